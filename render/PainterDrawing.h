#pragma once

#include "render/Drawing.h"

#include <QPainter>

#include <QRect>

#include <memory>
#include <optional>
#include <vector>

namespace brevant {

// One glyph's outline at the em size (user units relative to its origin, y down), read
// through FreeType for any face of a file and kept per thread; empty when the face or the
// glyph cannot be read. Every backend that fills glyphs as paths draws these.
QPainterPath glyphOutline(const FontFace& face, quint32 glyph, double size);

// The raster backend of the drawing interface: QPainter on a premultiplied ARGB32 image.
// Transparency layers are drawn into an offscreen image of the clip's device bounds and
// composed at endLayer(); blend modes QPainter lacks are composed per pixel.
class PainterDrawing final : public Drawing {
public:
    // Draws into image, which must stay alive and be Format_ARGB32_Premultiplied.
    explicit PainterDrawing(QImage* image);
    ~PainterDrawing() override;

    void save() override;
    void restore() override;
    QTransform transform() const override;
    void setTransform(const QTransform& transform) override;
    void clip(const QPainterPath& path, FillRule rule) override;
    void fill(const QPainterPath& path, FillRule rule, const Paint& paint) override;
    void stroke(const QPainterPath& path, const StrokePen& style, const Paint& paint) override;
    void drawImage(const QImage& image, const QRectF& target, bool smooth = true) override;
    void drawGlyphs(const GlyphRun& run, const Paint& paint) override;
    void beginLayer(double opacity, BlendMode mode) override;
    void endLayer() override;
    void maskLayer(const QPainterPath& path, FillRule rule, bool outside) override;

    // Ends painting (closing any open layers); the image is complete afterwards.
    void finish();

private:
    struct Layer;
    QPainter& painter() const;
    // Draws a run of solid glyphs from the glyph cache when the painter allows it.
    bool blitGlyphs(const GlyphRun& run, const Paint& paint);
    // The image the painter draws into and its device position.
    QImage& target() const;
    QPoint targetOffset() const;
    // The device pixels the current clip may let through.
    QRect drawableRect() const;
    // The device pixels an upright rectangle covers, when it covers them whole.
    std::optional<QRect> wholePixels(const QPainterPath& path) const;
    // An opaque solid fill of whole pixels inside a clip of whole pixels: set, not blended.
    bool fillWholePixels(const QPainterPath& path, const Paint& paint);
    // Fills a path too complex for Qt's rasteriser through our coverage.
    void fillComplex(const QPainterPath& path, FillRule rule, const Paint& paint);
    // `area` is what the paint covers in user space, when known.
    QBrush brush(const Paint& paint, const QRectF& area = {}) const;

    QImage* m_base;
    std::unique_ptr<QPainter> m_basePainter;
    std::vector<std::unique_ptr<Layer>> m_layers;
    // The current painter's clip while it is a pixel-aligned device rectangle (its
    // image's bounds when none is set), one entry per save and layer; glyph runs are
    // blitted from the glyph cache only inside such a clip.
    std::vector<std::optional<QRect>> m_deviceClips;
};

} // namespace brevant
