// Snapping for canvas drags: elements moved or resized on the current page, and
// pages moved on the canvas.
//
// A drag opens a session once (nativeSnapBegin, nativePageSnapBegin) and then asks
// for one step per pointer event (nativeSnapUpdate, nativePageSnapUpdate). Every
// step must stay cheap on pages with thousands of layers, so all that depends on the
// document alone is done when the session opens: the box of every candidate, its
// edge and centre lines sorted and merged by position, and the boxes sorted by each
// side for the neighbour searches of gap snapping. A step is then a few binary
// searches plus short scans.
//
// Guide records: {"axis": "x" for a vertical line (constant x), "y" for a horizontal
// one, "value", "start", "end", "kind": "edge" | "centre" | "gap", "distance" for
// gaps}. Element guides are in page coordinates, page guides in canvas coordinates.

import { engineNodes } from './core.js';
import { nativeLayoutGuides } from './design.js';

const snappingTolerance = 6; // view points
const snappingMatch = 1e-6;
const snappingHandleNames = ['nw', 'ne', 'se', 'sw', 'n', 'e', 's', 'w'];
const snappingHandleDirections = [
  [-1, -1],
  [1, -1],
  [1, 1],
  [-1, 1],
  [0, -1],
  [1, 0],
  [0, 1],
  [-1, 0],
];
const snappingTypographyKeys = [
  'size',
  'spacing',
  'baselineShift',
  'paragraphSpacing',
  'paragraphSpaceBefore',
  'paragraphIndentLeft',
  'paragraphIndentRight',
  'firstLineIndent',
  'gridStep',
];
const snappingTextFrameKeys = [
  'textInsetTop',
  'textInsetRight',
  'textInsetBottom',
  'textInsetLeft',
  'textColumnGap',
  'textColumnWidth',
];

// The open sessions; each begin replaces its own, and there is no end call.
let snappingElementSession = null;
let snappingPageSession = null;

function snappingNumber(value, fallback = 0) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : fallback;
  if (typeof value === 'boolean') return value ? 1 : 0;
  return fallback;
}

function snappingFlag(value) {
  return value === true || (typeof value === 'number' && value !== 0);
}

function snappingIsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function snappingRequest(text, message) {
  let request;
  try {
    request = typeof text === 'string' ? JSON.parse(text) : text;
  } catch (error) {
    throw message;
  }
  if (!snappingIsObject(request)) throw message;
  return request;
}

function snappingZoom(value) {
  const zoom = snappingNumber(value, 1);
  return zoom > 0 ? zoom : 1;
}

// Compact JSON with keys sorted at every level, the form stored for JSON-text values.
function snappingSortedJSON(value) {
  if (Array.isArray(value))
    return '[' + value.map((item) => (item === undefined ? 'null' : snappingSortedJSON(item))).join(',') + ']';
  if (value !== null && typeof value === 'object') {
    const parts = [];
    for (const key of Object.keys(value).sort()) {
      if (value[key] !== undefined) parts.push(JSON.stringify(key) + ':' + snappingSortedJSON(value[key]));
    }
    return '{' + parts.join(',') + '}';
  }
  const text = JSON.stringify(value);
  return text === undefined ? 'null' : text;
}

// Axis-aligned bounds [x0, y0, x1, y1] of a node's box turned by its rotation about
// its centre.
function snappingBox(node) {
  const x = snappingNumber(node.x);
  const y = snappingNumber(node.y);
  const w = snappingNumber(node.width);
  const h = snappingNumber(node.height);
  const rotation = snappingNumber(node.rotation);
  if (rotation % 360 === 0) return [Math.min(x, x + w), Math.min(y, y + h), Math.max(x, x + w), Math.max(y, y + h)];
  const theta = (rotation * Math.PI) / 180;
  const c = Math.abs(Math.cos(theta));
  const s = Math.abs(Math.sin(theta));
  const hw = (Math.abs(w) * c + Math.abs(h) * s) / 2;
  const hh = (Math.abs(w) * s + Math.abs(h) * c) / 2;
  const cx = x + w / 2;
  const cy = y + h / 2;
  return [cx - hw, cy - hh, cx + hw, cy + hh];
}

// First index whose value is >= value.
function snappingLowerBound(sorted, value) {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Lines given flat as [value, start, end, ...], sorted by value; lines at the same
// value merge into one reaching over all of them. Values are sorted natively (no
// comparator), which keeps a drag start on thousands of layers within a frame.
function snappingMergeLines(flat) {
  const count = flat.length / 3;
  const sorted = new Float64Array(count);
  for (let i = 0; i < count; i++) sorted[i] = flat[3 * i];
  sorted.sort();
  const distinct = [];
  for (let i = 0; i < count; i++) {
    if (i === 0 || sorted[i] !== sorted[i - 1]) distinct.push(sorted[i]);
  }
  const value = Float64Array.from(distinct);
  const start = new Float64Array(value.length).fill(Infinity);
  const end = new Float64Array(value.length).fill(-Infinity);
  const slot = new Map();
  for (let k = 0; k < value.length; k++) slot.set(value[k], k);
  for (let i = 0; i < count; i++) {
    const k = slot.get(flat[3 * i]);
    if (flat[3 * i + 1] < start[k]) start[k] = flat[3 * i + 1];
    if (flat[3 * i + 2] > end[k]) end[k] = flat[3 * i + 2];
  }
  return { value, start, end };
}

// The order of boxes by one side: `values` ascending and `index` the box at each
// rank, equal values in box order.
function snappingSortedSide(side) {
  const n = side.length;
  const values = Float64Array.from(side).sort();
  const index = new Int32Array(n);
  const next = new Map();
  for (let i = 0; i < n; i++) {
    const v = side[i];
    let rank = next.get(v);
    if (rank === undefined) rank = snappingLowerBound(values, v);
    index[rank] = i;
    next.set(v, rank + 1);
  }
  return { index, values };
}

// The snapping candidates of a session: boxes (edges, centres, neighbours for
// gaps) and lines without a box (page edges, layout guides), as
// [[value, start, end], ...] per axis.
function snappingTargets(boxes, lineX = [], lineY = []) {
  const n = boxes.length;
  const x0 = new Float64Array(n);
  const y0 = new Float64Array(n);
  const x1 = new Float64Array(n);
  const y1 = new Float64Array(n);
  const flatX = new Float64Array(9 * n + 3 * lineX.length);
  const flatY = new Float64Array(9 * n + 3 * lineY.length);
  for (let i = 0; i < n; i++) {
    const [a, b, c, d] = boxes[i];
    x0[i] = a;
    y0[i] = b;
    x1[i] = c;
    y1[i] = d;
    const at = 9 * i;
    flatX[at] = a;
    flatX[at + 1] = b;
    flatX[at + 2] = d;
    flatX[at + 3] = (a + c) / 2;
    flatX[at + 4] = b;
    flatX[at + 5] = d;
    flatX[at + 6] = c;
    flatX[at + 7] = b;
    flatX[at + 8] = d;
    flatY[at] = b;
    flatY[at + 1] = a;
    flatY[at + 2] = c;
    flatY[at + 3] = (b + d) / 2;
    flatY[at + 4] = a;
    flatY[at + 5] = c;
    flatY[at + 6] = d;
    flatY[at + 7] = a;
    flatY[at + 8] = c;
  }
  lineX.forEach(([v, s, e], k) => flatX.set([v, Math.min(s, e), Math.max(s, e)], 9 * n + 3 * k));
  lineY.forEach(([v, s, e], k) => flatY.set([v, Math.min(s, e), Math.max(s, e)], 9 * n + 3 * k));
  return {
    count: n,
    x0,
    y0,
    x1,
    y1,
    lines: { x: snappingMergeLines(flatX), y: snappingMergeLines(flatY) },
    byLow: { x: snappingSortedSide(x0), y: snappingSortedSide(y0) },
    byHigh: { x: snappingSortedSide(x1), y: snappingSortedSide(y1) },
  };
}

// The smallest shift within the tolerance that puts one of the moving values onto a
// line, or null.
function snappingLineShift(lines, moving, tolerance) {
  const values = lines.value;
  let best = null;
  for (const v of moving) {
    const i = snappingLowerBound(values, v);
    if (i < values.length) {
      const d = values[i] - v;
      if (Math.abs(d) <= tolerance && (best === null || Math.abs(d) < Math.abs(best))) best = d;
    }
    if (i > 0) {
      const d = values[i - 1] - v;
      if (Math.abs(d) <= tolerance && (best === null || Math.abs(d) < Math.abs(best))) best = d;
    }
  }
  return best;
}

// The line through value, reaching over the lines there and the moved box's extent
// [b0, b1] on the other axis; null when no line lies there.
function snappingLineGuide(lines, axis, value, b0, b1, kind) {
  const values = lines.value;
  let i = snappingLowerBound(values, value - snappingMatch);
  let start = Infinity;
  let end = -Infinity;
  for (; i < values.length && values[i] <= value + snappingMatch; i++) {
    if (lines.start[i] < start) start = lines.start[i];
    if (lines.end[i] > end) end = lines.end[i];
  }
  if (start === Infinity) return null;
  return { axis, value, start: Math.min(start, b0), end: Math.max(end, b1), kind };
}

// Side arrays of the targets for gaps along an axis: low and high ends on that axis,
// and the band (extent on the other axis) that decides whether two boxes face each
// other.
function snappingSides(targets, axis) {
  return axis === 'x'
    ? {
        low: targets.x0,
        high: targets.x1,
        bandLow: targets.y0,
        bandHigh: targets.y1,
        byLow: targets.byLow.x,
        byHigh: targets.byHigh.x,
      }
    : {
        low: targets.y0,
        high: targets.y1,
        bandLow: targets.x0,
        bandHigh: targets.x1,
        byLow: targets.byLow.y,
        byHigh: targets.byHigh.y,
      };
}

// The nearest target ending at or before limit and starting before start whose band
// overlaps [b0, b1].
function snappingBefore(sides, limit, start, b0, b1) {
  const { index, values } = sides.byHigh;
  for (let i = snappingLowerBound(values, limit + snappingMatch) - 1; i >= 0; i--) {
    const t = index[i];
    if (sides.low[t] < start && sides.bandLow[t] < b1 && sides.bandHigh[t] > b0) return t;
  }
  return -1;
}

// The nearest target starting at or after limit and ending after end whose band
// overlaps [b0, b1].
function snappingAfter(sides, limit, end, b0, b1) {
  const { index, values } = sides.byLow;
  for (let i = snappingLowerBound(values, limit - snappingMatch); i < values.length; i++) {
    const t = index[i];
    if (sides.high[t] > end && sides.bandLow[t] < b1 && sides.bandHigh[t] > b0) return t;
  }
  return -1;
}

// Gap snapping along one axis for a box spanning [m0, m1] on it and [b0, b1] across:
// the same gap as between the neighbour and the next box beyond it, or centred
// between the neighbours on both sides. Answers {shift, pairs} (pairs of target
// indexes, -1 standing for the moved box) or null.
function snappingGapShift(targets, axis, m0, m1, b0, b1, tolerance) {
  const sides = snappingSides(targets, axis);
  let best = null;
  const consider = (shift, pairs) => {
    if (Math.abs(shift) <= tolerance && (best === null || Math.abs(shift) < Math.abs(best.shift)))
      best = { shift, pairs };
  };
  const before = snappingBefore(sides, m0 + tolerance, m0, b0, b1);
  const after = snappingAfter(sides, m1 - tolerance, m1, b0, b1);
  if (before >= 0) {
    const further = snappingBefore(sides, sides.low[before], sides.low[before], b0, b1);
    if (further >= 0) {
      const gap = sides.low[before] - sides.high[further];
      if (gap > snappingMatch)
        consider(sides.high[before] + gap - m0, [
          [further, before],
          [before, -1],
        ]);
    }
  }
  if (after >= 0) {
    const further = snappingAfter(sides, sides.high[after], sides.high[after], b0, b1);
    if (further >= 0) {
      const gap = sides.low[further] - sides.high[after];
      if (gap > snappingMatch)
        consider(sides.low[after] - gap - m1, [
          [-1, after],
          [after, further],
        ]);
    }
  }
  if (before >= 0 && after >= 0 && before !== after) {
    const gap = (sides.low[after] - sides.high[before] - (m1 - m0)) / 2;
    if (gap > snappingMatch)
      consider((sides.high[before] + sides.low[after] - m0 - m1) / 2, [
        [before, -1],
        [-1, after],
      ]);
  }
  return best;
}

// Distance guides of a gap snap, with the moved box at its final place.
function snappingGapGuides(targets, axis, pairs, box) {
  const sides = snappingSides(targets, axis);
  const [m0, b0, m1, b1] = axis === 'x' ? box : [box[1], box[0], box[3], box[2]];
  const low = (t) => (t < 0 ? m0 : sides.low[t]);
  const high = (t) => (t < 0 ? m1 : sides.high[t]);
  const bandLow = (t) => (t < 0 ? b0 : sides.bandLow[t]);
  const bandHigh = (t) => (t < 0 ? b1 : sides.bandHigh[t]);
  return pairs.map(([a, b]) => {
    const from = Math.max(bandLow(a), bandLow(b));
    const to = Math.min(bandHigh(a), bandHigh(b));
    const across = from <= to ? (from + to) / 2 : (bandLow(a) + bandHigh(a) + bandLow(b) + bandHigh(b)) / 4;
    const start = high(a);
    const end = low(b);
    return { axis: axis === 'x' ? 'y' : 'x', value: across, start, end, kind: 'gap', distance: end - start };
  });
}

// Alignment guides of a box at its final place: each of its edges and centres that
// lies on a line.
function snappingBoxGuides(targets, box, withX, withY) {
  const guides = [];
  const [x0, y0, x1, y1] = box;
  const add = (guide) => {
    if (guide && !guides.some((g) => g.axis === guide.axis && g.value === guide.value)) guides.push(guide);
  };
  if (withX) {
    add(snappingLineGuide(targets.lines.x, 'x', x0, y0, y1, 'edge'));
    add(snappingLineGuide(targets.lines.x, 'x', (x0 + x1) / 2, y0, y1, 'centre'));
    add(snappingLineGuide(targets.lines.x, 'x', x1, y0, y1, 'edge'));
  }
  if (withY) {
    add(snappingLineGuide(targets.lines.y, 'y', y0, x0, x1, 'edge'));
    add(snappingLineGuide(targets.lines.y, 'y', (y0 + y1) / 2, x0, x1, 'centre'));
    add(snappingLineGuide(targets.lines.y, 'y', y1, x0, x1, 'edge'));
  }
  return guides;
}

// One move step: the box moved by (dx, dy) snaps on each free axis to the nearest
// line or gap within the tolerance; a line wins a tie with a gap.
function snappingMoveStep(targets, box, dx, dy, zoom, lockX, lockY) {
  if (!targets || !box) return { dx, dy, guides: [] };
  const tolerance = snappingTolerance / snappingZoom(zoom);
  const [bx0, by0, bx1, by1] = box;
  const lineX = lockX
    ? null
    : snappingLineShift(targets.lines.x, [bx0 + dx, (bx0 + bx1) / 2 + dx, bx1 + dx], tolerance);
  const lineY = lockY
    ? null
    : snappingLineShift(targets.lines.y, [by0 + dy, (by0 + by1) / 2 + dy, by1 + dy], tolerance);
  const dxLine = dx + (lineX ?? 0);
  const dyLine = dy + (lineY ?? 0);
  const gapX = lockX ? null : snappingGapShift(targets, 'x', bx0 + dx, bx1 + dx, by0 + dyLine, by1 + dyLine, tolerance);
  const gapY = lockY ? null : snappingGapShift(targets, 'y', by0 + dy, by1 + dy, bx0 + dxLine, bx1 + dxLine, tolerance);
  const useGapX = gapX !== null && (lineX === null || Math.abs(gapX.shift) < Math.abs(lineX));
  const useGapY = gapY !== null && (lineY === null || Math.abs(gapY.shift) < Math.abs(lineY));
  const fx = useGapX ? dx + gapX.shift : dxLine;
  const fy = useGapY ? dy + gapY.shift : dyLine;
  const moved = [bx0 + fx, by0 + fy, bx1 + fx, by1 + fy];
  const guides = snappingBoxGuides(targets, moved, true, true);
  if (useGapX) guides.push(...snappingGapGuides(targets, 'x', gapX.pairs, moved));
  if (useGapY) guides.push(...snappingGapGuides(targets, 'y', gapY.pairs, moved));
  return { dx: fx, dy: fy, guides };
}

// --- Resizing by a handle -------------------------------------------------------

// Size after a handle drag, before placing: the node's rotation, the drag projected
// on the node's axes, minimum size 1 (the node never flips), and one factor for
// both sides when proportional or a group.
function snappingResizeGeometry(node, handle, dx, dy, proportional, fromCenter) {
  const [sx, sy] = snappingHandleDirections[handle];
  const theta = (snappingNumber(node.rotation) * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const lx = dx * cos + dy * sin;
  const ly = -dx * sin + dy * cos;
  const W = Math.max(snappingNumber(node.width), 1);
  const H = Math.max(snappingNumber(node.height), 1);
  const k = fromCenter ? 2 : 1;
  const newW = sx !== 0 ? Math.max(W + sx * lx * k, 1) : W;
  const newH = sy !== 0 ? Math.max(H + sy * ly * k, 1) : H;
  const uniform = proportional || snappingFlag(node.isGroup);
  let width = newW;
  let height = newH;
  if (uniform) {
    let s;
    if (sx === 0) s = newH / H;
    else if (sy === 0) s = newW / W;
    else s = Math.abs(lx) / W < Math.abs(ly) / H ? newH / H : newW / W;
    width = W * s;
    height = H * s;
  }
  return { sx, sy, cos, sin, W, H, width, height, uniform, fromCenter };
}

// Position for the final size: the opposite handle (from the centre: the centre)
// stays where it was on the page while the box turns about its own centre.
function snappingResizePlace(node, g) {
  const dW = g.width - g.W;
  const dH = g.height - g.H;
  const ax = g.fromCenter ? 0 : g.sx;
  const ay = g.fromCenter ? 0 : g.sy;
  return {
    x: snappingNumber(node.x) + (g.cos * ax * dW - g.sin * ay * dH - dW) / 2,
    y: snappingNumber(node.y) + (g.sin * ax * dW + g.cos * ay * dH - dH) / 2,
    width: g.width,
    height: g.height,
  };
}

function snappingScaleTypography(node, factor, values) {
  values.size = (typeof node.size === 'number' ? node.size : 32) * factor;
  for (const key of snappingTypographyKeys.concat(snappingTextFrameKeys)) {
    if (typeof node[key] === 'number') values[key] = node[key] * factor;
  }
  if (node.textColumnMode === 'width') {
    values.textColumnWidth = (typeof node.textColumnWidth === 'number' ? node.textColumnWidth : 160) * factor;
  }
  if (snappingNumber(node.textColumns) > 1 || node.textColumnMode === 'width') {
    values.textColumnGap = (typeof node.textColumnGap === 'number' ? node.textColumnGap : 12) * factor;
  }
  if (typeof node.textRuns !== 'string') return;
  let runs;
  try {
    runs = JSON.parse(node.textRuns);
  } catch (error) {
    return;
  }
  if (!Array.isArray(runs) || !runs.every(snappingIsObject)) return;
  let changed = false;
  for (const run of runs) {
    if (!snappingIsObject(run.style)) continue;
    for (const key of snappingTypographyKeys) {
      if (typeof run.style[key] === 'number') {
        run.style[key] *= factor;
        changed = true;
      }
    }
  }
  if (changed) values.textRuns = snappingSortedJSON(runs);
}

// The values of a finished geometry, with what a resize implies for text: a fixed
// width paragraph box, and typography scaled with a proportional resize from the
// centre.
function snappingResizeValues(node, g, proportional, fromCenter) {
  const values = snappingResizePlace(node, g);
  if (node.kind === 'text') {
    values.textLayout = 'paragraph';
    if (proportional && fromCenter && g.width !== g.W) snappingScaleTypography(node, g.width / g.W, values);
  }
  return values;
}

// The plain resize of a node by handle 0-7 (nw, ne, se, sw, n, e, s, w) dragged by
// (dx, dy) page units: {"x", "y", "width", "height"} and, for text, "textLayout" and
// the scaled typography.
function snappingSelectionResize(node, handle, dx, dy, proportional, fromCenter) {
  const g = snappingResizeGeometry(node, handle, dx, dy, proportional, fromCenter);
  return snappingResizeValues(node, g, proportional, fromCenter);
}

// Snaps the moving sides of an unrotated box. Each side is an affine function of the
// final size on its axis (a + b × size), so a line at t asks for size (t − a) / b; a
// proportional resize takes the one nearest line over both axes.
function snappingResizeSnap(node, g, targets, zoom) {
  const tolerance = snappingTolerance / snappingZoom(zoom);
  const X = snappingNumber(node.x);
  const Y = snappingNumber(node.y);
  const ax = g.fromCenter ? 0 : g.sx;
  const ay = g.fromCenter ? 0 : g.sy;
  const sidesX = [
    [X + ((1 - ax) / 2) * g.W, -(1 - ax) / 2],
    [X + ((1 - ax) / 2) * g.W, (1 + ax) / 2],
  ];
  const sidesY = [
    [Y + ((1 - ay) / 2) * g.H, -(1 - ay) / 2],
    [Y + ((1 - ay) / 2) * g.H, (1 + ay) / 2],
  ];
  const movesX = g.uniform || g.sx !== 0;
  const movesY = g.uniform || g.sy !== 0;
  const nearest = (sides, size, lines) => {
    let best = null;
    for (const [a, b] of sides) {
      if (b === 0) continue;
      const shift = snappingLineShift(lines, [a + b * size], tolerance);
      if (shift === null) continue;
      const snapped = (a + b * size + shift - a) / b;
      if (snapped >= 1 && (best === null || Math.abs(shift) < best.distance))
        best = { size: snapped, distance: Math.abs(shift) };
    }
    return best;
  };
  const snapX = movesX ? nearest(sidesX, g.width, targets.lines.x) : null;
  const snapY = movesY ? nearest(sidesY, g.height, targets.lines.y) : null;
  if (g.uniform) {
    let s = null;
    if (snapX && (!snapY || snapX.distance <= snapY.distance)) s = snapX.size / g.W;
    else if (snapY) s = snapY.size / g.H;
    if (s !== null) {
      g.width = g.W * s;
      g.height = g.H * s;
    }
  } else {
    if (snapX) g.width = snapX.size;
    if (snapY) g.height = snapY.size;
  }
  return { movesX, movesY };
}

function snappingResizeStep(request) {
  const node = request.node;
  const handle = snappingHandleNames.indexOf(request.handle);
  if (!snappingIsObject(node) || handle < 0) throw 'The resize could not be read.';
  const proportional = request.proportional === true;
  const fromCenter = request.center === true;
  const dx = snappingNumber(request.dx);
  const dy = snappingNumber(request.dy);
  const session = snappingElementSession;
  if (request.disabled === true || !session) {
    return { values: snappingSelectionResize(node, handle, dx, dy, proportional, fromCenter), guides: [] };
  }
  const g = snappingResizeGeometry(node, handle, dx, dy, proportional, fromCenter);
  // Snapping works on page-aligned boxes; a turned node resizes freely.
  if (!(Math.abs(g.sin) < 1e-12 && g.cos > 0))
    return { values: snappingResizeValues(node, g, proportional, fromCenter), guides: [] };
  const targets = session.targets;
  const { movesX, movesY } = snappingResizeSnap(node, g, targets, request.zoom);
  const values = snappingResizeValues(node, g, proportional, fromCenter);
  const box = [values.x, values.y, values.x + values.width, values.y + values.height];
  const guides = [];
  const sides = (low, high, moves, fixedLow, fixedHigh) => {
    const out = [];
    if (!moves) return out;
    if (!fixedLow) out.push(low);
    if (!fixedHigh) out.push(high);
    return out;
  };
  const ax = fromCenter ? 0 : g.sx;
  const ay = fromCenter ? 0 : g.sy;
  for (const value of sides(box[0], box[2], movesX, ax === 1, ax === -1)) {
    const guide = snappingLineGuide(targets.lines.x, 'x', value, box[1], box[3], 'edge');
    if (guide) guides.push(guide);
  }
  for (const value of sides(box[1], box[3], movesY, ay === 1, ay === -1)) {
    const guide = snappingLineGuide(targets.lines.y, 'y', value, box[0], box[2], 'edge');
    if (guide) guides.push(guide);
  }
  return { values, guides };
}

// --- Element sessions -------------------------------------------------------------

// Lines of the page's margins and ruler guides, when the layout guide module is
// loaded and the page has guides switched on.
function snappingLayoutLines(pageNode, lineX, lineY) {
  if (typeof pageNode.layoutGuides !== 'string' || pageNode.layoutGuides === '') return;
  if (typeof nativeLayoutGuides !== 'function') return;
  let reply;
  try {
    reply = JSON.parse(
      nativeLayoutGuides(snappingNumber(pageNode.width), snappingNumber(pageNode.height), pageNode.layoutGuides, 1),
    );
  } catch (error) {
    return;
  }
  if (!snappingIsObject(reply) || !snappingIsObject(reply.lines)) return;
  for (const kind of ['margins', 'guides']) {
    const segments = reply.lines[kind];
    if (!Array.isArray(segments)) continue;
    for (const segment of segments) {
      if (
        !Array.isArray(segment) ||
        segment.length !== 4 ||
        !segment.every((v) => typeof v === 'number' && Number.isFinite(v))
      )
        continue;
      const [x1, y1, x2, y2] = segment;
      if (x1 === x2) lineX.push([x1, y1, y2]);
      else if (y1 === y2) lineY.push([y1, x1, x2]);
    }
  }
}

// The nodes a session reads: the request's table, or the engine's own document with
// the request's "overrides" in place of its nodes (what the application sees when the
// engine's state is what it last absorbed, so that a drag start sends only the nodes
// that differ instead of the whole table). Read in place, never changed.
function snappingNodes(request) {
  if (request.engineDocument !== true) {
    const table = request.document;
    if (!snappingIsObject(table)) return null;
    return {
      get: (id) => table[id],
      forEach: (visit) => {
        for (const id of Object.keys(table)) visit(id, table[id]);
      },
    };
  }
  const own = engineNodes();
  const overrides = snappingIsObject(request.overrides) ? request.overrides : null;
  const replaced = (id) =>
    overrides !== null && Object.prototype.hasOwnProperty.call(overrides, id) && snappingIsObject(overrides[id]);
  return {
    get: (id) => (replaced(id) ? overrides[id] : own.get(id)),
    forEach: (visit) => {
      for (const [id, node] of own) visit(id, replaced(id) ? overrides[id] : node);
      if (overrides !== null) {
        for (const id of Object.keys(overrides)) if (!own.has(id) && replaced(id)) visit(id, overrides[id]);
      }
    },
  };
}

export function nativeSnapBegin(text) {
  snappingElementSession = null;
  const request = snappingRequest(text, 'The snapping could not be prepared.');
  const nodes = snappingNodes(request);
  if (nodes === null) throw 'The snapping could not be prepared.';
  const page = typeof request.page === 'string' ? request.page : '';
  const ids = new Set((Array.isArray(request.ids) ? request.ids : []).filter((id) => typeof id === 'string'));

  // What moves: the given nodes, whatever sits in them, and the members of a moved
  // component instance.
  const moving = new Map();
  const moves = (id, node) => {
    // Most nodes sit in no frame and belong to no instance: answered without a walk.
    if (ids.has(id)) return true;
    const owner = node.componentOwner;
    if (typeof owner === 'string' && ids.has(owner)) return true;
    const parent = node.parentFrame;
    if (typeof parent !== 'string' || parent === '') return false;
    const seen = [];
    let current = id;
    let answer = false;
    while (typeof current === 'string' && current !== '') {
      if (moving.has(current)) {
        answer = moving.get(current);
        break;
      }
      if (ids.has(current)) {
        answer = true;
        break;
      }
      if (seen.includes(current)) break;
      seen.push(current);
      const walked = nodes.get(current);
      if (!snappingIsObject(walked)) break;
      if (typeof walked.componentOwner === 'string' && ids.has(walked.componentOwner)) {
        answer = true;
        break;
      }
      current = walked.parentFrame;
    }
    for (const visited of seen) moving.set(visited, answer);
    return answer;
  };
  // What shows: neither the node nor an enclosing frame is hidden or deleted.
  const shown = new Map();
  const visible = (id, node) => {
    if (snappingFlag(node.hidden) || snappingFlag(node.deleted)) return false;
    const parent = node.parentFrame;
    if (typeof parent !== 'string' || parent === '') return true;
    const seen = [];
    let current = id;
    let answer = true;
    while (typeof current === 'string' && current !== '') {
      if (shown.has(current)) {
        answer = shown.get(current);
        break;
      }
      if (seen.includes(current)) break;
      const walked = nodes.get(current);
      if (!snappingIsObject(walked)) break;
      seen.push(current);
      if (snappingFlag(walked.hidden) || snappingFlag(walked.deleted)) {
        answer = false;
        break;
      }
      current = walked.parentFrame;
    }
    for (const visited of seen) shown.set(visited, answer);
    return answer;
  };

  const boxes = [];
  const movingBoxes = [];
  nodes.forEach((id, node) => {
    if (!snappingIsObject(node) || node.page !== page || node.kind === 'page') return;
    if (moves(id, node)) {
      // Contents of a moved frame add nothing to the moved box.
      const parent = node.parentFrame;
      if (ids.has(id) && !(typeof parent === 'string' && ids.has(parent)) && !snappingFlag(node.deleted))
        movingBoxes.push(snappingBox(node));
      return;
    }
    if (node.kind === 'adjustment' || !visible(id, node)) return;
    boxes.push(snappingBox(node));
  });

  const lineX = [];
  const lineY = [];
  const pageNode = nodes.get(page);
  if (snappingIsObject(pageNode)) {
    const w = snappingNumber(pageNode.width);
    const h = snappingNumber(pageNode.height);
    lineX.push([0, 0, h], [w / 2, 0, h], [w, 0, h]);
    lineY.push([0, 0, w], [h / 2, 0, w], [h, 0, w]);
    snappingLayoutLines(pageNode, lineX, lineY);
  }

  let box = null;
  for (const [a, b, c, d] of movingBoxes) {
    box = box ? [Math.min(box[0], a), Math.min(box[1], b), Math.max(box[2], c), Math.max(box[3], d)] : [a, b, c, d];
  }
  snappingElementSession = {
    box,
    boxes,
    movingBoxes,
    lineX,
    lineY,
    targets: snappingTargets(boxes, lineX, lineY),
    // While duplicating, the originals stay in place and become candidates too;
    // made on the first duplicating step.
    duplicateTargets: null,
  };
  return JSON.stringify({ targets: boxes.length });
}

function snappingMoveRequest(request, session) {
  let dx = snappingNumber(request.dx);
  let dy = snappingNumber(request.dy);
  let lockX = false;
  let lockY = false;
  // Shift keeps the axis that moved further; a tie keeps the horizontal.
  if (request.constrain === true) {
    if (Math.abs(dx) < Math.abs(dy)) {
      dx = 0;
      lockX = true;
    } else {
      dy = 0;
      lockY = true;
    }
  }
  if (request.disabled === true || !session) return { dx, dy, guides: [] };
  let targets = session.targets;
  if (request.duplicate === true) {
    if (!session.duplicateTargets) {
      session.duplicateTargets = snappingTargets(
        session.boxes.concat(session.movingBoxes),
        session.lineX,
        session.lineY,
      );
    }
    targets = session.duplicateTargets;
  }
  return snappingMoveStep(targets, session.box, dx, dy, request.zoom, lockX, lockY);
}

export function nativeSnapUpdate(text) {
  const request = snappingRequest(text, 'The snapping request could not be read.');
  if (request.type === 'move') return JSON.stringify(snappingMoveRequest(request, snappingElementSession));
  if (request.type === 'resize') return JSON.stringify(snappingResizeStep(request));
  throw 'The snapping request could not be read.';
}

// --- Page sessions ----------------------------------------------------------------

function snappingRectBox(rect) {
  const x = snappingNumber(rect.x);
  const y = snappingNumber(rect.y);
  const w = snappingNumber(rect.width);
  const h = snappingNumber(rect.height);
  return [Math.min(x, x + w), Math.min(y, y + h), Math.max(x, x + w), Math.max(y, y + h)];
}

export function nativePageSnapBegin(text) {
  snappingPageSession = null;
  const request = snappingRequest(text, 'The page snapping could not be prepared.');
  if (!snappingIsObject(request.layout)) throw 'The page snapping could not be prepared.';
  const id = typeof request.id === 'string' ? request.id : '';
  const boxes = [];
  let box = null;
  for (const pageID of Object.keys(request.layout)) {
    const rect = request.layout[pageID];
    if (!snappingIsObject(rect)) continue;
    if (pageID === id) box = snappingRectBox(rect);
    else boxes.push(snappingRectBox(rect));
  }
  snappingPageSession = { box, boxes, targets: snappingTargets(boxes), duplicateTargets: null };
  return JSON.stringify({ targets: boxes.length });
}

export function nativePageSnapUpdate(text) {
  const request = snappingRequest(text, 'The snapping request could not be read.');
  const session = snappingPageSession;
  let dx = snappingNumber(request.dx);
  let dy = snappingNumber(request.dy);
  let lockX = false;
  let lockY = false;
  // Page drags keep the vertical part on a tie.
  if (request.constrain === true) {
    if (Math.abs(dx) > Math.abs(dy)) {
      dy = 0;
      lockY = true;
    } else {
      dx = 0;
      lockX = true;
    }
  }
  if (request.disabled === true || !session) return JSON.stringify({ dx, dy, guides: [] });
  let targets = session.targets;
  // A duplicating drag leaves the page where it was, so its own place is a candidate.
  if (request.duplicate === true && session.box) {
    if (!session.duplicateTargets) session.duplicateTargets = snappingTargets(session.boxes.concat([session.box]));
    targets = session.duplicateTargets;
  }
  return JSON.stringify(snappingMoveStep(targets, session.box, dx, dy, request.zoom, lockX, lockY));
}
