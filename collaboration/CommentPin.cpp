/*
 * Draws a comment marker and keeps its popover in step with the store. A click only sets or clears
 * the store's activeID; refresh, run on the store's changed signal, rereads the thread and has
 * present open or close the popover. The popover can also hide by itself, which eventFilter
 * notices and reports back to the store. Drags bypass this path and go to the Move callback. The
 * store is held by reference and must outlive the pin.
 */
#include "collaboration/CommentPin.h"

#include "collaboration/CommentAvatar.h"
#include "collaboration/CommentStore.h"
#include "collaboration/CommentThreadView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

namespace brevant::collaboration {

namespace {

const QString kNew = QStringLiteral("new");

// The plate behind the avatar: the avatar with 2 points around it.
const QRectF kPlate(1, 3, CommentAvatar::kSide + 4, CommentAvatar::kSide + 4);
constexpr double kPlateRadius = 15;

} // namespace

CommentPin::CommentPin(CommentStore& store, QString id, CommentAnchor anchor, Move moved, QWidget* parent)
    : QWidget(parent), m_store(store), m_id(std::move(id)), m_anchor(std::move(anchor)), m_moved(std::move(moved))
{
    setObjectName(QStringLiteral("commentPin"));
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    connect(&m_store, &CommentStore::changed, this, &CommentPin::refresh);
    // The signal tells only of later changes, so the first state is read here. The pin is not
    // visible yet, so an active one gets its popover in showEvent.
    refresh();
}

CommentPin::~CommentPin()
{
    if (m_popover) {
        // The filter goes first, so that a Hide during the deletion cannot reach eventFilter,
        // which would clear the store's activeID and schedule another deletion.
        m_popover->removeEventFilter(this);
        delete m_popover;
    }
}

// Null for the pin of a new comment and for a thread the store does not list. The pointer leads
// into the store's list, so look it up again after a change instead of keeping it.
const CommentThread* CommentPin::thread() const
{
    if (m_id == kNew)
        return nullptr;
    for (const CommentThread& each : m_store.threads()) {
        if (each.id == m_id)
            return &each;
    }
    return nullptr;
}

QString CommentPin::avatarText() const { return CommentAvatar::initial(m_authorName); }

void CommentPin::refresh()
{
    const CommentThread* shown = thread();
    m_authorName = shown ? shown->author.name : QStringLiteral("+");
    // The message that started the thread is not a reply: three messages show "2", a single one
    // shows no badge.
    m_badge = shown && shown->messages.size() >= 2 ? QString::number(shown->messages.size() - 1) : QString();
    QString tip;
    if (shown) {
        for (const CommentMessage& message : shown->messages) {
            if (!message.deleted.value_or(false)) {
                tip = message.body;
                break;
            }
        }
    }
    // Tooltips are read as rich text: someone else's body goes in escaped.
    setToolTip(tip.isEmpty() ? QStringLiteral("New comment") : Qt::convertFromPlainText(tip));
    setAccessibleName(QStringLiteral("Comment by ") + (shown ? shown->author.name : QStringLiteral("you")));
    m_active = m_store.activeID() == m_id;
    update();
    present(m_active);
}

void CommentPin::present(bool open)
{
    // A popover hangs from a pin on screen.
    if (open && !m_popover && isVisible()) {
        m_popover =
            new CommentThreadView(m_store, m_id == kNew ? std::nullopt : std::optional<QString>(m_id), m_anchor, this);
        m_popover->installEventFilter(this);
        m_popover->move(mapToGlobal(QPoint(0, height())));
        m_popover->show();
    } else if (!open && m_popover) {
        // The member is cleared and the filter removed before close(), so the resulting Hide is
        // not handled a second time in eventFilter. deleteLater lets the popover finish a handler
        // it may still be running.
        CommentThreadView* closing = m_popover;
        m_popover = nullptr;
        closing->removeEventFilter(this);
        closing->close();
        closing->deleteLater();
    }
}

void CommentPin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opens the popover that present refused while the pin was hidden.
    present(m_active);
}

void CommentPin::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_popover)
        m_popover->move(mapToGlobal(QPoint(0, height())));
}

bool CommentPin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_popover)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        // A press outside the popover closes it and is then delivered where it landed;
        // on this pin it must not open the popover again.
        const auto* press = static_cast<QMouseEvent*>(event);
        // Compared in global coordinates, because the event's local position is relative to the
        // popover.
        if (rect().contains(mapFromGlobal(press->globalPosition()).toPoint())) {
            m_swallowPress = true;
            // The flag has to last just past the delivery of this press; the timer clears it once
            // control is back in the event loop, so the next click works normally.
            QTimer::singleShot(0, this, [this] { m_swallowPress = false; });
        }
    } else if (event->type() == QEvent::Hide) {
        CommentThreadView* closing = m_popover;
        // Cleared before the store is told, since setActiveID can lead back through refresh into
        // present, which must find no popover left to close.
        m_popover = nullptr;
        closing->removeEventFilter(this);
        closing->deleteLater();
        // Another pin may have become active by now; clearing the id regardless would close that
        // one's popover.
        if (m_store.activeID() == m_id)
            m_store.setActiveID(std::nullopt);
    }
    return QWidget::eventFilter(watched, event);
}

void CommentPin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    // A soft shadow, 2 down: rings fading outwards, painted here rather than by an
    // effect on every pin.
    painter.setPen(Qt::NoPen);
    // The rings overlap, so the shadow is darkest by the plate. Each has alpha 15 (255 * 0.18 / 3,
    // cut to an integer), and up to three add up.
    for (int ring = 3; ring >= 1; --ring) {
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.18 / 3)));
        painter.drawRoundedRect(kPlate.translated(0, 2).adjusted(-ring, -ring, ring, ring), kPlateRadius + ring,
                                kPlateRadius + ring);
    }
    QColor plate = colours.color(QPalette::Window);
    plate.setAlphaF(0.85f);
    painter.setBrush(plate);
    painter.drawRoundedRect(kPlate, kPlateRadius, kPlateRadius);
    QColor accent = colours.color(QPalette::Highlight);
    accent.setAlphaF(m_active ? 1.0f : 0.35f);
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(kPlate, kPlateRadius, kPlateRadius);
    // The plate is 29 wide, so taking 2 off each side leaves the avatar its own 25.
    CommentAvatar::paint(painter, kPlate.adjusted(2, 2, -2, -2), avatarText(), colours);

    if (m_badge.isEmpty())
        return;
    QFont small = painter.font();
    small.setPointSizeF(8);
    small.setBold(true);
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    const double side = metrics.height() + 6;
    // At least as wide as high, so a single digit sits in a circle and longer numbers stretch it
    // into a pill.
    const double width = std::max(side, metrics.horizontalAdvance(m_badge) + 6);
    // Past the plate's top-right corner, kept inside the pin.
    const QRectF badge(std::min(kPlate.right() + 5, double(kSide)) - width, std::max(kPlate.top() - 4, 0.0), width,
                       side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xe5, 0x39, 0x35));
    painter.drawRoundedRect(badge, side / 2, side / 2);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, m_badge);
}

void CommentPin::mousePressEvent(QMouseEvent* event)
{
    // Leaving m_pressed empty is what makes the press harmless: the move and release that follow
    // then return at once.
    if (event->button() != Qt::LeftButton || m_swallowPress) {
        event->accept();
        return;
    }
    m_pressed = event->globalPosition();
    m_dragging = false;
    event->accept();
}

void CommentPin::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    const QPointF travel = event->globalPosition() - *m_pressed;
    // Once set, this stays set until the release, so returning to the start does not turn a drag
    // into a click. Travel of (3, 4) is exactly 5 and counts.
    if (!m_dragging && std::hypot(travel.x(), travel.y()) >= kDragDistance)
        m_dragging = true;
    if (!m_dragging)
        return;
    // Only a thread the user may manage, and not while its last move is being saved.
    if (m_id != kNew && m_store.canManage(m_id) && !m_store.savingMoves().contains(m_id) && m_moved)
        m_moved(QSizeF(travel.x(), travel.y()), false);
}

void CommentPin::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    const QPointF travel = event->globalPosition() - *m_pressed;
    // Measured again because the release can lie further away than the last move event reported.
    const bool dragged = m_dragging || std::hypot(travel.x(), travel.y()) >= kDragDistance;
    // The press is over before the callback or the store runs, so code they trigger finds no drag
    // in progress.
    m_pressed.reset();
    m_dragging = false;
    if (dragged) {
        // The end is always reported: the overlay checks it itself.
        if (m_moved)
            m_moved(QSizeF(travel.x(), travel.y()), true);
        return;
    }
    if (m_store.activeID() == m_id)
        m_store.setActiveID(std::nullopt);
    else
        m_store.setActiveID(m_id);
}

} // namespace brevant::collaboration
