// Publication tools: evaluated verbatim as a classic script, so it defines its one
// namespace object as a global instead of exporting, and keeps every helper inside the
// function below (the engine's files share one global scope). The tracer also runs it
// alone in a fresh context of its own.
/* global designResponsiveAction, productionChanges, productionStyles, productionStyleChanges, productionPageChanges */
var BrevantPublication = (function () {
  'use strict';

  var TOO_MUCH_DETAIL = 'The image contains too much detail. Choose a lower detail setting.';
  var CANNOT_TRACE = 'Cannot trace this image.';
  // The path grammar's limits: a path past them could not be read back.
  var MAX_TOKENS = 60000;
  var MAX_BYTES = 400000;
  var MAX_SIDE = 4096;

  function clamp(v, lo, hi) {
    return v < lo ? lo : v > hi ? hi : v;
  }
  function finite(v, fallback) {
    return typeof v === 'number' && isFinite(v) ? v : fallback;
  }

  function hex(r, g, b) {
    var s = '#';
    var channels = [r, g, b];
    for (var i = 0; i < 3; i++) {
      var v = clamp(Math.round(channels[i]), 0, 255);
      s += (v < 16 ? '0' : '') + v.toString(16).toUpperCase();
    }
    return s;
  }

  // ---- Pixels and palette --------------------------------------------------------

  // Labels every pixel with a palette index or -1. Transparent pixels (alpha byte 38 or
  // less) and, with omitWhite, near-white pixels are never traced.
  function labelPixels(bytes, width, height, options) {
    var count = width * height;
    var labels = new Int8Array(count).fill(-1);
    var opaque = new Uint8Array(count);
    var threshold = finite(options.threshold, 0.5);
    var omitWhite = options.omitWhite !== false && options.omitWhite !== 0;
    var i;
    for (i = 0; i < count; i++) {
      var o = i * 4;
      if (bytes[o + 3] <= 38) continue;
      if (omitWhite && Math.min(bytes[o], bytes[o + 1], bytes[o + 2]) > 242) continue;
      opaque[i] = 1;
    }
    if (!options.colour) {
      for (i = 0; i < count; i++) {
        if (!opaque[i]) continue;
        var o2 = i * 4;
        var luminance = (0.2126 * bytes[o2] + 0.7152 * bytes[o2 + 1] + 0.0722 * bytes[o2 + 2]) / 255;
        if (threshold > luminance) labels[i] = 0;
      }
      return { labels: labels, palette: [[0, 0, 0]] };
    }
    // Colour: 4,096 bins, farthest-point seeds, eight refinement passes, darkest first.
    var sums = new Float64Array(4096 * 4);
    for (i = 0; i < count; i++) {
      if (!opaque[i]) continue;
      var p = i * 4;
      var key = ((bytes[p] >> 4) << 8) | ((bytes[p + 1] >> 4) << 4) | (bytes[p + 2] >> 4);
      sums[key * 4] += bytes[p];
      sums[key * 4 + 1] += bytes[p + 1];
      sums[key * 4 + 2] += bytes[p + 2];
      sums[key * 4 + 3] += 1;
    }
    var bins = [];
    for (var k = 0; k < 4096; k++) {
      var n = sums[k * 4 + 3];
      if (n > 0) bins.push({ c: [sums[k * 4] / n, sums[k * 4 + 1] / n, sums[k * 4 + 2] / n], n: n });
    }
    if (!bins.length) return { labels: labels, palette: [] };
    var palette = buildPalette(bins, clamp(Math.round(finite(options.colours, 4)), 2, 8));
    for (i = 0; i < count; i++) {
      if (!opaque[i]) continue;
      var q = i * 4;
      labels[i] = nearestIndex(palette, [bytes[q], bytes[q + 1], bytes[q + 2]]);
    }
    return { labels: labels, palette: palette };
  }

  function distance2(a, b) {
    var dr = a[0] - b[0],
      dg = a[1] - b[1],
      db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
  }

  function nearestIndex(palette, c) {
    var best = 0,
      bestD = distance2(palette[0], c);
    for (var i = 1; i < palette.length; i++) {
      var d = distance2(palette[i], c);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    return best;
  }

  function buildPalette(bins, k) {
    var seed = 0;
    for (var i = 1; i < bins.length; i++) if (bins[i].n > bins[seed].n) seed = i;
    var palette = [bins[seed].c.slice()];
    while (palette.length < k) {
      var candidate = 0,
        far = -1;
      for (var j = 0; j < bins.length; j++) {
        var d = distance2(palette[nearestIndex(palette, bins[j].c)], bins[j].c);
        if (d > far) {
          far = d;
          candidate = j;
        }
      }
      if (far <= 1) break;
      palette.push(bins[candidate].c.slice());
    }
    for (var pass = 0; pass < 8; pass++) {
      var acc = palette.map(function () {
        return [0, 0, 0, 0];
      });
      for (var b = 0; b < bins.length; b++) {
        var e = acc[nearestIndex(palette, bins[b].c)];
        e[0] += bins[b].c[0] * bins[b].n;
        e[1] += bins[b].c[1] * bins[b].n;
        e[2] += bins[b].c[2] * bins[b].n;
        e[3] += bins[b].n;
      }
      for (var m = 0; m < palette.length; m++)
        if (acc[m][3] > 0) palette[m] = [acc[m][0] / acc[m][3], acc[m][1] / acc[m][3], acc[m][2] / acc[m][3]];
    }
    return palette
      .map(function (c, index) {
        return { c: c, index: index };
      })
      .sort(function (a, z) {
        return a.c[0] + a.c[1] + a.c[2] - (z.c[0] + z.c[1] + z.c[2]) || a.index - z.index;
      })
      .map(function (e) {
        return e.c;
      });
  }

  // ---- Contours on pixel corners ------------------------------------------------

  var DX = [1, 0, -1, 0];
  var DY = [0, 1, 0, -1];

  // Closed boundary contours of one label, as flat [x0, y0, x1, y1, ...] corner lists;
  // the region lies on the right of each (outer boundaries clockwise on screen, holes
  // the other way). Clockwise turns win, so regions touching at a corner stay apart.
  function contoursOf(labels, width, height, label) {
    var stride = width + 1;
    var out = new Uint8Array(stride * (height + 1));
    var x, y;
    for (y = 0; y < height; y++) {
      for (x = 0; x < width; x++) {
        var i = y * width + x;
        if (labels[i] !== label) continue;
        if (!(y > 0 && labels[i - width] === label)) out[y * stride + x] |= 1;
        if (!(x + 1 < width && labels[i + 1] === label)) out[y * stride + x + 1] |= 2;
        if (!(y + 1 < height && labels[i + width] === label)) out[(y + 1) * stride + x + 1] |= 4;
        if (!(x > 0 && labels[i - 1] === label)) out[(y + 1) * stride + x] |= 8;
      }
    }
    var contours = [];
    for (var start = 0; start < out.length; start++) {
      while (out[start]) {
        var sx = start % stride,
          sy = (start - sx) / stride;
        var points = [sx, sy];
        var cx = sx,
          cy = sy,
          hx = 1,
          hy = 0,
          closed = false;
        for (var steps = 0; steps < 4 * width * height + 4; steps++) {
          var at = cy * stride + cx;
          if (!out[at]) break;
          var chosen = -1,
            best = -1;
          for (var d = 0; d < 4; d++) {
            if (!(out[at] & (1 << d))) continue;
            var cross = hx * DY[d] - hy * DX[d];
            var dot = hx * DX[d] + hy * DY[d];
            var priority = cross > 0 ? 3 : dot > 0 ? 2 : cross !== 0 ? 1 : 0;
            if (priority > best) {
              best = priority;
              chosen = d;
            }
          }
          out[at] &= ~(1 << chosen);
          hx = DX[chosen];
          hy = DY[chosen];
          cx += hx;
          cy += hy;
          if (cx === sx && cy === sy) {
            closed = true;
            break;
          }
          points.push(cx, cy);
        }
        if (!closed || points.length < 8) continue;
        var area2 = 0,
          g = points.length / 2;
        for (var j = 0; j < g; j++) {
          var k = (j + 1) % g;
          area2 += points[2 * j] * points[2 * k + 1] - points[2 * k] * points[2 * j + 1];
        }
        if (Math.abs(area2) < 4) continue;
        contours.push(points);
      }
    }
    return contours;
  }

  // Ramer-Douglas-Peucker on flat points from index a to b inclusive, with a stack of
  // ranges instead of recursion. Returns the kept indices in order.
  function simplifyIndices(pts, a, b, epsilon) {
    var keep = new Uint8Array(b - a + 1);
    keep[0] = 1;
    keep[b - a] = 1;
    var limit = epsilon * epsilon;
    var stack = [a, b];
    while (stack.length) {
      var last = stack.pop(),
        first = stack.pop();
      if (last - first < 2) continue;
      var fx = pts[2 * first],
        fy = pts[2 * first + 1];
      var dx = pts[2 * last] - fx,
        dy = pts[2 * last + 1] - fy,
        s = dx * dx + dy * dy;
      var largest = 0,
        index = first;
      for (var i = first + 1; i < last; i++) {
        var px = pts[2 * i] - fx,
          py = pts[2 * i + 1] - fy;
        var t = s === 0 ? 0 : clamp((px * dx + py * dy) / s, 0, 1);
        var ex = px - t * dx,
          ey = py - t * dy,
          e = ex * ex + ey * ey;
        if (e > largest) {
          largest = e;
          index = i;
        }
      }
      if (largest > limit) {
        keep[index - a] = 1;
        stack.push(first, index, index, last);
      }
    }
    var kept = [];
    for (var j = 0; j < keep.length; j++) if (keep[j]) kept.push(a + j);
    return kept;
  }

  // ---- Curve fitting ------------------------------------------------------------

  function unit(x, y) {
    var l = Math.hypot(x, y);
    return l > 1e-12 ? [x / l, y / l] : [0, 0];
  }

  // One least-squares cubic through samples s[a..b] (flat), with unit end tangents t1
  // (leaving the start) and t2 (leaving the end backwards). Returns [c1x, c1y, c2x,
  // c2y, worst squared error, index of the worst sample].
  function fitCubic(s, a, b, t1, t2) {
    var n = b - a + 1;
    var x0 = s[2 * a],
      y0 = s[2 * a + 1],
      x3 = s[2 * b],
      y3 = s[2 * b + 1];
    var u = new Float64Array(n);
    for (var i = 1; i < n; i++)
      u[i] = u[i - 1] + Math.hypot(s[2 * (a + i)] - s[2 * (a + i - 1)], s[2 * (a + i) + 1] - s[2 * (a + i - 1) + 1]);
    var total = u[n - 1];
    var chord = Math.hypot(x3 - x0, y3 - y0);
    var alpha1 = chord / 3,
      alpha2 = chord / 3;
    if (total > 0 && n > 2) {
      for (var j = 0; j < n; j++) u[j] /= total;
      var c00 = 0,
        c01 = 0,
        c11 = 0,
        r0 = 0,
        r1 = 0;
      for (var k = 0; k < n; k++) {
        var t = u[k],
          mt = 1 - t;
        var b0 = mt * mt * mt,
          b1 = 3 * t * mt * mt,
          b2 = 3 * t * t * mt,
          b3 = t * t * t;
        var a1x = t1[0] * b1,
          a1y = t1[1] * b1,
          a2x = t2[0] * b2,
          a2y = t2[1] * b2;
        c00 += a1x * a1x + a1y * a1y;
        c01 += a1x * a2x + a1y * a2y;
        c11 += a2x * a2x + a2y * a2y;
        var tx = s[2 * (a + k)] - (x0 * (b0 + b1) + x3 * (b2 + b3));
        var ty = s[2 * (a + k) + 1] - (y0 * (b0 + b1) + y3 * (b2 + b3));
        r0 += tx * a1x + ty * a1y;
        r1 += tx * a2x + ty * a2y;
      }
      var det = c00 * c11 - c01 * c01;
      if (Math.abs(det) > 1e-12) {
        var l1 = (r0 * c11 - r1 * c01) / det,
          l2 = (c00 * r1 - c01 * r0) / det;
        if (l1 > chord * 1e-3 && l2 > chord * 1e-3 && l1 < chord * 2 && l2 < chord * 2) {
          alpha1 = l1;
          alpha2 = l2;
        }
      }
    } else if (total > 0) {
      for (var m = 0; m < n; m++) u[m] /= total;
    }
    var c1x = x0 + t1[0] * alpha1,
      c1y = y0 + t1[1] * alpha1;
    var c2x = x3 + t2[0] * alpha2,
      c2y = y3 + t2[1] * alpha2;
    var worst = 0,
      worstIndex = a + (n >> 1);
    for (var q = 1; q < n - 1; q++) {
      var v = u[q],
        w = 1 - v;
      var qx = w * w * w * x0 + 3 * v * w * w * c1x + 3 * v * v * w * c2x + v * v * v * x3;
      var qy = w * w * w * y0 + 3 * v * w * w * c1y + 3 * v * v * w * c2y + v * v * v * y3;
      var ex = qx - s[2 * (a + q)],
        ey = qy - s[2 * (a + q) + 1],
        e = ex * ex + ey * ey;
      if (e > worst) {
        worst = e;
        worstIndex = a + q;
      }
    }
    return [c1x, c1y, c2x, c2y, worst, worstIndex];
  }

  // Cubics through the samples s[a..b], split at the worst sample until every piece is
  // within the tolerance; a stack of ranges instead of recursion, pieces in order.
  // Appends [c1x, c1y, c2x, c2y, x, y] groups to `out`.
  function fitRun(s, a, b, t1, t2, tolerance, reach, out) {
    var limit = tolerance * tolerance;
    var stack = [[a, b, t1, t2]];
    while (stack.length) {
      var r = stack.pop();
      var fit = fitCubic(s, r[0], r[1], r[2], r[3]);
      if (fit[4] <= limit || r[1] - r[0] < 3) {
        out.push(fit[0], fit[1], fit[2], fit[3], s[2 * r[1]], s[2 * r[1] + 1]);
        continue;
      }
      var m = fit[5];
      // The tangent at the split spans a few samples each way: next-door samples of a
      // pixel staircase point anywhere within 45 degrees of the true direction.
      var k = Math.max(1, Math.min(reach, m - r[0], r[1] - m));
      var tm = unit(s[2 * (m + k)] - s[2 * (m - k)], s[2 * (m + k) + 1] - s[2 * (m - k) + 1]);
      // The right piece goes first so that the left one is taken next.
      stack.push([m, r[1], tm, r[3]]);
      stack.push([r[0], m, r[2], [-tm[0], -tm[1]]]);
    }
  }

  function tangentFrom(s, a, b, reach) {
    var n = Math.abs(b - a);
    var k = a + Math.sign(b - a) * Math.max(1, Math.min(reach, n));
    return unit(s[2 * k] - s[2 * a], s[2 * k + 1] - s[2 * a + 1]);
  }

  // Corners of a point sequence: the turn over a window of `w` points on each side is
  // sharp and the largest nearby. `closed` sequences wrap around.
  function corners(pts, closed, w) {
    var n = pts.length / 2;
    var turn = new Float64Array(n);
    var result = [];
    if (n < 3) return result;
    var win = Math.max(1, Math.min(w, Math.floor((n - 1) / 2)));
    for (var i = 0; i < n; i++) {
      var p = i - win,
        q = i + win;
      if (closed) {
        p = (p + n) % n;
        q = q % n;
      } else if (p < 0 || q >= n) continue;
      var ax = pts[2 * i] - pts[2 * p],
        ay = pts[2 * i + 1] - pts[2 * p + 1];
      var bx = pts[2 * q] - pts[2 * i],
        by = pts[2 * q + 1] - pts[2 * i + 1];
      var la = Math.hypot(ax, ay),
        lb = Math.hypot(bx, by);
      if (la === 0 || lb === 0) continue;
      turn[i] = Math.acos(clamp((ax * bx + ay * by) / (la * lb), -1, 1));
    }
    var sharp = 1.0; // about 57 degrees
    var half = Math.max(1, win >> 1);
    for (var j = 0; j < n; j++) {
      if (turn[j] < sharp) continue;
      var isMax = true;
      for (var o = -half; o <= half && isMax; o++) {
        if (o === 0) continue;
        var m = j + o;
        if (closed) m = (m + n) % n;
        else if (m < 0 || m >= n) continue;
        if (turn[m] > turn[j] || (turn[m] === turn[j] && o < 0)) isMax = false;
      }
      if (isMax) result.push(j);
    }
    return result;
  }

  // ---- Path text ----------------------------------------------------------------

  function PathWriter(width, height) {
    this.parts = [];
    this.tokens = 0;
    this.bytes = 0;
    this.width = width;
    this.height = height;
  }
  PathWriter.prototype.num = function (v, limit) {
    var r = Math.round(clamp(v, 0, limit) * 100) / 100;
    return String(r === 0 ? 0 : r);
  };
  PathWriter.prototype.add = function (command, coords) {
    var text = command;
    for (var i = 0; i < coords.length; i += 2)
      text += ' ' + this.num(coords[i], this.width) + ' ' + this.num(coords[i + 1], this.height);
    this.tokens += 1 + coords.length;
    this.bytes += text.length + 1;
    if (this.tokens > MAX_TOKENS || this.bytes > MAX_BYTES) throw TOO_MUCH_DETAIL;
    this.parts.push(text);
  };
  PathWriter.prototype.text = function () {
    return this.parts.join(' ');
  };

  // A closed contour of pixel corners: its sharp corners stay where they are and the
  // runs between them follow the edge midpoints with least-squares cubics.
  function writeSmoothContour(writer, pts, smoothing) {
    var n = pts.length / 2;
    var window = 2 + Math.round(smoothing * 10);
    var cornerList = corners(pts, true, window);
    var isCorner = new Uint8Array(n);
    for (var c = 0; c < cornerList.length; c++) isCorner[cornerList[c]] = 1;
    // Samples: each corner point, then the midpoint of the edge leaving it.
    var s = [];
    var breaks = [];
    for (var i = 0; i < n; i++) {
      var j = (i + 1) % n;
      if (isCorner[i]) {
        breaks.push(s.length / 2);
        s.push(pts[2 * i], pts[2 * i + 1]);
      }
      s.push((pts[2 * i] + pts[2 * j]) / 2, (pts[2 * i + 1] + pts[2 * j + 1]) / 2);
    }
    var count = s.length / 2;
    var smooth = breaks.length === 0;
    if (smooth) breaks = [0, count >> 1];
    // Unroll the loop once so that every run is a plain index range.
    var first = breaks[0];
    var ring = [];
    for (var k = 0; k <= count; k++) {
      var at = (first + k) % count;
      ring.push(s[2 * at], s[2 * at + 1]);
    }
    var ends = breaks
      .map(function (b) {
        return (b - first + count) % count;
      })
      .concat([count]);
    var tolerance = 0.35 + 2.5 * smoothing;
    var reach = Math.max(2, window >> 1);
    var segments = [];
    for (var r = 0; r + 1 < ends.length; r++) {
      var a = ends[r],
        b = ends[r + 1];
      if (b - a < 1) continue;
      var t1, t2;
      if (smooth) {
        // No corner: the tangent at a break runs along its neighbours.
        t1 = tangentAcross(ring, a, count, window);
        t2 = tangentAcross(ring, b, count, window);
        t2 = [-t2[0], -t2[1]];
      } else {
        t1 = tangentFrom(ring, a, b, reach);
        t2 = tangentFrom(ring, b, a, reach);
      }
      fitRun(ring, a, b, t1, t2, tolerance, window, segments);
    }
    writer.add('M', [ring[0], ring[1]]);
    for (var q = 0; q < segments.length; q += 6) writer.add('C', segments.slice(q, q + 6));
    writer.add('Z', []);
  }

  function tangentAcross(ring, i, count, reach) {
    var prev = (i - reach + count) % count,
      next = (i + reach) % count;
    return unit(ring[2 * next] - ring[2 * prev], ring[2 * next + 1] - ring[2 * prev + 1]);
  }

  // A closed contour as a polygon: each half simplified, as the contour tracer does.
  function writePolygon(writer, pts) {
    var g = pts.length / 2,
      half = g >> 1;
    var loop = pts.concat([pts[0], pts[1]]);
    var kept = simplifyIndices(loop, 0, half, 0.65)
      .slice(0, -1)
      .concat(simplifyIndices(loop, half, g, 0.65).slice(0, -1));
    if (kept.length < 3) return;
    for (var i = 0; i < kept.length; i++) writer.add(i ? 'L' : 'M', [loop[2 * kept[i]], loop[2 * kept[i] + 1]]);
    writer.add('Z', []);
  }

  // An open polyline of pixel centres: smoothed with cubics, or simplified into lines.
  function writeOpen(writer, pts, closed, smoothing) {
    var n = pts.length / 2;
    if (n < 2) return;
    if (smoothing <= 0 || n < 4) {
      var kept = simplifyIndices(pts, 0, n - 1, 0.65);
      for (var i = 0; i < kept.length; i++) writer.add(i ? 'L' : 'M', [pts[2 * kept[i]], pts[2 * kept[i] + 1]]);
      if (closed) writer.add('Z', []);
      return;
    }
    var window = 2 + Math.round(smoothing * 10);
    var tolerance = 0.35 + 2.5 * smoothing;
    var reach = Math.max(2, window >> 1);
    var segments = [];
    if (closed) {
      // A loop starts at its first corner, or runs through two smooth halves.
      var loopCorners = corners(pts, true, window);
      var first = loopCorners.length ? loopCorners[0] : 0;
      var ring = [];
      for (var k = 0; k <= n; k++) ring.push(pts[2 * ((first + k) % n)], pts[2 * ((first + k) % n) + 1]);
      var ends = loopCorners.length
        ? loopCorners
            .map(function (c) {
              return (c - first + n) % n;
            })
            .concat([n])
        : [0, n >> 1, n];
      for (var e = 0; e + 1 < ends.length; e++) {
        var a0 = ends[e],
          b0 = ends[e + 1];
        if (b0 <= a0) continue;
        var t1 = loopCorners.length ? tangentFrom(ring, a0, b0, reach) : tangentAcross(ring, a0, n, window);
        var t2 = loopCorners.length ? tangentFrom(ring, b0, a0, reach) : tangentAcross(ring, b0, n, window);
        if (!loopCorners.length) t2 = [-t2[0], -t2[1]];
        fitRun(ring, a0, b0, t1, t2, tolerance, window, segments);
      }
      writer.add('M', [ring[0], ring[1]]);
      for (var c0 = 0; c0 < segments.length; c0 += 6) writer.add('C', segments.slice(c0, c0 + 6));
      writer.add('Z', []);
      return;
    }
    var breaks = [0].concat(
      corners(pts, false, window).filter(function (c) {
        return c > 0 && c < n - 1;
      }),
      [n - 1],
    );
    for (var r = 0; r + 1 < breaks.length; r++) {
      var a = breaks[r],
        b = breaks[r + 1];
      fitRun(pts, a, b, tangentFrom(pts, a, b, reach), tangentFrom(pts, b, a, reach), tolerance, window, segments);
    }
    writer.add('M', [pts[0], pts[1]]);
    for (var q = 0; q < segments.length; q += 6) writer.add('C', segments.slice(q, q + 6));
  }

  // ---- Centre lines -------------------------------------------------------------

  // Two-pass thinning of a mask to a skeleton one pixel wide, in place. The mask has a
  // clear border of one pixel.
  function thin(mask, w, h) {
    var remove = [];
    var changed = true;
    while (changed) {
      changed = false;
      for (var pass = 0; pass < 2; pass++) {
        remove.length = 0;
        for (var y = 1; y < h - 1; y++) {
          for (var x = 1; x < w - 1; x++) {
            var i = y * w + x;
            if (!mask[i]) continue;
            var p2 = mask[i - w],
              p3 = mask[i - w + 1],
              p4 = mask[i + 1],
              p5 = mask[i + w + 1];
            var p6 = mask[i + w],
              p7 = mask[i + w - 1],
              p8 = mask[i - 1],
              p9 = mask[i - w - 1];
            var b = p2 + p3 + p4 + p5 + p6 + p7 + p8 + p9;
            if (b < 2 || b > 6) continue;
            var a =
              (!p2 && p3) +
              (!p3 && p4) +
              (!p4 && p5) +
              (!p5 && p6) +
              (!p6 && p7) +
              (!p7 && p8) +
              (!p8 && p9) +
              (!p9 && p2);
            if (a !== 1) continue;
            if (pass === 0 ? (p2 && p4 && p6) || (p4 && p6 && p8) : (p2 && p4 && p8) || (p2 && p6 && p8)) continue;
            remove.push(i);
          }
        }
        for (var r = 0; r < remove.length; r++) mask[remove[r]] = 0;
        if (remove.length) changed = true;
      }
    }
  }

  var NX = [0, 1, 0, -1, 1, 1, -1, -1]; // four sides first, then the diagonals
  var NY = [-1, 0, 1, 0, -1, 1, 1, -1];
  // The eight neighbours in ring order from the top, clockwise.
  var RX = [0, 1, 1, 1, 0, -1, -1, -1];
  var RY = [-1, -1, 0, 1, 1, 1, 0, -1];

  // Thinning leaves the inner pixel of every stair step; it joins two neighbours that
  // touch diagonally anyway and would read as a junction. Removes each such pixel
  // whose neighbours stay one connected piece without it.
  function dropStairPixels(mask, w, h) {
    var on = new Array(8),
      parent = new Array(8);
    var find = function (v) {
      while (parent[v] !== v) v = parent[v] = parent[parent[v]];
      return v;
    };
    for (var y = 1; y < h - 1; y++) {
      for (var x = 1; x < w - 1; x++) {
        var i = y * w + x;
        if (!mask[i]) continue;
        var n = 0,
          r;
        for (r = 0; r < 8; r++) {
          on[r] = mask[(y + RY[r]) * w + x + RX[r]];
          parent[r] = r;
          n += on[r];
        }
        if (n < 2) continue;
        var corner = (on[0] && on[2]) || (on[2] && on[4]) || (on[4] && on[6]) || (on[6] && on[0]);
        if (!corner) continue;
        for (r = 0; r < 8; r++) {
          if (!on[r]) continue;
          if (on[(r + 1) % 8]) parent[find(r)] = find((r + 1) % 8);
          if (r % 2 === 0 && on[(r + 2) % 8]) parent[find(r)] = find((r + 2) % 8);
        }
        var root = -1,
          one = true;
        for (r = 0; r < 8; r++) {
          if (!on[r]) continue;
          if (root < 0) root = find(r);
          else if (find(r) !== root) one = false;
        }
        if (one) mask[i] = 0;
      }
    }
  }

  // The skeleton walked into polylines between ends and junctions (pixel indices of the
  // padded mask), spurs shorter than 3 pixels pruned, lines through a junction that was
  // left with two of them joined. Closed loops come back with `closed` set.
  function skeletonLines(mask, w) {
    var degree = new Uint8Array(mask.length);
    var i, d;
    for (i = 0; i < mask.length; i++) {
      if (!mask[i]) continue;
      var x = i % w,
        y = (i - x) / w,
        n = 0;
      for (d = 0; d < 8; d++) if (mask[(y + NY[d]) * w + x + NX[d]]) n++;
      degree[i] = n;
    }
    var isNode = function (p) {
      return degree[p] !== 2;
    };
    var visited = new Uint8Array(mask.length);
    var lines = [];
    var walk = function (from, next) {
      var line = [from, next];
      var prev = from,
        cur = next;
      while (!isNode(cur)) {
        visited[cur] = 1;
        var cx = cur % w,
          cy = (cur - cx) / w,
          step = -1;
        for (var k = 0; k < 8; k++) {
          var q = (cy + NY[k]) * w + cx + NX[k];
          if (!mask[q] || q === prev || (q === from && line.length < 3)) continue;
          if (isNode(q) || !visited[q]) {
            step = q;
            break;
          }
        }
        if (step < 0) break;
        line.push(step);
        prev = cur;
        cur = step;
        if (cur === from) break;
      }
      return line;
    };
    var linked = {};
    for (i = 0; i < mask.length; i++) {
      if (!mask[i] || !isNode(i) || degree[i] === 0) continue;
      var ix = i % w,
        iy = (i - ix) / w;
      for (d = 0; d < 8; d++) {
        var q0 = (iy + NY[d]) * w + ix + NX[d];
        if (!mask[q0]) continue;
        if (isNode(q0)) {
          // Two node pixels side by side: one short link, taken once.
          var key = Math.min(i, q0) + ':' + Math.max(i, q0);
          if (linked[key]) continue;
          linked[key] = 1;
          lines.push({ px: [i, q0], closed: false });
          continue;
        }
        if (visited[q0]) continue;
        lines.push({ px: walk(i, q0), closed: false });
      }
    }
    for (i = 0; i < mask.length; i++) {
      if (!mask[i] || visited[i] || isNode(i)) continue;
      visited[i] = 1;
      var ring = [i],
        prev = -1,
        cur = i;
      for (;;) {
        var cx = cur % w,
          cy = (cur - cx) / w,
          step = -1;
        for (var k = 0; k < 8; k++) {
          var q = (cy + NY[k]) * w + cx + NX[k];
          if (mask[q] && q !== prev && !visited[q]) {
            step = q;
            break;
          }
        }
        if (step < 0) break;
        visited[step] = 1;
        ring.push(step);
        prev = cur;
        cur = step;
      }
      if (ring.length >= 3) lines.push({ px: ring, closed: true });
    }
    // Prune spurs: an end joined to a junction within 3 pixels.
    lines = lines.filter(function (line) {
      if (line.closed) return true;
      var a = line.px[0],
        b = line.px[line.px.length - 1];
      var spur = (degree[a] === 1) !== (degree[b] === 1) && (degree[a] >= 3 || degree[b] >= 3);
      return !(spur && line.px.length < 4);
    });
    return joinAtNodes(lines, degree);
  }

  // Joins lines that meet two at a time at a junction pixel left with only them, in one
  // pass: each line end is paired with the other end at its pixel, and chains of paired
  // lines are read off from their free ends (a chain without one is a loop).
  function joinAtNodes(lines, degree) {
    var open = lines.filter(function (l) {
      return !l.closed && l.px.length > 0;
    });
    var result = lines.filter(function (l) {
      return l.closed;
    });
    var ends = new Map();
    var i, e;
    for (i = 0; i < open.length; i++) {
      for (e = 0; e < 2; e++) {
        var pixel = e ? open[i].px[open[i].px.length - 1] : open[i].px[0];
        var list = ends.get(pixel);
        if (!list) ends.set(pixel, (list = []));
        list.push(2 * i + e);
      }
    }
    var partner = new Int32Array(2 * open.length).fill(-1);
    ends.forEach(function (list, pixel) {
      if (list.length !== 2 || degree[pixel] < 3 || list[0] >> 1 === list[1] >> 1) return;
      partner[list[0]] = list[1];
      partner[list[1]] = list[0];
    });
    var used = new Uint8Array(open.length);
    var chain = function (line, entry) {
      // Starts at `line`, entered through its end `entry`, and follows the pairing.
      var px = [];
      for (;;) {
        used[line] = 1;
        var forward = entry === 0 ? open[line].px : open[line].px.slice().reverse();
        for (var k = px.length ? 1 : 0; k < forward.length; k++) px.push(forward[k]);
        var next = partner[2 * line + (1 - entry)];
        if (next < 0 || used[next >> 1]) return px;
        line = next >> 1;
        entry = next & 1;
      }
    };
    for (i = 0; i < open.length; i++) {
      if (used[i]) continue;
      for (e = 0; e < 2; e++) if (partner[2 * i + e] < 0) break;
      if (e < 2) result.push({ px: chain(i, e), closed: false });
    }
    for (i = 0; i < open.length; i++) if (!used[i]) result.push({ px: chain(i, 0), closed: false });
    return result;
  }

  function writeCentreLines(writer, labels, width, height, label, smoothing) {
    var w = width + 2,
      h = height + 2;
    var mask = new Uint8Array(w * h);
    for (var y = 0; y < height; y++)
      for (var x = 0; x < width; x++) if (labels[y * width + x] === label) mask[(y + 1) * w + x + 1] = 1;
    thin(mask, w, h);
    dropStairPixels(mask, w, h);
    var lines = skeletonLines(mask, w);
    for (var i = 0; i < lines.length; i++) {
      var px = lines[i].px;
      if (px.length < 2) continue;
      var pts = [];
      for (var k = 0; k < px.length; k++) {
        var cx = px[k] % w,
          cy = (px[k] - cx) / w;
        // The padded mask is one pixel off; a pixel's centre is half a pixel in.
        pts.push(cx - 0.5, cy - 0.5);
      }
      writeOpen(writer, pts, lines[i].closed, smoothing);
    }
  }

  // ---- Entry point --------------------------------------------------------------

  function tracePixels(bytes, width, height, options) {
    options = options || {};
    if (!(
      Number.isInteger(width) &&
      Number.isInteger(height) &&
      width > 0 &&
      height > 0 &&
      width <= MAX_SIDE &&
      height <= MAX_SIDE
    ))
      throw CANNOT_TRACE;
    if (!bytes || typeof bytes.length !== 'number' || bytes.length < width * height * 4) throw CANNOT_TRACE;
    var smoothing = clamp(finite(options.smoothing, 0), 0, 1);
    var centerline = options.centerline === true || options.centerline === 1;
    var pixels = labelPixels(bytes, width, height, options);
    var shapes = [];
    for (var k = 0; k < pixels.palette.length; k++) {
      var writer = new PathWriter(width, height);
      if (centerline) {
        writeCentreLines(writer, pixels.labels, width, height, k, smoothing);
      } else {
        var contours = contoursOf(pixels.labels, width, height, k);
        for (var c = 0; c < contours.length; c++) {
          if (smoothing > 0) writeSmoothContour(writer, contours[c], smoothing);
          else writePolygon(writer, contours[c]);
        }
      }
      if (!writer.parts.length) continue;
      var colour = pixels.palette[k];
      shapes.push({ path: writer.text(), fill: hex(colour[0], colour[1], colour[2]), centerline: centerline });
    }
    return { shapes: shapes };
  }

  // Responsive layout lives with the page commands; it is looked up when called, since
  // this file is also run alone.
  function responsiveAction(document, action) {
    if (typeof designResponsiveAction !== 'function') throw 'Responsive layout is not available here.';
    return designResponsiveAction(document, action);
  }

  // The production tools' requests live with the production module, looked up when called
  // for the same reason; a request whose computation is not built is refused.
  var UNAVAILABLE = 'These publication tools are not available here.';
  function styles(document, options) {
    if (typeof productionStyles !== 'function') throw UNAVAILABLE;
    return productionStyles(document, options);
  }
  function styleChanges(document, options) {
    if (typeof productionStyleChanges !== 'function') throw UNAVAILABLE;
    return productionStyleChanges(document, options);
  }
  function pageChanges(document, options) {
    if (typeof productionPageChanges !== 'function') throw UNAVAILABLE;
    return productionPageChanges(document, options);
  }
  function production(document, options) {
    if (typeof productionChanges !== 'function') throw UNAVAILABLE;
    return productionChanges(document, options);
  }

  return {
    tracePixels: tracePixels,
    responsiveAction: responsiveAction,
    styles: styles,
    styleChanges: styleChanges,
    pageChanges: pageChanges,
    production: production,
  };
})();
