/*
 * Turns the glyphs a document draws into embedded PDF fonts, and separately renders the colour
 * bitmaps of faces that have them. A font is first looked up or opened, which yields an index;
 * drawing then trades glyphs for two-byte codes under that index, and each new code is recorded
 * with its glyph, text and width. Nothing about a font is written until finish(), which subsets
 * the face from those records and fills in the object number reserved when it was opened. So codes
 * must be requested before finish(), and lists that share an index must grow together.
 */
#include "pdf/PdfFonts.h"

#include "pdf/FontSubset.h"
#include "pdf/PdfDocument.h"

#include <QFile>
#include <QHash>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

namespace brevant {

// One outline font of the file. The three lists run in parallel, one entry per code handed out,
// entry 0 being .notdef. In a TrueType face the entry number is the code itself; in a CFF face the
// code is the glyph id and the entry is only a position in the lists.
struct PdfFonts::Face {
    FontFace key;
    QByteArray bytes; // kept alive for FreeType and HarfBuzz
    // Null when the face could not be opened or may not be embedded; the entry stays so that the
    // refusal is remembered.
    FT_Face ft = nullptr;
    // CFF outlines: codes are the glyph ids (a CIDFontType0 has no code-to-glyph map), and
    // the subset keeps them.
    bool cff = false;
    int type0 = 0; // reserved until finish()
    QList<quint32> glyphOfCode{0}; // code 0 is .notdef
    QList<QString> textOfCode{QString()};
    QList<double> widthOfCode{0}; // ems, by entry
    // For a CFF face the value is the entry in the lists, not the code.
    QHash<quint32, quint16> codeOfGlyph;
    QHash<QString, quint16> codeOfMissing; // .notdef, by the text it stands for
    // Filled by advance(), which is const, hence mutable.
    mutable QHash<quint32, double> advances;
};

// A face opened for its colour bitmaps alone, apart from any Face for the same font, because it
// has a fixed size selected while outlines are measured unscaled.
struct PdfFonts::BitmapFace {
    FontFace key;
    QByteArray bytes;
    FT_Face ft = nullptr; // null when the face has no colour bitmaps
    QHash<quint32, Bitmap> glyphs;
};

namespace {

FT_Library library()
{
    // FreeType does not allow one library to open and close faces from several threads at once, so
    // each thread has its own.
    thread_local struct Library {
        FT_Library handle = nullptr;
        Library() { FT_Init_FreeType(&handle); }
        ~Library()
        {
            if (handle)
                FT_Done_FreeType(handle);
        }
    } lib;
    return lib.handle;
}

// The face's bytes (kept in `bytes`, which must outlive the face) opened by FreeType, or
// null.
FT_Face openFace(const FontFace& face, QByteArray& bytes)
{
    // Data held in memory wins over the path; the file is read only when there is none. FreeType
    // reads from this buffer for as long as the face is open and does not copy it.
    bytes = face.data;
    if (bytes.isEmpty() && !face.path.isEmpty()) {
        QFile file(face.path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    FT_Face ft = nullptr;
    if (bytes.isEmpty() || !library()
        || FT_New_Memory_Face(library(), reinterpret_cast<const FT_Byte*>(bytes.constData()), FT_Long(bytes.size()),
                              face.index, &ft)
               != 0)
        return nullptr;
    return ft;
}

// Four hex digits for each UTF-16 unit, as ToUnicode expects: "A" gives 0041, and a character
// beyond the BMP gives its surrogate pair, so U+1F600 becomes D83DDE00.
QByteArray hex16(QStringView text)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    for (QChar c : text)
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(c.unicode() >> shift) & 15];
    return out;
}

// A two-byte code as four hex digits, filled from the right: 0x1A2 gives 01A2. Higher bits are
// dropped.
QByteArray code4(quint32 v)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out(4, '0');
    for (int i = 0; i < 4; ++i)
        out[3 - i] = digits[(v >> (4 * i)) & 15];
    return out;
}

// The font's PostScript name, kept to the characters a name may hold unescaped.
QByteArray baseName(FT_Face ft, const FontFace& key)
{
    QByteArray name = FT_Get_Postscript_Name(ft) ? QByteArray(FT_Get_Postscript_Name(ft)) : key.familyName.toLatin1();
    QByteArray out;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            out += c;
    return out.isEmpty() ? QByteArray("Font") : out;
}

// Six capital letters from the glyphs the subset holds, so equal subsets get equal tags.
QByteArray subsetTag(QList<quint32> glyphs)
{
    // The list is a copy, so sorting it leaves the caller's code order alone; without the sort,
    // the order of first use would change the tag.
    std::sort(glyphs.begin(), glyphs.end());
    // A 64-bit FNV-1a hash over each glyph id's four bytes, low byte first, later read off as six
    // base-26 digits.
    quint64 h = 14695981039346656037ull;
    for (quint32 g : glyphs) {
        for (int i = 0; i < 4; ++i) {
            h ^= (g >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
    QByteArray tag(6, 'A');
    for (int i = 0; i < 6; ++i) {
        tag[i] = char('A' + h % 26);
        h /= 26;
    }
    return tag;
}

// Whether a CFF table's top dictionary names a registry (ROS): a CID-keyed font, whose
// glyphs are found through its own CIDs.
bool cidKeyed(const QByteArray& cff)
{
    // Reads past either end give 0, so a truncated table cannot lead outside the buffer.
    const auto byte = [&](qsizetype at) { return at >= 0 && at < cff.size() ? quint8(cff[at]) : quint8(0); };
    const auto offset = [&](qsizetype at, int size) {
        quint32 v = 0;
        for (int i = 0; i < size; ++i)
            v = v << 8 | byte(at + i);
        return qsizetype(v);
    };
    // An INDEX: its first entry's range, and where the INDEX ends.
    const auto index = [&](qsizetype at, qsizetype& first, qsizetype& last) {
        const qsizetype count = offset(at, 2);
        if (count == 0) {
            first = last = at + 2;
            return at + 2;
        }
        const int size = byte(at + 2);
        // Offsets in an INDEX count from 1, so the base lies one byte before the data. With two
        // entries and one-byte offsets at position 4, the offsets fill 7 to 9, the base is 9, and
        // offset 1 lands on 10.
        const qsizetype data = at + 3 + (count + 1) * size - 1;
        first = data + offset(at + 3, size);
        last = data + offset(at + 3 + size, size);
        return data + offset(at + 3 + count * size, size);
    };
    qsizetype first = 0, last = 0;
    // Byte 2 is the header's size, where the name INDEX starts; the top dictionary INDEX follows
    // directly.
    const qsizetype afterNames = index(byte(2), first, last);
    index(afterNames, first, last);
    // Steps token by token, since an operand's bytes may look like an operator. Operator 12 30 is
    // ROS; 28 and 29 start three- and five-byte integers, 247 to 254 two-byte ones.
    for (qsizetype at = first; at < std::min(last, cff.size());) {
        const int b = byte(at);
        if (b == 12) {
            if (byte(at + 1) == 30)
                return true;
            at += 2;
        } else if (b == 28) {
            at += 3;
        } else if (b == 29) {
            at += 5;
        } else if (b == 30) {
            // A real number is packed in nibbles and ends at the first nibble that is F, in either
            // half of a byte.
            ++at;
            while (at < last && (byte(at) & 0x0f) != 0x0f && (byte(at) >> 4) != 0x0f)
                ++at;
            ++at;
        } else if (b >= 247 && b <= 254) {
            at += 2;
        } else {
            at += 1;
        }
    }
    return false;
}

} // namespace

PdfFonts::PdfFonts(PdfDocument& document) : m_document(document) { }

PdfFonts::~PdfFonts()
{
    // Faces are closed here, while the byte buffers they read from still exist.
    for (auto& f : m_faces)
        if (f->ft)
            FT_Done_Face(f->ft);
    for (auto& f : m_bitmapFaces)
        if (f->ft)
            FT_Done_Face(f->ft);
}

PdfFonts::Bitmap PdfFonts::bitmap(const FontFace& face, quint32 glyph)
{
    BitmapFace* f = nullptr;
    for (auto& known : m_bitmapFaces)
        if (known->key == face)
            f = known.get();
    if (!f) {
        auto made = std::make_unique<BitmapFace>();
        made->key = face;
        FT_Face ft = openFace(face, made->bytes);
        if (ft) {
            // The strike with the most pixels per em is chosen, so that pictures are scaled up as
            // little as possible.
            int best = -1;
            for (int i = 0; i < ft->num_fixed_sizes; ++i)
                if (best < 0 || ft->available_sizes[i].y_ppem > ft->available_sizes[best].y_ppem)
                    best = i;
            if (!FT_HAS_COLOR(ft) || best < 0 || FT_Select_Size(ft, best) != 0) {
                FT_Done_Face(ft);
                ft = nullptr;
            }
        }
        made->ft = ft;
        m_bitmapFaces.push_back(std::move(made));
        f = m_bitmapFaces.back().get();
    }
    if (!f->ft)
        return {};
    // Glyphs without a picture are cached as empty results too, so they are not loaded again.
    if (const auto it = f->glyphs.constFind(glyph); it != f->glyphs.constEnd())
        return *it;
    Bitmap out;
    FT_Face ft = f->ft;
    if (FT_Load_Glyph(ft, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER) == 0) {
        const FT_Bitmap& b = ft->glyph->bitmap;
        const double ppem = ft->size->metrics.y_ppem;
        // The image is copied because the glyph slot's buffer is reused by the next load.
        if (b.pixel_mode == FT_PIXEL_MODE_BGRA && b.width > 0 && b.rows > 0 && ppem > 0) {
            // BGRA premultiplied is ARGB32 premultiplied in memory on a little-endian machine.
            out.image =
                QImage(b.buffer, int(b.width), int(b.rows), b.pitch, QImage::Format_ARGB32_Premultiplied).copy();
            // The box is in ems from the glyph's origin, y down, hence the negated top. At 100
            // pixels per em, a 120 by 110 bitmap with left 5 and top 80 gives x 0.05, y -0.8,
            // width 1.2, height 1.1.
            out.box =
                QRectF(ft->glyph->bitmap_left / ppem, -ft->glyph->bitmap_top / ppem, b.width / ppem, b.rows / ppem);
        }
    }
    f->glyphs.insert(glyph, out);
    return out;
}

// Returns the index used by the other calls, or -1 when the face cannot be embedded. Refused faces
// are stored as well, so a second request fails without opening the font again.
int PdfFonts::font(const FontFace& face)
{
    for (std::size_t i = 0; i < m_faces.size(); ++i)
        if (m_faces[i]->key == face)
            return m_faces[i]->ft ? int(i) : -1;
    auto f = std::make_unique<Face>();
    f->key = face;
    FT_Face ft = openFace(face, f->bytes);
    if (ft) {
        // Restricted licences (and bitmap-only embedding) keep the face out of the file.
        const bool restricted = FontSubset::restricted(f->bytes, face.index);
        // With a null buffer and a length of 0, FreeType only reports the table's size, which
        // serves as a test for its presence.
        FT_ULong length = 0;
        const bool glyf = FT_Load_Sfnt_Table(ft, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &length) == 0
                          && length > 0;
        FT_ULong cffLength = 0;
        bool cff = !glyf && FT_Load_Sfnt_Table(ft, FT_MAKE_TAG('C', 'F', 'F', ' '), 0, nullptr, &cffLength) == 0
                   && cffLength > 0 && ft->num_glyphs <= 0xffff;
        // CID-keyed fonts are turned down because their codes would be CIDs rather than glyph ids.
        // The glyph limit above keeps every id within a two-byte code.
        if (cff) {
            QByteArray table(qsizetype(cffLength), Qt::Uninitialized);
            FT_Load_Sfnt_Table(ft, FT_MAKE_TAG('C', 'F', 'F', ' '), 0, reinterpret_cast<FT_Byte*>(table.data()),
                               &cffLength);
            cff = !cidKeyed(table);
        }
        f->cff = cff;
        if (restricted || !(glyf || cff) || !FT_IS_SCALABLE(ft)) {
            FT_Done_Face(ft);
            ft = nullptr;
        }
    }
    f->ft = ft;
    // Reserved now so that pages can refer to the font before its contents are known.
    if (ft)
        f->type0 = m_document.reserveObject();
    m_faces.push_back(std::move(f));
    return ft ? int(m_faces.size() - 1) : -1;
}

// The index must be one that font() returned, not -1; it is not checked here or in the calls
// below.
int PdfFonts::object(int font) const { return m_faces[std::size_t(font)]->type0; }

// Returns the code to draw with, and whether the text recorded for that code is this text. A code
// keeps the first text it was given: if a glyph was first drawn for "A" and comes again for "Α",
// the code is the same but the flag is false.
PdfFonts::Code PdfFonts::code(int font, quint32 glyph, QStringView text, double missingWidth)
{
    Face& f = *m_faces[std::size_t(font)];
    // A character the font has no glyph for (invisible text in a stand-in font) gets a
    // code of its own for each text, all drawing .notdef.
    if (f.cff) {
        // The glyph id is the code; its first text is what it stands for.
        if (glyph > 0xffff)
            return {0, false};
        if (const auto it = f.codeOfGlyph.constFind(glyph); it != f.codeOfGlyph.constEnd())
            return {quint16(glyph), !text.isEmpty() && f.textOfCode[*it] == text};
        f.codeOfGlyph.insert(glyph, quint16(f.glyphOfCode.size())); // here: the entry, not the code
        f.glyphOfCode.append(glyph);
        f.textOfCode.append(text.toString());
        f.widthOfCode.append(advance(font, glyph));
        return {quint16(glyph), !text.isEmpty()};
    }
    // Glyph 0 with text is keyed by the text instead of the glyph. If glyph 36 took code 1, a
    // missing "x" takes code 2 and a missing "y" code 3, both drawing .notdef yet copying as
    // different characters.
    const bool missing = glyph == 0 && !text.isEmpty();
    if (missing) {
        if (const auto it = f.codeOfMissing.constFind(text.toString()); it != f.codeOfMissing.constEnd())
            return {*it, true};
    } else if (const auto it = f.codeOfGlyph.constFind(glyph); it != f.codeOfGlyph.constEnd()) {
        return {*it, !text.isEmpty() && f.textOfCode[*it] == text};
    }
    // Codes are two bytes; once all 65536 entries are taken, new glyphs fall back to .notdef with
    // no text.
    if (f.glyphOfCode.size() > 0xffff)
        return {0, false};
    const auto code = quint16(f.glyphOfCode.size());
    f.glyphOfCode.append(glyph);
    f.textOfCode.append(text.toString());
    // The width of .notdef says nothing about the missing character, so the caller's width is
    // used, never below 0.
    f.widthOfCode.append(missing ? std::max(missingWidth, 0.0) : advance(font, glyph));
    if (missing)
        f.codeOfMissing.insert(text.toString(), code);
    else
        f.codeOfGlyph.insert(glyph, code);
    return {code, !text.isEmpty()};
}

// Gives 0, the .notdef glyph, when the font has no glyph for the character.
quint32 PdfFonts::glyphForCharacter(int font, char32_t character) const
{
    return quint32(FT_Get_Char_Index(m_faces[std::size_t(font)]->ft, FT_ULong(character)));
}

// The advance in ems, from unscaled font units: 1024 units at 2048 per em give 0.5. A glyph that
// fails to load counts as 0, and that is cached too.
double PdfFonts::advance(int font, quint32 glyph) const
{
    const Face& f = *m_faces[std::size_t(font)];
    auto it = f.advances.constFind(glyph);
    if (it != f.advances.constEnd())
        return *it;
    double em = 0;
    if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
        em = double(f.ft->glyph->metrics.horiAdvance) / std::max<double>(f.ft->units_per_EM, 1);
    f.advances.insert(glyph, em);
    return em;
}

// For a TrueType face the recorded width is needed, since codes for missing characters carry
// widths of their own; a code not handed out has width 0.
double PdfFonts::width(int font, quint16 code) const
{
    const Face& f = *m_faces[std::size_t(font)];
    if (f.cff)
        return advance(font, code);
    return code < f.widthOfCode.size() ? f.widthOfCode[code] : 0.0;
}

// Codes handed out after this are not in the written fonts, so it belongs after the last drawing.
void PdfFonts::finish()
{
    for (auto& f : m_faces)
        if (f->ft)
            write(*f);
}

void PdfFonts::write(Face& f)
{
    FT_Face ft = f.ft;
    const double upem = std::max<double>(ft->units_per_EM, 1);
    // PDF font metrics are in thousandths of an em: 1024 units at 2048 per em become 500.
    const auto units = [&](double v) { return pdfNumber(v * 1000 / upem, 0); };

    // The subset: the glyphs used (and .notdef), their components, no layout tables.
    const FontSubset::Glyphs subset = FontSubset::forPdf(f.bytes, f.key.index, f.glyphOfCode, f.cff);
    QByteArray program = subset.font;
    // For each code in order, the glyph's id in the embedded program, which can differ from its id
    // in the face.
    QList<quint32> newGlyph = subset.newGlyphs;
    if (program.isEmpty()) {
        // The whole face, then: codes map to its own glyph ids.
        program = f.bytes;
        newGlyph = f.glyphOfCode;
    }

    const QByteArray name = subsetTag(f.glyphOfCode) + '+' + baseName(ft, f.key);
    const int file = m_document.addStream(f.cff ? QByteArray(" /Subtype /OpenType")
                                                : " /Length1 " + QByteArray::number(program.size()),
                                          program, true, PdfDocument::Effort::least);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
    // The angle is 16.16 fixed point; it is negative for a font leaning right.
    const double italic = post ? double(post->italicAngle) / 65536.0 : 0.0;
    const int weight = os2 ? os2->usWeightClass : 400;
    // The cap height field exists only from version 2 of the OS/2 table; otherwise the ascender
    // stands in.
    const double capHeight = os2 && os2->version >= 2 && os2->sCapHeight ? os2->sCapHeight : ft->ascender;
    int flags = 4; // symbolic: the font's own glyphs, not a standard character set
    // Descriptor flag bits: 1 is fixed pitch, 64 italic.
    if (FT_IS_FIXED_WIDTH(ft))
        flags |= 1;
    if (italic != 0)
        flags |= 64;
    // StemV is estimated from the weight class, as the font does not state it: weight 400 gives 10
    // + 220 * 350 / 900 = 95 in whole numbers, 700 gives 168.
    const int descriptor = m_document.addObject(
        "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + QByteArray::number(flags) + " /FontBBox ["
        + units(ft->bbox.xMin) + ' ' + units(ft->bbox.yMin) + ' ' + units(ft->bbox.xMax) + ' ' + units(ft->bbox.yMax)
        + "] /ItalicAngle " + pdfNumber(italic, 2) + " /Ascent " + units(ft->ascender) + " /Descent "
        + units(ft->descender) + " /CapHeight " + units(capHeight) + " /StemV "
        + QByteArray::number(10 + 220 * std::clamp(weight - 50, 0, 900) / 900)
        + (f.cff ? " /FontFile3 " : " /FontFile2 ") + QByteArray::number(file) + " 0 R >>");

    const auto width = [&](quint32 glyph) {
        FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        return units(double(ft->glyph->metrics.horiAdvance));
    };
    QByteArray cidFontBody;
    if (f.cff) {
        QByteArray widths;
        QList<quint32> glyphs = f.glyphOfCode;
        // Codes are glyph ids here, so each width is listed under its own id, in ascending order:
        // "0 [500] 36 [722]".
        std::sort(glyphs.begin(), glyphs.end());
        for (quint32 g : glyphs)
            widths += ' ' + QByteArray::number(g) + " [" + width(g) + ']';
        cidFontBody = "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name
                      + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor "
                      + QByteArray::number(descriptor) + " 0 R /W [" + widths.mid(1) + "] >>";
    } else {
        // Two bytes per code, high byte first: if code 2 draws glyph 0x0103, bytes 4 and 5 are 01
        // 03. The widths run alongside from code 0, so one array covers them all.
        QByteArray map;
        map.reserve(newGlyph.size() * 2);
        QByteArray widths;
        for (qsizetype c = 0; c < newGlyph.size(); ++c) {
            map += char(newGlyph[c] >> 8);
            map += char(newGlyph[c] & 0xff);
            if (c)
                widths += ' ';
            widths += pdfNumber(f.widthOfCode[c] * 1000, 0);
        }
        const int cidToGid = m_document.addStream({}, map);
        cidFontBody = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name
                      + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor "
                      + QByteArray::number(descriptor) + " 0 R /W [0 [" + widths + "]] /CIDToGIDMap "
                      + QByteArray::number(cidToGid) + " 0 R >>";
    }
    const int cidFont = m_document.addObject(cidFontBody);

    // ToUnicode: each code to the text it was first drawn for.
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    QList<std::pair<quint32, qsizetype>> mapped; // code, entry
    // Entry 0 is skipped, and so are codes drawn without text, which therefore have no mapping.
    for (qsizetype c = 1; c < f.textOfCode.size(); ++c)
        if (!f.textOfCode[c].isEmpty())
            mapped.append({f.cff ? f.glyphOfCode[c] : quint32(c), c});
    // CFF entries are in order of first use, so their glyph ids need sorting.
    std::sort(mapped.begin(), mapped.end());
    // A bfchar block may hold at most 100 entries, so 250 mappings become blocks of 100, 100 and
    // 50.
    for (qsizetype from = 0; from < mapped.size(); from += 100) {
        const qsizetype n = std::min<qsizetype>(100, mapped.size() - from);
        cmap += QByteArray::number(n) + " beginbfchar\n";
        for (qsizetype i = from; i < from + n; ++i)
            cmap += '<' + code4(mapped[i].first) + "> <" + hex16(f.textOfCode[mapped[i].second]) + ">\n";
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    const int toUnicode = m_document.addStream({}, cmap);
    // Written last, under the number reserved by font(), because it names the objects made above.
    // Identity-H passes each two-byte code through as the CID.
    m_document.writeObject(f.type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name
                                        + " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cidFont)
                                        + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>");
}

} // namespace brevant
