#pragma once

class QMenu;

namespace brevant {

class EditorModel;

// The "Document View" choices placed inline in a menu: Canvas, Single Page and Facing
// Pages, the current one checked; choosing one switches the model's view.
void addDocumentViewItems(QMenu* menu, EditorModel* model);

} // namespace brevant
