// Page setup: adding pages and artboards and resizing pages from the settings of the
// add-page menu and the page setup sheet.
//
// Settings give "width", "height" and "bleed" in the display unit "unit" ("mm", "cm",
// "in" or "px"); "unitsPerMM" fixes how that unit converts into document units (one
// pixel is one document unit). Every page made here carries "unitsPerMM" and
// "pageUnit", so that no reader has to guess them from its "format".

import {engineNodes,pageBackgroundLayer,registerCommand} from './core.js';
import {pasteboardLayout} from './pasteboard.js';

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
    const sized = (same(source.width, page.width) && same(source.height, page.height))
      || (same(source.width, page.height) && same(source.height, page.width));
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
  const changes = Object.keys(page).sort().map((key) => ({ id, key, value: page[key] }));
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
