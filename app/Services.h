#pragma once

namespace brevant {

class DocumentHandoffRouter;
struct SharedLaunch;

// Installs the process-wide services of the features that are built: the page
// renderer's node painting, text and effects, the text stories the editor model
// reads, and the application fonts. The application calls it once at start, on the main thread, before it opens
// a document.
void registerServices();

// Ties editor windows to the hosted workspace: the signed-in account of the shared
// workspace and the session cache's visibility marks. The live connection's factories
// stay absent until that connection is built in. Called once at start, after
// registerServices().
void installEditorConnections();

// Shows the source document of a linked image: the window already showing it, else a
// new tab beside the key window (else the front window); nothing when no window can
// be made. What "Open Source" does once registerServices() has run.
void openLinkedSource(DocumentHandoffRouter& router, const SharedLaunch& launch);

} // namespace brevant
