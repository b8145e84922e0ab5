#pragma once
// Random edits on a live document model, and which of them the server has
// committed: each edit writes a key of its own (so its presence in a snapshot
// shows it was kept) and now and then a key every client writes (so edits meet
// in conflicts).
#include "model/DocumentSession.h"
#include "model/EditorModel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

namespace hosted_test {

class RandomEditor {
public:
    // Keys are numbered from `first`, so that a client run again on the same node
    // writes keys of its own.
    RandomEditor(brevant::EditorModel& model, int client, quint32 seed, int first = 0)
        : m_model(model), m_client(client), m_random(seed), m_serial(first)
    {
        QObject::connect(&model.session(), &brevant::DocumentSession::changed, &m_context,
                         [this](const brevant::DocumentSession::Change& change) {
                             if (change.operation)
                                 m_issued.insert(change.operation->value(QStringLiteral("id")).toString(),
                                                 *change.operation);
                         });
    }

    // The node this client's own keys go to.
    static QString nodeOf(int client) { return QStringLiteral("c%1").arg(client); }
    static QString sharedNode() { return QStringLiteral("s"); }

    void edit()
    {
        const int serial = m_serial++;
        QJsonArray changes{QJsonObject{{QStringLiteral("id"), nodeOf(m_client)},
                                       {QStringLiteral("key"), QStringLiteral("k%1").arg(serial)},
                                       {QStringLiteral("value"), int(m_random.bounded(1000000))}}};
        if (m_random.bounded(10) < 3)
            changes.append(
                QJsonObject{{QStringLiteral("id"), sharedNode()},
                            {QStringLiteral("key"), m_random.bounded(2) ? QStringLiteral("x") : QStringLiteral("y")},
                            {QStringLiteral("value"), int(m_random.bounded(1000000))}});
        m_model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                    {QStringLiteral("label"), QStringLiteral("Edit")},
                                    {QStringLiteral("changes"), changes}});
    }

    // The edits made here that have left the queue without going to review: the
    // server answered them committed. Newly found ones are returned.
    QStringList poll()
    {
        QSet<QString> waiting;
        for (const QJsonValue& id :
             m_model.session().liveQueue(QStringLiteral("ids")).value(QStringLiteral("ids")).toArray())
            waiting.insert(id.toString());
        for (const QJsonValue& entry :
             m_model.session().liveQueue(QStringLiteral("conflicts")).value(QStringLiteral("conflicts")).toArray()) {
            const QString id =
                entry.toObject().value(QStringLiteral("op")).toObject().value(QStringLiteral("id")).toString();
            waiting.insert(id);
            m_reviewed.insert(id);
        }
        QStringList found;
        for (auto it = m_issued.cbegin(); it != m_issued.cend(); ++it) {
            if (!waiting.contains(it.key()) && !m_acked.contains(it.key())) {
                m_acked.insert(it.key());
                found.append(it.key());
            }
        }
        return found;
    }

    // Every edit issued here, by id.
    const QHash<QString, QJsonObject>& issued() const { return m_issued; }
    const QSet<QString>& acked() const { return m_acked; }
    const QSet<QString>& reviewed() const { return m_reviewed; }

private:
    brevant::EditorModel& m_model;
    int m_client;
    QRandomGenerator m_random;
    int m_serial;
    QObject m_context;
    QHash<QString, QJsonObject> m_issued;
    QSet<QString> m_acked;
    QSet<QString> m_reviewed;
};

} // namespace hosted_test
