import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

// The image-in-shape answer submitted as the application does, one transaction.
function session(table) {
  const file = JSON.stringify({ document: table, format: 'brevant-prototype', version: 1 });
  const engine = loadEngine({ document: file });
  const current = () => engine.call('nativeRead').document;
  const ask = (values) =>
    JSON.parse(
      engine.callData('componentBridge', JSON.stringify({ action: 'imageInShape', document: current(), ...values })),
    );
  const run = (values, label) => {
    const answer = ask(values);
    assert.ok(Array.isArray(answer.changes) && answer.changes.length > 0, 'no changes');
    return engine.command({ type: 'transaction', label, changes: answer.changes }).document;
  };
  const refuses = (values, message) =>
    assert.throws(
      () => ask(values),
      (error) => error === message,
      `should refuse with "${message}"`,
    );
  return { current, ask, run, refuses };
}

const image = { src: 'data:image/png;base64,AAAA', naturalWidth: 40, naturalHeight: 30, name: 'Photo' };
const G = '0B3C2E4F-1A2B-4C3D-8E9F-0A1B2C3D4E5F';
const P = '9F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A';

// The members of a group that are not deleted, as the drop target rule counts them.
const members = (doc, group) =>
  Object.keys(doc)
    .filter((id) => doc[id].parentFrame === group && !doc[id].deleted)
    .sort();

test('a new group takes the shape page, order and rotated bounds, the picture above the mask', () => {
  const s = session({
    p1: { kind: 'page', width: 600, height: 500, order: 0 },
    p2: { kind: 'page', width: 600, height: 500, order: 1 },
    other: { kind: 'rect', page: 'p1', x: 0, y: 0, width: 10, height: 10, order: 9 },
    shape: { kind: 'rect', page: 'p2', x: 100, y: 100, width: 100, height: 50, rotation: 90, order: 4 },
    above: { kind: 'rect', page: 'p2', x: 0, y: 0, width: 10, height: 10, order: 6 },
  });
  const doc = s.run({ shape: 'shape', group: G, photo: P, image }, 'Place image in shape');
  const group = doc[G];
  assert.deepEqual(
    [group.page, group.order, group.maskID, group.vectorMask, group.isFrame, group.isGroup],
    ['p2', 4, 'shape', true, true, true],
  );
  // Turned by 90° about (150, 125): x 125…175, y 75…175.
  assert.deepEqual([group.x, group.y, group.width, group.height], [125, 75, 50, 100]);
  const photo = doc[P];
  assert.deepEqual(
    [photo.kind, photo.page, photo.parentFrame, photo.fit, photo.cropX, photo.cropY, photo.cropScale],
    ['image', 'p2', G, 'cover', 50, 50, 1],
  );
  assert.deepEqual([photo.x, photo.y, photo.width, photo.height], [125, 75, 50, 100]);
  assert.ok(photo.order > doc.shape.order && photo.order < doc.above.order, 'between the mask and the layer above it');
  assert.deepEqual([photo.src, photo.naturalWidth, photo.naturalHeight, photo.name], [image.src, 40, 30, 'Photo']);
  assert.deepEqual([doc.shape.isMask, doc.shape.parentFrame], [true, G]);
  assert.deepEqual(members(doc, G), [P, 'shape'].sort(), 'exactly the mask and the picture: again a replace target');
});

test('replacing keeps the picture id, re-centres the crop and leaves a replace target', () => {
  const s = session({
    p1: { kind: 'page', width: 600, height: 500, order: 0 },
    oval: { kind: 'ellipse', page: 'p1', x: 10, y: 10, width: 80, height: 60, order: 1 },
  });
  s.run({ shape: 'oval', group: G, photo: P, image }, 'Place image in shape');
  const next = { src: 'data:image/png;base64,BBBB', naturalWidth: 8, naturalHeight: 9, name: 'Next' };
  const before = s.current();
  const doc = s.run({ shape: 'oval', group: G, photo: P, image: next }, 'Replace masked image');
  assert.deepEqual(
    [doc[P].src, doc[P].naturalWidth, doc[P].name, doc[P].cropX, doc[P].cropY],
    [next.src, 8, 'Next', 50, 50],
  );
  assert.deepEqual(
    [doc[P].x, doc[P].y, doc[P].width, doc[P].height],
    [before[P].x, before[P].y, before[P].width, before[P].height],
  );
  assert.deepEqual(Object.keys(doc).sort(), Object.keys(before).sort(), 'no node added');
  assert.deepEqual(members(doc, G), [P, 'oval'].sort());
});

test('imageInShape refuses a locked shape, a frame and a stale group', () => {
  const s = session({
    p1: { kind: 'page', width: 600, height: 500, order: 0 },
    locked: { kind: 'rect', page: 'p1', x: 0, y: 0, width: 50, height: 50, order: 1, locked: true },
    frame: { kind: 'rect', page: 'p1', isFrame: true, x: 0, y: 0, width: 50, height: 50, order: 2 },
    oval: { kind: 'ellipse', page: 'p1', x: 10, y: 10, width: 80, height: 60, order: 3 },
  });
  s.refuses({ shape: 'locked', group: G, photo: P, image }, 'Unlock the shape before placing an image in it.');
  s.refuses({ shape: 'frame', group: G, photo: P, image }, 'Images can be placed only in rectangles, ovals and paths.');
  s.run({ shape: 'oval', group: G, photo: P, image }, 'Place image in shape');
  // The group named is not the mask's own group, or the picture left it.
  s.refuses({ shape: 'oval', group: 'elsewhere', photo: P, image }, 'The masked image to replace no longer exists.');
  s.refuses({ shape: 'oval', group: G, photo: 'missing', image }, 'The masked image to replace no longer exists.');
});
