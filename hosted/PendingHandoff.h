#pragma once

namespace brevant {

class EditorModel;

// Shows the page and node that the model's pending launch names, once the document
// has content: kept while the live connection still waits for its first snapshot,
// consumed otherwise. A missing or deleted page, or a selection that is missing,
// deleted or on another page, is ignored.
void applyPendingHandoff(EditorModel& model);

} // namespace brevant
