import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

// An engine holding the table; `run` asks the bridge against the engine's current
// document, submits the answer as one transaction the way the application does,
// checks that undo restores the document exactly, redoes, and returns the answer
// with the document after the change.
function session(table) {
  const file = JSON.stringify({ document: table, format: 'brevant-prototype', version: 1 });
  const engine = loadEngine({ document: file });
  const current = () => engine.call('nativeRead').document;
  const ask = (action, values = {}) =>
    JSON.parse(engine.callData('componentBridge', JSON.stringify({ action, document: current(), ...values })));
  const refuses = (action, values, message) =>
    assert.throws(() => ask(action, values), (error) => error === message, `${action} should refuse with "${message}"`);
  const run = (action, values, label = action) => {
    const before = current();
    const answer = ask(action, values);
    assert.ok(Array.isArray(answer.changes) && answer.changes.length > 0, `${action} answered no changes`);
    const after = engine.command({ type: 'transaction', label, changes: answer.changes }).document;
    const undone = engine.command({ type: 'undo' });
    assert.deepEqual(undone.document, before, `undo of ${action} did not restore the document`);
    assert.equal(engine.command({ type: 'redo' }).undoLabel, label);
    return { answer, doc: after };
  };
  return { engine, current, ask, refuses, run };
}

const near = (actual, expected, message) => assert.ok(Math.abs(actual - expected) < 1e-6, `${message}: ${actual} ≠ ${expected}`);

const page = (order = 0) => ({ kind: 'page', width: 800, height: 600, order });
const rect = (values) => ({ kind: 'rect', page: 'p1', x: 0, y: 0, width: 10, height: 10, ...values });

test('group wraps the roots in a group frame in their common frame, below its contents', () => {
  const s = session({
    p1: page(),
    frame: rect({ isFrame: true, x: 0, y: 0, width: 500, height: 500, order: 1 }),
    a: rect({ parentFrame: 'frame', x: 10, y: 20, width: 40, height: 20, order: 3, rotation: 90 }),
    b: rect({ parentFrame: 'frame', x: 100, y: 100, width: 20, height: 30, order: 5, isFrame: true }),
    inB: rect({ parentFrame: 'b', x: 105, y: 105, order: 2 }),
    other: rect({ x: 300, y: 300, order: 4 }),
  });
  // "inB" is framed with "b", so it is not a root and keeps its frame.
  const { doc } = s.run('group', { ids: ['inB', 'b', 'a', 'missing'], id: 'G', name: 'Group' }, 'Group selection');
  const group = doc.G;
  assert.equal(group.isGroup, true);
  assert.equal(group.isFrame, true);
  assert.equal(group.clipContents, false);
  assert.deepEqual([group.name, group.page, group.parentFrame, group.order], ['Group', 'p1', 'frame', 1.5]);
  // "a" turned by 90° covers x 20…40 and y 10…50 about its centre (30, 30).
  assert.deepEqual([group.x, group.y, group.width, group.height], [20, 10, 100, 120]);
  assert.deepEqual([doc.a.parentFrame, doc.b.parentFrame, doc.inB.parentFrame], ['G', 'G', 'b']);
  assert.equal(doc.other.parentFrame, undefined);
});

test('group and main refuse what they cannot combine', () => {
  const s = session({
    p1: page(),
    p2: page(1),
    a: rect({ order: 1 }),
    b: rect({ order: 2 }),
    locked: rect({ order: 3, locked: true }),
    far: rect({ page: 'p2', order: 1 }),
    inst: rect({ isGroup: true, isFrame: true, componentRole: 'instance', componentID: 'm', order: 4 }),
    part: rect({ parentFrame: 'inst', componentOwner: 'inst', componentSource: 'x', order: 5 }),
    main: rect({ isGroup: true, isFrame: true, componentRole: 'main', order: 6 }),
    inMain: rect({ parentFrame: 'main', order: 7 }),
  });
  const cases = [
    ['group', { ids: ['a'], id: 'G' }, 'Select two or more layers to group.'],
    ['group', { ids: ['a', 'gone', 'p1'], id: 'G' }, 'Select two or more layers to group.'],
    ['group', { ids: ['a', 'b'], id: 'a' }, 'That layer id is already in use.'],
    ['group', { ids: ['a', 'b'], id: '' }, 'The new group could not be made.'],
    ['group', { ids: ['a', 'locked'], id: 'G' }, 'Unlock the selected layers first.'],
    ['group', { ids: ['a', 'far'], id: 'G' }, 'Layers on different pages cannot be combined.'],
    ['group', { ids: ['a', 'part'], id: 'G' }, 'Detach the component instance before changing its layers.'],
    ['main', { ids: [], id: 'M', name: 'Component' }, 'Select the layers to make into a component first.'],
    ['main', { ids: ['a', 'inst'], id: 'M', name: 'Component' }, 'A component cannot contain another component.'],
    ['main', { ids: ['inMain'], id: 'M', name: 'Component' }, 'A component cannot contain another component.'],
  ];
  for (const [action, values, message] of cases) s.refuses(action, values, message);
  // Grouping layers inside a main component is allowed; a whole instance may be grouped.
  assert.equal(s.run('group', { ids: ['inst', 'a'], id: 'G' }).doc.inst.parentFrame, 'G');
});

test('ungroup moves the contents to the nearest frame that stays and deletes the groups', () => {
  const s = session({
    p1: page(),
    frame: rect({ isFrame: true, order: 0 }),
    outer: rect({ isFrame: true, isGroup: true, parentFrame: 'frame', order: 1 }),
    inner: rect({ isFrame: true, isGroup: true, parentFrame: 'outer', order: 2 }),
    a: rect({ parentFrame: 'outer', order: 3 }),
    b: rect({ parentFrame: 'inner', order: 4 }),
    plain: rect({ order: 5 }),
  });
  const { doc } = s.run('ungroup', { ids: ['inner', 'outer', 'plain'] }, 'Ungroup selection');
  assert.deepEqual([doc.a.parentFrame, doc.b.parentFrame], ['frame', 'frame']);
  assert.deepEqual([doc.outer.deleted, doc.inner.deleted, doc.plain.deleted], [true, true, undefined]);

  const t = session({ p1: page(), g: rect({ isGroup: true, isFrame: true, locked: true }), x: rect({ order: 1 }) });
  t.refuses('ungroup', { ids: ['x', 'gone'] }, 'Select a group to ungroup.');
  t.refuses('ungroup', { ids: ['g'] }, 'Unlock the group before ungrouping it.');
});

// A main component on p1 with a frame holding a tagged pair, and an empty page p2.
const componentTable = () => ({
  p1: page(),
  p2: page(1),
  card: rect({ x: 100, y: 100, width: 200, height: 100, order: 1, name: 'Card', fill: '#112233' }),
  box: rect({ x: 110, y: 120, width: 50, height: 40, order: 2, isFrame: true, name: 'Box' }),
  dot: { kind: 'ellipse', page: 'p1', x: 120, y: 130, width: 5, height: 5, order: 3, parentFrame: 'box', groupID: 'tag' },
  dash: { kind: 'path', page: 'p1', x: 130, y: 130, width: 5, height: 5, order: 4, parentFrame: 'box', groupID: 'tag' },
  onP2: rect({ page: 'p2', order: 7 }),
});

test('main, instance and detach: members follow the main, the instance lands on its page, detaching keeps ids', () => {
  const s = session(componentTable());
  const made = s.run('main', { ids: ['card', 'box'], id: 'M', name: 'Card' }, 'Create main component');
  assert.deepEqual([made.doc.M.componentRole, made.doc.M.name, made.doc.M.isGroup], ['main', 'Card', true]);
  assert.deepEqual([made.doc.card.parentFrame, made.doc.box.parentFrame, made.doc.dot.parentFrame], ['M', 'M', 'box']);

  s.engine.command({ type: 'patch', id: 'M', values: { locked: true }, label: 'Lock' });
  const { doc } = s.run('instance', { main: 'M', id: 'I', page: 'p2', x: 120, y: 90 }, 'Insert component instance');
  const instance = doc.I;
  assert.equal(instance.locked, undefined);
  assert.deepEqual([instance.componentRole, instance.componentID, instance.componentScale], ['instance', 'M', 1]);
  assert.deepEqual([instance.page, instance.x, instance.y, instance.parentFrame, instance.isGroup], ['p2', 120, 90, '', true]);
  // Members in stacking order of the main: card, box, dot, dash; all above p2's top layer (7).
  const members = ['I-1', 'I-2', 'I-3', 'I-4'];
  assert.deepEqual(members.map((id) => doc[id].componentSource), ['card', 'box', 'dot', 'dash']);
  assert.ok(members.every((id) => doc[id].componentOwner === 'I' && doc[id].page === 'p2'));
  assert.deepEqual([instance.order, ...members.map((id) => doc[id].order)], [8, 9, 10, 11, 12]);
  assert.deepEqual(members.map((id) => doc[id].parentFrame), ['I', 'I', 'I-2', 'I-2']);
  assert.deepEqual([doc['I-3'].x, doc['I-3'].y], [140, 120]);
  // The copied pair is a pair of its own, not selected with the main's layers.
  assert.equal(doc['I-3'].groupID, doc['I-4'].groupID);
  assert.notEqual(doc['I-3'].groupID, 'tag');

  s.engine.command({ type: 'patch', id: 'I-1', values: { fill: '#FF0000', ov_fill: 'authored' }, label: 'Change fill' });
  const detached = s.run('detach', { id: 'I', prefix: 'P' }, 'Detach component instance').doc;
  for (const key of ['componentRole', 'componentID', 'componentScale']) assert.equal(detached.I[key], undefined);
  for (const id of members) {
    assert.ok(!Object.keys(detached[id]).some((key) => key.startsWith('component') || key.startsWith('ov_')), id);
  }
  assert.deepEqual([detached.I.isGroup, detached['I-1'].fill, detached['I-1'].parentFrame], [true, '#FF0000', 'I']);

  const cases = [
    ['instance', { main: 'card', id: 'J', page: 'p2', x: 0, y: 0 }, 'The main component no longer exists.'],
    ['instance', { main: 'M', id: 'J', page: 'card', x: 0, y: 0 }, 'The page for the instance no longer exists.'],
    ['instance', { main: 'M', id: 'J', page: 'p2', x: '0', y: 0 }, 'The position of the instance could not be read.'],
    ['instance', { main: 'M', id: 'I', page: 'p2', x: 0, y: 0 }, 'That layer id is already in use.'],
    ['detach', { id: 'I', prefix: 'P' }, 'Select a component instance to detach.'],
  ];
  for (const [action, values, message] of cases) s.refuses(action, values, message);
});

test('ungrouping a main component detaches its instances instead of leaving them dangling', () => {
  const s = session(componentTable());
  s.run('main', { ids: ['card'], id: 'M', name: 'Card' });
  s.run('instance', { main: 'M', id: 'I', page: 'p2', x: 0, y: 0 });
  const { doc } = s.run('ungroup', { ids: ['M'] });
  assert.equal(doc.M.deleted, true);
  assert.equal(doc.card.parentFrame, '');
  assert.deepEqual([doc.I.componentRole, doc['I-1'].componentOwner, doc['I-1'].componentSource], [undefined, undefined, undefined]);
});

test('duplicate copies the roots with their contents above the page, renaming every reference among them', () => {
  const s = session({
    ...componentTable(),
    inst: rect({ isGroup: true, isFrame: true, componentRole: 'instance', componentID: 'M', order: 5 }),
    part: rect({ parentFrame: 'inst', componentOwner: 'inst', componentSource: 'card', ov_fill: 'authored', order: 6, name: 'Part' }),
    shape: { kind: 'path', page: 'p1', order: 8, constructionSources: '["opA","opB"]', x: 0, y: 0 },
    opA: rect({ constructionOwner: 'shape', hidden: true, order: 0 }),
    opB: rect({ constructionOwner: 'shape', hidden: true, order: 0.5, locked: true }),
  });
  const { answer, doc } = s.run('duplicate', { ids: ['box', 'dot', 'part', 'shape'], prefix: 'D', dx: 16, dy: -4 }, 'Duplicate selection');
  // Stacking order of the copied set: opA 0, opB 0.5, box 2, dot 3, dash 4, part 6, shape 8 (the top).
  const copied = ['opA', 'opB', 'box', 'dot', 'dash', 'part', 'shape'];
  const copyOf = Object.fromEntries(copied.map((id, index) => [id, `D-${index + 1}`]));
  assert.deepEqual(answer.selected.sort(), [copyOf.box, copyOf.part, copyOf.shape].sort());
  assert.deepEqual(copied.map((id) => doc[copyOf[id]].order), [9, 10, 11, 12, 13, 14, 15]);
  assert.deepEqual([doc[copyOf.dot].x, doc[copyOf.dot].y, doc[copyOf.box].name], [136, 126, 'Box copy']);
  assert.equal(doc[copyOf.dot].parentFrame, copyOf.box);
  assert.equal(doc[copyOf.dot].groupID, 'D-g1');
  assert.equal(doc[copyOf.dash].groupID, 'D-g1');
  // A copied part of an uncopied instance becomes a plain layer in the same frame.
  const part = doc[copyOf.part];
  assert.deepEqual([part.parentFrame, part.componentOwner, part.componentSource, part.ov_fill], ['inst', undefined, undefined, undefined]);
  assert.equal(doc[copyOf.shape].constructionSources, JSON.stringify([copyOf.opA, copyOf.opB]));
  assert.deepEqual([doc[copyOf.opB].constructionOwner, doc[copyOf.opB].locked], [copyOf.shape, false]);

  // A copied instance owns the copies of its members, which still follow the main.
  const again = s.run('duplicate', { ids: ['inst'], prefix: 'E', dx: 0, dy: 0 }).doc;
  assert.deepEqual([again['E-1'].componentRole, again['E-1'].componentID], ['instance', 'M']);
  assert.deepEqual([again['E-2'].componentOwner, again['E-2'].componentSource, again['E-2'].ov_fill, again['E-2'].parentFrame],
    ['E-1', 'card', 'authored', 'E-1']);

  const cases = [
    [{ ids: ['gone'], prefix: 'D', dx: 0, dy: 0 }, 'Select the layers to duplicate first.'],
    [{ ids: ['box'], prefix: 'D', dx: 'far', dy: 0 }, 'The duplicate offset could not be read.'],
    [{ ids: ['box'], prefix: '', dx: 0, dy: 0 }, 'The copies could not be given new ids.'],
    [{ ids: ['box'], prefix: 'D', dx: 0, dy: 0 }, 'That layer id is already in use.'],
  ];
  for (const [values, message] of cases) s.refuses('duplicate', values, message);
});

// A group 100 × 50 at (100, 100) holding a child 20 × 10 whose centre lies 30 right
// of the group's centre, and a nested instance.
const transformTable = () => ({
  p1: page(),
  g: rect({ isGroup: true, isFrame: true, x: 100, y: 100, width: 100, height: 50, order: 1 }),
  child: rect({ parentFrame: 'g', x: 170, y: 120, width: 20, height: 10, rotation: 10, strokeWidth: 2, radius: 3,
    strokeDashPattern: '[4, 2.5]', order: 2 }),
  nested: rect({ parentFrame: 'g', isGroup: true, isFrame: true, componentRole: 'instance', componentID: 'm', x: 100, y: 100, order: 3 }),
  deep: rect({ parentFrame: 'nested', x: 100, y: 100, width: 10, height: 10, order: 4 }),
});

test('transform moves, scales and turns a group with everything nested in it', () => {
  const cases = [
    {
      label: 'Position group',
      values: { x: 150, y: 90 },
      g: { x: 150, y: 90 },
      child: { x: 220, y: 110, width: 20, rotation: 10, strokeWidth: 2 },
      deep: { x: 150, y: 90 },
    },
    {
      label: 'Resize group',
      values: { width: 200, height: 100 },
      g: { x: 100, y: 100, width: 200, height: 100 },
      // Centre offset (30, 0) doubles to (60, 0) from the new centre (200, 150).
      child: { x: 240, y: 140, width: 40, height: 20, rotation: 10, strokeWidth: 4, radius: 6, strokeDashPattern: '8.0, 5.0' },
      nested: { componentScale: 2, width: 20 },
      deep: { x: 100, y: 100, width: 20 },
    },
    {
      label: 'Rotate group',
      values: { rotation: 90 },
      g: { x: 100, y: 100, width: 100, rotation: 90 },
      // Centre (180, 125) turns about (150, 125) to (150, 155).
      child: { x: 140, y: 150, width: 20, rotation: 100 },
    },
  ];
  for (const { label, values, ...expected } of cases) {
    const s = session(transformTable());
    const { doc } = s.run('transform', { id: 'g', values }, label);
    for (const [id, keys] of Object.entries(expected)) {
      for (const [key, value] of Object.entries(keys)) {
        if (typeof value === 'number') near(doc[id][key], value, `${label}: ${id}.${key}`);
        else assert.equal(doc[id][key], value, `${label}: ${id}.${key}`);
      }
    }
  }
});

test('transform changes nothing for the same place and refuses what it cannot scale', () => {
  const s = session({ ...transformTable(), flat: rect({ isGroup: true, isFrame: true, width: 0, order: 9 }) });
  assert.deepEqual(s.ask('transform', { id: 'g', values: { x: 100, y: 100 } }).changes, []);
  const cases = [
    [{ id: 'child', values: { x: 1 } }, 'Select a group to transform.'],
    [{ id: 'g', values: { x: 'left' } }, 'The group transform could not be read.'],
    [{ id: 'g', values: [] }, 'The group transform could not be read.'],
    [{ id: 'g', values: { width: 0 } }, 'A group needs a size greater than zero.'],
    [{ id: 'flat', values: { width: 10 } }, 'This group has no size to scale from.'],
  ];
  for (const [values, message] of cases) s.refuses('transform', values, message);
  s.engine.command({ type: 'patch', id: 'g', values: { locked: true }, label: 'Lock' });
  s.refuses('transform', { id: 'g', values: { x: 0 } }, 'Unlock the group before transforming it.');
});

test('reset returns every overridden property of the live members to the main component', () => {
  const s = session({
    p1: page(),
    main: rect({ isGroup: true, isFrame: true, componentRole: 'main', x: 0, y: 0, width: 100, height: 100 }),
    src: rect({ parentFrame: 'main', x: 10, y: 20, width: 30, height: 40, fill: '#112233', strokeWidth: 1 }),
    inst: rect({ isGroup: true, isFrame: true, componentRole: 'instance', componentID: 'main', componentScale: 2, x: 500, y: 300 }),
    m1: rect({ parentFrame: 'inst', componentOwner: 'inst', componentSource: 'src', x: 999, y: 340, width: 60, height: 80,
      fill: '#FF0000', ov_fill: 'authored', ov_x: 'authored', strokeWidth: 9, ov_strokeWidth: '', blur: 4, ov_blur: 'authored' }),
    gone: rect({ parentFrame: 'inst', componentOwner: 'inst', componentSource: 'src', deleted: true, fill: '#00FF00', ov_fill: 'authored' }),
  });
  const { doc } = s.run('reset', { id: 'inst' }, 'Reset component overrides');
  const member = doc.m1;
  // x follows the instance's place and scale: 500 + (10 − 0) × 2.
  assert.deepEqual([member.fill, member.x, member.blur, member.strokeWidth], ['#112233', 520, undefined, 9]);
  assert.ok(!Object.keys(member).some((key) => key.startsWith('ov_')));
  assert.equal(doc.gone.ov_fill, 'authored');
  assert.deepEqual(s.ask('reset', { id: 'inst' }).changes, []);
  s.refuses('reset', { id: 'm1' }, 'Select a component instance to reset.');
});

test('mask: a shape masks an image by its outline, otherwise the bottom layer masks by its pixels', () => {
  const layers = {
    p1: page(),
    frame: rect({ isFrame: true, x: 0, y: 0, width: 800, height: 600, order: 0 }),
    photo: { kind: 'image', page: 'p1', parentFrame: 'frame', x: 0, y: 0, width: 400, height: 300, order: 1 },
    photo2: { kind: 'image', page: 'p1', parentFrame: 'frame', x: 50, y: 50, width: 100, height: 100, order: 3 },
    circle: { kind: 'ellipse', page: 'p1', parentFrame: 'frame', x: 100, y: 50, width: 80, height: 60, order: 2 },
    star: { kind: 'path', page: 'p1', parentFrame: 'frame', x: 10, y: 10, width: 20, height: 20, order: 4 },
  };
  const cases = [
    [['photo', 'circle'], 'circle', true],
    [['photo', 'circle', 'star', 'photo2'], 'star', true],
    [['photo2', 'photo'], 'photo', false],
    [['star', 'circle'], 'circle', false],
  ];
  for (const [ids, mask, vector] of cases) {
    const s = session(layers);
    const { doc } = s.run('mask', { ids, id: 'MG' }, 'Use as mask');
    const group = doc.MG;
    assert.deepEqual([group.maskID, group.vectorMask, group.isFrame, group.isGroup, group.parentFrame], [mask, vector, true, true, 'frame'], ids.join());
    assert.equal(doc[mask].isMask, true);
    assert.ok(ids.every((id) => doc[id].parentFrame === 'MG'));
    const shape = layers[mask];
    assert.deepEqual([group.x, group.y, group.width, group.height], [shape.x, shape.y, shape.width, shape.height]);
  }

  const s = session(layers);
  s.run('mask', { ids: ['photo', 'circle'], id: 'MG' });
  const { doc } = s.run('releaseMask', { id: 'MG' }, 'Remove mask');
  assert.deepEqual([doc.MG.deleted, doc.circle.isMask, doc.circle.parentFrame, doc.photo.parentFrame], [true, undefined, 'frame', 'frame']);

  const t = session({
    ...layers,
    mg: rect({ isFrame: true, isGroup: true, maskID: 'inMask', locked: true, order: 7 }),
    inMask: rect({ parentFrame: 'mg', isMask: true, order: 8 }),
    adj: { kind: 'adjustment', page: 'p1', parentFrame: 'frame', order: 9 },
  });
  const refusals = [
    ['mask', { ids: ['photo', 'adj'], id: 'X' }, 'Adjustment layers cannot be masked.'],
    ['mask', { ids: ['photo', 'inMask'], id: 'X' }, 'Remove the mask before moving its shape into another group.'],
    ['group', { ids: ['photo', 'inMask'], id: 'X' }, 'Remove the mask before moving its shape into another group.'],
    ['mask', { ids: ['photo'], id: 'X' }, 'Select two or more layers to make a mask.'],
    ['mask', { ids: ['photo', 'gone'], id: 'X' }, 'Select two or more layers to make a mask.'],
    ['releaseMask', { id: 'photo' }, 'Select a mask group to remove its mask.'],
    ['releaseMask', { id: 'mg' }, 'Unlock the mask group before removing its mask.'],
  ];
  for (const [action, values, message] of refusals) t.refuses(action, values, message);
});

test('requests that cannot be read are refused with a sentence', () => {
  const s = session({ p1: page() });
  const call = (text) => s.engine.callData('componentBridge', text);
  const cases = [
    ['not json', 'The component request could not be read.'],
    ['[]', 'The component request could not be read.'],
    [JSON.stringify({ action: 'group' }), 'The component request could not be read.'],
    [JSON.stringify({ action: 'toString', document: {} }), 'The shared engine does not know this component action.'],
    [JSON.stringify({ action: 'explode', document: {} }), 'The shared engine does not know this component action.'],
  ];
  for (const [text, message] of cases) assert.throws(() => call(text), (error) => error === message, text);
  // Hostile ids that name inherited properties are not layers.
  assert.throws(() => call(JSON.stringify({ action: 'ungroup', document: {}, ids: ['__proto__', 'constructor'] })),
    (error) => error === 'Select a group to ungroup.');
});

test('inspect lists one row per overridden property family of the instance or of one member', () => {
  // The reduced snapshot the inspector sends: no image data, "authored" markers.
  const snapshot = {
    inst: { componentRole: 'instance', componentScale: 1 },
    m1: { componentOwner: 'inst', componentSource: 's1', name: 'Badge', fill: '#ff0000', ov_fill: 'authored',
      ov_fillCMYK: 'authored', src: 'image', ov_src: 'authored' },
    m2: { componentOwner: 'inst', componentSource: 's2', name: '', strokeWidth: 0, ov_strokePreviousWidth: 'authored',
      shadowColor: '#000000', ov_shadowColorColorSpace: 'authored', ov_opacity: '' },
    s1: { name: 'Badge', fill: '#00ff00' },
    s2: { name: 'Line', strokeWidth: 2 },
  };
  const s = session({ p1: page() });
  const rows = (id) => JSON.parse(s.engine.callData('componentBridge', JSON.stringify({ action: 'inspect', document: snapshot, id }))).rows;
  assert.deepEqual(rows('inst').map((row) => [row.id, row.key]), [['m1', 'fill'], ['m1', 'src'], ['m2', 'shadowColor'], ['m2', 'strokeWidth']]);
  const fill = rows('m1')[0];
  assert.deepEqual(fill, { id: 'm1', key: 'fill', label: 'Fill', layer: 'Badge', current: '#FF0000', inherited: '#00FF00', source: 's1' });
  const [shadow, stroke] = rows('m2');
  assert.deepEqual([shadow.label, shadow.layer, shadow.inherited, stroke.current, stroke.inherited], ['Shadow colour', 'Layer', 'None', '0', '2']);
  assert.ok(rows('inst').every((row) => Object.values(row).every((value) => typeof value === 'string')));
  assert.deepEqual(rows('s1'), []);
  assert.deepEqual(rows('nobody'), []);
});

test('override applies a member value to the main and its followers, or resets it', () => {
  const table = {
    p1: page(),
    main: rect({ isGroup: true, isFrame: true, componentRole: 'main', x: 0, y: 0, width: 100, height: 100 }),
    src: rect({ parentFrame: 'main', x: 10, y: 20, width: 30, height: 40, fill: '#112233', fillCMYK: '' }),
    a: rect({ isGroup: true, isFrame: true, componentRole: 'instance', componentID: 'main', x: 500, y: 0 }),
    a1: rect({ parentFrame: 'a', componentOwner: 'a', componentSource: 'src', x: 600, y: 20, width: 30, fill: '#FF0000',
      ov_fill: 'authored', fillCMYK: '0,100,100,0', ov_fillCMYK: 'authored', ov_x: 'authored' }),
    b: rect({ isGroup: true, isFrame: true, componentRole: 'instance', componentID: 'main', componentScale: 2, x: 0, y: 300 }),
    b1: rect({ parentFrame: 'b', componentOwner: 'b', componentSource: 'src', x: 20, y: 340, fill: '#112233' }),
    c1: rect({ componentOwner: 'a', componentSource: 'src', fill: '#ABCDEF', ov_fill: 'authored' }),
  };
  let s = session(table);
  let { doc } = s.run('override', { id: 'a1', key: 'fill', command: 'apply' }, 'Apply Fill to component');
  assert.deepEqual([doc.src.fill, doc.src.fillCMYK, doc.b1.fill, doc.b1.fillCMYK, doc.c1.fill], ['#FF0000', '0,100,100,0', '#FF0000', '0,100,100,0', '#ABCDEF']);
  assert.deepEqual([doc.a1.ov_fill, doc.a1.ov_fillCMYK, doc.a1.ov_x], [undefined, undefined, 'authored']);
  // A position is written back relative to the instance, and handed on at each instance's scale.
  ({ doc } = s.run('override', { id: 'a1', key: 'x', command: 'apply' }));
  assert.deepEqual([doc.src.x, doc.b1.x], [100, 200]);

  s = session(table);
  ({ doc } = s.run('override', { id: 'a1', key: 'fill', command: 'reset' }, 'Remove Fill override'));
  assert.deepEqual([doc.a1.fill, doc.a1.fillCMYK, doc.a1.ov_fill, doc.a1.ov_fillCMYK, doc.a1.x], ['#112233', '', undefined, undefined, 600]);

  const cases = [
    [{ id: 'src', key: 'fill', command: 'apply' }, 'Select a layer of a component instance first.'],
    [{ id: 'a1', key: '', command: 'apply' }, 'The overridden property could not be read.'],
    [{ id: 'a1', key: 'fill', command: 'merge' }, 'The shared engine does not know this override command.'],
  ];
  for (const [values, message] of cases) s.refuses('override', values, message);
});

test('imageInShape makes the shape the outline mask of a new group, then replaces its picture', () => {
  const s = session({
    p1: page(),
    frame: rect({ isFrame: true, width: 800, height: 600, order: 0 }),
    oval: { kind: 'ellipse', page: 'p1', parentFrame: 'frame', x: 40, y: 30, width: 200, height: 100, order: 2 },
    top: rect({ order: 5 }),
    label: { kind: 'text', page: 'p1', order: 6 },
  });
  const image = { src: 'data:image/png;base64,AAAA', naturalWidth: 640, naturalHeight: 480, name: 'Forest' };
  let { doc } = s.run('imageInShape', { shape: 'oval', group: 'G', photo: 'P', image }, 'Place image in shape');
  assert.deepEqual([doc.G.maskID, doc.G.vectorMask, doc.G.isFrame, doc.G.isGroup, doc.G.parentFrame, doc.G.order], ['oval', true, true, true, 'frame', 2]);
  assert.deepEqual([doc.G.x, doc.G.y, doc.G.width, doc.G.height], [40, 30, 200, 100]);
  assert.deepEqual([doc.oval.isMask, doc.oval.parentFrame], [true, 'G']);
  const photo = doc.P;
  assert.deepEqual([photo.kind, photo.parentFrame, photo.src, photo.name, photo.fit, photo.cropX, photo.order], ['image', 'G', image.src, 'Forest', 'cover', 50, 3.5]);
  assert.deepEqual([photo.x, photo.y, photo.width, photo.height], [40, 30, 200, 100]);

  const next = { src: 'brevant-asset:x', naturalWidth: 10, naturalHeight: 20 };
  s.engine.command({ type: 'patch', id: 'P', values: { cropX: 10 }, label: 'Crop image' });
  ({ doc } = s.run('imageInShape', { shape: 'oval', group: 'G', photo: 'P', image: next }, 'Replace masked image'));
  assert.deepEqual([doc.P.src, doc.P.naturalHeight, doc.P.name, doc.P.cropX, doc.P.parentFrame], [next.src, 20, 'Image', 50, 'G']);

  const cases = [
    [{ shape: 'oval', group: 'G', photo: 'top', image: next }, 'The masked image to replace no longer exists.'],
    [{ shape: 'label', group: 'H', photo: 'Q', image: next }, 'Images can be placed only in rectangles, ovals and paths.'],
    [{ shape: 'top', group: 'H', photo: 'H', image: next }, 'That layer id is already in use.'],
    [{ shape: 'top', group: 'H', photo: 'Q', image: { src: 'x', naturalWidth: 0, naturalHeight: 1 } }, 'The image to place could not be read.'],
    [{ shape: 'gone', group: 'H', photo: 'Q', image: next }, 'The shape for the image no longer exists.'],
  ];
  for (const [values, message] of cases) s.refuses('imageInShape', values, message);
});
