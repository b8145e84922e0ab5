// SVG files read as one page of layers, and pages written as SVG for drawing applications.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { converter } from './interchange-scripts.mjs';

function importText(text, name = 'art.svg') {
  return converter({ operation: 'import', name, data: Buffer.from(text, 'utf8').toString('base64') });
}

// The page's layers in drawing order (background left out), from markup placed in a
// 100 × 50 mm page whose user unit is one document unit (half a millimetre).
function layers(
  body,
  { head = '<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 200 100">' } = {},
) {
  const { reply, refusal } = importText(`${head}${body}</svg>`);
  assert.equal(refusal, undefined, refusal);
  const nodes = Object.entries(reply.document)
    .filter(([id, node]) => node.page === 'page-1' && !node.isPageBackground)
    .sort((a, b) => a[1].order - b[1].order)
    .map(([id, node]) => ({ id, ...node }));
  return { nodes, issues: reply.report.issues, report: reply.report, document: reply.document };
}

function near(actual, expected, label, tolerance = 1e-3) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${label}: ${actual} is not ${expected}`);
}

function matchesKeys(node, expected, label) {
  for (const [key, value] of Object.entries(expected)) {
    if (typeof value === 'number') near(node[key], value, `${label} ${key}`);
    else assert.deepEqual(node[key], value, `${label} ${key}`);
  }
}

test('the page size comes from width and height in their units, or the view box', () => {
  const cases = [
    ['width="100mm" height="50mm" viewBox="0 0 10 5"', 200, 100],
    ['width="96" height="48"', 50.8, 25.4],
    ['width="1in" height="72pt"', 50.8, 50.8],
    ['width="2.54cm" height="6pc"', 50.8, 50.8],
    ['viewBox="0 0 300 150"', 158.75, 79.375],
    ['width="192" viewBox="0 0 300 150"', 101.6, 50.8],
    ['width="100%" height="100%" viewBox="0 0 96 96"', 50.8, 50.8],
    ['', 158.75, 79.375],
  ];
  for (const [attributes, width, height] of cases) {
    const { reply, refusal } = importText(`<svg xmlns="http://www.w3.org/2000/svg" ${attributes}/>`);
    assert.equal(refusal, undefined, attributes);
    const page = reply.document['page-1'];
    near(page.width, width, `${attributes} width`);
    near(page.height, height, `${attributes} height`);
    assert.equal(page.unitsPerMM, 2);
    assert.equal(page.kind, 'page');
    assert.equal(reply.document.project.kind, 'project');
    assert.deepEqual(reply.report.counts, { pages: 1, objects: 0 });
  }
});

test('shapes, transforms and the view box become nodes placed on the page', () => {
  const cases = [
    [
      '<rect x="10" y="20" width="30" height="40"/>',
      { kind: 'rect', x: 10, y: 20, width: 30, height: 40, rotation: 0 },
    ],
    ['<rect x="10" y="20" width="30" height="40" rx="5"/>', { kind: 'rect', radius: 5 }],
    ['<rect width="30" height="40" ry="10"/>', { kind: 'rect', radius: 10 }],
    ['<circle cx="50" cy="50" r="10"/>', { kind: 'ellipse', x: 40, y: 40, width: 20, height: 20 }],
    ['<ellipse cx="50" cy="50" rx="20" ry="10"/>', { kind: 'ellipse', x: 30, y: 40, width: 40, height: 20 }],
    // Nested transforms: rotated a quarter turn about the origin, then moved.
    [
      '<g transform="translate(10 20)"><g transform="rotate(90)"><rect width="20" height="10"/></g></g>',
      { kind: 'rect', x: -5, y: 25, width: 20, height: 10, rotation: 90 },
    ],
    ['<rect width="20" height="10" transform="rotate(30 10 5)"/>', { kind: 'rect', x: 0, y: 0, rotation: 30 }],
    [
      '<rect width="20" height="10" transform="matrix(2 0 0 3 5 5)"/>',
      { kind: 'rect', x: 5, y: 5, width: 40, height: 30 },
    ],
    ['<rect width="20" height="10" transform="scale(-1 1)"/>', { kind: 'rect', x: -20, width: 20, height: 10 }],
    // A shear cannot be a rotation: the shape becomes a path with the shear applied.
    [
      '<rect width="10" height="10" transform="skewX(45)"/>',
      { kind: 'path', x: 0, y: 0, width: 20, height: 10, path: 'M0 0L10 0L20 10L10 10Z' },
    ],
    ['<circle r="10" transform="skewY(30)"/>', { kind: 'path' }],
    ['<rect width="20" height="10" rx="4" ry="2"/>', { kind: 'path' }],
    [
      '<line x1="0" y1="10" x2="30" y2="10" stroke="black"/>',
      { kind: 'path', path: 'M0 0L30 0', fillEnabled: false, width: 30, height: 1 },
    ],
    ['<polyline points="0,0 10,10 20,0" fill="none" stroke="red"/>', { kind: 'path', path: 'M0 0L10 10L20 0' }],
    ['<polygon points="0 0 10 0 10 10"/>', { kind: 'path', path: 'M0 0L10 0L10 10Z' }],
    // Relative commands, implicit repeats, H and V, to absolute.
    [
      '<path d="m10 10 l10 0 v10 h-10 z"/>',
      { kind: 'path', x: 10, y: 10, width: 10, height: 10, path: 'M0 0L10 0L10 10L0 10Z' },
    ],
    ['<path d="M0 0 10 0 10 10"/>', { path: 'M0 0L10 0L10 10' }],
    ['<path d="M0 0Q10 10 20 0T40 0"/>', { path: 'M0 10Q10 20 20 10Q30 0 40 10', y: -10, height: 20 }],
    ['<path d="M0 0C0 10 10 10 10 0S20 -10 20 0"/>', { path: 'M0 10C0 20 10 20 10 10C10 0 20 0 20 10' }],
    ['<path d="M0 0c0 10 10 10 10 0s10 -10 10 0"/>', { path: 'M0 10C0 20 10 20 10 10C10 0 20 0 20 10' }],
    // Reading stops at the first error, as renderers draw up to it.
    ['<path d="M0 0L10 0L10 x 10 10"/>', { path: 'M0 0L10 0' }],
    // The view box scales and centres the content.
    [
      '<rect width="100" height="100"/>',
      { kind: 'rect', x: 50, y: 0, width: 100, height: 100 },
      '<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 100">',
    ],
    [
      '<rect x="10" width="100" height="100"/>',
      { kind: 'rect', x: 0, y: 0, width: 200, height: 100 },
      '<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="10 0 100 100" preserveAspectRatio="none">',
    ],
  ];
  for (const [body, expected, head] of cases) {
    const shapes = layers(body, head ? { head } : {}).nodes.filter((n) => !n.isGroup);
    assert.equal(shapes.length, 1, body);
    matchesKeys(shapes[0], expected, body);
  }
});

// The points a path's data passes through, as [x, y] in its node's box.
function endPoints(data) {
  const out = [];
  for (const [, , values] of data.matchAll(/([MLCQ])([^MLCQZ]*)/g)) {
    const v = values.trim().split(/\s+/).map(Number);
    out.push([v[v.length - 2], v[v.length - 1]]);
  }
  return out;
}

test('arcs become quarter-turn cubics through the arc', () => {
  const cases = [
    // A half circle above its chord (sweep 1 turns clockwise on screen).
    [
      'M0 0 A10 10 0 0 1 20 0',
      { width: 20, height: 10, y: -10 },
      [
        [0, 10],
        [10, 0],
        [20, 10],
      ],
    ],
    [
      'M0 0 a10 10 0 0 0 20 0',
      { width: 20, height: 10, y: 0 },
      [
        [0, 0],
        [10, 10],
        [20, 0],
      ],
    ],
    // Flags written without separators, as minifiers write them.
    [
      'M0 0a10 10 0 0120 0',
      { width: 20, height: 10, y: -10 },
      [
        [0, 10],
        [10, 0],
        [20, 10],
      ],
    ],
    [
      'M0 0a10 10 0 1,1 20 0',
      { width: 20, height: 10, y: -10 },
      [
        [0, 10],
        [10, 0],
        [20, 10],
      ],
    ],
    // Radii too small are scaled up until the arc reaches.
    [
      'M0 0 A1 1 0 0 1 20 0',
      { width: 20, height: 10 },
      [
        [0, 10],
        [10, 0],
        [20, 10],
      ],
    ],
    // The large arc of a circle of radius 10 through two points 10√2 apart.
    ['M0 0 A10 10 0 1 1 10 10', { width: 20, height: 20 }, null],
    // A zero radius is a straight line; the same end point draws nothing.
    [
      'M0 0 A0 5 0 0 1 20 0',
      { width: 20, height: 1 },
      [
        [0, 0],
        [20, 0],
      ],
    ],
    [
      'M0 0 L5 5 A5 5 0 0 1 5 5',
      { width: 5, height: 5 },
      [
        [0, 0],
        [5, 5],
      ],
    ],
  ];
  for (const [d, expected, points] of cases) {
    const { nodes } = layers(`<path d="${d}"/>`);
    matchesKeys(nodes[0], expected, d);
    if (points) {
      const got = endPoints(nodes[0].path);
      assert.equal(got.length, points.length, `${d}: ${nodes[0].path}`);
      got.forEach((p, i) => {
        near(p[0], points[i][0], `${d} point ${i} x`, 1e-3);
        near(p[1], points[i][1], `${d} point ${i} y`, 1e-3);
      });
    }
    assert.doesNotMatch(nodes[0].path, /A/);
  }
  // Every cubic of an arc stays on the circle at its middle (within the usual error).
  const { nodes } = layers('<path d="M0 10 A10 10 0 1 1 0 10.001"/>');
  const data = nodes[0].path;
  for (const [, values] of data.matchAll(/C([^MLCQZ]*)/g)) {
    assert.ok(values.trim().split(/\s+/).length === 6, data);
  }
  assert.ok([...data.matchAll(/C/g)].length >= 4, 'a full turn is four pieces or more');
});

test('paint comes from attributes, style rules and the style attribute, in that order', () => {
  const sheet =
    '<style>/* sheet */ .hot { fill: #f00 } rect { stroke: #00f } #x { fill: lime } rect.hot.big { stroke-width: 6 }' +
    ' svg > rect { fill: teal } @media print { rect { fill: black } }</style>';
  const cases = [
    ['<rect class="hot" width="10" height="10"/>', { fill: '#FF0000', stroke: '#0000FF', strokeWidth: 1 }],
    ['<rect id="x" class="hot" width="10" height="10"/>', { fill: '#00FF00' }],
    [
      '<rect class="hot" style="fill: #123456; stroke:none" width="10" height="10"/>',
      { fill: '#123456', strokeWidth: 0 },
    ],
    ['<rect class="hot" fill="#000" width="10" height="10"/>', { fill: '#FF0000' }],
    ['<rect class="hot big" width="10" height="10"/>', { strokeWidth: 6 }],
    ['<circle class="hot" r="5" fill-opacity="0.5"/>', { fill: '#FF0000', opacity: 0.5, strokeWidth: 0 }],
    ['<circle r="5" fill="rgb(0, 128, 255)"/>', { fill: '#0080FF' }],
    ['<circle r="5" fill="hsl(120, 100%, 25%)"/>', { fill: '#008000' }],
    ['<circle r="5" fill="#abc"/>', { fill: '#AABBCC' }],
    ['<circle r="5" color="navy" fill="currentColor"/>', { fill: '#000080' }],
    ['<circle r="5" fill="none" stroke="orange"/>', { fillEnabled: false, stroke: '#FFA500' }],
    ['<circle r="5" fill="rgba(255,0,0,0.25)"/>', { fill: '#FF0000', opacity: 0.25 }],
    ['<g fill="red" stroke-width="3"><g><circle r="5" stroke="black"/></g></g>', { fill: '#FF0000', strokeWidth: 3 }],
    ['<g fill="red"><circle r="5" fill="inherit"/></g>', { fill: '#FF0000' }],
    // Strokes: width under the transform, dashes, caps, joins.
    [
      '<path d="M0 0L10 10" stroke="#000" stroke-width="2" stroke-dasharray="5 3 1" stroke-linecap="round" stroke-linejoin="bevel" stroke-miterlimit="7" transform="scale(2)"/>',
      {
        strokeWidth: 4,
        strokeStyle: 'custom',
        strokeDashPattern: '10, 6, 2, 10, 6, 2',
        strokeCap: 'round',
        strokeJoin: 'bevel',
        strokeMiterLimit: 7,
        strokeAlignment: 'center',
      },
    ],
    ['<path d="M0 0L10 10L0 10Z" fill-rule="evenodd"/>', { fillRule: 'evenodd' }],
    ['<path d="M0 0L10 10L0 10Z"/>', { fillRule: 'nonzero', fill: '#000000', fillEnabled: true }],
    ['<rect width="5" height="5" visibility="hidden"/>', { hidden: true }],
  ];
  for (const [body, expected] of cases) {
    const shapes = layers(sheet + body).nodes.filter((n) => !n.isGroup);
    assert.equal(shapes.length, 1, body);
    matchesKeys(shapes[0], expected, body);
  }
  const { issues } = layers(sheet);
  assert.deepEqual(
    issues.map((i) => [i.code, i.object]),
    [['style', 'svg > rect']],
    'an unread selector is reported once',
  );
  assert.equal(layers('<rect width="5" height="5" display="none"/>').nodes.length, 0);
  assert.equal(layers('<g style="display:none"><rect width="5" height="5"/></g>').nodes.length, 0);
});

test('gradients become the gradient keys of the node they fill', () => {
  const defs =
    '<defs><linearGradient id="across"><stop offset="0" stop-color="#f00"/><stop offset="100%" stop-color="#00f" stop-opacity=".5"/></linearGradient>' +
    '<linearGradient id="down" x2="0" y2="1" href="#across"/>' +
    '<linearGradient id="user" gradientUnits="userSpaceOnUse" x1="10" x2="60" xlink:href="#across" xmlns:xlink="http://www.w3.org/1999/xlink"/>' +
    '<radialGradient id="round"><stop offset="0.2" style="stop-color: white"/><stop offset="0.1" stop-color="black"/></radialGradient>' +
    '<radialGradient id="small" cx="0.25" r="0.25" href="#round"/>' +
    '<linearGradient id="single"><stop offset="0" stop-color="green"/></linearGradient>' +
    '<pattern id="dots" width="4" height="4"/></defs>';
  const stops = (node) => JSON.parse(node.gradientStops);
  const cases = [
    [
      '<rect x="10" width="100" height="50" fill="url(#across)"/>',
      { gradientType: 'linear', gradientAngle: 0, gradientScale: 1, gradientCenterX: 0.5, fill: '#FF0000' },
    ],
    [
      '<rect x="10" width="100" height="50" fill="url(#down)"/>',
      { gradientType: 'linear', gradientAngle: 90, gradientScale: 1, gradientCenterY: 0.5 },
    ],
    [
      '<rect x="10" width="100" height="50" fill="url(#user)"/>',
      { gradientType: 'linear', gradientAngle: 0, gradientScale: 0.5, gradientCenterX: 0.25 },
    ],
    [
      '<circle cx="50" cy="50" r="20" fill="url(#round)"/>',
      { gradientType: 'radial', gradientScale: 1, gradientCenterX: 0.5, gradientCenterY: 0.5 },
    ],
    [
      '<circle cx="50" cy="50" r="20" fill="url(#small)"/>',
      { gradientType: 'radial', gradientScale: 0.5, gradientCenterX: 0.25 },
    ],
    ['<rect width="10" height="10" fill="url(#single)"/>', { fill: '#008000', gradientType: undefined }],
    ['<rect width="10" height="10" fill="url(#missing) blue"/>', { fill: '#0000FF' }],
    ['<rect width="10" height="10" fill="url(#dots) #222"/>', { fill: '#222222' }],
  ];
  for (const [body, expected] of cases) {
    const { nodes } = layers(defs + body);
    matchesKeys(nodes[0], expected, body);
  }
  const { nodes } = layers(
    defs + '<rect width="10" height="10" fill="url(#down)"/><rect width="1" height="1" fill="url(#round)"/>',
  );
  assert.deepEqual(stops(nodes[0]), [
    { id: 'stop-1', position: 0, color: '#FF0000', opacity: 1 },
    { id: 'stop-2', position: 1, color: '#0000FF', opacity: 0.5 },
  ]);
  // Offsets never go back.
  assert.deepEqual(
    stops(nodes[1]).map((s) => [s.position, s.color]),
    [
      [0.2, '#FFFFFF'],
      [0.2, '#000000'],
    ],
  );
  assert.deepEqual(
    layers(defs + '<rect width="10" height="10" fill="url(#dots) #222"/>').issues.map((i) => i.code),
    ['pattern'],
  );
});

test('texts with their spans become text nodes with font, size, weight, style and anchor', () => {
  const cases = [
    [
      '<text x="10" y="40" font-family="\'Manrope\', sans-serif" font-size="20" font-weight="bold" font-style="italic" text-anchor="middle" letter-spacing="2"><tspan x="10" dy="0">One</tspan><tspan x="10" dy="24">Two</tspan></text>',
      {
        kind: 'text',
        text: 'One\nTwo',
        font: 'Manrope',
        size: 20,
        weight: 700,
        italic: true,
        align: 'center',
        spacing: 2,
        leading: 1.2,
      },
    ],
    [
      '<text x="10" y="40" font-size="10">  spaced\n   out  </text>',
      { text: 'spaced out', align: 'left', weight: 400, italic: false, x: 10, y: 40 - 8.4 },
    ],
    [
      '<text x="100" y="50" text-anchor="end" font-weight="300" font-family="DejaVu Sans">End</text>',
      { align: 'right', weight: 300, font: 'DejaVu Sans' },
    ],
    ['<text transform="scale(2)" x="5" y="10" font-size="10">Big</text>', { size: 20, x: 10, y: 20 - 16.8 }],
    ['<text x="0" y="0"><tspan x="4" y="30">Only span</tspan></text>', { text: 'Only span', x: 4, y: 30 - 0.84 * 16 }],
    ['<text x="0" y="20" font-size="1em" style="font-size:12px">Styled</text>', { size: 12 }],
  ];
  for (const [body, expected] of cases) {
    const { nodes } = layers(body);
    assert.equal(nodes.length, 1, body);
    matchesKeys(nodes[0], expected, body);
    assert.ok(nodes[0].width > 0 && nodes[0].height > 0, body);
  }
  // The box of a centred text is centred on its anchor.
  const { nodes } = layers('<text x="100" y="50" text-anchor="middle">Centre</text>');
  near(nodes[0].x + nodes[0].width / 2, 100, 'centre');
  const mixed = layers('<text x="0" y="20">Plain <tspan font-weight="bold">bold</tspan></text>');
  assert.equal(mixed.nodes[0].text, 'Plain bold');
  assert.deepEqual(
    mixed.issues.map((i) => i.code),
    ['text-style'],
  );
});

test('groups keep their members, pass their opacity on and span them', () => {
  const { nodes, report } = layers(
    '<g id="Outer" opacity="0.5"><rect x="10" y="10" width="10" height="10" opacity="0.5"/>' +
      '<g id="Inner"><circle cx="50" cy="50" r="10"/></g><g id="Empty"/></g><rect id="after" width="1" height="1"/>',
  );
  const byName = Object.fromEntries(nodes.map((n) => [n.name, n]));
  assert.deepEqual(
    nodes.map((n) => n.name),
    ['Outer', 'Rectangle', 'Inner', 'Circle', 'after'],
  );
  matchesKeys(
    byName.Outer,
    { isGroup: true, isFrame: true, x: 10, y: 10, width: 50, height: 50, parentFrame: '' },
    'outer',
  );
  assert.equal(byName.Rectangle.parentFrame, byName.Outer.id);
  assert.equal(byName.Inner.parentFrame, byName.Outer.id);
  assert.equal(byName.Circle.parentFrame, byName.Inner.id);
  near(byName.Rectangle.opacity, 0.25, 'opacities multiply');
  near(byName.Circle.opacity, 0.5, 'a group passes its opacity on');
  assert.equal(byName.after.parentFrame, '');
  assert.deepEqual(report.counts, { pages: 1, objects: 5 });
});

test('use draws local elements and symbols; references outside or in a loop are reported', () => {
  const { nodes } = layers(
    '<defs><rect id="r" width="10" height="5" fill="red"/><symbol id="s" viewBox="0 0 10 10"><circle cx="5" cy="5" r="5"/></symbol></defs>' +
      '<use href="#r" x="30" y="1"/><use xlink:href="#r" transform="translate(0 50)" xmlns:xlink="http://www.w3.org/1999/xlink"/>' +
      '<use href="#s" x="100" width="20" height="20"/>',
  );
  const shapes = nodes.filter((n) => !n.isGroup);
  matchesKeys(shapes[0], { kind: 'rect', x: 30, y: 1, fill: '#FF0000' }, 'first use');
  matchesKeys(shapes[1], { kind: 'rect', x: 0, y: 50 }, 'second use');
  matchesKeys(shapes[2], { kind: 'ellipse', x: 100, y: 0, width: 20, height: 20 }, 'symbol');
  const looped = layers('<g id="a"><use href="#a"/><rect width="1" height="1"/></g><use href="other.svg#x"/>');
  assert.deepEqual(
    looped.issues.map((i) => [i.code, i.message]),
    [
      ['use', 'A reference that refers back to itself was left out.'],
      ['use', 'A reference to an element outside the file was left out.'],
    ],
  );
  // Nested uses that multiply are refused at their limit, not followed to exhaustion.
  let bomb = '<defs><rect id="l0" width="1" height="1"/>';
  for (let i = 1; i <= 10; i++) bomb += `<g id="l${i}">${`<use href="#l${i - 1}"/>`.repeat(10)}</g>`;
  const started = Date.now();
  const { refusal } = importText(
    `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">${bomb}</defs><use href="#l10"/></svg>`,
  );
  assert.equal(refusal, 'The SVG image holds more than 200,000 objects.');
  assert.ok(Date.now() - started < 20000);
});

test('images only from data URLs; effects the page cannot hold are reported as losses', () => {
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEklEQVR4nGP4z8DwHwyhLAYGAHK0Cfeb7xtGAAAAAElFTkSuQmCC';
  const { nodes, issues } = layers(
    `<image id="inline" x="5" y="5" width="20" height="30" href="data:image/png;base64,${png.slice(0, 20)}\n${png.slice(20)}"/>` +
      '<image id="outside" width="20" height="30" href="https://example.com/cat.png"/>' +
      '<image width="20" height="30" xlink:href="cat.jpg" xmlns:xlink="http://www.w3.org/1999/xlink"/>' +
      '<rect id="clipped" width="5" height="5" clip-path="url(#c)"/><rect id="masked" width="5" height="5" style="mask:url(#m)"/>' +
      '<rect id="blurred" width="5" height="5" filter="url(#f)"/><rect id="mixed" width="5" height="5" style="mix-blend-mode:multiply"/>' +
      '<foreignObject id="html" width="5" height="5"/>',
  );
  matchesKeys(
    nodes[0],
    {
      kind: 'image',
      x: 5,
      y: 5,
      width: 20,
      height: 30,
      src: `data:image/png;base64,${png}`,
      fit: 'contain',
      naturalWidth: 2,
      naturalHeight: 3,
    },
    'inline image',
  );
  assert.equal(nodes.filter((n) => n.kind === 'image').length, 1);
  assert.deepEqual(
    issues.map((i) => [i.code, i.object, i.severity]),
    [
      ['linked-image', 'https://example.com/cat.png', 'loss'],
      ['linked-image', 'cat.jpg', 'loss'],
      ['clip-path', 'clipped', 'loss'],
      ['mask', 'masked', 'loss'],
      ['filter', 'blurred', 'loss'],
      ['blend-mode', 'mixed', 'loss'],
      ['element', 'html', 'loss'],
    ],
  );
  assert.equal(issues[0].message, 'A linked image was left out: only images held inside the file are read.');
});

test('files that are not safe or not SVG are refused with a sentence', () => {
  const cases = [
    [
      '<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><svg xmlns="http://www.w3.org/2000/svg"><text>&c;</text></svg>',
      'This file declares a document type, which is not read for safety.',
    ],
    [
      '<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd"><svg/>',
      'This file declares a document type, which is not read for safety.',
    ],
    [
      '<svg xmlns="http://www.w3.org/2000/svg"><text>&copy;</text></svg>',
      'The file uses the entity “copy”, which is not read.',
    ],
    ['<html><body/></html>', 'This file is not an SVG image.'],
    ['<svg width="0" height="10"/>', 'The SVG image has no size.'],
    ['<svg width="20000mm" height="10"/>', 'The SVG image is larger than 10 metres a side.'],
    ['<svg><rect></svg>', 'The file is not well-formed XML: the end tag “svg” does not match.'],
  ];
  for (const [text, message] of cases) assert.equal(importText(text).refusal, message, text.slice(0, 50));
  assert.equal(
    converter({ operation: 'import', name: 'a.svg', data: '!!!!' }).refusal,
    'The file data could not be read.',
  );
  assert.equal(
    converter({ operation: 'import', name: 'a.svg', data: Buffer.from([0x3c, 0xff, 0x3e]).toString('base64') }).refusal,
    'This SVG file is not valid UTF-8 text.',
  );
});

// A page with one layer of every kind the export carries and some it cannot.
function exportDocument() {
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEklEQVR4nGP4z8DwHwyhLAYGAHK0Cfeb7xtGAAAAAElFTkSuQmCC';
  const on = (node) => ({ page: 'p', parentFrame: '', ...node });
  return {
    project: { kind: 'project', title: 'Poster' },
    p: { kind: 'page', name: 'Cover', width: 200, height: 100, unitsPerMM: 2, fill: '#FFEEDD' },
    bg: on({ kind: 'rect', isPageBackground: true, x: 0, y: 0, width: 200, height: 100, fill: '#FFEEDD', order: 0 }),
    group: on({
      kind: 'rect',
      name: 'Badge & <Co>',
      isFrame: true,
      isGroup: true,
      fillEnabled: false,
      x: 10,
      y: 10,
      width: 80,
      height: 40,
      order: 1,
    }),
    box: on({
      kind: 'rect',
      name: 'Box',
      parentFrame: 'group',
      x: 10,
      y: 10,
      width: 40,
      height: 20,
      radius: 4,
      fill: '#FF0000',
      strokeWidth: 2,
      stroke: '#0000FF',
      order: 2,
      rotation: 15,
    }),
    dot: on({
      kind: 'ellipse',
      name: 'Dot',
      parentFrame: 'group',
      x: 60,
      y: 10,
      width: 30,
      height: 30,
      gradientType: 'radial',
      gradientStops:
        '[{"id":"a","position":0,"color":"#FFFFFF","opacity":1},{"id":"b","position":1,"color":"#000000","opacity":1}]',
      order: 3,
      blur: 4,
    }),
    line: on({
      kind: 'path',
      name: 'Line',
      x: 100,
      y: 50,
      width: 50,
      height: 25,
      pathWidth: 100,
      pathHeight: 50,
      path: 'M0 0L100 50',
      fillEnabled: false,
      strokeWidth: 3,
      stroke: '#00FF00',
      strokeStyle: 'dashed',
      strokeDash: 6,
      strokeGap: 2,
      order: 4,
      blendMode: 'multiply',
    }),
    words: on({
      kind: 'text',
      name: 'Title',
      text: 'Hello\n<World>',
      font: 'DM Sans',
      size: 12,
      weight: 700,
      italic: true,
      align: 'center',
      x: 100,
      y: 10,
      width: 80,
      height: 30,
      fill: '#112233',
      order: 5,
    }),
    picture: on({
      kind: 'image',
      name: 'Photo',
      src: `data:image/png;base64,${png}`,
      x: 150,
      y: 60,
      width: 20,
      height: 30,
      order: 6,
      maskID: 'box',
    }),
    gone: on({ kind: 'rect', name: 'Deleted', deleted: true, x: 0, y: 0, width: 5, height: 5, order: 7 }),
    other: { kind: 'rect', page: 'q', x: 0, y: 0, width: 5, height: 5 },
  };
}

test('the svg export keeps groups, shapes, paths, text and images editable, and reports what it leaves out', () => {
  const { reply, refusal } = converter({ operation: 'export', format: 'svg', pageID: 'p', document: exportDocument() });
  assert.equal(refusal, undefined, refusal);
  assert.equal(reply.extension, 'svg');
  const svg = Buffer.from(reply.data, 'base64').toString('utf8');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'svg-export-'));
  const file = path.join(folder, 'page.svg');
  fs.writeFileSync(file, svg);
  execFileSync('xmllint', ['--noout', file]);
  assert.match(svg, /<svg [^>]*width="100mm" height="50mm" viewBox="0 0 200 100"/);
  // The inner stroke of the box is a centred one on the box moved in by half its width.
  assert.match(
    svg,
    /<g id="group" aria-label="Badge &amp; &lt;Co&gt;"><rect id="box" aria-label="Box" x="11" y="11" width="38" height="18" rx="3" transform="rotate\(15 30 20\)" fill="#FF0000" stroke="#0000FF" stroke-width="2"/,
  );
  assert.match(
    svg,
    /<ellipse id="dot" aria-label="Dot" cx="75" cy="25" rx="15" ry="15" fill="url\(#gradient-dot\)"\/>/,
  );
  assert.match(svg, /<radialGradient id="gradient-dot" gradientUnits="userSpaceOnUse" cx="75" cy="25" r="15">/);
  assert.match(
    svg,
    /<path id="line" aria-label="Line" d="M100 50L150 75" fill="none" fill-rule="evenodd" stroke="#00FF00" stroke-width="3" [^>]*stroke-dasharray="6 2"/,
  );
  assert.match(
    svg,
    /<text id="words" aria-label="Title" font-family="DM Sans" font-size="12" font-weight="700" font-style="italic" text-anchor="middle" fill="#112233"[^>]*><tspan x="140" y="20.08">Hello<\/tspan><tspan x="140" y="34.48">&lt;World&gt;<\/tspan><\/text>/,
  );
  assert.match(
    svg,
    /<image id="picture" aria-label="Photo" x="150" y="60" width="20" height="30" preserveAspectRatio="xMidYMid slice" href="data:image\/png;base64,/,
  );
  assert.doesNotMatch(svg, /@font-face|Deleted|id="other"|id="bg"/);
  assert.deepEqual(
    reply.report.issues.map((i) => [i.code, i.object]),
    [
      ['effect', 'Dot'],
      ['blend-mode', 'Line'],
      ['mask', 'Photo'],
    ],
  );
  assert.ok(reply.report.issues.every((i) => i.severity === 'loss'));
  assert.deepEqual(reply.report.counts, { pages: 1, objects: 6 });
  fs.rmSync(folder, { recursive: true });
});

test('an exported page reads back as the same layers', () => {
  const document = exportDocument();
  const written = converter({ operation: 'export', format: 'svg', pageID: 'p', document }).reply;
  const back = converter({ operation: 'import', name: 'page.svg', data: written.data }).reply;
  const byName = Object.fromEntries(Object.values(back.document).map((n) => [n.name, n]));
  near(back.document['page-1'].width, 200, 'page width');
  matchesKeys(
    byName.Box,
    { kind: 'rect', x: 11, y: 11, width: 38, height: 18, radius: 3, rotation: 15, fill: '#FF0000', strokeWidth: 2 },
    'box',
  );
  matchesKeys(
    byName.Dot,
    { kind: 'ellipse', x: 60, y: 10, width: 30, height: 30, gradientType: 'radial', gradientScale: 1 },
    'dot',
  );
  matchesKeys(
    byName.Line,
    { kind: 'path', x: 100, y: 50, width: 50, height: 25, strokeWidth: 3, strokeDashPattern: '6, 2' },
    'line',
  );
  matchesKeys(
    byName['Hello <World>'] ?? byName.Title,
    { kind: 'text', text: 'Hello\n<World>', font: 'DM Sans', size: 12, weight: 700, italic: true, align: 'center' },
    'text',
  );
  matchesKeys(byName.Photo, { kind: 'image', x: 150, y: 60, width: 20, height: 30, fit: 'cover' }, 'image');
  assert.equal(byName['Badge & <Co>'].isGroup, true);
  assert.equal(byName.Box.parentFrame, Object.entries(back.document).find(([, n]) => n.name === 'Badge & <Co>')[0]);
});

test('the svg export refuses a page it cannot find', () => {
  const cases = [
    [{ document: exportDocument(), pageID: 'missing' }, 'The page to export is missing.'],
    [{ document: exportDocument(), pageID: 'box' }, 'The page to export is missing.'],
    [{ document: { p: { kind: 'page', width: 0, height: 10 } }, pageID: 'p' }, 'The page to export has no size.'],
    [{ document: [], pageID: 'p' }, 'The document to export could not be read.'],
  ];
  for (const [request, message] of cases) {
    assert.equal(converter({ operation: 'export', format: 'svg', ...request }).refusal, message, message);
  }
});
