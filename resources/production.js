// production.js: the document changes of the production tools, computed from a node table
// that is never changed here. Each action answers a change list {"id", "key", "value"?}
// ([] when nothing would change) or throws one sentence. "publication.js" looks the
// entry point up when it is called, so that file still runs alone.

import { canonicalJSON, coreReplica, engineChangesJSON, engineNodes, runCommand } from './core.js';
import { productionPortableType, productionTable, productionTableEdit } from './production-tables.js';

export const productionOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
export const productionIsObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
export const productionFlag = (value) => value === true || (typeof value === 'number' && value !== 0);
export const productionText = (node, key) =>
  productionIsObject(node) && typeof node[key] === 'string' ? node[key] : '';

const productionUnreadable = 'The document could not be read.';

export function productionNode(doc, id) {
  if (typeof id !== 'string' || id === '' || !productionOwn(doc, id)) return undefined;
  const node = doc[id];
  return productionIsObject(node) ? node : undefined;
}

export function productionLiveText(node) {
  return node !== undefined && node.kind === 'text' && !productionFlag(node.deleted);
}

// A node the tools may change: not locked itself, not on a locked or deleted page, and
// inside no locked frame.
export function productionEditable(doc, node) {
  if (productionFlag(node.locked)) return false;
  const page = productionNode(doc, productionText(node, 'page'));
  if (page !== undefined && (productionFlag(page.locked) || productionFlag(page.deleted))) return false;
  const seen = new Set();
  for (let at = productionText(node, 'parentFrame'); at !== '' && !seen.has(at);) {
    seen.add(at);
    const frame = productionNode(doc, at);
    if (frame === undefined) break;
    if (productionFlag(frame.locked)) return false;
    at = productionText(frame, 'parentFrame');
  }
  return true;
}

// Canonical JSON text (keys sorted at every level, compact), as the engine stores runs:
// the writer is given every key in sorted order, which it then keeps for each object.
export function productionSortedJSON(value) {
  const keys = new Set();
  const collect = (item) => {
    if (Array.isArray(item)) item.forEach(collect);
    else if (productionIsObject(item)) {
      for (const key of Object.keys(item)) {
        keys.add(key);
        collect(item[key]);
      }
    }
  };
  collect(value);
  return JSON.stringify(value, [...keys].sort()) ?? 'null';
}

// The stored runs, or none when the node has no readable list.
export function productionStoredRuns(node) {
  const text = productionText(node, 'textRuns');
  if (text === '') return undefined;
  try {
    const runs = JSON.parse(text);
    return Array.isArray(runs) ? runs : undefined;
  } catch {
    return undefined;
  }
}

// Run positions beyond this are no positions in any text; such entries stay as they are.
const productionMaxRun = 2147483647;

// Runs after text edits. Each edit {at, removed, inserted} replaces `removed` UTF-16 units
// at `at` of the old text by `inserted` new ones; edits are sorted and do not overlap. The
// inserted text takes the style of the first character it replaces (or, for an insertion,
// of the character it is put before); a run wholly inside a replaced range goes. Entries
// that are no run are kept as they are.
export function productionShiftRuns(runs, edits) {
  const shifts = [];
  let delta = 0;
  for (const edit of edits) {
    shifts.push(delta);
    delta += edit.inserted - edit.removed;
  }
  // The last edit starting before p (binary search); -1 for none.
  const lastAt = (p) => {
    let lo = 0;
    let hi = edits.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (edits[mid].at < p) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    return found;
  };
  const mapStart = (p) => {
    const k = lastAt(p);
    if (k < 0) return p;
    const edit = edits[k];
    const moved = edit.at + shifts[k];
    if (p < edit.at + edit.removed) return moved + edit.inserted;
    return p + shifts[k] + edit.inserted - edit.removed;
  };
  const mapEnd = (p) => {
    const k = lastAt(p);
    if (k < 0) return p;
    const edit = edits[k];
    const moved = edit.at + shifts[k];
    if (p <= edit.at + edit.removed) return moved + edit.inserted;
    return p + shifts[k] + edit.inserted - edit.removed;
  };
  const result = [];
  for (const run of runs) {
    if (
      !productionIsObject(run) ||
      typeof run.start !== 'number' ||
      typeof run.length !== 'number' ||
      !(Math.abs(run.start) <= productionMaxRun) ||
      !(Math.abs(run.length) <= productionMaxRun)
    ) {
      result.push(run);
      continue;
    }
    const start = Math.max(Math.trunc(run.start), 0);
    const end = Math.trunc(run.start) + Math.trunc(run.length);
    if (!(end > start)) continue;
    const from = mapStart(start);
    const to = mapEnd(end);
    if (to > from) result.push({ ...run, start: from, length: to - from });
  }
  return result;
}

// The text and runs changes of one node after edits of its text.
function productionTextChanges(id, node, text, edits, runs = productionStoredRuns(node)) {
  if (text === node.text) return [];
  const changes = [{ id, key: 'text', value: text }];
  if (runs !== undefined && edits.length) {
    const value = productionSortedJSON(productionShiftRuns(runs, edits));
    if (value !== node.textRuns) changes.push({ id, key: 'textRuns', value });
  }
  return changes;
}

// The longest story text a replacement may make, in UTF-16 units: far beyond any story,
// short of what the engine could hold.
const productionMaxStory = 10000000;

function productionReplace(doc, options) {
  const find = options.find;
  if (typeof find !== 'string' || find === '') throw 'Enter the text to find.';
  const replacement = options.replacement === undefined ? '' : options.replacement;
  if (typeof replacement !== 'string') throw 'The replacement text could not be read.';
  const changes = [];
  for (const id of Object.keys(doc)) {
    const node = productionNode(doc, id);
    if (!productionLiveText(node) || typeof node.text !== 'string' || !productionEditable(doc, node)) continue;
    const old = node.text;
    const pieces = old.split(find);
    if (pieces.length === 1) continue;
    const hits = pieces.length - 1;
    if (old.length + hits * (replacement.length - find.length) > productionMaxStory)
      throw 'The replacement would make a story too long.';
    // Edit positions only matter to runs.
    const edits = [];
    const runs = productionStoredRuns(node);
    if (runs !== undefined) {
      for (let i = 0, at = 0; i < hits; i++) {
        at += pieces[i].length;
        edits.push({ at, removed: find.length, inserted: replacement.length });
        at += find.length;
      }
    }
    changes.push(...productionTextChanges(id, node, pieces.join(replacement), edits, runs));
  }
  return changes;
}

const productionParagraphSeparator = (c) => c === 0x0a || c === 0x0d || c === 0x2029;

// Paragraphs as the story lines find them: {start, end} of each one's text; a CR LF pair
// is one separator.
function productionParagraphs(text) {
  const list = [];
  const n = text.length;
  let at = 0;
  while (at < n) {
    let e = at;
    while (e < n && !productionParagraphSeparator(text.charCodeAt(e))) e += 1;
    list.push({ start: at, end: e });
    if (e >= n) break;
    at = text.charCodeAt(e) === 0x0d && text.charCodeAt(e + 1) === 0x0a ? e + 2 : e + 1;
  }
  return list;
}

const productionBullet = '\u2022 ';
const productionNumbered = /^[0-9]{1,9}\. /;

// The list marker a paragraph starts with: its length, or 0.
function productionMarker(text, start) {
  if (text.startsWith(productionBullet, start)) return productionBullet.length;
  const match = productionNumbered.exec(text.slice(start, start + 12));
  return match ? match[0].length : 0;
}

// The story's text with list markers made `list`; empty paragraphs are no list items.
function productionListEdits(text, list) {
  const edits = [];
  const parts = [];
  let copied = 0;
  let number = 0;
  for (const paragraph of productionParagraphs(text)) {
    if (paragraph.end === paragraph.start) continue;
    const removed = productionMarker(text, paragraph.start);
    let marker = '';
    if (list === 'bullet') marker = productionBullet;
    else if (list === 'number') marker = `${(number += 1)}. `;
    if (text.slice(paragraph.start, paragraph.start + removed) === marker) continue;
    edits.push({ at: paragraph.start, removed, inserted: marker.length });
    parts.push(text.slice(copied, paragraph.start), marker);
    copied = paragraph.start + removed;
  }
  parts.push(text.slice(copied));
  return { text: parts.join(''), edits };
}

const productionLists = new Set(['', 'bullet', 'number', 'none']);

function productionFormatStory(doc, options) {
  let id = options.id;
  let node = productionNode(doc, id);
  if (!productionLiveText(node)) throw 'Select a text story first.';
  // The story's text lives on its first frame.
  const root = productionText(node, 'textFlowRoot');
  if (root !== '' && productionLiveText(productionNode(doc, root))) {
    id = root;
    node = doc[root];
  }
  if (!productionEditable(doc, node)) throw 'Unlock the story before formatting it.';
  const changes = [];
  const grid = options.gridStep;
  if (grid !== undefined) {
    if (typeof grid !== 'number' || !Number.isFinite(grid) || grid < 0)
      throw 'The baseline spacing must be a number of 0 or more.';
    const old = typeof node.gridStep === 'number' && Number.isFinite(node.gridStep) ? node.gridStep : 0;
    if (old !== grid || (productionOwn(node, 'gridStep') && node.gridStep !== grid))
      changes.push({ id, key: 'gridStep', value: grid });
  }
  for (const key of ['keepParagraph', 'avoidWidows']) {
    const value = options[key];
    if (value === undefined) continue;
    if (typeof value !== 'boolean' && typeof value !== 'number') throw 'The paragraph settings could not be read.';
    const flag = productionFlag(value);
    if (productionFlag(node[key]) !== flag) changes.push({ id, key, value: flag });
  }
  const list = options.list === undefined ? '' : options.list;
  if (!productionLists.has(list)) throw 'This list style is not available.';
  if (list !== '' && typeof node.text === 'string') {
    const marked = productionListEdits(node.text, list);
    changes.push(...productionTextChanges(id, node, marked.text, marked.edits));
  }
  return changes;
}

const productionActions = {
  replace: productionReplace,
  formatStory: productionFormatStory,
  // Defined by production-tables.js, which the engine loads after this file.
  portableType: (doc, options) => productionPortableType(doc, options),
  table: (doc, options) => productionTable(doc, options),
  tableEdit: (doc, options) => productionTableEdit(doc, options),
  // In production-history.js, which loads after this file.
  /* global productionRestore */
  restore: (document, options) => productionRestore(document, options),
  // In production-pages.js, which loads after production-history.js.
  /* global productionPaginate */
  paginate: (document, options) => productionPaginate(document, options),
  // In production-formats.js, which loads after production-pages.js.
  /* global productionAdapt, productionSharedRows, productionSharedCopy */
  adapt: (document, options) => productionAdapt(document, options),
  sharedRows: (document) => productionSharedRows(document),
  sharedCopy: (document, options) => productionSharedCopy(document, options),
  // In production-brand.js, which loads after production-styles.js and components.js.
  /* global productionBrand */
  brand: (document, options) => productionBrand(document, options),
};

// The production request: the change list of options.action on `document`.
export function productionChanges(document, options) {
  if (!productionIsObject(document)) throw productionUnreadable;
  const action = productionIsObject(options) && typeof options.action === 'string' ? options.action : '';
  if (!productionOwn(productionActions, action)) throw 'This production action is not available.';
  return productionActions[action](document, options);
}

// ---- The engine's own document ------------------------------------------------------

// Whether a value reads the same as its copy through the application's JSON: every
// object's keys already in sorted order, as the application writes them.
function productionSortedValue(value) {
  if (value === null || typeof value !== 'object') return true;
  if (Array.isArray(value)) return value.every(productionSortedValue);
  let previous = null;
  for (const key of Object.keys(value)) {
    if (previous !== null && !(previous < key)) return false;
    previous = key;
    if (!productionSortedValue(value[key])) return false;
  }
  return true;
}

// The engine's document as a publication request reads a node table handed in by the
// application: ids in sorted order, each node's keys sorted at every level. Nodes already
// in that order are the engine's own, read in place and never changed (the requests
// compute change lists only); the few others are sorted copies. None while the
// application has not read every change yet: its table is then not this one.
export function productionEngineTable() {
  const state = coreReplica();
  if (state.reportWhole || state.touched === null || state.touched.size > 0 || state.reportQueue) return null;
  const nodes = engineNodes();
  const ids = [...nodes.keys()];
  for (let i = 1; i < ids.length; i++) {
    if (!(ids[i - 1] < ids[i])) {
      ids.sort();
      break;
    }
  }
  const table = {};
  for (const id of ids) {
    const node = nodes.get(id);
    const value = productionSortedValue(node) ? node : JSON.parse(canonicalJSON(node));
    // "__proto__" stays a node id, as it does in a table read from JSON text.
    Object.defineProperty(table, id, { value, writable: true, enumerable: true, configurable: true });
  }
  return table;
}

// A node table handed in by the application, made again from the one converted before it
// when only a few nodes changed: `ids` are the new table's ids in its order, each node
// taken from `changed` when it has one, else from `base`. The table is the one its whole
// JSON text reads back as; the nodes it shares with `base` are never changed.
export function productionPatchedTable(base, changed, ids) {
  const table = {};
  for (const id of ids) {
    const value = Object.prototype.hasOwnProperty.call(changed, id) ? changed[id] : base[id];
    Object.defineProperty(table, id, { value, writable: true, enumerable: true, configurable: true });
  }
  return table;
}

const productionNoChanges = 'Could not prepare the document changes.';

// Whether a value is what its canonical JSON text reads back as: plain objects with their
// keys in sorted order and arrays without holes, holding texts, flags, null and finite
// numbers other than -0. Such a list needs no reading back.
function productionJsonExact(value) {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value) && !Object.is(value, -0);
  if (typeof value !== 'object') return false;
  if (Array.isArray(value)) {
    if (Object.getPrototypeOf(value) !== Array.prototype) return false;
    for (let i = 0; i < value.length; i++) if (!(i in value) || !productionJsonExact(value[i])) return false;
    return true;
  }
  if (Object.getPrototypeOf(value) !== Object.prototype) return false;
  let previous = null;
  for (const key of Object.keys(value)) {
    if ((previous !== null && !(previous < key)) || key === '__proto__') return false;
    previous = key;
    if (!productionJsonExact(value[key])) return false;
  }
  return true;
}

// A publication request whose changes go straight to the document as one "transaction"
// command under `label`, as the application would send the list back: read as JSON, keys
// sorted. Answers what the command changed (engineChangesJSON), or null when the list is
// empty; throws the request's sentence, or the command's, with nothing changed.
export function nativePublicationCommand(method, table, options, label) {
  /* global BrevantPublication */
  const tools = typeof BrevantPublication === 'object' && BrevantPublication !== null ? BrevantPublication : null;
  if (tools === null || !productionOwn(tools, method) || typeof tools[method] !== 'function') throw productionNoChanges;
  const answer = tools[method](table, options);
  let changes = answer;
  if (!productionJsonExact(answer)) {
    try {
      changes = JSON.parse(canonicalJSON(answer));
    } catch {
      throw productionNoChanges;
    }
  }
  if (!Array.isArray(changes) || !changes.every(productionIsObject)) throw productionNoChanges;
  if (changes.length === 0) return null;
  runCommand({ type: 'transaction', label: typeof label === 'string' ? label : '', changes });
  return engineChangesJSON();
}
