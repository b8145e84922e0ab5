// interchange-svg.js: SVG files read as one page of editable layers, and a page written
// as the SVG that drawing applications edit (groups, paths, shapes and text kept as
// themselves, fonts named, images inline). Uses InterchangeCodecs; evaluated before
// interchange-formats.js, which dispatches to it.

var InterchangeSVG = (function () {
  'use strict';

  const UNITS_PER_MM = 2; // document units of millimetre pages
  const PX_MM = 25.4 / 96;
  const MAX_OBJECTS = 200000; // after every <use> is expanded
  const MAX_USE_DEPTH = 16;
  const MAX_PATH_BYTES = 400000; // the path reader's own limits
  const MAX_PATH_TOKENS = 60000;
  const MAX_STOPS = 64;
  const LARGEST_PAGE_MM = 10000;

  function refuse(message) {
    InterchangeCodecs.refuse(message);
  }

  // ---- Numbers and matrices ----------------------------------------------------

  const NUMBER = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g;

  function numbers(text) {
    return (
      String(text || '')
        .match(NUMBER)
        ?.map(Number) ?? []
    );
  }

  // Matrices are [a, b, c, d, e, f]: x' = a x + c y + e, y' = b x + d y + f.
  const IDENTITY = [1, 0, 0, 1, 0, 0];

  function multiply(m, n) {
    return [
      m[0] * n[0] + m[2] * n[1],
      m[1] * n[0] + m[3] * n[1],
      m[0] * n[2] + m[2] * n[3],
      m[1] * n[2] + m[3] * n[3],
      m[0] * n[4] + m[2] * n[5] + m[4],
      m[1] * n[4] + m[3] * n[5] + m[5],
    ];
  }

  function apply(m, x, y) {
    return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
  }

  function scaleOf(m) {
    return Math.sqrt(Math.abs(m[0] * m[3] - m[1] * m[2]));
  }

  // Rotation, the two scales, and whether the matrix shears (then a shape becomes a path).
  function decompose(m) {
    const sx = Math.hypot(m[0], m[1]);
    const angle = Math.atan2(m[1], m[0]);
    const cos = Math.cos(angle);
    const sin = Math.sin(angle);
    const shear = cos * m[2] + sin * m[3];
    const sy = -sin * m[2] + cos * m[3];
    const sheared = Math.abs(shear) > 1e-6 * Math.max(sx, Math.abs(sy), 1e-12);
    return { sx, sy: Math.abs(sy), angle: (angle * 180) / Math.PI, sheared };
  }

  function parseTransform(text) {
    let m = IDENTITY;
    if (!text) return m;
    const pattern = /(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)/g;
    let match;
    while ((match = pattern.exec(text))) {
      const v = numbers(match[2]);
      const deg = (a) => ((a || 0) * Math.PI) / 180;
      let t = null;
      switch (match[1]) {
        case 'matrix':
          if (v.length === 6) t = v;
          break;
        case 'translate':
          t = [1, 0, 0, 1, v[0] || 0, v[1] || 0];
          break;
        case 'scale':
          t = [v[0] ?? 1, 0, 0, v[1] ?? v[0] ?? 1, 0, 0];
          break;
        case 'rotate': {
          const a = deg(v[0]);
          const r = [Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0];
          t = v.length >= 3 ? multiply(multiply([1, 0, 0, 1, v[1], v[2]], r), [1, 0, 0, 1, -v[1], -v[2]]) : r;
          break;
        }
        case 'skewX':
          t = [1, 0, Math.tan(deg(v[0])), 1, 0, 0];
          break;
        case 'skewY':
          t = [1, Math.tan(deg(v[0])), 0, 1, 0, 0];
          break;
      }
      if (t && t.every(Number.isFinite)) m = multiply(m, t);
    }
    return m;
  }

  // A number as path data and attributes write it: four decimals, no "-0".
  function num(v) {
    const r = Math.round(v * 10000) / 10000;
    return Object.is(r, -0) ? '0' : String(r);
  }

  // ---- Lengths and colours -----------------------------------------------------

  const UNIT = { px: 1, pt: 96 / 72, pc: 16, mm: 96 / 25.4, cm: 96 / 2.54, in: 96, q: 96 / 101.6 };

  // A length in user units; `reference` is what 100 % is, `font` the font size for em.
  function length(text, reference = 0, font = 16, fallback = 0) {
    if (text === undefined || text === null) return fallback;
    const match = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*([a-zA-Z%]*)\s*$/.exec(String(text));
    if (!match) return fallback;
    const value = Number(match[1]);
    const unit = match[2].toLowerCase();
    if (unit === '') return value;
    if (unit === '%') return (value * reference) / 100;
    if (unit === 'em') return value * font;
    if (unit === 'ex') return value * font * 0.5;
    return unit in UNIT ? value * UNIT[unit] : fallback;
  }

  let colourNames = null;

  function namedColour(name) {
    if (colourNames === null) {
      colourNames = new Map();
      const list =
        'aliceblue f0f8ff antiquewhite faebd7 aqua 00ffff aquamarine 7fffd4 azure f0ffff beige f5f5dc bisque ffe4c4 ' +
        'black 000000 blanchedalmond ffebcd blue 0000ff blueviolet 8a2be2 brown a52a2a burlywood deb887 cadetblue 5f9ea0 ' +
        'chartreuse 7fff00 chocolate d2691e coral ff7f50 cornflowerblue 6495ed cornsilk fff8dc crimson dc143c cyan 00ffff ' +
        'darkblue 00008b darkcyan 008b8b darkgoldenrod b8860b darkgray a9a9a9 darkgreen 006400 darkgrey a9a9a9 ' +
        'darkkhaki bdb76b darkmagenta 8b008b darkolivegreen 556b2f darkorange ff8c00 darkorchid 9932cc darkred 8b0000 ' +
        'darksalmon e9967a darkseagreen 8fbc8f darkslateblue 483d8b darkslategray 2f4f4f darkslategrey 2f4f4f ' +
        'darkturquoise 00ced1 darkviolet 9400d3 deeppink ff1493 deepskyblue 00bfff dimgray 696969 dimgrey 696969 ' +
        'dodgerblue 1e90ff firebrick b22222 floralwhite fffaf0 forestgreen 228b22 fuchsia ff00ff gainsboro dcdcdc ' +
        'ghostwhite f8f8ff gold ffd700 goldenrod daa520 gray 808080 grey 808080 green 008000 greenyellow adff2f ' +
        'honeydew f0fff0 hotpink ff69b4 indianred cd5c5c indigo 4b0082 ivory fffff0 khaki f0e68c lavender e6e6fa ' +
        'lavenderblush fff0f5 lawngreen 7cfc00 lemonchiffon fffacd lightblue add8e6 lightcoral f08080 lightcyan e0ffff ' +
        'lightgoldenrodyellow fafad2 lightgray d3d3d3 lightgreen 90ee90 lightgrey d3d3d3 lightpink ffb6c1 ' +
        'lightsalmon ffa07a lightseagreen 20b2aa lightskyblue 87cefa lightslategray 778899 lightslategrey 778899 ' +
        'lightsteelblue b0c4de lightyellow ffffe0 lime 00ff00 limegreen 32cd32 linen faf0e6 magenta ff00ff maroon 800000 ' +
        'mediumaquamarine 66cdaa mediumblue 0000cd mediumorchid ba55d3 mediumpurple 9370db mediumseagreen 3cb371 ' +
        'mediumslateblue 7b68ee mediumspringgreen 00fa9a mediumturquoise 48d1cc mediumvioletred c71585 ' +
        'midnightblue 191970 mintcream f5fffa mistyrose ffe4e1 moccasin ffe4b5 navajowhite ffdead navy 000080 ' +
        'oldlace fdf5e6 olive 808000 olivedrab 6b8e23 orange ffa500 orangered ff4500 orchid da70d6 ' +
        'palegoldenrod eee8aa palegreen 98fb98 paleturquoise afeeee palevioletred db7093 papayawhip ffefd5 ' +
        'peachpuff ffdab9 peru cd853f pink ffc0cb plum dda0dd powderblue b0e0e6 purple 800080 rebeccapurple 663399 ' +
        'red ff0000 rosybrown bc8f8f royalblue 4169e1 saddlebrown 8b4513 salmon fa8072 sandybrown f4a460 ' +
        'seagreen 2e8b57 seashell fff5ee sienna a0522d silver c0c0c0 skyblue 87ceeb slateblue 6a5acd slategray 708090 ' +
        'slategrey 708090 snow fffafa springgreen 00ff7f steelblue 4682b4 tan d2b48c teal 008080 thistle d8bfd8 ' +
        'tomato ff6347 turquoise 40e0d0 violet ee82ee wheat f5deb3 white ffffff whitesmoke f5f5f5 yellow ffff00 ' +
        'yellowgreen 9acd32';
      const parts = list.split(' ');
      for (let i = 0; i + 1 < parts.length; i += 2) colourNames.set(parts[i], '#' + parts[i + 1].toUpperCase());
    }
    return colourNames.get(name) ?? null;
  }

  function hex2(v) {
    return Math.max(0, Math.min(255, Math.round(v)))
      .toString(16)
      .padStart(2, '0')
      .toUpperCase();
  }

  function hsl(h, s, l) {
    h = (((h % 360) + 360) % 360) / 360;
    const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const p = 2 * l - q;
    const channel = (t) => {
      t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
      if (t < 1 / 6) return p + (q - p) * 6 * t;
      if (t < 1 / 2) return q;
      if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
      return p;
    };
    return [channel(h + 1 / 3) * 255, channel(h) * 255, channel(h - 1 / 3) * 255];
  }

  // A CSS colour as {hex: "#RRGGBB", alpha}, or null when it is none or cannot be read.
  function colour(text, current) {
    const value = String(text).trim().toLowerCase();
    if (value === 'currentcolor') return current ? colour(current, null) : { hex: '#000000', alpha: 1 };
    if (value === 'transparent') return { hex: '#000000', alpha: 0 };
    let match = /^#([0-9a-f]{3,8})$/.exec(value);
    if (match) {
      let h = match[1];
      if (h.length === 3 || h.length === 4) h = [...h].map((c) => c + c).join('');
      if (h.length !== 6 && h.length !== 8) return null;
      return { hex: '#' + h.slice(0, 6).toUpperCase(), alpha: h.length === 8 ? parseInt(h.slice(6), 16) / 255 : 1 };
    }
    match = /^(rgba?|hsla?)\(([^)]*)\)$/.exec(value);
    if (match) {
      const parts = match[2].split(/[\s,/]+/).filter((p) => p !== '');
      if (parts.length < 3) return null;
      const alphaOf = (p) => (p === undefined ? 1 : p.endsWith('%') ? parseFloat(p) / 100 : parseFloat(p));
      let rgb;
      if (match[1].startsWith('rgb')) {
        rgb = parts.slice(0, 3).map((p) => (p.endsWith('%') ? (parseFloat(p) * 255) / 100 : parseFloat(p)));
      } else {
        rgb = hsl(parseFloat(parts[0]), parseFloat(parts[1]) / 100, parseFloat(parts[2]) / 100);
      }
      const alpha = alphaOf(parts[3]);
      if (!rgb.every(Number.isFinite) || !Number.isFinite(alpha)) return null;
      return { hex: '#' + rgb.map(hex2).join(''), alpha: Math.max(0, Math.min(1, alpha)) };
    }
    const named = namedColour(value);
    return named ? { hex: named, alpha: 1 } : null;
  }

  // ---- Styles ------------------------------------------------------------------

  const INHERITED = new Set([
    'fill',
    'fill-opacity',
    'fill-rule',
    'stroke',
    'stroke-width',
    'stroke-opacity',
    'stroke-linecap',
    'stroke-linejoin',
    'stroke-miterlimit',
    'stroke-dasharray',
    'stroke-dashoffset',
    'font-family',
    'font-size',
    'font-weight',
    'font-style',
    'text-anchor',
    'letter-spacing',
    'visibility',
    'color',
  ]);
  const PROPERTIES = new Set([
    ...INHERITED,
    'opacity',
    'display',
    'clip-path',
    'mask',
    'filter',
    'stop-color',
    'stop-opacity',
    'mix-blend-mode',
  ]);

  function declarations(text) {
    const out = [];
    for (const part of String(text).split(';')) {
      const colon = part.indexOf(':');
      if (colon < 0) continue;
      const key = part.slice(0, colon).trim().toLowerCase();
      const value = part
        .slice(colon + 1)
        .replace(/!important/i, '')
        .trim();
      if (key && value) out.push([key, value]);
    }
    return out;
  }

  // Rules of <style> sheets whose selectors are an element name, classes and an id (or a
  // list of those); others are reported and left out.
  function styleRules(sheets, report) {
    const rules = [];
    let order = 0;
    for (const sheet of sheets) {
      const text = sheet.replace(/\/\*[\s\S]*?\*\//g, '');
      const pattern = /([^{}]*)\{([^{}]*)\}/g;
      let match;
      let depth = 0;
      while ((match = pattern.exec(text))) {
        const head = match[1].trim();
        if (head.startsWith('@')) {
          // A block at-rule (@media …) holds rules of its own, which are left out.
          if (/^@(media|supports|document)/i.test(head)) depth++;
          continue;
        }
        if (depth > 0 && head === '') continue;
        const body = declarations(match[2]);
        for (const selector of head.split(',')) {
          const s = selector.trim();
          const simple = /^(\*|[A-Za-z][\w-]*)?((?:[.#][\w-]+)*)$/.exec(s);
          if (!simple || s === '') {
            report.loss('style', 'A style rule with a selector that is not read was left out.', s.slice(0, 80));
            continue;
          }
          const tag = simple[1] && simple[1] !== '*' ? simple[1] : null;
          const classes = [];
          let id = null;
          for (const [, kind, name] of simple[2].matchAll(/([.#])([\w-]+)/g)) {
            if (kind === '.') classes.push(name);
            else id = name;
          }
          const specificity = (id ? 10000 : 0) + classes.length * 100 + (tag ? 1 : 0);
          rules.push({ tag, classes, id, specificity, order: order++, body });
        }
      }
    }
    rules.sort((a, b) => a.specificity - b.specificity || a.order - b.order);
    return rules;
  }

  function matches(rule, tag, classes, id) {
    if (rule.tag && rule.tag !== tag) return false;
    if (rule.id && rule.id !== id) return false;
    return rule.classes.every((c) => classes.includes(c));
  }

  // The element's own declared properties: attributes, then sheet rules, then "style".
  function ownStyle(element, tag, rules) {
    const own = new Map();
    for (const [key, value] of element.attributes) if (PROPERTIES.has(key)) own.set(key, value.trim());
    if (rules.length) {
      const classes = (element.attributes.get('class') || '').split(/\s+/).filter(Boolean);
      const id = element.attributes.get('id') || null;
      for (const rule of rules) if (matches(rule, tag, classes, id)) for (const [k, v] of rule.body) own.set(k, v);
    }
    const inline = element.attributes.get('style');
    if (inline) for (const [k, v] of declarations(inline)) own.set(k, v);
    return own;
  }

  function cascade(own, parent) {
    const style = new Map();
    for (const [k, v] of parent) if (INHERITED.has(k)) style.set(k, v);
    for (const [k, v] of own) {
      if (v === 'inherit') {
        if (parent.has(k)) style.set(k, parent.get(k));
      } else style.set(k, v);
    }
    return style;
  }

  // ---- Path data ---------------------------------------------------------------

  // Path data as absolute segments: ["M", x, y], ["L", x, y], ["C", x1, y1, x2, y2, x, y],
  // ["Q", x1, y1, x, y], ["Z"]. Arcs become cubics; reading stops at the first error,
  // as SVG renderers draw a path up to it.
  function parsePath(d) {
    const out = [];
    const text = String(d);
    // Anything else is a token of its own, where reading stops.
    const tokens = text.match(/[MmLlHhVvCcSsQqTtAaZz]|[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|[^\s,]/g) || [];
    let i = 0;
    let x = 0;
    let y = 0;
    let startX = 0;
    let startY = 0;
    let command = '';
    let lastControl = null; // [x, y, kind]
    const isNumber = (t) => t !== undefined && /^[+-]?[.\d]/.test(t) && t.length > (/^[+-.]$/.test(t) ? 1 : 0);
    const take = (n) => {
      if (i + n > tokens.length) return null;
      const values = [];
      for (let k = 0; k < n; k++) {
        if (!isNumber(tokens[i + k])) return null;
        values.push(Number(tokens[i + k]));
      }
      i += n;
      return values;
    };
    // An arc's two flags are one character each and may be written without separators
    // ("a5 5 0 0110 10"), which reads as one number above.
    const takeArc = () => {
      const radii = take(3);
      if (!radii) return null;
      const flags = [];
      for (let k = 0; k < 2; k++) {
        const token = tokens[i];
        if (token === undefined || (token[0] !== '0' && token[0] !== '1')) return null;
        flags.push(Number(token[0]));
        if (token.length > 1) {
          if (!isNumber(token.slice(1)) || token[1] === '.') return null;
          tokens[i] = token.slice(1);
        } else i++;
      }
      const end = take(2);
      return end ? [...radii, ...flags, ...end] : null;
    };
    while (i < tokens.length) {
      if (!isNumber(tokens[i])) {
        if (!/^[MmLlHhVvCcSsQqTtAaZz]$/.test(tokens[i])) break;
        command = tokens[i++];
      } else if (command === '' || command === 'z' || command === 'Z') break;
      const relative = command === command.toLowerCase();
      const upper = command.toUpperCase();
      const ox = relative ? x : 0;
      const oy = relative ? y : 0;
      if (upper === 'Z') {
        out.push(['Z']);
        x = startX;
        y = startY;
        lastControl = null;
        continue;
      }
      const arity = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7 }[upper];
      if (arity === undefined) break;
      const v = upper === 'A' ? takeArc() : take(arity);
      if (!v) break;
      if (upper === 'M') {
        x = v[0] + ox;
        y = v[1] + oy;
        startX = x;
        startY = y;
        out.push(['M', x, y]);
        command = relative ? 'l' : 'L';
        lastControl = null;
      } else if (upper === 'L' || upper === 'H' || upper === 'V') {
        if (upper === 'L') [x, y] = [v[0] + ox, v[1] + oy];
        else if (upper === 'H') x = v[0] + ox;
        else y = v[0] + oy;
        out.push(['L', x, y]);
        lastControl = null;
      } else if (upper === 'C' || upper === 'S') {
        let x1, y1;
        let rest = v;
        if (upper === 'C') {
          [x1, y1] = [v[0] + ox, v[1] + oy];
          rest = v.slice(2);
        } else if (lastControl && lastControl[2] === 'C') {
          [x1, y1] = [2 * x - lastControl[0], 2 * y - lastControl[1]];
        } else [x1, y1] = [x, y];
        const x2 = rest[0] + ox;
        const y2 = rest[1] + oy;
        x = rest[2] + ox;
        y = rest[3] + oy;
        out.push(['C', x1, y1, x2, y2, x, y]);
        lastControl = [x2, y2, 'C'];
      } else if (upper === 'Q' || upper === 'T') {
        let x1, y1;
        if (upper === 'Q') [x1, y1] = [v[0] + ox, v[1] + oy];
        else if (lastControl && lastControl[2] === 'Q') [x1, y1] = [2 * x - lastControl[0], 2 * y - lastControl[1]];
        else [x1, y1] = [x, y];
        const end = upper === 'Q' ? v.slice(2) : v;
        x = end[0] + ox;
        y = end[1] + oy;
        out.push(['Q', x1, y1, x, y]);
        lastControl = [x1, y1, 'Q'];
      } else {
        const ex = v[5] + ox;
        const ey = v[6] + oy;
        arc(out, x, y, v[0], v[1], v[2], v[3] !== 0, v[4] !== 0, ex, ey);
        x = ex;
        y = ey;
        lastControl = null;
      }
      if (out.length === 1 && out[0][0] !== 'M') return [];
    }
    return out;
  }

  // An elliptical arc as cubics of at most a quarter turn each (endpoint to centre form).
  function arc(out, x1, y1, rx, ry, rotation, large, sweep, x2, y2) {
    if (x1 === x2 && y1 === y2) return;
    rx = Math.abs(rx);
    ry = Math.abs(ry);
    if (rx === 0 || ry === 0) {
      out.push(['L', x2, y2]);
      return;
    }
    const phi = (rotation * Math.PI) / 180;
    const cos = Math.cos(phi);
    const sin = Math.sin(phi);
    const dx = (x1 - x2) / 2;
    const dy = (y1 - y2) / 2;
    const x1p = cos * dx + sin * dy;
    const y1p = -sin * dx + cos * dy;
    const lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    if (lambda > 1) {
      rx *= Math.sqrt(lambda);
      ry *= Math.sqrt(lambda);
    }
    const numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    let factor = Math.sqrt(Math.max(0, numerator / denominator));
    if (large === sweep) factor = -factor;
    const cxp = (factor * rx * y1p) / ry;
    const cyp = (-factor * ry * x1p) / rx;
    const cx = cos * cxp - sin * cyp + (x1 + x2) / 2;
    const cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
    const angle = (ux, uy, vx, vy) => {
      const a = Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
      return a;
    };
    const theta = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    let delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    if (!sweep && delta > 0) delta -= 2 * Math.PI;
    else if (sweep && delta < 0) delta += 2 * Math.PI;
    const pieces = Math.max(1, Math.ceil(Math.abs(delta) / (Math.PI / 2) - 1e-9));
    const step = delta / pieces;
    const k = (4 / 3) * Math.tan(step / 4);
    const point = (t) => [
      cx + rx * Math.cos(t) * cos - ry * Math.sin(t) * sin,
      cy + rx * Math.cos(t) * sin + ry * Math.sin(t) * cos,
    ];
    const derivative = (t) => [
      -rx * Math.sin(t) * cos - ry * Math.cos(t) * sin,
      -rx * Math.sin(t) * sin + ry * Math.cos(t) * cos,
    ];
    for (let n = 0; n < pieces; n++) {
      const t1 = theta + n * step;
      const t2 = t1 + step;
      const [px, py] = point(t1);
      const [qx, qy] = n === pieces - 1 ? [x2, y2] : point(t2);
      const [d1x, d1y] = derivative(t1);
      const [d2x, d2y] = derivative(t2);
      out.push(['C', px + k * d1x, py + k * d1y, qx - k * d2x, qy - k * d2y, qx, qy]);
    }
  }

  function transformSegments(segments, m) {
    return segments.map((s) => {
      if (s[0] === 'Z') return s;
      const out = [s[0]];
      for (let i = 1; i < s.length; i += 2) out.push(...apply(m, s[i], s[i + 1]));
      return out;
    });
  }

  function segmentBounds(segments) {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const s of segments)
      for (let i = 1; i < s.length; i += 2) {
        x0 = Math.min(x0, s[i]);
        x1 = Math.max(x1, s[i]);
        y0 = Math.min(y0, s[i + 1]);
        y1 = Math.max(y1, s[i + 1]);
      }
    return x0 <= x1 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
  }

  function pathText(segments, dx = 0, dy = 0) {
    const parts = [];
    for (const s of segments) {
      let part = s[0];
      for (let i = 1; i < s.length; i += 2) part += (i > 1 ? ' ' : '') + num(s[i] - dx) + ' ' + num(s[i + 1] - dy);
      parts.push(part);
    }
    return parts.join('');
  }

  // ---- Import ------------------------------------------------------------------

  function attribute(element, key) {
    const value = element.attributes.get(key);
    return value === undefined ? undefined : value.trim();
  }

  function href(element) {
    return attribute(element, 'href') ?? attribute(element, 'xlink:href');
  }

  function referenceID(text) {
    const match = /^\s*url\(\s*['"]?#([^'")]+)['"]?\s*\)/.exec(String(text || ''));
    return match ? match[1] : null;
  }

  function tagOf(element) {
    const name = element.name;
    if (name.startsWith('svg:')) return name.slice(4);
    return name.indexOf(':') < 0 ? name : null;
  }

  const DISPLAY_NAMES = {
    rect: 'Rectangle',
    circle: 'Circle',
    ellipse: 'Ellipse',
    line: 'Line',
    polyline: 'Polyline',
    polygon: 'Polygon',
    path: 'Path',
    text: 'Text',
    image: 'Image',
    g: 'Group',
  };

  class Importer {
    constructor(root, name) {
      this.root = root;
      this.report = InterchangeCodecs.report('SVG', 'import');
      this.document = {};
      this.order = 1;
      this.count = 0;
      this.ids = new Map();
      this.sheets = [];
      this.collect(root, 0);
      this.rules = styleRules(this.sheets, this.report);
      this.pageID = 'page-1';
      this.title = name.replace(/\.[^.]*$/, '') || 'SVG';
    }

    collect(element, depth) {
      const id = element.attributes.get('id');
      if (id && !this.ids.has(id)) this.ids.set(id, element);
      if (tagOf(element) === 'style') this.sheets.push(InterchangeCodecs.textContent(element));
      for (const child of element.children) if (typeof child !== 'string') this.collect(child, depth + 1);
    }

    newID() {
      if (++this.count > MAX_OBJECTS) refuse('The SVG image holds more than 200,000 objects.');
      return `svg-${this.count}`;
    }

    nameOf(element, tag) {
      const label =
        attribute(element, 'inkscape:label') ?? attribute(element, 'aria-label') ?? attribute(element, 'id');
      if (label) return label.slice(0, 200);
      for (const child of element.children)
        if (typeof child !== 'string' && tagOf(child) === 'title')
          return InterchangeCodecs.textContent(child).trim().slice(0, 200) || DISPLAY_NAMES[tag];
      return DISPLAY_NAMES[tag] || tag;
    }

    run() {
      const root = this.root;
      const view = numbers(attribute(root, 'viewBox'));
      const hasView = view.length === 4 && view[2] > 0 && view[3] > 0;
      const widthText = attribute(root, 'width');
      const heightText = attribute(root, 'height');
      const isPercent = (t) => t === undefined || /%\s*$/.test(t);
      let width = isPercent(widthText) ? NaN : length(widthText, 0, 16, NaN);
      let height = isPercent(heightText) ? NaN : length(heightText, 0, 16, NaN);
      if (!Number.isFinite(width) && hasView) width = Number.isFinite(height) ? (height * view[2]) / view[3] : view[2];
      if (!Number.isFinite(height) && hasView) height = (width * view[3]) / view[2];
      if (!Number.isFinite(width)) width = 300;
      if (!Number.isFinite(height)) height = 150;
      if (!(width > 0) || !(height > 0)) refuse('The SVG image has no size.');
      if (width * PX_MM > LARGEST_PAGE_MM || height * PX_MM > LARGEST_PAGE_MM)
        refuse('The SVG image is larger than 10 metres a side.');
      const units = PX_MM * UNITS_PER_MM;
      this.page = { width: width * units, height: height * units };
      let ctm = [units, 0, 0, units, 0, 0];
      if (hasView) ctm = multiply(ctm, viewBoxMatrix(view, width, height, attribute(root, 'preserveAspectRatio')));
      this.viewport = hasView ? { width: view[2], height: view[3] } : { width, height };

      const pageNode = {
        kind: 'page',
        name: 'Page 1',
        order: 0,
        width: this.page.width,
        height: this.page.height,
        unitsPerMM: UNITS_PER_MM,
        pageUnit: 'mm',
        bleed: 0,
        fill: '#FFFFFF',
      };
      this.document.project = { kind: 'project', title: this.title };
      this.document[this.pageID] = pageNode;
      this.document[`${this.pageID}-background`] = {
        kind: 'rect',
        page: this.pageID,
        order: 0,
        name: 'Page background',
        isPageBackground: true,
        locked: true,
        x: 0,
        y: 0,
        width: pageNode.width,
        height: pageNode.height,
        fill: '#FFFFFF',
      };
      this.report.page();
      const style = cascade(ownStyle(root, 'svg', this.rules), new Map());
      this.effects(root, style, this.title);
      this.children(root, ctm, style, '', 1, 0, new Set());
      return { document: this.document, report: this.report.json() };
    }

    children(element, ctm, style, parent, opacity, uses, using) {
      const made = [];
      for (const child of element.children) {
        if (typeof child === 'string') continue;
        const id = this.element(child, ctm, style, parent, opacity, uses, using);
        if (id) made.push(id);
      }
      return made;
    }

    // Effects the page cannot hold are reported by the layer they were on.
    effects(element, style, name) {
      if (style.has('clip-path') && style.get('clip-path') !== 'none')
        this.report.loss('clip-path', 'A clipping path was left out.', name);
      if (style.has('mask') && style.get('mask') !== 'none') this.report.loss('mask', 'A mask was left out.', name);
      if (style.has('filter') && style.get('filter') !== 'none')
        this.report.loss('filter', 'A filter effect was left out.', name);
      const blend = style.get('mix-blend-mode');
      if (blend && blend !== 'normal') this.report.loss('blend-mode', 'A blend mode was left out.', name);
    }

    element(element, ctm, inherited, parent, opacity, uses, using) {
      const tag = tagOf(element);
      if (tag === null) return null;
      const own = ownStyle(element, tag, this.rules);
      const style = cascade(own, inherited);
      if (style.get('display') === 'none') return null;
      const name = this.nameOf(element, tag);
      const local = multiply(ctm, parseTransform(attribute(element, 'transform')));
      const alpha = opacity * clamp01(parseFloat(style.get('opacity') ?? '1'), 1);
      switch (tag) {
        case 'g':
        case 'a':
        case 'switch':
          this.effects(element, style, name);
          return this.group(element, local, style, parent, alpha, uses, using, name);
        case 'svg': {
          this.effects(element, style, name);
          const x = length(attribute(element, 'x'), this.viewport.width);
          const y = length(attribute(element, 'y'), this.viewport.height);
          const w = length(attribute(element, 'width'), this.viewport.width, 16, this.viewport.width);
          const h = length(attribute(element, 'height'), this.viewport.height, 16, this.viewport.height);
          const view = numbers(attribute(element, 'viewBox'));
          let m = multiply(ctm, [1, 0, 0, 1, x, y]);
          if (view.length === 4 && view[2] > 0 && view[3] > 0)
            m = multiply(m, viewBoxMatrix(view, w, h, attribute(element, 'preserveAspectRatio')));
          return this.group(element, m, style, parent, alpha, uses, using, name);
        }
        case 'use':
          return this.use(element, local, style, parent, alpha, uses, using, name);
        case 'rect':
        case 'circle':
        case 'ellipse':
        case 'line':
        case 'polyline':
        case 'polygon':
        case 'path':
          this.effects(element, style, name);
          return this.shape(element, tag, local, style, parent, alpha, name);
        case 'text':
          this.effects(element, style, name);
          return this.text(element, local, style, parent, alpha, name);
        case 'image':
          this.effects(element, style, name);
          return this.image(element, local, style, parent, alpha, name);
        case 'defs':
        case 'title':
        case 'desc':
        case 'metadata':
        case 'style':
        case 'linearGradient':
        case 'radialGradient':
        case 'symbol':
        case 'clipPath':
        case 'mask':
        case 'marker':
        case 'pattern':
        case 'filter':
        case 'script':
          return null;
        default:
          this.report.loss('element', `The ${tag.slice(0, 40)} element was left out.`, name);
          return null;
      }
    }

    group(element, ctm, style, parent, opacity, uses, using, name) {
      const id = this.newID();
      const order = this.order++;
      const members = this.children(element, ctm, style, id, opacity, uses, using);
      if (!members.length) return null;
      let box = null;
      for (const member of members) box = union(box, this.document[member]);
      this.document[id] = {
        kind: 'rect',
        name,
        page: this.pageID,
        x: box.x,
        y: box.y,
        width: Math.max(box.width, 1),
        height: Math.max(box.height, 1),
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
      this.report.object();
      return id;
    }

    use(element, ctm, style, parent, opacity, uses, using, name) {
      const reference = href(element);
      const target = reference && reference.startsWith('#') ? this.ids.get(reference.slice(1)) : undefined;
      if (!target) {
        this.report.loss('use', 'A reference to an element outside the file was left out.', String(reference || name));
        return null;
      }
      if (uses >= MAX_USE_DEPTH || using.has(target)) {
        this.report.loss('use', 'A reference that refers back to itself was left out.', name);
        return null;
      }
      const x = length(attribute(element, 'x'), this.viewport.width);
      const y = length(attribute(element, 'y'), this.viewport.height);
      const m = multiply(ctm, [1, 0, 0, 1, x, y]);
      const inner = new Set(using).add(target);
      if (tagOf(target) === 'symbol') {
        const view = numbers(attribute(target, 'viewBox'));
        let sm = m;
        if (view.length === 4 && view[2] > 0 && view[3] > 0) {
          const w = length(attribute(element, 'width'), this.viewport.width, 16, view[2]);
          const h = length(attribute(element, 'height'), this.viewport.height, 16, view[3]);
          sm = multiply(m, viewBoxMatrix(view, w, h, attribute(target, 'preserveAspectRatio')));
        }
        const symbolStyle = cascade(ownStyle(target, 'symbol', this.rules), style);
        return this.group(target, sm, symbolStyle, parent, opacity, uses + 1, inner, name);
      }
      return this.element(target, m, style, parent, opacity, uses + 1, inner);
    }

    paint(node, style, box, toLocal, ctm, name) {
      const current = style.get('color');
      const fill = style.get('fill') ?? 'black';
      const stroke = style.get('stroke') ?? 'none';
      let alpha = 1;
      const fillOpacity = clamp01(parseFloat(style.get('fill-opacity') ?? '1'), 1);
      const strokeOpacity = clamp01(parseFloat(style.get('stroke-opacity') ?? '1'), 1);
      const paintOf = (value, kind) => {
        const id = referenceID(value);
        if (id) {
          const target = this.ids.get(id);
          const tag = target && tagOf(target);
          if (tag === 'linearGradient' || tag === 'radialGradient') return { gradient: target };
          if (tag === 'pattern') this.report.loss('pattern', 'A pattern fill was left out.', name);
          const fallback = value.replace(/^\s*url\([^)]*\)\s*/, '');
          return fallback ? paintOf(fallback, kind) : null;
        }
        if (value === 'none') return null;
        return colour(value, current);
      };
      const fillPaint = paintOf(fill, 'fill');
      const strokePaint = paintOf(stroke, 'stroke');
      const strokeWidth = length(style.get('stroke-width') ?? '1', this.viewport.width, 16, 1) * scaleOf(ctm);
      if (fillPaint && fillPaint.gradient) {
        const stops = this.stops(fillPaint.gradient);
        if (stops.length >= 2) {
          Object.assign(node, gradientKeys(this, fillPaint.gradient, box, toLocal, node), {
            gradientStops: JSON.stringify(stops),
            fill: stops[0].color,
            fillEnabled: true,
          });
          alpha = fillOpacity;
        } else if (stops.length === 1) {
          node.fill = stops[0].color;
          node.fillEnabled = true;
          alpha = fillOpacity * stops[0].opacity;
        } else node.fillEnabled = false;
      } else if (fillPaint) {
        node.fill = fillPaint.hex;
        node.fillEnabled = fillPaint.alpha > 0;
        alpha = fillOpacity * fillPaint.alpha;
      } else {
        node.fill = '#000000';
        node.fillEnabled = false;
      }
      if (strokePaint && strokeWidth > 0) {
        if (strokePaint.gradient) {
          const stops = this.stops(strokePaint.gradient);
          this.report.loss('stroke-gradient', 'A gradient on a stroke became its first colour.', name);
          node.stroke = stops.length ? stops[0].color : '#000000';
        } else node.stroke = strokePaint.hex;
        const strokeAlpha = strokeOpacity * (strokePaint.alpha ?? 1);
        if (!node.fillEnabled) alpha = strokeAlpha;
        else if (Math.abs(strokeAlpha - alpha) > 0.01)
          this.report.loss('opacity', 'The fill and stroke opacities were made one.', name);
        node.strokeWidth = strokeWidth;
        node.strokeAlignment = 'center';
        const cap = style.get('stroke-linecap');
        if (cap === 'round' || cap === 'square') node.strokeCap = cap;
        const join = style.get('stroke-linejoin');
        if (join === 'round' || join === 'bevel') node.strokeJoin = join;
        const miter = parseFloat(style.get('stroke-miterlimit'));
        if (miter >= 1) node.strokeMiterLimit = miter;
        const dashes = style.get('stroke-dasharray');
        if (dashes && dashes !== 'none') {
          const scale = scaleOf(ctm);
          let lengths = dashes
            .split(/[\s,]+/)
            .filter(Boolean)
            .map((d) => length(d, this.viewport.width, 16, NaN) * scale);
          if (lengths.length && lengths.every((v) => Number.isFinite(v) && v >= 0) && lengths.some((v) => v > 0)) {
            if (lengths.length % 2) lengths = lengths.concat(lengths);
            node.strokeStyle = 'custom';
            node.strokeDashPattern = lengths.slice(0, 32).map(num).join(', ');
            const offset = length(style.get('stroke-dashoffset') ?? '0', this.viewport.width) * scale;
            if (offset) node.strokeDashOffset = offset;
          }
        }
      } else node.strokeWidth = 0;
      return alpha;
    }

    // The stops of a gradient, its own or those of the gradients it refers to.
    stops(gradient) {
      let source = gradient;
      for (let hops = 0; hops < 16 && source; hops++) {
        const stops = source.children.filter((c) => typeof c !== 'string' && tagOf(c) === 'stop');
        if (stops.length) {
          const out = [];
          let last = 0;
          for (const stop of stops.slice(0, MAX_STOPS)) {
            const style = cascade(ownStyle(stop, 'stop', this.rules), new Map());
            const text = attribute(stop, 'offset') ?? '0';
            let offset = parseFloat(text);
            if (!Number.isFinite(offset)) offset = 0;
            if (/%\s*$/.test(text)) offset /= 100;
            offset = Math.max(last, clamp01(offset, 0));
            last = offset;
            const c = colour(style.get('stop-color') ?? 'black', style.get('color')) ?? { hex: '#000000', alpha: 1 };
            const opacity = clamp01(parseFloat(style.get('stop-opacity') ?? '1'), 1) * c.alpha;
            out.push({ id: `stop-${out.length + 1}`, position: offset, color: c.hex, opacity });
          }
          return out;
        }
        const next = href(source);
        source = next && next.startsWith('#') ? this.ids.get(next.slice(1)) : null;
      }
      return [];
    }

    // A gradient's attribute, its own or inherited through its references.
    gradientAttribute(gradient, key) {
      let source = gradient;
      for (let hops = 0; hops < 16 && source; hops++) {
        const value = attribute(source, key);
        if (value !== undefined) return value;
        const next = href(source);
        source = next && next.startsWith('#') ? this.ids.get(next.slice(1)) : null;
      }
      return undefined;
    }

    place(node, parent, opacity, style) {
      node.page = this.pageID;
      node.order = this.order++;
      node.parentFrame = parent;
      node.opacity = clamp01(opacity, 1);
      if (style.get('visibility') === 'hidden' || style.get('visibility') === 'collapse') node.hidden = true;
      const id = this.newID();
      this.document[id] = node;
      this.report.object();
      return id;
    }

    shape(element, tag, ctm, style, parent, opacity, name) {
      const vw = this.viewport.width;
      const vh = this.viewport.height;
      const diagonal = Math.hypot(vw, vh) / Math.SQRT2;
      const get = (key, reference) => length(attribute(element, key), reference, 16, 0);
      const d = decompose(ctm);
      let segments = null;
      let box = null; // the element's own box, before its transform
      let kind = null;
      let radius = 0;
      if (tag === 'rect') {
        const x = get('x', vw);
        const y = get('y', vh);
        const w = get('width', vw);
        const h = get('height', vh);
        if (!(w > 0 && h > 0)) return null;
        box = { x, y, width: w, height: h };
        let rx = attribute(element, 'rx') === undefined ? NaN : get('rx', vw);
        let ry = attribute(element, 'ry') === undefined ? NaN : get('ry', vh);
        if (Number.isNaN(rx)) rx = Number.isNaN(ry) ? 0 : ry;
        if (Number.isNaN(ry)) ry = rx;
        rx = Math.min(Math.max(rx, 0), w / 2);
        ry = Math.min(Math.max(ry, 0), h / 2);
        if (!d.sheared && Math.abs(rx * d.sx - ry * d.sy) < 1e-6 * Math.max(1, rx * d.sx)) {
          kind = 'rect';
          radius = rx * d.sx;
        } else segments = rectSegments(x, y, w, h, rx, ry);
      } else if (tag === 'circle' || tag === 'ellipse') {
        const cx = get('cx', vw);
        const cy = get('cy', vh);
        let rx = tag === 'circle' ? get('r', diagonal) : get('rx', vw);
        let ry = tag === 'circle' ? rx : get('ry', vh);
        if (tag === 'ellipse') {
          if (attribute(element, 'rx') === undefined || attribute(element, 'rx') === 'auto') rx = ry;
          if (attribute(element, 'ry') === undefined || attribute(element, 'ry') === 'auto') ry = rx;
        }
        if (!(rx > 0 && ry > 0)) return null;
        box = { x: cx - rx, y: cy - ry, width: 2 * rx, height: 2 * ry };
        if (!d.sheared) kind = 'ellipse';
        else segments = ellipseSegments(cx, cy, rx, ry);
      } else if (tag === 'line') {
        segments = [
          ['M', get('x1', vw), get('y1', vh)],
          ['L', get('x2', vw), get('y2', vh)],
        ];
      } else if (tag === 'polyline' || tag === 'polygon') {
        const v = numbers(attribute(element, 'points'));
        if (v.length < 4) return null;
        segments = [['M', v[0], v[1]]];
        for (let i = 2; i + 1 < v.length; i += 2) segments.push(['L', v[i], v[i + 1]]);
        if (tag === 'polygon') segments.push(['Z']);
      } else {
        segments = parsePath(attribute(element, 'd') || '');
        if (segments.length < 2) return null;
      }
      if (segments) box = box ?? segmentBounds(segments);
      if (!box) return null;
      const node = { name };
      let toLocal;
      if (kind) {
        const [cx, cy] = apply(ctm, box.x + box.width / 2, box.y + box.height / 2);
        const w = box.width * d.sx;
        const h = box.height * d.sy;
        Object.assign(node, {
          kind,
          x: cx - w / 2,
          y: cy - h / 2,
          width: w,
          height: h,
          rotation: normalAngle(d.angle),
        });
        if (kind === 'rect') node.radius = radius;
        toLocal = (px, py) => localPoint(node, px, py);
      } else {
        const placed = transformSegments(segments, ctm);
        const bounds = segmentBounds(placed);
        const data = pathText(placed, bounds.x, bounds.y);
        if (data.length > MAX_PATH_BYTES || placed.reduce((n, s) => n + s.length, 0) > MAX_PATH_TOKENS) {
          this.report.loss('path', 'A path too complex to edit was left out.', name);
          return null;
        }
        const w = Math.max(bounds.width, 1);
        const h = Math.max(bounds.height, 1);
        Object.assign(node, {
          kind: 'path',
          x: bounds.x,
          y: bounds.y,
          width: w,
          height: h,
          rotation: 0,
          pathWidth: w,
          pathHeight: h,
          path: data,
          fillRule: style.get('fill-rule') === 'evenodd' ? 'evenodd' : 'nonzero',
        });
        toLocal = (px, py) => [px - bounds.x, py - bounds.y];
      }
      const alpha = this.paint(node, style, box, (x, y) => toLocal(...apply(ctm, x, y)), ctm, name);
      if (tag === 'line' || tag === 'polyline') node.fillEnabled = node.fillEnabled && tag !== 'line';
      return this.place(node, parent, opacity * alpha, style);
    }

    text(element, ctm, style, parent, opacity, name) {
      const lines = [];
      let line = '';
      let first = null;
      let dy = null;
      let styled = false;
      const visit = (el, depth) => {
        for (const child of el.children) {
          if (typeof child === 'string') {
            line += child;
            continue;
          }
          const tag = tagOf(child);
          if (tag !== 'tspan' && tag !== 'a' && tag !== 'textPath') continue;
          if (tag === 'textPath') this.report.loss('text-path', 'Text on a path became plain text.', name);
          const moves = attribute(child, 'y') !== undefined || (parseFloat(attribute(child, 'dy')) || 0) !== 0;
          if (moves && line.trim() !== '') {
            lines.push(line);
            line = '';
            if (dy === null) {
              const step = length(attribute(child, 'dy'), this.viewport.height, 16, NaN);
              if (step > 0) dy = step;
            }
          }
          // A span that starts the text places it.
          if (first === null) first = lines.length === 0 && line.trim() === '' ? child : false;
          for (const key of ['font-weight', 'font-style', 'font-size', 'font-family', 'fill'])
            if (ownStyle(child, 'tspan', this.rules).has(key)) styled = true;
          if (depth < 8) visit(child, depth + 1);
        }
      };
      visit(element, 0);
      lines.push(line);
      const texts = lines.map((l) => l.replace(/\s+/g, ' ').trim()).filter((l, i, all) => l !== '' || all.length === 1);
      if (!texts.length || texts.every((t) => t === '')) return null;
      if (styled) this.report.loss('text-style', 'Mixed formatting inside a text became the text’s own.', name);
      const fontSize = length(style.get('font-size') ?? '16', 16, 16, 16);
      const placing = (key) => (first && attribute(first, key) !== undefined ? first : element);
      const xs = numbers(attribute(placing('x'), 'x'));
      const ys = numbers(attribute(placing('y'), 'y'));
      const x = (xs[0] ?? 0) + length(attribute(element, 'dx'), this.viewport.width);
      const y = (ys[0] ?? 0) + length(attribute(element, 'dy'), this.viewport.height);
      const d = decompose(ctm);
      const scale = scaleOf(ctm);
      const size = fontSize * scale;
      const leading = dy ? dy / fontSize : 1.2;
      const anchor = style.get('text-anchor');
      const align = anchor === 'middle' ? 'center' : anchor === 'end' ? 'right' : 'left';
      const longest = Math.max(...texts.map((t) => t.length));
      const w = Math.max(size, longest * size * 0.6 + size * 0.5);
      const h = size * (leading * (texts.length - 1) + 1.2);
      const [px, py] = apply(ctm, x, y);
      const dx = align === 'left' ? w / 2 : align === 'right' ? -w / 2 : 0;
      const down = -0.84 * size + h / 2;
      const a = (d.angle * Math.PI) / 180;
      const cx = px + Math.cos(a) * dx - Math.sin(a) * down;
      const cy = py + Math.sin(a) * dx + Math.cos(a) * down;
      const weightText = style.get('font-weight') ?? '400';
      const weight =
        weightText === 'bold' || weightText === 'bolder'
          ? 700
          : weightText === 'lighter'
            ? 300
            : parseFloat(weightText);
      const family = (style.get('font-family') ?? 'sans-serif')
        .split(',')[0]
        .trim()
        .replace(/^['"]|['"]$/g, '');
      const spacing = length(style.get('letter-spacing') ?? '0', 0, fontSize) * scale;
      const node = {
        kind: 'text',
        name: name === 'Text' ? texts.join(' ').slice(0, 60) : name,
        text: texts.join('\n'),
        x: cx - w / 2,
        y: cy - h / 2,
        width: w,
        height: h,
        rotation: normalAngle(d.angle),
        font: family || 'sans-serif',
        size,
        weight: Number.isFinite(weight) ? Math.max(100, Math.min(900, weight)) : 400,
        italic: style.get('font-style') === 'italic' || style.get('font-style') === 'oblique',
        align,
        spacing,
        leading,
      };
      if (d.sheared) this.report.loss('text-shape', 'A slanted or stretched text was set upright.', name);
      const box = { x, y: y - fontSize, width: w / scale, height: h / scale };
      const alpha = this.paint(node, style, box, (lx, ly) => localPoint(node, ...apply(ctm, lx, ly)), ctm, name);
      if (node.strokeWidth > 0) this.report.loss('text-stroke', 'The outline of a text was left out.', name);
      node.strokeWidth = 0;
      return this.place(node, parent, opacity * alpha, style);
    }

    image(element, ctm, style, parent, opacity, name) {
      const source = (href(element) || '').replace(/\s+/g, '');
      if (!/^data:image\/[a-z0-9.+-]+(;[^,]*)?,/i.test(source)) {
        this.report.loss(
          'linked-image',
          'A linked image was left out: only images held inside the file are read.',
          (href(element) || name).slice(0, 200),
        );
        return null;
      }
      const w = length(attribute(element, 'width'), this.viewport.width, 16, 0);
      const h = length(attribute(element, 'height'), this.viewport.height, 16, 0);
      if (!(w > 0 && h > 0)) return null;
      const x = length(attribute(element, 'x'), this.viewport.width);
      const y = length(attribute(element, 'y'), this.viewport.height);
      const d = decompose(ctm);
      if (d.sheared) this.report.loss('image-shape', 'A slanted image was set upright.', name);
      const [cx, cy] = apply(ctm, x + w / 2, y + h / 2);
      const width = w * d.sx;
      const height = h * d.sy;
      const aspect = attribute(element, 'preserveAspectRatio') || '';
      const node = {
        kind: 'image',
        name,
        src: source,
        x: cx - width / 2,
        y: cy - height / 2,
        width,
        height,
        rotation: normalAngle(d.angle),
        fit: /slice/.test(aspect) ? 'cover' : 'contain',
      };
      if (/^none/.test(aspect)) this.report.loss('image-aspect', 'A stretched image keeps its own proportions.', name);
      const comma = source.indexOf(',');
      if (/;base64$/i.test(source.slice(0, comma))) {
        try {
          const head = InterchangeCodecs.decodeBase64(source.slice(comma + 1, comma + 1 + 44));
          const size = InterchangeCodecs.pngSize(head);
          if (size) Object.assign(node, { naturalWidth: size.width, naturalHeight: size.height });
        } catch (error) {
          // The renderer judges the picture itself.
        }
      }
      return this.place(node, parent, opacity, style);
    }
  }

  function clamp01(v, fallback) {
    return Number.isFinite(v) ? Math.max(0, Math.min(1, v)) : fallback;
  }

  function normalAngle(a) {
    const r = Math.round(a * 1e6) / 1e6;
    return Object.is(r, -0) ? 0 : r;
  }

  // A page point in the node's unrotated box (as the gradient keys measure it).
  function localPoint(node, px, py) {
    const t = ((node.rotation || 0) * Math.PI) / 180;
    const dx = px - node.x - node.width / 2;
    const dy = py - node.y - node.height / 2;
    return [
      node.width / 2 + Math.cos(t) * dx + Math.sin(t) * dy,
      node.height / 2 - Math.sin(t) * dx + Math.cos(t) * dy,
    ];
  }

  // The page box around a node's rotated corners, joined with `box` (none to start).
  function union(box, node) {
    const corners = [
      [0, 0],
      [node.width, 0],
      [0, node.height],
      [node.width, node.height],
    ];
    const t = ((node.rotation || 0) * Math.PI) / 180;
    let out = box;
    for (const [lx, ly] of corners) {
      const dx = lx - node.width / 2;
      const dy = ly - node.height / 2;
      const x = node.x + node.width / 2 + Math.cos(t) * dx - Math.sin(t) * dy;
      const y = node.y + node.height / 2 + Math.sin(t) * dx + Math.cos(t) * dy;
      if (!out) out = { x, y, width: 0, height: 0 };
      else {
        const x0 = Math.min(out.x, x);
        const y0 = Math.min(out.y, y);
        out = {
          x: x0,
          y: y0,
          width: Math.max(out.x + out.width, x) - x0,
          height: Math.max(out.y + out.height, y) - y0,
        };
      }
    }
    return out;
  }

  function viewBoxMatrix(view, width, height, aspect) {
    const [vx, vy, vw, vh] = view;
    const parts = String(aspect || 'xMidYMid meet')
      .trim()
      .split(/\s+/);
    const align = parts[0] === 'defer' ? parts[1] || 'xMidYMid' : parts[0];
    const slice = parts.includes('slice');
    let sx = width / vw;
    let sy = height / vh;
    if (align !== 'none') {
      sx = sy = slice ? Math.max(sx, sy) : Math.min(sx, sy);
    }
    let tx = -vx * sx;
    let ty = -vy * sy;
    if (align !== 'none') {
      const fx = /xMid/.test(align) ? 0.5 : /xMax/.test(align) ? 1 : 0;
      const fy = /YMid/.test(align) ? 0.5 : /YMax/.test(align) ? 1 : 0;
      tx += (width - vw * sx) * fx;
      ty += (height - vh * sy) * fy;
    }
    return [sx, 0, 0, sy, tx, ty];
  }

  const KAPPA = 0.5522847498307936;

  function rectSegments(x, y, w, h, rx, ry) {
    if (!(rx > 0 && ry > 0)) return [['M', x, y], ['L', x + w, y], ['L', x + w, y + h], ['L', x, y + h], ['Z']];
    const kx = rx * KAPPA;
    const ky = ry * KAPPA;
    return [
      ['M', x + rx, y],
      ['L', x + w - rx, y],
      ['C', x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry],
      ['L', x + w, y + h - ry],
      ['C', x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h],
      ['L', x + rx, y + h],
      ['C', x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry],
      ['L', x, y + ry],
      ['C', x, y + ry - ky, x + rx - kx, y, x + rx, y],
      ['Z'],
    ];
  }

  function ellipseSegments(cx, cy, rx, ry) {
    const kx = rx * KAPPA;
    const ky = ry * KAPPA;
    return [
      ['M', cx, cy - ry],
      ['C', cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy],
      ['C', cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry],
      ['C', cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy],
      ['C', cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry],
      ['Z'],
    ];
  }

  // The gradient keys of a node from an SVG gradient: the gradient's points in the
  // element's space (its box for objectBoundingBox units), mapped into the node's box.
  function gradientKeys(importer, gradient, box, toLocal, node) {
    const get = (key, fallback) => importer.gradientAttribute(gradient, key) ?? fallback;
    const userSpace = get('gradientUnits', 'objectBoundingBox') === 'userSpaceOnUse';
    const g = parseTransform(get('gradientTransform', ''));
    const W = Math.max(node.width, 1);
    const H = Math.max(node.height, 1);
    const toElement = (x, y) => {
      const [gx, gy] = apply(g, x, y);
      return userSpace ? [gx, gy] : [box.x + gx * box.width, box.y + gy * box.height];
    };
    const fraction = (text, fallback) => {
      if (text === undefined) return fallback;
      const v = parseFloat(text);
      if (!Number.isFinite(v)) return fallback;
      if (/%\s*$/.test(text)) return v / 100;
      return userSpace ? v : v;
    };
    if (importer.ids && tagOf(gradient) === 'radialGradient') {
      const cx = fraction(get('cx'), userSpace ? 0 : 0.5);
      const cy = fraction(get('cy'), userSpace ? 0 : 0.5);
      const r = fraction(get('r'), 0.5);
      const [ex, ey] = toElement(cx, cy);
      const [ox, oy] = toElement(cx + r, cy);
      const [qx, qy] = toElement(cx, cy + r);
      const [lx, ly] = toLocal(ex, ey);
      const [rx1, ry1] = toLocal(ox, oy);
      const [rx2, ry2] = toLocal(qx, qy);
      const radius = (Math.hypot(rx1 - lx, ry1 - ly) + Math.hypot(rx2 - lx, ry2 - ly)) / 2;
      return {
        gradientType: 'radial',
        gradientCenterX: lx / W,
        gradientCenterY: ly / H,
        gradientScale: Math.max((2 * radius) / Math.max(W, H), 0.001),
        gradientAngle: 0,
      };
    }
    const x1 = fraction(get('x1'), 0);
    const y1 = fraction(get('y1'), 0);
    const x2 = fraction(get('x2'), userSpace ? 0 : 1);
    const y2 = fraction(get('y2'), 0);
    const [ax, ay] = toLocal(...toElement(x1, y1));
    const [bx, by] = toLocal(...toElement(x2, y2));
    const dx = bx - ax;
    const dy = by - ay;
    const angle = Math.atan2(dy, dx);
    const extent = Math.abs(Math.cos(angle)) * W + Math.abs(Math.sin(angle)) * H;
    return {
      gradientType: 'linear',
      gradientAngle: normalAngle((angle * 180) / Math.PI),
      gradientCenterX: (ax + bx) / 2 / W,
      gradientCenterY: (ay + by) / 2 / H,
      gradientScale: Math.max(Math.hypot(dx, dy) / Math.max(extent, 1e-9), 0.001),
    };
  }

  function importSVG(bytes, name) {
    const text = InterchangeCodecs.fileText(bytes, 'This SVG file is not valid UTF-8 text.');
    const root = InterchangeCodecs.parseXML(text);
    if (tagOf(root) !== 'svg') refuse('This file is not an SVG image.');
    return new Importer(root, name).run();
  }

  // ---- Export ------------------------------------------------------------------

  const X = () => InterchangeCodecs;

  function numberOf(node, key, fallback) {
    const v = node[key];
    return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
  }

  function textOf(node, key, fallback = '') {
    return typeof node[key] === 'string' ? node[key] : fallback;
  }

  function safeColour(value, fallback) {
    return typeof value === 'string' && /^#[0-9A-Fa-f]{6}$/.test(value) ? value.toUpperCase() : fallback;
  }

  const EFFECTS = [
    ['shadowOpacity', 0, 'shadow'],
    ['blur', 0, 'blur'],
    ['exposure', 0, 'exposure'],
    ['brightness', 0, 'brightness'],
    ['temperature', 0, 'temperature'],
    ['tint', 0, 'tint'],
    ['contrast', 1, 'contrast'],
    ['saturation', 1, 'saturation'],
    ['vignette', 0, 'vignette'],
    ['pixelate', 0, 'pixelation'],
    ['sepia', 0, 'sepia'],
    ['posterize', 0, 'posterisation'],
    ['psdSatin', 0, 'satin'],
  ];

  // What a drawing format without effects, masks or blend modes leaves out of a node.
  function drawingLosses(node, name, report) {
    if (node.effectsEnabled !== false)
      for (const [key, neutral, what] of EFFECTS)
        if (numberOf(node, key, neutral) !== neutral) report.loss('effect', `The ${what} effect was left out.`, name);
    if (textOf(node, 'maskID') || textOf(node, 'maskSrc') || textOf(node, 'maskType', 'none') !== 'none')
      report.loss('mask', 'A mask was left out.', name);
    const blend = textOf(node, 'blendMode', 'normal');
    if (blend !== 'normal') report.loss('blend-mode', `The blend mode “${blend.slice(0, 40)}” was left out.`, name);
    if (node.extrudeEnabled === true) report.loss('effect', 'The extrusion was left out.', name);
  }

  class Exporter {
    constructor(document, pageID) {
      this.document = document;
      this.pageID = pageID;
      this.report = X().report('SVG', 'export');
      this.defs = [];
      this.children = new Map();
    }

    nameOf(id, node) {
      return textOf(node, 'name') || id;
    }

    live(node) {
      return node && typeof node === 'object' && node.deleted !== true;
    }

    run() {
      const page = this.document[this.pageID];
      if (!this.live(page) || page.kind !== 'page') refuse('The page to export is missing.');
      const pw = numberOf(page, 'width', 0);
      const ph = numberOf(page, 'height', 0);
      if (!(pw > 0 && ph > 0)) refuse('The page to export has no size.');
      const perMM = numberOf(page, 'unitsPerMM', UNITS_PER_MM) > 0 ? numberOf(page, 'unitsPerMM', UNITS_PER_MM) : 2;
      const ids = Object.keys(this.document).filter((id) => {
        const node = this.document[id];
        return this.live(node) && node.page === this.pageID;
      });
      const known = new Set(ids);
      for (const id of ids) {
        const parent = textOf(this.document[id], 'parentFrame');
        const key = known.has(parent) && parent !== id ? parent : '';
        if (!this.children.has(key)) this.children.set(key, []);
        this.children.get(key).push(id);
      }
      this.report.page();
      const background = `<rect width="${num(pw)}" height="${num(ph)}" fill="${page.fillEnabled === false ? 'none' : safeColour(page.fill, '#FFFFFF')}"/>`;
      const body = this.members('', new Set());
      const svg =
        '<?xml version="1.0" encoding="UTF-8"?>\n' +
        X().xmlElement(
          'svg',
          [
            ['xmlns', 'http://www.w3.org/2000/svg'],
            ['xmlns:xlink', 'http://www.w3.org/1999/xlink'],
            ['version', '1.1'],
            ['width', num(pw / perMM) + 'mm'],
            ['height', num(ph / perMM) + 'mm'],
            ['viewBox', `0 0 ${num(pw)} ${num(ph)}`],
          ],
          [
            X().xmlElement('title', [], X().escapeText(textOf(page, 'name', 'Page'))),
            ...(this.defs.length ? [X().xmlElement('defs', [], this.defs)] : []),
            background,
            body,
          ],
        ) +
        '\n';
      return {
        data: X().encodeBase64(X().encodeUTF8(svg)),
        extension: 'svg',
        report: this.report.json(),
      };
    }

    sorted(ids) {
      return ids.slice().sort((a, b) => {
        const oa = numberOf(this.document[a], 'order', 0);
        const ob = numberOf(this.document[b], 'order', 0);
        return oa - ob || (a < b ? -1 : a > b ? 1 : 0);
      });
    }

    members(parent, visiting) {
      const out = [];
      for (const id of this.sorted(this.children.get(parent) || [])) {
        if (visiting.has(id) || visiting.size > 256) continue;
        const markup = this.node(id, this.document[id], visiting);
        if (markup) out.push(markup);
      }
      return out.join('');
    }

    node(id, node, visiting) {
      const name = this.nameOf(id, node);
      if (node.isPageBackground === true) return '';
      this.lossesOf(node, name);
      const attributes = [
        ['id', id],
        ['aria-label', textOf(node, 'name') || null],
      ];
      const opacity = numberOf(node, 'opacity', 1);
      if (opacity < 1) attributes.push(['opacity', num(Math.max(0, opacity))]);
      if (node.hidden === true) attributes.push(['display', 'none']);
      const inner = new Set(visiting).add(id);
      if (node.isFrame === true || node.isGroup === true) {
        this.report.object();
        const own = node.isGroup === true ? '' : this.shape(id + '-frame', node, name);
        let members = this.members(id, inner);
        if (node.clipContents === true && node.isGroup !== true) {
          const clip = `clip-${id}`;
          this.defs.push(X().xmlElement('clipPath', [['id', clip]], this.outline(node)));
          members = X().xmlElement('g', [['clip-path', `url(#${clip})`]], members);
        }
        return X().xmlElement('g', attributes, own + members);
      }
      const kind = node.kind;
      let element = '';
      if (kind === 'rect' || kind === 'ellipse' || kind === 'path') element = this.shape(id, node, name);
      else if (kind === 'text') element = this.text(id, node, name);
      else if (kind === 'image') element = this.image(node, name);
      else {
        if (kind !== 'page' && kind !== 'project')
          this.report.loss('layer', 'A layer of a kind SVG cannot hold was left out.', name);
        return '';
      }
      if (!element) return '';
      this.report.object();
      // One element for the layer, carrying its identity, so that it reads back as itself.
      const own = attributes
        .filter(([, v]) => v !== null && v !== undefined)
        .map(([k, v]) => ` ${k}="${X().escapeAttribute(v)}"`)
        .join('');
      return element.replace(/^<([A-Za-z]+)/, (start) => start + own);
    }

    lossesOf(node, name) {
      drawingLosses(node, name, this.report);
      if (node.isMask === true) this.report.loss('mask', 'A mask shape was drawn as a shape.', name);
    }

    placement(node) {
      const r = numberOf(node, 'rotation', 0);
      if (!r) return null;
      const cx = numberOf(node, 'x', 0) + numberOf(node, 'width', 0) / 2;
      const cy = numberOf(node, 'y', 0) + numberOf(node, 'height', 0) / 2;
      return `rotate(${num(r)} ${num(cx)} ${num(cy)})`;
    }

    // The node's outline element without paint: a rectangle (its box inset by `inset`),
    // an ellipse or a path in page coordinates.
    outline(node, inset = 0) {
      const x = numberOf(node, 'x', 0);
      const y = numberOf(node, 'y', 0);
      const w = Math.max(numberOf(node, 'width', 0), 0);
      const h = Math.max(numberOf(node, 'height', 0), 0);
      const transform = ['transform', this.placement(node)];
      if (node.kind === 'ellipse')
        return X().xmlElement('ellipse', [
          ['cx', num(x + w / 2)],
          ['cy', num(y + h / 2)],
          ['rx', num(Math.max(w / 2 - inset, 0))],
          ['ry', num(Math.max(h / 2 - inset, 0))],
          transform,
        ]);
      if (node.kind === 'path' && typeof node.path === 'string' && node.path !== '') {
        const segments = parsePath(node.path);
        const sx = w / Math.max(numberOf(node, 'pathWidth', w), 1);
        const sy = h / Math.max(numberOf(node, 'pathHeight', h), 1);
        const placed = transformSegments(segments, [sx, 0, 0, sy, x, y]);
        return X().xmlElement('path', [['d', pathText(placed)], transform]);
      }
      const radius = Math.max(Math.min(numberOf(node, 'radius', 0), w / 2, h / 2) - inset, 0);
      return X().xmlElement('rect', [
        ['x', num(x + inset)],
        ['y', num(y + inset)],
        ['width', num(Math.max(w - 2 * inset, 0))],
        ['height', num(Math.max(h - 2 * inset, 0))],
        ['rx', radius > 0 ? num(radius) : null],
        transform,
      ]);
    }

    gradient(id, node) {
      const type = textOf(node, 'gradientType', 'none');
      if (type !== 'linear' && type !== 'radial') return null;
      let stops;
      try {
        stops = JSON.parse(textOf(node, 'gradientStops', ''));
      } catch (error) {
        stops = null;
      }
      if (!Array.isArray(stops) || stops.length < 2)
        stops = [
          { position: 0, color: textOf(node, 'gradientStart', textOf(node, 'fill', '#203B30')), opacity: 1 },
          { position: 1, color: textOf(node, 'gradientEnd', '#E6EDB5'), opacity: 1 },
        ];
      const x = numberOf(node, 'x', 0);
      const y = numberOf(node, 'y', 0);
      const w = Math.max(numberOf(node, 'width', 0), 1);
      const h = Math.max(numberOf(node, 'height', 0), 1);
      const cx = x + w * numberOf(node, 'gradientCenterX', 0.5);
      const cy = y + h * numberOf(node, 'gradientCenterY', 0.5);
      const a = (numberOf(node, 'gradientAngle', 90) * Math.PI) / 180;
      const scale = Math.max(numberOf(node, 'gradientScale', 1), 0.001);
      const stopMarkup = stops
        .filter((s) => s && typeof s === 'object')
        .slice()
        .sort((p, q) => numberOf(p, 'position', 0) - numberOf(q, 'position', 0))
        .map((s) =>
          X().xmlElement('stop', [
            ['offset', num(clamp01(numberOf(s, 'position', 0), 0))],
            ['stop-color', safeColour(s.color, '#000000')],
            ['stop-opacity', numberOf(s, 'opacity', 1) < 1 ? num(clamp01(numberOf(s, 'opacity', 1), 1)) : null],
          ]),
        );
      const gid = `gradient-${id}`;
      const transform = ['gradientTransform', this.placement(node)];
      if (type === 'radial') {
        const r = 0.5 * Math.max(w, h) * scale;
        this.defs.push(
          X().xmlElement(
            'radialGradient',
            [
              ['id', gid],
              ['gradientUnits', 'userSpaceOnUse'],
              ['cx', num(cx)],
              ['cy', num(cy)],
              ['r', num(r)],
              transform,
            ],
            stopMarkup,
          ),
        );
      } else {
        const t = 0.5 * (Math.abs(Math.cos(a)) * w + Math.abs(Math.sin(a)) * h) * scale;
        this.defs.push(
          X().xmlElement(
            'linearGradient',
            [
              ['id', gid],
              ['gradientUnits', 'userSpaceOnUse'],
              ['x1', num(cx - t * Math.cos(a))],
              ['y1', num(cy - t * Math.sin(a))],
              ['x2', num(cx + t * Math.cos(a))],
              ['y2', num(cy + t * Math.sin(a))],
              transform,
            ],
            stopMarkup,
          ),
        );
      }
      return `url(#${gid})`;
    }

    shape(id, node, name) {
      const strokeWidth = Math.max(numberOf(node, 'strokeWidth', 0), 0);
      const isPath = node.kind === 'path';
      let alignment = textOf(node, 'strokeAlignment', isPath ? 'center' : 'inside');
      if (alignment !== 'inside' && alignment !== 'outside') alignment = 'center';
      // A rectangle's or an ellipse's inner or outer stroke is a centred one on an outline
      // moved by half its width (the fill, where the opaque stroke covers it, does not
      // show); a path's cannot be moved so.
      let inset = 0;
      if (strokeWidth > 0 && alignment !== 'center') {
        if (isPath) this.report.loss('stroke', 'A stroke inside or outside a path was centred on it.', name);
        else inset = alignment === 'inside' ? strokeWidth / 2 : -strokeWidth / 2;
      }
      const filled = node.fillEnabled !== false;
      const fill = filled ? this.gradient(id, node) || safeColour(node.fill, '#203B30') : 'none';
      const paint = [
        ['fill', fill],
        ['fill-rule', isPath ? (textOf(node, 'fillRule') === 'nonzero' ? 'nonzero' : 'evenodd') : null],
      ];
      if (strokeWidth > 0) {
        paint.push(['stroke', safeColour(node.stroke, '#203B30')], ['stroke-width', num(strokeWidth)]);
        const cap = textOf(node, 'strokeCap');
        if (cap === 'round' || cap === 'square') paint.push(['stroke-linecap', cap]);
        const join = textOf(node, 'strokeJoin');
        if (join === 'round' || join === 'bevel') paint.push(['stroke-linejoin', join]);
        const miter = numberOf(node, 'strokeMiterLimit', 10);
        if (miter !== 4) paint.push(['stroke-miterlimit', num(Math.max(miter, 1))]);
        const dashes = dashPattern(node, strokeWidth);
        if (dashes) {
          paint.push(['stroke-dasharray', dashes.map(num).join(' ')]);
          const offset = numberOf(node, 'strokeDashOffset', 0);
          if (offset) paint.push(['stroke-dashoffset', num(offset)]);
        }
      }
      const outline = this.outline(node, inset);
      // The painted outline: the same element with the paint attributes added.
      const paintText = paint
        .filter(([, v]) => v !== null && v !== undefined)
        .map(([k, v]) => ` ${k}="${X().escapeAttribute(v)}"`)
        .join('');
      return outline.replace(/\/>$/, paintText + '/>');
    }

    text(id, node, name) {
      const size = Math.max(numberOf(node, 'size', 32), 0.01);
      const leading = numberOf(node, 'leading', 1.2);
      const x = numberOf(node, 'x', 0);
      const y = numberOf(node, 'y', 0);
      const w = numberOf(node, 'width', 0);
      const align = textOf(node, 'align');
      const anchorX = x + (align === 'center' ? w / 2 : align === 'right' ? w : 0);
      const anchor = align === 'center' ? 'middle' : align === 'right' ? 'end' : 'start';
      if (textOf(node, 'textRuns'))
        this.report.loss('text-style', 'Mixed formatting inside a text became the text’s own.', name);
      const weight = Math.round(Math.max(100, Math.min(900, numberOf(node, 'weight', 400))) / 100) * 100;
      const lines = textOf(node, 'text').split('\n');
      const spans = lines.map((line, i) =>
        X().xmlElement(
          'tspan',
          [
            ['x', num(anchorX)],
            ['y', num(y + size * (i * leading + 0.84))],
          ],
          X().escapeText(line) || ' ',
        ),
      );
      const fill = node.fillEnabled === false ? 'none' : this.gradient(id, node) || safeColour(node.fill, '#203B30');
      const decorations = [];
      if (node.underline === true) decorations.push('underline');
      if (node.strikethrough === true) decorations.push('line-through');
      return X().xmlElement(
        'text',
        [
          ['font-family', textOf(node, 'font', 'Helvetica')],
          ['font-size', num(size)],
          ['font-weight', String(weight)],
          ['font-style', node.italic === true ? 'italic' : null],
          ['letter-spacing', numberOf(node, 'spacing', 0) ? num(numberOf(node, 'spacing', 0)) : null],
          ['text-anchor', anchor === 'start' ? null : anchor],
          ['text-decoration', decorations.length ? decorations.join(' ') : null],
          ['fill', fill],
          ['xml:space', 'preserve'],
          ['transform', this.placement(node)],
        ],
        spans,
      );
    }

    image(node, name) {
      const source = textOf(node, 'src');
      if (!/^data:image\//.test(source)) {
        this.report.loss('image', 'An image that is not held in the document was left out.', name);
        return '';
      }
      const x = numberOf(node, 'x', 0);
      const y = numberOf(node, 'y', 0);
      const w = numberOf(node, 'width', 0);
      const h = numberOf(node, 'height', 0);
      const cropped =
        numberOf(node, 'cropScale', 1) !== 1 ||
        numberOf(node, 'cropX', 50) !== 50 ||
        numberOf(node, 'cropY', 50) !== 50 ||
        numberOf(node, 'cropOffsetX', 0) !== 0 ||
        numberOf(node, 'cropOffsetY', 0) !== 0;
      if (cropped) this.report.loss('image-crop', 'An image’s crop was reset to its centre.', name);
      return X().xmlElement('image', [
        ['x', num(x)],
        ['y', num(y)],
        ['width', num(w)],
        ['height', num(h)],
        ['preserveAspectRatio', textOf(node, 'fit') === 'contain' ? 'xMidYMid meet' : 'xMidYMid slice'],
        ['href', source],
        ['xlink:href', source],
        ['transform', this.placement(node)],
      ]);
    }
  }

  // The dash lengths of a stroke as the canvas draws them, or null for a solid one.
  function dashPattern(node, width) {
    const style = textOf(node, 'strokeStyle') || (numberOf(node, 'strokeDash', 0) > 0 ? 'dashed' : 'solid');
    const u = Math.max(width, 1);
    const dash = numberOf(node, 'strokeDash', 0) > 0 ? numberOf(node, 'strokeDash', 0) : 3 * u;
    const gapValue = numberOf(node, 'strokeGap', 0);
    const gap = gapValue > 0 ? gapValue : numberOf(node, 'strokeDash', 0) > 0 ? dash : 2 * u;
    if (style === 'dashed') return [dash, gap];
    if (style === 'dotted') return [0.001, gap];
    if (style === 'dash-dot') return [dash, gap, 0.001, gap];
    if (style === 'dash-dot-dot') return [dash, gap, 0.001, gap, 0.001, gap];
    if (style === 'custom') {
      const lengths = numbers(textOf(node, 'strokeDashPattern'));
      if (lengths.length && lengths.every((v) => v >= 0) && lengths.some((v) => v > 0)) return lengths.slice(0, 32);
      return [dash, gap];
    }
    return null;
  }

  function exportSVG(document, pageID) {
    if (document === null || typeof document !== 'object' || Array.isArray(document))
      refuse('The document to export could not be read.');
    if (typeof pageID !== 'string' || pageID === '') refuse('The page to export is missing.');
    return new Exporter(document, pageID).run();
  }

  return { importSVG, exportSVG, parsePath, parseTransform, colour, length, drawingLosses, unionBox: union };
})();
