#pragma once

namespace brevant {

// Installs the process-wide services of the features that are built: the page
// renderer's node painting, text and effects, the text stories the editor model
// reads, and the application fonts. The application calls it once at start, on the main thread, before it opens
// a document.
void registerServices();

} // namespace brevant
