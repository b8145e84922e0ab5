// Stacks against an independent flexbox engine: generated rows and columns with gap,
// padding, justify, align, wrap and fixed, fill, percent and limited children, in the
// cases where the two models agree (single-line stretch, growing children from no basis).
import test from 'node:test';
import assert from 'node:assert/strict';
import Yoga from 'yoga-layout';
import { loadEngine } from './harness.mjs';

function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const justify = {
  start: Yoga.JUSTIFY_FLEX_START,
  center: Yoga.JUSTIFY_CENTER,
  end: Yoga.JUSTIFY_FLEX_END,
  between: Yoga.JUSTIFY_SPACE_BETWEEN,
};
const align = {
  start: Yoga.ALIGN_FLEX_START,
  center: Yoga.ALIGN_CENTER,
  end: Yoga.ALIGN_FLEX_END,
  stretch: Yoga.ALIGN_STRETCH,
};

function generated(next) {
  const pick = (list) => list[Math.floor(next() * list.length)];
  const size = (low, high) => Math.round(low + next() * (high - low));
  const row = next() < 0.5;
  const stack = {
    layout: row ? 'row' : 'column',
    width: size(60, 600),
    height: size(60, 600),
    padding: size(0, 30),
    gap: size(0, 24),
    justify: pick(Object.keys(justify)),
    align: pick(Object.keys(align)),
    wrap: next() < 0.4,
  };
  if (stack.align === 'stretch') stack.wrap = false;
  const children = Array.from({ length: size(1, 7) }, () => {
    const child = {
      mode: pick(['fixed', 'fixed', 'fill', 'percent']),
      main: size(5, 160),
      cross: size(5, 120),
      percent: size(5, 60),
    };
    // Limits of growing children are left out: the flexbox engine resolves them in two
    // passes, so a second child at its limit can leave room unshared or overflow; the
    // stack shares until every limit holds (its own tests check that).
    if (child.mode !== 'fill' && next() < 0.3) child.min = size(5, 80);
    if (child.mode !== 'fill' && next() < 0.3) child.max = size(20, 200);
    return child;
  });
  return { stack, children };
}

function ours({ stack, children }) {
  const main = stack.layout === 'row' ? 'W' : 'H';
  const cross = main === 'W' ? 'H' : 'W';
  const document = {
    project: { kind: 'project', responsiveEnabled: true },
    p: { kind: 'page', order: 0, width: 2000, height: 2000 },
    f: {
      kind: 'rect',
      page: 'p',
      isFrame: true,
      x: 0,
      y: 0,
      width: stack.width,
      height: stack.height,
      rdLayout: stack.layout,
      rdPadding: stack.padding,
      rdGap: stack.gap,
      rdJustify: stack.justify,
      rdAlign: stack.align,
      rdWrap: stack.wrap,
    },
  };
  children.forEach((child, i) => {
    const node = { kind: 'rect', page: 'p', parentFrame: 'f', order: i, x: 0, y: 0 };
    node[main === 'W' ? 'width' : 'height'] = child.main;
    node[cross === 'W' ? 'width' : 'height'] = child.cross;
    node[main === 'W' ? 'rdWidth' : 'rdHeight'] = child.mode;
    if (child.mode === 'percent') node[`rdPercent${main}`] = child.percent;
    if (child.min !== undefined) node[`rdMin${main}`] = child.min;
    if (child.max !== undefined) node[`rdMax${main}`] = child.max;
    document[`c${i}`] = node;
  });
  const engine = loadEngine({ document: JSON.stringify({ document, format: 'brevant-prototype', version: 1 }) });
  const entries = JSON.parse(JSON.stringify(engine.context.nativeResponsivePreview({ f: {} })));
  const boxes = children.map((_, i) => {
    const node = document[`c${i}`];
    return { x: node.x, y: node.y, width: node.width, height: node.height };
  });
  for (const entry of entries) if (entry.id.startsWith('c')) boxes[Number(entry.id.slice(1))][entry.key] = entry.value;
  return boxes;
}

function theirs({ stack, children }) {
  const config = Yoga.Config.create();
  config.setPointScaleFactor(0);
  const root = Yoga.Node.create(config);
  const row = stack.layout === 'row';
  root.setFlexDirection(row ? Yoga.FLEX_DIRECTION_ROW : Yoga.FLEX_DIRECTION_COLUMN);
  root.setWidth(stack.width);
  root.setHeight(stack.height);
  root.setPadding(Yoga.EDGE_ALL, stack.padding);
  root.setGap(Yoga.GUTTER_ALL, stack.gap);
  root.setJustifyContent(justify[stack.justify]);
  root.setAlignItems(align[stack.align]);
  root.setAlignContent(Yoga.ALIGN_FLEX_START);
  root.setFlexWrap(stack.wrap ? Yoga.WRAP_WRAP : Yoga.WRAP_NO_WRAP);
  const nodes = children.map((child, i) => {
    const node = Yoga.Node.create(config);
    const setMain = row ? (v) => node.setWidth(v) : (v) => node.setHeight(v);
    const setMainPercent = row ? (v) => node.setWidthPercent(v) : (v) => node.setHeightPercent(v);
    const setCross = row ? (v) => node.setHeight(v) : (v) => node.setWidth(v);
    node.setFlexShrink(0);
    if (child.mode === 'fixed') setMain(child.main);
    else if (child.mode === 'percent') setMainPercent(child.percent);
    else {
      node.setFlexGrow(1);
      node.setFlexBasis(0);
    }
    if (stack.align !== 'stretch') setCross(child.cross);
    if (child.min !== undefined) row ? node.setMinWidth(child.min) : node.setMinHeight(child.min);
    if (child.max !== undefined) row ? node.setMaxWidth(child.max) : node.setMaxHeight(child.max);
    root.insertChild(node, i);
    return node;
  });
  root.calculateLayout(undefined, undefined, Yoga.DIRECTION_LTR);
  const boxes = nodes.map((node) => {
    const layout = node.getComputedLayout();
    return { x: layout.left, y: layout.top, width: layout.width, height: layout.height };
  });
  root.freeRecursive();
  config.free();
  return boxes;
}

test('stacks are placed as the flexbox engine places them', () => {
  const next = random(20261229);
  for (let n = 0; n < 400; n += 1) {
    const input = generated(next);
    // Min above max: the models resolve the conflict differently.
    if (input.children.some((child) => child.min !== undefined && child.max !== undefined && child.min > child.max))
      continue;
    const a = ours(input);
    const b = theirs(input);
    // A wrapping stack whose children all fit keeps its one line as tall as the stack;
    // the flexbox engine makes the line as tall as its children. Across the lines of a
    // wrapping stack only the start alignment is the same in both.
    const row = input.stack.layout === 'row';
    const keys =
      input.stack.wrap && input.stack.align !== 'start'
        ? row
          ? ['x', 'width']
          : ['y', 'height']
        : ['x', 'y', 'width', 'height'];
    a.forEach((box, i) => {
      for (const key of keys) {
        assert.ok(
          Math.abs(box[key] - b[i][key]) < 0.01,
          `case ${n} child ${i} ${key}: ${box[key]} against ${b[i][key]}\n${JSON.stringify(input)}`,
        );
      }
    });
  }
});
