// interchange-formats.js: the converter between engine documents and other
// applications' files. A classic script, evaluated afresh for every request after the
// shared codecs ("interchange-fflate.js", "interchange-codecs.js") and the formats'
// readers and writers ("interchange-svg.js", "interchange-pptx.js", "interchange-idml.js"):
// BrevantInterchange.bridge(requestJSON, host?) answers the reply as JSON text, or throws
// an Error whose message the user reads. The top level only defines functions, so that
// loading costs nothing.
//
// Requests: {"operation": "formats"} for the file name extensions it reads (lower case),
// {"operation": "import", "name", "data"} for a file (its bytes as Base64, or lent by the
// host), {"operation": "export", "format", "document", "pageID", "rasters"?} for a file
// of another application (the "pptx-plan" format asks which pages need a picture),
// {"operation": "paths", ...} for the vector content of a placed PDF page. Each format
// answers once its reader or writer is here; until then its request is refused with a
// sentence naming it.

var BrevantInterchange = (function () {
  'use strict';

  // The extensions whose files the import reads; the others are refused below.
  const READS = ['svg', 'idml', 'psd', 'psb'];

  const IMPORTS = {
    indd: 'InDesign documents cannot be read directly. Export IDML from InDesign and import that file.',
  };

  const EXPORTS = {};

  function extensionOf(name) {
    const base = String(name).split('/').pop();
    const dot = base.lastIndexOf('.');
    return dot > 0 ? base.slice(dot + 1).toLowerCase() : '';
  }

  // The converter's own refusals carry their sentence; anything else the script meets is
  // a fault of the file that the user reads as one.
  function converted(run, failure) {
    try {
      return run();
    } catch (error) {
      if (error instanceof InterchangeCodecs.Refusal) throw new Error(error.message);
      if (error instanceof RangeError) throw new Error('The file is too large or too complex to convert.');
      throw new Error(failure);
    }
  }

  // The file's bytes: the host's Uint8Array when the bridge lends one, else the request's
  // Base64 "data".
  function fileBytes(request, host) {
    if (host && host.data instanceof Uint8Array) return host.data;
    return InterchangeCodecs.decodeBase64(typeof request.data === 'string' ? request.data : '');
  }

  // A file written as bytes goes back in the host's "file" when the bridge lent a host,
  // else as Base64 "data" in the reply.
  function withFile(reply, host) {
    if (!reply || !(reply.data instanceof Uint8Array)) return reply;
    const { data, ...rest } = reply;
    if (host && typeof host === 'object') {
      host.file = data;
      return rest;
    }
    return { ...rest, data: InterchangeCodecs.encodeBase64(data) };
  }

  function importFile(request, host) {
    const name = typeof request.name === 'string' ? request.name : '';
    const extension = extensionOf(name);
    if (extension === 'svg') {
      return converted(() => {
        const bytes = fileBytes(request, host);
        return InterchangeSVG.importSVG(bytes, String(name).split('/').pop());
      }, 'This SVG file could not be read.');
    }
    if (extension === 'idml') {
      return converted(() => {
        const bytes = fileBytes(request, host);
        return InterchangeIDML.importIDML(bytes, String(name).split('/').pop());
      }, 'This IDML file could not be read.');
    }
    if (extension === 'psd' || extension === 'psb') {
      return converted(() => {
        const bytes = fileBytes(request, host);
        return InterchangePSD.importPSD(bytes, String(name).split('/').pop(), host);
      }, 'This Photoshop file could not be read.');
    }
    if (Object.prototype.hasOwnProperty.call(IMPORTS, extension)) throw new Error(IMPORTS[extension]);
    throw new Error('This file type cannot be imported.');
  }

  // The request's rasters with those the host lends as PNG bytes; formats other than
  // PSD read data URLs, made again here for them.
  function rastersOf(request, host, asBytes) {
    const rasters = { ...(request.rasters && typeof request.rasters === 'object' ? request.rasters : {}) };
    const lent = host && host.rasters && typeof host.rasters === 'object' ? host.rasters : {};
    for (const [key, bytes] of Object.entries(lent)) {
      if (!(bytes instanceof Uint8Array)) continue;
      rasters[key] = asBytes ? bytes : 'data:image/png;base64,' + InterchangeCodecs.encodeBase64(bytes);
    }
    return request.rasters === undefined && !Object.keys(lent).length ? undefined : rasters;
  }

  function exportFile(request, host) {
    const format = typeof request.format === 'string' ? request.format : '';
    if (format === 'svg') {
      return converted(
        () => InterchangeSVG.exportSVG(request.document, request.pageID),
        'The page could not be written as SVG.',
      );
    }
    if (format === 'pptx-plan')
      return converted(() => InterchangePPTX.plan(request.document), 'The slides could not be planned.');
    if (format === 'pptx')
      return converted(
        () => InterchangePPTX.exportPPTX(request.document, rastersOf(request, host, false)),
        'The slides could not be written.',
      );
    if (format === 'idml')
      return converted(
        () => InterchangeIDML.exportIDML(request.document),
        'The document could not be written as IDML.',
      );
    if (format === 'psd') {
      return converted(
        () => InterchangePSD.exportPSD(request.document, request.pageID, rastersOf(request, host, true), host),
        'The page could not be written as a Photoshop file.',
      );
    }
    if (Object.prototype.hasOwnProperty.call(EXPORTS, format)) throw new Error(EXPORTS[format]);
    throw new Error('This export format is not supported.');
  }

  // `host`, when the application gives one, lends the file's bytes ("data") and an
  // export's PNG rasters ("rasters"), receives the written file ("file") and may offer a
  // compiled PNG codec ("encodePNG", "decodePNG").
  function bridge(requestJSON, host) {
    let request;
    try {
      request = JSON.parse(requestJSON);
    } catch (error) {
      throw new Error('The conversion request is not valid JSON.');
    }
    if (request === null || typeof request !== 'object' || Array.isArray(request)) {
      throw new Error('The conversion request is not an object.');
    }
    switch (request.operation) {
      case 'formats':
        return JSON.stringify({ imports: READS });
      case 'import':
        return JSON.stringify(importFile(request, host));
      case 'export':
        return JSON.stringify(withFile(exportFile(request, host), host));
      case 'paths':
        return JSON.stringify({ layers: pagePaths(request) });
      default:
        throw new Error('Unknown conversion request.');
    }
  }

  // ---- "paths": the operator text of a placed PDF page as path and text nodes ----
  //
  // The request's "content" is the page's content as plain ASCII operators (literal
  // strings already hexadecimal, ICC-based colours already sRGB "rg"/"RG"), "fonts" maps
  // font resource names to BaseFont names and "encodings" to their encoding names,
  // "matrix" maps PDF user space to the page's top-left based points and "size" is the
  // page's width and height. Anything the nodes cannot show throws, so the page stays as
  // its picture.

  const WIN_ANSI =
    '\u20ac\u0000\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u0000\u017d\u0000\u0000\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u0000\u017e\u0178\u00a0\u00a1\u00a2\u00a3\u00a4\u00a5\u00a6\u00a7\u00a8\u00a9\u00aa\u00ab\u00ac\u00ad\u00ae\u00af\u00b0\u00b1\u00b2\u00b3\u00b4\u00b5\u00b6\u00b7\u00b8\u00b9\u00ba\u00bb\u00bc\u00bd\u00be\u00bf\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u00c6\u00c7\u00c8\u00c9\u00ca\u00cb\u00cc\u00cd\u00ce\u00cf\u00d0\u00d1\u00d2\u00d3\u00d4\u00d5\u00d6\u00d7\u00d8\u00d9\u00da\u00db\u00dc\u00dd\u00de\u00df\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e6\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef\u00f0\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f7\u00f8\u00f9\u00fa\u00fb\u00fc\u00fd\u00fe\u00ff';
  const MAC_ROMAN =
    '\u00c4\u00c5\u00c7\u00c9\u00d1\u00d6\u00dc\u00e1\u00e0\u00e2\u00e4\u00e3\u00e5\u00e7\u00e9\u00e8\u00ea\u00eb\u00ed\u00ec\u00ee\u00ef\u00f1\u00f3\u00f2\u00f4\u00f6\u00f5\u00fa\u00f9\u00fb\u00fc\u2020\u00b0\u00a2\u00a3\u00a7\u2022\u00b6\u00df\u00ae\u00a9\u2122\u00b4\u00a8\u2260\u00c6\u00d8\u221e\u00b1\u2264\u2265\u00a5\u00b5\u2202\u2211\u220f\u03c0\u222b\u00aa\u00ba\u03a9\u00e6\u00f8\u00bf\u00a1\u00ac\u221a\u0192\u2248\u2206\u00ab\u00bb\u2026\u00a0\u00c0\u00c3\u00d5\u0152\u0153\u2013\u2014\u201c\u201d\u2018\u2019\u00f7\u25ca\u00ff\u0178\u2044\u00a4\u2039\u203a\ufb01\ufb02\u2021\u00b7\u201a\u201e\u2030\u00c2\u00ca\u00c1\u00cb\u00c8\u00cd\u00ce\u00cf\u00cc\u00d3\u00d4\uf8ff\u00d2\u00da\u00db\u00d9\u0131\u02c6\u02dc\u00af\u02d8\u02d9\u02da\u00b8\u02dd\u02db\u02c7';
  // Standard encoding: the codes that differ from ASCII below 128, and those it defines above.
  const STANDARD = {
    0x27: '\u2019',
    0x60: '\u2018',
    0xa1: '\u00a1',
    0xa2: '\u00a2',
    0xa3: '\u00a3',
    0xa4: '\u2044',
    0xa5: '\u00a5',
    0xa6: '\u0192',
    0xa7: '\u00a7',
    0xa8: '\u00a4',
    0xa9: "'",
    0xaa: '\u201c',
    0xab: '\u00ab',
    0xac: '\u2039',
    0xad: '\u203a',
    0xae: '\ufb01',
    0xaf: '\ufb02',
    0xb1: '\u2013',
    0xb2: '\u2020',
    0xb3: '\u2021',
    0xb4: '\u00b7',
    0xb6: '\u00b6',
    0xb7: '\u2022',
    0xb8: '\u201a',
    0xb9: '\u201e',
    0xba: '\u201d',
    0xbb: '\u00bb',
    0xbc: '\u2026',
    0xbd: '\u2030',
    0xbf: '\u00bf',
    0xc1: '`',
    0xc2: '\u00b4',
    0xc3: '\u02c6',
    0xc4: '\u02dc',
    0xc5: '\u00af',
    0xc6: '\u02d8',
    0xc7: '\u02d9',
    0xc8: '\u00a8',
    0xca: '\u02da',
    0xcb: '\u00b8',
    0xcd: '\u02dd',
    0xce: '\u02db',
    0xcf: '\u02c7',
    0xd0: '\u2014',
    0xe1: '\u00c6',
    0xe3: '\u00aa',
    0xe8: '\u0141',
    0xe9: '\u00d8',
    0xea: '\u0152',
    0xeb: '\u00ba',
    0xf1: '\u00e6',
    0xf5: '\u0131',
    0xf8: '\u0142',
    0xf9: '\u00f8',
    0xfa: '\u0153',
    0xfb: '\u00df',
  };

  // Advance widths in thousandths of an em of the codes 32 to 126 in a Helvetica-like
  // face, standing in for the metrics of whatever face the page names (Courier-like faces
  // take 600 for every code); other codes take 556.
  const WIDTHS = [
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556,
    556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833,
    722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556,
    556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334,
    260, 334, 584,
  ];
  // A face the page names is drawn with what the system has, often wider: a text node's
  // box leaves this much more room than the run's advance.
  const SUBSTITUTE_ROOM = 1.2;

  function advanceWidth(code, font) {
    if (/courier|mono/i.test(font)) return 0.6;
    return (code >= 32 && code <= 126 ? WIDTHS[code - 32] : 556) / 1000;
  }

  function decodedCharacter(code, encoding) {
    if (code < 32 || code === 127) return '';
    if (encoding === 'WinAnsiEncoding') return code < 128 ? String.fromCharCode(code) : WIN_ANSI[code - 128];
    if (encoding === 'MacRomanEncoding') return code < 128 ? String.fromCharCode(code) : MAC_ROMAN[code - 128];
    if (Object.prototype.hasOwnProperty.call(STANDARD, code)) return STANDARD[code];
    return code < 128 ? String.fromCharCode(code) : '';
  }

  function refuse(what) {
    throw new Error(`The page cannot be rebuilt: ${what}.`);
  }

  // a then b, as PDF matrices [a b c d e f] compose (row vectors).
  function multiply(m, n) {
    return [
      m[0] * n[0] + m[1] * n[2],
      m[0] * n[1] + m[1] * n[3],
      m[2] * n[0] + m[3] * n[2],
      m[2] * n[1] + m[3] * n[3],
      m[4] * n[0] + m[5] * n[2] + n[4],
      m[4] * n[1] + m[5] * n[3] + n[5],
    ];
  }

  function apply(m, x, y) {
    return [x * m[0] + y * m[2] + m[4], x * m[1] + y * m[3] + m[5]];
  }

  // The box of the points, [left, top, right, bottom]: in a loop, as a path may hold more
  // points than a call takes arguments.
  function bounds(points) {
    let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
    for (const [x, y] of points) {
      left = Math.min(left, x);
      top = Math.min(top, y);
      right = Math.max(right, x);
      bottom = Math.max(bottom, y);
    }
    return [left, top, right, bottom];
  }

  function rounded(value) {
    return Math.round(value * 1000) / 1000 || 0;
  }

  function hexColour(components) {
    return `#${components
      .map((v) =>
        Math.round(Math.min(1, Math.max(0, v)) * 255)
          .toString(16)
          .toUpperCase()
          .padStart(2, '0'),
      )
      .join('')}`;
  }

  function grey(v) {
    return hexColour([v, v, v]);
  }

  function cmyk(c, m, y, k) {
    return hexColour([(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)]);
  }

  // Tokens split at white space and again at the delimiters, which content text may
  // leave glued to their neighbours ("[<41>-20<42>]TJ").
  const TOKEN = /[[\]<>(){}]|[^\s[\]<>(){}]+/g;
  const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;
  const CAPS = ['butt', 'round', 'square'];
  const JOINS = ['miter', 'round', 'bevel'];
  // The thinnest line a device draws (line width 0), shown as a quarter point.
  const HAIRLINE = 0.25;

  function pagePaths(request) {
    const content = request.content;
    if (typeof content !== 'string') refuse('no content text');
    const page = request.page;
    if (typeof page !== 'string') refuse('no page');
    const pageMatrix = request.matrix;
    if (!Array.isArray(pageMatrix) || pageMatrix.length !== 6 || !pageMatrix.every(Number.isFinite)) {
      refuse('no page matrix');
    }
    const fonts = request.fonts !== null && typeof request.fonts === 'object' ? request.fonts : {};
    const encodings = request.encodings !== null && typeof request.encodings === 'object' ? request.encodings : {};
    const size = Array.isArray(request.size) && request.size.every(Number.isFinite) ? request.size : null;

    const nodes = [];
    let state = {
      ctm: [1, 0, 0, 1, 0, 0],
      lineWidth: 1,
      cap: 0,
      join: 0,
      miter: 10,
      dash: [],
      dashPhase: 0,
      fill: '#000000',
      stroke: '#000000',
      charSpace: 0,
      wordSpace: 0,
      scale: 100,
      leading: 0,
      font: null,
      fontSize: 0,
      rise: 0,
      render: 0,
    };
    const saved = [];
    let subpaths = [];
    let current = null; // the subpath being built: { segments, start, closed }
    let point = null; // the current point in user space
    let subpathStart = null; // where the subpath began, in user space
    let clip = false;
    let textMatrix = null;
    let lineMatrix = null;

    const toPage = (x, y) => apply(multiply(state.ctm, pageMatrix), x, y);
    const numbers = (operands, count, operator) => {
      if (operands.length !== count || !operands.every((v) => typeof v === 'number')) {
        refuse(`operands of ${operator}`);
      }
      return operands;
    };
    const moveTo = (x, y) => {
      current = { start: toPage(x, y), segments: [], closed: false };
      subpaths.push(current);
      point = [x, y];
      subpathStart = point;
    };
    const lineTo = (x, y) => {
      if (!current) refuse('a line without a start');
      current.segments.push({ kind: 'L', points: [toPage(x, y)] });
      point = [x, y];
    };
    const curveTo = (x1, y1, x2, y2, x3, y3) => {
      if (!current) refuse('a curve without a start');
      current.segments.push({ kind: 'C', points: [toPage(x1, y1), toPage(x2, y2), toPage(x3, y3)] });
      point = [x3, y3];
    };
    const close = () => {
      if (current) current.closed = true;
    };

    // A clip is shown only when it hides nothing: one rectangle over the whole page.
    const coversPage = () => {
      if (!size || subpaths.length !== 1) return false;
      const only = subpaths[0];
      if (!only.segments.every((s) => s.kind === 'L')) return false;
      const points = [only.start, ...only.segments.map((s) => s.points[0])];
      const [left, top, right, bottom] = bounds(points);
      const near = (a, b) => Math.abs(a - b) < 0.01;
      // Every point a corner of the box, every corner reached, and every edge (the
      // closing one too) along an axis.
      const isCorner = (p, x, y) => near(p[0], x) && near(p[1], y);
      const boxCorners = [
        [left, top],
        [right, top],
        [right, bottom],
        [left, bottom],
      ];
      const corners =
        points.every((p) => boxCorners.some(([x, y]) => isCorner(p, x, y))) &&
        boxCorners.every(([x, y]) => points.some((p) => isCorner(p, x, y))) &&
        points.every((p, i) => {
          const q = points[(i + 1) % points.length];
          return near(p[0], q[0]) || near(p[1], q[1]);
        });
      return corners && left <= 0.01 && top <= 0.01 && right >= size[0] - 0.01 && bottom >= size[1] - 0.01;
    };

    const paint = (fill, stroke, evenOdd) => {
      if (clip && !coversPage()) refuse('a clipping path');
      clip = false;
      const drawn = subpaths.filter((s) => s.segments.length > 0);
      subpaths = [];
      current = null;
      if (!drawn.length || (!fill && !stroke)) return;
      const all = drawn.flatMap((s) => [s.start, ...s.segments.flatMap((segment) => segment.points)]);
      const [left, top, right, bottom] = bounds(all);
      const width = right - left;
      const height = bottom - top;
      const at = (p) => `${rounded(p[0] - left)} ${rounded(p[1] - top)}`;
      const data = drawn
        .map(
          (s) =>
            `M ${at(s.start)}` +
            s.segments.map((segment) => ` ${segment.kind} ${segment.points.map(at).join(' ')}`).join('') +
            (s.closed ? ' Z' : ''),
        )
        .join(' ');
      const scale = Math.sqrt(Math.abs(state.ctm[0] * state.ctm[3] - state.ctm[1] * state.ctm[2]));
      const node = {
        kind: 'path',
        name: 'Path',
        page,
        order: nodes.length + 2,
        x: rounded(left),
        y: rounded(top),
        width: rounded(width) || 1,
        height: rounded(height) || 1,
        pathWidth: rounded(width) || 1,
        pathHeight: rounded(height) || 1,
        path: data,
        fillRule: evenOdd ? 'evenodd' : 'nonzero',
      };
      if (fill) node.fill = state.fill;
      else node.fillEnabled = false;
      if (stroke) {
        node.stroke = state.stroke;
        node.strokeWidth = rounded(state.lineWidth * scale) || HAIRLINE;
        node.strokeAlignment = 'center';
        node.strokeCap = CAPS[state.cap] || 'butt';
        node.strokeJoin = JOINS[state.join] || 'miter';
        node.strokeMiterLimit = state.miter;
        if (state.dash.length && state.dash.some((v) => v > 0)) {
          node.strokeStyle = 'custom';
          node.strokeDashPattern = state.dash.map((v) => rounded(v * scale)).join(' ');
          node.strokeDashOffset = rounded(state.dashPhase * scale);
        }
      }
      nodes.push(node);
    };

    // One string shown at the text position: a node of its characters, and the text
    // position moved past it by the stand-in widths.
    const show = (parts) => {
      if (!textMatrix) refuse('text outside a text object');
      if (!state.font) refuse('text without a font');
      if (state.render >= 4) refuse('text used as a clip');
      const encoding = encodings[state.font];
      const horizontal = state.scale / 100;
      const start = multiply(
        multiply([state.fontSize * horizontal, 0, 0, state.fontSize, 0, state.rise], textMatrix),
        multiply(state.ctm, pageMatrix),
      );
      if (Math.abs(start[1]) > 1e-9 || Math.abs(start[2]) > 1e-9 || !(start[0] > 0) || !(start[3] < 0)) {
        refuse('rotated or mirrored text');
      }
      let text = '';
      let advance = 0;
      for (const part of parts) {
        if (typeof part === 'number') {
          const move = (-part / 1000) * state.fontSize * horizontal;
          // A kern of a quarter em or more to the right is a word space set by position.
          if (part <= -250 && text && !text.endsWith(' ')) text += ' ';
          advance += move;
          continue;
        }
        for (const code of part) {
          text += decodedCharacter(code, encoding);
          advance +=
            (advanceWidth(code, String(fonts[state.font])) * state.fontSize +
              state.charSpace +
              (code === 32 ? state.wordSpace : 0)) *
            horizontal;
        }
      }
      const origin = apply(start, 0, 0);
      const end = apply(
        multiply([1, 0, 0, 1, advance, 0], multiply(textMatrix, multiply(state.ctm, pageMatrix))),
        0,
        0,
      );
      textMatrix = multiply([1, 0, 0, 1, advance, 0], textMatrix);
      if (state.render === 3 || !text.trim()) return;
      const fontSize = -start[3];
      nodes.push({
        kind: 'text',
        name: text.trim().slice(0, 40),
        page,
        order: nodes.length + 2,
        x: rounded(origin[0]),
        y: rounded(origin[1] - 0.84 * fontSize),
        width: rounded(Math.max((end[0] - origin[0]) * SUBSTITUTE_ROOM, 1)),
        height: rounded(fontSize * 1.2),
        text,
        font: String(fonts[state.font]),
        size: rounded(fontSize),
        spacing: rounded((state.charSpace * fontSize * horizontal) / Math.max(state.fontSize, 1e-9) || 0),
        fill: state.render === 1 ? state.stroke : state.fill,
      });
    };
    const nextLine = (tx, ty) => {
      if (!lineMatrix) refuse('text outside a text object');
      lineMatrix = multiply([1, 0, 0, 1, tx, ty], lineMatrix);
      textMatrix = lineMatrix;
    };

    const tokens = content.match(TOKEN) || [];
    let operands = [];
    for (let i = 0; i < tokens.length; i++) {
      const token = tokens[i];
      if (NUMBER.test(token)) {
        operands.push(Number(token));
        continue;
      }
      if (token[0] === '/') {
        operands.push({ name: token.slice(1) });
        continue;
      }
      if (token === '<') {
        let hex = '';
        for (i++; i < tokens.length && tokens[i] !== '>'; i++) hex += tokens[i];
        if (i >= tokens.length || !/^[0-9A-Fa-f]*$/.test(hex)) refuse('a damaged string');
        if (hex.length % 2) hex += '0';
        const codes = [];
        for (let k = 0; k < hex.length; k += 2) codes.push(parseInt(hex.slice(k, k + 2), 16));
        operands.push(codes);
        continue;
      }
      if (token === '[') {
        operands.push('[');
        continue;
      }
      if (token === ']') {
        const open = operands.lastIndexOf('[');
        if (open < 0) refuse('an unopened array');
        const items = operands.splice(open);
        items.shift();
        operands.push({ array: items });
        continue;
      }
      if (token === '>' || token === '(' || token === ')' || token === '{' || token === '}') {
        refuse(`the delimiter ${token}`);
      }
      const op = token;
      const args = operands;
      operands = [];
      switch (op) {
        case 'q':
          numbers(args, 0, op);
          if (saved.length >= 256) refuse('graphics states nested too deeply');
          saved.push(state);
          state = { ...state };
          break;
        case 'Q':
          numbers(args, 0, op);
          if (saved.length) state = saved.pop();
          break;
        case 'cm':
          state.ctm = multiply(numbers(args, 6, op), state.ctm);
          if (!state.ctm.every(Number.isFinite)) refuse('a matrix out of range');
          break;
        case 'w':
          state.lineWidth = Math.abs(numbers(args, 1, op)[0]);
          break;
        case 'J':
          state.cap = numbers(args, 1, op)[0];
          break;
        case 'j':
          state.join = numbers(args, 1, op)[0];
          break;
        case 'M':
          state.miter = numbers(args, 1, op)[0];
          break;
        case 'd': {
          const [array, phase] = args;
          if (args.length !== 2 || !array || !Array.isArray(array.array) || typeof phase !== 'number') {
            refuse('operands of d');
          }
          if (!array.array.every((v) => typeof v === 'number' && v >= 0)) refuse('a dash pattern');
          state.dash = array.array;
          state.dashPhase = phase;
          break;
        }
        case 'i':
        case 'BX':
        case 'EX':
        case 'EMC':
          break;
        case 'g':
          state.fill = grey(numbers(args, 1, op)[0]);
          break;
        case 'G':
          state.stroke = grey(numbers(args, 1, op)[0]);
          break;
        case 'rg':
          state.fill = hexColour(numbers(args, 3, op));
          break;
        case 'RG':
          state.stroke = hexColour(numbers(args, 3, op));
          break;
        case 'k':
          state.fill = cmyk(...numbers(args, 4, op));
          break;
        case 'K':
          state.stroke = cmyk(...numbers(args, 4, op));
          break;
        case 'm':
          moveTo(...numbers(args, 2, op));
          break;
        case 'l':
          lineTo(...numbers(args, 2, op));
          break;
        case 'c':
          curveTo(...numbers(args, 6, op));
          break;
        case 'v': {
          const [x2, y2, x3, y3] = numbers(args, 4, op);
          if (!point) refuse('a curve without a start');
          curveTo(point[0], point[1], x2, y2, x3, y3);
          break;
        }
        case 'y': {
          const [x1, y1, x3, y3] = numbers(args, 4, op);
          curveTo(x1, y1, x3, y3, x3, y3);
          break;
        }
        case 'h':
          numbers(args, 0, op);
          close();
          point = subpathStart;
          break;
        case 're': {
          const [x, y, w, h] = numbers(args, 4, op);
          moveTo(x, y);
          lineTo(x + w, y);
          lineTo(x + w, y + h);
          lineTo(x, y + h);
          close();
          point = [x, y];
          break;
        }
        case 'f':
        case 'F':
          paint(true, false, false);
          break;
        case 'f*':
          paint(true, false, true);
          break;
        case 'S':
          paint(false, true, false);
          break;
        case 's':
          close();
          paint(false, true, false);
          break;
        case 'B':
          paint(true, true, false);
          break;
        case 'B*':
          paint(true, true, true);
          break;
        case 'b':
          close();
          paint(true, true, false);
          break;
        case 'b*':
          close();
          paint(true, true, true);
          break;
        case 'n':
          paint(false, false, false);
          break;
        case 'W':
        case 'W*':
          numbers(args, 0, op);
          clip = true;
          break;
        case 'BT':
          textMatrix = [1, 0, 0, 1, 0, 0];
          lineMatrix = textMatrix;
          break;
        case 'ET':
          textMatrix = null;
          lineMatrix = null;
          break;
        case 'Tf': {
          const [font, fontSize] = args;
          if (args.length !== 2 || !font || typeof font.name !== 'string' || typeof fontSize !== 'number') {
            refuse('operands of Tf');
          }
          if (!Object.prototype.hasOwnProperty.call(fonts, font.name)) refuse('an unknown font');
          state.font = font.name;
          state.fontSize = fontSize;
          break;
        }
        case 'Tc':
          state.charSpace = numbers(args, 1, op)[0];
          break;
        case 'Tw':
          state.wordSpace = numbers(args, 1, op)[0];
          break;
        case 'Tz':
          state.scale = numbers(args, 1, op)[0];
          break;
        case 'TL':
          state.leading = numbers(args, 1, op)[0];
          break;
        case 'Ts':
          state.rise = numbers(args, 1, op)[0];
          break;
        case 'Tr':
          state.render = numbers(args, 1, op)[0];
          break;
        case 'Td':
          nextLine(...numbers(args, 2, op));
          break;
        case 'TD': {
          const [tx, ty] = numbers(args, 2, op);
          state.leading = -ty;
          nextLine(tx, ty);
          break;
        }
        case 'Tm':
          if (!lineMatrix) refuse('text outside a text object');
          lineMatrix = numbers(args, 6, op).slice();
          textMatrix = lineMatrix;
          break;
        case 'T*':
          numbers(args, 0, op);
          nextLine(0, -state.leading);
          break;
        case 'Tj':
          if (args.length !== 1 || !Array.isArray(args[0])) refuse('operands of Tj');
          show([args[0]]);
          break;
        case "'":
          if (args.length !== 1 || !Array.isArray(args[0])) refuse("operands of '");
          nextLine(0, -state.leading);
          show([args[0]]);
          break;
        case '"': {
          if (
            args.length !== 3 ||
            typeof args[0] !== 'number' ||
            typeof args[1] !== 'number' ||
            !Array.isArray(args[2])
          ) {
            refuse('operands of "');
          }
          state.wordSpace = args[0];
          state.charSpace = args[1];
          nextLine(0, -state.leading);
          show([args[2]]);
          break;
        }
        case 'TJ': {
          const array = args.length === 1 && args[0] && args[0].array;
          if (!array || !array.every((v) => typeof v === 'number' || Array.isArray(v))) refuse('operands of TJ');
          show(array);
          break;
        }
        default:
          refuse(`the operator ${op}`);
      }
    }
    if (operands.length) refuse('operands without an operator');
    return nodes;
  }

  return { bridge };
})();
