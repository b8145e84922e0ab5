// The replica state as the application keeps it in its cache file, the configuration
// that loads it back, the queue summaries the connection reads after every change, and
// the replica actions: the review of retained edits and the lab's layered changes.
//
// Layered composition (the lab): "versions" holds the values of shared layers by
// target ("brand", "template"), layer id and key; "provenance" maps "<node>/<key>" to
// {"local", "source": "<target>/<layer id>"}, saying where a node's value comes from.

import { canonicalJSON, checkTableDepth, clone, coreReplica, entryJSON, runCommand } from './core.js';
import {
  baseDocumentJSON,
  baseDocumentVersion,
  handBaseChunks,
  loadReplicaBase,
  rebuildDocument,
  replicaConflicts,
  setReplicaConflicts,
  validOperationChanges,
} from './sync.js';

const replicaLayers = {
  versions: Object.create(null),
  provenance: Object.create(null),
};

function replicaObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function replicaListJSON(list) {
  return '[' + list.map(entryJSON).join(',') + ']';
}

// The replica state around its "document" (the server's base; the shown document is
// the base with "pending"): the text before the base and the text after it.
function replicaStateAround() {
  const replica = coreReplica();
  return [
    '{"actor":' + JSON.stringify(replica.actor) + ',"conflicts":' + canonicalJSON(replicaConflicts()) + ',"document":',
    ',"future":' +
      replicaListJSON(replica.future) +
      ',"past":' +
      replicaListJSON(replica.past) +
      ',"pending":' +
      replicaListJSON(replica.pending) +
      ',"provenance":' +
      canonicalJSON(replicaLayers.provenance) +
      ',"revision":' +
      replica.revision +
      ',"serial":' +
      replica.serial +
      ',"versions":' +
      canonicalJSON(replicaLayers.versions) +
      '}',
  ];
}

// The whole replica state: what the cache file holds and configuration reads back.
export function replicaStateJSON() {
  const [before, after] = replicaStateAround();
  return baseDocumentJSON(before, after);
}

// The same state in parts, for a writer that keeps the texts of the base's chunks
// between writes: "<base version>\n<before>\n<after>", followed by "\n<chunk count>"
// unless `known` is the base version, in which case nativeLiveBaseChunk() then answers
// the chunks changed since `known` one by one (handBaseChunks). before + "{" + the
// chunks' texts that are not empty, joined by "," + "}" + after is replicaStateJSON()
// exactly; JSON text holds no raw line feeds. A local edit leaves the base alone, so
// its write does not carry the document across again, and a remote one carries the
// chunks it changed.
export function replicaStateParts(known) {
  const [before, after] = replicaStateAround();
  const version = baseDocumentVersion();
  const head = version + '\n' + before + '\n' + after;
  return known === version ? head : head + '\n' + handBaseChunks(known);
}

// What the live connection reads after every change: a line of the queue summary with
// the pending ids in queue order, then the state in parts (replicaStateParts).
export function replicaCacheParts(known) {
  const replica = coreReplica();
  const queue = JSON.stringify({
    actor: replica.actor,
    pendingCount: replica.pending.length,
    conflictCount: replicaConflicts().length,
    ids: replica.pending.map((operation) => operation.id),
  });
  return queue + '\n' + replicaStateParts(known);
}

const replicaUnreadable = 'The offline copy of this document could not be read.';

function replicaCount(value) {
  if (value === undefined) return 0;
  if (!Number.isSafeInteger(value) || value < 0) throw replicaUnreadable;
  return value;
}

function replicaList(value, valid) {
  if (value === undefined) return [];
  if (!Array.isArray(value) || !value.every(valid)) throw replicaUnreadable;
  return value;
}

const replicaOperation = (operation) =>
  replicaObject(operation) &&
  typeof operation.id === 'string' &&
  operation.id !== '' &&
  validOperationChanges(operation.changes);
const replicaStep = (step) =>
  replicaObject(step) && validOperationChanges(step.changes) && validOperationChanges(step.inverse);

// Reads a stored state whole before anything changes.
function readReplicaState(state) {
  if (state === null) {
    return {
      document: {},
      revision: 0,
      serial: null,
      pending: [],
      conflicts: [],
      past: [],
      future: [],
      versions: Object.create(null),
      provenance: Object.create(null),
    };
  }
  if (!replicaObject(state)) throw replicaUnreadable;
  const document = state.document === undefined ? {} : state.document;
  if (!replicaObject(document) || !Object.keys(document).every((id) => replicaObject(document[id]))) {
    throw replicaUnreadable;
  }
  const layers = (value) => {
    if (value === undefined) return Object.create(null);
    if (!replicaObject(value)) throw replicaUnreadable;
    return value;
  };
  return {
    document,
    revision: replicaCount(state.revision),
    serial: replicaCount(state.serial),
    pending: replicaList(state.pending, replicaOperation).map((operation) => ({ base: 0, ...operation })),
    conflicts: replicaList(state.conflicts, replicaObject),
    past: replicaList(state.past, replicaStep),
    future: replicaList(state.future, replicaStep),
    versions: layers(state.versions),
    provenance: layers(state.provenance),
  };
}

// Attaches the replica: the stored state (JSON text, or "" for none) and the actor of
// this run's new operations. Restored operations keep their ids and actor, so the
// server recognises one it has already committed.
export function configureReplica(text, actor) {
  let state = null;
  if (typeof text === 'string' && text !== '') {
    try {
      state = JSON.parse(text);
    } catch (error) {
      throw replicaUnreadable;
    }
  }
  const read = readReplicaState(state);
  checkTableDepth(read.document);
  const replica = coreReplica();
  replica.actor = typeof actor === 'string' ? actor : '';
  replica.live = true;
  replica.revision = read.revision;
  if (read.serial !== null) replica.serial = Math.max(replica.serial, read.serial);
  replica.pending = read.pending;
  replica.past = read.past;
  replica.future = read.future;
  setReplicaConflicts(read.conflicts);
  replicaLayers.versions = read.versions;
  replicaLayers.provenance = read.provenance;
  loadReplicaBase(read.document);
  rebuildDocument();
}

// Layer data that a lab server's snapshot carries.
export function receiveReplicaLayers(frame) {
  if (frame.type !== 'snapshot') return;
  if (replicaObject(frame.versions)) replicaLayers.versions = frame.versions;
  if (replicaObject(frame.provenance)) replicaLayers.provenance = frame.provenance;
}

export function replicaQueue(query) {
  const replica = coreReplica();
  const conflicts = replicaConflicts();
  switch (query) {
    case '':
      return JSON.stringify({
        actor: replica.actor,
        pendingCount: replica.pending.length,
        conflictCount: conflicts.length,
      });
    case 'ids':
      return JSON.stringify({ ids: replica.pending.map((operation) => operation.id) });
    case 'first':
      return replica.pending.length ? '{"operation":' + entryJSON(replica.pending[0]) + '}' : '{}';
    case 'conflicts':
      return JSON.stringify({ conflicts });
    default:
      throw 'The shared engine does not know this queue request.';
  }
}

function replicaCommit(label, changes) {
  if (changes.length) runCommand({ type: 'transaction', label, changes }, false);
}

// Drops a retained edit (the shared value stays) or applies this user's changes of it
// again as a new queued edit.
function reviewConflict(request) {
  const conflicts = replicaConflicts();
  const index = request.review;
  if (!Number.isSafeInteger(index) || index < 0 || index >= conflicts.length) {
    throw 'The edit to review is no longer waiting for review.';
  }
  const operation = conflicts[index].op;
  if (request.retry === true && replicaObject(operation) && validOperationChanges(operation.changes)) {
    replicaCommit(typeof operation.label === 'string' ? operation.label : '', operation.changes);
  }
  conflicts.splice(index, 1);
}

function layerSource(target, id) {
  return `${target}/${id}`;
}

// Changes of shared layers: each value goes to the layer and to every node key that
// inherits from it and was not overridden locally.
function changeLayers(request) {
  const changes = [];
  const writes = [];
  for (const change of request.changes) {
    if (
      !replicaObject(change) ||
      typeof change.target !== 'string' ||
      typeof change.id !== 'string' ||
      typeof change.key !== 'string' ||
      change.key === '' ||
      !Object.prototype.hasOwnProperty.call(change, 'value')
    ) {
      throw 'The layered change could not be read.';
    }
    writes.push(change);
    const source = layerSource(change.target, change.id);
    for (const path of Object.keys(replicaLayers.provenance)) {
      const record = replicaLayers.provenance[path];
      const slash = path.lastIndexOf('/');
      if (slash <= 0 || !replicaObject(record) || record.local === true || record.source !== source) continue;
      if (path.slice(slash + 1) !== change.key) continue;
      changes.push({ id: path.slice(0, slash), key: change.key, value: change.value });
    }
  }
  replicaCommit(typeof request.label === 'string' ? request.label : '', changes);
  for (const change of writes) {
    const versions = replicaLayers.versions;
    if (!replicaObject(versions[change.target])) versions[change.target] = Object.create(null);
    if (!replicaObject(versions[change.target][change.id])) versions[change.target][change.id] = Object.create(null);
    versions[change.target][change.id][change.key] = clone(change.value);
  }
}

// Returns the node's locally overridden keys to the values of the layers they come from.
function resetOverrides(request) {
  if (typeof request.id !== 'string' || !Array.isArray(request.keys)) throw 'The overrides to reset could not be read.';
  const changes = [];
  const records = [];
  for (const key of request.keys) {
    if (typeof key !== 'string' || key === '') continue;
    const record = replicaLayers.provenance[`${request.id}/${key}`];
    if (!replicaObject(record) || record.local !== true || typeof record.source !== 'string') continue;
    const slash = record.source.indexOf('/');
    const layer = replicaLayers.versions[record.source.slice(0, slash)];
    const values = replicaObject(layer) ? layer[record.source.slice(slash + 1)] : undefined;
    if (slash <= 0 || !replicaObject(values) || !Object.prototype.hasOwnProperty.call(values, key)) continue;
    changes.push({ id: request.id, key, value: values[key] });
    records.push(record);
  }
  replicaCommit('Reset overrides', changes);
  for (const record of records) record.local = false;
}

export function replicaAction(request) {
  if (!replicaObject(request)) throw 'The replica action could not be read.';
  if (Object.prototype.hasOwnProperty.call(request, 'review')) return reviewConflict(request);
  if (request.reset === true) return resetOverrides(request);
  if (Array.isArray(request.changes)) return changeLayers(request);
  throw 'The shared engine does not know this replica action.';
}
