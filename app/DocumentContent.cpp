#include "app/DocumentContent.h"

#include "canvas/CanvasView.h"
#include "model/EditorModel.h"

namespace brevant {

QWidget* makeDocumentContent(EditorModel* model, std::optional<SharedLaunch> launch, QWidget* parent)
{
    Q_UNUSED(launch);
    auto* canvas = new CanvasView(parent);
    canvas->setModel(model);
    return canvas;
}

DocumentContentFeatures documentContentFeatures()
{
    // The canvas alone has no side columns.
    return DocumentContentFeatures{false};
}

} // namespace brevant
