import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const file = (document) => JSON.stringify({ format: 'brevant-prototype', version: 1, document });
const patch = (id, values, label = 'Change') => ({ type: 'patch', id, values, label });

// A reader as the application keeps one: the last whole state with every report applied.
function reader(engine) {
  const held = { document: {}, state: {} };
  held.take = (report) => {
    // The nodes of a large report follow in pieces.
    if (report.more === true) {
      const table = report.document ?? report.changed;
      for (let piece; (piece = engine.callData('nativeChangesPiece')) !== '';) Object.assign(table, JSON.parse(piece));
    }
    if (report.document !== undefined) {
      held.document = report.document;
    } else {
      for (const [id, node] of Object.entries(report.changed)) held.document[id] = node;
      for (const id of report.removed) delete held.document[id];
    }
    Object.assign(held.state, report.state);
    return report;
  };
  held.command = (command) => held.take(engine.call('nativeCommandChanges', JSON.stringify(command)));
  held.read = () => held.take(engine.call('nativeChanges'));
  held.receive = (frame) => held.take(engine.call('nativeLiveReceiveChanges', JSON.stringify(frame)));
  // The held state equals a full read, text for text.
  held.check = (message) => {
    const full = engine.call('nativeRead');
    const { document, ...state } = full;
    assert.deepEqual(held.document, document, message);
    assert.deepEqual(held.state, state, message);
  };
  return held;
}

test('the first read carries the whole state; later ones only what changed', () => {
  const engine = loadEngine({ document: file({ p: { kind: 'page' }, a: { kind: 'rect', x: 1 } }) });
  const held = reader(engine);
  const first = held.read();
  assert.deepEqual(first.document, { p: { kind: 'page' }, a: { kind: 'rect', x: 1 } });
  assert.deepEqual(first.state, { canRedo: false, canUndo: false, redoLabel: '', undoLabel: '' });
  assert.deepEqual(held.read(), { changed: {}, removed: [], state: {} });

  assert.deepEqual(held.command(patch('a', { x: 2 }, 'Move')),
    { changed: { a: { kind: 'rect', x: 2 } }, removed: [], state: { canUndo: true, undoLabel: 'Move' } });
  assert.deepEqual(held.command({ type: 'undo' }),
    { changed: { a: { kind: 'rect', x: 1 } }, removed: [], state: { canRedo: true, canUndo: false, redoLabel: 'Move', undoLabel: '' } });
  // A node that leaves the table is removed; one that comes back is changed.
  held.command({ type: 'transaction', label: 'Drop', changes: [{ id: 'a', key: 'kind' }, { id: 'a', key: 'x' }] });
  assert.deepEqual(held.command({ type: 'undo' }).changed, { a: { kind: 'rect', x: 1 } });
  assert.deepEqual(held.command({ type: 'redo' }).removed, ['a']);
  // Nothing to undo changes nothing.
  const engine2 = loadEngine();
  const other = reader(engine2);
  other.read();
  assert.deepEqual(other.command({ type: 'undo' }), { changed: {}, removed: [], state: {} });
});

test('node texts are canonical and changes reach the reader however they were made', () => {
  const engine = loadEngine();
  const held = reader(engine);
  held.read();
  const text = engine.callData('nativeCommandChanges', JSON.stringify(
    { type: 'add', id: 'n', label: 'Add', values: { z: 1, a: { y: [1, { c: 2, b: 3 }], x: 'é' } } }));
  assert.equal(text, '{"changed":{"n":{"a":{"x":"é","y":[1,{"b":3,"c":2}]},"z":1}},"removed":[],' +
    '"state":{"canUndo":true,"undoLabel":"Add"}}');
  held.take(JSON.parse(text));
  // A command through the whole-state entry is reported on the next read of the changes.
  engine.command(patch('n', { z: 2 }));
  assert.deepEqual(Object.keys(held.read().changed), ['n']);
  held.check();
  // Loading a document makes the next read whole again.
  engine.call('nativeInitialize', file({ q: { kind: 'page' } }), 'B');
  assert.deepEqual(held.read().document, { q: { kind: 'page' } });
  held.check();
  engine.call('nativeChangesReset');
  assert.ok(held.read().document);
});

test('after every command, undo, redo and replica message the reader equals a full read', () => {
  const start = {};
  for (let i = 0; i < 300; i++) start[`n${i}`] = { kind: 'rect', page: 'p', x: i, order: i };
  start.p = { kind: 'page', order: 0 };
  const engine = loadEngine({ document: file(start) });
  const held = reader(engine);
  held.read();
  const commands = [
    { type: 'add', id: 'g', label: 'Add', values: { kind: 'rect', isGroup: true, isFrame: true, page: 'p' } },
    { type: 'transaction', label: 'Group selection', changes: [{ id: 'n1', key: 'parentFrame', value: 'g' }, { id: 'n200', key: 'parentFrame', value: 'g' }] },
    { type: 'transaction', label: 'Delete selection', changes: [{ id: 'n5', key: 'deleted', value: true }] },
    { type: 'undo' }, { type: 'undo' }, { type: 'redo' },
    { type: 'transaction', label: 'Remove', changes: [{ id: 'g', key: 'kind' }, { id: 'g', key: 'isGroup' }, { id: 'g', key: 'isFrame' }, { id: 'g', key: 'page' }] },
    { type: 'undo' }, { type: 'redo' }, { type: 'redo' },
    { type: 'transaction', label: 'Empty', changes: [] },
  ];
  for (const command of commands) {
    held.command(command);
    held.check(JSON.stringify(command));
  }

  held.take(engine.call('nativeLiveConfigureChanges', '', 'mac-A'));
  held.check('configure');
  held.receive({ type: 'snapshot', document: { ...start, extra: { kind: 'text', page: 'p' } }, revision: 3, applied: [] });
  held.check('snapshot');
  held.command(patch('n7', { x: 70 }));
  const [id] = engine.call('nativeLiveQueue', 'ids').ids;
  const remote = { type: 'committed', id: 'r1', revision: 4, actor: 'mac-B',
    op: { id: 'r1', actor: 'mac-B', base: 3, label: 'Remote', changes: [{ id: 'n8', key: 'x', value: 80 }, { id: 'n7', key: 'y', value: 1 }] } };
  assert.deepEqual(Object.keys(held.receive(remote).changed).sort(), ['n7', 'n8']);
  held.check('remote');
  held.receive({ type: 'rejected', id });
  held.check('rejected');
  assert.equal(held.document.n7.x, 7);
});

test('a snapshot reports only the nodes that differ from the ones shown', () => {
  const engine = loadEngine();
  const held = reader(engine);
  held.take(engine.call('nativeLiveConfigureChanges', '', 'mac-A'));
  const document = {};
  for (let i = 0; i < 200; i++) document[`n${i}`] = { kind: 'rect', x: i, runs: [{ text: 'a', size: i }] };
  held.receive({ type: 'snapshot', document, revision: 1, applied: [] });
  held.command(patch('n3', { x: -3 }));
  const again = structuredClone(document);
  again.n9.runs[0].size = 90;
  delete again.n10;
  again.n300 = { kind: 'ellipse' };
  const report = held.receive({ type: 'snapshot', document: again, revision: 2, applied: [] });
  assert.deepEqual(Object.keys(report.changed).sort(), ['n300', 'n9']);
  assert.deepEqual(report.removed, ['n10']);
  assert.equal(held.document.n3.x, -3);
  held.check();
});

test('large reports come in pieces that make up the same table', () => {
  const engine = loadEngine();
  const held = reader(engine);
  held.take(engine.call('nativeLiveConfigureChanges', '', 'mac-A'));
  const document = {};
  for (let i = 0; i < 2500; i++) document[`n${i}`] = { kind: 'rect', x: i, y: { b: 2, a: 1 } };
  const first = held.receive({ type: 'snapshot', document, revision: 1, applied: [] });
  assert.equal(first.more, true);
  assert.equal(Object.keys(held.document).length, 2500);
  assert.equal(JSON.stringify(held.document.n7), '{"kind":"rect","x":7,"y":{"a":1,"b":2}}');
  held.check('snapshot');
  const changes = [];
  for (let i = 0; i < 1500; i++) changes.push({ id: `n${i}`, key: 'x', value: -i });
  changes.push({ id: 'n2000', key: 'kind' }, { id: 'n2000', key: 'x' }, { id: 'n2000', key: 'y' });
  const moved = held.command({ type: 'transaction', label: 'Move', changes });
  assert.equal(moved.more, true);
  assert.deepEqual(moved.removed, ['n2000']);
  held.check('transaction');
  // A reader that stopped half way is given everything again.
  assert.equal(engine.call('nativeCommandChanges', JSON.stringify({ type: 'undo' })).more, true);
  assert.notEqual(engine.callData('nativeChangesPiece'), '');
  engine.call('nativeChangesReset');
  assert.equal(engine.callData('nativeChangesPiece'), '');
  assert.equal(Object.keys(held.read().document).length, 2500);
  held.check('after a reset');
});
