// The engine's command entry as the application calls it: each line of the input is one
// command text for nativeCommand, from an empty document. After every line the engine
// state reads the same through the bridge's cached reader as through a full parse, its
// "document" equals the engine's own table, and a refused command changes nothing.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

CoreBridge* bridge = nullptr;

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
    new QCoreApplication(*argc, *argv);
    bridge = new CoreBridge(std::nullopt, QStringLiteral("FUZZ"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bridge->callData(QStringLiteral("nativeInitialize"), {QString(), QStringLiteral("FUZZ")});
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
    }
    return 0;
}
