// The "resizeArtboard" command: a page resized on the canvas as one undo step.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const bridge = (request) => JSON.parse(engine.callData('pasteboardBridge', JSON.stringify(request)));

test('resizing an artboard is one step under the engine\'s title and keeps the layers on the canvas', () => {
  const document = {
    a: { kind: 'page', order: 1, width: 100, height: 100 },
    p: { kind: 'page', order: 2, width: 400, height: 300, bleed: 5 },
    c: { kind: 'page', order: 3, width: 100, height: 100 },
    bg: { kind: 'rect', page: 'p', isPageBackground: true, x: -5, y: -5, width: 410, height: 310 },
    box: { kind: 'rect', page: 'p', x: 50, y: 40, width: 10, height: 10 },
    other: { kind: 'rect', page: 'a', x: 1, y: 2, width: 10, height: 10 },
  };
  const engine = loadEngine({ document: JSON.stringify({ document, format: 'brevant-prototype', version: 1 }) });
  const layout = () => bridge({ operation: 'layout', document: Object.fromEntries(
    Object.entries(engine.call('nativeRead').document).filter(([, node]) => node.kind === 'page')) }).layout;
  assert.deepEqual(layout().p, { x: 220, y: 0, width: 400, height: 300 });
  // The left and top sides moved in by 30 and 20.
  const state = engine.command({ type: 'resizeArtboard', id: 'p', frame: { x: 250, y: 20, width: 370, height: 280 } });
  assert.equal(state.undoLabel, 'Resize artboard');
  const nodes = state.document;
  assert.deepEqual([nodes.p.canvasX, nodes.p.canvasY, nodes.p.width, nodes.p.height], [250, 20, 370, 280]);
  assert.deepEqual([nodes.box.x, nodes.box.y], [20, 20]);
  assert.deepEqual([nodes.bg.x, nodes.bg.y, nodes.bg.width, nodes.bg.height], [-5, -5, 380, 290]);
  assert.deepEqual(nodes.other, document.other);
  // The page after it in the row stays where it lay.
  assert.deepEqual(layout().c, { x: 740, y: 0, width: 100, height: 100 });
  const undone = engine.command({ type: 'undo' });
  assert.deepEqual(undone.document, document);
  assert.equal(undone.canUndo, false);
});

test('an artboard resize that cannot be made changes nothing', () => {
  const document = { p: { kind: 'page', order: 1, width: 400, height: 300 }, gone: { kind: 'page', deleted: true } };
  const engine = loadEngine({ document: JSON.stringify({ document, format: 'brevant-prototype', version: 1 }) });
  const refusesCommand = (command, message) =>
    assert.throws(() => engine.callData('nativeCommand', JSON.stringify(command)), (e) => e === message);
  const frame = { x: 0, y: 0, width: 10, height: 10 };
  refusesCommand({ type: 'resizeArtboard', id: 'gone', frame }, 'The page to resize no longer exists.');
  refusesCommand({ type: 'resizeArtboard', id: 'missing', frame }, 'The page to resize no longer exists.');
  for (const bad of [null, { ...frame, width: 0 }, { ...frame, x: '1' }, { x: 0, y: 0, width: 10 }]) {
    refusesCommand({ type: 'resizeArtboard', id: 'p', frame: bad }, 'The artboard size could not be read.');
  }
  // The frame it already has is no step.
  const state = engine.command({ type: 'resizeArtboard', id: 'p', frame: { x: 0, y: 0, width: 400, height: 300 } });
  assert.equal(state.canUndo, false);
  assert.deepEqual(state.document, document);
});
