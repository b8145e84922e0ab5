// Brush files read by the raster formats script: ABR and GBR files written here by our own
// writer, read back into presets, and the built-in illustration set. With BRUSH_SEEDS set
// to a folder, the fixtures are also written there (the fuzz target's seeds).
import test from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import { loadScripts, resourceFolder } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

function scripts() {
  const sources = {};
  if (!fs.existsSync(path.join(resourceFolder, 'interchange-fflate.js'))) {
    sources['interchange-fflate.js'] = fs.readFileSync(path.join(root, 'node_modules/fflate/umd/index.js'), 'utf8');
  }
  const js = loadScripts(
    [
      ['interchange-fflate.js', true],
      ['psd-codec.js', true],
      ['rastrel-formats.js', true],
    ],
    { sources },
  ).context;
  js.crypto = { randomUUID };
  return js;
}

const refusal = (fn) => {
  try {
    fn();
  } catch (error) {
    return error.message;
  }
  return null;
};

// A big-endian byte writer.
function writer() {
  const parts = [];
  const w = {
    u8: (v) => parts.push(Uint8Array.of(v & 255)),
    u16: (v) => parts.push(Uint8Array.of((v >> 8) & 255, v & 255)),
    u32: (v) => parts.push(Uint8Array.of((v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255)),
    f64: (v) => {
      const b = new Uint8Array(8);
      new DataView(b.buffer).setFloat64(0, v);
      parts.push(b);
    },
    text: (s) => parts.push(Uint8Array.from(s, (c) => c.charCodeAt(0))),
    utf16: (s) => {
      for (const c of s) w.u16(c.charCodeAt(0));
    },
    bytes: (b) => parts.push(b),
    result: () => {
      const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
      let o = 0;
      for (const p of parts) {
        out.set(p, o);
        o += p.length;
      }
      return out;
    },
  };
  return w;
}

// PackBits of one row: runs of three or more equal bytes repeated, the rest literal.
function packRow(row) {
  const out = [];
  let i = 0;
  while (i < row.length) {
    let run = 1;
    while (i + run < row.length && run < 128 && row[i + run] === row[i]) run++;
    if (run >= 3) {
      out.push(257 - run, row[i]);
      i += run;
      continue;
    }
    let end = i;
    while (end < row.length && end - i < 128) {
      if (end + 2 < row.length && row[end] === row[end + 1] && row[end] === row[end + 2]) break;
      end++;
    }
    out.push(end - i - 1, ...row.subarray(i, end));
    i = end;
  }
  return Uint8Array.from(out);
}

// A tip's data as an ABR stores it: raw, or the rows' 2-byte counts and then the rows.
function tipData(w, pixels, width, height, bytesPer, rle) {
  if (!rle) return w.bytes(pixels);
  const rows = [];
  for (let y = 0; y < height; y++)
    rows.push(packRow(pixels.subarray(y * width * bytesPer, (y + 1) * width * bytesPer)));
  for (const row of rows) w.u16(row.length);
  for (const row of rows) w.bytes(row);
}

// tips: [{ name, width, height, pixels (8-bit), spacing }]
function abr12(version, tips, rle) {
  const w = writer();
  w.u16(version);
  w.u16(tips.length);
  for (const tip of tips) {
    const b = writer();
    b.u32(0);
    b.u16(tip.spacing ?? 25);
    if (version === 2) {
      b.u32(tip.name.length + 1);
      b.utf16(tip.name + '\0');
    }
    b.u8(1);
    for (let i = 0; i < 4; i++) b.u16(0);
    b.u32(0);
    b.u32(0);
    b.u32(tip.height);
    b.u32(tip.width);
    b.u16(8);
    b.u8(rle ? 1 : 0);
    tipData(b, tip.pixels, tip.width, tip.height, 1, rle);
    const body = b.result();
    w.u16(2);
    w.u32(body.length);
    w.bytes(body);
  }
  return w.result();
}

// tips: [{ id, width, height, pixels (depth/8 bytes a pixel, big-endian), depth, rle, settings }]
function abr6(subversion, tips) {
  const samp = writer();
  for (const tip of tips) {
    const b = writer();
    b.u8(tip.id.length);
    b.text(tip.id);
    b.bytes(new Uint8Array(36 - tip.id.length + (subversion === 1 ? 10 : 264)));
    b.u32(0);
    b.u32(0);
    b.u32(tip.height);
    b.u32(tip.width);
    b.u16(tip.depth);
    b.u8(tip.rle ? 1 : 0);
    tipData(b, tip.pixels, tip.width, tip.height, tip.depth / 8, tip.rle);
    const body = b.result();
    samp.u32(body.length);
    samp.bytes(body);
    samp.bytes(new Uint8Array((4 - (body.length % 4)) % 4));
  }
  const key = (d, k) => {
    d.u32(k.length === 4 ? 0 : k.length);
    d.text(k);
  };
  const unicode = (d, s) => {
    d.u32(s.length + 1);
    d.utf16(s + '\0');
  };
  const desc = writer();
  desc.u32(16);
  unicode(desc, '');
  key(desc, 'null');
  desc.u32(1);
  key(desc, 'Brsh');
  desc.text('VlLs');
  desc.u32(tips.length);
  for (const tip of tips) {
    const s = tip.settings;
    desc.text('Objc');
    unicode(desc, '');
    key(desc, 'brushPreset');
    desc.u32(2);
    key(desc, 'Nm  ');
    desc.text('TEXT');
    unicode(desc, s.name);
    key(desc, 'Brsh');
    desc.text('Objc');
    unicode(desc, '');
    key(desc, 'sampledBrush');
    desc.u32(6);
    for (const [k, unit, v] of [
      ['Dmtr', '#Pxl', s.size],
      ['Angl', '#Ang', s.angle],
      ['Rndn', '#Prc', s.roundness],
      ['Spcn', '#Prc', s.spacing],
    ]) {
      key(desc, k);
      desc.text('UntF');
      desc.text(unit);
      desc.f64(v);
    }
    key(desc, 'Hrdn');
    desc.text('bool');
    desc.u8(1);
    key(desc, 'sampledData');
    desc.text('TEXT');
    unicode(desc, tip.id);
  }
  const w = writer();
  w.u16(6);
  w.u16(subversion);
  for (const [name, section] of [
    ['samp', samp.result()],
    ['desc', desc.result()],
  ]) {
    w.text('8BIM');
    w.text(name);
    w.u32(section.length);
    w.bytes(section);
  }
  return w.result();
}

function gbr(version, name, width, height, channels, pixels, spacing = 30) {
  const w = writer();
  const nameBytes = Buffer.from(name + '\0', 'utf8');
  w.u32((version === 2 ? 28 : 20) + nameBytes.length);
  w.u32(version);
  w.u32(width);
  w.u32(height);
  w.u32(channels);
  if (version === 2) {
    w.text('GIMP');
    w.u32(spacing);
  }
  w.bytes(new Uint8Array(nameBytes));
  w.bytes(pixels);
  return w.result();
}

function noise(count, seed) {
  const out = new Uint8Array(count);
  let s = seed >>> 0 || 1;
  for (let i = 0; i < count; i++) {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    // Runs as well as noise, so that packed rows hold both kinds.
    out[i] = i % 40 < 15 ? 200 : s & 255;
  }
  return out;
}

// 16-bit big-endian values whose high byte is `high` and low byte noise, and their 8-bit form.
function wide(count, seed) {
  const values = noise(count * 2, seed);
  const out = new Uint8Array(count);
  for (let i = 0; i < count; i++) out[i] = Math.round((((values[2 * i] << 8) | values[2 * i + 1]) * 255) / 65535);
  return { values, out };
}

const tipOf = (preset) => ({ width: preset.tip.width, height: preset.tip.height, alpha: Array.from(preset.tip.alpha) });

function fixtures() {
  const a = noise(7 * 5, 3);
  const b = noise(130 * 3, 5); // rows longer than one literal run
  const c = noise(9 * 4, 7);
  const d = wide(6 * 6, 9);
  const rgba = noise(3 * 2 * 4, 11);
  return [
    {
      name: 'ABR 1 raw',
      file: abr12(1, [{ name: '', width: 7, height: 5, pixels: a, spacing: 50 }], false),
      expect: [{ name: 'Brush 1', size: 7, spacing: 0.5, tip: { width: 7, height: 5, alpha: a } }],
    },
    {
      name: 'ABR 1 RLE',
      file: abr12(1, [{ name: '', width: 130, height: 3, pixels: b }], true),
      expect: [{ name: 'Brush 1', size: 130, spacing: 0.25, tip: { width: 130, height: 3, alpha: b } }],
    },
    {
      name: 'ABR 2 raw and RLE',
      file: abr12(
        2,
        [
          { name: 'Grain', width: 7, height: 5, pixels: a, spacing: 10 },
          { name: 'Bristle', width: 130, height: 3, pixels: b, spacing: 200 },
        ],
        true,
      ),
      expect: [
        { name: 'Grain', size: 7, spacing: 0.1, tip: { width: 7, height: 5, alpha: a } },
        { name: 'Bristle', size: 130, spacing: 2, tip: { width: 130, height: 3, alpha: b } },
      ],
    },
    {
      name: 'ABR 6 8-bit RLE and 16-bit raw with settings',
      file: abr6(1, [
        {
          id: '$0f6a1c2e-6d2b-11d1-9aa8-00a0c9b0a0aa',
          width: 9,
          height: 4,
          pixels: c,
          depth: 8,
          rle: true,
          settings: { name: 'Sponge', size: 30, angle: 45, roundness: 50, spacing: 20 },
        },
        {
          id: '$1f6a1c2e-6d2b-11d1-9aa8-00a0c9b0a0aa',
          width: 6,
          height: 6,
          pixels: d.values,
          depth: 16,
          rle: false,
          settings: { name: 'Wash', size: 6, angle: -30, roundness: 100, spacing: 5 },
        },
      ]),
      expect: [
        { name: 'Sponge', size: 30, spacing: 0.2, angle: 45, roundness: 0.5, tip: { width: 9, height: 4, alpha: c } },
        { name: 'Wash', size: 6, spacing: 0.05, angle: -30, roundness: 1, tip: { width: 6, height: 6, alpha: d.out } },
      ],
    },
    {
      name: 'ABR 6 subversion 2, 16-bit RLE',
      file: abr6(2, [
        {
          id: '$2f6a1c2e-6d2b-11d1-9aa8-00a0c9b0a0aa',
          width: 6,
          height: 6,
          pixels: d.values,
          depth: 16,
          rle: true,
          settings: { name: 'Flat', size: 12, angle: 0, roundness: 25, spacing: 100 },
        },
      ]),
      expect: [{ name: 'Flat', size: 12, spacing: 1, roundness: 0.25, tip: { width: 6, height: 6, alpha: d.out } }],
    },
    {
      name: 'GBR 1 grey',
      file: gbr(1, 'Stipple', 7, 5, 1, a),
      expect: [{ name: 'Stipple', size: 7, spacing: 0.15, tip: { width: 7, height: 5, alpha: a } }],
    },
    {
      name: 'GBR 2 grey, UTF-8 name',
      file: gbr(2, 'Crayón ✏', 130, 3, 1, b, 40),
      expect: [{ name: 'Crayón ✏', size: 130, spacing: 0.4, tip: { width: 130, height: 3, alpha: b } }],
    },
    {
      name: 'GBR 2 RGBA by alpha',
      file: gbr(2, 'Colour', 3, 2, 4, rgba),
      warning: /taken from its alpha/,
      expect: [{ name: 'Colour', size: 3, tip: { width: 3, height: 2, alpha: rgba.filter((_, i) => i % 4 === 3) } }],
    },
  ];
}

if (process.env.BRUSH_SEEDS) {
  fs.mkdirSync(process.env.BRUSH_SEEDS, { recursive: true });
  for (const f of fixtures()) {
    const name = f.name.toLowerCase().replace(/[^a-z0-9]+/g, '-');
    fs.writeFileSync(path.join(process.env.BRUSH_SEEDS, `${name}.bin`), f.file);
  }
}

test('every format and compression reads back its names, sizes, settings and tip bytes', () => {
  const js = scripts();
  for (const f of fixtures()) {
    const result = js.RastrelFormats.importABR(f.file);
    assert.equal(result.presets.length, f.expect.length, f.name);
    if (f.warning)
      assert.ok(
        result.warnings.some((w) => f.warning.test(w)),
        f.name,
      );
    else assert.deepEqual(Array.from(result.warnings), [], f.name);
    result.presets.forEach((preset, i) => {
      const want = f.expect[i];
      assert.equal(preset.name, want.name, f.name);
      assert.equal(preset.size, want.size, f.name);
      if (want.spacing !== undefined) assert.ok(Math.abs(preset.spacing - want.spacing) < 1e-9, f.name);
      if (want.angle !== undefined) assert.equal(preset.angle, want.angle, f.name);
      if (want.roundness !== undefined) assert.equal(preset.roundness, want.roundness, f.name);
      assert.deepEqual(tipOf(preset), { ...want.tip, alpha: Array.from(want.tip.alpha) }, f.name);
      assert.match(preset.id, /^[0-9a-f-]{36}$/);
      for (const key of ['color', 'pressure', 'taper', 'stabilize', 'flow']) assert.ok(key in preset, key);
      assert.equal(preset.hardness, 1);
    });
  }
});

test('a tip of 4,096 pixels is reduced to 2,048 by a box filter with a warning', () => {
  const js = scripts();
  const side = 4096;
  const pixels = new Uint8Array(side * side);
  // Each 2 × 2 block holds 0, 100, 200 and 255: its mean is 138.75.
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++) pixels[y * side + x] = [0, 100, 200, 255][(y % 2) * 2 + (x % 2)];
  pixels[0] = 4; // the first block's mean becomes 139.75
  const result = js.RastrelFormats.importABR(gbr(2, 'Big', side, side, 1, pixels));
  const [preset] = result.presets;
  assert.equal(preset.tip.width, 2048);
  assert.equal(preset.tip.height, 2048);
  assert.equal(preset.tip.alpha.length, 2048 * 2048);
  assert.equal(preset.tip.alpha[0], 140);
  assert.equal(preset.tip.alpha[1], 139);
  assert.equal(preset.tip.alpha[2048 * 2048 - 1], 139);
  assert.equal(preset.size, 4096);
  assert.ok(result.warnings.some((w) => w.includes('“Big”') && w.includes('2048 × 2048')));
  // An odd side keeps its last partial block.
  const odd = js.RastrelFormats.importABR(gbr(2, 'Odd', 2049, 3, 1, new Uint8Array(2049 * 3).fill(90)));
  assert.deepEqual([odd.presets[0].tip.width, odd.presets[0].tip.height], [1025, 2]);
  assert.ok(odd.presets[0].tip.alpha.every((v) => v === 90));
});

test('a zero-size tip is skipped with a warning and the others kept', () => {
  const js = scripts();
  const a = noise(4, 1);
  const result = js.RastrelFormats.importABR(
    abr12(
      2,
      [
        { name: 'Nothing', width: 0, height: 0, pixels: new Uint8Array(0) },
        { name: 'Dot', width: 2, height: 2, pixels: a },
      ],
      false,
    ),
  );
  assert.deepEqual(
    Array.from(result.presets, (p) => p.name),
    ['Dot'],
  );
  assert.ok(result.warnings.some((w) => w.includes('“Nothing”')));
  assert.equal(
    refusal(() => js.RastrelFormats.importABR(gbr(2, 'Empty', 0, 5, 1, new Uint8Array(0)))),
    'This brush file holds no brushes that can be imported.',
  );
});

test('damaged files are refused with a sentence, declared lengths before any allocation', () => {
  const js = scripts();
  const good = abr6(1, [
    {
      id: '$x',
      width: 9,
      height: 4,
      pixels: noise(36, 2),
      depth: 8,
      rle: true,
      settings: { name: 'S', size: 9, angle: 0, roundness: 100, spacing: 25 },
    },
  ]);
  const damaged = 'This brush file is cut short or damaged.';
  const patched = (bytes, at, values) => {
    const copy = bytes.slice();
    copy.set(values, at);
    return copy;
  };
  // Tips declared 16,384 and 8,000 pixels square whose data is not in the file.
  const huge = gbr(2, 'Huge', 16384, 16384, 1, new Uint8Array(10));
  const hugeRle = abr12(1, [{ name: '', width: 2, height: 2, pixels: new Uint8Array(4) }], true);
  const cases = [
    ['cut inside the tip data', good.subarray(0, 120), damaged],
    ['a section longer than the file', patched(good, 12, [0x7f, 0, 0, 0]), damaged],
    ['cut inside a GBR tip', gbr(2, 'G', 4, 4, 1, new Uint8Array(15)), damaged],
    ['a GBR tip past the end', huge, damaged],
    ['an ABR brush longer than the file', Uint8Array.of(0, 1, 0, 1, 0, 2, 0x7f, 0xff, 0xff, 0xff, 1, 2, 3), damaged],
    ['an RLE tip past the end', patched(hugeRle, 33, [0, 0, 0x1f, 0x40, 0, 0, 0x1f, 0x40]), damaged],
    [
      'no brush file',
      Uint8Array.from('hello world', (c) => c.charCodeAt(0)),
      'This file is not an ABR or GBR brush file.',
    ],
    ['nothing', new Uint8Array(0), 'This file is not an ABR or GBR brush file.'],
    ['ABR 3', Uint8Array.of(0, 3, 0, 0), 'This file is not an ABR or GBR brush file.'],
    ['GBR 3', patched(gbr(2, 'G', 1, 1, 1, new Uint8Array(1)), 4, [0, 0, 0, 3]), null],
  ];
  const Base = vm.runInContext('Uint8Array', js);
  let largest = 0;
  js.Counting = class extends Base {
    constructor(size, ...rest) {
      if (typeof size === 'number') largest = Math.max(largest, size);
      super(size, ...rest);
    }
  };
  vm.runInContext('Uint8Array = Counting', js);
  try {
    for (const [name, file, message] of cases) {
      largest = 0;
      const text = refusal(() => js.RastrelFormats.importABR(file));
      assert.ok(text && /^[A-Z].*\.$/.test(text), `${name}: ${text}`);
      if (message) assert.equal(text, message, name);
      assert.ok(largest <= 1 << 20, `${name} allocated ${largest} bytes`);
    }
  } finally {
    vm.runInContext('Uint8Array = Base', Object.assign(js, { Base }));
  }
});

test('the illustration set is the same on every start, its tips within the limits', () => {
  const first = scripts().RastrelFormats.illustrationBrushes();
  const second = scripts().RastrelFormats.illustrationBrushes();
  const plain = (list) => Array.from(list, (p) => ({ ...p, tip: tipOf(p) }));
  assert.deepEqual(plain(first), plain(second));
  assert.ok(first.length >= 8);
  assert.deepEqual(
    Array.from(first, (p) => p.name),
    ['Pencil', 'Ink Pen', 'Marker', 'Charcoal', 'Dry Brush', 'Airbrush', 'Splatter', 'Texture Stamp'],
  );
  assert.equal(new Set(first.map((p) => p.id)).size, first.length);
  for (const preset of first) {
    const { width, height, alpha } = preset.tip;
    assert.ok(width >= 1 && width <= 512 && height >= 1 && height <= 512, preset.name);
    assert.equal(alpha.length, width * height);
    // Every tip paints something and leaves something unpainted.
    assert.ok(alpha.some((v) => v > 0) && alpha.some((v) => v < 255), preset.name);
  }
});

test('a name that fills a header of 8 MiB is kept to 512 characters', () => {
  const js = scripts();
  const result = js.RastrelFormats.importABR(gbr(2, 'n'.repeat(8 << 20), 1, 1, 1, Uint8Array.of(9)));
  assert.equal(result.presets[0].name, 'n'.repeat(512));
  assert.deepEqual(Array.from(result.presets[0].tip.alpha), [9]);
});
