#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace brevant {

// One feature setting of a font: a type-and-selector setting of the layout tables when
// both are set (kept for read-back; shaping cannot apply it), else an OpenType tag.
struct FontFeature {
    std::optional<int> type;
    std::optional<int> selector;
    QString tag;
    double value = 1;

    bool isSelector() const { return type && selector; }
    friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

// One element of a glyph outline: 'M' move, 'L' line, 'Q' quadratic, 'C' cubic (with
// 1, 1, 2 and 3 points) or 'Z' close.
struct OutlineElement {
    char kind = 'M';
    QPointF points[3];
};
using Outline = std::vector<OutlineElement>;

// A font: one face of a font file at a size, with its feature settings. A value: the
// loaded face behind it lives in a per-thread table (FreeType and HarfBuzz objects
// never cross threads), keyed by the file and face index. `shear` slants the outlines
// (x += shear × y) for faces drawn slanted; resolved faces have none. A face made in
// memory (a designed typeface) carries its file's bytes in `data`, shared by every copy
// and thread; `file` is then a key unique to those bytes, not a path.
struct Font {
    QString file;
    std::shared_ptr<const QByteArray> data;
    int index = 0;
    QString postScriptName;
    QString family;
    int weight = 400; // of the face, on the 100…900 scale
    bool italic = false; // of the face
    int width = 100; // of the face: 100 is normal, below is condensed
    double size = 12;
    double shear = 0;
    std::vector<FontFeature> features;
    bool hasFeatures = false; // a feature settings list is attached (possibly empty)

    bool isValid() const { return !file.isEmpty(); }
    friend bool operator==(const Font&, const Font&) = default;

    // Metrics in points at this size; y upwards like the outlines.
    double ascent() const;
    double descent() const; // positive below the baseline
    double xHeight() const;
    double underlinePosition() const; // negative below the baseline
    double underlineThickness() const;
    double unitsPerEm() const;

    // The glyph's outline in points, y upwards, origin at the glyph origin. Empty for
    // glyphs without one (spaces, colour bitmaps).
    QPainterPath outline(quint32 glyph) const;
    Outline outlineElements(quint32 glyph) const;
    // A colour (bitmap) glyph rendered through FreeType, scaled to `pixelsPerPoint`, with
    // the offset of its top-left corner from the glyph origin in points (y downwards).
    // A null image when the glyph has no colour bitmap.
    QImage colourGlyph(quint32 glyph, double pixelsPerPoint, QPointF* topLeft) const;
};

namespace Fonts {

// Adds the application's three font files to the resolver; idempotent, thread-safe.
void registerApplicationFonts();

// A face by PostScript name (then by full or family name); the resolver's fallback
// font when none matches. Never fails while any font is installed.
Font byName(const QString& name, double size);
// The face of a family nearest to a weight (100…900) and slant; the fallback font when
// the family is not installed.
Font byFamily(const QString& family, int weight, bool italic, double size);
// The bold or italic face of the same family; the font itself when the family has none
// (faces are never synthesised).
Font withBold(const Font& font);
Font withItalic(const Font& font);
// A font of the resolver's fallback list for the primary font that covers every code
// point given, or nothing. Emoji prefer colour fonts.
std::optional<Font> covering(const Font& primary, const std::vector<char32_t>& codePoints, bool emoji = false);
// Whether a font has a glyph for a code point.
bool covers(const Font& font, char32_t codePoint);

// The installed families (application fonts included), sorted, without duplicates.
// Faces made in memory are never among them.
QStringList families();

// A face made from font file bytes (at most `maxDataSize`), known to no resolver: nothing
// unless FreeType opens them as a TrueType face with every table such a file needs.
// `key` names the face in the loaded-face tables and must never name other bytes.
constexpr qsizetype maxDataSize = 4 * 1024 * 1024;
std::optional<Font> fromData(std::shared_ptr<const QByteArray> data, const QString& key, double size);

} // namespace Fonts
} // namespace brevant
