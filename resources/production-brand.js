// production-brand.js: brand material taken from a saved version of another document (the
// library) into the open one. Styles are matched by kind and name, main components by the
// library node they came from, and a library page can be added as a template. Neither table
// is changed here; the answer is a change list ([] when nothing would change) or one sentence.
/* global productionOwn, productionIsObject, productionFlag, productionText, productionNode,
   productionEditable, styleTable, styleChain, styleResolved, styleOverridden, styleFits,
   styleLinkKeys, styleKinds, styleStoredText, styleSame, StyleChanges, componentScope,
   componentInherited, componentHasOverride */

const brandUnreadable = 'The library version could not be read.';
const brandNoPage = 'This page of the library cannot be found.';
const brandIdInUse = 'This template id is already in use.';
const brandTaken = 'An id the library needs is already in use in this document.';
// Keys naming another node of the same table; a copy points at the copy of its target.
const brandNodeLinks = [
  'parentFrame',
  'maskID',
  'componentOwner',
  'componentSource',
  'componentID',
  'constructionOwner',
  'textNext',
  'textFlowRoot',
];
// What a node of the open document keeps of its own when the library's node is written over it.
const brandKept = new Set(['page', 'order', 'brandLibrary', 'brandRevision', 'brandSource', 'deleted']);

const brandLive = (node) => productionIsObject(node) && !productionFlag(node.deleted);

// The live layers of the library page, in table order.
function brandPageLayers(source, page) {
  const ids = [];
  for (const id of Object.keys(source)) {
    const node = source[id];
    if (id === page || !brandLive(node) || node.kind === 'page' || node.kind === 'style') continue;
    if (productionText(node, 'page') === page) ids.push(id);
  }
  return ids;
}

// The live layers of the table by the "parentFrame" they name.
function brandChildren(table) {
  const children = new Map();
  for (const id of Object.keys(table)) {
    const node = table[id];
    if (!brandLive(node)) continue;
    const parent = productionText(node, 'parentFrame');
    if (parent === '') continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(id);
  }
  return children;
}

// The live layers below `root` (the root not among them), each once; the layers of `stop`
// and what is below them are left out.
function brandDescendants(children, root, stop = new Set()) {
  const found = [];
  const seen = new Set([root]);
  const walk = [root];
  while (walk.length) {
    for (const child of children.get(walk.pop()) ?? []) {
      if (seen.has(child) || stop.has(child)) continue;
      seen.add(child);
      found.push(child);
      walk.push(child);
    }
  }
  return found;
}

// The table with the changes applied to copies of the nodes they touch.
function brandApplied(doc, changes) {
  const out = { ...doc };
  const copied = new Set();
  for (const change of changes) {
    if (!copied.has(change.id)) {
      out[change.id] = productionIsObject(doc[change.id]) && productionOwn(doc, change.id) ? { ...doc[change.id] } : {};
      copied.add(change.id);
    }
    if (productionOwn(change, 'value')) out[change.id][change.key] = change.value;
    else delete out[change.id][change.key];
  }
  return out;
}

// A fresh node under `id`: none may live there, a deleted one is written over.
function brandFree(doc, id) {
  const node = productionNode(doc, id);
  if (node !== undefined && !productionFlag(node.deleted)) throw brandTaken;
  if (node === undefined && productionOwn(doc, id)) throw brandTaken;
}

// Writes `values` as the whole node `id`: keys it held that `values` lacks go, except those
// of `brandKept`.
function brandWrite(changes, doc, id, values) {
  const node = productionNode(doc, id);
  if (node !== undefined) {
    for (const key of Object.keys(node))
      if (!productionOwn(values, key) && !brandKept.has(key) && !key.startsWith('_')) changes.set(id, key);
    if (productionFlag(node.deleted)) changes.set(id, 'deleted');
  }
  for (const key of Object.keys(values).sort()) changes.set(id, key, values[key]);
}

// The library styles the layers use, with their parent chains: library id to style, and each
// style's parent as it is kept (a link that would close a loop is not).
function brandUsedStyles(library, source, layers) {
  const used = new Map();
  const parents = new Map();
  const reaches = (from, to) => {
    for (let at = from, steps = 0; at !== undefined && steps <= parents.size; at = parents.get(at), steps++)
      if (at === to) return true;
    return false;
  };
  for (const id of layers) {
    const node = source[id];
    for (const kind of styleKinds) {
      const style = library.get(productionText(node, styleLinkKeys[kind]));
      if (style === undefined || style.kind !== kind || !styleFits(node, kind)) continue;
      const { chain } = styleChain(library, style);
      chain.forEach((link, index) => {
        used.set(link.id, link);
        const parent = chain[index + 1];
        if (parent !== undefined && !parents.has(link.id) && !reaches(parent.id, link.id))
          parents.set(link.id, parent.id);
      });
    }
  }
  return { used, parents };
}

// Brings the used styles into the open document. Answers the library id to open id map.
function brandStyles(doc, options, { used, parents }, changes) {
  const current = styleTable(doc);
  const byName = new Map();
  for (const style of [...current.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))) {
    const key = `${style.kind}\u0000${style.name}`;
    if (!byName.has(key)) byName.set(key, style.id);
  }
  const map = new Map();
  for (const style of used.values()) {
    const named = byName.get(`${style.kind}\u0000${style.name}`);
    const derived = `${options.libraryID}-${style.id}`;
    const own = current.get(derived);
    if (named !== undefined) map.set(style.id, named);
    else if (own !== undefined && own.kind === style.kind) map.set(style.id, derived);
    else {
      brandFree(doc, derived);
      map.set(style.id, derived);
    }
  }
  const styleChanges = new StyleChanges(doc);
  for (const style of used.values()) {
    const id = map.get(style.id);
    const parent = used.get(parents.get(style.id));
    const values = {
      kind: 'style',
      styleKind: style.kind,
      name: style.name,
      styleValues: styleStoredText(style.own),
      brandLibrary: options.libraryID,
      brandRevision: options.revision,
      brandSource: style.id,
    };
    if (parent !== undefined && map.get(parent.id) !== id) values.parentStyle = map.get(parent.id);
    const node = productionNode(doc, id);
    if (node !== undefined && !productionFlag(node.deleted) && !productionOwn(values, 'parentStyle'))
      styleChanges.set(id, 'parentStyle');
    for (const key of Object.keys(values)) styleChanges.set(id, key, values[key]);
    if (node !== undefined && productionFlag(node.deleted)) styleChanges.set(id, 'deleted');
  }
  const styled = styleChanges.list();
  // Users of every style whose values change follow, except where they said otherwise.
  // Only styles take part: the document's and those the changes make.
  const styleNodes = {};
  for (const id of [...current.keys(), ...styled.map((change) => change.id)])
    if (productionOwn(doc, id)) styleNodes[id] = doc[id];
  const after = styleTable(brandApplied(styleNodes, styled));
  const moved = new Map();
  for (const [id, style] of current) {
    const next = after.get(id);
    if (next === undefined || next.kind !== style.kind) continue;
    const before = styleResolved(current, style);
    const now = styleResolved(after, next);
    const keys = Object.keys(now).filter((key) => !styleSame(before[key], now[key]));
    if (keys.length) moved.set(id, { kind: style.kind, before, now, keys });
  }
  for (const change of styled) changes.set(change.id, change.key, change.value);
  if (moved.size === 0) return map;
  for (const id of Object.keys(doc)) {
    const node = doc[id];
    if (node === null || typeof node !== 'object') continue;
    for (const kind of styleKinds) {
      const link = node[styleLinkKeys[kind]];
      const change = typeof link === 'string' ? moved.get(link) : undefined;
      if (change === undefined || change.kind !== kind || !styleFits(node, kind)) continue;
      if (!productionEditable(doc, node)) break;
      for (const key of change.keys)
        if (!styleOverridden(node, kind, key, change.before[key])) changes.set(id, key, change.now[key]);
    }
  }
  return map;
}

// The library node as it is written into the open document: links into `ids` follow their
// copies, style links their imported styles; links leading nowhere are dropped.
function brandCopy(node, ids, styles, extra) {
  const copy = {};
  for (const key of Object.keys(node)) {
    if (key === 'deleted' || key.startsWith('_')) continue;
    copy[key] = node[key] !== null && typeof node[key] === 'object' ? JSON.parse(JSON.stringify(node[key])) : node[key];
  }
  for (const key of brandNodeLinks) {
    const target = productionText(node, key);
    if (target === '') continue;
    if (ids.has(target)) copy[key] = ids.get(target);
    else delete copy[key];
  }
  // An instance whose main did not come along is a plain group here, and its layers plain layers.
  if (productionText(node, 'componentRole') === 'instance' && !productionOwn(copy, 'componentID')) {
    delete copy.componentRole;
    delete copy.componentScale;
  }
  if (productionOwn(node, 'componentSource') && !productionOwn(copy, 'componentSource')) delete copy.componentOwner;
  for (const kind of styleKinds) {
    const link = styleLinkKeys[kind];
    if (!productionOwn(node, link)) continue;
    if (styles.has(node[link])) copy[link] = styles.get(node[link]);
    else delete copy[link];
  }
  return Object.assign(copy, extra);
}

// Main components of the library page: a main that came from the library before takes its
// form again (its instances follow), the others arrive as mains on no page.
function brandComponents(doc, source, options, layers, styles, changes) {
  const mains = layers.filter((id) => productionText(source[id], 'componentRole') === 'main');
  if (mains.length === 0) return;
  const libraryChildren = brandChildren(source);
  let docChildren;
  const libraryMains = new Set(
    Object.keys(source).filter((id) => brandLive(source[id]) && productionText(source[id], 'componentRole') === 'main'),
  );
  const open = new Map();
  // What earlier imports of this library made, by the library node each came from.
  const known = new Map();
  for (const id of Object.keys(doc)) {
    const node = doc[id];
    // Cheap tests first: this walks the whole document.
    if (node === null || typeof node !== 'object' || node.brandLibrary !== options.libraryID) continue;
    const from = productionText(node, 'brandSource');
    if (from === '' || !brandLive(node)) continue;
    if (!known.has(from)) known.set(from, id);
    if (node.componentRole === 'main' && !open.has(from)) open.set(from, id);
  }
  const stamp = { brandLibrary: options.libraryID, brandRevision: options.revision };
  const updated = new Map();
  const local = new StyleChanges(doc);
  const plans = [];
  const links = new Map(known);
  for (const main of mains) {
    // A main inside another is its own component, not a part of the outer one.
    const members = brandDescendants(libraryChildren, main, libraryMains);
    const target = open.get(main);
    const ids = new Map();
    if (target === undefined) {
      for (const id of [main, ...members]) {
        ids.set(id, `${options.libraryID}-${id}`);
        brandFree(doc, ids.get(id));
      }
    } else {
      ids.set(main, target);
      docChildren ??= brandChildren(doc);
      const present = new Map();
      const others = new Set([...open.values()].filter((id) => id !== target));
      for (const id of brandDescendants(docChildren, target, others)) {
        const from = productionText(doc[id], 'brandSource');
        if (from !== '' && !present.has(from)) present.set(from, id);
      }
      for (const id of members) {
        if (present.has(id)) ids.set(id, present.get(id));
        else {
          ids.set(id, `${options.libraryID}-${id}`);
          brandFree(doc, ids.get(id));
        }
      }
      // Layers the library main no longer has go.
      const kept = new Set(ids.values());
      for (const id of brandDescendants(docChildren, target, others)) if (!kept.has(id)) local.set(id, 'deleted', true);
    }
    for (const [from, to] of ids) links.set(from, to);
    plans.push({ main, members, target, ids });
    if (target !== undefined) updated.set(target, [...ids.values()]);
  }
  // Written once every main has its ids, so that an instance inside one main follows another.
  for (const { main, members, target, ids } of plans) {
    for (const id of [main, ...members]) {
      const values = brandCopy(source[id], links, styles, { ...stamp, brandSource: id, page: '' });
      if (id === main && target !== undefined) delete values.page;
      brandWrite(local, doc, ids.get(id), values);
    }
  }
  const written = local.list();
  for (const change of written) changes.set(change.id, change.key, change.value);
  if (updated.size === 0) return;
  // Members of the instances of an updated main take the new values of the layer they follow.
  const after = brandApplied(doc, written);
  const scope = componentScope(after);
  const touched = new Map();
  for (const change of written) {
    if (!touched.has(change.id)) touched.set(change.id, new Set());
    touched.get(change.id).add(change.key);
  }
  for (const id of Object.keys(doc)) {
    const node = doc[id];
    if (!brandLive(node)) continue;
    const from = productionText(node, 'componentSource');
    const owner = productionNode(doc, productionText(node, 'componentOwner'));
    if (!touched.has(from) || owner === undefined || !updated.has(productionText(owner, 'componentID'))) continue;
    for (const key of touched.get(from)) {
      if (brandKept.has(key) || key === 'parentFrame' || key === 'componentSource' || key === 'componentOwner')
        continue;
      if (componentHasOverride(node, key)) continue;
      const value = componentInherited(scope, id, key, after[from]);
      changes.set(id, key, value);
    }
  }
}

// The page of the library added under `id`, after the last page, with every live layer of it.
function brandTemplate(doc, source, options, page, layers, styles, changes) {
  const id = options.id;
  if (typeof id !== 'string' || id === '' || id.length > 200) throw 'The template page needs an id.';
  if (productionOwn(doc, id)) throw brandIdInUse;
  const ids = new Map([[page, id]]);
  const ordered = [...layers].sort();
  ordered.forEach((layer, index) => {
    const copy = `${id}-${index + 1}`;
    if (productionOwn(doc, copy)) throw brandIdInUse;
    ids.set(layer, copy);
  });
  const links = new Map(ids);
  let last;
  let top = -Infinity;
  for (const key of Object.keys(doc)) {
    const node = doc[key];
    if (!brandLive(node)) continue;
    if (node.kind === 'page') {
      const order = typeof node.order === 'number' && Number.isFinite(node.order) ? node.order : 0;
      if (order >= top) {
        top = order;
        last = node;
      }
    } else if (node.brandLibrary === options.libraryID && typeof node.brandSource === 'string') {
      // Layers of mains that came from the library before stand in for their library nodes.
      const from = node.brandSource;
      if (from !== '' && !links.has(from)) links.set(from, key);
    }
  }
  const number = (node, key) => (typeof node?.[key] === 'number' && Number.isFinite(node[key]) ? node[key] : 0);
  const pageNode = brandCopy(source[page], links, styles, {
    order: last === undefined ? 0 : top + 1,
    canvasX: last === undefined ? 0 : number(last, 'canvasX') + number(last, 'width') + 100,
    canvasY: number(last, 'canvasY'),
    brandLibrary: options.libraryID,
    brandRevision: options.revision,
    brandSource: page,
  });
  for (const key of ['parentPage', 'rdSource', 'sectionStart', 'sectionHeader', 'sectionNumber']) delete pageNode[key];
  for (const key of Object.keys(pageNode).sort()) changes.set(id, key, pageNode[key]);
  const tags = new Map();
  for (const layer of ordered) {
    const copy = brandCopy(source[layer], links, styles, { page: id });
    const tag = productionText(copy, 'groupID');
    if (tag !== '') {
      if (!tags.has(tag)) tags.set(tag, `${id}-g${tags.size + 1}`);
      copy.groupID = tags.get(tag);
    }
    for (const key of Object.keys(copy).sort()) changes.set(ids.get(layer), key, copy[key]);
  }
}

// {"action": "brand", "source": the library version's table, "libraryID", "revision", "id":
// its page}; with "page" the page is added as a template under the new page id "id".
export function productionBrand(document, options) {
  const source = options.source;
  if (!productionIsObject(source)) throw brandUnreadable;
  if (typeof options.libraryID !== 'string' || options.libraryID === '') throw brandUnreadable;
  const revision = typeof options.revision === 'string' ? options.revision : '';
  const template = productionOwn(options, 'page');
  const page = template ? options.page : options.id;
  if (typeof page !== 'string' || page === '') throw brandNoPage;
  const pageNode = productionNode(source, page);
  if (pageNode === undefined || pageNode.kind !== 'page' || productionFlag(pageNode.deleted)) throw brandNoPage;
  const settings = { libraryID: options.libraryID, revision, id: options.id };
  const layers = brandPageLayers(source, page);
  const used = brandUsedStyles(styleTable(source), source, [page, ...layers]);
  const changes = new StyleChanges(document);
  const styles = brandStyles(document, settings, used, changes);
  if (template) brandTemplate(document, source, settings, page, layers, styles, changes);
  else brandComponents(document, source, settings, layers, styles, changes);
  return changes.list();
}
