#pragma once

#include <QString>

namespace brevant {

class EditorModel;

// Adds pages for a story marked "autoPaginate" whose last frame overflows: the engine's
// "paginate" request gives the pages, each a copy of the last frame's page with a frame
// linked into the chain, and as many are added as the story needs to fit (at most 20 at a
// time), as the one step "Add pages for overflowing text". Called only where this client
// changed the story's text, so that peers never add the same pages twice. Returns how many
// pages were added.
int paginateStory(EditorModel& model, const QString& story);

} // namespace brevant
