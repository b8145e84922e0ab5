// Slide decks: which pages must become pictures, and the presentation package written
// for the whole document, read back with the system's own unzip and xmllint.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { converter } from './interchange-scripts.mjs';

// A 1 × 1 red PNG.
const PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

function page(id, order, extra = {}) {
  return { [id]: { kind: 'page', name: `Page ${order + 1}`, order, width: 400, height: 300, unitsPerMM: 2, ...extra } };
}

function plan(document) {
  const { reply, refusal } = converter({ operation: 'export', format: 'pptx-plan', document });
  assert.equal(refusal, undefined, refusal);
  return reply.render;
}

// The package unpacked by unzip into a folder: its parts as text (media as bytes), the
// report, and the package bytes.
function exported(document, rasters) {
  const request = { operation: 'export', format: 'pptx', document, pageID: Object.keys(document)[0] };
  if (rasters) request.rasters = rasters;
  const { reply, refusal } = converter(request);
  assert.equal(refusal, undefined, refusal);
  assert.equal(reply.extension, 'pptx');
  const bytes = Buffer.from(reply.data, 'base64');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'pptx-export-'));
  const file = path.join(folder, 'deck.pptx');
  fs.writeFileSync(file, bytes);
  execFileSync('unzip', ['-tq', file]);
  execFileSync('unzip', ['-q', file, '-d', path.join(folder, 'parts')]);
  const parts = new Map();
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full, prefix + entry.name + '/');
      else parts.set(prefix + entry.name, fs.readFileSync(full));
    }
  };
  walk(path.join(folder, 'parts'), '');
  const text = (name) => {
    assert.ok(parts.has(name), `${name} is missing`);
    return parts.get(name).toString('utf8');
  };
  return { parts, text, report: reply.report, bytes, folder };
}

function attributes(markup, tag) {
  const out = [];
  const pattern = new RegExp(`<${tag}\\b([^>]*?)/?>`, 'g');
  for (const match of markup.matchAll(pattern)) {
    const values = {};
    for (const [, key, value] of match[1].matchAll(/([\w:]+)="([^"]*)"/g)) values[key] = value;
    out.push(values);
  }
  return out;
}

const SHAPES = {
  project: { kind: 'project', title: 'Quarterly <review> & plans' },
  ...page('p1', 0, { fill: '#F0F0F0' }),
  ...page('p2', 1),
  box: { kind: 'rect', page: 'p1', order: 1, x: 10, y: 20, width: 100, height: 50, fill: '#FF0000' },
  round: { kind: 'rect', page: 'p1', order: 2, x: 0, y: 0, width: 100, height: 40, radius: 10 },
  oval: { kind: 'ellipse', page: 'p1', order: 3, x: 200, y: 10, width: 50, height: 50, opacity: 0.25, rotation: -90 },
  line: {
    kind: 'path',
    page: 'p1',
    order: 4,
    x: 10,
    y: 100,
    width: 100,
    height: 100,
    pathWidth: 10,
    pathHeight: 10,
    path: 'M 0 0 L 10 0 C 10 5 5 10 0 10 Z',
    strokeWidth: 2,
    stroke: '#0000FF',
    strokeCap: 'round',
    strokeJoin: 'bevel',
    strokeStyle: 'dashed',
  },
  words: { kind: 'text', page: 'p2', order: 1, x: 0, y: 0, width: 300, height: 100, text: 'Hello', size: 24 },
  picture: { kind: 'image', page: 'p2', order: 2, x: 0, y: 150, width: 100, height: 100, src: PNG },
};

test('content types and relationships name every part, and every part they name exists', () => {
  const { parts, text, folder } = exported(SHAPES);
  const types = text('[Content_Types].xml');
  const overridden = attributes(types, 'Override').map((o) => o.PartName.slice(1));
  const defaults = new Set(attributes(types, 'Default').map((d) => d.Extension));
  for (const name of parts.keys()) {
    const extension = name.split('.').pop();
    assert.ok(overridden.includes(name) || defaults.has(extension), `${name} has no content type`);
    if (name.endsWith('.xml') || name.endsWith('.rels'))
      execFileSync('xmllint', ['--noout', path.join(folder, 'parts', name)]);
  }
  for (const name of overridden) assert.ok(parts.has(name), `the content types name ${name}, which is missing`);
  const targeted = new Set();
  for (const name of parts.keys()) {
    if (!name.endsWith('.rels')) continue;
    const base = name.replace(/_rels\/[^/]*$/, '');
    for (const { Target } of attributes(text(name), 'Relationship')) {
      const resolved = path.posix.normalize(base + Target);
      assert.ok(parts.has(resolved), `${name} names ${resolved}, which is missing`);
      targeted.add(resolved);
    }
  }
  for (const name of parts.keys())
    if (!name.endsWith('.rels') && name !== '[Content_Types].xml')
      assert.ok(targeted.has(name), `no relationship names ${name}`);
  assert.match(text('docProps/core.xml'), /<dc:title>Quarterly &lt;review&gt; &amp; plans<\/dc:title>/);
  // Every slide is listed in order through the presentation's own relationships.
  const ids = attributes(text('ppt/presentation.xml'), 'p:sldId').map((s) => s['r:id']);
  const rels = Object.fromEntries(
    attributes(text('ppt/_rels/presentation.xml.rels'), 'Relationship').map((r) => [r.Id, r.Target]),
  );
  assert.deepEqual(
    ids.map((id) => rels[id]),
    ['slides/slide1.xml', 'slides/slide2.xml'],
  );
});

test('shapes become preset and custom geometry with their paint, placed in EMU', () => {
  const { text, report } = exported(SHAPES);
  const slide = text('ppt/slides/slide1.xml');
  assert.deepEqual(
    attributes(slide, 'a:prstGeom').map((g) => g.prst),
    ['rect', 'roundRect', 'ellipse'],
  );
  // Half a millimetre a unit: 18,000 EMU.
  assert.deepEqual(attributes(slide, 'a:off')[1], { x: '180000', y: '360000' });
  assert.deepEqual(attributes(slide, 'a:ext')[1], { cx: '1800000', cy: '900000' });
  assert.match(slide, /<a:gd name="adj" fmla="val 25000"\/>/);
  assert.match(slide, /<a:srgbClr val="FF0000"><\/a:srgbClr>/);
  assert.match(slide, /<a:alpha val="25000"\/>/);
  assert.deepEqual(
    attributes(slide, 'a:xfrm').map((x) => x.rot),
    [undefined, undefined, undefined, '16200000', undefined],
  );
  assert.match(
    slide,
    /<a:path w="1800000" h="1800000"><a:moveTo><a:pt x="0" y="0"\/><\/a:moveTo><a:lnTo><a:pt x="1800000" y="0"\/>/,
  );
  assert.match(
    slide,
    /<a:cubicBezTo><a:pt x="1800000" y="900000"\/><a:pt x="900000" y="1800000"\/><a:pt x="0" y="1800000"\/><\/a:cubicBezTo><a:close\/>/,
  );
  assert.match(
    slide,
    /<a:ln w="36000" cap="rnd"><a:solidFill><a:srgbClr val="0000FF"><\/a:srgbClr><\/a:solidFill><a:prstDash val="dash"\/><a:bevel\/><\/a:ln>/,
  );
  assert.match(slide, /<a:srgbClr val="F0F0F0"\/>/, 'the page colour is the background');
  assert.deepEqual(report.counts, { pages: 2, objects: 6 });
  assert.equal(report.format, 'PowerPoint');
  assert.deepEqual(report.issues, []);
});

test('the slide size comes from the first page in its units', () => {
  const cases = [
    [2, 400, 300, 7200000, 5400000],
    [96 / 25.4, 960, 540, 9144000, 5143500],
  ];
  for (const [unitsPerMM, width, height, cx, cy] of cases) {
    const document = {
      ...page('p', 0, { unitsPerMM, width, height }),
      r: { kind: 'rect', page: 'p', x: width / 4, y: height / 2, width: width / 2, height: height / 4 },
    };
    const { text } = exported(document);
    assert.deepEqual(attributes(text('ppt/presentation.xml'), 'p:sldSz'), [{ cx: String(cx), cy: String(cy) }]);
    const slide = text('ppt/slides/slide1.xml');
    assert.deepEqual(attributes(slide, 'a:off')[1], { x: String(cx / 4), y: String(cy / 2) }, `${unitsPerMM}`);
    assert.deepEqual(attributes(slide, 'a:ext')[1], { cx: String(cx / 2), cy: String(cy / 4) }, `${unitsPerMM}`);
  }
});

test('a page of other proportions is fitted and centred, with one loss naming it', () => {
  const document = {
    ...page('wide', 0),
    ...page('square', 1, { width: 300, height: 300, name: 'Square' }),
    ...page('tall', 2, { width: 150, height: 300, name: 'Tall' }),
    ...page('half', 3, { width: 200, height: 150, name: 'Half size' }),
    r: { kind: 'rect', page: 'square', x: 0, y: 0, width: 300, height: 300 },
    s: { kind: 'rect', page: 'half', x: 0, y: 0, width: 200, height: 150 },
  };
  const { text, report } = exported(document);
  // 300 units fill the 5,400,000 EMU height; the square is centred in the 7,200,000 width.
  const square = text('ppt/slides/slide2.xml');
  assert.deepEqual(attributes(square, 'a:off')[1], { x: '900000', y: '0' });
  assert.deepEqual(attributes(square, 'a:ext')[1], { cx: '5400000', cy: '5400000' });
  // A page of the same proportions is scaled to the slide without a loss.
  assert.deepEqual(attributes(text('ppt/slides/slide4.xml'), 'a:ext')[1], { cx: '7200000', cy: '5400000' });
  const losses = report.issues.filter((i) => i.code === 'slide-size');
  assert.equal(losses.length, 1);
  assert.equal(losses[0].severity, 'loss');
  assert.match(losses[0].message, /Square, Tall\.$/);
});

test('text frames keep paragraphs, mixed runs and their frame settings', () => {
  const runs = [
    { start: 0, length: 4, style: { weight: 700, fill: '#00FF00' } },
    { start: 13, length: 5, style: { italic: true, underline: true, font: 'Source Serif 4', size: 48 } },
  ];
  const document = {
    ...page('p', 0),
    t: {
      kind: 'text',
      page: 'p',
      x: 0,
      y: 0,
      width: 200,
      height: 100,
      text: 'Bold <plain>\nItalic',
      font: 'Manrope',
      size: 24,
      fill: '#112233',
      align: 'center',
      leading: 1.5,
      textInsetLeft: 10,
      textColumns: 2,
      textColumnGap: 5,
      textRuns: JSON.stringify(runs),
    },
  };
  const slide = exported(document).text('ppt/slides/slide1.xml');
  const paragraphs = [...slide.matchAll(/<a:p>(.*?)<\/a:p>/g)].map((m) => m[1]);
  assert.equal(paragraphs.length, 2);
  const runsOf = (p) =>
    [...p.matchAll(/<a:r><a:rPr([^>]*)>(.*?)<\/a:rPr><a:t>(.*?)<\/a:t><\/a:r>/g)].map(([, rPr, inner, t]) => ({
      t,
      b: /b="1"/.test(rPr),
      i: /i="1"/.test(rPr),
      u: /u="sng"/.test(rPr),
      sz: /sz="(\d+)"/.exec(rPr)[1],
      colour: /srgbClr val="(\w+)"/.exec(inner)[1],
      font: /latin typeface="([^"]+)"/.exec(inner)[1],
    }));
  // 24 units at 2 a millimetre: 12 mm, 34.02 points.
  assert.deepEqual(runsOf(paragraphs[0]), [
    { t: 'Bold', b: true, i: false, u: false, sz: '3402', colour: '00FF00', font: 'Manrope' },
    { t: ' &lt;plain&gt;', b: false, i: false, u: false, sz: '3402', colour: '112233', font: 'Manrope' },
  ]);
  assert.deepEqual(runsOf(paragraphs[1]), [
    { t: 'Itali', b: false, i: true, u: true, sz: '6803', colour: '112233', font: 'Source Serif 4' },
    { t: 'c', b: false, i: false, u: false, sz: '3402', colour: '112233', font: 'Manrope' },
  ]);
  assert.match(paragraphs[0], /<a:pPr algn="ctr"><a:lnSpc><a:spcPct val="150000"\/>/);
  assert.deepEqual(attributes(slide, 'a:bodyPr')[0], {
    wrap: 'square',
    lIns: '180000',
    tIns: '0',
    rIns: '0',
    bIns: '0',
    numCol: '2',
    spcCol: '90000',
    rtlCol: '0',
    anchor: 't',
  });
});

test('the plan names the pages only a picture can show, in page order', () => {
  const cases = [
    ['plain shapes only', {}, false],
    ['a shadow', { shadowOpacity: 0.4 }, true],
    ['a blend mode', { blendMode: 'multiply' }, true],
    ['an image mask', { maskSrc: PNG }, true],
    ['a mask layer', { maskID: 'other' }, true],
    ['a vector mask', { maskID: 'other', vectorMask: true }, false],
    ['a gradient', { gradientType: 'linear' }, true],
    ['a blur', { blur: 3 }, true],
    ['neutral contrast', { contrast: 1, saturation: 1 }, false],
    ['a hidden shadow', { shadowOpacity: 0.4, hidden: true }, false],
    ['a shadow inside a hidden frame', { shadowOpacity: 0.4, parentFrame: 'frame' }, true, { hidden: true }],
    ['a deleted shadow', { shadowOpacity: 0.4, deleted: true }, false],
  ];
  for (const [label, keys, planned, frameKeys] of cases) {
    const document = {
      ...page('b', 1),
      ...page('a', 0),
      plain: { kind: 'rect', page: 'a', x: 0, y: 0, width: 10, height: 10 },
      frame: { kind: 'rect', page: 'b', isFrame: true, x: 0, y: 0, width: 10, height: 10, ...(frameKeys || {}) },
      shape: { kind: 'rect', page: 'b', x: 0, y: 0, width: 10, height: 10, ...keys },
    };
    const expected = planned && !(frameKeys && frameKeys.hidden) ? ['b'] : [];
    assert.deepEqual(plan(document), expected, label);
  }
  const text = (keys) => ({ ...page('a', 0), t: { kind: 'text', page: 'a', text: 'x', ...keys } });
  assert.deepEqual(plan(text({})), []);
  assert.deepEqual(plan(text({ textNext: 'u' })), ['a'], 'a linked frame');
  assert.deepEqual(plan(text({ textFlowRoot: 'u' })), ['a'], 'a continued frame');
  assert.deepEqual(plan(text({ textDirection: 'rtl' })), ['a'], 'another direction');
  const crowded = { ...page('z', 2), ...page('y', 1), ...page('x', 0) };
  for (const [pageID, count] of [
    ['x', 2001],
    ['y', 2000],
    ['z', 2500],
  ])
    for (let i = 0; i < count; i++)
      crowded[`${pageID}${i}`] = { kind: 'rect', page: pageID, x: i, y: 0, width: 1, height: 1 };
  assert.deepEqual(plan(crowded), ['x', 'z'], 'more than 2,000 objects, in page order');
});

test('planned pages arrive as one picture filling the slide, images as pictures with their crop', () => {
  const document = {
    ...page('p1', 0),
    ...page('p2', 1),
    shadow: { kind: 'rect', page: 'p1', x: 0, y: 0, width: 10, height: 10, shadowOpacity: 0.5 },
    // A 200 × 100 image covering a 100 × 100 box shows its middle half.
    photo: {
      kind: 'image',
      page: 'p2',
      x: 0,
      y: 0,
      width: 100,
      height: 100,
      src: PNG,
      naturalWidth: 200,
      naturalHeight: 100,
    },
  };
  assert.deepEqual(plan(document), ['p1']);
  const { parts, text, report } = exported(document, { p1: PNG });
  const first = text('ppt/slides/slide1.xml');
  assert.equal((first.match(/<p:pic>/g) || []).length, 1);
  assert.equal((first.match(/<p:sp>/g) || []).length, 0, 'the shadowed shape is in the picture only');
  assert.deepEqual(attributes(first, 'a:ext').slice(-1), [{ cx: '7200000', cy: '5400000' }]);
  const rid = attributes(first, 'a:blip')[0]['r:embed'];
  const target = attributes(text('ppt/slides/_rels/slide1.xml.rels'), 'Relationship').find((r) => r.Id === rid).Target;
  assert.deepEqual(parts.get(path.posix.normalize('ppt/slides/' + target)), Buffer.from(PNG.split(',')[1], 'base64'));
  const second = text('ppt/slides/slide2.xml');
  assert.deepEqual(attributes(second, 'a:srcRect'), [{ l: '25000', r: '25000' }]);
  assert.deepEqual(
    report.issues.map((i) => [i.code, i.object, i.severity]),
    [['slide-picture', 'Page 1', 'loss']],
  );
  assert.deepEqual(report.counts, { pages: 2, objects: 2 });
});

test('losses are reported for what an editable slide drops', () => {
  const document = {
    ...page('p', 0),
    a: { kind: 'rect', page: 'p', name: 'Glow', width: 10, height: 10, blendMode: 'screen', blur: 2 },
    b: { kind: 'rect', page: 'p', name: 'Fade', width: 10, height: 10, gradientType: 'radial' },
    c: {
      kind: 'path',
      page: 'p',
      name: 'Ring',
      width: 10,
      height: 10,
      path: 'M 0 0 L 10 0 L 10 10 Z M 2 2 L 8 2 L 8 8 Z',
      fillRule: 'evenodd',
    },
    d: {
      kind: 'path',
      page: 'p',
      name: 'Solid',
      width: 10,
      height: 10,
      path: 'M 0 0 L 10 0 L 10 10 Z M 2 2 L 8 2 L 8 8 Z',
      fillRule: 'nonzero',
    },
  };
  const { report } = exported(document);
  assert.deepEqual(
    report.issues.map((i) => [i.code, i.object]),
    [
      ['effect', 'Glow'],
      ['blend-mode', 'Glow'],
      ['gradient', 'Fade'],
      ['fill-rule', 'Ring'],
    ],
  );
  assert.ok(report.issues.every((i) => i.severity === 'loss'));
});

test('the same document gives the same package bytes', () => {
  const first = exported(SHAPES).bytes;
  const second = exported(JSON.parse(JSON.stringify(SHAPES))).bytes;
  assert.ok(first.equals(second));
});

test('documents the deck cannot hold are refused with a sentence', () => {
  const cases = [
    [{}, 'The document has no pages to export.'],
    [page('p', 0, { width: 0 }), 'The first page has no size.'],
    [page('p', 0, { width: 20, height: 20 }), 'Slides must measure between 25.4 mm and 1,422 mm on each side.'],
    [{ ...page('p', 0), ...page('q', 1, { height: -1, name: 'Broken' }) }, 'The page Broken has no size.'],
  ];
  for (const [document, refusal] of cases)
    assert.deepEqual(converter({ operation: 'export', format: 'pptx', document, pageID: 'p' }), { refusal });
  assert.deepEqual(
    converter({
      operation: 'export',
      format: 'pptx',
      document: page('p', 0),
      pageID: 'p',
      rasters: { p: 'data:image/png;base64,AAAA' },
    }),
    {
      refusal: 'A slide picture could not be read.',
    },
  );
});
