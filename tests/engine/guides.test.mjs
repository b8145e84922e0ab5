// The page's layout guides: "layoutGuides" text normalised into complete settings, and
// the segments of each shown kind in page units.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const guides = (width, height, raw, zoom = 1) => engine.call('nativeLayoutGuides', width, height, raw, zoom);
const defaults = {
  grid: false, gridStep: 20, margins: false, top: 0, right: 0, bottom: 0, left: 0, linked: true,
  guides: false, fitMargins: true, columns: 1, rows: 1, columnGap: 0, rowGap: 0, vertical: [], horizontal: [],
};

test('settings are normalised: defaults for absent or ill-typed fields, clamps, unknown keys kept', () => {
  const cases = [
    ['', {}],
    ['{', {}],
    ['[1,2]', {}],
    ['"text"', {}],
    ['null', {}],
    ['{"grid":"yes","linked":"no","fitMargins":null,"gridStep":"5","top":"3"}', {}],
    ['{"grid":1,"margins":0,"linked":false,"guides":true,"fitMargins":0}', { grid: true, linked: false, guides: true, fitMargins: false }],
    ['{"gridStep":0,"top":-4,"right":7,"columnGap":-1,"rowGap":2.5}', { gridStep: 0.001, right: 7, rowGap: 2.5 }],
    ['{"gridStep":-3}', { gridStep: 0.001 }],
    ['{"gridStep":1e400,"left":-1e400}', {}],
    ['{"columns":3.9,"rows":0}', { columns: 3, rows: 1 }],
    ['{"columns":500,"rows":-2}', { columns: 100, rows: 1 }],
    ['{"columns":"4","rows":[2]}', {}],
    ['{"vertical":[10,"20",null,30.5],"horizontal":{"0":4}}', { vertical: [10, 30.5] }],
    ['{"name":"kept","extra":{"a":[1]},"grid":true}', { name: 'kept', extra: { a: [1] }, grid: true }],
  ];
  for (const [raw, changed] of cases) {
    assert.deepEqual(guides(100, 100, raw).settings, { ...defaults, ...changed }, raw);
  }
  assert.deepEqual(guides(100, 100, undefined).settings, defaults, 'a missing text');
  const many = guides(100, 100, JSON.stringify({ vertical: Array.from({ length: 3000 }, (_, i) => i) })).settings;
  assert.equal(many.vertical.length, 1024);
  assert.equal(many.vertical[1023], 1023);
});

test('a kind that is off has no segments, and nothing is drawn for the defaults', () => {
  const reply = guides(300, 200, JSON.stringify({ gridStep: 10, top: 5, columns: 3, vertical: [10] }));
  assert.deepEqual(reply.lines, { grid: [], margins: [], guides: [] });
  assert.deepEqual(guides(300, 200, '{').lines, { grid: [], margins: [], guides: [] });
});

test('grid lines are strided to at least 5 screen points and 1/1024 of the longer side', () => {
  const count = (lines, vertical) => lines.filter(([x1, , x2]) => (x1 === x2) === vertical).length;
  const cases = [
    // [width, height, step, zoom, vertical lines, horizontal lines, spacing]
    [100, 50, 10, 1, 11, 6, 10],
    [1000, 800, 10, 1, 101, 81, 10],
    [1000, 800, 10, 0.8, 101, 81, 10],
    [1000, 800, 10, 0.25, 51, 41, 20],
    [100, 100, 10, 0, 1, 1, 500000],
    [100, 100, 10, Number.NaN, 1, 1, 500000],
    [100, 100, 3, 2, 34, 34, 3],
    [0, 0, 20, 1, 0, 0, 20],
    [100, 0, 20, 1, 0, 0, 20],
  ];
  for (const [width, height, gridStep, zoom, vertical, horizontal, spacing] of cases) {
    const lines = guides(width, height, JSON.stringify({ grid: true, gridStep }), zoom).lines.grid;
    const label = `${width}×${height} step ${gridStep} zoom ${zoom}`;
    assert.equal(count(lines, true), vertical, label);
    assert.equal(count(lines, false), horizontal, label);
    if (vertical > 0) assert.deepEqual(lines[0], [0, 0, 0, height], label);
    if (vertical > 1) assert.deepEqual(lines[1], [spacing, 0, spacing, height], label);
  }
  // A tiny step on a large page stays near 1,025 lines per axis.
  const huge = guides(20000, 20000, JSON.stringify({ grid: true, gridStep: 0.001 }), 1).lines.grid;
  assert.ok(huge.length <= 2 * 1025 && huge.length >= 2 * 1000, `${huge.length} lines`);
});

test('margins are the sides of the inset rectangle', () => {
  const reply = guides(200, 100, JSON.stringify({ margins: true, top: 10, right: 20, bottom: 30, left: 40 }));
  assert.deepEqual(reply.lines.margins, [[40, 10, 180, 10], [180, 10, 180, 70], [40, 70, 180, 70], [40, 10, 40, 70]]);
  // Margins wider than the page leave no rectangle.
  assert.deepEqual(guides(200, 100, JSON.stringify({ margins: true, left: 150, right: 60 })).lines.margins, []);
});

test('columns and rows divide the margin area or the page with their gutters', () => {
  const margins = { top: 10, right: 20, bottom: 30, left: 40 };
  const cases = [
    // Three columns of 40 with gutters of 10 inside 40…180, across 10…70.
    [{ ...margins, columns: 3, columnGap: 10 }, [[40, 10, 40, 70], [80, 10, 80, 70], [90, 10, 90, 70], [130, 10, 130, 70],
      [140, 10, 140, 70], [180, 10, 180, 70], [40, 10, 180, 10], [40, 70, 180, 70]]],
    // Over the whole page: two rows of 45 with a gutter of 10.
    [{ ...margins, fitMargins: false, rows: 2, rowGap: 10 }, [[0, 0, 0, 100], [200, 0, 200, 100],
      [0, 0, 200, 0], [0, 45, 200, 45], [0, 55, 200, 55], [0, 100, 200, 100]]],
    // Gutters that leave no width draw no columns; the rows still come.
    [{ columns: 3, columnGap: 100 }, [[0, 0, 200, 0], [0, 100, 200, 100]]],
    [{ columns: 2, columnGap: 200, rows: 2, rowGap: 100 }, []],
    // Ruler guides run across the page, after the column and row edges.
    [{ fitMargins: false, vertical: [25, 250], horizontal: [-5] }, [[0, 0, 0, 100], [200, 0, 200, 100],
      [0, 0, 200, 0], [0, 100, 200, 100], [25, 0, 25, 100], [250, 0, 250, 100], [0, -5, 200, -5]]],
  ];
  for (const [settings, expected] of cases) {
    assert.deepEqual(guides(200, 100, JSON.stringify({ ...settings, guides: true })).lines.guides, expected, JSON.stringify(settings));
  }
});

test('every reply holds only whole segments of finite numbers, whatever the input', () => {
  const inputs = [
    [Number.NaN, -5, '{"grid":true,"margins":true,"guides":true,"columns":100,"rows":100}', 1],
    [1e308, 1e308, '{"grid":true,"gridStep":0.001,"guides":true}', 1e-300],
    [50, 50, '{"grid":true,"gridStep":0.001,"margins":true,"top":1e308,"guides":true,"columnGap":1e308,"columns":2}', Infinity],
    ['a', {}, '{"__proto__":{"grid":true},"grid":true}', '2'],
  ];
  for (const [width, height, raw, zoom] of inputs) {
    const reply = guides(width, height, raw, zoom);
    for (const kind of ['grid', 'margins', 'guides']) {
      assert.ok(reply.lines[kind].length <= 2 * 1026 + 200 + 2048, kind);
      for (const segment of reply.lines[kind]) {
        assert.ok(segment.length === 4 && segment.every(Number.isFinite), `${kind} ${JSON.stringify(segment)}`);
      }
    }
  }
});

test('element snapping takes the margins and ruler guides of the engine\'s own guide lines', () => {
  const document = {
    p: { kind: 'page', width: 500, height: 400,
      layoutGuides: JSON.stringify({ grid: true, gridStep: 5, margins: true, left: 40, top: 40, right: 40, bottom: 40, guides: true, vertical: [300] }) },
    m: { kind: 'rect', page: 'p', x: 100, y: 100, width: 30, height: 30 },
  };
  const raw = (name, request) => JSON.parse(engine.callData(name, JSON.stringify(request)));
  raw('nativeSnapBegin', { document, page: 'p', ids: ['m'] });
  const step = (dx, dy) => raw('nativeSnapUpdate', { type: 'move', dx, dy, zoom: 1 });
  assert.deepEqual([step(-57, -58).dx, step(-57, -58).dy], [-60, -60], 'the top-left margins');
  assert.equal(step(197, 33).dx, 200, 'the ruler guide at 300');
  assert.equal(step(13, 33).dx, 13, 'grid lines are not snapped to');
  // A page whose guides are switched off offers nothing beyond its own edges.
  const off = { ...document, p: { ...document.p, layoutGuides: JSON.stringify({ left: 40, top: 40, vertical: [300] }) } };
  raw('nativeSnapBegin', { document: off, page: 'p', ids: ['m'] });
  assert.equal(step(197, 33).dx, 197);
  assert.equal(step(-57, -58).dx, -57);
});
