// Breakpoint families: the "add", "reset" and "detach" actions, and ordinary edits that
// reach a source page's breakpoints or become a breakpoint's overrides.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const wrap = (document) => JSON.stringify({ document, format: 'brevant-prototype', version: 1 });
const open = (document) => loadEngine({ document: wrap(document) });
const plain = (value) => JSON.parse(JSON.stringify(value));

// A source page "s" (800 × 600, bleed 5) with a background, a row frame holding two
// children, a masked group, a layer pinned to the right edge and an instance member;
// a page "t" after it and a page "u" placed on the canvas right of it.
function sourceDocument() {
  return {
    s: { kind: 'page', order: 0, width: 800, height: 600, bleed: 5, name: 'Home', rdGap: 8 },
    t: { kind: 'page', order: 1, width: 400, height: 300, name: 'Other' },
    u: { kind: 'page', order: 2, width: 400, height: 300, name: 'Placed', canvasX: 2000, canvasY: 0 },
    bg: {
      kind: 'rect',
      page: 's',
      order: 0,
      isPageBackground: true,
      locked: true,
      x: -5,
      y: -5,
      width: 810,
      height: 610,
    },
    row: {
      kind: 'rect',
      page: 's',
      order: 1,
      isFrame: true,
      x: 0,
      y: 0,
      width: 800,
      height: 100,
      rdLayout: 'row',
      rdX: 'stretch',
      rdPadding: 10,
      rdGap: 10,
    },
    c1: { kind: 'rect', page: 's', order: 2, parentFrame: 'row', x: 10, y: 10, width: 100, height: 80 },
    c2: {
      kind: 'rect',
      page: 's',
      order: 3,
      parentFrame: 'row',
      x: 120,
      y: 10,
      width: 100,
      height: 80,
      groupID: 'tag',
    },
    grp: {
      kind: 'rect',
      page: 's',
      order: 4,
      isFrame: true,
      isGroup: true,
      maskID: 'mask',
      x: 0,
      y: 200,
      width: 50,
      height: 50,
    },
    mask: {
      kind: 'ellipse',
      page: 's',
      order: 5,
      parentFrame: 'grp',
      isMask: true,
      x: 0,
      y: 200,
      width: 50,
      height: 50,
      groupID: 'tag',
    },
    pin: { kind: 'rect', page: 's', order: 6, x: 700, y: 500, width: 50, height: 40, rdX: 'end', fill: '#112233' },
    inst: {
      kind: 'rect',
      page: 's',
      order: 7,
      isFrame: true,
      componentRole: 'instance',
      componentID: 'main',
      x: 300,
      y: 300,
      width: 20,
      height: 20,
    },
    member: {
      kind: 'rect',
      page: 's',
      order: 8,
      componentOwner: 'inst',
      componentSource: 'mainPart',
      x: 300,
      y: 300,
      width: 20,
      height: 20,
    },
    other: { kind: 'rect', page: 't', order: 0, x: 1, y: 1, width: 1, height: 1 },
  };
}

function engineWith(document) {
  const engine = open(document);
  engine.act = (action) =>
    plain(engine.context.BrevantPublication.responsiveAction(engine.call('nativeRead').document, action));
  engine.run = (action, label = 'Responsive') =>
    engine.command({ type: 'transaction', label, changes: engine.act(action) });
  engine.doc = () => engine.call('nativeRead').document;
  return engine;
}

const addAction = (id, preset, width = 393, height = 852, page = 's') => ({
  action: 'add',
  id,
  page,
  preset,
  name: 'Custom',
  width,
  height,
});

// The copy of source layer `layer` on breakpoint `page`.
const copyOf = (document, page, layer) => {
  const found = Object.entries(document).filter(([, node]) => node.page === page && node.rdLayer === layer);
  assert.equal(found.length, 1, `one copy of ${layer} on ${page}`);
  return found[0];
};

test('"add" makes the breakpoint page of the family, sized by its device or as given', () => {
  const cases = [
    // preset, width and height sent, size expected, name, canvas x: past the page row's
    // "t" (920…1320) and, when it would cover it, past the placed "u" (2000…2400)
    [0, 393, 852, [393, 852], 'iPhone', 1440],
    [3, 393, 852, [1194, 834], 'iPad Landscape', 2520],
    [5, 393, 852, [1440, 1024], 'Desktop', 2520],
    [-1, 500, 700, [500, 700], 'Custom', 1440],
  ];
  for (const [preset, width, height, [w, h], name, x] of cases) {
    const engine = engineWith(sourceDocument());
    const document = engine.run(addAction('B', preset, width, height)).document;
    const what = `preset ${preset}`;
    const page = document.B;
    assert.deepEqual(
      [page.kind, page.rdSource, page.width, page.height, page.name, page.bleed, page.rdGap],
      ['page', 's', w, h, name, 5, 8],
      what,
    );
    // After the family, the later pages making room; beside the source page, level with it.
    assert.deepEqual([page.order, document.t.order, document.u.order], [1, 2, 3], what);
    assert.deepEqual([page.canvasX, page.canvasY], [x, 0], what);
    assert.equal(document.t.canvasX, undefined, `${what}: the row is left as it was`);
    assert.equal(document.project.responsiveEnabled, true, what);
    // Every source layer copied with a new id onto the new page.
    const copies = Object.entries(document).filter(([, node]) => node.page === 'B');
    assert.deepEqual(copies.map(([, node]) => node.rdLayer).sort(), [
      'bg',
      'c1',
      'c2',
      'grp',
      'inst',
      'mask',
      'member',
      'pin',
      'row',
    ]);
    for (const [id] of copies) assert.ok(!(id in sourceDocument()), `${what}: ${id} is new`);
    const [rowID, row] = copyOf(document, 'B', 'row');
    const [grpID, grp] = copyOf(document, 'B', 'grp');
    const [maskID, mask] = copyOf(document, 'B', 'mask');
    const [instID] = copyOf(document, 'B', 'inst');
    const [, member] = copyOf(document, 'B', 'member');
    const [, c2] = copyOf(document, 'B', 'c2');
    assert.equal(copyOf(document, 'B', 'c1')[1].parentFrame, rowID, what);
    assert.equal(grp.maskID, maskID, what);
    assert.equal(mask.parentFrame, grpID, what);
    assert.equal(member.componentOwner, instID, what);
    assert.equal(member.componentSource, 'mainPart', `${what}: a main elsewhere stays the main`);
    assert.equal(c2.groupID, mask.groupID, `${what}: one tag stays one tag`);
    assert.notEqual(c2.groupID, 'tag', what);
    // Background out to the bleed; the row stretched and re-arranged; the pin at the edge.
    const [, bg] = copyOf(document, 'B', 'bg');
    assert.deepEqual(
      [bg.x, bg.y, bg.width, bg.height, bg.isPageBackground, bg.locked],
      [-5, -5, w + 10, h + 10, true, true],
    );
    assert.deepEqual([row.x, row.width], [0, w], what);
    assert.deepEqual([c2.x, c2.y], [120, 10], what);
    assert.equal(copyOf(document, 'B', 'pin')[1].x, w - 100, what);
    // The source page is untouched.
    for (const id of Object.keys(sourceDocument())) {
      if (!['t', 'u'].includes(id)) assert.deepEqual(document[id], sourceDocument()[id], `${what}: ${id}`);
    }
  }
});

test('a breakpoint added from a breakpoint joins the same family after its last page', () => {
  const engine = engineWith(sourceDocument());
  engine.run(addAction('B', 0));
  const document = engine.run(addAction('C', 2, 393, 852, 'B')).document;
  assert.equal(document.C.rdSource, 's');
  assert.equal(document.C.order, 2);
  assert.equal(document.t.order, 3);
  assert.ok(document.C.canvasX >= document.B.canvasX + document.B.width + 120);
  // Copies name the source layers, not the breakpoint's.
  assert.equal(copyOf(document, 'C', 'pin')[1].rdLayer, 'pin');
});

// A document with breakpoints "B" (iPhone) and "C" (Desktop) of source page "s".
function family() {
  const engine = engineWith(sourceDocument());
  engine.run(addAction('B', 0));
  engine.run(addAction('C', 5));
  return engine;
}

test('a source edit reaches every breakpoint except the keys a breakpoint overrides', () => {
  const engine = family();
  const [pinB] = copyOf(engine.doc(), 'B', 'pin');
  const [pinC] = copyOf(engine.doc(), 'C', 'pin');
  engine.command({ type: 'patch', id: pinB, values: { fill: '#FF0000' } });
  const document = engine.command({
    type: 'patch',
    id: 'pin',
    values: { fill: '#00FF00', name: 'Pin', x: 600 },
  }).document;
  assert.equal(document[pinB].fill, '#FF0000');
  assert.equal(document[pinB].name, 'Pin');
  assert.equal(document[pinC].fill, '#00FF00');
  assert.equal(document[pinC].name, 'Pin');
  // Moved by its constraint: still 150 from the right edge of each breakpoint.
  assert.equal(document[pinB].x, 393 - 200);
  assert.equal(document[pinC].x, 1440 - 200);
  assert.equal(document[pinB].rdOverrides, 'fill');
  assert.equal(document[pinC].rdOverrides, undefined);
  // A page setting reaches the breakpoint pages; their own size does not follow.
  const paged = engine.command({ type: 'patch', id: 's', values: { rdGap: 4, width: 900 } }).document;
  assert.deepEqual([paged.B.rdGap, paged.B.width, paged.C.rdGap, paged.C.width], [4, 393, 4, 1440]);
});

test('a source edit inside a stack re-arranges the copies', () => {
  const engine = family();
  const document = engine.command({ type: 'patch', id: 'c1', values: { width: 200 } }).document;
  for (const page of ['B', 'C']) {
    assert.equal(copyOf(document, page, 'c1')[1].width, 200, page);
    assert.equal(copyOf(document, page, 'c2')[1].x, 220, page);
  }
});

test('a breakpoint edit lists its keys as overrides in order, once each', () => {
  const engine = family();
  const [pinB] = copyOf(engine.doc(), 'B', 'pin');
  const edit = (changes) => engine.command({ type: 'transaction', label: 'Edit', changes }).document;
  edit([{ id: pinB, key: 'name', value: 'Small' }]);
  edit([
    { id: pinB, key: 'opacity', value: 0.5 },
    { id: pinB, key: 'name', value: 'Smaller' },
    { id: pinB, key: 'fill', value: '#010101' },
  ]);
  // An unchanged value and family bookkeeping are no overrides; a removed key is.
  edit([
    { id: pinB, key: 'kind', value: 'rect' },
    { id: pinB, key: 'rdX' },
  ]);
  let document = edit([{ id: 'B', key: 'rdGap', value: 2 }]);
  assert.equal(document[pinB].rdOverrides, 'name,opacity,fill,rdX');
  assert.equal(document.B.rdOverrides, 'rdGap');
  // The page's own size and a stack child's position are the breakpoint's own.
  const [c1B] = copyOf(document, 'B', 'c1');
  document = edit([
    { id: 'B', key: 'width', value: 400 },
    { id: c1B, key: 'x', value: 3 },
  ]);
  assert.equal(document.B.rdOverrides, 'rdGap');
  assert.equal(document[c1B].rdOverrides, undefined);
});

test('responsive actions on a family follow the same rules', () => {
  const engine = family();
  const [rowB] = copyOf(engine.doc(), 'B', 'row');
  // On the source, a stack setting reaches the copies and re-arranges them.
  let document = engine.run({ action: 'set', id: 'row', values: { rdGap: 30 } }).document;
  for (const page of ['B', 'C']) assert.equal(copyOf(document, page, 'c2')[1].x, 140, page);
  // On a breakpoint it is an override; the positions it re-arranges are not.
  document = engine.run({ action: 'set', id: rowB, values: { rdLayout: 'column' } }).document;
  assert.equal(document[rowB].rdOverrides, 'rdLayout');
  const [c2B, c2] = copyOf(document, 'B', 'c2');
  assert.deepEqual([c2.x, c2.y, c2.rdOverrides], [10, 120, undefined]);
  document = engine.run({ action: 'set', id: 'row', values: { rdLayout: 'grid' } }).document;
  assert.equal(document[rowB].rdLayout, 'column');
  assert.equal(copyOf(document, 'C', 'row')[1].rdLayout, 'grid');
  assert.equal(document[c2B].y, 120);
});

test('layers added to or deleted from the source page are added to or deleted from each breakpoint', () => {
  const engine = family();
  let document = engine.command({
    type: 'add',
    id: 'new',
    values: { kind: 'rect', page: 's', parentFrame: 'row', order: 9, x: 0, y: 0, width: 30, height: 30 },
  }).document;
  for (const page of ['B', 'C']) {
    const [, copy] = copyOf(document, page, 'new');
    assert.equal(copy.parentFrame, copyOf(document, page, 'row')[0], page);
    assert.deepEqual([copy.x, copy.y, copy.width], [230, 10, 30], `${page}: arranged after the others`);
  }
  // A frame and its child made together: the child's copy is in the frame's copy.
  document = engine.command({
    type: 'transaction',
    label: 'Frame',
    changes: [
      { id: 'box', key: 'kind', value: 'rect' },
      { id: 'box', key: 'page', value: 's' },
      { id: 'box', key: 'isFrame', value: true },
      { id: 'box', key: 'x', value: 100 },
      { id: 'box', key: 'y', value: 400 },
      { id: 'inner', key: 'kind', value: 'rect' },
      { id: 'inner', key: 'page', value: 's' },
      { id: 'inner', key: 'parentFrame', value: 'box' },
    ],
  }).document;
  assert.equal(copyOf(document, 'C', 'inner')[1].parentFrame, copyOf(document, 'C', 'box')[0]);
  document = engine.command({ type: 'patch', id: 'pin', values: { deleted: true } }).document;
  for (const page of ['B', 'C']) assert.equal(copyOf(document, page, 'pin')[1].deleted, true, page);
  // A layer moved off the source page leaves the breakpoints too.
  document = engine.command({ type: 'patch', id: 'c2', values: { page: 't', parentFrame: '' } }).document;
  for (const page of ['B', 'C']) assert.equal(copyOf(document, page, 'c2')[1].deleted, true, page);
  // Deleting the source page itself leaves the breakpoints as they were.
  const before = engine.doc();
  const ids = Object.keys(before).filter((id) => id === 's' || before[id].page === 's');
  document = engine.command({
    type: 'transaction',
    label: 'Delete page',
    changes: ids.map((id) => ({ id, key: 'deleted', value: true })),
  }).document;
  for (const id of Object.keys(before)) if (!ids.includes(id)) assert.deepEqual(document[id], before[id], id);
  // Deleting a breakpoint page records no overrides on its layers.
  const other = family();
  const shown = other.doc();
  const bpIDs = Object.keys(shown).filter((id) => id === 'B' || shown[id].page === 'B');
  const deleted = other.command({
    type: 'transaction',
    label: 'Delete page',
    changes: bpIDs.map((id) => ({ id, key: 'deleted', value: true })),
  }).document;
  for (const id of bpIDs) assert.equal(deleted[id].rdOverrides, undefined, id);
});

test('undo takes a propagated edit back on every copy in one step', () => {
  const engine = family();
  const before = engine.doc();
  engine.command({ type: 'patch', id: 'pin', values: { fill: '#ABCDEF', x: 10 } });
  engine.command({ type: 'add', id: 'late', values: { kind: 'rect', page: 's', x: 1, y: 1, width: 2, height: 2 } });
  engine.command({ type: 'undo' });
  const state = engine.command({ type: 'undo' });
  assert.deepEqual(state.document, before);
  assert.equal(state.undoLabel, 'Responsive');
  const redone = engine.command({ type: 'redo' }).document;
  assert.equal(copyOf(redone, 'B', 'pin')[1].fill, '#ABCDEF');
  assert.equal(copyOf(redone, 'C', 'pin')[1].fill, '#ABCDEF');
});

test('"reset" takes back one override, a node\'s overrides, or a whole breakpoint', () => {
  const setup = () => {
    const engine = family();
    const [pinB] = copyOf(engine.doc(), 'B', 'pin');
    const [c1B] = copyOf(engine.doc(), 'B', 'c1');
    engine.command({
      type: 'transaction',
      label: 'Edit',
      changes: [
        { id: pinB, key: 'fill', value: '#FF0000' },
        { id: pinB, key: 'x', value: 5 },
        { id: pinB, key: 'name', value: 'Mine' },
        { id: c1B, key: 'opacity', value: 0.5 },
        { id: 'B', key: 'rdGap', value: 30 },
      ],
    });
    return { engine, pinB, c1B };
  };
  const source = sourceDocument();
  {
    const { engine, pinB } = setup();
    const document = engine.run({ action: 'reset', id: pinB, key: 'fill' }).document;
    assert.deepEqual(
      [document[pinB].fill, document[pinB].x, document[pinB].rdOverrides],
      [source.pin.fill, 5, 'x,name'],
    );
  }
  {
    const { engine, pinB, c1B } = setup();
    const document = engine.run({ action: 'reset', id: pinB }).document;
    // The name was taken from a source layer without one: the key goes.
    assert.deepEqual(
      [document[pinB].fill, document[pinB].x, 'name' in document[pinB], 'rdOverrides' in document[pinB]],
      [source.pin.fill, 393 - 100, false, false],
    );
    assert.equal(document[c1B].opacity, 0.5);
    assert.equal(document.B.rdGap, 30);
  }
  {
    const { engine, pinB, c1B } = setup();
    const document = engine.run({ action: 'reset', id: 'B', all: true }).document;
    assert.equal(document[pinB].fill, source.pin.fill);
    assert.equal('opacity' in document[c1B], false);
    assert.equal(document.B.rdGap, 8);
    for (const id of Object.keys(document))
      if (document[id].page === 'B' || id === 'B') assert.equal(document[id].rdOverrides, undefined, id);
    // Source edits reach the reset layers again.
    const after = engine.command({ type: 'patch', id: 'pin', values: { fill: '#0000FF' } }).document;
    assert.equal(after[pinB].fill, '#0000FF');
  }
});

test('"detach" leaves the family and keeps what the page shows', () => {
  const engine = family();
  const [pinB] = copyOf(engine.doc(), 'B', 'pin');
  engine.command({ type: 'patch', id: pinB, values: { fill: '#FF0000' } });
  const changes = engine.act({ action: 'detach', id: 'B' });
  assert.ok(changes.every((change) => !('value' in change)));
  const before = engine.doc();
  const document = engine.command({ type: 'transaction', label: 'Detach breakpoint', changes }).document;
  for (const id of Object.keys(document)) {
    if (id !== 'B' && document[id].page !== 'B') continue;
    for (const key of ['rdSource', 'rdLayer', 'rdOverrides']) assert.equal(key in document[id], false, `${id} ${key}`);
    const kept = { ...before[id] };
    for (const key of ['rdSource', 'rdLayer', 'rdOverrides']) delete kept[key];
    assert.deepEqual(document[id], kept, id);
  }
  const after = engine.command({ type: 'patch', id: 'pin', values: { fill: '#0000FF' } }).document;
  assert.equal(after[pinB].fill, '#FF0000');
  assert.equal(copyOf(after, 'C', 'pin')[1].fill, '#0000FF');
});

test('family actions are refused with one sentence', () => {
  const document = sourceDocument();
  document.locked = { kind: 'page', order: 5, width: 10, height: 10, locked: true, rdSource: 's' };
  document.orphan = { kind: 'page', order: 6, width: 10, height: 10, rdSource: 'gone' };
  const engine = engineWith(document);
  engine.run(addAction('B', 0));
  const cases = [
    [addAction('s', 0), 'A page with that id already exists.'],
    [addAction('', 0), 'The responsive change could not be read.'],
    [addAction('N', 0, 393, 852, 'pin'), 'The page to add a breakpoint to no longer exists.'],
    [addAction('N', 0, 393, 852, 'orphan'), 'The source page of this breakpoint no longer exists.'],
    [addAction('N', 6), 'The breakpoint size could not be read.'],
    [addAction('N', 1.5), 'The breakpoint size could not be read.'],
    [addAction('N', -1, 0, 852), 'The breakpoint size could not be read.'],
    [addAction('N', -1, 393, Infinity), 'The breakpoint size could not be read.'],
    [{ action: 'reset', id: 'pin' }, 'Only a breakpoint has overrides to reset.'],
    [{ action: 'reset', id: 'gone' }, 'The layer to change no longer exists.'],
    [
      { action: 'reset', id: copyOf(engine.doc(), 'B', 'pin')[0], key: 'fill' },
      'That setting does not differ from the source page.',
    ],
    [{ action: 'detach', id: 's' }, 'This page is not a breakpoint.'],
    [{ action: 'detach', id: 'pin' }, 'This page is not a breakpoint.'],
    [{ action: 'detach', id: 'locked' }, 'Unlock the page before detaching it.'],
  ];
  for (const [action, sentence] of cases) {
    assert.throws(
      () => engine.act(action),
      (error) => error === sentence,
      JSON.stringify(action),
    );
  }
});

// An engine with a live replica holding the family document.
function liveFamily() {
  const built = family().doc();
  const engine = loadEngine();
  engine.call('nativeLiveConfigure', '', 'mac-A');
  engine.receive = (frame) => engine.call('nativeLiveReceive', JSON.stringify(frame));
  engine.queue = (query = '') => engine.call('nativeLiveQueue', query);
  engine.receive({ type: 'snapshot', document: built, revision: 1, applied: [] });
  return { engine, built };
}

test('a local edit queues one operation with its additions; replica operations are not extended again', () => {
  const { engine, built } = liveFamily();
  const [pinB] = copyOf(built, 'B', 'pin');
  engine.command({ type: 'add', id: 'fresh', values: { kind: 'rect', page: 's', x: 0, y: 0, width: 5, height: 5 } });
  const { operation } = engine.queue('first');
  assert.deepEqual(
    operation.changes.filter((change) => change.key === 'rdLayer').map((change) => change.value),
    ['fresh', 'fresh'],
  );
  // Retrying it after a conflict queues the same changes, not a second set of copies.
  engine.receive({ type: 'conflict', id: operation.id });
  const state = engine.call('nativeLiveAction', JSON.stringify({ review: 0, retry: true }));
  assert.deepEqual(engine.queue('first').operation.changes, operation.changes);
  assert.equal(Object.values(state.document).filter((node) => node.rdLayer === 'fresh').length, 2);
  // Another actor's edit of the source page arrives as it was made.
  const shown = engine.receive({
    type: 'committed',
    id: 'op-B',
    revision: 2,
    actor: 'mac-B',
    op: {
      id: 'op-B',
      actor: 'mac-B',
      base: 1,
      label: 'Remote',
      changes: [{ id: 'pin', key: 'fill', value: '#999999' }],
    },
  }).document;
  assert.equal(shown.pin.fill, '#999999');
  assert.equal(shown[pinB].fill, built[pinB].fill);
  assert.equal(engine.queue().pendingCount, 1);
});
