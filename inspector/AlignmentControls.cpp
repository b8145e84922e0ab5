#include "inspector/AlignmentControls.h"

#include "canvas/PageUnits.h"

namespace brevant::AlignmentControls {

Rows rows(qsizetype units)
{
    const bool several = units >= 2;
    return {several, several, units >= 3, several};
}

GapField gapField(EditorModel& model, bool horizontal)
{
    const QJsonObject page = model.page();
    GapField field;
    field.title = horizontal ? QStringLiteral("Horizontal gap") : QStringLiteral("Vertical gap");
    field.factor = PageUnits::factor(page);
    field.suffix = PageUnits::unit(page);
    const std::optional<double> gap = model.selectionGap(horizontal);
    field.mixed = !gap;
    field.value = gap ? *gap / field.factor : 0;
    return field;
}

void setGap(EditorModel& model, bool horizontal, double shown)
{
    model.distributeSelection(horizontal, std::clamp(shown, -gapRange, gapRange) * PageUnits::factor(model.page()));
}

} // namespace brevant::AlignmentControls
