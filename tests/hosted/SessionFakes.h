#pragma once
// Stand-ins for a document's live connection and raster session, and small documents.
#include "ForwardingEngine.h"
#include "core/BrevantError.h"
#include "hosted/SessionServices.h"
#include "model/EditorModel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace hosted_test {

class FakeSession : public brevant::SessionConnection {
public:
    // Without a launch, hosted() is false and launch() is empty, as for a document that is not
    // shared.
    explicit FakeSession(std::optional<brevant::SharedLaunch> hostedLaunch = std::nullopt)
        : opened(std::move(hostedLaunch))
    {
    }
    QString currentRole = QStringLiteral("editor");
    bool isIdle = true;
    int starts = 0;
    int stops = 0;
    // Every setVisible() argument in call order, repeats included, so a test can check the
    // sequence and not just the last state.
    QList<bool> shown;
    std::optional<QJsonObject> seed;
    std::optional<brevant::SharedLaunch> opened;

    QString role() const override { return currentRole; }
    bool hosted() const override { return opened.has_value(); }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return {}; }
    const std::optional<brevant::SharedLaunch>& launch() const override { return opened; }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void setVisible(bool visible) override { shown.append(visible); }
    bool idle() const override { return isIdle; }
};

// A hosted document's connection that knows this participant: its presence id and own
// record, the role, and the replica actions asked of it.
class PresentLink : public brevant::SessionConnection {
public:
    PresentLink()
        : opened(brevant::SharedLaunch::make(QStringLiteral("http://127.0.0.1:1/brevant/"),
                                             QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")))
    {
    }
    QString currentRole = QStringLiteral("editor");
    // Empty until a test assigns it, so peerID() starts out as it does before this participant has
    // an id.
    QString ownID;
    QJsonObject own;
    QList<QJsonObject> actions;
    QList<QJsonObject> sentPresence;
    std::optional<brevant::SharedLaunch> opened;

    QString role() const override { return currentRole; }
    bool hosted() const override { return opened.has_value(); }
    void presence(const QJsonObject& record) override { sentPresence.append(record); }
    QString peerID() const override { return ownID; }
    QJsonObject selfPeer() const override { return own; }
    void action(const QJsonObject& request) override { actions.append(request); }
    const std::optional<brevant::SharedLaunch>& launch() const override { return opened; }
    void start() override { }
    void stop() override { }
    void setVisible(bool) override { }
    bool idle() const override { return true; }
};

class FakePainting : public brevant::RasterSession, public brevant::SavedPainting {
public:
    bool dirty = false;
    int flushes = 0;
    QString id() const override { return QStringLiteral("img"); }
    bool imageOnly() const override { return true; }
    void receivePainting(const QString&) override { }
    void stepHistory(bool) override { }
    bool imageDirty() const override { return dirty; }
    void flushImageChanges() override
    {
        // Counts calls, not changes: two flushes after one edit leave flushes at 2 and dirty
        // false.
        ++flushes;
        dirty = false;
    }
};

// An engine whose replica queue reads answer the given reply text.
class QueueAnswer : public brevant_test::ForwardingEngine {
public:
    QueueAnswer(std::unique_ptr<brevant::DocumentEngine> inner, QString reply)
        : ForwardingEngine(std::move(inner)), m_reply(std::move(reply))
    {
    }
    // The argument is ignored, so a read of "ids" and one of "conflicts" get the same object.
    QJsonObject liveQueue(const QString&) override
    {
        // Comes before the parse, so a read that then throws is counted too.
        count("liveQueue");
        const QJsonDocument parsed = QJsonDocument::fromJson(m_reply.toUtf8());
        // Malformed text and valid JSON that is no object, such as [], both throw here; {} passes
        // as an empty object.
        if (!parsed.isObject())
            throw brevant::BrevantError(QStringLiteral("The shared engine returned invalid document state."));
        return parsed.object();
    }

private:
    QString m_reply;
};

// Makes the model's engine answer the replica queue read with the given reply text.
inline void answerQueue(brevant::EditorModel& model, const QString& reply)
{
    brevant_test::wrapEngine<QueueAnswer>(model.session(), reply);
}

inline void answerCleanQueue(brevant::EditorModel& model)
{
    // The reply has no "ids" or "conflicts" arrays, so code that reads those keys with toArray()
    // sees empty lists.
    answerQueue(model, QStringLiteral(R"({"pendingCount":0,"conflictCount":0})"));
}

// A document file holding the given node table.
inline QByteArray documentFile(const char* table)
{
    // A table that fails to parse raises no error: object() is then empty and the file holds
    // "document":{}.
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), QJsonDocument::fromJson(table).object()}})
        .toJson(QJsonDocument::Compact);
}

} // namespace hosted_test
