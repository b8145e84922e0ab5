// psd-codec.js: the byte-level codecs of layered image files (PSD, and PSB with its wider
// lengths): a big-endian reader and writer, and the channel compressions (raw, PackBits,
// and ZIP with or without prediction), in a module of their own that the raster formats
// script and the interchange converter both load; loaded as a classic script after the
// deflate codec ("interchange-fflate.js"), so its exported names are globals there.
/* global fflate */

// A refusal: one sentence for the user, thrown by the readers on damaged or unsupported input.
export function psdRefuse(message) {
  throw new Error(message);
}

export const PSD_TRUNCATED = 'This PSD file is cut short or damaged.';

// Big-endian reads over a byte array, every read checked against the end of the data.
export function psdReader(bytes, at = 0, end = bytes.length) {
  const r = {
    bytes,
    at,
    end,
    need(count) {
      if (!(count >= 0) || r.at + count > r.end) psdRefuse(PSD_TRUNCATED);
    },
    skip(count) {
      r.need(count);
      r.at += count;
    },
    u8() {
      r.need(1);
      return bytes[r.at++];
    },
    u16() {
      r.need(2);
      const v = (bytes[r.at] << 8) | bytes[r.at + 1];
      r.at += 2;
      return v;
    },
    i16() {
      const v = r.u16();
      return v & 0x8000 ? v - 0x10000 : v;
    },
    u32() {
      r.need(4);
      const v = bytes[r.at] * 16777216 + ((bytes[r.at + 1] << 16) | (bytes[r.at + 2] << 8) | bytes[r.at + 3]);
      r.at += 4;
      return v;
    },
    i32() {
      const v = r.u32();
      return v >= 2147483648 ? v - 4294967296 : v;
    },
    // A 64-bit length; past 2^53 it cannot be within any file we read.
    u64() {
      const high = r.u32();
      const low = r.u32();
      if (high >= 2097152) psdRefuse(PSD_TRUNCATED);
      return high * 4294967296 + low;
    },
    text(count) {
      r.need(count);
      let s = '';
      for (let i = 0; i < count; i++) s += String.fromCharCode(bytes[r.at + i]);
      r.at += count;
      return s;
    },
    // A length-prefixed slice [start, end) checked to lie within this reader.
    section(length) {
      r.need(length);
      const start = r.at;
      r.at += length;
      return [start, start + length];
    },
  };
  return r;
}

// A growing big-endian byte buffer.
export function psdWriter(capacity = 65536) {
  let buffer = new Uint8Array(capacity);
  const w = {
    length: 0,
    reserve(count) {
      if (w.length + count <= buffer.length) return;
      let size = buffer.length * 2;
      while (size < w.length + count) size *= 2;
      const grown = new Uint8Array(size);
      grown.set(buffer.subarray(0, w.length));
      buffer = grown;
    },
    u8(v) {
      w.reserve(1);
      buffer[w.length++] = v & 255;
    },
    u16(v) {
      w.reserve(2);
      buffer[w.length++] = (v >>> 8) & 255;
      buffer[w.length++] = v & 255;
    },
    u32(v) {
      w.reserve(4);
      buffer[w.length++] = (v >>> 24) & 255;
      buffer[w.length++] = (v >>> 16) & 255;
      buffer[w.length++] = (v >>> 8) & 255;
      buffer[w.length++] = v & 255;
    },
    u64(v) {
      w.u32(Math.floor(v / 4294967296));
      w.u32(v >>> 0);
    },
    text(s) {
      w.reserve(s.length);
      for (let i = 0; i < s.length; i++) buffer[w.length++] = s.charCodeAt(i) & 255;
    },
    bytes(a) {
      w.reserve(a.length);
      buffer.set(a, w.length);
      w.length += a.length;
    },
    zeros(count) {
      w.reserve(count);
      buffer.fill(0, w.length, w.length + count);
      w.length += count;
    },
    // Writes a placeholder length of `wide` ? 8 : 4 bytes; the returned function fills it
    // with the count of bytes written since.
    lengthMark(wide) {
      const at = w.length;
      w.zeros(wide ? 8 : 4);
      return (padTo = 1) => {
        while ((w.length - at - (wide ? 8 : 4)) % padTo) w.u8(0);
        const value = w.length - at - (wide ? 8 : 4);
        const end = w.length;
        w.length = at;
        if (wide) w.u64(value);
        else w.u32(value);
        w.length = end;
      };
    },
    // The bytes written, sharing the buffer: nothing may be written after.
    result() {
      return buffer.subarray(0, w.length);
    },
  };
  return w;
}

// ---- PackBits --------------------------------------------------------------------

// The PackBits encoding of the bytes src[start], src[start + stride], ... before `end`,
// written into out from o; returns the new end. A stride of 4 packs one channel of RGBA
// pixels where they lie. `out` must hold n + ceil(n / 128) bytes more for n bytes: the
// worst case, where no byte repeats.
export function psdPackBits(src, start, end, out, o, stride = 1) {
  let i = start;
  while (i < end) {
    const v = src[i];
    // A run of three or more equal bytes is worth a repeat record.
    let j = i + stride;
    let run = 1;
    while (j < end && run < 128 && src[j] === v) {
      run++;
      j += stride;
    }
    if (run >= 3 || (run === 2 && j >= end)) {
      out[o++] = 257 - run;
      out[o++] = v;
      i = j;
      continue;
    }
    // Literals up to the next run of three, at most 128.
    const head = o++;
    let count = 0;
    while (i < end && count < 128) {
      const c = src[i];
      if (i + 2 * stride < end && c === src[i + stride] && c === src[i + 2 * stride]) break;
      out[o++] = c;
      count++;
      i += stride;
    }
    out[head] = count - 1;
  }
  return o;
}

// The worst-case size of one packed row of `count` bytes.
export function psdPackedBound(count) {
  return count + Math.ceil(count / 128);
}

// Unpacks PackBits data src[start, end) into `size` bytes of out from `at`, `stride` apart;
// false when the data is damaged or does not fill exactly `size` bytes.
export function psdUnpackBits(src, start, end, out, at, size, stride = 1) {
  let i = start;
  let o = at;
  const stop = at + size * stride;
  while (i < end && o < stop) {
    const n = src[i++];
    if (n < 128) {
      const count = n + 1;
      if (i + count > end || o + count * stride > stop) return false;
      for (let k = 0; k < count; k++, o += stride) out[o] = src[i + k];
      i += count;
    } else if (n > 128) {
      const count = 257 - n;
      if (i >= end || o + count * stride > stop) return false;
      const v = src[i++];
      if (stride === 1) {
        out.fill(v, o, o + count);
        o += count;
      } else {
        for (let k = 0; k < count; k++, o += stride) out[o] = v;
      }
    }
    // 128 is a no-op.
  }
  return o === stop;
}

// A plane of `height` rows of `rowBytes` bytes as PackBits rows: the row byte counts
// (2 bytes each, 4 in PSB) and the packed data, concatenated as a channel stores them.
// With a stride, the plane is byte `channel` of every `stride` bytes (a channel of RGBA).
// The rows pack into one scratch buffer of the worst-case size, reused while it is large
// enough; the result is a copy of the part used.
let psdScratch = new Uint8Array(0);

export function psdPackPlane(plane, rowBytes, height, wideCounts, channel = 0, stride = 1) {
  const countSize = wideCounts ? 4 : 2;
  const bound = height * countSize + height * psdPackedBound(rowBytes);
  if (psdScratch.length < bound) psdScratch = new Uint8Array(bound);
  const out = psdScratch;
  let o = height * countSize;
  for (let y = 0; y < height; y++) {
    const before = o;
    const base = y * rowBytes * stride + channel;
    o = psdPackBits(plane, base, base + rowBytes * stride, out, o, stride);
    const n = o - before;
    if (wideCounts) {
      out[y * 4] = n >>> 24;
      out[y * 4 + 1] = (n >>> 16) & 255;
      out[y * 4 + 2] = (n >>> 8) & 255;
      out[y * 4 + 3] = n & 255;
    } else {
      out[y * 2] = n >>> 8;
      out[y * 2 + 1] = n & 255;
    }
  }
  return out.slice(0, o);
}

// ---- Channels --------------------------------------------------------------------

export const PSD_COMPRESSION = 'This PSD file uses a compression that cannot be read.';

// Deflate cannot do better than about 1032 to 1: data claiming more is damaged, and is
// refused before its declared size is allocated.
const PSD_ZIP_RATIO = 1100;

// Unpacks `rows` PackBits rows of `rowBytes` bytes whose byte counts (2 bytes each, 4 with
// `wideCounts`) are at bytes[countsAt] and whose data starts at `at` and stays before
// `end`, into byte `channel` of every `stride` bytes of `out`. Answers where the data ends.
function psdUnpackRows(bytes, countsAt, at, end, rows, rowBytes, wideCounts, out, channel, stride) {
  for (let y = 0; y < rows; y++) {
    const c = countsAt + y * (wideCounts ? 4 : 2);
    const n = wideCounts
      ? bytes[c] * 16777216 + ((bytes[c + 1] << 16) | (bytes[c + 2] << 8) | bytes[c + 3])
      : (bytes[c] << 8) | bytes[c + 1];
    const row = y * rowBytes * stride + channel;
    if (at + n > end || !psdUnpackBits(bytes, at, at + n, out, row, rowBytes, stride)) psdRefuse(PSD_TRUNCATED);
    at += n;
  }
  return at;
}

// ZIP data inflated to exactly `size` bytes: more or fewer is damage.
function psdInflate(bytes, start, end, size) {
  if (typeof fflate === 'undefined') psdRefuse(PSD_COMPRESSION);
  if (size > (end - start) * PSD_ZIP_RATIO) psdRefuse(PSD_TRUNCATED);
  let out;
  try {
    out = fflate.unzlibSync(bytes.subarray(start, end), { out: new Uint8Array(size + 1) });
  } catch (error) {
    psdRefuse(PSD_TRUNCATED);
  }
  if (out.length !== size) psdRefuse(PSD_TRUNCATED);
  return out;
}

// One channel's samples, `height` rows of `width` samples of `depth` bits (8, 16 or 32;
// 1 packs eight to a byte), big-endian as the file holds them, from the compressed data
// bytes[start, end) of `compression` (0 raw, 1 PackBits, 2 ZIP, 3 ZIP with prediction).
// PackBits row counts take 2 bytes, or 4 with `wideCounts`. Refuses damaged data.
// With `into` ({out, channel, stride}), 8-bit raw and PackBits samples go straight into
// byte `channel` of every `stride` bytes of `out` (a channel of RGBA pixels), and the
// result is `out`.
export function psdDecodeChannel(bytes, start, end, compression, width, height, depth, wideCounts, into = null) {
  const rowBytes = depth === 1 ? Math.ceil(width / 8) : (width * depth) / 8;
  const size = rowBytes * height;
  const direct = into && depth === 8 && compression < 2;
  if (compression === 0) {
    if (end - start < size) psdRefuse(PSD_TRUNCATED);
    if (!direct) return bytes.slice(start, start + size);
    const { out, channel, stride } = into;
    for (let i = 0; i < size; i++) out[i * stride + channel] = bytes[start + i];
    return out;
  }
  if (compression === 1) {
    const countSize = wideCounts ? 4 : 2;
    if (end - start < height * countSize) psdRefuse(PSD_TRUNCATED);
    const out = direct ? into.out : new Uint8Array(size);
    const stride = direct ? into.stride : 1;
    const channel = direct ? into.channel : 0;
    psdUnpackRows(bytes, start, start + height * countSize, end, height, rowBytes, wideCounts, out, channel, stride);
    return out;
  }
  if (compression === 2 || compression === 3) {
    const out = psdInflate(bytes, start, end, size);
    if (compression === 3) psdUnpredict(out, width, height, depth);
    if (!into) return out;
    for (let i = 0; i < size; i++) into.out[i * into.stride + into.channel] = out[i];
    return into.out;
  }
  return psdRefuse(PSD_COMPRESSION);
}

// The first `wanted` channels of the merged image: the image data section at
// bytes[start, end) after its compression code, `channels` planes of `width` × `height`
// samples of `depth` bits. Its PackBits row counts all come first, every channel's,
// then the rows; raw and ZIP data are the planes one after another, so ZIP is one deflate
// stream of them all. Answers the planes as psdDecodeChannel does and where the data read
// ends.
export function psdDecodeImage(bytes, start, end, compression, width, height, depth, wideCounts, channels, wanted) {
  const rowBytes = depth === 1 ? Math.ceil(width / 8) : (width * depth) / 8;
  const size = rowBytes * height;
  const planes = [];
  let at = start;
  if (compression === 0) {
    for (let c = 0; c < wanted; c++, at += size) planes.push(psdDecodeChannel(bytes, at, end, 0, width, height, depth));
  } else if (compression === 1) {
    const countSize = wideCounts ? 4 : 2;
    if (end - start < channels * height * countSize) psdRefuse(PSD_TRUNCATED);
    at += channels * height * countSize;
    for (let c = 0; c < wanted; c++) {
      const plane = new Uint8Array(size);
      at = psdUnpackRows(bytes, start + c * height * countSize, at, end, height, rowBytes, wideCounts, plane, 0, 1);
      planes.push(plane);
    }
  } else {
    const all = psdDecodeChannel(bytes, start, end, compression, width, height * channels, depth, wideCounts);
    for (let c = 0; c < wanted; c++) planes.push(all.subarray(c * size, (c + 1) * size));
    at = end;
  }
  return { planes, end: at };
}

// Undoes the horizontal delta prediction of ZIP-with-prediction data, in place.
function psdUnpredict(data, width, height, depth) {
  if (depth === 8) {
    for (let y = 0; y < height; y++) {
      const row = y * width;
      for (let x = 1; x < width; x++) data[row + x] = (data[row + x] + data[row + x - 1]) & 255;
    }
  } else if (depth === 16) {
    for (let y = 0; y < height; y++) {
      const row = y * width * 2;
      for (let x = 1; x < width; x++) {
        const i = row + x * 2;
        const v = (((data[i] << 8) | data[i + 1]) + ((data[i - 2] << 8) | data[i - 1])) & 0xffff;
        data[i] = v >>> 8;
        data[i + 1] = v & 255;
      }
    }
  } else if (depth === 32) {
    // Bytes are delta-coded across the row, then stored as planes of byte significance.
    const rowBytes = width * 4;
    const row = new Uint8Array(rowBytes);
    for (let y = 0; y < height; y++) {
      const base = y * rowBytes;
      for (let i = 1; i < rowBytes; i++) data[base + i] = (data[base + i] + data[base + i - 1]) & 255;
      for (let x = 0; x < width; x++) {
        for (let b = 0; b < 4; b++) row[x * 4 + b] = data[base + b * width + x];
      }
      data.set(row, base);
    }
  }
}
