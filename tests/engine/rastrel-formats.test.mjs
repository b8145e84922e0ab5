// The raster formats script and its PSD codecs, loaded as the application loads them:
// the deflate codec, "psd-codec.js", then "rastrel-formats.js", in one fresh context.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { loadScripts, resourceFolder } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

// The deflate codec is copied in by the build; on the source folder it comes from node_modules.
function scripts() {
  const sources = {};
  if (!fs.existsSync(path.join(resourceFolder, 'interchange-fflate.js'))) {
    sources['interchange-fflate.js'] = fs.readFileSync(path.join(root, 'node_modules/fflate/umd/index.js'), 'utf8');
  }
  return loadScripts(
    [
      ['interchange-fflate.js', true],
      ['psd-codec.js', true],
      ['rastrel-formats.js', true],
    ],
    { sources },
  ).context;
}

// Values of the script's realm as plain values of this one.
const plain = (value) => JSON.parse(JSON.stringify(value));

const refusal = (fn) => {
  try {
    fn();
  } catch (error) {
    return error.message;
  }
  return null;
};

// A small deterministic pseudo-random byte source.
function noise(count, seed) {
  const out = new Uint8Array(count);
  let s = seed >>> 0 || 1;
  for (let i = 0; i < count; i++) {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    out[i] = s & 255;
  }
  return out;
}

test('PackBits round trips every kind of row and stays within its worst case', () => {
  const js = scripts();
  const rows = [
    new Uint8Array(0),
    new Uint8Array([7]),
    new Uint8Array([7, 7]),
    new Uint8Array([1, 2]),
    new Uint8Array(1000).fill(9),
    new Uint8Array(129).fill(3),
    Uint8Array.from({ length: 300 }, (_, i) => i & 255), // nothing repeats: the worst case
    Uint8Array.from({ length: 301 }, (_, i) => (i % 5 < 2 ? 4 : i)), // pairs inside literals
    noise(4096, 1).map((v) => v & 3), // short runs everywhere
    noise(4096, 2),
  ];
  for (const row of rows) {
    const out = new Uint8Array(js.psdPackedBound(row.length));
    const end = js.psdPackBits(row, 0, row.length, out, 0);
    assert.ok(end <= js.psdPackedBound(row.length), `packed ${row.length} bytes within the bound`);
    const back = new Uint8Array(row.length);
    assert.equal(js.psdUnpackBits(out, 0, end, back, 0, row.length), true);
    assert.deepEqual(back, row);
  }
  // A channel of RGBA pixels packs where it lies as its plane does, and unpacks back into place.
  const rgba = noise(4 * 700, 3).map((v, i) => (i % 4 === 2 ? v & 1 : v));
  const plane = rgba.filter((_, i) => i % 4 === 2);
  const bound = js.psdPackedBound(700);
  const [fromPlane, fromPixels] = [new Uint8Array(bound), new Uint8Array(bound)];
  const endPlane = js.psdPackBits(plane, 0, 700, fromPlane, 0);
  assert.equal(js.psdPackBits(rgba, 2, rgba.length, fromPixels, 0, 4), endPlane);
  assert.deepEqual(fromPixels, fromPlane);
  const placed = new Uint8Array(rgba.length);
  assert.equal(js.psdUnpackBits(fromPixels, 0, endPlane, placed, 2, 700, 4), true);
  assert.deepEqual(
    placed.filter((_, i) => i % 4 === 2),
    plane,
  );
  const worst = Uint8Array.from({ length: 256 }, (_, i) => i);
  const out = new Uint8Array(js.psdPackedBound(256));
  assert.equal(js.psdPackBits(worst, 0, 256, out, 0), 258, 'two literal records of 128');
  // Damaged data: a run past the row, a literal past the data, too few bytes.
  const into = new Uint8Array(4);
  assert.equal(js.psdUnpackBits(new Uint8Array([251, 1]), 0, 2, into, 0, 4), false);
  assert.equal(js.psdUnpackBits(new Uint8Array([3, 1, 2]), 0, 3, into, 0, 4), false);
  assert.equal(js.psdUnpackBits(new Uint8Array([254, 1]), 0, 2, into, 0, 4), false);
  assert.equal(js.psdUnpackBits(new Uint8Array([128, 253, 1]), 0, 3, into, 0, 4), true, 'a no-op record');
  assert.equal(js.psdUnpackBits(new Uint8Array([253, 5]), 0, 2, into, 0, 4), true);
});

// Horizontal differences of `height` rows of `width` samples of `depth` bits, as ZIP with
// prediction stores them before deflating; 32-bit rows are first split into byte planes.
function predict(samples, width, height, depth) {
  const out = Uint8Array.from(samples);
  const rowBytes = (width * depth) / 8;
  for (let y = 0; y < height; y++) {
    const base = y * rowBytes;
    if (depth === 8) {
      for (let x = width - 1; x > 0; x--) out[base + x] = (samples[base + x] - samples[base + x - 1]) & 255;
    } else if (depth === 16) {
      for (let x = width - 1; x > 0; x--) {
        const at = base + 2 * x;
        const v = (((samples[at] << 8) | samples[at + 1]) - ((samples[at - 2] << 8) | samples[at - 1])) & 0xffff;
        out[at] = v >> 8;
        out[at + 1] = v & 255;
      }
    } else {
      for (let x = 0; x < width; x++) for (let b = 0; b < 4; b++) out[base + b * width + x] = samples[base + x * 4 + b];
      for (let i = rowBytes - 1; i > 0; i--) out[base + i] = (out[base + i] - out[base + i - 1]) & 255;
    }
  }
  return out;
}

// The codecs' refusal of damaged data.
const TRUNCATED = 'This PSD file is cut short or damaged.';

test('ZIP channels inflate, with or without prediction, to exactly their size', () => {
  const js = scripts();
  // The samples as a plain array (they come from the script's realm), or the refusal.
  const decode = (data, compression, width, height, depth) =>
    refusal(() => js.psdDecodeChannel(data, 0, data.length, compression, width, height, depth, false)) ??
    Array.from(js.psdDecodeChannel(data, 0, data.length, compression, width, height, depth, false));
  for (const [width, height, depth] of [
    [1, 1, 8],
    [37, 5, 8],
    [37, 5, 16],
    [9, 4, 32],
  ]) {
    const samples = noise((width * height * depth) / 8, width + depth).map((v, i) => (i % 7 < 4 ? 3 : v));
    const deflated = (bytes) => new Uint8Array(zlib.deflateSync(bytes));
    const expected = Array.from(samples);
    assert.deepEqual(decode(deflated(samples), 2, width, height, depth), expected, `${width}×${height}×${depth}`);
    const back = decode(deflated(predict(samples, width, height, depth)), 3, width, height, depth);
    assert.deepEqual(back, expected, `predicted ${width}×${height}×${depth}`);
    // Data that inflates to a byte more or less than the channel is damaged.
    for (const wrong of [Uint8Array.of(...samples, 0), samples.subarray(1)])
      assert.equal(decode(deflated(wrong), 2, width, height, depth), TRUNCATED);
  }
  // No data at all, a broken stream, and a size deflate cannot reach from so few bytes.
  assert.equal(decode(new Uint8Array(0), 2, 4, 4, 8), TRUNCATED);
  assert.equal(decode(Uint8Array.of(0x78, 0x9c, 1, 2, 3), 2, 4, 4, 8), TRUNCATED);
  assert.equal(decode(new Uint8Array(zlib.deflateSync(new Uint8Array(16))), 2, 30000, 30000, 8), TRUNCATED);
  assert.equal(decode(new Uint8Array(4), 4, 2, 2, 8), 'This PSD file uses a compression that cannot be read.');
});

test('the merged image decodes the channels asked for, with every row count first', () => {
  const js = scripts();
  const [width, height] = [23, 3];
  const planes = [0, 1, 2, 3].map((c) => noise(width * height, 10 + c).map((v, i) => (i % 5 < 3 ? c : v)));
  // PackBits: every channel's row counts, then every channel's rows; the fourth channel's
  // rows are damaged, which only matters when it is asked for.
  const packed = planes.map((plane) => js.psdPackPlane(plane, width, height, false));
  const counts = packed.map((p) => p.subarray(0, height * 2));
  const rows = packed.map((p) => p.subarray(height * 2));
  rows[3] = rows[3].map(() => 0xfe);
  const packBits = Uint8Array.from([...counts.flatMap((c) => [...c]), ...rows.flatMap((r) => [...r])]);
  const rawData = Uint8Array.from(planes.flatMap((p) => [...p]));
  const zipData = new Uint8Array(zlib.deflateSync(rawData));
  const decode = (data, compression, wanted) =>
    js.psdDecodeImage(data, 0, data.length, compression, width, height, 8, false, 4, wanted);
  for (const [data, compression] of [
    [packBits, 1],
    [rawData, 0],
    [zipData, 2],
  ]) {
    const image = decode(data, compression, 3);
    assert.deepEqual(
      Array.from(image.planes, (p) => Array.from(p)),
      planes.slice(0, 3).map((p) => Array.from(p)),
      `compression ${compression}`,
    );
    const used = compression === 1 ? 8 * height + rows[0].length + rows[1].length + rows[2].length : data.length;
    assert.equal(image.end, compression === 0 ? 3 * width * height : used);
  }
  assert.equal(
    refusal(() => decode(packBits, 1, 4)),
    TRUNCATED,
  );
  assert.equal(
    refusal(() => decode(packBits.subarray(0, 4 * height * 2 - 1), 1, 1)),
    TRUNCATED,
  );
  assert.equal(
    refusal(() => decode(rawData.subarray(1), 0, 4)),
    TRUNCATED,
  );
});

const layer = (fields, width, height, seed) => ({
  name: 'Layer',
  visible: true,
  opacity: 1,
  blend: 'normal',
  locked: false,
  x: 0,
  y: 0,
  width,
  height,
  data: noise(width * height * 4, seed),
  ...fields,
});

test('an exported file reads back with its layers, names, flags, blends and pixels', () => {
  const js = scripts();
  const width = 37;
  const height = 11;
  const layers = [
    layer({ name: 'Background' }, width, height, 3),
    layer({ name: 'Ünïcødé 層 🎨', blend: 'multiply', opacity: 0.5 }, width, height, 4),
    layer({ name: 'Hidden', visible: false, blend: 'screen', locked: true }, width, height, 5),
    layer({ name: 'x'.repeat(600), blend: 'overlay' }, width, height, 6),
    layer({ name: '', blend: 'darken', opacity: 0 }, width, height, 7),
    layer({ name: 'Flat', blend: 'lighten' }, width, height, 8),
  ];
  layers[5].data = new Uint8Array(width * height * 4).fill(200); // long runs
  const composite = { width, height, data: noise(width * height * 4, 9) };
  const file = js.RastrelFormats.exportPSD({ width, height, composite, layers });
  assert.equal(String.fromCharCode(...file.subarray(0, 6)), '8BPS\0\x01');
  const read = js.RastrelFormats.importPSD(file);
  assert.equal(read.width, width);
  assert.equal(read.height, height);
  assert.deepEqual(plain(read.warnings), []);
  assert.equal(read.layers.length, layers.length);
  read.layers.forEach((got, i) => {
    const want = layers[i];
    const expectedName = i === 3 ? 'x'.repeat(512) : want.name;
    assert.equal(got.name, expectedName);
    assert.equal(got.visible, want.visible, want.name);
    assert.equal(got.locked, want.locked, want.name);
    assert.equal(got.blend, want.blend, want.name);
    assert.equal(got.opacity, Math.round(want.opacity * 255) / 255);
    assert.deepEqual([got.x, got.y, got.width, got.height], [0, 0, width, height]);
    assert.deepEqual(Buffer.from(got.data), Buffer.from(want.data), `pixels of ${i}`);
  });
});

test('a layer at an offset is written full size, and a side past 30,000 writes PSB', () => {
  const js = scripts();
  const small = layer({ x: 2, y: -1 }, 3, 2, 11);
  const file = js.RastrelFormats.exportPSD({
    width: 5,
    height: 2,
    composite: { width: 5, height: 2, data: new Uint8Array(40) },
    layers: [small],
  });
  const [read] = js.RastrelFormats.importPSD(file).layers;
  assert.deepEqual([read.x, read.y, read.width, read.height], [0, 0, 5, 2]);
  const row0 = Buffer.from(read.data.subarray(0, 20));
  assert.deepEqual(row0.subarray(8, 20), Buffer.from(small.data.subarray(12, 24)));
  assert.deepEqual(row0.subarray(0, 8), Buffer.alloc(8));
  const wide = js.RastrelFormats.exportPSD({
    width: 30001,
    height: 1,
    composite: { width: 30001, height: 1, data: new Uint8Array(30001 * 4).fill(255) },
    layers: [layer({}, 30001, 1, 12)],
  });
  assert.equal(wide[5], 2, 'version 2');
  const back = js.RastrelFormats.importPSD(wide);
  assert.equal(back.width, 30001);
  assert.equal(back.layers.length, 1);
});

test('the parts for a host that packs the channels frame its blocks as the whole writer does', () => {
  const js = scripts();
  for (const [width, height] of [
    [5, 3],
    [30001, 2],
  ]) {
    const wide = width > 30000;
    const layers = [
      layer({ name: 'Ünïcødé 層 🎨', blend: 'multiply', opacity: 0.4, locked: true }, width, height, 21),
      layer({ name: 'Hidden', visible: false }, width, height, 22),
    ];
    const composite = { width, height, data: noise(width * height * 4, 23) };
    const whole = js.RastrelFormats.exportPSD({ width, height, composite, layers });
    const channels = layers.map((l) => [3, 0, 1, 2].map((c) => js.psdPackPlane(l.data, width, height, wide, c, 4)));
    const planes = [0, 1, 2, 3].map((c) => js.psdPackPlane(composite.data, width, height, wide, c, 4));
    const countBytes = height * (wide ? 4 : 2);
    const blocks = [
      ...channels.flat(),
      ...planes.map((p) => p.subarray(0, countBytes)),
      ...planes.map((p) => p.subarray(countBytes)),
    ];
    const records = layers.map(({ data, x, y, width: w, height: h, ...fields }, i) => ({
      ...fields,
      channels: channels[i].map((c) => c.length),
    }));
    const parts = js.RastrelFormats.exportPSDParts({
      width,
      height,
      countBytes: wide ? 4 : 2,
      composite: { width, height },
      layers: records,
    });
    const joined = Buffer.concat(parts.map((part) => Buffer.from(typeof part === 'number' ? blocks[part] : part)));
    assert.deepEqual(joined, Buffer.from(whole), `${width} × ${height}`);
  }
  const good = { width: 2, height: 1, countBytes: 2, composite: { width: 2, height: 1 }, layers: [] };
  const refused = [
    { ...good, countBytes: 4 },
    { ...good, composite: { width: 1, height: 1 } },
    { ...good, layers: [{ channels: [1, 2, 3] }] },
    { ...good, layers: [{ channels: [1, 2, 3, -1] }] },
  ];
  for (const document of refused) {
    assert.equal(
      refusal(() => js.RastrelFormats.exportPSDParts(document)),
      'The image to save has pixels of the wrong size.',
    );
  }
  assert.equal(
    refusal(() => js.RastrelFormats.exportPSDParts({ ...good, width: 300001 })),
    'This image is too large to save as a PSD file.',
  );
});

// A PSD file of raw channels, built here so that depths, modes and damage the exporter
// never writes can be read.
function buildPSD({ width, height, depth = 8, mode = 3, channels = 4, layers = [], version = 1, merged = true }) {
  const out = [];
  const u8 = (v) => out.push(v & 255);
  const u16 = (v) => (u8(v >>> 8), u8(v));
  const u32 = (v) => (u16(v >>> 16), u16(v));
  const text = (s) => [...s].forEach((c) => u8(c.charCodeAt(0)));
  const bytes = (a) => a.forEach((v) => u8(v));
  text('8BPS');
  u16(version);
  bytes(new Array(6).fill(0));
  u16(channels);
  u32(height);
  u32(width);
  u16(depth);
  u16(mode);
  u32(0);
  u32(0);
  const info = [];
  const inner = {
    u8: (v) => info.push(v & 255),
  };
  inner.u16 = (v) => (inner.u8(v >>> 8), inner.u8(v));
  inner.u32 = (v) => (inner.u16(v >>> 16), inner.u16(v));
  inner.text = (s) => [...s].forEach((c) => inner.u8(c.charCodeAt(0)));
  if (layers.length) {
    inner.u16(layers.length);
    for (const l of layers) {
      inner.u32(l.top ?? 0);
      inner.u32(l.left ?? 0);
      inner.u32((l.top ?? 0) + l.height);
      inner.u32((l.left ?? 0) + l.width);
      inner.u16(l.channels.length);
      for (const c of l.channels) {
        inner.u16(c.id & 0xffff);
        inner.u32(c.data.length + 2);
      }
      inner.text('8BIM');
      inner.text(l.blend ?? 'norm');
      inner.u8(255);
      inner.u8(0);
      inner.u8(l.flags ?? 0);
      inner.u8(0);
      const name = l.name ?? '';
      const pad = (4 - ((name.length + 1) % 4)) % 4;
      const extra = l.extra ?? [];
      inner.u32(8 + 1 + name.length + pad + extra.length);
      inner.u32(0);
      inner.u32(0);
      inner.u8(name.length);
      inner.text(name);
      for (let i = 0; i < pad; i++) inner.u8(0);
      extra.forEach((v) => inner.u8(v));
    }
    for (const l of layers) {
      for (const c of l.channels) {
        inner.u16(0);
        c.data.forEach((v) => inner.u8(v));
      }
    }
    if (info.length % 2) inner.u8(0);
  }
  const declared = layers.length ? info.length : 0;
  u32(layers.length ? declared + 8 : 0);
  if (layers.length) {
    u32(declared);
    bytes(info);
    u32(0);
  }
  if (merged) {
    u16(0);
    bytes(new Array(channels * width * height * (depth / 8)).fill(0));
  }
  return new Uint8Array(out);
}

const sectionKey = (type) => [...'8BIMlsct'].map((c) => c.charCodeAt(0)).concat([0, 0, 0, 4, 0, 0, 0, type]);

test('empty, group and adjustment records are left out with a warning each', () => {
  const js = scripts();
  const pixels = (w, h, v) => new Uint8Array(w * h).fill(v);
  const file = buildPSD({
    width: 2,
    height: 2,
    layers: [
      {
        name: 'Paint',
        width: 2,
        height: 1,
        channels: [0, 1, 2, -1].map((id) => ({ id, data: pixels(2, 1, 100 + id) })),
      },
      { name: 'Empty', width: 0, height: 0, channels: [] },
      { name: 'Folder', width: 0, height: 0, channels: [], extra: sectionKey(1) },
      { name: 'Glow', width: 2, height: 2, blend: 'diff', channels: [{ id: 0, data: pixels(2, 2, 1) }] },
    ],
  });
  const read = js.RastrelFormats.importPSD(file);
  assert.deepEqual(plain(read.layers.map((l) => l.name)), ['Paint', 'Glow']);
  assert.deepEqual([...read.layers[0].data.subarray(0, 4)], [100, 101, 102, 99]);
  assert.equal(read.layers[1].blend, 'normal');
  assert.deepEqual(plain(read.warnings), [
    'The empty layer “Empty” was left out.',
    'Layer groups were not kept; their layers were imported on their own.',
    'The blend mode of “Glow” cannot be kept and was set to normal.',
  ]);
});

test('16-bit and greyscale files are converted to 8-bit RGBA with a warning', () => {
  const js = scripts();
  const deep = buildPSD({
    width: 2,
    height: 1,
    depth: 16,
    layers: [
      {
        name: 'Deep',
        width: 2,
        height: 1,
        channels: [
          { id: 0, data: [0xab, 0xcd, 0x12, 0x34] },
          { id: 1, data: [0xff, 0xff, 0, 0] },
          { id: 2, data: [0x80, 0, 0x7f, 0xff] },
          { id: -1, data: [0xff, 0xff, 0x40, 0] },
        ],
      },
    ],
  });
  const a = js.RastrelFormats.importPSD(deep);
  assert.deepEqual([...a.layers[0].data], [0xab, 0xff, 0x80, 0xff, 0x12, 0, 0x7f, 0x40]);
  assert.deepEqual(plain(a.warnings), ["The image's 16 bits per channel were reduced to 8."]);
  const grey = buildPSD({
    width: 3,
    height: 1,
    mode: 1,
    channels: 2,
    layers: [{ name: 'G', width: 3, height: 1, channels: [{ id: 0, data: [0, 128, 255] }] }],
  });
  const b = js.RastrelFormats.importPSD(grey);
  assert.deepEqual([...b.layers[0].data], [0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255]);
  assert.deepEqual(plain(b.warnings), ['The greyscale image was converted to RGB.']);
  // A flat file: its merged image is the one layer.
  const flat = js.RastrelFormats.importPSD(buildPSD({ width: 2, height: 2, channels: 3 }));
  assert.deepEqual(plain(flat.layers.map((l) => [l.name, l.width, l.height])), [['Background', 2, 2]]);
});

test('unreadable files are refused with one sentence before anything large is made', () => {
  const js = scripts();
  const header = (width, height, version = 1, mode = 3) => buildPSD({ width, height, version, mode, merged: false });
  const good = js.RastrelFormats.exportPSD({
    width: 4,
    height: 4,
    composite: { width: 4, height: 4, data: noise(64, 1) },
    layers: [layer({}, 4, 4, 2)],
  });
  const cases = [
    [
      'indexed',
      header(4, 4, 1, 2),
      'Indexed-colour and bitmap PSD files cannot be imported; convert the image to RGB first.',
    ],
    [
      'bitmap',
      header(4, 4, 1, 0),
      'Indexed-colour and bitmap PSD files cannot be imported; convert the image to RGB first.',
    ],
    ['PSD side', header(30001, 1), 'This image is too large to import.'],
    ['PSB side', header(300001, 1, 2), 'This image is too large to import.'],
    ['area', header(20000, 20000, 2), 'This image is too large to import.'],
    ['huge both', header(0xffffffff, 0xffffffff, 2), 'This image is too large to import.'],
    ['not PSD', new Uint8Array(40), 'This file is not a PSD file.'],
    ['cut in channels', good.subarray(0, good.length - 120), 'This PSD file is cut short or damaged.'],
    ['cut in records', good.subarray(0, 60), 'This PSD file is cut short or damaged.'],
  ];
  for (const [name, bytes, message] of cases) {
    assert.equal(
      refusal(() => js.RastrelFormats.importPSD(bytes)),
      message,
      name,
    );
  }
  // Every prefix of a good file is refused with a sentence or read.
  for (let n = 0; n < good.length; n++) {
    const message = refusal(() => js.RastrelFormats.importPSD(good.subarray(0, n)));
    assert.ok(message === null || /^[A-Z].*\.$/.test(message), `prefix ${n}: ${message}`);
  }
  // A layer record that declares a huge layer in a small file.
  const big = buildPSD({ width: 4, height: 4, layers: [{ name: 'Big', width: 20000, height: 20000, channels: [] }] });
  assert.equal(
    refusal(() => js.RastrelFormats.importPSD(big)),
    'This image is too large to import.',
  );
});

test('a PSD file handed to the brush reader is refused as no brush file', () => {
  const js = scripts();
  const file = js.RastrelFormats.exportPSD({ width: 1, height: 1, composite: layer({}, 1, 1, 1), layers: [] });
  assert.equal(
    refusal(() => js.RastrelFormats.importABR(file)),
    'This file is not an ABR or GBR brush file.',
  );
});

test('a file of more than 256 layers keeps the first 256 with a warning', () => {
  const js = scripts();
  const layers = Array.from({ length: 258 }, (_, i) => layer({ name: `L${i}` }, 1, 1, i + 1));
  const file = js.RastrelFormats.exportPSD({ width: 1, height: 1, composite: layer({}, 1, 1, 1), layers });
  const read = js.RastrelFormats.importPSD(file);
  assert.equal(read.layers.length, 256);
  assert.equal(read.layers[255].name, 'L255');
  assert.deepEqual(plain(read.warnings), ['Only the first 256 layers were imported.']);
});
