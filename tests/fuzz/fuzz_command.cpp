// The engine's command entry as the application calls it: each line of the input is one
// command text for nativeCommand, from an empty document. After every line the engine
// state reads the same through the bridge's cached reader as through a full parse, its
// "document" equals the engine's own table, and a refused command changes nothing. The
// same lines go through an editor model (a line that is an object as its command): the
// state it holds, built from the engine's change reports, equals a full read byte for
// byte, and so do its page and layer lists those of a model given that read whole.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "model/EditorModel.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

CoreBridge* bridge = nullptr;
EditorModel* model = nullptr;
EditorModel* whole = nullptr;

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray listed(const QList<LayerItem>& items)
{
    QJsonArray out;
    for (const LayerItem& item : items)
        out.append(QJsonArray{item.id, item.values});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// The model's state against a full read of its engine.
void checkModel()
{
    const QJsonObject full = parseEngineObject(model->session().bridge()->callData(QStringLiteral("nativeRead")));
    const QJsonObject document = full.value(QLatin1StringView("document")).toObject();
    if (compact(model->document()) != compact(document))
        std::abort();
    if (model->canUndo() != full.value(QLatin1StringView("canUndo")).toBool()
        || model->canRedo() != full.value(QLatin1StringView("canRedo")).toBool()
        || model->undoLabel() != full.value(QLatin1StringView("undoLabel")).toString()
        || model->redoLabel() != full.value(QLatin1StringView("redoLabel")).toString())
        std::abort();
    whole->setDocument(document);
    whole->setPageID(model->pageID());
    if (listed(model->pages()) != listed(whole->pages()) || listed(model->layers()) != listed(whole->layers()))
        std::abort();
}

QJsonObject engineTable()
{
    JSValueRef exception = nullptr;
    ScriptContext& context = bridge->scriptContext();
    const JSValueRef value =
        context.evaluate(QStringLiteral("JSON.stringify(Object.fromEntries(coreReplica().document))"), &exception);
    const std::optional<QString> text = exception ? std::nullopt : context.textOf(value);
    if (!text)
        std::abort();
    return QJsonDocument::fromJson(text->toUtf8()).object();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Kept to the end of the process, as libFuzzer leaves through exit().
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv);
    bridge = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    model = new EditorModel(QByteArray());
    whole = new EditorModel(QByteArray());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bridge->callData(QStringLiteral("nativeInitialize"), {QString(), QStringLiteral("FUZZ")});
    model->session().bridge()->callData(QStringLiteral("nativeInitialize"), {QString(), QStringLiteral("FUZZ")});
    model->absorb(model->session().bridge()->read(), false, model->session().bridge()->lastChanges());
    EngineStateReader reader;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : input.split('\n')) {
        const QByteArray before = bridge->callData(QStringLiteral("nativeRead"));
        QByteArray reply;
        try {
            reply = bridge->callData(QStringLiteral("nativeCommand"), {QString::fromUtf8(line)});
        } catch (const BrevantError&) {
            if (bridge->callData(QStringLiteral("nativeRead")) != before)
                std::abort(); // a refused command changed the engine
            continue;
        }
        QJsonObject full;
        try {
            full = parseEngineObject(reply);
        } catch (const BrevantError&) {
            std::abort(); // the engine answered a state the application cannot read
        }
        const std::optional<QJsonObject> cached = reader.read(QString::fromUtf8(reply));
        if (cached && *cached != full)
            std::abort();
        if (full.value(QLatin1StringView("document")).toObject() != engineTable())
            std::abort();

        const QJsonDocument command = QJsonDocument::fromJson(line);
        if (command.isObject()) {
            model->command(command.object());
            model->setErrorMessage(std::nullopt);
            checkModel();
        }
    }
    return 0;
}
