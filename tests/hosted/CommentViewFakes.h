/*
 * Builds the JSON a comment server would send and stands in for the server itself. The builders
 * nest: person goes into message, messages into thread, threads into snapshot, so a test can
 * describe a whole state in one expression. FakeServer logs each call as it is made and starts a
 * coroutine that reads hold, failure and replies only when it wakes, so a test may still change
 * them after sending. Tests then wait on the running count of finished requests. The server must
 * outlive the calls into the closure, because the closure keeps a bare pointer to it.
 */
#pragma once
// Threads and snapshots for the comment views, and a fake server behind the store's
// request closure: each request is recorded and answered after a short wait, by the
// reply for its path, or failed with the sentence given; held requests wait until
// released.
#include "collaboration/CommentStore.h"
#include "core/BrevantError.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QTest>
#include <functional>
#include <memory>

namespace comment_test {

// An empty name falls back to the id, and the guest key is present only for guests.
inline QJsonObject person(const QString& id, const QString& name = {}, bool guest = false)
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name.isEmpty() ? id : name}};
    if (guest)
        object.insert(QStringLiteral("guest"), true);
    return object;
}

// Field order matters, since callers fill this by position: plainThread passes id, from and body
// and leaves the rest at their defaults.
struct Message {
    QString id;
    QString from;
    QString body = QStringLiteral("text");
    bool deleted = false;
    QJsonObject recipient = {};
    bool edited = false;
};

// Optional keys are left out, not written as false or empty. An edited message is stamped one
// after its creation, so created 3 gives edited 4.
inline QJsonObject message(const Message& m, double created = 1)
{
    QJsonObject object{{QStringLiteral("id"), m.id},
                       {QStringLiteral("author"), person(m.from)},
                       {QStringLiteral("body"), m.body},
                       {QStringLiteral("created"), created}};
    if (m.deleted)
        object.insert(QStringLiteral("deleted"), true);
    if (!m.recipient.isEmpty())
        object.insert(QStringLiteral("recipient"), m.recipient);
    if (m.edited)
        object.insert(QStringLiteral("edited"), created + 1);
    return object;
}

// The anchor is fixed, and created and updated stay 1 whatever times the messages carry.
inline QJsonObject thread(const QString& id, const QString& by, const QJsonArray& messages, qint64 version = 1,
                          bool resolved = false)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("anchor"), QJsonObject{{QStringLiteral("page"), QStringLiteral("p1")},
                                                   {QStringLiteral("x"), 10},
                                                   {QStringLiteral("y"), 20}}},
            {QStringLiteral("author"), person(by)},
            {QStringLiteral("created"), 1},
            {QStringLiteral("updated"), 1},
            {QStringLiteral("version"), version},
            {QStringLiteral("resolved"), resolved},
            {QStringLiteral("messages"), messages}};
}

// A thread of `count` plain messages by `by`, ids m1, m2, …
inline QJsonObject plainThread(const QString& id, const QString& by, int count, qint64 version = 1,
                               bool resolved = false)
{
    QJsonArray messages;
    // The index is also the creation time, so the third message is m3, "Message 3", created 3. A
    // count of zero gives a thread without messages.
    for (int i = 1; i <= count; ++i)
        messages.append(message({QStringLiteral("m%1").arg(i), by, QStringLiteral("Message %1").arg(i)}, i));
    return thread(id, by, messages, version, resolved);
}

inline QJsonObject snapshot(const QString& role, const QJsonArray& comments = {}, bool canComment = true,
                            const QString& me = QStringLiteral("me"))
{
    return {{QStringLiteral("type"), QStringLiteral("snapshot")},
            {QStringLiteral("role"), role},
            {QStringLiteral("commentUserID"), me},
            {QStringLiteral("canComment"), canComment},
            {QStringLiteral("comments"), comments}};
}

struct FakeServer {
    struct Sent {
        QString path, method;
        std::optional<QJsonObject> body;
    };
    QList<Sent> sent;
    // The reply per path; other paths get an empty object.
    QHash<QString, QJsonObject> replies;
    // When set, it fails the requests of every path, even those that have a reply.
    QString failure;
    bool hold = false;
    int finished = 0;
    // A request still answering when its test ends must not reach this server afterwards.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    FakeServer() = default;
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;
    // Waiting answers share the flag, so it outlives the server and tells them not to touch it.
    ~FakeServer() { *alive = false; }

    brevant::collaboration::CommentStore::Request request()
    {
        return [this](QString path, QString method, std::optional<QJsonObject> body) {
            // Logged before the wait, so a test can inspect a request while it is still held.
            sent.append({path, method, body});
            return answer(this, alive, path);
        };
    }
    // A static coroutine with parameters by value: its frame owns the flag and the path, and does
    // not depend on the closure that started it.
    static QCoro::Task<QJsonObject> answer(FakeServer* server, std::shared_ptr<bool> alive, QString path)
    {
        // Sleeps at least once, so no reply arrives within the call itself. The flag is tested
        // before hold because the server may be gone after the sleep; clearing hold lets the
        // request go at its next wake.
        do
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        while (*alive && server->hold);
        if (!*alive)
            throw brevant::BrevantError(QStringLiteral("The test server has stopped."));
        // Counted before a failure is thrown, so waitFor sees failed requests as well as answered
        // ones.
        ++server->finished;
        if (!server->failure.isEmpty())
            throw brevant::BrevantError(server->failure);
        co_return server->replies.value(path);
    }
    // The count is the total since the server was made, not the number of new answers. Events are
    // processed while waiting, and false is returned after two seconds.
    bool waitFor(int count)
    {
        return QTest::qWaitFor([&] { return finished >= count; }, 2000);
    }
    // The requests sent to a path, in order.
    QList<Sent> to(const QString& path, const QString& method = QStringLiteral("POST")) const
    {
        QList<Sent> found;
        for (const Sent& each : sent) {
            if (each.path == path && each.method == method)
                found.append(each);
        }
        return found;
    }
};

} // namespace comment_test
