// The converter's "paths" request: a placed PDF page's operator text as path and text nodes
// in the page's top-left based points.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';

const engine = loadScripts([['interchange-formats.js', true]]);

// A page of 200 × 100 points whose crop box starts at the origin.
function paths(content, extra = {}) {
  engine.context.requestJSON = JSON.stringify({
    operation: 'paths',
    page: 'pdf_1',
    fonts: { F1: 'Helvetica', F2: 'Times-Roman' },
    encodings: { F1: 'WinAnsiEncoding', F2: 'MacRomanEncoding' },
    matrix: [1, 0, 0, -1, 0, 100],
    size: [200, 100],
    content,
    ...extra,
  });
  try {
    return JSON.parse(engine.evaluate('BrevantInterchange.bridge(requestJSON)')).layers;
  } catch (error) {
    return { refusal: error.message };
  }
}

// A run's box: its advance in the stand-in widths (thousandths of an em) at `size`, with
// the room left for a wider substitute face.
const box = (size, ...widths) => Math.round((widths.reduce((a, b) => a + b, 0) / 1000) * size * 1.2 * 1000) / 1000;

function pick(node, keys) {
  return Object.fromEntries(keys.filter((key) => key in node).map((key) => [key, node[key]]));
}

test('paths become path nodes with their fill, stroke, width and rule in page coordinates', () => {
  const keys = [
    'kind',
    'x',
    'y',
    'width',
    'height',
    'path',
    'fill',
    'fillEnabled',
    'fillRule',
    'stroke',
    'strokeWidth',
    'strokeCap',
    'strokeJoin',
    'strokeStyle',
    'strokeDashPattern',
    'strokeDashOffset',
  ];
  const cases = [
    [
      'a filled rectangle',
      '1 0 0 rg 10 10 50 30 re f',
      [
        {
          kind: 'path',
          x: 10,
          y: 60,
          width: 50,
          height: 30,
          path: 'M 0 30 L 50 30 L 50 0 L 0 0 Z',
          fill: '#FF0000',
          fillRule: 'nonzero',
        },
      ],
    ],
    [
      'a dashed Bézier stroke',
      '0 0 1 RG 3 w 1 J 2 j [6 3] 1 d 10 90 m 40 90 60 60 90 60 c S',
      [
        {
          kind: 'path',
          x: 10,
          y: 10,
          width: 80,
          height: 30,
          path: 'M 0 0 C 30 0 50 30 80 30',
          fillEnabled: false,
          fillRule: 'nonzero',
          stroke: '#0000FF',
          strokeWidth: 3,
          strokeCap: 'round',
          strokeJoin: 'bevel',
          strokeStyle: 'custom',
          strokeDashPattern: '6 3',
          strokeDashOffset: 1,
        },
      ],
    ],
    [
      'an even-odd fill of two squares, stroked and closed',
      '0.5 g 0 G 0 0 40 40 re 10 10 20 20 re b*',
      [
        {
          kind: 'path',
          x: 0,
          y: 60,
          width: 40,
          height: 40,
          path: 'M 0 40 L 40 40 L 40 0 L 0 0 Z M 10 30 L 30 30 L 30 10 L 10 10 Z',
          fill: '#808080',
          fillRule: 'evenodd',
          stroke: '#000000',
          strokeWidth: 1,
          strokeCap: 'butt',
          strokeJoin: 'miter',
        },
      ],
    ],
    [
      'v and y curves and a close with s',
      '0 0 0 1 K 10 10 m 20 20 30 10 v 40 0 50 10 y s',
      [
        {
          kind: 'path',
          x: 10,
          y: 80,
          width: 40,
          height: 20,
          path: 'M 0 10 C 0 10 10 0 20 10 C 30 20 40 10 40 10 Z',
          fillEnabled: false,
          fillRule: 'nonzero',
          stroke: '#000000',
          strokeWidth: 1,
          strokeCap: 'butt',
          strokeJoin: 'miter',
        },
      ],
    ],
    [
      'nested q and Q with cm',
      'q 1 0 0 1 100 0 cm q 2 0 0 2 0 0 cm 4 w 0 0 10 10 re S Q 0 0 10 10 re f Q 0 0 10 10 re f',
      [
        { x: 100, y: 80, width: 20, height: 20, strokeWidth: 8 },
        { x: 100, y: 90, width: 10, height: 10 },
        { x: 0, y: 90, width: 10, height: 10 },
      ],
    ],
    ['a path painted with n only', '0 0 10 10 re n', []],
  ];
  for (const [what, content, expected] of cases) {
    const nodes = paths(content);
    assert.ok(Array.isArray(nodes), `${what}: ${JSON.stringify(nodes)}`);
    assert.deepEqual(
      nodes.map((node, i) => pick(node, Object.keys(expected[i] || {}).length ? Object.keys(expected[i]) : keys)),
      expected,
      what,
    );
    nodes.forEach((node, i) => {
      assert.equal(node.page, 'pdf_1', what);
      assert.equal(node.order, i + 2, what);
    });
  }
});

test('text objects become text nodes with decoded text, font and size', () => {
  const keys = ['kind', 'text', 'font', 'size', 'x', 'y', 'width', 'fill'];
  const cases = [
    [
      'a string in WinAnsi',
      'BT /F1 20 Tf 10 30 Td <43616688E9> Tj ET',
      [
        {
          kind: 'text',
          text: 'Caf\u02c6\u00e9',
          font: 'Helvetica',
          size: 20,
          x: 10,
          y: 53.2,
          width: box(20, 722, 556, 278, 556, 556),
          fill: '#000000',
        },
      ],
    ],
    [
      'MacRoman, a text matrix scale and a colour',
      '0 1 0 rg BT /F2 10 Tf 2 0 0 2 20 50 Tm <8E> Tj ET',
      [
        {
          kind: 'text',
          text: '\u00e9',
          font: 'Times-Roman',
          size: 20,
          x: 20,
          y: 33.2,
          width: box(20, 556),
          fill: '#00FF00',
        },
      ],
    ],
    [
      'TJ with kerning: small kerns close up, a wide one is a word space',
      'BT /F1 10 Tf 0 50 Td [<41> -100 <42> -500 <43>] TJ ET',
      [{ kind: 'text', text: 'AB C', width: box(10, 667, 100, 667, 500, 722) }],
    ],
    [
      'Tz scaling narrows the run',
      'BT /F1 10 Tf 50 Tz 0 50 Td <4142> Tj ET',
      [{ text: 'AB', size: 10, width: box(5, 667, 667) }],
    ],
    [
      'lines move by the leading with T*, quote and TD',
      'BT /F1 10 Tf 14 TL 0 80 Td <41> Tj T* <42> Tj <43> \' 0 -10 TD <44> Tj 2 1 <45> " ET',
      [
        { text: 'A', y: 11.6 },
        { text: 'B', y: 25.6 },
        { text: 'C', y: 39.6 },
        { text: 'D', y: 49.6 },
        { text: 'E', y: 59.6 },
      ],
    ],
    ['invisible text leaves no node', 'BT /F1 10 Tf 3 Tr <41> Tj ET', []],
  ];
  for (const [what, content, expected] of cases) {
    const nodes = paths(content);
    assert.ok(Array.isArray(nodes), `${what}: ${JSON.stringify(nodes)}`);
    assert.deepEqual(
      nodes.map((node, i) => pick(node, Object.keys(expected[i]).length ? Object.keys(expected[i]) : keys)),
      expected,
      what,
    );
  }
});

test('the page matrix maps an offset crop box to the top-left corner', () => {
  const nodes = paths('50 20 40 30 re f', { matrix: [1, 0, 0, -1, -50, 170], size: [200, 150] });
  assert.deepEqual(pick(nodes[0], ['x', 'y', 'width', 'height']), { x: 0, y: 120, width: 40, height: 30 });
});

test('what the nodes cannot show throws, so the page stays a picture', () => {
  const cases = [
    ['a clip smaller than the page', '0 0 100 100 re W n 0 0 5 5 re f'],
    ['a clip of another shape', '0 0 m 300 0 l 0 300 l h W n'],
    ['a text clip', 'BT /F1 10 Tf 5 Tr <41> Tj ET'],
    ['rotated text', 'BT /F1 10 Tf 0 1 -1 0 50 50 Tm <41> Tj ET'],
    ['an unknown font', 'BT /F9 10 Tf <41> Tj ET'],
    ['an XObject', '/Im1 Do'],
    ['an unknown operator', '0 0 m 1 1 l Zz'],
    ['an inline image', 'BI /W 1 ID 00 EI'],
    ['a colour without its space', '0.5 sc 0 0 5 5 re f'],
    ['text outside a text object', '/F1 10 Tf <41> Tj'],
    ['a line without a start', '5 5 l S'],
    ['wrong operands', '1 2 re f'],
    ['a dictionary', '<< /A 1 >> BDC'],
    ['operands left over', '0 0 5 5 re f 1 2'],
  ];
  for (const [what, content] of cases) {
    const reply = paths(content);
    assert.ok(
      reply.refusal && reply.refusal.startsWith('The page cannot be rebuilt'),
      `${what}: ${JSON.stringify(reply)}`,
    );
  }
  assert.deepEqual(paths('0 0 200 100 re W n 0 0 5 5 re f').length, 1);
  assert.deepEqual(paths(42).refusal, 'The page cannot be rebuilt: no content text.');
});
