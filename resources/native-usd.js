// The live replica's entry points, called by the application's live connection.
// Evaluated as written: plain globals over the replica modules.

function nativeUSDConfigure(text, actor) {
  configureReplica(text, actor);
  return engineStateJSON();
}

function nativeUSDReceive(text) {
  let frame;
  try {
    frame = JSON.parse(text);
  } catch (error) {
    throw 'The live document could not be read.';
  }
  receiveReplicaMessage(frame);
  receiveReplicaLayers(frame);
  return engineStateJSON();
}

function nativeUSDQueue(query) {
  return replicaQueue(query);
}

function nativeUSDState() {
  return replicaStateJSON();
}

// The state in parts around its base, the base only when it changed since `known`.
function nativeUSDStateParts(known) {
  return replicaStateParts(known);
}

function nativeUSDAction(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch (error) {
    throw 'The replica action could not be read.';
  }
  replicaAction(request);
  return engineStateJSON();
}
