#pragma once

// Documents and stand-ins for the features around the editor model.
#include "core/CoreBridge.h"
#include "model/EditorModel.h"
#include "core/ScriptContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace brevant::test {

inline QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

inline QSet<QString> ids(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromUtf8(name));
    return set;
}

// The ids of a list's rows, in order.
inline QStringList idsOf(const QList<LayerItem>& items)
{
    QStringList ids;
    for (const LayerItem& item : items)
        ids.append(item.id);
    return ids;
}

// A document file holding the given node table.
inline QByteArray documentFile(const QJsonObject& table)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

inline QByteArray documentFile(const char* table) { return documentFile(json(table)); }

class FakeConnection : public LiveLink {
public:
    QString currentRole = QStringLiteral("connecting");
    bool isHosted = true;
    QList<QJsonObject> records;

    QString role() const override { return currentRole; }
    bool hosted() const override { return isHosted; }
    void presence(const QJsonObject& record) override { records.append(record); }
    QString peerID() const override { return ownID; }
    std::optional<QString> documentID() const override { return hostedDocument; }
    bool offline() const override { return isOffline; }
    QString ownID;
    std::optional<QString> hostedDocument;
    bool isOffline = false;
};

// Counts the local changes the model's session announces.
class LocalChangeCount {
public:
    explicit LocalChangeCount(EditorModel& model)
    {
        QObject::connect(&model.session(), &DocumentSession::changed, &m_context,
                         [this](const DocumentSession::Change& change) {
                             if (change.origin == DocumentSession::Origin::local)
                                 ++m_count;
                         });
    }
    int count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

// Downloads finish when the test says so.
class FakeAssets : public AssetStore {
public:
    QSet<QString> cached;
    QList<QString> started;
    QHash<QString, std::function<void(std::optional<QString>)>> pending;

    bool isCached(const QString& reference) const override { return cached.contains(reference); }
    void load(const QString& reference, LiveLink*, std::function<void(std::optional<QString>)> done) override
    {
        started.append(reference);
        pending.insert(reference, std::move(done));
    }
    void finish(const QString& reference, std::optional<QString> failure)
    {
        auto done = pending.take(reference);
        done(failure);
    }
};

class FakeRaster : public RasterSession {
public:
    QString nodeID;
    bool onlyImage = false;
    QStringList received;
    QList<bool> steps; // false undo, true redo

    QString id() const override { return nodeID; }
    bool imageOnly() const override { return onlyImage; }
    void receivePainting(const QString& rastrel) override { received.append(rastrel); }
    void stepHistory(bool redo) override { steps.append(redo); }
};

class FakeTextInput : public TextInput {
public:
    int finished = 0;
    QList<bool> steps;
    std::function<void()> onFinish;

    void finish() override
    {
        ++finished;
        if (onFinish)
            onFinish();
    }
    void stepHistory(bool redo) override { steps.append(redo); }
};

class FakeComments : public CommentStore {
public:
    bool allowed = true;
    int starts = 0;
    int stops = 0;

    bool canComment() const override { return allowed; }
    void start() override { ++starts; }
    void stopPlacing() override { ++stops; }
    bool placing() const override { return isPlacing; }
    bool isPlacing = false;
};

// Runs script in the model's engine context; its result as text (none after an exception).
inline std::optional<QString> engineScript(EditorModel& model, const QString& source)
{
    JSValueRef exception = nullptr;
    ScriptContext& context = model.session().bridge()->scriptContext();
    const JSValueRef value = context.evaluate(source, &exception);
    return exception ? std::nullopt : context.textOf(value);
}

// From now on the engine keeps every page command it is given; pageCommands() reads them.
// With `refusal` it refuses each of them with that sentence instead.
inline void recordPageCommands(EditorModel& model, const QString& refusal = {})
{
    // The refusal as a script string literal: the JSON text of a one-string array, unwrapped.
    const QByteArray quoted = QJsonDocument(QJsonArray{refusal}).toJson(QJsonDocument::Compact);
    const QString refuse = refusal.isEmpty()
                               ? QString()
                               : QStringLiteral("throw %1;").arg(QString::fromUtf8(quoted.mid(1, quoted.size() - 2)));
    engineScript(model, QStringLiteral("var recordedPageCommands = [];"
                                       "for (const type of ['addPage', 'resizePage']) {"
                                       "  const inner = coreCommandHandlers.get(type);"
                                       "  registerCommand(type, (command) => {"
                                       "    recordedPageCommands.push(command); %1 return inner(command); });"
                                       "}")
                            .arg(refuse));
}

inline QList<QJsonObject> pageCommands(EditorModel& model)
{
    const std::optional<QString> text = engineScript(model, QStringLiteral("JSON.stringify(recordedPageCommands)"));
    QList<QJsonObject> out;
    for (const QJsonValue& command : QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).array())
        out.append(command.toObject());
    return out;
}

// Runs a step when the scope ends (unregistering a process-wide service).
struct AtExit {
    std::function<void()> step;
    ~AtExit() { step(); }
};

} // namespace brevant::test
