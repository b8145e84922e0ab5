// Point edits of the engine's vector bridge, each checked by inspecting the node merged
// with the edit's reply, as the application does.
import test from 'node:test';
import assert from 'node:assert/strict';
import { engine, refusal, vector } from './vector-bridge.mjs';
const edit = (node, e) => vector({ operation: 'edit', node, edit: e });
const parts = (node) => vector({ operation: 'inspect', node }).parts;
const round6 = (v) => Math.round(v * 1e6) / 1e6 + 0;
// Subpaths as [closed, [x, y, in?, out?], ...] with rounded numbers, for tables.
const shape = (subpaths) => subpaths.map((s) => [s.closed, ...s.nodes.map((a) => {
  const out = [round6(a.x), round6(a.y)];
  if (a.in || a.out) out.push(a.in ? [round6(a.in.x), round6(a.in.y)] : null);
  if (a.out) out.push([round6(a.out.x), round6(a.out.y)]);
  return out;
})]);
const after = (node, e) => shape(parts({ ...node, ...edit(node, e) }));

const pathNode = (path, width, height) => ({ kind: 'path', path, x: 0, y: 0, width, height, pathWidth: width, pathHeight: height, fill: '#112233' });
const line = pathNode('M 0 0 L 10 0 L 20 0 L 30 10', 30, 10);
const square = pathNode('M 0 0 L 10 0 L 10 10 L 0 10 Z', 10, 10);
const twoLines = pathNode('M 0 0 L 10 0 M 20 0 L 30 0', 30, 1);
const curve = pathNode('M 0 0 C 0 30 30 30 30 0', 30, 30);
const at = (subpath, index) => ({ subpath, index });

test('translate moves the named anchors with their handles', () => {
  const cases = [
    [line, { anchors: [at(0, 1)], dx: 5, dy: -2 }, [[false, [0, 0], [15, -2], [20, 0], [30, 10]]]],
    [line, { anchors: [at(0, 3), at(0, 0)], dx: 1, dy: 1 }, [[false, [1, 1], [10, 0], [20, 0], [31, 11]]]],
    [curve, { anchors: [at(0, 0)], dx: 10, dy: 0 }, [[false, [10, 0, null, [10, 30]], [30, 0, [30, 30]]]]],
  ];
  for (const [node, e, expected] of cases) assert.deepEqual(after(node, { operation: 'translate', ...e }), expected, JSON.stringify(e));
  assert.equal(refusal({ operation: 'edit', node: line, edit: { operation: 'translate', anchors: [at(0, 1)], dx: 'a', dy: 0 } }), 'The new anchor position could not be read.');
});

test('round sets radii up to each anchor limit, answers the whole node and draws inside the sharp outline', () => {
  const cases = [
    [[at(0, 0)], 3, [3, 0, 0, 0]],
    [[at(0, 0), at(0, 2)], 50, [10, 0, 10, 0]],
    [[at(0, 1)], -4, [0, 0, 0, 0]],
  ];
  for (const [anchors, radius, radii] of cases) {
    const reply = edit(square, { operation: 'round', anchors, radius });
    assert.equal(reply.fill, '#112233', 'the whole node');
    const [subpath] = parts(reply);
    assert.deepEqual(subpath.nodes.map((a) => a.radius ?? 0), radii, `${radius}`);
    // The rounded outline lies inside the square and has anchors of its own.
    const drawn = engine.context.extrusionPathSubpaths(reply.path).flatMap((s) => s.points);
    for (const [x, y] of drawn) assert.ok(x >= -1e-9 && x <= 10 + 1e-9 && y >= -1e-9 && y <= 10 + 1e-9, `${x}, ${y}`);
    assert.equal(Boolean(subpath.displayNodes), radii.some((r) => r > 0));
  }
  // The ends of an open path take no radius.
  assert.deepEqual(parts(edit(line, { operation: 'round', anchors: [at(0, 0), at(0, 1)], radius: 2 }))[0].nodes.map((a) => a.radius ?? 0), [0, 0, 0, 0]);
  assert.deepEqual(parts(edit(line, { operation: 'round', anchors: [at(0, 2)], radius: 2 }))[0].nodes.map((a) => a.radius ?? 0), [0, 0, 2, 0]);
});

test('close and open change all subpaths, or those of the named anchors', () => {
  const closedFlags = (node, e) => parts({ ...node, ...edit(node, e) }).map((s) => s.closed);
  const cases = [
    [twoLines, { operation: 'close' }, [true, true]],
    [twoLines, { operation: 'close', anchors: [at(1, 0)] }, [false, true]],
    [square, { operation: 'open' }, [false]],
    [square, { operation: 'open', anchors: [at(0, 2)] }, [false]],
    [pathNode('M 0 0 L 5 5 M 9 9', 10, 10), { operation: 'close' }, [true, false]],
  ];
  for (const [node, e, expected] of cases) assert.deepEqual(closedFlags(node, e), expected, JSON.stringify(e));
});

test('split puts the new anchor at index + 1, on the segment', () => {
  const cases = [
    [line, { subpath: 0, index: 1, t: 0.5 }, 2, [15, 0]],
    [line, { subpath: 0, index: 0 }, 1, [5, 0]],
    [square, { subpath: 0, index: 3, t: 0.25 }, 4, [0, 7.5]],
    // The curve's point at t = 0.5: (0 + 3·0 + 3·30 + 30) / 8, (3·30 + 3·30) / 8.
    [curve, { subpath: 0, index: 0, t: 0.5 }, 1, [15, 22.5]],
  ];
  for (const [node, e, index, point] of cases) {
    const [subpath] = parts({ ...node, ...edit(node, { operation: 'split', ...e }) });
    assert.deepEqual([round6(subpath.nodes[index].x), round6(subpath.nodes[index].y)], point, JSON.stringify(e));
  }
  // Splitting a curve keeps its drawing: both halves meet the old curve's points.
  const [halves] = parts({ ...curve, ...edit(curve, { operation: 'split', subpath: 0, index: 0, t: 0.25 }) });
  assert.equal(halves.nodes.length, 3);
  assert.ok(halves.nodes[1].in && halves.nodes[1].out);
  assert.equal(refusal({ operation: 'edit', node: line, edit: { operation: 'split', subpath: 0, index: 3, t: 0.5 } }), 'This anchor starts no segment to split.');
  assert.equal(refusal({ operation: 'edit', node: line, edit: { operation: 'split', subpath: 0, index: 1, t: 2 } }), 'The place on the segment could not be read.');
});

test('extend adds after the last anchor or before the first', () => {
  const cases = [
    [{ subpath: 0, index: 3, x: 40, y: 10 }, [false, [0, 0], [10, 0], [20, 0], [30, 10], [40, 10]]],
    [{ subpath: 0, index: 0, x: -5, y: 5 }, [false, [-5, 5], [0, 0], [10, 0], [20, 0], [30, 10]]],
  ];
  for (const [e, expected] of cases) assert.deepEqual(after(line, { operation: 'extend', ...e }), [expected], JSON.stringify(e));
  assert.equal(refusal({ operation: 'edit', node: line, edit: { operation: 'extend', subpath: 0, index: 1, x: 1, y: 1 } }), 'Only an end anchor of an open path can be extended.');
  assert.equal(refusal({ operation: 'edit', node: square, edit: { operation: 'extend', subpath: 0, index: 0, x: 1, y: 1 } }), 'Only an end anchor of an open path can be extended.');
});

test('smooth gives collinear handles, corner takes them away', () => {
  // The corner at (10, 0) of the square: neighbours (0, 0) and (10, 10), sides of 10.
  const [smoothed] = parts({ ...square, ...edit(square, { operation: 'smooth', subpath: 0, index: 1 }) });
  const a = smoothed.nodes[1];
  const third = 10 / 3;
  const d = Math.SQRT1_2 * third;
  assert.deepEqual([a.in.x, a.in.y, a.out.x, a.out.y].map(round6), [10 - d, -d, 10 + d, d].map(round6));
  assert.equal(a.corner.smooth, true);
  // Handles that exist keep their lengths and turn into one line.
  const kinked = pathNode('M 0 0 C 0 0 10 -10 20 0 C 30 0 40 0 40 0', 40, 10);
  const [turned] = parts({ ...kinked, ...edit(kinked, { operation: 'smooth', subpath: 0, index: 1 }) });
  const b = turned.nodes[1];
  const cross = (b.in.x - b.x) * (b.out.y - b.y) - (b.in.y - b.y) * (b.out.x - b.x);
  assert.ok(Math.abs(cross) < 1e-9, 'collinear');
  assert.equal(round6(Math.hypot(b.in.x - 20, b.in.y)), round6(Math.hypot(10, 10)));
  assert.equal(round6(Math.hypot(b.out.x - 20, b.out.y)), 10);
  assert.deepEqual(after(curve, { operation: 'corner', anchors: [at(0, 0), at(0, 1)] }), [[false, [0, 0], [30, 0]]]);
});

test('break opens a closed subpath at the anchor and splits an open one in two', () => {
  const cases = [
    [square, [at(0, 2)], [[false, [10, 10], [0, 10], [0, 0], [10, 0], [10, 10]]]],
    [line, [at(0, 1)], [[false, [0, 0], [10, 0]], [false, [10, 0], [20, 0], [30, 10]]]],
    [line, [at(0, 1), at(0, 2)], [[false, [0, 0], [10, 0]], [false, [10, 0], [20, 0]], [false, [20, 0], [30, 10]]]],
  ];
  for (const [node, anchors, expected] of cases) assert.deepEqual(after(node, { operation: 'break', anchors }), expected, JSON.stringify(anchors));
  assert.equal(refusal({ operation: 'edit', node: line, edit: { operation: 'break', subpath: 0, index: 0 } }), 'Break the path at an anchor between two segments.');
});

test('join makes two open ends one subpath, or closes a subpath by its own ends', () => {
  const meeting = pathNode('M 0 0 L 10 0 M 20 5 L 10 0', 20, 5);
  const cases = [
    [twoLines, [at(0, 1), at(1, 0)], [[false, [0, 0], [10, 0], [20, 0], [30, 0]]]],
    [twoLines, [at(0, 0), at(1, 1)], [[false, [10, 0], [0, 0], [30, 0], [20, 0]]]],
    [line, [at(0, 0), at(0, 3)], [[true, [0, 0], [10, 0], [20, 0], [30, 10]]]],
    // Ends in one place become one anchor.
    [meeting, [at(0, 1), at(1, 1)], [[false, [0, 0], [10, 0], [20, 5]]]],
  ];
  for (const [node, anchors, expected] of cases) assert.deepEqual(after(node, { operation: 'join', anchors }), expected, JSON.stringify(anchors));
  for (const anchors of [[at(0, 1), at(0, 3)], [at(0, 0)]]) {
    assert.equal(refusal({ operation: 'edit', node: line, edit: { operation: 'join', anchors } }), 'Select two end anchors of open paths to join them.');
  }
});

test('reverse turns the direction of subpaths, and twice gives them back', () => {
  const mixed = pathNode('M 0 0 C 5 -5 10 -5 15 0 L 15 10 Z M 20 0 Q 25 10 30 0', 30, 10);
  const original = shape(parts(mixed));
  const once = { ...mixed, ...edit(mixed, { operation: 'reverse', anchors: [at(0, 0), at(1, 0)] }) };
  const reversed = shape(parts(once));
  assert.notDeepEqual(reversed, original);
  assert.deepEqual(reversed[1].slice(1).map((a) => a.slice(0, 2)), original[1].slice(1).map((a) => a.slice(0, 2)).reverse());
  const twice = { ...once, ...edit(once, { operation: 'reverse', anchors: [at(0, 0), at(1, 0)] }) };
  assert.deepEqual(shape(parts(twice)), original);
});

test('delete joins the neighbours, drops one-anchor subpaths and refuses to leave nothing', () => {
  assert.deepEqual(after(line, { operation: 'delete', subpath: 0, index: 1 }), [[false, [0, 0], [20, 0], [30, 10]]]);
  assert.deepEqual(after(twoLines, { operation: 'delete', subpath: 1, index: 0 }), [[false, [0, 0], [10, 0]]]);
  let node = line;
  for (const count of [3, 2]) {
    node = { ...node, ...edit(node, { operation: 'delete', subpath: 0, index: 0 }) };
    assert.equal(parts(node)[0].nodes.length, count);
  }
  assert.equal(refusal({ operation: 'edit', node, edit: { operation: 'delete', subpath: 0, index: 0 } }), 'A path keeps at least two anchors: delete the layer instead.');
});

test('editing a rectangle or an ellipse turns it into a path in the same reply', () => {
  const rect = { kind: 'rect', x: 0, y: 0, width: 20, height: 10, radius: 3 };
  const reply = edit(rect, { operation: 'translate', anchors: [at(0, 2)], dx: 5, dy: 5 });
  assert.equal(reply.kind, 'path');
  assert.equal(reply.radius, 0);
  const [subpath] = parts({ ...rect, ...reply });
  assert.deepEqual(subpath.nodes.map((a) => [a.x, a.y, a.radius ?? 0]), [[0, 0, 3], [20, 0, 3], [25, 15, 3], [0, 10, 3]]);
  const ellipse = { kind: 'ellipse', x: 0, y: 0, width: 20, height: 10 };
  assert.equal(edit(ellipse, { operation: 'corner', subpath: 0, index: 0 }).kind, 'path');
});

test('edits that name nothing or no known operation are refused with a sentence', () => {
  const cases = [
    [{ operation: 'fold' }, 'The shared engine does not know this path edit.'],
    [{ operation: 'smooth', anchors: [at(4, 0), at(0, 99)] }, 'The anchors to edit are no longer part of this path.'],
    [{ operation: 'delete' }, 'The anchors to edit are no longer part of this path.'],
    [{ operation: 'round', anchors: [at(0, 1)] }, 'The corner radius could not be read.'],
  ];
  for (const [e, message] of cases) assert.equal(refusal({ operation: 'edit', node: line, edit: e }), message, JSON.stringify(e));
  assert.equal(refusal({ operation: 'edit', node: line, edit: 'smooth' }), 'The vector request could not be read.');
});
