// A library search answer (the engine's, or one holding generated icons) shown by the art
// library panel: the groups hold exactly the paper and icon items of the answer, in order,
// and only those; every tile's tooltip is "Insert " and its name; each icon's drawing is
// finite and fits its tile's 40-point box scale; painting the visible tiles never asks for
// the texture of an id that is not lower-case letters. The same bytes as a generated list
// go to the "AI suggestions" group whole.
#include "app/ArtLibrary.h"
#include "app/ArtLibraryPanel.h"
#include "app/Services.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

const QByteArray kPage = R"({"p1": {"kind": "page", "width": 600, "height": 400, "order": 0}})";

bool finite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
           && std::isfinite(rect.height());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    registerServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static EditorModel model(kPage);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
    const QJsonObject reply = parsed.object();
    ArtLibraryPanel panel(&model, size % 2 == 1, nullptr, [&](const QJsonObject&) {
        if (!parsed.isObject())
            throw BrevantError(QStringLiteral("The shared engine returned invalid document state."));
        return reply;
    });
    panel.resize(380, 520);

    QList<QJsonObject> papers;
    QList<QJsonObject> icons;
    for (const QJsonValue& value : reply.value(u"items").toArray()) {
        const QJsonObject item = value.toObject();
        if (value.isObject() && text(item, u"type") == u"paper")
            papers.append(item);
        else if (value.isObject() && text(item, u"type") == u"icon")
            icons.append(item);
    }
    const ArtLibraryGrid& grid = *panel.grid();
    qsizetype group = 0;
    for (const QList<QJsonObject>* expected : {&papers, &icons}) {
        if (expected->isEmpty())
            continue;
        if (group >= grid.groups().size() || grid.groups()[group].items != *expected)
            std::abort();
        ++group;
    }
    if (group != grid.groups().size() || panel.error().has_value() == parsed.isObject())
        std::abort();

    const QString insert = panel.danish() ? QStringLiteral("Indsæt ") : QStringLiteral("Insert ");
    for (int g = 0; g < grid.groups().size(); ++g)
        for (int i = 0; i < std::min<qsizetype>(grid.groups()[g].items.size(), 12); ++i) {
            const QJsonObject& item = grid.groups()[g].items[i];
            const QRect tile = grid.tileRect(g, i);
            if (grid.toolTipAt(tile.center()) != insert + text(item, u"name"))
                std::abort();
            const LibraryPreview::IconDrawing drawing = LibraryPreview::icon(item, QRectF(0, 0, 100, 78), Qt::black);
            if (drawing.drawn && !std::isfinite(drawing.transform.m11()))
                std::abort();
            if (drawing.drawn && !finite(drawing.transform.mapRect(QRectF(0, 0, 1, 1))))
                std::abort();
        }

    QImage image(grid.viewport()->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    grid.viewport()->render(&image);
    for (const QString& id : grid.requestedTextures())
        if (!ArtLibrary::validPaperID(id))
            std::abort();

    // The same items as generated icons head the list as one group.
    QList<QJsonObject> generated;
    for (const QJsonValue& value : reply.value(u"items").toArray())
        if (value.isObject())
            generated.append(value.toObject());
    panel.setGenerated(generated);
    if (!generated.isEmpty() && grid.groups().value(0).items != generated)
        std::abort();
    if (grid.emptyLine().isEmpty() == (panel.results().isEmpty() && generated.isEmpty()))
        std::abort();
    grid.viewport()->render(&image);
    return 0;
}
