/*
 * Takes a new image from request to selected layer in stages: the engine builds the layer's
 * values, their size is compared with the one asked for, and only then is the model's page
 * changed. Until that comparison has passed, a failure leaves just an error message behind. The
 * order handed to the engine comes from nextOrder, which places the layer above the rest. The
 * sides go to the engine as given; testing them with NewImage::validSide is left to the caller.
 */
#include "raster/NewImage.h"

#include "core/BrevantError.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"

#include <QJsonValue>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevant {

namespace {
const QString kFailed = QStringLiteral("Could not create image canvas.");
}

double NewImage::nextOrder(EditorModel& model)
{
    const QList<LayerItem>& layers = model.layers();
    if (layers.isEmpty())
        return 1;
    // Starting below every number lets negative orders count: orders -5 and -3 give -2. One layer
    // without a numeric order adds a 0, and the result is then at least 1.
    double highest = -std::numeric_limits<double>::infinity();
    for (const LayerItem& layer : layers) {
        const QJsonValue order = layer.values.value(QLatin1StringView("order"));
        highest = std::max(highest, order.isDouble() && std::isfinite(order.toDouble()) ? order.toDouble() : 0.0);
    }
    return highest + 1;
}

bool canCreateImageCanvas(const EditorModel& model) { return model.canCreateImageCanvas(); }

std::optional<QString> createImageCanvas(EditorModel& model, const QString& name, int width, int height)
{
    if (!canCreateImageCanvas(model))
        return std::nullopt;
    const QString pageID = model.pageID();
    const QJsonObject options{
        {QStringLiteral("pageID"), pageID},
        {QStringLiteral("name"), name},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("order"), NewImage::nextOrder(model)},
    };
    // The engine checks the page it is given against "pageID".
    QJsonObject page = model.page();
    page.insert(QStringLiteral("id"), pageID);
    QJsonObject values;
    try {
        values = model.session().imageCanvas(page, options);
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return std::nullopt;
    }
    // A node of another size than asked would open as another image.
    const QJsonValue naturalWidth = values.value(QLatin1StringView("naturalWidth"));
    const QJsonValue naturalHeight = values.value(QLatin1StringView("naturalHeight"));
    // A missing or non-numeric side fails here too. An int is exact as a double, so the plain
    // comparison is reliable.
    if (!naturalWidth.isDouble() || !naturalHeight.isDouble() || naturalWidth.toDouble() != width
        || naturalHeight.toDouble() != height) {
        model.setErrorMessage(kFailed);
        return std::nullopt;
    }

    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const auto input = model.activeTextInput())
        input->finish();
    model.cancelInteraction();
    model.setEditingImageID(std::nullopt);
    model.command({{QStringLiteral("type"), QStringLiteral("add")},
                   {QStringLiteral("id"), id},
                   {QStringLiteral("values"), values},
                   {QStringLiteral("label"), QStringLiteral("New image")}});
    // Success is read back from the document; this way out sets no message itself.
    if (!model.document().value(id).isObject())
        return std::nullopt;
    model.select(model.selectionUnit(id, false));
    model.setTool(EditorTool::select);
    model.setShowSidebar(true);
    model.setShowComponentLibrary(false);
    model.setShowInspector(true);
    model.stopFollowing();
    // Asked for last, because the zoom is aimed at the selection made above.
    Q_EMIT model.zoomRequested(EditorModel::ZoomAction{EditorModel::ZoomAction::Kind::selection, 0});
    return id;
}

} // namespace brevant
