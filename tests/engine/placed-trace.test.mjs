// An image trace placed over its image through the vector bridge, applied to the
// engine's document as the application submits it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const near = (actual, expected, label, tolerance = 1e-9) => {
  if (!(Math.abs(actual - expected) <= tolerance)) assert.fail(`${label}: ${actual} is not ${expected}`);
};

const photo = {
  kind: 'image', page: 'p1', name: 'Logo', x: 100, y: 50, width: 300, height: 150, rotation: 30, order: 4,
  parentFrame: 'box', opacity: 0.5, src: 'data:image/png;base64,', fit: 'cover', cropScale: 2,
};
const table = {
  p1: { kind: 'page', width: 1000, height: 800, order: 0 },
  box: { kind: 'rect', page: 'p1', isFrame: true, x: 0, y: 0, width: 1000, height: 800, order: 1 },
  photo,
  above: { kind: 'rect', page: 'p1', x: 0, y: 0, width: 10, height: 10, order: 5 },
};

// The source as the editor model reduces it.
const keys = ['page', 'name', 'x', 'y', 'width', 'height', 'rotation', 'order', 'parentFrame', 'opacity'];
const reduced = (node) => Object.fromEntries(keys.filter((k) => k in node).map((k) => [k, node[k]]));

const square = 'M 0 0 L 200 0 L 200 100 L 0 100 Z';
const line = 'M 0 50 L 200 50';
const request = (shapes, overrides = {}) => ({
  operation: 'placedTrace', source: reduced(photo), id: 'photo', output: 'OUT',
  trace: { width: 200, height: 100, shapes }, ...overrides,
});

function session() {
  const engine = loadEngine({ document: JSON.stringify({ document: table, format: 'brevant-prototype', version: 1 }) });
  const ask = (r) => JSON.parse(engine.callData('vectorBridge', JSON.stringify(r)));
  return { engine, ask, read: () => engine.call('nativeRead').document };
}

// The node's outline corners on the page, as the vector bridge inspects them.
const pageCorners = (s, node) => s.ask({ operation: 'inspect', node }).parts[0].nodes.map((a) => [a.x, a.y]);

test('the artwork is a group in the image\'s place holding one path per shape over the image\'s frame', () => {
  const s = session();
  const before = s.read();
  const { changes } = s.ask(request([
    { path: square, fill: '#112233', centerline: false },
    { path: line, fill: '#445566', centerline: true },
  ]));
  assert.deepEqual(s.read(), before, 'asking changed the document');
  const doc = s.engine.command({ type: 'transaction', label: 'Vectorise image', changes }).document;

  const group = doc.OUT;
  assert.deepEqual(
    [group.kind, group.isFrame, group.isGroup, group.clipContents, group.fillEnabled, group.strokeWidth],
    ['rect', true, true, false, false, 0]);
  assert.deepEqual([group.page, group.parentFrame, group.order, group.rotation], ['p1', 'box', 4, 30]);
  assert.deepEqual([group.x, group.y, group.width, group.height], [100, 50, 300, 150]);
  assert.equal(doc.photo.hidden, true);
  assert.equal(doc.photo.src, photo.src, 'the original keeps its picture');

  const paths = ['OUT-colour-0', 'OUT-colour-1'].map((id) => doc[id]);
  paths.forEach((p, i) => {
    assert.equal(p.kind, 'path');
    assert.equal(p.parentFrame, 'OUT');
    assert.deepEqual([p.x, p.y, p.width, p.height, p.rotation, p.page], [100, 50, 300, 150, 30, 'p1']);
    assert.deepEqual([p.pathWidth, p.pathHeight, p.opacity], [200, 100, 0.5]);
    assert.ok(p.order > 4 && p.order < 4.5, `path ${i} order ${p.order} is not just above the image`);
  });
  assert.ok(paths[0].order < paths[1].order, 'shapes keep their order');
  assert.deepEqual([paths[0].fill, paths[0].fillEnabled, paths[0].strokeWidth, paths[0].name],
    ['#112233', true, 0, 'Vector 1 · #112233']);
  // A centre line is one traced pixel wide on the page: 300 units over 200 pixels.
  assert.deepEqual([paths[1].stroke, paths[1].fillEnabled, paths[1].strokeWidth, paths[1].strokeCap],
    ['#445566', false, 1.5, 'round']);

  // A shape covering the whole trace covers exactly the image's turned frame.
  const image = pageCorners(s, { ...photo, kind: 'rect' });
  const traced = pageCorners(s, paths[0]);
  assert.equal(traced.length, 4);
  traced.forEach((p, i) => {
    near(p[0], image[i][0], `corner ${i} x`, 1e-6);
    near(p[1], image[i][1], `corner ${i} y`, 1e-6);
  });

  const undone = s.engine.command({ type: 'undo' });
  assert.deepEqual(undone.document, before, 'undo did not restore the document');
});

test('an image outside any frame gets artwork outside any frame, with the defaults of missing keys', () => {
  const s = session();
  const source = { page: 'p1', x: 0, y: 0, width: 40, height: 20 };
  const { changes } = s.ask(request([{ path: square, fill: '#000000' }], { source }));
  const values = (id) => Object.fromEntries(changes.filter((c) => c.id === id).map((c) => [c.key, c.value]));
  assert.deepEqual([values('OUT').parentFrame, values('OUT').order, values('OUT').rotation, values('OUT').name],
    ['', 0, 0, 'Image · Vector']);
  assert.deepEqual([values('OUT-colour-0').opacity, values('OUT-colour-0').fillEnabled], [1, true]);
});

test('a request that cannot be placed is refused with a sentence', () => {
  const s = session();
  const ok = [{ path: square, fill: '#000000' }];
  const cases = [
    [{ source: 'photo' }, 'The traced artwork could not be read.'],
    [{ id: '' }, 'The traced artwork could not be read.'],
    [{ output: 'photo' }, 'The traced artwork could not be read.'],
    [{ trace: { width: 0, height: 100, shapes: ok } }, 'The traced artwork could not be read.'],
    [{ trace: { width: 200, height: 100, shapes: 'M 0 0' } }, 'The traced artwork could not be read.'],
    [{ trace: { width: 200, height: 100, shapes: [{ path: square, fill: 3 }] } }, 'The traced artwork could not be read.'],
    [{ trace: { width: 200, height: 100, shapes: [{ path: square, centerline: 1 }] } }, 'The traced artwork could not be read.'],
    [{ trace: { width: 200, height: 100, shapes: [{ path: 'M 0 0 X', fill: '#000000' }] } }, 'The path data of this layer could not be read.'],
    [{ trace: { width: 200, height: 100, shapes: [] } }, 'The trace found no shapes to place.'],
    [{ source: { ...reduced(photo), width: 0 } }, 'The image has no size to place the artwork on.'],
    [{ source: { ...reduced(photo), x: 'left' } }, 'The traced artwork could not be read.'],
  ];
  for (const [overrides, message] of cases) {
    assert.throws(() => s.ask(request(ok, overrides)), (error) => error === message, JSON.stringify(overrides));
  }
});
