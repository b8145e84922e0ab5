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
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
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

QString encoded(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString newRequestID() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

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

QString displayName(const CommentAuthor& author)
{
    return author.guest.value_or(false) ? author.name + QStringLiteral(" · Guest") : author.name;
}

struct RelativeFormatCloser {
    void operator()(URelativeDateTimeFormatter* format) const { ureldatefmt_close(format); }
};

} // namespace

// One message of the thread: who wrote it and when, whom it names, the text.
class CommentMessageRow final : public QWidget {
public:
    CommentMessageRow(std::function<void(const QString&)> remove, QWidget* parent)
        : QWidget(parent), m_remove(std::move(remove))
    {
        setObjectName(QStringLiteral("commentMessage"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        m_avatar = new CommentAvatar(QString(), this);
        m_author = plainLabel(this, QStringLiteral("commentAuthor"));
        m_author->setFont(scaled(font(), 1.0, QFont::DemiBold));
        m_time = plainLabel(this, QStringLiteral("commentTime"));
        m_time->setFont(scaled(font(), 0.85));
        m_time->setForegroundRole(QPalette::PlaceholderText);
        top->addWidget(m_avatar, 0, Qt::AlignVCenter);
        top->addWidget(m_author, 0, Qt::AlignVCenter);
        top->addStretch();
        top->addWidget(m_time, 0, Qt::AlignVCenter);
        column->addLayout(top);
        m_recipient = plainLabel(this, QStringLiteral("commentRecipient"));
        m_recipient->setFont(scaled(font(), 1.0, QFont::DemiBold));
        m_recipient->setForegroundRole(QPalette::Highlight);
        column->addWidget(m_recipient);
        m_body = plainLabel(this, QStringLiteral("commentBody"));
        m_body->setWordWrap(true);
        m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(m_body);
        m_edited = plainLabel(this, QStringLiteral("commentEdited"));
        m_edited->setText(QStringLiteral("Edited"));
        m_edited->setFont(scaled(font(), 0.75));
        m_edited->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(m_edited);
        m_removeAction = new QAction(QStringLiteral("Remove comment"), this);
        connect(m_removeAction, &QAction::triggered, this, [this] { m_remove(m_message.id); });
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    const QString& id() const { return m_message.id; }

    void show(const CommentMessage& message, bool own, double nowMs)
    {
        const bool first = m_message.id.isEmpty();
        if (!first && message == m_message && own == m_own)
            return;
        m_message = message;
        m_own = own;
        const bool deleted = message.deleted.value_or(false);
        const QString name = displayName(message.author);
        m_avatar->setName(name);
        m_author->setText(name);
        m_recipient->setVisible(message.recipient && !deleted);
        if (message.recipient)
            m_recipient->setText(QStringLiteral("@") + displayName(*message.recipient));
        m_body->setText(deleted ? QStringLiteral("Comment removed") : message.body);
        m_body->setForegroundRole(deleted ? QPalette::PlaceholderText : QPalette::WindowText);
        m_edited->setVisible(message.edited.has_value());
        if (own && !deleted)
            addAction(m_removeAction);
        else
            removeAction(m_removeAction);
        showTime(nowMs);
    }

    void showTime(double nowMs) { m_time->setText(CommentThreadView::relativeTime(m_message.created, nowMs)); }

private:
    std::function<void(const QString&)> m_remove;
    CommentMessage m_message;
    bool m_own = false;
    CommentAvatar* m_avatar;
    QLabel* m_author;
    QLabel* m_time;
    QLabel* m_recipient;
    QLabel* m_body;
    QLabel* m_edited;
    QAction* m_removeAction;
};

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
    m_scroll->setWidgetResizable(true);
    m_scroll->setFixedWidth(kWidth);
    m_column = new QWidget(m_scroll);
    m_rows = new QVBoxLayout(m_column);
    m_rows->setContentsMargins(12, 12, 12, 12);
    m_rows->setSpacing(14);
    m_rows->addStretch();
    m_scroll->setWidget(m_column);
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
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &CommentThreadView::send);

    m_notice = plainLabel(this, QStringLiteral("commentNotice"));
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(14, 14, 14, 14);
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_notice);

    m_minute = new QTimer(this);
    m_minute->setInterval(60 * 1000);
    connect(m_minute, &QTimer::timeout, this, &CommentThreadView::refreshTimes);
    connect(&m_store, &CommentStore::changed, this, &CommentThreadView::refresh);
    refresh();
    updateEditorHeight();
}

CommentThreadView::~CommentThreadView() = default;

QString CommentThreadView::threadKey() const
{
    if (m_createdID)
        return *m_createdID;
    return m_id.value_or(QStringLiteral("new"));
}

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

    const bool composing = m_store.canComment() && !resolved;
    m_composer->setVisible(composing);
    m_composerLine->setVisible(composing && listed);
    m_notice->setVisible(!m_store.canComment());
    m_notice->setText(m_store.role() == u"viewer"
                          ? QStringLiteral("View only. Ask the owner for a client review link.")
                          : QStringLiteral("Open this review link on the web to enter your name and comment, or "
                                           "sign in to Brevant."));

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

    if (isWindow())
        adjustSize();
    if (shown && isVisible() && m_readVersion != shown->version) {
        m_readVersion = shown->version;
        m_store.markRead(*shown);
    }
}

void CommentThreadView::syncMessages(const CommentThread* shown)
{
    static const QList<CommentMessage> none;
    const QList<CommentMessage>& messages = shown ? shown->messages : none;
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const QString& me = m_store.userID();
    // Rows are kept in step with the messages by id: an update of an open thread
    // touches the rows that changed and adds the new ones.
    qsizetype kept = 0;
    while (kept < m_messageRows.size() && kept < messages.size() && m_messageRows[kept]->id() == messages[kept].id)
        ++kept;
    while (m_messageRows.size() > kept)
        delete m_messageRows.takeLast();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const CommentMessage& message = messages[i];
        if (i >= m_messageRows.size()) {
            auto* row = new CommentMessageRow([this](const QString& id) { remove(id); }, m_column);
            m_rows->insertWidget(m_rows->count() - 1, row);
            m_messageRows.append(row);
        }
        m_messageRows[i]->show(message, message.author.id == me, now);
    }
    const bool counted = messages.size() != m_shownCount;
    m_shownCount = messages.size();
    updateMessagesHeight();
    if (counted && !messages.isEmpty()) {
        // Once the column has its new height, bring the last message's bottom in view.
        QTimer::singleShot(0, this, [this] {
            QScrollBar* bar = m_scroll->verticalScrollBar();
            m_scrolling->stop();
            m_scrolling->setStartValue(bar->value());
            m_scrolling->setEndValue(bar->maximum());
            m_scrolling->start();
        });
    }
}

void CommentThreadView::updateMessagesHeight()
{
    QLayout* layout = m_column->layout();
    const int natural = layout->hasHeightForWidth() ? layout->totalHeightForWidth(kWidth)
                                                    : layout->totalSizeHint().height();
    m_scroll->setFixedHeight(std::min(std::max(natural, 1), kMaxMessagesHeight));
}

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
        if (++count > kMaxBodyClusters)
            return false;
    }
    return true;
}

void CommentThreadView::updateSendGate()
{
    m_sendButton->setEnabled(!m_store.busy() && sendable(m_body->toPlainText()));
}

void CommentThreadView::updateEditorHeight()
{
    const int lines = std::clamp(m_body->document()->lineCount(), 2, 6);
    const int height = lines * m_body->fontMetrics().lineSpacing()
                       + int(std::ceil(2 * m_body->document()->documentMargin())) + 2 * m_body->frameWidth();
    if (m_body->minimumHeight() == height && m_body->maximumHeight() == height)
        return;
    m_body->setFixedHeight(height);
    if (isWindow())
        adjustSize();
}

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

void CommentThreadView::send()
{
    const QString text = m_body->toPlainText();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_sendButton->isEnabled() || !m_composer->isVisibleTo(this))
        return;
    const QString key = threadKey();
    const QString requestID = m_store.draftRequestIDs().value(key, m_requestID);
    m_store.draftRequestIDs().insert(key, requestID);
    QJsonObject body{{QStringLiteral("id"), requestID}, {QStringLiteral("body"), trimmed}};
    const bool first = !replyMode();
    if (first && m_anchor)
        body.insert(QStringLiteral("anchor"), m_anchor->toJson().value_or(QJsonObject()));
    const QString recipient = m_notifyRow->isVisibleTo(this) ? m_notify->currentData().toString() : QString();
    if (!recipient.isEmpty())
        body.insert(QStringLiteral("recipient"), recipient);
    const QString path = first ? QStringLiteral("comments")
                               : QStringLiteral("comments/") + encoded(m_createdID.value_or(m_id.value_or(QString())))
                                     + QStringLiteral("/messages");
    CommentStore* store = &m_store;
    m_store.perform(path, QStringLiteral("POST"), body,
                    [store, self = QPointer<CommentThreadView>(this), key, first](const QJsonObject& reply) {
                        store->drafts().remove(key);
                        store->draftRequestIDs().remove(key);
                        if (!self)
                            return;
                        {
                            QSignalBlocker quiet(self->m_body);
                            self->m_body->clear();
                        }
                        self->m_requestID = newRequestID();
                        self->m_notify->setCurrentIndex(0);
                        self->updateEditorHeight();
                        const QJsonValue thread = reply.value(QLatin1StringView("thread"));
                        if (first && thread.isObject()) {
                            const QString id = thread.toObject().value(QLatin1StringView("id")).toString();
                            self->m_createdID = id;
                            store->setActiveID(id);
                            store->clearDraftAnchor();
                        }
                        self->refresh();
                    });
}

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

void CommentThreadView::refreshTimes()
{
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    for (CommentMessageRow* row : std::as_const(m_messageRows))
        row->showTime(now);
}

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
    double amount = std::trunc(seconds);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (size >= step.seconds) {
            amount = std::trunc(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<URelativeDateTimeFormatter, RelativeFormatCloser> format(
        ureldatefmt_open(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_STANDALONE, &status));
    if (U_FAILURE(status) || !format)
        return {};
    UChar buffer[128];
    const int32_t length = ureldatefmt_format(format.get(), amount, unit, buffer, 128, &status);
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return {};
    return QString(reinterpret_cast<const QChar*>(buffer), static_cast<qsizetype>(length));
}

namespace {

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

void CommentThreadView::loadMembers()
{
    if (m_store.hasRequest())
        fetchMembers(QPointer<CommentStore>(&m_store), m_store.request());
}

void CommentThreadView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    {
        QSignalBlocker quiet(m_body);
        m_body->setPlainText(m_store.drafts().value(threadKey()));
    }
    m_body->moveCursor(QTextCursor::End);
    updateEditorHeight();
    if (m_store.canComment())
        m_body->setFocus(Qt::PopupFocusReason);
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
    m_store.drafts().insert(threadKey(), m_body->toPlainText());
    m_minute->stop();
}

} // namespace brevant::collaboration
