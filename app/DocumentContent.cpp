#include "app/DocumentContent.h"

#include "app/EditorContent.h"

namespace brevant {

QWidget* makeDocumentContent(EditorModel* model, std::optional<SharedLaunch> launch, QWidget* parent)
{
    return new EditorContent(model, std::move(launch), parent);
}

DocumentContentFeatures documentContentFeatures()
{
    // The editor content has the layer sidebar and the inspector column.
    return DocumentContentFeatures{true};
}

} // namespace brevant
