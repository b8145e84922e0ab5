// Publication requests on the engine's own document: the table it reads in place of one
// handed in, and a request's change list run at once as one command.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

// The table as the application hands it over: its JSON text with keys sorted at every
// level, read back.
function handedIn(value) {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map(handedIn);
  const out = {};
  for (const key of Object.keys(value).sort())
    Object.defineProperty(out, key, {
      value: handedIn(value[key]),
      writable: true,
      enumerable: true,
      configurable: true,
    });
  return out;
}

// A document file as the application writes it.
const file = (document) => JSON.stringify(handedIn({ format: 'brevant-prototype', version: 1, document }));

// An engine whose report the application has read, as the bridge leaves it after each call.
function readEngine(document) {
  const engine = loadEngine({ document: file(document) });
  engine.read = () => {
    const report = engine.call('nativeChanges');
    for (let piece; (piece = engine.callData('nativeChangesPiece')) !== '';) JSON.parse(piece);
    return report;
  };
  engine.read();
  engine.table = () => engine.call('nativeRead').document;
  return engine;
}

const layout = {
  p: { kind: 'page', order: 0, width: 400, height: 300 },
  b: { kind: 'text', page: 'p', text: 'margin and ink', x: 0, y: 0, width: 200, height: 40 },
  aa: { kind: 'rect', page: 'p', x: 10, y: 10, width: 5, height: 5, order: 2 },
  10: { kind: 'rect', page: 'p', x: 1, y: 1, width: 1, height: 1 },
  9: { kind: 'rect', page: 'p', x: 2, y: 2, width: 1, height: 1 },
  ['__proto__']: { kind: 'text', page: 'p', text: 'proto margin', x: 0, y: 50, width: 100, height: 20 },
  Z: { kind: 'rect', page: 'p', shadow: { y: 2, x: 1 }, x: 0, y: 0, width: 3, height: 3 },
};

test('the engine table reads as the table the application hands in', () => {
  const engine = readEngine(layout);
  // A key added later comes last in the engine's node (a value's keys as the command gave
  // them), and an id added later last in its map.
  engine.command({ type: 'patch', id: 'aa', values: { a: 1, blend: { mode: 'multiply', amount: 1 } }, label: 'x' });
  engine.command({ type: 'add', id: 'A', values: { kind: 'rect', page: 'p' }, label: 'y' });
  engine.read();
  const view = engine.context.productionEngineTable();
  const expected = handedIn(engine.table());
  assert.equal(JSON.stringify(view), JSON.stringify(expected));
  assert.deepEqual(Object.keys(view), Object.keys(expected));
  assert.deepEqual(Object.keys(view.aa), Object.keys(expected.aa));
  assert.equal(Object.getPrototypeOf(view), engine.evaluate('Object.prototype'));
  assert.ok(Object.prototype.hasOwnProperty.call(view, '__proto__'));
  // Nodes already in order are the engine's own, the others sorted copies.
  const own = engine.context.engineNodes();
  assert.equal(view.p, own.get('p'));
  assert.equal(Object.getOwnPropertyDescriptor(view, '__proto__').value, own.get('__proto__'));
  assert.equal(Object.keys(view).length, own.size);
  assert.notEqual(view.aa, own.get('aa'));
  assert.equal(view.Z, own.get('Z'));
});

test('no engine table while the application has changes to read', () => {
  const engine = readEngine(layout);
  engine.command({ type: 'patch', id: 'b', values: { x: 5 }, label: 'x' });
  assert.equal(engine.context.productionEngineTable(), null);
  engine.call('nativeChanges'); // read, but its pieces not yet
  engine.read();
  assert.notEqual(engine.context.productionEngineTable(), null);
  engine.call('nativeChangesReset');
  assert.equal(engine.context.productionEngineTable(), null);
  const fresh = loadEngine({ document: file(layout) });
  assert.equal(fresh.context.productionEngineTable(), null);
});

const saved = {
  ...layout,
  b: { ...layout.b, text: 'saved words', x: 30 },
  gone: { kind: 'rect', page: 'p', x: 0, y: 0, width: 9, height: 9 },
};

// Requests of every publication family, each answering changes on `layout`.
const requests = [
  ['production', { action: 'replace', find: 'margin', replacement: 'gutter' }],
  ['production', { action: 'portableType', id: '', all: true, enabled: true, family: 'DM Sans' }],
  ['production', { action: 'table', id: 'T', page: 'p', data: 'a\tb\nc\td' }],
  ['production', { action: 'restore', source: saved, libraryID: '', revision: 'r', id: 'p' }],
  ['production', { action: 'restore', source: saved, libraryID: '', revision: 'r', id: 'gone' }],
  ['styleChanges', { ids: ['b'], action: 'create', id: 'S', kind: 'paragraph', name: 'Body' }],
];

test('requests read the engine table without changing the engine document', () => {
  for (const [method, options] of requests) {
    const engine = readEngine(layout);
    const before = JSON.stringify(engine.table());
    const tools = engine.context.BrevantPublication;
    const onOwn = tools[method](engine.context.productionEngineTable(), handedIn(options));
    const onCopy = tools[method](handedIn(engine.table()), handedIn(options));
    assert.ok(onOwn.length > 0, `${options.action}`);
    assert.equal(JSON.stringify(onOwn), JSON.stringify(onCopy), `${options.action}`);
    assert.equal(JSON.stringify(engine.table()), before, `${options.action}`);
  }
});

test('a request run as one command changes the document as its list sent back does', () => {
  for (const [method, options] of requests) {
    const sent = readEngine(layout);
    const changes = sent.context.BrevantPublication[method](handedIn(sent.table()), handedIn(options));
    sent.command({ type: 'transaction', label: 'Step', changes: JSON.parse(JSON.stringify(changes)) });
    const run = readEngine(layout);
    const report = JSON.parse(
      run.callData('nativePublicationCommand', method, run.context.productionEngineTable(), handedIn(options), 'Step'),
    );
    assert.equal(report.state.undoLabel, 'Step', `${options.action}`);
    assert.deepEqual(run.table(), sent.table(), `${options.action}`);
    assert.equal(run.call('nativeRead').undoLabel, 'Step');
    run.command({ type: 'undo' });
    assert.deepEqual(run.table(), readEngine(layout).table(), `${options.action} undone`);
  }
});

test('an empty list or a refusal runs nothing', () => {
  const engine = readEngine(layout);
  engine.context.BrevantPublication.testBroken = () => [{ id: '', key: 'x', value: 1 }];
  engine.context.BrevantPublication.testLoose = () => [1];
  const before = JSON.stringify(engine.call('nativeRead'));
  const table = () => engine.context.productionEngineTable();
  const cases = [
    ['production', { action: 'replace', find: 'absent', replacement: 'x' }, 'null'],
    ['production', { action: 'nothing' }, 'This production action is not available.'],
    ['nope', {}, 'Could not prepare the document changes.'],
    ['toString', {}, 'Could not prepare the document changes.'],
    ['testLoose', {}, 'Could not prepare the document changes.'],
    ['testBroken', {}, 'The change list could not be applied.'],
  ];
  for (const [method, options, outcome] of cases) {
    let answer;
    try {
      answer = engine.callData('nativePublicationCommand', method, table(), options, 'Step');
    } catch (error) {
      answer = String(error);
    }
    assert.equal(answer, outcome, method);
    assert.equal(JSON.stringify(engine.call('nativeRead')), before, method);
  }
});

test('a list that is not plain JSON is run as the application would read it back', () => {
  const odd = () => [
    { value: { b: 1, a: -0, c: [1, , 3], d: undefined, e: NaN, f: Infinity }, key: 'extra', id: 'b' },
    { id: 'b', key: 'gone', value: undefined },
    { id: 'aa', key: 'x', value: -0 },
  ];
  const sent = readEngine(layout);
  sent.command({ type: 'transaction', label: 'Step', changes: handedIn(JSON.parse(JSON.stringify(odd()))) });
  const run = readEngine(layout);
  run.context.BrevantPublication.testOdd = odd;
  run.callData('nativePublicationCommand', 'testOdd', run.context.productionEngineTable(), {}, 'Step');
  assert.deepEqual(run.table(), sent.table());
  const extra = run.context.engineNodes().get('b').extra;
  assert.deepEqual(Object.keys(extra), ['a', 'b', 'c', 'e', 'f']);
  assert.ok(Object.is(extra.a, 0) && extra.e === null && extra.c[1] === null);
  assert.ok(Object.is(run.context.engineNodes().get('aa').x, 0));
  assert.equal(Object.prototype.hasOwnProperty.call(run.context.engineNodes().get('b'), 'gone'), false);
});
