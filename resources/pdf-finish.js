// Finishing of the PDFs the application's PDF writer makes (docs/pdf.md): the document
// id, trim and bleed boxes, crop marks and, for press output, the PDF/X-4 output intent
// and metadata. Spot inks are the writer's own: page streams are copied as they are. A
// classic script: BrevantPDF.native(base64, request) sets the global `output` (the
// finished file in Base64) or `failure` (a sentence for the user).
// Only the writer's own form is read; the file is written anew with a classic
// cross-reference table, objects that need no change copied byte for byte.

var output;
var failure;

var BrevantPDF = (function () {
  'use strict';

  const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const FOREIGN = 'This PDF cannot be finished: it is not in the form the PDF writer makes.';
  const SLUG = 18; // points added around the sheet for crop marks
  const MARK_GAP = 3; // between the bleed and a mark
  const MARK_LENGTH = 12;

  class Refusal extends Error {}

  // Binary data travels as strings of char codes 0 to 255; the Base64 codecs go through
  // typed arrays, which JavaScriptCore handles far faster than growing strings.
  const CODES = new Uint8Array(64);
  const VALUES = new Int16Array(256).fill(-1);
  for (let i = 0; i < 64; i++) {
    CODES[i] = ALPHABET.charCodeAt(i);
    VALUES[CODES[i]] = i;
  }

  function chunkedString(bytes) {
    const parts = [];
    for (let i = 0; i < bytes.length; i += 4096)
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 4096)));
    return parts.join('');
  }

  function fromBase64(text) {
    if (typeof text !== 'string' || text.length % 4 !== 0) throw new Refusal(FOREIGN);
    const length = text.length;
    const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
    const out = new Uint8Array((length / 4) * 3 - pad);
    // Every quartet but the last, checked once at the end: a character above 255 or
    // outside the alphabet makes `high` or `sign` tell.
    let high = 0;
    let sign = 0;
    let o = 0;
    const full = length - 4;
    for (let i = 0; i < full; i += 4) {
      const c0 = text.charCodeAt(i),
        c1 = text.charCodeAt(i + 1),
        c2 = text.charCodeAt(i + 2),
        c3 = text.charCodeAt(i + 3);
      high |= c0 | c1 | c2 | c3;
      const a = VALUES[c0 & 255],
        b = VALUES[c1 & 255],
        c = VALUES[c2 & 255],
        d = VALUES[c3 & 255];
      sign |= a | b | c | d;
      const bits = (a << 18) | (b << 12) | (c << 6) | d;
      out[o] = bits >> 16;
      out[o + 1] = bits >> 8;
      out[o + 2] = bits;
      o += 3;
    }
    if (length > 0) {
      const codes = [0, 1, 2, 3].map((j) => text.charCodeAt(full + j));
      const values = codes.map((code, j) => (j >= 4 - pad ? 0 : code > 255 ? -1 : VALUES[code]));
      for (const value of values) sign |= value;
      const bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
      const tail = [bits >> 16, (bits >> 8) & 255, bits & 255];
      for (let j = 0; j < 3 - pad; j++) out[o + j] = tail[j];
    }
    if (high > 255 || sign < 0) throw new Refusal(FOREIGN);
    return chunkedString(out);
  }

  function toBase64(binary) {
    const length = binary.length;
    const out = new Uint8Array(Math.ceil(length / 3) * 4);
    let o = 0;
    for (let i = 0; i < length; i += 3) {
      const a = binary.charCodeAt(i);
      const b = i + 1 < length ? binary.charCodeAt(i + 1) : 0;
      const c = i + 2 < length ? binary.charCodeAt(i + 2) : 0;
      const bits = (a << 16) | (b << 8) | c;
      out[o++] = CODES[(bits >> 18) & 63];
      out[o++] = CODES[(bits >> 12) & 63];
      out[o++] = i + 1 < length ? CODES[(bits >> 6) & 63] : 61;
      out[o++] = i + 2 < length ? CODES[bits & 63] : 61;
    }
    return chunkedString(out);
  }

  // UTF-8 of a text, as a binary string.
  function utf8(text) {
    return unescape(encodeURIComponent(text));
  }

  // ---- Objects: a small reader and writer of the direct objects the writer uses.

  class Name {
    constructor(value) {
      this.name = value;
    }
  }
  class Ref {
    constructor(number) {
      this.number = number;
    }
  }
  class Raw {
    constructor(text) {
      this.text = text;
    }
  } // strings, kept as written

  // Just past the literal string that opens at `i`: nested parentheses balance, a
  // backslash escapes the next character.
  function stringEnd(text, i) {
    let depth = 0;
    for (; i < text.length; i++) {
      if (text[i] === '\\') i++;
      else if (text[i] === '(') depth++;
      else if (text[i] === ')' && --depth === 0) break;
    }
    return i + 1;
  }

  function parseObject(text, start) {
    let i = start;
    const space = () => {
      while (i < text.length && ' \n\r\t\f\0'.includes(text[i])) i++;
    };
    const value = () => {
      space();
      const c = text[i];
      if (c === '<' && text[i + 1] === '<') {
        i += 2;
        const dict = new Map();
        for (;;) {
          space();
          if (text[i] === '>' && text[i + 1] === '>') {
            i += 2;
            return dict;
          }
          if (text[i] !== '/') throw new Refusal(FOREIGN);
          const key = value().name;
          dict.set(key, value());
        }
      }
      if (c === '[') {
        i++;
        const list = [];
        for (;;) {
          space();
          if (text[i] === ']') {
            i++;
            return list;
          }
          if (i >= text.length) throw new Refusal(FOREIGN);
          list.push(value());
        }
      }
      if (c === '/') {
        let j = i + 1;
        while (j < text.length && !' \n\r\t\f\0/[]<>()'.includes(text[j])) j++;
        const name = new Name(text.slice(i + 1, j));
        i = j;
        return name;
      }
      if (c === '(') {
        const end = stringEnd(text, i);
        const raw = new Raw(text.slice(i, end));
        i = end;
        return raw;
      }
      if (c === '<') {
        const j = text.indexOf('>', i);
        if (j < 0) throw new Refusal(FOREIGN);
        const raw = new Raw(text.slice(i, j + 1));
        i = j + 1;
        return raw;
      }
      const word = /^[-+0-9.]+( +0 +R\b)?|^true\b|^false\b|^null\b/.exec(text.slice(i, i + 40));
      if (!word) throw new Refusal(FOREIGN);
      i += word[0].length;
      if (word[1]) return new Ref(parseInt(word[0], 10));
      if (word[0] === 'true') return true;
      if (word[0] === 'false') return false;
      if (word[0] === 'null') return null;
      const number = Number(word[0]);
      if (!Number.isFinite(number)) throw new Refusal(FOREIGN);
      return number;
    };
    const result = value();
    return { value: result, end: i };
  }

  function number(value) {
    if (!Number.isFinite(value)) return '0';
    let text = value.toFixed(4).replace(/\.?0+$/, '');
    if (text === '-0') text = '0';
    return text;
  }

  function write(value) {
    if (value instanceof Map) {
      let out = '<<';
      for (const [key, entry] of value) out += ' /' + key + ' ' + write(entry);
      return out + ' >>';
    }
    if (Array.isArray(value)) return '[' + value.map(write).join(' ') + ']';
    if (value instanceof Name) return '/' + value.name;
    if (value instanceof Ref) return value.number + ' 0 R';
    if (value instanceof Raw) return value.text;
    if (typeof value === 'number') return number(value);
    if (value === null) return 'null';
    return value ? 'true' : 'false';
  }

  // A text string: literal when printable ASCII, else UTF-16BE in hexadecimal.
  function textString(text) {
    if (/^[\x20-\x7e]*$/.test(text)) return new Raw('(' + text.replace(/[\\()]/g, (c) => '\\' + c) + ')');
    let hex = '<FEFF';
    for (let i = 0; i < text.length; i++) hex += text.charCodeAt(i).toString(16).padStart(4, '0').toUpperCase();
    return new Raw(hex + '>');
  }

  // ---- The file.

  function read(file) {
    if (!file.startsWith('%PDF-1.')) throw new Refusal(FOREIGN);
    const tail = /startxref\n(\d+)\n%%EOF\n$/.exec(file.slice(-64));
    if (!tail) throw new Refusal(FOREIGN);
    let at = Number(tail[1]);
    const table = /^xref\n0 (\d+)\n0000000000 65535 f \n/.exec(file.slice(at, at + 64));
    if (!table) throw new Refusal(FOREIGN);
    const size = Number(table[1]);
    at += table[0].length;
    const objects = new Map();
    for (let n = 1; n < size; n++, at += 20) {
      const entry = /^(\d{10}) 00000 n \n$/.exec(file.slice(at, at + 20));
      if (!entry) throw new Refusal(FOREIGN);
      objects.set(n, readObject(file, n, Number(entry[1])));
    }
    const trailerAt = file.indexOf('trailer\n', at);
    if (trailerAt !== at) throw new Refusal(FOREIGN);
    const trailer = parseObject(file, at + 8).value;
    if (!(trailer instanceof Map) || !(trailer.get('Root') instanceof Ref) || !(trailer.get('Info') instanceof Ref)) {
      throw new Refusal(FOREIGN);
    }
    return {
      version: file.slice(5, 8),
      objects,
      size,
      root: trailer.get('Root').number,
      info: trailer.get('Info').number,
    };
  }

  function readObject(file, n, offset) {
    const head = n + ' 0 obj\n';
    if (file.slice(offset, offset + head.length) !== head) throw new Refusal(FOREIGN);
    const start = offset + head.length;
    const parsed = parseObject(file, start);
    if (file.startsWith('\nstream\n', parsed.end)) {
      const length = parsed.value instanceof Map ? parsed.value.get('Length') : undefined;
      if (typeof length !== 'number' || length < 0) throw new Refusal(FOREIGN);
      const dataAt = parsed.end + 8;
      if (!file.startsWith('\nendstream\nendobj\n', dataAt + length)) throw new Refusal(FOREIGN);
      return {
        dict: parsed.value,
        data: file.slice(dataAt, dataAt + length),
        bytes: file.slice(offset, dataAt + length + 18),
      };
    }
    if (!file.startsWith('\nendobj\n', parsed.end)) throw new Refusal(FOREIGN);
    return { value: parsed.value, bytes: file.slice(offset, parsed.end + 8) };
  }

  function dictOf(pdf, n) {
    const object = pdf.objects.get(n);
    if (!object || !(object.value instanceof Map)) throw new Refusal(FOREIGN);
    return object.value;
  }

  function pagesOf(pdf) {
    const catalog = dictOf(pdf, pdf.root);
    const tree = catalog.get('Pages');
    if (!(tree instanceof Ref)) throw new Refusal(FOREIGN);
    const kids = dictOf(pdf, tree.number).get('Kids');
    if (!Array.isArray(kids) || kids.some((kid) => !(kid instanceof Ref))) throw new Refusal(FOREIGN);
    return kids.map((kid) => {
      const page = dictOf(pdf, kid.number);
      const box = page.get('MediaBox');
      if (!Array.isArray(box) || box.length !== 4 || box.some((v) => typeof v !== 'number')) throw new Refusal(FOREIGN);
      return { number: kid.number, dict: page };
    });
  }

  // ---- Press output.

  function checkProfile(profile) {
    if (profile.length < 128 || profile.slice(16, 20) !== 'CMYK' || profile.slice(36, 40) !== 'acsp') {
      throw new Refusal('Choose a CMYK ICC output profile for press output.');
    }
  }

  function escapeXml(text) {
    return text.replace(
      /[<>&'"]/g,
      (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', "'": '&apos;', '"': '&quot;' })[c],
    );
  }

  function dates(now) {
    const two = (v) => String(v).padStart(2, '0');
    const y = now.getUTCFullYear();
    const parts = [
      two(now.getUTCMonth() + 1),
      two(now.getUTCDate()),
      two(now.getUTCHours()),
      two(now.getUTCMinutes()),
      two(now.getUTCSeconds()),
    ];
    return {
      pdf: '(D:' + y + parts.join('') + 'Z)',
      xmp: y + '-' + parts[0] + '-' + parts[1] + 'T' + parts[2] + ':' + parts[3] + ':' + parts[4] + 'Z',
    };
  }

  function metadata(request, creator, when, uuid) {
    return (
      '<?xpacket begin="\uFEFF" id="W5M0MpCehiHzreSzNTczkc9d"?>\n' +
      '<x:xmpmeta xmlns:x="adobe:ns:meta/">\n' +
      '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n' +
      '<rdf:Description rdf:about=""' +
      ' xmlns:dc="http://purl.org/dc/elements/1.1/"' +
      ' xmlns:xmp="http://ns.adobe.com/xap/1.0/"' +
      ' xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"' +
      ' xmlns:pdf="http://ns.adobe.com/pdf/1.3/"' +
      ' xmlns:pdfxid="http://www.npes.org/pdfx/ns/id/">\n' +
      '<dc:format>application/pdf</dc:format>\n' +
      '<dc:title><rdf:Alt><rdf:li xml:lang="x-default">' +
      escapeXml(request.title) +
      '</rdf:li></rdf:Alt></dc:title>\n' +
      '<xmp:CreatorTool>' +
      escapeXml(creator) +
      '</xmp:CreatorTool>\n' +
      '<xmp:CreateDate>' +
      when.xmp +
      '</xmp:CreateDate>\n' +
      '<xmp:ModifyDate>' +
      when.xmp +
      '</xmp:ModifyDate>\n' +
      '<xmp:MetadataDate>' +
      when.xmp +
      '</xmp:MetadataDate>\n' +
      '<xmpMM:DocumentID>' +
      uuid +
      '</xmpMM:DocumentID>\n' +
      '<xmpMM:InstanceID>' +
      uuid +
      '</xmpMM:InstanceID>\n' +
      '<xmpMM:RenditionClass>default</xmpMM:RenditionClass>\n' +
      '<xmpMM:VersionID>1</xmpMM:VersionID>\n' +
      '<pdf:Trapped>False</pdf:Trapped>\n' +
      '<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>\n' +
      '</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end="w"?>'
    );
  }

  // The id as a UUID: 8-4-4-4-12 lower-case hexadecimal digits.
  function uuidOf(id) {
    const h = id.toLowerCase();
    return 'uuid:' + [h.slice(0, 8), h.slice(8, 12), h.slice(12, 16), h.slice(16, 20), h.slice(20)].join('-');
  }

  // Eight lines at the corners of the trim box, outside the bleed.
  function cropMarks(trim, bleed, separation) {
    const [x0, y0, x1, y1] = trim;
    const near = bleed + MARK_GAP;
    const far = near + MARK_LENGTH;
    let out = separation ? '/CSAll CS 1 SCN' : '0 G';
    out += ' 0.25 w';
    const line = (ax, ay, bx, by) => {
      out += '\n' + number(ax) + ' ' + number(ay) + ' m ' + number(bx) + ' ' + number(by) + ' l S';
    };
    for (const [x, sx] of [
      [x0, -1],
      [x1, 1],
    ]) {
      for (const [y, sy] of [
        [y0, -1],
        [y1, 1],
      ]) {
        line(x + sx * near, y, x + sx * far, y);
        line(x, y + sy * near, x, y + sy * far);
      }
    }
    return out;
  }

  // ---- Finishing.

  function finish(file, request) {
    const pdf = read(file);
    const pages = pagesOf(pdf);
    const bleeds = request.bleeds;
    if (
      !Array.isArray(bleeds) ||
      bleeds.length !== pages.length ||
      bleeds.some((b) => typeof b !== 'number' || !(b >= 0))
    ) {
      throw new Refusal('The page bleeds do not match the pages of the PDF.');
    }
    if (typeof request.id !== 'string' || !/^[0-9A-F]{32}$/.test(request.id))
      throw new Refusal('The PDF has no valid id.');
    const press = request.press === true;
    const marks = request.marks === true;
    let profile = '';
    if (press) {
      profile = fromBase64(request.profile || '');
      checkProfile(profile);
    }

    const changed = new Map(); // object number → new body
    const added = []; // bodies of new objects, numbered from pdf.size
    const add = (body) => {
      added.push(body);
      return pdf.size + added.length - 1;
    };
    const stream = (entries, data) =>
      '<<' + entries + ' /Length ' + data.length + ' >>\nstream\n' + data + '\nendstream';

    let allInk = 0;
    if (press && marks) {
      const tint = add('<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 1 1 1] /N 1 >>');
      allInk = add('[/Separation /All /DeviceCMYK ' + tint + ' 0 R]');
    }
    let opening = 0;
    if (marks) opening = add(stream('', 'q 1 0 0 1 ' + SLUG + ' ' + SLUG + ' cm'));

    pages.forEach((page, index) => {
      const dict = new Map(page.dict);
      const [, , w, h] = dict.get('MediaBox');
      const b = bleeds[index];
      const shift = marks ? SLUG : 0;
      const sheet = [shift, shift, w + shift, h + shift];
      const trim = [b + shift, b + shift, w - b + shift, h - b + shift];
      if (marks) {
        dict.set('MediaBox', [0, 0, w + 2 * SLUG, h + 2 * SLUG]);
        const closing = add(stream('', 'Q\n' + cropMarks(trim, b, press)));
        const contents = dict.get('Contents');
        dict.set('Contents', [
          new Ref(opening),
          ...(Array.isArray(contents) ? contents : [contents]),
          new Ref(closing),
        ]);
        if (press) {
          const resources = new Map(dict.get('Resources') instanceof Map ? dict.get('Resources') : []);
          const spaces = new Map(resources.get('ColorSpace') instanceof Map ? resources.get('ColorSpace') : []);
          spaces.set('CSAll', new Ref(allInk));
          resources.set('ColorSpace', spaces);
          dict.set('Resources', resources);
        }
      }
      if (b > 0 || press) dict.set('TrimBox', trim);
      if (b > 0) dict.set('BleedBox', sheet);
      // Keys in a fixed order: the writer's, then the boxes.
      const ordered = new Map();
      for (const key of ['Type', 'Parent', 'MediaBox', 'BleedBox', 'TrimBox'])
        if (dict.has(key)) ordered.set(key, dict.get(key));
      for (const [key, value] of dict) if (!ordered.has(key)) ordered.set(key, value);
      changed.set(page.number, write(ordered));
    });

    const info = new Map(dictOf(pdf, pdf.info));
    info.set('Title', textString(typeof request.title === 'string' ? request.title : ''));
    if (press) {
      const when = dates(new Date());
      const creatorRaw = info.get('Creator');
      const creator =
        creatorRaw instanceof Raw && creatorRaw.text.startsWith('(')
          ? creatorRaw.text.slice(1, -1).replace(/\\(.)/g, '$1')
          : '';
      const name = typeof request.profileName === 'string' && request.profileName ? request.profileName : 'Custom';
      const icc = add(stream(' /N 4', profile));
      const xmp = utf8(metadata(request, creator, when, uuidOf(request.id)));
      const meta = add(stream(' /Type /Metadata /Subtype /XML', xmp));
      const catalog = new Map(dictOf(pdf, pdf.root));
      catalog.set('Metadata', new Ref(meta));
      catalog.set('OutputIntents', [
        new Map([
          ['Type', new Name('OutputIntent')],
          ['S', new Name('GTS_PDFX')],
          ['OutputConditionIdentifier', textString(name)],
          ['Info', textString(name)],
          ['DestOutputProfile', new Ref(icc)],
        ]),
      ]);
      changed.set(pdf.root, write(catalog));
      info.set('GTS_PDFXVersion', new Raw('(PDF/X-4)'));
      info.set('Trapped', new Name('False'));
      info.set('CreationDate', new Raw(when.pdf));
      info.set('ModDate', new Raw(when.pdf));
    }
    changed.set(pdf.info, write(info));

    const version = Number(pdf.version) < 1.6 ? '1.6' : pdf.version;
    const parts = ['%PDF-' + version + '\n%\xe2\xe3\xcf\xd3\n'];
    let position = parts[0].length;
    const offsets = [];
    const put = (n, body) => {
      offsets.push(position);
      const text = n + ' 0 obj\n' + body + '\nendobj\n';
      parts.push(text);
      position += text.length;
    };
    for (let n = 1; n < pdf.size; n++) {
      const object = pdf.objects.get(n);
      if (changed.has(n)) {
        put(n, changed.get(n));
      } else {
        offsets.push(position);
        parts.push(object.bytes);
        position += object.bytes.length;
      }
    }
    added.forEach((body, i) => put(pdf.size + i, body));
    const size = pdf.size + added.length;
    let table = 'xref\n0 ' + size + '\n0000000000 65535 f \n';
    for (const offset of offsets) table += String(offset).padStart(10, '0') + ' 00000 n \n';
    parts.push(
      table +
        'trailer\n<< /Size ' +
        size +
        ' /Root ' +
        pdf.root +
        ' 0 R /Info ' +
        pdf.info +
        ' 0 R /ID [<' +
        request.id +
        '> <' +
        request.id +
        '>] >>\nstartxref\n' +
        position +
        '\n%%EOF\n',
    );
    return parts.join('');
  }

  return {
    // One item for each spot ink of a fill or stroke on the exported pages, in node id
    // order, the fill before the stroke. Paints without a "#RRGGBB" colour (gradients)
    // stay process colours and get no item.
    inkPlan(document, pageIDs) {
      const pages = new Set(Array.isArray(pageIDs) ? pageIDs.filter((id) => typeof id === 'string') : []);
      const items = [];
      const table = document && typeof document === 'object' ? document : {};
      for (const id of Object.keys(table).sort()) {
        const node = table[id];
        if (
          !node ||
          typeof node !== 'object' ||
          !pages.has(node.page) ||
          node.deleted === true ||
          node.hidden === true
        ) {
          continue;
        }
        for (const [paint, inkKey, overprintKey] of [
          ['fill', 'spotInk', 'spotOverprint'],
          ['stroke', 'strokeSpotInk', 'strokeOverprint'],
        ]) {
          const ink = node[inkKey];
          const colour = node[paint];
          if (typeof ink !== 'string' || !ink || typeof colour !== 'string' || !/^#[0-9A-Fa-f]{6}$/.test(colour))
            continue;
          items.push({
            id,
            paint,
            ink: ink.slice(0, 64),
            colour: colour.toUpperCase(),
            overprint: node[overprintKey] === true,
          });
        }
      }
      return items;
    },
    native(base64, request) {
      output = undefined;
      failure = undefined;
      try {
        output = toBase64(finish(fromBase64(base64), request || {}));
      } catch (error) {
        if (!(error instanceof Refusal)) throw error;
        failure = error.message;
      }
    },
    // For the tests of this script.
    testing: { fromBase64, toBase64 },
  };
})();
