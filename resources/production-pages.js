// production-pages.js: parent pages, numbered sections and stories that add pages, as
// change lists {"id", "key", "value"?} computed from a node table that is never changed
// here. Each page action writes only its own keys, so the lists of one sheet never meet.

import { productionFlag, productionIsObject, productionNode, productionOwn, productionText } from './production.js';

const pagesUnreadable = 'The document could not be read.';
const pagesMissing = 'This page cannot be found.';
const pagesNoParent = 'Choose a page without a parent of its own.';
const pagesNoStory = 'Select a text story first.';
const pagesNumberRange = 'Enter a first page number between -99,999 and 99,999.';
const pagesHeaderLength = 'Enter a running header of at most 200 characters.';
const pagesMaxNumber = 99999;
const pagesMaxHeader = 200;
const pagesMaxAdded = 20;

function pagesLivePage(doc, id) {
  const page = productionNode(doc, id);
  return page !== undefined && page.kind === 'page' && !productionFlag(page.deleted) ? page : undefined;
}

function pagesOf(doc, options) {
  const id = productionIsObject(options) ? options.page : undefined;
  const page = pagesLivePage(doc, id);
  if (page === undefined) throw pagesMissing;
  return { id, page };
}

// Sets `key` to `value` unless it already holds it.
function pagesSet(changes, id, node, key, value) {
  if (!productionOwn(node, key) || node[key] !== value) changes.push({ id, key, value });
}

function pagesRemove(changes, id, node, key) {
  if (productionOwn(node, key)) changes.push({ id, key });
}

// {"page", "source"}: "" removes the parent; otherwise a live page other than this one,
// with no parent of its own, while this page is nobody's parent (one level only).
function pagesParent(doc, options) {
  const { id, page } = pagesOf(doc, options);
  const source = options.source;
  const changes = [];
  if (source === '') {
    pagesRemove(changes, id, page, 'parentPage');
    return changes;
  }
  if (typeof source !== 'string' || source === id) throw pagesNoParent;
  const parent = pagesLivePage(doc, source);
  if (parent === undefined || productionText(parent, 'parentPage') !== '') throw pagesNoParent;
  for (const other of Object.keys(doc)) {
    if (other === id) continue;
    const node = pagesLivePage(doc, other);
    if (node !== undefined && productionText(node, 'parentPage') === id) throw pagesNoParent;
  }
  pagesSet(changes, id, page, 'parentPage', source);
  return changes;
}

// {"page", "header", "number", "enabled"}: starts a numbered section here, or ends it.
function pagesSection(doc, options) {
  const { id, page } = pagesOf(doc, options);
  const changes = [];
  if (!productionFlag(options.enabled)) {
    for (const key of ['sectionStart', 'sectionHeader', 'sectionNumber']) pagesRemove(changes, id, page, key);
    return changes;
  }
  const header = options.header === undefined ? '' : options.header;
  if (typeof header !== 'string' || header.length > pagesMaxHeader) throw pagesHeaderLength;
  const number = options.number;
  if (typeof number !== 'number' || !Number.isInteger(number) || Math.abs(number) > pagesMaxNumber)
    throw pagesNumberRange;
  pagesSet(changes, id, page, 'sectionStart', true);
  pagesSet(changes, id, page, 'sectionHeader', header);
  pagesSet(changes, id, page, 'sectionNumber', number);
  return changes;
}

// The first frame of a story: a live text node on a live page that continues no chain.
function pagesStoryRoot(doc, id) {
  const node = productionNode(doc, id);
  if (node === undefined || node.kind !== 'text' || productionFlag(node.deleted)) return undefined;
  if (pagesLivePage(doc, productionText(node, 'page')) === undefined) return undefined;
  const root = productionText(node, 'textFlowRoot');
  return root === '' || root === id ? node : undefined;
}

// {"page", "frame": story root, "enabled"}: the story adds pages when it overflows.
function pagesFlow(doc, options) {
  pagesOf(doc, options);
  const id = options.frame;
  const node = pagesStoryRoot(doc, id);
  if (node === undefined) throw pagesNoStory;
  const changes = [];
  if (productionFlag(options.enabled)) pagesSet(changes, id, node, 'autoPaginate', true);
  else pagesRemove(changes, id, node, 'autoPaginate');
  return changes;
}

const pagesActions = { parent: pagesParent, section: pagesSection, flow: pagesFlow };

// The "pageChanges" request of the publication namespace.
export function productionPageChanges(document, options) {
  if (!productionIsObject(document)) throw pagesUnreadable;
  const action = productionIsObject(options) && typeof options.action === 'string' ? options.action : '';
  if (!productionOwn(pagesActions, action)) throw 'This page action is not available.';
  return pagesActions[action](document, options);
}

// Keys a continuation frame does not take from the frame it follows: the story's text,
// the links and the place, which are its own.
const pagesFrameOwnKeys = new Set([
  'text',
  'runs',
  'textRuns',
  'textNext',
  'textFlowRoot',
  'page',
  'name',
  'order',
  'deleted',
  'locked',
  'autoPaginate',
  'portableType',
]);
const pagesPageKeys = ['width', 'height', 'fill', 'fillEnabled', 'parentPage', 'format', 'unitsPerMM', 'pageUnit'];

const pagesOrder = (node) => (typeof node.order === 'number' && Number.isFinite(node.order) ? node.order : 0);
const pagesNumber = (node, key) => (typeof node[key] === 'number' && Number.isFinite(node[key]) ? node[key] : 0);

// {"action": "paginate", "story": root, "count": 1…20, "id": new id}: `count` pages after
// the page of the story's last frame, each with a frame of that frame's geometry and
// style linked at the end of the chain. New ids are id + "-page-" + n and id + "-frame-" + n.
export function productionPaginate(doc, options) {
  const rootID = options.story;
  const root = pagesStoryRoot(doc, rootID);
  if (root === undefined) throw pagesNoStory;
  const count = options.count;
  if (typeof count !== 'number' || !Number.isInteger(count) || count < 1 || count > pagesMaxAdded)
    throw 'Add between 1 and 20 pages.';
  const token = options.id;
  if (typeof token !== 'string' || token === '') throw 'The new pages could not be named.';
  const made = [];
  for (let k = 1; k <= count; k++) made.push({ page: `${token}-page-${k}`, frame: `${token}-frame-${k}` });
  for (const { page, frame } of made)
    if (productionOwn(doc, page) || productionOwn(doc, frame)) throw 'These page ids are already in use.';

  let lastID = rootID;
  const seen = new Set([rootID]);
  for (let at = productionText(root, 'textNext'); at !== '' && !seen.has(at);) {
    const node = productionNode(doc, at);
    if (node === undefined || node.kind !== 'text' || productionFlag(node.deleted)) break;
    seen.add(at);
    lastID = at;
    at = productionText(node, 'textNext');
  }
  const last = doc[lastID];
  const pageID = productionText(last, 'page');
  const page = pagesLivePage(doc, pageID);
  if (page === undefined) throw pagesNoStory;

  const changes = [];
  // Later pages move back to make room, keeping their order among themselves.
  const after = pagesOrder(page);
  for (const id of Object.keys(doc)) {
    const node = pagesLivePage(doc, id);
    if (node !== undefined && id !== pageID && pagesOrder(node) > after)
      changes.push({ id, key: 'order', value: pagesOrder(node) + count });
  }
  const width = pagesNumber(page, 'width');
  const gap = 100;
  made.forEach(({ page: newPage, frame }, index) => {
    const k = index + 1;
    changes.push({ id: newPage, key: 'kind', value: 'page' });
    changes.push({ id: newPage, key: 'name', value: `${productionText(page, 'name') || 'Page'} ${k + 1}` });
    changes.push({ id: newPage, key: 'order', value: after + k });
    for (const key of pagesPageKeys) if (productionOwn(page, key)) changes.push({ id: newPage, key, value: page[key] });
    changes.push({ id: newPage, key: 'canvasX', value: pagesNumber(page, 'canvasX') + k * (width + gap) });
    changes.push({ id: newPage, key: 'canvasY', value: pagesNumber(page, 'canvasY') });
    for (const key of Object.keys(last).sort())
      if (!pagesFrameOwnKeys.has(key) && !key.startsWith('_')) changes.push({ id: frame, key, value: last[key] });
    changes.push({ id: frame, key: 'page', value: newPage });
    changes.push({ id: frame, key: 'order', value: pagesOrder(last) });
    changes.push({ id: frame, key: 'textFlowRoot', value: rootID });
  });
  changes.push({ id: lastID, key: 'textNext', value: made[0].frame });
  for (let k = 0; k + 1 < made.length; k++)
    changes.push({ id: made[k].frame, key: 'textNext', value: made[k + 1].frame });
  return changes;
}
