/*
 * Stores comment threads on a document, their messages, and how far each user has read them. A
 * change to a thread opens a transaction, checks the current rows, raises the thread's version and
 * ends in finishComment, which reads the thread back and commits, so the caller gets the state
 * that was stored. The version ties the parts together: a message records the version it arrived
 * with, and raiseRead keeps a mark per user on the same scale. A whole document can be read as
 * JSON objects through commentThreads or as finished text through commentThreadsText, with the
 * same fields.
 */
#include "server/Secrets.h"
#include "server/Storage.h"

#include <QDateTime>
#include <QJsonDocument>

namespace brevant::server {

namespace {

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// A LEFT JOIN that finds no user gives a NULL name, which becomes an empty string here, while the
// id is kept.
QJsonObject person(const QVariant& id, const QVariant& name)
{
    return {{QStringLiteral("id"), id.toString()}, {QStringLiteral("name"), name.toString()}};
}

} // namespace

// Loads the messages first, grouped by thread id, then attaches them to their threads, so two
// queries are enough however many threads there are. An empty threadId selects the whole document;
// otherwise both queries get one more condition and share the same two bound values. No
// transaction is opened here, so the caller must hold one if messages and threads are to come from
// the same state.
std::optional<QJsonArray> Storage::readThreads(const QString& documentId, const QString& threadId)
{
    const bool one = !threadId.isEmpty();
    QVariantList values{documentId};
    if (one)
        values.append(threadId);
    QHash<QString, QJsonArray> messages;
    {
        auto rows = run(QStringLiteral("SELECT m.thread_id, m.id, m.author_id, a.name, m.body, m.created, m.edited, "
                                       "m.deleted, m.recipient_id, r.name, m.version FROM comment_messages m "
                                       "LEFT JOIN users a ON a.id = m.author_id LEFT JOIN users r ON "
                                       "r.id = m.recipient_id WHERE m.document_id = ?")
                            + (one ? QStringLiteral(" AND m.thread_id = ?") : QString())
                            + QStringLiteral(" ORDER BY m.thread_id, m.position"),
                        values);
        if (!rows)
            return std::nullopt;
        while (rows->next()) {
            QJsonObject message{
                {QStringLiteral("id"), rows->value(1).toString()},
                {QStringLiteral("author"), person(rows->value(2), rows->value(3))},
                {QStringLiteral("body"), rows->value(4).toString()},
                {QStringLiteral("created"), static_cast<double>(rows->value(5).toLongLong())},
                {QStringLiteral("version"), rows->value(10).toLongLong()},
            };
            // edited, deleted and recipient appear only when they apply. addComment stores 0 for
            // the first two, so a new message without a recipient carries none of the three.
            if (const qint64 edited = rows->value(6).toLongLong(); edited > 0)
                message.insert(QStringLiteral("edited"), static_cast<double>(edited));
            if (rows->value(7).toInt() != 0)
                message.insert(QStringLiteral("deleted"), true);
            if (const QString recipient = rows->value(8).toString(); !recipient.isEmpty())
                message.insert(QStringLiteral("recipient"), person(recipient, rows->value(9)));
            // The query orders by position within a thread, so appending is enough to keep the
            // messages in sequence.
            messages[rows->value(0).toString()].append(message);
        }
        if (!readToEnd(*rows))
            return std::nullopt;
    }
    auto rows =
        run(QStringLiteral("SELECT t.id, t.anchor, t.author_id, a.name, t.created, t.updated, t.version, "
                           "t.resolved FROM comment_threads t LEFT JOIN users a ON a.id = t.author_id "
                           "WHERE t.document_id = ?")
                + (one ? QStringLiteral(" AND t.id = ?") : QString()) + QStringLiteral(" ORDER BY t.created, t.id"),
            values);
    if (!rows)
        return std::nullopt;
    QJsonArray threads;
    while (rows->next()) {
        const QString id = rows->value(0).toString();
        // Anchor text that does not parse as a JSON object becomes an empty object, and a thread
        // without messages gets an empty array.
        threads.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("anchor"), QJsonDocument::fromJson(rows->value(1).toString().toUtf8()).object()},
            {QStringLiteral("author"), person(rows->value(2), rows->value(3))},
            {QStringLiteral("created"), static_cast<double>(rows->value(4).toLongLong())},
            {QStringLiteral("updated"), static_cast<double>(rows->value(5).toLongLong())},
            {QStringLiteral("version"), rows->value(6).toLongLong()},
            {QStringLiteral("resolved"), rows->value(7).toInt() != 0},
            {QStringLiteral("messages"), messages.value(id)},
        });
    }
    if (!readToEnd(*rows))
        return std::nullopt;
    return threads;
}

// Puts both reads of readThreads in one transaction; otherwise a message written between them
// could be missing from a thread already shown at its newer version.
std::optional<QJsonArray> Storage::commentThreads(const QString& documentId)
{
    if (!readTransaction())
        return std::nullopt;
    auto threads = readThreads(documentId, {});
    if (!threads) {
        m_db.rollback();
        return std::nullopt;
    }
    if (!commit())
        return std::nullopt;
    return threads;
}

// The field names and the conditions for optional fields repeat those of readThreads by hand, so a
// change to one has to be made in the other.
std::optional<QByteArray> Storage::commentThreadsText(const QString& documentId)
{
    // Written as JSON text as the rows come: a snapshot of thousands of threads builds no
    // JSON objects at all. Set-wise reads, each in an order its index gives or over few
    // rows, so that no sort of every message spills to the disk, and no join per message.
    if (!readTransaction())
        return std::nullopt;
    // Ends the read transaction for the exits below: a failed read rolls back, and a failed commit
    // gives nullopt too, although the text is complete by then.
    const auto end = [this](bool ok, QByteArray out) -> std::optional<QByteArray> {
        if (!ok) {
            m_db.rollback();
            return std::nullopt;
        }
        if (!commit())
            return std::nullopt;
        return out;
    };
    // The few people the comments name, each written once as {"id","name"}; one whose
    // account is gone is named with an empty name.
    QHash<QString, QByteArray> people;
    {
        // UNION drops duplicates, so a user who is author and recipient many times over is still
        // read once.
        auto rows = run(QStringLiteral("SELECT id, name FROM users WHERE id IN (SELECT author_id FROM "
                                       "comment_threads WHERE document_id = ? UNION SELECT author_id FROM "
                                       "comment_messages WHERE document_id = ? UNION SELECT recipient_id FROM "
                                       "comment_messages WHERE document_id = ?)"),
                        {documentId, documentId, documentId});
        if (!rows)
            return end(false, {});
        while (rows->next()) {
            const QString id = rows->value(0).toString();
            QByteArray& text = people[id];
            text += "{\"id\":";
            appendJsonString(text, id);
            text += ",\"name\":";
            appendJsonString(text, rows->value(1).toString());
            text += '}';
        }
        if (!readToEnd(*rows))
            return end(false, {});
    }
    // The prepared bytes are copied, so a known name is escaped once per person and not once per
    // message.
    const auto person = [&people](QByteArray& out, const QString& id) {
        if (const auto known = people.constFind(id); known != people.constEnd()) {
            out += *known;
            return;
        }
        out += "{\"id\":";
        appendJsonString(out, id);
        out += ",\"name\":\"\"}";
    };
    // Each thread's messages, in their order, as the text inside its "messages" array.
    QHash<QString, QByteArray> messages;
    {
        auto rows = run(QStringLiteral("SELECT thread_id, id, author_id, body, created, edited, deleted, "
                                       "recipient_id, version FROM comment_messages WHERE document_id = ? ORDER BY "
                                       "thread_id, position"),
                        {documentId});
        if (!rows)
            return end(false, {});
        QString thread;
        QByteArray* text = nullptr;
        while (rows->next()) {
            // Rows arrive grouped by thread, so the hash is searched only when the id changes. The
            // pointer stays good in between because messages gains entries only here, where the
            // pointer is set anew. Testing for a null pointer covers the first row, when there is
            // no earlier thread to compare with.
            if (const QString id = rows->value(0).toString(); !text || id != thread) {
                thread = id;
                text = &messages[id];
            }
            QByteArray& out = *text;
            // A comma goes before each message except the first of its thread, so the collected
            // text can stand between brackets as it is.
            if (!out.isEmpty())
                out += ',';
            out += "{\"id\":";
            appendJsonString(out, rows->value(1).toString());
            out += ",\"author\":";
            person(out, rows->value(2).toString());
            out += ",\"body\":";
            appendJsonString(out, rows->value(3).toString());
            out += ",\"created\":" + QByteArray::number(rows->value(4).toLongLong());
            if (const qint64 edited = rows->value(5).toLongLong(); edited > 0)
                out += ",\"edited\":" + QByteArray::number(edited);
            if (rows->value(6).toInt() != 0)
                out += ",\"deleted\":true";
            if (const QString recipient = rows->value(7).toString(); !recipient.isEmpty()) {
                out += ",\"recipient\":";
                person(out, recipient);
            }
            out += ",\"version\":" + QByteArray::number(rows->value(8).toLongLong());
            out += '}';
        }
        if (!readToEnd(*rows))
            return end(false, {});
    }
    QByteArray out;
    auto rows = run(QStringLiteral("SELECT id, anchor, author_id, created, updated, version, resolved FROM "
                                   "comment_threads WHERE document_id = ? ORDER BY created, id"),
                    {documentId});
    if (!rows)
        return end(false, {});
    out += '[';
    bool first = true;
    while (rows->next()) {
        if (!first)
            out += ',';
        first = false;
        const QString id = rows->value(0).toString();
        out += "{\"id\":";
        appendJsonString(out, id);
        // Stored as checked JSON text; a row that is not one reads as no anchor.
        const QByteArray anchor = rows->value(1).toString().toUtf8();
        out += ",\"anchor\":";
        // The text is parsed only to check it, and the stored bytes themselves go out. An anchor
        // of [1] is valid JSON but no object, so it is written as {}.
        out += QJsonDocument::fromJson(anchor).isObject() ? anchor : QByteArray("{}");
        out += ",\"author\":";
        person(out, rows->value(2).toString());
        out += ",\"created\":" + QByteArray::number(rows->value(3).toLongLong());
        out += ",\"updated\":" + QByteArray::number(rows->value(4).toLongLong());
        out += ",\"version\":" + QByteArray::number(rows->value(5).toLongLong());
        out += rows->value(6).toInt() != 0 ? ",\"resolved\":true" : ",\"resolved\":false";
        out += ",\"messages\":[";
        // For a thread without messages value() gives an empty byte array, which leaves a valid
        // empty array in the text.
        out += messages.value(id);
        out += "]}";
    }
    out += ']';
    // The outcome has to be taken while the query still exists, and the query is released before
    // end() closes the transaction.
    const bool ok = readToEnd(*rows);
    rows.reset();
    return end(ok, std::move(out));
}

// Has three outcomes: nullopt for a failed read, an empty object for a thread that does not exist,
// otherwise the thread. It begins no transaction, which lets finishComment and addComment call it
// inside theirs and see rows not yet committed.
std::optional<QJsonObject> Storage::commentThread(const QString& documentId, const QString& threadId)
{
    auto threads = readThreads(documentId, threadId);
    if (!threads)
        return std::nullopt;
    return threads->isEmpty() ? QJsonObject() : threads->first().toObject();
}

// Gives, by thread id, the version up to which the user has read, as raiseRead stored it. A thread
// the user has not marked has no entry; nullopt means the read failed.
std::optional<QJsonObject> Storage::commentReads(const QString& documentId, const QString& userId)
{
    auto rows = run(QStringLiteral("SELECT thread_id, version FROM comment_reads WHERE document_id = ? AND "
                                   "user_id = ?"),
                    {documentId, userId});
    if (!rows)
        return std::nullopt;
    QJsonObject reads;
    while (rows->next())
        reads.insert(rows->value(0).toString(), rows->value(1).toLongLong());
    if (!readToEnd(*rows))
        return std::nullopt;
    return reads;
}

// The caller must have opened the transaction, which is over on return. With ok false nothing is
// read and the change is rolled back. The thread is read before the commit, so the answer shows
// this change and not one that somebody makes right after it. A thread that is not found or a
// commit that fails also rolls back, and the caller gets a default CommentChange without a thread.
CommentChange Storage::finishComment(bool ok, const QString& documentId, const QString& threadId)
{
    CommentChange change;
    std::optional<QJsonObject> thread = ok ? commentThread(documentId, threadId) : std::nullopt;
    if (!thread || thread->isEmpty() || !commit()) {
        m_db.rollback();
        return change;
    }
    change.result = CommentChange::Result::changed;
    change.thread = *thread;
    return change;
}

// Without threadId a thread is opened with body as its first message; with one, body becomes a
// reply and anchor is not used. The order of checks matters: the repeated request comes first, so
// it is still answered when the document has reached a limit since. The text limit follows, then
// the limit on threads, or the thread's existence and its limit on messages.
CommentChange Storage::addComment(const QString& documentId, const QString& authorId, const QString& requestId,
                                  const std::optional<QString>& threadId, const QString& anchor, const QString& body,
                                  const QString& recipientId)
{
    using Result = CommentChange::Result;
    CommentChange change;
    if (!transaction())
        return change;
    // Closes the transaction for the outcomes that do not reach finishComment. repeated has to
    // read the thread and commit; if either fails it becomes failed, so repeated does not come
    // back without a thread.
    const auto end = [&](Result result, const QString& thread = {}) {
        if (result == Result::repeated) {
            if (auto found = commentThread(documentId, thread); found && !found->isEmpty() && commit()) {
                change.result = result;
                change.thread = *found;
                return change;
            }
            result = Result::failed;
        }
        m_db.rollback();
        change.result = result;
        return change;
    };
    // A request sent again answers what it made the first time.
    {
        // A reply is looked up among the messages and a new thread among the threads. Document and
        // author are part of the search, so two authors may use the same request id. The answer
        // holds the thread as it is now, with messages added since the first attempt.
        auto rows = threadId ? run(QStringLiteral("SELECT thread_id FROM comment_messages WHERE document_id = ? AND "
                                                  "author_id = ? AND request_id = ?"),
                                   {documentId, authorId, requestId})
                             : run(QStringLiteral("SELECT id FROM comment_threads WHERE document_id = ? AND "
                                                  "author_id = ? AND request_id = ?"),
                                   {documentId, authorId, requestId});
        if (!rows)
            return end(Result::failed);
        if (first(*rows)) {
            const QString made = rows->value(0).toString();
            rows.reset();
            return end(Result::repeated, made);
        }
        if (!readToEnd(*rows))
            return end(Result::failed);
    }
    qint64 threads = 0, text = 0;
    {
        // COALESCE turns the NULL sum of a document without messages into 0. Adding up body_bytes
        // avoids measuring the texts again, and removeMessage sets it to 0, which gives the space
        // back to the document.
        auto rows = run(QStringLiteral("SELECT (SELECT COUNT(*) FROM comment_threads WHERE document_id = ?), "
                                       "(SELECT COALESCE(SUM(body_bytes), 0) FROM comment_messages WHERE "
                                       "document_id = ?)"),
                        {documentId, documentId});
        if (!rows || !first(*rows))
            return end(Result::failed);
        threads = rows->value(0).toLongLong();
        text = rows->value(1).toLongLong();
    }
    // Counted in UTF-8 bytes and not in characters, so an é takes 2. A total exactly at the limit
    // still passes.
    const qint64 bytes = body.toUtf8().size();
    if (text + bytes > kMaxCommentTextBytes)
        return end(Result::tooLarge);
    const qint64 time = now();
    QString thread;
    // A new thread starts at version 1 with its message at position 0. A reply to a thread at
    // version 4 that holds three messages gets version 5 and position 3.
    qint64 version = 1;
    int position = 0;
    bool ok = true;
    if (!threadId) {
        if (threads >= kMaxCommentThreads)
            return end(Result::tooMany);
        thread = randomId();
        ok = exec(QStringLiteral("INSERT INTO comment_threads (document_id, id, anchor, author_id, created, updated, "
                                 "version, resolved, request_id) VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?)"),
                  {documentId, thread, anchor, authorId, time, time, requestId});
    } else {
        thread = *threadId;
        {
            auto rows = run(QStringLiteral("SELECT t.version, (SELECT COUNT(*) FROM comment_messages m WHERE "
                                           "m.document_id = t.document_id AND m.thread_id = t.id) FROM "
                                           "comment_threads t WHERE t.document_id = ? AND t.id = ?"),
                            {documentId, thread});
            if (!rows)
                return end(Result::failed);
            // No row and no SQL error means that the thread does not exist; after an error nothing
            // is known about it, so the answer is failed.
            if (!first(*rows))
                return end(rows->error().type() == QSqlError::NoError ? Result::notFound : Result::failed);
            version = rows->value(0).toLongLong() + 1;
            position = rows->value(1).toInt();
        }
        if (position >= kMaxThreadMessages)
            return end(Result::tooMany);
        ok = exec(QStringLiteral("UPDATE comment_threads SET version = ?, updated = ? WHERE document_id = ? AND "
                                 "id = ?"),
                  {version, time, documentId, thread});
    }
    // The message is stored with the thread's new version, so comparing it with a user's read mark
    // tells whether it arrived after that mark. The size goes in beside the text for the sum taken
    // above.
    ok = ok
         && exec(
             QStringLiteral("INSERT INTO comment_messages (document_id, thread_id, id, position, author_id, body, "
                            "body_bytes, created, edited, deleted, recipient_id, version, request_id) VALUES "
                            "(?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?)"),
             {documentId, thread, randomId(), position, authorId, body, bytes, time, recipientId, version, requestId});
    return finishComment(ok, documentId, thread);
}

// Unless managesAll is set, only the thread's author may change it. An anchor or resolved that is
// not given leaves its column alone. The version rises once per call, so changing both takes a
// thread from 4 to 5, not to 6.
CommentChange Storage::updateThread(const QString& documentId, const QString& threadId, const QString& userId,
                                    bool managesAll, const std::optional<QString>& anchor, std::optional<bool> resolved)
{
    using Result = CommentChange::Result;
    CommentChange change;
    if (!transaction())
        return change;
    // 0 stands for a change that may not go on. Versions start at 1 in addComment, so a thread
    // that was found and may be changed gives another value.
    qint64 version = 0;
    {
        auto rows = run(QStringLiteral("SELECT version, author_id FROM comment_threads WHERE document_id = ? AND "
                                       "id = ?"),
                        {documentId, threadId});
        const bool found = rows && first(*rows);
        // Stays failed only when the query itself went wrong; a row with another author or a clean
        // empty result replaces it with the exact reason.
        Result refusal = Result::failed;
        if (found && !managesAll && rows->value(1).toString() != userId)
            refusal = Result::forbidden;
        else if (!found && rows && rows->error().type() == QSqlError::NoError)
            refusal = Result::notFound;
        else if (found)
            version = rows->value(0).toLongLong();
        if (!version) {
            rows.reset();
            m_db.rollback();
            change.result = refusal;
            return change;
        }
    }
    bool ok =
        exec(QStringLiteral("UPDATE comment_threads SET version = ?, updated = ? WHERE document_id = ? AND id = ?"),
             {version + 1, now(), documentId, threadId});
    if (anchor) {
        ok = ok
             && exec(QStringLiteral("UPDATE comment_threads SET anchor = ? WHERE document_id = ? AND id = ?"),
                     {*anchor, documentId, threadId});
    }
    if (resolved) {
        ok = ok
             && exec(QStringLiteral("UPDATE comment_threads SET resolved = ? WHERE document_id = ? AND id = ?"),
                     {*resolved ? 1 : 0, documentId, threadId});
    }
    return finishComment(ok, documentId, threadId);
}

// Only the message's author may remove it, and unlike updateThread there is no exception for
// someone who manages all threads. Removing a message twice is answered with repeated and leaves
// the version alone.
CommentChange Storage::removeMessage(const QString& documentId, const QString& threadId, const QString& messageId,
                                     const QString& userId)
{
    using Result = CommentChange::Result;
    CommentChange change;
    if (!transaction())
        return change;
    qint64 version = 0;
    bool removed = false;
    {
        // The join ties the message to the given thread, so the id of a message in another thread
        // is answered with notFound.
        auto rows = run(QStringLiteral("SELECT t.version, m.author_id, m.deleted FROM comment_messages m JOIN "
                                       "comment_threads t ON t.document_id = m.document_id AND t.id = m.thread_id "
                                       "WHERE m.document_id = ? AND m.thread_id = ? AND m.id = ?"),
                        {documentId, threadId, messageId});
        const bool found = rows && first(*rows);
        Result refusal = Result::failed;
        if (found && rows->value(1).toString() != userId)
            refusal = Result::forbidden;
        else if (!found && rows && rows->error().type() == QSqlError::NoError)
            refusal = Result::notFound;
        else if (found)
            version = rows->value(0).toLongLong();
        removed = found && rows->value(2).toInt() != 0;
        // As in updateThread, version 0 means refused or failed, and the query is released before
        // the rollback.
        if (!version) {
            rows.reset();
            m_db.rollback();
            change.result = refusal;
            return change;
        }
    }
    if (removed) {
        // Removed before: the thread as it is, no new version.
        change = finishComment(true, documentId, threadId);
        // finishComment reports changed for a good commit even though nothing was written here, so
        // the result is renamed. A failure passes through as it is.
        if (change.result == Result::changed)
            change.result = Result::repeated;
        return change;
    }
    // The row is emptied and kept, because addComment takes the number of rows as the next
    // position. With positions 0, 1 and 2 and the middle message removed, the count is still 3 and
    // the next message gets 3; without the row it would get 2 a second time. The thread's version
    // rises so that readers can notice the change, while the message keeps the version it arrived
    // with.
    const bool ok = exec(QStringLiteral("UPDATE comment_threads SET version = ?, updated = ? WHERE document_id = ? AND "
                                        "id = ?"),
                         {version + 1, now(), documentId, threadId})
                    && exec(QStringLiteral("UPDATE comment_messages SET deleted = 1, body = '', body_bytes = 0 WHERE "
                                           "document_id = ? AND id = ?"),
                            {documentId, messageId});
    return finishComment(ok, documentId, threadId);
}

// Moves a user's read mark in one thread forward and does not move it back. mark receives the new
// value only after the commit and is 0 with the other results, repeated included.
CommentChange::Result Storage::raiseRead(const QString& documentId, const QString& userId, const QString& threadId,
                                         qint64 version, qint64* mark)
{
    using Result = CommentChange::Result;
    *mark = 0;
    if (!transaction())
        return Result::failed;
    qint64 held = 0, latest = 0;
    {
        // COALESCE gives 0 for a thread the user has not marked, so a missing row can only mean
        // that the thread itself is unknown.
        auto rows = run(QStringLiteral("SELECT t.version, COALESCE((SELECT r.version FROM comment_reads r WHERE "
                                       "r.document_id = t.document_id AND r.user_id = ? AND r.thread_id = t.id), 0) "
                                       "FROM comment_threads t WHERE t.document_id = ? AND t.id = ?"),
                        {userId, documentId, threadId});
        const bool found = rows && first(*rows);
        if (!found) {
            const Result result = rows && rows->error().type() == QSqlError::NoError ? Result::notFound
                                                                                     : Result::failed;
            rows.reset();
            m_db.rollback();
            return result;
        }
        latest = rows->value(0).toLongLong();
        held = rows->value(1).toLongLong();
    }
    // The wish is cut to the thread's current version, so that a mark cannot run ahead and cover
    // messages still to come. With the thread at 5 and the mark at 3, a call with 9 stores 5,
    // while a call with 2 changes nothing.
    const qint64 raised = std::min(version, latest);
    if (raised <= held) {
        // Nothing was written up to here, so the rollback only ends the transaction.
        m_db.rollback();
        return Result::repeated;
    }
    // The first mark inserts a row and later ones overwrite its version, so there is one row per
    // document, user and thread.
    if (!exec(QStringLiteral("INSERT INTO comment_reads (document_id, user_id, thread_id, version) VALUES (?, ?, ?, ?) "
                             "ON CONFLICT (document_id, user_id, thread_id) DO UPDATE SET version = excluded.version"),
              {documentId, userId, threadId, raised})
        || !commit()) {
        m_db.rollback();
        return Result::failed;
    }
    *mark = raised;
    return Result::changed;
}

} // namespace brevant::server
