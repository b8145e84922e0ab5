// Brand material taken from a library document's saved version through the publication
// namespace: styles matched by kind and name, main components by where they came from, and
// a library page added as a template, with the engine loaded whole.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const plain = (value) => JSON.parse(JSON.stringify(value));
const LIB = '6f9619ff-8b86-d011-b42d-00c04fc964ff';
const REV = '0f8fad5b-d9cb-469f-a165-70867728950e';
const brand = (document, source, extra) =>
  plain(
    engine.context.BrevantPublication.production(plain(document), {
      action: 'brand',
      source: plain(source),
      libraryID: LIB,
      revision: REV,
      id: 'lp',
      ...extra,
    }),
  );
const refusal = (document, source, extra) => {
  try {
    brand(document, source, extra);
  } catch (error) {
    return String(error);
  }
  return null;
};

function applied(document, changes) {
  const out = structuredClone(document);
  for (const change of changes) {
    out[change.id] ??= {};
    if ('value' in change) out[change.id][change.key] = change.value;
    else delete out[change.id][change.key];
  }
  return out;
}

const values = (node) => JSON.parse(node.styleValues);

function library() {
  return {
    lp: { kind: 'page', name: 'Cover', width: 600, height: 800, order: 0, fill: '#FFFFFF' },
    other: { kind: 'page', name: 'Back', order: 1 },
    'ls-base': { kind: 'style', styleKind: 'paragraph', name: 'Body', styleValues: '{"font":"Inter","size":12}' },
    'ls-head': {
      kind: 'style',
      styleKind: 'paragraph',
      name: 'Heading',
      parentStyle: 'ls-base',
      styleValues: '{"fill":"#112233","size":40}',
    },
    'ls-brand': { kind: 'style', styleKind: 'swatch', name: 'Brand Red', styleValues: '{"fill":"#D01010"}' },
    'ls-unused': { kind: 'style', styleKind: 'swatch', name: 'Unused', styleValues: '{"fill":"#000001"}' },
    t1: {
      kind: 'text',
      page: 'lp',
      text: 'Title',
      paragraphStyle: 'ls-head',
      font: 'Inter',
      size: 40,
      fill: '#112233',
    },
    r1: { kind: 'rect', page: 'lp', fillSwatch: 'ls-brand', fill: '#D01010', maskID: 't1', groupID: 'tag-a' },
    m1: { kind: 'group', page: 'lp', isFrame: true, isGroup: true, componentRole: 'main', name: 'Badge', x: 0, y: 0 },
    m1a: { kind: 'rect', page: 'lp', parentFrame: 'm1', fill: '#00FF00', x: 10, y: 10, width: 5, height: 5 },
    gone: { kind: 'rect', page: 'lp', deleted: true, fillSwatch: 'ls-unused' },
    t2: { kind: 'text', page: 'other', paragraphStyle: 'ls-unused' },
  };
}

function documentTable() {
  return {
    p1: { kind: 'page', name: 'Poster', order: 0, width: 500, height: 700, canvasX: 20, canvasY: 5 },
    'os-head': { kind: 'style', styleKind: 'paragraph', name: 'Heading', styleValues: '{"fill":"#000000","size":30}' },
    // Same name, other kind: no match.
    'os-red': { kind: 'style', styleKind: 'paragraph', name: 'Brand Red', styleValues: '{"size":9}' },
    u1: { kind: 'text', page: 'p1', paragraphStyle: 'os-head', size: 30, fill: '#000000' },
    u2: { kind: 'text', page: 'p1', paragraphStyle: 'os-head', size: 18, fill: '#000000' },
    u3: { kind: 'text', page: 'p1', paragraphStyle: 'os-head', size: 30, fill: '#000000', locked: true },
  };
}

test('styles are matched by kind and name, created under derived ids with their parents', () => {
  const doc = documentTable();
  const after = applied(doc, brand(doc, library()));
  const head = after['os-head'];
  assert.deepEqual(values(head), { fill: '#112233', size: 40 });
  assert.equal(head.parentStyle, `${LIB}-ls-base`);
  assert.equal(head.brandLibrary, LIB);
  assert.equal(head.brandRevision, REV);
  assert.equal(head.brandSource, 'ls-head');
  const base = after[`${LIB}-ls-base`];
  assert.equal(base.kind, 'style');
  assert.equal(base.styleKind, 'paragraph');
  assert.equal(base.name, 'Body');
  assert.deepEqual(values(base), { font: 'Inter', size: 12 });
  const swatch = after[`${LIB}-ls-brand`];
  assert.equal(swatch.styleKind, 'swatch');
  assert.deepEqual(values(swatch), { fill: '#D01010' });
  assert.deepEqual(after['os-red'], doc['os-red']);
  // Styles of other pages and of deleted layers stay behind.
  assert.equal(after[`${LIB}-ls-unused`], undefined);
  // The follower takes every new value; the overridden size stays.
  assert.deepEqual([after.u1.size, after.u1.fill, after.u1.font], [40, '#112233', 'Inter']);
  assert.deepEqual([after.u2.size, after.u2.fill, after.u2.font], [18, '#112233', 'Inter']);
  assert.deepEqual(after.u3, doc.u3, 'a locked user is left alone');
  // The same import again changes nothing.
  assert.deepEqual(brand(after, library()), []);
});

test('a library chain that loops is cut where it closes', () => {
  const source = library();
  source['ls-base'].parentStyle = 'ls-head';
  const doc = documentTable();
  const after = applied(doc, brand(doc, source));
  assert.equal(after['os-head'].parentStyle, `${LIB}-ls-base`);
  assert.equal(after[`${LIB}-ls-base`].parentStyle, undefined);
});

test('a new main arrives on no page; an updated one carries its instances along', () => {
  let doc = documentTable();
  doc = applied(doc, brand(doc, library()));
  const main = `${LIB}-m1`;
  const layer = `${LIB}-m1a`;
  assert.equal(doc[main].componentRole, 'main');
  assert.equal(doc[main].page, '');
  assert.equal(doc[main].brandSource, 'm1');
  assert.equal(doc[layer].parentFrame, main);
  assert.equal(doc[layer].page, '');
  // Two instances on the poster, the second with its fill overridden.
  Object.assign(doc, {
    i1: {
      kind: 'group',
      page: 'p1',
      isFrame: true,
      isGroup: true,
      componentRole: 'instance',
      componentID: main,
      x: 100,
      y: 100,
      componentScale: 2,
    },
    i1a: {
      kind: 'rect',
      page: 'p1',
      parentFrame: 'i1',
      componentOwner: 'i1',
      componentSource: layer,
      fill: '#00FF00',
      x: 120,
      y: 120,
      width: 10,
      height: 10,
    },
    i2: {
      kind: 'group',
      page: 'p1',
      isFrame: true,
      isGroup: true,
      componentRole: 'instance',
      componentID: main,
      x: 0,
      y: 300,
      componentScale: 1,
    },
    i2a: {
      kind: 'rect',
      page: 'p1',
      parentFrame: 'i2',
      componentOwner: 'i2',
      componentSource: layer,
      fill: '#FFFFFF',
      ov_fill: 'fill',
      x: 10,
      y: 310,
      width: 5,
      height: 5,
    },
  });
  const source = library();
  source.m1a.fill = '#0000FF';
  source.m1a.width = 8;
  const changes = brand(doc, source, { revision: 'b1f6a1e0-0000-4000-8000-000000000002' });
  const after = applied(doc, changes);
  assert.equal(after[layer].fill, '#0000FF');
  assert.equal(after[main].brandRevision, 'b1f6a1e0-0000-4000-8000-000000000002');
  assert.equal(after.i1a.fill, '#0000FF');
  assert.equal(after.i1a.width, 16, 'the instance scale applies');
  assert.equal(after.i1a.x, 120);
  assert.equal(after.i2a.fill, '#FFFFFF', 'an override stays');
  assert.equal(after.i2a.width, 8);
  // No second main was made.
  const mains = Object.values(after).filter((node) => node.componentRole === 'main');
  assert.equal(mains.length, 1);
});

test('an instance inside a main follows the imported main; one whose main stays behind is a plain group', () => {
  const source = library();
  Object.assign(source, {
    m2: { kind: 'group', page: 'lp', isFrame: true, isGroup: true, componentRole: 'main', name: 'Card' },
    n1: {
      kind: 'group',
      page: 'lp',
      parentFrame: 'm2',
      componentRole: 'instance',
      componentID: 'm1',
      componentScale: 1,
    },
    n1a: { kind: 'rect', page: 'lp', parentFrame: 'n1', componentOwner: 'n1', componentSource: 'm1a' },
    n2: {
      kind: 'group',
      page: 'lp',
      parentFrame: 'm2',
      componentRole: 'instance',
      componentID: 'elsewhere',
      componentScale: 1,
    },
    n2a: { kind: 'rect', page: 'lp', parentFrame: 'n2', componentOwner: 'n2', componentSource: 'gone' },
  });
  const doc = documentTable();
  const after = applied(doc, brand(doc, source));
  const copy = (id) => after[`${LIB}-${id}`];
  assert.equal(copy('n1').componentID, `${LIB}-m1`);
  assert.equal(copy('n1').parentFrame, `${LIB}-m2`);
  assert.equal(copy('n1a').componentSource, `${LIB}-m1a`);
  assert.equal(copy('n1a').componentOwner, `${LIB}-n1`);
  assert.equal(copy('n2').componentRole, undefined);
  assert.equal(copy('n2').componentID, undefined);
  assert.equal(copy('n2a').componentSource, undefined);
  assert.equal(copy('n2a').componentOwner, undefined);
  assert.deepEqual(brand(after, source), []);
});

test('the template page arrives after the last page with remapped links and its styles', () => {
  const doc = documentTable();
  doc.p0 = { kind: 'page', order: -3, width: 9999, canvasX: 9999 };
  const changes = brand(doc, library(), { page: 'lp', id: 'NEW-PAGE' });
  const after = applied(doc, changes);
  const page = after['NEW-PAGE'];
  assert.equal(page.kind, 'page');
  assert.equal(page.name, 'Cover');
  assert.equal(page.order, 1);
  assert.equal(page.canvasX, 20 + 500 + 100);
  assert.equal(page.canvasY, 5);
  // Layers by library id: m1, m1a, r1, t1.
  const [m1, m1a, r1, t1] = ['NEW-PAGE-1', 'NEW-PAGE-2', 'NEW-PAGE-3', 'NEW-PAGE-4'].map((id) => after[id]);
  for (const node of [m1, m1a, r1, t1]) assert.equal(node.page, 'NEW-PAGE');
  assert.equal(m1.name, 'Badge');
  assert.equal(m1a.parentFrame, 'NEW-PAGE-1');
  assert.equal(r1.maskID, 'NEW-PAGE-4');
  assert.equal(r1.groupID, 'NEW-PAGE-g1');
  assert.equal(r1.fillSwatch, `${LIB}-ls-brand`);
  assert.equal(t1.paragraphStyle, 'os-head');
  assert.deepEqual(values(after['os-head']), { fill: '#112233', size: 40 });
  assert.equal(after[`${LIB}-ls-base`].name, 'Body');
  // Nothing outside the page was copied, and the library's ids are not used.
  assert.equal(after.t2, undefined);
  assert.equal(after.m1, undefined);
  assert.equal(after[`${LIB}-m1`], undefined);
  // A second template from the same page under another id is another page.
  const again = applied(after, brand(after, library(), { page: 'lp', id: 'SECOND' }));
  assert.equal(again.SECOND.order, 2);
});

test('refusals: ids in use, missing pages, unreadable libraries', () => {
  const cases = [
    [
      { ...documentTable(), 'NEW-PAGE': { kind: 'rect' } },
      library(),
      { page: 'lp', id: 'NEW-PAGE' },
      'This template id is already in use.',
    ],
    [
      { ...documentTable(), 'NEW-PAGE-3': { kind: 'rect' } },
      library(),
      { page: 'lp', id: 'NEW-PAGE' },
      'This template id is already in use.',
    ],
    [documentTable(), library(), { id: 'missing' }, 'This page of the library cannot be found.'],
    [documentTable(), library(), { id: 't1' }, 'This page of the library cannot be found.'],
    [
      documentTable(),
      { ...library(), lp: { kind: 'page', deleted: true } },
      {},
      'This page of the library cannot be found.',
    ],
    [documentTable(), library(), { page: 'gone-page', id: 'X' }, 'This page of the library cannot be found.'],
    [documentTable(), [], {}, 'The library version could not be read.'],
    [documentTable(), library(), { libraryID: '' }, 'The library version could not be read.'],
    [
      { ...documentTable(), [`${LIB}-ls-brand`]: { kind: 'rect', page: 'p1' } },
      library(),
      {},
      'An id the library needs is already in use in this document.',
    ],
  ];
  for (const [doc, source, extra, message] of cases) assert.equal(refusal(doc, source, extra), message, message);
});

test('nothing applicable answers an empty list', () => {
  const source = {
    lp: { kind: 'page', order: 0 },
    plain: { kind: 'rect', page: 'lp', fill: '#123456' },
    inst: { kind: 'group', page: 'lp', componentRole: 'instance', componentID: 'nowhere' },
  };
  assert.deepEqual(brand(documentTable(), source), []);
});

// Libraries made from a fixed sequence of numbers: looping parents, nested mains, frames that
// loop, instances of mains that are elsewhere or nowhere, deleted pages and layers.
function generated(next) {
  const kinds = ['paragraph', 'character', 'object', 'swatch'];
  const links = ['paragraphStyle', 'characterStyle', 'objectStyle', 'fillSwatch'];
  const source = {};
  for (let p = 0; p < 2; p++)
    if (next(4)) source[`p${p}`] = { kind: 'page', order: p, ...(next(5) ? {} : { deleted: true }) };
  const styles = next(7);
  for (let i = 0; i < styles; i++) {
    source[`s${i}`] = {
      kind: 'style',
      styleKind: kinds[next(4)],
      name: `S${next(3)}`,
      styleValues: next(6) ? `{"size":${i + 1}}` : '{"size":',
      ...(next(2) ? { parentStyle: `s${next(6)}` } : {}),
    };
  }
  const layers = next(13);
  for (let i = 0; i < layers; i++) {
    const layer = { kind: ['text', 'rect', 'group', 'image'][next(4)], page: `p${next(2)}`, x: next(100) };
    if (next(2)) layer[links[next(4)]] = `s${next(7)}`;
    const role = next(4);
    if (role === 1) layer.componentRole = 'main';
    if (role === 2) Object.assign(layer, { componentRole: 'instance', componentID: `l${next(14)}` });
    if (next(3) === 0) layer.parentFrame = `l${next(12)}`;
    if (next(4) === 0) layer.maskID = `l${next(12)}`;
    if (next(9) === 0) layer.deleted = true;
    source[`l${i}`] = layer;
  }
  return source;
}

test('generated libraries: sound changes, and an import applied once leaves nothing to import', () => {
  let state = 7;
  const next = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return Math.floor((state / 2147483648) * n);
  };
  let imported = 0;
  for (let round = 0; round < 400; round++) {
    const source = generated(next);
    const doc = documentTable();
    const template = next(2) === 1;
    const extra = template ? { page: `p${next(3)}`, id: 'T' } : { id: `p${next(3)}` };
    const message = refusal(doc, source, extra);
    if (message !== null) {
      assert.ok(message.endsWith('.') && !message.includes('\n'), message);
      continue;
    }
    const changes = brand(doc, source, extra);
    for (const change of changes) {
      assert.equal(typeof change.id, 'string');
      assert.equal(typeof change.key, 'string');
      const own = change.id.startsWith(`${LIB}-`) || (template && change.id.startsWith('T'));
      assert.ok(own || ['os-head', 'os-red', 'u1', 'u2'].includes(change.id), change.id);
    }
    const after = applied(doc, changes);
    if (template) assert.equal(refusal(after, source, extra), 'This template id is already in use.');
    else assert.deepEqual(brand(after, source, extra), [], JSON.stringify(source));
    imported += changes.length > 0;
  }
  assert.ok(imported > 50, `only ${imported} imports changed anything`);
});
