// The canvas pasteboard: where pages lie on the canvas and in the page views, moving
// and duplicating pages there, resizing a page as an artboard, and dropping layers
// within a page, onto another page, or as copies.
//
// Every operation is pure: it reads the request's node table and answers a change
// list ({"id", "key", "value"?}) that the application submits as one transaction.
// Canvas units are the document units of node geometry; a page's canvas rectangle
// has its top-left corner at the page's origin, so a layer's canvas position is its
// page position plus that origin.

import { documentGeneration, engineNodes, registerCommand } from './core.js';
import { designResponsiveEnabled, designResponsiveRelayout } from './design.js';

const pasteboardPageGap = 120;
const pasteboardHandleDirections = [
  [-1, -1],
  [1, -1],
  [1, 1],
  [-1, 1],
  [0, -1],
  [1, 0],
  [0, 1],
  [-1, 0],
];
// Keys naming another layer of the same page: copies follow the copied layer, and a
// reference that would point across pages is dropped.
const pasteboardLayerReferences = [
  'parentFrame',
  'maskID',
  'componentOwner',
  'constructionOwner',
  'textNext',
  'textFlowRoot',
];
// References that cannot be shared by a copy and its original.
const pasteboardExclusiveReferences = ['componentOwner', 'constructionOwner', 'textNext', 'textFlowRoot'];
// Keys by which a layer moves with the layer they name.
const pasteboardCarriers = ['parentFrame', 'componentOwner', 'constructionOwner'];
// Responsive keys tie a layer to its breakpoint copies; a copy starts its own family.
const pasteboardResponsiveKeys = ['rdSource', 'rdLayer', 'rdOverrides'];

function pasteboardIsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function pasteboardNumber(value, fallback = 0) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : fallback;
  if (typeof value === 'boolean') return value ? 1 : 0;
  return fallback;
}

function pasteboardFlag(value) {
  return value === true || (typeof value === 'number' && value !== 0);
}

function pasteboardFinite(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

function pasteboardCopy(value) {
  return JSON.parse(JSON.stringify(value));
}

function pasteboardCompareIDs(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

function pasteboardLive(node) {
  return pasteboardIsObject(node) && !pasteboardFlag(node.deleted);
}

function pasteboardIsPage(node) {
  return pasteboardLive(node) && node.kind === 'page';
}

// Live pages of a table by "order" (missing counts as 0), equal orders by id.
function pasteboardPages(document) {
  return Object.keys(document)
    .filter((id) => pasteboardIsPage(document[id]))
    .sort(
      (a, b) => pasteboardNumber(document[a].order) - pasteboardNumber(document[b].order) || pasteboardCompareIDs(a, b),
    );
}

function pasteboardRect(x, y, node) {
  return { x, y, width: Math.max(0, pasteboardNumber(node.width)), height: Math.max(0, pasteboardNumber(node.height)) };
}

function pasteboardOverlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The canvas arrangement: a page with "canvasX" and "canvasY" lies there; the others
// follow in page order in a row from the origin, each pushed past any page it would
// cover. Placing a page at a position of its own never moves the others.
export function pasteboardLayout(document) {
  const layout = {};
  const placed = [];
  const free = [];
  for (const id of pasteboardPages(document)) {
    const node = document[id];
    if (pasteboardFinite(node.canvasX) && pasteboardFinite(node.canvasY)) {
      layout[id] = pasteboardRect(node.canvasX, node.canvasY, node);
      placed.push(layout[id]);
    } else {
      free.push(id);
    }
  }
  let cursor = 0;
  for (const id of free) {
    const rect = pasteboardRect(cursor, 0, document[id]);
    for (
      let blocker = placed.find((other) => pasteboardOverlaps(rect, other));
      blocker;
      blocker = placed.find((other) => pasteboardOverlaps(rect, other))
    ) {
      rect.x = blocker.x + blocker.width + pasteboardPageGap;
    }
    layout[id] = rect;
    placed.push(rect);
    cursor = rect.x + rect.width + pasteboardPageGap;
  }
  return layout;
}

function pasteboardPageName(document, pages, id) {
  const name = document[id].name;
  return typeof name === 'string' && name !== '' ? name : `Page ${pages.indexOf(id) + 1}`;
}

// Spreads of the facing view: a front page and its reverse side lie side by side;
// other pages pair as in a bound book, the first one alone, then two by two; a
// duplex spread closes a half-filled pair. A page whose partner is missing pairs as
// any other page.
function pasteboardSpreads(document, pages) {
  const spreads = [];
  const taken = new Set();
  let open = null;
  let ordinary = 0;
  const close = () => {
    if (open) spreads.push(open);
    open = null;
  };
  for (const id of pages) {
    if (taken.has(id)) continue;
    const node = document[id];
    const pair = typeof node.duplexPair === 'string' ? node.duplexPair : '';
    const partner =
      pair === ''
        ? undefined
        : pages.find((other) => other !== id && !taken.has(other) && document[other].duplexPair === pair);
    if (partner !== undefined) {
      close();
      const back = document[id].pageSide === 'back' && document[partner].pageSide !== 'back';
      spreads.push(back ? [partner, id] : [id, partner]);
      taken.add(id).add(partner);
      continue;
    }
    taken.add(id);
    if (ordinary === 0) {
      spreads.push([id]);
    } else if (open) {
      open.push(id);
      close();
    } else {
      open = [id];
    }
    ordinary += 1;
  }
  close();
  return spreads;
}

function pasteboardView(request) {
  const document = request.document;
  if (request.mode !== 'single' && request.mode !== 'facing') return {};
  const pages = pasteboardPages(document);
  if (pages.length === 0) return {};
  const current = pages.includes(request.id) ? request.id : pages[0];
  const spreads = request.mode === 'single' ? pages.map((id) => [id]) : pasteboardSpreads(document, pages);
  const index = spreads.findIndex((spread) => spread.includes(current));
  const layout = {};
  let x = 0;
  for (const id of spreads[index]) {
    layout[id] = pasteboardRect(x, 0, document[id]);
    x += layout[id].width;
  }
  const reply = { layout, label: spreads[index].map((id) => pasteboardPageName(document, pages, id)).join(' – ') };
  if (index > 0) reply.previous = spreads[index - 1][0];
  if (index < spreads.length - 1) reply.next = spreads[index + 1][0];
  return reply;
}

// --- Pages on the canvas ----------------------------------------------------------

function pasteboardPosition(request) {
  if (!pasteboardFinite(request.x) || !pasteboardFinite(request.y)) throw 'The page position could not be read.';
  return { x: request.x, y: request.y };
}

// Pages without a position of their own lie where the row puts them, so a page
// moved away or dropped in their way would shift them: they are pinned where they
// are first.
function pasteboardPinRow(document, except) {
  const layout = pasteboardLayout(document);
  const changes = [];
  for (const id of pasteboardPages(document)) {
    const node = document[id];
    if (id === except || (pasteboardFinite(node.canvasX) && pasteboardFinite(node.canvasY))) continue;
    changes.push({ id, key: 'canvasX', value: layout[id].x }, { id, key: 'canvasY', value: layout[id].y });
  }
  return changes;
}

// A page moved to a canvas position ("newID" given), or pinned where it lies now
// (without "newID"). Nothing changes when it is there already.
function pasteboardMovePage(request) {
  const document = request.document;
  const id = request.id;
  if (typeof id !== 'string' || !pasteboardIsPage(document[id])) throw 'The page to move no longer exists.';
  const { x, y } = pasteboardPosition(request);
  const node = document[id];
  if (node.canvasX === x && node.canvasY === y) return { changes: [] };
  const others = 'newID' in request ? pasteboardPinRow(document, id) : [];
  return {
    changes: others.concat([
      { id, key: 'canvasX', value: x },
      { id, key: 'canvasY', value: y },
    ]),
  };
}

// Renames references among copied nodes and gives copied group tags their own
// values; answers the copies as changes, keys sorted.
function pasteboardCopyChanges(document, ids, renamed, tagPrefix, adjust) {
  const tags = new Map();
  const changes = [];
  for (const id of ids) {
    const node = pasteboardCopy(document[id]);
    for (const key of pasteboardResponsiveKeys) delete node[key];
    for (const key of pasteboardLayerReferences.concat(['componentID'])) {
      if (typeof node[key] === 'string' && renamed.has(node[key])) node[key] = renamed.get(node[key]);
    }
    if (typeof node.constructionSources === 'string') {
      try {
        const sources = JSON.parse(node.constructionSources);
        if (Array.isArray(sources)) {
          node.constructionSources = JSON.stringify(
            sources.map((source) => (renamed.has(source) ? renamed.get(source) : source)),
          );
        }
      } catch (error) {
        // Not a list of ids: kept as it is.
      }
    }
    if (typeof node.groupID === 'string' && node.groupID !== '') {
      if (renamed.has(node.groupID)) {
        node.groupID = renamed.get(node.groupID);
      } else {
        if (!tags.has(node.groupID)) tags.set(node.groupID, `${tagPrefix}-g${tags.size + 1}`);
        node.groupID = tags.get(node.groupID);
      }
    }
    adjust(id, node);
    const newID = renamed.get(id);
    for (const key of Object.keys(node).sort()) changes.push({ id: newID, key, value: node[key] });
  }
  return changes;
}

function pasteboardByOrder(document, ids) {
  return ids
    .slice()
    .sort(
      (a, b) => pasteboardNumber(document[a].order) - pasteboardNumber(document[b].order) || pasteboardCompareIDs(a, b),
    );
}

// A new page with copies of the page's live layers. Layer copies take the new page
// id with a serial suffix, in stacking order.
function pasteboardCopyPage(request) {
  const document = request.document;
  const id = request.id;
  if (typeof id !== 'string' || !pasteboardIsPage(document[id])) throw 'The page to copy no longer exists.';
  const newID = request.newID;
  if (typeof newID !== 'string' || newID === '' || newID === id || newID in document)
    throw 'The page copy could not be made.';
  const { x, y } = pasteboardPosition(request);
  const layers = pasteboardByOrder(
    document,
    Object.keys(document).filter(
      (layer) =>
        layer !== id &&
        pasteboardLive(document[layer]) &&
        document[layer].kind !== 'page' &&
        document[layer].page === id,
    ),
  );
  const renamed = new Map([[id, newID]]);
  layers.forEach((layer, index) => renamed.set(layer, `${newID}-${index + 1}`));
  for (const taken of renamed.values()) {
    if (taken !== newID && taken in document) throw 'The page copy could not be made.';
  }
  let top = 0;
  for (const page of pasteboardPages(document)) top = Math.max(top, pasteboardNumber(document[page].order));
  const changes = pasteboardCopyChanges(document, [id].concat(layers), renamed, newID, (source, node) => {
    if (source === id) {
      node.canvasX = x;
      node.canvasY = y;
      node.name = `${typeof document[id].name === 'string' ? document[id].name : 'Page'} copy`;
      node.order = top + 1;
      node.duplexPair = '';
      node.pageSide = '';
    } else {
      node.page = newID;
      for (const key of pasteboardExclusiveReferences) {
        if (typeof node[key] === 'string' && !renamed.has(document[source][key])) delete node[key];
      }
    }
  });
  return { changes: pasteboardPinRow(document, null).concat(changes) };
}

// The artboard frame after a handle drag: the opposite side (or, from the centre,
// the centre) stays put; proportional keeps the aspect ratio; the page never gets
// smaller than its two bleeds, nor than 1.
function pasteboardResizeFrame(request) {
  const frame = request.frame;
  const handle = request.handle;
  if (!pasteboardIsObject(frame) || !Number.isInteger(handle) || handle < 0 || handle > 7)
    throw 'The page frame could not be read.';
  const [sx, sy] = pasteboardHandleDirections[handle];
  const dx = pasteboardNumber(request.dx);
  const dy = pasteboardNumber(request.dy);
  const k = request.center === true ? 2 : 1;
  const least = Math.max(1, 2 * Math.max(0, pasteboardNumber(request.bleed)));
  const X = pasteboardNumber(frame.x);
  const Y = pasteboardNumber(frame.y);
  const W = Math.max(pasteboardNumber(frame.width), least);
  const H = Math.max(pasteboardNumber(frame.height), least);
  let width = sx !== 0 ? Math.max(W + sx * dx * k, least) : W;
  let height = sy !== 0 ? Math.max(H + sy * dy * k, least) : H;
  if (request.proportional === true) {
    let s;
    if (sx === 0) s = height / H;
    else if (sy === 0) s = width / W;
    else s = Math.abs(dx) / W < Math.abs(dy) / H ? height / H : width / W;
    s = Math.max(s, least / W, least / H);
    width = W * s;
    height = H * s;
  }
  const ax = request.center === true ? 0 : sx;
  const ay = request.center === true ? 0 : sy;
  return {
    x: X + ((ax - 1) * (width - W)) / 2,
    y: Y + ((ay - 1) * (height - H)) / 2,
    width,
    height,
  };
}

// The command {"type": "resizeArtboard", "id", "frame"}: the page takes the canvas
// frame. Its layers keep their place on the canvas, so a side dragged over them
// crops them instead of carrying them along; a page background grows with the page
// and its bleed. Pages in the row are pinned first, as for a move.
function pasteboardResizeArtboard(command) {
  const nodes = engineNodes();
  const id = command.id;
  const page = typeof id === 'string' ? nodes.get(id) : undefined;
  if (!pasteboardIsPage(page)) throw 'The page to resize no longer exists.';
  const frame = command.frame;
  if (
    !pasteboardIsObject(frame) ||
    !['x', 'y', 'width', 'height'].every((key) => pasteboardFinite(frame[key])) ||
    !(frame.width > 0) ||
    !(frame.height > 0)
  ) {
    throw 'The artboard size could not be read.';
  }
  const pages = {};
  for (const [pageID, node] of nodes) if (pasteboardIsPage(node)) pages[pageID] = node;
  const before = pasteboardLayout(pages)[id];
  if (['x', 'y', 'width', 'height'].every((key) => before[key] === frame[key]))
    return { changes: [], label: 'Resize artboard' };
  const dx = before.x - frame.x;
  const dy = before.y - frame.y;
  const bleed = Math.max(0, pasteboardNumber(page.bleed));
  const changes = pasteboardPinRow(pages, id);
  const set = (nodeID, key, value) => {
    if (nodes.get(nodeID)[key] !== value) changes.push({ id: nodeID, key, value });
  };
  set(id, 'canvasX', frame.x);
  set(id, 'canvasY', frame.y);
  set(id, 'width', frame.width);
  set(id, 'height', frame.height);
  // A responsive page lays its layers out for the new size, as the live preview showed.
  if (designResponsiveEnabled(nodes)) {
    const size = { width: frame.width, height: frame.height };
    for (const change of designResponsiveRelayout(nodes, { [id]: size }, [id], documentGeneration()))
      changes.push(change);
    return { changes, label: 'Resize artboard' };
  }
  for (const [layerID, node] of nodes) {
    if (!pasteboardIsObject(node) || node.kind === 'page' || node.page !== id) continue;
    if (pasteboardFlag(node.isPageBackground)) {
      set(layerID, 'x', -bleed);
      set(layerID, 'y', -bleed);
      set(layerID, 'width', frame.width + 2 * bleed);
      set(layerID, 'height', frame.height + 2 * bleed);
    } else if (dx !== 0 || dy !== 0) {
      set(layerID, 'x', pasteboardNumber(node.x) + dx);
      set(layerID, 'y', pasteboardNumber(node.y) + dy);
    }
  }
  return { changes, label: 'Resize artboard' };
}

registerCommand('resizeArtboard', pasteboardResizeArtboard);

// --- Layers dropped on the canvas -------------------------------------------------

// The dragged layers with what moves along: the contents of moved frames, the
// members of a moved component instance and the sources of a moved constructed
// shape, all on the source page.
function pasteboardMovedSet(document, roots, source) {
  const moved = new Set(roots);
  const candidates = Object.keys(document).filter(
    (id) =>
      !moved.has(id) && pasteboardLive(document[id]) && document[id].page === source && document[id].kind !== 'page',
  );
  let grew = true;
  while (grew) {
    grew = false;
    for (const id of candidates) {
      if (moved.has(id)) continue;
      const node = document[id];
      if (pasteboardCarriers.some((key) => typeof node[key] === 'string' && moved.has(node[key]))) {
        moved.add(id);
        grew = true;
      }
    }
  }
  return moved;
}

// The page under a canvas point: the topmost live page whose rectangle holds it, the
// source page first when it does.
function pasteboardPageAt(document, layout, point, source) {
  if (!pasteboardIsObject(point) || !pasteboardFinite(point.x) || !pasteboardFinite(point.y)) return source;
  const holds = (id) => {
    const rect = layout[id];
    if (!pasteboardIsObject(rect)) return false;
    const x = pasteboardNumber(rect.x);
    const y = pasteboardNumber(rect.y);
    return (
      point.x >= x &&
      point.x <= x + pasteboardNumber(rect.width) &&
      point.y >= y &&
      point.y <= y + pasteboardNumber(rect.height)
    );
  };
  if (holds(source)) return source;
  const pages = pasteboardPages(document).filter(holds);
  return pages.length > 0 ? pages[pages.length - 1] : source;
}

function pasteboardTopOrder(document, page, except) {
  let top = 0;
  for (const id of Object.keys(document)) {
    const node = document[id];
    if (except.has(id) || !pasteboardLive(node) || node.kind === 'page' || node.page !== page) continue;
    top = Math.max(top, pasteboardNumber(node.order));
  }
  return top;
}

function pasteboardElements(request) {
  const document = request.document;
  const source = typeof request.source === 'string' ? request.source : '';
  if (!pasteboardFinite(request.dx) || !pasteboardFinite(request.dy)) throw 'The move could not be read.';
  const duplicating = 'duplicatePrefix' in request;
  if (
    duplicating &&
    (typeof request.duplicatePrefix !== 'string' ||
      request.duplicatePrefix === '' ||
      request.duplicatePrefix.length > 240)
  ) {
    throw 'The copies could not be given new ids.';
  }
  const layout = pasteboardIsObject(request.layout) ? request.layout : {};
  const roots = [];
  for (const id of Array.isArray(request.ids) ? request.ids : []) {
    if (typeof id !== 'string' || roots.includes(id)) continue;
    const node = document[id];
    if (pasteboardLive(node) && node.kind !== 'page' && node.kind !== 'project' && node.page === source) roots.push(id);
  }
  if (roots.length === 0) return { page: source, selected: [], changes: [] };

  let page = pasteboardPageAt(document, layout, request.point, source);
  // Converting between pages needs both origins on the canvas.
  if (page !== source && !(pasteboardIsObject(layout[page]) && pasteboardIsObject(layout[source]))) page = source;
  if (page !== source && pasteboardFlag(document[page].locked)) throw 'Unlock the page before moving layers onto it.';
  const across = page !== source;
  const dx = request.dx + (across ? pasteboardNumber(layout[source].x) - pasteboardNumber(layout[page].x) : 0);
  const dy = request.dy + (across ? pasteboardNumber(layout[source].y) - pasteboardNumber(layout[page].y) : 0);
  const moved = pasteboardByOrder(document, Array.from(pasteboardMovedSet(document, roots, source)));
  const movedSet = new Set(moved);

  if (duplicating) {
    const prefix = request.duplicatePrefix;
    const renamed = new Map();
    moved.forEach((id, index) => renamed.set(id, `${prefix}-${index + 1}`));
    const base = pasteboardTopOrder(document, page, new Set()) + 1;
    const order = new Map(moved.map((id, index) => [id, base + index]));
    const changes = pasteboardCopyChanges(document, moved, renamed, prefix, (id, node) => {
      for (const key of pasteboardLayerReferences) {
        if (typeof node[key] !== 'string' || !(key in document[id]) || renamed.has(document[id][key])) continue;
        // The copy sits in the same frame as its original unless it left the page;
        // the other references cannot be shared with the original.
        if (across || key !== 'parentFrame') delete node[key];
      }
      // A copy outside its instance is a plain layer; a mask shape copied without its
      // group masks nothing.
      if ('componentOwner' in document[id] && !('componentOwner' in node)) {
        delete node.componentSource;
        for (const key of Object.keys(node)) if (key.startsWith('ov_')) delete node[key];
      }
      if (
        pasteboardFlag(node.isMask) &&
        !(typeof document[id].parentFrame === 'string' && renamed.has(document[id].parentFrame))
      ) {
        delete node.isMask;
      }
      node.name = `${typeof node.name === 'string' ? node.name : ''} copy`;
      node.page = page;
      node.x = pasteboardNumber(node.x) + dx;
      node.y = pasteboardNumber(node.y) + dy;
      node.order = order.get(id);
      node.deleted = false;
      node.locked = false;
    });
    return { page, selected: roots.map((id) => renamed.get(id)), changes };
  }

  const changes = [];
  const base = across ? pasteboardTopOrder(document, page, movedSet) + 1 : 0;
  moved.forEach((id, index) => {
    const node = document[id];
    changes.push(
      { id, key: 'x', value: pasteboardNumber(node.x) + dx },
      { id, key: 'y', value: pasteboardNumber(node.y) + dy },
    );
    if (!across) return;
    changes.push({ id, key: 'page', value: page }, { id, key: 'order', value: base + index });
    // A frame or mask left behind on the source page no longer holds the layer.
    for (const key of ['parentFrame', 'maskID']) {
      if (typeof node[key] === 'string' && node[key] !== '' && !movedSet.has(node[key])) changes.push({ id, key });
    }
    // A mask shape taken out of its group no longer masks it.
    const group = document[node.parentFrame];
    if (pasteboardFlag(node.isMask) && !movedSet.has(node.parentFrame) && pasteboardIsObject(group)) {
      changes.push({ id, key: 'isMask' });
      if (group.maskID === id) changes.push({ id: node.parentFrame, key: 'maskID' });
    }
  });
  return { page, selected: roots, changes };
}

export function pasteboardBridge(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch (error) {
    throw 'The page request could not be read.';
  }
  if (!pasteboardIsObject(request)) throw 'The page request could not be read.';
  if (request.operation === 'resizeFrame') return JSON.stringify(pasteboardResizeFrame(request));
  if (!pasteboardIsObject(request.document)) throw 'The page request could not be read.';
  switch (request.operation) {
    case 'layout':
      return JSON.stringify({ layout: pasteboardLayout(request.document) });
    case 'view':
      return JSON.stringify(pasteboardView(request));
    case 'elements':
      return JSON.stringify(pasteboardElements(request));
    case 'move':
      return JSON.stringify(pasteboardMovePage(request));
    case 'copy':
      return JSON.stringify(pasteboardCopyPage(request));
    default:
      throw 'The shared engine does not know this page operation.';
  }
}
