/*
 * Holds the comment state of a document on the client and keeps it in step with the server. Whole
 * snapshots replace the threads, role, read marks and rights, while single threads from receive
 * and from request replies are merged by version, so an older copy cannot overwrite a newer one.
 * Moves and read marks show locally first and are then sent by coroutines, which settle or undo
 * them when the answer comes. Requests go through one replaceable function, which
 * attachCommentRequests binds to a live connection. Until it is set, nothing is sent.
 */
#include "collaboration/CommentStore.h"

#include "core/BrevantError.h"
#include "core/JsonMembers.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/LiveConnection.h"

#include <QJsonArray>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace brevant::collaboration {

namespace {

// Takes the place of a thread id in m_activeID while a draft has no thread yet; place sets it.
const QString kNew = QStringLiteral("new");

// A missing key or a value that is not a string gives an empty string.
QString textOf(const QJsonObject& object, QLatin1StringView key) { return object.value(key).toString(); }

// Keeps an id within one path segment: "a/b" becomes "a%2Fb". The encoded bytes are plain ASCII,
// so Latin-1 loses nothing.
QString encoded(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

} // namespace

// Comparing first means that setting the same value again announces nothing.
template <typename T> void CommentStore::set(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    announce();
}

void CommentStore::setShowPins(bool show) { set(m_showPins, show); }
void CommentStore::setShowResolved(bool show) { set(m_showResolved, show); }
void CommentStore::setActiveID(const std::optional<QString>& id) { set(m_activeID, id); }
void CommentStore::setError(const QString& error) { set(m_error, error); }
void CommentStore::clearDraftAnchor() { set(m_draftAnchor, std::optional<CommentAnchor>()); }

void CommentStore::snapshot(const QJsonObject& frame)
{
    // One malformed thread costs only itself: the others are kept, in order.
    QList<CommentThread> threads;
    for (const QJsonValue& value : frame.value(QLatin1StringView("comments")).toArray()) {
        if (auto thread = value.isObject() ? CommentThread::decode(value.toObject()) : std::nullopt)
            threads.append(std::move(*thread));
    }
    take(frame, std::move(threads));
}

// Reading threads straight from the text is only a shortcut; whenever it is in doubt, the other
// overload decodes the parsed frame. Both paths end in take, and text must be the source of frame,
// since the remaining fields still come from the parsed object.
void CommentStore::snapshot(const QJsonObject& frame, QByteArrayView text)
{
    // The threads are read from the frame's text when it names them once, unescaped;
    // anything else is the parsed frame's to answer.
    std::optional<JsonMember> comments;
    bool plain = true;
    const bool object = forEachJsonMember(text, jsonSpaceEnd(text, 0), [&](const JsonMember& member) {
                            const QByteArrayView key = text.sliced(member.key, member.keyEnd - member.key);
                            // An escaped key could spell "comments" in another way, and a second
                            // "comments" leaves it unclear which one counts, so either gives up on
                            // the direct reading.
                            if (key.contains('\\') || (comments && key == QByteArrayView("\"comments\"")))
                                return plain = false;
                            if (key == QByteArrayView("\"comments\""))
                                comments = member;
                            return true;
                        }).has_value();
    std::optional<QList<CommentThread>> threads;
    if (object && plain && comments) {
        qsizetype end = 0;
        threads = readCommentThreads(text, comments->value, &end);
        // The array must end exactly where the member's value ends; otherwise the two readings
        // disagree and the threads are dropped in favour of the parsed frame.
        if (threads && end != comments->valueEnd)
            threads.reset();
    }
    if (!threads) {
        snapshot(frame);
        return;
    }
    take(frame, std::move(*threads));
}

void CommentStore::take(const QJsonObject& frame, QList<CommentThread> decoded)
{
    // An id given twice is one thread, the newer version in the place of the first.
    QList<CommentThread> threads;
    threads.reserve(decoded.size());
    QHash<QString, qsizetype> places;
    places.reserve(decoded.size());
    for (CommentThread& thread : decoded) {
        if (const auto place = places.constFind(thread.id); place != places.constEnd()) {
            // With id "a" at version 3 and later at version 5, the result holds version 5 at the
            // first position. On equal versions the earlier one stays.
            if (thread.version > threads[*place].version)
                threads[*place] = std::move(thread);
            continue;
        }
        places.insert(thread.id, threads.size());
        threads.append(std::move(thread));
    }
    m_threads = std::move(threads);
    m_role = textOf(frame, QLatin1StringView("role"));
    // Must be set before loadMembers runs, which leaves this user out of the member list.
    m_userID = textOf(frame, QLatin1StringView("commentUserID"));
    // loadMembers announces by itself when the list changes. Blocking signals until all fields are
    // in place spares listeners a half-updated store; the single announce below covers everything.
    QSignalBlocker quiet(this);
    loadMembers(frame);
    QHash<QString, qint64> reads;
    const QJsonObject marks = frame.value(QLatin1StringView("commentReads")).toObject();
    bool allWhole = true;
    for (auto it = marks.begin(); it != marks.end() && allWhole; ++it) {
        const auto mark = commentInteger(it.value());
        allWhole = mark.has_value();
        if (mark)
            reads.insert(it.key(), *mark);
    }
    // One mark that is not a whole number discards all of them, and unread then counts from 0 for
    // every thread.
    m_reads = allWhole ? reads : QHash<QString, qint64>();
    m_canComment = frame.value(QLatin1StringView("canComment")).toBool(false);
    if (!m_canComment)
        m_placing = false;
    quiet.unblock();
    announce();
}

void CommentStore::receive(const QJsonObject& object)
{
    auto thread = CommentThread::decode(object);
    if (!thread)
        return;
    merge(std::move(*thread));
}

// Adds or replaces one thread. A copy with the same or a lower version is ignored, so the same
// update arriving both as a reply and through receive has an effect only once.
void CommentStore::merge(CommentThread thread)
{
    const auto held = std::find_if(m_threads.cbegin(), m_threads.cend(),
                                   [&](const CommentThread& each) { return each.id == thread.id; });
    if (held != m_threads.cend() && held->version >= thread.version)
        return;
    // Ids break ties between equal creation times, so the order does not depend on which thread
    // arrived first.
    const auto before = [](const CommentThread& a, const CommentThread& b) {
        if (a.created != b.created)
            return a.created < b.created;
        return a.id < b.id;
    };
    // The old copy goes first, so the id never appears twice; this also invalidates held, which
    // must not be used from here on.
    m_threads.removeIf([&](const CommentThread& each) { return each.id == thread.id; });
    // Held in order, the thread only finds its place; a snapshot in another order is
    // sorted whole once.
    if (std::is_sorted(m_threads.cbegin(), m_threads.cend(), before)) {
        const auto place = std::upper_bound(m_threads.cbegin(), m_threads.cend(), thread, before);
        m_threads.insert(place, std::move(thread));
    } else {
        m_threads.append(std::move(thread));
        std::stable_sort(m_threads.begin(), m_threads.end(), before);
    }
    announce();
}

// Read marks only rise here. A thread without a mark counts as 0: with 4 held, 4 is ignored and 6
// is stored.
void CommentStore::raiseRead(const QString& threadID, qint64 version)
{
    const auto held = m_reads.constFind(threadID);
    if (held == m_reads.constEnd() ? version <= 0 : version <= *held)
        return;
    m_reads.insert(threadID, version);
    announce();
}

// Takes the list whole or not at all: without an array, or with one element that is not an object,
// the previous members stay. An empty array does clear them.
void CommentStore::loadMembers(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QLatin1StringView("members"));
    if (!value.isArray())
        return;
    const QJsonArray list = value.toArray();
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue& each) { return each.isObject(); }))
        return;
    QList<CommentAuthor> members;
    for (const QJsonValue& each : list) {
        const QJsonObject member = each.toObject();
        const QString id = textOf(member, QLatin1StringView("id"));
        if (id != m_userID)
            members.append({id, textOf(member, QLatin1StringView("name")), std::nullopt});
    }
    set(m_members, members);
}

// Owners and editors may manage any thread, and others only those they began. Without the right to
// comment, the role does not help.
bool CommentStore::canManage(const QString& id) const
{
    if (!m_canComment)
        return false;
    if (m_role == u"owner" || m_role == u"editor")
        return true;
    const auto held =
        std::find_if(m_threads.cbegin(), m_threads.cend(), [&](const CommentThread& each) { return each.id == id; });
    return held != m_threads.cend() && held->author.id == m_userID;
}

QList<CommentThread> CommentStore::visible() const
{
    QList<CommentThread> shown;
    for (const CommentThread& thread : m_threads) {
        if (shows(thread))
            shown.append(thread);
    }
    return shown;
}

bool CommentStore::forMe(const CommentThread& thread) const
{
    return std::any_of(thread.messages.cbegin(), thread.messages.cend(), [&](const CommentMessage& message) {
        return !message.deleted.value_or(false)
               && (message.author.id == m_userID || (message.recipient && message.recipient->id == m_userID));
    });
}

// Another person's message counts only if it is addressed to this user or follows one of the
// user's own undeleted messages. With no recipients and messages from Ann, the user and Ann, only
// the third can make the thread unread.
bool CommentStore::unread(const CommentThread& thread) const
{
    if (thread.resolved)
        return false;
    const qint64 mark = m_reads.value(thread.id, 0);
    bool wrote = false;
    for (qsizetype i = 0; i < thread.messages.size(); ++i) {
        const CommentMessage& message = thread.messages[i];
        if (message.deleted.value_or(false))
            continue;
        if (message.author.id == m_userID) {
            wrote = true;
            continue;
        }
        const bool counts = wrote || (message.recipient && message.recipient->id == m_userID);
        // A message without a version uses its place, counted from 1 and including deleted
        // messages: the third one has 3, which is unread at mark 2 but not at mark 3.
        if (counts && message.version.value_or(i + 1) > mark)
            return true;
    }
    return false;
}

void CommentStore::markRead(const CommentThread& thread)
{
    if (!unread(thread) || !m_request)
        return;
    const auto found = m_reads.constFind(thread.id);
    // The earlier mark is kept so a failed request can restore it; nullopt means there was none,
    // and the entry is then removed instead.
    const std::optional<qint64> previous = found == m_reads.constEnd() ? std::nullopt : std::optional(*found);
    m_reads.insert(thread.id, thread.version);
    announce();
    sendRead(QPointer<CommentStore>(this), m_request, thread.id, thread.version, previous);
}

// GCC 12 cannot compile QStringLiteral or an initializer list in a coroutine body:
// literals are made with fromLatin1, objects key by key.
QCoro::Task<void> CommentStore::sendRead(QPointer<CommentStore> self, Request request, QString id, qint64 version,
                                         std::optional<qint64> before)
{
    bool ok = true;
    QJsonObject body;
    body.insert(QString::fromLatin1("id"), id);
    body.insert(QString::fromLatin1("version"), version);
    try {
        co_await request(QString::fromLatin1("comments/read"), QString::fromLatin1("POST"), body);
    } catch (...) {
        ok = false;
    }
    // Put back only a mark nothing has raised meanwhile.
    if (ok || !self || self->m_reads.value(id, -1) != version)
        co_return;
    if (before)
        self->m_reads.insert(id, *before);
    else
        self->m_reads.remove(id);
    self->announce();
}

void CommentStore::start()
{
    if (!m_canComment)
        return;
    m_activeID.reset();
    m_draftAnchor.reset();
    m_showPins = true;
    m_placing = true;
    m_error.clear();
    announce();
}

void CommentStore::stopPlacing()
{
    if (!m_placing && !m_activeID && !m_draftAnchor)
        return;
    m_placing = false;
    m_activeID.reset();
    m_draftAnchor.reset();
    announce();
}

void CommentStore::place(const CommentAnchor& anchor)
{
    if (!m_canComment)
        return;
    m_draftAnchor = anchor;
    m_activeID = kNew;
    m_error.clear();
    announce();
}

// Shifts a pin locally without sending anything; move later saves the position or drops it.
void CommentStore::setMovedAnchor(const QString& id, const CommentAnchor& anchor)
{
    const auto held = m_movedAnchors.constFind(id);
    if (held != m_movedAnchors.constEnd() && *held == anchor)
        return;
    m_movedAnchors.insert(id, anchor);
    announce();
}

void CommentStore::move(const QString& id, const CommentAnchor& anchor)
{
    // Each thread has at most one move in flight, tracked in m_savingMoves until sendMove
    // finishes.
    if (!canManage(id) || m_savingMoves.contains(id) || !m_request) {
        // The pin goes back to the thread's own anchor.
        if (m_movedAnchors.remove(id))
            announce();
        return;
    }
    m_savingMoves.insert(id);
    m_movedAnchors.insert(id, anchor);
    announce();
    const QJsonObject body{{QStringLiteral("anchor"), anchor.toJson().value_or(QJsonObject())}};
    sendMove(QPointer<CommentStore>(this), m_request, id, body);
}

// Arguments are taken by value because they must outlive the suspension, and self may be null once
// the request returns.
QCoro::Task<void> CommentStore::sendMove(QPointer<CommentStore> self, Request request, QString id, QJsonObject body)
{
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await request(QString::fromLatin1("comments/") + encoded(id), QString::fromLatin1("PATCH"), body);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    if (reply) {
        // The reply is merged before the moved anchor is removed below, so the pin passes straight
        // to its saved place instead of jumping back to the old one.
        self->takeReply(*reply);
    } else {
        self->m_error = QString::fromUtf8("Couldn’t move comment. ") + failure;
        self->m_activeID = id;
    }
    self->m_savingMoves.remove(id);
    self->m_movedAnchors.remove(id);
    self->announce();
}

void CommentStore::takeReply(const QJsonObject& reply)
{
    const QJsonValue thread = reply.value(QLatin1StringView("thread"));
    if (thread.isObject())
        receive(thread.toObject());
}

// Runs one request at a time: while busy, a further call is dropped along with its done callback.
// Moves and read marks do not pass through here.
void CommentStore::perform(const QString& path, const QString& method, const std::optional<QJsonObject>& body,
                           std::function<void(const QJsonObject&)> done)
{
    if (m_busy || !m_request)
        return;
    m_busy = true;
    m_error.clear();
    announce();
    send(QPointer<CommentStore>(this), m_request, path, method, body, std::move(done));
}

QCoro::Task<void> CommentStore::send(QPointer<CommentStore> self, Request request, QString path, QString method,
                                     std::optional<QJsonObject> body, std::function<void(const QJsonObject&)> done)
{
    std::optional<QJsonObject> reply;
    QString failure;
    try {
        reply = co_await request(path, method, body);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    if (reply) {
        // The store is already updated when done runs, but m_busy is still set, so calling perform
        // from within done does nothing.
        self->takeReply(*reply);
        if (done)
            done(*reply);
    } else {
        self->m_error = failure;
    }
    // Checked again because done may have destroyed the store.
    if (self) {
        self->m_busy = false;
        self->announce();
    }
}

namespace {

QCoro::Task<QJsonObject> throughConnection(QPointer<LiveConnection> live, QString path, QString method,
                                           std::optional<QJsonObject> body)
{
    // Thrown inside the coroutine, so it reaches the awaiting sender like any failed request.
    if (!live)
        throw BrevantError(QString::fromLatin1("Document closed."));
    if (method == u"GET")
        body.reset();
    co_return co_await live->api(std::move(path), std::move(method), std::move(body));
}

} // namespace

void attachCommentRequests(CommentStore& store, LiveConnection& connection)
{
    // The weak pointer lets the store outlive the connection; later requests then fail instead of
    // touching a destroyed object.
    store.setRequest(
        [live = QPointer<LiveConnection>(&connection)](QString path, QString method, std::optional<QJsonObject> body) {
            return throughConnection(live, std::move(path), std::move(method), std::move(body));
        });
}

} // namespace brevant::collaboration
