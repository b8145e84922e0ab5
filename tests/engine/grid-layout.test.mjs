import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const layout = (items, options) => engine.context.gridLayout(items, options);
const order = (items) => engine.context.gridReadingOrder(items);
// Results cross from another context: compare them as JSON values.
const plain = (value) => JSON.parse(JSON.stringify(value));
const refusal = (run) => {
  try {
    run();
  } catch (error) {
    return error;
  }
  return null;
};
const items = (count) => Array.from({ length: count }, (_, i) => ({ id: `i${i}`, x: 0, y: 0 }));
const frames = (reply) => reply.cells.map(({ x, y, width, height }) => [x, y, width, height]);

test('place mode cuts the rectangle into equal cells, row by row', () => {
  const cases = [
    { label: 'one cell', n: 1, columns: 1, gaps: [0, 0], size: [10, 20, 100, 50], frames: [[10, 20, 100, 50]] },
    {
      label: 'three in two columns leave the last row short',
      n: 3, columns: 2, gaps: [10, 20], size: [0, 0, 210, 120],
      frames: [[0, 0, 100, 50], [110, 0, 100, 50], [0, 70, 100, 50]],
    },
    {
      label: 'more columns than items keep their width',
      n: 2, columns: 4, gaps: [0, 0], size: [0, 0, 400, 100],
      frames: [[0, 0, 100, 100], [100, 0, 100, 100]],
    },
    {
      label: 'negative gaps overlap cells that still have room',
      n: 2, columns: 2, gaps: [-10, 0], size: [5, 5, 90, 40],
      frames: [[5, 5, 50, 40], [45, 5, 50, 40]],
    },
    {
      label: 'one column stacks',
      n: 3, columns: 1, gaps: [7, 5], size: [0, 0, 30, 100],
      frames: [[0, 0, 30, 30], [0, 35, 30, 30], [0, 70, 30, 30]],
    },
  ];
  for (const c of cases) {
    const [x, y, width, height] = c.size;
    const reply = plain(layout(items(c.n), { mode: 'place', columns: c.columns, gapX: c.gaps[0], gapY: c.gaps[1], x, y, width, height }));
    assert.deepEqual(frames(reply), c.frames, c.label);
    assert.deepEqual(reply.cells.map((cell) => cell.id), items(c.n).map((item) => item.id), c.label);
    assert.deepEqual([reply.x, reply.y, reply.width, reply.height], c.size, c.label);
  }
});

test('an arrangement keeps item sizes in slots of the widest column and tallest row', () => {
  const cases = [
    {
      label: 'two by two of mixed sizes from the smallest corner',
      items: [[50, 40, 30, 10], [200, 10, 60, 20], [20, 300, 10, 50], [90, 90, 40, 5]],
      columns: 2, gaps: [10, 5],
      cells: [[20, 10, 30, 10], [60, 10, 60, 20], [20, 35, 10, 50], [60, 35, 40, 5]],
      grid: [20, 10, 100, 75],
    },
    {
      label: 'one row',
      items: [[0, 0, 10, 10], [100, 100, 20, 30], [5, 5, 5, 5]],
      columns: 3, gaps: [2, 2],
      cells: [[0, 0, 10, 10], [12, 0, 20, 30], [34, 0, 5, 5]],
      grid: [0, 0, 39, 30],
    },
    {
      label: 'columns beyond the item count add nothing',
      items: [[10, 10, 10, 10], [0, 0, 20, 20]],
      columns: 9, gaps: [4, 4],
      cells: [[0, 0, 10, 10], [14, 0, 20, 20]],
      grid: [0, 0, 34, 20],
    },
    { label: 'no items', items: [], columns: 2, gaps: [4, 4], cells: [], grid: [0, 0, 0, 0] },
  ];
  for (const c of cases) {
    const list = c.items.map(([x, y, width, height], i) => ({ id: `u${i}`, x, y, width, height }));
    const reply = plain(layout(list, { columns: c.columns, gapX: c.gaps[0], gapY: c.gaps[1] }));
    assert.deepEqual(frames(reply), c.cells, c.label);
    assert.deepEqual(reply.cells.map((cell) => cell.id), list.map((item) => item.id), c.label);
    assert.deepEqual([reply.x, reply.y, reply.width, reply.height], c.grid, c.label);
  }
});

test('unusable settings are refused with one sentence', () => {
  const place = { mode: 'place', columns: 2, gapX: 0, gapY: 0, x: 0, y: 0, width: 100, height: 100 };
  const room = 'Choose a grid size and gaps that leave room for every cell.';
  const columns = 'Choose a whole number of columns of at least 1.';
  const finite = 'Enter finite numbers for the grid.';
  const cases = [
    ['no columns', items(2), { ...place, columns: undefined }, columns],
    ['zero columns', items(2), { ...place, columns: 0 }, columns],
    ['fractional columns', items(2), { ...place, columns: 1.5 }, columns],
    ['columns as text', items(2), { ...place, columns: '2' }, columns],
    ['an arrangement with negative columns', items(2), { columns: -1 }, columns],
    ['an infinite width', items(2), { ...place, width: Infinity }, finite],
    ['a gap that is no number', items(2), { ...place, gapX: null }, finite],
    ['a NaN gap in an arrangement', items(2), { columns: 2, gapY: NaN }, finite],
    ['an item x that is no number', [{ id: 'a', x: 'left' }], { columns: 1 }, finite],
    ['a zero width', items(2), { ...place, width: 0 }, room],
    ['a negative height', items(2), { ...place, height: -40 }, room],
    ['gaps wider than the grid', items(2), { ...place, gapX: 100 }, room],
    ['gaps that overflow to infinity', items(4), { ...place, columns: 4, gapX: -1.7e308, width: 1.7e308 }, finite],
    ['an arrangement folded onto itself', [{ id: 'a', width: 10, height: 10 }, { id: 'b', width: 10, height: 10 }], { columns: 2, gapX: -30 }, room],
    ['a negative item size', [{ id: 'a', width: -1, height: 5 }], { columns: 1 }, 'Every item of a grid needs a width and height of at least zero.'],
    ['items that are no list', { length: 2 }, place, 'The grid has no items to lay out.'],
    ['more than 10,000 items', items(10001), place, 'A grid holds at most 10,000 items.'],
  ];
  for (const [label, list, options, message] of cases) {
    assert.equal(refusal(() => layout(list, options)), message, label);
  }
  assert.equal(plain(layout(items(10000), { ...place, columns: 100 })).cells.length, 10000);
  assert.equal(refusal(() => order(items(10001))), 'A grid holds at most 10,000 items.');
  assert.equal(refusal(() => order([{ id: 'a', y: null }])), finite);
});

test('reading order runs rows top to bottom and each row left to right', () => {
  const box = (id, x, y, width, height) => ({ id, x, y, width, height });
  const cases = [
    {
      label: 'two rows of unsorted items',
      items: [box('d', 100, 100, 10, 10), box('a', 0, 0, 10, 10), box('c', 0, 100, 10, 10), box('b', 100, 2, 10, 10)],
      order: ['a', 'b', 'c', 'd'],
    },
    {
      label: 'an overlap of exactly half the smaller height joins the row',
      items: [box('low', 0, 5, 10, 10), box('high', 50, 0, 10, 10)],
      order: ['low', 'high'],
    },
    {
      label: 'an overlap just under half starts a new row',
      items: [box('low', 0, 5.01, 10, 10), box('high', 50, 0, 10, 10)],
      order: ['high', 'low'],
    },
    {
      label: 'half the smaller height: a small item beside a tall one',
      items: [box('small', 0, 90, 10, 20), box('tall', 50, 0, 10, 100)],
      order: ['small', 'tall'],
    },
    {
      label: 'stacked items of one column',
      items: [box('3', 0, 40, 10, 10), box('1', 0, 0, 10, 10), box('2', 0, 20, 10, 10)],
      order: ['1', '2', '3'],
    },
    {
      label: 'ties in position go by id',
      items: [box('b', 0, 0, 10, 10), box('c', 0, 0, 10, 10), box('a', 0, 0, 10, 10)],
      order: ['a', 'b', 'c'],
    },
    { label: 'nothing', items: [], order: [] },
  ];
  for (const c of cases) {
    const reply = order(c.items);
    assert.deepEqual([...reply].map((item) => item.id), c.order, c.label);
    // The same objects, not copies: their values stay as they were.
    for (const item of reply) assert.ok(c.items.includes(item), c.label);
  }
});
