// The preflight rules: a finding for each problem a record shows, at most one per page,
// node and code, in page, node and code order whatever order the records came in.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { resourceFolder } from './harness.mjs';

const { preflightIssues, imagePlacement } = await import(pathToFileURL(path.join(resourceFolder, 'preflight.js')).href);

// An A4 page in millimetres at 2 units per millimetre, 3 mm of bleed.
const page = (fields = {}) => ({ id: 'p', kind: 'page', name: 'Cover', order: 0, print: true, units: 2, width: 420, height: 594, bleed: 6, ...fields });
const node = (fields = {}) => ({ id: 'n', kind: 'rect', name: 'Box', page: 'p', order: 1, x: 50, y: 50, width: 100, height: 100, ...fields });
const codes = (records) => preflightIssues(records).map((f) => f.code);
const only = (records, name = "") => {
  const found = preflightIssues(records);
  assert.equal(found.length, 1, `${name}: ${JSON.stringify(found)}`);
  return found[0];
};

test('each rule finds its problem and says so', () => {
  const cases = [
    ['missing fonts, named once each', node({ kind: 'text', missingFonts: ['Nowhere', 'Nowhere', 'Elsewhere'] }), 'missing-fonts', 'The fonts “Nowhere” and “Elsewhere” are not installed.'],
    ['one missing font', node({ kind: 'text', missingFonts: ['Nowhere'] }), 'missing-fonts', 'The font “Nowhere” is not installed.'],
    ['overflow', node({ kind: 'text', missingFonts: [], overflow: true }), 'overflow', 'The text does not fit its frame.'],
    ['broken image', node({ kind: 'image', broken: true }), 'broken-image', 'The image cannot be read.'],
    ['unreachable link', node({ kind: 'image', link: 'unavailable', naturalWidth: 4000, naturalHeight: 4000 }), 'link-unavailable', 'The linked image cannot be reached.'],
    ['changed link', node({ kind: 'image', link: 'changed', naturalWidth: 4000, naturalHeight: 4000 }), 'link-changed', 'The linked image has changed since it was placed.'],
    // 100 units = 50 mm ≈ 1.97 in for 295 pixels: 150 ppi.
    ['low resolution', node({ kind: 'image', naturalWidth: 295, naturalHeight: 295 }), 'low-resolution', 'The image prints at 150 ppi, below the 300 ppi target.'],
    // Cropped in by 2: half the pixels cover the box.
    ['crop scale halves it', node({ kind: 'image', naturalWidth: 590, naturalHeight: 590, cropScale: 2 }), 'low-resolution', 'The image prints at 150 ppi, below the 300 ppi target.'],
    ['short of the bleed', node({ x: 0 }), 'bleed', 'The object reaches the left trim edge but not the bleed.'],
    // A square turned 45° about its centre reaches out by 20.7 units on each side.
    ['rotated onto the edges', node({ x: 300, y: 15, rotation: 45 }), 'bleed', 'The object reaches the top and right trim edges but not the bleed.'],
    // 0.4 units = 0.2 mm ≈ 0.57 pt; 0.1 units ≈ 0.14 pt.
    ['thin stroke', node({ strokeWidth: 0.1 }), 'thin-stroke', 'The stroke is 0.14 pt wide, thinner than 0.25 pt, and may not print.'],
    ['thin stroke switched on', node({ strokeWidth: 0.1, strokeEnabled: true }), 'thin-stroke', 'The stroke is 0.14 pt wide, thinner than 0.25 pt, and may not print.'],
    ['platform layout', node({ kind: 'text', missingFonts: [], platformLayout: true }), 'platform-layout', 'This text is set by the system text layout, so its lines may break differently elsewhere.'],
  ];
  for (const [name, record, code, message] of cases) {
    const finding = only([page(), record], name);
    assert.deepEqual(finding, { page: 'p', id: 'n', code, message, pageName: 'Cover', name: 'Box' }, name);
  }
});

test('what is in order, or not printed, finds nothing', () => {
  const cases = [
    ['every font installed', node({ kind: 'text', missingFonts: [], overflow: false })],
    ['300 ppi', node({ kind: 'image', naturalWidth: 591, naturalHeight: 591 })],
    ['contained, not covered', node({ kind: 'image', fit: 'contain', naturalWidth: 1200, naturalHeight: 600 })],
    ['into the bleed', node({ x: -6, y: -6 })],
    ['clear of the edges', node({ x: 1 })],
    ['off the page', node({ x: -200 })],
    ['a hairline stroke of 0.25 pt and more', node({ strokeWidth: 0.18 })],
    ['no stroke', node({ strokeWidth: 0 })],
    ['a thin stroke switched off', node({ strokeWidth: 0.1, strokeEnabled: false })],
  ];
  for (const [name, record] of cases) assert.deepEqual(preflightIssues([page(), record]), [], name);
  // Screen pages are not checked for print; neither are pages without bleed for bleed.
  assert.deepEqual(codes([page({ print: false }), node({ kind: 'image', naturalWidth: 10, naturalHeight: 10, x: 0, strokeWidth: 0.01 })]), []);
  assert.deepEqual(codes([page({ bleed: 0 }), node({ x: 0 })]), []);
});

test('a finding about a page is the page’s own', () => {
  const finding = only([page({ broken: true })]);
  assert.equal(finding.id, 'p');
  assert.equal(finding.page, 'p');
  assert.equal(finding.code, 'broken-image');
});

test('findings are unique and ordered by page, node and code whatever the input order', () => {
  const records = [
    page({ id: 'p2', name: 'Back', order: 1 }),
    page(),
    node({ id: 'a', order: 2, kind: 'text', missingFonts: ['X'], overflow: true }),
    node({ id: 'b', order: 1, kind: 'image', broken: true, x: 0 }),
    node({ id: 'c', page: 'p2', order: 0, strokeWidth: 0.01 }),
    node({ id: 'b', order: 1, kind: 'image', broken: true, x: 0 }),
  ];
  const expected = [['p', 'b', 'bleed'], ['p', 'b', 'broken-image'], ['p', 'a', 'missing-fonts'], ['p', 'a', 'overflow'], ['p2', 'c', 'thin-stroke']];
  let seed = 7;
  for (let round = 0; round < 20; ++round) {
    const shuffled = [...records];
    for (let i = shuffled.length - 1; i > 0; --i) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      const j = seed % (i + 1);
      [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
    }
    assert.deepEqual(preflightIssues(shuffled).map((f) => [f.page, f.id, f.code]), expected);
  }
});

// The renderer's placement table: the script's copy of the placement must agree with it.
test('image placement agrees with the renderer table', () => {
  const cases = JSON.parse(fs.readFileSync(new URL('../render/data/image-placement-cases.json', import.meta.url), 'utf8'));
  assert.ok(cases.length >= 10);
  for (const { name, node: record, placement } of cases) {
    const p = imagePlacement(record);
    [p.x, p.y, p.width, p.height].forEach((value, i) => assert.ok(Math.abs(value - placement[i]) < 1e-9, `${name}: ${value} against ${placement[i]}`));
  }
});

