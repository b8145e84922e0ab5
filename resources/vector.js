// Path data: absolute M, L, Q, C and Z commands, read into flattened subpaths.
//
// Loaded after corners.js, in the document engine and in the application's private
// extrusion context alike, as a classic script with its module lines removed; every
// top-level name starts with "extrusion" to stay apart from the engine's own.

const extrusionPathToken = /[MLQCZ]|[-+]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][-+]?[0-9]+)?/g;
const extrusionPathLimits = { bytes: 400000, tokens: 60000, coordinate: 100000 };
const extrusionCurveSteps = 8;

// The subpaths of path data as {points: [[x, y], ...], closed}, curves flattened.
// Text that breaks the path grammar or its limits has no subpaths.
export function extrusionPathSubpaths(text) {
  if (typeof text !== 'string' || text.length === 0 || text.length > extrusionPathLimits.bytes) return [];
  const tokens = [];
  let previous = 0;
  extrusionPathToken.lastIndex = 0;
  for (let match = extrusionPathToken.exec(text); match !== null; match = extrusionPathToken.exec(text)) {
    if (!/^[\s,]*$/.test(text.slice(previous, match.index))) return [];
    tokens.push(match[0]);
    previous = match.index + match[0].length;
    if (tokens.length > extrusionPathLimits.tokens) return [];
  }
  if (!/^\s*$/.test(text.slice(previous)) || tokens[0] !== 'M') return [];

  const subpaths = [];
  let current = null;
  let start = null;
  let cursor = 0;
  const point = () => {
    if (cursor + 1 >= tokens.length) return null;
    const x = Number(tokens[cursor]);
    const y = Number(tokens[cursor + 1]);
    cursor += 2;
    const limit = extrusionPathLimits.coordinate;
    if (!Number.isFinite(x) || !Number.isFinite(y) || Math.abs(x) > limit || Math.abs(y) > limit) return null;
    return [x, y];
  };
  const last = () => current.points[current.points.length - 1];
  // A segment after a close continues from the start of the closed subpath.
  const ensure = () => {
    if (current === null) {
      if (start === null) return false;
      current = { points: [start], closed: false };
      subpaths.push(current);
    }
    return true;
  };
  while (cursor < tokens.length) {
    const command = tokens[cursor++];
    if (command === 'M') {
      const p = point();
      if (p === null) return [];
      start = p;
      current = { points: [p], closed: false };
      subpaths.push(current);
    } else if (command === 'L') {
      const p = point();
      if (p === null || !ensure()) return [];
      current.points.push(p);
    } else if (command === 'Q') {
      const c = point();
      const p = point();
      if (c === null || p === null || !ensure()) return [];
      const p0 = last();
      for (let i = 1; i <= extrusionCurveSteps; i++) {
        const t = i / extrusionCurveSteps;
        const u = 1 - t;
        current.points.push([
          u * u * p0[0] + 2 * u * t * c[0] + t * t * p[0],
          u * u * p0[1] + 2 * u * t * c[1] + t * t * p[1],
        ]);
      }
    } else if (command === 'C') {
      const c1 = point();
      const c2 = point();
      const p = point();
      if (c1 === null || c2 === null || p === null || !ensure()) return [];
      const p0 = last();
      for (let i = 1; i <= extrusionCurveSteps; i++) {
        const t = i / extrusionCurveSteps;
        const u = 1 - t;
        const a = u * u * u;
        const b = 3 * u * u * t;
        const d = 3 * u * t * t;
        const e = t * t * t;
        current.points.push([
          a * p0[0] + b * c1[0] + d * c2[0] + e * p[0],
          a * p0[1] + b * c1[1] + d * c2[1] + e * p[1],
        ]);
      }
    } else if (command === 'Z') {
      if (current !== null) {
        current.closed = true;
        const first = current.points[0];
        const end = last();
        if (current.points.length > 1 && first[0] === end[0] && first[1] === end[1]) current.points.pop();
      }
      current = null;
    } else {
      return []; // a number where a command belongs
    }
  }
  return subpaths;
}
