// production-history.js: bringing back artwork of a saved version. The saved node table is
// read as it was stored; the current document is never changed here. The answer is a change
// list ([] when the document already holds the saved values) or one thrown sentence.
/* global productionIsObject, productionOwn, productionFlag, productionText, productionSortedJSON, productionUnreadable */

const historyMissing = 'This part of the saved version cannot be found.';
const historyPageGone = 'Restore its page first: it was removed after this version.';

function historySame(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') {
    // NaN cannot come from JSON; two numbers, texts or flags are equal only when ===.
    return false;
  }
  return productionSortedJSON(a) === productionSortedJSON(b);
}

// The changes that write every saved key of one node over the current one: keys only the
// current node holds stay, and a deleted mark is taken away.
function historyNodeChanges(id, saved, current, changes) {
  const present = productionIsObject(current) ? current : undefined;
  for (const key of Object.keys(saved)) {
    if (key === 'deleted') continue;
    const value = saved[key];
    if (present !== undefined && productionOwn(present, key) && historySame(present[key], value)) continue;
    changes.push({ id, key, value });
  }
  if (present !== undefined && productionOwn(present, 'deleted') && productionFlag(present.deleted))
    changes.push({ id, key: 'deleted' });
}

function historySavedNode(source, id) {
  if (typeof id !== 'string' || id === '' || !productionOwn(source, id)) return undefined;
  const node = source[id];
  return productionIsObject(node) && !productionFlag(node.deleted) ? node : undefined;
}

// {"source": saved node table, "id": a page or a layer of it}: the page with its saved live
// layers, or the one layer, written over the current document. Newer layers and keys the
// saved nodes do not hold are kept.
export function productionRestore(document, options) {
  if (!productionIsObject(document)) throw productionUnreadable;
  const source = options.source;
  if (!productionIsObject(source)) throw 'The saved version could not be read.';
  const id = options.id;
  const saved = historySavedNode(source, id);
  if (saved === undefined) throw historyMissing;
  const current = (key) => (productionOwn(document, key) ? document[key] : undefined);
  const changes = [];
  if (saved.kind === 'page') {
    historyNodeChanges(id, saved, current(id), changes);
    const layers = [];
    for (const key of Object.keys(source)) {
      if (key === id) continue;
      const node = source[key];
      if (productionIsObject(node) && !productionFlag(node.deleted) && productionText(node, 'page') === id)
        layers.push(key);
    }
    layers.sort();
    for (const key of layers) historyNodeChanges(key, source[key], current(key), changes);
    return changes;
  }
  const page = productionText(saved, 'page');
  if (page !== '') {
    const livePage = current(page);
    if (!productionIsObject(livePage) || productionFlag(livePage.deleted)) throw historyPageGone;
  }
  historyNodeChanges(id, saved, current(id), changes);
  return changes;
}
