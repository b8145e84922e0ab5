// Copy, cut and paste of artwork. The clipboard text is plain JSON carrying the
// marker "com.brevant.artwork". Pasted text may come from any application, so it is
// read as data only (JSON.parse), checked node by node, capped in size, and every
// id it brings is replaced by one derived from the request's prefix.

const artworkMarker = 'com.brevant.artwork';
const artworkTextLimit = 16 * 1024 * 1024;
const artworkLayerLimit = 20000;
const artworkIdLimit = 256;

// Keys that name another layer of the same artwork: they must point inside the
// pasted set and are renamed with it.
const artworkLayerReferences = [
  'parentFrame',
  'maskID',
  'componentOwner',
  'textNext',
  'textFlowRoot',
  'constructionOwner',
];
// Keys that are shared tags among layers; renamed consistently, never refused.
const artworkSharedTags = ['groupID'];
const artworkGeometryKeys = ['x', 'y', 'width', 'height', 'rotation', 'opacity', 'order'];

function artworkIsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function artworkRequest(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch (error) {
    throw 'The clipboard request could not be read.';
  }
  if (!artworkIsObject(request) || !artworkIsObject(request.document)) {
    throw 'The clipboard request could not be read.';
  }
  return request;
}

function artworkLive(document, id) {
  const node = document[id];
  return artworkIsObject(node) && node.deleted !== true && !(typeof node.deleted === 'number' && node.deleted !== 0);
}

// The selected layers and everything inside them (frame contents and masks follow
// "parentFrame" chains), in document order.
function artworkCollect(document, ids) {
  const chosen = new Set();
  for (const id of Array.isArray(ids) ? ids : []) {
    if (typeof id !== 'string' || !artworkLive(document, id)) continue;
    if (document[id].kind === 'page' || document[id].kind === 'project') continue;
    chosen.add(id);
  }
  let grew = chosen.size > 0;
  while (grew) {
    grew = false;
    for (const id of Object.keys(document)) {
      if (chosen.has(id) || !artworkLive(document, id)) continue;
      const parent = document[id].parentFrame;
      if (typeof parent === 'string' && chosen.has(parent)) {
        chosen.add(id);
        grew = true;
      }
    }
  }
  return chosen;
}

function artworkCopy(request) {
  const chosen = artworkCollect(request.document, request.ids);
  if (chosen.size === 0) throw 'Select the layers to copy first.';
  const layers = {};
  for (const id of chosen) {
    const node = JSON.parse(JSON.stringify(request.document[id]));
    delete node.page;
    // A reference to a layer left behind would dangle in the pasted copy.
    for (const key of artworkLayerReferences) {
      if (typeof node[key] === 'string' && !chosen.has(node[key])) delete node[key];
    }
    layers[id] = node;
  }
  return { text: JSON.stringify({ type: artworkMarker, version: 1, layers }) };
}

function artworkCut(request) {
  const chosen = artworkCollect(request.document, request.ids);
  if (chosen.size === 0) throw 'Select the layers to cut first.';
  const changes = [];
  for (const id of chosen) {
    if (request.document[id].locked === true) throw 'Unlock the selected layers before cutting them.';
    changes.push({ id, key: 'deleted', value: true });
  }
  return { changes };
}

function artworkReadText(text) {
  if (typeof text !== 'string' || !text.includes(artworkMarker)) throw 'The clipboard holds no artwork.';
  if (text.length > artworkTextLimit) throw 'The copied artwork is too large to paste.';
  let artwork;
  try {
    artwork = JSON.parse(text);
  } catch (error) {
    throw 'The clipboard artwork could not be read.';
  }
  if (!artworkIsObject(artwork) || artwork.type !== artworkMarker || !artworkIsObject(artwork.layers)) {
    throw 'The clipboard artwork could not be read.';
  }
  const ids = Object.keys(artwork.layers);
  if (ids.length === 0) throw 'The clipboard artwork holds no layers.';
  if (ids.length > artworkLayerLimit) throw 'The copied artwork is too large to paste.';
  for (const id of ids) {
    const node = artwork.layers[id];
    if (id.length === 0 || id.length > artworkIdLimit || !artworkIsObject(node)) {
      throw 'The clipboard artwork could not be read.';
    }
    if (typeof node.kind !== 'string' || node.kind === 'page' || node.kind === 'project') {
      throw 'The clipboard artwork could not be read.';
    }
    for (const key of artworkGeometryKeys) {
      if (artworkOwn(node, key) && !(typeof node[key] === 'number' && Number.isFinite(node[key]))) {
        throw 'The clipboard artwork could not be read.';
      }
    }
    for (const key of artworkLayerReferences) {
      if (!artworkOwn(node, key)) continue;
      if (typeof node[key] !== 'string' || !artworkOwn(artwork.layers, node[key])) {
        throw 'The clipboard artwork refers to layers that are not part of it.';
      }
    }
  }
  if (artworkHasFrameCycle(artwork.layers, ids))
    throw 'The clipboard artwork refers to layers that are not part of it.';
  return artwork.layers;
}

function artworkOwn(object, key) {
  return Object.prototype.hasOwnProperty.call(object, key);
}

// Whether some "parentFrame" chain comes back to a layer it passed; every reference
// is known to name a pasted layer. Each layer is walked once.
function artworkHasFrameCycle(layers, ids) {
  const state = new Map(); // 1: on the chain being walked, 2: leads to a top layer
  for (const start of ids) {
    const chain = [];
    let id = start;
    while (id !== undefined && !state.has(id)) {
      state.set(id, 1);
      chain.push(id);
      id = artworkOwn(layers[id], 'parentFrame') ? layers[id].parentFrame : undefined;
    }
    if (id !== undefined && state.get(id) === 1) return true;
    for (const walked of chain) state.set(walked, 2);
  }
  return false;
}

function artworkTopOrder(document, page) {
  let top = 0;
  let any = false;
  for (const id of Object.keys(document)) {
    const node = document[id];
    if (!artworkLive(document, id) || node.page !== page || node.kind === 'page') continue;
    const order = typeof node.order === 'number' ? node.order : 0;
    if (!any || order > top) top = order;
    any = true;
  }
  return any ? top : 0;
}

function artworkPaste(request) {
  const layers = artworkReadText(request.text);
  if (typeof request.prefix !== 'string' || request.prefix === '') throw 'The paste could not be prepared.';
  if (typeof request.page !== 'string') throw 'Choose a page to paste into.';
  const offset = typeof request.offset === 'number' && Number.isFinite(request.offset) ? request.offset : 0;

  const ids = Object.keys(layers).sort((a, b) => {
    const oa = typeof layers[a].order === 'number' ? layers[a].order : 0;
    const ob = typeof layers[b].order === 'number' ? layers[b].order : 0;
    return oa - ob || (a < b ? -1 : a > b ? 1 : 0);
  });
  const renamed = new Map();
  ids.forEach((id, index) => renamed.set(id, `${request.prefix}-${index + 1}`));
  const tags = new Map();
  const tagFor = (value) => {
    if (!tags.has(value)) tags.set(value, `${request.prefix}-g${tags.size + 1}`);
    return tags.get(value);
  };

  const base = artworkTopOrder(request.document, request.page);
  const changes = [];
  const selected = [];
  ids.forEach((id, index) => {
    const node = JSON.parse(JSON.stringify(layers[id]));
    for (const key of artworkLayerReferences) {
      if (artworkOwn(node, key)) node[key] = renamed.get(node[key]);
    }
    for (const key of artworkSharedTags) {
      if (typeof node[key] === 'string' && node[key] !== '') node[key] = tagFor(node[key]);
    }
    delete node.deleted;
    node.page = request.page;
    node.order = base + 1 + index;
    if (typeof node.x === 'number') node.x += offset;
    if (typeof node.y === 'number') node.y += offset;
    const newID = renamed.get(id);
    for (const key of Object.keys(node).sort()) changes.push({ id: newID, key, value: node[key] });
    if (!artworkOwn(node, 'parentFrame')) selected.push(newID);
  });
  return { changes, selected };
}

export function artworkClipboardBridge(text) {
  const request = artworkRequest(text);
  switch (request.action) {
    case 'copy':
      return JSON.stringify(artworkCopy(request));
    case 'cut':
      return JSON.stringify(artworkCut(request));
    case 'paste':
      return JSON.stringify(artworkPaste(request));
    default:
      throw 'The clipboard action is not known.';
  }
}
