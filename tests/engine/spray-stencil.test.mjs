// The engine's "sprayStencil": the outlines in page units that a spray stroke is confined to.
import test from 'node:test';
import assert from 'node:assert/strict';
import { refusal, vector } from './vector-bridge.mjs';

// The anchors of path data as the engine's own reader gives them back: a path node whose box
// is its path box reads in the path's own units.
const anchorsOf = (path) =>
  vector({
    operation: 'inspect',
    node: { kind: 'path', path, x: 0, y: 0, width: 1, height: 1, pathWidth: 1, pathHeight: 1 },
  }).parts;

const near = (actual, expected, label) => {
  if (!(Math.abs(actual - expected) <= 1e-9)) assert.fail(`${label}: ${actual} is not ${expected}`);
};

const bounds = (parts) => {
  const xs = [];
  const ys = [];
  for (const s of parts) {
    for (const a of s.nodes) {
      xs.push(a.x);
      ys.push(a.y);
    }
  }
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
};

// Each entry: its rule, the bounds of its anchors [left, top, right, bottom] and the anchor
// count of each subpath (all closed unless `open`).
const entry = (rule, bounds, anchors, open = false) => ({ rule, bounds, anchors, open });
const cases = [
  {
    name: 'a rectangle turned 90 degrees about its centre',
    shapes: [{ kind: 'rect', x: 100, y: 50, width: 40, height: 20, rotation: 90 }],
    // The centre (120, 60) stays; the 40 x 20 box becomes 20 x 40.
    entries: [entry('evenodd', [110, 40, 130, 80], [4])],
  },
  {
    name: 'an ellipse',
    shapes: [{ kind: 'ellipse', x: 10, y: 20, width: 60, height: 30 }],
    entries: [entry('evenodd', [10, 20, 70, 50], [4])],
  },
  {
    name: 'an even-odd path scaled into its box',
    shapes: [
      {
        kind: 'path',
        x: 5,
        y: 5,
        width: 20,
        height: 20,
        pathWidth: 10,
        pathHeight: 10,
        fillRule: 'evenodd',
        path: 'M 0 0 L 10 0 L 10 10 L 0 10 Z M 2 2 L 8 2 L 8 8 L 2 8 Z',
      },
    ],
    entries: [entry('evenodd', [5, 5, 25, 25], [4, 4])],
  },
  {
    name: 'a non-zero path and a brush stroke',
    shapes: [
      { kind: 'path', x: 0, y: 0, width: 10, height: 10, fillRule: 'nonzero', path: 'M 0 0 L 10 0 L 10 10 Z' },
      { kind: 'path', x: 0, y: 0, width: 10, height: 10, brushSamples: '[{}]', path: 'M 0 0 L 10 10' },
    ],
    entries: [entry('nonzero', [0, 0, 10, 10], [3]), entry('nonzero', [0, 0, 10, 10], [2], true)],
  },
  {
    name: 'a rounded rectangle',
    shapes: [{ kind: 'rect', x: 0, y: 0, width: 100, height: 50, radius: 10 }],
    // Each corner becomes an arc between two anchors.
    entries: [entry('evenodd', [0, 0, 100, 50], [8])],
  },
  {
    name: 'an image and a frame by their boxes',
    shapes: [
      { kind: 'image', x: 1, y: 2, width: 3, height: 4 },
      { kind: 'rect', isFrame: true, x: 10, y: 10, width: 5, height: 5 },
    ],
    entries: [entry('evenodd', [1, 2, 4, 6], [4]), entry('evenodd', [10, 10, 15, 15], [4])],
  },
  { name: 'a hidden shape', shapes: [{ kind: 'rect', hidden: true, width: 10, height: 10 }], entries: [] },
  { name: 'a deleted shape', shapes: [{ kind: 'ellipse', deleted: true, width: 10, height: 10 }], entries: [] },
  { name: 'a text', shapes: [{ kind: 'text', text: 'Hi', width: 10, height: 10 }], entries: [] },
  { name: 'a group', shapes: [{ kind: 'rect', isGroup: true, width: 10, height: 10 }], entries: [] },
  { name: 'unreadable path data', shapes: [{ kind: 'path', path: 'M 0 zz', width: 10, height: 10 }], entries: [] },
  { name: 'no shapes', shapes: [], entries: [] },
];

test('sprayStencil answers one placed outline per visible shape that has one', () => {
  for (const c of cases) {
    const reply = vector({ operation: 'sprayStencil', shapes: c.shapes });
    assert.equal(reply.paths.length, c.entries.length, c.name);
    reply.paths.forEach((answered, i) => {
      const expected = c.entries[i];
      assert.deepEqual(Object.keys(answered).sort(), ['path', 'rule'], c.name);
      assert.equal(answered.rule, expected.rule, `${c.name}: rule`);
      const parts = anchorsOf(answered.path);
      assert.deepEqual(
        parts.map((s) => s.nodes.length),
        expected.anchors,
        `${c.name}: anchors`,
      );
      assert.ok(
        parts.every((s) => s.closed === !expected.open),
        `${c.name}: closed`,
      );
      bounds(parts).forEach((v, k) => near(v, expected.bounds[k], `${c.name}: bounds ${k}`));
    });
  }
});

test('sprayStencil reads at most 256 shapes', () => {
  const shapes = Array.from({ length: 300 }, (_, i) => ({ kind: 'rect', x: i, y: 0, width: 1, height: 1 }));
  assert.equal(vector({ operation: 'sprayStencil', shapes }).paths.length, 256);
});

test('sprayStencil refuses shapes that are not a list, and outlines the application cannot read', () => {
  for (const shapes of ['rect', 3, { kind: 'rect' }, null, undefined]) {
    assert.equal(refusal({ operation: 'sprayStencil', shapes }), 'The vector request could not be read.');
  }
  // Beyond what the application reads back: refused, not stored to be lost later.
  const far = [{ kind: 'rect', x: 99990, y: 0, width: 20, height: 20 }];
  assert.equal(refusal({ operation: 'sprayStencil', shapes: far }), 'Invalid path coordinates.');
});
