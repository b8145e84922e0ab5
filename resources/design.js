// Page setup: adding pages and artboards and resizing pages from the settings of the
// add-page menu and the page setup sheet.
//
// Settings give "width", "height" and "bleed" in the display unit "unit" ("mm", "cm",
// "in" or "px"); "unitsPerMM" fixes how that unit converts into document units (one
// pixel is one document unit). Every page made here carries "unitsPerMM" and
// "pageUnit", so that no reader has to guess them from its "format".

import { documentGeneration, engineNodes, extendLocalSteps, pageBackgroundLayer, registerCommand } from './core.js';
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
  // A responsive page lays its layers out for the new size, as the live preview showed.
  if (designResponsiveEnabled(nodes)) {
    const size = { width: geometry.width, height: geometry.height, bleed: geometry.bleed };
    for (const change of designResponsiveRelayout(nodes, { [id]: size }, [id], documentGeneration()))
      changes.push(change);
    return { changes, label: 'Resize page' };
  }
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

// --- Responsive layout --------------------------------------------------------------
//
// Pages, frames and groups arrange their children by the "rd…" keys: "free" children
// follow their constraints when the container is resized, stacks and grids place them.
// Coordinates stay page-relative, frame contents included. Every default here is the one
// the inspector shows, and a stored value of the wrong type reads as its default.

const rdLayouts = ['free', 'adaptive', 'row', 'column', 'grid'];
const rdPlacements = ['auto', 'start', 'end', 'stretch', 'center', 'scale'];
const rdJustifies = ['start', 'center', 'end', 'between'];
const rdAligns = ['start', 'center', 'end', 'stretch'];
const rdWidths = ['auto', 'fixed', 'fill', 'percent'];
const rdHeights = ['auto', 'fixed', 'fill', 'percent', 'hug'];
const rdLocked = 'Unlock the layer before changing its layout.';
const rdUnreadable = 'The responsive change could not be read.';

function rdText(value, allowed) {
  return typeof value === 'string' && allowed.includes(value) ? value : allowed[0];
}

function rdLength(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : fallback;
}

function rdLive(node) {
  return designIsObject(node) && !designFlag(node.deleted);
}

function rdIsContainer(node) {
  return rdLive(node) && (node.kind === 'page' || designFlag(node.isFrame) || designFlag(node.isGroup));
}

function rdClamp(size, min, max) {
  let value = size;
  if (max > 0) value = Math.min(value, max);
  if (min > 0) value = Math.max(value, min);
  return Math.max(0, value);
}

// Children of every container, by "parentFrame" where it names a live container and by
// "page" otherwise, kept until the engine's document changes.
let rdIndexCache = { nodes: null, generation: -1, children: null };

function rdChildrenIndex(nodes, generation) {
  if (generation !== undefined && rdIndexCache.nodes === nodes && rdIndexCache.generation === generation) {
    return rdIndexCache.children;
  }
  const children = new Map();
  for (const [id, node] of nodes) {
    if (!rdLive(node) || node.kind === 'page' || node.kind === 'project') continue;
    const frame = typeof node.parentFrame === 'string' && node.parentFrame !== '' ? node.parentFrame : '';
    let parent = frame !== '' && frame !== id && rdIsContainer(nodes.get(frame)) ? frame : '';
    if (parent === '' && typeof node.page === 'string' && rdLive(nodes.get(node.page))) parent = node.page;
    if (parent === '') continue;
    let list = children.get(parent);
    if (list === undefined) children.set(parent, (list = []));
    list.push(id);
  }
  if (generation !== undefined) rdIndexCache = { nodes, generation, children };
  return children;
}

// One layout pass over `nodes` (a Map of id to node) with `overlay` (id → {key: value})
// laid over it. `boxes` collects each placed node's new {x, y, width, height}.
class ResponsiveLayout {
  constructor(nodes, overlay, children) {
    this.nodes = nodes;
    this.overlay = overlay;
    this.children = children;
    this.boxes = new Map();
    this.measured = new Map();
    this.parents = null;
    this.read = new Map();
    this.flows = new Map();
  }

  // Every key a pass reads of a node, read once: with the overlay, as its type allows.
  props(id) {
    const known = this.read.get(id);
    if (known !== undefined) return known;
    const values = this.overlay[id];
    const overlaid = designIsObject(values) ? values : null;
    const node = this.nodes.get(id);
    const v = (key) =>
      overlaid !== null && Object.prototype.hasOwnProperty.call(overlaid, key) ? overlaid[key] : node[key];
    const page = node.kind === 'page';
    const columns = v('rdColumns');
    const props = {
      container: rdIsContainer(node),
      layout: rdText(v('rdLayout'), rdLayouts),
      switchWidth: rdLength(v('rdSwitch'), 600),
      padding: rdLength(v('rdPadding'), 16),
      gap: rdLength(v('rdGap'), 16),
      align: rdText(v('rdAlign'), rdAligns),
      justify: rdText(v('rdJustify'), rdJustifies),
      wrap: designFlag(v('rdWrap')),
      reverse: designFlag(v('rdReverse')),
      columns:
        typeof columns === 'number' && Number.isFinite(columns) ? Math.min(12, Math.max(0, Math.round(columns))) : 0,
      minCell: rdLength(v('rdMinCell'), 240),
      absolute: designFlag(v('rdAbsolute')),
      position: designNumber(v('rdPosition')),
      order: designNumber(v('order')),
      background: designFlag(v('isPageBackground')),
      bleed: Math.max(0, designNumber(v('bleed'))),
      x: {
        constraint: rdText(v('rdX'), rdPlacements),
        mode: rdText(v('rdWidth'), rdWidths),
        percent: rdLength(v('rdPercentW'), 100) / 100,
        min: rdLength(v('rdMinW'), 0),
        max: rdLength(v('rdMaxW'), 0),
      },
      y: {
        constraint: rdText(v('rdY'), rdPlacements),
        mode: rdText(v('rdHeight'), rdHeights),
        percent: rdLength(v('rdPercentH'), 100) / 100,
        min: rdLength(v('rdMinH'), 0),
        max: rdLength(v('rdMaxH'), 0),
      },
      box: {
        x: page ? 0 : designNumber(v('x')),
        y: page ? 0 : designNumber(v('y')),
        width: Math.max(0, designNumber(v('width'))),
        height: Math.max(0, designNumber(v('height'))),
      },
    };
    this.read.set(id, props);
    return props;
  }

  isContainer(id) {
    return this.props(id).container;
  }

  // The stored box: what a free child's constraints are measured against.
  storedBox(id) {
    const node = this.nodes.get(id);
    if (node.kind === 'page') return { x: 0, y: 0, width: designNumber(node.width), height: designNumber(node.height) };
    return {
      x: designNumber(node.x),
      y: designNumber(node.y),
      width: Math.max(0, designNumber(node.width)),
      height: Math.max(0, designNumber(node.height)),
    };
  }

  // The box with the overlay and what this pass placed.
  box(id) {
    const placed = this.boxes.get(id);
    return placed !== undefined ? placed : this.props(id).box;
  }

  layoutOf(id, width) {
    const props = this.props(id);
    if (props.layout !== 'adaptive') return props.layout;
    return width <= props.switchWidth ? 'column' : 'row';
  }

  arranges(id) {
    const props = this.props(id);
    return props.container && props.layout !== 'free';
  }

  parentOf(id) {
    if (this.parents === null) {
      this.parents = new Map();
      for (const [parent, list] of this.children) for (const child of list) this.parents.set(child, parent);
    }
    return this.parents.get(id);
  }

  // Children in flow order: "rdPosition", then "order", then id.
  flow(id) {
    const known = this.flows.get(id);
    if (known !== undefined) return known;
    const keyed = [];
    for (const child of this.children.get(id) ?? []) {
      const props = this.props(child);
      if (!props.background) keyed.push([props.position, props.order, child]);
    }
    keyed.sort((a, b) => a[0] - b[0] || a[1] - b[1] || (a[2] < b[2] ? -1 : a[2] > b[2] ? 1 : 0));
    const flow = keyed.map((entry) => entry[2]);
    this.flows.set(id, flow);
    return flow;
  }

  limits(id, axis) {
    const props = this.props(id)[axis];
    return [props.min, props.max];
  }

  sizeMode(id, axis) {
    return this.props(id)[axis].mode;
  }

  percent(id, axis) {
    return this.props(id)[axis].percent;
  }

  // The height of a container that hugs its children at the given width; a text layer's
  // hug keeps its stored height, since the engine cannot measure text.
  hugHeight(id, width) {
    const key = `${id}\u0000${width}`;
    const known = this.measured.get(key);
    if (known !== undefined) return known;
    const box = this.box(id);
    const placed = this.arrange(id, { x: box.x, y: box.y, width, height: box.height }, true);
    const height = placed.extent;
    this.measured.set(key, height);
    return height;
  }

  hugs(id) {
    return this.sizeMode(id, 'y') === 'hug' && this.arranges(id);
  }

  // A child's own size on an axis before its container distributes room: null for fill.
  naturalSize(id, axis, room, width) {
    const mode = this.sizeMode(id, axis);
    const box = this.box(id);
    let size = axis === 'x' ? box.width : box.height;
    if (mode === 'fill') return null;
    if (mode === 'percent' && room !== null) size = room * this.percent(id, axis);
    if (mode === 'hug' && axis === 'y' && this.arranges(id)) size = this.hugHeight(id, width ?? box.width);
    const [min, max] = this.limits(id, axis);
    return rdClamp(size, min, max);
  }

  // A child placed by its constraints against its container's old and new boxes.
  placeFree(id, before, after) {
    const box = this.box(id);
    const result = {};
    for (const axis of ['x', 'y']) {
      const start = axis === 'x' ? 'x' : 'y';
      const extent = axis === 'x' ? 'width' : 'height';
      const constraint = this.props(id)[axis].constraint;
      const mode = this.sizeMode(id, axis);
      const offset = box[start] - before[start];
      const trailing = before[start] + before[extent] - (box[start] + box[extent]);
      const ratio = before[extent] > 0 ? after[extent] / before[extent] : 1;
      let size = box[extent];
      let fixedSize = true;
      if (mode === 'fill') size = after[extent];
      else if (mode === 'percent') size = after[extent] * this.percent(id, axis);
      else if (mode === 'hug' && axis === 'y' && this.arranges(id))
        size = this.hugHeight(id, result.width ?? box.width);
      else if (mode === 'auto') fixedSize = false;
      if (!fixedSize && constraint === 'stretch') size = after[extent] - offset - trailing;
      else if (!fixedSize && constraint === 'scale') size = box[extent] * ratio;
      const [min, max] = this.limits(id, axis);
      size = rdClamp(size, min, max);
      let position;
      if (mode === 'fill') position = after[start];
      else if (constraint === 'end') position = after[start] + after[extent] - trailing - size;
      else if (constraint === 'center') {
        const centre = box[start] + box[extent] / 2 - (before[start] + before[extent] / 2);
        position = after[start] + after[extent] / 2 + centre - size / 2;
      } else if (constraint === 'scale') position = after[start] + offset * ratio;
      else position = after[start] + offset;
      result[start] = position;
      result[extent] = size;
    }
    return result;
  }

  // Places the children of `id` inside `box`. With `measuring`, only the height its
  // children need is worked out (`extent`); nothing is recorded.
  arrange(id, box, measuring = false) {
    const layout = this.layoutOf(id, box.width);
    const { padding, gap, reverse } = this.props(id);
    const inner = {
      x: box.x + padding,
      y: box.y + padding,
      width: Math.max(0, box.width - 2 * padding),
      height: measuring ? null : Math.max(0, box.height - 2 * padding),
    };
    let flow = this.flow(id).filter((child) => !this.props(child).absolute);
    if (reverse) flow = flow.slice().reverse();
    const placed =
      layout === 'grid' ? this.arrangeGrid(id, flow, inner, gap) : this.arrangeStack(id, layout, flow, inner, gap);
    return { placed, extent: placed.extent + 2 * padding };
  }

  arrangeStack(id, layout, flow, inner, gap) {
    const main = layout === 'row' ? 'x' : 'y';
    const cross = main === 'x' ? 'y' : 'x';
    const mainRoom = main === 'x' ? inner.width : inner.height;
    const crossRoom = cross === 'x' ? inner.width : inner.height;
    const { align, justify, wrap } = this.props(id);
    const items = flow.map((child) => {
      const crossMode = this.sizeMode(child, cross);
      const stretched = (align === 'stretch' && crossMode === 'auto') || crossMode === 'fill';
      const width = main === 'x' ? undefined : crossRoom !== null && stretched ? crossRoom : undefined;
      let crossSize = this.naturalSize(child, cross, crossRoom, undefined);
      if (crossSize === null) crossSize = cross === 'x' ? this.box(child).width : this.box(child).height;
      const mainSize = this.naturalSize(child, main, mainRoom, width);
      const [min, max] = this.limits(child, main);
      return {
        id: child,
        main: mainSize,
        basis: mainSize === null ? rdClamp(0, min, max) : mainSize,
        cross: crossSize,
        stretched,
        min,
        max,
      };
    });
    // Lines: one, or as many as wrapping needs by each child's basis.
    const lines = [];
    let line = [];
    let used = 0;
    for (const item of items) {
      const add = (line.length ? gap : 0) + item.basis;
      if (wrap && mainRoom !== null && line.length && used + add > mainRoom + 1e-9) {
        lines.push(line);
        line = [];
        used = 0;
      }
      used += (line.length ? gap : 0) + item.basis;
      line.push(item);
    }
    if (line.length) lines.push(line);
    const boxes = [];
    let crossAt = 0;
    for (const members of lines) {
      this.distribute(members, mainRoom, gap);
      let lineCross = 0;
      for (const item of members)
        if (!(item.stretched && crossRoom !== null && lines.length === 1)) lineCross = Math.max(lineCross, item.cross);
      if (lines.length === 1 && crossRoom !== null) lineCross = crossRoom;
      const total = members.reduce((sum, item) => sum + item.size, 0) + gap * Math.max(0, members.length - 1);
      const free = mainRoom === null ? 0 : mainRoom - total;
      let at = 0;
      let between = gap;
      if (justify === 'center') at = free / 2;
      else if (justify === 'end') at = free;
      else if (justify === 'between' && members.length > 1 && free > 0) between = gap + free / (members.length - 1);
      for (const item of members) {
        let crossSize = item.cross;
        let offset = 0;
        if (item.stretched) {
          crossSize = rdClamp(lineCross, ...this.limits(item.id, cross));
        } else if (align === 'center') offset = (lineCross - crossSize) / 2;
        else if (align === 'end') offset = lineCross - crossSize;
        const placed = {};
        placed[main] = (main === 'x' ? inner.x : inner.y) + at;
        placed[cross] = (cross === 'x' ? inner.x : inner.y) + crossAt + offset;
        placed[main === 'x' ? 'width' : 'height'] = item.size;
        placed[cross === 'x' ? 'width' : 'height'] = crossSize;
        boxes.push([item.id, placed]);
        at += item.size + between;
      }
      crossAt += lineCross + gap;
    }
    const crossExtent = lines.length ? crossAt - gap : 0;
    let mainExtent = 0;
    for (const members of lines) {
      const total = members.reduce((sum, item) => sum + item.size, 0) + gap * Math.max(0, members.length - 1);
      mainExtent = Math.max(mainExtent, total);
    }
    boxes.extent = main === 'y' ? mainExtent : crossExtent;
    return boxes;
  }

  // Room left on a line goes to its fill children, each within its limits.
  distribute(members, room, gap) {
    const fills = members.filter((item) => item.main === null);
    for (const item of members) item.size = item.main === null ? item.basis : item.main;
    if (!fills.length || room === null) return;
    let left = room - gap * Math.max(0, members.length - 1);
    for (const item of members) if (item.main !== null) left -= item.main;
    let open = fills.slice();
    while (open.length) {
      const share = Math.max(0, left) / open.length;
      let violation = 0;
      for (const item of open) {
        item.size = rdClamp(share, item.min, item.max);
        violation += item.size - share;
      }
      if (Math.abs(violation) < 1e-9) break;
      const frozen = open.filter((item) => (violation > 0 ? item.size > share : item.size < share));
      for (const item of frozen) left -= item.size;
      open = open.filter((item) => !frozen.includes(item));
    }
  }

  arrangeGrid(id, flow, inner, gap) {
    const { align, minCell } = this.props(id);
    let columns = this.props(id).columns;
    if (columns === 0) columns = Math.max(1, Math.floor((inner.width + gap + 1e-9) / (minCell + gap || 1)));
    const cellWidth = Math.max(0, (inner.width - gap * (columns - 1)) / columns);
    const boxes = [];
    let y = 0;
    for (let start = 0; start < flow.length; start += columns) {
      const row = flow.slice(start, start + columns).map((child) => {
        const widthMode = this.sizeMode(child, 'x');
        const heightMode = this.sizeMode(child, 'y');
        const stretchW = (align === 'stretch' && widthMode === 'auto') || widthMode === 'fill';
        const stretchH = (align === 'stretch' && heightMode === 'auto') || heightMode === 'fill';
        const width = stretchW
          ? rdClamp(cellWidth, ...this.limits(child, 'x'))
          : this.naturalSize(child, 'x', cellWidth);
        let height = this.naturalSize(child, 'y', null, width);
        if (height === null) height = this.box(child).height;
        return { id: child, width, height, stretchW, stretchH };
      });
      let rowHeight = 0;
      for (const item of row) if (!item.stretchH) rowHeight = Math.max(rowHeight, item.height);
      if (row.every((item) => item.stretchH)) for (const item of row) rowHeight = Math.max(rowHeight, item.height);
      row.forEach((item, column) => {
        const cellX = inner.x + column * (cellWidth + gap);
        const cellY = inner.y + y;
        const height = item.stretchH ? rdClamp(rowHeight, ...this.limits(item.id, 'y')) : item.height;
        const shift = (room, size) => (align === 'center' ? (room - size) / 2 : align === 'end' ? room - size : 0);
        boxes.push([
          item.id,
          {
            x: cellX + (item.stretchW ? 0 : shift(cellWidth, item.width)),
            y: cellY + (item.stretchH ? 0 : shift(rowHeight, height)),
            width: item.width,
            height,
          },
        ]);
      });
      y += rowHeight + gap;
    }
    boxes.extent = flow.length ? y - gap : 0;
    return boxes;
  }

  place(id, box) {
    const clean = {};
    for (const key of ['x', 'y', 'width', 'height']) {
      const value = box[key];
      clean[key] = Number.isFinite(value) ? value : this.box(id)[key];
    }
    clean.width = Math.max(0, clean.width);
    clean.height = Math.max(0, clean.height);
    this.boxes.set(id, clean);
  }

  // Lays out the children of container `id`, which went from `before` to `after`,
  // and everything inside them.
  layout(id, before, after) {
    if (!this.isContainer(id)) return;
    const node = this.nodes.get(id);
    if (node.kind === 'page') {
      const bleed = this.props(id).bleed;
      for (const child of this.children.get(id) ?? []) {
        if (this.props(child).background) {
          this.place(child, { x: -bleed, y: -bleed, width: after.width + 2 * bleed, height: after.height + 2 * bleed });
        }
      }
    }
    const arranged = new Set();
    if (this.arranges(id)) {
      for (const [child, box] of this.arrange(id, after).placed) {
        this.place(child, box);
        arranged.add(child);
      }
    }
    for (const child of this.flow(id)) {
      if (!arranged.has(child)) this.place(child, this.placeFree(child, before, after));
      if (this.isContainer(child)) this.layout(child, this.storedBox(child), this.box(child));
    }
  }

  // Lays out from the container that a change to `id` reaches: climbing while the
  // parent arranges its children, since a child's size moves its siblings and a
  // hugging parent's size.
  layoutFrom(id) {
    let root = id;
    for (let parent = this.parentOf(root); parent !== undefined && this.arranges(parent); parent = this.parentOf(root))
      root = parent;
    if (!this.isContainer(root)) {
      const parent = this.parentOf(root);
      if (parent === undefined) return;
      root = parent;
    }
    const after = { ...this.box(root) };
    if (this.nodes.get(root).kind !== 'page' && this.hugs(root)) after.height = this.hugHeight(root, after.width);
    if (this.nodes.get(root).kind !== 'page') this.place(root, after);
    this.layout(root, this.storedBox(root), after);
  }

  // The placed geometry that differs from the stored document, as change entries.
  changes() {
    const entries = [];
    for (const [id, box] of this.boxes) {
      const node = this.nodes.get(id);
      for (const key of ['x', 'y', 'width', 'height']) {
        const value = Math.abs(box[key]) < 1e12 ? Math.round(box[key] * 1e6) / 1e6 : box[key];
        if (Math.abs(value - designNumber(node[key])) > 1e-6) entries.push({ id, key, value });
      }
    }
    return entries;
  }
}

// The live re-layout: the current document with the preview values laid over it,
// re-laid out where they reach. Answers the changed geometry; stores nothing.
export function nativeResponsivePreview(values) {
  if (!designIsObject(values)) return [];
  const nodes = engineNodes();
  const layout = new ResponsiveLayout(nodes, values, rdChildrenIndex(nodes, documentGeneration()));
  for (const id of Object.keys(values)) {
    if (rdLive(nodes.get(id)) && designIsObject(values[id])) layout.layoutFrom(id);
  }
  return layout.changes();
}

// The re-laid-out geometry of a document after `values` (id → {key: value}) were set on
// it: what a committed resize or a responsive action adds to its own changes.
export function designResponsiveRelayout(nodes, values, roots, generation) {
  const layout = new ResponsiveLayout(nodes, values, rdChildrenIndex(nodes, generation));
  for (const id of roots) if (rdLive(nodes.get(id))) layout.layoutFrom(id);
  return layout.changes();
}

export function designResponsiveEnabled(nodes) {
  const project = nodes.get('project');
  return designIsObject(project) && designFlag(project.responsiveEnabled);
}

// --- Responsive actions ---------------------------------------------------------------

const rdContainerKeys = {
  rdLayout: (value) => rdLayouts.includes(value),
  rdSwitch: (value) => rdValidLength(value),
  rdColumns: (value) => Number.isInteger(value) && value >= 0 && value <= 12,
  rdMinCell: (value) => rdValidLength(value),
  rdJustify: (value) => rdJustifies.includes(value),
  rdAlign: (value) => rdAligns.includes(value),
  rdWrap: (value) => typeof value === 'boolean',
  rdGap: (value) => rdValidLength(value),
  rdPadding: (value) => rdValidLength(value),
  rdReverse: (value) => typeof value === 'boolean',
};
const rdLayerKeys = {
  rdPercentW: (value) => rdValidLength(value),
  rdPercentH: (value) => rdValidLength(value),
  rdMinW: (value) => rdValidLength(value),
  rdMaxW: (value) => rdValidLength(value),
  rdMinH: (value) => rdValidLength(value),
  rdMaxH: (value) => rdValidLength(value),
  rdAbsolute: (value) => typeof value === 'boolean',
  rdPosition: (value) => typeof value === 'number' && Number.isFinite(value),
};
const rdConstraintKeys = { rdX: rdPlacements, rdY: rdPlacements, rdWidth: rdWidths, rdHeight: rdHeights };

function rdValidLength(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

// The constraint a click on a pin leaves: a pinned edge is released, the other edge
// pinned too stretches, and a third click pins the edge alone.
function rdPinned(node, pin) {
  if (pin === 'center') {
    const both = rdText(node.rdX, rdPlacements) === 'center' && rdText(node.rdY, rdPlacements) === 'center';
    const value = both ? 'auto' : 'center';
    return { rdX: value, rdY: value };
  }
  const key = pin === 'left' || pin === 'right' ? 'rdX' : 'rdY';
  const near = pin === 'left' || pin === 'top';
  const own = near ? 'start' : 'end';
  const other = near ? 'end' : 'start';
  const current = rdText(node[key], rdPlacements);
  let value = own;
  if (current === own) value = 'auto';
  else if (current === 'stretch') value = other;
  else if (current === other) value = 'stretch';
  return { [key]: value };
}

// The keys an action sets on its node, checked against the node.
function rdActionValues(node, action) {
  const container = rdIsContainer(node);
  if (action.action === 'constraint') {
    if (node.kind === 'page') throw 'A page has no constraints of its own.';
    if (typeof action.pin === 'string') {
      if (!['left', 'right', 'top', 'bottom', 'center'].includes(action.pin)) throw rdUnreadable;
      return rdPinned(node, action.pin);
    }
    const allowed = rdConstraintKeys[action.key];
    if (allowed === undefined) throw rdUnreadable;
    if (!allowed.includes(action.value)) throw `"${action.value}" is not a constraint of ${action.key}.`;
    return { [action.key]: action.value };
  }
  if (!designIsObject(action.values) || !Object.keys(action.values).length) throw rdUnreadable;
  const values = {};
  for (const key of Object.keys(action.values)) {
    const value = action.values[key];
    const check = rdContainerKeys[key] ?? rdLayerKeys[key];
    if (check === undefined) throw `${key} is not a responsive layout setting.`;
    if (rdContainerKeys[key] !== undefined && !container) throw 'Only pages, frames and groups arrange their children.';
    if (rdLayerKeys[key] !== undefined && node.kind === 'page') throw 'A page has no constraints of its own.';
    if (!check(value)) throw `${key} cannot be set to that value.`;
    values[key] = value;
  }
  return values;
}

function rdLockedNode(nodes, id) {
  const seen = new Set();
  for (let at = id; typeof at === 'string' && at !== '' && !seen.has(at);) {
    seen.add(at);
    const node = nodes.get(at);
    if (!designIsObject(node)) break;
    if (designFlag(node.locked)) return true;
    at = node.parentFrame;
  }
  return false;
}

// A responsive action on the committed `document`: "set" and "constraint" answer the key
// changes, "project" turned responsive by the first action, and the geometry they re-lay
// out; "add", "reset" and "detach" maintain breakpoint families. What a "set" or
// "constraint" means for the node's family is added when its step runs (rdExtendStep).
export function designResponsiveAction(document, action) {
  if (!designIsObject(document) || !designIsObject(action)) throw rdUnreadable;
  const family = rdFamilyActions[action.action];
  if (family !== undefined) return family(new Map(Object.entries(document)), action);
  if (action.action !== 'set' && action.action !== 'constraint') throw 'That responsive action is not known.';
  const nodes = new Map(Object.entries(document));
  const id = action.id;
  const node = typeof id === 'string' ? nodes.get(id) : undefined;
  if (!rdLive(node) || node.kind === 'project') throw 'The layer to change no longer exists.';
  if (rdLockedNode(nodes, id)) throw rdLocked;
  const values = rdActionValues(node, action);
  const changes = [];
  for (const key of Object.keys(values)) if (node[key] !== values[key]) changes.push({ id, key, value: values[key] });
  if (!designResponsiveEnabled(nodes)) {
    if (!designIsObject(nodes.get('project'))) changes.push({ id: 'project', key: 'kind', value: 'project' });
    changes.push({ id: 'project', key: 'responsiveEnabled', value: true });
  }
  for (const change of designResponsiveRelayout(nodes, { [id]: values }, [id])) changes.push(change);
  return changes;
}

// --- Breakpoint families ----------------------------------------------------------------
//
// A breakpoint page names its source page in "rdSource"; each of its layers names the
// source layer it copies in "rdLayer" (a source layer's identity is its "rdLayer" when it
// has one, else its id). A key that a breakpoint node changed itself is listed in the
// node's "rdOverrides" and no longer follows the source.

const rdFamilyKeys = new Set(['rdSource', 'rdLayer', 'rdOverrides']);
// A page's own name, place, size and paper: a breakpoint never takes them from its source.
const rdPageOwnKeys = new Set([
  'kind',
  'name',
  'order',
  'canvasX',
  'canvasY',
  'width',
  'height',
  'format',
  'foldGuides',
  'duplexPair',
  'pageSide',
  'deleted',
]);
const rdGeometryKeys = new Set(['x', 'y', 'width', 'height']);
// Keys naming another layer: a copy names that layer's copy. A link of the first kind
// that cannot be followed onto the breakpoint is dropped; the others keep their target
// (a main component on another page).
const rdPageReferences = ['parentFrame', 'maskID', 'componentOwner', 'constructionOwner', 'textNext', 'textFlowRoot'];
const rdSharedReferences = ['componentID', 'componentSource'];
const rdDevices = [
  ['iPhone', 393, 852],
  ['iPhone Large', 430, 932],
  ['iPad', 834, 1194],
  ['iPad Landscape', 1194, 834],
  ['Laptop', 1280, 800],
  ['Desktop', 1440, 1024],
];
const rdNotBreakpoint = 'This page is not a breakpoint.';

function rdIdentity(id, node) {
  return designIsObject(node) && typeof node.rdLayer === 'string' && node.rdLayer !== '' ? node.rdLayer : id;
}

function rdOverrideList(node) {
  if (!designIsObject(node) || typeof node.rdOverrides !== 'string') return [];
  const keys = [];
  for (const key of node.rdOverrides.split(',')) if (key !== '' && !keys.includes(key)) keys.push(key);
  return keys;
}

function rdSourceOf(node) {
  return designIsObject(node) && typeof node.rdSource === 'string' ? node.rdSource : '';
}

function rdSame(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

function rdRound(value) {
  return Math.abs(value) < 1e12 ? Math.round(value * 1e6) / 1e6 : value;
}

// The families of a document: each breakpoint page's source and each source page's
// breakpoints in page order. Kept until the engine's document changes.
let rdFamilyCache = { nodes: null, generation: -1, index: null };

function rdFamilyIndex(nodes, generation) {
  if (generation !== undefined && rdFamilyCache.nodes === nodes && rdFamilyCache.generation === generation) {
    return rdFamilyCache.index;
  }
  const sourceOf = new Map();
  const breakpoints = new Map();
  nodes.forEach((node, id) => {
    if (node.kind !== 'page' || typeof node.rdSource !== 'string' || node.rdSource === '' || node.rdSource === id)
      return;
    if (designLivePage(node) && designLivePage(nodes.get(node.rdSource))) sourceOf.set(id, node.rdSource);
  });
  if (sourceOf.size) {
    const order = (id) => designNumber(nodes.get(id).order);
    const sorted = [...sourceOf.keys()].sort((a, b) => order(a) - order(b) || (a < b ? -1 : a > b ? 1 : 0));
    for (const id of sorted) {
      const source = sourceOf.get(id);
      if (!breakpoints.has(source)) breakpoints.set(source, []);
      breakpoints.get(source).push(id);
    }
  }
  const index = { nodes, sourceOf, breakpoints, layers: null };
  if (generation !== undefined) rdFamilyCache = { nodes, generation, index };
  return index;
}

// The layers of every family page by identity, made when a layer is not found under the
// id its copy is given (rdCopyID).
function rdFamilyLayers(family) {
  if (family.layers !== null) return family.layers;
  const layers = new Map();
  const nodes = family.nodes;
  nodes.forEach((node, id) => {
    if (node.kind === 'page' || typeof node.page !== 'string') return;
    if (!family.sourceOf.has(node.page) && !family.breakpoints.has(node.page)) return;
    let byIdentity = layers.get(node.page);
    if (byIdentity === undefined) layers.set(node.page, (byIdentity = new Map()));
    const identity = rdIdentity(id, node);
    const known = byIdentity.get(identity);
    // A live layer wins over a deleted one of the same identity.
    if (known === undefined || (designFlag(nodes.get(known).deleted) && !designFlag(node.deleted)))
      byIdentity.set(identity, id);
  });
  family.layers = layers;
  return layers;
}

// The id a copy on `page` of the layer with `identity` is given, unless taken.
function rdCopyID(page, identity, taken) {
  const base = `${page}-${identity}`;
  let id = base;
  for (let n = 2; taken(id); n += 1) id = `${base}-${n}`;
  return id;
}

// The layer of `page` with `identity`, or undefined.
function rdLayerOn(family, page, identity) {
  const nodes = family.nodes;
  for (const guess of [`${page}-${identity}`, identity]) {
    const node = nodes.get(guess);
    if (designIsObject(node) && node.page === page && rdIdentity(guess, node) === identity) return guess;
  }
  return rdFamilyLayers(family).get(page)?.get(identity);
}

// The id on breakpoint `page` of what `ref` names on its source page, or undefined.
function rdCounterpartOn(nodes, family, page, ref, fresh) {
  if (typeof ref !== 'string') return undefined;
  if (fresh !== undefined && fresh.has(ref)) return fresh.get(ref);
  return rdLayerOn(family, page, rdIdentity(ref, nodes.get(ref)));
}

// A copy's value of `key` on breakpoint `page`; undefined drops the key.
function rdCopiedValue(key, value, page, rename) {
  if (rdPageReferences.includes(key)) return typeof value === 'string' && value !== '' ? rename(value) : value;
  if (rdSharedReferences.includes(key)) return typeof value === 'string' ? (rename(value) ?? value) : value;
  if (key === 'groupID' && typeof value === 'string' && value !== '') return rename(value) ?? `${value}@${page}`;
  if (key === 'constructionSources' && typeof value === 'string') {
    try {
      const sources = JSON.parse(value);
      if (Array.isArray(sources)) return JSON.stringify(sources.map((source) => rename(source) ?? source));
    } catch (error) {
      // Not a list of ids: kept as it is.
    }
  }
  return value;
}

// The changes that give `node` (a source layer, as a plain object) its copy `id` on
// breakpoint `page`, keys sorted.
function rdCopyChanges(id, node, identity, page, rename, geometry) {
  const copy = {};
  for (const key of Object.keys(node)) {
    if (rdFamilyKeys.has(key)) continue;
    const value = rdCopiedValue(key, node[key], page, rename);
    if (value !== undefined) copy[key] = value;
  }
  Object.assign(copy, geometry);
  copy.page = page;
  copy.rdLayer = identity;
  return Object.keys(copy)
    .sort()
    .map((key) => ({ id, key, value: copy[key] }));
}

function rdPositive(value) {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

// "add": a breakpoint page of the current page's family with a copy of every source
// layer, laid out for its size.
function rdAdd(nodes, action) {
  const id = action.id;
  if (typeof id !== 'string' || id === '') throw rdUnreadable;
  if (nodes.has(id)) throw 'A page with that id already exists.';
  const current = typeof action.page === 'string' ? nodes.get(action.page) : undefined;
  if (!designLivePage(current)) throw 'The page to add a breakpoint to no longer exists.';
  const sourceID = rdSourceOf(current) !== '' ? current.rdSource : action.page;
  const source = nodes.get(sourceID);
  if (!designLivePage(source)) throw 'The source page of this breakpoint no longer exists.';
  // A device's size comes from its index: the application sends one size with them all.
  let size;
  if (Number.isInteger(action.preset) && action.preset >= 0 && action.preset < rdDevices.length) {
    const [name, width, height] = rdDevices[action.preset];
    size = { name, width, height };
  } else if (action.preset === -1 && rdPositive(action.width) && rdPositive(action.height)) {
    const name = typeof action.name === 'string' && action.name.trim() !== '' ? action.name : 'Custom';
    size = { name, width: action.width, height: action.height };
  } else {
    throw 'The breakpoint size could not be read.';
  }
  const pages = designPages(nodes);
  const familyIDs = Object.keys(pages).filter((page) => page === sourceID || rdSourceOf(pages[page]) === sourceID);
  let last = -Infinity;
  for (const page of familyIDs) last = Math.max(last, designNumber(pages[page].order));
  const changes = [];
  // Later pages make room when the next whole order is taken.
  const later = Object.keys(pages).filter(
    (page) => !familyIDs.includes(page) && designNumber(pages[page].order) > last,
  );
  if (later.some((page) => designNumber(pages[page].order) <= last + 1)) {
    for (const page of later.sort())
      changes.push({ id: page, key: 'order', value: designNumber(pages[page].order) + 1 });
  }
  // Beside the family on the canvas, level with the source page, pushed past any page
  // it would cover.
  const layout = pasteboardLayout(pages);
  let right = -Infinity;
  for (const page of familyIDs) right = Math.max(right, layout[page].x + layout[page].width);
  const rect = { x: right + designPageGap, y: layout[sourceID].y, width: size.width, height: size.height };
  const covers = (other) =>
    rect.x < other.x + other.width &&
    other.x < rect.x + rect.width &&
    rect.y < other.y + other.height &&
    other.y < rect.y + rect.height;
  for (let blocker = Object.values(layout).find(covers); blocker; blocker = Object.values(layout).find(covers))
    rect.x = blocker.x + blocker.width + designPageGap;
  const page = {};
  for (const key of Object.keys(source)) if (!rdPageOwnKeys.has(key) && !rdFamilyKeys.has(key)) page[key] = source[key];
  Object.assign(page, {
    kind: 'page',
    name: size.name,
    order: last + 1,
    canvasX: rect.x,
    canvasY: rect.y,
    width: size.width,
    height: size.height,
    rdSource: sourceID,
  });
  for (const key of Object.keys(page).sort()) changes.push({ id, key, value: page[key] });
  const layers = [];
  for (const [layerID, node] of nodes) {
    if (rdLive(node) && node.kind !== 'page' && node.kind !== 'project' && node.page === sourceID) layers.push(layerID);
  }
  layers.sort(
    (a, b) => designNumber(nodes.get(a).order) - designNumber(nodes.get(b).order) || (a < b ? -1 : a > b ? 1 : 0),
  );
  const renamed = new Map();
  const used = new Set();
  for (const layer of layers) {
    const copyID = rdCopyID(id, rdIdentity(layer, nodes.get(layer)), (taken) => nodes.has(taken) || used.has(taken));
    used.add(copyID);
    renamed.set(layer, copyID);
  }
  // The source page laid out at the new size gives every copy its geometry.
  const geometry = new Map();
  for (const entry of designResponsiveRelayout(nodes, { [sourceID]: { width: size.width, height: size.height } }, [
    sourceID,
  ])) {
    if (!geometry.has(entry.id)) geometry.set(entry.id, {});
    geometry.get(entry.id)[entry.key] = entry.value;
  }
  const rename = (ref) => renamed.get(ref);
  for (const layer of layers) {
    const node = nodes.get(layer);
    const copied = rdCopyChanges(renamed.get(layer), node, rdIdentity(layer, node), id, rename, geometry.get(layer));
    for (const change of copied) changes.push(change);
  }
  if (!designResponsiveEnabled(nodes)) {
    if (!designIsObject(nodes.get('project'))) changes.push({ id: 'project', key: 'kind', value: 'project' });
    changes.push({ id: 'project', key: 'responsiveEnabled', value: true });
  }
  return changes;
}

// "reset": the node's overridden keys ("key": one of them; "all": every node of its
// breakpoint page) taken again from the source counterpart; geometry from the source
// page laid out at the breakpoint's size.
function rdReset(nodes, action) {
  const id = action.id;
  const node = typeof id === 'string' ? nodes.get(id) : undefined;
  if (!rdLive(node) || node.kind === 'project') throw 'The layer to change no longer exists.';
  const family = rdFamilyIndex(nodes);
  const pageID = node.kind === 'page' ? id : node.page;
  const sourceID = family.sourceOf.get(pageID);
  if (sourceID === undefined) throw 'Only a breakpoint has overrides to reset.';
  if (rdLockedNode(nodes, id)) throw rdLocked;
  const targets = [];
  if (action.all === true) {
    for (const [nodeID, other] of nodes) {
      if (nodeID === pageID || (designIsObject(other) && other.kind !== 'page' && other.page === pageID)) {
        if (typeof other.rdOverrides === 'string') targets.push(nodeID);
      }
    }
  } else if (action.key !== undefined) {
    if (typeof action.key !== 'string' || !rdOverrideList(node).includes(action.key))
      throw 'That setting does not differ from the source page.';
    targets.push(id);
  } else {
    targets.push(id);
  }
  const sourceOf = (nodeID) =>
    nodeID === pageID ? sourceID : rdLayerOn(family, sourceID, rdIdentity(nodeID, nodes.get(nodeID)));
  if (action.all !== true && sourceOf(id) === undefined) throw 'The source of this layer no longer exists.';
  let laidOut = null;
  const sourceGeometry = (sourceLayer, key) => {
    if (laidOut === null) {
      laidOut = new Map();
      const page = nodes.get(pageID);
      const size = { width: designNumber(page.width), height: designNumber(page.height) };
      for (const entry of designResponsiveRelayout(nodes, { [sourceID]: size }, [sourceID]))
        laidOut.set(`${entry.id}\u0000${entry.key}`, entry.value);
    }
    const value = laidOut.get(`${sourceLayer}\u0000${key}`);
    return value !== undefined ? value : nodes.get(sourceLayer)[key];
  };
  const rename = (ref) => rdCounterpartOn(nodes, family, pageID, ref);
  const changes = [];
  const overlay = {};
  for (const target of targets) {
    const current = nodes.get(target);
    const counterpart = sourceOf(target);
    const listed = rdOverrideList(current);
    if (counterpart === undefined) continue;
    const keys = action.all !== true && action.key !== undefined ? [action.key] : listed;
    const values = {};
    for (const key of keys) {
      if (rdFamilyKeys.has(key) || key === 'page' || (target === pageID && rdPageOwnKeys.has(key))) continue;
      const from = nodes.get(counterpart);
      let value;
      if (target !== pageID && rdGeometryKeys.has(key)) value = sourceGeometry(counterpart, key);
      else if (Object.prototype.hasOwnProperty.call(from, key)) value = rdCopiedValue(key, from[key], pageID, rename);
      values[key] = value;
      if (value === undefined) {
        if (Object.prototype.hasOwnProperty.call(current, key)) changes.push({ id: target, key });
      } else if (!rdSame(current[key], value)) {
        changes.push({ id: target, key, value });
      }
    }
    overlay[target] = values;
    const left = listed.filter((key) => !keys.includes(key));
    if (left.length) changes.push({ id: target, key: 'rdOverrides', value: left.join(',') });
    else changes.push({ id: target, key: 'rdOverrides' });
  }
  // Layout keys taken back re-arrange what they reach.
  const placed = new Set(changes.map((change) => `${change.id}\u0000${change.key}`));
  for (const change of designResponsiveRelayout(nodes, overlay, Object.keys(overlay))) {
    if (!placed.has(`${change.id}\u0000${change.key}`)) changes.push(change);
  }
  return changes;
}

// "detach": the breakpoint page and its layers leave the family, keeping what they show.
function rdDetach(nodes, action) {
  const id = action.id;
  const page = typeof id === 'string' ? nodes.get(id) : undefined;
  if (!designLivePage(page) || rdSourceOf(page) === '') throw rdNotBreakpoint;
  if (rdLockedNode(nodes, id)) throw 'Unlock the page before detaching it.';
  const changes = [];
  for (const [nodeID, node] of nodes) {
    if (nodeID !== id && !(designIsObject(node) && node.kind !== 'page' && node.page === id)) continue;
    for (const key of rdFamilyKeys)
      if (Object.prototype.hasOwnProperty.call(node, key)) changes.push({ id: nodeID, key });
  }
  return changes;
}

const rdFamilyActions = { add: rdAdd, reset: rdReset, detach: rdDetach };

// --- Families in ordinary edits ---------------------------------------------------------

// One local edit's additions for the families it reaches.
class FamilyStep {
  constructor(nodes, family, changes, generation) {
    this.nodes = nodes;
    this.family = family;
    this.generation = generation;
    // id → key → {value?}: the edit's final word on each key, in first-change order.
    this.edits = new Map();
    for (const change of changes) {
      let keys = this.edits.get(change.id);
      if (keys === undefined) this.edits.set(change.id, (keys = new Map()));
      keys.set(change.key, Object.prototype.hasOwnProperty.call(change, 'value') ? { value: change.value } : {});
    }
    this.additions = new Map();
    this.created = new Map();
    this.relayout = new Map();
    this.placing = null;
  }

  // A key as it stands after the edit and the additions so far.
  value(id, key) {
    const added = this.additions.get(id);
    if (added !== undefined && added.has(key)) return added.get(key).value;
    const edited = this.edits.get(id);
    if (edited !== undefined && edited.has(key)) return edited.get(key).value;
    const node = this.created.get(id) ?? this.nodes.get(id);
    return designIsObject(node) ? node[key] : undefined;
  }

  set(id, key, value) {
    if (value === undefined) {
      const node = this.created.get(id) ?? this.nodes.get(id);
      const had = this.additions.get(id)?.has(key) || (designIsObject(node) && key in node);
      if (!had) return;
    } else if (rdSame(this.value(id, key), value)) {
      return;
    }
    let keys = this.additions.get(id);
    if (keys === undefined) this.additions.set(id, (keys = new Map()));
    keys.set(key, value === undefined ? {} : { value });
  }

  isContainer(id) {
    if (typeof id !== 'string' || designFlag(this.value(id, 'deleted'))) return false;
    const kind = this.value(id, 'kind');
    if (kind === undefined) return false;
    return kind === 'page' || designFlag(this.value(id, 'isFrame')) || designFlag(this.value(id, 'isGroup'));
  }

  parentOf(id, page) {
    const frame = this.value(id, 'parentFrame');
    return typeof frame === 'string' && frame !== '' && frame !== id && this.isContainer(frame) ? frame : page;
  }

  arranged(id, parent) {
    return rdText(this.value(parent, 'rdLayout'), rdLayouts) !== 'free' && !designFlag(this.value(id, 'rdAbsolute'));
  }

  box(id) {
    const page = this.value(id, 'kind') === 'page';
    return {
      x: page ? 0 : designNumber(this.value(id, 'x')),
      y: page ? 0 : designNumber(this.value(id, 'y')),
      width: Math.max(0, designNumber(this.value(id, 'width'))),
      height: Math.max(0, designNumber(this.value(id, 'height'))),
    };
  }

  // Geometry that the node's layout decides rather than the node itself.
  layoutOwns(id, page, key) {
    const parent = this.parentOf(id, page);
    const arranged = this.arranged(id, parent);
    if (key === 'x' || key === 'y') return arranged;
    const mode = rdText(this.value(id, key === 'width' ? 'rdWidth' : 'rdHeight'), rdHeights);
    if (mode === 'fill' || mode === 'percent' || mode === 'hug') return true;
    return arranged && mode === 'auto' && rdText(this.value(parent, 'rdAlign'), rdAligns) === 'stretch';
  }

  // An edit of a breakpoint node lists the keys it changed as the node's overrides.
  record(id, page, keys) {
    const node = this.nodes.get(id);
    const list = rdOverrideList(node);
    const count = list.length;
    for (const [key, change] of keys) {
      if (rdFamilyKeys.has(key) || key === 'page' || list.includes(key)) continue;
      if (node.kind === 'page' ? rdPageOwnKeys.has(key) : rdGeometryKeys.has(key) && this.layoutOwns(id, page, key))
        continue;
      if ('value' in change ? rdSame(node[key], change.value) : !(key in node)) continue;
      list.push(key);
    }
    if (list.length !== count) this.set(id, 'rdOverrides', list.join(','));
  }

  // The stored nodes and the new copies, for a layout pass with the edit laid over them; a
  // node the edit creates has no stored keys.
  view() {
    const none = Object.create(null);
    return { get: (id) => this.created.get(id) ?? this.nodes.get(id) ?? none };
  }

  // The source layer `id` placed by its own constraints in its copy's parent.
  placed(id, sourceParent, copyParent) {
    if (this.placing === null) {
      const overlay = {};
      for (const [nodeID, keys] of this.edits) {
        overlay[nodeID] = {};
        for (const [key, change] of keys) overlay[nodeID][key] = change.value;
      }
      this.placing = new ResponsiveLayout(this.view(), overlay, new Map());
    }
    return this.placing.placeFree(id, this.box(sourceParent), this.box(copyParent));
  }

  // The copy `copy` on `page` of source node `id` follows the edited keys.
  follow(id, copy, page, rename) {
    const own = this.nodes.get(copy);
    const overridden = new Set(rdOverrideList(own));
    const direct = this.edits.get(copy);
    const isPage = this.value(id, 'kind') === 'page';
    const axes = new Set();
    let layoutKeys = false;
    for (const [key, change] of this.edits.get(id)) {
      if (rdFamilyKeys.has(key) || key === 'page' || overridden.has(key) || direct?.has(key)) continue;
      if (isPage && rdPageOwnKeys.has(key)) continue;
      if (!isPage && rdGeometryKeys.has(key)) {
        axes.add(key === 'x' || key === 'width' ? 'x' : 'y');
        continue;
      }
      if (key.startsWith('rd')) layoutKeys = true;
      this.set(copy, key, 'value' in change ? rdCopiedValue(key, change.value, page, rename) : undefined);
    }
    if (isPage) {
      if (layoutKeys) this.relayoutFrom(page, copy);
      return;
    }
    const parent = this.parentOf(copy, page);
    if (axes.size) this.place(id, copy, page, parent, axes, overridden, direct);
    if (layoutKeys || (axes.size && this.arranged(copy, parent))) this.relayoutFrom(page, copy);
  }

  place(id, copy, page, parent, axes, overridden, direct) {
    const free = (key) => !overridden.has(key) && !direct?.has(key);
    // In a stack or grid the position is the container's; the size is the layer's own.
    if (this.arranged(copy, parent)) {
      for (const key of ['width', 'height']) if (free(key)) this.set(copy, key, this.value(id, key));
      return;
    }
    const box = this.placed(id, this.parentOf(id, this.value(id, 'page')), parent);
    for (const axis of axes) {
      for (const key of axis === 'x' ? ['x', 'width'] : ['y', 'height'])
        if (free(key) && Number.isFinite(box[key])) this.set(copy, key, rdRound(box[key]));
    }
  }

  relayoutFrom(page, id) {
    if (!this.relayout.has(page)) this.relayout.set(page, new Set());
    this.relayout.get(page).add(id);
  }

  // A new copy on `page` of source layer `id`, which has none there yet.
  create(id, page, copyID, rename) {
    const node = {};
    const stored = this.nodes.get(id);
    if (designIsObject(stored)) Object.assign(node, stored);
    for (const [key, change] of this.edits.get(id) ?? []) {
      if ('value' in change) node[key] = change.value;
      else delete node[key];
    }
    const changes = rdCopyChanges(copyID, node, rdIdentity(id, stored), page, rename, {});
    const copy = Object.create(null);
    for (const change of changes) copy[change.key] = change.value;
    this.created.set(copyID, copy);
    let keys = this.additions.get(copyID);
    if (keys === undefined) this.additions.set(copyID, (keys = new Map()));
    for (const change of changes) keys.set(change.key, { value: change.value });
  }

  // The copies on breakpoint `page` of the edited source nodes `ids`.
  breakpoint(source, page, ids) {
    const fresh = new Map();
    const counterpart = (ref) => rdCounterpartOn(this.nodes, this.family, page, ref, fresh);
    const onSource = (ref) => typeof ref === 'string' && this.value(ref, 'page') === source;
    const rename = (ref) => (onSource(ref) ? counterpart(ref) : undefined);
    const adding = [];
    for (const id of ids) {
      if (id === source) continue;
      const stored = this.nodes.get(id);
      if (designFlag(this.value(id, 'deleted'))) continue;
      // A layer the edit makes has no copies yet.
      if (stored !== undefined && rdCounterpartOn(this.nodes, this.family, page, id) !== undefined) continue;
      const taken = (copyID) => this.nodes.has(copyID) || this.created.has(copyID);
      fresh.set(id, rdCopyID(page, rdIdentity(id, stored), taken));
      adding.push(id);
    }
    for (const id of adding) this.create(id, page, fresh.get(id), rename);
    for (const id of adding) {
      const copy = fresh.get(id);
      const parent = this.parentOf(copy, page);
      if (this.arranged(copy, parent)) this.relayoutFrom(page, copy);
      else this.place(id, copy, page, parent, new Set(['x', 'y']), new Set(), undefined);
    }
    for (const id of ids) {
      if (fresh.has(id)) continue;
      const copy = id === source ? page : counterpart(id);
      if (copy !== undefined) this.follow(id, copy, page, rename);
    }
  }

  // Stacks and grids of a breakpoint re-arranged where its copies changed.
  arrange() {
    if (!this.relayout.size) return;
    const overlay = {};
    const lay = (map) => {
      for (const [id, keys] of map) {
        overlay[id] ??= {};
        for (const [key, change] of keys) overlay[id][key] = change.value;
      }
    };
    lay(this.edits);
    lay(this.additions);
    let children = rdChildrenIndex(this.nodes, this.generation);
    if (this.created.size) {
      children = new Map(children);
      for (const [id] of this.created) {
        const page = this.value(id, 'page');
        const parent = this.parentOf(id, page);
        children.set(parent, (children.get(parent) ?? []).concat([id]));
      }
    }
    const layout = new ResponsiveLayout(this.view(), overlay, children);
    for (const roots of this.relayout.values()) for (const id of roots) layout.layoutFrom(id);
    for (const [id, box] of layout.boxes) {
      for (const key of rdGeometryKeys) {
        const value = rdRound(box[key]);
        if (Math.abs(value - designNumber(this.value(id, key))) > 1e-6) this.set(id, key, value);
      }
    }
  }

  extend() {
    const sources = new Map();
    const leaving = [];
    for (const [id, keys] of this.edits) {
      const stored = this.nodes.get(id);
      const kind = this.value(id, 'kind');
      if (kind === 'project') continue;
      const page = kind === 'page' ? id : this.value(id, 'page');
      if (typeof page !== 'string') continue;
      // A breakpoint page being deleted records nothing.
      if (designIsObject(stored) && this.family.sourceOf.has(page) && !designFlag(this.value(page, 'deleted')))
        this.record(id, page, keys);
      if (this.family.breakpoints.has(page)) {
        if (!sources.has(page)) sources.set(page, []);
        sources.get(page).push(id);
      }
      const before = designIsObject(stored) && stored.kind !== 'page' ? stored.page : undefined;
      if (before !== page && this.family.breakpoints.has(before)) leaving.push([id, before]);
    }
    for (const [source, ids] of sources) {
      // A deleted source page leaves its breakpoints as they were.
      if (designFlag(this.value(source, 'deleted'))) continue;
      for (const page of this.family.breakpoints.get(source)) this.breakpoint(source, page, ids);
    }
    for (const [id, source] of leaving) {
      for (const page of this.family.breakpoints.get(source)) {
        const copy = rdCounterpartOn(this.nodes, this.family, page, id);
        if (copy !== undefined && !rdOverrideList(this.nodes.get(copy)).includes('deleted'))
          this.set(copy, 'deleted', true);
      }
    }
    this.arrange();
    const changes = [];
    for (const [id, keys] of this.additions) {
      for (const [key, change] of keys)
        changes.push('value' in change ? { id, key, value: change.value } : { id, key });
    }
    return changes;
  }
}

// The additions an ordinary local edit makes for the breakpoint families it reaches: a
// source page's edits reach its breakpoints, a breakpoint's own edits become overrides.
// Lists that maintain a family themselves (they name its keys) are complete as they are.
function rdExtendStep(changes) {
  for (const change of changes) if (rdFamilyKeys.has(change.key)) return [];
  const nodes = engineNodes();
  const generation = documentGeneration();
  const family = rdFamilyIndex(nodes, generation);
  if (family.sourceOf.size === 0) return [];
  return new FamilyStep(nodes, family, changes, generation).extend();
}

extendLocalSteps(rdExtendStep);
