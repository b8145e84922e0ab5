// Path data and the editable anchors of vector nodes.
//
// Loaded after corners.js, in the document engine and in the application's private
// extrusion context alike, as a classic script with its module lines removed: every
// top-level name starts with "extrusion" or "vector" to stay apart from the engine's
// own, and nothing here needs more of the engine than corners.js.
//
// `vectorBridge(text)` answers the application's vector requests. Anchors, handles and
// points in requests and replies are page units (the node's path scaled to its box,
// turned about the box centre and placed at "x", "y"). What a node keeps beside its
// drawn "path":
//   "pointCorners": JSON text [{"closed", "nodes": [{"x", "y", "radius"?, "in"?, "out"?}]}],
//     the sharp anchors in path units and their corner radii; the rounded "path" is
//     rebuilt from it, and it counts only while that rebuild equals "path".
//   "shapeRecipe": JSON text {"innerRatio", "shape", "sides"}, the shape a drawing tool made.

import { extrusionCornerRadii, extrusionKappa } from './corners.js';

const extrusionPathToken = /[MLQCZ]|[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?/g;
const extrusionPathLimits = { bytes: 400000, tokens: 60000, coordinate: 100000 };
const extrusionCurveSteps = 8;

function extrusionIsCommand(token) {
  return token === 'M' || token === 'L' || token === 'Q' || token === 'C' || token === 'Z';
}

const vectorLimits = { coordinate: 100000, side: 20000 };
const vectorShapes = ['polygon', 'star', 'arrow'];
const vectorMessages = {
  request: 'The vector request could not be read.',
  operation: 'The shared engine does not know this vector operation.',
  outline: 'This layer has no editable outline.',
  pathData: 'The path data of this layer could not be read.',
  coordinates: 'Invalid path coordinates.',
  size: 'Path exceeds the document size limit.',
  complex: 'The vector path is empty or too complex.',
  shape: 'The shared engine does not know this shape.',
  point: 'The point to measure from could not be read.',
  edit: 'The shared engine does not know this path edit.',
  anchors: 'The anchors to edit are no longer part of this path.',
  offset: 'The new anchor position could not be read.',
  radius: 'The corner radius could not be read.',
  parameter: 'The place on the segment could not be read.',
  split: 'This anchor starts no segment to split.',
  extend: 'Only an end anchor of an open path can be extended.',
  break: 'Break the path at an anchor between two segments.',
  join: 'Select two end anchors of open paths to join them.',
  lastAnchors: 'A path keeps at least two anchors: delete the layer instead.',
};

// UTF-8 length, as the application's path reader counts its limit.
function extrusionByteLength(text) {
  // eslint-disable-next-line no-control-regex -- every character of ASCII
  if (/^[\x00-\x7f]*$/.test(text)) return text.length;
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const u = text.charCodeAt(i);
    if (u < 0x80) bytes += 1;
    else if (u < 0x800) bytes += 2;
    else if (u >= 0xd800 && u < 0xdc00 && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

const extrusionPowers = [
  1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20,
  1e21, 1e22,
];

// The tokens of plain ASCII path data in one pass: commands as their letters, numbers as
// values. Null for anything it leaves to the full reader, which then decides; both take
// exactly the same texts and read the same values.
function extrusionFastTokens(text) {
  const tokens = [];
  const n = text.length;
  let i = 0;
  let comma = false;
  while (i < n) {
    let c = text.charCodeAt(i);
    if (c === 32 || (c >= 9 && c <= 13)) {
      i++;
      continue;
    }
    if (c === 44) {
      comma = true;
      i++;
      continue;
    }
    comma = false;
    if (c === 77 || c === 76 || c === 81 || c === 67 || c === 90) {
      tokens.push(text[i]);
      i++;
      continue;
    }
    let negative = false;
    if (c === 43 || c === 45) {
      negative = c === 45;
      c = text.charCodeAt(++i);
    }
    let mantissa = 0;
    let digits = 0;
    let scale = 0;
    let any = false;
    while (c >= 48 && c <= 57) {
      if (mantissa !== 0 || c !== 48) {
        mantissa = mantissa * 10 + (c - 48);
        digits++;
      }
      any = true;
      c = text.charCodeAt(++i);
    }
    if (c === 46 && (any || (text.charCodeAt(i + 1) >= 48 && text.charCodeAt(i + 1) <= 57))) {
      c = text.charCodeAt(++i);
      while (c >= 48 && c <= 57) {
        if (mantissa !== 0 || c !== 48) {
          mantissa = mantissa * 10 + (c - 48);
          digits++;
        }
        scale--;
        any = true;
        c = text.charCodeAt(++i);
      }
    }
    if (!any) return null;
    if (c === 101 || c === 69) return null; // exponents go to the full reader
    // At most 15 digits and a small scale: one exact division, as a full conversion rounds.
    if (digits > 15 || scale < -22) return null;
    const value = mantissa === 0 ? 0 : mantissa / extrusionPowers[-scale];
    tokens.push(negative ? -value : value);
  }
  return comma || tokens.length > extrusionPathLimits.tokens ? null : tokens;
}

// The elements of path data, {c: "M" | "L" | "Q" | "C" | "Z", p: [[x, y], ...]}, or null
// for text that breaks the path grammar or its limits (the application's reader refuses
// exactly that text).
function extrusionPathElements(text) {
  if (typeof text !== 'string' || text.length === 0 || text.length > extrusionPathLimits.bytes) return null;
  if (extrusionByteLength(text) > extrusionPathLimits.bytes) return null;
  const fast = extrusionFastTokens(text);
  return fast !== null ? extrusionElementsOf(fast) : extrusionElementsOf(extrusionSlowTokens(text));
}

// The tokens of path data by the grammar's expression, numbers as their texts; null for
// text that breaks the grammar.
function extrusionSlowTokens(text) {
  const tokens = [];
  let previous = 0;
  extrusionPathToken.lastIndex = 0;
  for (let match = extrusionPathToken.exec(text); match !== null; match = extrusionPathToken.exec(text)) {
    const gap = match.index - previous;
    // Nearly every gap is one blank; others are checked whole.
    if (
      gap > 0 &&
      !(gap === 1 && text.charCodeAt(previous) === 32) &&
      !/^[\s,]*$/.test(text.slice(previous, match.index))
    )
      return null;
    tokens.push(match[0]);
    previous = match.index + match[0].length;
    if (tokens.length > extrusionPathLimits.tokens) return null;
  }
  if (!/^\s*$/.test(text.slice(previous))) return null;
  return tokens;
}

function extrusionElementsOf(tokens) {
  if (tokens === null || tokens[0] !== 'M') return null;
  const elements = [];
  let cursor = 0;
  const point = () => {
    if (cursor + 1 >= tokens.length) return null;
    const [tx, ty] = [tokens[cursor], tokens[cursor + 1]];
    if (typeof tx === 'string' && extrusionIsCommand(tx)) return null;
    if (typeof ty === 'string' && extrusionIsCommand(ty)) return null;
    const x = Number(tx);
    const y = Number(ty);
    cursor += 2;
    const limit = extrusionPathLimits.coordinate;
    if (!Number.isFinite(x) || !Number.isFinite(y) || Math.abs(x) > limit || Math.abs(y) > limit) return null;
    return [x, y];
  };
  const counts = { M: 1, L: 1, Q: 2, C: 3, Z: 0 };
  while (cursor < tokens.length) {
    const command = tokens[cursor++];
    const count = counts[command];
    if (count === undefined) return null; // a number where a command belongs
    const points = [];
    for (let i = 0; i < count; i++) {
      const p = point();
      if (p === null) return null;
      points.push(p);
    }
    elements.push({ c: command, p: points });
  }
  return elements;
}

// The subpaths of path data as {points: [[x, y], ...], closed}, curves flattened.
// Text that breaks the path grammar or its limits has no subpaths.
export function extrusionPathSubpaths(text) {
  const elements = extrusionPathElements(text);
  if (elements === null) return [];
  const subpaths = [];
  let current = null;
  let start = null;
  const last = () => current.points[current.points.length - 1];
  // A segment after a close continues from the start of the closed subpath.
  const ensure = () => {
    if (current === null) {
      current = { points: [start], closed: false };
      subpaths.push(current);
    }
  };
  for (const { c: command, p } of elements) {
    if (command === 'M') {
      start = p[0];
      current = { points: [p[0]], closed: false };
      subpaths.push(current);
    } else if (command === 'L') {
      ensure();
      current.points.push(p[0]);
    } else if (command === 'Q') {
      ensure();
      const [c, e] = p;
      const p0 = last();
      for (let i = 1; i <= extrusionCurveSteps; i++) {
        const t = i / extrusionCurveSteps;
        const u = 1 - t;
        current.points.push([
          u * u * p0[0] + 2 * u * t * c[0] + t * t * e[0],
          u * u * p0[1] + 2 * u * t * c[1] + t * t * e[1],
        ]);
      }
    } else if (command === 'C') {
      ensure();
      const [c1, c2, e] = p;
      const p0 = last();
      for (let i = 1; i <= extrusionCurveSteps; i++) {
        const t = i / extrusionCurveSteps;
        const u = 1 - t;
        const a = u * u * u;
        const b = 3 * u * u * t;
        const d = 3 * u * t * t;
        const f = t * t * t;
        current.points.push([
          a * p0[0] + b * c1[0] + d * c2[0] + f * e[0],
          a * p0[1] + b * c1[1] + d * c2[1] + f * e[1],
        ]);
      }
    } else if (current !== null) {
      current.closed = true;
      const first = current.points[0];
      const end = last();
      if (current.points.length > 1 && first[0] === end[0] && first[1] === end[1]) current.points.pop();
      current = null;
    }
  }
  return subpaths;
}

// ---------------------------------------------------------------------------------
// Anchors. Inside this file an anchor is {x, y, in?: [x, y], out?: [x, y], radius} and a
// subpath {nodes: [anchor, ...], closed}.

function vectorIsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function vectorNumber(object, key, fallback) {
  const value = object[key];
  if (typeof value === 'number') return value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  return fallback;
}

// The anchors of the last path texts read: a node is inspected, then measured and edited
// with the same path. Entries are shared, so nothing may change them.
const vectorPathCache = { texts: [], subpaths: [] };

function vectorSubpathsOfPath(text) {
  const cache = vectorPathCache;
  const hit = cache.texts.indexOf(text);
  if (hit >= 0) return cache.subpaths[hit];
  const subpaths = vectorReadPath(text);
  if (typeof text === 'string' && text.length > 4096) {
    cache.texts.unshift(text);
    cache.subpaths.unshift(subpaths);
    cache.texts.length = Math.min(cache.texts.length, 4);
    cache.subpaths.length = cache.texts.length;
  }
  return subpaths;
}

// The anchors of path data; null when the reader refuses it. Quadratic segments become
// the cubic handles that draw them exactly.
function vectorReadPath(text) {
  const elements = extrusionPathElements(text);
  if (elements === null) return null;
  const subpaths = [];
  let current = null;
  let start = null;
  const end = () => current.nodes[current.nodes.length - 1];
  const ensure = () => {
    if (current === null) {
      current = { nodes: [{ x: start[0], y: start[1], radius: 0 }], closed: false };
      subpaths.push(current);
    }
  };
  for (const { c, p } of elements) {
    if (c === 'M') {
      start = p[0];
      current = { nodes: [{ x: start[0], y: start[1], radius: 0 }], closed: false };
      subpaths.push(current);
    } else if (c === 'L') {
      ensure();
      current.nodes.push({ x: p[0][0], y: p[0][1], radius: 0 });
    } else if (c === 'Q') {
      ensure();
      const a = end();
      const [q, e] = p;
      a.out = [a.x + (2 / 3) * (q[0] - a.x), a.y + (2 / 3) * (q[1] - a.y)];
      current.nodes.push({
        x: e[0],
        y: e[1],
        in: [e[0] + (2 / 3) * (q[0] - e[0]), e[1] + (2 / 3) * (q[1] - e[1])],
        radius: 0,
      });
    } else if (c === 'C') {
      ensure();
      // A control point on its own anchor is no handle: writing leaves it there.
      const a = end();
      if (p[0][0] !== a.x || p[0][1] !== a.y) a.out = p[0];
      const b = { x: p[2][0], y: p[2][1], radius: 0 };
      if (p[1][0] !== b.x || p[1][1] !== b.y) b.in = p[1];
      current.nodes.push(b);
    } else if (current !== null) {
      current.closed = true;
      const nodes = current.nodes;
      const first = nodes[0];
      const last = nodes[nodes.length - 1];
      // A last segment back onto the start arrives at the first anchor.
      if (nodes.length > 1 && first.x === last.x && first.y === last.y) {
        nodes.pop();
        if (last.in) first.in = last.in;
        else delete first.in;
      }
      current = null;
    }
  }
  return subpaths;
}

// The node's frame, and its map from drawing coordinates (path units for paths, the box
// for other kinds) to page units.
function vectorFrame(node, kind) {
  const width = vectorNumber(node, 'width', 0);
  const height = vectorNumber(node, 'height', 0);
  let sx = 1;
  let sy = 1;
  if (kind === 'path') {
    sx = width / Math.max(vectorNumber(node, 'pathWidth', width), 1);
    sy = height / Math.max(vectorNumber(node, 'pathHeight', height), 1);
  }
  const angle = (vectorNumber(node, 'rotation', 0) * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const cx = vectorNumber(node, 'x', 0) + width / 2;
  const cy = vectorNumber(node, 'y', 0) + height / 2;
  const left = vectorNumber(node, 'x', 0);
  const top = vectorNumber(node, 'y', 0);
  // Unturned boxes map directly, so that coordinates keep their exact values.
  const map =
    angle === 0
      ? (x, y) => [left + x * sx, top + y * sy]
      : (x, y) => {
          const dx = x * sx - width / 2;
          const dy = y * sy - height / 2;
          return [cx + cos * dx - sin * dy, cy + sin * dx + cos * dy];
        };
  // The inverse, where the map keeps shapes (one scale on both axes): page points back
  // to drawing coordinates.
  let inverse = null;
  if (sx === sy && sx > 0) {
    inverse =
      angle === 0
        ? (x, y) => [(x - left) / sx, (y - top) / sy]
        : (x, y) => {
            const dx = x - cx;
            const dy = y - cy;
            return [(cos * dx + sin * dy + width / 2) / sx, (-sin * dx + cos * dy + height / 2) / sy];
          };
  }
  return { width, height, map, inverse, scale: Math.sqrt(Math.abs(sx * sy)) };
}

function vectorMapSubpaths(subpaths, frame) {
  const anchor = (a) => {
    const [x, y] = frame.map(a.x, a.y);
    const out = { x, y, radius: a.radius * frame.scale };
    if (a.in) out.in = frame.map(a.in[0], a.in[1]);
    if (a.out) out.out = frame.map(a.out[0], a.out[1]);
    return out;
  };
  return subpaths.map((s) => ({ nodes: s.nodes.map(anchor), closed: s.closed }));
}

function vectorUnit(x, y) {
  const length = Math.hypot(x, y);
  return length > 1e-12 && Number.isFinite(length) ? [x / length, y / length] : null;
}

// Corner geometry of every anchor: null for an anchor that cannot be rounded (the ends
// of an open subpath, degenerate segments), else its directions to the neighbouring
// segments, the unit bisector into the corner, the smooth mark, the tangent length per
// unit radius and the largest radius that fits beside its neighbours.
function vectorCorners(subpath) {
  const nodes = subpath.nodes;
  const n = nodes.length;
  const basic = nodes.map((a, i) => {
    const roundable = subpath.closed ? n >= 2 : i > 0 && i < n - 1;
    if (!roundable) return null;
    const previous = nodes[(i - 1 + n) % n];
    const next = nodes[(i + 1) % n];
    const toward = (handle, fallbackHandle, neighbour) => {
      for (const p of [handle, fallbackHandle, [neighbour.x, neighbour.y]]) {
        if (!p) continue;
        const u = vectorUnit(p[0] - a.x, p[1] - a.y);
        if (u) return u;
      }
      return null;
    };
    const u1 = toward(a.in, previous.out, previous);
    const u2 = toward(a.out, next.in, next);
    if (!u1 || !u2) return null;
    const dot = Math.max(-1, Math.min(1, u1[0] * u2[0] + u1[1] * u2[1]));
    const theta = Math.acos(dot);
    const smooth = Math.PI - theta < 1e-6;
    const bisector = vectorUnit(u1[0] + u2[0], u1[1] + u2[1]) ?? [-u2[1], u2[0]];
    // tan(θ/2) as sin θ / (1 + cos θ): exact for square corners.
    const half = Math.abs(u1[0] * u2[1] - u1[1] * u2[0]) / (1 + dot);
    return {
      u1,
      u2,
      bisector,
      smooth,
      theta,
      half,
      limit: 0,
      tangent: 0,
      radius: 0,
      lengthIn: Math.hypot(previous.x - a.x, previous.y - a.y),
      lengthOut: Math.hypot(next.x - a.x, next.y - a.y),
    };
  });
  const requested = nodes.map((a, i) => {
    const c = basic[i];
    return c && !c.smooth && a.radius > 0 && c.half > 1e-12 ? a.radius / c.half : 0;
  });
  basic.forEach((c, i) => {
    if (!c) return;
    if (c.smooth || !(c.half > 1e-12)) return;
    const before = requested[(i - 1 + n) % n];
    const after = requested[(i + 1) % n];
    const room = Math.max(
      0,
      Math.min(c.lengthIn - Math.min(before, c.lengthIn / 2), c.lengthOut - Math.min(after, c.lengthOut / 2)),
    );
    c.limit = room * c.half;
    c.radius = Math.min(Math.max(nodes[i].radius, 0), c.limit);
    c.tangent = c.radius / c.half;
  });
  return basic;
}

function vectorLerp(a, b, t) {
  return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
}

// The part [t0, t1] of a cubic.
function vectorSubCurve(p0, p1, p2, p3, t0, t1) {
  const split = (q0, q1, q2, q3, t) => {
    const a = vectorLerp(q0, q1, t);
    const b = vectorLerp(q1, q2, t);
    const c = vectorLerp(q2, q3, t);
    const d = vectorLerp(a, b, t);
    const e = vectorLerp(b, c, t);
    const f = vectorLerp(d, e, t);
    return [
      [q0, a, d, f],
      [f, e, c, q3],
    ];
  };
  let curve = [p0, p1, p2, p3];
  if (t1 < 1) curve = split(...curve, t1)[0];
  if (t0 > 0) curve = split(...curve, t1 > 0 ? t0 / t1 : 0)[1];
  return curve;
}

function vectorCubicAt(p0, p1, p2, p3, t) {
  const u = 1 - t;
  const a = u * u * u;
  const b = 3 * u * u * t;
  const c = 3 * u * t * t;
  const d = t * t * t;
  return [a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]];
}

// The parameter at which a cubic is `distance` away from one of its ends.
function vectorParameterAt(p0, p1, p2, p3, distance, fromStart) {
  const origin = fromStart ? p0 : p3;
  let low = 0;
  let high = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (low + high) / 2;
    const at = vectorCubicAt(p0, p1, p2, p3, fromStart ? mid : 1 - mid);
    if (Math.hypot(at[0] - origin[0], at[1] - origin[1]) < distance) low = mid;
    else high = mid;
  }
  return fromStart ? (low + high) / 2 : 1 - (low + high) / 2;
}

// The outline a subpath draws with its corner radii: each rounded anchor becomes the two
// ends of an arc that meets both neighbouring segments. Null when nothing is rounded.
function vectorRoundedNodes(subpath, corners) {
  const nodes = subpath.nodes;
  const n = nodes.length;
  if (!corners.some((c) => c && c.tangent > 0)) return null;
  const segments = subpath.closed ? n : n - 1;
  // Each segment, trimmed where its ends are rounded: {p0, c1, c2, p3} (c1, c2 null for lines).
  const trimmed = [];
  for (let k = 0; k < segments; k++) {
    const a = nodes[k];
    const b = nodes[(k + 1) % n];
    const startTrim = corners[k] ? corners[k].tangent : 0;
    const endTrim = corners[(k + 1) % n] ? corners[(k + 1) % n].tangent : 0;
    const p0 = [a.x, a.y];
    const p3 = [b.x, b.y];
    if (!a.out && !b.in) {
      const length = Math.hypot(p3[0] - p0[0], p3[1] - p0[1]);
      const t0 = length > 0 ? startTrim / length : 0;
      const t1 = length > 0 ? Math.max(t0, 1 - endTrim / length) : 1;
      // Untrimmed ends stay exactly where they are.
      trimmed.push({
        p0: t0 > 0 ? vectorLerp(p0, p3, t0) : p0,
        c1: null,
        c2: null,
        p3: t1 < 1 ? vectorLerp(p0, p3, t1) : p3,
      });
      continue;
    }
    const c1 = a.out ?? p0;
    const c2 = b.in ?? p3;
    let t0 = startTrim > 0 ? vectorParameterAt(p0, c1, c2, p3, startTrim, true) : 0;
    let t1 = endTrim > 0 ? vectorParameterAt(p0, c1, c2, p3, endTrim, false) : 1;
    if (t0 > t1) t0 = t1 = (t0 + t1) / 2;
    const [q0, q1, q2, q3] = vectorSubCurve(p0, c1, c2, p3, t0, t1);
    trimmed.push({ p0: q0, c1: q1, c2: q2, p3: q3 });
  }
  const direction = (from, to, fallback) => vectorUnit(to[0] - from[0], to[1] - from[1]) ?? fallback;
  const out = [];
  for (let i = 0; i < n; i++) {
    const a = nodes[i];
    const before = subpath.closed || i > 0 ? trimmed[(i - 1 + n) % n] : null;
    const after = subpath.closed || i < n - 1 ? trimmed[i] : null;
    const c = corners[i];
    if (c && c.tangent > 0 && before && after) {
      const start = before.p3;
      const end = after.p0;
      // Travel directions where the arc meets the segments.
      const arrive = before.c2 ? direction(before.c2, start, [-c.u1[0], -c.u1[1]]) : [-c.u1[0], -c.u1[1]];
      const leave = after.c1 ? direction(end, after.c1, c.u2) : c.u2;
      const handle = (4 / 3) * Math.tan((Math.PI - c.theta) / 4) * c.radius;
      const first = { x: start[0], y: start[1], out: [start[0] + arrive[0] * handle, start[1] + arrive[1] * handle] };
      if (before.c2) first.in = before.c2;
      const second = { x: end[0], y: end[1], in: [end[0] - leave[0] * handle, end[1] - leave[1] * handle] };
      if (after.c1) second.out = after.c1;
      out.push(first, second);
      continue;
    }
    const shown = { x: a.x, y: a.y };
    const incoming = before ? before.c2 : a.in;
    const outgoing = after ? after.c1 : a.out;
    if (before) [shown.x, shown.y] = before.p3;
    else if (after) [shown.x, shown.y] = after.p0;
    if (incoming) shown.in = incoming;
    if (outgoing) shown.out = outgoing;
    out.push(shown);
  }
  return out;
}

// ---------------------------------------------------------------------------------
// Writing path data: the form of the application's local preview, number for number.

// The shortest text that reads back as the same double; whole numbers keep ".0",
// magnitudes below 0.0001 or from 1e16 up take a signed two-digit exponent.
function vectorNumberText(value) {
  if (!Number.isFinite(value)) return '0.0';
  if (value === 0) return Object.is(value, -0) ? '-0.0' : '0.0';
  const magnitude = Math.abs(value);
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    // The script's own text is the same shortest form here, without the whole number's ".0".
    const text = String(value);
    return text.indexOf('.') < 0 ? text + '.0' : text;
  }
  const [mantissa, exponentText] = value.toExponential().split('e');
  const exponent = Number(exponentText);
  const digits = mantissa.replace('-', '').replace('.', '');
  let out = value < 0 ? '-' : '';
  if (exponent >= -4 && exponent < 16) {
    const point = exponent + 1;
    if (point <= 0) out += '0.' + '0'.repeat(-point) + digits;
    else if (point >= digits.length) out += digits + '0'.repeat(point - digits.length) + '.0';
    else out += digits.slice(0, point) + '.' + digits.slice(point);
  } else {
    out += digits[0] + (digits.length > 1 ? '.' + digits.slice(1) : '');
    out += 'e' + (exponent < 0 ? '-' : '+') + String(Math.abs(exponent)).padStart(2, '0');
  }
  return out;
}

// Path data of subpaths, every coordinate less the origin; its token count beside it.
function vectorPathText(subpaths, originX, originY) {
  const parts = [];
  let tokens = 0;
  const point = (x, y) => vectorNumberText(x - originX) + ' ' + vectorNumberText(y - originY);
  for (const subpath of subpaths) {
    const nodes = subpath.nodes;
    if (nodes.length === 0) continue;
    const items = ['M ' + point(nodes[0].x, nodes[0].y)];
    tokens += 3;
    const steps = subpath.closed ? nodes.length : nodes.length - 1;
    for (let j = 1; j <= steps; j++) {
      const previous = nodes[j - 1];
      const current = nodes[j % nodes.length];
      if (!previous.out && !current.in) {
        items.push('L ' + point(current.x, current.y));
        tokens += 3;
      } else {
        const c1 = previous.out ?? [previous.x, previous.y];
        const c2 = current.in ?? [current.x, current.y];
        items.push('C ' + point(c1[0], c1[1]) + ' ' + point(c2[0], c2[1]) + ' ' + point(current.x, current.y));
        tokens += 7;
      }
    }
    if (subpath.closed) {
      items.push('Z');
      tokens += 1;
    }
    parts.push(items.join(' '));
  }
  return { text: parts.join(' '), tokens };
}

function vectorCheckedPath(written) {
  if (
    written.text.length === 0 ||
    written.text.length > extrusionPathLimits.bytes ||
    written.tokens > extrusionPathLimits.tokens
  ) {
    throw vectorMessages.complex;
  }
  return written.text;
}

// The extents of anchors and handles, refused as the local preview refuses them.
function vectorExtents(subpaths) {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  let valid = true;
  const take = (x, y) => {
    if (
      !Number.isFinite(x) ||
      !Number.isFinite(y) ||
      Math.abs(x) > vectorLimits.coordinate ||
      Math.abs(y) > vectorLimits.coordinate
    )
      valid = false;
    left = Math.min(left, x);
    right = Math.max(right, x);
    top = Math.min(top, y);
    bottom = Math.max(bottom, y);
  };
  let any = false;
  for (const subpath of subpaths) {
    for (const a of subpath.nodes) {
      any = true;
      take(a.x, a.y);
      if (a.in) take(a.in[0], a.in[1]);
      if (a.out) take(a.out[0], a.out[1]);
    }
  }
  if (!any || !valid) throw vectorMessages.coordinates;
  const width = Math.max(right - left, 1);
  const height = Math.max(bottom - top, 1);
  if (width > vectorLimits.side || height > vectorLimits.side) throw vectorMessages.size;
  return { left, top, width, height };
}

// The subpaths moved by an offset, in the stored form of "pointCorners".
function vectorStoredSubpaths(subpaths, dx, dy) {
  return subpaths.map((s) => ({
    closed: s.closed,
    nodes: s.nodes.map((a) => {
      const out = { x: a.x + dx, y: a.y + dy };
      if (a.radius > 0) out.radius = a.radius;
      if (a.in) out.in = { x: a.in[0] + dx, y: a.in[1] + dy };
      if (a.out) out.out = { x: a.out[0] + dx, y: a.out[1] + dy };
      return out;
    }),
  }));
}

// Subpaths from dictionaries ({"nodes": [{"x", "y", "radius"?, "in"?, "out"?}], "closed"}),
// with the defaults of the application's reader; null when `value` is not a list.
function vectorReadSubpaths(value) {
  if (!Array.isArray(value)) return null;
  const point = (p) => (vectorIsObject(p) ? [vectorNumber(p, 'x', 0), vectorNumber(p, 'y', 0)] : undefined);
  return value.map((s) => {
    const subpath = vectorIsObject(s) ? s : {};
    const nodes = Array.isArray(subpath.nodes) ? subpath.nodes : [];
    return {
      closed: subpath.closed === true || (typeof subpath.closed === 'number' && subpath.closed !== 0),
      nodes: nodes.map((entry) => {
        const a = vectorIsObject(entry) ? entry : {};
        const anchor = {
          x: vectorNumber(a, 'x', 0),
          y: vectorNumber(a, 'y', 0),
          radius: Math.max(vectorNumber(a, 'radius', 0), 0),
        };
        if (!Number.isFinite(anchor.radius)) anchor.radius = 0;
        const incoming = point(a.in);
        const outgoing = point(a.out);
        if (incoming) anchor.in = incoming;
        if (outgoing) anchor.out = outgoing;
        return anchor;
      }),
    };
  });
}

// The drawn outline of subpaths in drawing coordinates, rounded where their radii say.
function vectorDrawnSubpaths(subpaths) {
  return subpaths.map((s) => {
    if (!s.nodes.some((a) => a.radius > 0)) return s;
    const rounded = vectorRoundedNodes(s, vectorCorners(s));
    return rounded ? { nodes: rounded, closed: s.closed } : s;
  });
}

// Node values that store subpaths (page units) as a node of kind "path", unrotated, its
// box the extents of the anchors and handles.
function vectorGeometry(subpaths) {
  const box = vectorExtents(subpaths);
  const values = {
    kind: 'path',
    x: box.left,
    y: box.top,
    width: box.width,
    height: box.height,
    rotation: 0,
    pathWidth: box.width,
    pathHeight: box.height,
  };
  const rounded = subpaths.some((s) => s.nodes.some((a) => a.radius > 0));
  if (!rounded) {
    values.path = vectorCheckedPath(vectorPathText(subpaths, box.left, box.top));
    values.pointCorners = '';
    return values;
  }
  const stored = vectorReadSubpaths(vectorStoredSubpaths(subpaths, -box.left, -box.top));
  values.path = vectorCheckedPath(vectorPathText(vectorDrawnSubpaths(stored), 0, 0));
  values.pointCorners = JSON.stringify(vectorStoredSubpaths(stored, 0, 0));
  return values;
}

// The sharp anchors of "pointCorners" when they still make the node's "path".
function vectorPointCorners(node) {
  if (typeof node.pointCorners !== 'string' || node.pointCorners === '' || typeof node.path !== 'string') return null;
  let stored;
  try {
    stored = JSON.parse(node.pointCorners);
  } catch {
    return null;
  }
  const subpaths = vectorReadSubpaths(stored);
  if (subpaths === null) return null;
  for (const s of subpaths) {
    for (const a of s.nodes) {
      for (const v of [a.x, a.y, a.radius, ...(a.in ?? []), ...(a.out ?? [])]) {
        if (!Number.isFinite(v) || Math.abs(v) > vectorLimits.coordinate) return null;
      }
    }
  }
  const written = vectorPathText(vectorDrawnSubpaths(subpaths), 0, 0);
  return written.text === node.path ? subpaths : null;
}

function vectorRecipe(node) {
  if (typeof node.shapeRecipe !== 'string' || node.shapeRecipe === '') return null;
  try {
    const recipe = JSON.parse(node.shapeRecipe);
    return vectorIsObject(recipe) && vectorShapes.includes(recipe.shape) ? recipe : null;
  } catch {
    return null;
  }
}

function vectorRectRadii(node) {
  return extrusionCornerRadii(node);
}

function vectorIsContainer(node) {
  const flag = (key) => node[key] === true || (typeof node[key] === 'number' && node[key] !== 0);
  return flag('isGroup') || flag('isFrame');
}

// The node's subpaths in its drawing coordinates, with the kind of those coordinates.
function vectorOwnSubpaths(node) {
  const kind = node.kind;
  if (vectorIsContainer(node)) throw vectorMessages.outline;
  if (kind === 'rect') {
    const w = vectorNumber(node, 'width', 0);
    const h = vectorNumber(node, 'height', 0);
    const radii = vectorRectRadii(node);
    const corners = [
      [0, 0],
      [w, 0],
      [w, h],
      [0, h],
    ];
    return {
      kind: 'rect',
      subpaths: [{ closed: true, nodes: corners.map(([x, y], i) => ({ x, y, radius: radii[i] })) }],
    };
  }
  if (kind === 'ellipse') {
    const w = vectorNumber(node, 'width', 0);
    const h = vectorNumber(node, 'height', 0);
    const kx = (extrusionKappa * w) / 2;
    const ky = (extrusionKappa * h) / 2;
    const nodes = [
      { x: w / 2, y: 0, in: [w / 2 - kx, 0], out: [w / 2 + kx, 0], radius: 0 },
      { x: w, y: h / 2, in: [w, h / 2 - ky], out: [w, h / 2 + ky], radius: 0 },
      { x: w / 2, y: h, in: [w / 2 + kx, h], out: [w / 2 - kx, h], radius: 0 },
      { x: 0, y: h / 2, in: [0, h / 2 + ky], out: [0, h / 2 - ky], radius: 0 },
    ];
    return { kind: 'ellipse', subpaths: [{ closed: true, nodes }] };
  }
  if (kind === 'path') {
    const sharp = vectorPointCorners(node);
    if (sharp) return { kind: 'path', subpaths: sharp };
    const recipe = vectorRecipe(node);
    if ((node.path === undefined || node.path === '') && recipe) {
      const parts = vectorShapeParts(
        recipe.shape,
        vectorNumber(node, 'width', 0),
        vectorNumber(node, 'height', 0),
        vectorNumber(recipe, 'sides', 5),
        vectorNumber(recipe, 'innerRatio', 0.5),
      );
      return { kind: 'rect', subpaths: parts };
    }
    const subpaths = vectorSubpathsOfPath(node.path);
    if (subpaths === null) throw vectorMessages.pathData;
    return { kind: 'path', subpaths };
  }
  throw vectorMessages.outline;
}

function vectorReplyAnchor(a, corner) {
  const out = { x: a.x, y: a.y };
  if (a.radius > 0) out.radius = a.radius;
  if (a.in) out.in = { x: a.in[0], y: a.in[1] };
  if (a.out) out.out = { x: a.out[0], y: a.out[1] };
  if (corner) {
    // A limit of 0 and a false smooth mark are what the reader assumes without them.
    out.corner = { x: corner.bisector[0], y: corner.bisector[1] };
    if (corner.limit > 0) out.corner.limit = corner.limit;
    if (corner.smooth) out.corner.smooth = true;
  }
  return out;
}

// Editable subpaths in page units, with corner data and the rounded outline to draw.
function vectorInspect(node) {
  if (!vectorIsObject(node)) throw vectorMessages.request;
  const own = vectorOwnSubpaths(node);
  const frame = vectorFrame(node, own.kind);
  const drawn = vectorDrawnSubpaths(own.subpaths);
  const sharp = vectorMapSubpaths(own.subpaths, frame);
  return sharp.map((subpath, s) => {
    const corners = vectorCorners(subpath);
    const reply = { nodes: subpath.nodes.map((a, i) => vectorReplyAnchor(a, corners[i])), closed: subpath.closed };
    if (drawn[s] !== own.subpaths[s]) {
      reply.displayNodes = vectorMapSubpaths([drawn[s]], frame)[0].nodes.map((a) =>
        vectorReplyAnchor({ ...a, radius: 0 }, null),
      );
    }
    return reply;
  });
}

function vectorRequestParts(request) {
  const parts = vectorReadSubpaths(request.parts);
  if (parts === null) throw vectorMessages.request;
  return parts;
}

// Rectangle corner keys of a node that became a path: its rounding now lives in "pointCorners".
function vectorClearRectCorners(values, node) {
  if (node.kind !== 'rect') return values;
  for (const key of ['radius', 'radiusTopLeft', 'radiusTopRight', 'radiusBottomRight', 'radiusBottomLeft']) {
    if (key in node) values[key] = 0;
  }
  if ('independentCorners' in node) values.independentCorners = false;
  return values;
}

function vectorClamp(value, low, high, fallback) {
  return Number.isFinite(value) ? Math.min(Math.max(value, low), high) : fallback;
}

function vectorBuild(request) {
  const parts = vectorRequestParts(request);
  if (request.node !== undefined) {
    if (!vectorIsObject(request.node)) throw vectorMessages.request;
    const node = request.node;
    if (vectorIsContainer(node) || !['path', 'rect', 'ellipse'].includes(node.kind)) throw vectorMessages.outline;
    const values = vectorGeometry(parts);
    // Emptied keys only where the node holds them: a plain path gets the preview's values.
    if (values.pointCorners === '' && !(typeof node.pointCorners === 'string' && node.pointCorners !== ''))
      delete values.pointCorners;
    if (typeof node.shapeRecipe === 'string' && node.shapeRecipe !== '') values.shapeRecipe = '';
    return { ...node, ...vectorClearRectCorners(values, node) };
  }
  const shape = typeof request.shape === 'string' ? request.shape : '';
  const values = vectorGeometry(parts);
  if (values.pointCorners === '') delete values.pointCorners;
  if (vectorShapes.includes(shape)) {
    values.shapeRecipe = JSON.stringify({
      innerRatio: vectorClamp(vectorNumber(request, 'innerRatio', 0.5), 0.05, 0.95, 0.5),
      shape,
      sides: Math.round(vectorClamp(vectorNumber(request, 'sides', 5), 3, 100, 5)),
    });
  }
  return values;
}

function vectorConvert(node) {
  if (!vectorIsObject(node)) throw vectorMessages.request;
  const own = vectorOwnSubpaths(node);
  const w = vectorNumber(node, 'width', 0);
  const h = vectorNumber(node, 'height', 0);
  const values = { kind: 'path', x: vectorNumber(node, 'x', 0), y: vectorNumber(node, 'y', 0), width: w, height: h };
  if (own.kind === 'path') {
    values.pathWidth = vectorNumber(node, 'pathWidth', w);
    values.pathHeight = vectorNumber(node, 'pathHeight', h);
    values.path = node.path;
    return values;
  }
  // Path units that draw the box as it is: the renderer divides by at least 1.
  values.pathWidth = Math.max(w, 1);
  values.pathHeight = Math.max(h, 1);
  const fx = w > 0 ? values.pathWidth / w : 1;
  const fy = h > 0 ? values.pathHeight / h : 1;
  const f = Math.sqrt(fx * fy);
  const scaled = own.subpaths.map((s) => ({
    closed: s.closed,
    nodes: s.nodes.map((a) => {
      const out = { x: a.x * fx, y: a.y * fy, radius: a.radius * f };
      if (a.in) out.in = [a.in[0] * fx, a.in[1] * fy];
      if (a.out) out.out = [a.out[0] * fx, a.out[1] * fy];
      return out;
    }),
  }));
  const rounded = scaled.some((s) => s.nodes.some((a) => a.radius > 0));
  values.path = vectorCheckedPath(vectorPathText(vectorDrawnSubpaths(scaled), 0, 0));
  if (rounded) values.pointCorners = JSON.stringify(vectorStoredSubpaths(scaled, 0, 0));
  return vectorClearRectCorners(values, node);
}

// A shape's subpaths filling a box of the given size, in the box's own coordinates.
function vectorShapeParts(shape, width, height, sides, innerRatio) {
  let points;
  if (shape === 'arrow') {
    points = [
      [0, 0.3],
      [0.6, 0.3],
      [0.6, 0],
      [1, 0.5],
      [0.6, 1],
      [0.6, 0.7],
      [0, 0.7],
    ];
  } else if (shape === 'polygon' || shape === 'star') {
    const n = Math.round(vectorClamp(sides, 3, 100, 5));
    const ratio = vectorClamp(innerRatio, 0.05, 0.95, 0.5);
    const star = shape === 'star';
    const count = star ? 2 * n : n;
    points = [];
    for (let k = 0; k < count; k++) {
      const angle = -Math.PI / 2 + (2 * Math.PI * k) / count;
      const r = star && k % 2 === 1 ? ratio : 1;
      points.push([r * Math.cos(angle), r * Math.sin(angle)]);
    }
    // Stretched so that the shape fills the box.
    const xs = points.map((p) => p[0]);
    const ys = points.map((p) => p[1]);
    const left = Math.min(...xs);
    const top = Math.min(...ys);
    const spanX = Math.max(...xs) - left;
    const spanY = Math.max(...ys) - top;
    points = points.map(([x, y]) => [(x - left) / spanX, (y - top) / spanY]);
  } else {
    throw vectorMessages.shape;
  }
  return [{ closed: true, nodes: points.map(([x, y]) => ({ x: x * width, y: y * height, radius: 0 })) }];
}

function vectorShape(request) {
  const width = vectorNumber(request, 'width', NaN);
  const height = vectorNumber(request, 'height', NaN);
  if (!Number.isFinite(width) || !Number.isFinite(height) || width < 0 || height < 0) throw vectorMessages.coordinates;
  if (width > vectorLimits.side || height > vectorLimits.side) throw vectorMessages.size;
  const parts = vectorShapeParts(
    typeof request.shape === 'string' ? request.shape : '',
    width,
    height,
    vectorNumber(request, 'sides', 5),
    vectorNumber(request, 'innerRatio', 0.5),
  );
  return parts.map((s) => ({ nodes: s.nodes.map((a) => vectorReplyAnchor(a, null)), closed: s.closed }));
}

// The point of the outline nearest to a page point: each segment is sampled, the best
// sample refined with Newton steps. Segments whose control points lie further away than
// the best distance so far cannot hold a nearer point and are skipped.
function vectorNearest(node, point) {
  if (!vectorIsObject(point)) throw vectorMessages.point;
  let px = vectorNumber(point, 'x', NaN);
  let py = vectorNumber(point, 'y', NaN);
  if (!Number.isFinite(px) || !Number.isFinite(py)) throw vectorMessages.point;
  if (!vectorIsObject(node)) throw vectorMessages.request;
  const own = vectorOwnSubpaths(node);
  const frame = vectorFrame(node, own.kind);
  // Measured in drawing coordinates where the map keeps shapes: no copy of every anchor.
  let subpaths = own.subpaths;
  let unit = frame.scale;
  if (frame.inverse) [px, py] = frame.inverse(px, py);
  else {
    subpaths = vectorMapSubpaths(own.subpaths, frame);
    unit = 1;
  }
  let best = Infinity;
  let found = null;
  const samples = 16;
  // The nearest anchor bounds the search from the start: it lies on the outline.
  subpaths.forEach((subpath, s) => {
    const nodes = subpath.nodes;
    if (nodes.length < 2) return;
    nodes.forEach((a, i) => {
      const d = Math.hypot(a.x - px, a.y - py);
      if (d < best) {
        best = d;
        const last = !subpath.closed && i === nodes.length - 1;
        found = { distance: d * unit, subpath: s, index: last ? i - 1 : i, t: last ? 1 : 0 };
      }
    });
  });
  subpaths.forEach((subpath, s) => {
    const nodes = subpath.nodes;
    const steps = subpath.closed ? nodes.length : nodes.length - 1;
    for (let i = 0; i < steps; i++) {
      const a = nodes[i];
      const b = nodes[(i + 1) % nodes.length];
      const x1 = a.out ? a.out[0] : a.x;
      const y1 = a.out ? a.out[1] : a.y;
      const x2 = b.in ? b.in[0] : b.x;
      const y2 = b.in ? b.in[1] : b.y;
      const gapX = Math.max(Math.min(a.x, x1, x2, b.x) - px, 0, px - Math.max(a.x, x1, x2, b.x));
      const gapY = Math.max(Math.min(a.y, y1, y2, b.y) - py, 0, py - Math.max(a.y, y1, y2, b.y));
      if (gapX * gapX + gapY * gapY >= best * best) continue;
      const p0 = [a.x, a.y];
      const p3 = [b.x, b.y];
      const p1 = [x1, y1];
      const p2 = [x2, y2];
      let t;
      const line = !a.out && !b.in;
      if (line) {
        const dx = p3[0] - p0[0];
        const dy = p3[1] - p0[1];
        const length = dx * dx + dy * dy;
        t = length > 0 ? Math.min(Math.max(((px - p0[0]) * dx + (py - p0[1]) * dy) / length, 0), 1) : 0;
      } else {
        const distance = (u) => {
          const q = vectorCubicAt(p0, p1, p2, p3, u);
          return Math.hypot(q[0] - px, q[1] - py);
        };
        t = 0;
        let nearest = Infinity;
        for (let k = 0; k <= samples; k++) {
          const d = distance(k / samples);
          if (d < nearest) {
            nearest = d;
            t = k / samples;
          }
        }
        for (let step = 0; step < 6; step++) {
          const u = 1 - t;
          const q = vectorCubicAt(p0, p1, p2, p3, t);
          const d1 = [0, 1].map(
            (j) => 3 * u * u * (p1[j] - p0[j]) + 6 * u * t * (p2[j] - p1[j]) + 3 * t * t * (p3[j] - p2[j]),
          );
          const d2 = [0, 1].map((j) => 6 * u * (p2[j] - 2 * p1[j] + p0[j]) + 6 * t * (p3[j] - 2 * p2[j] + p1[j]));
          const f = (q[0] - px) * d1[0] + (q[1] - py) * d1[1];
          const df = d1[0] * d1[0] + d1[1] * d1[1] + (q[0] - px) * d2[0] + (q[1] - py) * d2[1];
          if (!(Math.abs(df) > 1e-12)) break;
          const next = Math.min(Math.max(t - f / df, 0), 1);
          if (!(distance(next) <= distance(t))) break;
          t = next;
        }
      }
      const q = line ? vectorLerp(p0, p3, t) : vectorCubicAt(p0, p1, p2, p3, t);
      const d = Math.hypot(q[0] - px, q[1] - py);
      if (d < best) {
        best = d;
        found = { distance: d * unit, subpath: s, index: i, t };
      }
    }
  });
  return found ?? {};
}

// ---------------------------------------------------------------------------------
// Corner handles of paths: one per anchor that can be rounded, placed in the node's own
// unrotated box (0, 0 to width, height), and the drags that change their radii.

function vectorRoundable(corner) {
  return corner !== null && corner !== undefined && !corner.smooth && corner.half > 1e-12;
}

// A path node's anchors in its drawing coordinates and in its box, with the corners of
// the box's anchors and the scale of radii from drawing units to the box.
function vectorBoxCorners(node) {
  if (!vectorIsObject(node)) throw vectorMessages.request;
  if (node.kind !== 'path') throw vectorMessages.outline;
  const own = vectorOwnSubpaths(node);
  const width = vectorNumber(node, 'width', 0);
  const height = vectorNumber(node, 'height', 0);
  let sx = 1;
  let sy = 1;
  if (own.kind === 'path') {
    sx = width / Math.max(vectorNumber(node, 'pathWidth', width), 1);
    sy = height / Math.max(vectorNumber(node, 'pathHeight', height), 1);
  } else if (width < 1 || height < 1) {
    // A drawn shape is stored in its box, which path units cannot be narrower than.
    throw vectorMessages.outline;
  }
  const scale = Math.sqrt(Math.abs(sx * sy));
  const box = vectorMapSubpaths(own.subpaths, { map: (x, y) => [x * sx, y * sy], scale });
  return { own, scale, box, corners: box.map((subpath) => vectorCorners(subpath)) };
}

// {"handles": [{"x", "y", "subpath", "index", "radius"}]}: each roundable anchor's handle
// sits on its bisector, half its radius plus 16 screen points in from the anchor, and
// never past the middle of its shorter segment.
function vectorCornerHandles(node, zoom) {
  if (typeof zoom !== 'number' || !Number.isFinite(zoom) || zoom <= 0) throw vectorMessages.request;
  const geometry = vectorBoxCorners(node);
  const handles = [];
  geometry.box.forEach((subpath, s) => {
    geometry.corners[s].forEach((corner, index) => {
      if (!vectorRoundable(corner)) return;
      const a = subpath.nodes[index];
      const inset = Math.min(corner.radius / 2 + 16 / zoom, Math.min(corner.lengthIn, corner.lengthOut) / 2);
      handles.push({
        x: a.x + corner.bisector[0] * inset,
        y: a.y + corner.bisector[1] * inset,
        subpath: s,
        index,
        radius: corner.radius,
      });
    });
  });
  return { handles };
}

// The values of a dragged corner handle: "pointCorners" and the "path" it draws. The drag
// (page units) is turned into the box and projected on the anchor's bisector; the handle
// sits at half the radius, so the radius changes by twice that to keep it under the
// pointer. Without "independent" every roundable anchor takes the new radius.
function vectorDragCorner(request) {
  const handle = request.handle;
  const dx = vectorNumber(request, 'dx', NaN);
  const dy = vectorNumber(request, 'dy', NaN);
  if (!vectorIsObject(handle) || !Number.isFinite(dx) || !Number.isFinite(dy)) throw vectorMessages.request;
  const node = request.node;
  const geometry = vectorBoxCorners(node);
  const s = handle.subpath;
  const index = handle.index;
  const corner = Number.isInteger(s) && Number.isInteger(index) ? geometry.corners[s]?.[index] : null;
  if (!vectorRoundable(corner)) throw vectorMessages.anchors;
  const angle = (vectorNumber(node, 'rotation', 0) * Math.PI) / 180;
  const bx = Math.cos(angle) * dx + Math.sin(angle) * dy;
  const by = -Math.sin(angle) * dx + Math.cos(angle) * dy;
  const radius = corner.radius + 2 * (bx * corner.bisector[0] + by * corner.bisector[1]);
  if (!Number.isFinite(radius)) throw vectorMessages.radius;

  const subpaths = geometry.own.subpaths.map((p) => ({ closed: p.closed, nodes: p.nodes.map(vectorCopyAnchor) }));
  const targets = [];
  if (request.independent === true) targets.push([s, index]);
  else geometry.corners.forEach((list, p) => list.forEach((c, i) => vectorRoundable(c) && targets.push([p, i])));
  const drawn = Math.max(radius, 0) / (geometry.scale > 0 ? geometry.scale : 1);
  for (const [p, i] of targets) subpaths[p].nodes[i].radius = drawn;
  // Each anchor keeps at most the radius that fits beside its neighbours.
  const limits = subpaths.map((p) => vectorCorners(p));
  for (const [p, i] of targets) {
    const c = limits[p][i];
    subpaths[p].nodes[i].radius = c ? Math.min(subpaths[p].nodes[i].radius, c.limit) : 0;
  }

  const rounded = subpaths.some((p) => p.nodes.some((a) => a.radius > 0));
  const stored = vectorReadSubpaths(vectorStoredSubpaths(subpaths, 0, 0));
  const values = {
    path: vectorCheckedPath(vectorPathText(vectorDrawnSubpaths(stored), 0, 0)),
    pointCorners: rounded ? JSON.stringify(vectorStoredSubpaths(stored, 0, 0)) : '',
  };
  // A drawing tool's shape becomes the path it draws, in its box.
  if (geometry.own.kind !== 'path') {
    values.shapeRecipe = '';
    values.pathWidth = vectorNumber(node, 'width', 0);
    values.pathHeight = vectorNumber(node, 'height', 0);
  }
  return values;
}

// ---------------------------------------------------------------------------------
// Point edits: the node's anchors in page units, changed, and stored back as "build"
// stores them.

function vectorCopyAnchor(a) {
  const out = { x: a.x, y: a.y, radius: a.radius };
  if (a.in) out.in = [a.in[0], a.in[1]];
  if (a.out) out.out = [a.out[0], a.out[1]];
  return out;
}

// The anchors an edit names ("anchors", or "subpath" and "index"), existing ones only,
// sorted by subpath and index.
function vectorEditAnchors(edit, subpaths) {
  const references = Array.isArray(edit.anchors) ? edit.anchors : 'subpath' in edit || 'index' in edit ? [edit] : [];
  const seen = new Set();
  const out = [];
  for (const reference of references) {
    if (!vectorIsObject(reference)) continue;
    const s = reference.subpath;
    const i = reference.index;
    if (
      !Number.isInteger(s) ||
      !Number.isInteger(i) ||
      s < 0 ||
      s >= subpaths.length ||
      i < 0 ||
      i >= subpaths[s].nodes.length
    )
      continue;
    const key = s + ':' + i;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ subpath: s, index: i });
  }
  return out.sort((a, b) => a.subpath - b.subpath || a.index - b.index);
}

function vectorRequireAnchors(anchors) {
  if (anchors.length === 0) throw vectorMessages.anchors;
  return anchors;
}

// The anchors of each subpath that an edit names: subpath index to a sorted list.
function vectorBySubpath(anchors) {
  const map = new Map();
  for (const { subpath, index } of anchors) {
    if (!map.has(subpath)) map.set(subpath, []);
    map.get(subpath).push(index);
  }
  return map;
}

function vectorReversed(subpath) {
  const swap = (a) => {
    const out = { x: a.x, y: a.y, radius: a.radius };
    if (a.out) out.in = a.out;
    if (a.in) out.out = a.in;
    return out;
  };
  const nodes = subpath.nodes.map(swap).reverse();
  // A closed contour keeps its first anchor first, so that reversing twice is no change.
  if (subpath.closed && nodes.length > 1) nodes.unshift(nodes.pop());
  return { nodes, closed: subpath.closed };
}

function vectorSplitSegment(subpath, index, t) {
  const nodes = subpath.nodes;
  const n = nodes.length;
  if (!(subpath.closed ? n >= 1 : index < n - 1)) throw vectorMessages.split;
  const a = nodes[index];
  const b = nodes[(index + 1) % n];
  const p0 = [a.x, a.y];
  const p3 = [b.x, b.y];
  let added;
  if (!a.out && !b.in) {
    const [x, y] = vectorLerp(p0, p3, t);
    added = { x, y, radius: 0 };
  } else {
    const [left, right] = [
      vectorSubCurve(p0, a.out ?? p0, b.in ?? p3, p3, 0, t),
      vectorSubCurve(p0, a.out ?? p0, b.in ?? p3, p3, t, 1),
    ];
    a.out = left[1];
    added = { x: left[3][0], y: left[3][1], in: left[2], out: right[1], radius: 0 };
    b.in = right[2];
  }
  nodes.splice(index + 1, 0, added);
}

function vectorSmooth(subpath, i) {
  const nodes = subpath.nodes;
  const n = nodes.length;
  const a = nodes[i];
  const previous = subpath.closed || i > 0 ? nodes[(i - 1 + n) % n] : null;
  const next = subpath.closed || i < n - 1 ? nodes[(i + 1) % n] : null;
  const p = [a.x, a.y];
  let direction = a.in && a.out ? vectorUnit(a.out[0] - a.in[0], a.out[1] - a.in[1]) : null;
  if (!direction && previous && next) direction = vectorUnit(next.x - previous.x, next.y - previous.y);
  if (!direction && a.out) direction = vectorUnit(a.out[0] - p[0], a.out[1] - p[1]);
  if (!direction && a.in) direction = vectorUnit(p[0] - a.in[0], p[1] - a.in[1]);
  if (!direction && next) direction = vectorUnit(next.x - p[0], next.y - p[1]);
  if (!direction && previous) direction = vectorUnit(p[0] - previous.x, p[1] - previous.y);
  if (!direction) return;
  const lengthIn = a.in
    ? Math.hypot(a.in[0] - p[0], a.in[1] - p[1])
    : previous
      ? Math.hypot(previous.x - p[0], previous.y - p[1]) / 3
      : 0;
  const lengthOut = a.out
    ? Math.hypot(a.out[0] - p[0], a.out[1] - p[1])
    : next
      ? Math.hypot(next.x - p[0], next.y - p[1]) / 3
      : 0;
  if (lengthIn > 0) a.in = [p[0] - direction[0] * lengthIn, p[1] - direction[1] * lengthIn];
  if (lengthOut > 0) a.out = [p[0] + direction[0] * lengthOut, p[1] + direction[1] * lengthOut];
  a.radius = 0;
}

// Pieces of a subpath cut at the given anchors, each cut anchor ending one piece and
// starting the next. A closed subpath opens at its first cut.
function vectorBroken(subpath, cuts) {
  const nodes = subpath.nodes;
  const n = nodes.length;
  const inner = subpath.closed ? cuts : cuts.filter((i) => i > 0 && i < n - 1);
  if (inner.length === 0) return null;
  let order;
  if (subpath.closed) {
    const start = inner[0];
    order = [];
    for (let k = 0; k <= n; k++) order.push((start + k) % n);
  } else {
    order = nodes.map((_, k) => k);
  }
  const cutSet = new Set(inner);
  const pieces = [];
  let piece = [];
  order.forEach((k, position) => {
    piece.push(vectorCopyAnchor(nodes[k]));
    if (cutSet.has(k) && position > 0 && position < order.length - 1) {
      pieces.push(piece);
      piece = [vectorCopyAnchor(nodes[k])];
    }
  });
  pieces.push(piece);
  return pieces
    .filter((p) => p.length > 1)
    .map((p) => {
      delete p[0].in;
      delete p[p.length - 1].out;
      return { nodes: p, closed: false };
    });
}

function vectorJoin(subpaths, anchors) {
  const ends = anchors.filter(({ subpath, index }) => {
    const s = subpaths[subpath];
    return !s.closed && (index === 0 || index === s.nodes.length - 1);
  });
  if (anchors.length !== 2 || ends.length !== 2) throw vectorMessages.join;
  const [e1, e2] = ends;
  if (e1.subpath === e2.subpath) {
    if (subpaths[e1.subpath].nodes.length < 2) throw vectorMessages.join;
    subpaths[e1.subpath].closed = true;
    return subpaths;
  }
  // The first part runs into its joined end, the second runs on from its own.
  let first = subpaths[e1.subpath];
  let second = subpaths[e2.subpath];
  if (e1.index === 0 && first.nodes.length > 1) first = vectorReversed(first);
  if (e2.index !== 0) second = vectorReversed(second);
  const a = first.nodes[first.nodes.length - 1];
  const b = second.nodes[0];
  const nodes = first.nodes.concat(second.nodes);
  if (Math.hypot(a.x - b.x, a.y - b.y) < 1e-9) {
    // Ends in one place become one anchor.
    const merged = { x: a.x, y: a.y, radius: a.radius };
    if (a.in) merged.in = a.in;
    if (b.out) merged.out = b.out;
    nodes.splice(first.nodes.length - 1, 2, merged);
  }
  const out = subpaths.slice();
  out[e1.subpath] = { nodes, closed: false };
  out.splice(e2.subpath, 1);
  return out;
}

function vectorApplyEdit(subpaths, edit) {
  const operation = edit.operation;
  const named = () => vectorRequireAnchors(vectorEditAnchors(edit, subpaths));
  switch (operation) {
    case 'translate': {
      const dx = vectorNumber(edit, 'dx', NaN);
      const dy = vectorNumber(edit, 'dy', NaN);
      if (!Number.isFinite(dx) || !Number.isFinite(dy)) throw vectorMessages.offset;
      for (const { subpath, index } of named()) {
        const a = subpaths[subpath].nodes[index];
        a.x += dx;
        a.y += dy;
        if (a.in) a.in = [a.in[0] + dx, a.in[1] + dy];
        if (a.out) a.out = [a.out[0] + dx, a.out[1] + dy];
      }
      return subpaths;
    }
    case 'round': {
      const radius = vectorNumber(edit, 'radius', NaN);
      if (!Number.isFinite(radius)) throw vectorMessages.radius;
      const targets = named();
      for (const { subpath, index } of targets) subpaths[subpath].nodes[index].radius = Math.max(radius, 0);
      // Each rounded anchor keeps at most the radius that fits beside its neighbours.
      const limits = subpaths.map((s) => vectorCorners(s));
      for (const { subpath, index } of targets) {
        const corner = limits[subpath][index];
        const a = subpaths[subpath].nodes[index];
        a.radius = corner ? Math.min(a.radius, corner.limit) : 0;
      }
      return subpaths;
    }
    case 'close':
    case 'open': {
      const which = Array.isArray(edit.anchors)
        ? new Set(vectorEditAnchors(edit, subpaths).map((a) => a.subpath))
        : null;
      subpaths.forEach((s, i) => {
        if ((which === null || which.has(i)) && s.nodes.length > 1) s.closed = operation === 'close';
      });
      return subpaths;
    }
    case 'split': {
      const targets = named();
      const t = 't' in edit ? vectorNumber(edit, 't', NaN) : 0.5;
      if (!Number.isFinite(t) || t < 0 || t > 1) throw vectorMessages.parameter;
      // From the last, so that the earlier indices still name their anchors.
      for (const { subpath, index } of targets.slice().reverse()) vectorSplitSegment(subpaths[subpath], index, t);
      return subpaths;
    }
    case 'extend': {
      const [anchor] = named();
      const s = subpaths[anchor.subpath];
      const x = vectorNumber(edit, 'x', NaN);
      const y = vectorNumber(edit, 'y', NaN);
      if (!Number.isFinite(x) || !Number.isFinite(y)) throw vectorMessages.offset;
      if (s.closed || (anchor.index !== 0 && anchor.index !== s.nodes.length - 1)) throw vectorMessages.extend;
      if (anchor.index === 0) s.nodes.unshift({ x, y, radius: 0 });
      else s.nodes.push({ x, y, radius: 0 });
      return subpaths;
    }
    case 'smooth':
      for (const { subpath, index } of named()) vectorSmooth(subpaths[subpath], index);
      return subpaths;
    case 'corner':
      for (const { subpath, index } of named()) {
        delete subpaths[subpath].nodes[index].in;
        delete subpaths[subpath].nodes[index].out;
      }
      return subpaths;
    case 'break': {
      const bySubpath = vectorBySubpath(named());
      const out = [];
      let broken = false;
      subpaths.forEach((s, i) => {
        const pieces = bySubpath.has(i) ? vectorBroken(s, bySubpath.get(i)) : null;
        if (pieces) broken = true;
        out.push(...(pieces ?? [s]));
      });
      if (!broken) throw vectorMessages.break;
      return out;
    }
    case 'join':
      return vectorJoin(subpaths, named());
    case 'reverse': {
      const which = new Set(named().map((a) => a.subpath));
      return subpaths.map((s, i) => (which.has(i) ? vectorReversed(s) : s));
    }
    case 'delete': {
      const bySubpath = vectorBySubpath(named());
      const out = [];
      subpaths.forEach((s, i) => {
        const gone = new Set(bySubpath.get(i) ?? []);
        const nodes = s.nodes.filter((_, k) => !gone.has(k));
        if (nodes.length < 2) return;
        // The segment between the neighbours keeps their own handles.
        out.push({ nodes, closed: s.closed });
      });
      if (out.length === 0) throw vectorMessages.lastAnchors;
      return out;
    }
    default:
      throw vectorMessages.edit;
  }
}

function vectorEdit(node, edit) {
  if (!vectorIsObject(node) || !vectorIsObject(edit) || typeof edit.operation !== 'string')
    throw vectorMessages.request;
  const own = vectorOwnSubpaths(node);
  const subpaths = vectorMapSubpaths(own.subpaths, vectorFrame(node, own.kind));
  const edited = vectorApplyEdit(subpaths, edit);
  const values = vectorGeometry(edited);
  if (values.pointCorners === '' && !(typeof node.pointCorners === 'string' && node.pointCorners !== ''))
    delete values.pointCorners;
  if (typeof node.shapeRecipe === 'string' && node.shapeRecipe !== '') values.shapeRecipe = '';
  vectorClearRectCorners(values, node);
  return edit.operation === 'round' ? { ...node, ...values } : values;
}

// A finished image trace placed over the image it was made from. The trace's paths are
// in the pixels of the image's visible crop, so each path takes the image's frame as
// its box with the trace as its path box, and the renderer's scaling lays the artwork
// over what the image showed. The paths go into a new group under "output"; the image
// stays, hidden, as the original.
const vectorTraceMessages = {
  request: 'The traced artwork could not be read.',
  frame: 'The image has no size to place the artwork on.',
  empty: 'The trace found no shapes to place.',
};

function vectorTraceNumber(object, key, fallback) {
  const value = object[key];
  if (value === undefined) return fallback;
  if (typeof value !== 'number' || !Number.isFinite(value)) throw vectorTraceMessages.request;
  return value;
}

function vectorTraceText(object, key) {
  const value = object[key];
  if (value === undefined) return '';
  if (typeof value !== 'string') throw vectorTraceMessages.request;
  return value;
}

function vectorTraceCreate(changes, id, values) {
  for (const key of Object.keys(values).sort()) changes.push({ id, key, value: values[key] });
}

function vectorPlacedTrace(request) {
  const { source, trace } = request;
  const id = request.id;
  const output = request.output;
  if (!vectorIsObject(source) || !vectorIsObject(trace) || !Array.isArray(trace.shapes))
    throw vectorTraceMessages.request;
  if (typeof id !== 'string' || id === '' || typeof output !== 'string' || output === '' || output === id) {
    throw vectorTraceMessages.request;
  }
  const traceWidth = vectorTraceNumber(trace, 'width', 0);
  const traceHeight = vectorTraceNumber(trace, 'height', 0);
  if (!(traceWidth >= 1 && traceHeight >= 1)) throw vectorTraceMessages.request;
  const frame = {
    x: vectorTraceNumber(source, 'x', 0),
    y: vectorTraceNumber(source, 'y', 0),
    width: vectorTraceNumber(source, 'width', 0),
    height: vectorTraceNumber(source, 'height', 0),
    rotation: vectorTraceNumber(source, 'rotation', 0),
  };
  if (!(frame.width > 0 && frame.height > 0)) throw vectorTraceMessages.frame;
  const page = vectorTraceText(source, 'page');
  const parentFrame = vectorTraceText(source, 'parentFrame');
  const name = vectorTraceText(source, 'name') || 'Image';
  const order = vectorTraceNumber(source, 'order', 0);
  const opacity = vectorTraceNumber(source, 'opacity', 1);
  const shapes = trace.shapes.map((shape) => {
    if (!vectorIsObject(shape)) throw vectorTraceMessages.request;
    const path = vectorTraceText(shape, 'path');
    if (extrusionPathElements(path) === null) throw vectorMessages.pathData;
    const centerline = shape.centerline === undefined ? false : shape.centerline;
    if (typeof centerline !== 'boolean') throw vectorTraceMessages.request;
    return { path, fill: vectorTraceText(shape, 'fill'), centerline };
  });
  if (shapes.length === 0) throw vectorTraceMessages.empty;

  const changes = [];
  // As the engine's groups are: a frame that does not clip and draws nothing, below its
  // contents; it takes the image's place in the stacking and in its frame.
  vectorTraceCreate(changes, output, {
    kind: 'rect',
    name: `${name} · Vector`,
    page,
    ...frame,
    order,
    parentFrame,
    isFrame: true,
    isGroup: true,
    clipContents: false,
    fill: '#FFFFFF',
    fillEnabled: false,
    strokeWidth: 0,
  });
  // Above the image's order and within half a step of it, so that a group made below
  // the next layer (at its order − 0.5) stays above the artwork.
  const step = 0.5 / (shapes.length + 1);
  shapes.forEach((shape, i) => {
    vectorTraceCreate(changes, `${output}-colour-${i}`, {
      kind: 'path',
      name: `Vector ${i + 1} · ${shape.fill}`,
      page,
      parentFrame: output,
      ...frame,
      pathWidth: traceWidth,
      pathHeight: traceHeight,
      path: shape.path,
      fill: shape.fill,
      fillRule: 'evenodd',
      fillEnabled: !shape.centerline,
      stroke: shape.fill,
      // One pixel of the traced bitmap on the page.
      strokeWidth: shape.centerline ? frame.width / traceWidth : 0,
      strokeCap: 'round',
      opacity,
      order: order + step * (i + 1),
    });
  });
  changes.push({ id, key: 'hidden', value: true });
  return { changes };
}

// ---------------------------------------------------------------------------------
// Spray stencils: the outlines a spray stroke is confined to.

const vectorStencilShapeLimit = 256;

function vectorFlag(node, key) {
  return node[key] === true || (typeof node[key] === 'number' && node[key] !== 0);
}

// The outline of a node in its drawing coordinates with their kind, null for a node without
// one (text, groups, unreadable path data). Images and frames count by their box.
function vectorStencilOutline(node) {
  if (vectorFlag(node, 'isGroup')) return null;
  if (vectorFlag(node, 'isFrame') || node.kind === 'image') {
    const w = vectorNumber(node, 'width', 0);
    const h = vectorNumber(node, 'height', 0);
    const corners = [
      [0, 0],
      [w, 0],
      [w, h],
      [0, h],
    ];
    return { kind: 'rect', subpaths: [{ closed: true, nodes: corners.map(([x, y]) => ({ x, y, radius: 0 })) }] };
  }
  if (!['path', 'rect', 'ellipse'].includes(node.kind)) return null;
  try {
    return vectorOwnSubpaths(node);
  } catch (error) {
    if (error === vectorMessages.pathData || error === vectorMessages.outline) return null;
    throw error;
  }
}

// The fill rule the renderer gives the node: its own, else non-zero for brush strokes.
function vectorStencilRule(node) {
  if (node.fillRule === 'nonzero' || node.fillRule === 'evenodd') return node.fillRule;
  return typeof node.brushSamples === 'string' && node.brushSamples !== '' ? 'nonzero' : 'evenodd';
}

function vectorWithinLimits(subpath) {
  const within = (p) =>
    Number.isFinite(p[0]) &&
    Number.isFinite(p[1]) &&
    Math.abs(p[0]) <= vectorLimits.coordinate &&
    Math.abs(p[1]) <= vectorLimits.coordinate;
  return subpath.nodes.every((a) => within([a.x, a.y]) && (!a.in || within(a.in)) && (!a.out || within(a.out)));
}

// One {"path", "rule"} entry per visible outlined node, its path in page units.
function vectorSprayStencil(shapes) {
  if (!Array.isArray(shapes)) throw vectorMessages.request;
  const paths = [];
  for (const node of shapes.slice(0, vectorStencilShapeLimit)) {
    if (!vectorIsObject(node) || vectorFlag(node, 'deleted') || vectorFlag(node, 'hidden')) continue;
    const own = vectorStencilOutline(node);
    if (own === null) continue;
    const placed = vectorMapSubpaths(vectorDrawnSubpaths(own.subpaths), vectorFrame(node, own.kind));
    const drawn = placed.filter((s) => s.nodes.length > 0);
    if (drawn.length === 0) continue;
    // The application reads no coordinate beyond the limit: such a stencil could not be kept.
    if (!drawn.every(vectorWithinLimits)) throw vectorMessages.coordinates;
    paths.push({ path: vectorCheckedPath(vectorPathText(drawn, 0, 0)), rule: vectorStencilRule(node) });
  }
  return { paths };
}

// A reply with a number that JSON cannot carry is refused rather than sent with nulls.
function vectorFinite(value) {
  if (typeof value === 'number') return Number.isFinite(value);
  if (Array.isArray(value)) return value.every(vectorFinite);
  if (vectorIsObject(value)) {
    for (const key in value) if (!vectorFinite(value[key])) return false;
  }
  return true;
}

// The application's vector requests: JSON text {"operation", ...} in, JSON text out.
export function vectorBridge(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch {
    throw vectorMessages.request;
  }
  if (!vectorIsObject(request) || typeof request.operation !== 'string') throw vectorMessages.request;
  let reply;
  switch (request.operation) {
    case 'cornerHandles':
      reply = vectorCornerHandles(request.node, request.zoom);
      break;
    case 'dragCorner':
      reply = vectorDragCorner(request);
      break;
    case 'inspect':
      reply = { parts: vectorInspect(request.node) };
      break;
    case 'build':
      reply = vectorBuild(request);
      break;
    case 'edit':
      reply = vectorEdit(request.node, request.edit);
      break;
    case 'convert':
      reply = vectorConvert(request.node);
      break;
    case 'shape':
      reply = { parts: vectorShape(request) };
      break;
    case 'nearest':
      reply = vectorNearest(request.node, request.point);
      break;
    case 'placedTrace':
      reply = vectorPlacedTrace(request);
      break;
    case 'sprayStencil':
      reply = vectorSprayStencil(request.shapes);
      break;
    default:
      throw vectorMessages.operation;
  }
  if (!vectorFinite(reply)) throw vectorMessages.coordinates;
  return JSON.stringify(reply);
}
