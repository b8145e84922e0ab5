// interchange-codecs.js: the codecs every interchange format shares, for a bare script
// context (no atob, TextEncoder or DOM): Base64, UTF-8, an XML reader and writer, zip
// archives and PNG images, size checks and the conversion report. Evaluated before
// interchange-formats.js on every request, after "interchange-fflate.js" (the deflate
// codec the build copies in). The top level only defines functions; tables are built on
// first use.
//
// Every refusal is an InterchangeCodecs.Refusal carrying one sentence for the user.

var InterchangeCodecs = (function () {
  'use strict';

  class Refusal extends Error {}

  function refuse(message) {
    throw new Refusal(message);
  }

  // Limits of the open-ended inputs.
  const LIMITS = {
    xmlCharacters: 134217728, // the import budget: more text than a file may hold
    xmlDepth: 256,
    xmlElements: 2000000,
    xmlAttributes: 4096, // on one element
    zipEntries: 20000,
    zipInflated: 268435456, // 256 MiB for all entries together
    zipRatio: 1100, // deflate cannot compress better than about 1032 to 1
    imagePixels: 268435456, // 16,384 × 16,384
    imageSide: 65535,
  };

  const FLATE = 'The compressed data in this file is damaged.';

  // ---- Base64 ------------------------------------------------------------------

  const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let base64Tables = null;

  function tables() {
    if (base64Tables === null) {
      const codes = new Uint8Array(64);
      const values = new Int16Array(256).fill(-1);
      for (let i = 0; i < 64; i++) {
        codes[i] = ALPHABET.charCodeAt(i);
        values[codes[i]] = i;
      }
      base64Tables = { codes, values };
    }
    return base64Tables;
  }

  // Bytes (a typed array) as a string of char codes 0 to 255, in pieces the engines take.
  function binaryString(bytes) {
    const parts = [];
    for (let i = 0; i < bytes.length; i += 8192)
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 8192)));
    return parts.join('');
  }

  function encodeBase64(bytes) {
    const { codes } = tables();
    const size = bytes.length;
    const out = new Uint8Array(Math.ceil(size / 3) * 4);
    let o = 0;
    let i = 0;
    for (; i + 2 < size; i += 3) {
      const triple = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      out[o++] = codes[(triple >> 18) & 63];
      out[o++] = codes[(triple >> 12) & 63];
      out[o++] = codes[(triple >> 6) & 63];
      out[o++] = codes[triple & 63];
    }
    if (i < size) {
      const two = i + 1 < size;
      const triple = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
      out[o++] = codes[(triple >> 18) & 63];
      out[o++] = codes[(triple >> 12) & 63];
      out[o++] = two ? codes[(triple >> 6) & 63] : 61;
      out[o++] = 61;
    }
    return binaryString(out);
  }

  // Standard Base64 without line breaks, padding required.
  function decodeBase64(text) {
    const failure = 'The file data could not be read.';
    if (typeof text !== 'string' || text.length % 4 !== 0) refuse(failure);
    const { values } = tables();
    const length = text.length;
    let padding = 0;
    if (length > 0 && text.charCodeAt(length - 1) === 61) padding++;
    if (length > 1 && text.charCodeAt(length - 2) === 61) padding++;
    const out = new Uint8Array((length / 4) * 3 - padding);
    let o = 0;
    for (let i = 0; i < length; i += 4) {
      const last = i + 4 === length;
      const a = values[text.charCodeAt(i) & 255];
      const b = values[text.charCodeAt(i + 1) & 255];
      const c3 = text.charCodeAt(i + 2);
      const d4 = text.charCodeAt(i + 3);
      const c = last && padding >= 2 && c3 === 61 ? 0 : values[c3 & 255];
      const d = last && padding >= 1 && d4 === 61 ? 0 : values[d4 & 255];
      if ((a | b | c | d) < 0 || text.charCodeAt(i) > 255 || text.charCodeAt(i + 1) > 255 || c3 > 255 || d4 > 255)
        refuse(failure);
      const triple = (a << 18) | (b << 12) | (c << 6) | d;
      out[o++] = (triple >> 16) & 255;
      if (o < out.length) out[o++] = (triple >> 8) & 255;
      if (o < out.length) out[o++] = triple & 255;
    }
    return out;
  }

  // ---- UTF-8 -------------------------------------------------------------------

  // Text as UTF-8 bytes; a lone surrogate becomes U+FFFD.
  function encodeUTF8(text) {
    const out = new Uint8Array(text.length * 3);
    let o = 0;
    for (let i = 0; i < text.length; i++) {
      let c = text.charCodeAt(i);
      if (c < 0x80) {
        out[o++] = c;
        continue;
      }
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        const next = text.charCodeAt(i + 1);
        if (next >= 0xdc00 && next <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
          i++;
          out[o++] = 0xf0 | (c >> 18);
          out[o++] = 0x80 | ((c >> 12) & 63);
          out[o++] = 0x80 | ((c >> 6) & 63);
          out[o++] = 0x80 | (c & 63);
          continue;
        }
      }
      if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      if (c < 0x800) {
        out[o++] = 0xc0 | (c >> 6);
        out[o++] = 0x80 | (c & 63);
      } else {
        out[o++] = 0xe0 | (c >> 12);
        out[o++] = 0x80 | ((c >> 6) & 63);
        out[o++] = 0x80 | (c & 63);
      }
    }
    return out.slice(0, o);
  }

  // UTF-8 bytes as text. Malformed sequences (overlong forms, surrogates, beyond U+10FFFF,
  // cut short) are refused with `failure`, or become U+FFFD when it is null.
  function decodeUTF8(bytes, failure = 'The file is not valid UTF-8 text.') {
    const parts = [];
    let units = [];
    const bad = () => {
      if (failure !== null) refuse(failure);
      units.push(0xfffd);
    };
    const length = bytes.length;
    let i = 0;
    while (i < length) {
      const b = bytes[i];
      if (b < 0x80) {
        // Runs of ASCII, most of any markup, go over in one piece.
        let end = i + 1;
        while (end < length && bytes[end] < 0x80 && end - i < 8192) end++;
        if (end - i > 16) {
          if (units.length) {
            parts.push(String.fromCharCode.apply(null, units));
            units = [];
          }
          parts.push(String.fromCharCode.apply(null, bytes.subarray(i, end)));
        } else for (let k = i; k < end; k++) units.push(bytes[k]);
        i = end;
      } else {
        let need = 0;
        let c = 0;
        let min = 0;
        if (b >= 0xc2 && b <= 0xdf) [need, c, min] = [1, b & 31, 0x80];
        else if (b >= 0xe0 && b <= 0xef) [need, c, min] = [2, b & 15, 0x800];
        else if (b >= 0xf0 && b <= 0xf4) [need, c, min] = [3, b & 7, 0x10000];
        let j = 1;
        if (need > 0) {
          for (; j <= need && i + j < length && (bytes[i + j] & 0xc0) === 0x80; j++) c = (c << 6) | (bytes[i + j] & 63);
        }
        if (need === 0 || j <= need || c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
          bad();
          i += need === 0 ? 1 : j;
          continue;
        }
        i += need + 1;
        if (c >= 0x10000) {
          c -= 0x10000;
          units.push(0xd800 + (c >> 10), 0xdc00 + (c & 1023));
        } else units.push(c);
      }
      if (units.length >= 8192) {
        parts.push(String.fromCharCode.apply(null, units));
        units = [];
      }
    }
    parts.push(String.fromCharCode.apply(null, units));
    return parts.join('');
  }

  // A file's text: UTF-8 (a byte order mark skipped) or UTF-16 with its byte order mark.
  function fileText(bytes, failure) {
    if (bytes.length >= 2 && ((bytes[0] === 0xfe && bytes[1] === 0xff) || (bytes[0] === 0xff && bytes[1] === 0xfe))) {
      const big = bytes[0] === 0xfe;
      if (bytes.length % 2) refuse(failure);
      const parts = [];
      for (let i = 2; i < bytes.length; i += 16384) {
        const end = Math.min(bytes.length, i + 16384);
        const units = new Uint16Array((end - i) / 2);
        for (let j = i, k = 0; j < end; j += 2, k++)
          units[k] = big ? (bytes[j] << 8) | bytes[j + 1] : bytes[j] | (bytes[j + 1] << 8);
        parts.push(String.fromCharCode.apply(null, units));
      }
      return parts.join('');
    }
    const start = bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
    return decodeUTF8(start ? bytes.subarray(start) : bytes, failure);
  }

  // ---- Sizes -------------------------------------------------------------------

  // The bytes of width × height samples of `bytesPerPixel`, in exact arithmetic (numbers
  // hold whole values up to 2^53), refused before anything is allocated.
  function imageBytes(width, height, bytesPerPixel, what = 'This image') {
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1)
      refuse(`${what} has no size.`);
    if (width > LIMITS.imageSide || height > LIMITS.imageSide || width * height > LIMITS.imagePixels)
      refuse(`${what} is larger than 16,384 × 16,384 pixels.`);
    return width * height * bytesPerPixel;
  }

  // ---- Checksums ---------------------------------------------------------------

  let crcTable = null;

  function crc32(bytes, start = 0, end = bytes.length, seed = 0) {
    if (crcTable === null) {
      crcTable = new Int32Array(256);
      for (let n = 0; n < 256; n++) {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c;
      }
    }
    let c = ~seed;
    for (let i = start; i < end; i++) c = crcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return ~c >>> 0;
  }

  // ---- Deflate -----------------------------------------------------------------

  // Raw deflate data inflated to exactly `size` bytes; more or fewer is damage.
  function inflateExactly(data, size) {
    if (size > LIMITS.zipInflated) refuse('The file unpacks to more than 256 MB.');
    let out;
    try {
      out = fflate.inflateSync(data, { out: new Uint8Array(size + 1) });
    } catch (error) {
      refuse(FLATE);
    }
    if (out.length !== size) refuse(FLATE);
    return out;
  }

  // zlib data (PNG) inflated to exactly `size` bytes.
  function unzlibExactly(data, size) {
    if (data.length < 6 || (data[0] & 15) !== 8 || ((data[0] << 8) | data[1]) % 31 !== 0 || data[1] & 32) refuse(FLATE);
    return inflateExactly(data.subarray(2, data.length - 4), size);
  }

  function deflate(bytes, level = 6) {
    return fflate.deflateSync(bytes, { level });
  }

  function zlib(bytes, level = 6) {
    return fflate.zlibSync(bytes, { level });
  }

  // ---- Zip ---------------------------------------------------------------------

  const NOT_ZIP = 'This file is not a readable zip archive.';

  function u16(b, i) {
    return b[i] | (b[i + 1] << 8);
  }
  function u32(b, i) {
    return (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0;
  }

  // The archive's entries from its central directory, with every limit checked before
  // anything is inflated: [{name, method, compressedSize, size, crc, offset}].
  function zipDirectory(bytes) {
    const length = bytes.length;
    let end = -1;
    for (let i = length - 22; i >= Math.max(0, length - 22 - 65535); i--) {
      if (u32(bytes, i) === 0x06054b50 && i + 22 + u16(bytes, i + 20) <= length) {
        end = i;
        break;
      }
    }
    if (end < 0) refuse(NOT_ZIP);
    const count = u16(bytes, end + 10);
    const directorySize = u32(bytes, end + 12);
    let at = u32(bytes, end + 16);
    if (count === 0xffff || at === 0xffffffff || directorySize === 0xffffffff)
      refuse('Zip archives in the 64-bit form cannot be read.');
    if (u16(bytes, end + 4) !== 0 || u16(bytes, end + 6) !== 0)
      refuse('Zip archives split over several files cannot be read.');
    if (count > LIMITS.zipEntries) refuse('The zip archive holds more than 20,000 files.');
    if (at + directorySize > end) refuse(NOT_ZIP);
    const entries = [];
    const names = new Set();
    let total = 0;
    for (let n = 0; n < count; n++) {
      if (at + 46 > end || u32(bytes, at) !== 0x02014b50) refuse(NOT_ZIP);
      const flags = u16(bytes, at + 8);
      const method = u16(bytes, at + 10);
      const crc = u32(bytes, at + 16);
      const compressedSize = u32(bytes, at + 20);
      const size = u32(bytes, at + 24);
      const nameLength = u16(bytes, at + 28);
      const extraLength = u16(bytes, at + 30);
      const commentLength = u16(bytes, at + 32);
      const offset = u32(bytes, at + 42);
      if (at + 46 + nameLength > end) refuse(NOT_ZIP);
      const rawName = bytes.subarray(at + 46, at + 46 + nameLength);
      const name = flags & 0x800 ? decodeUTF8(rawName, NOT_ZIP) : binaryString(rawName);
      at += 46 + nameLength + extraLength + commentLength;
      if (compressedSize === 0xffffffff || size === 0xffffffff || offset === 0xffffffff)
        refuse('Zip archives in the 64-bit form cannot be read.');
      if (flags & 1) refuse('Encrypted zip archives cannot be read.');
      if (method !== 0 && method !== 8) refuse('The zip archive uses a compression method that cannot be read.');
      if (method === 0 && size !== compressedSize) refuse(NOT_ZIP);
      if (size > LIMITS.zipRatio * Math.max(compressedSize, 1))
        refuse('The zip archive is compressed implausibly well.');
      total += size;
      if (total > LIMITS.zipInflated) refuse('The file unpacks to more than 256 MB.');
      if (names.has(name)) refuse('The zip archive names a file twice.');
      names.add(name);
      entries.push({ name, method, compressedSize, size, crc, offset });
    }
    return entries;
  }

  function zipEntryData(bytes, entry) {
    const at = entry.offset;
    if (at + 30 > bytes.length || u32(bytes, at) !== 0x04034b50) refuse(NOT_ZIP);
    const start = at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28);
    if (start + entry.compressedSize > bytes.length) refuse(NOT_ZIP);
    const stored = bytes.subarray(start, start + entry.compressedSize);
    const data = entry.method === 0 ? stored.slice() : inflateExactly(stored, entry.size);
    if (crc32(data) !== entry.crc) refuse(FLATE);
    return data;
  }

  // The archive as a Map from entry name to bytes, in the directory's order; `wanted`
  // (a function of the name) keeps only some of them inflated.
  function readZip(bytes, wanted = () => true) {
    const files = new Map();
    for (const entry of zipDirectory(bytes)) {
      if (entry.name.endsWith('/') || !wanted(entry.name)) continue;
      files.set(entry.name, zipEntryData(bytes, entry));
    }
    return files;
  }

  // [[name, bytes, {store}?]] as a zip archive, entries in the order given (a format's
  // first entry may have to be stored uncompressed).
  function writeZip(entries) {
    const files = {};
    for (const [name, data, options] of entries) {
      // fflate tells files from folders by their type, which must be this context's own.
      const own = data instanceof Uint8Array ? data : Uint8Array.from(data);
      files[name] = [own, { level: options && options.store ? 0 : 6, mtime: new Date(1980, 0, 1) }];
    }
    return fflate.zipSync(files);
  }

  // ---- PNG ---------------------------------------------------------------------

  const NOT_PNG = 'This PNG image is damaged.';
  const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
  // Adam7: [first column, first row, column step, row step]
  const PASSES = [
    [0, 0, 8, 8],
    [4, 0, 8, 8],
    [0, 4, 4, 8],
    [2, 0, 4, 4],
    [0, 2, 2, 4],
    [1, 0, 2, 2],
    [0, 1, 1, 2],
  ];
  const CHANNELS = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };
  const DEPTHS = { 0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16] };

  function isPNG(bytes) {
    return bytes.length >= 8 && SIGNATURE.every((b, i) => bytes[i] === b);
  }

  // Width and height from the header alone, or null.
  function pngSize(bytes) {
    if (!isPNG(bytes) || bytes.length < 24 || u32be(bytes, 12) !== 0x49484452) return null;
    return { width: u32be(bytes, 16), height: u32be(bytes, 20) };
  }

  function u32be(b, i) {
    return ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  }

  function unfilter(raw, at, rows, rowBytes, bpp) {
    // Rows are filtered in place; `at` is the first filter byte of the pass.
    let previous = -1;
    for (let y = 0; y < rows; y++) {
      const type = raw[at];
      const row = at + 1;
      if (type > 4) refuse(NOT_PNG);
      for (let x = 0; x < rowBytes; x++) {
        const left = x >= bpp ? raw[row + x - bpp] : 0;
        const up = previous >= 0 ? raw[previous + x] : 0;
        const corner = previous >= 0 && x >= bpp ? raw[previous + x - bpp] : 0;
        let add = 0;
        if (type === 1) add = left;
        else if (type === 2) add = up;
        else if (type === 3) add = (left + up) >> 1;
        else if (type === 4) {
          const p = left + up - corner;
          const pa = Math.abs(p - left);
          const pb = Math.abs(p - up);
          const pc = Math.abs(p - corner);
          add = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
        }
        raw[row + x] = (raw[row + x] + add) & 255;
      }
      previous = row;
      at = row + rowBytes;
    }
    return at;
  }

  // A PNG file as {width, height, data}: RGBA with 8 bits a channel (16-bit samples keep
  // their high byte), every colour type, bit depth and filter, interlaced or not.
  function decodePNG(bytes) {
    if (!isPNG(bytes)) refuse('This file is not a PNG image.');
    let at = 8;
    let header = null;
    let palette = null;
    let transparency = null;
    const data = [];
    let dataLength = 0;
    let ended = false;
    while (at + 12 <= bytes.length) {
      const length = u32be(bytes, at);
      const type = binaryString(bytes.subarray(at + 4, at + 8));
      const start = at + 8;
      if (length > bytes.length - start - 4) refuse(NOT_PNG);
      if (crc32(bytes, at + 4, start + length) !== u32be(bytes, start + length)) refuse(NOT_PNG);
      const body = bytes.subarray(start, start + length);
      at = start + length + 4;
      if (type === 'IHDR') {
        if (length !== 13 || header) refuse(NOT_PNG);
        header = {
          width: u32be(body, 0),
          height: u32be(body, 4),
          depth: body[8],
          colour: body[9],
          interlace: body[12],
        };
        if (!(header.colour in CHANNELS) || !DEPTHS[header.colour].includes(header.depth)) refuse(NOT_PNG);
        if (body[10] !== 0 || body[11] !== 0 || header.interlace > 1) refuse(NOT_PNG);
        imageBytes(header.width, header.height, 4, 'This PNG image');
      } else if (!header) {
        refuse(NOT_PNG);
      } else if (type === 'PLTE') {
        if (length % 3 || length === 0 || length > 768) refuse(NOT_PNG);
        palette = body;
      } else if (type === 'tRNS') {
        transparency = body;
      } else if (type === 'IDAT') {
        data.push(body);
        dataLength += length;
      } else if (type === 'IEND') {
        ended = true;
        break;
      } else if (!(type.charCodeAt(0) & 32)) {
        refuse('This PNG image uses a feature that cannot be read.');
      }
    }
    if (!header || !ended || data.length === 0) refuse(NOT_PNG);
    if (header.colour === 3 && !palette) refuse(NOT_PNG);
    const { width, height, depth, colour, interlace } = header;
    const channels = CHANNELS[colour];
    const bitsPerPixel = channels * depth;
    const bpp = Math.max(1, bitsPerPixel >> 3);
    const passes = interlace
      ? PASSES.map(([x0, y0, dx, dy]) => [x0, y0, dx, dy, Math.ceil((width - x0) / dx), Math.ceil((height - y0) / dy)])
      : [[0, 0, 1, 1, width, height]];
    let rawSize = 0;
    for (const pass of passes) {
      const [, , , , w, h] = pass;
      if (w > 0 && h > 0) rawSize += h * (1 + Math.ceil((w * bitsPerPixel) / 8));
    }
    const compressed = new Uint8Array(dataLength);
    let o = 0;
    for (const part of data) {
      compressed.set(part, o);
      o += part.length;
    }
    const raw = unzlibExactly(compressed, rawSize);
    const out = new Uint8Array(imageBytes(width, height, 4));
    const maximum = (1 << depth) - 1;
    const scale = depth < 8 ? 255 / maximum : 1;
    const key =
      transparency && colour === 0 && transparency.length >= 2 ? (transparency[0] << 8) | transparency[1] : -1;
    const keyRGB =
      transparency && colour === 2 && transparency.length >= 6
        ? [
            (transparency[0] << 8) | transparency[1],
            (transparency[2] << 8) | transparency[3],
            (transparency[4] << 8) | transparency[5],
          ]
        : null;
    let read = 0;
    for (const [x0, y0, dx, dy, w, h] of passes) {
      if (w <= 0 || h <= 0) continue;
      const rowBytes = Math.ceil((w * bitsPerPixel) / 8);
      const first = read;
      read = unfilter(raw, read, h, rowBytes, bpp);
      for (let y = 0; y < h; y++) {
        const row = first + y * (rowBytes + 1) + 1;
        for (let x = 0; x < w; x++) {
          const sample = (c) => {
            if (depth === 8) return raw[row + x * channels + c];
            if (depth === 16) return (raw[row + (x * channels + c) * 2] << 8) | raw[row + (x * channels + c) * 2 + 1];
            const bit = (x * channels + c) * depth;
            return (raw[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & maximum;
          };
          const to8 = (v) => (depth === 16 ? v >> 8 : depth < 8 ? Math.round(v * scale) : v);
          const p = ((y0 + y * dy) * width + x0 + x * dx) * 4;
          if (colour === 3) {
            const index = sample(0);
            if (index * 3 + 2 >= palette.length) refuse(NOT_PNG);
            out[p] = palette[index * 3];
            out[p + 1] = palette[index * 3 + 1];
            out[p + 2] = palette[index * 3 + 2];
            out[p + 3] = transparency && index < transparency.length ? transparency[index] : 255;
          } else if (colour === 0 || colour === 4) {
            const g = sample(0);
            out[p] = out[p + 1] = out[p + 2] = to8(g);
            out[p + 3] = colour === 4 ? to8(sample(1)) : g === key ? 0 : 255;
          } else {
            const r = sample(0);
            const g = sample(1);
            const b = sample(2);
            out[p] = to8(r);
            out[p + 1] = to8(g);
            out[p + 2] = to8(b);
            out[p + 3] =
              colour === 6 ? to8(sample(3)) : keyRGB && r === keyRGB[0] && g === keyRGB[1] && b === keyRGB[2] ? 0 : 255;
          }
        }
      }
    }
    return { width, height, data: out };
  }

  function chunk(type, body) {
    const out = new Uint8Array(body.length + 12);
    const view = new DataView(out.buffer);
    view.setUint32(0, body.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(body, 8);
    view.setUint32(8 + body.length, crc32(out, 4, 8 + body.length));
    return out;
  }

  // RGBA pixels (8 bits a channel) as a PNG file, each row with the filter that makes it
  // smallest by the usual estimate.
  function encodePNG(width, height, rgba) {
    const size = imageBytes(width, height, 4, 'The image to write');
    if (rgba.length !== size) refuse('The image to write has the wrong number of pixels.');
    const stride = width * 4;
    const raw = new Uint8Array(height * (stride + 1));
    const candidate = new Uint8Array(stride);
    for (let y = 0; y < height; y++) {
      const row = y * stride;
      let best = 0;
      let bestCost = Infinity;
      const target = y * (stride + 1);
      for (let type = 0; type <= 4; type++) {
        let cost = 0;
        for (let x = 0; x < stride; x++) {
          const value = rgba[row + x];
          const left = x >= 4 ? rgba[row + x - 4] : 0;
          const up = y > 0 ? rgba[row - stride + x] : 0;
          const corner = y > 0 && x >= 4 ? rgba[row - stride + x - 4] : 0;
          let predicted = 0;
          if (type === 1) predicted = left;
          else if (type === 2) predicted = up;
          else if (type === 3) predicted = (left + up) >> 1;
          else if (type === 4) {
            const p = left + up - corner;
            const pa = Math.abs(p - left);
            const pb = Math.abs(p - up);
            const pc = Math.abs(p - corner);
            predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
          }
          const v = (value - predicted) & 255;
          candidate[x] = v;
          cost += v < 128 ? v : 256 - v;
        }
        if (cost < bestCost) {
          bestCost = cost;
          best = type;
          raw[target] = type;
          raw.set(candidate, target + 1);
        }
      }
      raw[target] = best;
    }
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header[8] = 8;
    header[9] = 6;
    const parts = [
      Uint8Array.from(SIGNATURE),
      chunk('IHDR', header),
      chunk('IDAT', zlib(raw)),
      chunk('IEND', new Uint8Array(0)),
    ];
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let o = 0;
    for (const part of parts) {
      out.set(part, o);
      o += part.length;
    }
    return out;
  }

  // ---- XML reader --------------------------------------------------------------

  const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
  const NAME = /[A-Za-z_:\u00C0-\uFFFF][-A-Za-z0-9_:.\u00B7\u00C0-\uFFFF]*/y;
  const SPACE = /[ \t\r\n]*/y;

  function xmlFailure(what) {
    return `The file is not well-formed XML: ${what}.`;
  }

  function codePointText(code) {
    if (
      !Number.isFinite(code) ||
      code > 0x10ffff ||
      (code < 0x20 && code !== 9 && code !== 10 && code !== 13) ||
      (code >= 0xd800 && code <= 0xdfff) ||
      code === 0xfffe ||
      code === 0xffff
    )
      refuse(xmlFailure('a character reference names no character'));
    return String.fromCodePoint(code);
  }

  // Character data with its references resolved: the five predefined entities and
  // numeric references, nothing else.
  function resolved(text) {
    if (text.indexOf('&') < 0) return text;
    return text.replace(/&([^;&]{0,12});?/g, (whole, name) => {
      if (!whole.endsWith(';')) refuse(xmlFailure('an ampersand starts no reference'));
      if (name[0] === '#') {
        const hex = name[1] === 'x';
        const digits = name.slice(hex ? 2 : 1);
        if (!(hex ? /^[0-9A-Fa-f]{1,6}$/ : /^[0-9]{1,7}$/).test(digits))
          refuse(xmlFailure('a character reference is malformed'));
        return codePointText(parseInt(digits, hex ? 16 : 10));
      }
      if (Object.prototype.hasOwnProperty.call(ENTITIES, name)) return ENTITIES[name];
      if (!/^[A-Za-z_:][-\w.:]*$/.test(name)) refuse(xmlFailure('an ampersand starts no reference'));
      refuse(`The file uses the entity “${name.slice(0, 40)}”, which is not read.`);
    });
  }

  // XML text as a tree of elements {name, attributes (a Map in document order), children
  // (elements and strings)}; the root element is answered. A document type declaration is
  // refused (its entities could expand without bound or reach other files), as are more
  // than `limits.depth` nested elements or `limits.elements` in all.
  function parseXML(text, options = {}) {
    const maxDepth = options.depth ?? LIMITS.xmlDepth;
    const maxElements = options.elements ?? LIMITS.xmlElements;
    if (text.length > LIMITS.xmlCharacters) refuse('The file is larger than 128 MB.');
    // Line ends are read as line feeds, before anything else.
    if (text.indexOf('\r') >= 0) text = text.replace(/\r\n?/g, '\n');
    const length = text.length;
    let at = 0;
    let root = null;
    let count = 0;
    const stack = [];
    const skipSpace = () => {
      SPACE.lastIndex = at;
      SPACE.test(text);
      at = SPACE.lastIndex;
    };
    const name = () => {
      NAME.lastIndex = at;
      const match = NAME.exec(text);
      if (!match) refuse(xmlFailure('a name is missing'));
      at = NAME.lastIndex;
      return match[0];
    };
    while (at < length) {
      const open = text.indexOf('<', at);
      const end = open < 0 ? length : open;
      if (end > at) {
        const chunkText = text.slice(at, end);
        if (stack.length) stack[stack.length - 1].children.push(resolved(chunkText));
        else if (/[^ \t\r\n]/.test(chunkText)) refuse(xmlFailure('there is text outside the root element'));
        at = end;
        if (open < 0) break;
      }
      if (text.startsWith('<!--', at)) {
        const close = text.indexOf('-->', at + 4);
        if (close < 0) refuse(xmlFailure('a comment is not closed'));
        at = close + 3;
      } else if (text.startsWith('<![CDATA[', at)) {
        const close = text.indexOf(']]>', at + 9);
        if (close < 0 || !stack.length) refuse(xmlFailure('a CDATA section is misplaced or not closed'));
        stack[stack.length - 1].children.push(text.slice(at + 9, close));
        at = close + 3;
      } else if (text.startsWith('<?', at)) {
        const close = text.indexOf('?>', at + 2);
        if (close < 0) refuse(xmlFailure('a processing instruction is not closed'));
        at = close + 2;
      } else if (text.startsWith('<!', at)) {
        if (/^<!DOCTYPE/i.test(text.slice(at, at + 9)))
          refuse('This file declares a document type, which is not read for safety.');
        refuse(xmlFailure('a declaration is not allowed here'));
      } else if (text[at + 1] === '/') {
        at += 2;
        const closing = name();
        skipSpace();
        if (text[at] !== '>') refuse(xmlFailure('an end tag is not closed'));
        at++;
        const element = stack.pop();
        if (!element || element.name !== closing)
          refuse(xmlFailure(`the end tag “${closing.slice(0, 40)}” does not match`));
        if (!stack.length) root = element;
      } else {
        at++;
        if (root) refuse(xmlFailure('there is more than one root element'));
        const element = { name: name(), attributes: new Map(), children: [] };
        if (++count > maxElements) refuse('The file holds too many elements.');
        for (;;) {
          const before = at;
          skipSpace();
          if (text[at] === '>' || text.startsWith('/>', at)) break;
          if (at === before || at >= length) refuse(xmlFailure('an element’s attributes are malformed'));
          const key = name();
          skipSpace();
          if (text[at] !== '=') refuse(xmlFailure('an attribute has no value'));
          at++;
          skipSpace();
          const quote = text[at];
          if (quote !== '"' && quote !== "'") refuse(xmlFailure('an attribute value is not quoted'));
          const close = text.indexOf(quote, at + 1);
          if (close < 0) refuse(xmlFailure('an attribute value is not closed'));
          const raw = text.slice(at + 1, close);
          if (raw.indexOf('<') >= 0) refuse(xmlFailure('an attribute value holds “<”'));
          if (element.attributes.has(key)) refuse(xmlFailure(`the attribute “${key.slice(0, 40)}” is given twice`));
          if (element.attributes.size >= LIMITS.xmlAttributes)
            refuse('An element of the file has too many attributes.');
          element.attributes.set(key, resolved(raw.replace(/[\t\n]/g, ' ')));
          at = close + 1;
        }
        if (text[at] === '/') {
          at += 2;
          if (stack.length) stack[stack.length - 1].children.push(element);
          else root = element;
        } else {
          at++;
          if (stack.length) stack[stack.length - 1].children.push(element);
          stack.push(element);
          if (stack.length > maxDepth) refuse(`The file nests elements more than ${maxDepth} deep.`);
        }
      }
    }
    if (stack.length) refuse(xmlFailure('an element is not closed'));
    if (!root) refuse(xmlFailure('there is no root element'));
    return root;
  }

  // The name without its prefix.
  function localName(name) {
    const colon = name.indexOf(':');
    return colon < 0 ? name : name.slice(colon + 1);
  }

  // The text an element holds, its descendants' included.
  function textContent(element) {
    let out = '';
    for (const child of element.children) out += typeof child === 'string' ? child : textContent(child);
    return out;
  }

  // ---- XML writer --------------------------------------------------------------

  // XML 1.0 has no form for most control characters, not even a reference: they go, as
  // do non-characters and lone surrogates.
  const NON_XML = new RegExp(
    // eslint-disable-next-line no-control-regex -- the control characters are what is matched
    '[\\u0000-\\u0008\\u000B\\u000C\\u000E-\\u001F\\uFFFE\\uFFFF]|[\\uD800-\\uDBFF](?![\\uDC00-\\uDFFF])|(?<![\\uD800-\\uDBFF])[\\uDC00-\\uDFFF]',
    'g',
  );

  function xmlCharacters(text) {
    return String(text).replace(NON_XML, '');
  }

  function escapeText(text) {
    return xmlCharacters(text).replace(/[&<>\r]/g, (c) =>
      c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&#13;',
    );
  }

  function escapeAttribute(text) {
    return xmlCharacters(text).replace(/[&<>"\t\n\r]/g, (c) =>
      c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : c === '"' ? '&quot;' : `&#${c.charCodeAt(0)};`,
    );
  }

  // <name a="…">children</name>: attributes as [key, value] pairs (null and undefined
  // values left out), children as markup strings already written.
  function xmlElement(name, attributes = [], children = null) {
    let out = '<' + name;
    for (const [key, value] of attributes) {
      if (value === null || value === undefined) continue;
      out += ' ' + key + '="' + escapeAttribute(value) + '"';
    }
    const content = children === null ? '' : Array.isArray(children) ? children.join('') : children;
    if (content === '') return out + '/>';
    return out + '>' + content + '</' + name + '>';
  }

  // ---- Report ------------------------------------------------------------------

  // A conversion report: issues in order, each once by the identity the application
  // lists them by (code, object and message joined without a separator).
  function report(format, direction) {
    const issues = [];
    const seen = new Set();
    let pages = 0;
    let objects = 0;
    const add = (code, message, object, severity) => {
      const identity = code + object + message;
      if (seen.has(identity)) return;
      seen.add(identity);
      issues.push({ code, message, object: String(object), severity });
    };
    return {
      loss: (code, message, object = '') => add(code, message, object, 'loss'),
      info: (code, message, object = '') => add(code, message, object, 'info'),
      page: () => pages++,
      object: () => objects++,
      get issues() {
        return issues;
      },
      json: () => ({ format, direction, issues, counts: { pages, objects } }),
    };
  }

  // Affine matrices [a b c d e f] as PDF and IDML compose them (row vectors): m applied
  // first, then n.
  function multiplyMatrices(m, n) {
    return [
      m[0] * n[0] + m[1] * n[2],
      m[0] * n[1] + m[1] * n[3],
      m[2] * n[0] + m[3] * n[2],
      m[2] * n[1] + m[3] * n[3],
      m[4] * n[0] + m[5] * n[2] + n[4],
      m[4] * n[1] + m[5] * n[3] + n[5],
    ];
  }

  function applyMatrix(m, x, y) {
    return [x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]];
  }

  return {
    Refusal,
    refuse,
    LIMITS,
    encodeBase64,
    decodeBase64,
    binaryString,
    encodeUTF8,
    decodeUTF8,
    fileText,
    imageBytes,
    crc32,
    inflateExactly,
    deflate,
    zlib,
    zipDirectory,
    readZip,
    writeZip,
    isPNG,
    pngSize,
    decodePNG,
    encodePNG,
    parseXML,
    localName,
    textContent,
    escapeText,
    multiplyMatrices,
    applyMatrix,
    escapeAttribute,
    xmlElement,
    report,
  };
})();
