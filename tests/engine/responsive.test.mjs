// Responsive layout: constraints of free containers, stacks and grids, the live
// re-layout of preview values and the "set" and "constraint" actions.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const open = (document) =>
  loadEngine({ document: JSON.stringify({ document, format: 'brevant-prototype', version: 1 }) });
const plain = (value) => JSON.parse(JSON.stringify(value));
const project = { kind: 'project', responsiveEnabled: true };

// The geometry of every layer after the preview, as [x, y, width, height].
function laidOut(document, values) {
  const engine = open(document);
  const entries = plain(engine.context.nativeResponsivePreview(values));
  const boxes = {};
  for (const [id, node] of Object.entries(document)) {
    if (node.kind !== 'page' && node.kind !== 'project')
      boxes[id] = [node.x ?? 0, node.y ?? 0, node.width ?? 0, node.height ?? 0];
  }
  const index = { x: 0, y: 1, width: 2, height: 3 };
  for (const entry of entries) boxes[entry.id][index[entry.key]] = entry.value;
  return { boxes, entries, engine };
}

const near = (actual, expected, what) => {
  assert.equal(actual.length, expected.length, what);
  actual.forEach((value, i) =>
    assert.ok(Math.abs(value - expected[i]) < 1e-6, `${what}: ${actual} is not ${expected}`),
  );
};

const page = (width = 400, height = 300, extra = {}) => ({ kind: 'page', order: 0, width, height, ...extra });
const layer = (x, y, width, height, extra = {}) => ({ kind: 'rect', page: 'p', x, y, width, height, ...extra });

test('free layers follow their constraints when the page is resized', () => {
  // Page 400 × 300 becomes 600 × 400; each layer starts at 100, 50, 40 × 20.
  const cases = [
    [{}, [100, 50, 40, 20]],
    [{ rdX: 'start', rdY: 'start' }, [100, 50, 40, 20]],
    [{ rdX: 'end', rdY: 'end' }, [300, 150, 40, 20]],
    [{ rdX: 'stretch', rdY: 'stretch' }, [100, 50, 240, 120]],
    [{ rdX: 'center', rdY: 'center' }, [200, 100, 40, 20]],
    [{ rdX: 'scale', rdY: 'scale' }, [150, 200 / 3, 60, 80 / 3]],
    [{ rdWidth: 'fill', rdHeight: 'fill' }, [0, 0, 600, 400]],
    [{ rdWidth: 'percent', rdPercentW: 50, rdX: 'end' }, [40, 50, 300, 20]],
    [{ rdX: 'stretch', rdMaxW: 100 }, [100, 50, 100, 20]],
    [{ rdX: 'stretch', rdWidth: 'fixed' }, [100, 50, 40, 20]],
    [{ rdX: 'stretch', rdMinW: 500, rdMaxW: 300 }, [100, 50, 500, 20]],
    // Values of the wrong type read as their defaults.
    [{ rdX: 7, rdY: 'sideways', rdWidth: true }, [100, 50, 40, 20]],
  ];
  for (const [keys, expected] of cases) {
    const { boxes } = laidOut(
      { project, p: page(), a: layer(100, 50, 40, 20, keys) },
      { p: { width: 600, height: 400 } },
    );
    near(boxes.a, expected, JSON.stringify(keys));
  }
});

test('the preview leaves the document as it was', () => {
  const document = { project, p: page(), a: layer(100, 50, 40, 20, { rdX: 'end' }) };
  const { engine } = laidOut(document, { p: { width: 600, height: 400 } });
  const state = engine.call('nativeRead');
  assert.equal(state.document.a.x, 100);
  assert.equal(state.document.p.width, 400);
  assert.equal(state.canUndo, false);
});

// A row frame 0,0 400 × 100 with padding 10 and gap 5 holding three 50 × 20 children.
function rowDocument(frame, children = [{}, {}, {}]) {
  const document = {
    project,
    p: page(),
    f: layer(0, 0, 400, 100, { isFrame: true, rdLayout: 'row', rdPadding: 10, rdGap: 5, ...frame }),
  };
  children.forEach((keys, i) => {
    document[`c${i}`] = layer(300, 300, 50, 20, { parentFrame: 'f', order: i, ...keys });
  });
  return document;
}

test('a stack places its children by justify, align, gap and padding', () => {
  const cases = [
    [
      {},
      [
        [10, 10],
        [65, 10],
        [120, 10],
      ],
    ],
    [
      { rdJustify: 'center' },
      [
        [120, 10],
        [175, 10],
        [230, 10],
      ],
    ],
    [
      { rdJustify: 'end' },
      [
        [230, 10],
        [285, 10],
        [340, 10],
      ],
    ],
    [
      { rdJustify: 'between' },
      [
        [10, 10],
        [175, 10],
        [340, 10],
      ],
    ],
    [
      { rdAlign: 'center' },
      [
        [10, 40],
        [65, 40],
        [120, 40],
      ],
    ],
    [
      { rdAlign: 'end' },
      [
        [10, 70],
        [65, 70],
        [120, 70],
      ],
    ],
    [
      { rdReverse: true },
      [
        [120, 10],
        [65, 10],
        [10, 10],
      ],
    ],
    [
      { rdLayout: 'column' },
      [
        [10, 10],
        [10, 35],
        [10, 60],
      ],
    ],
  ];
  for (const [frame, expected] of cases) {
    const { boxes } = laidOut(rowDocument(frame), { f: { rdGap: 5 } });
    expected.forEach(([x, y], i) => near(boxes[`c${i}`].slice(0, 2), [x, y], `${JSON.stringify(frame)} c${i}`));
  }
  // Stretch fills the cross axis; fill shares the main axis; percent takes the inner room.
  const { boxes } = laidOut(
    rowDocument({ rdAlign: 'stretch' }, [{}, { rdWidth: 'fill' }, { rdWidth: 'percent', rdPercentW: 25 }]),
    { f: {} },
  );
  near(boxes.c0, [10, 10, 50, 80], 'stretched');
  near(boxes.c1, [65, 10, 225, 80], 'fill');
  near(boxes.c2, [295, 10, 95, 80], 'percent');
});

test('fill children share the room until every limit holds', () => {
  // Inner width 380, two gaps of 5: 370 to share among three fills.
  const cases = [
    [
      [{}, {}, {}],
      [370 / 3, 370 / 3, 370 / 3],
    ],
    [
      [{ rdMaxW: 40 }, {}, {}],
      [40, 165, 165],
    ],
    [
      [{ rdMaxW: 40 }, { rdMaxW: 100 }, {}],
      [40, 100, 230],
    ],
    [
      [{ rdMinW: 300 }, {}, {}],
      [300, 35, 35],
    ],
    [
      [{ rdMinW: 300 }, { rdMinW: 100 }, {}],
      [300, 100, 0],
    ],
  ];
  for (const [limits, widths] of cases) {
    const children = limits.map((keys) => ({ rdWidth: 'fill', ...keys }));
    const { boxes } = laidOut(rowDocument({}, children), { f: {} });
    near([boxes.c0[2], boxes.c1[2], boxes.c2[2]], widths, JSON.stringify(limits));
  }
});

test('flow order is rdPosition, then order; absolute children keep their constraints', () => {
  const document = rowDocument({}, [{ rdPosition: 2 }, { rdPosition: 1 }, { rdAbsolute: true }]);
  const { boxes } = laidOut(document, { f: {} });
  near(boxes.c1, [10, 10, 50, 20], 'first');
  near(boxes.c0, [65, 10, 50, 20], 'second');
  near(boxes.c2, [300, 300, 50, 20], 'absolute');
});

test('an adaptive stack is a column at its switch width and a row above it', () => {
  for (const [width, column] of [
    [600, true],
    [600.5, false],
    [300, true],
  ]) {
    const document = rowDocument({ rdLayout: 'adaptive', width: 400 });
    const { boxes } = laidOut(document, { f: { width } });
    near(boxes.c1.slice(0, 2), column ? [10, 35] : [65, 10], `width ${width}`);
  }
});

test('a wrapping row continues on the next line', () => {
  const document = rowDocument({ width: 130, rdWrap: true });
  const { boxes } = laidOut(document, { f: {} });
  near(boxes.c0.slice(0, 2), [10, 10], 'first line');
  near(boxes.c1.slice(0, 2), [65, 10], 'first line');
  near(boxes.c2.slice(0, 2), [10, 35], 'second line');
});

test('a grid takes its column count or as many cells of the least width as fit', () => {
  const cases = [
    // [frame width, rdColumns, rdMinCell, columns]
    [400, 0, 100, 3],
    [400, 0, 75, 4],
    [400, 0, 500, 1],
    [400, 2, 240, 2],
    [400, 12, 240, 12],
  ];
  for (const [width, columns, cell, expected] of cases) {
    const children = Array.from({ length: 13 }, () => ({}));
    const document = rowDocument({ width, rdLayout: 'grid', rdColumns: columns, rdMinCell: cell }, children);
    const { boxes } = laidOut(document, { f: {} });
    const rowOf = (i) => boxes[`c${i}`][1];
    let count = 1;
    while (count < 13 && rowOf(count) === rowOf(0)) count += 1;
    assert.equal(count, expected, `${width} wide, ${columns} columns, cells of ${cell}`);
    const cellWidth = (width - 20 - 5 * (expected - 1)) / expected;
    assert.ok(Math.abs(boxes.c1[0] - (10 + (expected > 1 ? cellWidth + 5 : 0))) < 1e-6 || expected === 1);
  }
});

test('a hugging stack takes the height of its children, nested stacks inside out', () => {
  const document = {
    project,
    p: page(),
    outer: layer(20, 20, 300, 10, { isFrame: true, rdLayout: 'column', rdHeight: 'hug', rdPadding: 10, rdGap: 4 }),
    inner: layer(0, 0, 280, 10, {
      isFrame: true,
      parentFrame: 'outer',
      order: 0,
      rdLayout: 'row',
      rdHeight: 'hug',
      rdPadding: 5,
    }),
    tall: layer(0, 0, 30, 60, { parentFrame: 'inner' }),
    text: {
      kind: 'text',
      page: 'p',
      parentFrame: 'outer',
      order: 1,
      x: 0,
      y: 0,
      width: 100,
      height: 33,
      rdHeight: 'hug',
    },
  };
  const { boxes } = laidOut(document, { inner: { rdPadding: 5 } });
  near(boxes.inner, [30, 30, 280, 70], 'inner hugs its 60-high child and padding');
  near(boxes.text, [30, 104, 100, 33], 'text keeps its stored height');
  near(boxes.outer, [20, 20, 300, 127], 'outer hugs both');
});

test('a stack inside a free page follows the page, and its children follow the stack', () => {
  const document = rowDocument({ rdX: 'stretch', rdJustify: 'end' });
  const { boxes } = laidOut(document, { p: { width: 600, height: 300 } });
  near(boxes.f, [0, 0, 600, 100], 'stretched frame');
  near(boxes.c2.slice(0, 2), [540, 10], 'end of the wider row');
});

test('no layout result is ever non-finite', () => {
  const document = rowDocument({ rdGap: 1e308, rdPadding: 1e308, width: 1e308 }, [
    { rdWidth: 'fill' },
    { rdWidth: 'percent', rdPercentW: 1e308 },
    {},
  ]);
  const { entries } = laidOut(document, { f: { width: 1e308 } });
  for (const entry of entries) assert.ok(Number.isFinite(entry.value), JSON.stringify(entry));
});

const act = (document, action) => {
  const engine = open(document);
  return plain(engine.context.BrevantPublication.responsiveAction(plain(document), action));
};

test('a first responsive action turns responsive layout on and re-lays out the children', () => {
  const document = rowDocument({ rdLayout: 'free' });
  delete document.project;
  const changes = act(document, { action: 'set', id: 'f', values: { rdLayout: 'column' } });
  const of = (id, key) => changes.find((change) => change.id === id && change.key === key);
  assert.deepEqual(of('f', 'rdLayout'), { id: 'f', key: 'rdLayout', value: 'column' });
  assert.deepEqual(of('project', 'kind'), { id: 'project', key: 'kind', value: 'project' });
  assert.deepEqual(of('project', 'responsiveEnabled'), { id: 'project', key: 'responsiveEnabled', value: true });
  assert.equal(of('c1', 'y').value, 35);
  // Already enabled: only the key and the geometry.
  const again = act(rowDocument({ rdLayout: 'free' }), { action: 'set', id: 'f', values: { rdLayout: 'column' } });
  assert.equal(again.filter((change) => change.id === 'project').length, 0);
});

test('pins toggle as the constraint graphic says', () => {
  const cases = [
    ['left', { rdX: 'auto' }, { rdX: 'start' }],
    ['left', { rdX: 'start' }, { rdX: 'auto' }],
    ['left', { rdX: 'end' }, { rdX: 'stretch' }],
    ['left', { rdX: 'stretch' }, { rdX: 'end' }],
    ['right', { rdX: 'start' }, { rdX: 'stretch' }],
    ['bottom', { rdY: 'end' }, { rdY: 'auto' }],
    ['top', { rdY: 'scale' }, { rdY: 'start' }],
    ['center', { rdX: 'center', rdY: 'center' }, { rdX: 'auto', rdY: 'auto' }],
    ['center', { rdX: 'center' }, { rdX: 'center', rdY: 'center' }],
  ];
  for (const [pin, keys, expected] of cases) {
    const changes = act({ project, p: page(), a: layer(10, 10, 10, 10, keys) }, { action: 'constraint', id: 'a', pin });
    const set = {};
    for (const change of changes) if (change.id === 'a' && change.key.startsWith('rd')) set[change.key] = change.value;
    const want = {};
    for (const key of Object.keys(expected)) if (expected[key] !== (keys[key] ?? undefined)) want[key] = expected[key];
    assert.deepEqual(set, want, `${pin} on ${JSON.stringify(keys)}`);
  }
});

test('actions are refused with a sentence', () => {
  const document = {
    project,
    p: page(),
    a: layer(10, 10, 10, 10),
    locked: layer(10, 10, 10, 10, { locked: true }),
    frame: layer(0, 0, 100, 100, { isFrame: true, locked: true }),
    inside: layer(10, 10, 10, 10, { parentFrame: 'frame' }),
  };
  const cases = [
    [{ action: 'set', id: 'locked', values: { rdGap: 4 } }, 'Unlock the layer before changing its layout.'],
    [{ action: 'constraint', id: 'inside', key: 'rdX', value: 'end' }, 'Unlock the layer before changing its layout.'],
    [{ action: 'set', id: 'a', values: { rdGap: 4 } }, 'Only pages, frames and groups arrange their children.'],
    [{ action: 'set', id: 'p', values: { rdGap: -1 } }, 'rdGap cannot be set to that value.'],
    [{ action: 'set', id: 'p', values: { rdColumns: 2.5 } }, 'rdColumns cannot be set to that value.'],
    [{ action: 'set', id: 'p', values: { rdWrap: 1 } }, 'rdWrap cannot be set to that value.'],
    [{ action: 'set', id: 'p', values: { fill: '#FFFFFF' } }, 'fill is not a responsive layout setting.'],
    [{ action: 'set', id: 'p', values: { rdMinW: 3 } }, 'A page has no constraints of its own.'],
    [{ action: 'set', id: 'p', values: {} }, 'The responsive change could not be read.'],
    [{ action: 'constraint', id: 'a', key: 'rdHeight', value: 'tall' }, '"tall" is not a constraint of rdHeight.'],
    [{ action: 'constraint', id: 'a', key: 'rdWidth', value: 'hug' }, '"hug" is not a constraint of rdWidth.'],
    [{ action: 'constraint', id: 'a', pin: 'middle' }, 'The responsive change could not be read.'],
    [{ action: 'set', id: 'gone', values: { rdGap: 4 } }, 'The layer to change no longer exists.'],
    [{ action: 'fold', id: 'a' }, 'That responsive action is not known.'],
  ];
  for (const [action, sentence] of cases) {
    assert.throws(
      () => act(document, action),
      (error) => error === sentence,
      JSON.stringify(action),
    );
  }
});

test('a committed page resize keeps what the live preview showed', () => {
  const document = rowDocument({ rdX: 'stretch', rdJustify: 'center' });
  document.a = layer(350, 250, 40, 20, { rdX: 'end', rdY: 'end' });
  document.bg = layer(0, 0, 400, 300, { isPageBackground: true });
  const { boxes } = laidOut(document, { p: { width: 700, height: 500 } });
  for (const command of [
    { type: 'resizeArtboard', id: 'p', frame: { x: 0, y: 0, width: 700, height: 500 } },
    { type: 'resizePage', id: 'p', settings: { width: 700, height: 500, unit: 'px', unitsPerMM: 96 / 25.4 } },
  ]) {
    const engine = open(document);
    const state = engine.command(command);
    for (const id of ['f', 'c0', 'c1', 'c2', 'a', 'bg']) {
      const node = state.document[id];
      near([node.x, node.y, node.width, node.height], boxes[id], `${command.type} ${id}`);
    }
  }
  // Without responsive layout the artwork keeps its place.
  const fixed = { ...document };
  delete fixed.project;
  const state = open(fixed).command({
    type: 'resizeArtboard',
    id: 'p',
    frame: { x: 0, y: 0, width: 700, height: 500 },
  });
  assert.equal(state.document.a.x, 350);
});
