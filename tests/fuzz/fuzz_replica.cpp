// What the live connection hands to the engine's replica: a frame from the server, or
// (input starting with "C") the stored replica state of the cache file. Each input starts
// from the same configured replica. A refused frame or state changes nothing, and the
// editor's document always equals the engine's.
#include "core/BrevantError.h"
#include "model/EditorModel.h"

#include <QGuiApplication>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

EditorModel* model = nullptr;
QJsonObject configured;

const char* const kDocument = R"({"format":"brevant-prototype","version":1,"document":{
  "project":{"kind":"project","title":"Fuzz"},
  "page":{"kind":"page","order":0,"width":800,"height":600},
  "box":{"kind":"rect","page":"page","x":10,"y":10,"width":200,"height":200,"order":1}}})";
const QString kActor = QStringLiteral("mac-FUZZ");

QByteArray state() { return model->core().callData(QStringLiteral("nativeUSDState")); }

void checkDocument()
{
    const QJsonObject engine = parseEngineObject(model->core().callData(QStringLiteral("nativeRead")))
                                   .value(QLatin1StringView("document"))
                                   .toObject();
    // Byte for byte: the model's state comes from the engine's change reports.
    if (model->document() != engine
        || QJsonDocument(model->document()).toJson(QJsonDocument::Compact)
               != QJsonDocument(engine).toJson(QJsonDocument::Compact))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    model = new EditorModel(QByteArray(kDocument));
    model->absorb(model->core().usdConfigure(std::nullopt, kActor), true, model->core().lastChanges());
    configured = QJsonDocument::fromJson(state()).object();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    model->absorb(model->core().usdConfigure(configured, kActor), true, model->core().lastChanges());
    // One pending edit, so that frames meet a queue to rebase, commit or refuse.
    model->patch(QJsonObject{{QStringLiteral("x"), 20}}, QStringLiteral("box"), QStringLiteral("Move"));
    const bool stored = bytes.startsWith('C');
    if (stored)
        bytes.remove(0, 1);
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
    if (!parsed.isObject())
        return 0;
    const QByteArray before = state();
    try {
        if (stored) {
            model->absorb(model->core().usdConfigure(parsed.object(), kActor), true, model->core().lastChanges());
            model->absorb(model->core().usdReceive(QJsonObject{{QStringLiteral("type"), QStringLiteral("restore")}}),
                          true, model->core().lastChanges());
        } else {
            model->absorb(model->core().usdReceive(parsed.object()), true, model->core().lastChanges());
        }
    } catch (const BrevantError& error) {
        if (error.message().isEmpty())
            std::abort();
        if (!stored && state() != before)
            std::abort(); // a refused frame changed the replica
    }
    checkDocument();
    return 0;
}
