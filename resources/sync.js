// The live replica's document: the server's base, the local operations waiting on it,
// and the server's answers that move operations from the queue into the base.
//
// The shown document is always the base with the pending operations applied in queue
// order. The base changes only through the server (a snapshot, or a committed
// operation in revision order); local commands change the shown document and queue
// an operation (core.js). When the base changes under pending operations, only the
// nodes that changed are built again from the base and the queue, so a remote edit
// costs the size of the edit, not of the document.
//
// The shown document holds the base's own node objects where no pending operation
// touches them (core.js copies one before changing it), so a large base is kept once.
import {
  applyChanges,
  canonicalJSON,
  checkTableDepth,
  checkedDepth,
  chunkNodesJSON,
  clone,
  coreDeepValues,
  coreReplica,
  documentJSON,
  failure,
  ownNode,
  parsedNodes,
  replaceDocument,
  resetChunks,
  tableNodeNestsTooDeeply,
  touchNode,
} from './core.js';

const syncState = {
  // The base as a node table of the core's kind, in chunks of nodes. The application
  // keeps the chunks' texts (handBaseChunks), so the cache file is written after an
  // edit without serialising the base again, and after a remote change with the texts
  // of the chunks it changed. The version counts the changes.
  base: { document: new Map(), chunkOf: null, chunks: null },
  baseVersion: 0,
  // The base version whose chunk texts the application holds (-1: none), and the chunks
  // still to hand over ({indexes, at, version}, or null).
  handedVersion: -1,
  handing: null,
  conflicts: [],
};

function syncObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function syncRevision(value) {
  return Number.isSafeInteger(value) && value >= 0;
}

// A change list as the server and the core take it: ids and keys non-empty strings.
export function validOperationChanges(changes) {
  return (
    Array.isArray(changes) &&
    changes.every(
      (change) =>
        syncObject(change) &&
        typeof change.id === 'string' &&
        change.id !== '' &&
        typeof change.key === 'string' &&
        change.key !== '',
    )
  );
}

// Nodes have no prototype, so every key is data (as in the core).
function copyNode(node) {
  if (node === undefined) return undefined;
  const copy = Object.create(null);
  for (const key of Object.keys(node)) copy[key] = clone(node[key]);
  return copy;
}

function applyToNode(node, change) {
  if (Object.prototype.hasOwnProperty.call(change, 'value')) {
    const out = node ?? Object.create(null);
    out[change.key] = clone(change.value);
    return out;
  }
  if (node === undefined) return undefined;
  delete node[change.key];
  return Object.keys(node).length ? node : undefined;
}

function setBaseNode(id, node) {
  if (node === undefined) syncState.base.document.delete(id);
  else syncState.base.document.set(id, node);
  touchNode(id, syncState.base);
  syncState.baseVersion += 1;
}

function applyToBase(changes) {
  const base = syncState.base.document;
  for (const change of changes) {
    setBaseNode(change.id, applyToNode(ownNode(base, change.id, coreReplica().document), change));
  }
}

// Replaces the base with a node table (an object of objects) just parsed from a
// message or the cache file, whose nodes it takes in place; throws before changing
// anything when it is not one.
function loadBase(table) {
  let base;
  try {
    base = parsedNodes(table);
  } catch (error) {
    throw 'The live document could not be read.';
  }
  takeBase(base);
}

function takeBase(nodes) {
  syncState.base = { document: nodes, chunkOf: null, chunks: null };
  syncState.baseVersion += 1;
}

// A snapshot's document handed over in pieces, so that its whole text is never one
// string: the nodes of each piece as they came, and the ids whose last node is not a
// node or nests too deeply. The frame follows the last piece (receivePiecedSnapshot).
let snapshotPieces = null;

// Takes the nodes of one piece (an object of id to node, parsed from a run of the
// document's members); null begins a snapshot's pieces, anything else not an object
// drops them.
export function takeSnapshotPiece(piece) {
  if (piece === null) {
    snapshotPieces = { nodes: new Map(), bad: new Set(), deep: new Set(), reorder: false };
    return;
  }
  if (!syncObject(piece) || snapshotPieces === null) {
    snapshotPieces = null;
    return;
  }
  const gathered = snapshotPieces;
  for (const id of Object.keys(piece)) {
    const node = piece[id];
    const plain = syncObject(node);
    if (plain) Object.setPrototypeOf(node, null);
    gathered.nodes.set(id, node);
    if (plain) gathered.bad.delete(id);
    else gathered.bad.add(id);
    if (node !== null && typeof node === 'object' && tableNodeNestsTooDeeply(node)) gathered.deep.add(id);
    else gathered.deep.delete(id);
    // One parsed table lists array-index ids first, in numeric order, and has no empty
    // nodes: only then are the gathered ones put in that order.
    if (!gathered.reorder && (!plain || isArrayIndex(id) || emptyNode(node))) gathered.reorder = true;
  }
}

function isArrayIndex(id) {
  return /^(0|[1-9][0-9]*)$/.test(id) && Number(id) < 4294967295;
}

function emptyNode(node) {
  for (const key in node) return false;
  return true;
}

// The gathered nodes as parsing the whole document would have given them; throws the
// sentence of a document that is not a table of nodes.
function gatheredNodes(pieced) {
  if (pieced.bad.size) throw 'The live document could not be read.';
  if (!pieced.reorder) return pieced.nodes;
  const indexes = [];
  const nodes = new Map();
  for (const [id, node] of pieced.nodes) {
    if (isArrayIndex(id)) indexes.push(id);
    else if (!emptyNode(node)) nodes.set(id, node);
  }
  if (!indexes.length) return nodes;
  indexes.sort((a, b) => Number(a) - Number(b));
  const ordered = new Map();
  for (const id of indexes) {
    const node = pieced.nodes.get(id);
    if (!emptyNode(node)) ordered.set(id, node);
  }
  for (const [id, node] of nodes) ordered.set(id, node);
  return ordered;
}

// A snapshot frame without its "document", whose nodes came in pieces before it.
export function receivePiecedSnapshot(frame) {
  const pieced = snapshotPieces;
  snapshotPieces = null;
  if (pieced === null || !syncObject(frame) || frame.type !== 'snapshot' || 'document' in frame) {
    throw 'The live document could not be read.';
  }
  receiveSnapshot(frame, pieced);
}

// The base as JSON text, between `prefix` and `suffix`, made anew: its texts are the
// application's to keep.
export function baseDocumentJSON(prefix = '', suffix = '') {
  return documentJSON(syncState.base, prefix, suffix, false);
}

// Starts handing the texts of the base's chunks to an application that holds those of
// base version `known`: the chunks changed since, or every chunk when it holds another
// version. Answers how many chunks the base has; their indexes stay while it does.
export function handBaseChunks(known) {
  const base = syncState.base;
  if (base.chunks === null) resetChunks(base);
  const every = known !== syncState.handedVersion;
  const indexes = [];
  base.chunks.forEach((chunk, index) => {
    if (every || !chunk.handed) indexes.push(index);
  });
  syncState.handing = { indexes, at: 0, version: syncState.baseVersion };
  return base.chunks.length;
}

// The next chunk being handed over as "<index>\n<text>" (the text of its nodes, empty
// for none), '' after the last one.
export function nextBaseChunk() {
  const handing = syncState.handing;
  if (handing === null) return '';
  if (handing.at >= handing.indexes.length) {
    syncState.handedVersion = handing.version;
    syncState.handing = null;
    return '';
  }
  const index = handing.indexes[handing.at++];
  const chunk = syncState.base.chunks[index];
  chunk.handed = true;
  return index + '\n' + chunkNodesJSON(chunk, syncState.base);
}

export function baseDocumentVersion() {
  return syncState.baseVersion;
}

function touchedIDs(operations) {
  const ids = new Set();
  for (const operation of operations) for (const change of operation.changes) ids.add(change.id);
  return ids;
}

// Builds the shown nodes of `ids` again as base plus pending, writing only the keys
// that differ, so the core's node texts of everything else stay.
function rebuildNodes(ids) {
  if (!ids.size) return;
  const targets = new Map();
  for (const id of ids) {
    targets.set(id, copyNode(syncState.base.document.get(id)));
  }
  for (const operation of coreReplica().pending) {
    for (const change of operation.changes) {
      if (targets.has(change.id)) targets.set(change.id, applyToNode(targets.get(change.id), change));
    }
  }
  const changes = [];
  for (const [id, target] of targets) {
    const shown = coreReplica().document.get(id);
    if (shown !== undefined) {
      for (const key of Object.keys(shown)) {
        if (target === undefined || !Object.prototype.hasOwnProperty.call(target, key)) changes.push({ id, key });
      }
    }
    if (target === undefined) continue;
    for (const key of Object.keys(target)) {
      const has = shown !== undefined && Object.prototype.hasOwnProperty.call(shown, key);
      if (!has || canonicalJSON(shown[key]) !== canonicalJSON(target[key])) {
        changes.push({ id, key, value: target[key] });
      }
    }
  }
  if (changes.length) applyChanges(changes);
}

// The whole shown document again: base plus every pending operation, worked out aside
// and then put in place, so that only nodes that differ from the shown ones change.
export function rebuildDocument() {
  const base = syncState.base.document;
  const overrides = new Map();
  for (const operation of coreReplica().pending) {
    for (const change of operation.changes) {
      const id = change.id;
      const node = overrides.has(id) ? overrides.get(id) : copyNode(base.get(id));
      overrides.set(id, applyToNode(node, change));
    }
  }
  replaceDocument(base, overrides);
}

function pendingIndex(id) {
  return coreReplica().pending.findIndex((operation) => operation.id === id);
}

// Takes out the pending operation with the id (none when it is not queued) and builds
// its nodes again from what remains.
function withdrawPending(index) {
  const replica = coreReplica();
  const [operation] = replica.pending.splice(index, 1);
  rebuildNodes(touchedIDs([operation]));
  return operation;
}

// A snapshot's nodes when its document came in pieces (takeSnapshotPiece), else none:
// the frame itself then has no "document".
function receiveSnapshot(frame, pieced = null) {
  if ((pieced === null && !syncObject(frame.document)) || !syncRevision(frame.revision)) {
    throw 'The live document could not be read.';
  }
  if (pieced === null) checkTableDepth(frame.document);
  else if (pieced.deep.size) throw failure(coreDeepValues);
  const applied = new Set(Array.isArray(frame.applied) ? frame.applied.filter((id) => typeof id === 'string') : []);
  if (pieced === null) loadBase(frame.document);
  else takeBase(gatheredNodes(pieced));
  const replica = coreReplica();
  replica.revision = frame.revision;
  replica.pending = replica.pending.filter((operation) => !applied.has(operation.id));
  rebuildDocument();
}

function receiveCommitted(frame) {
  const replica = coreReplica();
  const index = pendingIndex(frame.id);
  const revision = frame.revision;
  if (!syncRevision(revision)) throw 'The live document could not be read.';
  if (index >= 0) {
    // Our own operation: it joins the base when it is the next revision; an older
    // revision is an answer again to an operation the base already holds.
    if (revision > replica.revision + 1) throw 'The live document missed a change and will be loaded again.';
    const operation = replica.pending[index];
    replica.pending.splice(index, 1);
    if (revision === replica.revision + 1) {
      applyToBase(operation.changes);
      replica.revision = revision;
    }
    rebuildNodes(touchedIDs([operation]));
    return;
  }
  if (revision <= replica.revision) return; // already in the base
  if (revision > replica.revision + 1) throw 'The live document missed a change and will be loaded again.';
  const operation = frame.op;
  if (!syncObject(operation) || !validOperationChanges(operation.changes)) {
    throw 'The live document could not be read.';
  }
  checkedDepth(operation.changes);
  applyToBase(operation.changes);
  replica.revision = revision;
  rebuildNodes(touchedIDs([operation]));
}

function receiveConflict(frame) {
  const index = pendingIndex(frame.id);
  if (index < 0) return;
  const operation = withdrawPending(index);
  syncState.conflicts.push({
    op: operation,
    keys: Array.isArray(frame.keys) ? clone(frame.keys) : [],
    error: 'Someone else changed this at the same time. Review the edit to apply it again or drop it.',
  });
}

function receiveRejected(frame) {
  const index = pendingIndex(frame.id);
  if (index >= 0) withdrawPending(index);
}

// One server message for the replica. Throws one sentence and changes nothing when
// the message cannot be taken in; the application then reconnects for a snapshot.
export function receiveReplicaMessage(frame) {
  if (!syncObject(frame)) throw 'The live document could not be read.';
  switch (frame.type) {
    case 'restore':
      rebuildDocument();
      return;
    case 'snapshot':
      receiveSnapshot(frame);
      return;
    case 'committed':
      receiveCommitted(frame);
      return;
    case 'conflict':
      receiveConflict(frame);
      return;
    case 'rejected':
      receiveRejected(frame);
      return;
    default:
      throw 'The shared engine does not know this live message.';
  }
}

// The retained conflicts, oldest first.
export function replicaConflicts() {
  return syncState.conflicts;
}

export function setReplicaConflicts(conflicts) {
  syncState.conflicts = conflicts;
}

export function loadReplicaBase(table) {
  loadBase(table);
}
