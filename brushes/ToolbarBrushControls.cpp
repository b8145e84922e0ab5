/*
 * Builds the toolbar's size, strength and opacity rails and the picker that chooses their style. A
 * rail keeps no value of its own: drags, keys, typed entries and accessibility all end in
 * setValue(), which writes through the binding and then refreshes tooltip, preview and painting. A
 * press is open while m_last is set, and the adjusting callback reports its start and its end.
 * ToolbarBrushControls turns these into a flag on the canvas region and a cursor. The style comes
 * from the shared ToolbarPlacement, whose changed signal keeps picker and rails in step.
 */
#include "brushes/ToolbarBrushControls.h"

#include "canvas/CanvasControlRegion.h"
#include "canvas/CanvasCursor.h"
#include "canvas/CanvasView.h"
#include "canvas/GlassPanel.h"
#include "canvas/ModelViews.h"
#include "canvas/SymbolIcon.h"
#include "inspector/InspectorEnvironment.h"
#include "model/EditorModel.h"
#include "render/Colour.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace brevant {

// Styles ---------------------------------------------------------------------------------

QString BrushControlStyles::rawValue(BrushControlStyle style)
{
    // The picker stores this text as item data and finds its row by it, and fromRawValue() has to
    // recognise it, so the two functions must change together.
    return style == BrushControlStyle::circles ? QStringLiteral("circles") : QStringLiteral("sliders");
}

BrushControlStyle BrushControlStyles::fromRawValue(const QString& raw)
{
    // Any text but "circles" reads as sliders, so an empty or unknown setting still gives a usable
    // style.
    return raw == QLatin1StringView("circles") ? BrushControlStyle::circles : BrushControlStyle::sliders;
}

QString BrushControlStyles::title(BrushControlStyle style)
{
    return style == BrushControlStyle::circles ? QStringLiteral("Circles") : QStringLiteral("Sliders");
}

QString BrushControlStyles::symbol(BrushControlStyle style)
{
    return style == BrushControlStyle::circles ? QStringLiteral("circle.bottomhalf.filled")
                                               : QStringLiteral("slider.horizontal.3");
}

BrushControlStyle BrushControlStyles::current() { return fromRawValue(ToolbarPlacement::shared().brushControlStyle()); }

BrushStylePicker::BrushStylePicker(QWidget* parent) : QWidget(parent), m_box(new QComboBox(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* label = new QLabel(QStringLiteral("Brush Controls"), this);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(m_box);
    m_box->setAccessibleName(QStringLiteral("Brush Controls"));
    label->setBuddy(m_box);
    const QColor tint = palette().color(QPalette::WindowText);
    for (BrushControlStyle style : BrushControlStyles::allCases)
        m_box->addItem(symbolIcon(BrushControlStyles::symbol(style), tint, 14), BrushControlStyles::title(style),
                       BrushControlStyles::rawValue(style));
    follow();
    connect(m_box, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString chosen = m_box->itemData(index).toString();
        // Index -1 means that nothing is selected. The comparison avoids writing a style that is
        // already the current one.
        if (index >= 0 && BrushControlStyles::current() != BrushControlStyles::fromRawValue(chosen))
            ToolbarPlacement::shared().setBrushControlStyle(chosen);
    });
    connect(&ToolbarPlacement::shared(), &ToolbarPlacement::changed, this, &BrushStylePicker::follow);
}

void BrushStylePicker::follow()
{
    // Without the blocker, following the setting would fire currentIndexChanged as if the user had
    // chosen.
    const QSignalBlocker quiet(m_box);
    m_box->setCurrentIndex(m_box->findData(BrushControlStyles::rawValue(BrushControlStyles::current())));
}

// The rail ----------------------------------------------------------------------------------

namespace {

constexpr int kThickness = 36;
constexpr int kLength = 84;
constexpr double kPressThreshold = 2;

bool darkAppearance(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor ink(const QPalette& palette, double alpha)
{
    // White on a dark window and black on a light one, so the plate, outline and text of a rail
    // need only an alpha to suit both.
    QColor color = darkAppearance(palette) ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(alpha);
    return color;
}

QPainterPath capsule(const QRectF& rect)
{
    // Half the shorter side makes the ends fully round; a compact rail of 36 × 36 gets radius 18
    // and becomes a circle.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The drag preview: title, number and a circle of the brush colour on the glass panel,
// floating over the canvas window and leaving the pointer to what lies below.
class RailPreview : public QWidget {
public:
    static constexpr QSize kSize{132, 128};

    explicit RailPreview(QWidget* window) : QWidget(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        setWindowFlags(Qt::FramelessWindowHint);
        setFixedSize(kSize);
        hide();
    }

    void setContent(QString title, QString number, QColor color, std::optional<double> diameter, double alpha)
    {
        m_title = std::move(title);
        m_number = std::move(number);
        m_color = color;
        m_diameter = diameter;
        m_alpha = alpha;
        update();
    }

    void fade(bool in, bool animated)
    {
        // An animation stopped before its end does not emit finished, so a fade-out that is
        // interrupted by a new drag does not hide the panel afterwards.
        if (m_fade)
            m_fade->stop();
        // Without animation the opacity jumps to its end value, and visibility has to change here
        // because no finished signal will follow.
        if (!animated) {
            m_opacity = in ? 1 : 0;
            setVisible(in);
            update();
            return;
        }
        if (!m_fade) {
            m_fade = new QVariantAnimation(this);
            m_fade->setDuration(150);
            m_fade->setEasingCurve(QEasingCurve::OutCubic);
            connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                m_opacity = value.toDouble();
                update();
            });
            connect(m_fade, &QVariantAnimation::finished, this, [this] {
                // A fade-in ends here as well, so the panel is hidden only when it has become
                // fully transparent.
                if (m_opacity <= 0)
                    hide();
            });
        }
        // Starting from the present opacity lets a fade that is reversed halfway, say at 0.4, go
        // on from there without a jump.
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(in ? 1.0 : 0.0);
        if (in) {
            show();
            raise();
        }
        m_fade->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        paintGlass(painter, panel, palette());
        const QRectF inner = QRectF(rect()).adjusted(12, 12, -12, -12);
        QFont caption = font();
        caption.setPointSizeF(std::max(caption.pointSizeF() - 2, 7.0));
        QFont headline = font();
        headline.setBold(true);
        const QFontMetricsF captionMetrics(caption);
        const QFontMetricsF headlineMetrics(headline);
        const double captionHeight = captionMetrics.height();
        const double headlineHeight = headlineMetrics.height();
        // Title, gap, number, gap, and 56 points for the circle, which is the largest diameter
        // placePreview() passes. The block is centred in height but does not start above the inner
        // edge when the fonts are tall.
        const double total = captionHeight + 5 + headlineHeight + 5 + 56;
        double y = inner.top() + std::max((inner.height() - total) / 2, 0.0);
        QColor secondaryText = palette().color(QPalette::WindowText);
        secondaryText.setAlphaF(0.6);
        painter.setFont(caption);
        painter.setPen(secondaryText);
        painter.drawText(QRectF(inner.left(), y, inner.width(), captionHeight), Qt::AlignCenter, m_title);
        y += captionHeight + 5;
        painter.setFont(headline);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(inner.left(), y, inner.width(), headlineHeight), Qt::AlignCenter, m_number);
        y += headlineHeight + 5;
        const QPointF centre(inner.center().x(), y + 28);
        // A given diameter means the size rail: an opaque circle that grows with the value.
        // Without one the circle stays at 42 points and its alpha shows the strength or opacity
        // instead.
        const double diameter = m_diameter.value_or(42);
        QColor fill = m_color;
        fill.setAlphaF(m_diameter ? 1.0 : std::clamp(m_alpha, 0.0, 1.0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
    }

private:
    QString m_title;
    QString m_number;
    QColor m_color;
    std::optional<double> m_diameter;
    double m_alpha = 1;
    double m_opacity = 0;
    QVariantAnimation* m_fade = nullptr;
};

// The rail as one accessibility element: its title, its number and steps of 0.025.
class RailAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit RailAccessible(BrushRailSlider* rail) : QAccessibleWidget(rail, QAccessible::Slider) { }

    BrushRailSlider* rail() const { return static_cast<BrushRailSlider*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The value interface is a second base class at another address within the object, so the
        // pointer must be cast to it before it becomes a void pointer.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The rail counts as a single element, so widgets parented to it, such as the entry popover,
    // are not reported as its children.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: return rail()->title();
        case QAccessible::Value: return BrushRail::displayed(rail()->kind(), rail()->value());
        case QAccessible::Description: return rail()->toolTip();
        default: return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }

    void doAction(const QString& name) override
    {
        if (name == QAccessibleActionInterface::increaseAction())
            rail()->step(1);
        else if (name == QAccessibleActionInterface::decreaseAction())
            rail()->step(-1);
    }

    QVariant currentValue() const override { return rail()->value(); }
    void setCurrentValue(const QVariant& value) override { rail()->setValue(value.toDouble()); }
    QVariant maximumValue() const override
    {
        // The bounds use the same scale as currentValue(): points for the size, fractions from 0
        // to 1 for the others.
        return rail()->kind() == BrushRail::Kind::size ? BrushRail::kMaximumSize : 1.0;
    }
    QVariant minimumValue() const override
    {
        return rail()->kind() == BrushRail::Kind::size ? BrushRail::kMinimumSize : 0.0;
    }
    // An invalid variant, since a step is fixed in level and not in value: on the logarithmic size
    // rail it changes a small brush by less than a large one.
    QVariant minimumStepSize() const override { return QVariant(); }
};

QAccessibleInterface* railAccessible(const QString& className, QObject* object)
{
    // Qt asks installed factories by class name, so the text must match the qualified name of the
    // Q_OBJECT class; after a rename the rail would silently lose its slider role. Returning null
    // leaves other classes to other factories.
    if (className == QLatin1StringView("brevant::BrushRailSlider") && object && object->isWidgetType())
        return new RailAccessible(static_cast<BrushRailSlider*>(object));
    return nullptr;
}

} // namespace

BrushRailSlider::BrushRailSlider(BrushRail::Kind kind, bool usesBrush, ValueBinding value, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_usesBrush(usesBrush), m_value(std::move(value))
{
    // A function-local static is initialised once, so the factory is installed with the first rail
    // and not again for later ones.
    static const bool installed = (QAccessible::installFactory(railAccessible), true);
    Q_UNUSED(installed);
    // Tab reaches the rail but a click does not focus it, so a drag leaves the keyboard focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title());
    setFixedSize(sizeHint());
    refresh();
}

BrushRailSlider::~BrushRailSlider()
{
    // The preview lives in the canvas window, which outlasts the rail.
    delete m_preview.data();
    // A press cut short by deletion still reports its end, so that the owner is not left in the
    // adjusting state.
    if (m_last && m_adjusting)
        m_adjusting(false);
}

QString BrushRailSlider::title() const { return BrushRail::title(m_kind, m_usesBrush); }

double BrushRailSlider::level() const { return BrushRail::level(m_kind, value()); }

void BrushRailSlider::setValue(double value)
{
    // NaN and infinity stop here and never reach the binding, whichever way the value came in.
    if (!std::isfinite(value))
        return;
    m_value.set(value);
    refresh();
    if (QAccessible::isActive()) {
        // The announced value is read back through the binding, so it agrees with what
        // currentValue() reports.
        QAccessibleValueChangeEvent event(this, this->value());
        QAccessible::updateAccessibility(&event);
    }
}

void BrushRailSlider::step(int steps)
{
    // Steps are taken in level, so each one covers the same stretch of the rail at any value. The
    // ends hold: 0.99 + 0.025 stops at 1.
    const double next = std::clamp(level() + steps * BrushRail::kStep, 0.0, 1.0);
    setValue(BrushRail::value(m_kind, next));
}

void BrushRailSlider::setCompact(bool compact)
{
    m_compact = compact;
    setFixedSize(sizeHint());
    refresh();
}

void BrushRailSlider::setEdge(CanvasToolbarEdge edge)
{
    m_edge = edge;
    setFixedSize(sizeHint());
    refresh();
}

void BrushRailSlider::setColor(const QColor& color)
{
    m_color = color;
    // The brush colour appears only in the drag preview, so the rail itself needs no repaint.
    if (m_preview && m_preview->isVisible())
        placePreview();
}

// A circle has no long side to follow, so it fills and drags vertically at every toolbar edge.
bool BrushRailSlider::upDown() const { return m_compact || ToolbarEdges::vertical(m_edge); }

QSize BrushRailSlider::sizeHint() const
{
    if (m_compact)
        return {kThickness, kThickness};
    return ToolbarEdges::vertical(m_edge) ? QSize(kThickness, kLength) : QSize(kLength, kThickness);
}

void BrushRailSlider::refresh()
{
    // The tooltip contains the value and the drag direction, so it is rebuilt here. The rail gets
    // no signal when its bound value changes elsewhere; whoever changes it must call refresh().
    setToolTip(BrushRail::help(m_kind, m_usesBrush, value(), upDown()));
    if (m_preview && m_preview->isVisible())
        placePreview();
    update();
}

QWidget* BrushRailSlider::dragPreview() const { return m_preview; }

void BrushRailSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.38);
    const QRectF bounds = rect();
    const qreal ratio = painter.device()->devicePixelRatioF();
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.33);
    const QColor plate = ink(palette(), 0.075);
    const QColor edge = ink(palette(), 0.12);
    // Antialiased path fills are slow next to the rest of a repaint, and only the level
    // changes while dragging: the capsules are drawn once per size, ratio and colours.
    if (m_layers.size != size() || m_layers.ratio != ratio || m_layers.plateColour != plate
        || m_layers.accentColour != accent || m_layers.edgeColour != edge) {
        const auto layer = [&](const std::function<void(QPainter&)>& draw) {
            // Sized in device pixels to stay sharp: a rail of 84 × 36 at ratio 2 gets 168 × 72
            // pixels, and the ratio set on the pixmap brings it back to points.
            QPixmap pixmap(size() * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            draw(p);
            return pixmap;
        };
        const QPainterPath shape = capsule(bounds);
        m_layers = {size(),
                    ratio,
                    plate,
                    accent,
                    edge,
                    layer([&](QPainter& p) { p.fillPath(shape, plate); }),
                    layer([&](QPainter& p) { p.fillPath(shape, accent); }),
                    layer([&](QPainter& p) {
                        // A line is centred on its path, so the capsule is drawn half a point
                        // inside; otherwise the outer half of the outline would be cut off at the
                        // widget's edge.
                        p.setPen(QPen(edge, 1));
                        p.drawPath(capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));
                    })};
    }
    painter.drawPixmap(QPointF(), m_layers.plate);
    const double l = level();
    QRectF fill;
    // The fill grows from the bottom, or from the side where reading starts. On a standing rail 84
    // high, level 0.25 fills from y = 63 to 84.
    if (upDown()) {
        fill = QRectF(0, bounds.height() * (1 - l), bounds.width(), bounds.height() * l);
    } else {
        const double width = bounds.width() * l;
        fill = layoutDirection() == Qt::RightToLeft ? QRectF(bounds.width() - width, 0, width, bounds.height())
                                                    : QRectF(0, 0, width, bounds.height());
    }
    // The target is in points but the source rectangle is in the pixmap's own pixels, hence the
    // factor. Cutting the fill out of a finished capsule keeps the rounded ends without clipping.
    if (!fill.isEmpty())
        painter.drawPixmap(fill, m_layers.accent, QRectF(fill.topLeft() * ratio, fill.size() * ratio));

    // The icon and, on a full rail, the number at the far end.
    const QColor text = ink(palette(), 1);
    const int iconSize = 15;
    if (m_icon.isNull() || m_iconTint != text) {
        // The icon set may lack the rail's symbol: the nearest one, else a drawn "%".
        QIcon drawn = symbolIcon(BrushRail::symbol(m_kind), text, iconSize);
        if (drawn.isNull() && m_kind == BrushRail::Kind::strength)
            drawn = symbolIcon(QStringLiteral("hand.draw"), text, iconSize);
        if (drawn.isNull())
            drawn = symbolIcon(BrushRail::symbol(m_kind), text, iconSize, QStringLiteral("%"));
        m_icon = drawn.pixmap(QSize(iconSize, iconSize), devicePixelRatioF());
        m_iconTint = text;
    }
    const QPixmap& icon = m_icon;
    // Ten points on both sides leave 36 − 20 = 16 across the rail, just enough for the icon of 15.
    // A circle shows only the icon, centred, and needs no inset.
    const double inset = m_compact ? 0 : 10;
    const QRectF content = bounds.adjusted(inset, inset, -inset, -inset);
    QRectF iconRect(0, 0, iconSize, iconSize);
    if (m_compact)
        iconRect.moveCenter(content.center());
    else if (ToolbarEdges::vertical(m_edge))
        iconRect.moveTopLeft({content.center().x() - iconSize / 2.0, content.top()});
    else if (layoutDirection() == Qt::RightToLeft)
        iconRect.moveTopLeft({content.right() - iconSize, content.center().y() - iconSize / 2.0});
    else
        iconRect.moveTopLeft({content.left(), content.center().y() - iconSize / 2.0});
    painter.drawPixmap(iconRect, icon, QRectF(icon.rect()));
    if (!m_compact) {
        const QString number = BrushRail::displayed(m_kind, value());
        QFont font = this->font();
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        QRectF numberRect;
        if (ToolbarEdges::vertical(m_edge))
            // Across a standing rail the number may use its whole width.
            numberRect = QRectF(bounds.left() + 3, iconRect.bottom() + 2, bounds.width() - 6,
                                content.bottom() - iconRect.bottom() - 2);
        else if (layoutDirection() == Qt::RightToLeft)
            numberRect = QRectF(content.left(), content.top(), iconRect.left() - 2 - content.left(), content.height());
        else
            numberRect =
                QRectF(iconRect.right() + 2, content.top(), content.right() - iconRect.right() - 2, content.height());
        // Shrinks down to 72 % when the number is wider than its room.
        const double width = QFontMetricsF(font).horizontalAdvance(number);
        // A number 40 wide in 32 points of room scales by 0.8 to 9.6, floored to 9. At the limit
        // of 0.72 the result of 8.64 would floor to 8, so the minimum of 9 takes over.
        if (width > numberRect.width() && width > 0)
            font.setPixelSize(std::max(9, int(std::floor(12 * std::max(0.72, numberRect.width() / width)))));
        painter.setFont(font);
        painter.setPen(text);
        // visualAlignment() swaps left and right for right-to-left layouts, which keeps the number
        // at the end away from the icon.
        const Qt::Alignment along = ToolbarEdges::vertical(m_edge) ? Qt::AlignHCenter | Qt::AlignBottom
                                                                   : Qt::AlignTrailing | Qt::AlignVCenter;
        painter.drawText(numberRect, int(QStyle::visualAlignment(layoutDirection(), along)), number);
    }
    // The outline comes last so that the accent fill does not cover it.
    painter.drawPixmap(QPointF(), m_layers.edge);
}

void BrushRailSlider::mousePressEvent(QMouseEvent* event)
{
    // The test uses the capsule and not the rectangle, so a press in a corner outside the round
    // ends is passed on to the base class.
    if (event->button() != Qt::LeftButton || !isEnabled() || !shape().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    m_start = event->position();
    m_moved = false;
    // The start is reported only when no press is open yet, so one end is enough to balance it.
    if (!m_last && m_adjusting)
        m_adjusting(true);
    m_last = event->position();
}

void BrushRailSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_last) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPointF current = event->position();
    const QPointF previous = *m_last;
    // Kept up to date below the threshold too. When the drag begins, only the latest movement is
    // applied and the value does not jump by the whole distance since the press.
    m_last = current;
    const QPointF translation = current - m_start;
    // The sum of both distances must exceed 2: a move of (1, 1) is still a click, one of (2, 1)
    // starts a drag. Once m_moved is set it stays set, so returning to the start does not turn the
    // drag back into a click.
    if (std::abs(translation.x()) + std::abs(translation.y()) > kPressThreshold && !m_moved) {
        m_moved = true;
        showPreview(true);
    }
    if (!m_moved)
        return;
    const bool alongY = upDown();
    // Positive means down or left, as BrushRail::dragged() expects: moving right from x = 10 to 14
    // gives 10 − 14 = -4.
    const double delta = alongY ? current.y() - previous.y() : previous.x() - current.x();
    // Measured from the point of the press and not from the last position, so the slower rate
    // lasts as long as the pointer stays far from where it started.
    const double cross = alongY ? std::abs(translation.x()) : std::abs(translation.y());
    // Each move starts from the level as the binding returns it now, so a drag adds up small steps
    // instead of computing from a value saved at the press.
    setValue(BrushRail::value(m_kind, BrushRail::dragged(level(), delta, cross)));
}

void BrushRailSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_last || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const bool moved = m_moved;
    // Cleared before the callback runs, so that a hide or deletion it sets off finds no open press
    // and does not report the end twice.
    m_last.reset();
    if (m_adjusting)
        m_adjusting(false);
    // A press that never passed the threshold is a click and opens the typed entry.
    if (!moved)
        openEntry();
    m_moved = false;
    showPreview(false);
}

void BrushRailSlider::keyPressEvent(QKeyEvent* event)
{
    // Escape ends the press but keeps the value reached so far. Without an open press the key goes
    // on to the base class.
    if (event->key() == Qt::Key_Escape && m_last) {
        cancelPress();
        return;
    }
    // Both pairs of arrow keys work on standing and lying rails alike.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right) {
        step(1);
        return;
    }
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left) {
        step(-1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void BrushRailSlider::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A rail hidden during a press may get no release event, and the adjusting state would then
    // stay on.
    cancelPress();
}

void BrushRailSlider::cancelPress()
{
    // Without an open press nothing happens, so hideEvent() can call this every time.
    if (!m_last)
        return;
    m_last.reset();
    m_moved = false;
    showPreview(false);
    if (m_adjusting)
        m_adjusting(false);
}

QPainterPath BrushRailSlider::shape() const { return capsule(rect()); }

void BrushRailSlider::showPreview(bool shown)
{
    // Made at the first drag and parented to the window, because a child of the rail would be
    // clipped to the rail's own small area.
    if (shown && !m_preview)
        m_preview = new RailPreview(window());
    if (!m_preview)
        return;
    // Position and content are set before the fade starts, so the panel does not appear with old
    // data. On the way out it keeps its last content.
    if (shown)
        placePreview();
    static_cast<RailPreview*>(m_preview.data())->fade(shown, !InspectorEnvironment::reduceMotion(this));
}

void BrushRailSlider::placePreview()
{
    auto* preview = static_cast<RailPreview*>(m_preview.data());
    QPoint offset;
    // The offset runs from centre to centre, away from the toolbar's edge. Along the bottom, a
    // rail 36 high and a panel 128 high leave 110 − 18 − 64 = 28 points between them.
    switch (m_edge) {
    case CanvasToolbarEdge::bottom: offset = {0, -110}; break;
    case CanvasToolbarEdge::top: offset = {0, 110}; break;
    case CanvasToolbarEdge::left: offset = {122, 0}; break;
    case CanvasToolbarEdge::right: offset = {-122, 0}; break;
    }
    const QPoint centre = mapTo(window(), rect().center()) + offset;
    QRect frame(QPoint(), RailPreview::kSize);
    frame.moveCenter(centre);
    preview->setGeometry(frame);
    const double v = value();
    // The displayed text of strength and opacity already ends in "%", so only the size gets a unit
    // added.
    const QString number =
        BrushRail::displayed(m_kind, v) + (m_kind == BrushRail::Kind::size ? QStringLiteral(" px") : QString());
    // The circle is held between 2 and 56 points to stay visible and fit the panel; a brush of 300
    // shows 56, and only the number tells it from one of 100.
    preview->setContent(title(), number, m_color,
                        m_kind == BrushRail::Kind::size ? std::optional(std::clamp(v, 2.0, 56.0)) : std::nullopt, v);
}

void BrushRailSlider::openEntry()
{
    // Closing an earlier entry first keeps at most one open per rail.
    closeEntry();
    auto* popover = new QFrame(this, Qt::Popup);
    // Qt itself closes a popup on a click outside it. With this attribute every way of closing
    // also deletes the popover and its children.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setFixedWidth(220);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(title(), popover);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    m_field = new QLineEdit(popover);
    m_field->setAccessibleName(title());
    m_field->setFixedWidth(100);
    QLocale locale;
    // No group separators, so that 1200 appears as plain digits that are easy to edit. The
    // shortest format writes just enough digits to read back the same number, with the decimal
    // sign of the locale that applyEntry() parses with.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    m_field->setText(locale.toString(BrushRail::typedValue(m_kind, value()), 'g', QLocale::FloatingPointShortest));
    row->addWidget(m_field);
    row->addWidget(new QLabel(BrushRail::entryUnit(m_kind), popover));
    row->addStretch(1);
    column->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), popover);
    m_apply = new QPushButton(QStringLiteral("Apply"), popover);
    m_apply->setDefault(true);
    m_apply->setAutoDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &BrushRailSlider::closeEntry);
    connect(m_apply, &QPushButton::clicked, this, &BrushRailSlider::applyEntry);
    // A default button answers Return by itself only inside a QDialog. In this plain frame the
    // field's own signal has to do it.
    connect(m_field, &QLineEdit::returnPressed, this, &BrushRailSlider::applyEntry);
    // Connected after the field got its text, so the check first runs at an edit; until then Apply
    // is enabled for the current value.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        bool ok = false;
        const double typed = QLocale().toDouble(m_field->text().trimmed(), &ok);
        m_apply->setEnabled(ok && std::isfinite(typed));
    });
    connect(popover, &QObject::destroyed, this, [this] {
        m_field = nullptr;
        m_apply = nullptr;
    });
    m_entry = popover;
    popover->adjustSize();

    // Beside the rail on the side away from the toolbar's edge, kept on the screen.
    const QRect rail(mapToGlobal(QPoint()), size());
    const QSize size = popover->sizeHint();
    QPoint at;
    // A gap of 6 points separates popover and rail, and the two are centred on each other along
    // the toolbar.
    switch (m_edge) {
    case CanvasToolbarEdge::bottom: at = {rail.center().x() - size.width() / 2, rail.top() - size.height() - 6}; break;
    case CanvasToolbarEdge::top: at = {rail.center().x() - size.width() / 2, rail.bottom() + 6}; break;
    case CanvasToolbarEdge::left: at = {rail.right() + 6, rail.center().y() - size.height() / 2}; break;
    case CanvasToolbarEdge::right: at = {rail.left() - size.width() - 6, rail.center().y() - size.height() / 2}; break;
    }
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // std::clamp needs an upper bound that is not below the lower one. The inner maximum
        // ensures this when the popover is larger than the screen area, and its left and top edges
        // then stay visible.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    popover->move(at);
    popover->show();
    m_field->setFocus();
    m_field->selectAll();
}

void BrushRailSlider::applyEntry()
{
    if (!m_field)
        return;
    bool ok = false;
    const double typed = QLocale().toDouble(m_field->text().trimmed(), &ok);
    // Return can arrive while Apply is disabled. Text that is no usable number leaves the value
    // alone and the entry open for correction.
    if (ok) {
        if (const std::optional<double> applied = BrushRail::entered(m_kind, typed))
            setValue(*applied);
        else
            return;
    } else {
        return;
    }
    closeEntry();
}

void BrushRailSlider::closeEntry()
{
    // Deletion on close is deferred to the event loop, so a button inside the popover can finish
    // its click. The pointers are therefore cleared here at once and not left to the deletion.
    if (m_entry)
        m_entry->close();
    m_entry = nullptr;
    m_field = nullptr;
    m_apply = nullptr;
}

// The controls ----------------------------------------------------------------------------

ToolbarBrushControls::ToolbarBrushControls(EditorModel* model, BrushBinding brush, std::optional<ValueBinding> strength,
                                           PaintTool tool, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_brush(std::move(brush)),
      m_strength(std::move(strength)),
      m_tool(tool),
      m_edge(edge),
      m_style(BrushControlStyles::current())
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new ToolStack(5, edge, this);
    layout->addWidget(m_stack);
    const auto adjustingCallback = [this](bool active) { adjusting(active); };
    const bool usesBrush = PaintTools::usesBrush(tool);
    // A tool that does not paint with the brush gets no size rail, which is why the loops over
    // both rails test for null.
    if (usesBrush) {
        m_size = new BrushRailSlider(BrushRail::Kind::size, true,
                                     {[this] { return m_brush.get().size; },
                                      [this](double size) {
                                          // The binding takes whole settings, so each write
                                          // fetches the current ones and changes a single field.
                                          // Writing back an older copy would undo what the other
                                          // rail has set since.
                                          BrushSettings changed = m_brush.get();
                                          changed.size = size;
                                          m_brush.set(changed);
                                      }},
                                     m_stack);
        m_stack->addWidget(m_size);
    }
    // With a strength binding the second rail edits that value. Otherwise it edits the brush's
    // opacity, where an unset one reads as 1 until the first change stores a number.
    if (m_strength) {
        m_amount = new BrushRailSlider(BrushRail::Kind::strength, usesBrush, *m_strength, m_stack);
    } else {
        m_amount = new BrushRailSlider(BrushRail::Kind::opacity, usesBrush,
                                       {[this] { return m_brush.get().opacity.value_or(1); },
                                        [this](double opacity) {
                                            BrushSettings changed = m_brush.get();
                                            changed.opacity = opacity;
                                            m_brush.set(changed);
                                        }},
                                       m_stack);
    }
    m_stack->addWidget(m_amount);
    for (BrushRailSlider* rail : {m_size, m_amount})
        if (rail)
            rail->setAdjusting(adjustingCallback);
    if (model)
        m_region = new CanvasControlRegion(model, this, {});
    // Runs after the region is made, because it hands the edge and the style to the region as well
    // as to the rails.
    applyStyle();
    refresh();
    connect(&ToolbarPlacement::shared(), &ToolbarPlacement::changed, this, [this] {
        if (BrushControlStyles::current() != m_style)
            applyStyle();
    });
}

ToolbarBrushControls::~ToolbarBrushControls()
{
    // A press still held ends here, while the model and region can still be told.
    for (BrushRailSlider* rail : {m_size, m_amount})
        if (rail) {
            const bool pressed = rail->pressed();
            // The rails are children and are deleted by the QWidget base, after the members of
            // this class are gone. Their destructors would then call back into a half-destroyed
            // object, so the callback is removed and the end reported from here.
            rail->setAdjusting({});
            if (pressed)
                adjusting(false);
        }
}

void ToolbarBrushControls::setEdge(CanvasToolbarEdge edge)
{
    m_edge = edge;
    m_stack->setEdge(edge);
    // Also passes the new edge on to rails and region and lays everything out again, although the
    // style is the same.
    applyStyle();
}

void ToolbarBrushControls::applyStyle()
{
    m_style = BrushControlStyles::current();
    const bool compact = m_style == BrushControlStyle::circles;
    for (BrushRailSlider* rail : {m_size, m_amount})
        if (rail) {
            rail->setEdge(m_edge);
            rail->setCompact(compact);
        }
    if (m_region) {
        CanvasControlRegion::Options options;
        options.brushRail = true;
        options.vertical = ToolbarEdges::vertical(m_edge);
        options.compact = compact;
        m_region->update(options);
    }
    relayout();
}

void ToolbarBrushControls::relayout()
{
    // From the inside out: the stack must have its new size before this widget fits itself to it,
    // and only then is the parent layout told.
    m_stack->adjustSize();
    adjustSize();
    updateGeometry();
}

void ToolbarBrushControls::refresh()
{
    const QColor color = colorFromHex(m_brush.get().color);
    for (BrushRailSlider* rail : {m_size, m_amount})
        if (rail) {
            rail->setColor(color);
            rail->refresh();
        }
}

void ToolbarBrushControls::adjusting(bool active)
{
    EditorModel* model = m_model.data();
    // The model can be gone before the controls are; there is then no region or canvas left to
    // tell.
    if (!model)
        return;
    ModelViews& views = ModelViews::of(*model);
    if (CanvasControlRegion* region = CanvasControlRegion::of(views.brushRail))
        region->adjusting = active;
    auto* canvas = qobject_cast<CanvasView*>(views.cursorCanvas.data());
    if (!canvas)
        return;
    if (active) {
        // Must follow the same rule as BrushRailSlider::upDown(), so that the cursor points the
        // way the drag works: vertical for circles at any edge and for standing rails.
        const bool upDown = m_style == BrushControlStyle::circles || ToolbarEdges::vertical(m_edge);
        canvas->showControlCursor(
            CanvasCursor::of(upDown ? CanvasCursor::Kind::resizeVertical : CanvasCursor::Kind::resizeHorizontal)
                .native());
    } else {
        canvas->refreshHoverCursor();
    }
}

} // namespace brevant
