#pragma once

namespace brevant {

// Makes the live connection the one the session cache and the editor windows open:
// the cache's connector and the editor's hosted and lab connections. Main thread,
// once at start, after installEditorConnections() and before the first window.
void installLiveServices();

} // namespace brevant
