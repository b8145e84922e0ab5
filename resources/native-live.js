// The live replica's entry points, called by the application's live connection.
// Evaluated as written: plain globals over the replica modules.
/* global configureReplica, engineChangesJSON, engineStateJSON, nextBaseChunk, receivePiecedSnapshot,
   receiveReplicaLayers, receiveReplicaMessage, replicaAction, replicaQueue, replicaStateJSON,
   replicaCacheParts, replicaStateParts, takeSnapshotPiece */

// The request or frame as an object; text that is not JSON is refused with `sentence`.
function nativeLiveParsed(text, sentence) {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw sentence;
  }
}

function nativeLiveConfigure(text, actor) {
  configureReplica(text, actor);
  return engineStateJSON();
}

function nativeLiveReceive(text) {
  const frame = nativeLiveParsed(text, 'The live document could not be read.');
  receiveReplicaMessage(frame);
  receiveReplicaLayers(frame);
  return engineStateJSON();
}

// The same three calls answering what they changed instead of the state.
function nativeLiveConfigureChanges(text, actor) {
  configureReplica(text, actor);
  return engineChangesJSON();
}

function nativeLiveReceiveChanges(text) {
  const frame = nativeLiveParsed(text, 'The live document could not be read.');
  receiveReplicaMessage(frame);
  receiveReplicaLayers(frame);
  return engineChangesJSON();
}

// A frame the application has parsed already.
function nativeLiveReceiveFrameChanges(frame) {
  receiveReplicaMessage(frame);
  receiveReplicaLayers(frame);
  return engineChangesJSON();
}

// A snapshot's document in pieces: null to begin, then each piece an object of some of
// its nodes (anything else drops them); then the frame without its document.
function nativeLiveSnapshotPiece(piece) {
  takeSnapshotPiece(piece);
}

function nativeLiveReceivePiecedFrameChanges(frame) {
  receivePiecedSnapshot(frame);
  receiveReplicaLayers(frame);
  return engineChangesJSON();
}

function nativeLiveActionChanges(text) {
  replicaAction(nativeLiveParsed(text, 'The replica action could not be read.'));
  return engineChangesJSON();
}

function nativeLiveQueue(query) {
  return replicaQueue(query);
}

function nativeLiveState() {
  return replicaStateJSON();
}

// The state in parts around its base, the base's chunks only when it changed since
// `known`; those chunks then come from nativeLiveBaseChunk(), '' after the last.
function nativeLiveStateParts(known) {
  return replicaStateParts(known);
}

// The queue summary with the pending ids, then the same parts.
function nativeLiveCacheParts(known) {
  return replicaCacheParts(known);
}

function nativeLiveBaseChunk() {
  return nextBaseChunk();
}

function nativeLiveAction(text) {
  replicaAction(nativeLiveParsed(text, 'The replica action could not be read.'));
  return engineStateJSON();
}
