// story-lines.js: where every line of a story goes (its plan), and text wrap that follows
// the contours of the objects a frame flows around. A classic script: the application
// evaluates it in private contexts that hold only this file and `BrevantNative`, whose
// measure, breaks, hyphens and outlines run the code of our own layout, so that plans
// break lines where our layout does. Values from documents are data only: nothing here
// is evaluated, and bad values take their defaults rather than stop a plan.
var BrevantStories = (() => {
  'use strict';

  const EPSILON = 1e-6;
  // Bands of a contour wrap: thin enough to follow a curve, few enough to stay cheap.
  const BAND = 4;

  const TYPOGRAPHY_KEYS = [
    'portableType',
    'gridStep',
    'keepParagraph',
    'avoidWidows',
    'font',
    'fontFace',
    'size',
    'weight',
    'italic',
    'underline',
    'strikethrough',
    'spacing',
    'leading',
    'align',
    'paragraphSpacing',
    'paragraphSpaceBefore',
    'paragraphIndentLeft',
    'paragraphIndentRight',
    'textLanguage',
    'textDirection',
    'discretionaryLigatures',
    'contextualAlternates',
    'kerning',
    'firstLineIndent',
    'hyphenation',
    'ligatures',
    'smallCaps',
    'numberStyle',
    'numberSpacing',
    'fractions',
    'baselineShift',
    'fontFeatures',
    'textRuns',
    'textLayout',
    'text',
    'fill',
  ];
  const STYLE_KEYS = new Set(TYPOGRAPHY_KEYS.filter((key) => key !== 'text' && key !== 'textRuns'));

  // ---------------------------------------------------------------------------------
  // Reading values as our layout reads them.

  const own = (object, key) =>
    object !== null && typeof object === 'object' && Object.prototype.hasOwnProperty.call(object, key);
  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  // A number (a Boolean reads 1 or 0); anything else, and a number that is not finite,
  // reads as the default.
  const num = (object, key, fallback) => {
    if (!own(object, key)) return fallback;
    const value = object[key];
    if (typeof value === 'number') return Number.isFinite(value) ? value : fallback;
    if (typeof value === 'boolean') return value ? 1 : 0;
    return fallback;
  };
  const str = (object, key, fallback = '') =>
    own(object, key) && typeof object[key] === 'string' ? object[key] : fallback;
  const flag = (object, key) => {
    if (!own(object, key)) return false;
    const value = object[key];
    return typeof value === 'number' ? value !== 0 : value === true;
  };
  // The comparisons of our layout: a value that is not a number stays on the left.
  const cmax = (a, b) => (a < b ? b : a);
  const cmin = (a, b) => (b < a ? b : a);
  const finiteOr = (value, fallback) => (Number.isFinite(value) ? value : fallback);
  const objectList = (value) => (Array.isArray(value) && value.every(isObject) ? value : []);

  // ---------------------------------------------------------------------------------
  // Direction: the first strong character, outside isolates.

  const STRONG = /[\p{L}\p{Mc}]/u;
  const RIGHT_TO_LEFT = new RegExp(
    '[' +
      [
        'Hebrew',
        'Arabic',
        'Syriac',
        'Thaana',
        'Nko',
        'Samaritan',
        'Mandaic',
        'Adlam',
        'Kharoshthi',
        'Phoenician',
        'Imperial_Aramaic',
        'Avestan',
        'Old_South_Arabian',
        'Old_North_Arabian',
        'Nabataean',
        'Palmyrene',
        'Hatran',
        'Mende_Kikakui',
        'Manichaean',
        'Psalter_Pahlavi',
        'Inscriptional_Pahlavi',
        'Inscriptional_Parthian',
        'Lydian',
        'Cypriot',
        'Old_Turkic',
        'Old_Hungarian',
        'Meroitic_Cursive',
        'Meroitic_Hieroglyphs',
      ]
        .map((script) => `\\p{Script=${script}}`)
        .join('') +
      ']',
    'u',
  );

  function textDirectionOf(text) {
    // Our layout's reading when the measuring object offers it; the letters' scripts
    // otherwise.
    if (typeof BrevantNative === 'object' && BrevantNative !== null && typeof BrevantNative.direction === 'function') {
      const answer = BrevantNative.direction(text);
      if (answer === 'rtl' || answer === 'ltr') return answer;
    }
    let depth = 0;
    for (const character of text) {
      const c = character.codePointAt(0);
      if (c === 0x2066 || c === 0x2067 || c === 0x2068) depth += 1;
      else if (c === 0x2069) depth = Math.max(depth - 1, 0);
      else if (depth === 0 && STRONG.test(character)) return RIGHT_TO_LEFT.test(character) ? 'rtl' : 'ltr';
    }
    return 'ltr';
  }

  const isParagraphSeparator = (c) => c === 0x0a || c === 0x0d || c === 0x2029;
  // White space that ends a line without taking room (the no-break spaces take room).
  const isTrailingSpace = (c) =>
    (c >= 0x09 && c <= 0x0d) ||
    c === 0x20 ||
    c === 0x85 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x205f ||
    c === 0x3000;
  const isLowSurrogate = (c) => c >= 0xdc00 && c <= 0xdfff;

  // ---------------------------------------------------------------------------------
  // Frames: columns and the exclusions of wrap objects.

  function frameColumns(frame, storyText, story) {
    const w = cmax(num(frame, 'width', 0), 1);
    const insetLeft = num(frame, 'textInsetLeft', 0);
    const insetRight = num(frame, 'textInsetRight', 0);
    const insetTop = num(frame, 'textInsetTop', 0);
    const insetBottom = num(frame, 'textInsetBottom', 0);
    let raw;
    if (str(frame, 'textColumnMode') === 'width') {
      const inner = w - insetLeft - insetRight;
      const g = num(frame, 'textColumnGap', 12);
      raw = Math.floor((cmax(inner, 1) + g) / (cmax(num(frame, 'textColumnWidth', 160), 1) + g));
    } else {
      // Halves away from zero.
      const c = num(frame, 'textColumns', 1);
      raw = Math.sign(c) * Math.round(Math.abs(c));
    }
    const count = !Number.isFinite(raw) ? 1 : raw >= 12 ? 12 : raw < 2 ? 1 : raw;
    const left = cmax(insetLeft, 0);
    const top = cmax(insetTop, 0);
    const innerW = cmax(insetRight >= 0 ? w - left - insetRight : w - left, 1);
    let gap = num(frame, 'textColumnGap', 12);
    gap = cmin(gap, (innerW - count) / cmax(count - 1, 1));
    gap = finiteOr(cmax(gap, 0), 0);
    const columnWidth = cmax((innerW - (count - 1) * gap) / count, 1);
    const h = cmax(num(frame, 'height', 0), 1);
    const innerH = cmax(insetBottom >= 0 ? h - top - insetBottom : h - top, 1);
    let direction = str(frame, 'textColumnDirection');
    if (direction !== 'rtl' && direction !== 'ltr') {
      direction = str(frame, 'textDirection', 'auto');
      if (direction !== 'rtl' && direction !== 'ltr') {
        // One reading of a story's text serves all its frames.
        if (story && story.direction === undefined) story.direction = textDirectionOf(storyText);
        direction = story ? story.direction : textDirectionOf(storyText);
      }
    }
    const rtl = direction === 'rtl';
    const result = [];
    for (let i = 0; i < count; i += 1) {
      const slot = rtl ? count - 1 - i : i;
      result.push({ x: slot * (columnWidth + gap) + left, y: top, width: columnWidth, height: innerH });
    }
    return result;
  }

  function columnExclusions(objects, column) {
    const result = [];
    for (const o of objects) {
      const ox = num(o, 'x', 0);
      const oy = num(o, 'y', 0);
      const ow = num(o, 'width', 0);
      const oh = num(o, 'height', 0);
      const top = finiteOr(cmax(oy - column.y, 0), 0);
      const left = finiteOr(cmax(ox - column.x, 0), 0);
      const bottom = cmin(oy + oh - column.y, column.height);
      const right = cmin(ox + ow - column.x, column.width);
      if (!(top < bottom) || !(left < right)) continue;
      let side = str(o, 'side', 'largest');
      if (side === 'largest') side = left > column.width - right ? 'left' : 'right';
      if (side === 'left') result.push({ x: left, y: top, width: column.width - left, height: bottom - top });
      else if (side === 'jump') result.push({ x: 0, y: top, width: column.width, height: bottom - top });
      else result.push({ x: 0, y: top, width: right, height: bottom - top });
    }
    let leftMost = 0;
    let rightMost = 0;
    for (const r of result) {
      if (r.x === 0) leftMost = cmax(leftMost, r.width);
      else rightMost = cmax(rightMost, r.width);
    }
    if (leftMost + rightMost > column.width) {
      for (const r of result) {
        r.x = 0;
        r.width = column.width;
      }
    }
    return result;
  }

  // Free stretches of one line band between two limits; stretches under 1 pt hold nothing.
  function freeIntervals(exclusions, top, bottom, left, right) {
    if (exclusions.length === 0) return right - left < 1 ? [] : [[left, right]];
    let free = [[left, right]];
    for (const r of exclusions) {
      if (!(r.y < bottom - EPSILON && r.y + r.height > top + EPSILON)) continue;
      const next = [];
      const rl = r.x;
      const rr = r.x + r.width;
      for (const [a, b] of free) {
        if (rr <= a || rl >= b) {
          next.push([a, b]);
          continue;
        }
        if (rl > a) next.push([a, rl]);
        if (rr < b) next.push([rr, b]);
      }
      free = next;
    }
    return free.filter(([a, b]) => !(b - a < 1));
  }

  // ---------------------------------------------------------------------------------
  // The story: its text, its runs and its paragraphs with their styles.

  function overlay(base, style) {
    const out = Object.assign(Object.create(null), base);
    for (const key of Object.keys(style)) out[key] = style[key];
    return out;
  }

  function withoutText(node) {
    const out = Object.create(null);
    for (const key of Object.keys(node)) if (key !== 'text') out[key] = node[key];
    return out;
  }

  function storedRunList(node) {
    const value = str(node, 'textRuns');
    if (value === '') return [];
    let list;
    try {
      list = JSON.parse(value);
    } catch {
      return [];
    }
    if (!Array.isArray(list) || !list.every(isObject)) return [];
    return list.length > 10000 ? list.slice(0, 10000) : list;
  }

  // The paragraph settings of a node in a direction, as our layout reads them.
  function paragraphStyle(node, rtl) {
    const align = str(node, 'align', 'start');
    let alignment;
    if (align === 'start') alignment = rtl ? 'right' : 'left';
    else if (align === 'left' || align === 'center' || align === 'right') alignment = align;
    else if (align === 'justify') alignment = 'justified';
    else if (align === 'end') alignment = rtl ? 'left' : 'right';
    else alignment = rtl ? 'right' : 'left';
    const left = cmax(num(node, 'paragraphIndentLeft', 0), 0);
    const right = cmax(num(node, 'paragraphIndentRight', 0), 0);
    const head = rtl ? right : left;
    return {
      alignment,
      rtl,
      lineHeight: cmax(num(node, 'leading', 1.2) * num(node, 'size', 32), 1),
      after: cmax(num(node, 'paragraphSpacing', 0), 0),
      before: cmax(num(node, 'paragraphSpaceBefore', 0), 0),
      head,
      tail: -(rtl ? left : right),
      firstHead: head + num(node, 'firstLineIndent', 0),
      hyphenation: flag(node, 'hyphenation'),
    };
  }

  // Character runs: stretches of one style, later runs of the list over earlier ones.
  function characterRuns(node, length) {
    const plain = withoutText(node);
    const list = storedRunList(node);
    const ranges = [];
    for (let i = 0; i < list.length; i += 1) {
      const run = list[i];
      if (typeof run.start !== 'number' || typeof run.length !== 'number' || !isObject(run.style)) continue;
      const start = Math.trunc(run.start);
      const len = Math.trunc(run.length);
      if (
        !Number.isFinite(start) ||
        !Number.isFinite(len) ||
        start < 0 ||
        len <= 0 ||
        start > length ||
        start + len > length
      )
        continue;
      ranges.push({ start, end: start + len, order: ranges.length, style: run.style });
    }
    if (ranges.length === 0) return [{ start: 0, end: length, style: plain, own: null }];
    // Sweep the positions where runs begin and end; the latest run in force wins.
    const cuts = new Set([0, length]);
    for (const r of ranges) {
      cuts.add(r.start);
      cuts.add(r.end);
    }
    const points = [...cuts].sort((a, b) => a - b);
    const byStart = ranges.slice().sort((a, b) => a.start - b.start || a.order - b.order);
    const heap = []; // max-heap of run orders in force
    const push = (r) => {
      heap.push(r);
      let i = heap.length - 1;
      while (i > 0) {
        const parent = (i - 1) >> 1;
        if (heap[parent].order >= heap[i].order) break;
        [heap[parent], heap[i]] = [heap[i], heap[parent]];
        i = parent;
      }
    };
    const pop = () => {
      const top = heap[0];
      const last = heap.pop();
      if (heap.length > 0) {
        heap[0] = last;
        let i = 0;
        for (;;) {
          const l = 2 * i + 1;
          const r = l + 1;
          let m = i;
          if (l < heap.length && heap[l].order > heap[m].order) m = l;
          if (r < heap.length && heap[r].order > heap[m].order) m = r;
          if (m === i) break;
          [heap[m], heap[i]] = [heap[i], heap[m]];
          i = m;
        }
      }
      return top;
    };
    const styles = new Map();
    const styleOf = (r) => {
      if (!r) return plain;
      let s = styles.get(r.order);
      if (!s) {
        s = overlay(plain, r.style);
        styles.set(r.order, s);
      }
      return s;
    };
    const result = [];
    let next = 0;
    for (let i = 0; i + 1 < points.length; i += 1) {
      const at = points[i];
      while (next < byStart.length && byStart[next].start <= at) push(byStart[next++]);
      while (heap.length > 0 && heap[0].end <= at) pop();
      const winner = heap.length > 0 ? heap[0] : null;
      const last = result[result.length - 1];
      if (last && last.run === winner) last.end = points[i + 1];
      else
        result.push({
          start: at,
          end: points[i + 1],
          style: styleOf(winner),
          own: winner ? winner.style : null,
          run: winner,
        });
    }
    return result;
  }

  // Paragraphs as our layout finds them: a CR LF pair is one separator, and text that
  // ends with a separator ends with an empty paragraph.
  function findParagraphs(text) {
    const n = text.length;
    const list = [];
    let at = 0;
    while (at < n) {
      let e = at;
      while (e < n && !isParagraphSeparator(text.charCodeAt(e))) e += 1;
      const next =
        e < n ? (text.charCodeAt(e) === 0x0d && e + 1 < n && text.charCodeAt(e + 1) === 0x0a ? e + 2 : e + 1) : e;
      list.push({ start: at, end: e, next });
      at = next;
    }
    if (n > 0 && isParagraphSeparator(text.charCodeAt(n - 1))) list.push({ start: n, end: n, next: n });
    return list;
  }

  // The style of each paragraph: the node overlaid, in list order, with the runs that
  // hold its first character; its direction from the paragraph itself.
  function paragraphStyles(node, text, paragraphs) {
    const plain = withoutText(node);
    const styled = [];
    for (const run of storedRunList(node)) {
      const s = Math.trunc(num(run, 'start', 0));
      const l = Math.trunc(num(run, 'length', 0));
      if (isObject(run.style) && l > 0) styled.push({ start: s, end: s + l, order: styled.length, style: run.style });
    }
    const byStart = styled.slice().sort((a, b) => a.start - b.start || a.order - b.order);
    let active = [];
    let next = 0;
    let merged = plain;
    let changed = false;
    const styles = [];
    const cache = new Map();
    for (const p of paragraphs) {
      const at = p.start;
      const kept = active.filter((r) => r.end > at);
      if (kept.length !== active.length) changed = true;
      active = kept;
      for (; next < byStart.length && byStart[next].start <= at; next += 1) {
        if (byStart[next].end > at) {
          active.push(byStart[next]);
          changed = true;
        }
      }
      if (changed) {
        active.sort((a, b) => a.order - b.order);
        merged = plain;
        for (const r of active) merged = overlay(merged, r.style);
        cache.clear();
        changed = false;
      }
      const d = str(merged, 'textDirection', 'auto');
      const direction = d === 'rtl' || d === 'ltr' ? d : textDirectionOf(text.slice(p.start, p.next));
      let style = cache.get(direction);
      if (!style) {
        style = paragraphStyle(merged, direction === 'rtl');
        cache.set(direction, style);
      }
      styles.push(style);
    }
    return styles;
  }

  // What the native measuring object is given: typography keys only.
  function nativeStyle(style, direction) {
    const out = {};
    for (const key of Object.keys(style)) if (STYLE_KEYS.has(key)) out[key] = style[key];
    if (direction) out.textDirection = direction;
    return out;
  }

  function numberList(value, length) {
    // The application answers typed arrays, whose numbers need no check and no copy.
    if (value instanceof Float64Array && value.length === length) return value;
    const out = new Float64Array(length);
    if (Array.isArray(value)) {
      for (let i = 0; i < length && i < value.length; i += 1) {
        const v = value[i];
        out[i] = typeof v === 'number' && Number.isFinite(v) ? v : 0;
      }
    }
    return out;
  }

  const metric = (answer, key, fallback) => (isObject(answer) ? num(answer, key, fallback) : fallback);

  class Story {
    constructor(first) {
      this.node = first;
      this.text = str(first, 'text');
      this.runs = characterRuns(first, this.text.length);
      this.paragraphs = findParagraphs(this.text);
      this.styles = paragraphStyles(first, this.text, this.paragraphs);
      this.measured = new Array(this.paragraphs.length);
      this.portable = flag(first, 'portableType');
    }

    runAt(position) {
      let lo = 0;
      let hi = this.runs.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (this.runs[mid].start <= position) lo = mid;
        else hi = mid - 1;
      }
      return this.runs[lo];
    }

    // A paragraph's advances, break opportunities and the metrics of its runs, measured
    // the first time a layout reaches it.
    paragraph(index) {
      if (this.measured[index]) return this.measured[index];
      const p = this.paragraphs[index];
      const style = this.styles[index];
      const direction = style.rtl ? 'rtl' : 'ltr';
      const length = p.end - p.start;
      // The advances are kept only as their running sums: a long story holds one number
      // per unit.
      const prefix = new Float64Array(length + 1);
      const pieces = [];
      const hasNative = typeof BrevantNative === 'object' && BrevantNative !== null;
      for (let at = p.start; at < p.end || (pieces.length === 0 && length === 0 && at === p.start);) {
        const run = this.runAt(at);
        const end = Math.min(run.end, p.end);
        const piece = {
          start: at,
          end,
          run,
          descent: 0,
          fallback: null,
          underlinePosition: 0,
          underlineThickness: 0,
          xHeight: 0,
          hyphen: 0,
          hyphenText: '\u2010',
        };
        const answer = hasNative
          ? BrevantNative.measure(this.text.slice(at, Math.max(end, at)), nativeStyle(run.style, direction))
          : null;
        const list = isObject(answer) ? numberList(answer.advances, end - at) : null;
        for (let i = 0, k = at - p.start; k < end - p.start; i += 1, k += 1)
          prefix[k + 1] = prefix[k] + (list ? list[i] : 0);
        if (isObject(answer)) {
          piece.descent = metric(answer, 'descent', 0);
          piece.underlinePosition = metric(answer, 'underlinePosition', 0);
          piece.underlineThickness = metric(answer, 'underlineThickness', 0);
          piece.xHeight = metric(answer, 'xHeight', 0);
          piece.hyphen = metric(answer, 'hyphen', 0);
          if (typeof answer.hyphenText === 'string') piece.hyphenText = answer.hyphenText;
          if (isObject(answer.descents)) {
            const fallback = [];
            for (const key of Object.keys(answer.descents)) {
              const d = answer.descents[key];
              if (typeof d === 'number' && Number.isFinite(d)) fallback.push([at + Number(key), d]);
            }
            if (fallback.length > 0) piece.fallback = fallback.sort((a, b) => a[0] - b[0]);
          }
        }
        pieces.push(piece);
        if (end <= at) break;
        at = end;
      }
      let breaks = [];
      let mandatory = [];
      if (length > 0 && hasNative) {
        const answer = BrevantNative.breaks(
          this.text.slice(p.start, p.end),
          nativeStyle(this.runAt(p.start).style, direction),
        );
        if (isObject(answer) && Array.isArray(answer.breaks)) {
          const hard = new Set(Array.isArray(answer.mandatory) ? answer.mandatory : []);
          let last = 0;
          for (const b of answer.breaks) {
            if (typeof b !== 'number' || !Number.isInteger(b) || b <= last || b > length) continue;
            breaks.push(p.start + b);
            mandatory.push(hard.has(b) || b === length);
            last = b;
          }
        }
      }
      if (breaks.length === 0 || breaks[breaks.length - 1] !== p.end) {
        breaks.push(p.end);
        mandatory.push(true);
      }
      const levels = bidiLevels(
        length > 0 && hasNative && typeof BrevantNative.levels === 'function'
          ? BrevantNative.levels(this.text.slice(p.start, p.end), nativeStyle(this.runAt(p.start).style, direction))
          : null,
        p,
        style.rtl,
      );
      const measured = { p, style, prefix, pieces, breaks, mandatory, levels };
      this.measured[index] = measured;
      return measured;
    }
  }

  // A paragraph's stretches of one bidi level, [{start, end, level}] in logical order,
  // from the measuring object's answer ([start, level, start, level, …], each stretch up
  // to the next start); the whole paragraph at its own level when the answer is unusable.
  function bidiLevels(answer, p, rtl) {
    const whole = [{ start: p.start, end: p.end, level: rtl ? 1 : 0 }];
    if (!Array.isArray(answer) || answer.length < 2 || answer.length % 2 !== 0 || answer[0] !== 0) return whole;
    const list = [];
    for (let i = 0; i < answer.length; i += 2) {
      const start = answer[i];
      const level = answer[i + 1];
      const end = i + 2 < answer.length ? answer[i + 2] : p.end - p.start;
      if (
        !Number.isInteger(start) ||
        !Number.isInteger(end) ||
        !Number.isInteger(level) ||
        end <= start ||
        end > p.end - p.start ||
        level < 0 ||
        level > 126
      )
        return whole;
      list.push({ start: p.start + start, end: p.start + end, level });
    }
    return list;
  }

  // The first index of an ascending list whose key is past a position (the list's length
  // when none is): a search, since a paragraph may hold a run, a bidi stretch or a
  // fallback font for every word.
  function firstPast(list, position, key) {
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (key(list[mid]) <= position) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The entry of a list ordered by `end` that holds a position (the last one past the end).
  const holding = (list, position) =>
    list[
      Math.min(
        firstPast(list, position, (e) => e.end),
        list.length - 1,
      )
    ];

  function levelAt(m, position) {
    return holding(m.levels, position);
  }

  // Rule L2 of the bidi algorithm over the pieces of a line: from the highest level down
  // to the lowest odd one, every stretch of pieces at that level or above is reversed.
  function visualOrder(pieces) {
    const order = pieces.map((_, i) => i);
    let high = 0;
    let low = 127;
    for (const piece of pieces) {
      high = Math.max(high, piece.level);
      low = Math.min(low, piece.level);
    }
    // One even level, as most lines have: nothing is reversed.
    if (high === low && (high & 1) === 0) return order;
    for (let k = high; k >= (low | 1); k -= 1) {
      for (let i = 0; i < order.length;) {
        if (pieces[order[i]].level < k) {
          i += 1;
          continue;
        }
        let j = i;
        while (j < order.length && pieces[order[j]].level >= k) j += 1;
        const stretch = order.slice(i, j).reverse();
        for (let n = 0; n < stretch.length; n += 1) order[i + n] = stretch[n];
        i = j;
      }
    }
    return order;
  }

  function pieceAt(m, position) {
    return holding(m.pieces, position);
  }

  function hyphenPoints(story, from, to) {
    if (typeof BrevantNative !== 'object' || BrevantNative === null || to <= from) return [];
    const answer = BrevantNative.hyphens(story.text.slice(from, to), nativeStyle(story.runAt(from).style));
    if (!Array.isArray(answer)) return [];
    return answer
      .filter((h) => typeof h === 'number' && Number.isInteger(h) && h > 0 && h < to - from)
      .map((h) => from + h);
  }

  // ---------------------------------------------------------------------------------
  // Filling containers with lines, by the rules of our layout.

  function fill(story, containers, options) {
    const text = story.text;
    const lines = [];
    const state = containers.map(() => ({ start: 0, end: 0, glyphs: false, used: 0 }));
    let ci = 0;
    let y = 0;
    let overset = containers.length === 0;
    const grid = options.grid;

    const widthOf = (m, from, to) => {
      let e = to;
      while (e > from && isTrailingSpace(text.charCodeAt(e - 1))) e -= 1;
      return m.prefix[e - m.p.start] - m.prefix[from - m.p.start];
    };

    // One paragraph; `breakBefore` moves the line of that index to the next container.
    const layParagraph = (pi, breakBefore) => {
      const m = story.paragraph(pi);
      const p = m.p;
      const style = m.style;
      const lineHeight = cmax(style.lineHeight, 1);
      if (pi > 0) y += style.before;
      let pos = p.start;
      let firstLine = true;
      let index = 0;
      let moved = false;
      while (!overset && (pos < p.end || (firstLine && p.start === p.end))) {
        let intervals = [];
        for (;;) {
          if (ci >= containers.length) {
            overset = true;
            break;
          }
          const c = containers[ci];
          if (index === breakBefore && !moved) {
            moved = true;
            ci += 1;
            y = 0;
            continue;
          }
          if (grid > 0) {
            const baseline = y + lineHeight - pieceAt(m, pos).descent;
            const snapped = Math.ceil((baseline - EPSILON) / grid) * grid;
            if (Number.isFinite(snapped) && snapped > baseline) y += snapped - baseline;
          }
          if (y + lineHeight > c.height + EPSILON) {
            ci += 1;
            y = 0;
            continue;
          }
          const width = c.width;
          const lead = firstLine ? style.firstHead : style.head;
          const tail = style.tail <= 0 ? width + style.tail : style.tail;
          const left = style.rtl ? width - tail : lead;
          const right = style.rtl ? width - lead : tail;
          intervals = freeIntervals(c.exclusions, y, y + lineHeight, left, right);
          if (intervals.length > 0) break;
          let next = y + lineHeight;
          for (const r of c.exclusions) {
            if (r.y < y + lineHeight && r.y + r.height > y + EPSILON) next = cmin(next, r.y + r.height);
          }
          y = cmax(next, y + 1);
        }
        if (overset) break;
        if (style.rtl) intervals.reverse();
        const container = state[ci];
        if (!container.glyphs && container.start === container.end) container.start = pos;
        for (const [fragLeft, fragRight] of intervals) {
          if (pos >= p.end && !(firstLine && p.start === p.end)) break;
          const available = fragRight - fragLeft;
          let lineEnd = -1;
          let forced = false;
          let hyphenated = false;
          let overflow = -1;
          let bi = 0;
          {
            let lo = 0;
            let hi = m.breaks.length;
            while (lo < hi) {
              const mid = (lo + hi) >> 1;
              if (m.breaks[mid] <= pos) lo = mid + 1;
              else hi = mid;
            }
            bi = lo;
          }
          for (; bi < m.breaks.length; bi += 1) {
            const at = m.breaks[bi];
            const shy = at < p.end && text.charCodeAt(at - 1) === 0xad ? pieceAt(m, at - 1).hyphen : 0;
            if (widthOf(m, pos, at) + shy <= available + EPSILON) {
              lineEnd = at;
              if (m.mandatory[bi]) {
                forced = true;
                break;
              }
            } else {
              overflow = at;
              break;
            }
          }
          if (overflow >= 0 && style.hyphenation) {
            const wordStart = lineEnd >= 0 ? lineEnd : pos;
            const cuts = hyphenPoints(story, wordStart, overflow);
            for (let h = cuts.length - 1; h >= 0; h -= 1) {
              if (widthOf(m, pos, cuts[h]) + pieceAt(m, cuts[h] - 1).hyphen <= available + EPSILON) {
                lineEnd = cuts[h];
                hyphenated = true;
                forced = false;
                break;
              }
            }
          }
          if (lineEnd < 0 || lineEnd <= pos) {
            if (p.start === p.end) {
              lineEnd = p.end;
            } else {
              // Nothing fits: cut the word at the last cluster that fits, after one at least.
              const limit = overflow >= 0 ? overflow : p.end;
              let e = -1;
              for (let k = pos + 1; k <= limit; k += 1) {
                if (k < limit && m.prefix[k - p.start] === m.prefix[k - 1 - p.start]) continue;
                if (e >= 0 && widthOf(m, pos, k) > available + EPSILON) break;
                e = k;
              }
              lineEnd = Math.max(e, pos + 1);
              if (lineEnd < p.end && isLowSurrogate(text.charCodeAt(lineEnd))) lineEnd += 1;
            }
          }
          const last = lineEnd >= p.end;
          if (!hyphenated && !last && text.charCodeAt(lineEnd - 1) === 0xad) hyphenated = true;
          let contentEnd = lineEnd;
          while (contentEnd > pos && isTrailingSpace(text.charCodeAt(contentEnd - 1))) contentEnd -= 1;
          const hyphen = hyphenated ? pieceAt(m, lineEnd - 1) : null;
          const used = m.prefix[contentEnd - p.start] - m.prefix[pos - p.start] + (hyphen ? hyphen.hyphen : 0);
          const extra = available - used;
          let shift = 0;
          if (style.alignment === 'right') shift = extra;
          else if (style.alignment === 'center') shift = extra / 2;
          else if (style.alignment === 'justified' && style.rtl) shift = extra;
          let each = 0;
          if (style.alignment === 'justified' && !last && !forced && extra > 0) {
            let spaces = 0;
            for (let k = pos; k < contentEnd; k += 1) {
              const c = text.charCodeAt(k);
              if (c === 0x20 || c === 0x3000) spaces += 1;
            }
            if (spaces > 0) {
              shift = 0;
              each = extra / spaces;
            }
          }
          let descent = 0;
          for (let i = firstPast(m.pieces, pos, (e) => e.end); i < m.pieces.length; i += 1) {
            const piece = m.pieces[i];
            if (piece.start >= contentEnd) break;
            descent = Math.max(descent, piece.descent);
            const fallback = piece.fallback || [];
            for (
              let k = firstPast(fallback, pos - 1, (e) => e[0]);
              k < fallback.length && fallback[k][0] < contentEnd;
              k += 1
            ) {
              descent = Math.max(descent, fallback[k][1]);
            }
          }
          if (hyphen) descent = Math.max(descent, hyphen.descent);
          if (descent === 0) descent = pieceAt(m, pos).descent;
          const baseline = grid > 0 ? y + lineHeight - pieceAt(m, pos).descent : y + lineHeight - descent;
          lines.push({
            container: ci,
            paragraph: pi,
            index,
            start: pos,
            end: last ? p.next : lineEnd,
            contentEnd,
            left: fragLeft,
            top: y,
            available,
            lineHeight,
            baseline,
            shift,
            each,
            hyphen,
          });
          index += 1;
          container.end = last ? p.next : lineEnd;
          if (contentEnd > pos || hyphenated) container.glyphs = true;
          container.used = Math.max(container.used, y + lineHeight);
          pos = last ? p.end : lineEnd;
          firstLine = false;
          if (last) break;
        }
        if (!overset) y += lineHeight;
      }
      if (!overset) y += style.after;
      return index;
    };

    // A paragraph changes only the containers from the one it starts in: those are what a
    // snapshot keeps, and only when a paragraph may be laid out again.
    const retries = options.keep || options.widows;
    const snapshot = () => ({
      ci,
      y,
      overset,
      lines: lines.length,
      state: retries ? state.slice(ci).map((s) => ({ ...s })) : null,
    });
    const restore = (s) => {
      ci = s.ci;
      y = s.y;
      overset = s.overset;
      lines.length = s.lines;
      s.state.forEach((v, i) => Object.assign(state[s.ci + i], v));
    };

    const spansContainers = (list) => list.length > 0 && list[list.length - 1].container !== list[0].container;
    for (let pi = 0; pi < story.paragraphs.length && !overset; pi += 1) {
      const before = snapshot();
      layParagraph(pi, -1);
      if (retries) {
        let placed = lines.slice(before.lines);
        // Keep together: the whole paragraph goes to the next container when it fits there.
        if (options.keep && spansContainers(placed) && placed[0].top > 0) {
          restore(before);
          layParagraph(pi, 0);
          const moved = lines.slice(before.lines);
          if (overset || spansContainers(moved)) {
            restore(before);
            layParagraph(pi, -1);
          }
          placed = lines.slice(before.lines);
        }
        // No widow: a last line alone at the top of a container takes the line before along.
        if (options.widows && !overset && placed.length >= 2) {
          const last = placed[placed.length - 1];
          if (last.container !== placed[placed.length - 2].container) {
            restore(before);
            layParagraph(pi, placed.length - 2);
            if (overset) {
              restore(before);
              layParagraph(pi, -1);
            }
          }
        }
      }
      // A paragraph's lines are final once the next one starts: they go as they are, and
      // are not kept.
      if (options.placed) {
        options.placed(pi, lines.slice(before.lines));
        lines.length = before.lines;
      }
    }

    // Containers that hold nothing sit where the text stopped.
    let characterEnd = 0;
    for (const s of state) {
      if (!s.glyphs && s.start === s.end) s.start = s.end = characterEnd;
      else characterEnd = s.end;
    }
    return { lines, state, characterEnd };
  }

  // ---------------------------------------------------------------------------------
  // Plans.

  // One entry per frame; an entry that is not an object is a frame with no keys.
  function frameRequest(request) {
    return Array.isArray(request) ? request.map((frame) => (isObject(frame) ? frame : {})) : [];
  }

  function storyLines(request) {
    const frames = frameRequest(request);
    if (frames.length === 0) return [];
    const story = new Story(frames[0]);
    const containers = [];
    const frameColumnsList = [];
    for (const frame of frames) {
      const wrap = objectList(frame._textWrap);
      const list = [];
      for (const r of frameColumns(frame, story.text, story)) {
        list.push({ index: containers.length, rect: r });
        containers.push({ width: r.width, height: r.height, exclusions: columnExclusions(wrap, r) });
      }
      frameColumnsList.push(list);
    }
    const gridStep = num(frames[0], 'gridStep', 0);
    const options = {
      grid: gridStep > 0 ? gridStep : 0,
      keep: flag(frames[0], 'keepParagraph'),
      widows: flag(frames[0], 'avoidWidows'),
    };
    const length = story.text.length;
    const balances = (frame, fi) =>
      flag(frame, 'textBalanceColumns') && frameColumnsList[fi].length >= 2 && objectList(frame._textWrap).length === 0;
    // Each container's plan lines. A story that no balancing lays out again makes them as
    // its paragraphs are placed and lets go of each paragraph's measures then, so that a
    // long story never holds all of its lines and measures at once.
    const byContainer = containers.map(() => []);
    const planned = (line) => {
      for (const entry of planLines(story, line)) byContainer[line.container].push(entry);
    };
    if (!frames.some(balances)) {
      options.placed = (pi, placed) => {
        for (const line of placed) planned(line);
        story.measured[pi] = undefined;
      };
    }
    let result = fill(story, containers, options);

    // Column balancing: the smallest common height that keeps the rest of the story in
    // the frame.
    frames.forEach((frame, fi) => {
      const cols = frameColumnsList[fi];
      if (!balances(frame, fi)) return;
      const endsInFrame = (r) =>
        cols.some(({ index }) => {
          const s = r.state[index];
          return s.end === length && (s.glyphs || s.end > s.start);
        });
      if (!endsInFrame(result)) return;
      let hi = cols[cols.length - 1].rect.height;
      let lo = 1;
      for (let round = 0; round < 12; round += 1) {
        const mid = (hi + lo) * 0.5;
        for (const { index } of cols) containers[index].height = mid;
        if (endsInFrame(fill(story, containers, options))) hi = mid;
        else lo = mid;
      }
      for (const { index } of cols) containers[index].height = hi;
      result = fill(story, containers, options);
    });

    const overflow = result.characterEnd < length;
    for (const line of result.lines) planned(line);
    return frames.map((frame, fi) => {
      const vertical = str(frame, 'textVerticalAlign');
      const columns = frameColumnsList[fi].map(({ index, rect }) => {
        const s = result.state[index];
        let offset = 0;
        if (containers[index].exclusions.length === 0) {
          if (vertical === 'center') offset = (rect.height - s.used) * 0.5;
          else if (vertical === 'bottom') offset = rect.height - s.used;
        }
        return {
          x: rect.x,
          y: rect.y + Math.max(offset, 0),
          width: rect.width,
          height: rect.height,
          text: story.text.slice(s.start, s.end),
          _lines: byContainer[index],
        };
      });
      const first =
        frameColumnsList[fi].length > 0 ? result.state[frameColumnsList[fi][0].index].start : result.characterEnd;
      return { columns, overflow, start: first };
    });
  }

  // The style keys a run sets, for lines styled unlike the node.
  function ownStyle(run) {
    if (!run || !run.own) return null;
    if (run.lineStyle !== undefined) return run.lineStyle;
    run.lineStyle = lineStyleOf(run);
    return run.lineStyle;
  }

  function lineStyleOf(run) {
    const out = {};
    let any = false;
    for (const key of Object.keys(run.own)) {
      if (STYLE_KEYS.has(key)) {
        out[key] = run.own[key];
        any = true;
      }
    }
    return any ? out : null;
  }

  // The drawn pieces of one line: one per run and bidi level it crosses, and one per word
  // when it is justified, each placed where our layout puts its glyphs: in the visual
  // order of their levels, a right-to-left piece shaped right to left.
  function planLines(story, line) {
    const text = story.text;
    const m = story.paragraph(line.paragraph);
    const p = m.p;
    const pieces = [];
    let from = line.start;
    while (from < line.contentEnd) {
      const run = story.runAt(from);
      const stretch = levelAt(m, from);
      let to = Math.min(run.end, stretch.end, line.contentEnd);
      if (line.each > 0) {
        for (let k = from; k < to; k += 1) {
          const c = text.charCodeAt(k);
          if (c === 0x20 || c === 0x3000) {
            to = k + 1;
            break;
          }
        }
      }
      let width = m.prefix[to - p.start] - m.prefix[from - p.start];
      let spaces = 0;
      for (let k = from; k < to && line.each > 0; k += 1) {
        const c = text.charCodeAt(k);
        if (c === 0x20 || c === 0x3000) spaces += 1;
      }
      width += spaces * line.each;
      pieces.push({ from, to, width, run, piece: pieceAt(m, from), level: stretch.level });
      from = to;
    }
    if (line.hyphen) {
      if (pieces.length === 0) {
        const at = Math.max(line.start, line.contentEnd - 1);
        pieces.push({
          from: line.contentEnd,
          to: line.contentEnd,
          width: 0,
          run: story.runAt(at),
          piece: line.hyphen,
          level: levelAt(m, at).level,
        });
      }
      pieces[pieces.length - 1].hyphen = line.hyphen;
      pieces[pieces.length - 1].width += line.hyphen.hyphen;
    }
    let x = line.left + line.shift;
    for (const i of visualOrder(pieces)) {
      pieces[i].x = x;
      x += pieces[i].width;
    }
    const out = [];
    for (const piece of pieces) {
      let value = text.slice(piece.from, piece.to);
      if (piece.hyphen) {
        if (value.endsWith('\u00ad')) value = value.slice(0, -1);
        value += piece.hyphen.hyphenText;
      }
      const style = piece.run.style;
      const rtl = (piece.level & 1) === 1;
      const x = piece.x;
      const y = line.baseline - num(style, 'baselineShift', 0);
      const entry = { x, y, text: value };
      if (rtl) entry.rtl = true;
      const own = ownStyle(piece.run);
      if (own) entry.style = own;
      const underline = flag(style, 'underline');
      const strikethrough = flag(style, 'strikethrough');
      if (underline || strikethrough) {
        const rules = [];
        const t = Math.max(piece.piece.underlineThickness, 0.5);
        if (underline) {
          const dy = y - piece.piece.underlinePosition;
          rules.push({ x, y: dy - t * 0.5, width: piece.width, height: t });
        }
        if (strikethrough) {
          const dy = y - 0.5 * piece.piece.xHeight;
          rules.push({ x, y: dy - t * 0.5, width: piece.width, height: t });
        }
        entry.rules = rules;
      }
      if (story.portable && typeof BrevantNative === 'object' && BrevantNative !== null) {
        const outlines = BrevantNative.outlines(value, nativeStyle(style, rtl ? 'rtl' : 'ltr'));
        entry.outlines = Array.isArray(outlines)
          ? outlines
              .filter((o) => isObject(o) && typeof o.path === 'string')
              .map((o) => ({ x: num(o, 'x', 0), y: num(o, 'y', 0), path: o.path }))
          : [];
        entry.scale = 1;
      }
      out.push(entry);
    }
    return out;
  }

  // ---------------------------------------------------------------------------------
  // Text wrap.

  function sortedIds(nodes) {
    return Object.keys(nodes).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  }

  // Turns page points into the frame's own unrotated space.
  function frameSpace(frame) {
    const fw = num(frame, 'width', 0);
    const fh = num(frame, 'height', 0);
    const cx = num(frame, 'x', 0) + fw / 2;
    const cy = num(frame, 'y', 0) + fh / 2;
    const t = (-num(frame, 'rotation', 0) * Math.PI) / 180;
    const cos = Math.cos(t);
    const sin = Math.sin(t);
    return (px, py) => {
      const dx = px - cx;
      const dy = py - cy;
      return [dx * cos - dy * sin + fw / 2, dx * sin + dy * cos + fh / 2];
    };
  }

  // The object's own points on the page (rotation about its centre).
  function pageSpace(o) {
    const a = (num(o, 'rotation', 0) * Math.PI) / 180;
    const w = num(o, 'width', 0);
    const h = num(o, 'height', 0);
    const ox = num(o, 'x', 0) + w / 2;
    const oy = num(o, 'y', 0) + h / 2;
    const cos = Math.cos(a);
    const sin = Math.sin(a);
    return (lx, ly) => {
      const sx = lx - w / 2;
      const sy = ly - h / 2;
      return [ox + sx * cos - sy * sin, oy + sx * sin + sy * cos];
    };
  }

  function boundsObject(o, toFrame, margin) {
    const a = (num(o, 'rotation', 0) * Math.PI) / 180;
    const hw = num(o, 'width', 0) / 2;
    const hh = num(o, 'height', 0) / 2;
    const ox = num(o, 'x', 0) + hw;
    const oy = num(o, 'y', 0) + hh;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const [sx, sy] of [
      [-1, -1],
      [1, -1],
      [1, 1],
      [-1, 1],
    ]) {
      const px = ox + sx * hw * Math.cos(a) - sy * hh * Math.sin(a);
      const py = oy + sx * hw * Math.sin(a) + sy * hh * Math.cos(a);
      const [lx, ly] = toFrame(px, py);
      minX = cmin(minX, lx);
      maxX = cmax(maxX, lx);
      minY = cmin(minY, ly);
      maxY = cmax(maxY, ly);
    }
    return {
      x: minX - margin,
      y: minY - margin,
      width: maxX - minX + 2 * margin,
      height: maxY - minY + 2 * margin,
      side: str(o, 'textWrapSide', 'largest'),
    };
  }

  // Path data to polylines (subpaths of points), curves flattened; null when it does
  // not parse.
  // A reader of path data: commands and numbers, scanned by hand (regular expressions
  // and string slices per token cost more than the rest of contour wrap).
  function pathReader(data) {
    const n = data.length;
    let i = 0;
    const isDigit = (c) => c >= 0x30 && c <= 0x39;
    const skip = () => {
      for (;;) {
        const c = data.charCodeAt(i);
        if (c === 0x20 || c === 0x2c || (c >= 0x09 && c <= 0x0d)) i += 1;
        else return;
      }
    };
    return {
      done() {
        skip();
        return i >= n;
      },
      // The next command letter, or '' when a number comes next.
      command() {
        skip();
        const c = data.charCodeAt(i);
        if ((c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a)) {
          i += 1;
          return data[i - 1];
        }
        return '';
      },
      number() {
        skip();
        let sign = 1;
        let c = data.charCodeAt(i);
        if (c === 0x2b || c === 0x2d) {
          if (c === 0x2d) sign = -1;
          i += 1;
          c = data.charCodeAt(i);
        }
        let value = 0;
        let digits = 0;
        while (isDigit(c)) {
          value = value * 10 + (c - 0x30);
          digits += 1;
          i += 1;
          c = data.charCodeAt(i);
        }
        if (c === 0x2e) {
          i += 1;
          c = data.charCodeAt(i);
          let scale = 0.1;
          while (isDigit(c)) {
            value += (c - 0x30) * scale;
            scale /= 10;
            digits += 1;
            i += 1;
            c = data.charCodeAt(i);
          }
        }
        if (digits === 0) throw 0;
        if (c === 0x65 || c === 0x45) {
          let j = i + 1;
          let exponentSign = 1;
          const d = data.charCodeAt(j);
          if (d === 0x2b || d === 0x2d) {
            if (d === 0x2d) exponentSign = -1;
            j += 1;
          }
          let exponent = 0;
          const from = j;
          while (isDigit(data.charCodeAt(j))) {
            exponent = exponent * 10 + (data.charCodeAt(j) - 0x30);
            j += 1;
          }
          if (j > from) {
            i = j;
            value *= Math.pow(10, exponentSign * exponent);
          }
        }
        value *= sign;
        if (!Number.isFinite(value)) throw 0;
        return value;
      },
    };
  }

  // Path data to polylines (subpaths of points), curves flattened; null when it does
  // not parse.
  function parsePath(data) {
    if (typeof data !== 'string' || data.length > 4000000) return null;
    const reader = pathReader(data);
    const polylines = [];
    let current = null;
    let x = 0;
    let y = 0;
    let startX = 0;
    let startY = 0;
    let lastControl = null;
    let lastCommand = '';
    let command = '';
    const read = () => reader.number();
    const lineTo = (nx, ny) => {
      if (!current) {
        current = [x, y];
        polylines.push(current);
      }
      current.push(nx, ny);
      x = nx;
      y = ny;
    };
    const curve = (points, steps) => {
      const [p0, ...rest2] = points;
      for (let s = 1; s <= steps; s += 1) {
        const t = s / steps;
        let pts = [p0, ...rest2];
        while (pts.length > 1) {
          const next = [];
          for (let k = 0; k + 1 < pts.length; k += 1)
            next.push([pts[k][0] + (pts[k + 1][0] - pts[k][0]) * t, pts[k][1] + (pts[k + 1][1] - pts[k][1]) * t]);
          pts = next;
        }
        lineTo(pts[0][0], pts[0][1]);
      }
    };
    try {
      while (!reader.done()) {
        const next = reader.command();
        if (next !== '') command = next;
        else if (command === '' || command === 'z' || command === 'Z') return null;
        const code = command.charCodeAt(0);
        const rel = code >= 0x61;
        const bx = rel ? x : 0;
        const by = rel ? y : 0;
        switch (rel ? String.fromCharCode(code - 0x20) : command) {
          case 'M': {
            const nx = bx + read();
            const ny = by + read();
            current = [nx, ny];
            polylines.push(current);
            x = startX = nx;
            y = startY = ny;
            command = rel ? 'l' : 'L';
            lastControl = null;
            break;
          }
          case 'L':
            lineTo(bx + read(), by + read());
            lastControl = null;
            break;
          case 'H':
            lineTo(bx + read(), y);
            lastControl = null;
            break;
          case 'V':
            lineTo(x, by + read());
            lastControl = null;
            break;
          case 'C': {
            const c1 = [bx + read(), by + read()];
            const c2 = [bx + read(), by + read()];
            const e = [bx + read(), by + read()];
            curve([[x, y], c1, c2, e], 8);
            lastControl = c2;
            break;
          }
          case 'S': {
            const c1 =
              lastControl && /[CcSs]/.test(lastCommand) ? [2 * x - lastControl[0], 2 * y - lastControl[1]] : [x, y];
            const c2 = [bx + read(), by + read()];
            const e = [bx + read(), by + read()];
            curve([[x, y], c1, c2, e], 8);
            lastControl = c2;
            break;
          }
          case 'Q': {
            const c = [bx + read(), by + read()];
            const e = [bx + read(), by + read()];
            curve([[x, y], c, e], 6);
            lastControl = c;
            break;
          }
          case 'T': {
            const c =
              lastControl && /[QqTt]/.test(lastCommand) ? [2 * x - lastControl[0], 2 * y - lastControl[1]] : [x, y];
            const e = [bx + read(), by + read()];
            curve([[x, y], c, e], 6);
            lastControl = c;
            break;
          }
          case 'A': {
            const rx = Math.abs(read());
            const ry = Math.abs(read());
            const angle = read();
            const large = read() !== 0;
            const sweep = read() !== 0;
            const ex = bx + read();
            const ey = by + read();
            arcTo(x, y, rx, ry, angle, large, sweep, ex, ey, lineTo);
            lastControl = null;
            break;
          }
          case 'Z':
            if (current) current.push(startX, startY);
            x = startX;
            y = startY;
            current = null;
            lastControl = null;
            break;
          default:
            return null;
        }
        lastCommand = command;
      }
    } catch {
      return null;
    }
    return polylines.length > 0 ? polylines : null;
  }

  function arcTo(x0, y0, rx, ry, angle, large, sweep, x1, y1, lineTo) {
    if (rx === 0 || ry === 0 || (x0 === x1 && y0 === y1)) {
      lineTo(x1, y1);
      return;
    }
    const phi = (angle * Math.PI) / 180;
    const cos = Math.cos(phi);
    const sin = Math.sin(phi);
    const dx = (x0 - x1) / 2;
    const dy = (y0 - y1) / 2;
    const px = cos * dx + sin * dy;
    const py = -sin * dx + cos * dy;
    const scale = (px * px) / (rx * rx) + (py * py) / (ry * ry);
    if (scale > 1) {
      rx *= Math.sqrt(scale);
      ry *= Math.sqrt(scale);
    }
    const num2 = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
    const den = rx * rx * py * py + ry * ry * px * px;
    let k = Math.sqrt(Math.max(num2 / den, 0));
    if (large === sweep) k = -k;
    const cxp = (k * rx * py) / ry;
    const cyp = (-k * ry * px) / rx;
    const cx = cos * cxp - sin * cyp + (x0 + x1) / 2;
    const cy = sin * cxp + cos * cyp + (y0 + y1) / 2;
    const angleOf = (ux, uy, vx, vy) => Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    const t1 = angleOf(1, 0, (px - cxp) / rx, (py - cyp) / ry);
    let dt = angleOf((px - cxp) / rx, (py - cyp) / ry, (-px - cxp) / rx, (-py - cyp) / ry);
    if (!sweep && dt > 0) dt -= 2 * Math.PI;
    else if (sweep && dt < 0) dt += 2 * Math.PI;
    const steps = Math.max(4, Math.ceil(Math.abs(dt) / (Math.PI / 12)));
    if (!Number.isFinite(cx) || !Number.isFinite(cy)) {
      lineTo(x1, y1);
      return;
    }
    for (let s = 1; s <= steps; s += 1) {
      const t = t1 + (dt * s) / steps;
      const ux = rx * Math.cos(t);
      const uy = ry * Math.sin(t);
      lineTo(cx + cos * ux - sin * uy, cy + sin * ux + cos * uy);
    }
  }

  // The outline of a wrapper in its own unrotated space (origin at its top-left).
  function contourOf(o) {
    const w = num(o, 'width', 0);
    const h = num(o, 'height', 0);
    const kind = str(o, 'kind');
    if (kind === 'ellipse') {
      const points = [];
      const steps = 72;
      for (let s = 0; s <= steps; s += 1) {
        const t = (2 * Math.PI * s) / steps;
        points.push(w / 2 + (w / 2) * Math.cos(t), h / 2 + (h / 2) * Math.sin(t));
      }
      return [points];
    }
    if (kind === 'path') {
      const parsed = parsePath(str(o, 'path'));
      if (!parsed) return null;
      const factor = (size, pathSize) => {
        const f = size / pathSize;
        return Number.isFinite(f) ? f : 1;
      };
      const sx = factor(w, num(o, 'pathWidth', 0));
      const sy = factor(h, num(o, 'pathHeight', 0));
      return parsed.map((line) => line.map((v, i) => (i % 2 === 0 ? v * sx : v * sy)));
    }
    // A rectangle with its corners.
    const limit = Math.max(Math.min(Math.abs(w), Math.abs(h)) / 2, 0);
    const r = (key) => Math.min(Math.max(num(o, key, num(o, 'radius', 0)), 0), limit);
    const independent = flag(o, 'independentCorners');
    const all = Math.min(Math.max(num(o, 'radius', 0), 0), limit);
    const [tl, tr, br, bl] = independent
      ? [r('radiusTopLeft'), r('radiusTopRight'), r('radiusBottomRight'), r('radiusBottomLeft')]
      : [all, all, all, all];
    const points = [];
    const corner = (cx, cy, radius, from) => {
      if (radius <= 0) {
        points.push(cx, cy);
        return;
      }
      for (let s = 0; s <= 8; s += 1) {
        const t = from + ((Math.PI / 2) * s) / 8;
        points.push(cx + radius * Math.cos(t), cy + radius * Math.sin(t));
      }
    };
    corner(tl > 0 ? tl : 0, tl > 0 ? tl : 0, tl, Math.PI);
    corner(tr > 0 ? w - tr : w, tr > 0 ? tr : 0, tr, -Math.PI / 2);
    corner(br > 0 ? w - br : w, br > 0 ? h - br : h, br, 0);
    corner(bl > 0 ? bl : 0, bl > 0 ? h - bl : h, bl, Math.PI / 2);
    points.push(points[0], points[1]);
    return [points];
  }

  // Bands that follow an outline (in the frame's space) grown by the margin.
  function contourBands(polylines, margin, side) {
    let minY = Infinity;
    let maxY = -Infinity;
    for (const line of polylines) {
      for (let k = 1; k < line.length; k += 2) {
        minY = Math.min(minY, line[k]);
        maxY = Math.max(maxY, line[k]);
      }
    }
    if (!Number.isFinite(minY) || !Number.isFinite(maxY)) return [];
    const top = minY - margin;
    const count = Math.min(Math.max(Math.ceil((maxY + margin - top) / BAND), 1), 4096);
    const step = (maxY + margin - top) / count;
    // The outline's extent in each band, then each band grown to the bands within the
    // margin above and below it.
    const rawLows = new Float64Array(count).fill(Infinity);
    const rawHighs = new Float64Array(count).fill(-Infinity);
    const mark = (band, xValue) => {
      if (xValue < rawLows[band]) rawLows[band] = xValue;
      if (xValue > rawHighs[band]) rawHighs[band] = xValue;
    };
    for (const line of polylines) {
      for (let k = 0; k + 3 < line.length || (k === 0 && line.length >= 2); k += 2) {
        const x0 = line[k];
        const y0 = line[k + 1];
        const x1 = k + 3 < line.length ? line[k + 2] : x0;
        const y1 = k + 3 < line.length ? line[k + 3] : y0;
        const first = Math.min(Math.max(Math.floor((Math.min(y0, y1) - top) / step), 0), count - 1);
        const last = Math.min(Math.max(Math.floor((Math.max(y0, y1) - top) / step), 0), count - 1);
        if (first === last || y0 === y1) {
          for (let b = first; b <= last; b += 1) {
            mark(b, x0);
            mark(b, x1);
          }
          continue;
        }
        for (let b = first; b <= last; b += 1) {
          const ta = (top + b * step - y0) / (y1 - y0);
          const tb = (top + (b + 1) * step - y0) / (y1 - y0);
          const t0 = Math.max(Math.min(ta, tb), 0);
          const t1 = Math.min(Math.max(ta, tb), 1);
          mark(b, x0 + (x1 - x0) * t0);
          mark(b, x0 + (x1 - x0) * t1);
        }
      }
    }
    const reach = Math.ceil(margin / step - 1e-9);
    const lows = new Float64Array(count).fill(Infinity);
    const highs = new Float64Array(count).fill(-Infinity);
    for (let b = 0; b < count; b += 1) {
      for (let o = Math.max(b - reach, 0); o <= Math.min(b + reach, count - 1); o += 1) {
        if (rawLows[o] < lows[b]) lows[b] = rawLows[o];
        if (rawHighs[o] > highs[b]) highs[b] = rawHighs[o];
      }
    }
    const bands = [];
    for (let b = 0; b < count; b += 1) {
      if (!(lows[b] <= highs[b])) continue;
      bands.push({
        x: lows[b] - margin,
        y: top + b * step,
        width: highs[b] - lows[b] + 2 * margin,
        height: step,
        side,
      });
    }
    return bands;
  }

  function textWrapObjects(nodes, frameId) {
    if (!isObject(nodes) || typeof frameId !== 'string' || !own(nodes, frameId) || !isObject(nodes[frameId])) return [];
    const frame = nodes[frameId];
    const page = str(frame, 'page');
    const toFrame = frameSpace(frame);
    const objects = [];
    for (const id of sortedIds(nodes)) {
      if (id === frameId) continue;
      const o = nodes[id];
      if (!isObject(o)) continue;
      if (
        str(o, 'page') !== page ||
        flag(o, 'deleted') ||
        flag(o, 'hidden') ||
        flag(o, 'isMask') ||
        str(o, 'textWrap') !== 'bounds'
      )
        continue;
      const margin = cmax(num(o, 'textWrapMargin', 12), 0);
      if (!flag(o, 'wrapContour')) {
        objects.push(boundsObject(o, toFrame, margin));
        continue;
      }
      const outline = contourOf(o);
      if (!outline) {
        objects.push(boundsObject(o, toFrame, margin));
        continue;
      }
      // The wrapper's own space to the frame's, as one affine map applied in place.
      const toPage = pageSpace(o);
      const map = (lx, ly) => {
        const [px, py] = toPage(lx, ly);
        return toFrame(px, py);
      };
      const [e, f] = map(0, 0);
      const [ax, bx] = map(1, 0);
      const [cx, dx] = map(0, 1);
      const a = ax - e;
      const b = bx - f;
      const c = cx - e;
      const d = dx - f;
      for (const line of outline) {
        for (let k = 0; k + 1 < line.length; k += 2) {
          const lx = line[k];
          const ly = line[k + 1];
          line[k] = a * lx + c * ly + e;
          line[k + 1] = b * lx + d * ly + f;
        }
      }
      const inFrame = outline;
      const bands = contourBands(inFrame, margin, str(o, 'textWrapSide', 'largest'));
      if (bands.length === 0) objects.push(boundsObject(o, toFrame, margin));
      else objects.push(...bands);
    }
    return objects;
  }

  // ---------------------------------------------------------------------------------
  // Designed typefaces: a family name "Vesk <model> <five characters>" holds the design
  // values, one base-36 digit each in this order, from its lowest value in steps of its
  // step; weight, tracking and leading stay outside the name.

  const MODELS = ['Tolm', 'Pelo', 'Osab'];
  const DESIGN_VALUES = [
    ['width', 64, 2],
    ['slant', -12, 1],
    ['flare', -16, 1],
    ['waist', -17, 1],
    ['bow', -17, 1],
  ];
  const DIGITS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ';
  const DESIGNED_NAME = /^Vesk (Tolm|Pelo|Osab) ([0-9A-Z]{5})$/;

  function decodeDesign(name) {
    const match = typeof name === 'string' ? DESIGNED_NAME.exec(name) : null;
    if (!match) throw 'The typeface name could not be read.';
    const design = { model: match[1] };
    DESIGN_VALUES.forEach(([key, lowest, step], i) => {
      design[key] = lowest + step * DIGITS.indexOf(match[2][i]);
    });
    return design;
  }

  // The name of a design: each value to its nearest step within the range.
  function designName(model, values) {
    const word = MODELS.includes(model) ? model : MODELS[0];
    const characters = DESIGN_VALUES.map(([key, lowest, step]) => {
      const raw = num(values, key, lowest);
      const index = Math.min(Math.max(Math.round((raw - lowest) / step), 0), DIGITS.length - 1);
      return DIGITS[index];
    }).join('');
    return `Vesk ${word} ${characters}`;
  }

  // ---------------------------------------------------------------------------------
  // Designs from a brief: words of the brief move the design values from a plain start;
  // the variation turns the same brief three ways; overrides win; every value ends on its
  // range and step, and "font" is the name that holds them.

  const RECIPE_RANGES = {
    weight: [300, 800, 100],
    width: [64, 134, 2],
    slant: [-12, 23, 1],
    flare: [-16, 19, 1],
    waist: [-17, 18, 1],
    bow: [-17, 18, 1],
    tracking: [-60, 200, 1],
    leading: [0.85, 2, 0.01],
  };
  const PLAIN_DESIGN = { weight: 400, width: 100, slant: 0, flare: 0, waist: 0, bow: 0, tracking: 0, leading: 1.2 };
  // What each word of a brief does: a model to start from and moves of the values.
  const BRIEF_WORDS = new Map([
    ['narrow', { width: -24, tracking: -6 }],
    ['condensed', { width: -28, tracking: -8 }],
    ['compressed', { width: -32, tracking: -10 }],
    ['tall', { width: -14, leading: 0.1 }],
    ['wide', { width: 26, tracking: 14 }],
    ['extended', { width: 30, tracking: 16 }],
    ['expanded', { width: 28, tracking: 14 }],
    ['bold', { weight: 300 }],
    ['heavy', { weight: 400 }],
    ['black', { weight: 400 }],
    ['strong', { weight: 200 }],
    ['light', { weight: -100, tracking: 10 }],
    ['thin', { weight: -100, width: -6, tracking: 14 }],
    ['delicate', { weight: -100, flare: 4 }],
    ['serif', { model: 'Osab' }],
    ['editorial', { model: 'Osab', leading: 0.15, tracking: 4 }],
    ['classic', { model: 'Osab', flare: 3 }],
    ['book', { model: 'Osab', leading: 0.2 }],
    ['bookish', { model: 'Osab', leading: 0.2 }],
    ['literary', { model: 'Osab', leading: 0.2 }],
    ['sans', { model: 'Pelo' }],
    ['neutral', { model: 'Pelo' }],
    ['grotesque', { model: 'Pelo', waist: -4 }],
    ['swiss', { model: 'Pelo', tracking: -10 }],
    ['corporate', { model: 'Pelo' }],
    ['geometric', { model: 'Tolm', bow: 8, flare: -6 }],
    ['modern', { model: 'Tolm', bow: 4 }],
    ['tech', { model: 'Tolm', bow: -6, width: 8 }],
    ['futuristic', { model: 'Tolm', width: 16, bow: -8 }],
    ['soft', { bow: 10, flare: 6 }],
    ['rounded', { bow: 12, flare: 8 }],
    ['friendly', { bow: 8, flare: 5, width: 6 }],
    ['retro', { waist: 10, bow: 8, flare: 6, width: 8 }],
    ['vintage', { waist: 8, flare: 8 }],
    ['groovy', { waist: 14, bow: 12, flare: 10 }],
    ['lettering', { flare: 6, bow: 4 }],
    ['elegant', { width: -10, weight: -100, flare: 8, waist: -4, tracking: 20, leading: 0.2 }],
    ['refined', { flare: 6, tracking: 16 }],
    ['fashion', { width: -12, tracking: 30, flare: 8 }],
    ['luxury', { tracking: 40, flare: 6, weight: -100 }],
    ['poster', { weight: 300, tracking: -16, leading: -0.25 }],
    ['display', { weight: 200, tracking: -10 }],
    ['headline', { weight: 200, tracking: -12, leading: -0.2 }],
    ['racing', { slant: 14, width: 20, weight: 300 }],
    ['italic', { slant: 12 }],
    ['slanted', { slant: 12 }],
    ['oblique', { slant: 10 }],
    ['speed', { slant: 16 }],
    ['dynamic', { slant: 8 }],
    ['backslanted', { slant: -10 }],
    ['tight', { tracking: -30 }],
    ['loose', { tracking: 60 }],
    ['airy', { tracking: 40, leading: 0.3 }],
    ['compact', { leading: -0.2, tracking: -10 }],
    ['playful', { bow: 10, waist: 8, slant: 4 }],
    ['sharp', { flare: -12, bow: -8 }],
    ['crisp', { flare: -8 }],
    ['industrial', { flare: -12, bow: -10, width: 10 }],
  ]);
  // The variations: the second starts from the next model with fuller shapes, the third a
  // step heavier or lighter with livelier terminals.
  const VARIATIONS = [
    {},
    { nextModel: 1, width: 8, bow: 6, waist: -4, tracking: 10 },
    { nextModel: 2, flare: 7, waist: 6, width: -8, slant: 3, leading: 0.1 },
  ];
  // The most of a brief that is read: a longer one designs from its start.
  const BRIEF_READ = 4096;

  function briefHash(text) {
    let hash = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) {
      hash ^= text.charCodeAt(i);
      hash = Math.imul(hash, 0x01000193) >>> 0;
    }
    return hash;
  }

  function onStep(key, value) {
    const [lowest, highest, step] = RECIPE_RANGES[key];
    const snapped = lowest + Math.round((Math.min(Math.max(value, lowest), highest) - lowest) / step) * step;
    return Number(Math.min(snapped, highest).toFixed(2));
  }

  function designType(brief, variation, overrides) {
    const text = (typeof brief === 'string' ? brief : '').slice(0, BRIEF_READ).toLowerCase();
    const turn = Number.isFinite(variation) ? ((Math.trunc(variation) % 3) + 3) % 3 : 0;
    const values = { ...PLAIN_DESIGN };
    let model = null;
    let known = false;
    for (const word of text.split(/[^a-z]+/)) {
      const move = word && BRIEF_WORDS.has(word) ? BRIEF_WORDS.get(word) : null;
      if (!move) continue;
      known = true;
      for (const [key, amount] of Object.entries(move)) {
        if (key === 'model') model = model || amount;
        else values[key] += amount;
      }
    }
    if (!known) {
      // A brief of other words, another language or symbols: a stable hash of it picks a
      // start, so the same brief always gives the same designs.
      const hash = briefHash(text.trim());
      model = MODELS[hash % 3];
      values.width += ((hash >>> 2) % 9) * 4 - 16;
      values.flare += ((hash >>> 6) % 9) - 4;
      values.waist += ((hash >>> 10) % 9) - 4;
      values.bow += ((hash >>> 14) % 9) - 4;
    }
    const start = MODELS.indexOf(model || MODELS[0]);
    const turnMoves = VARIATIONS[turn];
    for (const [key, amount] of Object.entries(turnMoves)) if (key !== 'nextModel') values[key] += amount;
    if (turn === 2) values.weight += values.weight >= 600 ? -100 : 100;
    let chosen = MODELS[(start + (turnMoves.nextModel || 0)) % 3];

    const recipe = {};
    const given = isObject(overrides) ? overrides : {};
    for (const key of Object.keys(given)) {
      const value = given[key];
      if (own(RECIPE_RANGES, key)) {
        if (typeof value === 'number' && Number.isFinite(value)) values[key] = value;
      } else if (key === 'model') {
        if (MODELS.includes(value)) chosen = value;
      } else if (key !== 'font') {
        // Keys the designer does not know travel back as they came, "__proto__" included.
        Object.defineProperty(recipe, key, { value, enumerable: true, writable: true, configurable: true });
      }
    }
    for (const key of Object.keys(RECIPE_RANGES)) values[key] = onStep(key, values[key]);
    recipe.model = chosen;
    Object.assign(recipe, values);
    recipe.font = designName(chosen, values);
    return recipe;
  }

  // The text keys that put a recipe on text of a size.
  function designStyle(recipe, size) {
    const font = str(recipe, 'font');
    if (!DESIGNED_NAME.test(font)) throw 'The design has no typeface name.';
    if (typeof size !== 'number' || !Number.isFinite(size)) throw 'The text size is not a number.';
    return {
      font,
      fontFace: '',
      weight: num(recipe, 'weight', PLAIN_DESIGN.weight),
      spacing: (num(recipe, 'tracking', 0) * size) / 1000,
      leading: num(recipe, 'leading', PLAIN_DESIGN.leading),
    };
  }

  // Designed fonts: a complete TrueType file for a designed name at a weight, built from
  // the base glyph tables of the name's model (BrevantNative.designGlyphs() answers their
  // JSON text) by interpolating the masters for the weight and applying the design
  // values to the outlines. Only integer arithmetic and a fixed table stand between the
  // values and the rounded points, so every machine makes the same bytes.

  const BASE_MODELS = { Tolm: 'Tolm', Pelo: 'Pelo', Osab: 'Osab' };
  const PACK_DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  // The value of each packing character by its code; -1 for any other character.
  const PACK_VALUE = new Int8Array(128).fill(-1);
  for (let i = 0; i < PACK_DIGITS.length; i++) PACK_VALUE[PACK_DIGITS.charCodeAt(i)] = i;
  // tan(k°) for the slants 0…23; negative slants use the same values.
  const TANGENTS = [
    0, 0.017455064928217585, 0.03492076949174773, 0.052407779283041203, 0.069926811943510414, 0.087488663525924007,
    0.10510423526567646, 0.1227845609029046, 0.14054083470239145, 0.15838444032453627, 0.17632698070846498,
    0.19438030913771848, 0.2125565616700221, 0.23086819112556312, 0.24932800284318068, 0.2679491924311227,
    0.28674538575880792, 0.30573068145866039, 0.32491969623290629, 0.34432761328966521, 0.36397023426620234,
    0.38386403503541577, 0.40402622583515679, 0.4244748162096047,
  ];
  const WEIGHT_STYLES = [
    [300, 'Light'],
    [400, 'Regular'],
    [500, 'Medium'],
    [600, 'Semibold'],
    [700, 'Bold'],
    [800, 'Extrabold'],
  ];
  const LICENCE = 'This Font Software is licensed under the SIL Open Font License, Version 1.1.';
  const LICENCE_ADDRESS = 'https://openfontlicense.org';
  const UNITS_PER_EM = 1000;
  const NO_BREAK_SPACE = 0xa0;
  const isLowerCase = (code) => (code >= 0x61 && code <= 0x7a) || code === 0xe5 || code === 0xe6 || code === 0xf8;

  let glyphTables = null;
  const decodedModels = new Map();

  function unpack(text) {
    const values = [];
    let value = 0;
    let scale = 1;
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      const digit = code < 128 ? PACK_VALUE[code] : -1;
      if (digit < 0) throw 'The glyph tables of designed typefaces are damaged.';
      if (digit >= 32) {
        value += (digit - 32) * scale;
        scale *= 32;
      } else {
        value += digit * scale;
        values.push(value % 2 ? -(value + 1) / 2 : value / 2);
        value = 0;
        scale = 1;
      }
    }
    return values;
  }

  // A model's table: its masters' weights and metrics ("sources"), their glyphs decoded
  // as they are needed.
  function baseModel(model) {
    if (decodedModels.has(model)) return decodedModels.get(model);
    if (glyphTables === null) {
      const text =
        typeof BrevantNative === 'object' && BrevantNative !== null && typeof BrevantNative.designGlyphs === 'function'
          ? BrevantNative.designGlyphs()
          : null;
      if (typeof text !== 'string') throw 'The glyph tables of designed typefaces are missing.';
      glyphTables = JSON.parse(text).models;
    }
    const table = glyphTables[BASE_MODELS[model]];
    if (!isObject(table)) throw 'The glyph tables of designed typefaces are missing.';
    const base = {
      family: table.family,
      copyright: table.copyright,
      codes: table.codes,
      sources: table.masters,
      masters: [],
    };
    decodedModels.set(model, base);
    return base;
  }

  // The glyphs of a model's master ({code, advance, contours: [[{x, y, on}]], interpolable:
  // with the master before}, in the order of the table's code points), decoded on first
  // use: each master is written against the one before, so those are decoded first.
  function masterGlyphs(base, index) {
    const masters = base.masters;
    while (masters.length <= index) {
      const values = unpack(base.sources[masters.length].glyphs);
      let at = 0;
      const next = () => {
        if (at >= values.length) throw 'The glyph tables of designed typefaces are damaged.';
        return values[at++];
      };
      const previous = masters.length ? masters[masters.length - 1] : null;
      const glyphs = base.codes.map((code, g) => {
        const interpolable = next() === 1 && previous !== null;
        const before = interpolable ? previous[g] : null;
        let shape;
        if (before) {
          shape = before.contours.map((contour) => contour.map((p) => p.on));
        } else {
          shape = [];
          const contours = next();
          for (let c = 0; c < contours; c++) {
            const count = next();
            const flags = [];
            for (let i = 0; i < count; i += 5) {
              const bits = next();
              for (let k = 0; k < 5 && i + k < count; k++) flags.push(((bits >> k) & 1) === 1);
            }
            shape.push(flags);
          }
        }
        const advance = next() + (before ? before.advance : 0);
        let x = 0;
        let y = 0;
        const contours = shape.map((flags, c) =>
          flags.map((on, i) => {
            if (before) {
              const q = before.contours[c][i];
              return { x: q.x + next(), y: q.y + next(), on };
            }
            x += next();
            y += next();
            return { x, y, on };
          }),
        );
        return { code, advance, contours, interpolable };
      });
      masters.push(glyphs);
    }
    return masters[index];
  }

  const mix = (a, b, t) => a + (b - a) * t;
  const copied = (contours) => contours.map((c) => c.map((p) => ({ x: p.x, y: p.y, on: p.on })));

  // The glyphs and metrics at a weight: interpolated between the neighbouring masters
  // where a glyph allows it, else the nearer master's.
  function atWeight(base, weight) {
    const masters = base.sources;
    let high = masters.findIndex((m) => m.weight >= weight);
    if (high < 0) high = masters.length - 1;
    const low = high > 0 && masters[high].weight > weight ? high - 1 : high;
    const a = masters[low];
    const b = masters[high];
    const glyphsA = masterGlyphs(base, low);
    const glyphsB = masterGlyphs(base, high);
    const t = b.weight === a.weight ? 0 : cmin(cmax((weight - a.weight) / (b.weight - a.weight), 0), 1);
    const metric = (key) => mix(a[key], b[key], t);
    const metrics = {};
    for (const key of [
      'ascender',
      'descender',
      'lineGap',
      'capHeight',
      'xHeight',
      'underlinePosition',
      'underlineThickness',
    ])
      metrics[key] = metric(key);
    const glyphs = glyphsA.map((ga, g) => {
      const gb = glyphsB[g];
      if (t === 0 || (t < 1 && !gb.interpolable)) {
        const pick = t <= 0.5 ? ga : gb;
        return { code: pick.code, advance: pick.advance, contours: copied(pick.contours) };
      }
      if (t === 1) return { code: gb.code, advance: gb.advance, contours: copied(gb.contours) };
      return {
        code: ga.code,
        advance: mix(ga.advance, gb.advance, t),
        contours: ga.contours.map((c, ci) =>
          c.map((p, i) => {
            const q = gb.contours[ci][i];
            return { x: mix(p.x, q.x, t), y: mix(p.y, q.y, t), on: p.on };
          }),
        ),
      };
    });
    return { metrics, glyphs };
  }

  const signedArea = (contour) => {
    let area = 0;
    for (let i = 0; i < contour.length; i++) {
      const p = contour[i];
      const q = contour[(i + 1) % contour.length];
      area += p.x * q.y - q.x * p.y;
    }
    return area;
  };
  const cross = (ax, ay, bx, by) => ax * by - ay * bx;

  // Flare: the ends of strokes (a short straight cut between two convex corners, the
  // stroke's sides running back on either side) widen or narrow along the cut.
  function flare(contour, amount) {
    const n = contour.length;
    if (n < 4 || amount === 0) return;
    const turn = Math.sign(signedArea(contour));
    // Each point's move along the cut it ends, as [x, y]; taken from the unmoved outline.
    const moves = [];
    const square = (x, y, lx, ly, l1, l2) => Math.abs(x * lx + y * ly) / (l1 * l2) < 0.5;
    for (let i = 0; i < n; i++) {
      const a = contour[i];
      const b = contour[(i + 1) % n];
      if (!a.on || !b.on) continue;
      const before = contour[(i + n - 1) % n];
      const after = contour[(i + 2) % n];
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      const length = Math.hypot(dx, dy);
      const inX = a.x - before.x;
      const inY = a.y - before.y;
      const outX = after.x - b.x;
      const outY = after.y - b.y;
      const inLength = Math.hypot(inX, inY);
      const outLength = Math.hypot(outX, outY);
      if (length < 20 || length > 260 || inLength === 0 || outLength === 0) continue;
      if (!square(inX, inY, dx, dy, inLength, length) || !square(outX, outY, dx, dy, outLength, length)) continue;
      if ((inX * outX + inY * outY) / (inLength * outLength) > -0.7) continue;
      if (cross(inX, inY, dx, dy) * turn <= 0 || cross(dx, dy, outX, outY) * turn <= 0) continue;
      moves.push([i, (-dx * amount) / 2, (-dy * amount) / 2], [(i + 1) % n, (dx * amount) / 2, (dy * amount) / 2]);
    }
    for (const [i, x, y] of moves) {
      contour[i].x += x;
      contour[i].y += y;
    }
  }

  // Bow: each curve between two on-curve points whose end tangents meet in front of it
  // moves its control points towards that corner (fuller) or away from it (flatter);
  // the controls next to the ends stay on their tangents, so joins stay smooth.
  function bow(contour, amount) {
    const n = contour.length;
    const first = contour.findIndex((p) => p.on);
    if (first < 0 || amount === 0) return;
    let i = first;
    do {
      const controls = [];
      let j = (i + 1) % n;
      while (!contour[j].on) {
        controls.push(contour[j]);
        j = (j + 1) % n;
      }
      if (controls.length >= 2) {
        const a = contour[i];
        const b = contour[j];
        const p = controls[0];
        const q = controls[controls.length - 1];
        const ux = p.x - a.x;
        const uy = p.y - a.y;
        const vx = q.x - b.x;
        const vy = q.y - b.y;
        const d = cross(ux, uy, vx, vy);
        if (Math.abs(d) > 1e-9) {
          // a + s·u = b + r·v
          const s = cross(b.x - a.x, b.y - a.y, vx, vy) / d;
          const r = cross(b.x - a.x, b.y - a.y, ux, uy) / d;
          if (s > 1 && r > 1 && s < 20 && r < 20) {
            const cx = a.x + s * ux;
            const cy = a.y + s * uy;
            // Flatter never pushes an end control past its on-curve point.
            const room = Math.min(1 / (s - 1), 1 / (r - 1)) * 0.8;
            const k = amount < 0 ? -Math.min(-amount, room) : amount;
            for (const c of controls) {
              c.x += (cx - c.x) * k;
              c.y += (cy - c.y) * k;
            }
          }
        }
      }
      i = j;
    } while (i !== first);
  }

  // Waist: heights between the baseline and the glyph's top move smoothly, the middle
  // most, so crossbars and the narrowest points of bowls rise or sink; the baseline, the
  // top and everything outside stay.
  function waist(contour, top, amount) {
    if (amount === 0 || top <= 0) return;
    for (const p of contour) {
      if (p.y <= 0 || p.y >= top) continue;
      const u = p.y / top;
      const bump = 4 * u * (1 - u);
      p.y += amount * bump * bump;
    }
  }

  function designedGlyphs(base, design, weight) {
    const { metrics, glyphs } = atWeight(base, weight);
    const widthScale = design.width / 100;
    const slant = design.slant < 0 ? -TANGENTS[-design.slant] : TANGENTS[design.slant];
    const out = glyphs.map((glyph) => {
      const top = isLowerCase(glyph.code) ? metrics.xHeight : metrics.capHeight;
      for (const contour of glyph.contours) {
        flare(contour, design.flare * 0.02);
        bow(contour, design.bow * 0.012);
        waist(contour, top, design.waist * 0.008 * top);
      }
      const contours = glyph.contours.map((contour) =>
        contour.map((p) => ({
          x: Math.round(p.x * widthScale + p.y * slant),
          y: Math.round(p.y),
          on: p.on,
        })),
      );
      return { code: glyph.code, advance: Math.max(0, Math.round(glyph.advance * widthScale)), contours };
    });
    // The missing-glyph box.
    const box = (x0, y0, x1, y1, clockwise) => {
      const corners = clockwise
        ? [
            [x0, y0],
            [x0, y1],
            [x1, y1],
            [x1, y0],
          ]
        : [
            [x0, y0],
            [x1, y0],
            [x1, y1],
            [x0, y1],
          ];
      return corners.map(([x, y]) => ({ x: Math.round(x * widthScale + y * slant), y, on: true }));
    };
    const notdef = {
      code: -1,
      advance: Math.round(500 * widthScale),
      contours: [box(50, 0, 450, 700, true), box(100, 50, 400, 650, false)],
    };
    return { metrics, glyphs: [notdef, ...out] };
  }

  // Big-endian bytes of the font's tables, in a buffer that doubles as it fills.
  class Bytes {
    constructor() {
      this.buffer = new Uint8Array(256);
      this.length = 0;
    }
    u8(v) {
      if (this.length === this.buffer.length) {
        const larger = new Uint8Array(this.buffer.length * 2);
        larger.set(this.buffer);
        this.buffer = larger;
      }
      this.buffer[this.length++] = v & 0xff;
      return this;
    }
    u16(v) {
      return this.u8(v >>> 8).u8(v);
    }
    i16(v) {
      return this.u16(v & 0xffff);
    }
    u32(v) {
      return this.u16((v >>> 16) & 0xffff).u16(v & 0xffff);
    }
    tag(t) {
      for (let i = 0; i < t.length; i++) this.u8(t.charCodeAt(i));
      return this;
    }
    append(other) {
      for (let i = 0; i < other.length; i++) this.u8(other.buffer[i]);
      return this;
    }
    pad() {
      while (this.length % 4) this.u8(0);
      return this;
    }
    get data() {
      return this.buffer.subarray(0, this.length);
    }
  }

  const clamp16 = (v) => cmin(cmax(Math.round(v), -32768), 32767);

  // One coordinate of a glyph point as a difference from the point before: its bytes,
  // and the flag bits that say how they are written.
  function coordinate(delta, bytes, short, same) {
    if (delta === 0) return same;
    if (Math.abs(delta) < 256) {
      bytes.u8(Math.abs(delta));
      return short | (delta > 0 ? same : 0);
    }
    bytes.i16(delta);
    return 0;
  }

  function glyphData(glyph) {
    const out = new Bytes();
    const points = glyph.contours.flat();
    if (!points.length) return { bytes: out, box: null };
    const box = { xMin: points[0].x, yMin: points[0].y, xMax: points[0].x, yMax: points[0].y };
    for (const p of points) {
      box.xMin = cmin(box.xMin, p.x);
      box.yMin = cmin(box.yMin, p.y);
      box.xMax = cmax(box.xMax, p.x);
      box.yMax = cmax(box.yMax, p.y);
    }
    out.i16(glyph.contours.length).i16(box.xMin).i16(box.yMin).i16(box.xMax).i16(box.yMax);
    let end = -1;
    for (const contour of glyph.contours) out.u16((end += contour.length));
    out.u16(0); // no instructions
    const flags = [];
    const xBytes = new Bytes();
    const yBytes = new Bytes();
    let x = 0;
    let y = 0;
    for (const p of points) {
      let flag = p.on ? 1 : 0;
      flag |= coordinate(p.x - x, xBytes, 0x02, 0x10);
      flag |= coordinate(p.y - y, yBytes, 0x04, 0x20);
      x = p.x;
      y = p.y;
      flags.push(flag);
    }
    for (let i = 0; i < flags.length;) {
      let repeat = 0;
      while (i + repeat + 1 < flags.length && flags[i + repeat + 1] === flags[i] && repeat < 255) repeat++;
      if (repeat > 0) {
        out.u8(flags[i] | 0x08).u8(repeat);
      } else {
        out.u8(flags[i]);
      }
      i += repeat + 1;
    }
    out.append(xBytes).append(yBytes).pad();
    return { bytes: out, box };
  }

  function cmapTable(glyphs) {
    const pairs = [];
    glyphs.forEach((g, index) => {
      if (g.code >= 0) pairs.push([g.code, index]);
      if (g.code === 0x20) pairs.push([NO_BREAK_SPACE, index]);
    });
    pairs.sort((a, b) => a[0] - b[0]);
    const segments = [];
    for (const [code, index] of pairs) {
      const last = segments[segments.length - 1];
      if (last && code === last.end + 1 && index === last.glyph + 1) {
        last.end = code;
        last.glyph = index;
      } else {
        segments.push({ start: code, end: code, glyph: index, delta: (index - code) & 0xffff });
      }
    }
    segments.push({ start: 0xffff, end: 0xffff, delta: 1 });
    const count = segments.length;
    const log = Math.floor(Math.log2(count));
    const searchRange = 2 * 2 ** log;
    const sub = new Bytes();
    sub
      .u16(4)
      .u16(16 + 8 * count)
      .u16(0)
      .u16(count * 2)
      .u16(searchRange)
      .u16(log)
      .u16(count * 2 - searchRange);
    for (const s of segments) sub.u16(s.end);
    sub.u16(0);
    for (const s of segments) sub.u16(s.start);
    for (const s of segments) sub.u16(s.delta);
    for (let i = 0; i < count; i++) sub.u16(0);
    const out = new Bytes();
    out.u16(0).u16(1).u16(3).u16(1).u32(12).append(sub);
    return { bytes: out, first: pairs[0][0], last: cmin(pairs[pairs.length - 1][0], 0xffff) };
  }

  function nameTable(records) {
    const out = new Bytes();
    const strings = new Bytes();
    out
      .u16(0)
      .u16(records.length)
      .u16(6 + 12 * records.length);
    for (const [id, text] of records) {
      const offset = strings.length;
      for (let i = 0; i < text.length; i++) strings.u16(text.charCodeAt(i));
      out
        .u16(3)
        .u16(1)
        .u16(0x409)
        .u16(id)
        .u16(text.length * 2)
        .u16(offset);
    }
    return out.append(strings);
  }

  const checksum = (data) => {
    let sum = 0;
    for (let i = 0; i < data.length; i += 4) {
      sum =
        (sum +
          (((data[i] << 24) | ((data[i + 1] ?? 0) << 16) | ((data[i + 2] ?? 0) << 8) | (data[i + 3] ?? 0)) >>> 0)) >>>
        0;
    }
    return sum;
  };

  // The style word of a weight: the nearest of the six.
  function weightStyle(weight) {
    let best = WEIGHT_STYLES[0];
    for (const entry of WEIGHT_STYLES) if (Math.abs(entry[0] - weight) < Math.abs(best[0] - weight)) best = entry;
    return best[1];
  }

  function fontFile(name, design, base, weight) {
    const { metrics, glyphs } = designedGlyphs(base, design, weight);
    const style = weightStyle(weight);
    const postScriptName = `${name.replace(/ /g, '')}-${style}`;
    const bold = style === 'Bold';
    const round = Math.round;

    const glyf = new Bytes();
    const loca = new Bytes();
    const hmtx = new Bytes();
    const box = { xMin: 32767, yMin: 32767, xMax: -32768, yMax: -32768 };
    let maxPoints = 0;
    let maxContours = 0;
    let advanceMax = 0;
    let minLeft = 32767;
    let minRight = 32767;
    let maxExtent = -32768;
    let advanceSum = 0;
    let advanceCount = 0;
    for (const glyph of glyphs) {
      loca.u32(glyf.length);
      const { bytes, box: b } = glyphData(glyph);
      glyf.append(bytes);
      hmtx.u16(glyph.advance).i16(b ? b.xMin : 0);
      advanceMax = cmax(advanceMax, glyph.advance);
      if (glyph.advance > 0) {
        advanceSum += glyph.advance;
        advanceCount++;
      }
      if (b) {
        box.xMin = cmin(box.xMin, b.xMin);
        box.yMin = cmin(box.yMin, b.yMin);
        box.xMax = cmax(box.xMax, b.xMax);
        box.yMax = cmax(box.yMax, b.yMax);
        minLeft = cmin(minLeft, b.xMin);
        minRight = cmin(minRight, glyph.advance - b.xMax);
        maxExtent = cmax(maxExtent, b.xMax);
        maxPoints = cmax(
          maxPoints,
          glyph.contours.reduce((n, c) => n + c.length, 0),
        );
        maxContours = cmax(maxContours, glyph.contours.length);
      }
    }
    loca.u32(glyf.length);

    const ascender = clamp16(metrics.ascender);
    const descender = clamp16(metrics.descender);
    const lineGap = clamp16(metrics.lineGap);
    const slantTangent = design.slant < 0 ? -TANGENTS[-design.slant] : TANGENTS[design.slant];
    const widthClasses = [50, 62.5, 75, 87.5, 100, 112.5, 125, 150, 200];
    let widthClass = 1;
    widthClasses.forEach((w, i) => {
      if (Math.abs(w - design.width) < Math.abs(widthClasses[widthClass - 1] - design.width)) widthClass = i + 1;
    });
    const cmap = cmapTable(glyphs);

    const head = new Bytes();
    // Created and modified: a fixed moment (2025-01-01), so that the bytes never depend
    // on when they were made.
    head
      .u32(0x00010000)
      .u32(0x00010000)
      .u32(0)
      .u32(0x5f0f3cf5)
      .u16(0x000b)
      .u16(UNITS_PER_EM)
      .u32(0)
      .u32(3818534400)
      .u32(0)
      .u32(3818534400)
      .i16(box.xMin)
      .i16(box.yMin)
      .i16(box.xMax)
      .i16(box.yMax)
      .u16(bold ? 1 : 0)
      .u16(8)
      .i16(2)
      .i16(1)
      .i16(0);
    const hhea = new Bytes();
    hhea
      .u32(0x00010000)
      .i16(ascender)
      .i16(descender)
      .i16(lineGap)
      .u16(advanceMax)
      .i16(minLeft)
      .i16(minRight)
      .i16(maxExtent)
      .i16(UNITS_PER_EM)
      .i16(round(slantTangent * UNITS_PER_EM))
      .i16(0)
      .i16(0)
      .i16(0)
      .i16(0)
      .i16(0)
      .i16(0)
      .u16(glyphs.length);
    const maxp = new Bytes();
    maxp
      .u32(0x00010000)
      .u16(glyphs.length)
      .u16(maxPoints)
      .u16(maxContours)
      .u16(0)
      .u16(0)
      .u16(1)
      .u16(0)
      .u16(0)
      .u16(0)
      .u16(0)
      .u16(0)
      .u16(0)
      .u16(0)
      .u16(0);
    const underlineThickness = clamp16(cmax(metrics.underlineThickness, 1));
    const os2 = new Bytes();
    os2
      .u16(4)
      .i16(round(advanceSum / cmax(advanceCount, 1)))
      .u16(round(weight))
      .u16(widthClass)
      .u16(0)
      .i16(650)
      .i16(600)
      .i16(0)
      .i16(75)
      .i16(650)
      .i16(600)
      .i16(0)
      .i16(350)
      .i16(underlineThickness)
      .i16(clamp16(metrics.xHeight / 2 + underlineThickness / 2))
      .i16(0);
    for (let i = 0; i < 10; i++) os2.u8(0); // PANOSE: any
    // Unicode ranges: Basic Latin, Latin-1 and general punctuation.
    os2
      .u32(0x80000003)
      .u32(0)
      .u32(0)
      .u32(0)
      .tag('NONE')
      .u16((bold ? 0x20 : 0x40) | 0x80)
      .u16(cmap.first)
      .u16(cmap.last)
      .i16(ascender)
      .i16(descender)
      .i16(lineGap)
      .u16(cmax(ascender, box.yMax))
      .u16(cmax(-descender, -box.yMin))
      .u32(1)
      .u32(0)
      .i16(clamp16(metrics.xHeight))
      .i16(clamp16(metrics.capHeight))
      .u16(0)
      .u16(0x20)
      .u16(0);
    const names = nameTable([
      [0, base.copyright],
      [1, name],
      [2, style],
      [3, `1.000;${postScriptName}`],
      [4, `${name} ${style}`],
      [5, 'Version 1.000'],
      [6, postScriptName],
      [13, LICENCE],
      [14, LICENCE_ADDRESS],
    ]);
    const post = new Bytes();
    post
      .u32(0x00030000)
      .u32(round(-design.slant * 65536))
      .i16(clamp16(metrics.underlinePosition))
      .i16(underlineThickness)
      .u32(0)
      .u32(0)
      .u32(0)
      .u32(0)
      .u32(0);

    const tables = [
      ['OS/2', os2],
      ['cmap', cmap.bytes],
      ['glyf', glyf],
      ['head', head],
      ['hhea', hhea],
      ['hmtx', hmtx],
      ['loca', loca],
      ['maxp', maxp],
      ['name', names],
      ['post', post],
    ];
    const count = tables.length;
    const log = Math.floor(Math.log2(count));
    const file = new Bytes();
    file
      .u32(0x00010000)
      .u16(count)
      .u16(16 * 2 ** log)
      .u16(log)
      .u16(count * 16 - 16 * 2 ** log);
    let offset = 12 + 16 * count;
    const records = [];
    for (const [tag, bytes] of tables) {
      const length = bytes.length;
      bytes.pad();
      records.push([tag, checksum(bytes.data), offset, length]);
      offset += bytes.length;
    }
    for (const [tag, sum, at, length] of records) file.tag(tag).u32(sum).u32(at).u32(length);
    let headAt = 0;
    for (const [tag, bytes] of tables) {
      if (tag === 'head') headAt = file.length;
      file.append(bytes);
    }
    const data = file.data;
    const adjustment = (0xb1b0afba - checksum(data)) >>> 0;
    data[headAt + 8] = adjustment >>> 24;
    data[headAt + 9] = (adjustment >>> 16) & 0xff;
    data[headAt + 10] = (adjustment >>> 8) & 0xff;
    data[headAt + 11] = adjustment & 0xff;
    return data;
  }

  const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  function base64(bytes) {
    const codes = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
    let at = 0;
    for (let i = 0; i < bytes.length; i += 3) {
      const n =
        (bytes[i] << 16) | ((i + 1 < bytes.length ? bytes[i + 1] : 0) << 8) | (i + 2 < bytes.length ? bytes[i + 2] : 0);
      codes[at++] = BASE64.charCodeAt((n >> 18) & 63);
      codes[at++] = BASE64.charCodeAt((n >> 12) & 63);
      codes[at++] = i + 1 < bytes.length ? BASE64.charCodeAt((n >> 6) & 63) : 61;
      codes[at++] = i + 2 < bytes.length ? BASE64.charCodeAt(n & 63) : 61;
    }
    const parts = [];
    for (let i = 0; i < codes.length; i += 8192) parts.push(String.fromCharCode(...codes.subarray(i, i + 8192)));
    return parts.join('');
  }

  // The TrueType file of a designed name at a weight (300…800; anything else is held
  // to that range, and a weight that is no number is 400), in standard Base64.
  function typeBase64(name, weight) {
    const design = decodeDesign(name);
    const w = typeof weight === 'number' && Number.isFinite(weight) ? cmin(cmax(weight, 300), 800) : 400;
    return base64(fontFile(name, design, baseModel(design.model), w));
  }

  return { storyLines, textWrapObjects, decodeDesign, designName, designType, designStyle, typeBase64 };
})();
