/*
 * Shows a shelf of templates as a horizontally scrolling row that holds card widgets only for the
 * range near the view. Scrolling, resizing and showing lead to buildCards(), which drops and adds
 * cards, and then updatePage(), which sets the arrows. The arrows, the keys and the snapping after
 * a scroll all move the row through scrollTo(), so one animation at a time drives the scroll bar.
 * Positions come from a layout computed afresh from the viewport's width, and the selected id is
 * kept here so that cards built later start in the right state.
 */
#include "app/TemplateShelfView.h"

#include "app/Motion.h"
#include "app/TemplateCard.h"
#include "core/Icons.h"
#include "pages/TemplatePreviews.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace brevant {

namespace {
constexpr int kHeaderHeight = 28;
constexpr int kArrowSize = 28;
constexpr int kPageMilliseconds = 280;
// Also the duration of the snap after a scroll, not only of key moves.
constexpr int kKeyMilliseconds = 200;
// A scroll counts as ended once the row has been still this long.
constexpr int kSettleMilliseconds = 150;

const char* const kHeading = "brevantHeading";

// The shelf's label is announced as a heading.
class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) { }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// Only labels that carry the heading property are taken; other labels keep their usual accessible
// element.
QAccessibleInterface* headingAccessible(const QString&, QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    if (label && label->property(kHeading).toBool())
        return new HeadingAccessible(label);
    return nullptr;
}

// The two points are the control points of a single segment; it ends at (1, 1) because an easing
// curve must finish there.
QEasingCurve bezier(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}
} // namespace

TemplateShelfView::TemplateShelfView(const TemplateShelf& shelf, const QString& selection, Choose choose, double gap,
                                     QWidget* parent)
    : TemplateShelfView(shelf, selection, std::move(choose), gap, TemplatePreviewCache::shared(), parent)
{
}

TemplateShelfView::TemplateShelfView(const TemplateShelf& shelf, const QString& selection, Choose choose, double gap,
                                     TemplatePreviewCache& cache, QWidget* parent)
    : QWidget(parent), m_shelf(shelf), m_selection(selection), m_choose(std::move(choose)), m_gap(gap), m_cache(cache)
{
    setFixedHeight(int(TemplateShelfLayout::kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    static const bool installed = [] {
        QAccessible::installFactory(headingAccessible);
        return true;
    }();
    (void)installed;
    // Marked before it has a text, which is when an accessible element is first made for it.
    m_title = new QLabel(this);
    m_title->setProperty(kHeading, true);
    m_title->setText(label());
    QFont font = m_title->font();
    font.setPointSizeF(15 * 0.75); // the title-3 style: 15 points of the design
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_title->setFixedHeight(kHeaderHeight);
    header->addWidget(m_title);
    header->addStretch();
    const auto arrow = [this, header](bool forward) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setFixedSize(kArrowSize, kArrowSize);
        button->setIcon(Icons::icon(forward ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left")));
        const QString words =
            (forward ? QStringLiteral("Next ") : QStringLiteral("Previous ")) + label() + QStringLiteral(" templates");
        button->setToolTip(words);
        button->setAccessibleName(words);
        // The arrows stay out of the tab order and do not take the focus from a card when clicked.
        button->setFocusPolicy(Qt::NoFocus);
        // Hidden until updatePage() finds that there is something to scroll to.
        button->hide();
        connect(button, &QToolButton::clicked, this, [this, forward] { pageArrow(forward); });
        header->addWidget(button);
        return button;
    };
    m_previous = arrow(false);
    m_next = arrow(true);
    column->addLayout(header);

    m_scroller = new QScrollArea(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row is wider than the view, so relayout() sizes it; a resizable widget would be fitted
    // to the viewport instead.
    m_scroller->setWidgetResizable(false);
    m_scroller->setAccessibleName(label() + QStringLiteral(" templates"));
    m_scroller->setFocusPolicy(Qt::NoFocus);
    m_scroller->viewport()->setAutoFillBackground(false);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_scroller->setWidget(m_row);
    column->addWidget(m_scroller, 1);

    m_settle = new QTimer(this);
    // Starting a running timer begins its interval again, so a stream of scroll changes leads to
    // one settle() after the last of them.
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMilliseconds);
    connect(m_settle, &QTimer::timeout, this, [this] { settle(); });
    connect(m_scroller->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A scroll of the user's own during an animation takes over from it.
        if (m_animation && m_animation->currentValue().toInt() != value)
            m_animation->stop();
        buildCards();
        updatePage();
        // Steps of an animation do not start the timer, since its end is already a chosen
        // position.
        if (!m_animation)
            m_settle->start();
    });
}

TemplateShelfView::~TemplateShelfView() = default;

QString TemplateShelfView::label() const { return sectionTabName(m_shelf.id); }

TemplateShelfLayout TemplateShelfView::layout() const
{
    return TemplateShelfLayout(int(m_shelf.items.size()), m_scroller->viewport()->width(), m_gap);
}

int TemplateShelfView::offset() const { return m_scroller->horizontalScrollBar()->value(); }

std::optional<int> TemplateShelfView::animationTarget() const
{
    if (!m_animation)
        return std::nullopt;
    return m_animation->endValue().toInt();
}

// Null for an unknown id and also for a template whose card is not built at present.
TemplateCard* TemplateShelfView::card(const QString& id) const { return m_cards.value(indexOf(id)); }

QList<int> TemplateShelfView::builtCards() const
{
    QList<int> indexes = m_cards.keys();
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

int TemplateShelfView::indexOf(const QString& id) const
{
    for (qsizetype i = 0; i < m_shelf.items.size(); ++i)
        if (m_shelf.items[i].id == id)
            return int(i);
    return -1;
}

void TemplateShelfView::setSelection(const QString& id)
{
    m_selection = id;
    // Reaches only the built cards; buildCards() compares the others with m_selection when it
    // makes them.
    for (auto it = m_cards.begin(); it != m_cards.end(); ++it)
        it.value()->setSelected(m_shelf.items[it.key()].id == id);
}

void TemplateShelfView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void TemplateShelfView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    relayout();
}

void TemplateShelfView::relayout()
{
    const TemplateShelfLayout sizes = layout();
    // The row is sized first because cardRect() reads its height. Rounding the width up keeps the
    // last card's edge from being cut off.
    m_row->resize(int(std::ceil(sizes.contentWidth())), m_scroller->viewport()->height());
    for (auto it = m_cards.begin(); it != m_cards.end(); ++it)
        it.value()->setGeometry(cardRect(it.value(), it.key(), sizes));
    buildCards();
    updatePage();
}

QRect TemplateShelfView::cardRect(const TemplateCard* card, int index, const TemplateShelfLayout& sizes) const
{
    // Centred in the row's height.
    const int height = std::min(card->sizeHint().height(), m_row->height());
    // Rounds the whole product rather than adding up a rounded stride, so errors do not build up
    // along the row. With a stride of 170.4 the cards start at 0, 170, 341 and 511.
    return QRect(int(std::lround(index * sizes.stride())), (m_row->height() - height) / 2, int(sizes.cardWidth()),
                 height);
}

void TemplateShelfView::buildCards()
{
    const TemplateShelfLayout sizes = layout();
    // Both ends of the range are included.
    const auto [first, last] = sizes.builtRange(offset());
    // Cards that left the range go (their loads with them), unless one holds the focus.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if ((it.key() < first || it.key() > last) && !it.value()->hasFocus()) {
            // Deletion is deferred because this can run inside the card's own key handling:
            // moveFocus() may scroll at once, which calls back here. Hiding it makes it disappear
            // right away.
            it.value()->deleteLater();
            it.value()->hide();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        if (m_cards.contains(i))
            continue;
        const TemplateStyle& style = m_shelf.items[i];
        auto* card =
            new TemplateCard(style, style.id == m_selection, int(TemplateShelfLayout::kPreviewHeight), m_cache, m_row);
        card->setGeometry(cardRect(card, i, sizes));
        card->installEventFilter(this);
        // Keeps the id and looks up the index at the time of the click, so no reference into the
        // list has to stay valid.
        connect(card, &TemplateCard::clicked, this, [this, id = style.id] {
            const int index = indexOf(id);
            if (index >= 0 && m_choose)
                m_choose(m_shelf.items[index]);
        });
        m_cards.insert(i, card);
        // A child added to a parent that is already visible stays hidden until it is shown;
        // otherwise it appears together with the row.
        if (m_row->isVisible())
            card->show();
    }
}

void TemplateShelfView::updatePage()
{
    // Nothing is recorded while the shelf is hidden; showEvent() lays it out again and fills in
    // the page then.
    if (!isVisible())
        return;
    const TemplateShelfPage page = layout().page(offset());
    if (m_page && *m_page == page)
        return;
    m_page = page;
    // Both arrows appear as soon as one direction has a page, and the other is merely disabled. At
    // the start of a long row that is the previous arrow.
    const bool arrows = page.previous || page.next;
    m_previous->setVisible(arrows);
    m_next->setVisible(arrows);
    m_previous->setEnabled(page.previous.has_value());
    m_next->setEnabled(page.next.has_value());
}

// Replaces whatever movement is under way, so a second key press or click continues from the
// current position instead of competing with the first.
void TemplateShelfView::scrollTo(int target, int milliseconds, bool easeInOut)
{
    QScrollBar* bar = m_scroller->horizontalScrollBar();
    m_settle->stop();
    if (m_animation)
        m_animation->stop();
    if (reduceMotion() || target == bar->value()) {
        bar->setValue(target);
        // Setting the value reports a scroll, which can start the settle timer just stopped above;
        // without this second stop the row could snap away from its target.
        m_settle->stop();
        return;
    }
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(milliseconds);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setEasingCurve(easeInOut ? bezier(QPointF(0.42, 0), QPointF(0.58, 1))
                                        : bezier(QPointF(0, 0), QPointF(0.58, 1)));
    m_animation = animation;
    // The animation deletes itself when it stops, whether it finishes or is interrupted.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TemplateShelfView::pageArrow(bool forward)
{
    // There is no page to go to before the shelf has first been shown.
    if (!m_page)
        return;
    const std::optional<double> target = layout().arrowOffset(forward ? m_page->next : m_page->previous, forward);
    if (target)
        scrollTo(int(std::lround(*target)), kPageMilliseconds, true);
}

void TemplateShelfView::settle()
{
    // A held mouse button may mean that the user is still dragging, so the row must not move under
    // the pointer.
    if (m_animation || QApplication::mouseButtons() != Qt::NoButton)
        return;
    const int target = int(std::lround(layout().snappedOffset(offset())));
    // Compared as whole pixels, so a row already at its snapped position starts no animation.
    if (target != offset())
        scrollTo(target, kKeyMilliseconds, false);
}

// Chooses the neighbouring template as well as focusing it, so the selection follows the arrow
// keys without a further key press. Past either end nothing happens.
void TemplateShelfView::moveFocus(TemplateCard* from, bool forward)
{
    const int index = indexOf(from->templateStyle().id);
    const std::optional<int> target = neighbourCard(index, int(m_shelf.items.size()), forward);
    if (!target)
        return;
    const TemplateStyle style = m_shelf.items[*target];
    if (m_choose)
        m_choose(style);
    const TemplateShelfLayout sizes = layout();
    const int scrollTarget = int(std::lround(sizes.revealOffset(*target, offset())));
    // The neighbour lies within one stride of the view, so it is built.
    buildCards();
    m_focus = style.id;
    // Focused before the scroll, because buildCards() keeps a card with the focus; the card left
    // behind may then be removed as the row moves.
    if (TemplateCard* next = m_cards.value(*target))
        next->setFocus(Qt::OtherFocusReason);
    scrollTo(scrollTarget, kKeyMilliseconds, false);
}

bool TemplateShelfView::eventFilter(QObject* watched, QEvent* event)
{
    auto* card = dynamic_cast<TemplateCard*>(watched);
    // Records focus gained by Tab or a click too, not only through moveFocus().
    if (card && event->type() == QEvent::FocusIn)
        m_focus = card->templateStyle().id;
    if (card && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        // Handled even when there is no neighbour; otherwise the button's own arrow-key handling
        // could move the focus elsewhere.
        case Qt::Key_Right: moveFocus(card, key->key() == Qt::Key_Right); return true;
        case Qt::Key_Up:
        // Swallowed for the same reason: vertical arrows must not take the focus out of the row.
        case Qt::Key_Down: return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace brevant
