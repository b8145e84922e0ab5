#pragma once
// How a workspace window's Home gets the covers of the workspace's documents: the
// snapshot request to the workspace's server, the asset loading of the shown pages, and
// the cover task that Home restarts.
#include "app/HomeView.h"
#include "pages/WorkspacePreviews.h"

namespace brevant {

class WorkspaceModel;

namespace WorkspaceCovers {

// GET "documents/<id>/snapshot" on the workspace's server with its token. An id that is
// not a lower-case UUID is never put in a path: it fails without a request.
WorkspacePreviews::Snapshot snapshot(WorkspaceModel& workspace);
// Loads a document's references into the local asset cache: from the cache, else
// downloaded by GET "documents/<id>/assets/<digest>" on the workspace's server with the
// token it holds when the document's first reference is asked for, and verified.
WorkspacePreviews::AssetLoader hostedAssets(WorkspaceModel& workspace);
// Makes Home's cover task a load of `previews` with the listed documents, and shows
// every change of the covers on Home.
void install(HomeView& home, WorkspacePreviews& previews);

} // namespace WorkspaceCovers
} // namespace brevant
