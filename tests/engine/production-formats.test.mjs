// Linked formats ("adapt") and shared copy ("sharedRows", "sharedCopy") through the
// publication namespace as the bridge calls it, and adapted pages committed to the engine.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const plain = (value) => JSON.parse(JSON.stringify(value));
const production = (document, options) =>
  plain(engine.context.BrevantPublication.production(plain(document), plain(options)));
const refusal = (document, options) => {
  try {
    production(document, options);
  } catch (error) {
    return String(error);
  }
  return null;
};

function applied(document, changes) {
  const out = structuredClone(document);
  for (const change of changes) {
    out[change.id] ??= {};
    if ('value' in change) out[change.id][change.key] = change.value;
    else delete out[change.id][change.key];
  }
  return out;
}

// A 600 × 800 poster with a background, a headline and a row of two boxes.
function poster(page = {}) {
  return {
    p: { kind: 'page', name: 'Poster', width: 600, height: 800, order: 0, ...page },
    bg: {
      kind: 'rect',
      page: 'p',
      order: 0,
      isPageBackground: true,
      locked: true,
      x: 0,
      y: 0,
      width: 600,
      height: 800,
    },
    head: { kind: 'text', page: 'p', order: 1, text: 'Hello', x: 100, y: 100, width: 400, height: 100, size: 40 },
    row: {
      kind: 'rect',
      page: 'p',
      order: 2,
      isFrame: true,
      rdLayout: 'row',
      rdPadding: 0,
      rdGap: 0,
      x: 0,
      y: 600,
      width: 600,
      height: 200,
    },
    a: {
      kind: 'rect',
      page: 'p',
      order: 3,
      parentFrame: 'row',
      x: 0,
      y: 600,
      width: 100,
      height: 100,
      rdWidth: 'fill',
    },
    b: { kind: 'rect', page: 'p', order: 4, parentFrame: 'row', x: 100, y: 600, width: 100, height: 100 },
  };
}

const adapt = (preset, responsive = false, page = 'p') => ({ action: 'adapt', id: 'N', page, preset, responsive });

const a5 = [148 * (150 / 25.4), 210 * (150 / 25.4)];
const presets = [
  ['Story', 1080, 1920],
  ['Square', 1080, 1080],
  ['Web banner', 1920, 640],
  ['A5 flyer', ...a5],
  ['Landscape ad', 1200, 628],
];

test('"adapt" makes a fitted family copy of the page for every preset', () => {
  for (const [units, pageKeys] of [
    ['px', { pageUnit: 'px' }],
    ['mm', { pageUnit: 'mm', unitsPerMM: 2, format: 'A4' }],
  ]) {
    presets.forEach(([format, presetWidth, presetHeight], preset) => {
      const document = poster(pageKeys);
      const [width, height] = preset === 3 && units === 'mm' ? [296, 420] : [presetWidth, presetHeight];
      const after = applied(document, production(document, adapt(preset)));
      const page = after.N;
      const label = `${units} ${format}`;
      assert.equal(page.kind, 'page', label);
      assert.equal(page.name, `Poster \u00B7 ${format}`, label);
      assert.ok(Math.abs(page.width - width) < 1e-5 && Math.abs(page.height - height) < 1e-5, label);
      assert.equal(page.rdSource, 'p', label);
      assert.equal(after.project.responsiveEnabled, true, label);
      const scale = Math.min(width / 600, height / 800);
      const copy = (layer) => Object.values(after).find((node) => node.page === 'N' && node.rdLayer === layer);
      const head = copy('head');
      const near = (a, b) => Math.abs(a - b) < 1e-4;
      assert.ok(near(head.x, 100 * scale + (width - 600 * scale) / 2), label);
      assert.ok(near(head.y, 100 * scale + (height - 800 * scale) / 2), label);
      assert.ok(near(head.width, 400 * scale) && near(head.size, 40 * scale), label);
      const bg = copy('bg');
      assert.ok(near(bg.width, width) && near(bg.height, height) && bg.x === 0 && bg.y === 0, label);
      // The source is not changed.
      assert.deepEqual(after.head, document.head, label);
    });
  }
});

test('"responsive" reflows the stacks of the adapted page; without it they only scale', () => {
  const document = poster();
  const fixed = applied(document, production(document, adapt(2, false)));
  const flowed = applied(document, production(document, adapt(2, true)));
  const copy = (table, layer) => Object.values(table).find((node) => node.page === 'N' && node.rdLayer === layer);
  const scale = 640 / 800;
  assert.equal(copy(fixed, 'a').width, 100 * scale);
  // The fill child takes the row's width left beside its sibling.
  assert.equal(copy(flowed, 'a').width, 600 * scale - copy(flowed, 'b').width);
});

test('an adapted page follows source edits until its own key is edited', () => {
  const wrap = (document) => JSON.stringify({ document, format: 'brevant-prototype', version: 1 });
  const live = loadEngine({ document: wrap(poster()) });
  const doc = () => live.call('nativeRead').document;
  const changes = plain(live.context.BrevantPublication.production(doc(), adapt(0)));
  live.command({ type: 'transaction', label: 'Adapt page', changes });
  const [headID] = Object.entries(doc()).find(([, node]) => node.page === 'N' && node.rdLayer === 'head');
  const fittedX = doc()[headID].x;
  live.command({ type: 'patch', id: 'head', values: { text: 'Hi there', fill: '#112233' } });
  assert.equal(doc()[headID].text, 'Hi there');
  assert.equal(doc()[headID].fill, '#112233');
  assert.equal(doc()[headID].x, fittedX);
  live.command({ type: 'patch', id: headID, values: { text: 'Story only' } });
  live.command({ type: 'patch', id: 'head', values: { text: 'Again', fill: '#445566' } });
  assert.equal(doc()[headID].text, 'Story only');
  assert.equal(doc()[headID].fill, '#445566');
});

test('"adapt" is refused for a missing page, a bad preset or a taken id', () => {
  const document = poster();
  const cases = [
    [adapt(0, false, 'missing'), 'Choose a page to adapt.'],
    [adapt(0, false, 'head'), 'Choose a page to adapt.'],
    [{ ...adapt(0), page: 'p', id: 'N' }, null],
    [adapt(5), 'Choose one of the five formats.'],
    [adapt(-1), 'Choose one of the five formats.'],
    [adapt(1.5), 'Choose one of the five formats.'],
    [{ ...adapt(0), preset: '0' }, 'Choose one of the five formats.'],
    [{ ...adapt(0), id: 'head' }, 'A page with that id already exists.'],
  ];
  for (const [options, message] of cases) assert.equal(refusal(document, options), message, JSON.stringify(options));
  const deleted = poster({ deleted: true });
  assert.equal(refusal(deleted, adapt(0)), 'Choose a page to adapt.');
  const sizeless = poster({ width: 0 });
  assert.equal(refusal(sizeless, adapt(0)), 'The page to adapt has no size to fit from.');
});

// --- Shared copy --------------------------------------------------------------------------

const share = (mode, fields = {}) => ({
  action: 'sharedCopy',
  mode,
  id: 't1',
  name: 'date',
  fragment: '',
  value: '',
  format: 'text',
  ...fields,
});
const rows = (document) => production(document, { action: 'sharedRows' });

function stories() {
  return {
    p1: { kind: 'page', name: 'Poster', order: 0 },
    p2: { kind: 'page', name: 'Story', order: 1 },
    t1: { kind: 'text', page: 'p1', text: 'Open May 4 and May 4 again' },
    t2: { kind: 'text', page: 'p2', text: 'Doors May 4' },
    t3: { kind: 'text', page: 'p2', text: 'Fixed May 4', locked: true },
  };
}

// t1 and t2 (and t3, then locked) bound to "date" in their own formats.
function bound() {
  let document = stories();
  delete document.t3.locked;
  const bind = (id, fragment, format, value = '') =>
    (document = applied(document, production(document, share('bind', { id, fragment, format, value }))));
  bind('t1', 'May 4', 'text', '2027-02-01/2027-02-05');
  bind('t2', 'May 4', 'day');
  bind('t3', 'May 4', 'upper');
  document.t3.locked = true;
  return document;
}

test('"bind" links the first occurrence and writes it in its format', () => {
  const document = stories();
  const changes = production(document, share('bind', { fragment: 'May 4', value: '2027-02-01', format: 'month' }));
  const after = applied(document, changes);
  assert.equal(after.t1.text, 'Open February 1, 2027 and May 4 again');
  assert.deepEqual(JSON.parse(after.project.sharedValues), { date: '2027-02-01' });
  assert.deepEqual(JSON.parse(after.t1.sharedLinks), [
    { name: 'date', format: 'month', start: 5, length: 16, shown: 'February 1, 2027', local: false },
  ]);
  // Without a value the stored one is used, else the fragment itself.
  const second = applied(after, production(after, share('bind', { id: 't2', fragment: 'May 4', format: 'day' })));
  assert.equal(second.t2.text, 'Doors 1 FEBRUARY 2027');
  const fresh = applied(document, production(document, share('bind', { fragment: 'May 4', name: 'other' })));
  assert.deepEqual(JSON.parse(fresh.project.sharedValues), { other: 'May 4' });
  assert.equal(fresh.t1.text, document.t1.text);

  const cases = [
    [share('bind', { fragment: 'June' }), 'Those words are not in the chosen frame.'],
    [share('bind', { fragment: '' }), 'Those words are not in the chosen frame.'],
    [share('bind', { fragment: 'May\n4' }), 'Leave line breaks outside the linked words.'],
    [share('bind', { fragment: 'May 4', name: '' }), 'Name the shared value first.'],
    [share('bind', { fragment: 'May 4', name: '  ' }), 'Name the shared value first.'],
    [share('bind', { fragment: 'May 4', id: 't3' }), 'Unlock the frame before changing its linked text.'],
    [share('bind', { fragment: 'May 4', id: 'p1' }), 'Choose a text frame first.'],
    [share('bind', { fragment: 'May 4', format: 'bold' }), 'This display format is not available.'],
    [share('move', { fragment: 'May 4' }), 'This shared text action is not available.'],
  ];
  for (const [options, message] of cases) assert.equal(refusal(document, options), message, JSON.stringify(options));
});

test('"update" rewrites every place but local, locked and lost ones', () => {
  let document = bound();
  // t2 detached, t1 lost by an edit of its words.
  document = applied(document, production(document, share('local', { id: 't2' })));
  const lost = structuredClone(document);
  lost.t1.text = 'Open someday and May 4 again';
  let after = applied(lost, production(lost, share('update', { value: '2027-03-01' })));
  assert.equal(after.t1.text, lost.t1.text);
  assert.equal(after.t2.text, 'Doors 1 \u2013 5 FEBRUARY 2027');
  assert.equal(after.t3.text, 'Fixed 2027-02-01/2027-02-05');
  assert.deepEqual(JSON.parse(after.project.sharedValues), { date: '2027-03-01' });
  // Nothing lost: t1 follows.
  after = applied(document, production(document, share('update', { value: '2027-03-01' })));
  assert.equal(after.t1.text, 'Open 2027-03-01 and May 4 again');
  assert.equal(after.t2.text, document.t2.text);
});

test('"local" then "reconnect" writes the place again; a lost place is found by fragment', () => {
  let document = bound();
  document = applied(document, production(document, share('local', { id: 't2' })));
  assert.equal(rows(document).find((row) => row.id === 't2').local, true);
  document = applied(document, production(document, share('update', { value: '2027-03-02' })));
  assert.equal(document.t2.text, 'Doors 1 \u2013 5 FEBRUARY 2027');
  document = applied(document, production(document, share('reconnect', { id: 't2' })));
  assert.equal(document.t2.text, 'Doors 2 MARCH 2027');
  assert.equal(rows(document).find((row) => row.id === 't2').local, false);

  const lost = structuredClone(document);
  lost.t1.text = 'Open soon, really';
  assert.equal(rows(lost).find((row) => row.id === 't1').start, -1);
  assert.equal(refusal(lost, share('reconnect')), 'Those words are not in the chosen frame.');
  const found = applied(lost, production(lost, share('reconnect', { fragment: 'soon' })));
  assert.equal(found.t1.text, 'Open 2027-03-02, really');
  assert.equal(rows(found).find((row) => row.id === 't1').start, 5);
});

test('"unlink" drops the place and keeps its text', () => {
  const document = bound();
  const after = applied(document, production(document, share('unlink', { id: 't2' })));
  assert.equal(after.t2.text, document.t2.text);
  assert.equal('sharedLinks' in after.t2, false);
  assert.deepEqual(
    rows(after).map((row) => row.id),
    ['t1', 't3'],
  );
  assert.equal(refusal(after, share('unlink', { id: 't2' })), 'These words are not linked to that shared value.');
});

test('"sharedRows" reports each place, re-finding it after edits before, inside and after it', () => {
  const document = bound();
  assert.deepEqual(
    rows(document).map(({ id, name, value, page, shown, local, locked, start }) => [
      id,
      name,
      value,
      page,
      shown,
      local,
      locked,
      start,
    ]),
    [
      ['t1', 'date', '2027-02-01/2027-02-05', 'p1', '2027-02-01/2027-02-05', false, false, 5],
      ['t2', 'date', '2027-02-01/2027-02-05', 'p2', '1 \u2013 5 FEBRUARY 2027', false, false, 6],
      ['t3', 'date', '2027-02-01/2027-02-05', 'p2', '2027-02-01/2027-02-05', false, true, 6],
    ],
  );
  const shown = '2027-02-01/2027-02-05';
  for (const [text, start] of [
    [`Now open ${shown} and May 4 again`, 9],
    [`Open 2027-02-0X/2027-02-05 and May 4 again`, -1],
    [`Open ${shown} and May 4 again, later`, 5],
    [`${shown} Open ${shown} x`, 0],
  ]) {
    const edited = structuredClone(document);
    edited.t1.text = text;
    assert.equal(rows(edited)[0].start, start, text);
  }
  // A page or enclosing frame locks the place too.
  const framed = structuredClone(document);
  framed.f = { kind: 'rect', page: 'p1', isFrame: true, locked: true };
  framed.t1.parentFrame = 'f';
  framed.p2.locked = true;
  assert.deepEqual(
    rows(framed).map((row) => row.locked),
    [true, true, true],
  );
});

test("rewrites shift the frame's runs and the places after them", () => {
  let document = stories();
  document.t1.textRuns = JSON.stringify([
    { length: 4, start: 0, style: { weight: 700 } },
    { length: 5, start: 5, style: { italic: true } },
    { length: 5, start: 21, style: { underline: true } },
  ]);
  document = applied(document, production(document, share('bind', { fragment: 'May 4', value: 'X' })));
  document = applied(document, production(document, share('bind', { fragment: 'May 4', name: 'n', value: 'Y' })));
  assert.equal(document.t1.text, 'Open X and Y again');
  document = applied(document, production(document, share('update', { value: 'Longer' })));
  assert.equal(document.t1.text, 'Open Longer and Y again');
  assert.deepEqual(JSON.parse(document.t1.textRuns), [
    { length: 4, start: 0, style: { weight: 700 } },
    { length: 6, start: 5, style: { italic: true } },
    { length: 5, start: 18, style: { underline: true } },
  ]);
  const places = JSON.parse(document.t1.sharedLinks);
  assert.deepEqual(
    places.map((place) => [place.name, place.start, place.shown]),
    [
      ['date', 5, 'Longer'],
      ['n', 16, 'Y'],
    ],
  );
});

test('display formats', () => {
  const write = (value, format) => {
    const document = { p: { kind: 'page' }, t: { kind: 'text', page: 'p', text: 'x' } };
    return applied(document, production(document, share('bind', { id: 't', fragment: 'x', value, format }))).t.text;
  };
  const cases = [
    ['2027-02-01/2027-02-05', 'month', 'February 1\u20135, 2027'],
    ['2027-02-01/2027-02-05', 'day', '1 \u2013 5 FEBRUARY 2027'],
    ['2027-02-01', 'month', 'February 1, 2027'],
    ['2027-02-01', 'day', '1 FEBRUARY 2027'],
    ['2027-01-30/2027-02-02', 'month', 'January 30 \u2013 February 2, 2027'],
    ['2027-01-30/2027-02-02', 'day', '30 JANUARY \u2013 2 FEBRUARY 2027'],
    ['2026-12-30/2027-01-02', 'month', 'December 30, 2026 \u2013 January 2, 2027'],
    ['2026-12-30/2027-01-02', 'day', '30 DECEMBER 2026 \u2013 2 JANUARY 2027'],
    ['2027-02-30', 'month', '2027-02-30'],
    ['2027-02-05/2027-02-01', 'day', '2027-02-05/2027-02-01'],
    ['soon', 'month', 'soon'],
    ['1234.5', 'dkk', '1.234,50 kr.'],
    ['1234.5', 'usd', '$1,234.50'],
    ['12,5', 'dkk', '12,50 kr.'],
    ['12,5', 'usd', '$12.50'],
    ['-1234567.125', 'usd', '-$1,234,567.13'],
    ['abc', 'dkk', 'abc'],
    ['abc', 'usd', 'abc'],
    ['Grand Opening', 'upper', 'GRAND OPENING'],
    ['As Typed', 'text', 'As Typed'],
  ];
  for (const [value, format, expected] of cases) assert.equal(write(value, format), expected, `${value} ${format}`);
});
