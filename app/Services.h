#pragma once

namespace brevant {

// Installs the process-wide services of the features that are built: the page
// renderer's node painting, text and effects, and the text stories the editor model
// reads. The application calls it once at start, on the main thread, before it opens
// a document.
void registerServices();

} // namespace brevant
