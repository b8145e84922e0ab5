/*
 * Shows one comment thread with its composer in a popup, or a bare composer for a thread not yet
 * written. The store owns the data: a change it announces runs refresh(), which sets title,
 * messages, notice and send gate from it, and user actions go back through its perform(). The
 * message list caches one laid-out row per message, and sizing, hit testing and painting share
 * those positions. Composer text is kept in the store as a draft with a request id, so it outlasts
 * the popup. Showing the view loads the draft and the members; hiding it saves the draft.
 */
#include "collaboration/CommentThreadView.h"

#include "collaboration/CommentAvatar.h"
#include "collaboration/CommentStore.h"
#include "core/Icons.h"
#include "hosted/CollaborationAPI.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <unicode/ureldatefmt.h>
#include <algorithm>
#include <cmath>
#include <memory>

namespace brevant::collaboration {

namespace {

// Makes an id fit for one path segment: toPercentEncoding also escapes the slash, so "a/b" becomes
// "a%2Fb" and cannot add a segment to the request path.
QString encoded(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString newRequestID() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Expects a font sized in points, since one sized in pixels reports a point size of -1. 12 pt at
// 0.75 gives 9 pt. The weight is set even when left out, so a bold font comes back normal.
QFont scaled(QFont font, double factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Other people's text: never markup.
QLabel* plainLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // QLabel's default, AutoText, would guess from the content and render text that looks like
    // HTML.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// An author without the guest flag counts as no guest.
QString displayName(const CommentAuthor& author)
{
    return author.guest.value_or(false) ? author.name + QStringLiteral(" · Guest") : author.name;
}

// Lets unique_ptr release ICU's formatter, which comes from a C interface and must be closed by
// its own function, not deleted.
struct RelativeFormatCloser {
    void operator()(URelativeDateTimeFormatter* format) const { ureldatefmt_close(format); }
};

} // namespace

namespace {

// Pixels shared by layOut(), place() and paintEvent(), which must agree on them. The margin is
// taken on both sides, so a list 300 wide wraps its text at 276.
constexpr int kMargin = 12;
constexpr int kRowGap = 14;
constexpr int kLineGap = 7;
constexpr int kAvatarGap = 8;

} // namespace

// One message with its display strings and its cached layout. Rows are held by pointer because
// QTextLayout cannot be copied, and this also lets the const methods layOut() and place() update
// them. A width of -1 matches no real width and so asks for a new layout; top is in the list's own
// coordinates.
struct CommentMessageList::Row {
    CommentMessage message;
    bool own = false;
    QString author;
    QString time;
    std::optional<QString> recipient;
    QTextLayout body;
    int width = -1; // the width the row was laid out for
    int bodyHeight = 0;
    int height = 0;
    int top = 0;

    bool removed() const { return message.deleted.value_or(false); }
};

CommentMessageList::CommentMessageList(std::function<void(const QString&)> remove, QWidget* parent)
    : QWidget(parent), m_remove(std::move(remove))
{
    setObjectName(QStringLiteral("commentMessageList"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // sizePolicy() returns a copy, so the height-for-width flag takes effect once the copy is set
    // back.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Defined here, where Row is complete: destroying the rows' unique_ptrs needs the full type.
CommentMessageList::~CommentMessageList() = default;

// Brings the rows in line with the messages while laying out as few as it can. The leading rows
// with matching ids are kept and the rest are dropped and rebuilt: from a, b, c to a, b, c, d just
// d is new, but from a, b, c to a, c the row of c is built again too.
void CommentMessageList::setMessages(const QList<CommentMessage>& messages, const QString& me, double nowMs)
{
    // Rows are matched to messages by id, in order: what stays is kept as laid out.
    size_t kept = 0;
    while (kept < m_rows.size() && kept < size_t(messages.size()) && m_rows[kept]->message.id == messages[kept].id)
        ++kept;
    // Rows dropped from the end are a change in themselves, even if the loop below then finds
    // nothing to update.
    bool changed = kept != m_rows.size();
    m_rows.resize(kept);
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const CommentMessage& message = messages[i];
        const bool own = message.author.id == me;
        if (size_t(i) < m_rows.size()) {
            Row& held = *m_rows[i];
            // An equal row keeps its layout and also its old time text; setNow() is what brings
            // times up to date. Ownership is compared as well, since the user's id can change
            // while the message stays the same.
            if (held.message == message && held.own == own)
                continue;
        } else {
            m_rows.push_back(std::make_unique<Row>());
        }
        Row& row = *m_rows[i];
        row.message = message;
        row.own = own;
        row.author = displayName(message.author);
        row.time = CommentThreadView::relativeTime(message.created, nowMs);
        // The row may be a held one being refilled, so a recipient from its former message has to
        // go first. A removed message shows none.
        row.recipient.reset();
        if (message.recipient && !row.removed())
            row.recipient = QStringLiteral("@") + displayName(*message.recipient);
        row.body.setText(row.removed() ? QStringLiteral("Comment removed") : message.body);
        // The text or the optional lines may differ now, so the cached heights no longer hold;
        // place() lays out the row again when it meets this width.
        row.width = -1;
        changed = true;
    }
    if (!changed && !m_dirty)
        return;
    // Layout waits until a height or a position is asked for, so several updates in a row cost one
    // pass.
    m_dirty = true;
    updateGeometry();
    update();
}

// Repaints without a new layout: the time is drawn inside the header line, whose height is the
// avatar's, so no row height depends on it.
void CommentMessageList::setNow(double nowMs)
{
    for (const auto& row : m_rows)
        row->time = CommentThreadView::relativeTime(row->message.created, nowMs);
    update();
}

qsizetype CommentMessageList::count() const { return qsizetype(m_rows.size()); }

// Gives what a row displays, as plain values. The last one tells whether the user may remove the
// message, by the same test as menuAt(). An index out of range throws.
CommentMessageList::Shown CommentMessageList::shown(qsizetype index) const
{
    const Row& row = *m_rows.at(size_t(index));
    return {row.author,
            row.time,
            row.recipient,
            row.body.text(),
            row.removed(),
            row.message.edited.has_value(),
            row.own && !row.removed()};
}

// Wraps the body and works out the row's height. The parts added up here must match, in order and
// font, what paintEvent() draws: header, recipient, body, then the "Edited" line. A part added to
// one and not the other makes rows overlap or leaves gaps.
void CommentMessageList::layOut(Row& row, int width) const
{
    // Stays at 1 or more, so that a list narrower than its two margins still gives the text layout
    // a usable line width.
    const int textWidth = std::max(1, width - 2 * kMargin);
    row.body.setFont(font());
    QTextOption option;
    // Breaks inside a word where it must, so that a long address without spaces does not run past
    // the margin.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    row.body.setTextOption(option);
    row.body.beginLayout();
    double y = 0;
    for (QTextLine line = row.body.createLine(); line.isValid(); line = row.body.createLine()) {
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    row.body.endLayout();
    // Line heights are fractional; rounding up keeps the last line from being cut or touching what
    // follows.
    row.bodyHeight = int(std::ceil(y));
    int height = CommentAvatar::kSide + kLineGap + row.bodyHeight;
    if (row.recipient)
        height += QFontMetrics(scaled(font(), 1.0, QFont::DemiBold)).height() + kLineGap;
    if (row.message.edited)
        height += kLineGap + QFontMetrics(scaled(font(), 0.75)).height();
    row.height = height;
    row.width = width;
}

// Stacks the rows for a width and does nothing if they already stand for it. With rows 50 and 40
// high the tops are 12 and 12 + 50 + 14 = 76, and the total is 130 - 14 + 12 = 128.
void CommentMessageList::place(int width) const
{
    if (!m_dirty && m_placedWidth == width)
        return;
    int top = kMargin;
    for (const auto& row : m_rows) {
        if (row->width != width)
            layOut(*row, width);
        row->top = top;
        top += row->height + kRowGap;
    }
    // The loop leaves one gap too many after the last row; it is swapped for the bottom margin. An
    // empty list takes no height at all.
    m_total = m_rows.empty() ? 0 : top - kRowGap + kMargin;
    m_placedWidth = width;
    m_dirty = false;
}

// Asking for another width really moves the rows to it. That is why rowRect(), menuAt() and
// paintEvent() first call place() with the widget's own width instead of trusting the positions
// they find.
int CommentMessageList::heightForWidth(int width) const
{
    place(width);
    return m_total;
}

QSize CommentMessageList::sizeHint() const
{
    // At the width the rows were laid out for, as asking at another would lay them all
    // out again; before that, at the width beside a scroll bar, which a thread long
    // enough to be costly will have.
    const int width = m_placedWidth > 0
                          ? m_placedWidth
                          : CommentThreadView::kWidth - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QSize(width, heightForWidth(width));
}

QRect CommentMessageList::rowRect(qsizetype index) const
{
    place(width());
    const Row& row = *m_rows.at(size_t(index));
    return QRect(kMargin, row.top, std::max(1, width() - 2 * kMargin), row.height);
}

void CommentMessageList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(width());
}

void CommentMessageList::paintEvent(QPaintEvent* event)
{
    place(width());
    QPainter painter(this);
    const QRect exposed = event->rect();
    const int textWidth = std::max(1, width() - 2 * kMargin);
    const QFont bold = scaled(font(), 1.0, QFont::DemiBold);
    const QFont caption = scaled(font(), 0.85);
    const QFont smallest = scaled(font(), 0.75);
    const QPalette& colours = palette();
    // Only the rows in view are painted; the first is found by its top.
    auto first = std::upper_bound(m_rows.begin(), m_rows.end(), exposed.top(),
                                  [](int y, const std::unique_ptr<Row>& row) { return y < row->top + row->height; });
    // The search above needs the rows ordered from top to bottom, as place() leaves them. With
    // rows at 12 to 62 and 76 to 116, an exposed area starting at 62 begins with the second row;
    // one from 65 to 70 lies in the gap and paints nothing.
    for (auto it = first; it != m_rows.end() && (*it)->top <= exposed.bottom(); ++it) {
        const Row& row = **it;
        int y = row.top;
        CommentAvatar::paint(painter, QRectF(kMargin, y, CommentAvatar::kSide, CommentAvatar::kSide),
                             CommentAvatar::initial(row.author), colours);
        const QRect header(kMargin + CommentAvatar::kSide + kAvatarGap, y,
                           textWidth - CommentAvatar::kSide - kAvatarGap, CommentAvatar::kSide);
        // The time comes first because its width decides how much room is left for the name, which
        // is elided to fit.
        painter.setFont(caption);
        painter.setPen(colours.color(QPalette::PlaceholderText));
        const int timeWidth = QFontMetrics(caption).horizontalAdvance(row.time);
        painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.time);
        painter.setFont(bold);
        painter.setPen(colours.color(QPalette::WindowText));
        const QRect nameBox = header.adjusted(0, 0, -(timeWidth + kAvatarGap), 0);
        painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(bold).elidedText(row.author, Qt::ElideRight, nameBox.width()));
        y += CommentAvatar::kSide + kLineGap;
        if (row.recipient) {
            const QFontMetrics metrics(bold);
            // The painter still has the bold font set for the name, the one layOut() measured this
            // line with.
            painter.setPen(colours.color(QPalette::Highlight));
            painter.drawText(QRect(kMargin, y, textWidth, metrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                             metrics.elidedText(*row.recipient, Qt::ElideRight, textWidth));
            y += metrics.height() + kLineGap;
        }
        // The text layout draws with the font given to it in layOut() but takes its colour from
        // the painter's pen.
        painter.setPen(colours.color(row.removed() ? QPalette::PlaceholderText : QPalette::WindowText));
        row.body.draw(&painter, QPointF(kMargin, y));
        y += row.bodyHeight;
        if (row.message.edited) {
            y += kLineGap;
            painter.setFont(smallest);
            painter.setPen(colours.color(QPalette::PlaceholderText));
            painter.drawText(QRect(kMargin, y, textWidth, QFontMetrics(smallest).height()), Qt::AlignLeft,
                             QStringLiteral("Edited"));
        }
    }
}

// Gives the menu for the row under the point, owned by the caller. The result is null between
// rows, on another person's message and on one already removed.
std::unique_ptr<QMenu> CommentMessageList::menuAt(QPoint point)
{
    place(width());
    for (qsizetype i = 0; i < count(); ++i) {
        const Row& row = *m_rows[size_t(i)];
        if (!rowRect(i).contains(point))
            continue;
        if (!row.own || row.removed())
            return nullptr;
        auto menu = std::make_unique<QMenu>(this);
        // Copied, because the menu runs its own event loop: the store may change meanwhile and
        // setMessages() may drop the row before the action is chosen.
        const QString id = row.message.id;
        menu->addAction(QStringLiteral("Remove comment"), this, [this, id] { m_remove(id); });
        return menu;
    }
    return nullptr;
}

void CommentMessageList::contextMenuEvent(QContextMenuEvent* event)
{
    if (const auto menu = menuAt(event->pos()))
        menu->exec(event->globalPos());
}

// Builds the widgets once; what they show and whether they are visible is left to refresh(),
// called at the end. The store is held by reference and must outlive the view. The id names an
// existing thread, and the anchor is sent with the first message of a new one.
CommentThreadView::CommentThreadView(CommentStore& store, std::optional<QString> id,
                                     std::optional<CommentAnchor> anchor, QWidget* parent)
    : QWidget(parent, Qt::Popup),
      m_store(store),
      m_id(std::move(id)),
      m_anchor(std::move(anchor)),
      m_requestID(newRequestID())
{
    setObjectName(QStringLiteral("commentThread"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    m_title = plainLabel(this, QStringLiteral("commentTitle"));
    m_title->setFont(scaled(font(), 1.0, QFont::DemiBold));
    m_resolve = new QToolButton(this);
    m_resolve->setObjectName(QStringLiteral("commentResolve"));
    m_resolve->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_resolve->setAutoRaise(true);
    connect(m_resolve, &QToolButton::clicked, this, &CommentThreadView::toggleResolved);
    header->addWidget(m_title);
    header->addStretch();
    header->addWidget(m_resolve);
    column->addLayout(header);
    m_headerLine = divider(this);
    column->addWidget(m_headerLine);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("commentMessages"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFixedWidth(kWidth);
    m_messages = new CommentMessageList([this](const QString& messageID) { remove(messageID); }, m_scroll);
    // The scroll area is not told to resize its widget, so updateMessagesHeight() has to set the
    // list's size itself.
    m_scroll->setWidget(m_messages);
    m_scrolling = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_scrolling->setDuration(150);
    m_scrolling->setEasingCurve(QEasingCurve::OutCubic);
    column->addWidget(m_scroll);

    m_error = plainLabel(this, QStringLiteral("commentError"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(12, 12, 12, 12);
    m_error->setFont(scaled(font(), 0.85));
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    m_error->setPalette(red);
    column->addWidget(m_error);

    m_composerLine = divider(this);
    column->addWidget(m_composerLine);
    m_composer = new QWidget(this);
    m_composer->setObjectName(QStringLiteral("commentComposer"));
    auto* composer = new QVBoxLayout(m_composer);
    composer->setContentsMargins(12, 12, 12, 12);
    composer->setSpacing(8);
    m_notifyRow = new QWidget(m_composer);
    auto* notify = new QHBoxLayout(m_notifyRow);
    notify->setContentsMargins(0, 0, 0, 0);
    auto* notifyTitle = new QLabel(QStringLiteral("Notify"), m_notifyRow);
    m_notify = new QComboBox(m_notifyRow);
    m_notify->setObjectName(QStringLiteral("commentNotify"));
    m_notify->setAccessibleName(QStringLiteral("Notify"));
    notifyTitle->setBuddy(m_notify);
    auto* visible = new QLabel(QStringLiteral("Visible to all"), m_notifyRow);
    visible->setFont(scaled(font(), 0.75));
    visible->setForegroundRole(QPalette::PlaceholderText);
    notify->addWidget(notifyTitle);
    notify->addWidget(m_notify);
    notify->addStretch();
    notify->addWidget(visible);
    composer->addWidget(m_notifyRow);
    m_body = new QPlainTextEdit(m_composer);
    m_body->setObjectName(QStringLiteral("commentText"));
    m_body->setAccessibleName(QStringLiteral("Comment text"));
    // Tab moves on to the next control instead of typing a tab, so the composer can be left by
    // keyboard.
    m_body->setTabChangesFocus(true);
    connect(m_body, &QPlainTextEdit::textChanged, this, &CommentThreadView::textEdited);
    composer->addWidget(m_body);
    auto* sendRow = new QHBoxLayout;
    auto* hint = new QLabel(QStringLiteral("Ctrl+Return to send"), m_composer);
    hint->setFont(scaled(font(), 0.75));
    hint->setForegroundRole(QPalette::PlaceholderText);
    m_sendButton = new QPushButton(m_composer);
    m_sendButton->setObjectName(QStringLiteral("commentSend"));
    m_sendButton->setDefault(true);
    connect(m_sendButton, &QPushButton::clicked, this, &CommentThreadView::send);
    sendRow->addWidget(hint);
    sendRow->addStretch();
    sendRow->addWidget(m_sendButton);
    composer->addLayout(sendRow);
    column->addWidget(m_composer);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Covers the children too, as the focus is normally in the text field and not on the view
    // itself.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &CommentThreadView::send);

    m_notice = plainLabel(this, QStringLiteral("commentNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(14, 14, 14, 14);
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_notice);

    m_minute = new QTimer(this);
    // Set up here but not started: it runs from showEvent() to hideEvent(), so a hidden view does
    // no work for its times.
    m_minute->setInterval(60 * 1000);
    connect(m_minute, &QTimer::timeout, this, &CommentThreadView::refreshTimes);
    connect(&m_store, &CommentStore::changed, this, &CommentThreadView::refresh);
    refresh();
    updateEditorHeight();
}

CommentThreadView::~CommentThreadView() = default;

// The key of this view's draft and request id in the store. A view opened for a new thread uses
// "new" until its post succeeds, then the id it was given; m_id itself stays unset.
QString CommentThreadView::threadKey() const
{
    if (m_createdID)
        return *m_createdID;
    return m_id.value_or(QStringLiteral("new"));
}

// Null for a thread not yet posted and also for one the store does not hold, for instance just
// after posting. The pointer goes into the store's own list, so look it up again after a change
// rather than keeping it.
const CommentThread* CommentThreadView::thread() const
{
    const std::optional<QString>& id = m_createdID ? m_createdID : m_id;
    if (!id)
        return nullptr;
    for (const CommentThread& each : m_store.threads()) {
        if (each.id == *id)
            return &each;
    }
    return nullptr;
}

// Sets the whole view from the store's present state and can be run at any time, as it runs on
// each change the store announces. It must therefore leave alone what the user is in the middle
// of: the typed text and the chosen recipient.
void CommentThreadView::refresh()
{
    const CommentThread* shown = thread();
    const bool resolved = shown && shown->resolved;
    const bool busy = m_store.busy();
    m_title->setText(resolved      ? QStringLiteral("Resolved comment")
                     : replyMode() ? QStringLiteral("Comment")
                                   : QStringLiteral("New comment"));
    m_resolve->setVisible(shown);
    if (shown) {
        m_resolve->setIcon(resolved ? Icons::icon(QStringLiteral("arrow.uturn.backward"))
                                    : Icons::icon(QStringLiteral("checkmark.circle")));
        m_resolve->setText(resolved ? QStringLiteral("Reopen") : QStringLiteral("Resolve"));
        m_resolve->setAccessibleName(m_resolve->text());
        m_resolve->setToolTip(resolved ? QStringLiteral("Reopen thread") : QStringLiteral("Resolve thread"));
        m_resolve->setEnabled(!busy && m_store.canManage(shown->id));
    }

    syncMessages(shown);
    const bool listed = shown && !shown->messages.isEmpty();
    m_scroll->setVisible(listed);

    m_error->setVisible(!m_store.error().isEmpty());
    m_error->setText(m_store.error());

    // A resolved thread takes no reply until it is reopened, so its composer is hidden even from
    // those who may comment.
    const bool composing = m_store.canComment() && !resolved;
    m_composer->setVisible(composing);
    m_composerLine->setVisible(composing && listed);
    m_notice->setVisible(!m_store.canComment());
    m_notice->setText(m_store.role() == u"viewer"
                          ? QStringLiteral("View only. Ask the owner for a client review link.")
                          : QStringLiteral("Open this review link on the web to enter your name and comment, or "
                                           "sign in to Brevant."));

    // Refilled just when the members differ, since clearing the box would otherwise lose the
    // user's choice on unrelated changes. The choice is found again by member id; if that member
    // is gone, findData() gives -1 and max() turns it into 0, "Everyone".
    if (m_notifyMembers != m_store.members()) {
        const QString chosen = m_notify->currentData().toString();
        m_notifyMembers = m_store.members();
        QSignalBlocker quiet(m_notify);
        m_notify->clear();
        m_notify->addItem(QStringLiteral("Everyone"), QString());
        for (const CommentAuthor& member : m_notifyMembers)
            m_notify->addItem(QStringLiteral("@") + member.name, member.id);
        m_notify->setCurrentIndex(std::max(0, m_notify->findData(chosen)));
    }
    m_notifyRow->setVisible(!m_notifyMembers.isEmpty());
    m_body->setPlaceholderText(replyMode() ? QStringLiteral("Write a reply…") : QStringLiteral("Write a comment…"));
    // The field comes back to the user once a request is over.
    const bool wasEnabled = m_body->isEnabled();
    m_body->setEnabled(!busy);
    if (!wasEnabled && !busy && isVisible() && m_store.canComment())
        m_body->setFocus(Qt::OtherFocusReason);
    m_sendButton->setText(replyMode() ? QStringLiteral("Reply") : QStringLiteral("Post"));
    updateSendGate();

    // Parts were shown or hidden above, and a window of its own has no outer layout to fit it to
    // the new height.
    if (isWindow())
        adjustSize();
    // A hidden view marks nothing as read. The version is noted before markRead(), so that a
    // refresh set off by that call finds it equal and does not mark again.
    if (shown && isVisible() && m_readVersion != shown->version) {
        m_readVersion = shown->version;
        m_store.markRead(*shown);
    }
}

void CommentThreadView::syncMessages(const CommentThread* shown)
{
    static const QList<CommentMessage> none;
    const QList<CommentMessage>& messages = shown ? shown->messages : none;
    m_messages->setMessages(messages, m_store.userID(), double(QDateTime::currentMSecsSinceEpoch()));
    // Scrolling depends on the number of messages: going from 3 to 4 moves to the end, while an
    // edit to one of the 3 leaves the reader where they are.
    const bool counted = messages.size() != m_shownCount;
    m_shownCount = messages.size();
    updateMessagesHeight();
    if (counted && !messages.isEmpty()) {
        // Once the column has its new height, bring the last message's bottom in view.
        QTimer::singleShot(0, this, [this] {
            QScrollBar* bar = m_scroll->verticalScrollBar();
            // An earlier scroll may still be running towards an old maximum; the new one starts
            // from wherever the bar stands now.
            m_scrolling->stop();
            m_scrolling->setStartValue(bar->value());
            m_scrolling->setEndValue(bar->maximum());
            m_scrolling->start();
        });
    }
}

void CommentThreadView::updateMessagesHeight()
{
    // The column is laid out beside a scroll bar first: a thread that then needs one, the
    // only kind costly to lay out, is laid out once; one short enough to need none is
    // laid out again at the full width.
    const int barred = kWidth - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    int natural = m_messages->heightForWidth(barred);
    const bool scrolls = natural > kMaxMessagesHeight;
    if (!scrolls)
        natural = m_messages->heightForWidth(kWidth);
    // The policy follows the measurement above instead of being left to the scroll area, so the
    // width the rows were laid out for is the width they are shown at.
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_messages->resize(scrolls ? barred : kWidth, natural);
    // An empty list measures 0 and is held at 1; a long one stops at the limit and scrolls.
    m_scroll->setFixedHeight(std::min(std::max(natural, 1), kMaxMessagesHeight));
}

// Tells whether the text may be posted: not blank, and within the limit counted in characters as a
// reader sees them. An emoji joined from several code points counts once although it takes several
// UTF-16 units.
bool CommentThreadView::sendable(const QString& text)
{
    if (text.trimmed().isEmpty())
        return false;
    // Each cluster is at least one UTF-16 unit: a short text needs no counting.
    if (text.size() <= kMaxBodyClusters)
        return true;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (clusters.toNextBoundary() >= 0) {
        // Stops at the first cluster over the limit, so a huge pasted text is not walked to its
        // end.
        if (++count > kMaxBodyClusters)
            return false;
    }
    return true;
}

// The button's enabled state is the gate itself: send() checks it too, because the shortcut does
// not go through the button.
void CommentThreadView::updateSendGate()
{
    m_sendButton->setEnabled(!m_store.busy() && sendable(m_body->toPlainText()));
}

void CommentThreadView::updateEditorHeight()
{
    // The field grows with the text between two bounds: 1 line gives the height of 2, 4 lines give
    // 4, and 9 give 6, beyond which it scrolls.
    const int lines = std::clamp(m_body->document()->lineCount(), 2, 6);
    const int height = lines * m_body->fontMetrics().lineSpacing()
                       + int(std::ceil(2 * m_body->document()->documentMargin())) + 2 * m_body->frameWidth();
    // Most keystrokes leave the line count alone; returning here spares the window a new size for
    // them.
    if (m_body->minimumHeight() == height && m_body->maximumHeight() == height)
        return;
    m_body->setFixedHeight(height);
    if (isWindow())
        adjustSize();
}

// Runs on the user's edits and stores the text at once, so the draft is up to date whenever the
// view goes away. Code that sets the text itself blocks the signal and must then update the gate
// and the height on its own.
void CommentThreadView::textEdited()
{
    const QString text = m_body->toPlainText();
    const QString key = threadKey();
    QHash<QString, QString>& drafts = m_store.drafts();
    // An edit makes the next send a new request; a text loaded back keeps its id.
    const auto held = drafts.constFind(key);
    if (held == drafts.constEnd() || *held != text) {
        m_requestID = newRequestID();
        m_store.draftRequestIDs().insert(key, m_requestID);
    }
    drafts.insert(key, text);
    updateSendGate();
    updateEditorHeight();
}

// Posts the text as a new thread or as a reply. Nothing is cleared until the request succeeds, so
// after a failure the text is still there to send again.
void CommentThreadView::send()
{
    const QString text = m_body->toPlainText();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_sendButton->isEnabled() || !m_composer->isVisibleTo(this))
        return;
    // Taken now, because threadKey() changes from "new" to the thread's id once the reply is
    // handled, and the draft to drop is filed under the old key.
    const QString key = threadKey();
    // Sending unchanged text again after a failure reuses the id of the first attempt, even from a
    // view opened later; textEdited() is what replaces it.
    const QString requestID = m_store.draftRequestIDs().value(key, m_requestID);
    m_store.draftRequestIDs().insert(key, requestID);
    QJsonObject body{{QStringLiteral("id"), requestID}, {QStringLiteral("body"), trimmed}};
    const bool first = !replyMode();
    if (first && m_anchor)
        body.insert(QStringLiteral("anchor"), m_anchor->toJson().value_or(QJsonObject()));
    // "Everyone" carries an empty id, so choosing it leaves the recipient out of the request, as
    // does a hidden Notify row.
    const QString recipient = m_notifyRow->isVisibleTo(this) ? m_notify->currentData().toString() : QString();
    if (!recipient.isEmpty())
        body.insert(QStringLiteral("recipient"), recipient);
    const QString path = first ? QStringLiteral("comments")
                               : QStringLiteral("comments/") + encoded(m_createdID.value_or(m_id.value_or(QString())))
                                     + QStringLiteral("/messages");
    // The reply may come after the popup is closed and destroyed. The store is captured apart from
    // the view so that the sent draft is still dropped then; the guarded pointer to the view is
    // tested before it is used.
    CommentStore* store = &m_store;
    m_store.perform(path, QStringLiteral("POST"), body,
                    [store, self = QPointer<CommentThreadView>(this), key, first](const QJsonObject& reply) {
                        store->drafts().remove(key);
                        store->draftRequestIDs().remove(key);
                        if (!self)
                            return;
                        {
                            // With the signal on, clearing would run textEdited() and file an
                            // empty draft under the key just removed.
                            QSignalBlocker quiet(self->m_body);
                            self->m_body->clear();
                        }
                        self->m_requestID = newRequestID();
                        self->m_notify->setCurrentIndex(0);
                        self->updateEditorHeight();
                        const QJsonValue thread = reply.value(QLatin1StringView("thread"));
                        if (first && thread.isObject()) {
                            const QString id = thread.toObject().value(QLatin1StringView("id")).toString();
                            // From here the view stands for the posted thread. The id is set
                            // before the store is told, so that a refresh caused by the next two
                            // calls already looks up the right thread.
                            self->m_createdID = id;
                            store->setActiveID(id);
                            store->clearDraftAnchor();
                        }
                        self->refresh();
                    });
}

// Asks for the opposite of the state shown and changes nothing here; title and button follow when
// the store announces the new state.
void CommentThreadView::toggleResolved()
{
    const CommentThread* shown = thread();
    if (!shown)
        return;
    m_store.perform(QStringLiteral("comments/") + encoded(shown->id), QStringLiteral("PATCH"),
                    QJsonObject{{QStringLiteral("resolved"), !shown->resolved}});
}

void CommentThreadView::remove(const QString& messageID)
{
    // Without a thread id there is no message to address.
    const std::optional<QString>& thread = m_createdID ? m_createdID : m_id;
    if (!thread || thread->isEmpty() || messageID.isEmpty())
        return;
    m_store.perform(QStringLiteral("comments/") + encoded(*thread) + QStringLiteral("/messages/") + encoded(messageID),
                    QStringLiteral("DELETE"), QJsonObject());
}

void CommentThreadView::refreshTimes() { m_messages->setNow(double(QDateTime::currentMSecsSinceEpoch())); }

// Describes the distance between two times in words. Past times are negative: 90 minutes ago is
// -5400 s, which fills an hour, and -5400 / 3600 = -1.5 is cut to -1 hour. Days are spans of 24
// hours, not calendar days, so 30 hours ago gives -1 day. Returns an empty string when a time is
// not finite or ICU fails.
QString CommentThreadView::relativeTime(double createdMs, double nowMs, const char* locale)
{
    if (!std::isfinite(createdMs) || !std::isfinite(nowMs))
        return {};
    const double seconds = (createdMs - nowMs) / 1000;
    const double size = std::fabs(seconds);
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit the distance fills once, counted in whole units.
    static constexpr Step steps[] = {{365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
                                     {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                     {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE}};
    // Used as it stands when the distance is under a minute and no step below matches. The steps
    // must run from largest to smallest, as the first that fits wins.
    double amount = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (size >= step.seconds) {
            amount = std::trunc(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    }
    using Formatter = std::unique_ptr<URelativeDateTimeFormatter, RelativeFormatCloser>;
    const auto open = [](const char* name) {
        UErrorCode opened = U_ZERO_ERROR;
        Formatter made(
            ureldatefmt_open(name, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_STANDALONE, &opened));
        // ICU warnings, such as falling back to another locale, count as success; a real error
        // gives an empty formatter and so an empty text.
        return U_SUCCESS(opened) ? std::move(made) : Formatter();
    };
    // Opening a formatter costs far more than formatting: the default locale's is kept.
    thread_local const Formatter usual = open(nullptr);
    const Formatter asked = locale ? open(locale) : Formatter();
    URelativeDateTimeFormatter* format = locale ? asked.get() : usual.get();
    if (!format)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    // A text too long for the buffer sets a failure status and ends as an empty string. One of
    // exactly 128 units has no terminator, which does no harm because the length is passed on.
    const int32_t length = ureldatefmt_format(format, amount, unit, buffer, 128, &status);
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return {};
    return QString(reinterpret_cast<const QChar*>(buffer), static_cast<qsizetype>(length));
}

namespace {

// Takes its arguments by value because the coroutine goes on after its caller has returned, when
// references could dangle. The store may be destroyed during the wait, so it is held by a guarded
// pointer and tested after it.
QCoro::Task<void> fetchMembers(QPointer<CommentStore> store, CommentStore::Request request)
{
    QJsonObject reply;
    try {
        reply = co_await request(QString::fromLatin1("members"), QString::fromLatin1("GET"), std::nullopt);
    } catch (...) {
        // Without members the Notify row stays hidden; nothing to tell the user.
        co_return;
    }
    if (store)
        store->loadMembers(reply);
}

} // namespace

// The returned task is dropped on purpose: a QCoro coroutine runs on without it, and the members
// arrive through the store's change signal. A document without a request installed skips this.
void CommentThreadView::loadMembers()
{
    if (m_store.hasRequest())
        fetchMembers(QPointer<CommentStore>(&m_store), m_store.request());
}

void CommentThreadView::paintEvent(QPaintEvent*)
{
    // A window of its own over the canvas: its own ground and an edge.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    // An outline drawn with a one-pixel pen reaches one pixel beyond its rectangle at the right
    // and bottom, where it would be clipped.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CommentThreadView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a window being restored; the view
    // was not opened anew, so text and focus stay.
    if (event->spontaneous())
        return;
    {
        // Loading the draft is not an edit: with the signal on, a thread without a draft would get
        // an empty one and a new request id.
        QSignalBlocker quiet(m_body);
        m_body->setPlainText(m_store.drafts().value(threadKey()));
    }
    m_body->moveCursor(QTextCursor::End);
    updateEditorHeight();
    if (m_store.canComment())
        m_body->setFocus(Qt::PopupFocusReason);
    // Forgets the version marked before, so that the refresh() below marks the thread read again
    // for this showing. That call comes last because the send gate depends on the text loaded
    // above.
    m_readVersion.reset();
    m_minute->start();
    loadMembers();
    refresh();
}

void CommentThreadView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Saved under the present key, which is the new thread's id if it was posted from this view.
    // The request id is left alone, so the same text sent later still goes out under it.
    m_store.drafts().insert(threadKey(), m_body->toPlainText());
    m_minute->stop();
}

} // namespace brevant::collaboration
