#pragma once

#include "hosted/SharedLaunch.h"
#include "model/EditorServices.h"

#include <optional>

namespace brevant {

class DocumentSession;
class EditorModel;

// What the session cache and the window need of a document's live connection beyond
// the model's own view of it. The live connection implements it; a model whose
// connection does not is treated as having none.
class SessionConnection : public LiveLink {
public:
    // The launch the connection was opened for; none when it is not hosted.
    virtual const std::optional<SharedLaunch>& launch() const = 0;
    // Configures the replica, restores its cache and connects.
    virtual void start() = 0;
    // Marks it stopped, cancels its tasks and closes the socket (1001).
    virtual void stop() = 0;
    // A window shows (or stopped showing) the document.
    virtual void setVisible(bool visible) = 0;
    // Connected, not stopped or offline, nothing in flight and its model still there.
    virtual bool idle() const = 0;
};

// What a raster editing session offers for keeping its painting. A session that does
// not offer it is taken as holding painting that may not be saved.
class SavedPainting {
public:
    virtual ~SavedPainting() = default;
    // The painting has changes not yet written into the document.
    virtual bool imageDirty() const = 0;
    // Writes pending painting into the document now.
    virtual void flushImageChanges() = 0;
};

// The model's connection when it is a session connection.
std::shared_ptr<SessionConnection> sessionConnection(const EditorModel& model);

// Whether the engine's replica queue reads and holds nothing pending or conflicting.
bool replicaQueueClean(DocumentSession& session);

// The connection is idle and its engine queue is clean: the document may be handed
// to another place (the web editor, eviction) without losing an edit.
bool canHandoff(EditorModel& model);

// Ends editing of the document without losing work: finishes in-place text and
// writes pending raster painting into the document through its normal save.
void finishEditing(EditorModel& model);

} // namespace brevant
