// The live replica's entry points, called by the application's live connection.
// Evaluated as written: plain globals over the replica modules.
/* global configureReplica, engineChangesJSON, engineStateJSON, nextBaseChunk, receivePiecedSnapshot,
   receiveReplicaLayers, receiveReplicaMessage, replicaAction, replicaQueue, replicaStateJSON,
   replicaCacheParts, replicaStateParts, takeSnapshotPiece */

// The request or frame as an object; text that is not JSON is refused with `sentence`.
function nativeUSDParsed(text, sentence) {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw sentence;
  }
}

function nativeUSDConfigure(text, actor) {
  configureReplica(text, actor);
  return engineStateJSON();
}

function nativeUSDReceive(text) {
  const frame = nativeUSDParsed(text, 'The live document could not be read.');
  receiveReplicaMessage(frame);
  receiveReplicaLayers(frame);
  return engineStateJSON();
}

// The same three calls answering what they changed instead of the state.
function nativeUSDConfigureChanges(text, actor) {
  configureReplica(text, actor);
  return engineChangesJSON();
}

function nativeUSDReceiveChanges(text) {
  const frame = nativeUSDParsed(text, 'The live document could not be read.');
  receiveReplicaMessage(frame);
  receiveReplicaLayers(frame);
  return engineChangesJSON();
}

// A frame the application has parsed already.
function nativeUSDReceiveFrameChanges(frame) {
  receiveReplicaMessage(frame);
  receiveReplicaLayers(frame);
  return engineChangesJSON();
}

// A snapshot's document in pieces: null to begin, then each piece an object of some of
// its nodes (anything else drops them); then the frame without its document.
function nativeUSDSnapshotPiece(piece) {
  takeSnapshotPiece(piece);
}

function nativeUSDReceivePiecedFrameChanges(frame) {
  receivePiecedSnapshot(frame);
  receiveReplicaLayers(frame);
  return engineChangesJSON();
}

function nativeUSDActionChanges(text) {
  replicaAction(nativeUSDParsed(text, 'The replica action could not be read.'));
  return engineChangesJSON();
}

function nativeUSDQueue(query) {
  return replicaQueue(query);
}

function nativeUSDState() {
  return replicaStateJSON();
}

// The state in parts around its base, the base's chunks only when it changed since
// `known`; those chunks then come from nativeUSDBaseChunk(), '' after the last.
function nativeUSDStateParts(known) {
  return replicaStateParts(known);
}

// The queue summary with the pending ids, then the same parts.
function nativeUSDCacheParts(known) {
  return replicaCacheParts(known);
}

function nativeUSDBaseChunk() {
  return nextBaseChunk();
}

function nativeUSDAction(text) {
  replicaAction(nativeUSDParsed(text, 'The replica action could not be read.'));
  return engineStateJSON();
}
