// production-formats.js: a page adapted to another format as a linked family copy, and
// shared text values written into every place linked to them. Change lists
// {"id", "key", "value"?} computed from a node table that is never changed here.
//
// Shared values live in the project node's "sharedValues" (compact JSON text
// {name: value}); the places linked to them in each text node's "sharedLinks" (compact
// JSON text [{"name", "format", "start", "length", "shown", "local"}]), "shown" being the
// text last written there.

import {
  productionEditable,
  productionFlag,
  productionIsObject,
  productionNode,
  productionOwn,
  productionShiftRuns,
  productionSortedJSON,
  productionStoredRuns,
  productionText,
} from './production.js';
import { designResponsiveAction, designResponsiveRelayout } from './design.js';

const formatsNoPage = 'Choose a page to adapt.';
const formatsNoPreset = 'Choose one of the five formats.';
const formatsNoName = 'Name the shared value first.';
const formatsNoFrame = 'Choose a text frame first.';
const formatsNotFound = 'Those words are not in the chosen frame.';
const formatsLineBreaks = 'Leave line breaks outside the linked words.';
const formatsLocked = 'Unlock the frame before changing its linked text.';
const formatsNoLink = 'These words are not linked to that shared value.';

// Index = the request's "preset": [name, width, height]; a width of 0 is A5 paper.
const formatsPresets = [
  ['Story', 1080, 1920],
  ['Square', 1080, 1080],
  ['Web banner', 1920, 640],
  ['A5 flyer', 0, 0],
  ['Landscape ad', 1200, 628],
];
const formatsUnits = new Set(['mm', 'cm', 'in', 'px']);
// Keys scaled with the content when it is fitted to the new size.
const formatsScaled = ['x', 'y', 'width', 'height', 'size', 'strokeWidth', 'radius'];
const formatsStacks = new Set(['row', 'column', 'grid', 'adaptive']);

const formatsFinite = (value) => typeof value === 'number' && Number.isFinite(value);
const formatsPositive = (value) => formatsFinite(value) && value > 0;
const formatsNumber = (value) => (formatsFinite(value) ? value : 0);
const formatsRound = (value) => (Math.abs(value) < 1e12 ? Math.round(value * 1e6) / 1e6 : value);

function formatsLivePage(doc, id) {
  const page = productionNode(doc, id);
  return page !== undefined && page.kind === 'page' && !productionFlag(page.deleted) ? page : undefined;
}

// A5 in the page's own units: millimetre pages through their "unitsPerMM", pixel pages at
// 150 pixels per inch.
function formatsA5(page) {
  const unit = formatsUnits.has(page.pageUnit)
    ? page.pageUnit
    : productionText(page, 'format') !== '' && productionText(page, 'format') !== 'Custom'
      ? 'mm'
      : 'px';
  const perMM = unit === 'px' ? 150 / 25.4 : formatsPositive(page.unitsPerMM) ? page.unitsPerMM : 2;
  return [formatsRound(148 * perMM), formatsRound(210 * perMM)];
}

// {"id", "page", "preset", "responsive"}: a breakpoint of the page's family at the
// preset's size, its content scaled uniformly to fit and centred, the background
// stretched, and stacks and grids reflowed when "responsive".
export function productionAdapt(doc, options) {
  const pageID = options.page;
  const page = formatsLivePage(doc, pageID);
  if (page === undefined) throw formatsNoPage;
  const preset = options.preset;
  if (!Number.isInteger(preset) || preset < 0 || preset >= formatsPresets.length) throw formatsNoPreset;
  const id = options.id;
  if (typeof id !== 'string' || id === '') throw 'The new page could not be named.';
  if (productionOwn(doc, id)) throw 'A page with that id already exists.';
  let [formatName, width, height] = formatsPresets[preset];
  if (width === 0) [width, height] = formatsA5(page);
  // A breakpoint's family copies its source's layers.
  const sourceID = formatsLivePage(doc, productionText(page, 'rdSource')) !== undefined ? page.rdSource : pageID;
  const source = doc[sourceID];
  if (!formatsPositive(source.width) || !formatsPositive(source.height))
    throw 'The page to adapt has no size to fit from.';
  const name = `${productionText(page, 'name') || 'Page'} \u00B7 ${formatName}`;
  const changes = designResponsiveAction(doc, {
    action: 'add',
    id,
    page: pageID,
    preset: -1,
    name,
    width,
    height,
  });

  // The new nodes as the changes make them.
  const made = new Map();
  for (const change of changes) {
    if (productionOwn(doc, change.id)) continue;
    let node = made.get(change.id);
    if (node === undefined) made.set(change.id, (node = {}));
    if (productionOwn(change, 'value')) node[change.key] = change.value;
    else delete node[change.key];
  }
  const scale = Math.min(width / source.width, height / source.height);
  const dx = (width - source.width * scale) / 2;
  const dy = (height - source.height * scale) / 2;
  const bleed = Math.max(0, formatsNumber(made.get(id)?.bleed));
  // Each copy names the source layer it copies by that layer's identity.
  const originals = new Map();
  for (const layerID of Object.keys(doc)) {
    const layer = productionNode(doc, layerID);
    if (layer === undefined || layer.page !== sourceID || layer.kind === 'page') continue;
    const identity = productionText(layer, 'rdLayer') || layerID;
    if (!originals.has(identity) || !productionFlag(layer.deleted)) originals.set(identity, layer);
  }
  const fitted = new Map();
  for (const [nodeID, node] of made) {
    if (nodeID === id || node.page !== id) continue;
    const original = originals.get(node.rdLayer) ?? node;
    const values = {};
    if (productionFlag(node.isPageBackground)) {
      Object.assign(values, { x: -bleed, y: -bleed, width: width + 2 * bleed, height: height + 2 * bleed });
    } else {
      for (const key of formatsScaled) {
        if (!formatsFinite(original[key])) continue;
        const offset = key === 'x' ? dx : key === 'y' ? dy : 0;
        values[key] = formatsRound(original[key] * scale + offset);
      }
    }
    fitted.set(nodeID, values);
    Object.assign(node, values);
  }
  if (productionFlag(options.responsive)) {
    // Stacks and grids of the copy arrange their children for the new shape.
    const nodes = new Map(Object.entries(doc));
    for (const [nodeID, node] of made) nodes.set(nodeID, node);
    const roots = [];
    for (const [nodeID, node] of made) {
      if ((nodeID === id || node.page === id) && formatsStacks.has(node.rdLayout)) roots.push(nodeID);
    }
    if (roots.length) {
      for (const entry of designResponsiveRelayout(nodes, {}, roots)) {
        if (entry.id === id || !made.has(entry.id) || !productionOwn(entry, 'value')) continue;
        if (!fitted.has(entry.id)) fitted.set(entry.id, {});
        fitted.get(entry.id)[entry.key] = entry.value;
      }
    }
  }
  // The fitted geometry replaces what the family copy was given.
  const out = [];
  for (const change of changes) {
    const values = fitted.get(change.id);
    if (values !== undefined && productionOwn(values, change.key)) continue;
    out.push(change);
  }
  for (const [nodeID, values] of fitted) {
    for (const key of Object.keys(values).sort()) out.push({ id: nodeID, key, value: values[key] });
  }
  return out;
}

// --- Shared copy ------------------------------------------------------------------------

const formatsDisplays = new Set(['text', 'upper', 'month', 'day', 'dkk', 'usd']);
const formatsMonths = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

function formatsParse(text) {
  if (typeof text !== 'string' || text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// The stored shared values: name → text.
function formatsValues(doc) {
  const parsed = formatsParse(productionText(productionNode(doc, 'project'), 'sharedValues'));
  const values = new Map();
  if (productionIsObject(parsed)) {
    for (const name of Object.keys(parsed)) if (typeof parsed[name] === 'string') values.set(name, parsed[name]);
  }
  return values;
}

// The places of a text node, each read into a sound form; unreadable entries are left out.
function formatsLinks(node) {
  const parsed = formatsParse(productionText(node, 'sharedLinks'));
  if (!Array.isArray(parsed)) return [];
  const links = [];
  for (const entry of parsed) {
    if (!productionIsObject(entry) || typeof entry.name !== 'string') continue;
    const start = Number.isSafeInteger(entry.start) ? entry.start : -1;
    const length = Number.isSafeInteger(entry.length) && entry.length >= 0 ? entry.length : 0;
    links.push({
      name: entry.name,
      format: formatsDisplays.has(entry.format) ? entry.format : 'text',
      start,
      length,
      shown: typeof entry.shown === 'string' ? entry.shown : '',
      local: productionFlag(entry.local),
    });
  }
  return links;
}

// Where a place is in `text` now: the stored range when it still holds what was written,
// else the occurrence of that text nearest to it, else -1.
function formatsFind(text, link) {
  const { start, shown } = link;
  if (start >= 0 && start + shown.length <= text.length && text.startsWith(shown, start)) return start;
  if (shown === '') return -1;
  let best = -1;
  for (let at = text.indexOf(shown); at >= 0; at = text.indexOf(shown, at + 1)) {
    if (best < 0 || Math.abs(at - start) < Math.abs(best - start)) best = at;
    if (at > start) break;
  }
  return best;
}

function formatsLiveFrame(node) {
  return node !== undefined && node.kind === 'text' && !productionFlag(node.deleted);
}

// The live text frames that hold places, by id.
function formatsLinkedFrames(doc) {
  const ids = [];
  for (const id in doc) {
    if (!productionOwn(doc, id)) continue;
    const node = doc[id];
    if (productionIsObject(node) && typeof node.sharedLinks === 'string' && formatsLiveFrame(node)) ids.push(id);
  }
  return ids.sort();
}

// One row per place of every live text frame, frames by id.
export function productionSharedRows(doc) {
  const values = formatsValues(doc);
  const rows = [];
  for (const id of formatsLinkedFrames(doc)) {
    const node = doc[id];
    const text = typeof node.text === 'string' ? node.text : '';
    const locked = !productionEditable(doc, node);
    for (const link of formatsLinks(node)) {
      const start = formatsFind(text, link);
      rows.push({
        id,
        name: link.name,
        value: values.get(link.name) ?? '',
        page: productionText(node, 'page'),
        shown: link.shown,
        local: link.local,
        locked,
        start,
      });
    }
  }
  return rows;
}

function formatsDate(text) {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1) return undefined;
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate();
  if (day > days) return undefined;
  return { year, month, day, key: year * 10000 + month * 100 + day };
}

function formatsDates(value, dayFirst) {
  const parts = value.trim().split('/');
  if (parts.length > 2) return undefined;
  const from = formatsDate(parts[0]);
  const to = parts.length === 2 ? formatsDate(parts[1]) : from;
  if (from === undefined || to === undefined || to.key < from.key) return undefined;
  const month = (date) => formatsMonths[date.month - 1];
  if (dayFirst) {
    const upper = (date) => month(date).toUpperCase();
    if (from.key === to.key) return `${from.day} ${upper(from)} ${from.year}`;
    if (from.year !== to.year)
      return `${from.day} ${upper(from)} ${from.year} \u2013 ${to.day} ${upper(to)} ${to.year}`;
    if (from.month !== to.month) return `${from.day} ${upper(from)} \u2013 ${to.day} ${upper(to)} ${to.year}`;
    return `${from.day} \u2013 ${to.day} ${upper(to)} ${to.year}`;
  }
  if (from.key === to.key) return `${month(from)} ${from.day}, ${from.year}`;
  if (from.year !== to.year)
    return `${month(from)} ${from.day}, ${from.year} \u2013 ${month(to)} ${to.day}, ${to.year}`;
  if (from.month !== to.month) return `${month(from)} ${from.day} \u2013 ${month(to)} ${to.day}, ${to.year}`;
  return `${month(from)} ${from.day}\u2013${to.day}, ${to.year}`;
}

// A decimal number ("1234.5", "12,5") as whole and cent digits with their sign.
function formatsAmount(value) {
  const match = /^(-?)(\d{1,15})(?:[.,](\d+))?$/.exec(value.trim());
  if (!match) return undefined;
  const cents = Math.round(Number(`${match[2]}.${match[3] ?? '0'}`) * 100);
  if (!Number.isSafeInteger(cents)) return undefined;
  const whole = String(Math.floor(cents / 100));
  return {
    negative: match[1] === '-' && cents !== 0,
    whole,
    cents: String(cents % 100).padStart(2, '0'),
  };
}

const formatsGroups = (digits, separator) => digits.replace(/\B(?=(\d{3})+(?!\d))/g, separator);

// A shared value as a place of `format` shows it; what a format cannot read stays as typed.
export function productionSharedText(value, format) {
  const text = typeof value === 'string' ? value : '';
  switch (format) {
    case 'upper':
      return text.toUpperCase();
    case 'month':
    case 'day':
      return formatsDates(text, format === 'day') ?? text;
    case 'dkk':
    case 'usd': {
      const amount = formatsAmount(text);
      if (amount === undefined) return text;
      const sign = amount.negative ? '-' : '';
      if (format === 'dkk') return `${sign}${formatsGroups(amount.whole, '.')},${amount.cents} kr.`;
      return `${sign}$${formatsGroups(amount.whole, ',')}.${amount.cents}`;
    }
    default:
      return text;
  }
}

// The frames an edit touches: their text and places as they become.
class SharedEdit {
  constructor(doc) {
    this.doc = doc;
    this.frames = new Map();
  }

  frame(id) {
    let frame = this.frames.get(id);
    if (frame === undefined) {
      const node = productionNode(this.doc, id);
      const text = typeof node.text === 'string' ? node.text : '';
      const links = formatsLinks(node).map((link) => ({ ...link, stored: link.start, start: formatsFind(text, link) }));
      frame = { id, node, text, links, edits: [] };
      this.frames.set(id, frame);
    }
    return frame;
  }

  // Writes `shown` over `length` units at `at`, moving the places after it.
  write(frame, link, shown) {
    const at = link.start;
    const removed = link.start >= 0 ? link.shown.length : 0;
    if (at < 0) return;
    if (frame.text.slice(at, at + removed) !== shown) {
      frame.text = frame.text.slice(0, at) + shown + frame.text.slice(at + removed);
      frame.edits.push({ at, removed, inserted: shown.length });
      const delta = shown.length - removed;
      for (const other of frame.links) if (other !== link && other.start >= at + removed) other.start += delta;
    }
    link.shown = shown;
    link.length = shown.length;
  }

  changes() {
    const changes = [];
    for (const frame of this.frames.values()) {
      const { id, node } = frame;
      if (frame.text !== (typeof node.text === 'string' ? node.text : '')) {
        changes.push({ id, key: 'text', value: frame.text });
        const runs = productionStoredRuns(node);
        if (runs !== undefined && frame.edits.length) {
          // Each edit was made on the text as the ones before left it.
          let shifted = runs;
          for (const edit of frame.edits) shifted = productionShiftRuns(shifted, [edit]);
          const value = productionSortedJSON(shifted);
          if (value !== node.textRuns) changes.push({ id, key: 'textRuns', value });
        }
      }
      if (frame.links.length === 0) {
        if (productionOwn(node, 'sharedLinks')) changes.push({ id, key: 'sharedLinks' });
        continue;
      }
      // A lost place keeps the range it had, which the next search starts from.
      const stored = frame.links.map(({ name, format, start, stored, length, shown, local }) => ({
        name,
        format,
        start: start >= 0 ? start : stored,
        length,
        shown,
        local,
      }));
      const value = JSON.stringify(stored);
      if (value !== node.sharedLinks) changes.push({ id, key: 'sharedLinks', value });
    }
    return changes;
  }
}

function formatsStoreValue(doc, changes, name, value) {
  const values = formatsValues(doc);
  if (values.get(name) === value) return;
  values.set(name, value);
  const project = productionNode(doc, 'project');
  if (project === undefined) changes.push({ id: 'project', key: 'kind', value: 'project' });
  const stored = {};
  for (const key of [...values.keys()].sort()) stored[key] = values.get(key);
  changes.push({ id: 'project', key: 'sharedValues', value: JSON.stringify(stored) });
}

// Every place of `name` that is neither local nor locked nor lost, written anew.
function formatsRewrite(doc, edit, name, value) {
  for (const id of formatsLinkedFrames(doc)) {
    const node = doc[id];
    if (!productionEditable(doc, node)) continue;
    if (!formatsLinks(node).some((link) => link.name === name)) continue;
    const frame = edit.frame(id);
    for (const link of frame.links) {
      if (link.name !== name || link.local || link.start < 0) continue;
      edit.write(frame, link, productionSharedText(value, link.format));
    }
  }
}

function formatsFragmentOK(fragment) {
  if (typeof fragment !== 'string' || fragment === '') throw formatsNotFound;
  if (/[\n\r\u2028\u2029]/.test(fragment)) throw formatsLineBreaks;
}

// {"id", "mode", "name", "fragment", "value", "format"}.
export function productionSharedCopy(doc, options) {
  const mode = options.mode;
  const name = typeof options.name === 'string' ? options.name : '';
  if (name.trim() === '') throw formatsNoName;
  const format = options.format === undefined || options.format === '' ? 'text' : options.format;
  if (!formatsDisplays.has(format)) throw 'This display format is not available.';
  const value = typeof options.value === 'string' ? options.value : '';
  const edit = new SharedEdit(doc);
  const changes = [];
  if (mode === 'update') {
    formatsStoreValue(doc, changes, name, value);
    formatsRewrite(doc, edit, name, value);
    return [...changes, ...edit.changes()];
  }
  if (!['bind', 'local', 'reconnect', 'unlink'].includes(mode)) throw 'This shared text action is not available.';
  const id = options.id;
  const node = productionNode(doc, id);
  if (!formatsLiveFrame(node)) throw formatsNoFrame;
  if (!productionEditable(doc, node)) throw formatsLocked;
  const fragment = typeof options.fragment === 'string' ? options.fragment : '';
  if (mode === 'bind') {
    formatsFragmentOK(fragment);
    const text = typeof node.text === 'string' ? node.text : '';
    const at = text.indexOf(fragment);
    if (at < 0) throw formatsNotFound;
    const stored = formatsValues(doc).get(name);
    const shared = value !== '' ? value : (stored ?? fragment);
    const frame = edit.frame(id);
    const link = { name, format, start: at, stored: at, length: fragment.length, shown: fragment, local: false };
    frame.links.push(link);
    edit.write(frame, link, productionSharedText(shared, format));
    formatsStoreValue(doc, changes, name, shared);
    // The other places follow a value this changed.
    if (stored !== shared) formatsRewrite(doc, edit, name, shared);
    return [...changes, ...edit.changes()];
  }
  const frame = edit.frame(id);
  const places = frame.links.filter((link) => link.name === name);
  if (!places.length) throw formatsNoLink;
  if (mode === 'local') {
    for (const link of places) link.local = true;
  } else if (mode === 'unlink') {
    frame.links = frame.links.filter((link) => link.name !== name);
  } else {
    const shared = formatsValues(doc).get(name) ?? '';
    for (const link of places) {
      link.local = false;
      if (link.start < 0) {
        formatsFragmentOK(fragment);
        const at = frame.text.indexOf(fragment);
        if (at < 0) throw formatsNotFound;
        link.start = at;
        link.shown = fragment;
      }
      if (formatsValues(doc).has(name)) edit.write(frame, link, productionSharedText(shared, link.format));
    }
  }
  return [...changes, ...edit.changes()];
}
