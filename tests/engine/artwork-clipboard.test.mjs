import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const bridge = (request) => JSON.parse(engine.callData('artworkClipboardBridge', JSON.stringify(request)));
const refuses = (request, message) =>
  assert.throws(() => engine.callData('artworkClipboardBridge', JSON.stringify(request)), (e) => e === message);

const document = {
  p1: { kind: 'page', order: 0 },
  p2: { kind: 'page', order: 1 },
  frame: { kind: 'rect', isFrame: true, page: 'p1', x: 10, y: 10, width: 100, height: 100, order: 1 },
  inner: { kind: 'ellipse', page: 'p1', parentFrame: 'frame', x: 20, y: 20, width: 10, height: 10, order: 2, groupID: 'g' },
  loose: { kind: 'text', page: 'p1', parentFrame: 'frame', x: 5, y: 5, order: 3, text: 'Hej', locked: true },
  gone: { kind: 'rect', page: 'p1', deleted: true, order: 4 },
  other: { kind: 'rect', page: 'p2', x: 0, y: 0, order: 7 },
};

test('copy takes the selection with its frame contents and pastes under new ids', () => {
  const { text } = bridge({ action: 'copy', document, ids: ['frame', 'gone', 'p1'] });
  assert.ok(text.includes('com.brevant.artwork'));
  const { changes, selected } = bridge({ action: 'paste', document, text, page: 'p2', prefix: 'PFX', offset: 16 });
  const pasted = {};
  for (const { id, key, value } of changes) (pasted[id] ??= {})[key] = value;
  assert.deepEqual(Object.keys(pasted).sort(), ['PFX-1', 'PFX-2', 'PFX-3']);
  assert.deepEqual(selected, ['PFX-1']);
  assert.equal(pasted['PFX-1'].isFrame, true);
  assert.deepEqual([pasted['PFX-1'].x, pasted['PFX-1'].page, pasted['PFX-1'].order], [26, 'p2', 8]);
  assert.equal(pasted['PFX-2'].parentFrame, 'PFX-1');
  assert.equal(pasted['PFX-2'].groupID, 'PFX-g1');
  assert.deepEqual([pasted['PFX-2'].x, pasted['PFX-2'].y], [36, 36]);
});

test('a copied child leaves its unselected frame behind', () => {
  const { text } = bridge({ action: 'copy', document, ids: ['inner'] });
  const { changes, selected } = bridge({ action: 'paste', document, text, page: 'p1', prefix: 'Q', offset: 0 });
  assert.deepEqual(selected, ['Q-1']);
  assert.ok(!changes.some((c) => c.key === 'parentFrame'));
});

test('cut deletes the selection and refuses what cannot be cut', () => {
  assert.deepEqual(bridge({ action: 'cut', document, ids: ['other'] }).changes, [{ id: 'other', key: 'deleted', value: true }]);
  refuses({ action: 'cut', document, ids: ['frame'] }, 'Unlock the selected layers before cutting them.');
  refuses({ action: 'cut', document, ids: ['gone', 'p1'] }, 'Select the layers to cut first.');
  refuses({ action: 'copy', document, ids: [] }, 'Select the layers to copy first.');
});

test('hostile clipboard texts are refused with a sentence', () => {
  const paste = (text) => ({ action: 'paste', document, text, page: 'p1', prefix: 'X', offset: 16 });
  const wrap = (layers) => JSON.stringify({ type: 'com.brevant.artwork', version: 1, layers });
  const unreadable = 'The clipboard artwork could not be read.';
  const cases = [
    ['plain words com.brevant.artwork', unreadable],
    ['{"type":"com.brevant.artwork"', unreadable],
    [JSON.stringify({ type: 'com.brevant.artwork', layers: [] }), unreadable],
    [wrap({ a: 'not a node' }), unreadable],
    [wrap({ a: { kind: 'page' } }), unreadable],
    [wrap({ a: { kind: 'rect', x: '12' } }), unreadable],
    [wrap({ a: { x: 1 } }), unreadable],
    [wrap({}), 'The clipboard artwork holds no layers.'],
    [wrap({ a: { kind: 'rect', parentFrame: 'frame' } }), 'The clipboard artwork refers to layers that are not part of it.'],
    [wrap({ a: { kind: 'rect', maskID: 7 } }), 'The clipboard artwork refers to layers that are not part of it.'],
    ['com.brevant.artwork' + ' '.repeat(16 * 1024 * 1024), 'The copied artwork is too large to paste.'],
    ['no marker here', 'The clipboard holds no artwork.'],
  ];
  for (const [text, message] of cases) refuses(paste(text), message);
  // A foreign text that names existing ids of this document cannot touch them.
  const { changes } = bridge(paste(wrap({ frame: { kind: 'rect', x: 0 }, other: { kind: 'rect' } })));
  assert.ok(changes.every((c) => c.id.startsWith('X-')));
});

test('references must name pasted layers themselves, and frame chains must end', () => {
  const paste = (layers) => ({ action: 'paste', document, page: 'p1', prefix: 'R', offset: 0,
    text: JSON.stringify({ type: 'com.brevant.artwork', version: 1, layers }) });
  const refusal = 'The clipboard artwork refers to layers that are not part of it.';
  const cases = [
    { a: { kind: 'rect', parentFrame: 'constructor' } },
    { a: { kind: 'rect', maskID: 'toString' } },
    { a: { kind: 'rect', textNext: '__proto__' } },
    { a: { kind: 'rect', parentFrame: 'hasOwnProperty' } },
    { a: { kind: 'rect', isFrame: true, parentFrame: 'a' } },
    { a: { kind: 'rect', isFrame: true, parentFrame: 'b' }, b: { kind: 'rect', isFrame: true, parentFrame: 'a' } },
    { t: { kind: 'rect', parentFrame: 'a' }, a: { kind: 'rect', isFrame: true, parentFrame: 'b' },
      b: { kind: 'rect', isFrame: true, parentFrame: 'c' }, c: { kind: 'rect', isFrame: true, parentFrame: 'b' } },
  ];
  for (const layers of cases) refuses(paste(layers), refusal);
  // An own layer named "__proto__" is a layer like any other.
  const layers = JSON.parse('{"__proto__":{"kind":"rect","isFrame":true},"a":{"kind":"rect","parentFrame":"__proto__"}}');
  const request = { action: 'paste', document, page: 'p1', prefix: 'R', offset: 0,
    text: JSON.stringify({ type: 'com.brevant.artwork', version: 1, layers }) };
  const { changes, selected } = bridge(request);
  assert.equal(new Set(changes.map((c) => c.id)).size, 2);
  assert.equal(selected.length, 1);
  assert.ok(changes.some((c) => c.key === 'parentFrame' && c.value === selected[0]));
});

test('a chain of 8,000 nested frames pastes', () => {
  const layers = {};
  for (let i = 0; i < 8000; i++) {
    layers[`f${i}`] = { kind: 'rect', isFrame: true, x: i, y: i, width: 10, height: 10, order: i, ...(i ? { parentFrame: `f${i - 1}` } : {}) };
  }
  const text = JSON.stringify({ type: 'com.brevant.artwork', version: 1, layers });
  const { changes, selected } = bridge({ action: 'paste', document, text, page: 'p1', prefix: 'C', offset: 0 });
  assert.deepEqual(selected, ['C-1']);
  assert.equal(changes.filter((c) => c.key === 'parentFrame').length, 7999);
});
