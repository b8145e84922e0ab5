// Corner handles of path nodes and their drags through the engine's vector bridge.
import test from 'node:test';
import assert from 'node:assert/strict';
import { refusal, vector } from './vector-bridge.mjs';

const round3 = (v) => Math.round(v * 1e3) / 1e3 + 0;
const pathNode = (path, width, height, extra = {}) => ({ kind: 'path', path, x: 0, y: 0, width, height, pathWidth: width, pathHeight: height, ...extra });
const square = pathNode('M 0 0 L 100 0 L 100 100 L 0 100 Z', 100, 100);
const handles = (node, zoom = 1) => vector({ operation: 'cornerHandles', node, zoom }).handles;
const points = (node, zoom) => handles(node, zoom).map((h) => [round3(h.x), round3(h.y)]);
const drag = (node, handle, dx, dy, independent = false) => vector({ operation: 'dragCorner', node, handle, dx, dy, independent });
const radii = (node) => vector({ operation: 'inspect', node }).parts.flatMap((s) => s.nodes.map((a) => round3(a.radius ?? 0)));
const d = 16 / Math.SQRT2;
// A page offset of `length` along the first anchor's bisector.
const along = (length) => length / Math.SQRT2;

test('cornerHandles gives each roundable anchor a handle on its bisector in the box', () => {
  const cases = [
    ['square at zoom 1', square, 1, [[d, d], [100 - d, d], [100 - d, 100 - d], [d, 100 - d]]],
    ['square at zoom 2', square, 2, [[d / 2, d / 2], [100 - d / 2, d / 2], [100 - d / 2, 100 - d / 2], [d / 2, 100 - d / 2]]],
    // The ends of an open path cannot be rounded.
    ['open path', pathNode('M 0 0 L 50 0 L 50 50', 50, 50), 1, [[50 - d, d]]],
    // Path units scaled to the box: the stored path is half the box's size.
    ['scaled', { ...square, width: 200, height: 200 }, 1, [[d, d], [200 - d, d], [200 - d, 200 - d], [d, 200 - d]]],
    // Never past the middle of the shorter segment.
    ['small', pathNode('M 0 0 L 10 0 L 10 10 L 0 10 Z', 10, 10), 0.5, [[5 / Math.SQRT2, 5 / Math.SQRT2], [10 - 5 / Math.SQRT2, 5 / Math.SQRT2], [10 - 5 / Math.SQRT2, 10 - 5 / Math.SQRT2], [5 / Math.SQRT2, 10 - 5 / Math.SQRT2]]],
    ['smooth curve', pathNode('M 0 0 C 0 30 30 30 30 0', 30, 30), 1, []],
  ];
  for (const [name, node, zoom, expected] of cases) assert.deepEqual(points(node, zoom), expected.map(([x, y]) => [round3(x), round3(y)]), name);
  // Rotation does not move handles in the node's own box.
  assert.deepEqual(points({ ...square, rotation: 30 }, 1), points(square, 1));
  const [first] = handles(square);
  assert.deepEqual([first.subpath, first.index, first.radius], [0, 0, 0]);
});

test('cornerHandles moves a rounded anchor\'s handle in by half its radius', () => {
  const rounded = { ...square, ...drag(square, handles(square)[0], along(20), along(20), true) };
  assert.deepEqual(radii(rounded), [40, 0, 0, 0]);
  const [first] = handles(rounded);
  assert.deepEqual([round3(first.x), round3(first.y), round3(first.radius)], [round3((20 + 16) / Math.SQRT2), round3((20 + 16) / Math.SQRT2), 40]);
});

test('dragCorner changes the radius by twice the drag along the bisector, clamped to the anchor', () => {
  const [first, second] = handles(square);
  const cases = [
    ['linked', first, along(10), along(10), false, [20, 20, 20, 20]],
    ['independent', first, along(10), along(10), true, [20, 0, 0, 0]],
    ['across the bisector', first, 10, -10, true, [0, 0, 0, 0]],
    ['outward', second, 30, -30, true, [0, 0, 0, 0]],
    ['past the limit', first, 400, 400, true, [100, 0, 0, 0]],
    ['linked past the limits', first, 400, 400, false, [50, 50, 50, 50]],
  ];
  for (const [name, handle, dx, dy, independent, expected] of cases) {
    const values = drag(square, handle, dx, dy, independent);
    assert.deepEqual(Object.keys(values).sort(), ['path', 'pointCorners'], name);
    assert.deepEqual(radii({ ...square, ...values }), expected, name);
  }
  // A node turned by 90°: a page drag to the left runs along the first anchor's bisector turned back.
  const turned = { ...square, rotation: 90 };
  assert.deepEqual(radii({ ...turned, ...drag(turned, first, -along(10), along(10), true) }), [20, 0, 0, 0]);
});

test('dragCorner back to zero leaves a sharp path and an empty pointCorners', () => {
  const rounded = { ...square, ...drag(square, handles(square)[0], along(10), along(10)) };
  const values = drag(rounded, handles(rounded)[0], -50, -50);
  assert.equal(values.pointCorners, '');
  assert.deepEqual(radii({ ...rounded, ...values }), [0, 0, 0, 0]);
});

test('refusals', () => {
  const [first] = handles(square);
  assert.equal(refusal({ operation: 'cornerHandles', node: { kind: 'rect', width: 10, height: 10 }, zoom: 1 }), 'This layer has no editable outline.');
  assert.equal(refusal({ operation: 'cornerHandles', node: square, zoom: 0 }), 'The vector request could not be read.');
  assert.equal(refusal({ operation: 'dragCorner', node: square, handle: { subpath: 0, index: 9 }, dx: 1, dy: 1 }), 'The anchors to edit are no longer part of this path.');
  assert.equal(refusal({ operation: 'dragCorner', node: square, handle: first, dx: 'x', dy: 1 }), 'The vector request could not be read.');
  assert.equal(refusal({ operation: 'dragCorner', node: square, dx: 1, dy: 1 }), 'The vector request could not be read.');
});

test('a drawn shape without path data becomes the path it draws, rounded', () => {
  const polygon = { kind: 'path', x: 10, y: 10, width: 100, height: 100, shapeRecipe: JSON.stringify({ shape: 'polygon', sides: 4, innerRatio: 0.5 }) };
  const list = handles(polygon);
  assert.equal(list.length, 4);
  const values = drag(polygon, list[0], 0, 10);
  assert.equal(values.shapeRecipe, '');
  assert.deepEqual([values.pathWidth, values.pathHeight], [100, 100]);
  const after = radii({ ...polygon, ...values });
  assert.equal(after.length, 4);
  assert.ok(after.every((r) => r > 0), 'linked: every corner rounded');
  assert.equal(refusal({ operation: 'cornerHandles', node: { ...polygon, width: 0.5 }, zoom: 1 }), 'This layer has no editable outline.');
});
