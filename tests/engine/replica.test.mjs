import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

// An engine with an attached replica; `state` is a stored replica state or none.
function replica(state = null, actor = 'mac-A') {
  const engine = loadEngine();
  engine.call('nativeLiveConfigure', state === null ? '' : JSON.stringify(state), actor);
  engine.receive = (frame) => engine.call('nativeLiveReceive', JSON.stringify(frame));
  engine.queue = (query = '') => engine.call('nativeLiveQueue', query);
  engine.state = () => engine.call('nativeLiveState');
  engine.action = (request) => engine.call('nativeLiveAction', JSON.stringify(request));
  return engine;
}

const snapshot = (document, revision, extra = {}) => ({ type: 'snapshot', document, revision, applied: [], ...extra });
const patch = (id, values, label = 'Change') => ({ type: 'patch', id, values, label });
const remote = (id, revision, changes, actor = 'mac-B') =>
  ({ type: 'committed', id, revision, actor, op: { id, actor, base: revision - 1, label: 'Remote', changes } });

test('every local command, undo and redo is queued with its id, actor and base revision', () => {
  const engine = replica();
  engine.receive(snapshot({ r: { kind: 'rect', x: 1 } }, 7));
  engine.command(patch('r', { x: 2 }));
  engine.command({ type: 'undo' });
  engine.command({ type: 'redo' });
  const { ids } = engine.queue('ids');
  assert.equal(ids.length, 3);
  assert.equal(new Set(ids).size, 3);
  const { operation } = engine.queue('first');
  assert.equal(operation.id, ids[0]);
  assert.equal(operation.actor, 'mac-A');
  assert.equal(operation.base, 7);
  assert.deepEqual(operation.changes, [{ id: 'r', key: 'x', value: 2 }]);
  assert.deepEqual(engine.queue(), { actor: 'mac-A', pendingCount: 3, conflictCount: 0 });
});

test('a snapshot rebases pending edits onto the new base and drops the ones already applied', () => {
  const engine = replica();
  engine.receive(snapshot({ r: { kind: 'rect', x: 1, y: 1 } }, 1));
  engine.command(patch('r', { x: 5 }));
  engine.command(patch('r', { y: 9 }));
  const [first, second] = engine.queue('ids').ids;
  const state = engine.receive(snapshot({ r: { kind: 'rect', x: 5, y: 1, name: 'Theirs' } }, 4, { applied: [first] }));
  assert.deepEqual(state.document, { r: { kind: 'rect', x: 5, y: 9, name: 'Theirs' } });
  assert.deepEqual(engine.queue('ids').ids, [second]);
  // The base is the server's, without the pending edit.
  assert.deepEqual(engine.state().document, { r: { kind: 'rect', x: 5, y: 1, name: 'Theirs' } });
  assert.equal(engine.state().revision, 4);
});

test('an own commit moves the edit into the base; a second commit of the same id is harmless', () => {
  const engine = replica();
  engine.receive(snapshot({ r: { kind: 'rect', x: 1 } }, 3));
  engine.command(patch('r', { x: 2 }));
  const [id] = engine.queue('ids').ids;
  const commit = { type: 'committed', id, revision: 4, actor: 'mac-A', op: engine.queue('first').operation };
  let state = engine.receive(commit);
  assert.deepEqual(state.document, { r: { kind: 'rect', x: 2 } });
  assert.equal(engine.queue().pendingCount, 0);
  assert.deepEqual(engine.state().document, { r: { kind: 'rect', x: 2 } });
  assert.equal(engine.state().revision, 4);
  state = engine.receive(commit);
  assert.deepEqual(state.document, { r: { kind: 'rect', x: 2 } });
  assert.equal(engine.state().revision, 4);
});

test('an answer again for an edit the base already holds does not overwrite later writes', () => {
  // After a restart the op is sent again; the server answers with its first revision.
  const engine = replica({
    document: { r: { x: 1 } }, revision: 2,
    pending: [{ id: 'old:1', actor: 'old', base: 2, label: 'Move', changes: [{ id: 'r', key: 'x', value: 5 }] }],
  });
  engine.receive(snapshot({ r: { x: 8 } }, 6)); // op committed at 3, someone wrote 8 at 5
  const state = engine.receive({ type: 'committed', id: 'old:1', revision: 3, actor: 'old', op: {} });
  assert.deepEqual(state.document, { r: { x: 8 } });
  assert.equal(engine.queue().pendingCount, 0);
});

test("another actor's commit is applied to the base and pending edits stay on top", () => {
  const engine = replica();
  engine.receive(snapshot({ a: { x: 1 }, b: { x: 1 } }, 1));
  engine.command(patch('a', { x: 10 }));
  const state = engine.receive(remote('mac-B:1', 2, [{ id: 'a', key: 'x', value: 2 }, { id: 'b', key: 'x', value: 3 },
    { id: 'c', key: 'kind', value: 'rect' }]));
  assert.deepEqual(state.document, { a: { x: 10 }, b: { x: 3 }, c: { kind: 'rect' } });
  assert.deepEqual(engine.state().document, { a: { x: 2 }, b: { x: 3 }, c: { kind: 'rect' } });
  // Already seen: nothing happens.
  assert.deepEqual(engine.receive(remote('mac-B:1', 2, [{ id: 'b', key: 'x', value: 99 }])).document, state.document);
});

test('a message that cannot be taken in throws and changes nothing', () => {
  const engine = replica();
  engine.receive(snapshot({ a: { x: 1 } }, 1));
  engine.command(patch('a', { x: 4 }));
  const before = engine.state();
  const cases = [
    remote('mac-B:9', 5, [{ id: 'a', key: 'x', value: 2 }]), // a revision was missed
    { type: 'committed', id: 'mac-B:2', revision: 2, op: { changes: [{ id: '', key: 'x' }] } },
    { type: 'snapshot', document: { a: 3 }, revision: 2 },
    { type: 'snapshot', document: {}, revision: -1 },
    { type: 'mystery' },
  ];
  for (const frame of cases) {
    assert.throws(() => engine.receive(frame), (error) => typeof error === 'string' && error.endsWith('.'));
    assert.deepEqual(engine.state(), before);
  }
  assert.throws(() => engine.call('nativeLiveReceive', '{'), (error) => error === 'The live document could not be read.');
  assert.deepEqual(engine.call('nativeRead').document, { a: { x: 4 } });
});

test('a conflict retains the edit for review and removes its effect; a rejection drops it', () => {
  const engine = replica();
  engine.receive(snapshot({ a: { x: 1 }, b: { y: 1 } }, 1));
  engine.command(patch('a', { x: 7 }, 'Move'));
  engine.command(patch('b', { y: 7 }, 'Raise'));
  const [first, second] = engine.queue('ids').ids;
  let state = engine.receive({ type: 'conflict', id: first, revision: 3, keys: [{ id: 'a', key: 'x' }] });
  assert.deepEqual(state.document, { a: { x: 1 }, b: { y: 7 } });
  assert.deepEqual(engine.queue(), { actor: 'mac-A', pendingCount: 1, conflictCount: 1 });
  const [record] = engine.queue('conflicts').conflicts;
  assert.equal(record.op.label, 'Move');
  assert.deepEqual(record.op.changes, [{ id: 'a', key: 'x', value: 7 }]);
  assert.equal(typeof record.error, 'string');
  state = engine.receive({ type: 'rejected', id: second, reason: 'No.' });
  assert.deepEqual(state.document, { a: { x: 1 }, b: { y: 1 } });
  assert.equal(engine.queue().pendingCount, 0);
  // Answers for unknown ids change nothing.
  engine.receive({ type: 'conflict', id: 'nobody' });
  engine.receive({ type: 'rejected', id: 'nobody' });
  assert.equal(engine.queue().conflictCount, 1);
});

test('review: retry queues the changes again as a new edit, drop keeps the shared value; a bad index throws', () => {
  const engine = replica();
  engine.receive(snapshot({ a: { x: 1 } }, 1));
  engine.command(patch('a', { x: 7 }, 'Move'));
  engine.command(patch('a', { x: 8 }, 'Move again'));
  const [first, second] = engine.queue('ids').ids;
  engine.receive({ type: 'conflict', id: first });
  engine.receive({ type: 'conflict', id: second });
  assert.throws(() => engine.action({ review: 2, retry: true }), (e) => typeof e === 'string');
  assert.throws(() => engine.action({ review: -1, retry: false }), (e) => typeof e === 'string');
  let state = engine.action({ review: 1, retry: true });
  assert.deepEqual(state.document, { a: { x: 8 } });
  const { operation } = engine.queue('first');
  assert.ok(![first, second].includes(operation.id));
  assert.equal(operation.label, 'Move again');
  state = engine.action({ review: 0, retry: false });
  assert.deepEqual(state.document, { a: { x: 8 } });
  assert.deepEqual(engine.queue(), { actor: 'mac-A', pendingCount: 1, conflictCount: 0 });
});

test('the stored state restores base, queue, conflicts and history under a new actor', () => {
  const engine = replica();
  engine.receive(snapshot({ project: { kind: 'project' }, a: { x: 1 } }, 5));
  engine.command(patch('a', { x: 2 }, 'Move'));
  engine.command(patch('a', { x: 3 }, 'Move'));
  engine.receive({ type: 'conflict', id: engine.queue('first').operation.id });
  const stored = engine.state();
  for (const key of ['actor', 'revision', 'serial', 'document', 'versions', 'provenance', 'pending', 'conflicts', 'past', 'future']) {
    assert.ok(key in stored, key);
  }

  const again = replica(stored, 'mac-C');
  assert.deepEqual(again.state().document, { project: { kind: 'project' }, a: { x: 1 } });
  const restored = again.receive({ type: 'restore' });
  assert.deepEqual(restored.document, { project: { kind: 'project' }, a: { x: 3 } });
  assert.deepEqual(again.queue('ids').ids, stored.pending.map((operation) => operation.id));
  assert.deepEqual(again.queue(), { actor: 'mac-C', pendingCount: 1, conflictCount: 1 });
  assert.equal(restored.canUndo, true);
  // New edits get the new actor and ids that do not repeat old ones.
  again.command(patch('a', { x: 4 }));
  const ids = again.queue('ids').ids;
  assert.equal(ids.length, 2);
  assert.ok(ids[1].startsWith('mac-C:'));
  assert.equal(new Set([...ids, ...stored.pending.map((operation) => operation.id)]).size, 2);
});

test('configuration refuses unreadable states and keeps the engine as it was', () => {
  const engine = replica();
  engine.receive(snapshot({ a: { x: 1 } }, 1));
  for (const text of ['{', '[]', '{"document":{"a":1}}', '{"pending":[{"id":"x","changes":[{"id":"a"}]}]}', '{"revision":-2}']) {
    assert.throws(() => engine.call('nativeLiveConfigure', text, 'mac-D'),
      (e) => e === 'The offline copy of this document could not be read.');
  }
  assert.deepEqual(engine.queue().actor, 'mac-A');
  assert.deepEqual(engine.call('nativeRead').document, { a: { x: 1 } });
  assert.throws(() => engine.queue('everything'), (e) => typeof e === 'string');
});

test('without a replica state the document is empty until a snapshot', () => {
  const engine = loadEngine({ document: JSON.stringify({ format: 'brevant-prototype', version: 1, document: { a: { x: 1 } } }) });
  const state = engine.call('nativeLiveConfigure', '', 'mac-E');
  assert.deepEqual(state.document, {});
  assert.deepEqual(engine.call('nativeLiveState').document, {});
});

test('lab: a shared layer change reaches the nodes that inherit it; reset returns local overrides', () => {
  const engine = replica();
  engine.receive(snapshot({ title: { fill: '#111111', text: 'Hi' }, other: { fill: '#222222' } }, 1, {
    versions: { brand: { Heading: { fill: '#111111' } } },
    provenance: {
      'title/fill': { local: false, source: 'brand/Heading' },
      'other/fill': { local: true, source: 'brand/Heading' },
    },
  }));
  let state = engine.action({ changes: [{ target: 'brand', id: 'Heading', key: 'fill', value: '#764BA2' }], label: 'Change brand heading' });
  assert.deepEqual(state.document.title.fill, '#764BA2');
  assert.deepEqual(state.document.other.fill, '#222222');
  assert.equal(engine.queue('first').operation.label, 'Change brand heading');
  state = engine.action({ reset: true, id: 'other', keys: ['fill', 'text'] });
  assert.equal(state.document.other.fill, '#764BA2');
  assert.deepEqual(engine.state().provenance['other/fill'], { local: false, source: 'brand/Heading' });
  assert.throws(() => engine.action({ nothing: true }), (e) => typeof e === 'string');
});

test('a command on a live replica reports the operation it queued, as the queue hands it over', () => {
  const engine = replica();
  engine.receive(snapshot({ r: { kind: 'rect', x: 1 } }, 4));
  engine.call('nativeChanges');
  const changes = (command) => engine.call('nativeCommandChanges', JSON.stringify(command));
  const first = changes(patch('r', { x: 2 }));
  assert.deepEqual(first.operation, engine.queue('first').operation);
  assert.deepEqual(first.changed, { r: { kind: 'rect', x: 2 } });
  const undone = changes({ type: 'undo' });
  assert.equal(undone.operation.id, engine.queue('ids').ids[1]);
  assert.equal(undone.operation.label, 'Undo Change');
  assert.equal(changes({ type: 'transaction', label: 'Nothing', changes: [] }).operation, undefined,
    'a command that changes nothing queues nothing');
  assert.equal(engine.call('nativeChanges').operation, undefined, 'the operation is reported once');
  assert.throws(() => changes({ type: 'nope' }));
  assert.equal(engine.call('nativeChanges').operation, undefined, 'a refused command reports none');

  const local = loadEngine();
  local.call('nativeChanges');
  const added = { type: 'add', id: 'n', values: { kind: 'rect' }, label: 'Add' };
  assert.equal(local.call('nativeCommandChanges', JSON.stringify(added)).operation, undefined,
    'a document without a replica queues nothing');
});

test('the cache parts lead with the queue summary and its pending ids, then the state in parts', () => {
  const engine = replica();
  const document = {};
  for (let i = 0; i < 300; i++) document[`n${i}`] = { kind: 'rect', x: i };
  engine.receive(snapshot(document, 1));
  engine.command(patch('n1', { x: 5 }));
  engine.command(patch('n2', { x: 6 }));
  const [queue, ...parts] = engine.callData('nativeLiveCacheParts', -1).split('\n');
  assert.deepEqual(JSON.parse(queue), { ...engine.queue(), ids: engine.queue('ids').ids });
  assert.equal(JSON.parse(queue).ids.length, 2);
  assert.equal(parts.join('\n'), engine.callData('nativeLiveStateParts', -1));
  const version = Number(parts[0]);
  const [, ...known] = engine.callData('nativeLiveCacheParts', version).split('\n');
  assert.equal(known.length, 3, 'no chunk count when the base is known');
  assert.equal(known.join('\n'), engine.callData('nativeLiveStateParts', version));
});

test('the state in parts joins to the whole state and carries only the base chunks that changed', () => {
  const engine = replica();
  const document = { a: { x: 1, text: 'two\nlines' } };
  for (let i = 0; i < 300; i++) document[`n${i}`] = { kind: 'rect', x: i };
  engine.receive(snapshot(document, 1));
  // A writer as the application keeps one: the chunks' texts by index.
  const chunks = [];
  const read = (known) => {
    const [version, before, after, count] = engine.callData('nativeLiveStateParts', known).split('\n');
    const handed = [];
    if (count !== undefined) {
      chunks.length = Number(count);
      for (let piece; (piece = engine.callData('nativeLiveBaseChunk')) !== '';) {
        const line = piece.indexOf('\n');
        const index = Number(piece.slice(0, line));
        chunks[index] = piece.slice(line + 1);
        handed.push(index);
      }
    }
    const whole = before + '{' + chunks.filter((text) => text !== '').join(',') + '}' + after;
    return { version: Number(version), whole, handed };
  };
  let parts = read(-1);
  assert.equal(parts.whole, engine.callData('nativeLiveState'));
  assert.deepEqual(parts.handed, [0, 1, 2]);
  assert.ok(parts.whole.includes('two\\nlines'));
  engine.command(patch('a', { x: 2 }));
  const again = read(parts.version);
  assert.deepEqual(again.handed, [], 'a local edit leaves the base');
  assert.equal(again.version, parts.version);
  assert.equal(again.whole, engine.callData('nativeLiveState'));
  engine.receive({ type: 'committed', id: engine.queue('first').operation.id, revision: 2 });
  parts = read(parts.version);
  assert.deepEqual(parts.handed, [0], 'a commit hands over the chunk it changed');
  assert.equal(parts.whole, engine.callData('nativeLiveState'));
  // A writer that lost its texts gets every chunk again.
  chunks.length = 0;
  parts = read(-1);
  assert.deepEqual(parts.handed, [0, 1, 2]);
  assert.equal(parts.whole, engine.callData('nativeLiveState'));
  // A new snapshot is a new base: every chunk, and fewer of them.
  engine.receive(snapshot({ b: { kind: 'rect' } }, 3));
  parts = read(parts.version);
  assert.deepEqual(parts.handed, [0]);
  assert.equal(parts.whole, engine.callData('nativeLiveState'));
});

test('snapshots, remote commits and stored replicas with values nested too deeply are refused unchanged', () => {
  const deep = JSON.parse('['.repeat(1021) + ']'.repeat(1021));
  const sentence = (e) => e === 'The change holds values nested too deeply.';
  const engine = replica();
  engine.receive(snapshot({ r: { kind: 'rect', x: 1 } }, 3));
  const before = engine.call('nativeRead');
  const stateBefore = engine.state();
  assert.throws(() => engine.receive(snapshot({ r: { kind: 'rect', v: deep } }, 4)), sentence);
  assert.throws(() => engine.receive(remote('op-1', 4, [{ id: 'r', key: 'v', value: deep }])), sentence);
  assert.deepEqual(engine.call('nativeRead'), before);
  assert.deepEqual(engine.state(), stateBefore);
  assert.throws(() => replica({ document: { r: { kind: 'rect', v: deep } }, revision: 2 }), sentence);
});

test('the shown document and the base hold the same nodes until either changes one', () => {
  const engine = replica();
  const nodes = (text) => JSON.parse(text).document;
  const applied = () => engine.queue('ids').ids;
  // Each step, then the shown document and the base, also as their texts read, which
  // come from the texts kept per node.
  const steps = [
    [() => engine.receive(snapshot({ a: { x: 1, y: 1 }, b: { x: 1 } }, 1)),
      { a: { x: 1, y: 1 }, b: { x: 1 } }, { a: { x: 1, y: 1 }, b: { x: 1 } }],
    [() => engine.command(patch('a', { x: 2 })),
      { a: { x: 2, y: 1 }, b: { x: 1 } }, { a: { x: 1, y: 1 }, b: { x: 1 } }],
    [() => engine.receive(remote('mac-B:1', 2, [{ id: 'a', key: 'y', value: 7 }, { id: 'b', key: 'x', value: 5 }])),
      { a: { x: 2, y: 7 }, b: { x: 5 } }, { a: { x: 1, y: 7 }, b: { x: 5 } }],
    [() => engine.command({ type: 'undo' }),
      { a: { x: 1, y: 7 }, b: { x: 5 } }, { a: { x: 1, y: 7 }, b: { x: 5 } }],
    // The server took both edits: every node shown is the base's own.
    [() => engine.receive(snapshot({ a: { x: 4, y: 7 }, b: { x: 5, z: 1 } }, 4, { applied: applied() })),
      { a: { x: 4, y: 7 }, b: { x: 5, z: 1 } }, { a: { x: 4, y: 7 }, b: { x: 5, z: 1 } }],
    [() => engine.receive(remote('mac-B:2', 5, [{ id: 'b', key: 'x', value: 6 }])),
      { a: { x: 4, y: 7 }, b: { x: 6, z: 1 } }, { a: { x: 4, y: 7 }, b: { x: 6, z: 1 } }],
    [() => engine.command(patch('b', { y: 1 })),
      { a: { x: 4, y: 7 }, b: { x: 6, y: 1, z: 1 } }, { a: { x: 4, y: 7 }, b: { x: 6, z: 1 } }],
    [() => engine.receive(remote('mac-B:3', 6, [{ id: 'b', key: 'x', value: 8 }, { id: 'a', key: 'x', value: 3 }])),
      { a: { x: 3, y: 7 }, b: { x: 8, y: 1, z: 1 } }, { a: { x: 3, y: 7 }, b: { x: 8, z: 1 } }],
    [() => engine.receive(snapshot({ a: { x: 3, y: 7 }, b: { x: 9 } }, 9)),
      { a: { x: 3, y: 7 }, b: { x: 9, y: 1 } }, { a: { x: 3, y: 7 }, b: { x: 9 } }],
    [() => engine.command({ type: 'undo' }),
      { a: { x: 3, y: 7 }, b: { x: 9 } }, { a: { x: 3, y: 7 }, b: { x: 9 } }],
  ];
  steps.forEach(([step, shown, base], i) => {
    assert.deepEqual(step().document, shown, `step ${i}`);
    assert.deepEqual(nodes(engine.callData('nativeRead')), shown, `step ${i}: the shown text`);
    assert.deepEqual(engine.state().document, base, `step ${i}: the base`);
  });
});

test('a snapshot whose document comes in pieces takes them only between a start and a frame without a document', () => {
  const engine = replica();
  const parse = (text) => engine.evaluate('JSON').parse(text);
  const unreadable = (error) => error === 'The live document could not be read.';
  const frame = (extra = '') => parse(`{"type":"snapshot","revision":2,"applied":[]${extra}}`);
  const pieces = (...texts) => {
    engine.callData('nativeLiveSnapshotPiece', null);
    for (const text of texts) engine.callData('nativeLiveSnapshotPiece', parse(text));
  };
  const receive = (value) => engine.call('nativeLiveReceivePiecedFrameChanges', value);
  assert.throws(() => receive(frame()), unreadable, 'no pieces');
  pieces('{"a":{"x":1}}');
  assert.throws(() => receive(frame(',"document":{}')), unreadable, 'a document besides the pieces');
  assert.throws(() => receive(frame()), unreadable, 'a refused frame drops its pieces');
  pieces('{"a":{"x":1}}');
  engine.callData('nativeLiveSnapshotPiece', false);
  assert.throws(() => receive(frame()), unreadable, 'dropped');
  pieces('{"a":{"x":1}}');
  assert.throws(() => receive(parse('{"type":"committed","revision":2}')), unreadable, 'not a snapshot');
  pieces('{"a":{"x":1},"b":{"y":1}}', '{"b":{"y":2}}');
  receive(frame());
  assert.deepEqual(engine.call('nativeRead').document, { a: { x: 1 }, b: { y: 2 } });
  assert.deepEqual(JSON.parse(engine.callData('nativeLiveState')).document, { a: { x: 1 }, b: { y: 2 } });
});
