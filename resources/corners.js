// Corner radii and the side faces of 3D extrusions.
//
// The application runs this file together with vector.js in a private context of its
// own and calls `extrusionFaces(node)` for every extruded rectangle, ellipse or closed
// path it draws; the document engine loads the same file as one of its modules. Both
// strip the module keywords and evaluate it as a classic script, so entry points are
// function declarations and every top-level name starts with "extrusion".

import { extrusionPathSubpaths } from './vector.js';

export const extrusionKappa = 0.5522847498307936;
const extrusionDefaultColor = '#203B30';
const extrusionMaximumDepth = 1600;
// Bounds on the work one call may do, whatever the node holds.
const extrusionMaximumPoints = 20000;

function extrusionNumber(node, key, fallback) {
  const value = node[key];
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  return fallback;
}

function extrusionFlag(node, key) {
  const value = node[key];
  return value === true || (typeof value === 'number' && value !== 0);
}

// The requested corner radii, clamped so that the two corners of every side fit the
// box (a neighbour counts with at most half the side). Order: top left, top right,
// bottom right, bottom left.
export function extrusionCornerRadii(node) {
  const common = extrusionNumber(node, 'radius', 0);
  const independent = extrusionFlag(node, 'independentCorners');
  const keys = ['radiusTopLeft', 'radiusTopRight', 'radiusBottomRight', 'radiusBottomLeft'];
  const requested = keys.map((key) => {
    const r = independent ? extrusionNumber(node, key, common) : common;
    return r > 0 ? r : 0;
  });
  const w = Math.max(extrusionNumber(node, 'width', 0), 0);
  const h = Math.max(extrusionNumber(node, 'height', 0), 0);
  const horizontal = [1, 0, 3, 2];
  const vertical = [3, 2, 1, 0];
  return requested.map((r, i) =>
    Math.max(
      0,
      Math.min(r, w - Math.min(requested[horizontal[i]], w / 2), h - Math.min(requested[vertical[i]], h / 2)),
    ),
  );
}

function extrusionCubic(points, p0, p1, p2, p3, steps) {
  for (let i = 1; i <= steps; i++) {
    const t = i / steps;
    const u = 1 - t;
    const a = u * u * u;
    const b = 3 * u * u * t;
    const c = 3 * u * t * t;
    const d = t * t * t;
    points.push([a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0], a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]]);
  }
}

// The rounded box as one closed polygon, clockwise on screen (y down).
function extrusionRoundedOutline(node) {
  const w = extrusionNumber(node, 'width', 0);
  const h = extrusionNumber(node, 'height', 0);
  const [tl, tr, br, bl] = extrusionCornerRadii(node);
  const k = extrusionKappa;
  const points = [
    [tl, 0],
    [w - tr, 0],
  ];
  const corner = (p0, p1, p2, p3, r) => {
    if (r > 0) extrusionCubic(points, p0, p1, p2, p3, 8);
    else points.push(p3);
  };
  corner([w - tr, 0], [w - tr + k * tr, 0], [w, tr - k * tr], [w, tr], tr);
  points.push([w, h - br]);
  corner([w, h - br], [w, h - br + k * br], [w - br + k * br, h], [w - br, h], br);
  points.push([bl, h]);
  corner([bl, h], [bl - k * bl, h], [0, h - bl + k * bl], [0, h - bl], bl);
  points.push([0, tl]);
  corner([0, tl], [0, tl - k * tl], [tl - k * tl, 0], [tl, 0], tl);
  return [points];
}

function extrusionEllipseOutline(node) {
  const w = Math.max(extrusionNumber(node, 'width', 0), 0);
  const h = Math.max(extrusionNumber(node, 'height', 0), 0);
  const points = [];
  const steps = 72;
  for (let i = 0; i < steps; i++) {
    const t = (i / steps) * 2 * Math.PI;
    points.push([w / 2 + (w / 2) * Math.cos(t), h / 2 + (h / 2) * Math.sin(t)]);
  }
  return [points];
}

// The closed subpaths of a path node in its own coordinates, or none. The path data
// reader lives in vector.js, which the same context loads after this file.
function extrusionPathOutline(node) {
  if (typeof extrusionPathSubpaths !== 'function') return [];
  const subpaths = extrusionPathSubpaths(typeof node.path === 'string' ? node.path : '');
  const width = extrusionNumber(node, 'width', 0);
  const height = extrusionNumber(node, 'height', 0);
  const sx = width / Math.max(extrusionNumber(node, 'pathWidth', width), 1);
  const sy = height / Math.max(extrusionNumber(node, 'pathHeight', height), 1);
  return subpaths
    .filter((subpath) => subpath.closed)
    .map((subpath) => subpath.points.map(([x, y]) => [x * sx, y * sy]));
}

function extrusionOutline(node) {
  if (node.kind === 'rect') return extrusionRoundedOutline(node);
  if (node.kind === 'ellipse') return extrusionEllipseOutline(node);
  if (node.kind === 'path') return extrusionPathOutline(node);
  return [];
}

// Twice the signed area; positive for clockwise outlines on screen (y down).
function extrusionSignedArea(points) {
  let sum = 0;
  for (let i = 0; i < points.length; i++) {
    const [x0, y0] = points[i];
    const [x1, y1] = points[(i + 1) % points.length];
    sum += x0 * y1 - x1 * y0;
  }
  return sum;
}

function extrusionHex(value) {
  return Math.max(0, Math.min(255, Math.round(value)))
    .toString(16)
    .padStart(2, '0')
    .toUpperCase();
}

// The base colour of the faces: the fill as "#RRGGBB", else the default colour.
function extrusionBaseColor(node) {
  const fill = typeof node.fill === 'string' ? node.fill : '';
  return /^#[0-9A-Fa-f]{6}$/.test(fill) ? fill : extrusionDefaultColor;
}

// A face turned towards the light keeps more of the fill's brightness.
function extrusionShade(base, normalAngle, lightAngle) {
  const value = parseInt(base.slice(1), 16);
  const facing = (1 + Math.cos(normalAngle - lightAngle)) / 2;
  const factor = 0.45 + 0.4 * facing;
  return (
    '#' +
    extrusionHex(((value >> 16) & 255) * factor) +
    extrusionHex(((value >> 8) & 255) * factor) +
    extrusionHex((value & 255) * factor)
  );
}

// The side faces of the node's extrusion, back to front: quadrilaterals
// {"points": [x0, y0, ..., x3, y3], "color": "#RRGGBB"} in the node's own coordinates.
export function extrusionFaces(node) {
  if (node === null || typeof node !== 'object' || Array.isArray(node)) return [];
  // A node without fill gets no room for faces from the renderer, so it has none.
  if (!extrusionFlag(node, 'extrudeEnabled') || node.fillEnabled === false || node.fillEnabled === 0) return [];
  const depth = Math.min(Math.max(extrusionNumber(node, 'extrudeDepth', 32), 0), extrusionMaximumDepth);
  if (!(depth > 0)) return [];
  const angle = ((extrusionNumber(node, 'extrudeAngle', 45) % 360) * Math.PI) / 180;
  const light = ((extrusionNumber(node, 'extrudeLight', 345) % 360) * Math.PI) / 180;
  const dx = Math.cos(angle) * depth;
  const dy = Math.sin(angle) * depth;
  const base = extrusionBaseColor(node);

  const faces = [];
  let budget = extrusionMaximumPoints;
  for (const full of extrusionOutline(node)) {
    if (full.length < 3 || budget < 3) continue;
    // Outlines beyond the budget keep every n-th point: still the same silhouette.
    const step = Math.ceil(full.length / budget);
    const outline = step > 1 ? full.filter((_, i) => i % step === 0) : full;
    budget -= outline.length;
    // Outward normals point left of the direction of travel for clockwise outlines.
    const orientation = extrusionSignedArea(outline) >= 0 ? 1 : -1;
    for (let i = 0; i < outline.length; i++) {
      const [x0, y0] = outline[i];
      const [x1, y1] = outline[(i + 1) % outline.length];
      const ex = x1 - x0;
      const ey = y1 - y0;
      if (Math.abs(ex) + Math.abs(ey) < 1e-9) continue;
      const nx = ey * orientation;
      const ny = -ex * orientation;
      // Only sides facing the extrusion show; the others lie behind the shape. Sides
      // along it (within rounding of the angle) would only be slivers.
      if (nx * dx + ny * dy <= 1e-9 * Math.hypot(nx, ny) * depth) continue;
      faces.push({
        order: ((x0 + x1) / 2) * dx + ((y0 + y1) / 2) * dy,
        face: {
          points: [x0, y0, x1, y1, x1 + dx, y1 + dy, x0 + dx, y0 + dy],
          color: extrusionShade(base, Math.atan2(ny, nx), light),
        },
      });
    }
  }
  // Sides further back along the extrusion are painted first.
  faces.sort((a, b) => a.order - b.order);
  return faces.map((entry) => entry.face);
}
