// The options of a new image layer that the engine takes and the ones it refuses, each
// refusal one sentence, and the layer's values for a page that names its id.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const canvasNode = (page, options) => engine.context.imageCanvasNode(page, options);
const page = { id: 'page-1', kind: 'page', width: 595, height: 842 };
const valid = { pageID: 'page-1', name: 'Untitled Image', width: 2480, height: 3508, order: 1 };

test('a table of options: the accepted ones and each refusal with its sentence', () => {
  const size = 'The image width and height must be whole numbers from 1 to 131,072 pixels.';
  const pageSentence = 'The image can only be added to the current page; choose the page and try again.';
  const order = 'The image needs a finite layer order.';
  const name = 'The image name must be text of at most 512 characters.';
  const cases = [
    { what: 'the sheet’s defaults', change: {}, refusal: null },
    { what: 'one pixel', change: { width: 1, height: 1 }, refusal: null },
    { what: 'the largest side', change: { width: 131072, height: 131072 }, refusal: null },
    { what: 'an empty name', change: { name: '' }, refusal: null },
    { what: 'a name of 512 characters', change: { name: 'n'.repeat(512) }, refusal: null },
    { what: 'a negative order', change: { order: -4.5 }, refusal: null },
    { what: 'width 0', change: { width: 0 }, refusal: size },
    { what: 'height 131,073', change: { height: 131073 }, refusal: size },
    { what: 'width 2.5', change: { width: 2.5 }, refusal: size },
    { what: 'a NaN order', change: { order: Number.NaN }, refusal: order },
    { what: 'an infinite order', change: { order: Number.POSITIVE_INFINITY }, refusal: order },
    { what: 'an order as text', change: { order: '3' }, refusal: order },
    { what: 'no order', change: { order: undefined }, refusal: order },
    { what: 'another page’s id', change: { pageID: 'page-2' }, refusal: pageSentence },
    { what: 'an empty page id', change: { pageID: '' }, refusal: pageSentence },
    { what: 'a page id that is no text', change: { pageID: 7 }, refusal: pageSentence },
    { what: 'a name of 513 characters', change: { name: 'n'.repeat(513) }, refusal: name },
    { what: 'a name that is no text', change: { name: 12 }, refusal: name },
  ];
  for (const { what, change, refusal } of cases) {
    const options = { ...valid, ...change };
    if (refusal === null) {
      const node = canvasNode(page, options);
      assert.equal(node.kind, 'image', what);
      assert.equal(node.page, 'page-1', what);
      assert.equal(node.order, options.order, what);
      assert.equal(node.name, options.name, what);
      assert.equal(node.naturalWidth, options.width, what);
      assert.equal(node.naturalHeight, options.height, what);
    } else {
      assert.throws(
        () => canvasNode(page, options),
        (error) => error === refusal,
        what,
      );
    }
  }
});

test('a refusal leaves the engine usable', () => {
  assert.throws(() => canvasNode(page, { ...valid, order: Number.NaN }));
  assert.equal(canvasNode(page, valid).naturalWidth, 2480);
});

test('an A4 page gets the print preset centred and scaled down to fit, with one upper-case paint layer', () => {
  const node = canvasNode(page, valid);
  const scale = Math.min(595 / 2480, 842 / 3508);
  assert.ok(Math.abs(node.width - 2480 * scale) < 1e-9);
  assert.ok(Math.abs(node.height - 3508 * scale) < 1e-9);
  assert.ok(node.width <= 595 && node.height <= 842);
  assert.ok(Math.abs(node.x + node.width / 2 - 595 / 2) < 1e-9);
  assert.ok(Math.abs(node.y + node.height / 2 - 842 / 2) < 1e-9);
  const archive = JSON.parse(node.rastrel);
  assert.deepEqual(
    [archive.version, archive.tileSize, archive.width, archive.height, archive.layers.length],
    [1, 256, 2480, 3508, 1],
  );
  const [layer] = archive.layers;
  assert.match(layer.id, /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
  assert.deepEqual(
    [layer.name, layer.visible, layer.opacity, layer.blend, layer.locked, layer.role],
    ['Paint layer', true, 1, 'normal', false, 'paint'],
  );
  assert.deepEqual([layer.shadows, layer.highlights, layer.midpoint, layer.tiles], [0, 1, 0, []]);
});
