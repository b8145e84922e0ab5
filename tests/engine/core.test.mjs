import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';
import * as core from '../../resources/core.js';

const file = (document) => JSON.stringify({ format: 'brevant-prototype', version: 1, document });

test('the engine loads as the bridge loads it and starts empty', () => {
  const engine = loadEngine();
  assert.equal(engine.lastException, null);
  const state = engine.call('nativeRead');
  assert.deepEqual(state.document, {});
  assert.equal(state.canUndo, false);
  assert.equal(state.canRedo, false);
  assert.equal(state.undoLabel, '');
});

test('a document file is read; a broken one is refused with a sentence', () => {
  const engine = loadEngine({ document: file({ p: { kind: 'page', order: 0 } }) });
  assert.deepEqual(engine.call('nativeRead').document, { p: { kind: 'page', order: 0 } });
  for (const text of ['{', '[]', '{"document":[]}', '{"document":{"a":3}}']) {
    assert.throws(() => engine.call('nativeInitialize', text, 'A'), (e) => e === 'The document could not be read.');
  }
});

test('commands, one undo step each, with labels', () => {
  const engine = loadEngine();
  engine.command({ type: 'add', id: 'r', label: 'Add rectangle', values: { kind: 'rect', x: 1 } });
  engine.command({ type: 'patch', id: 'r', label: 'Change x', values: { x: 5, name: 'Box' } });
  let state = engine.command({
    type: 'transaction', label: 'Move selection',
    changes: [{ id: 'r', key: 'name' }, { id: 'r', key: 'x', value: 9 }, { id: 'r', key: 'x', value: 10 }, { id: 'n', key: 'kind', value: 'ellipse' }],
  });
  assert.deepEqual(state.document, { r: { kind: 'rect', x: 10 }, n: { kind: 'ellipse' } });
  assert.equal(state.undoLabel, 'Move selection');

  state = engine.command({ type: 'undo' });
  assert.deepEqual(state.document, { r: { kind: 'rect', x: 5, name: 'Box' } });
  assert.equal(state.undoLabel, 'Change x');
  assert.equal(state.redoLabel, 'Move selection');

  state = engine.command({ type: 'redo' });
  assert.deepEqual(state.document, { r: { kind: 'rect', x: 10 }, n: { kind: 'ellipse' } });
  assert.equal(state.canRedo, false);

  engine.command({ type: 'undo' });
  engine.command({ type: 'undo' });
  state = engine.command({ type: 'undo' });
  assert.deepEqual(state.document, {});
  // nothing to undo: unchanged
  assert.deepEqual(engine.command({ type: 'undo' }), state);
  // a new step clears redo
  engine.command({ type: 'redo' });
  state = engine.command({ type: 'add', id: 'z', values: { kind: 'rect' }, label: 'Add rectangle' });
  assert.equal(state.canRedo, false);
});

test('invalid commands change nothing and say why', () => {
  const engine = loadEngine();
  engine.command({ type: 'add', id: 'a', values: { kind: 'rect' }, label: 'Add' });
  const before = engine.call('nativeRead');
  const cases = [
    [{ type: 'transaction', label: 'x', changes: [{ id: 'a', key: 'x', value: 1 }, { id: '', key: 'y', value: 2 }] }, 'The change list could not be applied.'],
    [{ type: 'patch', id: 'gone', values: { x: 1 }, label: 'x' }, 'The layer to change no longer exists.'],
    [{ type: 'add', id: 'a', values: {}, label: 'x' }, 'A layer with that id already exists.'],
    [{ type: 'spin' }, 'The shared engine does not know this command.'],
  ];
  for (const [command, message] of cases) {
    assert.throws(() => engine.command(command), (e) => e === message);
    assert.deepEqual(engine.call('nativeRead'), before);
  }
  assert.throws(() => engine.callData('nativeCommand', 'not json'), (e) => e === 'The command could not be read.');
});

test('an empty change list is no step at all', () => {
  const engine = loadEngine();
  const state = engine.command({ type: 'transaction', label: 'Nothing', changes: [] });
  assert.equal(state.canUndo, false);
});

test('values are stored verbatim and node text is canonical', () => {
  const engine = loadEngine();
  const runs = '[{"length":3,"start":0,"style":{"weight":700}}]';
  engine.command({ type: 'add', id: 't', label: 'Add text', values: { text: 'Hej', textRuns: runs, motion_5: '', hidden: false, n: 2 } });
  const text = engine.callData('nativeRead');
  assert.ok(text.includes('"t":{"hidden":false,"motion_5":"","n":2,"text":"Hej","textRuns":' + JSON.stringify(runs) + '}'));
});

test('large documents re-serialise only what changed', () => {
  const document = {};
  for (let i = 0; i < 2000; i++) document[`n${i}`] = { kind: 'rect', x: i };
  const engine = loadEngine({ document: file(document) });
  engine.command({ type: 'patch', id: 'n1500', values: { x: -1 }, label: 'Move' });
  const state = engine.command({ type: 'transaction', label: 'Remove', changes: [{ id: 'n7', key: 'kind' }, { id: 'n7', key: 'x' }] });
  assert.equal(Object.keys(state.document).length, 1999);
  assert.equal(state.document.n1500.x, -1);
  assert.equal(state.document.n7, undefined);
  const undone = engine.command({ type: 'undo' });
  assert.deepEqual(undone.document.n7, { kind: 'rect', x: 7 });
});

test('canonical text sorts the keys of every level whatever order they come in', () => {
  const cases = [
    [{ b: 1, a: { d: [{ f: 1, e: 2 }], c: null } }, '{"a":{"c":null,"d":[{"e":2,"f":1}]},"b":1}'],
    [{ a: { c: 1, b: 2 }, b: [] }, '{"a":{"b":2,"c":1},"b":[]}'],
    // Index-like keys, which objects keep in numeric order.
    [{ 10: 1, 2: 2, a: 3, 1: 0 }, '{"1":0,"10":1,"2":2,"a":3}'],
    [{ a: { 10: 1, 9: 2 } }, '{"a":{"10":1,"9":2}}'],
    [JSON.parse('{"z":{"a":2,"__proto__":1}}'), '{"z":{"__proto__":1,"a":2}}'],
    // Keys compare by UTF-16 code unit: a surrogate pair before U+FF01.
    [{ '\uFF01': 2, '\u{1F600}': 1 }, '{"\u{1F600}":1,"\uFF01":2}'],
    [{ b: [undefined, 1], a: undefined }, '{"b":[null,1]}'],
    [[{ b: 1, a: 2 }, 3, [{ d: 1, c: 1 }]], '[{"a":2,"b":1},3,[{"c":1,"d":1}]]'],
    [{ a: -0, b: 1e21, c: 'é"\n' }, '{"a":0,"b":1e+21,"c":"é\\"\\n"}'],
    [{ a: 1, b: { c: [1, { d: 2, e: 3 }] } }, '{"a":1,"b":{"c":[1,{"d":2,"e":3}]}}'],
  ];
  for (const [value, text] of cases) assert.equal(core.canonicalJSON(value), text, text);
});

test('the modules also work as ES modules', () => {
  assert.equal(core.canonicalJSON({ b: 1, a: [{ d: 1, c: 2 }] }), '{"a":[{"c":2,"d":1}],"b":1}');
  const state = JSON.parse(core.nativeInitialize('', 'ACTOR'));
  assert.deepEqual(state.document, {});
});

test('a brief start answers nothing and leaves the whole document to the first report', () => {
  const engine = loadEngine();
  const nodes = {};
  for (let i = 0; i < 1500; i++) nodes[`n${i}`] = { kind: 'rect', x: i };
  nodes.gone = {};
  assert.equal(engine.callData('nativeInitialize', file(nodes), 'A', true), '{}');
  const report = engine.call('nativeChanges');
  assert.equal(report.more, true);
  const read = {};
  for (let piece = engine.callData('nativeChangesPiece'); piece !== ''; piece = engine.callData('nativeChangesPiece')) {
    Object.assign(read, JSON.parse(piece));
  }
  delete nodes.gone;
  assert.deepEqual(read, nodes);
  assert.deepEqual(engine.call('nativeRead').document, nodes);
  assert.deepEqual(engine.call('nativeChanges').changed, {});
});

// The engine's own table, read from its map, beside the "document" of its state.
function engineTable(engine) {
  return JSON.parse(engine.evaluate('JSON.stringify(Object.fromEntries(coreReplica().document))'));
}

test('the state\'s document equals the engine\'s table after every command', () => {
  const document = {};
  for (let i = 0; i < 130; i++) document[`n${i}`] = { kind: 'rect', x: i };
  for (const start of [{}, document]) {
    const engine = loadEngine({ document: file(start) });
    const commands = [
      { type: 'transaction', label: 'One', changes: [{ id: 'a', key: 'kind', value: 'ellipse' }] },
      { type: 'transaction', label: 'Two', changes: [{ id: 'b', key: 'kind', value: 'rect' }] },
      { type: 'transaction', label: 'Remove', changes: [{ id: 'a', key: 'kind' }] },
      { type: 'undo' },
      { type: 'undo' },
      { type: 'redo' },
      { type: 'redo' },
      { type: 'add', id: 'c', label: 'Add', values: { kind: 'text' } },
      { type: 'transaction', label: 'Remove', changes: [{ id: 'c', key: 'kind' }] },
      { type: 'transaction', label: 'Again', changes: [{ id: 'c', key: 'kind', value: 'image' }] },
      { type: 'undo' },
      { type: 'undo' },
      { type: 'redo' },
    ];
    for (const command of commands) {
      const state = engine.command(command);
      assert.deepEqual(state.document, engineTable(engine), JSON.stringify(command));
      assert.deepEqual(engine.call('nativeRead').document, state.document);
    }
    assert.deepEqual(engineTable(engine), { ...start, b: { kind: 'rect' } });
  }
});

test('"__proto__", "constructor" and "toString" are keys like any other', () => {
  const engine = loadEngine();
  const keys = ['__proto__', 'constructor', 'toString', 'hasOwnProperty'];
  const changes = keys.map((key, i) => ({ id: 'n', key, value: i === 0 ? { polluted: true } : `v${i}` }));
  let state = engine.command({ type: 'transaction', label: 'Keys', changes: [{ id: 'n', key: 'kind', value: 'rect' }, ...changes] });
  const expected = JSON.parse('{"kind":"rect","__proto__":{"polluted":true},"constructor":"v1","toString":"v2","hasOwnProperty":"v3"}');
  assert.deepEqual(state.document.n, expected);
  assert.deepEqual(engineTable(engine).n, expected);
  assert.equal(engine.evaluate('coreReplica().document.get("n").polluted'), undefined);

  // A node that already held them: undo restores the previous values.
  state = engine.command({ type: 'transaction', label: 'Change', changes: keys.map((key) => ({ id: 'n', key, value: 7 })) });
  assert.deepEqual(Object.keys(state.document.n).sort(), ['__proto__', 'constructor', 'hasOwnProperty', 'kind', 'toString']);
  assert.equal(state.document.n.constructor, 7);
  state = engine.command({ type: 'undo' });
  assert.deepEqual(state.document.n, expected);
  state = engine.command({ type: 'undo' });
  assert.deepEqual(state.document, {});
  assert.deepEqual(engineTable(engine), {});

  // The same keys as node ids, and in a document file.
  state = engine.command({ type: 'transaction', label: 'Ids', changes: keys.map((id) => ({ id, key: 'kind', value: 'rect' })) });
  assert.deepEqual(Object.keys(state.document).sort(), [...keys].sort());
  assert.deepEqual(Object.keys(engine.evaluate('documentTable()')).sort(), [...keys].sort());
  engine.call('nativeInitialize', '{"document":{"n":{"__proto__":{"x":1},"kind":"rect"}}}', 'A');
  state = engine.command({ type: 'patch', id: 'n', label: 'P', values: JSON.parse('{"__proto__":2}') });
  assert.deepEqual(state.document.n, JSON.parse('{"__proto__":2,"kind":"rect"}'));
  assert.deepEqual(engine.command({ type: 'undo' }).document.n, JSON.parse('{"__proto__":{"x":1},"kind":"rect"}'));
});

test('values nested deeper than 512 levels are refused before anything changes', () => {
  const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
  const engine = loadEngine();
  engine.command({ type: 'add', id: 'a', values: { kind: 'rect' }, label: 'Add' });
  const before = engine.call('nativeRead');
  const deep = [
    `{"type":"transaction","label":"x","changes":[{"id":"a","key":"x","value":1},{"id":"b","key":"v","value":${nested(513)}}]}`,
    `{"type":"add","id":"c","label":"x","values":{"kind":"rect","v":{"w":${nested(512)}}}}`,
    `{"type":"patch","id":"a","label":"x","values":{"v":${nested(1100)}}}`,
  ];
  for (const text of deep) {
    assert.throws(() => engine.callData('nativeCommand', text), (e) => e === 'The change holds values nested too deeply.');
    assert.deepEqual(engine.call('nativeRead'), before);
  }
  const state = engine.call('nativeCommand', `{"type":"patch","id":"a","label":"x","values":{"v":${nested(512)}}}`);
  assert.equal(state.canUndo, true);
  assert.equal(JSON.stringify(state.document.a.v), nested(512));
});

test('a document holding values nested deeper than 512 levels is refused on opening', () => {
  const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
  const engine = loadEngine();
  for (const depth of [513, 1021, 100000]) {
    const text = `{"format":"brevant-prototype","version":1,"document":{"r":{"kind":"rect","v":${nested(depth)}}}}`;
    assert.throws(() => engine.callData('nativeInitialize', text, 'A'),
      (e) => e === 'The change holds values nested too deeply.', `${depth} levels`);
  }
  const text = `{"format":"brevant-prototype","version":1,"document":{"r":{"kind":"rect","v":${nested(512)}}}}`;
  assert.equal(JSON.stringify(engine.call('nativeInitialize', text, 'A').document.r.v), nested(512));
});
