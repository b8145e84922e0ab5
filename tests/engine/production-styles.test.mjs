// The styles and swatches through the publication namespace, as the bridge calls it: the
// rows of the styles sheet and the change lists of its six actions on a small table.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const plain = (value) => JSON.parse(JSON.stringify(value));
const styles = (document, ids) => plain(engine.context.BrevantPublication.styles(plain(document), plain(ids)));
const changes = (document, options) =>
  plain(engine.context.BrevantPublication.styleChanges(plain(document), plain(options)));
const refusal = (document, options) => {
  try {
    changes(document, options);
  } catch (error) {
    return String(error);
  }
  return null;
};

function applied(document, list) {
  const out = structuredClone(document);
  for (const change of list) {
    out[change.id] ??= {};
    if ('value' in change) out[change.id][change.key] = change.value;
    else delete out[change.id][change.key];
  }
  return out;
}
const run = (document, options) => applied(document, changes(document, options));
const row = (rows, id) => rows.find((r) => r.id === id);
const own = (document, id) => JSON.parse(document[id].styleValues);

const style = (styleKind, name, values, parentStyle) => ({
  kind: 'style',
  styleKind,
  name,
  styleValues: JSON.stringify(values),
  ...(parentStyle ? { parentStyle } : {}),
});

// A paragraph chain base → mid → top, a character style, an object style and a swatch; text,
// shapes and a locked layer on one page, and a locked page.
const fixture = () => ({
  p1: { kind: 'page', name: 'Page 1', fill: '#FFFFFF' },
  p2: { kind: 'page', name: 'Locked', locked: true, fill: '#FFFFFF' },
  base: style('paragraph', 'Body', { font: 'Inter', size: 12, align: 'left' }),
  mid: style('paragraph', 'Heading', { size: 24, weight: 700 }, 'base'),
  top: style('paragraph', 'Title', { fill: '#112233' }, 'mid'),
  em: style('character', 'Emphasis', { italic: true, fill: '#AA0000' }),
  card: style('object', 'Card', { fill: '#EEEEEE', radius: 8, strokeWidth: 1 }),
  brand: style('swatch', 'Brand', { fill: '#0055FF' }),
  t1: { kind: 'text', page: 'p1', text: 'One', size: 12 },
  t2: { kind: 'text', page: 'p1', text: 'Two' },
  t3: { kind: 'text', page: 'p1', text: 'Three' },
  tl: { kind: 'text', page: 'p1', text: 'Locked', locked: true, size: 9 },
  r1: { kind: 'rect', page: 'p1', fill: '#000000' },
  r2: { kind: 'rect', page: 'p1', fill: '#000000' },
});

// t1 and t2 follow "Title" with its values, t3 follows it but overrides the size.
const linkedFixture = () => {
  const doc = fixture();
  const title = { paragraphStyle: 'top', font: 'Inter', size: 24, align: 'left', weight: 700, fill: '#112233' };
  Object.assign(doc.t1, title);
  Object.assign(doc.t2, title);
  Object.assign(doc.t3, title, { size: 30 });
  return doc;
};

test('rows list every live style sorted by kind and name, with uses, links and overrides', () => {
  const doc = linkedFixture();
  doc.gone = { ...style('paragraph', 'Aardvark', {}), deleted: true };
  doc.deadUser = { kind: 'text', page: 'p1', paragraphStyle: 'top', deleted: true };
  const rows = styles(doc, ['t1', 't3', 'nope']);
  assert.deepEqual(
    rows.map((r) => [r.kind, r.name]),
    [
      ['paragraph', 'Body'],
      ['paragraph', 'Heading'],
      ['paragraph', 'Title'],
      ['character', 'Emphasis'],
      ['object', 'Card'],
      ['swatch', 'Brand'],
    ],
  );
  const title = row(rows, 'top');
  assert.equal(title.uses, 3, 'deleted layers are no uses');
  assert.equal(title.linked, 2);
  assert.equal(title.parentName, 'Heading');
  assert.deepEqual(title.overrides, ['Size']);
  assert.deepEqual(title.values, { font: 'Inter', size: 24, align: 'left', weight: 700, fill: '#112233' });
  assert.equal(row(rows, 'base').parentName, '');
  assert.equal(row(rows, 'base').linked, 0);
  assert.deepEqual(row(rows, 'brand').values, { fill: '#0055FF' });
  // Only the linked ids of the selection count.
  assert.deepEqual(row(styles(doc, ['t1']), 'top').overrides, []);
  assert.equal(row(styles(doc, []), 'top').linked, 0);
});

test('a broken style table still reads: bad values, loops and foreign parents', () => {
  const doc = fixture();
  doc.bad = { kind: 'style', styleKind: 'paragraph', name: 'Bad', styleValues: '{"size": ' };
  doc.arr = { kind: 'style', styleKind: 'object', name: 'Array', styleValues: '[1,2]' };
  doc.loopA = style('paragraph', 'Loop A', { size: 1 }, 'loopB');
  doc.loopB = style('paragraph', 'Loop B', { leading: 2 }, 'loopA');
  doc.foreign = style('character', 'Foreign', { italic: true }, 'base');
  doc.odd = { kind: 'style', styleKind: 'brush', name: 'Odd', styleValues: '{}' };
  const rows = styles(doc, []);
  assert.deepEqual(row(rows, 'bad').values, {});
  assert.deepEqual(row(rows, 'arr').values, {});
  assert.deepEqual(row(rows, 'loopA').values, { size: 1, leading: 2 });
  assert.deepEqual(row(rows, 'foreign').values, { italic: true }, 'a parent of another kind is no parent');
  assert.equal(row(rows, 'foreign').parentName, '');
  assert.equal(row(rows, 'odd'), undefined);
  assert.throws(() => styles(doc, 'p1'), /The selection could not be read\./);
});

test('apply links the fitting ids and writes the resolved values, never on locked layers', () => {
  const cases = [
    {
      kind: 'paragraph',
      id: 'top',
      ids: ['t1', 'r1', 'tl', 'p1'],
      expect: { t1: { paragraphStyle: 'top', font: 'Inter', size: 24, align: 'left', weight: 700, fill: '#112233' } },
    },
    {
      kind: 'object',
      id: 'card',
      ids: ['r1', 't1'],
      expect: {
        r1: { objectStyle: 'card', fill: '#EEEEEE', radius: 8, strokeWidth: 1 },
        t1: { objectStyle: 'card', fill: '#EEEEEE', radius: 8, strokeWidth: 1 },
      },
    },
    { kind: 'swatch', id: 'brand', ids: ['p1'], expect: { p1: { fillSwatch: 'brand', fill: '#0055FF' } } },
    { kind: 'swatch', id: 'brand', ids: ['p2'], expect: {} },
    { kind: 'object', id: 'card', ids: ['p1'], expect: {} },
    { kind: 'character', id: 'em', ids: ['r2'], expect: {} },
  ];
  for (const c of cases) {
    const doc = fixture();
    const list = changes(doc, { ids: c.ids, action: 'apply', id: c.id, kind: c.kind });
    const touched = {};
    for (const change of list) (touched[change.id] ??= {})[change.key] = change.value;
    assert.deepEqual(touched, c.expect, `${c.kind} on ${c.ids}`);
  }
});

test('a character style takes its keys out of the runs so that it shows', () => {
  const doc = fixture();
  doc.t1.textRuns = JSON.stringify([
    { start: 0, length: 1, style: { italic: false, size: 30 } },
    { start: 1, length: 2, style: { fill: '#00FF00' } },
  ]);
  assert.deepEqual(
    row(styles({ ...doc, t1: { ...doc.t1, characterStyle: 'em', italic: true, fill: '#AA0000' } }, ['t1']), 'em')
      .overrides,
    ['Italic', 'Colour'],
  );
  const after = run(doc, { ids: ['t1'], action: 'apply', id: 'em', kind: 'character' });
  assert.equal(after.t1.italic, true);
  assert.equal(after.t1.fill, '#AA0000');
  assert.deepEqual(JSON.parse(after.t1.textRuns), [{ length: 1, start: 0, style: { size: 30 } }]);
  assert.deepEqual(row(styles(after, ['t1']), 'em').overrides, []);
});

test('reset writes the values again on linked ids only; detach drops the link and keeps them', () => {
  const doc = linkedFixture();
  doc.t2.size = 40;
  doc.t2.paragraphStyle = 'mid';
  const reset = run(doc, { ids: ['t2', 't3', 'r1'], action: 'reset', id: 'top', kind: 'paragraph' });
  assert.equal(reset.t3.size, 24);
  assert.equal(reset.t2.size, 40, 't2 follows another style');
  assert.deepEqual(changes(doc, { ids: ['t1'], action: 'reset', id: 'top', kind: 'paragraph' }), []);

  const detached = run(doc, { ids: ['t1', 't3', 'tl'], action: 'detach', id: 'top', kind: 'paragraph' });
  assert.equal(detached.t1.paragraphStyle, undefined);
  assert.equal(detached.t3.size, 30);
  assert.equal(detached.t2.paragraphStyle, 'mid');
  assert.deepEqual(changes(doc, { ids: ['p1'], action: 'detach', id: 'top', kind: 'paragraph' }), []);
});

test('update stores only what differs from the parent and carries changed keys to users that followed', () => {
  const doc = linkedFixture();
  // A child of "Title" and a user of it that has the child's values.
  doc.sub = style('paragraph', 'Subtitle', { leading: 30 }, 'top');
  doc.t4 = {
    kind: 'text',
    page: 'p1',
    paragraphStyle: 'sub',
    font: 'Inter',
    size: 24,
    align: 'left',
    weight: 700,
    fill: '#112233',
    leading: 30,
  };
  doc.lockedUser = { ...doc.t1, locked: true };
  // The user sending the update changed its size and colour.
  doc.t1.size = 20;
  doc.t1.fill = '#445566';
  const after = run(doc, { ids: ['t1', 'r1'], action: 'update', id: 'top', kind: 'paragraph' });
  assert.deepEqual(own(after, 'top'), { fill: '#445566', size: 20 });
  assert.equal(after.t2.size, 20);
  assert.equal(after.t2.fill, '#445566');
  assert.equal(after.t3.size, 30, 'an overridden user keeps its value');
  assert.equal(after.t3.fill, '#445566');
  assert.equal(after.t4.size, 20, "a child style's user follows too");
  assert.equal(after.t4.leading, 30);
  assert.equal(after.lockedUser.size, 24, 'locked layers are never changed');
  assert.deepEqual(row(styles(after, ['t1', 't2', 't3']), 'top').overrides, ['Size']);
  // A value equal to the parent's is not stored.
  const back = run(after, { ids: ['t2'], action: 'update', id: 'top', kind: 'paragraph' });
  assert.deepEqual(own(back, 'top'), { fill: '#445566', size: 20 });
  const parentSize = structuredClone(back);
  parentSize.t2.size = 24;
  assert.deepEqual(own(run(parentSize, { ids: ['t2'], action: 'update', id: 'top', kind: 'paragraph' }), 'top'), {
    fill: '#445566',
  });
  // No linked id: the first fitting one gives the values; none at all changes nothing.
  const free = fixture();
  free.r2.radius = 2;
  assert.deepEqual(own(run(free, { ids: ['r2', 'r1'], action: 'update', id: 'card', kind: 'object' }), 'card'), {
    fill: '#000000',
    radius: 2,
    strokeWidth: 1,
  });
  assert.deepEqual(changes(free, { ids: ['p1'], action: 'update', id: 'card', kind: 'object' }), []);
  // A swatch takes a page's colour.
  free.p1.fill = '#ABCDEF';
  assert.deepEqual(own(run(free, { ids: ['p1'], action: 'update', id: 'brand', kind: 'swatch' }), 'brand'), {
    fill: '#ABCDEF',
  });
});

test('removing a middle style keeps its children resolving as before and detaches its users', () => {
  const doc = linkedFixture();
  doc.t5 = { kind: 'text', page: 'p1', paragraphStyle: 'mid', size: 24 };
  doc.t6 = { kind: 'text', page: 'p1', paragraphStyle: 'mid', locked: true };
  const before = row(styles(doc, []), 'top').values;
  const after = run(doc, { ids: [], action: 'remove', id: 'mid', kind: 'paragraph' });
  assert.equal(after.mid.deleted, true);
  assert.equal(after.top.parentStyle, 'base');
  assert.deepEqual(row(styles(after, []), 'top').values, before);
  assert.equal(row(styles(after, []), 'mid'), undefined);
  assert.equal(after.t5.paragraphStyle, undefined);
  assert.equal(after.t5.size, 24);
  assert.equal(after.t6.paragraphStyle, 'mid', 'a locked user keeps its link');
  // A root's children become roots.
  const rootless = run(doc, { ids: [], action: 'remove', id: 'base', kind: 'paragraph' });
  assert.equal('parentStyle' in rootless.mid, false);
  assert.deepEqual(own(rootless, 'mid'), { align: 'left', font: 'Inter', size: 24, weight: 700 });
});

test('create makes a style from the first fitting id under a parent of its kind and links the ids', () => {
  const doc = fixture();
  doc.t1 = { ...doc.t1, font: 'Inter', size: 32, align: 'left', weight: 700, leading: 40, x: 5 };
  const list = changes(doc, {
    ids: ['r1', 't1', 't2', 'tl'],
    action: 'create',
    id: 'NEW',
    kind: 'paragraph',
    name: '  Big  ',
    parent: 'mid',
  });
  const after = applied(doc, list);
  assert.deepEqual(
    { ...after.NEW, styleValues: JSON.parse(after.NEW.styleValues) },
    { kind: 'style', styleKind: 'paragraph', name: 'Big', parentStyle: 'mid', styleValues: { leading: 40, size: 32 } },
  );
  assert.equal(after.t1.paragraphStyle, 'NEW');
  assert.equal(after.t2.paragraphStyle, 'NEW');
  assert.equal(after.tl.paragraphStyle, undefined);
  assert.equal(after.NEW.page, undefined, 'a style is on no page');
  assert.deepEqual(row(styles(after, ['t1']), 'NEW'), {
    id: 'NEW',
    name: 'Big',
    kind: 'paragraph',
    uses: 2,
    parentName: 'Heading',
    linked: 1,
    overrides: [],
    values: { font: 'Inter', size: 32, align: 'left', weight: 700, leading: 40 },
  });
  // A swatch from a page as the only id.
  const swatch = run(doc, { ids: ['p1'], action: 'create', id: 'S', kind: 'swatch', name: 'Paper', parent: '' });
  assert.deepEqual(JSON.parse(swatch.S.styleValues), { fill: '#FFFFFF' });
  assert.equal(swatch.p1.fillSwatch, 'S');
});

test('create refuses what would make no sound style', () => {
  const doc = fixture();
  doc.loopA = style('paragraph', 'Loop A', {}, 'loopB');
  doc.loopB = style('paragraph', 'Loop B', {}, 'loopA');
  let at = 'base';
  for (let i = 0; i < 15; i++) {
    doc[`deep${i}`] = style('paragraph', `Deep ${i}`, {}, at);
    at = `deep${i}`;
  }
  const create = (extra) => ({
    ids: ['t1'],
    action: 'create',
    id: 'N',
    kind: 'paragraph',
    name: 'Name',
    parent: '',
    ...extra,
  });
  const cases = [
    [{ name: '   ' }, 'Name the style first.'],
    [{ name: '' }, 'Name the style first.'],
    [{ name: 'x'.repeat(121) }, 'Name the style first.'],
    [{ name: 7 }, 'Name the style first.'],
    [{ parent: 'em' }, 'Choose a parent style of the same type.'],
    [{ parent: 'missing' }, 'Choose a parent style of the same type.'],
    [{ parent: 't2' }, 'Choose a parent style of the same type.'],
    [{ parent: 'loopA' }, 'The parent style is based on itself.'],
    [{ parent: 'deep14' }, 'Styles can be based on each other at most 16 deep.'],
    [{ id: 't2' }, 'This style id is already in use.'],
    [{ id: '' }, 'The new style needs an id.'],
    [{ ids: ['p1'], kind: 'object' }, 'Select a layer to take the style from.'],
    [{ ids: ['r1'] }, 'Select a text layer to take the style from.'],
    [{ kind: 'brush' }, 'This style type is not available.'],
    [{ action: 'rename' }, 'This style action is not available.'],
  ];
  for (const [extra, message] of cases) assert.equal(refusal(doc, create(extra)), message, JSON.stringify(extra));
  assert.equal(refusal(doc, create({ name: 'x'.repeat(120) })), null);
  assert.equal(refusal(doc, create({ parent: 'deep13' })), null);
  assert.equal(
    refusal(doc, { ids: ['t1'], action: 'apply', id: 'card', kind: 'paragraph' }),
    'This style is no longer in the document.',
  );
  assert.equal(refusal(doc, null), 'The style request could not be read.');
});

test('the request never changes the document it is given', () => {
  const doc = linkedFixture();
  const copy = structuredClone(doc);
  for (const action of ['apply', 'update', 'reset', 'detach', 'remove'])
    changes(doc, { ids: ['t1', 't3'], action, id: 'top', kind: 'paragraph' });
  changes(doc, { ids: ['t1'], action: 'create', id: 'Z', kind: 'paragraph', name: 'Z', parent: 'top' });
  assert.deepEqual(doc, copy);
});
