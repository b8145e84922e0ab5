// The tracing script as the image tracer runs it: "publication.js" alone, as written,
// in a fresh context, called with straight RGBA bytes.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { loadScripts, resourceFolder } from './harness.mjs';

const fresh = () => loadScripts([['publication.js', true]]);
const tracer = fresh();
const trace = (image, options) =>
  JSON.parse(JSON.stringify(tracer.context.BrevantPublication.tracePixels(image.bytes, image.width, image.height, options)));

const TOO_MUCH_DETAIL = 'The image contains too much detail. Choose a lower detail setting.';

function image(width, height, paint, background = [255, 255, 255, 255]) {
  const bytes = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) bytes.set(paint(x + 0.5, y + 0.5) ?? background, (y * width + x) * 4);
  return { bytes, width, height };
}

const black = [0, 0, 0, 255];
const disc = (cx, cy, r, colour = black) => (x, y) => ((x - cx) ** 2 + (y - cy) ** 2 <= r * r ? colour : null);
const box = (x0, y0, x1, y1, colour = black) => (x, y) => (x >= x0 && x < x1 && y >= y0 && y < y1 ? colour : null);
const union = (...paints) => (x, y) => paints.reduce((found, p) => found ?? p(x, y), null);

// Reads path data as the application's path grammar does: absolute M, L, Q, C, Z,
// numbers as the token expression allows, the first command a move, every command
// with its points, at most 60,000 tokens and 400,000 bytes, coordinates within 100,000.
// Returns the subpaths as lists of {command, points}.
function parsePath(text) {
  assert.ok(text.length > 0 && Buffer.byteLength(text) <= 400000, 'path too long');
  const tokens = [];
  const token = /[MLQCZ]|[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?/y;
  let i = 0;
  while (i < text.length) {
    if (text[i] === ' ' || text[i] === ',') { i++; continue; }
    token.lastIndex = i;
    const m = token.exec(text);
    assert.ok(m, `unreadable path text at ${i}: ${text.slice(i, i + 20)}`);
    tokens.push(m[0]);
    i = token.lastIndex;
  }
  assert.ok(tokens.length <= 60000, 'too many tokens');
  assert.equal(tokens[0], 'M');
  const arity = { M: 1, L: 1, Q: 2, C: 3, Z: 0 };
  const subpaths = [];
  for (let t = 0; t < tokens.length;) {
    const command = tokens[t++];
    assert.ok(command in arity, `not a command: ${command}`);
    const points = [];
    for (let p = 0; p < arity[command]; p++) {
      const x = Number(tokens[t++]), y = Number(tokens[t++]);
      assert.ok(Number.isFinite(x) && Number.isFinite(y) && Math.abs(x) <= 100000 && Math.abs(y) <= 100000);
      points.push([x, y]);
    }
    if (command === 'M') subpaths.push([]);
    subpaths[subpaths.length - 1].push({ command, points });
  }
  return subpaths;
}

// Points along each subpath, curves sampled.
function flatten(subpath) {
  const out = [];
  let current = [0, 0];
  for (const { command, points } of subpath) {
    if (command === 'M' || command === 'L') { current = points[0]; out.push(current); }
    if (command === 'C') {
      const [p0, [p1, p2, p3]] = [current, points];
      for (let s = 1; s <= 16; s++) {
        const t = s / 16, u = 1 - t;
        out.push([0, 1].map((k) => u * u * u * p0[k] + 3 * t * u * u * p1[k] + 3 * t * t * u * p2[k] + t * t * t * p3[k]));
      }
      current = p3;
    }
  }
  return out;
}

const area = (points) => Math.abs(points.reduce((sum, p, i) => {
  const q = points[(i + 1) % points.length];
  return sum + p[0] * q[1] - q[0] * p[1];
}, 0)) / 2;

function assertWellFormed(result, img) {
  assert.deepEqual(Object.keys(result), ['shapes']);
  for (const shape of result.shapes) {
    assert.match(shape.fill, /^#[0-9A-F]{6}$/);
    assert.equal(typeof shape.centerline, 'boolean');
    for (const subpath of parsePath(shape.path))
      for (const { points } of subpath)
        for (const [x, y] of points)
          if (!(x >= 0 && x <= img.width && y >= 0 && y <= img.height)) assert.fail(`(${x}, ${y}) outside ${img.width} x ${img.height}`);
  }
}

test('publication.js adds no global name but BrevantPublication and evaluates no text', () => {
  const context = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(resourceFolder, 'publication.js'), 'utf8'), context);
  assert.deepEqual(Object.keys(context), ['BrevantPublication']);
  const source = fs.readFileSync(path.join(resourceFolder, 'publication.js'), 'utf8');
  assert.doesNotMatch(source, /\beval\b|\bFunction\s*\(|\bimport\b|\bexport\b/);
});

test('every path parses and stays inside the bitmap', () => {
  const fixtures = {
    disc: image(64, 48, disc(30, 24, 17)),
    ring: image(40, 40, (x, y) => (disc(20, 20, 15)(x, y) && !disc(20, 20, 8)(x, y) ? black : null)),
    edge: image(30, 20, box(0, 0, 30, 20)),
    colours: image(50, 30, union(box(0, 0, 25, 30, [200, 40, 40, 255]), disc(38, 15, 9, [20, 60, 160, 255]))),
    noise: image(33, 27, (x, y) => (Math.sin(x * 12.9898 + y * 78.233) * 43758.5453 % 1 > 0.3 ? black : null)),
  };
  const options = [
    { smoothing: 0 }, { smoothing: 0.4 }, { smoothing: 0.5 }, { smoothing: 0, centerline: true },
    { smoothing: 0.4, centerline: true }, { smoothing: 0.4, colour: true, colours: 3 },
    { smoothing: 0.4, colour: true, colours: 8, centerline: true },
  ];
  for (const [name, img] of Object.entries(fixtures))
    for (const option of options) {
      const result = trace(img, { threshold: 0.5, omitWhite: true, colour: false, colours: 4, ...option });
      // A solid blob thins to a point, which draws no line.
      if (!option.centerline || name === 'ring') assert.ok(result.shapes.length > 0, `${name} ${JSON.stringify(option)}`);
      assertWellFormed(result, img);
    }
});

test('the smoothed disc is curves, far fewer points, and keeps its area', () => {
  const r = 60;
  const img = image(160, 160, disc(80, 80, r));
  const smooth = trace(img, { smoothing: 0.4 });
  const plain = trace(img, { smoothing: 0 });
  assert.equal(smooth.shapes.length, 1);
  const [subpath] = parsePath(smooth.shapes[0].path);
  assert.equal(parsePath(smooth.shapes[0].path).length, 1);
  assert.ok(subpath.some((e) => e.command === 'C'));
  assert.equal(subpath.at(-1).command, 'Z');
  const segments = (shape) => parsePath(shape.path).flat().filter((e) => e.command !== 'M' && e.command !== 'Z').length;
  assert.ok(segments(smooth.shapes[0]) * 4 <= segments(plain.shapes[0]), `${segments(smooth.shapes[0])} vs ${segments(plain.shapes[0])}`);
  const traced = area(flatten(subpath));
  assert.ok(Math.abs(traced - Math.PI * r * r) <= 0.02 * Math.PI * r * r, `area ${traced}`);
});

test('a square keeps its corners when smoothed', () => {
  const result = trace(image(40, 40, box(5, 5, 25, 25)), { smoothing: 0.4 });
  const points = flatten(parsePath(result.shapes[0].path)[0]);
  for (const corner of [[5, 5], [25, 5], [25, 25], [5, 25]])
    assert.ok(points.some(([x, y]) => x === corner[0] && y === corner[1]), `corner ${corner}`);
  assert.ok(Math.abs(area(points) - 400) < 1);
});

test('the centre line of a three-pixel L is one open line along its middle', () => {
  // Vertical bar x 10...13, y 10...51; foot y 48...51, x 10...50: middles x 11.5 and y 49.5.
  const img = image(60, 60, union(box(10, 10, 13, 51), box(10, 48, 50, 51)));
  for (const smoothing of [0, 0.4]) {
    const result = trace(img, { smoothing, centerline: true });
    assert.equal(result.shapes.length, 1);
    assert.equal(result.shapes[0].centerline, true);
    const subpaths = parsePath(result.shapes[0].path);
    assert.equal(subpaths.length, 1, result.shapes[0].path);
    assert.ok(subpaths[0].every((e) => e.command !== 'Z'));
    const middle = ([x, y]) => Math.min(
      Math.hypot(x - 11.5, y < 10 ? 10 - y : y > 49.5 ? y - 49.5 : 0),
      Math.hypot(y - 49.5, x < 11.5 ? 11.5 - x : x > 50 ? x - 50 : 0));
    const points = flatten(subpaths[0]);
    for (const p of points) assert.ok(middle(p) <= 1, `${p} is ${middle(p)} from the middle`);
    // It runs most of the way along both arms.
    assert.ok(points.some(([, y]) => y < 16) && points.some(([x]) => x > 44), result.shapes[0].path);
  }
});

test('an image with nothing to trace gives no shapes', () => {
  for (const options of [{ smoothing: 0.4 }, { smoothing: 0.4, centerline: true }, { smoothing: 0.4, colour: true }]) {
    assert.deepEqual(trace(image(20, 20, () => null), options), { shapes: [] });
    assert.deepEqual(trace(image(20, 20, () => null, [0, 0, 0, 38]), options), { shapes: [] });
  }
});

test('colour, threshold and white options are honoured', () => {
  const red = [200, 40, 40, 255], blue = [20, 60, 160, 255];
  const two = image(40, 20, union(box(0, 0, 20, 20, red), box(20, 0, 40, 10, blue)), [255, 255, 255, 255]);
  const colour = trace(two, { smoothing: 0.4, colour: true, colours: 4, omitWhite: true });
  assert.deepEqual(colour.shapes.map((s) => s.fill), ['#143CA0', '#C82828']);
  const withWhite = trace(two, { smoothing: 0.4, colour: true, colours: 4, omitWhite: false });
  assert.deepEqual(withWhite.shapes.map((s) => s.fill), ['#143CA0', '#C82828', '#FFFFFF']);
  // colours is clamped to 2...8
  assert.equal(trace(two, { smoothing: 0.4, colour: true, colours: 1, omitWhite: false }).shapes.length, 2);
  const grey = image(20, 20, box(4, 4, 16, 16, [128, 128, 128, 255]));
  assert.equal(trace(grey, { smoothing: 0.4, threshold: 0.3 }).shapes.length, 0);
  assert.equal(trace(grey, { smoothing: 0.4, threshold: 0.7 }).shapes.length, 1);
  assert.equal(trace(grey, { smoothing: 0.4, threshold: 0.7 }).shapes[0].fill, '#000000');
  // Near white: min channel above 242 is background.
  for (const [pixel, traced] of [[[243, 250, 255, 255], 0], [[242, 255, 255, 255], 1]]) {
    const img = image(20, 20, box(4, 4, 16, 16, pixel), [0, 0, 0, 0]);
    assert.equal(trace(img, { smoothing: 0.4, colour: true, omitWhite: true }).shapes.length, traced, String(pixel));
  }
});

test('too much detail for the path grammar fails with the detail message', () => {
  const img = image(512, 512, (x, y) => (Math.floor(x) % 3 < 2 && Math.floor(y) % 3 < 2 ? black : null));
  assert.throws(() => trace(img, { smoothing: 0.4 }), (error) => error === TOO_MUCH_DETAIL);
});

test('bytes that do not match the size are refused', () => {
  assert.throws(() => tracer.context.BrevantPublication.tracePixels(new Uint8Array(12), 2, 2, {}), (e) => e === 'Cannot trace this image.');
  assert.throws(() => tracer.context.BrevantPublication.tracePixels(new Uint8Array(16), 2.5, 2, {}), (e) => e === 'Cannot trace this image.');
});
