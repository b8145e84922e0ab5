// The engine's vector bridge, loaded as the application's bridge loads the engine.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { engine, refusal, vector } from './vector-bridge.mjs';
const previewCases = JSON.parse(fs.readFileSync(new URL('../data/vector-preview-cases.json', import.meta.url), 'utf8'));

const near = (actual, expected, label, tolerance = 1e-9) => {
  if (!(Math.abs(actual - expected) <= tolerance)) assert.fail(`${label}: ${actual} is not ${expected}`);
};
const nearPoint = (actual, expected, label, tolerance = 1e-9) => {
  near(actual.x, expected[0], `${label} x`, tolerance);
  near(actual.y, expected[1], `${label} y`, tolerance);
};

// The parts as the application sends them back: corner data and display anchors dropped.
const sent = (parts) => parts.map((s) => ({
  closed: s.closed,
  nodes: s.nodes.map((a) => {
    const out = { x: a.x, y: a.y };
    if (a.radius > 0) out.radius = a.radius;
    if (a.in) out.in = { x: a.in.x, y: a.in.y };
    if (a.out) out.out = { x: a.out.x, y: a.out.y };
    return out;
  }),
}));

const assertSameParts = (actual, expected, label, tolerance = 1e-9) => {
  assert.equal(actual.length, expected.length, `${label}: subpaths`);
  actual.forEach((s, i) => {
    assert.equal(s.closed, expected[i].closed, `${label}: closed ${i}`);
    assert.equal(s.nodes.length, expected[i].nodes.length, `${label}: anchors of ${i}`);
    s.nodes.forEach((a, j) => {
      const e = expected[i].nodes[j];
      const where = `${label} ${i}/${j}`;
      nearPoint(a, [e.x, e.y], where, tolerance);
      near(a.radius ?? 0, e.radius ?? 0, `${where} radius`, tolerance);
      for (const key of ['in', 'out']) {
        assert.equal(Boolean(a[key]), Boolean(e[key]), `${where} ${key}`);
        if (e[key]) nearPoint(a[key], [e[key].x, e[key].y], `${where} ${key}`, tolerance);
      }
    });
  });
};

// The outline a node draws, finely flattened, in its box: path data scaled by the path
// box, as the renderer draws it.
const flattened = (node) => {
  const sx = node.width / Math.max(node.pathWidth ?? node.width, 1);
  const sy = node.height / Math.max(node.pathHeight ?? node.height, 1);
  const polygons = [];
  let current = null;
  for (const { c, p } of engine.context.extrusionPathElements(node.path)) {
    if (c === 'M') polygons.push((current = [p[0]]));
    else if (c === 'L') current.push(p[0]);
    else if (c === 'C') {
      const p0 = current[current.length - 1];
      for (let i = 1; i <= 256; i++) {
        const t = i / 256;
        const u = 1 - t;
        current.push([0, 1].map((j) => u * u * u * p0[j] + 3 * u * u * t * p[0][j] + 3 * u * t * t * p[1][j] + t * t * t * p[2][j]));
      }
    }
  }
  return polygons.map((points) => points.map(([x, y]) => [x * sx, y * sy]));
};
const area = (polygons) => polygons.reduce((sum, points) => {
  let twice = 0;
  points.forEach(([x0, y0], i) => {
    const [x1, y1] = points[(i + 1) % points.length];
    twice += x0 * y1 - x1 * y0;
  });
  return sum + Math.abs(twice) / 2;
}, 0);
// What the renderer draws for a rectangle or an ellipse: quarter arcs as cubics with the
// usual factor, the rectangle's radii clamped as its corner geometry clamps them.
const kappa = 0.5522847498307936;
const shapeOutline = (node) => {
  const w = node.width;
  const h = node.height;
  const k = kappa;
  let text;
  if (node.kind === 'ellipse') {
    const [rx, ry] = [w / 2, h / 2];
    text = `M ${w} ${ry} C ${w} ${ry + k * ry} ${rx + k * rx} ${h} ${rx} ${h} C ${rx - k * rx} ${h} 0 ${ry + k * ry} 0 ${ry} `
      + `C 0 ${ry - k * ry} ${rx - k * rx} 0 ${rx} 0 C ${rx + k * rx} 0 ${w} ${ry - k * ry} ${w} ${ry} Z`;
  } else {
    const [tl, tr, br, bl] = engine.context.extrusionCornerRadii(node);
    text = `M ${tl} 0 L ${w - tr} 0 C ${w - tr + k * tr} 0 ${w} ${tr - k * tr} ${w} ${tr} L ${w} ${h - br} `
      + `C ${w} ${h - br + k * br} ${w - br + k * br} ${h} ${w - br} ${h} L ${bl} ${h} `
      + `C ${bl - k * bl} ${h} 0 ${h - bl + k * bl} 0 ${h - bl} L 0 ${tl} C 0 ${tl - k * tl} ${tl - k * tl} 0 ${tl} 0 Z`;
  }
  return flattened({ path: text, width: w, height: h, pathWidth: w, pathHeight: h });
};
const bounds = (polygons) => {
  const xs = polygons.flat().map((p) => p[0]);
  const ys = polygons.flat().map((p) => p[1]);
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
};

test('inspect reads quadratic segments as exact cubic handles, scaled, turned and placed', () => {
  // Path box 20 x 20 drawn in a 10 x 10 box at (100, 200), turned a quarter clockwise.
  const node = { kind: 'path', path: 'M 0 0 Q 20 0 20 20 L 0 20 Z', pathWidth: 20, pathHeight: 20, x: 100, y: 200, width: 10, height: 10, rotation: 90 };
  const [subpath] = vector({ operation: 'inspect', node }).parts;
  // Local (u, v) in the box lands at (centre.x - (v - 5), centre.y + (u - 5)).
  const page = ([u, v]) => [105 - (v - 5), 205 + (u - 5)];
  assert.equal(subpath.closed, true);
  assert.equal(subpath.nodes.length, 3);
  const [a, b, c] = subpath.nodes;
  nearPoint(a, page([0, 0]), 'start');
  nearPoint(b, page([10, 10]), 'curve end');
  nearPoint(c, page([0, 10]), 'line end');
  // Q (10, 0) in the box: handles two thirds of the way from each end to the control point.
  nearPoint(a.out, page([20 / 3, 0]), 'out');
  nearPoint(b.in, page([10, 10 / 3]), 'in');
  assert.equal(a.in, undefined);
  assert.equal(c.in, undefined);
  assert.equal(subpath.displayNodes, undefined);
  for (const anchor of subpath.nodes) {
    assert.ok(anchor.corner, 'every anchor of a closed subpath can be rounded');
    near(Math.hypot(anchor.corner.x, anchor.corner.y), 1, 'unit bisector');
  }
  // The square corner at (0, 10) of the box: its bisector points into the shape.
  nearPoint(c.corner, page([Math.SQRT1_2, -Math.SQRT1_2]).map((v, i) => v - page([0, 0])[i]), 'bisector');
  // Neither neighbour is rounded, so a radius may take either side whole.
  near(c.corner.limit, 10, 'limit');
});

test('the ends of an open subpath carry no corner, its middle anchors do', () => {
  const node = { kind: 'path', path: 'M 0 0 L 10 0 L 10 10', width: 10, height: 10 };
  const [subpath] = vector({ operation: 'inspect', node }).parts;
  assert.deepEqual(subpath.nodes.map((a) => Boolean(a.corner)), [false, true, false]);
  assert.equal(subpath.nodes[1].corner.smooth ?? false, false);
  // A straight run through an anchor is smooth and cannot be rounded.
  const straight = vector({ operation: 'inspect', node: { kind: 'path', path: 'M 0 0 L 10 0 L 20 0', width: 20, height: 1, pathHeight: 1 } });
  assert.equal(straight.parts[0].nodes[1].corner.smooth, true);
  assert.equal(straight.parts[0].nodes[1].corner.limit ?? 0, 0);
});

test('a rectangle inspects as four corners with its radii and the rounded outline to draw', () => {
  const node = { kind: 'rect', x: 10, y: 20, width: 100, height: 60, independentCorners: true,
    radiusTopLeft: 10, radiusTopRight: 0, radiusBottomRight: 80, radiusBottomLeft: 5 };
  const [subpath] = vector({ operation: 'inspect', node }).parts;
  assert.equal(subpath.closed, true);
  assert.deepEqual(subpath.nodes.map((a) => [a.x, a.y]), [[10, 20], [110, 20], [110, 80], [10, 80]]);
  // 80 is clamped as the renderer clamps it: the side of 60 less its neighbour (0).
  assert.deepEqual(subpath.nodes.map((a) => a.radius ?? 0), [10, 0, 60, 5]);
  nearPoint(subpath.nodes[0].corner, [Math.SQRT1_2, Math.SQRT1_2], 'top left bisector');
  nearPoint(subpath.nodes[2].corner, [-Math.SQRT1_2, -Math.SQRT1_2], 'bottom right bisector');
  // Top right's limit: the top side less its left neighbour, the right side less half of it.
  near(subpath.nodes[1].corner.limit, 30, 'top right limit', 1e-9);
  // Drawn outline: three rounded corners give two anchors each, the sharp one gives one.
  assert.equal(subpath.displayNodes.length, 7);
  const drawn = vector({ operation: 'convert', node });
  const expected = area(shapeOutline(node));
  near(area(flattened(drawn)), expected, 'rounded area', expected * 1e-9);
  assert.equal(vector({ operation: 'inspect', node: { kind: 'rect', width: 10, height: 10 } }).parts[0].displayNodes, undefined);
});

test('an ellipse inspects as four smooth anchors with quarter-circle handles', () => {
  const node = { kind: 'ellipse', x: 0, y: 0, width: 200, height: 100 };
  const [subpath] = vector({ operation: 'inspect', node }).parts;
  const k = 0.5522847498307936;
  assert.deepEqual(subpath.nodes.map((a) => [a.x, a.y]), [[100, 0], [200, 50], [100, 100], [0, 50]]);
  nearPoint(subpath.nodes[0].out, [100 + 100 * k, 0], 'top out');
  nearPoint(subpath.nodes[1].in, [200, 50 - 50 * k], 'right in');
  assert.ok(subpath.nodes.every((a) => a.corner.smooth === true && (a.corner.limit ?? 0) === 0));
});

test('polygons, stars and arrows fill their box and inspect back from the node built of them', () => {
  const cases = [
    { shape: 'polygon', sides: 6, innerRatio: 0.5, anchors: 6 },
    { shape: 'polygon', sides: 2, innerRatio: 0.5, anchors: 3 },
    { shape: 'polygon', sides: 101, innerRatio: 0.5, anchors: 100 },
    { shape: 'star', sides: 5, innerRatio: 0.4, anchors: 10 },
    { shape: 'star', sides: 7, innerRatio: 0, anchors: 14 },
    { shape: 'arrow', sides: 5, innerRatio: 0.5, anchors: 7 },
  ];
  for (const c of cases) {
    const { parts } = vector({ operation: 'shape', shape: c.shape, width: 120, height: 80, sides: c.sides, innerRatio: c.innerRatio });
    assert.equal(parts.length, 1, c.shape);
    assert.equal(parts[0].closed, true, c.shape);
    assert.equal(parts[0].nodes.length, c.anchors, `${c.shape} ${c.sides}`);
    const xs = parts[0].nodes.map((a) => a.x);
    const ys = parts[0].nodes.map((a) => a.y);
    assert.deepEqual([Math.min(...xs), Math.min(...ys)].map((v) => Math.round(v * 1e9) / 1e9), [0, 0], c.shape);
    assert.deepEqual([Math.max(...xs), Math.max(...ys)].map((v) => Math.round(v * 1e9) / 1e9), [120, 80], c.shape);
    // The drawing tool moves the anchors by the box origin and builds a new node.
    const placed = parts.map((s) => ({ closed: s.closed, nodes: s.nodes.map((a) => ({ x: a.x + 40, y: a.y + 30 })) }));
    const values = vector({ operation: 'build', shape: c.shape, sides: c.sides, innerRatio: c.innerRatio, parts: placed });
    assert.deepEqual([values.kind, values.x, values.y, values.rotation], ['path', 40, 30, 0], c.shape);
    const recipe = JSON.parse(values.shapeRecipe);
    assert.equal(recipe.shape, c.shape);
    assert.ok(recipe.sides >= 3 && recipe.sides <= 100 && recipe.innerRatio >= 0.05 && recipe.innerRatio <= 0.95, values.shapeRecipe);
    assertSameParts(vector({ operation: 'inspect', node: values }).parts, placed, c.shape, 1e-9);
  }
  // The inner ratio is clamped: a star's inner anchors stay at least 0.05 of the way out.
  const star = vector({ operation: 'shape', shape: 'star', width: 100, height: 100, sides: 4, innerRatio: 0 }).parts[0].nodes;
  const centre = [50, 50];
  const r = (a) => Math.hypot(a.x - centre[0], a.y - centre[1]);
  near(r(star[1]) / r(star[0]), 0.05, 'inner ratio');
  assert.equal(refusal({ operation: 'shape', shape: 'line', width: 10, height: 10, sides: 3, innerRatio: 0.5 }), 'The shared engine does not know this shape.');
  assert.equal(refusal({ operation: 'shape', shape: 'star', width: 30000, height: 10, sides: 3, innerRatio: 0.5 }), 'Path exceeds the document size limit.');
  // A node that has only its recipe is inspected from it.
  const fromRecipe = vector({ operation: 'inspect', node: { kind: 'path', width: 120, height: 80, shapeRecipe: '{"innerRatio":0.5,"shape":"polygon","sides":6}' } });
  assert.equal(fromRecipe.parts[0].nodes.length, 6);
});

test('inspecting the node merged with a build gives back the parts', () => {
  const cases = [
    { label: 'lines', parts: [{ closed: false, nodes: [{ x: 3, y: 4 }, { x: 50, y: 10 }, { x: 20, y: 70 }] }] },
    { label: 'handles and two subpaths', parts: [
      { closed: true, nodes: [{ x: 0, y: 0, out: { x: 30, y: -20 } }, { x: 60, y: 0, in: { x: 70, y: 30 } }, { x: 30, y: 50 }] },
      { closed: false, nodes: [{ x: 10.125, y: 10.5 }, { x: 12.75, y: 11, in: { x: 11, y: 13 } }] },
    ] },
    { label: 'corner radii', parts: [{ closed: true, nodes: [{ x: 0, y: 0, radius: 12 }, { x: 100, y: 0 }, { x: 100, y: 80, radius: 30 }, { x: 0, y: 80, radius: 500 }] }] },
    { label: 'a radius beside a curve', parts: [{ closed: true, nodes: [{ x: 0, y: 0, radius: 8, out: { x: 40, y: -30 } }, { x: 80, y: 0 }, { x: 40, y: 60, radius: 10 }] }] },
  ];
  const base = { kind: 'path', x: 0, y: 0, width: 10, height: 10, rotation: 30, path: 'M 0 0 L 10 10', fill: '#112233' };
  for (const c of cases) {
    const built = vector({ operation: 'build', node: base, parts: c.parts });
    assert.equal(built.fill, '#112233', 'the whole node comes back');
    assert.equal(built.rotation, 0);
    assertSameParts(vector({ operation: 'inspect', node: built }).parts, c.parts, c.label, 1e-9);
    const fresh = vector({ operation: 'build', shape: '', sides: 5, innerRatio: 0.5, parts: c.parts });
    assertSameParts(vector({ operation: 'inspect', node: { ...base, ...fresh } }).parts, c.parts, `${c.label} new`, 1e-9);
  }
});

test('rounded anchors keep their radii in the node and draw inside the sharp outline', () => {
  const parts = [{ closed: true, nodes: [{ x: 0, y: 0, radius: 20 }, { x: 100, y: 0, radius: 20 }, { x: 100, y: 100, radius: 20 }, { x: 0, y: 100, radius: 20 }] }];
  const built = vector({ operation: 'build', node: { kind: 'path', path: 'M 0 0 L 1 1' }, parts });
  assert.ok(built.pointCorners.length > 0);
  const drawn = flattened(built);
  near(area(drawn), 100 * 100 - (4 - Math.PI) * 400, 'rounded area', 1);
  assert.deepEqual(bounds(drawn).map((v) => Math.round(v * 1e6) / 1e6), [0, 0, 100, 100]);
  const [subpath] = vector({ operation: 'inspect', node: built }).parts;
  assert.equal(subpath.displayNodes.length, 8);
  // Radii that no longer make the drawn path (someone else rewrote it) are not trusted.
  const rewritten = vector({ operation: 'inspect', node: { ...built, path: 'M 0 0 L 100 0 L 50 50 Z' } });
  assert.equal(rewritten.parts[0].nodes.length, 3);
  // Building plain parts on that node empties its radii.
  const plain = vector({ operation: 'build', node: built, parts: sent(vector({ operation: 'inspect', node: { kind: 'rect', width: 5, height: 5 } }).parts) });
  assert.equal(plain.pointCorners, '');
});

test('build of an existing plain path gives what the local preview gives', () => {
  const keys = ['kind', 'x', 'y', 'width', 'height', 'rotation', 'pathWidth', 'pathHeight', 'path'];
  const node = { kind: 'path', x: 3, y: 4, width: 50, height: 50, rotation: 45, pathWidth: 10, pathHeight: 10, path: 'M 0 0 L 10 10', name: 'Kept' };
  for (const c of previewCases) {
    if (c.error) {
      assert.equal(refusal({ operation: 'build', node, parts: c.parts }), c.error, c.label);
      assert.equal(refusal({ operation: 'build', shape: '', sides: 5, innerRatio: 0.5, parts: c.parts }), c.error, c.label);
      continue;
    }
    const built = vector({ operation: 'build', node, parts: c.parts });
    assert.deepEqual(Object.fromEntries(keys.map((key) => [key, built[key]])), c.values, c.label);
    assert.equal(built.name, 'Kept');
    assert.equal('pointCorners' in built, false, c.label);
    assert.deepEqual(vector({ operation: 'build', shape: '', sides: 5, innerRatio: 0.5, parts: c.parts }), c.values, c.label);
  }
});

test('convert keeps the drawn outline of rectangles and ellipses', () => {
  const cases = [
    { kind: 'rect', x: 5, y: 6, width: 120, height: 40, rotation: 30, radius: 12 },
    { kind: 'rect', x: 0, y: 0, width: 120, height: 40, independentCorners: true, radiusTopLeft: 100, radiusBottomRight: 3 },
    { kind: 'rect', x: 0, y: 0, width: 50, height: 20 },
    { kind: 'ellipse', x: 1, y: 2, width: 90, height: 30, rotation: 10 },
  ];
  for (const node of cases) {
    const values = vector({ operation: 'convert', node });
    const label = JSON.stringify(node);
    assert.equal(values.kind, 'path', label);
    assert.deepEqual([values.x, values.y, values.width, values.height], [node.x, node.y, node.width, node.height], label);
    const expectedArea = area(shapeOutline(node));
    const drawn = flattened(values);
    near(area(drawn), expectedArea, `${label} area`, expectedArea * 1e-9);
    assert.deepEqual(bounds(drawn).map((v) => Math.round(v * 1e6) / 1e6), [0, 0, node.width, node.height], label);
    if (node.kind === 'rect' && 'radius' in node) assert.equal(values.radius, 0, label);
    // The converted node inspects to the same anchors as the shape it was.
    assertSameParts(vector({ operation: 'inspect', node: { ...node, ...values } }).parts,
      sent(vector({ operation: 'inspect', node }).parts), label, 1e-9);
  }
  const path = { kind: 'path', x: 1, y: 2, width: 3, height: 4, path: 'M 0 0 L 3 4' };
  assert.deepEqual(vector({ operation: 'convert', node: path }), { kind: 'path', x: 1, y: 2, width: 3, height: 4, pathWidth: 3, pathHeight: 4, path: 'M 0 0 L 3 4' });
});

test('nearest finds the segment and parameter of the closest outline point', () => {
  const line = { kind: 'path', path: 'M 0 0 L 100 0 L 100 100', width: 100, height: 100 };
  assert.deepEqual(vector({ operation: 'nearest', node: line, point: { x: 30, y: 5 } }), { distance: 5, subpath: 0, index: 0, t: 0.3 });
  const second = vector({ operation: 'nearest', node: line, point: { x: 120, y: 75 } });
  assert.deepEqual([second.distance, second.subpath, second.index, second.t], [20, 0, 1, 0.75]);
  // A closed square: the closing segment starts at the last anchor.
  const square = { kind: 'path', path: 'M 0 0 L 10 0 L 10 10 L 0 10 Z', width: 10, height: 10 };
  const closing = vector({ operation: 'nearest', node: square, point: { x: -1, y: 4 } });
  assert.deepEqual([closing.index, Math.round(closing.t * 1e9) / 1e9], [3, 0.6]);

  const curve = { kind: 'path', path: 'M 0 0 C 0 60 40 100 100 100', width: 100, height: 100, x: 10, y: 10 };
  const at = (t) => {
    const u = 1 - t;
    return [10 + 3 * u * t * t * 40 + t * t * t * 100, 10 + 3 * u * u * t * 60 + 3 * u * t * t * 100 + t * t * t * 100];
  };
  for (const point of [[60, 30], [0, 80], [200, 200], [35, 70]]) {
    let best = Infinity;
    for (let i = 0; i <= 200000; i++) {
      const [x, y] = at(i / 200000);
      best = Math.min(best, Math.hypot(x - point[0], y - point[1]));
    }
    const reply = vector({ operation: 'nearest', node: curve, point: { x: point[0], y: point[1] } });
    assert.equal(reply.index, 0);
    near(reply.distance, best, `distance from ${point}`, 1e-6);
    const [x, y] = at(reply.t);
    near(Math.hypot(x - point[0], y - point[1]), reply.distance, `t from ${point}`, 1e-9);
  }
  assert.deepEqual(vector({ operation: 'nearest', node: { kind: 'path', path: 'M 5 5', width: 1, height: 1 }, point: { x: 0, y: 0 } }), {});

  // Turned and scaled nodes, evenly and unevenly: measured in page units all the same.
  for (const [width, height] of [[100, 100], [100, 40]]) {
    const node = { kind: 'path', path: 'M 0 0 L 50 0 L 50 50 Z', pathWidth: 50, pathHeight: 50, width, height, x: 20, y: -10, rotation: 30 };
    const [subpath] = vector({ operation: 'inspect', node }).parts;
    const point = [90, 60];
    let best = Infinity;
    subpath.nodes.forEach((a, i) => {
      const b = subpath.nodes[(i + 1) % 3];
      for (let k = 0; k <= 100000; k++) {
        const t = k / 100000;
        best = Math.min(best, Math.hypot(a.x + (b.x - a.x) * t - point[0], a.y + (b.y - a.y) * t - point[1]));
      }
    });
    near(vector({ operation: 'nearest', node, point: { x: point[0], y: point[1] } }).distance, best, `${width} x ${height}`, 1e-3);
  }
});

test('refusals are one sentence and replies hold only finite numbers', () => {
  const cases = [
    ['not JSON', 'The vector request could not be read.'],
    [JSON.stringify([1]), 'The vector request could not be read.'],
    [JSON.stringify({ operation: 'fly' }), 'The shared engine does not know this vector operation.'],
    [JSON.stringify({ operation: 'inspect', node: { kind: 'text' } }), 'This layer has no editable outline.'],
    [JSON.stringify({ operation: 'convert', node: { kind: 'rect', isGroup: true, width: 5, height: 5 } }), 'This layer has no editable outline.'],
    [JSON.stringify({ operation: 'inspect', node: { kind: 'path', path: 'M 0 0 X 5' } }), 'The path data of this layer could not be read.'],
    [JSON.stringify({ operation: 'inspect', node: { kind: 'rect', x: 1.7e308, width: 1.7e308, height: 5 } }), 'Invalid path coordinates.'],
    ['{"operation":"build","parts":[{"nodes":[{"x":1e400,"y":0}]}]}', 'Invalid path coordinates.'],
    [JSON.stringify({ operation: 'build', parts: 'none' }), 'The vector request could not be read.'],
    [JSON.stringify({ operation: 'nearest', node: { kind: 'rect', width: 5, height: 5 }, point: { x: 'a' } }), 'The point to measure from could not be read.'],
  ];
  for (const [text, message] of cases) {
    assert.throws(() => engine.callData('vectorBridge', text), (error) => error === message, text);
  }
  // Path data beyond what the path reader takes is refused, not written.
  const many = [{ closed: false, nodes: Array.from({ length: 20000 }, (_, i) => ({ x: i % 100, y: Math.floor(i / 100), out: { x: i % 100 + 0.5, y: 0 } })) }];
  assert.equal(refusal({ operation: 'build', shape: '', sides: 5, innerRatio: 0.5, parts: many }), 'The vector path is empty or too complex.');
  // The engine stays usable after a refusal.
  assert.equal(vector({ operation: 'inspect', node: { kind: 'rect', width: 5, height: 5 } }).parts.length, 1);
});

test('the one-pass path reader reads what the full reader reads, and leaves the rest to it', () => {
  const { extrusionFastTokens, extrusionSlowTokens, extrusionElementsOf } = engine.context;
  const same = (text) => {
    const fast = extrusionFastTokens(text);
    if (fast === null) return true;
    // JSON would hide a negative zero.
    const form = (elements) => JSON.stringify(elements, (_, v) => (Object.is(v, -0) ? '-0' : v));
    return form(extrusionElementsOf(fast)) === form(extrusionElementsOf(extrusionSlowTokens(text)));
  };
  const fixed = ['M 0 0 L 1 2', 'M1-2L3.5.5', ',M 0 0', 'M +.5 -0 Q 1. 2 3 4 Z', 'M 0 0 Z Z', 'M 0 0 M', 'L 0 0',
    'M 00012.500 0.000001234', 'M 1 2 C 1 2 3 4 5 6 Z L 7 8', 'M 100000.1 0', '12 M', 'M 0 0' + ' Z'.repeat(60000)];
  for (const text of fixed) assert.ok(same(text), text);
  assert.equal(extrusionFastTokens('M 0 0 L 1e3 2'), null);
  assert.equal(extrusionFastTokens('M 0 0,'), null);
  // Texts from the grammar's own characters, from a fixed seed.
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const alphabet = 'MLQCZ0123456789.-+eE ,\n';
  let read = 0;
  for (let k = 0; k < 20000; k++) {
    let text = 'M';
    for (let i = 0, n = 1 + Math.floor(random() * 24); i < n; i++) text += alphabet[Math.floor(random() * alphabet.length)];
    assert.ok(same(text), JSON.stringify(text));
    if (extrusionFastTokens(text) !== null && extrusionElementsOf(extrusionFastTokens(text)) !== null) read++;
  }
  assert.ok(read > 100, `${read} texts read`);
});
