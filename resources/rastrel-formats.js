// rastrel-formats.js: layered image files (PSD and PSB) read into paint layers and
// written from them, for the raster editor, and brush files (ABR and GBR) read into brush
// presets. Loaded as a classic script after the deflate codec and "psd-codec.js", in a
// context of its own for every conversion; the global `RastrelFormats` is what the
// application calls. Pixels cross as straight RGBA bytes.
//
// A file is untrusted: every size it declares is checked against the limits before
// anything of that size is allocated.
import {
  PSD_TRUNCATED,
  psdDecodeChannel,
  psdPackPlane,
  psdReader,
  psdRefuse,
  psdUnpackBits,
  psdWriter,
} from './psd-codec.js';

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

function psdSize(document) {
  const width = psdWholeNumber(document?.width, PSD_MESSAGES.exportData);
  const height = psdWholeNumber(document?.height, PSD_MESSAGES.exportData);
  if (width < 1 || height < 1) psdRefuse(PSD_MESSAGES.exportData);
  if (width > PSD_LIMITS.side[2] || height > PSD_LIMITS.side[2] || width * height * 4 > PSD_LIMITS.imageBytes) {
    psdRefuse(PSD_MESSAGES.exportSize);
  }
  return { width, height };
}

// The compression code before each packed layer channel.
const PSD_PACKBITS = new Uint8Array([0, 1]);

// The parts of a layered file around its packed channels, in order: byte arrays, and whole
// numbers k standing for the writer's k-th packed block. The blocks are the layers'
// channels (alpha, red, green, blue; bottom layer first), then the merged image's row counts
// of its red, green, blue and alpha planes, then those planes' rows. `lengths[i]` holds the
// byte lengths of layer i's four channels, each its row counts then its rows as
// psdPackPlane answers them.
function psdFileParts(width, height, records, lengths) {
  const version = width > PSD_LIMITS.side[1] || height > PSD_LIMITS.side[1] ? 2 : 1;
  const wide = version === 2;
  const r = psdWriter(records.length * 256 + 64);
  records.forEach((record, index) => {
    r.u32(0);
    r.u32(0);
    r.u32(height);
    r.u32(width);
    r.u16(4);
    [-1, 0, 1, 2].forEach((id, i) => {
      r.u16(id & 0xffff);
      if (wide) r.u64(lengths[index][i] + 2);
      else r.u32(lengths[index][i] + 2);
    });
    r.text('8BIM');
    r.text(PSD_BLEND_KEYS[record.blend] ?? 'norm');
    const opacity = typeof record.opacity === 'number' && Number.isFinite(record.opacity) ? record.opacity : 1;
    r.u8(Math.round(Math.min(1, Math.max(0, opacity)) * 255));
    r.u8(0);
    const locked = record.locked === true;
    r.u8((locked ? 1 : 0) | (record.visible === false ? 2 : 0) | 8);
    r.u8(0);
    const extra = r.lengthMark(false);
    r.u32(0); // no mask
    r.u32(0); // no blending ranges
    const name = typeof record.name === 'string' ? psdName(record.name) : '';
    const legacy = psdLegacyName(name);
    r.u8(legacy.length);
    r.text(legacy);
    r.zeros((4 - ((legacy.length + 1) % 4)) % 4);
    r.text('8BIMluni');
    const unicode = r.lengthMark(false);
    r.u32(name.length);
    for (let i = 0; i < name.length; i++) r.u16(name.charCodeAt(i));
    unicode(4);
    if (locked) {
      r.text('8BIMlspf');
      r.u32(4);
      r.u32(0x80000000);
    }
    extra();
  });

  const w = psdWriter(r.length + 64);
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
  const parts = [];
  const tail = psdWriter(64);
  if (records.length) {
    // The layer information (its count, records and channels) and the section holding it
    // and the global layer mask, each padded to a multiple of four bytes.
    let info = 2 + r.length;
    for (const four of lengths) for (const length of four) info += length + 2;
    const infoPad = (4 - (info % 4)) % 4;
    const section = (wide ? 8 : 4) + info + infoPad + 4;
    const sectionPad = (4 - (section % 4)) % 4;
    if (wide) {
      w.u64(section + sectionPad);
      w.u64(info + infoPad);
    } else {
      w.u32(section + sectionPad);
      w.u32(info + infoPad);
    }
    // A negative count: the merged image's fourth channel is its transparency.
    w.u16(0x10000 - records.length);
    w.bytes(r.result());
    parts.push(w.result());
    for (let k = 0; k < records.length * 4; k++) parts.push(PSD_PACKBITS, k);
    tail.zeros(infoPad);
    tail.u32(0); // global layer mask
    tail.zeros(sectionPad);
  } else {
    // A file without layers has an empty layer section: readers refuse a count of none.
    if (wide) w.u64(0);
    else w.u32(0);
    parts.push(w.result());
  }
  // The merged image: PackBits, every plane's row counts first, then the planes' data.
  tail.u16(1);
  parts.push(tail.result());
  for (let k = 0; k < 8; k++) parts.push(records.length * 4 + k);
  return parts;
}

// The whole file from straight pixels, packed here: the format's own writer, which the
// application's workers must match byte for byte (they pack the channels themselves and
// ask only for the parts).
function psdExportPSD(document) {
  const { width, height } = psdSize(document);
  const composite = psdPixels(document.composite, PSD_MESSAGES.exportData);
  if (composite.width !== width || composite.height !== height) psdRefuse(PSD_MESSAGES.exportData);
  const records = Array.isArray(document.layers) ? document.layers : [];
  const wide = width > PSD_LIMITS.side[1] || height > PSD_LIMITS.side[1];

  const channelData = records.map((record) => {
    const pixels = psdPixels(record, PSD_MESSAGES.exportData);
    const x = Number.isFinite(record.x) ? Math.trunc(record.x) : 0;
    const y = Number.isFinite(record.y) ? Math.trunc(record.y) : 0;
    const rgba = psdFullSize(pixels, x, y, width, height);
    return [3, 0, 1, 2].map((channel) => psdPackPlane(rgba, width, height, wide, channel, 4));
  });
  const planes = [0, 1, 2, 3].map((channel) => psdPackPlane(composite.data, width, height, wide, channel, 4));
  const countBytes = height * (wide ? 4 : 2);
  const blocks = [
    ...channelData.flat(),
    ...planes.map((plane) => plane.subarray(0, countBytes)),
    ...planes.map((plane) => plane.subarray(countBytes)),
  ];
  const parts = psdFileParts(
    width,
    height,
    records,
    channelData.map((channels) => channels.map((channel) => channel.length)),
  );
  let size = 0;
  for (const part of parts) size += typeof part === 'number' ? blocks[part].length : part.length;
  const w = psdWriter(size);
  for (const part of parts) w.bytes(typeof part === 'number' ? blocks[part] : part);
  return w.result();
}

// The file's parts for a host that packs the channels itself (psdFileParts): `document` as
// for psdExportPSD, each layer's pixels given as `channels`, its four packed channels'
// byte lengths, and the composite as its `width` and `height`.
function psdExportParts(document) {
  const { width, height } = psdSize(document);
  const composite = document.composite;
  if (composite?.width !== width || composite?.height !== height) psdRefuse(PSD_MESSAGES.exportData);
  // The row counts were packed two bytes wide for a PSD file, four for a PSB.
  const wide = width > PSD_LIMITS.side[1] || height > PSD_LIMITS.side[1];
  if (document.countBytes !== (wide ? 4 : 2)) psdRefuse(PSD_MESSAGES.exportData);
  const records = Array.isArray(document.layers) ? document.layers : [];
  const lengths = records.map((record) => {
    const channels = record?.channels;
    if (!Array.isArray(channels) || channels.length !== 4) psdRefuse(PSD_MESSAGES.exportData);
    return channels.map((length) => psdWholeNumber(length, PSD_MESSAGES.exportData));
  });
  return psdFileParts(width, height, records, lengths);
}

// Brush files: ABR (versions 1 and 2, and 6 and later) and GBR (versions 1 and 2) read into
// presets of the brush file format, and the built-in illustration set. A tip's "alpha" is
// left as bytes; the application's driver encodes it.

const BRUSH_LIMITS = {
  side: 2048, // a kept tip's width and height
  decodedSide: 16384, // a tip as a file stores it, before it is reduced
  decodedPixels: 67108864,
  name: 512,
  text: 4096, // characters kept of a name or key
  depth: 16, // nested descriptors
};

const BRUSH_MESSAGES = {
  notBrush: 'This file is not an ABR or GBR brush file.',
  truncated: 'This brush file is cut short or damaged.',
  version: 'This version of brush file cannot be imported.',
  empty: 'This brush file holds no brushes that can be imported.',
};

// What a file does not say takes the default brush's value.
const BRUSH_DEFAULTS = {
  color: '#203B30',
  pressure: 0.85,
  roundness: 1,
  angle: 0,
  taper: 0.12,
  stabilize: 0.2,
  hardness: 1,
  spacing: 0.15,
  flow: 1,
};

// A big-endian reader whose every overrun is refused as a damaged brush file.
function brushReader(bytes, at = 0, end = bytes.length) {
  const r = psdReader(bytes, at, end);
  r.need = (count) => {
    if (!(count >= 0) || r.at + count > r.end) psdRefuse(BRUSH_MESSAGES.truncated);
  };
  r.remaining = () => r.end - r.at;
  r.f64 = () => {
    r.need(8);
    const v = new DataView(bytes.buffer, bytes.byteOffset + r.at, 8).getFloat64(0);
    r.at += 8;
    return v;
  };
  // Text of `count` bytes, of which at most BRUSH_LIMITS.text are kept: a name or key that
  // fills the file would otherwise be built a character at a time.
  r.latin1 = (count) => {
    r.need(count);
    const kept = r.text(Math.min(count, BRUSH_LIMITS.text));
    r.skip(count - kept.length);
    return kept;
  };
  // UTF-16 text of a count of code units, without the terminating zeros some writers count.
  r.utf16 = (count) => {
    r.need(count * 2);
    const kept = Math.min(count, BRUSH_LIMITS.text);
    let s = '';
    for (let i = 0; i < kept; i++) s += String.fromCharCode((bytes[r.at + 2 * i] << 8) | bytes[r.at + 2 * i + 1]);
    r.at += count * 2;
    return s.replace(/\0+$/, '');
  };
  return r;
}

function brushName(text, index) {
  const clean = Array.from(text)
    .filter((c) => c.charCodeAt(0) >= 32)
    .join('')
    .trim();
  const characters = Array.from(clean);
  if (!characters.length) return `Brush ${index + 1}`;
  return characters.length > BRUSH_LIMITS.name ? characters.slice(0, BRUSH_LIMITS.name).join('') : clean;
}

// UTF-8 bytes as text; Latin-1 when they are not UTF-8.
function brushUTF8(latin1) {
  try {
    return decodeURIComponent(escape(latin1));
  } catch {
    return latin1;
  }
}

// A tip of at most BRUSH_LIMITS.side a side: larger tips are reduced by a box filter, each
// kept pixel the mean of the block of source pixels it covers.
function brushFit(alpha, width, height) {
  const factor = Math.ceil(Math.max(width, height) / BRUSH_LIMITS.side);
  if (factor <= 1) return { width, height, alpha };
  const w = Math.ceil(width / factor);
  const h = Math.ceil(height / factor);
  const sums = new Uint32Array(w);
  const counts = new Uint32Array(w);
  const out = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    sums.fill(0);
    counts.fill(0);
    const rowEnd = Math.min(height, (y + 1) * factor);
    for (let sy = y * factor; sy < rowEnd; sy++) {
      const row = sy * width;
      for (let sx = 0; sx < width; sx++) {
        const x = (sx / factor) | 0;
        sums[x] += alpha[row + sx];
        counts[x]++;
      }
    }
    for (let x = 0; x < w; x++) out[y * w + x] = Math.round(sums[x] / counts[x]);
  }
  return { width: w, height: h, alpha: out };
}

// A preset of the brush file format for one tip, or null (with a warning) for a tip of no size.
function brushPreset(name, width, height, alpha, settings, warnings) {
  if (!(width > 0 && height > 0)) {
    warnings.push(`The brush “${name}” has an empty tip and was left out.`);
    return null;
  }
  const tip = brushFit(alpha, width, height);
  if (tip.width !== width || tip.height !== height) {
    warnings.push(`The tip of the brush “${name}” was reduced to ${tip.width} × ${tip.height} pixels.`);
  }
  const finite = (v, lo, hi, fallback) => (Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : fallback);
  return {
    ...BRUSH_DEFAULTS,
    id: globalThis.crypto.randomUUID(),
    name,
    size: finite(settings.size, 1, 4096, Math.max(width, height)),
    spacing: settings.spacing > 0 ? finite(settings.spacing, 0.01, 10, BRUSH_DEFAULTS.spacing) : BRUSH_DEFAULTS.spacing,
    angle: finite(settings.angle, -360, 360, BRUSH_DEFAULTS.angle),
    roundness: settings.roundness > 0 ? finite(settings.roundness, 0.01, 1, 1) : 1,
    tip,
  };
}

// A tip's pixels as a file stores them: `depth` 8 or 16 bits, raw (compression 0) or
// PackBits rows after their 2-byte counts. 16-bit values are rounded to 8 bits.
function brushTipPixels(r, width, height, depth, compression) {
  const bytesPer = depth / 8;
  const rowBytes = width * bytesPer;
  const count = width * height;
  let plane;
  if (compression === 0) {
    const [start, end] = r.section(rowBytes * height);
    plane = r.bytes.subarray(start, end);
  } else {
    // The rows' byte counts, summed and checked against the data before the plane is made;
    // a row needs at least two bytes for every 128 bytes it unpacks to.
    const counts = [];
    let total = 0;
    for (let y = 0; y < height; y++) {
      const n = r.u16();
      if (n < 2 * Math.ceil(rowBytes / 128)) psdRefuse(BRUSH_MESSAGES.truncated);
      counts.push(n);
      total += n;
    }
    r.need(total);
    plane = new Uint8Array(rowBytes * height);
    for (let y = 0; y < height; y++) {
      const [start, end] = r.section(counts[y]);
      if (!psdUnpackBits(r.bytes, start, end, plane, y * rowBytes, rowBytes)) psdRefuse(BRUSH_MESSAGES.truncated);
    }
  }
  if (bytesPer === 1) return compression === 0 ? plane.slice() : plane;
  const out = new Uint8Array(count);
  for (let i = 0; i < count; i++) out[i] = Math.round((((plane[2 * i] << 8) | plane[2 * i + 1]) * 255) / 65535);
  return out;
}

// A tip's declared size, refused before anything of it is read when it cannot be within the
// file or is too large to decode.
function brushTipFits(width, height, name, warnings) {
  if (
    width > BRUSH_LIMITS.decodedSide ||
    height > BRUSH_LIMITS.decodedSide ||
    width * height > BRUSH_LIMITS.decodedPixels
  ) {
    warnings.push(`The tip of the brush “${name}” is too large and was left out.`);
    return false;
  }
  return true;
}

// GBR: one grey (or RGBA, taken by its alpha) tip after a header naming its size.
function brushGBR(bytes, warnings) {
  const r = brushReader(bytes);
  const headerSize = r.u32();
  const version = r.u32();
  const width = r.u32();
  const height = r.u32();
  const channels = r.u32();
  let spacing = BRUSH_DEFAULTS.spacing * 100;
  let fixed = 20;
  if (version === 2) {
    if (r.text(4) !== 'GIMP') psdRefuse(BRUSH_MESSAGES.notBrush);
    spacing = r.u32();
    fixed = 28;
  } else if (version !== 1) psdRefuse(BRUSH_MESSAGES.version);
  if (headerSize < fixed) psdRefuse(BRUSH_MESSAGES.truncated);
  if (channels !== 1 && channels !== 4) psdRefuse(BRUSH_MESSAGES.notBrush);
  const name = brushName(brushUTF8(r.latin1(headerSize - fixed).split('\0')[0]), 0);
  const [start, end] = r.section(width * height * channels);
  if (!brushTipFits(width, height, name, warnings)) return [];
  let alpha;
  if (channels === 1) alpha = bytes.slice(start, end);
  else {
    warnings.push(`The colours of the brush “${name}” were left out; its tip is taken from its alpha.`);
    alpha = new Uint8Array(width * height);
    for (let i = 0; i < alpha.length; i++) alpha[i] = bytes[start + 4 * i + 3];
  }
  const preset = brushPreset(name, width, height, alpha, { spacing: spacing / 100 }, warnings);
  return preset ? [preset] : [];
}

// ABR 1 and 2: a count of brushes, each a type and a length; sampled brushes (type 2) hold
// an 8-bit tip, computed ones are left out.
function brushABR12(r, version, warnings) {
  const count = r.u16();
  const presets = [];
  let computed = 0;
  for (let i = 0; i < count && r.remaining() > 0; i++) {
    const type = r.u16();
    const [start, end] = r.section(r.u32());
    if (type !== 2) {
      computed++;
      continue;
    }
    const b = brushReader(r.bytes, start, end);
    b.skip(4); // misc
    const spacing = b.u16();
    const name = brushName(version === 2 ? b.utf16(b.u32()) : '', presets.length + computed);
    b.skip(1); // antialiasing
    b.skip(8); // short bounds
    const top = b.i32();
    const left = b.i32();
    const bottom = b.i32();
    const right = b.i32();
    const depth = b.u16();
    const compression = b.u8();
    const width = Math.max(0, right - left);
    const height = Math.max(0, bottom - top);
    if (depth !== 8) {
      warnings.push(`The brush “${name}” has a tip depth that cannot be imported and was left out.`);
      continue;
    }
    if (!brushTipFits(width, height, name, warnings)) continue;
    const alpha = width && height ? brushTipPixels(b, width, height, depth, compression) : new Uint8Array(0);
    const preset = brushPreset(name, width, height, alpha, { spacing: spacing / 100 }, warnings);
    if (preset) presets.push(preset);
  }
  if (computed) warnings.push(`${computed} computed brush${computed === 1 ? ' was' : 'es were'} left out.`);
  return presets;
}

// An action descriptor's values, as far as brush settings need them; an unknown value type
// ends the reading (the caller keeps the sampled tips with their default settings).
function brushDescriptor(r, depth) {
  if (depth > BRUSH_LIMITS.depth) psdRefuse(BRUSH_MESSAGES.truncated);
  r.utf16(r.u32()); // class name
  brushKey(r); // class id
  const count = r.u32();
  if (count * 8 > r.remaining()) psdRefuse(BRUSH_MESSAGES.truncated);
  const out = {};
  for (let i = 0; i < count; i++) {
    const key = brushKey(r);
    out[key] = brushValue(r, r.text(4), depth);
  }
  return out;
}

function brushKey(r) {
  const length = r.u32();
  return r.latin1(length === 0 ? 4 : length);
}

function brushValue(r, type, depth) {
  switch (type) {
    case 'Objc':
    case 'GlbO':
      return brushDescriptor(r, depth + 1);
    case 'VlLs': {
      const count = r.u32();
      if (count * 4 > r.remaining()) psdRefuse(BRUSH_MESSAGES.truncated);
      const list = [];
      for (let i = 0; i < count; i++) list.push(brushValue(r, r.text(4), depth + 1));
      return list;
    }
    case 'doub':
      return r.f64();
    case 'UntF':
      r.skip(4);
      return r.f64();
    case 'TEXT':
      return r.utf16(r.u32());
    case 'enum':
      brushKey(r);
      return brushKey(r);
    case 'long':
      return r.i32();
    case 'comp':
      r.skip(8);
      return null;
    case 'bool':
      return r.u8() !== 0;
    case 'type':
    case 'GlbC':
      r.utf16(r.u32());
      return brushKey(r);
    case 'tdta':
    case 'alis':
    case 'Pth ':
      r.skip(r.u32());
      return null;
    default:
      psdRefuse(BRUSH_MESSAGES.truncated);
  }
  return null;
}

// The settings of each brush of a descriptor section, keyed by sampled tip id, and in order.
function brushSettingsOf(descriptor) {
  const byId = new Map();
  const inOrder = [];
  const list = Array.isArray(descriptor.Brsh) ? descriptor.Brsh : [];
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const shape = item.Brsh && typeof item.Brsh === 'object' ? item.Brsh : {};
    const number = (v) => (typeof v === 'number' ? v : undefined);
    const settings = {
      name: typeof item['Nm  '] === 'string' ? item['Nm  '] : undefined,
      size: number(shape.Dmtr),
      spacing: number(shape.Spcn) === undefined ? undefined : shape.Spcn / 100,
      angle: number(shape.Angl),
      roundness: number(shape.Rndn) === undefined ? undefined : shape.Rndn / 100,
    };
    if (typeof shape.sampledData === 'string') {
      byId.set(shape.sampledData, settings);
      inOrder.push(settings);
    }
  }
  return { byId, inOrder };
}

// ABR 6 and later: tagged sections; "samp" holds the tips, "desc" their settings.
function brushABR6(r, warnings) {
  const subversion = r.u16();
  if (subversion !== 1 && subversion !== 2) psdRefuse(BRUSH_MESSAGES.version);
  const tips = [];
  let settings = null;
  while (r.remaining() > 0) {
    if (r.text(4) !== '8BIM') psdRefuse(BRUSH_MESSAGES.truncated);
    const key = r.text(4);
    const [start, end] = r.section(r.u32());
    if (key === 'samp') {
      const s = brushReader(r.bytes, start, end);
      while (s.remaining() > 0) {
        const length = s.u32();
        const [bStart, bEnd] = s.section(length);
        s.skip(Math.min(s.remaining(), (4 - (length % 4)) % 4));
        const b = brushReader(r.bytes, bStart, bEnd);
        const idLength = Math.min(b.u8(), 36);
        const id = b.text(idLength);
        b.skip(36 - idLength + (subversion === 1 ? 10 : 264));
        const top = b.i32();
        const left = b.i32();
        const bottom = b.i32();
        const right = b.i32();
        const depth = b.u16();
        const compression = b.u8();
        tips.push({
          id,
          reader: b,
          width: Math.max(0, right - left),
          height: Math.max(0, bottom - top),
          depth,
          compression,
        });
      }
    } else if (key === 'desc') {
      try {
        const d = brushReader(r.bytes, start, end);
        d.skip(4); // descriptor version
        settings = brushSettingsOf(brushDescriptor(d, 0));
      } catch {
        warnings.push('The brush settings of this file could not be read; its tips keep the default settings.');
      }
    }
  }
  const presets = [];
  tips.forEach((tip, index) => {
    const own = (settings && (settings.byId.get(tip.id) ?? settings.inOrder[index])) || {};
    const name = brushName(own.name ?? '', index);
    if (tip.depth !== 8 && tip.depth !== 16) {
      warnings.push(`The brush “${name}” has a tip depth that cannot be imported and was left out.`);
      return;
    }
    if (!brushTipFits(tip.width, tip.height, name, warnings)) return;
    const alpha =
      tip.width && tip.height
        ? brushTipPixels(tip.reader, tip.width, tip.height, tip.depth, tip.compression)
        : new Uint8Array(0);
    const preset = brushPreset(name, tip.width, tip.height, alpha, own, warnings);
    if (preset) presets.push(preset);
  });
  return presets;
}

function brushImport(bytes) {
  if (!psdIsBytes(bytes)) psdRefuse(BRUSH_MESSAGES.notBrush);
  if (bytes.length > PSD_LIMITS.fileBytes) psdRefuse('This brush file is too large to import.');
  const warnings = [];
  let presets;
  const r = brushReader(bytes);
  if (bytes.length >= 28 && brushReader(bytes, 20, 24).text(4) === 'GIMP') presets = brushGBR(bytes, warnings);
  else if (bytes.length >= 20 && brushReader(bytes, 4, 8).u32() === 1 && brushReader(bytes, 0, 4).u32() >= 20) {
    presets = brushGBR(bytes, warnings);
  } else {
    if (bytes.length < 4) psdRefuse(BRUSH_MESSAGES.notBrush);
    const version = r.u16();
    if (version === 1 || version === 2) presets = brushABR12(r, version, warnings);
    else if (version >= 6 && version <= 10) presets = brushABR6(r, warnings);
    else psdRefuse(BRUSH_MESSAGES.notBrush);
  }
  if (!presets.length) psdRefuse(BRUSH_MESSAGES.empty);
  return { presets, warnings };
}

// The illustration set: tips drawn here from noise and shapes of a fixed seed, so that the
// set is the same on every start.
function brushRandom(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5;
    s >>>= 0;
    return s / 4294967296;
  };
}

// A tip of `side` pixels whose coverage at each pixel is `shade(x, y, random)` in 0 to 1,
// x and y from −1 to 1 across the tip.
function brushDraw(side, seed, shade) {
  const random = brushRandom(seed);
  const alpha = new Uint8Array(side * side);
  const step = 2 / side;
  for (let y = 0, k = 0; y < side; y++) {
    const v = (y + 0.5) * step - 1;
    for (let x = 0; x < side; x++, k++) {
      const c = shade((x + 0.5) * step - 1, v, random);
      alpha[k] = c <= 0 ? 0 : c >= 1 ? 255 : (c * 255 + 0.5) | 0;
    }
  }
  return { width: side, height: side, alpha };
}

// Coverage of a disc of radius `r` with a soft edge of `soft` (in the same units).
function brushDisc(d, r, soft) {
  const c = (r - d) / soft;
  return c <= 0 ? 0 : c >= 1 ? 1 : c;
}

// Dots of radius within [small, large] scattered over the disc of radius `spread`, drawn
// into a tip of `side` pixels.
function brushDots(side, seed, count, small, large, spread) {
  const random = brushRandom(seed);
  const alpha = new Float32Array(side * side);
  const { PI, cos, sin, sqrt, floor, ceil, max, min } = Math;
  for (let i = 0; i < count; i++) {
    const angle = random() * PI * 2;
    const distance = sqrt(random()) * spread;
    const cx = ((cos(angle) * distance + 1) * side) / 2;
    const cy = ((sin(angle) * distance + 1) * side) / 2;
    const radius = ((small + random() * (large - small)) * side) / 2;
    const strength = 0.6 + random() * 0.4;
    const x0 = max(0, floor(cx - radius - 1));
    const x1 = min(side - 1, ceil(cx + radius + 1));
    const y0 = max(0, floor(cy - radius - 1));
    const y1 = min(side - 1, ceil(cy + radius + 1));
    for (let y = y0; y <= y1; y++) {
      const dy = y + 0.5 - cy;
      for (let x = x0; x <= x1; x++) {
        const dx = x + 0.5 - cx;
        const c = brushDisc(sqrt(dx * dx + dy * dy), radius, 1) * strength;
        const k = y * side + x;
        alpha[k] = alpha[k] + c - alpha[k] * c;
      }
    }
  }
  const out = new Uint8Array(side * side);
  for (let k = 0; k < out.length; k++) out[k] = (alpha[k] * 255 + 0.5) | 0;
  return { width: side, height: side, alpha: out };
}

function brushIllustration() {
  const grain = (random, amount) => 1 - amount + amount * random();
  const { abs, max, sqrt, sin, PI } = Math;
  const hypot = (x, y) => sqrt(x * x + y * y);
  const pencil = (x, y, rnd) => brushDisc(hypot(x, y), 0.9, 0.2) * grain(rnd, 0.7);
  const pen = (x, y) => brushDisc(hypot(x, y), 0.95, 0.06);
  const chisel = (x, y) => brushDisc(max(abs(x) * 1.6, abs(y)), 0.95, 0.05);
  const charcoal = (x, y, rnd) => brushDisc(hypot(x * 1.2, y), 0.9, 0.3) * (rnd() < 0.55 ? grain(rnd, 0.5) : 0);
  const bristleRandom = brushRandom(5);
  const bristles = Array.from({ length: 24 }, () => ({
    at: bristleRandom() * 1.8 - 0.9,
    width: 0.02 + bristleRandom() * 0.05,
    reach: 0.5 + bristleRandom() * 0.45,
  }));
  const dry = (x, y) => {
    let v = 0;
    for (const b of bristles) v = max(v, brushDisc(abs(x - b.at), b.width, 0.02) * brushDisc(abs(y), b.reach, 0.15));
    return v;
  };
  const spray = (x, y) => {
    const t = max(0, 1 - hypot(x, y));
    return t * t;
  };
  const stamp = (x, y, rnd) => {
    const stripes = 0.5 + 0.5 * sin((x * 7 + y * 3) * PI);
    return brushDisc(max(abs(x), abs(y)), 0.92, 0.08) * (0.35 + 0.65 * stripes) * grain(rnd, 0.4);
  };
  const presets = [
    { id: 'pencil', name: 'Pencil', size: 4, pressure: 0.72, spacing: 0.1, flow: 1, tip: brushDraw(64, 11, pencil) },
    { id: 'ink-pen', name: 'Ink Pen', size: 8, pressure: 0.9, spacing: 0.05, flow: 1, tip: brushDraw(64, 23, pen) },
    { id: 'marker', name: 'Marker', size: 24, pressure: 0.25, spacing: 0.08, flow: 0.6, tip: brushDraw(96, 37, chisel) },
    { id: 'charcoal', name: 'Charcoal', size: 28, pressure: 0.8, spacing: 0.12, flow: 0.9, tip: brushDraw(128, 41, charcoal) },
    { id: 'dry-brush', name: 'Dry Brush', size: 40, pressure: 0.6, spacing: 0.06, flow: 1, tip: brushDraw(128, 53, dry) },
    { id: 'airbrush', name: 'Airbrush', size: 64, pressure: 0.5, spacing: 0.08, flow: 0.2, tip: brushDraw(128, 67, spray) },
    { id: 'splatter', name: 'Splatter', size: 80, pressure: 0.4, spacing: 0.35, flow: 1, tip: brushDots(192, 79, 90, 0.01, 0.08, 0.95) },
    { id: 'texture-stamp', name: 'Texture Stamp', size: 96, pressure: 0.3, spacing: 0.5, flow: 1, tip: brushDraw(192, 97, stamp) },
  ]; // prettier-ignore
  return presets.map((preset) => ({ ...BRUSH_DEFAULTS, ...preset, id: `illustration-${preset.id}` }));
}

export var RastrelFormats = {
  importPSD: psdImportPSD,
  exportPSD: psdExportPSD,
  exportPSDParts: psdExportParts,
  importABR: brushImport,
  illustrationBrushes: brushIllustration,
};
