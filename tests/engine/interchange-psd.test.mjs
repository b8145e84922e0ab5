// Layered image files: PackBits, our writer read back by our reader, files made by
// ImageMagick read here and files written here read by ImageMagick, and the reader's
// refusals of damaged or oversized files.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import zlib from 'node:zlib';
import { loadScripts } from './harness.mjs';
import { converter, converterScripts } from './interchange-scripts.mjs';

const engine = loadScripts(converterScripts);
const codecs = engine.context.InterchangeCodecs;
// The PSD codecs module's exports, globals of the converter's context.
const codec = engine.context;

// One row packed as a PackBits channel stores it: its 2-byte count, then its records.
function packRow(row) {
  const packed = codec.psdPackPlane(Uint8Array.from(row), row.length, 1, false);
  return { count: (packed[0] << 8) | packed[1], bytes: packed.subarray(2) };
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'psd-test-'));
process.on('exit', () => fs.rmSync(folder, { recursive: true, force: true }));

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// RGBA pixels of width × height from a function of (x, y) giving [r, g, b, a].
function pixels(width, height, colour) {
  const out = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) out.set(colour(x, y), (y * width + x) * 4);
  return out;
}

const png = (width, height, rgba) => Buffer.from(codecs.encodePNG(width, height, rgba));
const pngURL = (width, height, rgba) => 'data:image/png;base64,' + png(width, height, rgba).toString('base64');

function decodeURL(url) {
  const image = codecs.decodePNG(codecs.decodeBase64(url.slice(url.indexOf(',') + 1)));
  return { width: image.width, height: image.height, data: Buffer.from(image.data) };
}

function importFile(name, bytes) {
  const result = converter({ operation: 'import', name, data: Buffer.from(bytes).toString('base64') });
  if (result.refusal) throw new Error(result.refusal);
  return result.reply;
}

// The image and group nodes of the page, bottom to top by "order".
function layers(document) {
  return Object.entries(document)
    .filter(([, node]) => node.page === 'page-1' && node.kind !== 'page')
    .sort((a, b) => a[1].order - b[1].order);
}

// The RGBA bytes ImageMagick decodes for one image of a file ("file.psd[1]").
function magickPixels(spec) {
  return execFileSync('convert', [spec, '-depth', '8', 'rgba:-'], { maxBuffer: 1 << 28 });
}

test('PackBits round trips every kind of row and never grows past one byte in 128', () => {
  const next = random(7);
  const rows = [
    [],
    [9],
    [1, 1],
    [1, 1, 1],
    Array(128).fill(4),
    Array(129).fill(4),
    Array(300).fill(0),
    Array.from({ length: 127 }, (_, i) => i),
    Array.from({ length: 128 }, (_, i) => i),
    Array.from({ length: 129 }, (_, i) => i),
    Array.from({ length: 1000 }, (_, i) => (i % 2 ? 0 : 255)),
    Array.from({ length: 777 }, () => Math.floor(next() * 256)),
    Array.from({ length: 500 }, () => Math.floor(next() * 2) * 7),
    [5, 5, 6, 6, 6, 7, 8, 8, 8, 8, 9],
  ];
  for (const row of rows) {
    const packed = packRow(row);
    assert.equal(packed.count, packed.bytes.length);
    assert.ok(packed.bytes.length <= row.length + Math.ceil(row.length / 128), `grew: ${row.length}`);
    const out = new Uint8Array(row.length);
    assert.equal(codec.psdUnpackBits(packed.bytes, 0, packed.bytes.length, out, 0, row.length), true);
    assert.deepEqual(Array.from(out), row);
  }
  // The worst case: no two neighbours alike.
  const worst = Array.from({ length: 1280 }, (_, i) => i % 251);
  assert.equal(packRow(worst).bytes.length, 1280 + 10);
});

test('PackBits data that overruns its row or stops short is refused', () => {
  const cases = [
    [[2, 1, 2], 3], // a literal of three with two bytes
    [[0xfe], 3], // a run without its byte
    [[0xfd, 7], 3], // a run of four into three
    [[1, 1, 2], 3], // one byte short
  ];
  for (const [data, size] of cases) {
    // One row of `size` bytes with its 2-byte count, as a layer channel holds it.
    const channel = Uint8Array.from([data.length >> 8, data.length & 255, ...data]);
    assert.throws(
      () => codec.psdDecodeChannel(channel, 0, channel.length, 1, size, 1, 8, false),
      /cut short or damaged/,
      JSON.stringify(data),
    );
  }
});

// A page with a group of two layers, a hidden layer, non-Latin names, opacities and
// blend modes, a reference image and a deleted node, with its rasters.
function fixture() {
  const W = 41;
  const H = 30;
  const square = (x0, y0, x1, y1, rgba) =>
    pixels(W, H, (x, y) => (x >= x0 && x < x1 && y >= y0 && y < y1 ? rgba : [0, 0, 0, 0]));
  const document = {
    project: { kind: 'project', title: 'Fixture' },
    p: { kind: 'page', name: 'Page', width: 40.3, height: 30, order: 0 },
    bg: { kind: 'rect', page: 'p', name: 'Background', order: 0, isPageBackground: true },
    g: { kind: 'rect', page: 'p', name: 'Gruppe Ω 草稿', order: 1, isGroup: true, isFrame: true, opacity: 0.5 },
    a: { kind: 'image', page: 'p', parentFrame: 'g', name: 'Rot', order: 2, blendMode: 'multiply' },
    b: { kind: 'rect', page: 'p', parentFrame: 'g', name: 'Blau ✓', order: 3, hidden: true },
    c: { kind: 'text', page: 'p', name: 'Слой', order: 4, blendMode: 'screen', opacity: 0.25 },
    d: { kind: 'rect', page: 'p', name: 'Hue', order: 5, blendMode: 'hue' },
    ref: { kind: 'image', page: 'p', name: 'Old merged', order: 6, psdReference: true },
    gone: { kind: 'rect', page: 'p', name: 'Gone', order: 7, deleted: true },
  };
  const sources = {
    bg: pixels(W, H, () => [255, 255, 255, 255]),
    a: square(5, 6, 15, 16, [200, 10, 20, 255]),
    b: square(20, 2, 31, 9, [0, 0, 255, 128]),
    c: pixels(W, H, (x, y) => [x * 6, y * 8, 90, 255]),
    d: square(0, 29, 41, 30, [1, 2, 3, 255]),
  };
  const rasters = {
    composite: pngURL(
      W,
      H,
      pixels(W, H, (x, y) => [x, y, x ^ y, 255]),
    ),
  };
  for (const [id, rgba] of Object.entries(sources)) rasters[id] = pngURL(W, H, rgba);
  return { document, rasters, sources, W, H };
}

function exportFixture() {
  const { document, rasters } = fixture();
  const result = converter({ operation: 'export', format: 'psd', document, pageID: 'p', rasters });
  if (result.refusal) throw new Error(result.refusal);
  return { ...result.reply, bytes: Buffer.from(result.reply.data, 'base64') };
}

test('a file we write reads back with its layers, groups, names, opacity, visibility and blend modes', () => {
  const { sources, W, H } = fixture();
  const written = exportFixture();
  assert.equal(written.extension, 'psd');
  assert.deepEqual(
    written.report.issues.map((issue) => [issue.code, issue.object]),
    [['blend-mode', 'Hue']],
  );
  const { document, report } = importFile('fixture.psd', written.bytes);
  assert.deepEqual(report.issues, []);
  assert.deepEqual([document['page-1'].width, document['page-1'].height], [W, H]);
  const list = layers(document);
  const byName = Object.fromEntries(list.map(([id, node]) => [node.name, { id, ...node }]));
  assert.deepEqual(
    list.map(([, node]) => node.name),
    ['Merged image', 'Background', 'Gruppe Ω 草稿', 'Rot', 'Blau ✓', 'Слой', 'Hue'],
  );
  const group = byName['Gruppe Ω 草稿'];
  assert.equal(group.isGroup, true);
  assert.equal(byName.Rot.parentFrame, group.id);
  assert.equal(byName['Blau ✓'].parentFrame, group.id);
  assert.equal(byName['Слой'].parentFrame, '');
  const summary = (name) => {
    const n = byName[name];
    return [n.opacity, n.hidden === true, n.blendMode || 'normal'];
  };
  assert.deepEqual(summary('Gruppe Ω 草稿'), [0.502, false, 'normal']);
  assert.deepEqual(summary('Rot'), [1, false, 'multiply']);
  assert.deepEqual(summary('Blau ✓'), [1, true, 'normal']);
  assert.deepEqual(summary('Слой'), [0.251, false, 'screen']);
  assert.deepEqual(summary('Hue'), [1, false, 'normal']);
  // Layers keep their pixels at their places.
  for (const [name, id] of [
    ['Rot', 'a'],
    ['Blau ✓', 'b'],
    ['Слой', 'c'],
    ['Hue', 'd'],
  ]) {
    const node = byName[name];
    const image = decodeURL(node.src);
    assert.deepEqual([image.width, image.height], [node.width, node.height], name);
    const expected = pixels(node.width, node.height, (x, y) =>
      Array.from(sources[id].subarray(((node.y + y) * W + node.x + x) * 4, ((node.y + y) * W + node.x + x) * 4 + 4)),
    );
    assert.deepEqual(image.data, Buffer.from(expected), name);
  }
  assert.deepEqual([byName.Rot.x, byName.Rot.y, byName.Rot.width, byName.Rot.height], [5, 6, 10, 10]);
  const merged = byName['Merged image'];
  assert.deepEqual([merged.psdReference, merged.hidden], [true, true]);
  assert.deepEqual(decodeURL(merged.src).data, decodeURL(fixture().rasters.composite).data);
  // A second export of the imported document leaves the reference image out: only the
  // group and the new merged image come back, and with no layer of pixels the merged
  // image is shown.
  const again = converter({
    operation: 'export',
    format: 'psd',
    document,
    pageID: 'page-1',
    rasters: { composite: merged.src },
  });
  const back = layers(importFile('again.psd', Buffer.from(again.reply.data, 'base64')).document);
  assert.deepEqual(
    back.map(([, node]) => [node.name, node.psdReference === true]),
    [
      ['Background', false],
      ['Gruppe Ω 草稿', false],
    ],
  );
});

test('ImageMagick reads our file with its layers, sizes and composite', () => {
  const { sources, W, H, rasters } = fixture();
  const file = path.join(folder, 'ours.psd');
  fs.writeFileSync(file, exportFixture().bytes);
  const listed = execFileSync('identify', ['-format', '%w %h %X %Y\n', file], { encoding: 'utf8' }).trim().split('\n');
  assert.equal(listed[0], `${W} ${H} +0 +0`);
  // Every leaf layer is listed at its painted rectangle (the group records carry no pixels).
  const expectedLeaves = ['41 30 +0 +0', '10 10 +5 +6', '11 7 +20 +2', '41 30 +0 +0', '41 1 +0 +29'];
  assert.deepEqual(
    listed.slice(1).filter((line) => !line.startsWith('0 ') && !line.startsWith('1 1 ')),
    expectedLeaves,
  );
  assert.deepEqual(magickPixels(`${file}[0]`), decodeURL(rasters.composite).data);
  // The red square, decoded by ImageMagick, is the raster's pixels.
  const red = listed.indexOf('10 10 +5 +6');
  const expected = pixels(10, 10, (x, y) =>
    Array.from(sources.a.subarray(((6 + y) * W + 5 + x) * 4, ((6 + y) * W + 5 + x) * 4 + 4)),
  );
  assert.deepEqual(magickPixels(`${file}[${red}]`), Buffer.from(expected));
});

test('a layered file made by ImageMagick imports with its layers at their places', () => {
  const next = random(3);
  const noise = (w, h) => pixels(w, h, () => [next() * 256, next() * 256, next() * 256, 255]);
  const cases = [
    { name: 'rgb.psd', extension: 'psd', type: 'TrueColorAlpha', compress: 'RLE' },
    { name: 'raw.psd', extension: 'psd', type: 'TrueColorAlpha', compress: 'None' },
    { name: 'big.psb', extension: 'psb', type: 'TrueColorAlpha', compress: 'RLE' },
    { name: 'grey.psd', extension: 'psd', type: 'GrayscaleAlpha', compress: 'RLE' },
    { name: 'zip.psd', extension: 'psd', type: 'TrueColorAlpha', compress: 'Zip' },
    { name: 'deep.psd', extension: 'psd', type: 'TrueColorAlpha', compress: 'RLE', depth: ['-depth', '16'] },
  ];
  for (const { name, type, compress, depth = [] } of cases) {
    const base = path.join(folder, `base-${name}.png`);
    const one = path.join(folder, `one-${name}.png`);
    const two = path.join(folder, `two-${name}.png`);
    fs.writeFileSync(base, png(50, 40, noise(50, 40)));
    fs.writeFileSync(one, png(12, 9, noise(12, 9)));
    fs.writeFileSync(
      two,
      png(
        20,
        20,
        pixels(20, 20, (x, y) => [x * 10, y * 10, 0, x < 10 ? 255 : 0]),
      ),
    );
    const file = path.join(folder, name);
    execFileSync('convert', [
      base,
      base,
      '-page',
      '+7+3',
      one,
      '-page',
      '+30+20',
      two,
      '-type',
      type,
      '-compress',
      compress,
      ...depth,
      file,
    ]);
    const { document, report } = importFile(name, fs.readFileSync(file));
    assert.equal(report.format, name.endsWith('psb') ? 'PSB' : 'PSD', name);
    const list = layers(document).filter(([, node]) => node.psdReference !== true);
    assert.deepEqual(
      list.map(([, n]) => [n.x, n.y, n.width, n.height]),
      [
        [0, 0, 50, 40],
        [7, 3, 12, 9],
        [30, 20, 20, 20],
      ],
      name,
    );
    list.forEach(([, node], index) => {
      assert.deepEqual(decodeURL(node.src).data, magickPixels(`${file}[${index + 1}]`), `${name} layer ${index}`);
    });
  }
});

test('CMYK files are converted by the plain formula with a loss issue', () => {
  const file = path.join(folder, 'cmyk.psd');
  const source = path.join(folder, 'cmyk.png');
  fs.writeFileSync(
    source,
    png(
      8,
      4,
      pixels(8, 4, (x, y) => [x * 30, y * 60, 200, 255]),
    ),
  );
  execFileSync('convert', [source, '-colorspace', 'CMYK', file]);
  const { document, report } = importFile('cmyk.psd', fs.readFileSync(file));
  assert.deepEqual(
    report.issues.map((issue) => issue.code),
    ['colour-mode'],
  );
  const background = layers(document)[0][1];
  const ours = decodeURL(background.src).data;
  const theirs = execFileSync('convert', [`${file}[0]`, '-colorspace', 'sRGB', '-depth', '8', 'rgba:-']);
  assert.equal(ours.length, theirs.length);
  for (let i = 0; i < ours.length; i++) assert.ok(Math.abs(ours[i] - theirs[i]) <= 1, `sample ${i}`);
});

// A file header: signature, version, channels, height, width, depth, mode.
function headerBytes({ version = 1, channels = 3, height = 4, width = 4, depth = 8, mode = 3, signature = '8BPS' }) {
  const b = Buffer.alloc(26);
  b.write(signature, 0, 'latin1');
  b.writeUInt16BE(version, 4);
  b.writeUInt16BE(channels, 12);
  b.writeUInt32BE(height, 14);
  b.writeUInt32BE(width, 18);
  b.writeUInt16BE(depth, 22);
  b.writeUInt16BE(mode, 24);
  return b;
}

test('damaged, oversized and unsupported files are refused with one sentence', () => {
  const cases = [
    [headerBytes({ signature: 'GIF8' }), 'This file is not a Photoshop image.'],
    [headerBytes({ version: 3 }), 'This Photoshop file has a version this converter does not read.'],
    [headerBytes({ channels: 0 }), 'This Photoshop file declares an impossible number of channels.'],
    [headerBytes({ channels: 57 }), 'This Photoshop file declares an impossible number of channels.'],
    [headerBytes({ width: 30001, height: 1 }), 'This Photoshop file declares an impossible image size.'],
    [headerBytes({ width: 0 }), 'This Photoshop file declares an impossible image size.'],
    // Declared far beyond what the 26 bytes hold: refused by size, before any pixel is made.
    [headerBytes({ width: 10000, height: 10000 }), 'This Photoshop image is larger than 64 megapixels.'],
    [headerBytes({ version: 2, width: 300000, height: 300000 }), 'This Photoshop image is larger than 64 megapixels.'],
    [headerBytes({ mode: 2, channels: 1 }), 'Bitmap and indexed-colour Photoshop files cannot be imported.'],
    [headerBytes({ mode: 0, channels: 1, depth: 1 }), 'Bitmap and indexed-colour Photoshop files cannot be imported.'],
    [headerBytes({ mode: 7 }), 'This Photoshop file uses a colour mode this converter does not read.'],
    [headerBytes({ depth: 32 }), 'Only 8-bit and 16-bit Photoshop files can be imported.'],
    [headerBytes({ mode: 4, channels: 3 }), 'This Photoshop file declares too few channels for its colour mode.'],
    [headerBytes({}), 'This Photoshop file is cut short or damaged.'],
  ];
  for (const [bytes, sentence] of cases) {
    assert.deepEqual(converter({ operation: 'import', name: 'x.psd', data: bytes.toString('base64') }), {
      refusal: sentence,
    });
  }
});

test('a layer record declaring a huge layer is refused before its pixels are made', () => {
  // Header, empty colour data and resources, then one layer of 20000 × 20000 in a file of
  // a few dozen bytes.
  const record = Buffer.alloc(16 + 2);
  record.writeInt32BE(0, 0);
  record.writeInt32BE(0, 4);
  record.writeInt32BE(20000, 8);
  record.writeInt32BE(20000, 12);
  const layerInfo = Buffer.concat([Buffer.from([0, 1]), record]);
  const sizes = Buffer.alloc(8);
  sizes.writeUInt32BE(layerInfo.length + 4, 0);
  sizes.writeUInt32BE(layerInfo.length, 4);
  const file = Buffer.concat([headerBytes({}), Buffer.alloc(8), sizes, layerInfo]);
  assert.deepEqual(converter({ operation: 'import', name: 'x.psd', data: file.toString('base64') }), {
    refusal: 'A layer of this Photoshop file is larger than 64 megapixels.',
  });
});

test('every cut of a written file is refused with a sentence', () => {
  const bytes = exportFixture().bytes;
  const sentences = new Set();
  for (let length = 0; length < bytes.length; length += 1 + Math.floor(length / 40)) {
    const result = converter({
      operation: 'import',
      name: 'cut.psd',
      data: bytes.subarray(0, length).toString('base64'),
    });
    assert.ok(result.refusal, `a cut at ${length} was read`);
    sentences.add(result.refusal);
  }
  assert.deepEqual([...sentences].sort(), [
    'This Photoshop file is cut short or damaged.',
    'This file is not a Photoshop image.',
  ]);
});

test('the export is refused for a missing page, a page too large or a missing composite', () => {
  const { document, rasters } = fixture();
  const cases = [
    [{ document, pageID: 'nope', rasters }, 'The page to export is missing.'],
    [
      { document: { ...document, p: { ...document.p, width: 8193, height: 8192 } }, pageID: 'p', rasters },
      'PSD export currently supports pages up to 64 megapixels.',
    ],
    [{ document, pageID: 'p', rasters: { ...rasters, composite: undefined } }, 'The raster of the page is missing.'],
    [
      { document, pageID: 'p', rasters: { ...rasters, a: 'data:image/png;base64,AAAA' } },
      'This file is not a PNG image.',
    ],
  ];
  for (const [request, sentence] of cases) {
    assert.deepEqual(converter({ operation: 'export', format: 'psd', ...request }), { refusal: sentence });
  }
});

// ---- Files built here by hand, for what neither our writer nor ImageMagick writes ----

const u16 = (v) => Buffer.from([(v >> 8) & 255, v & 255]);
const u32 = (v) => {
  const b = Buffer.alloc(4);
  b.writeInt32BE(v | 0);
  return b;
};

// ZIP with prediction: each row as differences from its left neighbour, deflated.
function predicted(plane, width) {
  const out = Buffer.from(plane);
  for (let i = out.length - 1; i >= 0; i--) if (i % width) out[i] = (plane[i] - plane[i - 1]) & 255;
  return Buffer.concat([u16(3), zlib.deflateSync(out)]);
}

function block(key, body) {
  const padded = body.length % 2 ? Buffer.concat([body, Buffer.alloc(1)]) : body;
  return Buffer.concat([Buffer.from('8BIM' + key, 'latin1'), u32(padded.length), padded]);
}

function unicodeName(name) {
  const chars = Buffer.alloc(name.length * 2);
  for (let i = 0; i < name.length; i++) chars.writeUInt16BE(name.charCodeAt(i), i * 2);
  return block('luni', Buffer.concat([u32(name.length), chars]));
}

// One layer record and its channel data: `channels` of [id, bytes with compression].
function handLayer({
  rect = [0, 0, 0, 0],
  channels = [],
  blend = 'norm',
  opacity = 255,
  clipping = 0,
  flags = 8,
  mask = null,
  blocks = [],
}) {
  const name = Buffer.from([3, 0x4c, 0x79, 0x72]); // "Lyr", padded to four
  const maskData = mask
    ? Buffer.concat([u32(20), ...mask.rect.map(u32), Buffer.from([mask.colour, mask.flags, 0, 0])])
    : u32(0);
  const extra = Buffer.concat([maskData, u32(0), name, ...blocks]);
  const record = Buffer.concat([
    ...rect.map(u32),
    u16(channels.length),
    ...channels.flatMap(([id, data]) => [u16(id & 0xffff), u32(data.length)]),
    Buffer.from('8BIM' + blend, 'latin1'),
    Buffer.from([opacity, clipping, flags, 0]),
    u32(extra.length),
    extra,
  ]);
  return { record, data: Buffer.concat(channels.map(([, data]) => data)) };
}

function handFile(width, height, layersBottomUp) {
  const info = Buffer.concat([
    u16(layersBottomUp.length),
    ...layersBottomUp.map((l) => l.record),
    ...layersBottomUp.map((l) => l.data),
  ]);
  const padded = info.length % 2 ? Buffer.concat([info, Buffer.alloc(1)]) : info;
  const section = Buffer.concat([u32(padded.length), padded, u32(0)]);
  const merged = Buffer.concat([u16(0), Buffer.alloc(width * height * 3, 128)]);
  return Buffer.concat([headerBytes({ width, height }), u32(0), u32(0), u32(section.length), section, merged]);
}

const raw = (plane) => Buffer.concat([u16(0), Buffer.from(plane)]);

function featureFile() {
  const plane = (w, h, f) => Uint8Array.from({ length: w * h }, (_, i) => f(i % w, Math.floor(i / w)));
  const red = plane(6, 4, (x, y) => x * 40 + y);
  const leaf = handLayer({
    rect: [2, 3, 6, 9], // top, left, bottom, right
    channels: [
      [0, predicted(red, 6)],
      [1, raw(plane(6, 4, () => 7))],
      [2, raw(plane(6, 4, () => 9))],
      [-1, raw(plane(6, 4, (x) => (x < 3 ? 255 : 100)))],
      [-2, raw(plane(2, 2, () => 50))], // a mask over two by two pixels at (4, 2)
    ],
    blend: 'lbrn',
    opacity: 128,
    mask: { rect: [2, 4, 4, 6], colour: 255, flags: 0 },
    blocks: [unicodeName('Ünïcode 名前'), block('iOpa', Buffer.from([51, 0, 0, 0]))],
  });
  const text = handLayer({
    rect: [0, 0, 1, 1],
    channels: [
      [0, raw([1])],
      [1, raw([2])],
      [2, raw([3])],
    ],
    clipping: 1,
    blocks: [unicodeName('Title'), block('TySh', Buffer.alloc(4))],
  });
  const curves = handLayer({ blocks: [unicodeName('Curves'), block('curv', Buffer.alloc(4))] });
  const divider = handLayer({ blocks: [block('lsct', u32(3))] });
  const folder = handLayer({
    flags: 8 | 2,
    blend: 'pass',
    blocks: [unicodeName('Folder'), block('lsct', Buffer.concat([u32(1), Buffer.from('8BIMpass', 'latin1')]))],
  });
  return handFile(12, 10, [divider, leaf, text, folder, curves]);
}

test('masks, fill opacity, prediction, groups and the layer kinds we cannot keep are read or reported', () => {
  const { document, report } = importFile('features.psd', featureFile());
  const list = layers(document).filter(([, node]) => node.psdReference !== true);
  assert.deepEqual(
    list.map(([, node]) => node.name),
    ['Folder', 'Ünïcode 名前', 'Title'],
  );
  const [[folderID, folder], [, leaf], [, title]] = list;
  assert.deepEqual(
    [folder.isGroup, folder.hidden, leaf.parentFrame, title.parentFrame],
    [true, true, folderID, folderID],
  );
  assert.deepEqual([leaf.x, leaf.y, leaf.width, leaf.height], [3, 2, 6, 4]);
  // Opacity 128 of 255 times fill opacity 51 of 255.
  assert.equal(leaf.opacity, 0.1);
  assert.equal(leaf.blendMode, undefined);
  const image = decodeURL(leaf.src);
  const at = (x, y) => Array.from(image.data.subarray((y * 6 + x) * 4, (y * 6 + x) * 4 + 4));
  assert.deepEqual(
    [at(0, 0), at(5, 3)],
    [
      [0, 7, 9, 255],
      [203, 7, 9, 100],
    ],
  );
  // The mask, spread over the layer: 50 in its two by two square, its colour 255 elsewhere.
  const mask = decodeURL(leaf.maskSrc);
  const grey = (x, y) => mask.data[(y * 6 + x) * 4];
  assert.deepEqual([grey(0, 0), grey(1, 0), grey(2, 1), grey(3, 1), grey(5, 3)], [255, 50, 50, 255, 255]);
  assert.deepEqual([leaf.maskType, leaf.maskEnabled], ['image', true]);
  assert.deepEqual(
    report.issues.map((issue) => [issue.code, issue.object]),
    [
      ['blend-mode', 'Ünïcode 名前'],
      ['text-layer', 'Title'],
      ['clipping', 'Title'],
      ['adjustment', 'Curves'],
    ],
  );
});

test("layer channels the shared codec refuses are refused in the converter's own words", () => {
  const file = (red) =>
    handFile(4, 4, [
      handLayer({
        rect: [0, 0, 2, 2],
        channels: [
          [0, red],
          [1, raw([1, 2, 3, 4])],
          [2, raw([5, 6, 7, 8])],
        ],
      }),
    ]);
  const zip = (bytes) => Buffer.concat([u16(2), zlib.deflateSync(Buffer.from(bytes))]);
  const truncated = 'This Photoshop file is cut short or damaged.';
  const cases = [
    [zip([9, 8, 7, 6]), null],
    [Buffer.concat([u16(7), Buffer.alloc(4)]), 'This Photoshop file uses a compression this converter does not read.'],
    [zip([9, 8, 7, 6, 5]), truncated], // one byte more than the layer holds
    [zip([9, 8, 7]), truncated],
    [Buffer.concat([u16(2), Buffer.from([0x78, 0x9c])]), truncated],
    [Buffer.concat([u16(1), u16(2), u16(3), Buffer.from([1, 9, 9, 0xff])]), truncated], // rows overrun
  ];
  for (const [red, refusal] of cases) {
    const result = converter({ operation: 'import', name: 'x.psd', data: file(red).toString('base64') });
    assert.equal(result.refusal, refusal ?? undefined, red.toString('hex'));
    if (refusal) continue;
    const [, node] = layers(result.reply.document).find(([, n]) => n.name === 'Lyr');
    assert.deepEqual(Array.from(decodeURL(node.src).data.subarray(0, 8)), [9, 1, 5, 255, 8, 2, 6, 255]);
  }
});

test('a large layer rectangle without channel data makes no pixels', () => {
  const empty = handLayer({ rect: [0, 0, 8000, 8000], blocks: [unicodeName('Empty')] });
  const { document } = importFile('empty.psd', handFile(4, 4, [empty]));
  // With no layer left, the merged image is the visible picture.
  assert.deepEqual(
    layers(document).map(([, node]) => [node.name, node.hidden === true, node.psdReference === true]),
    [['Background', false, false]],
  );
});

test('Lab files are converted to sRGB with a loss issue', () => {
  // L, a and b as the file stores them (L × 2.55, a + 128, b + 128), and the sRGB colour.
  const cases = [
    [
      [255, 128, 128],
      [255, 255, 255],
    ],
    [
      [0, 128, 128],
      [0, 0, 0],
    ],
    [
      [138, 209, 198],
      [255, 0, 0],
    ], // sRGB red under D50: L 54.3, a 80.8, b 69.9
    [
      [128, 128, 128],
      [119, 119, 119],
    ], // L 50.2: the grey halfway in lightness
  ];
  const width = cases.length;
  const header = headerBytes({ width, height: 1, mode: 9 });
  const planes = [0, 1, 2].map((c) => Buffer.from(cases.map(([lab]) => lab[c])));
  const file = Buffer.concat([header, u32(0), u32(0), u32(0), u16(0), ...planes]);
  const { document, report } = importFile('lab.psd', file);
  assert.deepEqual(
    report.issues.map((issue) => issue.code),
    ['colour-mode'],
  );
  const image = decodeURL(layers(document)[0][1].src);
  cases.forEach(([, rgb], i) => {
    const ours = Array.from(image.data.subarray(i * 4, i * 4 + 3));
    assert.ok(
      ours.every((v, c) => Math.abs(v - rgb[c]) <= 3),
      `${ours} for ${rgb}`,
    );
  });
});

test('layers sharing a "groupID" are written as one folder where their upper-most member stands', () => {
  const W = 20;
  const H = 10;
  const dot = (x) =>
    pngURL(
      W,
      H,
      pixels(W, H, (px, py) => (px === x && py === 2 ? [9, 9, 9, 255] : [0, 0, 0, 0])),
    );
  // Bottom to top: a, the pair's lower member, a layer between, the pair's upper member,
  // a group without a name, and a frame holding a pair of its own.
  const document = {
    p: { kind: 'page', width: W, height: H },
    a: { kind: 'rect', page: 'p', name: 'Alone', order: 1 },
    low: { kind: 'rect', page: 'p', name: 'Low', order: 2, groupID: 'G', groupName: 'Ignored' },
    mid: { kind: 'rect', page: 'p', name: 'Between', order: 3 },
    up: { kind: 'rect', page: 'p', name: 'Über ß №2', order: 4, groupID: 'G', groupName: 'Café №2' },
    n1: { kind: 'rect', page: 'p', name: 'N1', order: 5, groupID: 'H' },
    n2: { kind: 'rect', page: 'p', name: 'N2', order: 6, groupID: 'H' },
    f: { kind: 'rect', page: 'p', name: 'Frame', order: 7, isGroup: true, isFrame: true },
    i1: { kind: 'rect', page: 'p', parentFrame: 'f', name: 'I1', order: 8, groupID: 'K' },
    i2: { kind: 'rect', page: 'p', parentFrame: 'f', name: 'I2', order: 9, groupID: 'K', groupName: 'Inner' },
  };
  const rasters = {
    composite: pngURL(
      W,
      H,
      pixels(W, H, () => [255, 255, 255, 255]),
    ),
  };
  for (const [i, id] of ['a', 'low', 'mid', 'up', 'n1', 'n2', 'i1', 'i2'].entries()) rasters[id] = dot(i);
  const result = converter({ operation: 'export', format: 'psd', document, pageID: 'p', rasters });
  assert.equal(result.refusal, undefined);
  const bytes = Buffer.from(result.reply.data, 'base64');

  const list = layers(importFile('groups.psd', bytes).document).filter(([, node]) => !node.psdReference);
  const names = Object.fromEntries(list.map(([id, node]) => [id, node.name]));
  assert.deepEqual(
    list.map(([, node]) => [node.name, names[node.parentFrame] || '', node.isGroup === true]),
    [
      ['Alone', '', false],
      ['Between', '', false],
      ['Café №2', '', true],
      ['Low', 'Café №2', false],
      ['Über ß №2', 'Café №2', false],
      ['Group', '', true],
      ['N1', 'Group', false],
      ['N2', 'Group', false],
      ['Frame', '', true],
      ['Inner', 'Frame', true],
      ['I1', 'Inner', false],
      ['I2', 'Inner', false],
    ],
  );

  // ImageMagick, which leaves out records without pixels such as folders, lists the
  // leaves bottom to top by their ASCII names.
  const file = path.join(folder, 'groups.psd');
  fs.writeFileSync(file, bytes);
  const labels = execFileSync('identify', ['-format', '%l\n', file], { encoding: 'utf8' }).split('\n').slice(1, -1);
  assert.deepEqual(labels, ['Alone', 'Between', 'Low', 'Uber ss No2', 'N1', 'N2', 'I1', 'I2']);
});

test('bytes lent by a host give the same files and documents as Base64 in the request', () => {
  const { document, rasters } = fixture();
  const written = exportFixture();
  const lent = loadScripts(converterScripts);
  // Arrays of the converter's own realm, as the application makes them.
  const array = (bytes) => {
    const made = lent.evaluate(`new Uint8Array(${bytes.length})`);
    made.set(bytes);
    return made;
  };
  const host = { rasters: {} };
  for (const [id, url] of Object.entries(rasters)) host.rasters[id] = array(Buffer.from(url.split(',')[1], 'base64'));
  lent.context.host = host;
  lent.context.requestJSON = JSON.stringify({ operation: 'export', format: 'psd', document, pageID: 'p', rasters: {} });
  const reply = JSON.parse(lent.evaluate('BrevantInterchange.bridge(requestJSON, host)'));
  assert.equal(reply.data, undefined);
  assert.deepEqual(reply.report, written.report);
  assert.deepEqual(Buffer.from(host.file), written.bytes);

  const reader = { data: array(written.bytes) };
  lent.context.host = reader;
  lent.context.requestJSON = JSON.stringify({ operation: 'import', name: 'lent.psd' });
  assert.deepEqual(
    JSON.parse(lent.evaluate('BrevantInterchange.bridge(requestJSON, host)')),
    importFile('lent.psd', written.bytes),
  );
});
