// Page setup: adding pages and artboards and resizing pages from the settings of the
// add-page menu and the page setup sheet.
//
// Settings give "width", "height" and "bleed" in the display unit "unit" ("mm", "cm",
// "in" or "px"); "unitsPerMM" fixes how that unit converts into document units (one
// pixel is one document unit). Every page made here carries "unitsPerMM" and
// "pageUnit", so that no reader has to guess them from its "format".

import { engineNodes, pageBackgroundLayer, registerCommand } from './core.js';
import { pasteboardLayout } from './pasteboard.js';

const designPageGap = 120;
const designUnits = ['mm', 'cm', 'in', 'px'];
const designUnitMM = { mm: 1, cm: 10, in: 25.4 };
const designSizeUnreadable = 'The page size could not be read.';

function designIsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function designFlag(value) {
  return value === true || (typeof value === 'number' && value !== 0);
}

function designNumber(value, fallback = 0) {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function designLivePage(node) {
  return designIsObject(node) && node.kind === 'page' && !designFlag(node.deleted);
}

// The settings in document units: {"width", "height", "bleed", "unitsPerMM",
// "pageUnit", "dpi"?}. `own` is the units per millimetre to keep when the settings
// give none. Throws when a size is missing, not finite or not above 0, or the unit or
// resolution cannot be used.
function designGeometry(settings, own) {
  if (!designIsObject(settings) || !designUnits.includes(settings.unit)) throw designSizeUnreadable;
  const positive = (value) => typeof value === 'number' && Number.isFinite(value) && value > 0;
  let dpi;
  if (settings.dpi !== undefined) {
    if (!positive(settings.dpi)) throw designSizeUnreadable;
    dpi = settings.dpi;
  }
  let unitsPerMM = own;
  if (settings.unitsPerMM !== undefined) {
    if (!positive(settings.unitsPerMM)) throw designSizeUnreadable;
    unitsPerMM = settings.unitsPerMM;
  }
  if (!positive(unitsPerMM)) unitsPerMM = settings.unit === 'px' ? (dpi ?? 96) / 25.4 : 2;
  const bleed = settings.bleed === undefined ? 0 : settings.bleed;
  if (!positive(settings.width) || !positive(settings.height) || typeof bleed !== 'number' || !(bleed >= 0)) {
    throw designSizeUnreadable;
  }
  const factor = settings.unit === 'px' ? 1 : unitsPerMM * designUnitMM[settings.unit];
  const geometry = {
    width: settings.width * factor,
    height: settings.height * factor,
    bleed: bleed * factor,
    unitsPerMM,
    pageUnit: settings.unit,
  };
  if (!positive(geometry.width) || !positive(geometry.height) || !Number.isFinite(geometry.bleed)) {
    throw designSizeUnreadable;
  }
  if (dpi !== undefined) geometry.dpi = dpi;
  return geometry;
}

function designPages(nodes) {
  const pages = {};
  for (const [id, node] of nodes) if (designLivePage(node)) pages[id] = node;
  return pages;
}

function designBackground(value) {
  return typeof value === 'string' && /^#[0-9A-Fa-f]{6}$/.test(value) ? value.toUpperCase() : '#FFFFFF';
}

// The command {"type": "addPage", "id", "settings", "order", "sourcePage", "artboard"}:
// a new page with exactly that id after the existing pages. An artboard lies on the
// canvas to the right of every page, level with the page it was added from; a page
// takes its place in the page row. With "background" the page gets a locked background
// layer out to the bleed edge. A page of the source page's size keeps its paper format
// and fold guides.
function designAddPage(command) {
  const nodes = engineNodes();
  const id = command.id;
  if (typeof id !== 'string' || id === '') throw 'The new page could not be added.';
  if (nodes.has(id)) throw 'A page with that id already exists.';
  const settings = command.settings;
  const geometry = designGeometry(settings, undefined);
  const pages = designPages(nodes);
  const pageIDs = Object.keys(pages);
  let top = -1;
  for (const pageID of pageIDs) top = Math.max(top, designNumber(pages[pageID].order));
  const page = {
    kind: 'page',
    name: typeof settings.name === 'string' && settings.name !== '' ? settings.name : `Page ${pageIDs.length + 1}`,
    order: Math.max(designNumber(command.order, 0), top + 1),
    ...geometry,
  };
  const source = typeof command.sourcePage === 'string' ? pages[command.sourcePage] : undefined;
  if (source !== undefined) {
    const same = (a, b) => Math.abs(designNumber(a) - b) < 1e-6;
    const sized =
      (same(source.width, page.width) && same(source.height, page.height)) ||
      (same(source.width, page.height) && same(source.height, page.width));
    if (sized) {
      for (const key of ['format', 'foldGuides']) if (typeof source[key] === 'string') page[key] = source[key];
    }
  }
  const artboard = command.artboard === true;
  if (artboard && pageIDs.length > 0) {
    const layout = pasteboardLayout(pages);
    let right = -Infinity;
    for (const pageID of pageIDs) right = Math.max(right, layout[pageID].x + layout[pageID].width);
    page.canvasX = right + designPageGap;
    page.canvasY = source !== undefined ? layout[command.sourcePage].y : 0;
  }
  const changes = Object.keys(page)
    .sort()
    .map((key) => ({ id, key, value: page[key] }));
  if (settings.background !== undefined) {
    let layerID = `${id}-background`;
    for (let n = 2; nodes.has(layerID); n += 1) layerID = `${id}-background-${n}`;
    const layer = pageBackgroundLayer(id, page, designBackground(settings.background), 'Background');
    for (const key of Object.keys(layer).sort()) changes.push({ id: layerID, key, value: layer[key] });
  }
  return { changes, label: artboard ? 'Add artboard' : 'Add page' };
}

// The command {"type": "resizePage", "id", "settings", ...}: the page takes the new size,
// bleed and units. Its artwork keeps its size; "anchor" "center" moves the page's layers
// by half the change so that they stay centred, any other anchor keeps them at the top
// left. The background layer follows the page and its bleed. The page keeps its name:
// the sheet sends a placeholder name with every resize.
function designResizePage(command) {
  const nodes = engineNodes();
  const id = command.id;
  const page = typeof id === 'string' ? nodes.get(id) : undefined;
  if (!designLivePage(page)) throw 'The page to resize no longer exists.';
  const geometry = designGeometry(command.settings, page.unitsPerMM);
  const dx = command.settings.anchor === 'center' ? (geometry.width - designNumber(page.width)) / 2 : 0;
  const dy = command.settings.anchor === 'center' ? (geometry.height - designNumber(page.height)) / 2 : 0;
  const changes = [];
  const set = (nodeID, key, value) => {
    if (nodes.get(nodeID)[key] !== value) changes.push({ id: nodeID, key, value });
  };
  for (const key of ['bleed', 'height', 'pageUnit', 'unitsPerMM', 'width']) set(id, key, geometry[key]);
  for (const [layerID, node] of nodes) {
    if (!designIsObject(node) || node.kind === 'page' || node.page !== id) continue;
    if (designFlag(node.isPageBackground)) {
      set(layerID, 'x', -geometry.bleed);
      set(layerID, 'y', -geometry.bleed);
      set(layerID, 'width', geometry.width + 2 * geometry.bleed);
      set(layerID, 'height', geometry.height + 2 * geometry.bleed);
    } else if (dx !== 0 || dy !== 0) {
      set(layerID, 'x', designNumber(node.x) + dx);
      set(layerID, 'y', designNumber(node.y) + dy);
    }
  }
  return { changes, label: 'Resize page' };
}

registerCommand('addPage', designAddPage);
registerCommand('resizePage', designResizePage);

// --- Layout guides ------------------------------------------------------------------

// A page's "layoutGuides" text holds one settings object. Reading never fails: text that
// is not an object reads as the defaults, so that the next edit repairs the page.
const designGuideFlags = { grid: false, margins: false, linked: true, guides: false, fitMargins: true };
const designGuideLengths = { top: 0, right: 0, bottom: 0, left: 0, columnGap: 0, rowGap: 0 };
const designGuideStep = 20;
const designGuideMinimumStep = 0.001;
const designGuideMaximumCount = 100;
const designGuideMaximumRulers = 1024;

function designFinite(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// The complete settings: every known key with its type and limits, unknown keys kept.
function designGuideSettings(raw) {
  let parsed;
  try {
    parsed = typeof raw === 'string' && raw !== '' ? JSON.parse(raw) : {};
  } catch (error) {
    parsed = {};
  }
  const settings = designIsObject(parsed) ? { ...parsed } : {};
  for (const [key, fallback] of Object.entries(designGuideFlags)) {
    const value = settings[key];
    settings[key] = typeof value === 'boolean' || designFinite(value) ? designFlag(value) : fallback;
  }
  settings.gridStep = designFinite(settings.gridStep)
    ? Math.max(settings.gridStep, designGuideMinimumStep)
    : designGuideStep;
  for (const [key, fallback] of Object.entries(designGuideLengths)) {
    settings[key] = designFinite(settings[key]) ? Math.max(settings[key], 0) : fallback;
  }
  for (const key of ['columns', 'rows']) {
    const value = settings[key];
    settings[key] = designFinite(value) ? Math.min(Math.max(Math.trunc(value), 1), designGuideMaximumCount) : 1;
  }
  for (const key of ['vertical', 'horizontal']) {
    const value = settings[key];
    settings[key] = Array.isArray(value) ? value.filter(designFinite).slice(0, designGuideMaximumRulers) : [];
  }
  return settings;
}

// Cuts [start, end] into `count` bands with `gap` between neighbours: the two edges of
// every band, or none when the bands would have no width.
function designGuideBands(start, end, count, gap) {
  const width = (end - start - (count - 1) * gap) / count;
  if (!(width > 0)) return [];
  const edges = [];
  for (let i = 0; i < count; i += 1) {
    const low = start + i * (width + gap);
    edges.push(low, low + width);
  }
  return edges;
}

// The grid at the given zoom: lines every step × stride, the stride chosen so that lines
// lie at least 5 screen points and at least 1/1024 of the longer side apart, which keeps
// a tiny step on a large page to about 1,025 lines per axis.
function designGuideGrid(width, height, step, zoom) {
  const z = Math.max(designFinite(zoom) ? zoom : 0, 0.00001);
  const spacing = Math.max(5 / z, Math.max(width, height) / 1024);
  const stride = Math.max(Math.ceil(spacing / step), 1);
  const distance = step * stride;
  const lines = [];
  if (!Number.isFinite(distance) || !(width > 0) || !(height > 0)) return lines;
  for (let k = 0; k <= 1025 && k * distance <= width; k += 1) lines.push([k * distance, 0, k * distance, height]);
  for (let k = 0; k <= 1025 && k * distance <= height; k += 1) lines.push([0, k * distance, width, k * distance]);
  return lines;
}

// The reply {"settings", "lines": {"grid", "margins", "guides"}} as JSON text: the
// normalised settings and the segments [x1, y1, x2, y2] of each shown kind in document
// units from the page's top-left corner. Pure, and never throws.
export function nativeLayoutGuides(width, height, raw, zoom) {
  const w = designFinite(width) ? Math.max(width, 0) : 0;
  const h = designFinite(height) ? Math.max(height, 0) : 0;
  const settings = designGuideSettings(raw);
  const lines = { grid: [], margins: [], guides: [] };
  if (settings.grid) lines.grid = designGuideGrid(w, h, settings.gridStep, zoom);
  const left = settings.left;
  const top = settings.top;
  const right = w - settings.right;
  const bottom = h - settings.bottom;
  if (settings.margins && left <= right && top <= bottom) {
    lines.margins = [
      [left, top, right, top],
      [right, top, right, bottom],
      [left, bottom, right, bottom],
      [left, top, left, bottom],
    ];
  }
  if (settings.guides) {
    const area = settings.fitMargins ? [left, top, right, bottom] : [0, 0, w, h];
    for (const x of designGuideBands(area[0], area[2], settings.columns, settings.columnGap))
      lines.guides.push([x, area[1], x, area[3]]);
    for (const y of designGuideBands(area[1], area[3], settings.rows, settings.rowGap))
      lines.guides.push([area[0], y, area[2], y]);
    for (const x of settings.vertical) lines.guides.push([x, 0, x, h]);
    for (const y of settings.horizontal) lines.guides.push([0, y, w, y]);
  }
  return JSON.stringify({ settings, lines });
}
