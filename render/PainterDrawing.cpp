/*
 * Draws paths, strokes, images and glyph runs into a QImage through QPainter, writing pixels
 * itself where a plain case allows it. Calls act on the painter of the innermost open layer, or on
 * the base painter when no layer is open; a layer is a separate image that is blended into its
 * parent when it ends. Beside the painters runs a stack of clip rectangles in the pixels of the
 * current target, where an empty optional means that the clip is no longer known to be whole
 * pixels; the direct pixel writers need a known one. Saves and layers each push one entry on that
 * stack, so they must be nested and balanced. Opened fonts, glyph outlines and glyph masks are
 * cached per thread, apart from the drawing object.
 */
#include "render/PainterDrawing.h"

#include "render/Compositor.h"
#include "render/Coverage.h"
#include "render/PixelOps.h"
#include "vector/StrokeGeometry.h"

#include <QFile>
#include <QGlyphRun>
#include <QHash>
#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QRawFont>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <unordered_map>

namespace brevant {

// An open layer, whose image covers just the part of the parent that could be drawn on when the
// layer began. The painter is declared after the image because members are destroyed in reverse
// order: it has to go before the image it paints on.
struct PainterDrawing::Layer {
    QImage image;
    QPoint offset; // device position of the layer image
    std::unique_ptr<QPainter> painter;
    double opacity = 1;
    BlendMode mode = BlendMode::normal;
};

namespace {

// The base painter and each layer painter start from this state, so content looks the same whether
// or not it is drawn in a layer. Code that needs a pen sets it between a save and a restore.
void setUp(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
}

Qt::FillRule qtRule(FillRule rule) { return rule == FillRule::nonZero ? Qt::WindingFill : Qt::OddEvenFill; }

// An empty result tells endLayer() to blend the pixels itself, so a mode may be left to the
// default case when QPainter has no counterpart for it.
std::optional<QPainter::CompositionMode> qtMode(BlendMode mode)
{
    switch (mode) {
    case BlendMode::normal: return QPainter::CompositionMode_SourceOver;
    case BlendMode::multiply: return QPainter::CompositionMode_Multiply;
    case BlendMode::screen: return QPainter::CompositionMode_Screen;
    case BlendMode::overlay: return QPainter::CompositionMode_Overlay;
    case BlendMode::darken: return QPainter::CompositionMode_Darken;
    case BlendMode::lighten: return QPainter::CompositionMode_Lighten;
    case BlendMode::colorDodge: return QPainter::CompositionMode_ColorDodge;
    case BlendMode::colorBurn: return QPainter::CompositionMode_ColorBurn;
    case BlendMode::hardLight: return QPainter::CompositionMode_HardLight;
    case BlendMode::softLight: return QPainter::CompositionMode_SoftLight;
    case BlendMode::difference: return QPainter::CompositionMode_Difference;
    case BlendMode::exclusion: return QPainter::CompositionMode_Exclusion;
    default: return std::nullopt;
    }
}

// Raw fonts are costly to open, and a new pixel size clones the font engine and drops
// its glyph cache; runs of one face and size come in bursts, so a few are kept per thread
// at each size.
QRawFont rawFont(const FontFace& face, double size)
{
    struct Entry {
        FontFace face;
        double size;
        QRawFont font;
    };
    // The front is the entry used last, so eviction takes the one unused for longest.
    thread_local std::list<Entry> recent;
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        // Sizes are compared exactly: 12 and 12.0001 are separate entries.
        if (it->size == size && it->face == face) {
            recent.splice(recent.begin(), recent, it);
            return recent.front().font;
        }
    }
    QRawFont font;
    if (!face.data.isEmpty())
        font.loadFromData(face.data, size, QFont::PreferNoHinting);
    else if (!face.path.isEmpty())
        font.loadFromFile(face.path, size, QFont::PreferNoHinting);
    // A font that failed to load is stored as well, so a broken face is not opened again for each
    // run while its entry lasts. Callers have to test isValid().
    recent.push_front({face, size, font});
    if (recent.size() > 16)
        recent.pop_back();
    return font;
}

// Glyph outlines straight from FreeType, for faces QRawFont cannot open (a face other
// than the first of a collection). Outlines are kept unscaled (font units, y down), per
// thread, for a few faces.
class OutlineFaces {
public:
    // Faces are closed before the library, which owns them: FT_Done_FreeType would otherwise free
    // them first. The font bytes are still there at this point, since members are destroyed after
    // this body.
    ~OutlineFaces()
    {
        for (Entry& e : m_faces)
            FT_Done_Face(e.face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }

    // The glyph's outline at the em size, or an empty path.
    QPainterPath outline(const FontFace& face, quint32 glyph, double size)
    {
        Entry* e = entry(face);
        if (!e)
            return {};
        // A glyph that fails to load is cached as an empty path. The key has no size, because the
        // outlines are in font units and are scaled afterwards.
        auto it = e->glyphs.constFind(glyph);
        if (it == e->glyphs.constEnd())
            it = e->glyphs.insert(glyph, load(e->face, glyph));
        // With 1000 units per em and a size of 12, k is 0.012 and a point at x = 500 lands at 6.
        // The lower bound of 1 avoids a division by zero for a face that reports no em size.
        const double k = size / std::max<double>(e->face->units_per_EM, 1);
        return QTransform::fromScale(k, k).map(*it);
    }

private:
    struct Entry {
        FontFace key;
        QByteArray bytes; // kept alive for FreeType
        FT_Face face = nullptr;
        QHash<quint32, QPainterPath> glyphs;
    };

    // Finds the face or opens it and moves it to the front. Null means that FreeType did not start
    // or the bytes could not be opened; failures are not remembered, so the next call tries again.
    // The pointer holds until later calls push the entry out of the list.
    Entry* entry(const FontFace& face)
    {
        for (auto it = m_faces.begin(); it != m_faces.end(); ++it)
            if (it->key == face) {
                m_faces.splice(m_faces.begin(), m_faces, it);
                return &m_faces.front();
            }
        if (!m_library && FT_Init_FreeType(&m_library) != 0)
            return nullptr;
        Entry e;
        e.key = face;
        e.bytes = face.data;
        // Bytes held in memory take precedence over the path; the file is read when there are
        // none.
        if (e.bytes.isEmpty() && !face.path.isEmpty()) {
            QFile file(face.path);
            if (file.open(QIODevice::ReadOnly))
                e.bytes = file.readAll();
        }
        if (e.bytes.isEmpty()
            || FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(e.bytes.constData()),
                                  FT_Long(e.bytes.size()), face.index, &e.face)
                   != 0)
            return nullptr;
        // Moving the entry hands over the byte array's heap buffer without relocating it, so the
        // address FreeType was given stays good.
        m_faces.push_front(std::move(e));
        // The face is closed before its entry is popped, because popping releases the bytes that
        // the face reads from.
        if (m_faces.size() > 8) {
            FT_Done_Face(m_faces.back().face);
            m_faces.pop_back();
        }
        return &m_faces.front();
    }

    // Converts one glyph to a path in font units. The result is empty when the glyph cannot be
    // loaded or is not an outline.
    static QPainterPath load(FT_Face face, quint32 glyph)
    {
        QPainterPath path;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return path;
        // Zeroing the structure also sets its shift and delta fields to 0, so coordinates reach
        // the callbacks unchanged.
        FT_Outline_Funcs funcs{};
        // FreeType does not report the end of a contour, so each new one closes the one before it;
        // on the first call the path is empty and there is nothing to close. Returning 0 lets the
        // decomposition go on.
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* p = static_cast<QPainterPath*>(user);
            p->closeSubpath();
            // FreeType's y axis points up and Qt's points down, hence the negated y here and in
            // the other callbacks.
            p->moveTo(double(to->x), -double(to->y));
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            static_cast<QPainterPath*>(user)->lineTo(double(to->x), -double(to->y));
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
            static_cast<QPainterPath*>(user)->quadTo(double(c->x), -double(c->y), double(to->x), -double(to->y));
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            static_cast<QPainterPath*>(user)->cubicTo(double(c1->x), -double(c1->y), double(c2->x), -double(c2->y),
                                                      double(to->x), -double(to->y));
            return 0;
        };
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &path);
        // No further move_to follows the last contour, so it is closed here.
        path.closeSubpath();
        path.setFillRule(Qt::WindingFill);
        return path;
    }

    FT_Library m_library = nullptr;
    std::list<Entry> m_faces;
};

} // namespace

// The cache is per thread, so no lock is needed around the FreeType objects, which must not be
// used from several threads at once.
QPainterPath glyphOutline(const FontFace& face, quint32 glyph, double size)
{
    thread_local OutlineFaces faces;
    return faces.outline(face, glyph, size);
}

namespace {

// Rasterised glyphs, kept per thread by face, pixel size, horizontal subpixel offset
// (quarters of a pixel) and colour mode (coverage only: colour glyphs come as images),
// so a redraw blits coverage masks instead of rasterising again.
class GlyphMasks {
public:
    // Three places depend on this number: blitGlyphs() rounds to it, render() turns it into 64ths
    // of a pixel, and mask() gives the step eight bits of its key.
    static constexpr int subpixels = 4;

    // Coverage holds width × height bytes with no padding between rows. An empty vector stands for
    // a glyph with nothing to draw, whether blank or failed.
    struct Mask {
        int left = 0, top = 0, width = 0, height = 0; // top: rows above the baseline
        std::vector<uchar> coverage;
    };
    // The pointers in direct refer to values inside masks. They survive growth because an
    // unordered_map does not move its elements when it rehashes, and nothing erases single masks.
    struct Strike {
        FontFace face;
        double pixels = 0;
        std::unordered_map<quint64, Mask> masks; // glyph × subpixel
        std::vector<const Mask*> direct; // the same, indexed, for glyphs below 4096
    };

    ~GlyphMasks()
    {
        for (Face& f : m_faces)
            FT_Done_Face(f.face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }

    // Returns the masks of one face at one pixel size, made on demand, or null when the face
    // cannot be opened; blitGlyphs() then leaves the run to the painter. The pointer is good until
    // the strike is evicted by later calls.
    Strike* strike(const FontFace& face, double pixels)
    {
        for (auto it = m_strikes.begin(); it != m_strikes.end(); ++it)
            if (it->pixels == pixels && it->face == face) {
                if (it != m_strikes.begin())
                    m_strikes.splice(m_strikes.begin(), m_strikes, it);
                return &m_strikes.front();
            }
        // The face is opened before the strike is added, so an unusable face never gets a strike.
        // This call may also remove strikes of another face, which is harmless as no strike is
        // held yet.
        if (!this->face(face))
            return nullptr;
        m_strikes.push_front({face, pixels, {}});
        if (m_strikes.size() > 32)
            m_strikes.pop_back();
        return &m_strikes.front();
    }

    // Looks in the flat table first, then in the map, and rasterises when both miss. Glyph 36 at
    // step 3 has slot 36 × 4 + 3 = 147 and key 36 × 256 + 3 = 9219. Empty masks are cached too, so
    // a blank or failing glyph is tried once per strike.
    const Mask& mask(Strike& strike, quint32 glyph, int subpixel)
    {
        const std::size_t slot = std::size_t(glyph) * subpixels + std::size_t(subpixel);
        if (slot < strike.direct.size() && strike.direct[slot])
            return *strike.direct[slot];
        const quint64 key = (quint64(glyph) << 8) | quint64(subpixel);
        auto it = strike.masks.find(key);
        if (it == strike.masks.end())
            it = strike.masks.emplace(key, render(strike, glyph, subpixel)).first;
        // The limit bounds the flat table at roughly 16,600 pointers per strike; glyphs with
        // higher numbers are looked up in the map each time.
        if (glyph < 4096) {
            // Grows with room for 64 more glyphs, so that a text with rising glyph numbers does
            // not resize the table for each new one.
            if (slot >= strike.direct.size())
                strike.direct.resize(slot + 1 + 64 * subpixels, nullptr);
            strike.direct[slot] = &it->second;
        }
        return it->second;
    }

private:
    struct Face {
        FontFace key;
        QByteArray bytes; // kept alive for FreeType
        FT_Face face = nullptr;
    };

    // Finds or opens the face and moves it to the front, or returns null on failure. It can remove
    // strikes, so a caller holding a Strike reference may call it only for a face that is already
    // open.
    FT_Face face(const FontFace& key)
    {
        for (auto it = m_faces.begin(); it != m_faces.end(); ++it)
            if (it->key == key) {
                if (it != m_faces.begin())
                    m_faces.splice(m_faces.begin(), m_faces, it);
                return m_faces.front().face;
            }
        if (!m_library && FT_Init_FreeType(&m_library) != 0)
            return nullptr;
        Face f;
        f.key = key;
        f.bytes = key.data;
        if (f.bytes.isEmpty() && !key.path.isEmpty()) {
            QFile file(key.path);
            if (file.open(QIODevice::ReadOnly))
                f.bytes = file.readAll();
        }
        if (f.bytes.isEmpty()
            || FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(f.bytes.constData()),
                                  FT_Long(f.bytes.size()), key.index, &f.face)
                   != 0)
            return nullptr;
        m_faces.push_front(std::move(f));
        if (m_faces.size() > 16) {
            // Strikes of the face dropped here open it again when they are next used.
            const FontFace dropped = m_faces.back().key;
            // Strikes go together with their face, before it is closed. This keeps the rule that
            // each strike's face is in m_faces.
            m_strikes.remove_if([&](const Strike& s) { return s.face == dropped; });
            FT_Done_Face(m_faces.back().face);
            m_faces.pop_back();
        }
        return m_faces.front().face;
    }

    // Rasterises one glyph at one horizontal quarter step. The face of a live strike is already in
    // the list, so the lookup here evicts nothing and the strike reference stays valid.
    Mask render(const Strike& strike, quint32 glyph, int subpixel)
    {
        Mask mask;
        // The size is set on each call because strikes of different sizes share one FT_Face.
        // FreeType counts in 64ths of a point, and at 72 dpi a point is a pixel: 12.5 pixels
        // become 800.
        FT_Face f = face(strike.face);
        if (!f || FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(strike.pixels * 64)), 72, 72) != 0)
            return mask;
        // Step 3 gives 3 × 64 / 4 = 48, which is three quarters of a pixel to the right.
        FT_Vector delta{FT_Pos(subpixel * 64 / subpixels), 0};
        FT_Set_Transform(f, nullptr, &delta);
        const bool ok = FT_Load_Glyph(f, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0
                        && FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) == 0;
        // The shift is removed before the result is tested, so the shared face is not left
        // displaced when loading fails.
        FT_Set_Transform(f, nullptr, nullptr);
        if (!ok)
            return mask;
        const FT_Bitmap& b = f->glyph->bitmap;
        // A space, for instance, renders to a bitmap without rows or columns and leaves the mask
        // empty.
        if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.width == 0 || b.rows == 0)
            return mask;
        mask.left = f->glyph->bitmap_left;
        mask.top = f->glyph->bitmap_top;
        mask.width = int(b.width);
        mask.height = int(b.rows);
        mask.coverage.resize(std::size_t(mask.width) * std::size_t(mask.height));
        // FreeType's rows are pitch bytes apart, which can differ from the width, so they are
        // copied one by one into the packed buffer.
        for (int y = 0; y < mask.height; ++y)
            std::memcpy(mask.coverage.data() + std::size_t(y) * std::size_t(mask.width),
                        b.buffer + std::ptrdiff_t(y) * b.pitch, std::size_t(mask.width));
        return mask;
    }

    FT_Library m_library = nullptr;
    std::list<Face> m_faces;
    // The front is the strike last asked for. Each strike's face is also in m_faces, which
    // render() relies on.
    std::list<Strike> m_strikes;
};

// x × a / 255, rounded, on the four 8-bit channels of a pixel.
inline quint32 byteMul(quint32 x, quint32 a)
{
    // Two channels are handled at once, each with eight free bits above it. A product is at most
    // 255 × 255 = 65025 and stays below 65536 with the rounding terms added, so nothing carries
    // into the neighbour. For 200 × 128: 25600 + 100 + 128 = 25828, and a shift by 8 gives 100.
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    // The other two channels stay in the upper byte of their 16 bits, which is where they belong
    // in the pixel, so no final shift is needed.
    quint32 u = ((x >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return u | t;
}

// One row of a coverage mask in a solid premultiplied colour over premultiplied pixels:
// dst = colour × c + dst × (1 − alpha × c), four pixels at a time in 16-bit lanes.
void blendRow(quint32* __restrict dst, const uchar* __restrict coverage, int count, quint32 colour)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i c255 = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), zero); // two pixels, 16-bit lanes
    // Selector 0xFF copies lane 3 of each half to all four of its lanes. That lane is alpha, the
    // top byte of a little-endian ARGB pixel.
    const __m128i srcAlpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF);
    // (v + 0x80 + ((v + 0x80) >> 8)) >> 8: v / 255, rounded.
    auto div255 = [&](__m128i v) {
        // The lanes are used as unsigned numbers: 65025 + 128 + 254 = 65407 still fits in 16 bits.
        v = _mm_add_epi16(v, half);
        return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    };
    for (; x + 4 <= count; x += 4) {
        quint32 c4;
        std::memcpy(&c4, coverage + x, 4);
        // Four uncovered pixels are common around a glyph's edges, and skipping them leaves the
        // destination untouched.
        if (c4 == 0)
            continue;
        // Coverage of each pixel spread over its four channels.
        __m128i cov = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(c4)), zero); // c0 c1 c2 c3 (16-bit)
        cov = _mm_unpacklo_epi16(cov, cov); // c0 c0 c1 c1 c2 c2 c3 c3
        const __m128i covLo = _mm_unpacklo_epi32(cov, cov); // c0 ×4, c1 ×4
        const __m128i covHi = _mm_unpackhi_epi32(cov, cov); // c2 ×4, c3 ×4
        // The row may start at any pixel, so the load and the store must be the unaligned kind.
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i dLo = _mm_unpacklo_epi8(d, zero);
        const __m128i dHi = _mm_unpackhi_epi8(d, zero);
        const __m128i sLo = div255(_mm_mullo_epi16(src, covLo));
        const __m128i sHi = div255(_mm_mullo_epi16(src, covHi));
        const __m128i aLo = _mm_sub_epi16(c255, div255(_mm_mullo_epi16(srcAlpha, covLo)));
        const __m128i aHi = _mm_sub_epi16(c255, div255(_mm_mullo_epi16(srcAlpha, covHi)));
        const __m128i outLo = _mm_add_epi16(sLo, div255(_mm_mullo_epi16(dLo, aLo)));
        const __m128i outHi = _mm_add_epi16(sHi, div255(_mm_mullo_epi16(dHi, aHi)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(outLo, outHi));
    }
#endif
    // Finishes the one to three pixels left over, or does the whole row where SSE2 is not
    // available.
    for (; x < count; ++x) {
        const quint32 c = coverage[x];
        if (c == 0)
            continue;
        const quint32 s = byteMul(colour, c);
        // The old pixel is weighted by what the new one leaves over. For an opaque colour at
        // coverage 128, s has alpha 128 and the old pixel is scaled by 127, so an opaque
        // destination stays at 128 + 127 = 255.
        dst[x] = s + byteMul(dst[x], 255 - (s >> 24));
    }
}

// The upright rectangle a path is, when it is one subpath of four corners.
std::optional<QRectF> uprightRectangle(const QPainterPath& path)
{
    const int n = path.elementCount();
    // A move and four lines are the least that can return to the start. The upper limit keeps this
    // test cheap for paths that are clearly something else.
    if (n < 5 || n > 32 || !path.elementAt(0).isMoveTo())
        return std::nullopt;
    // Four corners and the start again, which closes the outline.
    QPointF corners[5];
    int count = 1;
    corners[0] = QPointF(path.elementAt(0).x, path.elementAt(0).y);
    QPointF at = corners[0];
    for (int i = 1; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            return std::nullopt;
        if (e.type == QPainterPath::CurveToElement) {
            if (i + 2 >= n)
                return std::nullopt;
            const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
            // A curve whose control points and end all equal the current point has no length, as
            // at the corner of a rounded rectangle of radius 0, and is ignored.
            if (QPointF(e.x, e.y) != at || QPointF(c2.x, c2.y) != at || QPointF(to.x, to.y) != at)
                return std::nullopt; // a curve of some length
            // A curve takes up three elements; the loop's own step covers the third.
            i += 2;
            continue;
        }
        const QPointF p(e.x, e.y);
        if (p == at)
            continue;
        // A further point means more than four edges. An extra point in the middle of a side is
        // refused too, and the path is then drawn the general way.
        if (count == 5)
            return std::nullopt;
        corners[count++] = p;
        at = p;
    }
    if (count != 5 || corners[4] != corners[0])
        return std::nullopt;
    for (int k = 0; k < 4; ++k) {
        const QPointF a = corners[k], b = corners[k + 1];
        // Exactly one coordinate has to change along an edge: (0,0) to (10,0) passes, while a
        // diagonal changes both and is refused.
        if ((a.x() != b.x()) == (a.y() != b.y()))
            return std::nullopt; // not across or along
    }
    // The path may run either way round from any corner, so the rectangle is normalised to a
    // positive width and height.
    return QRectF(corners[0], corners[2]).normalized();
}

// A pixel-aligned rectangle, if the path is one.
std::optional<QRect> alignedRectangle(const QPainterPath& path)
{
    const int n = path.elementCount();
    if (n < 4 || n > 5)
        return std::nullopt;
    const QRectF r = path.boundingRect();
    // Edges may miss a pixel boundary by less than 1/64, which absorbs rounding from the
    // transform: 10.004 counts as 10, 10.3 does not.
    auto near = [](double a, double b) { return std::abs(a - b) < 1.0 / 64; };
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!(e.isMoveTo() || e.isLineTo()) || (i > 0 && e.isMoveTo()))
            return std::nullopt;
        if (!(near(e.x, r.left()) || near(e.x, r.right())) || !(near(e.y, r.top()) || near(e.y, r.bottom())))
            return std::nullopt;
    }
    // The two-point constructor of QRect takes the last pixel inside, hence the −1: edges at 10
    // and 50 give pixels 10 to 49. The checks below add it back before comparing with the path's
    // edges.
    const QRect aligned(QPoint(int(std::lround(r.left())), int(std::lround(r.top()))),
                        QPoint(int(std::lround(r.right())) - 1, int(std::lround(r.bottom())) - 1));
    if (!near(aligned.left(), r.left()) || !near(aligned.top(), r.top()) || !near(aligned.right() + 1, r.right())
        || !near(aligned.bottom() + 1, r.bottom()))
        return std::nullopt;
    return aligned;
}

// Gradient stops interpolate colour and alpha as separate components (as PDF shadings
// do); Qt interpolates premultiplied colour, which pulls a fading stop's neighbour
// towards black. Between stops of different alpha, extra stops on the separately
// interpolated curve keep Qt's error below a quarter of an 8-bit step.
QGradientStops separatelyInterpolated(const QGradientStops& stops)
{
    constexpr int steps = 16;
    QGradientStops out;
    out.reserve(stops.size() * steps);
    for (qsizetype i = 0; i < stops.size(); ++i) {
        out.append(stops[i]);
        if (i + 1 == stops.size())
            break;
        const auto& [p0, c0] = stops[i];
        const auto& [p1, c1] = stops[i + 1];
        // With equal alpha or equal RGB both kinds of interpolation give the same colours, so no
        // extra stops are needed. Stops closer than 1e-5 leave no useful room for any.
        if (c0.alpha() == c1.alpha() || c0.rgb() == c1.rgb() || p1 - p0 < 1e-5)
            continue;
        // Adds 15 stops between the two. From opaque red at 0 to transparent blue at 1, the one
        // for k = 8 sits at 0.5 with half red, half blue and half alpha.
        for (int k = 1; k < steps; ++k) {
            const float t = float(k) / steps;
            const auto mix = [t](float a, float b) { return a + (b - a) * t; };
            out.append(
                {p0 + (p1 - p0) * t, QColor::fromRgbF(mix(c0.redF(), c1.redF()), mix(c0.greenF(), c1.greenF()),
                                                      mix(c0.blueF(), c1.blueF()), mix(c0.alphaF(), c1.alphaF()))});
        }
    }
    return out;
}

// Gradient geometry is drawn by Qt only within this distance (user units) of what it
// covers; beyond it the gradient is the same colour all over the area anyway.
constexpr double kGradientRange = 1e7;

bool finitePoint(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Tells brush() whether to give the geometry to Qt. A radial gradient is judged by its start and
// radius, a linear one by its start and end, so the unused fields may hold anything.
bool gradientInRange(const Gradient& g, const QRectF& area)
{
    const bool radial = g.type == Gradient::Type::radial;
    if (!finitePoint(g.start) || (!radial && !finitePoint(g.end)) || (radial && !std::isfinite(g.radius)))
        return false;
    if (radial && std::fabs(g.radius) > kGradientRange)
        return false;
    // Without a usable area there is nothing to measure the distance from, and finite geometry is
    // accepted.
    if (!area.isValid() || !finitePoint(area.topLeft()) || !finitePoint(area.bottomRight()))
        return true;
    const QRectF near = area.adjusted(-kGradientRange, -kGradientRange, kGradientRange, kGradientRange);
    return near.contains(g.start) && (radial || near.contains(g.end));
}

// The colour of the gradient at the centre of the area (the last stop's without one).
QColor gradientColourAt(const Gradient& g, const QGradientStops& stops, const QRectF& area)
{
    // The stops must be sorted and not empty, as brush() makes sure. Starting at 1 yields the last
    // stop's colour, and since 1 is not beyond the end, this holds even without extendEnd.
    double t = 1;
    if (area.isValid()) {
        const QPointF c = area.center();
        if (g.type == Gradient::Type::radial) {
            t = g.radius > 0 ? std::hypot(c.x() - g.start.x(), c.y() - g.start.y()) / g.radius : 1.0;
        } else {
            // By the unit direction, so that huge lengths do not overflow when squared.
            const QPointF d = g.end - g.start;
            const double len = std::hypot(d.x(), d.y());
            // The centre is projected onto the axis. From (0,0) to (200,0), a centre at (50,30)
            // gives 50 / 200 = 0.25. A gradient of no length counts as past all its stops.
            t = len > 0 ? ((c.x() - g.start.x()) * (d.x() / len) + (c.y() - g.start.y()) * (d.y() / len)) / len : 1.0;
        }
        // Infinite coordinates can cancel to NaN, which would pass through the comparisons and the
        // clamp below.
        if (std::isnan(t))
            t = 1;
    }
    if ((t < 0 && !g.extendStart) || (t > 1 && !g.extendEnd))
        return QColor(Qt::transparent);
    t = std::clamp(t, 0.0, 1.0);
    if (t <= stops.front().first)
        return stops.front().second;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const auto& [p1, c1] = stops[i];
        if (t > p1)
            continue;
        // The first stop at or after t ends the segment. With stops at 0.2 and 0.6 and t = 0.3, f
        // is 0.25. Colour and alpha are mixed separately, as in separatelyInterpolated().
        const auto& [p0, c0] = stops[i - 1];
        const float f = p1 > p0 ? float((t - p0) / (p1 - p0)) : 1.f;
        const auto mix = [f](float a, float b) { return a + (b - a) * f; };
        return QColor::fromRgbF(mix(c0.redF(), c1.redF()), mix(c0.greenF(), c1.greenF()), mix(c0.blueF(), c1.blueF()),
                                mix(c0.alphaF(), c1.alphaF()));
    }
    return stops.back().second;
}

} // namespace

// The image is borrowed, not copied: it has to outlive the drawing, and a painter is active on it
// until finish().
PainterDrawing::PainterDrawing(QImage* image) : m_base(image), m_basePainter(std::make_unique<QPainter>(image))
{
    setUp(*m_basePainter);
    m_deviceClips.push_back(image->rect());
}

PainterDrawing::~PainterDrawing() { finish(); }

// Ends open layers from the innermost outwards, so each reaches its parent before the parent is
// itself put down. Calling it again does nothing, which is why the destructor can call it after an
// explicit finish().
void PainterDrawing::finish()
{
    while (!m_layers.empty())
        endLayer();
    if (m_basePainter && m_basePainter->isActive())
        m_basePainter->end();
}

QPainter& PainterDrawing::painter() const { return m_layers.empty() ? *m_basePainter : *m_layers.back()->painter; }

void PainterDrawing::save()
{
    // The painter's state and the known clip are saved together. A matching restore() has to come
    // before the layer that is open now ends, because it acts on whichever painter is current by
    // then.
    painter().save();
    m_deviceClips.push_back(m_deviceClips.back());
}

void PainterDrawing::restore()
{
    painter().restore();
    // The bottom entry is never popped, as other methods read back() without checking for an empty
    // stack.
    if (m_deviceClips.size() > 1)
        m_deviceClips.pop_back();
}

// Gives the transform to base device coordinates, whatever layer is open. In a layer at (100, 50),
// a user translation of (20, 0) is held by the layer's painter as (−80, −50), and adding the
// offset restores it.
QTransform PainterDrawing::transform() const
{
    if (m_layers.empty())
        return m_basePainter->transform();
    const QPoint o = m_layers.back()->offset;
    return painter().transform() * QTransform::fromTranslate(o.x(), o.y());
}

// Takes a transform to base device coordinates and adds the layer's shift last, as the right-hand
// factor of a QTransform product is applied second. It is the inverse of transform().
void PainterDrawing::setTransform(const QTransform& t)
{
    if (m_layers.empty()) {
        m_basePainter->setTransform(t);
        return;
    }
    const QPoint o = m_layers.back()->offset;
    painter().setTransform(t * QTransform::fromTranslate(-o.x(), -o.y()));
}

// The result is in pixels of the current target, not of the base device, which makes it comparable
// with m_deviceClips.back().
std::optional<QRect> PainterDrawing::wholePixels(const QPainterPath& path) const
{
    if (path.elementCount() > 32)
        return std::nullopt;
    const QTransform& t = painter().transform();
    // Under rotation or shear the mapped points are tested directly, so a quarter turn can still
    // qualify. Up to plain scaling, the path is first reduced to its rectangle, which drops
    // repeated points and curves of no length.
    if (t.type() > QTransform::TxScale)
        return alignedRectangle(t.map(path));
    const std::optional<QRectF> r = uprightRectangle(path);
    return r ? alignedRectangle([&] {
        QPainterPath mapped;
        mapped.addRect(t.mapRect(*r));
        return mapped;
    }())
             : std::nullopt;
}

void PainterDrawing::clip(const QPainterPath& path, FillRule rule)
{
    std::optional<QRect>& known = m_deviceClips.back();
    if (const std::optional<QRect> r = wholePixels(path)) {
        // The same pixels as the path would let through, as a rectangle of the device.
        QPainter& p = painter();
        // setClipRect() reads its argument in user coordinates while *r is in target pixels, so
        // the transform is taken off for the call and then put back.
        const QTransform t = p.transform();
        p.resetTransform();
        p.setClipRect(*r, Qt::IntersectClip);
        p.setTransform(t);
        // Once an earlier clip was not whole pixels, a rectangular one does not make the combined
        // clip known again; the entry stays empty until it is popped.
        if (known)
            known = *known & *r;
        return;
    }
    QPainterPath p = path;
    p.setFillRule(qtRule(rule));
    painter().setClipPath(p, Qt::IntersectClip);
    // From here on the direct writers decline and the painter applies the clip.
    known = std::nullopt;
}

// Sets the pixels of an opaque, whole-pixel rectangle directly. False means that nothing was
// touched and the caller has to paint; true covers a rectangle lying wholly outside the clip as
// well.
bool PainterDrawing::fillWholePixels(const QPainterPath& path, const Paint& paint)
{
    QPainter& p = painter();
    const std::optional<QRect>& clip = m_deviceClips.back();
    if (paint.gradient || !clip || p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver
        || !p.device() || p.device()->devType() != QInternal::Image)
        return false;
    const QColor colour = paint.shown().toRgb();
    // With alpha 255 the plain and the premultiplied value are equal, so the colour can be stored
    // as it is in the premultiplied buffer.
    if (colour.alpha() != 255)
        return false;
    auto* image = static_cast<QImage*>(p.device());
    if (image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const std::optional<QRect> r = wholePixels(path);
    if (!r)
        return false;
    const QRect area = *r & *clip & image->rect();
    // Opaque over anything is itself: the pixels are set, in place, without detaching
    // the buffer the painter draws into.
    const quint32 value = colour.rgba();
    uchar* bits = const_cast<uchar*>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    // QRect::bottom() is the last row inside, hence <=. An empty intersection has its bottom above
    // its top, and the loop does not run.
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::fill_n(reinterpret_cast<quint32*>(bits + y * stride) + area.left(), area.width(), value);
    return true;
}

// The area is what the paint will cover, in user coordinates. It serves to choose a single colour
// when the gradient's geometry is out of Qt's range; it does not move or scale the gradient.
QBrush PainterDrawing::brush(const Paint& paint, const QRectF& area) const
{
    if (!paint.gradient)
        return QBrush(paint.shown().toRgb());
    const Gradient& g = *paint.gradient;
    QGradientStops stops;
    for (const PaintStop& s : g.stops)
        if (std::isfinite(s.position))
            stops.append({std::clamp(s.position, 0.0, 1.0), s.color.toRgb()});
    // The stable sort keeps stops at the same position in their given order, which decides the
    // direction of a hard colour edge.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (stops.isEmpty())
        return QBrush(Qt::transparent);
    // Geometry Qt cannot draw (not finite, or so far out that its float arithmetic
    // fails) is one colour wherever the area lies: the gradient's at the area's centre.
    if (!gradientInRange(g, area)) {
        const QColor c = gradientColourAt(g, stops, area);
        return c.isValid() ? QBrush(c) : QBrush(Qt::transparent);
    }
    // Without extension the colour ends where the gradient does (up to there the end
    // stops' colours hold, as with extension).
    constexpr double eps = 1e-6;
    // A clear stop at 0 is what Qt's padding then repeats before the start. Red at 0 becomes clear
    // red at 0 and red at 0.000001, so the colour begins with a hard edge. The clear stop keeps
    // the RGB of its neighbour so that no other colour shows in the step.
    if (!g.extendStart) {
        if (stops.front().first <= eps)
            stops.front().first = eps;
        else
            stops.prepend({eps, stops.front().second});
        QColor clear = stops.front().second;
        clear.setAlpha(0);
        stops.prepend({0.0, clear});
    }
    if (!g.extendEnd) {
        if (stops.back().first >= 1 - eps)
            stops.back().first = 1 - eps;
        else
            stops.append({1 - eps, stops.back().second});
        QColor clear = stops.back().second;
        clear.setAlpha(0);
        stops.append({1.0, clear});
    }
    stops = separatelyInterpolated(stops);
    if (g.type == Gradient::Type::radial) {
        // The focal point is the centre itself, and the radius is kept above 0 so that the
        // gradient is not degenerate.
        QRadialGradient r(g.start, std::max(g.radius, 1e-9), g.start);
        r.setStops(stops);
        r.setSpread(QGradient::PadSpread);
        return QBrush(r);
    }
    QLinearGradient l(g.start, g.end);
    l.setStops(stops);
    l.setSpread(QGradient::PadSpread);
    return QBrush(l);
}

QImage& PainterDrawing::target() const { return m_layers.empty() ? *m_base : m_layers.back()->image; }

QPoint PainterDrawing::targetOffset() const { return m_layers.empty() ? QPoint() : m_layers.back()->offset; }

// The pixels of the current target that drawing can reach. It is a bound only: the clip may be any
// shape within it and still has to be applied by the painter.
QRect PainterDrawing::drawableRect() const
{
    const QPainter& p = painter();
    QRect device = target().rect();
    if (p.hasClipping())
        device &= p.transform().mapRect(p.clipBoundingRect()).toAlignedRect();
    return device;
}

void PainterDrawing::fillComplex(const QPainterPath& path, FillRule rule, const Paint& paint)
{
    QPainter& p = painter();
    const QTransform t = p.transform();
    const QRectF mapped = t.mapRect(path.controlPointRect());
    // Rounding to integers is meaningless for infinite or NaN edges, so such a path draws nothing.
    if (!std::isfinite(mapped.left()) || !std::isfinite(mapped.right()) || !std::isfinite(mapped.top())
        || !std::isfinite(mapped.bottom()))
        return;
    // The margin of one pixel leaves room for antialiased edges; the intersection keeps the
    // coverage and the tile no larger than what can be seen.
    const QRect bounds = mapped.toAlignedRect().adjusted(-1, -1, 1, 1) & drawableRect();
    const QImage coverage = pathCoverage(path, t, rule, bounds);
    if (coverage.isNull())
        return;
    // The paint over the bounds, then cut to the coverage and put down like any fill
    // (the clip, opacity and composition mode of the painter apply).
    QImage tile(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull())
        return;
    tile.fill(0);
    {
        // The inner scope ends this painter before the loop below writes to the tile through
        // scanLine().
        QPainter q(&tile);
        // The same transform as the target's, moved so that the top left of bounds is the tile's
        // origin. Gradients therefore fall where an ordinary fill would put them.
        q.setTransform(t * QTransform::fromTranslate(-bounds.x(), -bounds.y()));
        // fillRect() takes user coordinates, so the tile's rectangle is mapped back through the
        // inverse.
        q.fillRect(q.transform().inverted().mapRect(QRectF(tile.rect())), brush(paint, path.controlPointRect()));
    }
    for (int y = 0; y < tile.height(); ++y) {
        auto* d = reinterpret_cast<uint32_t*>(tile.scanLine(y));
        const uchar* c = coverage.constScanLine(y);
        for (int x = 0; x < tile.width(); ++x)
            d[x] = pixel::byteMul(d[x], c[x]);
    }
    p.save();
    // The tile is already in target pixels and must not be transformed a second time.
    p.resetTransform();
    p.drawImage(bounds.topLeft(), tile);
    p.restore();
}

// Scales the pixels already in the current target by the path's coverage, or by its complement
// when outside is set: a pixel covered 64 of 255 is then scaled by 191. The whole target is
// affected, whatever the painter's clip. Without a coverage image the target stays as it is.
void PainterDrawing::maskLayer(const QPainterPath& path, FillRule rule, bool outside)
{
    QImage& image = target();
    const QImage coverage = pathCoverage(path, painter().transform(), rule, image.rect());
    if (coverage.isNull())
        return;
    // In place, without detaching: the active painter draws into this very buffer.
    for (int y = 0; y < image.height(); ++y) {
        auto* d = reinterpret_cast<uint32_t*>(const_cast<uchar*>(image.constScanLine(y)));
        const uchar* c = coverage.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            d[x] = pixel::byteMul(d[x], outside ? 255u - c[x] : uint32_t(c[x]));
    }
}

// Tries the direct rectangle first, then sends paths with many elements to the coverage
// rasteriser, and leaves the rest to Qt.
void PainterDrawing::fill(const QPainterPath& path, FillRule rule, const Paint& paint)
{
    if (fillWholePixels(path, paint))
        return;
    if (path.elementCount() > kComplexPathElements) {
        fillComplex(path, rule, paint);
        return;
    }
    QPainterPath p = path;
    p.setFillRule(qtRule(rule));
    painter().fillPath(p, brush(paint, p.controlPointRect()));
}

void PainterDrawing::stroke(const QPainterPath& path, const StrokePen& style, const Paint& paint)
{
    // Numbers that are not finite are dropped here: Qt's stroker and dasher loop forever
    // or crash on them. A pattern with one is no pattern; a NaN offset counts as 0.
    if (!(style.width > 0) || !std::isfinite(style.width))
        return;
    // The stroke reaches beyond the path, so the area given to brush() is widened by the pen width
    // on each side.
    QPen pen(brush(paint, path.controlPointRect().adjusted(-style.width, -style.width, style.width, style.width)),
             style.width, Qt::SolidLine, style.cap, style.join);
    pen.setMiterLimit(std::isfinite(style.miterLimit) ? std::max(style.miterLimit, 1.0) : 10.0);
    // Dashed as the node strokes are: a pattern too fine, or too long a run of dashes,
    // strokes solid rather than in countless dashes.
    StrokeGeometry::WidthDashes dashes =
        StrokeGeometry::widthDashes(style.dashes, style.dashOffset, style.width, path.length());
    // An empty pattern leaves the pen solid. Otherwise the numbers go straight to QPen, which
    // counts dashes and the offset in pen widths.
    if (!dashes.pattern.isEmpty()) {
        // A zero-length dash is a dot under a round or square cap, as in PDF; Qt drops it.
        if (style.cap != Qt::FlatCap)
            for (qsizetype i = 0; i < dashes.pattern.size(); i += 2)
                dashes.pattern[i] = std::max(dashes.pattern[i], qreal(1e-4));
        pen.setDashPattern(dashes.pattern);
        pen.setDashOffset(dashes.offset);
    }
    if (path.elementCount() > kComplexPathElements) {
        // The stroker is fast on any path; Qt's rasteriser is not on what it makes.
        QPainterPathStroker stroker(pen);
        // Parts of a stroke's outline overlap where the path bends or crosses itself; the non-zero
        // rule keeps those parts filled.
        QPainterPath outline = stroker.createStroke(path);
        fillComplex(outline, FillRule::nonZero, paint);
        return;
    }
    QPainter& p = painter();
    p.save();
    // drawPath() would fill the path's inside with any brush left in the painter.
    p.setBrush(Qt::NoBrush);
    p.setPen(pen);
    p.drawPath(path);
    p.restore();
}

void PainterDrawing::drawImage(const QImage& image, const QRectF& target, bool smooth)
{
    if (image.isNull() || target.isEmpty())
        return;
    QPainter& p = painter();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(target, image);
    p.restore();
}

void PainterDrawing::drawGlyphs(const GlyphRun& run, const Paint& paint)
{
    // Glyphs without a position, or positions without a glyph, are ignored.
    const qsizetype n = std::min(run.glyphs.size(), run.positions.size());
    if (n == 0)
        return;
    QPainter& p = painter();
    if (blitGlyphs(run, paint))
        return;
    // QRawFont opens only the first face of a file.
    const bool ownOutlines = run.outlines.isEmpty() && run.face.index != 0;
    // One path is built for the whole run when outlines are supplied, when the paint is a
    // gradient, or when the face is not the first of its file. With winding fill, glyphs that
    // overlap do not cut holes in each other.
    if (!run.outlines.isEmpty() || paint.gradient || ownOutlines) {
        QPainterPath all;
        all.setFillRule(Qt::WindingFill);
        if (!run.outlines.isEmpty()) {
            for (qsizetype i = 0; i < std::min(n, run.outlines.size()); ++i)
                all.addPath(run.outlines[i].translated(run.positions[i]));
        } else if (ownOutlines) {
            for (qsizetype i = 0; i < n; ++i)
                all.addPath(glyphOutline(run.face, run.glyphs[i], run.size).translated(run.positions[i]));
        } else {
            const QRawFont font = rawFont(run.face, run.size);
            if (!font.isValid())
                return;
            for (qsizetype i = 0; i < n; ++i)
                all.addPath(font.pathForGlyph(run.glyphs[i]).translated(run.positions[i]));
        }
        p.fillPath(all, brush(paint));
        return;
    }
    const QRawFont font = rawFont(run.face, run.size);
    if (!font.isValid())
        return;
    QGlyphRun glyphs;
    glyphs.setRawFont(font);
    // Both lists are cut to n so that the indexes and positions handed to Qt match in number.
    glyphs.setGlyphIndexes(run.glyphs.first(n));
    glyphs.setPositions(run.positions.first(n));
    p.save();
    // Qt draws glyph runs in the pen's colour, not the brush's.
    p.setPen(QPen(paint.shown().toRgb()));
    p.drawGlyphRun(QPointF(0, 0), glyphs);
    p.restore();
}

// Draws the run from cached masks. False comes before any pixel is written, so drawGlyphs() can go
// on to paint the whole run another way; true means done, even if nothing was visible.
bool PainterDrawing::blitGlyphs(const GlyphRun& run, const Paint& paint)
{
    QPainter& p = painter();
    const QTransform t = p.transform();
    const std::optional<QRect>& clipRect = m_deviceClips.back();
    // Masks are made for one size without rotation or mirroring, so the scale has to be uniform
    // and positive. The other conditions mirror what blendRow() does: one colour, source-over,
    // full opacity, a rectangular clip.
    if (!run.outlines.isEmpty() || paint.gradient || !clipRect || t.type() > QTransform::TxScale || t.m11() != t.m22()
        || !(t.m11() > 0) || p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver
        || !p.device() || p.device()->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(p.device());
    if (image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const double pixels = run.size * t.m11();
    // Large glyphs are few and costly to keep: the painter draws them.
    if (!(pixels > 0) || pixels > 96)
        return false;
    thread_local GlyphMasks masks;
    // The strike stays in place for the whole loop, because mask() looks up a face that is already
    // open and so evicts nothing.
    GlyphMasks::Strike* strike = masks.strike(run.face, pixels);
    if (!strike)
        return false;
    const quint32 colour = qPremultiply(paint.shown().toRgb().rgba());
    const QRect bounds = *clipRect & image->rect();
    if (bounds.isEmpty())
        return true;
    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const qsizetype n = std::min(run.glyphs.size(), run.positions.size());
    const double scale = t.m11();
    const double dx = t.dx();
    const double dy = t.dy();
    for (qsizetype i = 0; i < n; ++i) {
        const double ax = run.positions[i].x() * scale + dx;
        const double ay = run.positions[i].y() * scale + dy;
        // Written with negated comparisons so that NaN is skipped as well; the bound keeps the
        // conversions to int below in range.
        if (!(std::abs(ax) < 1e8) || !(std::abs(ay) < 1e8))
            continue;
        double whole = std::floor(ax);
        // Rounds to the nearest quarter. At ax = 12.4 this is int(2.1) = 2, half a pixel past 12.
        // At 12.9 it is int(4.1) = 4, a whole pixel, which becomes step 0 at 13.
        int subpixel = int((ax - whole) * GlyphMasks::subpixels + 0.5);
        if (subpixel == GlyphMasks::subpixels) {
            subpixel = 0;
            whole += 1;
        }
        const GlyphMasks::Mask& m = masks.mask(*strike, run.glyphs[i], subpixel);
        if (m.coverage.empty())
            continue;
        const int x0 = int(whole) + m.left;
        // Vertically the baseline goes to the nearest whole pixel, as masks have no vertical
        // steps: ay = 50.6 with top = 9 starts at row 51 − 9 = 42.
        const int y0 = int(std::floor(ay + 0.5)) - m.top;
        // The mask's box is cut to the clip, with right and bottom as exclusive ends. If x0 is −3
        // and the clip starts at 0, the row below skips the first three coverage bytes.
        const int left = std::max(x0, bounds.left());
        const int right = std::min(x0 + m.width, bounds.right() + 1);
        const int top = std::max(y0, bounds.top());
        const int bottom = std::min(y0 + m.height, bounds.bottom() + 1);
        if (left >= right || top >= bottom)
            continue;
        for (int y = top; y < bottom; ++y)
            blendRow(reinterpret_cast<quint32*>(bits + y * stride) + left,
                     m.coverage.data() + std::size_t(y - y0) * std::size_t(m.width) + (left - x0), right - left,
                     colour);
    }
    return true;
}

void PainterDrawing::beginLayer(double opacity, BlendMode mode)
{
    QPainter& p = painter();
    const QPoint parentOffset = m_layers.empty() ? QPoint() : m_layers.back()->offset;
    const QImage& parentImage = m_layers.empty() ? *m_base : m_layers.back()->image;
    // Both rectangles are in base device coordinates: the clip is found in the parent's pixels and
    // then moved by the parent's offset.
    QRect device = QRect(parentOffset, parentImage.size());
    if (p.hasClipping())
        device &= p.transform().mapRect(p.clipBoundingRect()).toAlignedRect().translated(parentOffset);
    // The layer lives on the heap, so its image keeps its address for the painter when the pointer
    // moves into m_layers.
    auto layer = std::make_unique<Layer>();
    layer->offset = device.topLeft();
    layer->opacity = std::clamp(opacity, 0.0, 1.0);
    layer->mode = mode;
    // With nothing visible the image is still one pixel, because a QPainter cannot begin on a null
    // image and later calls expect an active one.
    layer->image = QImage(device.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    layer->image.fill(0);
    layer->painter = std::make_unique<QPainter>(&layer->image);
    setUp(*layer->painter);
    // Has to be read before the layer is pushed, while transform() still refers to the parent.
    const QTransform user = transform();
    layer->painter->setTransform(user * QTransform::fromTranslate(-layer->offset.x(), -layer->offset.y()));
    // The layer starts unclipped within its image. The parent's clip stays on the parent's painter
    // and takes effect when endLayer() draws the image.
    m_deviceClips.push_back(layer->image.rect());
    m_layers.push_back(std::move(layer));
}

void PainterDrawing::endLayer()
{
    if (m_layers.empty())
        return;
    // The layer is taken off the stack first, so that painter() and the offset below are those of
    // the parent.
    std::unique_ptr<Layer> layer = std::move(m_layers.back());
    m_layers.pop_back();
    if (m_deviceClips.size() > 1)
        m_deviceClips.pop_back();
    // Drawing has to be complete before the image is read.
    layer->painter->end();
    QPainter& p = painter();
    const QPoint parentOffset = m_layers.empty() ? QPoint() : m_layers.back()->offset;
    // From base device coordinates to the parent's pixels: a layer at (100, 50) in a parent at
    // (30, 20) is drawn at (70, 30).
    const QPoint at = layer->offset - parentOffset;
    p.save();
    p.resetTransform();
    if (const auto mode = qtMode(layer->mode)) {
        p.setOpacity(layer->opacity);
        p.setCompositionMode(*mode);
        p.drawImage(at, layer->image);
    } else {
        // Blend per pixel against what lies under the layer, then put the result down
        // with Source so the clip (and its antialiasing) still decides where it lands.
        QImage& parentImage = m_layers.empty() ? *m_base : m_layers.back()->image;
        // Cropping to the parent keeps the row reads below inside both images.
        const QRect area = QRect(at, layer->image.size()) & parentImage.rect();
        if (!area.isEmpty()) {
            QImage under = parentImage.copy(area);
            for (int y = 0; y < area.height(); ++y) {
                // Rows and columns of the crop are counted from the parent's origin, so the
                // layer's position is subtracted to find the matching source pixel.
                const auto* s = reinterpret_cast<const uint32_t*>(layer->image.constScanLine(y + area.y() - at.y()))
                                + (area.x() - at.x());
                blendRow(layer->mode, s, reinterpret_cast<uint32_t*>(under.scanLine(y)), area.width(),
                         float(layer->opacity));
            }
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(area.topLeft(), under);
        }
    }
    p.restore();
}

} // namespace brevant
