import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const { multiTargets, multiInspectorSections, multiPropertyChanges, multiShownDocument } = engine.context;
// Results cross from the engine's context; compare them as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));
const sections = (document, ids, mode = 'design') => plain(multiInspectorSections(document, ids, mode));
const changes = (document, ids, key, value, options = { mode: 'design', constrain: false }) =>
  plain(multiPropertyChanges(document, ids, key, value, options));
const field = (list, title, key) => list.find((s) => s.title === title)?.fields.find((f) => f.key === key);

const document = {
  page: { kind: 'page', width: 600, height: 800 },
  r1: { kind: 'rect', page: 'page', x: 10, y: 20, width: 100, height: 50, fill: '#FF0000', strokeWidth: 4 },
  r2: { kind: 'rect', page: 'page', x: 10, y: 40, width: 80, height: 40, fill: '#00FF00', fillEnabled: false },
  img: { kind: 'image', page: 'page', x: 0, y: 0, width: 30, height: 30, opacity: 0.5 },
  t: {
    kind: 'text',
    page: 'page',
    x: 0,
    y: 0,
    width: 30,
    height: 30,
    text: 'Hi',
    font: 'Serif',
    size: 12,
    weight: 700,
  },
  g: { kind: 'rect', page: 'page', isFrame: true, isGroup: true, x: 0, y: 0, width: 200, height: 200 },
  gt: { kind: 'text', page: 'page', parentFrame: 'g', text: 'In', size: 14 },
  gr: { kind: 'rect', page: 'page', parentFrame: 'g', gradientType: 'linear', gradientStops: '[]' },
  glock: { kind: 'rect', page: 'page', parentFrame: 'g', locked: true },
  grad: { kind: 'ellipse', page: 'page', gradientType: 'radial', gradientAngle: 45 },
  gone: { kind: 'rect', page: 'page', deleted: true },
};

test('section records by mixed selection', () => {
  const cases = [
    // [ids, section, key, expected {count, value, mixed, fallback?}]
    [['r1', 'r2'], 'Fill', 'fill', { count: 2, value: '#FF0000', mixed: true }],
    [['r1', 'r2'], 'Fill', 'fillEnabled', { count: 2, value: true, mixed: true }],
    [['r1', 'img'], 'Fill', 'fill', { count: 1, value: '#FF0000', mixed: false }],
    [['r1', 'r2'], 'Stroke', 'strokeEnabled', { count: 2, value: true, mixed: true }],
    [['r2', 'img'], 'Stroke', 'strokeWidth', { count: 2, fallback: 0, mixed: false }],
    [['r1', 'r2'], 'Appearance', 'opacity', { count: 2, fallback: 1, mixed: false }],
    [['img', 't'], 'Appearance', 'opacity', { count: 2, value: 0.5, mixed: true }],
    [['r1', 'r2', 'img'], 'Transform', 'x', { count: 3, value: 0, mixed: true }],
    [['r1', 'r2'], 'Transform', 'width', { count: 2, value: 100, mixed: true }],
    [['r1', 't'], 'Text', 'font', { count: 1, value: 'Serif', mixed: false }],
    [['grad', 'r1'], 'Gradient', 'gradientAngle', { count: 1, value: 45, mixed: false }],
  ];
  for (const [ids, title, key, expected] of cases) {
    const record = field(sections(document, ids), title, key);
    assert.ok(record, `${ids} ${title} ${key}`);
    const seen = { count: record.count, mixed: record.mixed };
    if ('value' in record) seen.value = record.value;
    if ('fallback' in record) seen.fallback = record.fallback;
    assert.deepEqual(seen, expected, `${ids} ${title} ${key}`);
  }
});

test('sections leave out what no selected layer has', () => {
  const titles = (ids, mode) => sections(document, ids, mode).map((s) => s.title);
  assert.deepEqual(titles(['r1', 'r2']), ['Transform', 'Appearance', 'Fill', 'Stroke', 'Corners']);
  assert.deepEqual(titles(['img', 't']), ['Transform', 'Appearance', 'Fill', 'Stroke', 'Corners', 'Text']);
  assert.deepEqual(titles(['gone', 'page', 'nothing']), []);
  assert.deepEqual(titles(['r1'], 'effects'), []);
  assert.deepEqual(titles([], 'design'), []);
  // The stop list is the ramp's, not a row.
  assert.equal(field(sections(document, ['grad']), 'Gradient', 'gradientStops'), undefined);
  const opacity = field(sections(document, ['img']), 'Appearance', 'opacity');
  assert.deepEqual([opacity.scale, opacity.slider, opacity.min, opacity.max], [100, [0, 100], 0, 100]);
  assert.deepEqual(field(sections(document, ['r1']), 'Appearance', 'blendMode').options[0], ['normal', 'Normal']);
});

test('the document may be a preview laid over a table', () => {
  const layered = multiShownDocument(document, {
    r2: { ...document.r2, fill: '#FF0000', fillEnabled: true },
    copy: { kind: 'text', page: 'page', parentFrame: 'g' },
  });
  const fill = field(sections(layered, ['r1', 'r2']), 'Fill', 'fill');
  assert.equal(fill.mixed, false);
  assert.deepEqual(plain(multiTargets(layered, ['g'], 'text')).sort(), ['copy', 'gt']);
  assert.deepEqual(changes(layered, ['r1', 'r2'], 'fill', '#FF0000'), [
    { id: 'r1', key: 'fillColorSpace', value: 'RGB' },
    { id: 'r1', key: 'fillCMYK', value: '' },
    { id: 'r2', key: 'fillColorSpace', value: 'RGB' },
    { id: 'r2', key: 'fillCMYK', value: '' },
  ]);
  // Names of the object prototype are no nodes.
  assert.deepEqual(sections(document, ['constructor', 'toString']), []);
  assert.deepEqual(sections(layered, ['constructor', '__proto__']), []);
});

test('changes by key and value', () => {
  const cases = [
    // [ids, key, value, options, expected changes]
    [
      ['r1', 'r2'],
      'opacity',
      40,
      {},
      [
        { id: 'r1', key: 'opacity', value: 0.4 },
        { id: 'r2', key: 'opacity', value: 0.4 },
      ],
    ],
    [
      ['r1', 'img'],
      'fill',
      '#abcdef',
      {},
      [
        { id: 'r1', key: 'fill', value: '#ABCDEF' },
        { id: 'r1', key: 'fillColorSpace', value: 'RGB' },
        { id: 'r1', key: 'fillCMYK', value: '' },
      ],
    ],
    [['r1', 'r2'], 'fillEnabled', false, {}, [{ id: 'r1', key: 'fillEnabled', value: false }]],
    [
      ['r1', 'r2'],
      'strokeEnabled',
      false,
      {},
      [
        { id: 'r1', key: 'strokePreviousWidth', value: 4 },
        { id: 'r1', key: 'strokeWidth', value: 0 },
      ],
    ],
    [['r1', 'r2'], 'strokeEnabled', true, {}, [{ id: 'r2', key: 'strokeWidth', value: 1 }]],
    [
      ['r1', 'r2'],
      'width',
      200,
      { constrain: true },
      [
        { id: 'r1', key: 'width', value: 200 },
        { id: 'r1', key: 'height', value: 100 },
        { id: 'r2', key: 'width', value: 200 },
        { id: 'r2', key: 'height', value: 100 },
      ],
    ],
    [['r1'], 'width', 200, { constrain: false }, [{ id: 'r1', key: 'width', value: 200 }]],
    [['t', 'gt'], 'weight', '700', {}, [{ id: 'gt', key: 'weight', value: 700 }]],
    [
      ['r1', 'grad'],
      'gradientStops',
      '[{"id":"a"}]',
      {},
      [{ id: 'grad', key: 'gradientStops', value: '[{"id":"a"}]' }],
    ],
    [['r1', 'r2'], 'x', 10, {}, []],
    [['glock'], 'x', 5, {}, []],
    [['r1'], 'opacity', 250, {}, [{ id: 'r1', key: 'opacity', value: 1 }]],
  ];
  for (const [ids, key, value, options, expected] of cases)
    assert.deepEqual(
      changes(document, ids, key, value, { mode: 'design', constrain: false, ...options }),
      expected,
      `${key} ${value}`,
    );
});

test('unreadable values and unknown keys are refused with a sentence', () => {
  const refuses = (key, value, message) =>
    assert.throws(
      () => multiPropertyChanges(document, ['r1'], key, value, { mode: 'design' }),
      (e) => e === message,
    );
  refuses('nothing', 1, 'The shared engine does not know this property.');
  refuses('fill', 'red', 'The value for this property could not be read.');
  refuses('opacity', 'much', 'The value for this property could not be read.');
  refuses('blendMode', 'sparkle', 'The value for this property could not be read.');
  refuses('fillEnabled', 1, 'The value for this property could not be read.');
});

test('targets of a selection', () => {
  const cases = [
    [['r1', 'grad', 'gr', 'gone'], 'gradient', ['gr', 'grad']],
    [['g', 't', 'r1'], 'text', ['gt', 't']],
    [['g'], 'leaf', ['gr', 'gt']],
    [['r1'], 'leaf', ['r1']],
    [['glock'], 'leaf', []],
    [['r1'], 'unknown', []],
  ];
  for (const [ids, target, expected] of cases)
    assert.deepEqual(plain(multiTargets(document, ids, target)).sort(), expected, `${target} ${ids}`);
  assert.deepEqual(plain(multiTargets(null, null, 'text')), []);
});

test('the fill rule reads as the renderer fills the path', () => {
  const paths = {
    page: { kind: 'page', width: 600, height: 800 },
    plain: { kind: 'path', page: 'page' },
    brush: { kind: 'path', page: 'page', brushSamples: '[]' },
    brushEvenOdd: { kind: 'path', page: 'page', brushSamples: '[]', fillRule: 'evenodd' },
    emptySamples: { kind: 'path', page: 'page', brushSamples: '' },
  };
  const cases = [
    [['plain'], { fallback: 'evenodd', mixed: false }],
    [['brush'], { value: 'nonzero', mixed: false }],
    [['brushEvenOdd'], { value: 'evenodd', mixed: false }],
    [['emptySamples'], { fallback: 'evenodd', mixed: false }],
    [['brush', 'brushEvenOdd'], { value: 'nonzero', mixed: true }],
  ];
  for (const [ids, expected] of cases) {
    const record = field(sections(paths, ids, 'shapes'), 'Outline', 'fillRule');
    const seen = { mixed: record.mixed };
    if ('value' in record) seen.value = record.value;
    else seen.fallback = record.fallback;
    assert.deepEqual(seen, expected, ids.join(' '));
  }
});
