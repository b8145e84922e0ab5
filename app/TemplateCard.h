#pragma once

#include "pages/TemplateCatalogue.h"

#include <QAbstractButton>
#include <QFont>

namespace brevant {

class TemplatePreviewCache;
class TemplateThumbnail;

// A selectable card of one template: its thumbnail on a rounded plate above its name and
// detail, darker while the pointer is over it and marked with the accent border and a
// check badge when selected. Clicking reports `clicked`; choosing is the owner's. For
// assistive technology it is one element, "name, detail", with the selected state.
class TemplateCard : public QAbstractButton {
public:
    TemplateCard(const TemplateStyle& style, bool selected, int previewHeight, QWidget* parent = nullptr);
    TemplateCard(const TemplateStyle& style, bool selected, int previewHeight, TemplatePreviewCache& cache,
                 QWidget* parent = nullptr);

    const TemplateStyle& templateStyle() const;
    void setTemplateStyle(const TemplateStyle& style);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    TemplateThumbnail* thumbnail() const { return m_thumbnail; }

    // The plate's fill: the accent at 8 % when selected, else the text colour at 5.5 %
    // while hovered and 2.5 % otherwise.
    static QColor plateColour(const QPalette& palette, bool selected, bool hovering);

    // The font and text of one line `width` wide: the base font shrunk as far as
    // `smallest` of its size to fit, then elided.
    struct FittedLine {
        QFont font;
        QString text;
    };
    static FittedLine fitted(const QFont& base, const QString& text, int width, double smallest);
    QFont nameFont() const;
    QFont detailFont() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    void updateAccessibleName();

    TemplateThumbnail* m_thumbnail = nullptr;
    Overlay* m_overlay = nullptr;
    int m_previewHeight = 0;
    bool m_selected = false;
    bool m_hovering = false;
};

} // namespace brevant
