/*
 * Draws collapsible inspector sections and carries a click through to the animated fold. A heading
 * keeps no open state: it reads and writes through callbacks, and its click runs the write inside
 * InspectorFold::toggle. A section stores the value in shared state under its title, or locally
 * when there is none, and apply() then passes it to the body and the heading. The body animates
 * its height if a toggle is running and jumps otherwise; since that is looked up in globals, the
 * chain from click to body has to stay synchronous.
 */
#include "inspector/InspectorSection.h"

#include "inspector/InspectorEnvironment.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace brevant {

// Section state ----------------------------------------------------------------------------

std::optional<bool> InspectorSectionState::isExpanded(const QString& key) const
{
    const auto it = m_choices.constFind(key);
    if (it == m_choices.constEnd())
        return std::nullopt;
    return *it;
}

void InspectorSectionState::setExpanded(bool expanded, const QString& key)
{
    m_choices.insert(key, expanded);
    // Sent after the insert because listeners read the value back, and sent even when the value
    // stays the same.
    Q_EMIT changed(key);
}

// Fold ---------------------------------------------------------------------------------------

namespace {
// Above zero only while a toggle's write call is on the stack, which lets a fold body tell a click
// from a change made by code.
int g_toggleDepth = 0;
bool g_toggleAnimates = false;
} // namespace

const QEasingCurve& InspectorFold::motion()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        // Both control points are level with their end points, so the motion eases in and out. An
        // easing curve has to end at (1, 1).
        c.addCubicBezierSegment(QPointF(0.3, 0), QPointF(0.2, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

void InspectorFold::toggle(const std::function<bool()>& read, const std::function<void(bool)>& write, bool reduceMotion)
{
    // A write may toggle another fold. Restoring the outer flag lets the rest of an animated outer
    // write animate even after an inner one with reduced motion.
    const bool outerAnimates = g_toggleAnimates;
    ++g_toggleDepth;
    g_toggleAnimates = !reduceMotion;
    write(!read());
    g_toggleAnimates = outerAnimates;
    --g_toggleDepth;
}

bool InspectorFold::animating() { return g_toggleDepth > 0 && g_toggleAnimates; }

bool InspectorFold::inToggle() { return g_toggleDepth > 0; }

// Chevron ------------------------------------------------------------------------------------

double InspectorChevron::angle(bool expanded, Qt::LayoutDirection direction)
{
    // The shape is drawn pointing right and Qt rotates clockwise: 90 points down in either layout
    // direction, 180 points left.
    if (expanded)
        return 90;
    return direction == Qt::RightToLeft ? 180 : 0;
}

void InspectorChevron::paint(QPainter& painter, const QRectF& box, bool expanded, Qt::LayoutDirection direction,
                             const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    painter.rotate(angle(expanded, direction));
    QPainterPath path;
    // For a 12 by 12 box s is 3, so the stroke runs (-1.5, -3), (1.5, 0), (-1.5, 3) around the
    // centre.
    const double s = std::min(box.width(), box.height()) / 4;
    path.moveTo(-s / 2, -s);
    path.lineTo(s / 2, 0);
    path.lineTo(-s / 2, s);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Heading ------------------------------------------------------------------------------------

namespace {

QFont headingFont(const QWidget* widget, bool medium)
{
    QFont font = widget->font();
    font.setPointSizeF(11);
    font.setWeight(medium ? QFont::Medium : QFont::DemiBold);
    return font;
}

QString accessibleState(bool expanded, bool active)
{
    QString value = expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
    if (active)
        value += QStringLiteral(", Applied");
    return value;
}

} // namespace

InspectorHeading::InspectorHeading(const QString& title, std::function<bool()> read, std::function<void(bool)> write,
                                   bool showsChevron, QWidget* parent)
    : QAbstractButton(parent), m_read(std::move(read)), m_write(std::move(write)), m_showsChevron(showsChevron)
{
    setText(title);
    setObjectName(QStringLiteral("inspector-disclosure-") + title);
    setAccessibleName(title);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this,
            [this] { InspectorFold::toggle(m_read, m_write, InspectorEnvironment::reduceMotion(this)); });
    // Calls m_read at once, so the owner's state must be readable before the heading is built.
    sync();
}

void InspectorHeading::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    sync();
}

void InspectorHeading::setMedium(bool medium)
{
    m_medium = medium;
    updateGeometry();
    update();
}

void InspectorHeading::sync()
{
    // The heading can't notice a change of the open state, so owners call sync() after one. An
    // open, active section reads "Expanded, Applied".
    setAccessibleDescription(accessibleState(m_read(), m_active));
    update();
}

QSize InspectorHeading::sizeHint() const
{
    const QFontMetrics metrics(headingFont(this, m_medium));
    // The 18 for the chevron (12 wide plus a gap of 6) and the 6 before "Applied" must match the
    // offsets in paintEvent, or the title is cut at its preferred width.
    int width = metrics.horizontalAdvance(text()) + (m_showsChevron ? 18 : 0);
    if (m_active)
        width += 6 + fontMetrics().horizontalAdvance(QStringLiteral("Applied"));
    return {width, std::max(20, metrics.height())};
}

QSize InspectorHeading::minimumSizeHint() const { return {0, sizeHint().height()}; }

void InspectorHeading::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor colour = InspectorEnvironment::secondary(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRect area = rect();
    if (m_showsChevron) {
        // QRect::right() is the last pixel inside: in a 200 wide heading it is 199, so the
        // right-to-left chevron covers 188 to 199.
        const QRect chevron = rtl ? QRect(area.right() - 11, area.center().y() - 6, 12, 12)
                                  : QRect(area.left(), area.center().y() - 6, 12, 12);
        InspectorChevron::paint(painter, chevron, m_read(), layoutDirection(), colour);
        if (rtl)
            area.setRight(area.right() - 18);
        else
            area.setLeft(area.left() + 18);
    }
    painter.setPen(colour);
    // The mark is drawn first and its width taken off the area, so a long title is elided instead
    // of running under it.
    if (m_active) {
        painter.setFont(font());
        const Qt::Alignment side = rtl ? Qt::AlignLeft : Qt::AlignRight;
        painter.drawText(area, int(side | Qt::AlignVCenter), QStringLiteral("Applied"));
        const int used = fontMetrics().horizontalAdvance(QStringLiteral("Applied")) + 6;
        if (rtl)
            area.setLeft(area.left() + used);
        else
            area.setRight(area.right() - used);
    }
    painter.setFont(headingFont(this, m_medium));
    const Qt::Alignment side = rtl ? Qt::AlignRight : Qt::AlignLeft;
    painter.drawText(area, int(side | Qt::AlignVCenter),
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // drawRect with a one pixel pen reaches one pixel past the rectangle's size, hence the -1.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Toggle heading -----------------------------------------------------------------------------

namespace {

// Takes no keyboard focus and has no accessible name, since the heading beside it toggles the same
// fold and offers both.
class ChevronButton : public QAbstractButton {
public:
    ChevronButton(std::function<bool()> read, QWidget* parent) : QAbstractButton(parent), m_read(std::move(read))
    {
        setFixedSize(14, 20);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(QString());
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        InspectorChevron::paint(painter, QRectF(1, 4, 12, 12), m_read(), layoutDirection(),
                                InspectorEnvironment::secondary(this));
    }

private:
    std::function<bool()> m_read;
};

} // namespace

InspectorToggleHeading::InspectorToggleHeading(const QString& title, std::function<bool()> read,
                                               std::function<void(bool)> write, QWidget* control, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // The callbacks are copied, not moved, because the chevron's click handler and the heading
    // both need them.
    m_chevron = new ChevronButton(read, this);
    connect(m_chevron, &QAbstractButton::clicked, this,
            [this, read, write] { InspectorFold::toggle(read, write, InspectorEnvironment::reduceMotion(this)); });
    layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    if (control) {
        control->setAccessibleName(title);
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    m_heading = new InspectorHeading(title, read, write, false, this);
    m_heading->setMedium(true);
    layout->addWidget(m_heading, 1);
}

void InspectorToggleHeading::sync()
{
    m_chevron->update();
    m_heading->sync();
}

// Fold body ----------------------------------------------------------------------------------

InspectorFoldBody::InspectorFoldBody(QWidget* content, double spacing, bool expanded, QWidget* parent)
    : QWidget(parent), m_content(content), m_spacing(spacing), m_expanded(expanded), m_fraction(expanded ? 1 : 0)
{
    // The fixed vertical policy makes a layout follow sizeHint(), which is how the fraction turns
    // into visible height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (m_content) {
        m_content->setParent(this);
        m_content->installEventFilter(this);
        m_content->setVisible(expanded);
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(InspectorFold::kDurationMs);
    m_animation->setEasingCurve(InspectorFold::motion());
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setFraction(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] { setFraction(m_expanded ? 1 : 0); });
}

void InspectorFoldBody::setExpanded(bool expanded)
{
    const bool animate = InspectorFold::animating() && isVisible();
    // Repeating the current state does nothing, so a running animation isn't restarted. The
    // exception is a repeat without animation during a run: it stops the run and jumps to the end.
    if (m_expanded == expanded && (animate || m_animation->state() != QAbstractAnimation::Running))
        return;
    m_expanded = expanded;
    m_animation->stop();
    if (m_content) {
        // Rows that are folding away no longer take clicks.
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents, !expanded);
        if (expanded)
            m_content->setVisible(true);
    }
    const double end = expanded ? 1 : 0;
    if (animate && m_content) {
        // Starting from the current fraction avoids a jump on reversal: a fold reopened at 0.4
        // runs from 0.4 to 1.
        m_animation->setStartValue(m_fraction);
        m_animation->setEndValue(end);
        m_animation->start();
    } else {
        setFraction(end);
    }
}

// isHidden() tests the content's own flag, so this is true for open rows in a window not yet
// shown, and also while they are still folding.
bool InspectorFoldBody::hasVisibleRows() const { return m_content && !m_content->isHidden(); }

void InspectorFoldBody::setFraction(double fraction)
{
    m_fraction = fraction;
    // Content is hidden only at the end of a fold, not at the zero an opening starts from. The
    // isHidden() test keeps folded() from being sent twice when the last value and finished both
    // arrive.
    if (m_fraction <= 0 && !m_expanded && m_content && !m_content->isHidden()) {
        m_content->setVisible(false);
        Q_EMIT folded();
    }
    updateGeometry();
}

int InspectorFoldBody::contentHeight() const
{
    if (!m_content || m_content->isHidden())
        return 0;
    // Before the first layout the width can be 0, so the content's preferred width stands in.
    const int w = width() > 0 ? width() : m_content->sizeHint().width();
    const int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : m_content->sizeHint().height();
    return int(std::lround(m_spacing)) + h;
}

QSize InspectorFoldBody::sizeHint() const
{
    const int w = m_content ? m_content->sizeHint().width() : 0;
    // With a spacing of 10 and rows 90 high, a fraction of 0.25 gives 25.
    return {w, int(std::lround(contentHeight() * m_fraction))};
}

QSize InspectorFoldBody::minimumSizeHint() const
{
    const int w = m_content ? m_content->minimumSizeHint().width() : 0;
    return {w, sizeHint().height()};
}

void InspectorFoldBody::resizeEvent(QResizeEvent*)
{
    // The content gets its full height even while the body is shorter; the body clips it, so rows
    // are uncovered rather than squeezed.
    if (m_content)
        m_content->setGeometry(0, int(std::lround(m_spacing)), width(),
                               std::max(0, contentHeight() - int(std::lround(m_spacing))));
}

bool InspectorFoldBody::eventFilter(QObject* watched, QEvent* event)
{
    // A change in the rows may leave the body's own size as it was, and then no resize event
    // comes, so the content is placed here directly. The handler ignores its argument, so null
    // will do.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::eventFilter(watched, event);
}

// Rows ---------------------------------------------------------------------------------------

InspectorRows::InspectorRows(QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 4);
    m_layout->setSpacing(8);
}

void InspectorRows::addRow(QWidget* row) { m_layout->addWidget(row); }

// Fold choice --------------------------------------------------------------------------------

bool InspectorFoldChoice::expanded() const
{
    // The shared choice wins; local serves until one is stored under this title. Sections with the
    // same title share it.
    if (state)
        if (const std::optional<bool> stored = state->isExpanded(title))
            return *stored;
    return local;
}

bool InspectorFoldChoice::store(bool expanded)
{
    // True tells the caller to apply the value itself. With shared state the changed signal does
    // that, and applying again would be a repeat.
    if (state) {
        state->setExpanded(expanded, title);
        return false;
    }
    local = expanded;
    return true;
}

void InspectorFoldChoice::follow(QObject* receiver, std::function<void()> apply) const
{
    if (!state)
        return;
    // The key is copied, so the connection doesn't depend on this object; it ends with the
    // receiver.
    QObject::connect(state, &InspectorSectionState::changed, receiver,
                     [key = title, apply = std::move(apply)](const QString& changed) {
                         if (changed == key)
                             apply();
                     });
}

InspectorFoldParts InspectorFoldParts::make(QWidget* owner, const QString& title, bool active, double spacing,
                                            bool expanded, std::function<bool()> read, std::function<void(bool)> write)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    InspectorFoldParts parts;
    parts.heading = new InspectorHeading(title, std::move(read), std::move(write), true, owner);
    parts.heading->setActive(active);
    layout->addWidget(parts.heading);
    // Made without a parent, because the fold body adopts it.
    parts.rows = new InspectorRows;
    parts.body = new InspectorFoldBody(parts.rows, spacing, expanded, owner);
    layout->addWidget(parts.body);
    return parts;
}

// Section ------------------------------------------------------------------------------------

InspectorSection::InspectorSection(const QString& title, bool active, bool expanded, QWidget* parent)
    : QWidget(parent), m_choice{title, expanded, nullptr}
{
    // The heading reads the state while it is being built, when the part pointers aren't set yet.
    // That works because expanded() uses just m_choice, which is already initialised. attach()
    // comes last since apply() needs the parts.
    const InspectorFoldParts parts = InspectorFoldParts::make(
        this, title, active, 10, expanded, [this] { return this->expanded(); },
        [this](bool value) { setExpanded(value); });
    m_heading = parts.heading;
    m_rows = parts.rows;
    m_body = parts.body;
    attach();
}

void InspectorSection::attach()
{
    // Runs from the constructor, setExpanded, refresh and showEvent until a state is found; after
    // that the flag prevents a second connection. The closing apply() adopts a stored choice that
    // differs from the default.
    if (m_attached)
        return;
    InspectorSectionState* state = InspectorEnvironment::sectionState(this);
    if (!state)
        return;
    m_attached = true;
    m_choice.state = state;
    m_choice.follow(this, [this] { apply(); });
    apply();
}

bool InspectorSection::expanded() const { return m_choice.expanded(); }

void InspectorSection::setExpanded(bool expanded)
{
    // Attaching first sends the choice to the shared state, if there is one, instead of the local
    // value.
    attach();
    if (m_choice.store(expanded))
        apply();
}

void InspectorSection::apply()
{
    const bool open = expanded();
    // refresh() skips folded rows, so they may be out of date. They are updated before opening,
    // which also lets the body measure their current height.
    if (open && !m_body->hasVisibleRows() && m_update)
        m_update();
    m_body->setExpanded(open);
    m_heading->sync();
}

void InspectorSection::setActive(bool active) { m_heading->setActive(active); }

void InspectorSection::setRowsEnabled(bool enabled) { m_rows->setEnabled(enabled); }

void InspectorSection::setUpdater(std::function<void()> update)
{
    m_update = std::move(update);
    refresh();
}

void InspectorSection::refresh()
{
    attach();
    // Folded rows wait for apply() to update them when they open.
    if (m_update && m_body->hasVisibleRows())
        m_update();
}

void InspectorSection::showEvent(QShowEvent* event)
{
    attach();
    QWidget::showEvent(event);
}

} // namespace brevant
