// The extrusion script as the application's private context runs it: corners.js then
// vector.js, module syntax removed, one classic global scope.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, loadEngine } from './harness.mjs';

const context = loadScripts([
  ['corners.js', true],
  ['vector.js', true],
]);
const faces = (node) => JSON.parse(JSON.stringify(context.context.extrusionFaces(node)));
const subpaths = (text) => JSON.parse(JSON.stringify(context.context.extrusionPathSubpaths(text)));

// How far the renderer lets a node reach beyond its box (scale 1, no stroke).
function padding(node) {
  const depth = Math.min(Math.max(typeof node.extrudeDepth === 'number' ? node.extrudeDepth : 32, 0), 1600);
  const angle = (((typeof node.extrudeAngle === 'number' ? node.extrudeAngle : 45) % 360) * Math.PI) / 180;
  const b = 0.175;
  return {
    left: Math.ceil(b + Math.max(-Math.cos(angle) * depth, 0)),
    top: Math.ceil(b + Math.max(-Math.sin(angle) * depth, 0)),
    right: Math.ceil(b + Math.max(Math.cos(angle) * depth, 0)),
    bottom: Math.ceil(b + Math.max(Math.sin(angle) * depth, 0)),
  };
}

function assertWellFormed(node, list) {
  const pad = padding(node);
  const w = node.width;
  const h = node.height;
  for (const face of list) {
    assert.deepEqual(Object.keys(face).sort(), ['color', 'points']);
    assert.equal(face.points.length, 8);
    assert.match(face.color, /^#[0-9A-F]{6}$/);
    for (let i = 0; i < 8; i += 2) {
      const [x, y] = [face.points[i], face.points[i + 1]];
      assert.ok(Number.isFinite(x) && Number.isFinite(y));
      if (!(x >= -pad.left - 1e-9 && x <= w + pad.right + 1e-9)) assert.fail(`x ${x} of ${node.kind}`);
      if (!(y >= -pad.top - 1e-9 && y <= h + pad.bottom + 1e-9)) assert.fail(`y ${y} of ${node.kind}`);
    }
  }
}

const rect = { kind: 'rect', width: 100, height: 50, extrudeEnabled: true, fill: '#4080C0' };

test('a square-cornered rectangle shows the two sides facing the extrusion', () => {
  const list = faces(rect);
  assertWellFormed(rect, list);
  assert.equal(list.length, 2);
  const d = 32 * Math.SQRT1_2;
  const sides = list.map((f) => f.points.map((v) => Math.round(v * 1e6) / 1e6));
  const round = (v) => Math.round(v * 1e6) / 1e6;
  assert.deepEqual(sides.sort(), [
    [100, 0, 100, 50, round(100 + d), round(50 + d), round(100 + d), round(d)],
    [100, 50, 0, 50, round(d), round(50 + d), round(100 + d), round(50 + d)],
  ].sort());
});

test('the angle picks the sides, and depth and angle are clamped and wrapped', () => {
  const cases = [
    [{ extrudeAngle: 180 }, 1, [-32, 0]],
    [{ extrudeAngle: 90 }, 1, [0, 32]],
    [{ extrudeAngle: -45 }, 2, [32 * Math.SQRT1_2, -32 * Math.SQRT1_2]],
    [{ extrudeAngle: 405 }, 2, [32 * Math.SQRT1_2, 32 * Math.SQRT1_2]],
    [{ extrudeDepth: 5000 }, 2, [1600 * Math.SQRT1_2, 1600 * Math.SQRT1_2]],
  ];
  for (const [keys, count, [dx, dy]] of cases) {
    const node = { ...rect, ...keys };
    const list = faces(node);
    assertWellFormed(node, list);
    assert.equal(list.length, count, JSON.stringify(keys));
    for (const f of list) {
      assert.ok(Math.abs(f.points[4] - f.points[2] - dx) < 1e-9, JSON.stringify(keys));
      assert.ok(Math.abs(f.points[5] - f.points[3] - dy) < 1e-9, JSON.stringify(keys));
    }
  }
});

test('nodes without an extrusion have no faces', () => {
  const cases = [
    { ...rect, extrudeEnabled: 'true' },
    { ...rect, extrudeEnabled: false },
    { ...rect, extrudeEnabled: 0 },
    { ...rect, extrudeDepth: 0 },
    { ...rect, extrudeDepth: -10 },
    { ...rect, fillEnabled: false },
    { ...rect, fillEnabled: 0 },
    { kind: 'path', path: 'M 0 0 L 10 0 L 10 10', width: 10, height: 10, extrudeEnabled: true },
    { kind: 'path', path: 'm 0 0 l 10 0 l 0 10 z', width: 10, height: 10, extrudeEnabled: true },
    { kind: 'text', width: 10, height: 10, extrudeEnabled: true },
    null,
    [],
    'rect',
  ];
  for (const node of cases) assert.deepEqual(faces(node), [], JSON.stringify(node));
});

test('rounded rectangles, ellipses and closed paths stay inside the padded box', () => {
  const cases = [
    { ...rect, radius: 20 },
    { ...rect, independentCorners: true, radiusBottomRight: 80, extrudeAngle: 120 },
    { kind: 'ellipse', width: 80, height: 40, extrudeEnabled: 1, extrudeAngle: 200, extrudeDepth: 60 },
    {
      kind: 'path', width: 200, height: 100, pathWidth: 100, pathHeight: 50, extrudeEnabled: true,
      path: 'M 0 0 L 100 0 Q 100 50 50 50 C 25 50 0 25 0 0 Z M 60 10 L 90 10 L 90 20 Z',
    },
  ];
  for (const node of cases) {
    const list = faces(node);
    assert.ok(list.length > 2, JSON.stringify(node));
    assertWellFormed(node, list);
  }
});

test('faces turned towards the light are brighter, and the fill sets the hue', () => {
  const node = { kind: 'ellipse', width: 100, height: 100, extrudeEnabled: true, extrudeAngle: 90, extrudeLight: 0, fill: '#FF8000' };
  const list = faces(node);
  const brightness = (f) => parseInt(f.color.slice(1, 3), 16);
  const facing = (f) => (f.points[0] + f.points[2]) / 2; // further right faces the light at 0 degrees
  const right = list.reduce((a, b) => (facing(a) > facing(b) ? a : b));
  const left = list.reduce((a, b) => (facing(a) < facing(b) ? a : b));
  assert.ok(brightness(right) > brightness(left));
  for (const f of list) assert.equal(parseInt(f.color.slice(5, 7), 16), 0);
  assert.match(faces({ ...rect, fill: '"><script>' })[0].color, /^#[0-9A-F]{6}$/);
});

test('sides further along the extrusion are painted later', () => {
  // Two squares one above the other, extruded straight down: the lower square's bottom
  // side covers the upper one's.
  const node = {
    kind: 'path', width: 10, height: 30, extrudeEnabled: true, extrudeAngle: 90,
    path: 'M 0 0 L 10 0 L 10 10 L 0 10 Z M 0 20 L 10 20 L 10 30 L 0 30 Z',
  };
  const list = faces(node);
  assert.equal(list.length, 2);
  assert.equal(list[0].points[1], 10);
  assert.equal(list[1].points[1], 30);
});

test('a path of many segments gives a bounded number of faces', () => {
  // 6,000 curves flatten to 48,000 points, over the script's budget of 20,000.
  let path = 'M 500 100';
  for (let i = 1; i < 6000; i++) {
    const t = (2 * Math.PI * i) / 6000;
    const p = `${(500 + 400 * Math.sin(t)).toFixed(2)} ${(500 - 400 * Math.cos(t)).toFixed(2)}`;
    path += ` C ${p} ${p} ${p}`;
  }
  const node = { kind: 'path', path: path + ' Z', width: 1000, height: 1000, extrudeEnabled: true };
  const begin = Date.now();
  const list = faces(node);
  assert.ok(Date.now() - begin < 5000);
  assert.ok(list.length > 1000 && list.length <= 20000, String(list.length));
  assertWellFormed(node, list);
});

test('path data reader', () => {
  assert.deepEqual(subpaths('M 0 0 L 10 0 L 10 10 Z L 0 20'), [
    { points: [[0, 0], [10, 0], [10, 10]], closed: true },
    { points: [[0, 0], [0, 20]], closed: false },
  ]);
  assert.deepEqual(subpaths('M0,0L10,0,L10,10Z'), [{ points: [[0, 0], [10, 0], [10, 10]], closed: true }]);
  for (const bad of ['', 'L 0 0', 'M 0 0 10 10', 'M 0 0 L 10', 'M 0 0 H 10', 'M 0 0 Z,', 'M 100001 0', 'M 1e400 0']) {
    assert.deepEqual(subpaths(bad), [], bad);
  }
  assert.equal(subpaths('M 0 0 C 0 10 10 10 10 0')[0].points.length, 9);
});

test('the engine still loads with these modules in place', () => {
  const engine = loadEngine();
  assert.equal(typeof engine.context.extrusionFaces, 'function');
  assert.equal(typeof engine.context.extrusionPathSubpaths, 'function');
  assert.equal(engine.context.extrusionFaces(rect).length, 2);
});
