// Parent pages, numbered sections and stories that add pages, through the publication
// namespace as the bridge calls it: the engine loaded whole, tables and options as plain values.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const plain = (value) => JSON.parse(JSON.stringify(value));
const pageChanges = (document, options) =>
  plain(engine.context.BrevantPublication.pageChanges(plain(document), plain(options)));
const production = (document, options) =>
  plain(engine.context.BrevantPublication.production(plain(document), plain(options)));
const refusal = (call, document, options) => {
  try {
    call(document, options);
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

const table = () => ({
  p1: { kind: 'page', name: 'Cover', width: 600, height: 800, order: 0 },
  p2: { kind: 'page', name: 'Inside', width: 600, height: 800, order: 1, parentPage: 'm1' },
  p3: { kind: 'page', width: 600, height: 800, order: 2, sectionStart: true, sectionHeader: 'Part', sectionNumber: 4 },
  m1: { kind: 'page', name: 'Master', width: 600, height: 800, order: 3 },
  gone: { kind: 'page', name: 'Gone', order: 4, deleted: true },
  story: { kind: 'text', page: 'p1', text: 'Long story', x: 10, y: 20, width: 200, height: 300, textNext: 'more' },
  more: { kind: 'text', page: 'p2', text: '', x: 30, y: 40, width: 220, height: 320, textFlowRoot: 'story' },
  box: { kind: 'rect', page: 'p1' },
});

test('a parent is set, replaced and removed', () => {
  assert.deepEqual(pageChanges(table(), { action: 'parent', page: 'p1', source: 'm1' }), [
    { id: 'p1', key: 'parentPage', value: 'm1' },
  ]);
  assert.deepEqual(pageChanges(table(), { action: 'parent', page: 'p2', source: '' }), [
    { id: 'p2', key: 'parentPage' },
  ]);
  assert.deepEqual(pageChanges(table(), { action: 'parent', page: 'p2', source: 'p3' }), [
    { id: 'p2', key: 'parentPage', value: 'p3' },
  ]);
});

test('parents that would nest or loop are refused', () => {
  const cases = [
    ['a parent that has a parent', { page: 'p1', source: 'p2' }],
    ['a page that is already a parent', { page: 'm1', source: 'p1' }],
    ['the page itself', { page: 'p1', source: 'p1' }],
    ['a deleted source', { page: 'p1', source: 'gone' }],
    ['a layer as source', { page: 'p1', source: 'box' }],
    ['an unknown source', { page: 'p1', source: 'nowhere' }],
    ['a source that is no text', { page: 'p1', source: 7 }],
  ];
  for (const [name, options] of cases)
    assert.equal(
      refusal(pageChanges, table(), { action: 'parent', ...options }),
      'Choose a page without a parent of its own.',
      name,
    );
  assert.equal(
    refusal(pageChanges, table(), { action: 'parent', page: 'gone', source: 'm1' }),
    'This page cannot be found.',
  );
});

test('sections are started with their header and number, and ended whole', () => {
  assert.deepEqual(
    pageChanges(table(), { action: 'section', page: 'p1', header: 'Intro', number: -3, enabled: true }),
    [
      { id: 'p1', key: 'sectionStart', value: true },
      { id: 'p1', key: 'sectionHeader', value: 'Intro' },
      { id: 'p1', key: 'sectionNumber', value: -3 },
    ],
  );
  assert.deepEqual(pageChanges(table(), { action: 'section', page: 'p3', header: 'Part', number: 9, enabled: true }), [
    { id: 'p3', key: 'sectionNumber', value: 9 },
  ]);
  assert.deepEqual(pageChanges(table(), { action: 'section', page: 'p3', header: 'Part', number: 4, enabled: false }), [
    { id: 'p3', key: 'sectionStart' },
    { id: 'p3', key: 'sectionHeader' },
    { id: 'p3', key: 'sectionNumber' },
  ]);
  assert.deepEqual(pageChanges(table(), { action: 'section', page: 'p1', header: '', number: 1, enabled: false }), []);
});

test('first page numbers and headers outside the bounds are refused', () => {
  const range = 'Enter a first page number between -99,999 and 99,999.';
  for (const [number, expected] of [
    [99999, null],
    [-99999, null],
    [100000, range],
    [-100000, range],
    [1.5, range],
    [NaN, range],
    ['3', range],
    [null, range],
  ]) {
    const options = { action: 'section', page: 'p1', header: 'H', number, enabled: true };
    // NaN does not survive JSON: pass it to the engine as it is.
    const got = (() => {
      try {
        engine.context.BrevantPublication.pageChanges(plain(table()), options);
        return null;
      } catch (error) {
        return String(error);
      }
    })();
    assert.equal(got, expected, String(number));
  }
  assert.equal(
    refusal(pageChanges, table(), { action: 'section', page: 'p1', header: 'x'.repeat(201), number: 1, enabled: true }),
    'Enter a running header of at most 200 characters.',
  );
  assert.equal(
    refusal(pageChanges, table(), { action: 'section', page: 'p1', header: 'x'.repeat(200), number: 1, enabled: true }),
    null,
  );
});

test('a story root switches pagination; a continuation frame or a shape is refused', () => {
  assert.deepEqual(pageChanges(table(), { action: 'flow', page: 'p1', frame: 'story', enabled: true }), [
    { id: 'story', key: 'autoPaginate', value: true },
  ]);
  const on = applied(table(), [{ id: 'story', key: 'autoPaginate', value: true }]);
  assert.deepEqual(pageChanges(on, { action: 'flow', page: 'p1', frame: 'story', enabled: true }), []);
  assert.deepEqual(pageChanges(on, { action: 'flow', page: 'p1', frame: 'story', enabled: false }), [
    { id: 'story', key: 'autoPaginate' },
  ]);
  for (const frame of ['more', 'box', 'nowhere', ''])
    assert.equal(
      refusal(pageChanges, table(), { action: 'flow', page: 'p1', frame, enabled: true }),
      'Select a text story first.',
    );
});

test('the three lists of one apply never touch the same key', () => {
  const doc = table();
  const lists = [
    pageChanges(doc, { action: 'parent', page: 'p3', source: 'm1' }),
    pageChanges(doc, { action: 'section', page: 'p3', header: 'New', number: 2, enabled: true }),
    pageChanges(doc, { action: 'flow', page: 'p3', frame: 'story', enabled: true }),
  ];
  const keys = lists.map((list) => new Set(list.map((c) => `${c.id}\u0000${c.key}`)));
  for (let a = 0; a < keys.length; a++)
    for (let b = a + 1; b < keys.length; b++)
      for (const key of keys[a]) assert.ok(!keys[b].has(key), `${key} in lists ${a} and ${b}`);
  assert.ok(lists.every((list) => list.length > 0));
});

test('paginate adds pages after the last frame, linked into the chain', () => {
  const doc = table();
  doc.p2.fill = '#EEEEEE';
  doc.more.textColumns = 2;
  const changes = production(doc, { action: 'paginate', story: 'story', count: 2, id: 'N' });
  const out = applied(doc, changes);
  for (const k of [1, 2]) {
    const page = out[`N-page-${k}`];
    assert.equal(page.kind, 'page');
    assert.equal(page.width, 600);
    assert.equal(page.height, 800);
    assert.equal(page.fill, '#EEEEEE');
    assert.equal(page.parentPage, 'm1');
    assert.equal(page.order, 1 + k);
    const frame = out[`N-frame-${k}`];
    assert.deepEqual(
      [frame.kind, frame.page, frame.x, frame.y, frame.width, frame.height],
      ['text', `N-page-${k}`, 30, 40, 220, 320],
    );
    assert.equal(frame.textColumns, 2);
    assert.equal(frame.textFlowRoot, 'story');
    assert.ok(!('text' in frame));
  }
  assert.equal(out.more.textNext, 'N-frame-1');
  assert.equal(out['N-frame-1'].textNext, 'N-frame-2');
  assert.ok(!('textNext' in out['N-frame-2']));
  // Later pages keep their order among themselves, after the new ones.
  assert.deepEqual([out.p3.order, out.m1.order], [4, 5]);
  assert.equal(out.p1.order, 0);
});

test('paginate refusals', () => {
  const cases = [
    [{ story: 'more', count: 1, id: 'N' }, 'Select a text story first.'],
    [{ story: 'story', count: 0, id: 'N' }, 'Add between 1 and 20 pages.'],
    [{ story: 'story', count: 21, id: 'N' }, 'Add between 1 and 20 pages.'],
    [{ story: 'story', count: 1, id: '' }, 'The new pages could not be named.'],
    [{ story: 'story', count: 1, id: 'p' }, null],
  ];
  for (const [options, expected] of cases)
    assert.equal(refusal(production, table(), { action: 'paginate', ...options }), expected, JSON.stringify(options));
  const taken = { ...table(), 'N-frame-1': { kind: 'rect', page: 'p1' } };
  assert.equal(
    refusal(production, taken, { action: 'paginate', story: 'story', count: 1, id: 'N' }),
    'These page ids are already in use.',
  );
});
