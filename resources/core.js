// The document model: the node table, its commands and its undo history.
//
// Every local change, undo and redo included, becomes one operation
// {"id", "actor", "label", "changes": [{"id", "key", "value"?}]}: a change without
// "value" removes the key, a change for an unknown id creates the node, and a node
// left without keys leaves the table. The document is the base plus the applied
// operations; while a live replica is attached, each operation also waits in
// "pending" until the server commits it. The history ("past", "future") belongs to
// the replica state, so remote changes and local undo meet in one place.
//
// After a change the application reads only what changed (engineChangesJSON): the
// nodes touched since its last read and the state keys that differ. Many nodes are
// read in pieces, so no text of a whole large document is made for it. The texts of
// chunks of nodes are kept, so the whole document is joined from a few new texts when
// a caller asks for the whole state.
//
// The live replica's base (sync.js) and the document share the node objects that
// both hold: a shared node is copied when the document changes it, and the base
// copies its own before a remote change.

const coreState = {
  actor: '',
  serial: 0,
  // The server revision the base document stands at; each queued operation names the
  // revision it was made on.
  revision: 0,
  document: new Map(),
  // The replica's base, whose nodes the document shows where they are the same
  // objects at the same ids: those are copied before a change.
  sharedBase: null,
  // Node texts are joined in chunks of consecutive nodes, each kept until one of its
  // nodes changes, so a state costs a join of a few chunk texts. Made when a whole
  // text is first asked for (none while chunks is null).
  chunkOf: null,
  chunks: null,
  pending: [],
  past: [],
  future: [],
  live: false,
  // Node ids changed since the application last read the changes; the whole document
  // when it has not read any since the document was loaded. Null when it read an
  // empty document last and every node is new (a first snapshot), which then need
  // not be listed one by one.
  touched: new Set(),
  reportWhole: true,
  // The state keys as they were last read.
  reported: null,
  // The nodes of the last report still to be read in pieces: {ids, at}, or null.
  reportQueue: null,
  // The replica operation the running command queued, reported with its changes.
  madeOperation: null,
};

const coreHistoryLimit = 500;

// Texts of queued operations and history steps, kept while the entry is unchanged, so
// that writing the state after an edit does not serialise a long history again.
const coreEntryText = new WeakMap();

// An operation's or history step's canonical text.
export function entryJSON(entry) {
  const cached = coreEntryText.get(entry);
  if (cached && cached.changes === entry.changes && cached.inverse === entry.inverse) return cached.text;
  const text = canonicalJSON(entry);
  coreEntryText.set(entry, { changes: entry.changes, inverse: entry.inverse, text });
  return text;
}

// One canonical JSON form, shared with the application: keys sorted at every
// level, compact.
export function canonicalJSON(value) {
  if (value === null || typeof value !== 'object') {
    const text = JSON.stringify(value);
    return text === undefined ? 'null' : text;
  }
  // The native writer keeps each object's own key order, which is the canonical one
  // when every level's keys already come in sorted order (as from the application);
  // otherwise a copy in sorted order is written, and where the engine's own order
  // of index-like keys ("2" before "10") would override it, the value piece by piece.
  if (sortedAtEveryLevel(value)) return JSON.stringify(value);
  const sorted = sortedCopy(value);
  return sorted === undefined ? canonicalPieces(value) : JSON.stringify(sorted);
}

function sortedAtEveryLevel(value) {
  if (Array.isArray(value)) {
    for (const element of value) {
      if (element !== null && typeof element === 'object' && !sortedAtEveryLevel(element)) return false;
    }
    return true;
  }
  let previous = null;
  for (const key of Object.keys(value)) {
    if (previous !== null && !(previous < key)) return false;
    previous = key;
    const member = value[key];
    if (member !== null && typeof member === 'object' && !sortedAtEveryLevel(member)) return false;
  }
  return true;
}

// The value with the keys of every object inserted in sorted order; undefined when an
// object would not keep that order.
function sortedCopy(value) {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) {
    const out = new Array(value.length);
    for (let i = 0; i < value.length; i++) {
      const element = sortedCopy(value[i]);
      if (element === undefined && value[i] !== undefined) return undefined;
      out[i] = element === undefined ? null : element;
    }
    return out;
  }
  const out = {};
  let previous = null;
  for (const key of Object.keys(value).sort()) {
    if (value[key] === undefined) continue;
    if (key === '__proto__') return undefined;
    const member = sortedCopy(value[key]);
    if (member === undefined) return undefined;
    out[key] = member;
    previous = key;
  }
  if (previous !== null) {
    const keys = Object.keys(out);
    for (let i = 1; i < keys.length; i++) if (!(keys[i - 1] < keys[i])) return undefined;
  }
  return out;
}

function canonicalPieces(value) {
  if (value === null || typeof value !== 'object') {
    const text = JSON.stringify(value);
    return text === undefined ? 'null' : text;
  }
  if (Array.isArray(value)) {
    let out = '[';
    for (let i = 0; i < value.length; i++) {
      if (i) out += ',';
      out += value[i] === undefined ? 'null' : canonicalPieces(value[i]);
    }
    return out + ']';
  }
  const keys = Object.keys(value).sort();
  let out = '{';
  let first = true;
  for (const key of keys) {
    if (value[key] === undefined) continue;
    if (!first) out += ',';
    first = false;
    out += JSON.stringify(key) + ':' + canonicalPieces(value[key]);
  }
  return out + '}';
}

export function clone(value) {
  // Strings are immutable and survive the round trip unchanged (lone surrogates too):
  // a painting's archive of many megabytes is not copied twice for nothing.
  if (typeof value === 'string') return value;
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function failure(sentence) {
  // Exceptions reach the user verbatim: one sentence, no stack.
  return sentence;
}

// The engine's own nodes by id, read in place: for sessions that read the whole
// document once (snapping), so that it need not be sent back in. Never changed
// through this.
export function engineNodes() {
  return coreState.document;
}

// The node table as a plain object (a copy; callers may keep it). Read back from its
// JSON text, so that ids and keys such as "__proto__" stay data.
export function documentTable() {
  return JSON.parse(documentJSON());
}

export function documentNode(id) {
  const node = coreState.document.get(id);
  return node === undefined ? undefined : clone(node);
}

const coreChunkSize = 128;

// Reports of more nodes than this are read in pieces of as many (nativeChangesPiece).
const coreReportPiece = 1024;

// A node table with its chunks of texts: the core's document, or another table kept
// the same way (the live replica's base).
export function resetChunks(table = coreState) {
  table.chunkOf = new Map();
  table.chunks = [];
  for (const id of table.document.keys()) assignChunk(id, table);
}

function assignChunk(id, table = coreState) {
  let last = table.chunks[table.chunks.length - 1];
  if (!last || last.ids.length >= coreChunkSize) {
    last = { ids: [], text: null, handed: false };
    table.chunks.push(last);
  }
  last.ids.push(id);
  changedChunk(last);
  table.chunkOf.set(id, last);
}

// A chunk whose nodes changed: its kept text, and the one handed over (sync.js), are old.
function changedChunk(chunk) {
  chunk.text = null;
  chunk.handed = false;
}

// Raised by every change of the engine's document, so readers can keep what they derive
// from it (the responsive layout's container index) until it changes.
let coreGeneration = 0;

export function documentGeneration() {
  return coreGeneration;
}

export function touchNode(id, table = coreState) {
  if (table === coreState) coreGeneration += 1;
  if (table === coreState && coreState.touched !== null) coreState.touched.add(id);
  if (table.chunks === null) return;
  const chunk = table.chunkOf.get(id);
  if (chunk) {
    changedChunk(chunk);
    if (!table.document.has(id)) {
      chunk.ids.splice(chunk.ids.indexOf(id), 1);
      table.chunkOf.delete(id);
    }
  } else if (table.document.has(id)) {
    assignChunk(id, table);
  }
}

// Nodes have no prototype, so every key ("__proto__", "constructor", …) is data.
function dataNode(values) {
  const node = Object.create(null);
  for (const key of Object.keys(values)) node[key] = values[key];
  return node;
}

// The nodes of a table just parsed from text, which nothing else holds, become nodes
// in place rather than as copies.
export function parsedNodes(table) {
  const nodes = new Map();
  for (const id of Object.keys(table)) {
    const node = table[id];
    if (!isPlainObject(node)) throw failure('The document could not be read.');
    if (!Object.keys(node).length) continue;
    Object.setPrototypeOf(node, null);
    nodes.set(id, node);
  }
  return nodes;
}

// The node of `id` in `nodes` ready to be changed in place: a copy in its place when
// `other` (a map of id to node) holds the same object, the node itself otherwise.
export function ownNode(nodes, id, other) {
  const node = nodes.get(id);
  if (node === undefined) return undefined;
  if (other !== null && other.get(id) === node) {
    const copy = dataNode(node);
    nodes.set(id, copy);
    return copy;
  }
  return node;
}

function loadTable(table) {
  const document = parsedNodes(table);
  coreState.document = document;
  coreGeneration += 1;
  coreState.sharedBase = null;
  coreState.touched = new Set();
  coreState.reportWhole = true;
  coreState.chunkOf = null;
  coreState.chunks = null;
}

// Equality of JSON values as their canonical texts compare, without writing them.
function sameValue(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  for (const key of keys) {
    if (!Object.prototype.hasOwnProperty.call(b, key) || !sameValue(a[key], b[key])) return false;
  }
  return true;
}

// Replaces the whole document, as a snapshot from the server does, with the nodes of
// the replica's base (a map of id to node, none without keys) and `overrides` in their
// place (id to node, or undefined for none). The base's nodes are taken as they are and
// stay the base's: the document copies one before changing it. Nodes equal to the ones
// shown keep their place and text, so only the differences count as changed.
export function replaceDocument(base, overrides = new Map()) {
  // Replacing a document with one much larger (a first snapshot) changes nearly every
  // node: the next read carries the whole table instead of keeping each id as changed,
  // and the chunks of its text are made again when a whole text is next asked for.
  if (coreState.document.size < (base.size + overrides.size) / 4) {
    coreState.touched = null;
    coreState.chunkOf = null;
    coreState.chunks = null;
  }
  const nodeOf = (id) => (overrides.has(id) ? overrides.get(id) : base.get(id));
  for (const id of [...coreState.document.keys()]) {
    if (nodeOf(id) !== undefined) continue;
    coreState.document.delete(id);
    touchNode(id);
  }
  const show = (id, node) => {
    if (node === undefined) return;
    const shown = coreState.document.get(id);
    if (shown !== undefined && sameValue(shown, node)) return;
    coreState.document.set(id, node);
    touchNode(id);
  };
  for (const [id, node] of base) show(id, overrides.has(id) ? overrides.get(id) : node);
  for (const [id, node] of overrides) if (!base.has(id)) show(id, node);
  coreState.sharedBase = base;
}

function validChange(change) {
  return (
    isPlainObject(change) &&
    typeof change.id === 'string' &&
    change.id !== '' &&
    typeof change.key === 'string' &&
    change.key !== ''
  );
}

// Applies changes in list order and returns the changes that undo them.
export function applyChanges(changes) {
  const inverse = [];
  for (const change of changes) {
    const { id, key } = change;
    let node = ownNode(coreState.document, id, coreState.sharedBase);
    const had = node !== undefined && Object.prototype.hasOwnProperty.call(node, key);
    inverse.push(had ? { id, key, value: node[key] } : { id, key });
    if (Object.prototype.hasOwnProperty.call(change, 'value')) {
      if (node === undefined) {
        node = Object.create(null);
        coreState.document.set(id, node);
      }
      node[key] = clone(change.value);
    } else if (had) {
      delete node[key];
      if (Object.keys(node).length === 0) coreState.document.delete(id);
    }
    touchNode(id);
  }
  inverse.reverse();
  return inverse;
}

function nextOperationID() {
  coreState.serial += 1;
  return `${coreState.actor}:${coreState.serial}`;
}

// Applies one local operation: the document changes, the replica queues it.
function commitLocal(label, changes) {
  const inverse = applyChanges(changes);
  if (coreState.live) {
    const operation = {
      id: nextOperationID(),
      actor: coreState.actor,
      label,
      base: coreState.revision,
      changes: clone(changes),
    };
    coreState.pending.push(operation);
    coreState.madeOperation = operation;
  } else {
    coreState.serial += 1;
  }
  return inverse;
}

function record(label, changes, inverse) {
  coreState.past.push({ label, changes: clone(changes), inverse });
  if (coreState.past.length > coreHistoryLimit) coreState.past.shift();
  coreState.future = [];
}

// The application's JSON reader stops at 1,024 levels and the engine state wraps each
// value in three more, so deeper values are refused before they reach the document.
const coreValueDepthLimit = 512;

function nestsTooDeeply(value) {
  const stack = [[value, 1]];
  while (stack.length) {
    const [item, depth] = stack.pop();
    if (item === null || typeof item !== 'object') continue;
    if (depth > coreValueDepthLimit) return true;
    for (const key of Object.keys(item)) stack.push([item[key], depth + 1]);
  }
  return false;
}

export const coreDeepValues = 'The change holds values nested too deeply.';

export function checkedDepth(changes) {
  for (const change of changes) {
    if (nestsTooDeeply(change.value)) throw failure(coreDeepValues);
  }
  return changes;
}

// Refuses a node table (a document being opened, a snapshot, a stored replica) whose
// values nest deeper than a change may, before anything is taken from it.
export function checkTableDepth(table) {
  for (const id of Object.keys(table)) {
    const node = table[id];
    if (node !== null && typeof node === 'object' && tableNodeNestsTooDeeply(node)) throw failure(coreDeepValues);
  }
}

// Whether a value of the node (an object) nests deeper than a change may.
export function tableNodeNestsTooDeeply(node) {
  for (const key of Object.keys(node)) {
    const value = node[key];
    if (value !== null && typeof value === 'object' && nestsTooDeeply(value)) return true;
  }
  return false;
}

// Commands that features compute from the document: type to a function answering
// {"changes", "label"}, the label being the engine's own undo title.
const coreCommandHandlers = new Map();

export function registerCommand(type, handler) {
  coreCommandHandlers.set(type, handler);
}

function commandChanges(command) {
  switch (command.type) {
    case 'add': {
      if (typeof command.id !== 'string' || command.id === '' || !isPlainObject(command.values)) {
        throw failure('The new layer could not be added.');
      }
      if (coreState.document.has(command.id)) throw failure('A layer with that id already exists.');
      return Object.keys(command.values)
        .sort()
        .map((key) => ({ id: command.id, key, value: command.values[key] }));
    }
    case 'patch': {
      if (typeof command.id !== 'string' || !isPlainObject(command.values)) {
        throw failure('The change could not be applied.');
      }
      if (!coreState.document.has(command.id)) throw failure('The layer to change no longer exists.');
      return Object.keys(command.values)
        .sort()
        .map((key) => ({ id: command.id, key, value: command.values[key] }));
    }
    case 'transaction': {
      if (!Array.isArray(command.changes) || !command.changes.every(validChange)) {
        throw failure('The change list could not be applied.');
      }
      return command.changes;
    }
    default:
      throw failure('The shared engine does not know this command.');
  }
}

// One module's additions to local edits: a function of an edit's changes, read before
// they apply, answering the further changes that belong to the same step and the same
// replica operation. Undo, redo and operations that already carry their additions (a
// replica's edit applied again) are not extended.
let coreStepExtension = null;

export function extendLocalSteps(extension) {
  coreStepExtension = extension;
}

function undo() {
  const entry = coreState.past.pop();
  if (!entry) return;
  commitLocal(`Undo ${entry.label}`, entry.inverse);
  coreState.future.push(entry);
}

function redo() {
  const entry = coreState.future.pop();
  if (!entry) return;
  entry.inverse = commitLocal(entry.label, entry.changes);
  coreState.past.push(entry);
}

// Runs one command object; returns nothing. Throws one sentence and changes
// nothing when the command is not valid. `extend` false runs a change list that already
// carries its additions.
export function runCommand(command, extend = true) {
  coreState.madeOperation = null;
  if (!isPlainObject(command)) throw failure('The command could not be read.');
  if (command.type === 'undo') return undo();
  if (command.type === 'redo') return redo();
  const handler = coreCommandHandlers.get(command.type);
  const step =
    handler === undefined
      ? { changes: commandChanges(command), label: typeof command.label === 'string' ? command.label : '' }
      : handler(command);
  let changes = checkedDepth(step.changes);
  if (changes.length === 0) return;
  if (handler === undefined && extend && coreStepExtension !== null) {
    const more = coreStepExtension(changes);
    if (more.length) changes = changes.concat(more);
  }
  record(step.label, changes, commitLocal(step.label, changes));
}

// "<id>":<node>. Not kept per node: the texts of a large document would hold more than
// the document itself, and the chunks keep what the whole text needs.
function nodeJSON(id, node) {
  return JSON.stringify(id) + ':' + canonicalJSON(node);
}

// The text of a chunk's nodes, made anew.
export function chunkNodesJSON(chunk, table) {
  const parts = [];
  for (const id of chunk.ids) parts.push(nodeJSON(id, table.document.get(id)));
  return parts.join(',');
}

function chunkJSON(chunk, table = coreState) {
  if (chunk.text === null) chunk.text = chunkNodesJSON(chunk, table);
  return chunk.text;
}

// prefix + parts joined by the separator + suffix as one flat string: the reader of a
// document's text then takes it without copying it whole first.
function joinedText(prefix, parts, separator, suffix) {
  if (!parts.length) return prefix + suffix;
  parts[0] = prefix + parts[0];
  parts[parts.length - 1] += suffix;
  return parts.join(separator);
}

// The table's text between `prefix` and `suffix`; `keep` false for a table whose chunk
// texts are kept elsewhere, so that they are made anew and not kept here.
export function documentJSON(table = coreState, prefix = '', suffix = '', keep = true) {
  if (table.chunks === null) resetChunks(table);
  const parts = [];
  for (const chunk of table.chunks) {
    const text = keep ? chunkJSON(chunk, table) : chunkNodesJSON(chunk, table);
    if (text !== '') parts.push(text);
  }
  return joinedText(prefix + '{', parts, ',', '}' + suffix);
}

// The engine state the application absorbs. "renderDocument" is left out while it
// equals "document".
export function engineStateJSON() {
  const past = coreState.past;
  const future = coreState.future;
  return (
    '{"canRedo":' +
    (future.length > 0) +
    ',"canUndo":' +
    (past.length > 0) +
    ',"document":' +
    documentJSON() +
    ',"redoLabel":' +
    JSON.stringify(future.length ? future[future.length - 1].label : '') +
    ',"undoLabel":' +
    JSON.stringify(past.length ? past[past.length - 1].label : '') +
    '}'
  );
}

function stateValues() {
  const past = coreState.past;
  const future = coreState.future;
  return {
    canRedo: future.length > 0,
    canUndo: past.length > 0,
    redoLabel: future.length ? future[future.length - 1].label : '',
    undoLabel: past.length ? past[past.length - 1].label : '',
  };
}

// The report of the nodes of `ids`, as `member` (an object of id to node) followed by
// `tail`: the nodes in place when they are few, otherwise none and "more": true, and
// nativeChangesPiece() then answers them piece by piece.
function reportNodes(member, ids, tail) {
  if (ids.length > coreReportPiece) {
    coreState.reportQueue = { ids, at: 0 };
    return '{' + member + ':{},"more":true' + tail;
  }
  const parts = ids.map((id) => nodeJSON(id, coreState.document.get(id)));
  return joinedText('{' + member + ':{', parts, ',', '}' + tail);
}

// What changed since the application last read: {"changed": id to node for the nodes
// that are there, "removed": the ids that left the table, "state": the state keys
// ("canUndo", "canRedo", "undoLabel", "redoLabel") whose value differs}. The first read
// after a document was loaded carries the whole node table as "document" and every
// state key instead. With "more": true the nodes follow in pieces. Reading resets what
// counts as changed.
export function engineChangesJSON() {
  const values = stateValues();
  const whole = coreState.reportWhole;
  const state = [];
  for (const key of Object.keys(values).sort()) {
    if (whole || coreState.reported === null || coreState.reported[key] !== values[key]) {
      state.push(JSON.stringify(key) + ':' + JSON.stringify(values[key]));
    }
  }
  // The operation a command queued on a live replica, so that the application takes it
  // from the report rather than asking the queue again.
  const made = coreState.madeOperation;
  coreState.madeOperation = null;
  const stateText = (made ? ',"operation":' + entryJSON(made) : '') + ',"state":{' + state.join(',') + '}}';
  coreState.reportQueue = null;
  let out;
  if (whole || coreState.touched === null) {
    out = reportNodes('"document"', [...coreState.document.keys()], stateText);
  } else {
    const changed = [];
    const removed = [];
    for (const id of coreState.touched) {
      if (coreState.document.has(id)) changed.push(id);
      else removed.push(JSON.stringify(id));
    }
    out = reportNodes('"changed"', changed, ',"removed":[' + removed.join(',') + ']' + stateText);
  }
  coreState.touched = new Set();
  coreState.reportWhole = false;
  coreState.reported = values;
  return out;
}

// The next piece of the last report's nodes: an object of id to node, '' once all were
// read. The pieces are read before anything else changes the document.
export function nativeChangesPiece() {
  const queue = coreState.reportQueue;
  if (queue === null) return '';
  const end = Math.min(queue.ids.length, queue.at + coreReportPiece);
  const parts = [];
  for (; queue.at < end; queue.at++) {
    const id = queue.ids[queue.at];
    const node = coreState.document.get(id);
    if (node !== undefined) parts.push(nodeJSON(id, node));
  }
  if (queue.at >= queue.ids.length) coreState.reportQueue = null;
  return '{' + parts.join(',') + '}';
}

// The next read of the changes carries the whole state again: for a reader that lost
// track of it.
export function nativeChangesReset() {
  coreState.reportWhole = true;
  coreState.reportQueue = null;
  return '{}';
}

// The replica's part of the state, for the live connection.
export function coreReplica() {
  return coreState;
}

// With `brief` it answers '{}': the bridge reads the state in its first report of the
// changes, so the whole document is not written out twice when a file opens.
export function nativeInitialize(text, actor, brief = false) {
  let table = {};
  if (typeof text === 'string' && text !== '') {
    let file;
    try {
      file = JSON.parse(text);
    } catch (error) {
      throw failure('The document could not be read.');
    }
    if (!isPlainObject(file) || !isPlainObject(file.document)) throw failure('The document could not be read.');
    table = file.document;
    checkTableDepth(table);
  }
  coreState.actor = typeof actor === 'string' ? actor : '';
  coreState.serial = 0;
  coreState.revision = 0;
  coreState.pending = [];
  coreState.past = [];
  coreState.future = [];
  coreState.live = false;
  loadTable(table);
  return brief === true ? '{}' : engineStateJSON();
}

export function nativeRead() {
  return engineStateJSON();
}

// What changed since the last read of the changes (engineChangesJSON).
export function nativeChanges() {
  return engineChangesJSON();
}

function runCommandText(text) {
  let command;
  try {
    command = JSON.parse(text);
  } catch (error) {
    throw failure('The command could not be read.');
  }
  runCommand(command);
}

export function nativeCommand(text) {
  runCommandText(text);
  return engineStateJSON();
}

// The same command, answering what it changed (engineChangesJSON) instead of the state.
export function nativeCommandChanges(text) {
  runCommandText(text);
  return engineChangesJSON();
}

// The locked layer that carries a page's background colour out to the bleed edge; the
// canvas, the pasteboard and output recognise it by "isPageBackground".
export function pageBackgroundLayer(pageID, page, fill, name) {
  const bleed = Math.max(0, Number(page.bleed) || 0);
  return {
    kind: 'rect',
    page: pageID,
    order: 0,
    name,
    isPageBackground: true,
    locked: true,
    x: -bleed,
    y: -bleed,
    width: page.width + 2 * bleed,
    height: page.height + 2 * bleed,
    fill,
  };
}
