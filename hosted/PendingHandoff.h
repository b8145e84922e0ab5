#pragma once

#include <memory>

namespace brevant {

class EditorModel;
struct SharedLaunch;

// The shared launch (page, selection, camera) that the next editor of the model's
// document opens with, kept beside the model until applyPendingHandoff takes it.
void setPendingHandoff(EditorModel& model, std::shared_ptr<const SharedLaunch> launch);
std::shared_ptr<const SharedLaunch> pendingHandoff(const EditorModel& model);

// Shows the page and node that the model's pending launch names, once the document
// has content: kept while the live connection still waits for its first snapshot,
// consumed otherwise. A missing or deleted page, or a selection that is missing,
// deleted or on another page, is ignored.
void applyPendingHandoff(EditorModel& model);

} // namespace brevant
