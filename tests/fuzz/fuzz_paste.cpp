// The artwork paste as the editor runs it: the input is the clipboard text, pasted onto a
// page of a small document. A paste is one step or nothing: afterwards the editor's
// document equals the engine's, every pasted layer is new, and undo gives back the
// document from before.
#include "core/BrevantError.h"
#include "core/CoreBridge.h"
#include "model/EditorModel.h"

#include <QGuiApplication>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

EditorModel* model = nullptr;

const char* const kDocument = R"({"format":"brevant-prototype","version":1,"document":{
  "page":{"kind":"page","order":0,"width":800,"height":600},
  "frame":{"kind":"rect","isFrame":true,"page":"page","x":10,"y":10,"width":200,"height":200,"order":1},
  "inner":{"kind":"ellipse","page":"page","parentFrame":"frame","x":20,"y":20,"width":10,"height":10,"order":2}}})";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: libFuzzer leaves through exit(), and the editor
    // would otherwise be torn down after the Qt state it uses.
    new QGuiApplication(*argc, *argv);
    model = new EditorModel(QByteArray(kDocument));
    model->setPageID(QStringLiteral("page"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonObject before = model->document();
    const bool couldUndo = model->canUndo();
    model->pasteArtworkSelection(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), false);
    const QJsonObject engine = parseEngineObject(model->session().bridge()->callData(QStringLiteral("nativeRead")))
                                   .value(QLatin1StringView("document"))
                                   .toObject();
    // Byte for byte: the model's state comes from the engine's change reports.
    if (model->document() != engine
        || QJsonDocument(model->document()).toJson(QJsonDocument::Compact)
               != QJsonDocument(engine).toJson(QJsonDocument::Compact))
        std::abort();
    if (model->document() == before)
        return 0;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        if (model->document().value(it.key()) != *it)
            std::abort(); // a paste changed a layer that was there
    for (const QString& id : model->selectionIDs())
        if (before.contains(id))
            std::abort();
    model->undo();
    if (model->document() != before || model->canUndo() != couldUndo)
        std::abort();
    if (QJsonDocument(model->document()).toJson(QJsonDocument::Compact)
        != QJsonDocument(parseEngineObject(model->session().bridge()->callData(QStringLiteral("nativeRead")))
                             .value(QLatin1StringView("document"))
                             .toObject())
               .toJson(QJsonDocument::Compact))
        std::abort();
    return 0;
}
