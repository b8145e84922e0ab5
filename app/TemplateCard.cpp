/*
 * Paints a template's plate, name and detail, and leaves the preview to two child widgets stacked
 * over the plate: the thumbnail and, above it, an overlay for the selection mark. The thumbnail
 * holds the template style, which painting and the accessible name read back from it. Selection
 * lives in the card; the overlay and the accessible element ask the card for it, so a change only
 * has to repaint and announce itself. Clicking does not select: the owner calls setSelected().
 */
#include "app/TemplateCard.h"

#include "app/TemplateThumbnail.h"
#include "app/WidgetSupport.h"
#include "core/Icons.h"
#include "pages/TemplatePreviews.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brevant {

namespace {
constexpr int kTextGap = 9;
constexpr int kLineGap = 3;
constexpr double kCorner = 9;
constexpr double kBorder = 3;
constexpr int kBadge = 20;
constexpr int kBadgePadding = 9;

QPainterPath plate(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, kCorner, kCorner);
    return path;
}

// One element: the name and detail, the selected state, no children.
class CardAccessible : public QAccessibleWidget {
public:
    explicit CardAccessible(TemplateCard* card) : QAccessibleWidget(card, QAccessible::Button) { }
    // Reports no children, although the card has two child widgets, so that assistive technology
    // does not step into the thumbnail or the overlay.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<const TemplateCard*>(widget())->isSelected();
        return state;
    }
};

// Qt offers objects of other classes to this factory too; returning null leaves those to the other
// factories.
QAccessibleInterface* cardAccessible(const QString&, QObject* object)
{
    if (auto* card = dynamic_cast<TemplateCard*>(object))
        return new CardAccessible(card);
    return nullptr;
}

} // namespace

// Draws the selection border and badge over the thumbnail.
class TemplateCard::Overlay : public QWidget {
public:
    explicit Overlay(TemplateCard* card) : QWidget(card), m_card(card)
    {
        // The overlay covers the whole thumbnail, so without this it would take the clicks meant
        // for the card.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_card->isSelected())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        // A pen draws centred on its path, so the 3-pixel border is inset by 1.5 to stay inside
        // the widget. The radius shrinks by the same 1.5, from 9 to 7.5, which keeps the border's
        // outer edge on the plate's corner.
        const QRectF inside = QRectF(rect()).adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
        painter.setPen(QPen(accent, kBorder));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inside, kCorner - kBorder / 2, kCorner - kBorder / 2);
        const qreal ratio = devicePixelRatioF();
        const QRectF badge(width() - kBadgePadding - kBadge, height() - kBadgePadding - kBadge, kBadge, kBadge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(badge);
        // The check is kept between paints and made again when the screen's ratio or the accent
        // changes. At a ratio of 2 the image is 40 pixels wide, and setting its ratio makes it
        // cover 20 logical pixels, the badge's size.
        if (m_badgeRatio != ratio || m_badgeColour != accent) {
            m_badgeRatio = ratio;
            m_badgeColour = accent;
            m_check = Icons::image(QStringLiteral("checkmark.circle.fill"), Qt::white, int(kBadge * ratio));
            m_check.setDevicePixelRatio(ratio);
        }
        if (!m_check.isNull())
            painter.drawImage(badge.topLeft(), m_check);
    }

private:
    TemplateCard* m_card;
    QImage m_check;
    qreal m_badgeRatio = 0;
    QColor m_badgeColour;
};

TemplateCard::TemplateCard(const TemplateStyle& style, bool selected, int previewHeight, QWidget* parent)
    : TemplateCard(style, selected, previewHeight, TemplatePreviewCache::shared(), parent)
{
}

TemplateCard::TemplateCard(const TemplateStyle& style, bool selected, int previewHeight, TemplatePreviewCache& cache,
                           QWidget* parent)
    : QAbstractButton(parent), m_previewHeight(previewHeight), m_selected(selected)
{
    // A static initialiser runs once per process, so the factory is installed once however many
    // cards are made.
    static const bool installed = [] {
        QAccessible::installFactory(cardAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("TemplateCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_thumbnail = new TemplateThumbnail(style, previewHeight, cache, this);
    // Created after the thumbnail, because later siblings are stacked on top.
    m_overlay = new Overlay(this);
    updateAccessibleName();
}

const TemplateStyle& TemplateCard::templateStyle() const { return m_thumbnail->templateStyle(); }

void TemplateCard::setTemplateStyle(const TemplateStyle& style)
{
    m_thumbnail->setTemplateStyle(style);
    updateAccessibleName();
    updateGeometry();
    update();
}

void TemplateCard::setSelected(bool selected)
{
    // Setting the same state again must neither repaint nor announce a change.
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_overlay->update();
    update();
    QAccessible::State changed;
    // Names the flag that changed, not its new value, so it is true when deselecting as well; the
    // listener reads the new value from state().
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void TemplateCard::updateAccessibleName()
{
    const TemplateStyle& style = templateStyle();
    setText(style.name);
    setAccessibleName(style.name + QStringLiteral(", ") + style.detail);
}

QColor TemplateCard::plateColour(const QPalette& palette, bool selected, bool hovering)
{
    // Selection wins over hovering: a card that is both gets the accent at 8 %.
    QColor colour = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::WindowText);
    colour.setAlphaF(selected ? 0.08f : hovering ? 0.055f : 0.025f);
    return colour;
}

// Tries the base font first, then smaller sizes, and elides only what is still too wide at the
// smallest size. The base font needs a size in points, since pointSizeF() is -1 for one set in
// pixels.
TemplateCard::FittedLine TemplateCard::fitted(const QFont& base, const QString& text, int width, double smallest)
{
    if (width <= 0)
        return {base, QString()};
    const double natural = QFontMetricsF(base).horizontalAdvance(text);
    if (natural <= width)
        return {base, text};
    // Widths do not scale exactly with the size (hinting): step down until it fits.
    FittedLine line{base, text};
    // Starts at the size that should fit: text 100 wide in a width of 90 begins at 0.90, then
    // tries 0.89 and so on. In a width of 70 with a smallest factor of 0.82 it begins at 0.82 and
    // stops there. Clamping to the smallest factor is what guarantees that the loop ends.
    for (double factor = std::max(smallest, width / natural);; factor = std::max(smallest, factor - 0.01)) {
        line.font.setPointSizeF(base.pointSizeF() * factor);
        if (QFontMetricsF(line.font).horizontalAdvance(text) <= width || factor <= smallest)
            break;
    }
    line.text = QFontMetrics(line.font).elidedText(text, Qt::ElideRight, width);
    return line;
}

QFont TemplateCard::nameFont() const
{
    QFont font = this->font();
    font.setPointSizeF(13 * 0.75); // 13 points of the design at this platform's point size
    font.setWeight(QFont::Medium);
    return font;
}

QFont TemplateCard::detailFont() const
{
    QFont font = this->font();
    font.setPointSizeF(11 * 0.75);
    return font;
}

QSize TemplateCard::sizeHint() const
{
    // Adds up the same parts that paintEvent() lays out, so the two must change together or the
    // detail line is cut off.
    return QSize(160, m_previewHeight + kTextGap + QFontMetrics(nameFont()).height() + kLineGap
                          + QFontMetrics(detailFont()).height());
}

void TemplateCard::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // Both children cover just the preview; the strip below them stays free for the text that the
    // card paints itself.
    m_thumbnail->setGeometry(0, 0, width(), m_previewHeight);
    m_overlay->setGeometry(0, 0, width(), m_previewHeight);
}

void TemplateCard::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TemplateCard::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TemplateCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(plate(QRectF(0, 0, width(), m_previewHeight)), plateColour(palette(), m_selected, m_hovering));

    const TemplateStyle& style = templateStyle();
    int top = m_previewHeight + kTextGap;
    const FittedLine name = fitted(nameFont(), style.name, width(), 0.82);
    painter.setFont(name.font);
    painter.setPen(palette().color(QPalette::WindowText));
    // Measured with the unshrunk font, so a name that had to shrink does not pull the detail line
    // upwards and the lines of neighbouring cards stay level.
    const int nameHeight = QFontMetrics(nameFont()).height();
    painter.drawText(QRect(0, top, width(), nameHeight), Qt::AlignHCenter | Qt::AlignVCenter, name.text);
    top += nameHeight + kLineGap;
    const FittedLine detail = fitted(detailFont(), style.detail, width(), 0.78);
    painter.setFont(detail.font);
    painter.setPen(secondaryColour(palette()));
    painter.drawText(QRect(0, top, width(), QFontMetrics(detailFont()).height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     detail.text);
    if (hasFocus()) {
        // Keyboard focus: a thin ring around the plate.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1-pixel line on pixel centres and keeps it within the
        // preview's bounds.
        painter.drawPath(plate(QRectF(0.5, 0.5, width() - 1, m_previewHeight - 1)));
    }
}

} // namespace brevant
