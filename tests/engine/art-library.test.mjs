// The art library's entry point: searches in both languages, the icon prompt, generated
// layers turned into icon items (against svg-pathdata, an independent reader of SVG
// path data), and the layers of items. The layer answers and generated items are also
// kept in tests/app/art-library-fixture.json, which a gtest parses with the
// application's path reader; set BREVANT_UPDATE_FIXTURES=1 to write it again.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { SVGPathData } from 'svg-pathdata';
import { loadEngine, resourceFolder } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const fixtureFile = path.join(root, 'tests', 'app', 'art-library-fixture.json');

const engine = loadEngine();
const ask = (request) => JSON.parse(engine.context.libraryBridge(request));
const refusal = (request) => {
  try {
    engine.context.libraryBridge(request);
  } catch (error) {
    return String(error);
  }
  return null;
};
const search = (query, extra = {}) => ask({ action: 'search', query, filter: 'all', danish: false, ...extra }).items;
const ids = (items) => items.map((item) => item.id);

// The application's path grammar, written out again here: absolute M L Q C Z, every
// segment with its command, finite coordinates within 100,000.
function obeysGrammar(text) {
  if (typeof text !== 'string' || !text.length || Buffer.byteLength(text) > 400000) return false;
  const tokens = text.trim().split(/[\s,]+/);
  if (tokens.length > 60000 || tokens[0] !== 'M') return false;
  const counts = { M: 2, L: 2, Q: 4, C: 6, Z: 0 };
  for (let i = 0; i < tokens.length;) {
    if (!Object.hasOwn(counts, tokens[i])) return false;
    const count = counts[tokens[i]];
    for (let k = 1; k <= count; k += 1) {
      const value = Number(tokens[i + k]);
      if (tokens[i + k] === undefined || !Number.isFinite(value) || Math.abs(value) > 100000) return false;
    }
    i += 1 + count;
  }
  return true;
}

// Every coordinate of a path text, in order.
const coordinates = (text) =>
  text
    .split(' ')
    .filter((token) => !/[A-Z]/.test(token))
    .map(Number);

test('searches answer the hint words, in both languages, and filter by type', () => {
  const cases = [
    { query: 'paper', has: ['kraft', 'newsprint', 'watercolour', 'linen', 'recycled', 'rice'] },
    { query: 'papir', has: ['kraft', 'rice'], danish: true, name: ['kraft', 'Kraftpapir'] },
    { query: 'leaf', has: ['leaf'], name: ['leaf', 'Leaf'] },
    { query: 'blad', has: ['leaf'], danish: true, name: ['leaf', 'Blad'] },
    { query: 'heart', has: ['heart'] },
    { query: 'hjerte', has: ['heart'], danish: true, name: ['heart', 'Hjerte'] },
    { query: '  HEART\n', has: ['heart'], what: 'trimmed and case-insensitive' },
    { query: 'kærlighed', has: ['heart'], what: 'a Danish keyword' },
    { query: 'paper', filter: 'paper', has: ['kraft'], only: 'paper' },
    { query: 'paper', filter: 'icon', has: ['paperclip'], only: 'icon' },
    { query: 'zzzzqqq', has: [], count: 0 },
  ];
  for (const c of cases) {
    const what = c.what ?? `${c.query} (${c.filter ?? 'all'})`;
    const items = search(c.query, { filter: c.filter ?? 'all', danish: c.danish === true });
    for (const id of c.has) assert.ok(ids(items).includes(id), `${what}: ${id}`);
    if (c.only)
      assert.ok(
        items.every((item) => item.type === c.only),
        what,
      );
    if (c.count !== undefined) assert.equal(items.length, c.count, what);
    if (c.name) assert.equal(items.find((item) => item.id === c.name[0]).name, c.name[1], what);
    for (const item of items) {
      assert.ok(item.type === 'paper' || item.type === 'icon', what);
      if (item.type === 'icon') {
        assert.ok(obeysGrammar(item.path), `${what}: ${item.id}`);
        assert.equal(item.size, 24, what);
      }
    }
  }
  // Papers come first, and a name that starts with the word before one that only holds it.
  const heart = search('heart');
  assert.equal(heart[0].id, 'heart');
  assert.ok(search('e').length <= 60);
  assert.match(refusal({ action: 'search', query: 'x', filter: 'photos' }), /^[^.]+\.$/);
});

test('the empty query lists every paper and the common icons; the query is cut at 1,200 characters', () => {
  const all = search('');
  const papers = all.filter((item) => item.type === 'paper');
  assert.deepEqual(ids(papers), ['kraft', 'newsprint', 'watercolour', 'linen', 'recycled', 'rice']);
  assert.ok(all.filter((item) => item.type === 'icon').length >= 12);
  assert.ok(all.length <= 60);
  assert.deepEqual(search('   '), all);
  assert.deepEqual(ids(search('', { filter: 'icon' })), ids(all.filter((item) => item.type === 'icon')));

  // What lies beyond the first 1,200 characters is never matched.
  const padded = `leaf${' '.repeat(1196)}`;
  assert.ok(ids(search(padded + 'xyz')).includes('leaf'));
  assert.equal(search(`${'q'.repeat(1200)}leaf`).length, 0);
});

test('every paper id is lower-case letters with its texture among the resources', () => {
  for (const paper of search('', { filter: 'paper' })) {
    assert.match(paper.id, /^[a-z]+$/);
    const file = path.join(resourceFolder, 'assets', 'paper', `${paper.id}.png`);
    assert.ok(fs.existsSync(file), file);
    const bytes = fs.readFileSync(file);
    assert.ok(bytes.length <= 4 * 1024 * 1024, `${paper.id} is ${bytes.length} bytes`);
    assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
    // 2048 × 2048 pixels, from the header.
    assert.equal(bytes.readUInt32BE(16), 2048);
    assert.equal(bytes.readUInt32BE(20), 2048);
  }
});

test('every catalogue icon keeps its shapes inside the box, off its edges', () => {
  const icons = JSON.parse(JSON.stringify(engine.evaluate('libraryIcons')));
  const table = JSON.parse(fs.readFileSync(path.join(resourceFolder, 'art-library-icons.json'), 'utf8'));
  assert.deepEqual(
    icons.map((icon) => icon.id),
    Object.keys(table),
  );
  for (const icon of icons) {
    assert.ok(obeysGrammar(icon.path), icon.id);
    // The stroked icons keep a margin for their line: a coordinate on the edge is a shape
    // attribute that was lost on the way.
    for (const value of coordinates(icon.path)) assert.ok(value >= 0.5 && value <= 23.5, `${icon.id}: ${value}`);
  }
});

test('the icon block is current with its table and the locked icon package', () => {
  const run = spawnSync(process.execPath, [path.join(root, 'scripts', 'art-library'), '--check'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
});

test('the prompt holds the query and nothing of the document', () => {
  const secret = 'Quarterly figures nobody outside may read';
  const table = {
    'page-1': { kind: 'page', name: 'Confidential', width: 600, height: 400, order: 1 },
    'text-1': { kind: 'text', page: 'page-1', order: 1, text: secret, name: secret },
  };
  const withDocument = loadEngine({
    document: JSON.stringify({ format: 'brevant-prototype', version: 1, document: table }),
  });
  const prompt = (bridge, query) => JSON.parse(bridge.context.libraryBridge({ action: 'prompt', query })).prompt;
  const text = prompt(withDocument, 'a red fox, sleeping');
  assert.ok(text.includes('a red fox, sleeping'));
  assert.ok(text.includes('100 × 100'));
  assert.ok(!text.includes('Quarterly') && !text.includes('Confidential'));
  // The same query gives the same prompt whatever the document.
  assert.equal(prompt(engine, 'a red fox, sleeping'), text);
  const long = prompt(engine, `${'w'.repeat(1200)}TAIL`);
  assert.ok(long.includes('w'.repeat(1200)) && !long.includes('TAIL'));
  assert.match(refusal({ action: 'prompt', query: '  ' }), /^[^.]+\.$/);
});

// The reference reading of svg-pathdata, as absolute M L Q C Z segments.
function referenceSegments(text) {
  const data = new SVGPathData(text).toAbs().normalizeHVZ(false).normalizeST().aToC();
  return data.commands.map((c) => {
    switch (c.type) {
      case SVGPathData.MOVE_TO:
        return { c: 'M', p: [c.x, c.y] };
      case SVGPathData.LINE_TO:
        return { c: 'L', p: [c.x, c.y] };
      case SVGPathData.QUAD_TO:
        return { c: 'Q', p: [c.x1, c.y1, c.x, c.y] };
      case SVGPathData.CURVE_TO:
        return { c: 'C', p: [c.x1, c.y1, c.x2, c.y2, c.x, c.y] };
      default:
        return { c: 'Z', p: [] };
    }
  });
}

// Points along the segments, 32 per curve.
function samples(segments) {
  const out = [];
  let x = 0;
  let y = 0;
  let start = [0, 0];
  for (const { c, p } of segments) {
    if (c === 'M') {
      [x, y] = p;
      start = p;
      out.push([x, y]);
      continue;
    }
    const to = c === 'Z' ? start : p.slice(-2);
    for (let i = 1; i <= 32; i += 1) {
      const t = i / 32;
      const u = 1 - t;
      if (c === 'Q') {
        out.push([u * u * x + 2 * u * t * p[0] + t * t * p[2], u * u * y + 2 * u * t * p[1] + t * t * p[3]]);
      } else if (c === 'C') {
        out.push([
          u * u * u * x + 3 * u * u * t * p[0] + 3 * u * t * t * p[2] + t * t * t * p[4],
          u * u * u * y + 3 * u * u * t * p[1] + 3 * u * t * t * p[3] + t * t * t * p[5],
        ]);
      } else {
        out.push([x + (to[0] - x) * t, y + (to[1] - y) * t]);
      }
    }
    [x, y] = to;
  }
  return out;
}

// Random path data of every command, relative and absolute, with compact arc flags.
function randomPath(seed) {
  let state = seed;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  const n = () => String(Math.round((random() * 40 - 20) * 100) / 100);
  const pick = (list) => list[Math.floor(random() * list.length)];
  let text = `${pick(['M', 'm'])}${n()} ${n()}`;
  for (let i = 0; i < 8; i += 1) {
    const command = pick(['L', 'l', 'H', 'h', 'V', 'v', 'C', 'c', 'S', 's', 'Q', 'q', 'T', 't', 'A', 'a', 'Z']);
    const upper = command.toUpperCase();
    if (upper === 'Z') text += command;
    else if (upper === 'A') {
      const rx = String(Math.round(random() * 900 + 100) / 100);
      text += `${command}${rx} ${rx} ${Math.round(random() * 90)} ${pick(['0', '1'])}${pick(['0', '1'])} ${n()} ${n()}`;
    } else {
      const count = { L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2 }[upper];
      text += command + Array.from({ length: count }, n).join(',');
    }
  }
  return text;
}

test('path data reads as svg-pathdata reads it, arcs as the same curves', () => {
  for (let seed = 1; seed <= 300; seed += 1) {
    const text = randomPath(seed);
    const ours = JSON.parse(JSON.stringify(engine.context.libraryReadPath(text)));
    const theirs = referenceSegments(text);
    assert.ok(ours, text);
    // The same outline: each of our points lies on the reference's, and the reverse.
    const a = samples(ours);
    const b = samples(theirs);
    const near = (points, others) =>
      points.every(([x, y]) => others.some(([ox, oy]) => Math.hypot(x - ox, y - oy) < 0.6));
    assert.ok(near(a, b) && near(b, a), text);
    // Without arcs, segment for segment the same; arcs may be split at other angles.
    const fixed = (segments) => segments.map(({ c, p }) => [c, ...p.map((v) => v.toFixed(6))].join(' '));
    if (!/[Aa]/.test(text)) assert.deepEqual(fixed(ours), fixed(theirs), text);
    else {
      const end = (segments) =>
        segments
          .filter((s) => s.c !== 'Z')
          .at(-1)
          .p.slice(-2)
          .map((v) => v.toFixed(6));
      assert.deepEqual(end(ours), end(theirs), text);
    }
  }
});

const path24 = (item) => coordinates(item.path);

test('generated layers become icon items in the 24 box; anything unusable is dropped', () => {
  const star = 'M 50 0 L 61 35 L 98 35 L 68 57 L 79 91 L 50 70 L 21 91 L 32 57 L 2 35 L 39 35 Z';
  const cases = [
    {
      what: 'an absolute path keeps its proportions, centred',
      layers: [
        {
          kind: 'path',
          name: 'Star',
          x: 0,
          y: 0,
          width: 96,
          height: 91,
          pathWidth: 96,
          pathHeight: 91,
          path: star,
          fill: '#ffcc00',
        },
      ],
      items: [{ id: 'ai-1', name: 'Star', fill: '#FFCC00' }],
    },
    {
      what: 'relative commands',
      layers: [{ kind: 'path', x: 10, y: 10, width: 10, height: 10, path: 'm0 0 l10 0 l0 10 l-10 0 z' }],
      items: [{ id: 'ai-1', name: 'Icon 1', path: 'M 2 2 L 22 2 L 22 22 L 2 22 Z' }],
    },
    {
      what: 'an arc becomes cubic curves',
      layers: [{ kind: 'path', width: 20, height: 10, path: 'M0 10 A10 10 0 0 1 20 10 Z' }],
      items: [{ id: 'ai-1', commands: 'MCCZ' }],
    },
    {
      what: 'rectangles and ellipses',
      layers: [
        { kind: 'rect', x: 5, y: 5, width: 50, height: 25, fill: '#123456', name: 'Bar' },
        { kind: 'ellipse', x: 0, y: 0, width: 40, height: 40 },
      ],
      items: [
        { id: 'ai-1', name: 'Bar', fill: '#123456', path: 'M 2 7 L 22 7 L 22 17 L 2 17 Z' },
        { id: 'ai-2', name: 'Icon 2', commands: 'MCCCCZ' },
      ],
    },
    {
      what: 'NaN, infinite and missing geometry',
      layers: [
        { kind: 'rect', x: Number.NaN, width: 10, height: 10 },
        { kind: 'rect', width: Infinity, height: 10 },
        { kind: 'ellipse', x: 0, y: 0 },
        { kind: 'path', width: 10, height: 10, path: 'M 0 0 L NaN 4' },
        { kind: 'rect', width: 0, height: 0 },
      ],
      items: [],
    },
    {
      what: 'a short colour is no fill: the icon is stroked',
      layers: [{ kind: 'rect', width: 10, height: 10, fill: '#fff' }],
      items: [{ id: 'ai-1', fill: undefined }],
    },
    {
      what: 'a 500,000-byte path',
      layers: [{ kind: 'path', width: 10, height: 10, path: `M 0 0${' L 1 1'.repeat(83334)}` }],
      items: [],
    },
    {
      what: 'a "paper" layer and other kinds are never items',
      layers: [
        { kind: 'paper', id: 'kraft', width: 10, height: 10 },
        { type: 'paper', id: 'kraft' },
        { kind: 'text', text: 'Hi', width: 10, height: 10 },
        { kind: 'image', src: 'data:image/png;base64,', width: 10, height: 10 },
        null,
        'rect',
      ],
      items: [],
    },
    {
      what: 'a long name is cut at 80 characters',
      layers: [{ kind: 'rect', width: 1, height: 1, name: `  ${'N'.repeat(100)}  ` }],
      items: [{ id: 'ai-1', name: 'N'.repeat(80) }],
    },
  ];
  for (const c of cases) {
    const items = ask({ action: 'generated', layers: c.layers }).items;
    assert.equal(items.length, c.items.length, c.what);
    c.items.forEach((expected, index) => {
      const item = items[index];
      assert.equal(item.type, 'icon', c.what);
      assert.equal(item.size, 24, c.what);
      assert.ok(obeysGrammar(item.path), c.what);
      for (const value of path24(item)) assert.ok(value >= -1e-9 && value <= 24 + 1e-9, `${c.what}: ${value}`);
      assert.equal(item.id, expected.id, c.what);
      if ('name' in expected) assert.equal(item.name, expected.name, c.what);
      if ('fill' in expected) assert.equal(item.fill, expected.fill, c.what);
      if (expected.path) assert.equal(item.path, expected.path, c.what);
      if (expected.commands) assert.equal(item.path.replace(/[^A-Z]/g, ''), expected.commands, c.what);
    });
  }
  // The star touches the box's margin on its longer side and is centred on the other.
  const [starItem] = ask({ action: 'generated', layers: cases[0].layers }).items;
  const xs = path24(starItem).filter((_, i) => i % 2 === 0);
  assert.equal(Math.min(...xs), 2);
  assert.equal(Math.max(...xs), 22);

  // Thirty layers give 24 items at most, numbered in order.
  const thirty = Array.from({ length: 30 }, (_, i) => ({ kind: 'rect', width: 5 + i, height: 5, name: `R${i}` }));
  const many = ask({ action: 'generated', layers: thirty }).items;
  assert.equal(many.length, 24);
  assert.deepEqual(
    many.map((item) => item.id),
    Array.from({ length: 24 }, (_, i) => `ai-${i + 1}`),
  );
  assert.equal(many[23].name, 'R23');
  assert.match(refusal({ action: 'generated', layers: 'none' }), /^[^.]+\.$/);
});

const page = { kind: 'page', name: 'Page 1', width: 600, height: 400, bleed: 9 };
const nodeOf = (item, extra = {}) => ask({ action: 'node', page, id: 'page-1', order: 5, item, ...extra });

test('an icon becomes a centred path layer, stroked round or filled', () => {
  const heart = search('heart', { filter: 'icon' })[0];
  const stroked = nodeOf(heart);
  assert.equal(stroked.kind, 'path');
  assert.equal(stroked.page, 'page-1');
  assert.equal(stroked.order, 5);
  assert.equal(stroked.name, 'Heart');
  assert.equal(stroked.path, heart.path);
  assert.equal(stroked.pathWidth, 24);
  assert.equal(stroked.pathHeight, 24);
  assert.equal(stroked.x + stroked.width / 2, 300);
  assert.equal(stroked.y + stroked.height / 2, 200);
  assert.equal(stroked.strokeCap, 'round');
  assert.equal(stroked.strokeJoin, 'round');
  assert.ok(stroked.strokeWidth > 0);
  assert.equal(stroked.fillEnabled, false);

  const [generated] = ask({
    action: 'generated',
    layers: [{ kind: 'ellipse', width: 4, height: 4, fill: '#AA0000' }],
  }).items;
  const filled = nodeOf(generated);
  assert.equal(filled.fill, '#AA0000');
  assert.equal(filled.fillEnabled, true);
  assert.ok(!(filled.strokeWidth > 0));

  const refusals = [
    { what: 'a path outside the grammar', item: { ...heart, path: 'M 0 0 A 1 1 0 0 1 2 2' } },
    { what: 'no path', item: { type: 'icon', id: 'x', name: 'X' } },
    { what: 'a size of zero', item: { ...heart, size: 0 } },
    { what: 'a size whose line would not be finite', item: { ...heart, size: 1e-300 } },
    { what: 'a page too large for finite geometry', item: heart, extra: { page: { ...page, width: 1.7e308 } } },
    { what: 'a bleed too large for finite geometry', item: heart, extra: { page: { ...page, bleed: 1e308 } } },
    { what: 'another type', item: { type: 'photo', id: 'x' } },
    { what: 'a page without a size', item: heart, extra: { page: { kind: 'page' } } },
    { what: 'an order that is no number', item: heart, extra: { order: '5' } },
  ];
  for (const r of refusals) {
    const failure = refusal({ action: 'node', page, id: 'page-1', order: 5, item: r.item, ...(r.extra ?? {}) });
    assert.match(failure ?? '', /^[A-Z][^.]*\.$/, r.what);
  }
});

test('a paper covers the page and its bleed, multiplied, filled and centred', () => {
  const paper = nodeOf({ type: 'paper', id: 'kraft', name: 'Kraft paper' });
  assert.equal(paper.kind, 'image');
  assert.deepEqual([paper.x, paper.y, paper.width, paper.height], [-9, -9, 618, 418]);
  assert.equal(paper.blendMode, 'multiply');
  assert.equal(paper.fit, 'cover');
  assert.deepEqual([paper.cropX, paper.cropY, paper.cropScale], [50, 50, 1]);
  const noBleed = ask({
    action: 'node',
    page: { ...page, bleed: undefined },
    id: 'p',
    order: 1,
    item: { type: 'paper', id: 'rice' },
  });
  assert.deepEqual([noBleed.x, noBleed.y, noBleed.width, noBleed.height], [0, 0, 600, 400]);
  for (const id of ['Kraft', 'kraft2', '', '../kraft']) {
    assert.equal(refusal({ action: 'node', page, id: 'p', order: 1, item: { type: 'paper', id } }), 'Invalid paper.');
  }
});

test('the fixture the application parses holds the current answers', () => {
  const heart = search('heart', { filter: 'icon' })[0];
  const fixture = {
    nodes: [
      nodeOf(heart),
      nodeOf(search('sparkles', { filter: 'icon' })[0]),
      nodeOf(search('crown', { filter: 'icon' })[0]),
      nodeOf({ type: 'paper', id: 'linen', name: 'Linen' }),
    ],
    generated: ask({
      action: 'generated',
      layers: [
        { kind: 'path', width: 30, height: 20, path: 'm5 5 a10 10 0 11 20 0 q 5 5 -10 10 t 3 3 s 4 4 1 1 h -3 v 2 z' },
        { kind: 'ellipse', x: 1, y: 1, width: 9, height: 3, rotation: 30, fill: '#00aa55' },
      ],
    }).items,
  };
  if (process.env.BREVANT_UPDATE_FIXTURES) fs.writeFileSync(fixtureFile, `${JSON.stringify(fixture, null, 2)}\n`);
  assert.deepEqual(JSON.parse(fs.readFileSync(fixtureFile, 'utf8')), JSON.parse(JSON.stringify(fixture)));
  for (const item of fixture.generated) assert.ok(obeysGrammar(item.path));
});

test("requests that are not the library's are refused with one sentence", () => {
  for (const request of [null, 'search', [], { action: 'delete' }, {}]) {
    assert.match(refusal(request) ?? '', /^[A-Z][^.]*\.$/, JSON.stringify(request));
  }
});
