// A document file as the application opens it (a file given to the window: the model,
// its layer tree and the first page drawn) and as Home imports it (the node table sent
// to the workspace). Opening never throws: the editor's document equals the engine's,
// and the layer tree lists each of the page's layers at most once and nothing else; the
// import either refuses with a message or gives the object under "document".
#include "app/Services.h"
#include "core/BrevantError.h"
#include "hosted/DocumentImport.h"
#include "core/CoreBridge.h"
#include "model/EditorModel.h"
#include "model/LayerHierarchy.h"
#include "render/PageRenderer.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

// Each layer once, and only the page's layers.
void checkTree(const QList<LayerTreeItem>& rows, const QSet<QString>& layers, QSet<QString>& seen)
{
    QList<const QList<LayerTreeItem>*> pending{&rows};
    while (!pending.isEmpty()) {
        const QList<LayerTreeItem>* level = pending.takeLast();
        for (const LayerTreeItem& row : *level) {
            if (row.layer) {
                if (seen.contains(row.layer->id) || !layers.contains(row.layer->id))
                    std::abort();
                seen.insert(row.layer->id);
            }
            if (row.children)
                pending.append(&*row.children);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    registerServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        EditorModel model(bytes);
        const QJsonObject engine = parseEngineObject(model.session().bridge()->callData(QStringLiteral("nativeRead")))
                                       .value(QLatin1StringView("document"))
                                       .toObject();
        if (model.document() != engine)
            std::abort();
        QSet<QString> layers;
        for (const LayerItem& layer : model.layers())
            layers.insert(layer.id);
        QSet<QString> seen;
        checkTree(LayerTreeItem::roots(model.layers()), layers, seen);
        // The first page, drawn small: what a window shows first, without its pixel cost.
        if (!model.pages().isEmpty()) {
            const LayerItem& page = model.pages().first();
            const QJsonObject node = model.renderDocument().value(page.id).toObject();
            const double side = std::max(node.value(QLatin1StringView("width")).toDouble(0),
                                         node.value(QLatin1StringView("height")).toDouble(0));
            const double scale = std::isfinite(side) && side > 256 ? 256 / side : 1;
            PageRenderer renderer;
            (void)renderer.composition(model.renderDocument(), page.id, scale, false);
        }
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
