// rastrel-formats.js: layered image files (PSD and PSB) read into paint layers and
// written from them, for the raster editor. Loaded as a classic script after the deflate
// codec and "psd-codec.js", in a context of its own for every conversion; the global
// `RastrelFormats` is what the application calls. Pixels cross as straight RGBA bytes.
//
// A file is untrusted: every size it declares is checked against the limits before
// anything of that size is allocated.
import { PSD_TRUNCATED, psdDecodeChannel, psdPackPlane, psdReader, psdRefuse, psdWriter } from './psd-codec.js';

const PSD_LIMITS = {
  fileBytes: 134217728, // 128 MiB
  side: { 1: 30000, 2: 300000 },
  imageBytes: 268435456, // width × height × 4 of the canvas and of each layer
  layerBytes: 1073741824, // every kept layer's pixels together
  layers: 256,
  name: 512,
};

const PSD_MESSAGES = {
  notPSD: 'This file is not a PSD file.',
  fileTooLarge: 'This file is too large to import.',
  tooLarge: 'This image is too large to import.',
  indexed: 'Indexed-colour and bitmap PSD files cannot be imported; convert the image to RGB first.',
  mode: 'The colour mode of this PSD file cannot be imported.',
  depth: 'The bit depth of this PSD file cannot be imported.',
  exportSize: 'This image is too large to save as a PSD file.',
  exportData: 'The image to save has pixels of the wrong size.',
};

// The blend keys kept; every other key reads as "normal".
const PSD_BLENDS = {
  norm: 'normal',
  'mul ': 'multiply',
  scrn: 'screen',
  over: 'overlay',
  dark: 'darken',
  lite: 'lighten',
};
const PSD_BLEND_KEYS = Object.fromEntries(Object.entries(PSD_BLENDS).map(([key, name]) => [name, key]));

const PSD_ADJUSTMENT_KEYS = new Set([
  'levl', 'curv', 'brit', 'blnc', 'hue2', 'hue ', 'selc', 'mixr', 'grdm', 'phfl', 'expA', 'vibA', 'clrL',
  'nvrt', 'thrs', 'post', 'blwh', 'SoCo', 'GdFl', 'PtFl',
]); // prettier-ignore
// Additional-information keys whose length takes 8 bytes in a PSB file.
const PSD_LONG_KEYS = new Set([
  'LMsk', 'Lr16', 'Lr32', 'Layr', 'Mt16', 'Mt32', 'Mtrn', 'Alph', 'FMsk', 'lnk2', 'FEid', 'FXid', 'PxSD',
]); // prettier-ignore

// A byte array, from this context or handed in from another.
const psdIsBytes = (value) => ArrayBuffer.isView(value) && value.BYTES_PER_ELEMENT === 1;

function psdTooLarge(width, height, version) {
  const side = PSD_LIMITS.side[version] ?? PSD_LIMITS.side[1];
  return width > side || height > side || width * height * 4 > PSD_LIMITS.imageBytes;
}

function psdHeader(r) {
  if (r.end < 26 || r.text(4) !== '8BPS') psdRefuse(PSD_MESSAGES.notPSD);
  const version = r.u16();
  if (version !== 1 && version !== 2) psdRefuse(PSD_MESSAGES.notPSD);
  r.skip(6);
  const channels = r.u16();
  const height = r.u32();
  const width = r.u32();
  const depth = r.u16();
  const mode = r.u16();
  if (channels < 1 || channels > 56 || width < 1 || height < 1) psdRefuse(PSD_MESSAGES.notPSD);
  if (psdTooLarge(width, height, version)) psdRefuse(PSD_MESSAGES.tooLarge);
  if (mode === 0 || mode === 2) psdRefuse(PSD_MESSAGES.indexed);
  if (![1, 3, 4, 8].includes(mode)) psdRefuse(PSD_MESSAGES.mode);
  if (![8, 16, 32].includes(depth)) psdRefuse(PSD_MESSAGES.depth);
  return { version, channels, width, height, depth, mode, wide: version === 2 };
}

// A layer name as UTF-16 text at most PSD_LIMITS.name characters long.
function psdName(text) {
  const characters = Array.from(text);
  return characters.length > PSD_LIMITS.name ? characters.slice(0, PSD_LIMITS.name).join('') : text;
}

// The records of a layer information block r[at, end); their channel data follows them.
function psdLayerRecords(h, r) {
  const count = Math.abs(r.i16());
  const records = [];
  for (let i = 0; i < count; i++) {
    const top = r.i32();
    const left = r.i32();
    const bottom = r.i32();
    const right = r.i32();
    const channelCount = r.u16();
    if (channelCount > 56) psdRefuse(PSD_TRUNCATED);
    const channels = [];
    for (let c = 0; c < channelCount; c++) {
      const id = r.i16();
      channels.push({ id, length: h.wide ? r.u64() : r.u32() });
    }
    if (r.text(4) !== '8BIM') psdRefuse(PSD_TRUNCATED);
    const blendKey = r.text(4);
    const opacity = r.u8();
    r.skip(1); // clipping
    const flags = r.u8();
    r.skip(1);
    const [extraStart, extraEnd] = r.section(r.u32());
    const x = psdReader(r.bytes, extraStart, extraEnd);
    x.skip(x.u32()); // layer mask data
    x.skip(x.u32()); // blending ranges
    const nameLength = x.u8();
    let name = x.text(nameLength);
    x.skip((4 - ((nameLength + 1) % 4)) % 4);
    const record = {
      name,
      top,
      left,
      width: right - left,
      height: bottom - top,
      channels,
      blendKey,
      opacity: opacity / 255,
      visible: (flags & 2) === 0,
      locked: (flags & 1) !== 0,
      kind: 'pixels',
    };
    while (x.at + 12 <= x.end) {
      const signature = x.text(4);
      if (signature !== '8BIM' && signature !== '8B64') break;
      const key = x.text(4);
      const length = h.wide && PSD_LONG_KEYS.has(key) ? x.u64() : x.u32();
      const [start, end] = x.section(Math.min(length, x.end - x.at));
      const block = psdReader(r.bytes, start, end);
      if (key === 'luni' && end - start >= 4) {
        const n = Math.min(block.u32(), Math.floor((end - start - 4) / 2));
        let text = '';
        for (let k = 0; k < n; k++) text += String.fromCharCode(block.u16());
        name = text.replace(/\0+$/, '');
      } else if ((key === 'lsct' || key === 'lsdk') && end - start >= 4) {
        const type = block.u32();
        if (type >= 1 && type <= 3) record.kind = 'group';
      } else if (key === 'lspf' && end - start >= 4) {
        if (block.u32() & 0x80000007) record.locked = true;
      } else if (key === 'TySh' || key === 'tySh') {
        if (record.kind === 'pixels') record.kind = 'text';
      } else if (PSD_ADJUSTMENT_KEYS.has(key)) {
        record.kind = 'adjustment';
      }
      if (x.at % 2 && x.at < x.end) x.skip(1);
    }
    record.name = psdName(name);
    records.push(record);
  }
  return records;
}

// Straight 8-bit RGBA from the decoded planes of one image of `count` pixels.
function psdRGBA(h, planes, alpha, count, warn) {
  const depth = h.depth;
  const eight = (plane) => {
    if (!plane) return null;
    if (depth === 8) return plane;
    const out = new Uint8Array(count);
    if (depth === 16) {
      for (let i = 0; i < count; i++) out[i] = plane[i * 2];
    } else {
      const view = new DataView(plane.buffer, plane.byteOffset, plane.byteLength);
      for (let i = 0; i < count; i++) {
        const v = view.getFloat32(i * 4, false);
        // 32-bit files hold linear light.
        const c = v > 0 ? (v >= 1 ? 1 : Math.pow(v, 1 / 2.2)) : 0;
        out[i] = Math.round(c * 255);
      }
    }
    return out;
  };
  if (depth !== 8) warn(`The image's ${depth} bits per channel were reduced to 8.`);
  const c = planes.map(eight);
  const a = eight(alpha);
  const out = new Uint8Array(count * 4);
  const constant = (value) => new Uint8Array(count).fill(value);
  const alphaPlane = a ?? constant(255);
  if (h.mode === 4) {
    // Stored values are 255 for no ink.
    const [cyan, magenta, yellow, black] = c.map((plane) => plane ?? constant(255));
    for (let i = 0; i < count; i++) {
      const k = black[i];
      out[i * 4] = Math.round((cyan[i] * k) / 255);
      out[i * 4 + 1] = Math.round((magenta[i] * k) / 255);
      out[i * 4 + 2] = Math.round((yellow[i] * k) / 255);
      out[i * 4 + 3] = alphaPlane[i];
    }
    return out;
  }
  const red = c[0] ?? constant(0);
  const green = h.mode === 3 ? (c[1] ?? constant(0)) : red;
  const blue = h.mode === 3 ? (c[2] ?? constant(0)) : red;
  psdInterleave(out, red, green, blue, alphaPlane, count);
  return out;
}

// Alpha 255 in every pixel of RGBA bytes.
function psdInterleaveAlpha(out, count) {
  for (let i = 0; i < count; i++) out[i * 4 + 3] = 255;
}

// Whether a typed-array word holds its first byte lowest, as on every platform we run on.
const PSD_LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// Four planes into RGBA pixels, a word at a time where the byte order allows.
function psdInterleave(out, red, green, blue, alpha, count) {
  if (PSD_LITTLE_ENDIAN && out.byteOffset % 4 === 0) {
    const words = new Int32Array(out.buffer, out.byteOffset, count);
    for (let i = 0; i < count; i++) words[i] = red[i] | (green[i] << 8) | (blue[i] << 16) | (alpha[i] << 24);
    return;
  }
  for (let i = 0; i < count; i++) {
    out[i * 4] = red[i];
    out[i * 4 + 1] = green[i];
    out[i * 4 + 2] = blue[i];
    out[i * 4 + 3] = alpha[i];
  }
}

const PSD_COLOUR_CHANNELS = { 1: 1, 3: 3, 4: 4, 8: 1 };

function psdImportPSD(bytes) {
  if (!psdIsBytes(bytes)) psdRefuse(PSD_MESSAGES.notPSD);
  if (bytes.length > PSD_LIMITS.fileBytes) psdRefuse(PSD_MESSAGES.fileTooLarge);
  const r = psdReader(bytes);
  const h = psdHeader(r);
  const warnings = [];
  const warned = new Set();
  const warn = (text) => {
    if (!warned.has(text)) warnings.push(text);
    warned.add(text);
  };
  if (h.mode === 1 || h.mode === 8) warn('The greyscale image was converted to RGB.');
  if (h.mode === 4) warn('The CMYK colours were converted to RGB without a colour profile.');
  r.skip(r.u32()); // colour mode data
  r.skip(r.u32()); // image resources
  const [layerStart, layerEnd] = r.section(h.wide ? r.u64() : r.u32());
  const imageDataAt = layerEnd;

  // The layer information, or the 16- and 32-bit files' copy of it among the additional blocks.
  let info = null;
  if (layerEnd - layerStart >= (h.wide ? 8 : 4)) {
    const l = psdReader(bytes, layerStart, layerEnd);
    const [infoStart, infoEnd] = l.section(h.wide ? l.u64() : l.u32());
    if (infoEnd - infoStart >= 2) info = [infoStart, infoEnd];
    if (l.at + 4 <= l.end) l.skip(l.u32()); // global layer mask
    while (!info && l.at + 12 <= l.end) {
      const signature = l.text(4);
      if (signature !== '8BIM' && signature !== '8B64') break;
      const key = l.text(4);
      const length = h.wide && PSD_LONG_KEYS.has(key) ? l.u64() : l.u32();
      const [start, end] = l.section(length);
      if ((key === 'Lr16' || key === 'Lr32' || key === 'Layr') && end - start >= 2) info = [start, end];
      while ((l.at - layerStart) % 4 && l.at < l.end) l.skip(1);
    }
  }

  const layers = [];
  let total = 0;
  if (info) {
    const li = psdReader(bytes, info[0], info[1]);
    const records = psdLayerRecords(h, li);
    let at = li.at;
    let dropped = false;
    for (const record of records) {
      const starts = [];
      for (const channel of record.channels) {
        starts.push(at);
        at += channel.length;
      }
      if (at > info[1]) psdRefuse(PSD_TRUNCATED);
      const label = record.name || 'Untitled';
      if (record.kind === 'group') {
        warn('Layer groups were not kept; their layers were imported on their own.');
        continue;
      }
      if (record.kind === 'adjustment') {
        warn(`The adjustment layer “${label}” was left out.`);
        continue;
      }
      if (record.width <= 0 || record.height <= 0) {
        if (record.kind === 'text') warn(`The text layer “${label}” has no pixels and was left out.`);
        else warn(`The empty layer “${label}” was left out.`);
        continue;
      }
      if (layers.length === PSD_LIMITS.layers) {
        dropped = true;
        break;
      }
      if (psdTooLarge(record.width, record.height, h.version)) psdRefuse(PSD_MESSAGES.tooLarge);
      // Deeper samples are decoded at their own size before they become 8-bit.
      total += record.width * record.height * 4 * Math.max(1, h.depth / 8);
      if (total > PSD_LIMITS.layerBytes) psdRefuse(PSD_MESSAGES.tooLarge);
      const colourCount = PSD_COLOUR_CHANNELS[h.mode];
      const pixelCount = record.width * record.height;
      let data = null;
      if (h.mode === 3 && h.depth === 8) {
        // 8-bit RGB channels decode straight into the pixels, opaque black until they do.
        data = new Uint8Array(pixelCount * 4);
        if (!record.channels.some((channel) => channel.id === -1)) psdInterleaveAlpha(data, pixelCount);
      }
      const planes = new Array(colourCount).fill(null);
      let alpha = null;
      record.channels.forEach((channel, index) => {
        if (channel.id < -1 || channel.id >= colourCount) return;
        const start = starts[index];
        const end = start + channel.length;
        if (end - start < 2) psdRefuse(PSD_TRUNCATED);
        const compression = (bytes[start] << 8) | bytes[start + 1];
        const into = data && { out: data, channel: channel.id === -1 ? 3 : channel.id, stride: 4 };
        const plane = psdDecodeChannel(
          bytes, start + 2, end, compression, record.width, record.height, h.depth, h.wide, into,
        ); // prettier-ignore
        if (data) return;
        if (channel.id === -1) alpha = plane;
        else planes[channel.id] = plane;
      });
      let blend = PSD_BLENDS[record.blendKey];
      if (!blend) {
        blend = 'normal';
        warn(`The blend mode of “${label}” cannot be kept and was set to normal.`);
      }
      layers.push({
        name: record.name,
        visible: record.visible,
        opacity: record.opacity,
        blend,
        locked: record.locked,
        x: record.left,
        y: record.top,
        width: record.width,
        height: record.height,
        data: data ?? psdRGBA(h, planes, alpha, pixelCount, warn),
      });
    }
    if (dropped) warn(`Only the first ${PSD_LIMITS.layers} layers were imported.`);
  }

  if (!info) {
    // A file without layers: its merged image becomes the one layer.
    const m = psdReader(bytes, imageDataAt);
    const compression = m.u16();
    const rowBytes = (h.width * h.depth) / 8;
    const planeCount = Math.min(h.channels, PSD_COLOUR_CHANNELS[h.mode] + 1);
    const planes = [];
    if (compression === 1) {
      const countSize = h.wide ? 4 : 2;
      const counts = psdReader(bytes, m.at, m.end);
      let at = m.at + h.channels * h.height * countSize;
      for (let c = 0; c < planeCount; c++) {
        let length = 0;
        for (let y = 0; y < h.height; y++) length += h.wide ? counts.u32() : counts.u16();
        if (at + length > bytes.length) psdRefuse(PSD_TRUNCATED);
        // Each plane again with its own row counts in front, as a layer channel holds them.
        const plane = new Uint8Array(h.height * countSize + length);
        plane.set(bytes.subarray(m.at + c * h.height * countSize, m.at + (c + 1) * h.height * countSize), 0);
        plane.set(bytes.subarray(at, at + length), h.height * countSize);
        planes.push(psdDecodeChannel(plane, 0, plane.length, 1, h.width, h.height, h.depth, h.wide));
        at += length;
      }
    } else {
      for (let c = 0; c < planeCount; c++) {
        const start = m.at + c * rowBytes * h.height;
        planes.push(psdDecodeChannel(bytes, start, bytes.length, compression, h.width, h.height, h.depth, h.wide));
      }
    }
    const colourCount = PSD_COLOUR_CHANNELS[h.mode];
    const alpha = planes.length > colourCount ? planes[colourCount] : null;
    layers.push({
      name: 'Background',
      visible: true,
      opacity: 1,
      blend: 'normal',
      locked: false,
      x: 0,
      y: 0,
      width: h.width,
      height: h.height,
      data: psdRGBA(h, planes.slice(0, colourCount), alpha, h.width * h.height, warn),
    });
  }
  return { width: h.width, height: h.height, layers, warnings };
}

// ---- Writing ---------------------------------------------------------------------

function psdWholeNumber(value, what) {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) psdRefuse(what);
  return value;
}

function psdPixels(record, what) {
  const width = psdWholeNumber(record?.width, what);
  const height = psdWholeNumber(record?.height, what);
  const data = record?.data;
  if (!psdIsBytes(data) || data.length !== width * height * 4) psdRefuse(what);
  return { width, height, data };
}

// The layer's pixels on a canvas-sized transparent image, its corner at (x, y).
function psdFullSize(pixels, x, y, width, height) {
  if (pixels.width === width && pixels.height === height && x === 0 && y === 0) return pixels.data;
  const out = new Uint8Array(width * height * 4);
  const left = Math.max(0, x);
  const right = Math.min(width, x + pixels.width);
  for (let row = Math.max(0, y); row < Math.min(height, y + pixels.height); row++) {
    if (right <= left) break;
    const from = ((row - y) * pixels.width + (left - x)) * 4;
    out.set(pixels.data.subarray(from, from + (right - left) * 4), (row * width + left) * 4);
  }
  return out;
}

// The Latin-1 form of a name for the legacy field: at most 255 bytes, "?" for the rest.
function psdLegacyName(name) {
  let out = '';
  for (const ch of name) {
    if (out.length === 255) break;
    const code = ch.codePointAt(0);
    out += code > 31 && code < 256 ? ch : '?';
  }
  return out;
}

function psdExportPSD(document) {
  const width = psdWholeNumber(document?.width, PSD_MESSAGES.exportData);
  const height = psdWholeNumber(document?.height, PSD_MESSAGES.exportData);
  if (width < 1 || height < 1) psdRefuse(PSD_MESSAGES.exportData);
  if (width > PSD_LIMITS.side[2] || height > PSD_LIMITS.side[2] || width * height * 4 > PSD_LIMITS.imageBytes) {
    psdRefuse(PSD_MESSAGES.exportSize);
  }
  const composite = psdPixels(document.composite, PSD_MESSAGES.exportData);
  if (composite.width !== width || composite.height !== height) psdRefuse(PSD_MESSAGES.exportData);
  const records = Array.isArray(document.layers) ? document.layers : [];
  const version = width > PSD_LIMITS.side[1] || height > PSD_LIMITS.side[1] ? 2 : 1;
  const wide = version === 2;

  // Every channel packed first, so that the file is written into one buffer of its size.
  const channelData = records.map((record) => {
    const pixels = psdPixels(record, PSD_MESSAGES.exportData);
    const x = Number.isFinite(record.x) ? Math.trunc(record.x) : 0;
    const y = Number.isFinite(record.y) ? Math.trunc(record.y) : 0;
    const rgba = psdFullSize(pixels, x, y, width, height);
    return [3, 0, 1, 2].map((channel) => psdPackPlane(rgba, width, height, wide, channel, 4));
  });
  const planes = [0, 1, 2, 3].map((channel) => psdPackPlane(composite.data, width, height, wide, channel, 4));
  let size = 65536;
  for (const channels of [...channelData, planes]) for (const channel of channels) size += channel.length + 2;
  for (const record of records) size += 2048 + (typeof record.name === 'string' ? record.name.length * 2 : 0);

  const w = psdWriter(size);
  w.text('8BPS');
  w.u16(version);
  w.zeros(6);
  w.u16(4);
  w.u32(height);
  w.u32(width);
  w.u16(8);
  w.u16(3);
  w.u32(0); // colour mode data
  w.u32(0); // image resources

  // A file without layers has an empty layer section: readers refuse a count of none.
  const layerSection = records.length ? w.lengthMark(wide) : null;
  const layerInfo = records.length ? w.lengthMark(wide) : null;
  // A negative count: the merged image's fourth channel is its transparency.
  if (records.length) w.u16(0x10000 - records.length);
  else if (wide) w.u64(0);
  else w.u32(0);
  records.forEach((record, index) => {
    const channels = channelData[index];
    w.u32(0);
    w.u32(0);
    w.u32(height);
    w.u32(width);
    w.u16(4);
    [-1, 0, 1, 2].forEach((id, i) => {
      w.u16(id & 0xffff);
      if (wide) w.u64(channels[i].length + 2);
      else w.u32(channels[i].length + 2);
    });
    w.text('8BIM');
    w.text(PSD_BLEND_KEYS[record.blend] ?? 'norm');
    const opacity = typeof record.opacity === 'number' && Number.isFinite(record.opacity) ? record.opacity : 1;
    w.u8(Math.round(Math.min(1, Math.max(0, opacity)) * 255));
    w.u8(0);
    const locked = record.locked === true;
    w.u8((locked ? 1 : 0) | (record.visible === false ? 2 : 0) | 8);
    w.u8(0);
    const extra = w.lengthMark(false);
    w.u32(0); // no mask
    w.u32(0); // no blending ranges
    const name = typeof record.name === 'string' ? psdName(record.name) : '';
    const legacy = psdLegacyName(name);
    w.u8(legacy.length);
    w.text(legacy);
    w.zeros((4 - ((legacy.length + 1) % 4)) % 4);
    w.text('8BIMluni');
    const unicode = w.lengthMark(false);
    w.u32(name.length);
    for (let i = 0; i < name.length; i++) w.u16(name.charCodeAt(i));
    unicode(4);
    if (locked) {
      w.text('8BIMlspf');
      w.u32(4);
      w.u32(0x80000000);
    }
    extra();
  });
  for (const channels of channelData) {
    for (const channel of channels) {
      w.u16(1);
      w.bytes(channel);
    }
  }
  if (records.length) {
    layerInfo(4);
    w.u32(0); // global layer mask
    layerSection(4);
  }

  // The merged image: PackBits, every plane's row counts first, then the planes' data.
  w.u16(1);
  const countBytes = height * (wide ? 4 : 2);
  for (const plane of planes) w.bytes(plane.subarray(0, countBytes));
  for (const plane of planes) w.bytes(plane.subarray(countBytes));
  return w.result();
}

// Brush files come with the brush library.
function psdBrushesMissing() {
  throw new Error('Brush import failed.');
}

export var RastrelFormats = {
  importPSD: psdImportPSD,
  exportPSD: psdExportPSD,
  importABR: psdBrushesMissing,
  illustrationBrushes: psdBrushesMissing,
};
