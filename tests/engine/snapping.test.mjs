import fs from 'node:fs';
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const call = (name, request) => JSON.parse(engine.callData(name, JSON.stringify(request)));
const begin = (document, ids, page = 'p') => call('nativeSnapBegin', { document, page, ids });
const move = (dx, dy, options = {}) => call('nativeSnapUpdate', { type: 'move', dx, dy, zoom: 1, constrain: false, duplicate: false, disabled: false, ...options });
const resize = (node, handle, dx, dy, options = {}) =>
  call('nativeSnapUpdate', { type: 'resize', node, handle, dx, dy, zoom: 1, proportional: false, center: false, disabled: false, ...options });
const near = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1e-9, `${label}: ${actual} is not ${expected}`);
const nearBox = (values, [x, y, width, height], label) => {
  near(values.x, x, `${label} x`);
  near(values.y, y, `${label} y`);
  near(values.width, width, `${label} width`);
  near(values.height, height, `${label} height`);
};
const hasGuide = (guides, axis, value, kind) => guides.some((g) => g.axis === axis && Math.abs(g.value - value) < 1e-9 && g.kind === kind);

// The plain handle geometry: one case table shared with the canvas's own resize tests.
const resizeCases = JSON.parse(fs.readFileSync(new URL('../data/selection-resize-cases.json', import.meta.url), 'utf8'));

test('a resize without snapping gives the handle geometry', () => {
  for (const { label, node, handle, dx, dy, proportional, center, box } of resizeCases) {
    const reply = resize(node, handle, dx, dy, { proportional, center, disabled: true });
    nearBox(reply.values, box, label);
    assert.deepEqual(reply.guides, [], label);
  }
});

test('a resized text becomes a paragraph and scales its typography only proportionally from the centre', () => {
  const node = {
    kind: 'text', x: 0, y: 0, width: 100, height: 40, spacing: 2, textColumns: 2, textInsetTop: 3,
    textRuns: JSON.stringify([{ start: 0, length: 2, style: { weight: 700, size: 12 } }]),
  };
  const plain = resize(node, 'e', 50, 0, { disabled: true }).values;
  assert.equal(plain.textLayout, 'paragraph');
  assert.ok(!('size' in plain) && !('textRuns' in plain));

  const scaled = resize(node, 'e', 50, 0, { proportional: true, center: true, disabled: true }).values;
  assert.equal(scaled.size, 64); // 32 for a text without "size", times 2
  assert.equal(scaled.spacing, 4);
  assert.equal(scaled.textInsetTop, 6);
  assert.equal(scaled.textColumnGap, 24);
  assert.equal(scaled.textRuns, '[{"length":2,"start":0,"style":{"size":24,"weight":700}}]');

  const columns = resize({ ...node, textColumnMode: 'width', textColumns: 1 }, 'e', 50, 0, { proportional: true, center: true, disabled: true }).values;
  assert.equal(columns.textColumnWidth, 320);
  assert.equal(columns.textColumnGap, 24);

  const wordsOnly = { kind: 'text', width: 100, height: 40, textRuns: '[{"style":{"font":"A"}}]' };
  assert.ok(!('textRuns' in resize(wordsOnly, 'e', 50, 0, { proportional: true, center: true, disabled: true }).values));
  const notRuns = { kind: 'text', width: 100, height: 40, textRuns: '{"style":{"size":3}}' };
  assert.ok(!('textRuns' in resize(notRuns, 'e', 50, 0, { proportional: true, center: true, disabled: true }).values));
});

// A 500 × 400 page with two layers; "m" is dragged.
const page = {
  p: { kind: 'page', width: 500, height: 400 },
  a: { kind: 'rect', page: 'p', x: 200, y: 100, width: 50, height: 50 },
  b: { kind: 'ellipse', page: 'p', x: 320, y: 260, width: 40, height: 20 },
  m: { kind: 'rect', page: 'p', x: 20, y: 20, width: 30, height: 30 },
};

test('a move snaps edges and centres to layers and the page within a few view points', () => {
  begin(page, ['m']);
  const cases = [
    // label, dx, dy, options, expected dx, dy
    ['right edge onto a left edge', 147, 7, {}, 150, 7],
    ['left edge onto a right edge', 233, 7, {}, 230, 7],
    ['centre onto a centre', 187, 7, {}, 190, 7],
    ['top onto the page top, bottom onto the page bottom', 7, 346, {}, 7, 350],
    ['page centre', 213, 7, {}, 215, 7],
    ['beyond the tolerance nothing moves', 141, 7, {}, 141, 7],
    ['at zoom 4 the tolerance shrinks to 1.5 units', 147, 7, { zoom: 4 }, 147, 7],
    ['at zoom 0.5 it grows to 12 units', 140, 7, { zoom: 0.5 }, 150, 7],
    ['snapping switched off', 147, 7, { disabled: true }, 147, 7],
  ];
  for (const [label, dx, dy, options, ex, ey] of cases) {
    const reply = move(dx, dy, options);
    near(reply.dx, ex, `${label} dx`);
    near(reply.dy, ey, `${label} dy`);
  }
  const snapped = move(147, 7);
  assert.ok(hasGuide(snapped.guides, 'x', 200, 'edge'));
  const guide = snapped.guides.find((g) => g.axis === 'x' && g.value === 200);
  assert.deepEqual([guide.start, guide.end], [27, 150]); // the moved box and the layer, top to bottom
  assert.deepEqual(move(147, 7, { disabled: true }).guides, []);
});

test('Shift keeps the axis that moved further, a tie keeps the horizontal, and only the free axis snaps', () => {
  begin(page, ['m']);
  const cases = [
    [147, 30, 150, 0],
    [30, 78, 0, 80], // top at 98 goes to 100, the top of "a"
    [40, 40, 40, 0],
    [-3, -60, 0, -60],
  ];
  for (const [dx, dy, ex, ey] of cases) {
    const reply = move(dx, dy, { constrain: true });
    near(reply.dx, ex, `${dx},${dy} dx`);
    near(reply.dy, ey, `${dx},${dy} dy`);
  }
});

test('hidden, deleted and moving layers are no candidates, nor layers of other pages', () => {
  const document = {
    ...page,
    frame: { kind: 'rect', page: 'p', x: 100, y: 300, width: 60, height: 60, hidden: true },
    inFrame: { kind: 'rect', page: 'p', x: 402, y: 0, width: 10, height: 10, parentFrame: 'frame' },
    gone: { kind: 'rect', page: 'p', x: 404, y: 0, width: 10, height: 10, deleted: true },
    child: { kind: 'rect', page: 'p', x: 406, y: 0, width: 10, height: 10, parentFrame: 'm' },
    member: { kind: 'rect', page: 'p', x: 408, y: 0, width: 10, height: 10, componentOwner: 'm' },
    elsewhere: { kind: 'rect', page: 'q', x: 410, y: 0, width: 10, height: 10 },
    shade: { kind: 'adjustment', page: 'p', x: 412, y: 0, width: 10, height: 10 },
  };
  begin(document, ['m']);
  // The left edge of "m" comes to 400..420: nothing there to snap to but the page edge at 500.
  for (const dx of [383, 385, 387, 389, 391, 393]) near(move(dx, 100).dx, dx, `dx ${dx}`);
});

test('a duplicating move also snaps to the originals left in place', () => {
  const document = { p: page.p, m: page.m };
  begin(document, ['m']);
  near(move(3, 80).dx, 3, 'moving alone');
  const reply = move(3, 80, { duplicate: true });
  near(reply.dx, 0, 'copy in line with its original');
  assert.ok(hasGuide(reply.guides, 'x', 20, 'edge'));
});

test('gap snapping repeats the neighbours\' spacing or centres between them', () => {
  // Three in a row 40 apart; "m" (30 wide) is dragged along the same row.
  const document = {
    p: { kind: 'page', width: 2000, height: 1000 },
    r1: { kind: 'rect', page: 'p', x: 100, y: 500, width: 30, height: 30 },
    r2: { kind: 'rect', page: 'p', x: 170, y: 500, width: 30, height: 30 },
    r3: { kind: 'rect', page: 'p', x: 400, y: 490, width: 30, height: 50 },
    m: { kind: 'rect', page: 'p', x: 0, y: 0, width: 30, height: 30 },
  };
  begin(document, ['m']);
  // After r2 at the same 40 gap: left edge 240.
  let reply = move(243, 503);
  near(reply.dx, 240, 'repeated gap');
  const gaps = reply.guides.filter((g) => g.kind === 'gap');
  assert.deepEqual(gaps.map((g) => [g.axis, g.start, g.end, g.distance]), [['y', 130, 170, 40], ['y', 200, 240, 40]]);
  // Centred between r2 (ends 200) and r3 (starts 400): left edge 285, gaps of 85.
  reply = move(288, 503);
  near(reply.dx, 285, 'centred');
  assert.deepEqual(reply.guides.filter((g) => g.kind === 'gap').map((g) => g.distance), [85, 85]);
  // Outside the row no gap applies.
  near(move(243, 700).dx, 243, 'other row');
});

test('a resize snaps the dragged side and leaves the fixed side alone', () => {
  begin(page, ['m']);
  const node = page.m; // 20..50 on both axes
  const cases = [
    ['e onto the left of a', 'e', 147, 0, {}, [20, 20, 180, 30]],
    ['w onto the page edge', 'w', -17, 0, {}, [0, 20, 50, 30]],
    ['s onto the top of a', 's', 0, 47, {}, [20, 20, 30, 80]],
    ['se proportional onto the left of a: one factor', 'se', 147, 0, { proportional: true }, [20, 20, 180, 180]],
    ['e from the centre onto the page edge on the other side', 'e', 17, 0, { center: true }, [0, 20, 70, 30]],
  ];
  for (const [label, handle, dx, dy, options, expected] of cases) nearBox(resize(node, handle, dx, dy, options).values, expected, label);
  // A turned node resizes freely.
  near(resize({ ...node, rotation: 1 }, 'e', 147, 0).values.width, 30 + 147 * Math.cos(Math.PI / 180), 'turned');
  const reply = resize(node, 'e', 147, 0);
  assert.ok(hasGuide(reply.guides, 'x', 200, 'edge'));
  assert.ok(!hasGuide(reply.guides, 'x', 20, 'edge')); // the fixed side is no news
  assert.equal(resize({ ...node, kind: 'text' }, 'e', 147, 0).values.textLayout, 'paragraph');
});

test('page snapping lines a page up with the others in canvas units', () => {
  const layout = {
    a: { x: 0, y: 0, width: 600, height: 800 },
    b: { x: 720, y: 0, width: 600, height: 800 },
    moving: { x: 0, y: 1000, width: 600, height: 800 },
  };
  call('nativePageSnapBegin', { layout, id: 'moving' });
  const step = (dx, dy, options = {}) => call('nativePageSnapUpdate', { dx, dy, zoom: 1, constrain: false, duplicate: false, disabled: false, ...options });
  let reply = step(723, -996);
  assert.deepEqual([reply.dx, reply.dy], [720, -1000]);
  assert.ok(hasGuide(reply.guides, 'x', 720, 'edge'));
  assert.ok(hasGuide(reply.guides, 'y', 0, 'edge'));
  reply = step(1443, -998);
  assert.deepEqual([reply.dx, reply.dy], [1440, -1000]); // the gap of 120 repeated
  assert.ok(reply.guides.some((g) => g.kind === 'gap' && g.distance === 120));
  // Shift: a tie keeps the vertical part.
  reply = step(50, 50, { constrain: true });
  assert.deepEqual([reply.dx, reply.dy], [0, 50]);
  // A duplicate leaves the page in place, so its own frame is a candidate.
  assert.deepEqual([step(3, 2).dy, step(3, 2, { duplicate: true }).dy], [2, 0]);
  assert.deepEqual(step(723, -996, { disabled: true }), { dx: 723, dy: -996, guides: [] });
});

test('steps without an open session and unreadable requests', () => {
  const fresh = loadEngine();
  const raw = (name, request) => JSON.parse(fresh.callData(name, JSON.stringify(request)));
  assert.deepEqual(raw('nativeSnapUpdate', { type: 'move', dx: 5, dy: 9, zoom: 1, constrain: true }), { dx: 0, dy: 9, guides: [] });
  assert.deepEqual(raw('nativePageSnapUpdate', { dx: 5, dy: 2, zoom: 1 }), { dx: 5, dy: 2, guides: [] });
  near(raw('nativeSnapUpdate', { type: 'resize', node: { width: 10, height: 10 }, handle: 'se', dx: 5, dy: 0, zoom: 1 }).values.width, 15, 'resize');
  const refusals = [
    ['nativeSnapBegin', 'not json', 'The snapping could not be prepared.'],
    ['nativeSnapBegin', '{"page":"p"}', 'The snapping could not be prepared.'],
    ['nativePageSnapBegin', '[]', 'The page snapping could not be prepared.'],
    ['nativeSnapUpdate', '{"type":"spin"}', 'The snapping request could not be read.'],
    ['nativeSnapUpdate', '{"type":"resize","node":{},"handle":"middle"}', 'The resize could not be read.'],
  ];
  for (const [name, text, message] of refusals) assert.throws(() => fresh.callData(name, text), (e) => e === message, name);
});

test('a page of 10,000 layers snaps to the right lines', () => {
  // A 100 × 100 grid of 10 × 10 squares, 20 apart: edges at 20i and 20i + 10,
  // centres at 20i + 5, gaps of 10. A selection of 100 squares at the top left moves.
  const document = { p: { kind: 'page', width: 2000, height: 2000 } };
  const ids = [];
  for (let row = 0; row < 100; row++) {
    for (let column = 0; column < 100; column++) {
      const id = `n${row}-${column}`;
      document[id] = { kind: 'rect', page: 'p', x: 20 * column, y: 20 * row, width: 10, height: 10 };
      if (row < 10 && column < 10) ids.push(id);
    }
  }
  assert.equal(begin(document, ids).targets, 9900);
  // The selection spans 0..190; moved by 742 its edges are at 742, 837 and 932,
  // each 2 past a line of the grid; likewise vertically with 1022.
  const reply = move(742, 1022);
  near(reply.dx, 740, 'dx');
  near(reply.dy, 1020, 'dy');
  // The guide runs along the whole grid column and the moved box.
  const column = reply.guides.find((g) => g.axis === 'x' && g.value === 740);
  assert.deepEqual([column.start, column.end], [0, 1990]);
  // Lines lie every 5 units: at zoom 4 (1.5 units of reach) a box 2.5 from each
  // stays where it is.
  const free = move(737.5, 1017.5, { zoom: 4 });
  near(free.dx, 737.5, 'free dx');
  assert.equal(free.guides.length, 0);
  // Resizing one grid square by its e handle lands on the next column's left edge.
  nearBox(resize(document['n50-50'], 'e', 8, 0).values, [1000, 1000, 20, 10], 'resize in the grid');
});

test('margins and ruler guides of the page are lines to snap to, the grid is not', () => {
  // Stands in for the layout guide module: margins 40 in from the left and top, one
  // ruler guide at x 300, grid lines every 5 units.
  const guides = `function nativeLayoutGuides(width, height, raw) {
    const settings = JSON.parse(raw);
    const grid = [];
    for (let x = 0; x <= width; x += 5) grid.push([x, 0, x, height]);
    return JSON.stringify({ settings, lines: {
      grid,
      margins: [[settings.left, 0, settings.left, height], [0, settings.top, width, settings.top], [1, 2, 3]],
      guides: [[300, 0, 300, height]],
    } });
  }`;
  const withGuides = loadEngine({ sources: { 'design.js': guides } });
  const document = {
    p: { kind: 'page', width: 500, height: 400, layoutGuides: JSON.stringify({ margins: true, left: 40, top: 40 }) },
    m: { kind: 'rect', page: 'p', x: 100, y: 100, width: 30, height: 30 },
  };
  const raw = (name, request) => JSON.parse(withGuides.callData(name, JSON.stringify(request)));
  raw('nativeSnapBegin', { document, page: 'p', ids: ['m'] });
  const step = (dx, dy) => raw('nativeSnapUpdate', { type: 'move', dx, dy, zoom: 1 });
  let reply = step(-57, -58);
  assert.deepEqual([reply.dx, reply.dy], [-60, -60]);
  assert.ok(hasGuide(reply.guides, 'x', 40, 'edge') && hasGuide(reply.guides, 'y', 40, 'edge'));
  near(step(197, 33).dx, 200, 'ruler guide');
  near(step(13, 33).dx, 13, 'grid lines are not snapped to');
});

test('a session can read the engine\'s own document, with the nodes that differ sent along', () => {
  const table = {
    p: { kind: 'page', width: 500, height: 400 },
    a: { kind: 'rect', page: 'p', x: 0, y: 0, width: 50, height: 50 },
    b: { kind: 'rect', page: 'p', x: 300, y: 0, width: 50, height: 50 },
    m: { kind: 'rect', page: 'p', x: 100, y: 200, width: 30, height: 30 },
  };
  const own = loadEngine({ document: JSON.stringify({ format: 'brevant-prototype', version: 1, document: table }) });
  const raw = (name, request) => JSON.parse(own.callData(name, JSON.stringify(request)));
  const step = (dx, dy) => raw('nativeSnapUpdate', { type: 'move', dx, dy, zoom: 1 });

  assert.deepEqual(raw('nativeSnapBegin', { engineDocument: true, page: 'p', ids: ['m'] }), { targets: 2 });
  const fromEngine = step(198, -197);
  raw('nativeSnapBegin', { document: table, page: 'p', ids: ['m'] });
  assert.deepEqual(step(198, -197), fromEngine, 'the same session as with the table sent in');
  near(fromEngine.dx, 200, 'snapped to b\'s left edge');

  // A node that differs in the application's snapshot counts as sent.
  raw('nativeSnapBegin', { engineDocument: true, overrides: { b: { ...table.b, x: 260 } }, page: 'p', ids: ['m'] });
  near(step(158, -197).dx, 160, 'snapped to the overridden edge');
  assert.deepEqual(JSON.parse(own.callData('nativeRead')).document.b, table.b, 'the engine\'s node is untouched');
});
