#pragma once

#include "pages/TemplateArtwork.h"
#include "pages/TemplateCatalogue.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QPainter;

namespace brevant {

class TemplatePreviewCache;

// The preview of one template as a sheet of paper, loading its picture itself: one load
// per template id, cancelled when the template changes or the thumbnail is hidden, and a
// result that arrives for anything but the current load is dropped. Until a picture
// comes the plain sheet shows (and, for a booklet, the tilted back page).
class TemplateThumbnail : public QWidget {
public:
    TemplateThumbnail(const TemplateStyle& style, int height, QWidget* parent = nullptr);
    TemplateThumbnail(const TemplateStyle& style, int height, TemplatePreviewCache& cache, QWidget* parent = nullptr);
    ~TemplateThumbnail() override;

    const TemplateStyle& templateStyle() const { return m_style; }
    void setTemplateStyle(const TemplateStyle& style);
    // The loaded picture (null while loading or when none could be made).
    const QImage& image() const { return m_image; }

    // Where the parts are drawn in a thumbnail of `size`: the picture of `picture`'s
    // proportions (padding 24 for business cards, else 16), the plain sheet, and the
    // booklet's back page before its tilt and offset.
    static QRectF pictureRect(const TemplateStyle& style, QSizeF picture, QSizeF size);
    static QRectF sheetRect(QSizeF size);
    static QRectF backPageRect(QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void load();
    void cancel();
    void compose(QPainter& painter) const;

    TemplatePreviewCache& m_cache;
    TemplateStyle m_style;
    QImage m_image;
    RenderCancellation m_cancellation;
    quint64 m_generation = 0;
    // The thumbnail as last drawn, at its size (remade when the size or picture changes).
    QPixmap m_scaled;
};

// A soft shadow under a rectangle: black at `opacity`, spread over `radius` points and
// moved by `offset`.
void paintSoftShadow(QPainter& painter, const QRectF& rect, double opacity, double radius, QPointF offset);

} // namespace brevant
