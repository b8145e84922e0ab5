import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {loadScripts} from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// A measuring object of fixed advances: every unit 10 pt wide at size 10 (scaled by
// size), descent a fifth of the size; lines may end after a run of spaces; words of
// five letters or more may be hyphenated after their second letter.
const standIn = {
  calls: 0,
  measure(text, style) {
    this.calls += 1;
    const size = typeof style.size === 'number' ? Math.min(Math.max(style.size, 1), 2000) : 32;
    const spacing = typeof style.spacing === 'number' ? style.spacing : 0;
    return {
      advances: Array.from({length: text.length}, (_, i) => (/\p{M}/u.test(text[i]) ? 0 : size + spacing)),
      clusters: [],
      descent: size / 5,
      underlinePosition: -size / 10,
      underlineThickness: size / 20,
      xHeight: size / 2,
      hyphen: size / 2,
      hyphenText: '-',
    };
  },
  breaks(text) {
    const breaks = [];
    for (let i = 1; i <= text.length; i += 1) {
      if (i === text.length || (text[i - 1] === ' ' && text[i] !== ' ')) breaks.push(i);
    }
    return {breaks, mandatory: [text.length]};
  },
  hyphens(word) {
    const letters = word.replace(/[^a-z]+$/i, '');
    return letters.length >= 5 && /^[a-z]+$/i.test(letters) ? [2] : [];
  },
  outlines(text) {
    return [...text].filter((c) => c !== ' ').map((c, i) => ({x: i * 10, y: 0, path: 'M0 0L1 1Z', character: i}));
  },
};

function stories(native = standIn) {
  const engine = loadScripts([['story-lines.js', true]]);
  engine.context.BrevantNative = native;
  const stories = engine.evaluate('BrevantStories');
  // Answers as the application reads them: through JSON.
  const viaJSON = (value) => JSON.parse(JSON.stringify(value));
  return {
    storyLines: (request) => viaJSON(stories.storyLines(request)),
    textWrapObjects: (nodes, id) => viaJSON(stories.textWrapObjects(nodes, id)),
  };
}

const S = stories();
const round = (v) => Math.round(v * 100) / 100;
const rects = (plan) => plan.columns.map((c) => [c.x, c.y, c.width, c.height].map(round));
const lineTexts = (column) => column._lines.map((l) => l.text);
const words = (n, word = 'word') => Array.from({length: n}, () => word).join(' ');

test('column rectangles follow the frame keys as our frames do', () => {
  const cases = [
    [{width: 500, height: 80, textColumnMode: 'width', textColumnWidth: 160}, [[0, 0, 244, 80], [256, 0, 244, 80]]],
    [{width: 300, height: 80, textColumns: 2.5}, [[0, 0, 92, 80], [104, 0, 92, 80], [208, 0, 92, 80]]],
    [{width: 300, height: 80, textColumns: 0}, [[0, 0, 300, 80]]],
    [{width: 300, height: 80, textColumns: -4}, [[0, 0, 300, 80]]],
    [{width: 100, height: 50, textColumns: 3}, [[0, 0, 25.33, 50], [37.33, 0, 25.33, 50], [74.67, 0, 25.33, 50]]],
    [{width: 300, height: 200, textColumns: 3, textColumnDirection: 'rtl', textInsetTop: 10, textInsetRight: 10,
      textInsetBottom: 10, textInsetLeft: 10}, [[204.67, 10, 85.33, 180], [107.33, 10, 85.33, 180], [10, 10, 85.33, 180]]],
    [{width: 300, height: 200, textColumns: 2, textDirection: 'auto', text: '\u05e9\u05dc\u05d5\u05dd'},
      [[156, 0, 144, 200], [0, 0, 144, 200]]],
    [{width: 80, height: 40, textInsetLeft: -10, textInsetRight: -10, textInsetTop: -3}, [[0, 0, 80, 40]]],
  ];
  for (const [frame, expected] of cases) {
    const [plan] = S.storyLines([{text: 'x', ...frame}]);
    assert.deepEqual(rects(plan), expected, JSON.stringify(frame));
  }
  // Forty columns are twelve; in 20 pt the gap shrinks so every column keeps 1 pt, and
  // in 5 pt there is no gap left and the columns run past the frame.
  const twelve = (width) => S.storyLines([{text: 'x', width, height: 10, textColumns: 40}])[0].columns;
  assert.equal(twelve(400).length, 12);
  const narrow = twelve(20);
  assert.ok(Math.abs(narrow[1].x - narrow[0].x - (1 + 8 / 11)) < 1e-9);
  assert.equal(narrow[0].width, 1);
  const tiny = twelve(5);
  assert.deepEqual([tiny[0].width, tiny[11].x], [1, 11]);
});

test('wrap objects cut exclusions by their side', () => {
  // One column 100 wide; an object from x 38 to 72 over the first two lines (10 pt
  // lines of 10 pt units).
  const text = words(12, 'a');
  const plan = (side, objects) => S.storyLines([{text, size: 10, leading: 1, width: 100, height: 200,
    _textWrap: objects ?? [{x: 38, y: 0, width: 34, height: 20, side}]}])[0].columns[0]._lines;
  const cases = [
    // largest: more room on the object's left (38 against 28), so text keeps the left.
    ['largest', [0, 0], ['a a', 'a a']],
    ['left', [0, 0], ['a a', 'a a']],
    ['right', [72, 72], ['a', 'a']],
  ];
  for (const [side, xs, texts] of cases) {
    const lines = plan(side).slice(0, 2);
    assert.deepEqual(lines.map((l) => l.x), xs, side);
    assert.deepEqual(lines.map((l) => l.text), texts, side);
  }
  // jump: no line beside the object; the first line sits below it.
  assert.equal(plan('jump')[0].y, 20 + 10 - 2);
  // Left- and right-anchored objects that leave no room between them become bands.
  const banded = S.storyLines([{text, size: 10, leading: 1, width: 140, height: 200,
    _textWrap: [{x: -10, y: 0, width: 90, height: 20, side: 'right'}, {x: 70, y: 0, width: 90, height: 20, side: 'left'}]}]);
  assert.equal(banded[0].columns[0]._lines[0].y, 28);
});

test('a story runs through three frames, each starting where the last stopped', () => {
  const text = words(30, 'abc');
  const frame = {size: 10, leading: 1, width: 80, height: 20};
  const plans = S.storyLines([{text, ...frame}, frame, {...frame, textColumns: 2, width: 170}]);
  assert.equal(plans.length, 3);
  const starts = plans.map((p) => p.start);
  assert.deepEqual(starts, [0, 16, 32]);
  // The column texts join up to the story's text up to where it stops.
  const shown = plans.flatMap((p) => p.columns.map((c) => c.text)).join('');
  assert.equal(text.startsWith(shown), true);
  assert.equal(plans.every((p) => p.overflow === true), true);
  const fits = S.storyLines([{text: words(3, 'abc'), ...frame}, frame, frame]);
  assert.deepEqual(fits.map((p) => [p.start, p.overflow]), [[0, false], [11, false], [11, false]]);
});

test('the baseline grid, keeping paragraphs together and widows', () => {
  const base = {size: 10, leading: 1.3, width: 60, height: 100};
  // Grid: every baseline on a multiple of 15 from the column top.
  const gridded = S.storyLines([{text: `${words(6, 'ab')}\n${words(4, 'ab')}`, ...base, paragraphSpacing: 4, gridStep: 15}]);
  const ys = gridded[0].columns[0]._lines.map((l) => l.y);
  assert.ok(ys.length >= 4);
  for (const y of ys) assert.ok(Math.abs(y / 15 - Math.round(y / 15)) < 1e-9, String(ys));
  assert.equal(new Set(ys).size, ys.length);

  // Keep together: a three-line paragraph that would start at the foot of the first
  // column moves whole to the second.
  const two = {size: 10, leading: 1, width: 130, height: 30, textColumns: 2, textColumnGap: 10};
  const story = `${words(2, 'abcde')}\n${words(6, 'ab')}`;
  const loose = S.storyLines([{text: story, ...two}])[0].columns;
  assert.deepEqual(lineTexts(loose[0]), ['abcde', 'abcde', 'ab ab']);
  const kept = S.storyLines([{text: story, ...two, keepParagraph: true}])[0].columns;
  assert.deepEqual(lineTexts(kept[0]), ['abcde', 'abcde']);
  assert.deepEqual(lineTexts(kept[1]), ['ab ab', 'ab ab', 'ab ab']);
  // A paragraph taller than a column stays where it is.
  const tall = S.storyLines([{text: `ab\n${words(12, 'ab')}`, ...two, keepParagraph: true}])[0].columns;
  assert.deepEqual(lineTexts(tall[0]), ['ab', 'ab ab', 'ab ab']);

  // Widows: the last line never stands alone at the top of a column.
  const widowed = `${words(4, 'ab')}\n${words(4, 'ab')}`;
  const plain = S.storyLines([{text: widowed, ...two}])[0].columns;
  assert.deepEqual(lineTexts(plain[1]), ['ab ab']);
  const mended = S.storyLines([{text: widowed, ...two, avoidWidows: true}])[0].columns;
  assert.deepEqual(lineTexts(mended[0]), ['ab ab', 'ab ab']);
  assert.deepEqual(lineTexts(mended[1]), ['ab ab', 'ab ab']);
  // The column texts still join up to the story.
  assert.equal(mended.map((c) => c.text).join(''), widowed);
});

test('lines place runs, rules, hyphens, alignment and outlines', () => {
  const runs = JSON.stringify([{start: 4, length: 3, style: {size: 20, underline: true, fill: '#FF0000'}}]);
  const [plan] = S.storyLines([{text: 'abc def ghi', size: 10, leading: 2, width: 300, height: 100, textRuns: runs,
    align: 'right'}]);
  const lines = plan.columns[0]._lines;
  assert.deepEqual(lines.map((l) => l.text), ['abc ', 'def', ' ghi']);
  // Right aligned: 4·10 + 3·20 + 4·10 = 140 of 300.
  assert.deepEqual(lines.map((l) => l.x), [160, 200, 260]);
  assert.deepEqual(lines[1].style, {size: 20, underline: true, fill: '#FF0000'});
  assert.equal(lines[0].style, undefined);
  // Underline 1 pt below the baseline (20/10), 1 pt thick; the baseline sits on the
  // line box less the largest descent: 20 − 4.
  assert.equal(lines[1].y, 16);
  assert.deepEqual(lines[1].rules, [{x: 200, y: 17.5, width: 60, height: 1}]);

  // Hyphenation only where it is on.
  const frame = {text: 'ab abcdefgh', size: 10, leading: 1, width: 70, height: 100};
  const without = S.storyLines([frame])[0].columns[0]._lines.map((l) => l.text);
  assert.deepEqual(without, ['ab', 'abcdefg', 'h']);
  const hyphenated = S.storyLines([{...frame, hyphenation: true}])[0].columns[0]._lines.map((l) => l.text);
  assert.deepEqual(hyphenated, ['ab ab-', 'cdefgh']);

  // Justified lines are set word by word, the last line of a paragraph is not.
  const justified = S.storyLines([{text: 'ab cd ef gh ij', size: 10, leading: 1, width: 95, height: 100,
    align: 'justify'}]);
  const set = justified[0].columns[0]._lines;
  assert.deepEqual(set.map((l) => [l.text, l.x]), [['ab ', 0], ['cd ', 37.5], ['ef', 75], ['gh ij', 0]]);

  // Portable text carries outlines for every line.
  const portable = S.storyLines([{text: 'ab cd', size: 10, width: 300, height: 100, portableType: true}]);
  const line = portable[0].columns[0]._lines[0];
  assert.equal(line.scale, 1);
  assert.equal(line.outlines.length, 4);
});

test('right-to-left paragraphs start at the right', () => {
  const [plan] = S.storyLines([{text: '\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd', size: 10, width: 200,
    height: 100}]);
  const [line] = plan.columns[0]._lines;
  assert.equal(line.x + 90, 200);
});

test('pieces of a line stand in the visual order of their bidi levels', () => {
  // The measuring object's levels: [start, level, …] for each stretch of one level.
  const levels = {
    'ab \u05d0\u05d1 \u05d2\u05d3': [0, 0, 3, 1],
    '\u05d0 ab cd \u05d1': [0, 1, 2, 2, 7, 1],
  };
  const B = stories({...standIn, levels: (text) => levels[text]});
  const placed = (frame) => B.storyLines([{size: 10, width: 200, height: 100, ...frame}])[0].columns[0]._lines
    .map((l) => [l.text, l.x, l.rtl === true]);
  // A left-to-right line whose right-to-left words are styled apart: the last word of the
  // right-to-left stretch stands left of the first.
  assert.deepEqual(placed({text: 'ab \u05d0\u05d1 \u05d2\u05d3',
    textRuns: JSON.stringify([{start: 6, length: 2, style: {size: 20}}])}),
  [['ab ', 0, false], ['\u05d0\u05d1 ', 70, true], ['\u05d2\u05d3', 30, true]]);
  // A right-to-left line, right aligned, whose left-to-right phrase is styled apart: the
  // phrase still reads left to right.
  assert.deepEqual(placed({text: '\u05d0 ab cd \u05d1', textRuns: JSON.stringify([{start: 5, length: 2,
    style: {size: 20}}])}),
  [['\u05d0 ', 180, true], ['ab ', 110, false], ['cd', 140, false], [' \u05d1', 90, true]]);
});

test('contour wrap follows a circle and a rotated rounded rectangle', () => {
  const frame = {kind: 'text', page: 'p', x: 0, y: 0, width: 400, height: 400};
  const circle = {kind: 'ellipse', page: 'p', x: 100, y: 100, width: 100, height: 100, textWrap: 'bounds',
    wrapContour: true, textWrapMargin: 0, textWrapSide: 'left'};
  const bands = S.textWrapObjects({t: frame, c: circle}, 't');
  assert.ok(bands.length >= 20);
  for (const b of bands) {
    assert.equal(b.side, 'left');
    // Each band covers the circle's widest chord within it, and little more.
    const top = Math.max(b.y, 100) - 150;
    const bottom = Math.min(b.y + b.height, 200) - 150;
    const widest = top < 0 && bottom > 0 ? 0 : Math.min(Math.abs(top), Math.abs(bottom));
    const chord = 2 * Math.sqrt(Math.max(2500 - widest * widest, 0));
    assert.ok(b.width >= chord - 0.5 && b.width <= chord + 1.5, JSON.stringify(b));
    assert.ok(Math.abs(b.x + b.width / 2 - 150) < 0.5);
  }
  // A rounded rectangle 100 × 40 with fully round ends, turned upright: bands from y 70
  // to 170 within x 130…170, narrow at the round ends, the full 40 (and the margin) in
  // the middle.
  const pill = {kind: 'rect', page: 'p', x: 100, y: 100, width: 100, height: 40, rotation: 90, radius: 20,
    textWrap: 'bounds', wrapContour: true, textWrapMargin: 2};
  const upright = S.textWrapObjects({t: frame, r: pill}, 't');
  const top = Math.min(...upright.map((b) => b.y));
  const bottom = Math.max(...upright.map((b) => b.y + b.height));
  assert.ok(Math.abs(top - 68) < 1e-6 && Math.abs(bottom - 172) < 1e-6, `${top} ${bottom}`);
  for (const b of upright) assert.ok(b.x >= 128 - 1e-6 && b.x + b.width <= 172 + 1e-6);
  const middle = upright.find((b) => b.y <= 120 && b.y + b.height >= 120);
  assert.ok(Math.abs(middle.width - 44) < 1e-6);
  assert.ok(upright[0].width < 36);
  // A path that does not parse wraps by its bounds; bounds wrappers stay as they are.
  const broken = {kind: 'path', page: 'p', x: 10, y: 20, width: 30, height: 40, path: 'M0 0 L', textWrap: 'bounds',
    wrapContour: true};
  const box = {kind: 'rect', page: 'p', x: 300, y: 300, width: 10, height: 10, textWrap: 'bounds'};
  assert.deepEqual(S.textWrapObjects({t: frame, b: broken, x: box}, 't'), [
    {x: -2, y: 8, width: 54, height: 64, side: 'largest'},
    {x: 288, y: 288, width: 34, height: 34, side: 'largest'},
  ]);
  // A path wraps by its outline, scaled to the node's size.
  const triangle = {kind: 'path', page: 'p', x: 0, y: 0, width: 200, height: 200, pathWidth: 100, pathHeight: 100,
    path: 'M50 0 L100 100 L0 100 Z', textWrap: 'bounds', wrapContour: true, textWrapMargin: 0};
  const tri = S.textWrapObjects({t: frame, p: triangle}, 't');
  assert.ok(tri[0].width < 10 && Math.abs(tri[tri.length - 1].width - 200) < 1e-6);
});

test('bounds wrap objects equal ours for a shared table', () => {
  const table = JSON.parse(fs.readFileSync(path.join(here, '../text/data/wrap-objects.json'), 'utf8'));
  for (const c of table.cases) {
    const got = S.textWrapObjects(c.nodes, c.frame);
    assert.equal(got.length, c.expected.length);
    got.forEach((o, i) => {
      for (const key of ['x', 'y', 'width', 'height']) assert.ok(Math.abs(o[key] - c.expected[i][key]) < 1e-6, key);
      assert.equal(o.side, c.expected[i].side);
    });
  }
});

test('hostile stories answer plans without throwing', () => {
  const marks = `a${'\u0301'.repeat(100000)} b`;
  const cases = [
    [{text: 'abc', size: NaN, leading: Infinity, width: NaN, height: -Infinity}],
    [{text: 'abc', textRuns: JSON.stringify([{start: 2, length: 50, style: {size: 30}}, {start: -1, length: 2, style: {}},
      {start: 'x', length: 1, style: {}}, {start: 1, length: 1, style: null}])}],
    [{text: 'abc', textRuns: '{not json', textColumns: 1e300, width: 1e308, height: 30, _textWrap: [{x: NaN}, 7]}],
    [{text: marks, size: 12, width: 200, height: 400}],
    [{text: 5, font: {}, size: '12', align: [], textColumns: Infinity}, null, 'frame'],
    [{text: 'a\r\nb\u2029c\n', size: 10, gridStep: 1e-300, keepParagraph: true, avoidWidows: true, width: 50, height: 50}],
  ];
  for (const request of cases) {
    const plans = S.storyLines(request);
    assert.equal(plans.length, request.length);
    for (const plan of plans) {
      assert.ok(Array.isArray(plan.columns));
      assert.ok(Number.isFinite(plan.start));
    }
  }
  assert.deepEqual(S.storyLines('not a story'), []);
  assert.deepEqual(S.textWrapObjects(null, 't'), []);
  assert.deepEqual(S.textWrapObjects({t: {}, o: {textWrap: 'bounds', wrapContour: true, kind: 'path', path: 5}}, 't').length, 1);
});

test('designed names hold the design values, every step of every value', () => {
  const engine = loadScripts([['story-lines.js', true]]);
  const stories = engine.evaluate('BrevantStories');
  const ranges = {width: [64, 134, 2], slant: [-12, 23, 1], flare: [-16, 19, 1], waist: [-17, 18, 1], bow: [-17, 18, 1]};
  for (const model of ['Tolm', 'Pelo', 'Osab']) {
    for (const [key, [lowest, highest, step]] of Object.entries(ranges)) {
      let steps = 0;
      for (let value = lowest; value <= highest; value += step) {
        const values = {width: 100, slant: 0, flare: 0, waist: 0, bow: 0, [key]: value};
        const name = stories.designName(model, values);
        assert.match(name, /^Vesk (Tolm|Pelo|Osab) [0-9A-Z]{5}$/);
        assert.deepEqual({...stories.decodeDesign(name)}, {model, ...values}, name);
        steps += 1;
      }
      assert.equal(steps, 36, key);
    }
  }
  // Values between steps and past the ends go to the nearest step inside the range.
  assert.deepEqual({...stories.decodeDesign(stories.designName('Pelo', {width: 200, slant: -40, flare: 2.4, waist: 0.6}))},
    {model: 'Pelo', width: 134, slant: -12, flare: 2, waist: 1, bow: -17});
  for (const name of ['Vesk Tolm ab12z', 'Vesk Tolm AB12', 'Vesk Tolmx AB12Z', 'Vesk Tolm AB12Z ', 'Vesk Mora AB12Z', 7]) {
    assert.throws(() => stories.decodeDesign(name), (e) => e === 'The typeface name could not be read.');
  }
});

test('designs from a brief: stable, three ways, on their ranges and steps, overrides winning', () => {
  const engine = loadScripts([['story-lines.js', true]]);
  const stories = engine.evaluate('BrevantStories');
  const ranges = {weight: [300, 800, 100], width: [64, 134, 2], slant: [-12, 23, 1], flare: [-16, 19, 1], waist: [-17, 18, 1],
    bow: [-17, 18, 1], tracking: [-60, 200, 1], leading: [0.85, 2, 0.01]};
  const plain = (value) => JSON.parse(JSON.stringify(value));
  const briefs = ['Elegant narrow editorial serif', 'Bold geometric racing poster', 'Soft, wide retro lettering', '',
    'Schrift für ein Café', '★★★ !!!', 'black black black black heavy bold poster display condensed compressed',
    'light thin delicate wide wide wide extended loose airy', '\u0000\u0007\u001b[31m', '__proto__ constructor',
    'x'.repeat(10 * 1024 * 1024)];
  for (const brief of briefs) {
    const designs = [0, 1, 2].map((variation) => plain(stories.designType(brief, variation, {})));
    assert.deepEqual(plain(stories.designType(brief, 1, {})), designs[1], 'the same brief and variation give the same recipe');
    assert.equal(new Set(designs.map((d) => d.font)).size, 3, `three different designs for ${brief.slice(0, 40)}`);
    for (const design of designs) {
      for (const [key, [lowest, highest, step]] of Object.entries(ranges)) {
        const value = design[key];
        assert.ok(value >= lowest && value <= highest, `${key} ${value}`);
        const steps = (value - lowest) / step;
        assert.ok(Math.abs(steps - Math.round(steps)) < 1e-6, `${key} ${value} is on its step`);
      }
      assert.match(design.font, /^Vesk (Tolm|Pelo|Osab) [0-9A-Z]{5}$/);
      assert.deepEqual(plain(stories.decodeDesign(design.font)),
        {model: design.model, width: design.width, slant: design.slant, flare: design.flare, waist: design.waist, bow: design.bow});
    }
  }
  const serif = plain(stories.designType('Elegant narrow editorial serif', 0, {}));
  assert.equal(serif.model, 'Osab');
  assert.ok(serif.width < 100 && serif.weight < 400, 'narrow and light');
  const poster = plain(stories.designType('Bold geometric racing poster', 0, {}));
  assert.equal(poster.model, 'Tolm');
  assert.ok(poster.weight >= 700 && poster.slant > 0);

  // Overrides win, snapped and clamped; keys the designer does not know come back.
  const tuned = plain(stories.designType('soft', 2, {weight: 651, width: 999, leading: 1.234, slant: 'x', extra: [1], font: 'Arial'}));
  assert.equal(tuned.weight, 700);
  assert.equal(tuned.width, 134);
  assert.equal(tuned.leading, 1.23);
  assert.deepEqual(tuned.extra, [1]);
  assert.match(tuned.font, /^Vesk /);
  const hostile = stories.designType('x', 0, JSON.parse('{"__proto__": {"polluted": true}}'));
  assert.deepEqual(Object.getOwnPropertyDescriptor(hostile, '__proto__').value, {polluted: true});
  assert.equal(engine.evaluate('({}).polluted'), undefined);

  // A designed name decoded, with its weight, tracking and leading, designs that name again.
  for (const model of ['Tolm', 'Pelo', 'Osab']) {
    for (const name of [`Vesk ${model} 00000`, `Vesk ${model} ZZZZZ`, `Vesk ${model} H5C9Q`]) {
      const again = plain(stories.designType('', 0, {...plain(stories.decodeDesign(name)), weight: 500, tracking: -20, leading: 1.4}));
      assert.equal(again.font, name);
      assert.deepEqual([again.weight, again.tracking, again.leading], [500, -20, 1.4]);
    }
  }
});

test('the style of a design at a size', () => {
  const engine = loadScripts([['story-lines.js', true]]);
  const stories = engine.evaluate('BrevantStories');
  const recipe = stories.designType('wide', 0, {tracking: 50, leading: 1.5, weight: 600});
  assert.deepEqual(JSON.parse(JSON.stringify(stories.designStyle(recipe, 24))),
    {font: recipe.font, fontFace: '', weight: 600, spacing: 1.2, leading: 1.5});
  assert.throws(() => stories.designStyle({font: 'Arial'}, 24), (e) => e === 'The design has no typeface name.');
  assert.throws(() => stories.designStyle(recipe, NaN), (e) => e === 'The text size is not a number.');
});

test('designed fonts: the same name and weight give the same file, weights held to 300…800', () => {
  const engine = loadScripts([['story-lines.js', true]]);
  const tables = fs.readFileSync(path.join(here, '../../resources/assets/designed-glyphs.json'), 'utf8');
  engine.context.BrevantNative = {designGlyphs: () => tables};
  const stories = engine.evaluate('BrevantStories');
  const file = (name, weight) => stories.typeBase64(name, weight);
  const regular = file('Vesk Pelo H5GHH', 400);
  assert.match(regular, /^[A-Za-z0-9+/]+={0,2}$/);
  const bytes = Buffer.from(regular, 'base64');
  assert.equal(bytes.readUInt32BE(0), 0x00010000);
  const tags = Array.from({length: bytes.readUInt16BE(4)}, (_, i) => bytes.toString('latin1', 12 + 16 * i, 16 + 16 * i));
  assert.deepEqual(tags, ['OS/2', 'cmap', 'glyf', 'head', 'hhea', 'hmtx', 'loca', 'maxp', 'name', 'post']);
  assert.equal(file('Vesk Pelo H5GHH', 400), regular);
  for (const [weight, same] of [[100, 300], [Number.NaN, 400], [Number.POSITIVE_INFINITY, 400], ['700', 400], [1000, 800]]) {
    assert.equal(file('Vesk Pelo H5GHH', weight), file('Vesk Pelo H5GHH', same), String(weight));
  }
  assert.notEqual(file('Vesk Pelo H5GHH', 700), regular);
  assert.notEqual(file('Vesk Pelo H5GHI', 400), regular);
  assert.throws(() => file('Vesk Pelo h5ghh', 400), (e) => e === 'The typeface name could not be read.');
  // Without the glyph tables there is no font.
  const bare = loadScripts([['story-lines.js', true]]);
  assert.throws(() => bare.evaluate('BrevantStories').typeBase64('Vesk Tolm HHHHH', 400));
});
