/*
 * Turns one freehand stroke into a stored node. The samples become a smoothed centre line, the
 * engine builds path values from it, and the brush keys and any stencil are laid on top. Page and
 * order follow, and a single add command hands the finished values to the model, so a BrevantError
 * caught on the way leaves nothing half added.
 */
#include "brushes/VectorBrushInsertion.h"

#include "brushes/VectorBrush.h"
#include "core/BrevantError.h"
#include "core/ChangeList.h"
#include "model/EditorModel.h"
#include "vector/VectorEditing.h"

#include <QJsonObject>
#include <QLatin1StringView>

#include <algorithm>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// 1 + the largest numeric order among the current page's layers; a layer without one
// counts 0.
double nextOrder(EditorModel& model)
{
    // Starting from 0, orders 2 and 5 plus a layer without one give 6, while an empty page or one
    // with only negative orders gives 1.
    double highest = 0;
    for (const LayerItem& layer : model.layers()) {
        const QJsonValue order = layer.values.value(L1("order"));
        if (order.isDouble())
            highest = std::max(highest, order.toDouble());
    }
    return highest + 1;
}

} // namespace

void insertBrush(EditorModel& model, const QList<BrushSample>& samples, const BrushSettings& brush,
                 const std::optional<SprayStencil>& stencil)
{
    if (model.readOnly() || samples.isEmpty())
        return;
    const VectorSubpath centre = VectorBrush::centerline(samples, brush);
    QJsonObject values;
    try {
        values = model.session().vector(QJsonObject{{QStringLiteral("operation"), QStringLiteral("build")},
                                                    {QStringLiteral("parts"), VectorSubpath::json({centre})}});
        const QJsonObject keys = VectorBrush::properties(samples, brush);
        // A brush key replaces a value of the same name returned by the build.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            values.insert(it.key(), it.value());
        // The stencil is encoded against the values gathered so far, so this has to follow both
        // the build and the brush keys.
        if (stencil)
            values.insert(QStringLiteral("brushClip"), stencil->encoded(values));
    } catch (const BrevantError& error) {
        model.setErrorMessage(error.message());
        return;
    }
    values.insert(QStringLiteral("page"), model.pageID());
    values.insert(QStringLiteral("order"), nextOrder(model));
    const QString id = ChangeList::newID();
    model.command(QJsonObject{{QStringLiteral("type"), QStringLiteral("add")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("values"), values},
                              {QStringLiteral("label"), QStringLiteral("Paint vector stroke")}});
    if (!stencil)
        model.select(model.selectionUnit(id, false));
}

} // namespace brevant
