#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace brevant {

// The drawing interface that node painting and the text engine draw through. Everything
// is given in the current user space (the transform maps it to the device); the raster
// backend is PainterDrawing (QPainter on a premultiplied image), the press PDF writer
// is the other backend. It is deliberately small: a backend must be able to express
// every call natively (PDF paths, shadings, image XObjects, text, transparency groups).

enum class FillRule { nonZero, evenOdd };

// Blend modes of transparency layers. The first group maps onto QPainter composition
// modes; Hue, Saturation, Color and Luminosity are non-separable and written per pixel.
enum class BlendMode {
    normal,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    hardLight,
    softLight,
    difference,
    exclusion,
    hue,
    saturation,
    color,
    luminosity,
};

struct PaintStop {
    double position = 0; // 0...1
    QColor color; // with alpha
};

// A linear gradient runs from start to end; a radial one from a circle of radius 0 at
// start to a circle of `radius` about the same centre. Between the start and the first
// stop (the last stop and the end) the end stop's colour holds; beyond the start or the
// end it repeats where the matching extend flag is set, else the paint is clear.
struct Gradient {
    enum class Type { linear, radial };
    Type type = Type::linear;
    QPointF start;
    QPointF end;
    double radius = 0;
    QList<PaintStop> stops;
    bool extendStart = true;
    bool extendEnd = true;
};

// A spot ink: a colour printed from a plate of its own. The press backend paints with the
// ink itself, its alternate being what stands for it where it is not separated (CMYK as the
// output profile prints it, or any QColor model); every other backend paints the alternate.
struct SpotInk {
    QString name;
    QColor alternate;
    double tint = 1; // the share of full ink, 0 to 1
    bool overprint = false; // the plates under it stay as they are

    // The alternate at the tint: each ink value (or the colour's depth over white) scaled.
    QColor tinted() const
    {
        const double t = std::isfinite(tint) ? std::clamp(tint, 0.0, 1.0) : 1.0;
        if (t == 1)
            return alternate;
        if (alternate.spec() == QColor::Cmyk)
            return QColor::fromCmykF(float(alternate.cyanF() * t), float(alternate.magentaF() * t),
                                     float(alternate.yellowF() * t), float(alternate.blackF() * t), alternate.alphaF());
        const QColor rgb = alternate.toRgb();
        const auto over = [t](float c) { return float(1 - t * (1 - c)); };
        return QColor::fromRgbF(over(rgb.redF()), over(rgb.greenF()), over(rgb.blueF()), rgb.alphaF());
    }
};

// A solid colour, a gradient, or a spot ink (which a gradient never carries). Colours may be
// given in any QColor model (CMYK kept for the press backend; the raster backend converts
// to sRGB).
struct Paint {
    QColor color = Qt::black;
    std::optional<Gradient> gradient;
    std::optional<SpotInk> ink;

    static Paint solid(const QColor& c) { return Paint{c, std::nullopt, std::nullopt}; }
    static Paint of(const Gradient& g) { return Paint{Qt::black, g, std::nullopt}; }
    static Paint of(const SpotInk& ink) { return Paint{ink.tinted(), std::nullopt, ink}; }

    // The solid colour a backend without inks paints.
    QColor shown() const { return ink ? ink->tinted() : color; }
};

struct StrokePen {
    double width = 1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    double miterLimit = 10; // in units of the width, as in PDF
    QList<double> dashes; // lengths in user units, alternating on/off; empty is solid
    double dashOffset = 0; // in user units
};

// One font face as the text engine loaded it. `data` holds the font file's bytes (the
// same bytes the engine gave FreeType; shared, so copies are cheap); `path` names the
// file when it came from one. The PDF backend embeds `data`.
struct FontFace {
    QString path;
    QByteArray data;
    int index = 0; // face index inside a collection
    QString familyName;
    QString styleName;

    // Faces share their bytes, so equal data pointers settle it without comparing
    // megabytes of font data.
    bool operator==(const FontFace& o) const
    {
        if (index != o.index || path != o.path || data.size() != o.data.size())
            return false;
        return data.constData() == o.data.constData() || data == o.data;
    }
};

// A shaped run of glyphs of one face at one size. Positions are the glyph origins on
// the baseline in user space (y down). `outlines`, when not empty, holds one path per
// glyph in user units relative to its origin (y down, already at `size`); it is what a
// backend fills when the face cannot be drawn directly (variable instances, synthetic
// emboldening or slant). `text` and `clusters` (index of the first character of each
// glyph's cluster) let a PDF backend write real, searchable text: the run's characters
// are `text` from `textStart` for `textLength` (the text may be a whole story, shared,
// so runs never copy it).
struct GlyphRun {
    FontFace face;
    double size = 12; // em size in user units
    QList<quint32> glyphs;
    QList<QPointF> positions;
    QList<QPainterPath> outlines;
    QString text;
    qsizetype textStart = 0;
    qsizetype textLength = 0;
    QList<int> clusters;
};

class Drawing {
public:
    virtual ~Drawing() = default;

    // Graphics state: transform and clip. restore() undoes everything since the
    // matching save().
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual QTransform transform() const = 0;
    virtual void setTransform(const QTransform& transform) = 0;
    void concat(const QTransform& t) { setTransform(t * transform()); }
    void translate(double dx, double dy) { concat(QTransform::fromTranslate(dx, dy)); }
    void scale(double sx, double sy) { concat(QTransform::fromScale(sx, sy)); }

    // Intersects the clip with the path.
    virtual void clip(const QPainterPath& path, FillRule rule) = 0;

    virtual void fill(const QPainterPath& path, FillRule rule, const Paint& paint) = 0;
    virtual void stroke(const QPainterPath& path, const StrokePen& style, const Paint& paint) = 0;

    // Draws the image (any QImage format) stretched into target; smooth asks for high
    // quality resampling.
    virtual void drawImage(const QImage& image, const QRectF& target, bool smooth = true) = 0;

    virtual void drawGlyphs(const GlyphRun& run, const Paint& paint) = 0;

    // Colour glyphs (emoji) that the text engine rendered as images: images[i] (null for
    // none) stretched into targets[i] shows glyph i of the run. A backend that keeps text
    // also writes the run's characters, so they can be found and copied; by default only
    // the images are drawn.
    virtual void drawColourGlyphs(const GlyphRun& /*run*/, const QList<QImage>& images, const QList<QRectF>& targets)
    {
        for (qsizetype i = 0; i < std::min(images.size(), targets.size()); ++i)
            if (!images[i].isNull())
                drawImage(images[i], targets[i], true);
    }

    // Transparency layer (group): everything drawn until endLayer() is composed on its
    // own, then put down with the opacity and blend mode, under the clip current at
    // beginLayer().
    virtual void beginLayer(double opacity, BlendMode mode) = 0;
    virtual void endLayer() = 0;
    // Keeps what the current transparency layer holds only where the path covers it, or
    // with `outside` only where it does not: a soft mask of the path's coverage (its
    // complement), which a PDF group can carry. How inside and outside strokes of
    // complex paths are cut, where a boolean of the outlines would take too long.
    virtual void maskLayer(const QPainterPath& path, FillRule rule, bool outside) = 0;
};

} // namespace brevant
