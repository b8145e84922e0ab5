// interchange-psd.js: layered image files (PSD, and PSB with its 8-byte lengths) read into
// engine documents and written from a page's rasters. A classic script evaluated after
// "interchange-codecs.js" and "psd-codec.js", whose byte reader and writer, PackBits and
// channel decoding it uses; the top level only defines functions.
//
// Every size a file declares is checked against what the file holds and against the
// pixel limits before anything of that size is allocated.

var InterchangePSD = (function () {
  'use strict';

  const X = () => InterchangeCodecs;
  const refuse = (message) => InterchangeCodecs.refuse(message);

  const TRUNCATED = 'This Photoshop file is cut short or damaged.';
  const MAX_PIXELS = 67108864; // 64 megapixels: the canvas, and each layer
  const MAX_LAYER_PIXELS = 1073741824; // all layers of a file together
  const MAX_LAYERS = 10000;
  const MAX_SIDE = { 1: 30000, 2: 300000 };
  const MAX_INFLATED = 268435456; // one deflate stream, inflated

  // Photoshop blend keys and the engine's "blendMode" names.
  const BLENDS = {
    norm: 'normal',
    pass: 'normal',
    'mul ': 'multiply',
    scrn: 'screen',
    over: 'overlay',
    sLit: 'softLight',
    hLit: 'hardLight',
    dark: 'darken',
    lite: 'lighten',
    diff: 'difference',
    idiv: 'colorBurn',
    'div ': 'colorDodge',
  };
  const BLEND_KEYS = Object.fromEntries(
    Object.entries(BLENDS)
      .filter(([key]) => key !== 'pass')
      .map(([key, name]) => [name, key]),
  );

  const TEXT_KEYS = ['TySh', 'tySh'];
  const SMART_KEYS = ['SoLd', 'PlLd', 'SoLE'];
  const SHAPE_KEYS = ['vmsk', 'vsms', 'vogk', 'vscg'];
  const ADJUSTMENT_KEYS = [
    'levl', 'curv', 'brit', 'blnc', 'hue2', 'hue ', 'selc', 'mixr', 'grdm', 'phfl', 'expA', 'vibA', 'clrL',
    'nvrt', 'thrs', 'post', 'blwh', 'SoCo', 'GdFl', 'PtFl',
  ]; // prettier-ignore
  // Additional-information keys whose length is 8 bytes in a PSB file.
  const LONG_KEYS = new Set([
    'LMsk', 'Lr16', 'Lr32', 'Layr', 'Mt16', 'Mt32', 'Mtrn', 'Alph', 'FMsk', 'lnk2', 'FEid', 'FXid', 'PxSD',
  ]); // prettier-ignore

  // ---- Reading --------------------------------------------------------------------

  // The end of a section of `length` bytes from the reader's place, checked against the
  // file; the reader stays at its start.
  function sectionEnd(r, length) {
    r.need(length);
    return r.at + length;
  }

  function utf16(bytes, start, count) {
    let s = '';
    for (let i = 0; i < count; i++) {
      const c = (bytes[start + 2 * i] << 8) | bytes[start + 2 * i + 1];
      if (c === 0) break;
      s += String.fromCharCode(c);
    }
    return s;
  }

  function header(r) {
    if (r.bytes.length < 26 || r.text(4) !== '8BPS') refuse('This file is not a Photoshop image.');
    const version = r.u16();
    if (version !== 1 && version !== 2) refuse('This Photoshop file has a version this converter does not read.');
    r.at += 6;
    const channels = r.u16();
    const height = r.u32();
    const width = r.u32();
    const depth = r.u16();
    const mode = r.u16();
    if (channels < 1 || channels > 56) refuse('This Photoshop file declares an impossible number of channels.');
    if (width < 1 || height < 1 || width > MAX_SIDE[version] || height > MAX_SIDE[version])
      refuse('This Photoshop file declares an impossible image size.');
    if (width * height > MAX_PIXELS) refuse('This Photoshop image is larger than 64 megapixels.');
    if (mode === 0 || mode === 2) refuse('Bitmap and indexed-colour Photoshop files cannot be imported.');
    const colours = { 1: 1, 3: 3, 4: 4, 9: 3 }[mode];
    if (!colours) refuse('This Photoshop file uses a colour mode this converter does not read.');
    if (depth !== 8 && depth !== 16) refuse('Only 8-bit and 16-bit Photoshop files can be imported.');
    if (channels < colours) refuse('This Photoshop file declares too few channels for its colour mode.');
    return { version, channels, width, height, depth, mode, colours, long: version === 2 };
  }

  // Channel samples to RGBA, 8 bits a sample: grey and RGB kept, CMYK and Lab converted
  // by the plain formulas.
  function toRGBA(planes, alpha, mode, count) {
    const out = new Uint8Array(count * 4);
    for (let i = 0, o = 0; i < count; i++, o += 4) {
      let r, g, b;
      if (mode === 1) {
        r = g = b = planes[0][i];
      } else if (mode === 3) {
        r = planes[0][i];
        g = planes[1][i];
        b = planes[2][i];
      } else if (mode === 4) {
        // Stored inverted: 255 is no ink.
        const k = planes[3][i];
        r = (planes[0][i] * k) / 255;
        g = (planes[1][i] * k) / 255;
        b = (planes[2][i] * k) / 255;
      } else {
        [r, g, b] = labToRGB(planes[0][i], planes[1][i], planes[2][i]);
      }
      out[o] = r;
      out[o + 1] = g;
      out[o + 2] = b;
      out[o + 3] = alpha ? alpha[i] : 255;
    }
    return out;
  }

  function labToRGB(l8, a8, b8) {
    const L = (l8 * 100) / 255;
    const fy = (L + 16) / 116;
    const fx = fy + (a8 - 128) / 500;
    const fz = fy - (b8 - 128) / 200;
    const f = (t) => (t > 6 / 29 ? t * t * t : 3 * (6 / 29) * (6 / 29) * (t - 4 / 29));
    const x = 0.9642 * f(fx);
    const y = f(fy);
    const z = 0.8249 * f(fz);
    const lin = [
      3.1339 * x - 1.6169 * y - 0.4906 * z,
      -0.9785 * x + 1.916 * y + 0.0334 * z,
      0.072 * x - 0.229 * y + 1.4057 * z,
    ];
    return lin.map((v) => {
      const c = Math.min(1, Math.max(0, v));
      return Math.round((c <= 0.0031308 ? 12.92 * c : 1.055 * Math.pow(c, 1 / 2.4) - 0.055) * 255);
    });
  }

  // The codec's refusals in this converter's words.
  const CODEC_SENTENCES = {
    [PSD_TRUNCATED]: TRUNCATED,
    [PSD_COMPRESSION]: 'This Photoshop file uses a compression this converter does not read.',
  };

  function translated(run) {
    try {
      return run();
    } catch (error) {
      const sentence = error && !(error instanceof InterchangeCodecs.Refusal) && CODEC_SENTENCES[error.message];
      if (sentence) refuse(sentence);
      throw error;
    }
  }

  // Samples as 8 bits each: of 16-bit samples, the high byte.
  function eight(h, raw) {
    if (h.depth === 8) return raw;
    const out = new Uint8Array(raw.length >> 1);
    for (let i = 0; i < out.length; i++) out[i] = raw[2 * i];
    return out;
  }

  // One channel's samples of width × height, compressed as `compression`, from
  // bytes[start, end), as 8 bits a sample.
  function channel(h, bytes, start, end, compression, width, height) {
    return eight(h, psdDecodeChannel(bytes, start, end, compression, width, height, h.depth, h.long));
  }

  // Layers are many and large: every row takes the "sub" filter, which suits both flat
  // areas and photographs, so that encoding stays one pass over the pixels.
  function encodePNG(width, height, rgba) {
    const stride = width * 4;
    const raw = new Uint8Array(height * (stride + 1));
    for (let y = 0; y < height; y++) {
      const row = y * stride;
      const target = y * (stride + 1);
      raw[target] = 1;
      for (let x = 0; x < 4 && x < stride; x++) raw[target + 1 + x] = rgba[row + x];
      for (let x = 4; x < stride; x++) raw[target + 1 + x] = (rgba[row + x] - rgba[row + x - 4]) & 255;
    }
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header[8] = 8;
    header[9] = 6;
    const chunks = [
      ['IHDR', header],
      ['IDAT', X().zlib(raw, 1)],
      ['IEND', new Uint8Array(0)],
    ];
    const out = new Uint8Array(8 + chunks.reduce((n, [, body]) => n + body.length + 12, 0));
    out.set([137, 80, 78, 71, 13, 10, 26, 10]);
    const o = new DataView(out.buffer);
    let at = 8;
    for (const [type, body] of chunks) {
      o.setUint32(at, body.length);
      for (let i = 0; i < 4; i++) out[at + 4 + i] = type.charCodeAt(i);
      out.set(body, at + 8);
      o.setUint32(at + 8 + body.length, X().crc32(out, at + 4, at + 8 + body.length));
      at += body.length + 12;
    }
    return out;
  }

  // The bridge's host may lend its own PNG codec: the pictures of a large file are the
  // bulk of the work, and its compiled codec does them several times faster. Without one,
  // or where it declines an image, the codec here does the work.
  function pictures(host) {
    const encoder = host && typeof host.encodePNG === 'function' ? host.encodePNG : null;
    const decoder = host && typeof host.decodePNG === 'function' ? host.decodePNG : null;
    return {
      url(width, height, rgba) {
        const png = (encoder && encoder(width, height, rgba)) || encodePNG(width, height, rgba);
        return 'data:image/png;base64,' + X().encodeBase64(png);
      },
      // A decoded picture is 8-bit RGBA: { width, height, data }.
      decode(bytes) {
        const image = decoder && decodesNatively(bytes) ? decoder(bytes) : null;
        if (image && image.data instanceof Uint8Array && image.data.length === image.width * image.height * 4)
          return image;
        return decodeRGBA(bytes) || X().decodePNG(bytes);
      },
    };
  }

  function resolution(r, end) {
    let dpi = 72;
    while (r.at + 12 <= end) {
      const signature = r.text(4);
      if (signature !== '8BIM') break;
      const id = r.u16();
      const nameLength = r.u8();
      r.at += nameLength + ((nameLength + 1) % 2);
      const size = r.u32();
      const stop = sectionEnd(r, size);
      if (id === 0x03ed && size >= 16) {
        const fixed = r.u32() / 65536;
        const unit = r.u16();
        if (fixed >= 1 && fixed <= 30000) dpi = unit === 2 ? fixed * 2.54 : fixed;
      }
      r.at = stop + (size % 2);
    }
    return dpi;
  }

  // The layer records and their channel data of a layer-information block.
  function layerRecords(h, r, end) {
    if (r.at + 2 > end) return { layers: [], mergedAlpha: false };
    const declared = r.i16();
    const count = Math.abs(declared);
    if (count > MAX_LAYERS) refuse('This Photoshop file holds more than 10,000 layers.');
    const layers = [];
    let pixels = 0;
    for (let n = 0; n < count; n++) {
      const top = r.i32();
      const left = r.i32();
      const bottom = r.i32();
      const right = r.i32();
      const width = right - left;
      const height = bottom - top;
      if (width < 0 || height < 0 || width > MAX_SIDE[h.version] || height > MAX_SIDE[h.version])
        refuse('A layer of this Photoshop file declares an impossible size.');
      if (width * height > MAX_PIXELS) refuse('A layer of this Photoshop file is larger than 64 megapixels.');
      pixels += width * height;
      if (pixels > MAX_LAYER_PIXELS) refuse('The layers of this Photoshop file hold too many pixels to import.');
      const channelCount = r.u16();
      if (channelCount > 56) refuse('A layer of this Photoshop file declares an impossible number of channels.');
      const channels = [];
      for (let c = 0; c < channelCount; c++) channels.push({ id: r.i16(), length: h.long ? r.u64() : r.u32() });
      if (r.text(4) !== '8BIM') refuse(TRUNCATED);
      const blend = r.text(4);
      const opacity = r.u8();
      const clipping = r.u8();
      const flags = r.u8();
      r.u8();
      const extraEnd = sectionEnd(r, r.u32());
      const layer = { top, left, width, height, channels, blend, opacity, clipping, flags, keys: {}, fill: 255 };
      const maskEnd = sectionEnd(r, r.u32());
      if (maskEnd - r.at >= 18) {
        const mt = r.i32();
        const ml = r.i32();
        const mb = r.i32();
        const mr = r.i32();
        const colour = r.u8();
        const maskFlags = r.u8();
        if (mr - ml >= 0 && mb - mt >= 0 && (mr - ml) * (mb - mt) <= MAX_PIXELS)
          layer.mask = { top: mt, left: ml, width: mr - ml, height: mb - mt, colour, flags: maskFlags };
      }
      r.at = maskEnd;
      r.at = sectionEnd(r, r.u32()); // blending ranges
      const nameLength = r.u8();
      layer.name = r.text(nameLength);
      r.at += (4 - ((nameLength + 1) % 4)) % 4;
      while (r.at + 12 <= extraEnd) {
        const signature = r.text(4);
        if (signature !== '8BIM' && signature !== '8B64') break;
        const key = r.text(4);
        const length = h.long && LONG_KEYS.has(key) ? r.u64() : r.u32();
        const stop = sectionEnd(r, length);
        if (stop > extraEnd) refuse(TRUNCATED);
        layer.keys[key] = true;
        if (key === 'luni' && length >= 4) {
          const chars = Math.min(r.u32(), (length - 4) >> 1);
          layer.name = utf16(r.bytes, r.at, chars);
        } else if ((key === 'lsct' || key === 'lsdk') && length >= 4) {
          layer.section = r.u32();
          if (length >= 12 && r.text(4) === '8BIM') layer.blend = r.text(4);
        } else if (key === 'iOpa' && length >= 1) {
          layer.fill = r.u8();
        }
        r.at = stop;
      }
      r.at = extraEnd;
      layers.push(layer);
    }
    for (const layer of layers) {
      layer.data = [];
      for (const c of layer.channels) {
        const stop = sectionEnd(r, c.length);
        if (stop > end) refuse(TRUNCATED);
        layer.data.push({ id: c.id, start: r.at, end: stop });
        r.at = stop;
      }
    }
    return { layers, mergedAlpha: declared < 0 };
  }

  // A layer's pixels as RGBA, or null when it has none.
  function layerPixels(h, bytes, layer) {
    const { width, height } = layer;
    if (!width || !height) return null;
    const planes = [];
    let alpha = null;
    let mask = null;
    let decoded = 0;
    for (const d of layer.data) {
      if (d.end - d.start < 2) continue;
      const compression = (bytes[d.start] << 8) | bytes[d.start + 1];
      if (d.id === -2 || d.id === -3) {
        if (d.id === -2 && layer.mask && layer.mask.width && layer.mask.height)
          mask = channel(h, bytes, d.start + 2, d.end, compression, layer.mask.width, layer.mask.height);
        continue;
      }
      if (d.id < -1 || d.id >= h.colours) continue;
      const samples = channel(h, bytes, d.start + 2, d.end, compression, width, height);
      if (d.id === -1) alpha = samples;
      else planes[d.id] = samples;
      decoded++;
    }
    // A rectangle without channel data holds nothing: it is not made up from nothing.
    if (!decoded) return null;
    for (let c = 0; c < h.colours; c++) if (!planes[c]) planes[c] = new Uint8Array(width * height);
    return { rgba: toRGBA(planes, alpha, h.mode, width * height), mask };
  }

  // The layer mask spread over the layer's own rectangle, as an opaque grey picture.
  function maskURL(layer, samples, png) {
    const { width, height } = layer;
    const m = layer.mask;
    const rgba = new Uint8Array(width * height * 4).fill(m.colour);
    for (let y = 0; y < height; y++) {
      const my = layer.top + y - m.top;
      for (let x = 0; x < width; x++) {
        const mx = layer.left + x - m.left;
        const v = my >= 0 && my < m.height && mx >= 0 && mx < m.width ? samples[my * m.width + mx] : m.colour;
        const o = (y * width + x) * 4;
        rgba[o] = rgba[o + 1] = rgba[o + 2] = v;
        rgba[o + 3] = 255;
      }
    }
    return png.url(width, height, rgba);
  }

  class Importer {
    constructor(bytes, name, host) {
      this.bytes = bytes;
      this.png = pictures(host);
      this.r = psdReader(bytes);
      this.title = name.replace(/\.[^.]*$/, '') || 'Photoshop image';
      this.document = {};
      this.count = 0;
      this.pageID = 'page-1';
    }

    newID() {
      return `psd-${++this.count}`;
    }

    run() {
      const r = this.r;
      const h = header(r);
      this.h = h;
      this.report = X().report(h.version === 2 ? 'PSB' : 'PSD', 'import');
      r.at = sectionEnd(r, r.u32()); // colour mode data
      const resourcesEnd = sectionEnd(r, r.u32());
      const dpi = resolution(r, resourcesEnd);
      r.at = resourcesEnd;
      const infoLength = h.long ? r.u64() : r.u32();
      const infoEnd = sectionEnd(r, infoLength);
      let records = { layers: [], mergedAlpha: false };
      if (infoLength >= 4) {
        const layerLength = h.long ? r.u64() : r.u32();
        const layerEnd = sectionEnd(r, layerLength);
        if (layerEnd > infoEnd) refuse(TRUNCATED);
        records = layerRecords(h, r, layerEnd);
        r.at = layerEnd;
        if (!records.layers.length) records = this.tailLayers(infoEnd) || records;
      }
      r.at = infoEnd;
      if (h.mode === 4 || h.mode === 9)
        this.report.loss('colour-mode', `The ${h.mode === 4 ? 'CMYK' : 'Lab'} colours were converted to RGB.`);
      if (h.depth === 16) this.report.loss('depth', 'The 16-bit channels were reduced to 8 bits.');

      const width = h.width;
      const height = h.height;
      this.document.project = { kind: 'project', title: this.title };
      this.document[this.pageID] = {
        kind: 'page',
        name: 'Page 1',
        order: 0,
        width,
        height,
        unitsPerMM: dpi / 25.4,
        pageUnit: 'px',
        bleed: 0,
        fill: '#FFFFFF',
        fillEnabled: false,
      };
      this.report.page();
      this.order = 1;
      const composite = this.merged(records.mergedAlpha || !records.layers.length);
      const tree = this.tree(records.layers);
      let compositeID = null;
      if (composite) {
        compositeID = this.newID();
        this.document[compositeID] = {
          kind: 'image',
          name: 'Merged image',
          page: this.pageID,
          parentFrame: '',
          order: this.order++,
          x: 0,
          y: 0,
          width,
          height,
          naturalWidth: width,
          naturalHeight: height,
          src: composite,
          fit: 'contain',
          opacity: 1,
          hidden: true,
          locked: true,
          psdReference: true,
        };
        this.report.object();
      }
      this.leaves = 0;
      this.place(tree, '');
      // A flat file, or one whose layers hold no pixels, shows its merged image.
      if (compositeID && !this.leaves) {
        const node = this.document[compositeID];
        for (const key of ['hidden', 'locked', 'psdReference']) delete node[key];
        node.name = 'Background';
      }
      return { document: this.document, report: this.report.json() };
    }

    // 16-bit files keep their layers in an "Lr16" block after the global mask.
    tailLayers(infoEnd) {
      const r = this.r;
      if (r.at + 4 > infoEnd) return null;
      r.at = sectionEnd(r, r.u32()); // global layer mask
      while (r.at + 12 <= infoEnd) {
        const signature = r.text(4);
        if (signature !== '8BIM' && signature !== '8B64') return null;
        const key = r.text(4);
        const length = this.h.long && LONG_KEYS.has(key) ? r.u64() : r.u32();
        const stop = sectionEnd(r, length);
        if (stop > infoEnd) refuse(TRUNCATED);
        if (key === 'Lr16' || key === 'Layr') return layerRecords(this.h, r, stop);
        r.at = stop + (length % 2 && stop < infoEnd && r.bytes[stop] === 0 ? 1 : 0);
      }
      return null;
    }

    merged(withAlpha) {
      const r = this.r;
      const h = this.h;
      const compression = r.u16();
      const count = h.width * h.height;
      const wanted = Math.min(h.channels, h.colours + (withAlpha ? 1 : 0));
      // One deflate stream holds every channel: bounded before it is inflated.
      if ((compression === 2 || compression === 3) && count * (h.depth / 8) * h.channels > MAX_INFLATED)
        refuse('The file unpacks to more than 256 MB.');
      const image = psdDecodeImage(
        r.bytes,
        r.at,
        r.end,
        compression,
        h.width,
        h.height,
        h.depth,
        h.long,
        h.channels,
        wanted,
      );
      const planes = image.planes.map((plane) => eight(h, plane));
      r.at = image.end;
      const alpha = planes.length > h.colours ? planes[h.colours] : null;
      return this.png.url(h.width, h.height, toRGBA(planes, alpha, h.mode, count));
    }

    // Records run from the bottom up; a divider of type 3 opens a group, the folder record
    // (type 1 or 2) above its members closes it.
    tree(layers) {
      const root = { members: [] };
      const stack = [root];
      for (const layer of layers) {
        const section = layer.section || 0;
        if (section === 3) {
          const group = { group: true, members: [] };
          stack[stack.length - 1].members.push(group);
          stack.push(group);
        } else if (section === 1 || section === 2) {
          if (stack.length > 1) Object.assign(stack.pop(), { layer });
          else root.members.push({ group: true, layer, members: [] });
        } else {
          stack[stack.length - 1].members.push({ layer });
        }
      }
      return root.members;
    }

    common(layer, node) {
      const name = node.name;
      const blend = BLENDS[layer.blend];
      if (blend) {
        if (blend !== 'normal') node.blendMode = blend;
      } else {
        this.report.loss('blend-mode', `The blend mode "${layer.blend.trim()}" is shown as normal.`, name);
      }
      node.opacity = Math.round((layer.opacity / 255) * (node.isGroup ? 1 : layer.fill / 255) * 1000) / 1000;
      if (layer.flags & 2) node.hidden = true;
      if (layer.clipping) this.report.loss('clipping', 'The clipping to the layer below was left out.', name);
    }

    place(members, parent) {
      const made = [];
      for (const member of members) {
        const layer = member.layer;
        if (member.group) {
          const id = this.newID();
          const order = this.order++;
          const children = this.place(member.members, id);
          let box = null;
          for (const child of children) {
            const n = this.document[child];
            box = box
              ? {
                  x: Math.min(box.x, n.x),
                  y: Math.min(box.y, n.y),
                  r: Math.max(box.r, n.x + n.width),
                  b: Math.max(box.b, n.y + n.height),
                }
              : { x: n.x, y: n.y, r: n.x + n.width, b: n.y + n.height };
          }
          box = box || { x: 0, y: 0, r: 1, b: 1 };
          const node = {
            kind: 'rect',
            name: (layer && layer.name) || 'Group',
            page: this.pageID,
            x: box.x,
            y: box.y,
            width: Math.max(box.r - box.x, 1),
            height: Math.max(box.b - box.y, 1),
            rotation: 0,
            order,
            parentFrame: parent,
            isFrame: true,
            isGroup: true,
            clipContents: false,
            fill: '#FFFFFF',
            fillEnabled: false,
            strokeWidth: 0,
          };
          if (layer) this.common(layer, node);
          this.document[id] = node;
          this.report.object();
          made.push(id);
          continue;
        }
        const name = layer.name || 'Layer';
        const has = (keys) => keys.some((k) => layer.keys[k]);
        const pixels = layerPixels(this.h, this.bytes, layer);
        if (has(ADJUSTMENT_KEYS) && !pixels) {
          this.report.loss('adjustment', 'An adjustment or fill layer was left out.', name);
          continue;
        }
        if (!pixels) continue;
        if (has(TEXT_KEYS)) this.report.loss('text-layer', 'A text layer was kept as its pixels.', name);
        else if (has(SMART_KEYS)) this.report.loss('smart-object', 'A smart object was kept as its pixels.', name);
        else if (has(SHAPE_KEYS)) this.report.loss('shape-layer', 'A shape layer was kept as its pixels.', name);
        const node = {
          kind: 'image',
          name,
          page: this.pageID,
          parentFrame: parent,
          order: this.order++,
          x: layer.left,
          y: layer.top,
          width: layer.width,
          height: layer.height,
          naturalWidth: layer.width,
          naturalHeight: layer.height,
          src: this.png.url(layer.width, layer.height, pixels.rgba),
          fit: 'contain',
        };
        this.common(layer, node);
        if (pixels.mask && layer.mask) {
          node.maskType = 'image';
          node.maskSrc = maskURL(layer, pixels.mask, this.png);
          node.maskEnabled = !(layer.mask.flags & 2);
          node.maskInverted = false;
        }
        const id = this.newID();
        this.document[id] = node;
        this.report.object();
        this.leaves++;
        made.push(id);
      }
      return made;
    }
  }

  function importPSD(bytes, name, host) {
    return translated(() => new Importer(bytes, name, host).run());
  }

  // ---- Writing --------------------------------------------------------------------

  const numberOf = (node, key, fallback) =>
    typeof node[key] === 'number' && Number.isFinite(node[key]) ? node[key] : fallback;

  // A raster is a PNG data URL, or the PNG's bytes when the host lent them.
  function decodeRaster(raster, what, png) {
    if (raster instanceof Uint8Array) return png.decode(raster);
    if (typeof raster !== 'string' || !/^data:image\/png;base64,/.test(raster))
      refuse(`The raster of ${what} is missing.`);
    return png.decode(X().decodeBase64(raster.slice(raster.indexOf(',') + 1)));
  }

  // The pictures the host decodes: 8-bit RGBA without interlacing, as the rasters are,
  // within the pixel limit.
  function decodesNatively(bytes) {
    if (bytes.length < 33 || !X().isPNG(bytes)) return false;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const pixels = view.getUint32(16) * view.getUint32(20);
    return bytes[24] === 8 && bytes[25] === 6 && bytes[28] === 0 && pixels > 0 && pixels <= MAX_PIXELS;
  }

  // The rasters are 8-bit RGBA pictures without interlacing: decoded here with one loop a
  // filter type, as pages of many large layers pass through. Null for any other PNG,
  // which the shared decoder reads.
  function decodeRGBA(bytes) {
    if (bytes.length < 33 || !X().isPNG(bytes)) return null;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const width = view.getUint32(16);
    const height = view.getUint32(20);
    if (bytes[24] !== 8 || bytes[25] !== 6 || bytes[28] !== 0) return null;
    const size = X().imageBytes(width, height, 4, 'A layer picture');
    const parts = [];
    let total = 0;
    for (let at = 8; at + 12 <= bytes.length;) {
      const length = view.getUint32(at);
      const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
      if (at + 12 + length > bytes.length) return null;
      if (type === 'IDAT') {
        parts.push(bytes.subarray(at + 8, at + 8 + length));
        total += length;
      }
      if (type === 'IEND') break;
      at += 12 + length;
    }
    const data = new Uint8Array(total);
    let o = 0;
    for (const part of parts) {
      data.set(part, o);
      o += part.length;
    }
    if (data.length < 6) return null;
    const stride = width * 4;
    const raw = X().inflateExactly(data.subarray(2, data.length - 4), height * (stride + 1));
    const out = new Uint8Array(size);
    for (let y = 0; y < height; y++) {
      const from = y * (stride + 1) + 1;
      const type = raw[from - 1];
      const row = y * stride;
      const up = row - stride;
      if (type === 0) {
        out.set(raw.subarray(from, from + stride), row);
      } else if (type === 1) {
        for (let x = 0; x < stride; x++) out[row + x] = (raw[from + x] + (x >= 4 ? out[row + x - 4] : 0)) & 255;
      } else if (type === 2) {
        for (let x = 0; x < stride; x++) out[row + x] = (raw[from + x] + (y ? out[up + x] : 0)) & 255;
      } else if (type === 3) {
        for (let x = 0; x < stride; x++) {
          const left = x >= 4 ? out[row + x - 4] : 0;
          const above = y ? out[up + x] : 0;
          out[row + x] = (raw[from + x] + ((left + above) >> 1)) & 255;
        }
      } else if (type === 4) {
        for (let x = 0; x < stride; x++) {
          const a = x >= 4 ? out[row + x - 4] : 0;
          const b = y ? out[up + x] : 0;
          const c = x >= 4 && y ? out[up + x - 4] : 0;
          const p = a + b - c;
          const pa = Math.abs(p - a);
          const pb = Math.abs(p - b);
          const pc = Math.abs(p - c);
          out[row + x] = (raw[from + x] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 255;
        }
      } else {
        refuse('A layer picture is damaged.');
      }
    }
    return { width, height, data: out };
  }

  // The RGBA raster cut to the canvas and to its painted pixels: the layer's rectangle and
  // its four planes (R, G, B, A).
  function cropped(image, width, height) {
    const w = Math.min(image.width, width);
    const h = Math.min(image.height, height);
    let [left, top, right, bottom] = [w, h, -1, -1];
    for (let y = 0; y < h; y++) {
      const row = y * image.width * 4;
      for (let x = 0; x < w; x++) {
        if (image.data[row + x * 4 + 3]) {
          if (x < left) left = x;
          if (x > right) right = x;
          if (y < top) top = y;
          if (y > bottom) bottom = y;
        }
      }
    }
    if (right < 0) return { top: 0, left: 0, width: 0, height: 0, planes: [] };
    const cw = right - left + 1;
    const ch = bottom - top + 1;
    const planes = [0, 1, 2, 3].map(() => new Uint8Array(cw * ch));
    for (let y = 0; y < ch; y++) {
      for (let x = 0; x < cw; x++) {
        const s = ((top + y) * image.width + left + x) * 4;
        const o = y * cw + x;
        planes[0][o] = image.data[s];
        planes[1][o] = image.data[s + 1];
        planes[2][o] = image.data[s + 2];
        planes[3][o] = image.data[s + 3];
      }
    }
    return { top, left, width: cw, height: ch, planes };
  }

  // Letters that have no decomposition but a plain spelling.
  const SPELLED = {
    ß: 'ss', æ: 'ae', Æ: 'AE', œ: 'oe', Œ: 'OE', ø: 'o', Ø: 'O', đ: 'd', Đ: 'D', ł: 'l', Ł: 'L', þ: 'th',
    Þ: 'Th', ð: 'd', Ð: 'D', ı: 'i',
  }; // prettier-ignore

  // The name that readers without the Unicode block show, in ASCII, which every system
  // encoding agrees on: accents dropped and compatibility forms spelled out ("Café №2"
  // reads "Cafe No2"); a character with no such form becomes "?".
  function legacyName(name) {
    const plain = Array.from(name, (c) => SPELLED[c] || c)
      .join('')
      .normalize('NFKD')
      .replace(/\p{M}/gu, '');
    return plain.replace(/[^\x20-\x7e]/gu, '?').slice(0, 255);
  }

  // One layer record and its channel data (PackBits).
  function record(spec) {
    const { top, left, width, height, planes } = spec;
    const channelData = [];
    const ids = [-1, 0, 1, 2];
    for (let c = 0; c < 4; c++) {
      // The compression code, then the row counts and rows (PackBits); nothing but a raw
      // code for an empty rectangle.
      const packed = width && height ? psdPackPlane(planes[c === 0 ? 3 : c - 1], width, height, false) : null;
      const data = new Uint8Array(2 + (packed ? packed.length : 0));
      if (packed) {
        data[1] = 1;
        data.set(packed, 2);
      }
      channelData.push(data);
    }
    const r = psdWriter(256);
    r.u32(top);
    r.u32(left);
    r.u32(top + height);
    r.u32(left + width);
    r.u16(4);
    for (let c = 0; c < 4; c++) {
      r.u16(ids[c] & 0xffff);
      r.u32(channelData[c].length);
    }
    r.text('8BIM');
    r.text(spec.blend);
    r.u8(spec.opacity);
    r.u8(0);
    r.u8(spec.hidden ? 2 | 8 : 8);
    r.u8(0);
    const extra = psdWriter(256);
    extra.u32(0); // no mask
    extra.u32(0); // no blending ranges
    const legacy = legacyName(spec.name);
    extra.u8(legacy.length);
    extra.text(legacy);
    for (let pad = (4 - ((legacy.length + 1) % 4)) % 4; pad > 0; pad--) extra.u8(0);
    const units = Array.from(spec.name, (c) => c.charCodeAt(0)).flatMap((c) => [c >> 8, c & 255]);
    const chars = spec.name.length;
    let body = 4 + chars * 2;
    const luniPad = body % 4 ? 4 - (body % 4) : 0;
    extra.text('8BIMluni');
    extra.u32(body + luniPad);
    extra.u32(chars);
    extra.bytes(units);
    for (let pad = luniPad; pad > 0; pad--) extra.u8(0);
    if (spec.section !== undefined) {
      extra.text('8BIMlsct');
      extra.u32(12);
      extra.u32(spec.section);
      extra.text('8BIM');
      extra.text(spec.blend);
    }
    const extraBytes = extra.result();
    r.u32(extraBytes.length);
    r.bytes(extraBytes);
    return { record: r.result(), channels: channelData };
  }

  class Exporter {
    constructor(document, pageID, rasters, host) {
      this.png = pictures(host);
      this.document = document && typeof document === 'object' ? document : {};
      this.pageID = pageID;
      this.rasters = rasters && typeof rasters === 'object' ? rasters : {};
      this.report = X().report('PSD', 'export');
      this.children = new Map();
    }

    live(node) {
      return node && typeof node === 'object' && node.deleted !== true && node.psdReference !== true;
    }

    sorted(ids) {
      return ids
        .slice()
        .sort((a, b) => numberOf(this.document[a], 'order', 0) - numberOf(this.document[b], 'order', 0));
    }

    run() {
      const page = this.document[this.pageID];
      if (!this.live(page) || page.kind !== 'page') refuse('The page to export is missing.');
      const width = Math.ceil(numberOf(page, 'width', 0));
      const height = Math.ceil(numberOf(page, 'height', 0));
      if (!(width > 0 && height > 0)) refuse('The page to export has no size.');
      if (width > MAX_SIDE[1] || height > MAX_SIDE[1] || width * height > MAX_PIXELS)
        refuse('PSD export currently supports pages up to 64 megapixels.');
      this.width = width;
      this.height = height;
      const ids = Object.keys(this.document).filter((id) => {
        const node = this.document[id];
        return this.live(node) && node.page === this.pageID && id !== this.pageID;
      });
      const known = new Set(ids);
      for (const id of ids) {
        const parent = typeof this.document[id].parentFrame === 'string' ? this.document[id].parentFrame : '';
        const key = known.has(parent) && parent !== id ? parent : '';
        if (!this.children.has(key)) this.children.set(key, []);
        this.children.get(key).push(id);
      }
      this.report.page();
      this.records = [];
      this.walk('', new Set());
      if (this.records.length > 0x7fff) refuse('The page has too many layers for a Photoshop file.');
      return {
        data: this.file(),
        extension: 'psd',
        report: this.report.json(),
      };
    }

    blendOf(node, name) {
      const mode = typeof node.blendMode === 'string' ? node.blendMode : 'normal';
      if (BLEND_KEYS[mode]) return BLEND_KEYS[mode];
      this.report.loss('blend-mode', `The blend mode "${mode.slice(0, 40)}" was written as normal.`, name);
      return 'norm';
    }

    layerSpec(node, name) {
      const opacity = Math.round(Math.min(1, Math.max(0, numberOf(node, 'opacity', 1))) * 255);
      return { name, opacity, hidden: node.hidden === true, blend: this.blendOf(node, name) };
    }

    // Records bottom to top: each group's closing divider, its members, then its folder.
    // Siblings sharing a "groupID" become one folder where the upper-most of them stands,
    // named by that member's "groupName".
    walk(parent, visiting) {
      const ids = this.sorted(this.children.get(parent) || []);
      const members = new Map();
      for (const id of ids) {
        const group = this.document[id].groupID;
        if (typeof group !== 'string' || !group) continue;
        if (!members.has(group)) members.set(group, []);
        members.get(group).push(id);
      }
      for (const id of ids) {
        const group = this.document[id].groupID;
        const together = typeof group === 'string' && group ? members.get(group) : null;
        if (!together) {
          this.layer(id, visiting);
          continue;
        }
        const top = together[together.length - 1];
        if (id !== top) continue;
        const name = typeof this.document[top].groupName === 'string' && this.document[top].groupName;
        this.folder((name || 'Group').slice(0, 255), { opacity: 255, hidden: false, blend: 'pass' }, () => {
          for (const member of together) this.layer(member, visiting);
        });
      }
    }

    // A folder: its closing divider, what `inside` writes, then the folder's own record.
    folder(name, spec, inside) {
      const empty = { top: 0, left: 0, width: 0, height: 0, planes: [] };
      this.records.push(record({ ...empty, name: '</Layer group>', opacity: 255, blend: 'norm', section: 3 }));
      inside();
      this.records.push(record({ ...empty, ...spec, name, section: 1 }));
      this.report.object();
    }

    layer(id, visiting) {
      if (visiting.has(id)) return;
      const node = this.document[id];
      const name = typeof node.name === 'string' && node.name ? node.name.slice(0, 255) : id;
      if (node.isGroup === true) {
        visiting.add(id);
        const spec = this.layerSpec(node, name);
        if (spec.blend === 'norm' && !node.blendMode) spec.blend = 'pass';
        this.folder(name, spec, () => this.walk(id, visiting));
        visiting.delete(id);
        return;
      }
      if (Object.prototype.hasOwnProperty.call(this.rasters, id)) {
        const image = decodeRaster(this.rasters[id], name, this.png);
        this.records.push(record({ ...cropped(image, this.width, this.height), ...this.layerSpec(node, name) }));
        this.report.object();
      }
      if (this.children.has(id)) {
        visiting.add(id);
        this.walk(id, visiting);
        visiting.delete(id);
      }
    }

    file() {
      const { width, height } = this;
      const composite = decodeRaster(this.rasters.composite, 'the page', this.png);
      const planes = [0, 1, 2, 3].map(() => new Uint8Array(width * height));
      const data = composite.data;
      const w = Math.min(composite.width, width);
      for (let y = 0; y < Math.min(composite.height, height); y++) {
        for (let x = 0, s = y * composite.width * 4, o = y * width; x < w; x++, s += 4, o++) {
          planes[0][o] = data[s];
          planes[1][o] = data[s + 1];
          planes[2][o] = data[s + 2];
          planes[3][o] = data[s + 3];
        }
      }
      const opaque = planes[3].every((v) => v === 255);
      const channels = opaque ? 3 : 4;

      const packed = [];
      for (let c = 0; c < channels; c++) packed.push(psdPackPlane(planes[c], width, height, false));
      const count = this.records.length;
      let layerBytes = 3;
      for (const r of this.records) layerBytes += r.record.length + r.channels.reduce((n, c) => n + c.length, 0);
      const layers = psdWriter(layerBytes);
      layers.u16((opaque ? count : -count) & 0xffff);
      for (const r of this.records) layers.bytes(r.record);
      for (const r of this.records) for (const c of r.channels) layers.bytes(c);
      if (layers.length % 2) layers.u8(0);

      // Every size is known: the file is written into one buffer of its length.
      const out = psdWriter(76 + layers.length + packed.reduce((n, p) => n + p.length, 0));
      out.text('8BPS');
      out.u16(1);
      out.zeros(6);
      out.u16(channels);
      out.u32(height);
      out.u32(width);
      out.u16(8);
      out.u16(3);
      out.u32(0); // colour mode data
      out.u32(28); // image resources: the resolution
      out.text('8BIM');
      out.u16(0x03ed);
      out.u16(0); // empty name, padded
      out.u32(16);
      for (let i = 0; i < 2; i++) {
        out.u32(72 * 65536);
        out.u16(1);
        out.u16(1);
      }
      const layerInfo = count ? layers.length : 0;
      out.u32(layerInfo + 8);
      out.u32(layerInfo);
      if (count) out.bytes(layers.result());
      out.u32(0); // global layer mask

      out.u16(1);
      // Every channel's row counts first, then every channel's rows.
      for (const p of packed) out.bytes(p.subarray(0, height * 2));
      for (const p of packed) out.bytes(p.subarray(height * 2));
      return out.result();
    }
  }

  function exportPSD(document, pageID, rasters, host) {
    return new Exporter(document, pageID, rasters, host).run();
  }

  return { importPSD, exportPSD };
})();
