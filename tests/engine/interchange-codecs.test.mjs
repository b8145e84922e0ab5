// The converter's shared codecs, against node's own Buffer and zlib where node has the
// same codec, and against files built here by hand where it has none (zip, PNG).
import test from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { loadScripts } from './harness.mjs';
import { converterScripts } from './interchange-scripts.mjs';

const engine = loadScripts(converterScripts);
const codecs = engine.context.InterchangeCodecs;

// The sentence a codec refuses with, or null when it answers.
function refusal(run) {
  try {
    run();
    return null;
  } catch (error) {
    assert.ok(error instanceof codecs.Refusal, `not a refusal: ${error}`);
    return error.message;
  }
}

function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

function bytes(length, seed, alphabet = 256) {
  const next = random(seed);
  return Uint8Array.from({ length }, () => Math.floor(next() * alphabet));
}

const same = (a, b, message) => assert.deepEqual(Buffer.from(a), Buffer.from(b), message);

test('Base64 round trips agree with Buffer and bad text is refused', () => {
  for (let length = 0; length < 40; length++) {
    const data = bytes(length * 7 + (length % 3), length);
    const text = codecs.encodeBase64(data);
    assert.equal(text, Buffer.from(data).toString('base64'), `length ${data.length}`);
    same(codecs.decodeBase64(text), data);
  }
  const large = bytes(300000, 9);
  same(codecs.decodeBase64(Buffer.from(large).toString('base64')), large);
  for (const bad of ['abc', 'ab=c', 'a$==', '====', 'AAA\u0100', 'A===', '\u4141AAA']) {
    assert.equal(
      refusal(() => codecs.decodeBase64(bad)),
      'The file data could not be read.',
      JSON.stringify(bad),
    );
  }
});

test('UTF-8 agrees with Buffer and malformed bytes are refused', () => {
  const texts = ['', 'plain', 'Æblegrød på ø', '€ and ✓', 'emoji 😀 and 𝄞', '\u0000\u007f\u0080\u07ff\u0800\uffff'];
  for (const text of texts) {
    same(codecs.encodeUTF8(text), Buffer.from(text, 'utf8'), text);
    assert.equal(codecs.decodeUTF8(Buffer.from(text, 'utf8')), text);
  }
  const long = 'ø😀a'.repeat(20000);
  assert.equal(codecs.decodeUTF8(Buffer.from(long, 'utf8')), long);
  // A lone surrogate is written as U+FFFD, as Buffer writes it.
  same(codecs.encodeUTF8('a\ud800b'), Buffer.from('a\ud800b', 'utf8'));
  const malformed = [
    [0xc0, 0x80], // overlong
    [0xe0, 0x80, 0x80], // overlong
    [0xed, 0xa0, 0x80], // a surrogate
    [0xf4, 0x90, 0x80, 0x80], // beyond U+10FFFF
    [0xe2, 0x82], // cut short
    [0x80], // a continuation alone
    [0xff],
  ];
  for (const sequence of malformed) {
    const data = Uint8Array.from([0x61, ...sequence, 0x62]);
    assert.equal(
      refusal(() => codecs.decodeUTF8(data)),
      'The file is not valid UTF-8 text.',
      sequence.join(' '),
    );
    // Without a sentence the damage becomes replacement characters and the rest stays.
    const replaced = codecs.decodeUTF8(data, null);
    assert.ok(replaced.startsWith('a\ufffd') && replaced.endsWith('b'), sequence.join(' '));
  }
  // A byte order mark is skipped; UTF-16 is read by its mark.
  assert.equal(codecs.fileText(Uint8Array.from([0xef, 0xbb, 0xbf, 0x41]), 'x'), 'A');
  assert.equal(codecs.fileText(Uint8Array.from([0xff, 0xfe, 0x41, 0, 0x3d, 0xd8, 0, 0xde]), 'x'), 'A😀');
  assert.equal(codecs.fileText(Uint8Array.from([0xfe, 0xff, 0, 0x41]), 'x'), 'A');
});

test('deflate and inflate agree with zlib, and a wrong size is damage', () => {
  for (const [length, alphabet] of [
    [0, 256],
    [1, 256],
    [5000, 4],
    [70000, 256],
    [200000, 2],
  ]) {
    const data = bytes(length, length + alphabet, alphabet);
    same(zlib.inflateRawSync(codecs.deflate(data)), data, `ours inflated by zlib, ${length}`);
    same(zlib.inflateSync(codecs.zlib(data)), data, `zlib stream, ${length}`);
    const theirs = zlib.deflateRawSync(data);
    same(codecs.inflateExactly(theirs, length), data, `zlib's inflated by ours, ${length}`);
    if (length > 0) {
      const damage = 'The compressed data in this file is damaged.';
      assert.equal(
        refusal(() => codecs.inflateExactly(theirs, length - 1)),
        damage,
      );
      assert.equal(
        refusal(() => codecs.inflateExactly(theirs, length + 1)),
        damage,
      );
    }
  }
  assert.equal(
    refusal(() => codecs.inflateExactly(Uint8Array.from([0xff, 0xff, 0xff]), 10)),
    'The compressed data in this file is damaged.',
  );
  assert.equal(
    refusal(() => codecs.inflateExactly(new Uint8Array(10), 268435457)),
    'The file unpacks to more than 256 MB.',
  );
});

// A zip archive written by hand: [name, data, {method, declared}] per entry, where
// "declared" replaces the uncompressed size the directory states.
function zipFile(entries) {
  const locals = [];
  const directory = [];
  let offset = 0;
  for (const [name, data, options = {}] of entries) {
    const method = options.method ?? 8;
    const stored = method === 8 ? zlib.deflateRawSync(data) : Buffer.from(data);
    const nameBytes = Buffer.from(name, 'utf8');
    const crc = options.crc ?? crc32(data);
    const size = options.declared ?? data.length;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(0x800, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(options.compressed ?? stored.length, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x800, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(options.compressed ?? stored.length, 20);
    central.writeUInt32LE(size, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, stored);
    directory.push(central, nameBytes);
    offset += 30 + nameBytes.length + stored.length;
  }
  const central = Buffer.concat(directory);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(central.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, central, end]));
}

function crc32(data) {
  let c = ~0;
  for (const b of data) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}

test('zip archives are read and written, with their limits checked before inflating', () => {
  const content = [
    ['mimetype', Buffer.from('application/vnd.test'), { method: 0 }],
    ['designmap.xml', Buffer.from('<a>'.repeat(3000))],
    ['Resources/Fonts/ø.xml', bytes(9000, 4)],
  ];
  const read = codecs.readZip(zipFile(content));
  assert.deepEqual(
    [...read.keys()],
    content.map(([name]) => name),
  );
  for (const [name, data] of content) same(read.get(name), data, name);
  assert.equal(codecs.crc32(Buffer.from('123456789')), 0xcbf43926);

  // Our own archives read back, entries in order, the first one stored when asked.
  const written = codecs.writeZip(content.map(([name, data], i) => [name, new Uint8Array(data), { store: i === 0 }]));
  assert.deepEqual(
    [...codecs.readZip(written).keys()],
    content.map(([name]) => name),
  );
  assert.equal(Buffer.from(written.subarray(8, 10)).readUInt16LE(0), 0, 'the first entry is stored');
  assert.equal(Buffer.from(written.subarray(30, 38)).toString(), 'mimetype');

  const many = Array.from({ length: 20001 }, (_, i) => [`f${i}`, new Uint8Array(0), { method: 0 }]);
  const cases = [
    [zipFile(many), 'The zip archive holds more than 20,000 files.'],
    [
      zipFile([
        ['a', bytes(2000000, 1), { declared: 150000000 }],
        ['b', bytes(2000000, 2), { declared: 150000000 }],
      ]),
      'The file unpacks to more than 256 MB.',
    ],
    [
      zipFile([['bomb', new Uint8Array(1000), { declared: 100000000 }]]),
      'The zip archive is compressed implausibly well.',
    ],
    [zipFile([['lies', bytes(5000, 3, 2), { declared: 1000 }]]), 'The compressed data in this file is damaged.'],
    [zipFile([['crc', Buffer.from('hello'), { crc: 1 }]]), 'The compressed data in this file is damaged.'],
    [
      zipFile([
        ['a', Buffer.from('x')],
        ['a', Buffer.from('y')],
      ]),
      'The zip archive names a file twice.',
    ],
    [
      zipFile([['a', Buffer.from('x'), { method: 12 }]]),
      'The zip archive uses a compression method that cannot be read.',
    ],
    [Buffer.from('PK not really'), 'This file is not a readable zip archive.'],
    [new Uint8Array(0), 'This file is not a readable zip archive.'],
  ];
  for (const [file, message] of cases) {
    const started = Date.now();
    assert.equal(
      refusal(() => codecs.readZip(new Uint8Array(file))),
      message,
      message,
    );
    assert.ok(Date.now() - started < 5000, `${message} took too long`);
  }
});

// A PNG file written here: `rows` are the raw scanlines of each pass (Adam7 when
// interlaced), each filtered with the filter type `filter(y)`.
function pngFile({ width, height, depth, colour, interlace = 0, samples, palette, transparency, filter }) {
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colour];
  const bits = channels * depth;
  const bpp = Math.max(1, bits >> 3);
  const passes = interlace
    ? [
        [0, 0, 8, 8],
        [4, 0, 8, 8],
        [0, 4, 4, 8],
        [2, 0, 4, 4],
        [0, 2, 2, 4],
        [1, 0, 2, 2],
        [0, 1, 1, 2],
      ]
    : [[0, 0, 1, 1]];
  const raw = [];
  let row = 0;
  for (const [x0, y0, dx, dy] of passes) {
    const w = Math.ceil((width - x0) / dx);
    const h = Math.ceil((height - y0) / dy);
    if (w <= 0 || h <= 0) continue;
    const rowBytes = Math.ceil((w * bits) / 8);
    let previous = new Uint8Array(rowBytes);
    for (let y = 0; y < h; y++) {
      const line = new Uint8Array(rowBytes);
      for (let x = 0; x < w; x++) {
        const values = samples(x0 + x * dx, y0 + y * dy);
        for (let c = 0; c < channels; c++) {
          const v = values[c];
          if (depth === 16) {
            line[(x * channels + c) * 2] = v >> 8;
            line[(x * channels + c) * 2 + 1] = v & 255;
          } else if (depth === 8) line[x * channels + c] = v;
          else {
            const bit = (x * channels + c) * depth;
            line[bit >> 3] |= v << (8 - depth - (bit & 7));
          }
        }
      }
      const type = filter(row++);
      const out = new Uint8Array(rowBytes + 1);
      out[0] = type;
      for (let i = 0; i < rowBytes; i++) {
        const a = i >= bpp ? line[i - bpp] : 0;
        const b = previous[i];
        const c = i >= bpp ? previous[i - bpp] : 0;
        const p = a + b - c;
        const paeth =
          Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
            ? a
            : Math.abs(p - b) <= Math.abs(p - c)
              ? b
              : c;
        const predicted = [0, a, b, (a + b) >> 1, paeth][type];
        out[i + 1] = (line[i] - predicted) & 255;
      }
      raw.push(out);
      previous = line;
    }
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth;
  header[9] = colour;
  header[12] = interlace;
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header)];
  if (palette) parts.push(chunk('PLTE', Buffer.from(palette)));
  if (transparency) parts.push(chunk('tRNS', Buffer.from(transparency)));
  const data = zlib.deflateSync(Buffer.concat(raw));
  // Two IDAT chunks: the decoder must join them.
  parts.push(chunk('IDAT', data.subarray(0, data.length >> 1)), chunk('IDAT', data.subarray(data.length >> 1)));
  parts.push(chunk('IEND', Buffer.alloc(0)));
  return new Uint8Array(Buffer.concat(parts));
}

test('PNG decoding reads every colour type, bit depth, filter and Adam7', () => {
  const width = 13;
  const height = 11;
  const value = (x, y, c, maximum) => (x * 7 + y * 13 + c * 5) % (maximum + 1);
  for (const colour of [0, 2, 3, 4, 6]) {
    for (const depth of { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] }[colour]) {
      for (const interlace of [0, 1]) {
        for (const filters of ['each', 0, 1, 2, 3, 4]) {
          const maximum = (1 << depth) - 1;
          const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colour];
          const palette = colour === 3 ? Array.from({ length: (maximum + 1) * 3 }, (_, i) => (i * 37) % 256) : null;
          const transparency = colour === 3 ? Array.from({ length: maximum + 1 }, (_, i) => (i * 91) % 256) : null;
          const file = pngFile({
            width,
            height,
            depth,
            colour,
            interlace,
            palette,
            transparency,
            samples: (x, y) => Array.from({ length: channels }, (_, c) => value(x, y, c, maximum)),
            filter: (row) => (filters === 'each' ? row % 5 : filters),
          });
          const label = `colour ${colour}, depth ${depth}, interlace ${interlace}, filter ${filters}`;
          const image = codecs.decodePNG(file);
          assert.equal(image.width, width, label);
          assert.equal(image.height, height, label);
          const to8 = (v) => (depth === 16 ? v >> 8 : Math.round((v * 255) / maximum));
          for (let y = 0; y < height; y++) {
            for (let x = 0; x < width; x++) {
              const p = (y * width + x) * 4;
              const got = Array.from(image.data.subarray(p, p + 4));
              let want;
              const s = (c) => value(x, y, c, maximum);
              if (colour === 3)
                want = [palette[s(0) * 3], palette[s(0) * 3 + 1], palette[s(0) * 3 + 2], transparency[s(0)]];
              else if (colour === 0) want = [to8(s(0)), to8(s(0)), to8(s(0)), 255];
              else if (colour === 4) want = [to8(s(0)), to8(s(0)), to8(s(0)), to8(s(1))];
              else if (colour === 2) want = [to8(s(0)), to8(s(1)), to8(s(2)), 255];
              else want = [to8(s(0)), to8(s(1)), to8(s(2)), to8(s(3))];
              assert.deepEqual(got, want, `${label} at ${x}, ${y}`);
            }
          }
        }
      }
    }
  }
});

test('our PNG files decode back and zlib reads their data', () => {
  const width = 37;
  const height = 23;
  const next = random(5);
  // Ramps and rows of noise, so that different filters win on different rows.
  const pixels = Uint8Array.from({ length: width * height * 4 }, (_, i) =>
    Math.floor(i / (width * 4)) % 4 === 0 ? Math.floor(next() * 256) : (i * 7) % 251,
  );
  const file = codecs.encodePNG(width, height, pixels);
  const image = codecs.decodePNG(file);
  same(image.data, pixels);
  const idat = Buffer.from(file).indexOf('IDAT');
  const length = Buffer.from(file).readUInt32BE(idat - 4);
  const raw = zlib.inflateSync(Buffer.from(file.subarray(idat + 4, idat + 4 + length)));
  assert.equal(raw.length, height * (width * 4 + 1));
  assert.ok(
    new Set(Array.from({ length: height }, (_, y) => raw[y * (width * 4 + 1)])).size > 1,
    'filters vary by row',
  );
});

test('PNG refusals: damage, and sizes checked before anything is allocated', () => {
  const good = pngFile({ width: 2, height: 2, depth: 8, colour: 6, samples: () => [1, 2, 3, 4], filter: () => 0 });
  const damaged = good.slice();
  damaged[40] ^= 1;
  const huge = pngFile({ width: 1, height: 1, depth: 8, colour: 0, samples: () => [0], filter: () => 0 });
  const headerAt = 16;
  const view = Buffer.from(huge.buffer, huge.byteOffset, huge.length);
  view.writeUInt32BE(70000, headerAt);
  view.writeUInt32BE(70000, headerAt + 4);
  view.writeUInt32BE(crc32(view.subarray(12, 29)), 29);
  const noPalette = pngFile({ width: 1, height: 1, depth: 8, colour: 3, samples: () => [0], filter: () => 0 });
  const badFilter = pngFile({ width: 1, height: 1, depth: 8, colour: 0, samples: () => [0], filter: () => 5 });
  const cases = [
    [damaged, 'This PNG image is damaged.'],
    [good.subarray(0, good.length - 12), 'This PNG image is damaged.'],
    [huge, 'This PNG image is larger than 16,384 × 16,384 pixels.'],
    [noPalette, 'This PNG image is damaged.'],
    [badFilter, 'This PNG image is damaged.'],
    [Buffer.from('GIF89a'), 'This file is not a PNG image.'],
  ];
  for (const [file, message] of cases)
    assert.equal(
      refusal(() => codecs.decodePNG(new Uint8Array(file))),
      message,
    );
  assert.equal(
    refusal(() => codecs.imageBytes(65536, 1, 4)),
    'This image is larger than 16,384 × 16,384 pixels.',
  );
  assert.equal(
    refusal(() => codecs.imageBytes(16385, 16384, 4)),
    'This image is larger than 16,384 × 16,384 pixels.',
  );
  assert.equal(codecs.imageBytes(16384, 16384, 4), 2 ** 30);
  assert.equal(
    refusal(() => codecs.imageBytes(0, 5, 4)),
    'This image has no size.',
  );
  assert.equal(
    refusal(() => codecs.encodePNG(2, 2, new Uint8Array(15))),
    'The image to write has the wrong number of pixels.',
  );
});

test('the XML reader resolves only the predefined entities and numeric references', () => {
  const root = codecs.parseXML(
    `<?xml version="1.0"?><!-- note --><a x='1 &amp; 2' y="&#x41;&#66;&lt;"><b>&quot;&apos;&gt;</b>t<![CDATA[<raw>&amp;]]><c/></a>`,
  );
  assert.equal(root.name, 'a');
  assert.equal(root.attributes.get('x'), '1 & 2');
  assert.equal(root.attributes.get('y'), 'AB<');
  assert.equal(codecs.textContent(root), `"'>t<raw>&amp;`);
  assert.deepEqual([...root.children.map((c) => (typeof c === 'string' ? c : c.name))], ['b', 't', '<raw>&amp;', 'c']);
  const laughs =
    '<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;">' +
    '<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;">]><lolz>&lol3;</lolz>';
  const cases = [
    [laughs, 'This file declares a document type, which is not read for safety.'],
    ['<!doctype svg><svg/>', 'This file declares a document type, which is not read for safety.'],
    ['<a>&nbsp;</a>', 'The file uses the entity “nbsp”, which is not read.'],
    ['<a>&#0;</a>', 'The file is not well-formed XML: a character reference names no character.'],
    ['<a>&#x110000;</a>', 'The file is not well-formed XML: a character reference names no character.'],
    ['<a>AT&T</a>', 'The file is not well-formed XML: an ampersand starts no reference.'],
    ['<a><b></a></b>', 'The file is not well-formed XML: the end tag “a” does not match.'],
    ['<a x="1" x="2"/>', 'The file is not well-formed XML: the attribute “x” is given twice.'],
    ['<a x=1/>', 'The file is not well-formed XML: an attribute value is not quoted.'],
    ['<a>', 'The file is not well-formed XML: an element is not closed.'],
    ['<a/><b/>', 'The file is not well-formed XML: there is more than one root element.'],
    ['text', 'The file is not well-formed XML: there is text outside the root element.'],
    ['', 'The file is not well-formed XML: there is no root element.'],
    ['<a><!-- open', 'The file is not well-formed XML: a comment is not closed.'],
    ['<a>'.repeat(257) + '</a>'.repeat(257), 'The file nests elements more than 256 deep.'],
  ];
  for (const [text, message] of cases)
    assert.equal(
      refusal(() => codecs.parseXML(text)),
      message,
      text.slice(0, 60),
    );
  // 256 levels are read.
  assert.equal(codecs.parseXML('<a>'.repeat(256) + '</a>'.repeat(256)).name, 'a');
  assert.equal(
    refusal(() => codecs.parseXML('<a><b/><b/><b/></a>', { elements: 3 })),
    'The file holds too many elements.',
  );
});

test('the XML writer escapes what the reader reads back', () => {
  const texts = ['plain', 'a < b & c > d', `"quoted" and 'single'`, 'tab\tline\nreturn\r', 'ø 😀 \u0001\u001f gone'];
  for (const text of texts) {
    const markup = codecs.xmlElement(
      'e',
      [
        ['v', text],
        ['skipped', null],
      ],
      codecs.escapeText(text),
    );
    const back = codecs.parseXML(markup);
    const kept = text.replace(/[\u0001\u001f]/g, '');
    assert.equal(back.attributes.get('v'), kept, 'attribute values keep their white space');
    assert.equal(codecs.textContent(back), kept);
    assert.equal(back.attributes.has('skipped'), false);
  }
  assert.equal(codecs.xmlElement('empty', [['a', '1']]), '<empty a="1"/>');
});

test('the report keeps each finding once and counts pages and objects', () => {
  const report = codecs.report('SVG', 'import');
  report.loss('mask', 'A mask was left out.', 'Star');
  report.loss('mask', 'A mask was left out.', 'Star');
  report.loss('mask', 'A mask was left out.', 'Moon');
  report.info('note', 'Read.', 'Star');
  report.page();
  report.object();
  report.object();
  assert.deepEqual(JSON.parse(JSON.stringify(report.json())), {
    format: 'SVG',
    direction: 'import',
    issues: [
      { code: 'mask', message: 'A mask was left out.', object: 'Star', severity: 'loss' },
      { code: 'mask', message: 'A mask was left out.', object: 'Moon', severity: 'loss' },
      { code: 'note', message: 'Read.', object: 'Star', severity: 'info' },
    ],
    counts: { pages: 1, objects: 2 },
  });
  // The application lists issues by code, object and message joined: two findings that
  // join alike would be one entry there, so the second is not added.
  const split = codecs.report('X', 'export');
  split.loss('ab', 'm', 'c');
  split.loss('a', 'm', 'bc');
  split.loss('a', 'm', 'b');
  assert.deepEqual(
    Array.from(split.json().issues, (i) => i.code + i.object),
    ['abc', 'ab'],
  );
});
