/*
 * Finds font faces through Fontconfig and reads their metrics, outlines and colour bitmaps through
 * FreeType and HarfBuzz. The lookups return plain Font values that name a file and face index or
 * carry the bytes; detail::loadedFace() opens such a value on first use, and the metric and glyph
 * methods go through it. Lookup results are cached for the process under one lock, while opened
 * faces are kept per thread and need none. Face data is held in font units and scaled by size /
 * upem for each call, so one opened face serves all sizes.
 */
#include "text/Font.h"

#include "core/Resource.h"
#include "text/FontEngine.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <QByteArray>
#include <QHash>
#include <QTransform>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace brevant {

namespace {

// Fontconfig calls and the match tables below share one lock: the application fonts
// are added to the configuration lazily, and matches are cached for the process.
std::mutex& fcMutex()
{
    // The mutex is not recursive: code that holds it must not call another function that locks it.
    // The helpers whose names end in Locked expect the caller to hold it already.
    static std::mutex m;
    return m;
}

FcConfig* config()
{
    static FcConfig* const c = [] {
        FcInit();
        return FcConfigGetCurrent();
    }();
    return c;
}

// Has to run before the font sets are read, because lookups are cached for the process and would
// otherwise lack the application fonts for good.
void registerLocked()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static const char* const files[] = {"assets/dm-sans.ttf", "assets/manrope-bold.ttf",
                                        "assets/source-serif-bold.ttf"};
    for (const char* file : files) {
        const QByteArray path = QFile::encodeName(Resource::path(QString::fromLatin1(file)));
        FcConfigAppFontAddFile(config(), reinterpret_cast<const FcChar8*>(path.constData()));
    }
}

QString patternString(FcPattern* p, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || !value)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(value));
}

Font fromPattern(FcPattern* p)
{
    Font font;
    font.file = patternString(p, FC_FILE);
    int index = 0;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) == FcResultMatch)
        font.index = index;
    font.postScriptName = patternString(p, FC_POSTSCRIPT_NAME);
    font.family = patternString(p, FC_FAMILY);
    double weight = FC_WEIGHT_REGULAR;
    // Fontconfig has a weight scale of its own, on which regular is 80 and bold is 200; the
    // conversion gives 400 and 700. A property that is absent keeps the default set before its
    // test.
    if (FcPatternGetDouble(p, FC_WEIGHT, 0, &weight) == FcResultMatch)
        font.weight = int(std::lround(FcWeightToOpenTypeDouble(weight)));
    int width = FC_WIDTH_NORMAL;
    if (FcPatternGetInteger(p, FC_WIDTH, 0, &width) == FcResultMatch)
        font.width = width;
    int slant = FC_SLANT_ROMAN;
    if (FcPatternGetInteger(p, FC_SLANT, 0, &slant) == FcResultMatch)
        font.italic = slant != FC_SLANT_ROMAN;
    return font;
}

FcObjectSet* faceObjects()
{
    // Listing returns only the properties named here, so one that fromPattern() reads has to be in
    // the set, or it would keep its default. The caller destroys the set.
    return FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                            FC_FONTFORMAT, nullptr);
}

// All faces whose `object` equals `value`, application fonts first; cached for the
// process (the set of fonts does not change while it runs).
std::vector<Font> listLocked(const char* object, const QString& value)
{
    static std::map<std::pair<QByteArray, QString>, std::vector<Font>> cache;
    const auto key = std::make_pair(QByteArray(object), value);
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    registerLocked();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(value.toUtf8().constData()));
    FcObjectSet* objects = faceObjects();
    std::vector<Font> faces;
    // Asking the two sets one after the other puts application faces first. The lookups below keep
    // the earlier face on a tie, so these win over equal system faces.
    for (FcSetName set : {FcSetApplication, FcSetSystem}) {
        FcFontSet* sets[] = {FcConfigGetFonts(config(), set)};
        if (!sets[0])
            continue;
        FcFontSet* found = FcFontSetList(config(), sets, 1, pattern, objects);
        if (!found)
            continue;
        for (int i = 0; i < found->nfont; ++i) {
            Font f = fromPattern(found->fonts[i]);
            // Type 1 files carry no tables to shape with.
            if (!f.file.endsWith(QLatin1String(".pfb")) && !f.file.endsWith(QLatin1String(".t1"))
                && !f.file.endsWith(QLatin1String(".afm")))
                faces.push_back(f);
        }
        FcFontSetDestroy(found);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    cache.emplace(key, faces);
    return faces;
}

Font matchLocked(const QString& family, int weight, bool italic)
{
    registerLocked();
    FcPattern* pattern = FcPatternCreate();
    if (!family.isEmpty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
    FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    // Both substitutions must run before FcFontMatch(): they apply the configured rules and fill
    // in what the pattern leaves open. The match is the nearest font and need not be of the family
    // asked for, so the lookups by name use listLocked() and turn to this only for the fallback.
    FcConfigSubstitute(config(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config(), pattern, &result);
    Font font;
    if (match) {
        font = fromPattern(match);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return font;
}

Font fallbackLocked()
{
    static const Font fallback = matchLocked(QStringLiteral("sans-serif"), 400, false);
    return fallback;
}

Font sized(Font font, double size)
{
    font.size = size;
    return font;
}

int weightDistance(int a, int b) { return std::abs(a - b); }

// How far a face is from a wanted weight, slant and width: width first (a family's
// condensed faces never stand in for its normal ones), then slant, then weight.
int faceDistance(const Font& f, int weight, bool italic, int width)
{
    // The factors keep the three parts from overlapping: weights up to 1000 differ by less than
    // the 10000 for slant, and one unit of width outweighs both. For a wanted 700 upright, a 400
    // upright face scores 300 and a 700 italic one 10000, so the upright face wins.
    return std::abs(f.width - width) * 100000 + (f.italic != italic ? 10000 : 0) + weightDistance(f.weight, weight);
}

} // namespace

void Fonts::registerApplicationFonts()
{
    std::lock_guard lock(fcMutex());
    registerLocked();
}

Font Fonts::byName(const QString& name, double size)
{
    std::lock_guard lock(fcMutex());
    // Results are stored without the wanted size, so one entry serves all sizes and sized() sets
    // it on a copy.
    static std::map<QString, Font> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        Font found;
        // The names of a single face are tried before the family, because a family name can fit
        // several faces and needs a choice by distance.
        for (const char* object : {FC_POSTSCRIPT_NAME, FC_FULLNAME}) {
            const std::vector<Font> faces = listLocked(object, name);
            if (!faces.empty()) {
                found = faces.front();
                break;
            }
        }
        if (!found.isValid()) {
            const std::vector<Font> faces = listLocked(FC_FAMILY, name);
            // The family's regular face stands for a family name.
            for (const Font& f : faces)
                if (!found.isValid() || faceDistance(f, 400, false, 100) < faceDistance(found, 400, false, 100))
                    found = f;
        }
        if (!found.isValid())
            found = fallbackLocked();
        it = cache.emplace(name, found).first;
    }
    return sized(it->second, size);
}

Font Fonts::byFamily(const QString& family, int weight, bool italic, double size)
{
    std::lock_guard lock(fcMutex());
    static std::map<std::tuple<QString, int, bool>, Font> cache;
    const auto key = std::make_tuple(family, weight, italic);
    auto it = cache.find(key);
    if (it == cache.end()) {
        Font found;
        // Nearest face of the family itself: weight first, then slant.
        const std::vector<Font> faces = listLocked(FC_FAMILY, family);
        for (const Font& f : faces)
            if (!found.isValid() || faceDistance(f, weight, italic, 100) < faceDistance(found, weight, italic, 100))
                found = f;
        // Only a family without faces falls back. One that merely lacks the weight gives its
        // nearest face: asking for 700 where there is just 400 returns 400.
        if (!found.isValid())
            found = fallbackLocked();
        it = cache.emplace(key, found).first;
    }
    return sized(it->second, size);
}

// Returns the font unchanged when it is 600 or heavier already, or when its family has no such
// face with the same slant. The lock covers only the listing, because faces is a copy. Size, shear
// and features are settings of the given font and not of the face found, so they are carried over
// by hand.
Font Fonts::withBold(const Font& font)
{
    if (font.weight >= 600)
        return font;
    std::vector<Font> faces;
    {
        std::lock_guard lock(fcMutex());
        faces = listLocked(FC_FAMILY, font.family);
    }
    const Font* best = nullptr;
    for (const Font& f : faces)
        if (f.weight >= 600 && f.italic == font.italic
            && (!best
                || faceDistance(f, 700, font.italic, font.width) < faceDistance(*best, 700, font.italic, font.width)))
            best = &f;
    if (!best)
        return font;
    Font bold = *best;
    bold.size = font.size;
    bold.shear = font.shear;
    bold.features = font.features;
    bold.hasFeatures = font.hasFeatures;
    return bold;
}

Font Fonts::withItalic(const Font& font)
{
    if (font.italic)
        return font;
    std::vector<Font> faces;
    {
        std::lock_guard lock(fcMutex());
        faces = listLocked(FC_FAMILY, font.family);
    }
    // Unlike withBold(), this puts no bound on weight: the nearest to the current one wins among
    // faces of equal width, so an italic of 400 can stand in for a 500.
    const Font* best = nullptr;
    for (const Font& f : faces)
        if (f.italic
            && (!best
                || faceDistance(f, font.weight, true, font.width) < faceDistance(*best, font.weight, true, font.width)))
            best = &f;
    if (!best)
        return font;
    Font italic = *best;
    italic.size = font.size;
    italic.shear = font.shear;
    italic.features = font.features;
    italic.hasFeatures = font.hasFeatures;
    return italic;
}

// Looks for one font that has all the given code points. The candidate list is built once for each
// family, weight and slant. For a single code point the answer is remembered too, as an index into
// that list or -1 for none; the indexes stay right because a list is not changed once stored. An
// empty codePoints takes the first candidate.
std::optional<Font> Fonts::covering(const Font& primary, const std::vector<char32_t>& codePoints, bool emoji)
{
    struct Candidate {
        Font font;
        FcCharSet* charset;
        bool colour;
    };
    std::lock_guard lock(fcMutex());
    static std::map<std::tuple<QString, int, bool>, std::vector<Candidate>> sorted;
    static std::map<std::tuple<QString, int, bool, char32_t, bool>, int> single;
    const auto key = std::make_tuple(primary.family, primary.weight, primary.italic);
    auto it = sorted.find(key);
    if (it == sorted.end()) {
        registerLocked();
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(primary.family.toUtf8().constData()));
        FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(primary.weight));
        FcPatternAddInteger(pattern, FC_SLANT, primary.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(config(), pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // FcFalse asks for the untrimmed list. Trimming drops fonts that add no characters to
        // those before them, though such a font may be the only one that has all the wanted
        // characters together.
        FcFontSet* set = FcFontSort(config(), pattern, FcFalse, nullptr, &result);
        std::vector<Candidate> list;
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                FcPattern* rendered = FcFontRenderPrepare(config(), pattern, set->fonts[i]);
                if (!rendered)
                    continue;
                Font f = fromPattern(rendered);
                FcCharSet* cs = nullptr;
                FcBool colour = FcFalse;
                FcPatternGetBool(set->fonts[i], FC_COLOR, 0, &colour);
                // FcCharSetCopy() takes a reference, so the stored charset outlives the font set
                // destroyed below.
                if (!f.file.endsWith(QLatin1String(".pfb")) && !f.file.endsWith(QLatin1String(".t1"))
                    && FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch && cs)
                    list.push_back({f, FcCharSetCopy(cs), colour == FcTrue});
                FcPatternDestroy(rendered);
            }
            FcFontSetDestroy(set);
        }
        FcPatternDestroy(pattern);
        it = sorted.emplace(key, std::move(list)).first;
    }
    const std::vector<Candidate>& list = it->second;
    auto search = [&]() {
        // Colour fonts first for emoji, then the list in its order.
        for (int pass = emoji ? 0 : 1; pass < 2; ++pass)
            for (int i = 0; i < int(list.size()); ++i) {
                // Pass 0 runs for emoji only and skips fonts without colour. If none of those has
                // all the characters, pass 1 searches the whole list.
                if (pass == 0 && !list[std::size_t(i)].colour)
                    continue;
                bool all = true;
                for (char32_t c : codePoints)
                    all = all && FcCharSetHasChar(list[std::size_t(i)].charset, c);
                if (all)
                    return i;
            }
        return -1;
    };
    int found = -1;
    if (codePoints.size() == 1) {
        const auto sk = std::tuple_cat(key, std::make_tuple(codePoints.front(), emoji));
        const auto si = single.find(sk);
        if (si != single.end()) {
            found = si->second;
        } else {
            found = search();
            single.emplace(sk, found);
        }
    } else {
        found = search();
    }
    if (found < 0)
        return std::nullopt;
    Font f = list[found].font;
    f.size = primary.size;
    f.features = primary.features;
    f.hasFeatures = primary.hasFeatures;
    return f;
}

bool Fonts::covers(const Font& font, char32_t codePoint)
{
    // Glyph 0 stands for a missing character, so a mapping to it does not count. No lock is taken,
    // because opened faces belong to the thread and Fontconfig is not used.
    detail::LoadedFace* face = detail::loadedFace(font);
    hb_codepoint_t glyph = 0;
    return face && hb_font_get_nominal_glyph(face->hb, codePoint, &glyph) && glyph != 0;
}

QStringList Fonts::families()
{
    std::lock_guard lock(fcMutex());
    registerLocked();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(config(), pattern, objects);
    QStringList names;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            const QString family = patternString(set->fonts[i], FC_FAMILY);
            if (!family.isEmpty())
                names.append(family);
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    names.sort(Qt::CaseInsensitive);
    names.removeDuplicates();
    return names;
}

// The key takes the place of the file path and is what the table of faces is searched by, so it
// must stand for these bytes alone: while a key is in the table, other bytes under it would get
// the earlier face. Opening the face here makes unusable bytes give nullopt at once.
std::optional<Font> Fonts::fromData(std::shared_ptr<const QByteArray> data, const QString& key, double size)
{
    if (!data || key.isEmpty())
        return std::nullopt;
    Font font;
    font.file = key;
    font.data = std::move(data);
    font.size = size;
    const detail::LoadedFace* face = detail::loadedFace(font);
    if (!face)
        return std::nullopt;
    if (const char* name = FT_Get_Postscript_Name(face->ft))
        font.postScriptName = QString::fromLatin1(name);
    if (face->ft->family_name)
        font.family = QString::fromUtf8(face->ft->family_name);
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face->ft, FT_SFNT_OS2)))
        font.weight = std::clamp(int(os2->usWeightClass), 1, 1000);
    return font;
}

// ---------------------------------------------------------------------------------
// Loaded faces

namespace detail {

namespace {

// A FreeType library must not be used by several threads at once, so each thread has one of its
// own, with its own faces. A pointer to a face must stay on the thread that got it.
struct ThreadFaces {
    FT_Library library = nullptr;
    std::map<std::pair<QString, int>, std::unique_ptr<LoadedFace>> faces;
    // Faces made in memory, by key; null for bytes FreeType refused.
    std::map<QString, std::unique_ptr<LoadedFace>> memoryFaces;

    ThreadFaces() { FT_Init_FreeType(&library); }
    // FT_Done_FreeType() also destroys faces still open in the library, so they are released
    // first; in the other order they would be closed twice.
    ~ThreadFaces()
    {
        for (auto& [key, face] : faces)
            release(face);
        for (auto& [key, face] : memoryFaces)
            release(face);
        FT_Done_FreeType(library);
    }
    static void release(std::unique_ptr<LoadedFace>& face)
    {
        if (!face)
            return;
        if (face->hb)
            hb_font_destroy(face->hb);
        if (face->ft)
            FT_Done_Face(face->ft);
        face.reset();
    }
    // Drops the memory faces whose bytes nothing but this table holds any more: no font
    // value can ask for them again, so designs tried and left do not pile up.
    void sweepMemoryFaces()
    {
        // Null entries are dropped too, so a refused key is tried again if it is asked for after a
        // sweep.
        for (auto it = memoryFaces.begin(); it != memoryFaces.end();) {
            if (!it->second || it->second->data.use_count() == 1) {
                release(it->second);
                it = memoryFaces.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// The tables every TrueType file we accept from memory has.
bool completeTrueType(FT_Face face)
{
    if (!FT_IS_SFNT(face))
        return false;
    static const char* const tags[] = {"head", "hhea", "maxp", "OS/2", "name", "cmap", "post", "loca", "glyf", "hmtx"};
    for (const char* tag : tags) {
        FT_ULong length = 0;
        // With a null buffer and a length of 0, FreeType only reports the table's size. Requiring
        // glyf and loca also turns away fonts that have just CFF outlines.
        if (FT_Load_Sfnt_Table(face, FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]), 0, nullptr, &length) != 0
            || length == 0)
            return false;
    }
    return true;
}

// The FreeType and HarfBuzz objects of an opened face, with its metrics.
void finishFace(LoadedFace& face, hb_face_t* hbFace)
{
    face.hb = hb_font_create(hbFace);
    // A scale equal to the units per em makes HarfBuzz answer in font units, the same units the
    // outlines are loaded in. The lower bound of 1 keeps later divisions by upem valid. The
    // descender is negated into a depth below the baseline, so -200 becomes 200.
    face.upem = std::max(1u, hb_face_get_upem(hb_font_get_face(face.hb)));
    hb_font_set_scale(face.hb, int(face.upem), int(face.upem));
    hb_font_extents_t extents{};
    hb_font_get_h_extents(face.hb, &extents);
    face.ascender = extents.ascender;
    face.descender = -extents.descender;
    hb_position_t value = 0;
    face.xHeight = hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_X_HEIGHT, &value) ? value : face.upem * 0.5;
    face.underlinePosition =
        hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &value) ? value : -face.upem * 0.1;
    face.underlineThickness =
        hb_ot_metrics_get_position(face.hb, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &value) ? value : face.upem * 0.05;
    face.colour = FT_HAS_COLOR(face.ft);
}

LoadedFace* memoryFace(ThreadFaces& thread, const Font& font)
{
    if (const auto it = thread.memoryFaces.find(font.file); it != thread.memoryFaces.end())
        return it->second.get();
    thread.sweepMemoryFaces();
    const QByteArray& bytes = *font.data;
    auto face = std::make_unique<LoadedFace>();
    // FreeType reads the bytes in place, so the face takes a share in them before it is opened.
    face->data = font.data;
    if (!thread.library || bytes.isEmpty() || bytes.size() > Fonts::maxDataSize
        || FT_New_Memory_Face(thread.library, reinterpret_cast<const FT_Byte*>(bytes.constData()),
                              FT_Long(bytes.size()), font.index, &face->ft)
               != 0) {
        thread.memoryFaces.emplace(font.file, nullptr);
        return nullptr;
    }
    if (!completeTrueType(face->ft)) {
        // The face is not in the table yet, so release() would not reach it and it has to be
        // closed here.
        FT_Done_Face(face->ft);
        thread.memoryFaces.emplace(font.file, nullptr);
        return nullptr;
    }
    // The face keeps the bytes alive for as long as HarfBuzz reads them.
    hb_blob_t* blob =
        hb_blob_create(bytes.constData(), unsigned(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hbFace = hb_face_create(blob, unsigned(font.index));
    hb_blob_destroy(blob);
    finishFace(*face, hbFace);
    hb_face_destroy(hbFace);
    return thread.memoryFaces.emplace(font.file, std::move(face)).first->second.get();
}

} // namespace

// Opens a face on first use and keeps it for the thread. Failures are kept as null, so a file that
// can't be opened is tried once per thread. Callers don't own the pointer, and a memory face may
// be dropped by a later load once no Font holds its bytes.
LoadedFace* loadedFace(const Font& font)
{
    if (!font.isValid())
        return nullptr;
    thread_local ThreadFaces thread;
    if (font.data)
        return memoryFace(thread, font);
    auto key = std::make_pair(font.file, font.index);
    auto it = thread.faces.find(key);
    if (it != thread.faces.end())
        return it->second.get();
    auto face = std::make_unique<LoadedFace>();
    const QByteArray path = QFile::encodeName(font.file);
    if (!thread.library || FT_New_Face(thread.library, path.constData(), font.index, &face->ft) != 0) {
        thread.faces.emplace(key, nullptr);
        return nullptr;
    }
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.constData());
    if (!blob) {
        FT_Done_Face(face->ft);
        thread.faces.emplace(key, nullptr);
        return nullptr;
    }
    hb_face_t* hbFace = hb_face_create(blob, unsigned(font.index));
    hb_blob_destroy(blob);
    finishFace(*face, hbFace);
    hb_face_destroy(hbFace);
    return thread.faces.emplace(key, std::move(face)).first->second.get();
}

} // namespace detail

namespace {

struct OutlineSink {
    Outline elements;
    void add(char kind, std::initializer_list<const FT_Vector*> points)
    {
        OutlineElement e;
        e.kind = kind;
        int i = 0;
        for (const FT_Vector* p : points)
            e.points[i++] = QPointF(double(p->x), double(p->y));
        elements.push_back(e);
    }
};

// FreeType does not report the end of a contour, so each move closes the contour before it, and
// outlineElements() closes the last one. Returning 0 tells FreeType to go on.
int moveTo(const FT_Vector* to, void* user)
{
    auto* sink = static_cast<OutlineSink*>(user);
    if (!sink->elements.empty())
        sink->add('Z', {});
    sink->add('M', {to});
    return 0;
}
int lineTo(const FT_Vector* to, void* user)
{
    static_cast<OutlineSink*>(user)->add('L', {to});
    return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user)
{
    static_cast<OutlineSink*>(user)->add('Q', {c, to});
    return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    static_cast<OutlineSink*>(user)->add('C', {c1, c2, to});
    return 0;
}

} // namespace

double Font::unitsPerEm() const
{
    const detail::LoadedFace* f = detail::loadedFace(*this);
    return f ? f->upem : 1000;
}

// With an opened face, the value in font units is scaled to the size: an ascender of 800 at 1000
// units per em and size 12 gives 9.6. Without one, the fallback is a share of the size.
#define BREVANT_METRIC(name, field, fallback)                                                                          \
    double Font::name() const                                                                                          \
    {                                                                                                                  \
        const detail::LoadedFace* f = detail::loadedFace(*this);                                                       \
        return f ? f->field * size / f->upem : (fallback)*size;                                                        \
    }
BREVANT_METRIC(ascent, ascender, 0.8)
BREVANT_METRIC(descent, descender, 0.2)
BREVANT_METRIC(xHeight, xHeight, 0.5)
BREVANT_METRIC(underlinePosition, underlinePosition, -0.1)
BREVANT_METRIC(underlineThickness, underlineThickness, 0.05)
#undef BREVANT_METRIC

Outline Font::outlineElements(quint32 glyph) const
{
    detail::LoadedFace* f = detail::loadedFace(*this);
    if (!f)
        return {};
    auto it = f->outlines.find(glyph);
    if (it == f->outlines.end()) {
        OutlineSink sink;
        // Glyphs are loaded unscaled, so one cached entry serves all sizes and shears. A glyph
        // that fails to load is cached as an empty outline and not tried again.
        if (FT_Load_Glyph(f->ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0
            && f->ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_Funcs funcs{};
            funcs.move_to = moveTo;
            funcs.line_to = lineTo;
            funcs.conic_to = conicTo;
            funcs.cubic_to = cubicTo;
            FT_Outline_Decompose(&f->ft->glyph->outline, &funcs, &sink);
            if (!sink.elements.empty())
                sink.add('Z', {});
        }
        it = f->outlines.emplace(glyph, std::move(sink.elements)).first;
    }
    Outline scaled = it->second;
    const double scale = size / f->upem;
    // The shear moves a point sideways in proportion to its height: (100, 700) with shear 0.2,
    // size 10 and 1000 units per em becomes (2.4, 7).
    for (OutlineElement& e : scaled)
        for (QPointF& p : e.points)
            p = QPointF((p.x() + shear * p.y()) * scale, p.y() * scale);
    return scaled;
}

QPainterPath Font::outline(quint32 glyph) const
{
    QPainterPath path;
    for (const OutlineElement& e : outlineElements(glyph)) {
        switch (e.kind) {
        case 'M': path.moveTo(e.points[0]); break;
        case 'L': path.lineTo(e.points[0]); break;
        case 'Q': path.quadTo(e.points[0], e.points[1]); break;
        case 'C': path.cubicTo(e.points[0], e.points[1], e.points[2]); break;
        default: path.closeSubpath(); break;
        }
    }
    return path;
}

QImage Font::colourGlyph(quint32 glyph, double pixelsPerPoint, QPointF* topLeft) const
{
    detail::LoadedFace* f = detail::loadedFace(*this);
    if (!f || !f->colour)
        return {};
    FT_Face ft = f->ft;
    // Bitmap fonts come in fixed sizes, and the nearest is chosen; y_ppem is in 64ths of a pixel.
    // For size 12 at 2 pixels per point 24 is wanted, so 20 is taken over 32. Other colour fonts
    // are set to the wanted size itself, at 72 dpi so that a point equals a pixel.
    if (FT_HAS_FIXED_SIZES(ft) && ft->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < ft->num_fixed_sizes; ++i)
            if (std::abs(ft->available_sizes[i].y_ppem / 64.0 - size * pixelsPerPoint)
                < std::abs(ft->available_sizes[best].y_ppem / 64.0 - size * pixelsPerPoint))
                best = i;
        if (FT_Select_Size(ft, best) != 0)
            return {};
    } else if (FT_Set_Char_Size(ft, 0, FT_F26Dot6(size * pixelsPerPoint * 64), 72, 72) != 0) {
        return {};
    }
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0)
        return {};
    const FT_Bitmap& bitmap = ft->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0)
        return {};
    // BGRA premultiplied is ARGB32 premultiplied in memory on a little-endian machine.
    QImage strike(bitmap.buffer, int(bitmap.width), int(bitmap.rows), bitmap.pitch,
                  QImage::Format_ARGB32_Premultiplied);
    // The bitmap may have another size than the one wanted, so it is measured in points and then
    // scaled: 96 pixels at 96 ppem and size 12 are 12 points, or 24 pixels at 2 per point. topLeft
    // is in points with y pointing down, hence the minus sign.
    const double ppem = ft->size->metrics.y_ppem > 0 ? ft->size->metrics.y_ppem : size * pixelsPerPoint;
    const double pointsPerPixel = size / ppem;
    if (topLeft)
        *topLeft = QPointF(ft->glyph->bitmap_left * pointsPerPixel, -ft->glyph->bitmap_top * pointsPerPixel);
    const QSize target(std::max(1, int(std::lround(bitmap.width * pointsPerPixel * pixelsPerPoint))),
                       std::max(1, int(std::lround(bitmap.rows * pointsPerPixel * pixelsPerPoint))));
    return strike.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace brevant
