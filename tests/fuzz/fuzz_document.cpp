// A document file as the application opens it (a file given to the window) and as Home
// imports it (the node table sent to the workspace). Opening never throws: the editor's
// document equals the engine's; the import either refuses with a message or gives the
// object under "document".
#include "core/BrevantError.h"
#include "hosted/DocumentImport.h"
#include "model/EditorModel.h"

#include <QGuiApplication>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        EditorModel model(bytes);
        const QJsonObject engine = parseEngineObject(model.core().callData(QStringLiteral("nativeRead")))
                                       .value(QLatin1StringView("document"))
                                       .toObject();
        if (model.document() != engine)
            std::abort();
    }
    try {
        const QJsonObject table = DocumentImport::nodeTable(bytes);
        const QJsonValue stored = QJsonDocument::fromJson(bytes).object().value(QLatin1StringView("document"));
        if (!stored.isObject() || stored.toObject() != table)
            std::abort();
    } catch (const BrevantError& error) {
        if (error.message().isEmpty())
            std::abort();
    }
    return 0;
}
