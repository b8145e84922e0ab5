// New image layers as the engine makes them: the natural size fitted inside the page and
// centred, a picture the loader can read, a one-layer archive, and sizes it refuses.
import test from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const canvasNode = (page, options) => engine.context.imageCanvasNode(page, options);
const page = { id: 'page-1', kind: 'page', width: 600, height: 400 };
const options = (width, height) => ({ pageID: 'page-1', name: 'Poster', width, height, order: 8 });

test('the natural size is fitted inside the page, never enlarged, and centred', () => {
  const cases = [
    { what: 'smaller than the page', size: [300, 200], frame: [150, 100, 300, 200] },
    { what: 'wide', size: [1200, 100], frame: [0, 175, 600, 50] },
    { what: 'tall', size: [100, 1600], frame: [287.5, 0, 25, 400] },
    { what: 'larger than the page both ways', size: [4096, 4096], frame: [100, 0, 400, 400] },
    { what: 'the page exactly', size: [600, 400], frame: [0, 0, 600, 400] },
    { what: 'one pixel', size: [1, 1], frame: [299.5, 199.5, 1, 1] },
  ];
  for (const { what, size, frame } of cases) {
    const node = canvasNode(page, options(...size));
    assert.deepEqual([node.x, node.y, node.width, node.height], frame, what);
    assert.equal(node.naturalWidth, size[0], what);
    assert.equal(node.naturalHeight, size[1], what);
    // The natural aspect survives the fitting.
    assert.ok(Math.abs(node.width / node.height - size[0] / size[1]) < 1e-9, what);
  }
  // A page without a usable size leaves the natural size as it is.
  const loose = canvasNode({ kind: 'page', width: Number.NaN }, options(50, 20));
  assert.deepEqual([loose.x, loose.y, loose.width, loose.height], [0, 0, 50, 20]);
});

test('the layer values are complete, with a readable picture and a one-layer archive', () => {
  const node = canvasNode(page, options(700, 300));
  assert.equal(node.kind, 'image');
  assert.equal(node.page, 'page-1');
  assert.equal(node.order, 8);
  assert.equal(node.name, 'Poster');
  assert.equal(node.fit, 'contain');
  assert.deepEqual([node.cropX, node.cropY, node.cropScale, node.opacity], [50, 50, 1, 1]);

  const [prefix, data] = node.src.split(',');
  assert.equal(prefix, 'data:image/png;base64');
  const png = Buffer.from(data, 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  assert.equal(png.readUInt32BE(16), 1);
  assert.equal(png.readUInt32BE(20), 1);
  // Its one pixel, inflated by zlib: filter byte and four zero bytes (transparent).
  const idat = png.indexOf('IDAT');
  const length = png.readUInt32BE(idat - 4);
  const pixels = zlib.inflateSync(png.subarray(idat + 4, idat + 4 + length));
  assert.deepEqual([...pixels], [0, 0, 0, 0, 0]);

  const archive = JSON.parse(node.rastrel);
  assert.equal(archive.version, 1);
  assert.equal(archive.tileSize, 256);
  assert.equal(archive.width, 700);
  assert.equal(archive.height, 300);
  assert.equal(archive.layers.length, 1);
  const [layer] = archive.layers;
  assert.match(layer.id, /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/);
  assert.equal(layer.name, 'Paint layer');
  assert.deepEqual(
    [layer.visible, layer.opacity, layer.blend, layer.locked, layer.tiles],
    [true, 1, 'normal', false, []],
  );
  assert.notEqual(JSON.parse(canvasNode(page, options(700, 300)).rastrel).layers[0].id, layer.id);
});

test('a width or height that is no whole number from 1 to 131,072 is refused', () => {
  const refusal = 'The image width and height must be whole numbers from 1 to 131,072 pixels.';
  for (const [width, height] of [
    [0, 10],
    [10, 0],
    [Number.NaN, 10],
    [10, Number.NaN],
    [131073, 10],
    [10, 131073],
    [-5, 10],
    [10.5, 10],
    [Number.POSITIVE_INFINITY, 10],
    ['100', 10],
    [undefined, undefined],
  ]) {
    assert.throws(
      () => canvasNode(page, options(width, height)),
      (error) => error === refusal,
      `${width} × ${height}`,
    );
  }
  assert.equal(canvasNode(page, options(131072, 1)).naturalWidth, 131072);
  assert.throws(
    () => canvasNode(page, null),
    (error) => error === refusal,
  );
});
