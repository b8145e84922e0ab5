import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const bridge = (request) => JSON.parse(engine.callData('pasteboardBridge', JSON.stringify(request)));
const refuses = (request, message) =>
  assert.throws(() => engine.callData('pasteboardBridge', typeof request === 'string' ? request : JSON.stringify(request)), (e) => e === message);
const byNode = (changes) => {
  const nodes = {};
  for (const change of changes) (nodes[change.id] ??= {})[change.key] = 'value' in change ? change.value : '<removed>';
  return nodes;
};

// Applies a change list through a fresh engine holding the document, as the
// application submits it, and answers the resulting node table.
function applied(document, changes, label = 'Test') {
  const fresh = loadEngine({ document: JSON.stringify({ document, format: 'brevant-prototype', version: 1 }) });
  return fresh.command({ type: 'transaction', label, changes }).document;
}

test('layout places pages at their canvas position and the others in a row around them', () => {
  const pages = {
    a: { kind: 'page', order: 1, width: 600, height: 800 },
    b: { kind: 'page', order: 2, width: 400, height: 300, canvasX: 800, canvasY: -50 },
    c: { kind: 'page', order: 3, width: 500, height: 500 },
    d: { kind: 'page', order: 0, height: 100 },
    gone: { kind: 'page', order: 4, width: 10, height: 10, deleted: true },
  };
  assert.deepEqual(bridge({ operation: 'layout', document: pages }).layout, {
    d: { x: 0, y: 0, width: 0, height: 100 },
    a: { x: 120, y: 0, width: 600, height: 800 },
    b: { x: 800, y: -50, width: 400, height: 300 },
    // 840 would cover "b": pushed past it.
    c: { x: 1320, y: 0, width: 500, height: 500 },
  });
  assert.deepEqual(bridge({ operation: 'layout', document: {} }).layout, {});
});

test('pinning a page where it lies keeps it there when a page is added before it', () => {
  const pages = { a: { kind: 'page', order: 1, width: 100, height: 100 }, b: { kind: 'page', order: 2, width: 100, height: 100 } };
  const layout = bridge({ operation: 'layout', document: pages }).layout;
  const { changes } = bridge({ operation: 'move', document: pages, id: 'b', x: layout.b.x, y: layout.b.y });
  assert.deepEqual(changes, [{ id: 'b', key: 'canvasX', value: 220 }, { id: 'b', key: 'canvasY', value: 0 }]);
  const pinned = applied(pages, changes);
  pinned.first = { kind: 'page', order: 0, width: 300, height: 100 };
  assert.deepEqual(bridge({ operation: 'layout', document: pinned }).layout.b, layout.b);
  // A page already at the position needs no change.
  assert.deepEqual(bridge({ operation: 'move', document: pinned, id: 'b', newID: 'b', x: 220, y: 0 }).changes, []);
  refuses({ operation: 'move', document: pinned, id: 'nope', x: 1, y: 1 }, 'The page to move no longer exists.');
  refuses({ operation: 'move', document: pinned, id: 'b', x: '1', y: 1 }, 'The page position could not be read.');
});

test('moving or copying a page leaves the other pages where they lie', () => {
  const pages = {
    a: { kind: 'page', order: 1, width: 100, height: 100 },
    b: { kind: 'page', order: 2, width: 100, height: 100 },
    c: { kind: 'page', order: 3, width: 100, height: 100, canvasX: 0, canvasY: 500 },
    d: { kind: 'page', order: 4, width: 100, height: 100 },
  };
  const before = bridge({ operation: 'layout', document: pages }).layout;
  // "a" leaves the head of the row, and a copy of "d" lands where "b" lies.
  for (const [request, moved] of [
    [{ operation: 'move', id: 'a', newID: 'a', x: 2000, y: 0 }, 'a'],
    [{ operation: 'copy', id: 'd', newID: 'D2', x: 220, y: 0 }, 'D2'],
  ]) {
    const { changes } = bridge({ ...request, document: pages });
    const after = bridge({ operation: 'layout', document: applied(pages, changes) }).layout;
    assert.deepEqual(after[moved], { x: request.x, y: 0, width: 100, height: 100 });
    for (const id of ['a', 'b', 'c', 'd']) if (id !== moved) assert.deepEqual(after[id], before[id], `${moved}: ${id}`);
    assert.ok(!changes.some((change) => change.id === 'c')); // placed already
  }
});

const pageDocument = {
  p: { kind: 'page', name: 'Cover', order: 1, width: 600, height: 800, rdSource: 'x', duplexPair: 'D', pageSide: 'front' },
  q: { kind: 'page', order: 5, width: 600, height: 800 },
  main: { kind: 'rect', page: 'q', componentRole: 'main', order: 1 },
  frame: { kind: 'rect', page: 'p', isFrame: true, maskID: 'mask', order: 1, groupID: 'G', rdLayer: 'L' },
  mask: { kind: 'ellipse', page: 'p', isMask: true, parentFrame: 'frame', order: 2 },
  local: { kind: 'rect', page: 'p', componentRole: 'main', order: 3, groupID: 'G' },
  near: { kind: 'rect', page: 'p', componentRole: 'instance', componentID: 'local', order: 4 },
  far: { kind: 'rect', page: 'p', componentRole: 'instance', componentID: 'main', order: 5, textNext: 'elsewhere' },
  gone: { kind: 'rect', page: 'p', deleted: true, order: 6 },
  elsewhere: { kind: 'text', page: 'q', order: 2 },
};

test('copying a page copies its live layers with references among them', () => {
  const { changes } = bridge({ operation: 'copy', document: pageDocument, id: 'p', newID: 'NEW', x: 840, y: 0 });
  const nodes = byNode(changes);
  assert.deepEqual(Object.keys(nodes).sort(), ['NEW', 'NEW-1', 'NEW-2', 'NEW-3', 'NEW-4', 'NEW-5', 'p', 'q']);
  assert.deepEqual([nodes.p, nodes.q], [{ canvasX: 0, canvasY: 0 }, { canvasX: 720, canvasY: 0 }]); // pinned in their row
  const copy = nodes.NEW;
  assert.deepEqual([copy.name, copy.order, copy.canvasX, copy.canvasY, copy.duplexPair, copy.pageSide], ['Cover copy', 6, 840, 0, '', '']);
  assert.ok(!('rdSource' in copy));
  // In stacking order: frame, mask, local, near, far.
  const [frame, mask, local, near, far] = ['NEW-1', 'NEW-2', 'NEW-3', 'NEW-4', 'NEW-5'].map((id) => nodes[id]);
  assert.deepEqual([frame.page, frame.maskID, mask.parentFrame], ['NEW', 'NEW-2', 'NEW-1']);
  assert.equal(near.componentID, 'NEW-3'); // its main was copied with it
  assert.equal(far.componentID, 'main'); // its main lives on another page
  assert.ok(!('textNext' in far)); // a story cannot continue from two frames
  assert.equal(frame.groupID, local.groupID);
  assert.notEqual(frame.groupID, 'G');
  assert.ok(!('rdLayer' in frame));

  const after = applied(pageDocument, changes, 'Duplicate page');
  assert.equal(after.NEW.kind, 'page');
  assert.equal(after.p.name, 'Cover');

  refuses({ operation: 'copy', document: pageDocument, id: 'main', newID: 'X', x: 0, y: 0 }, 'The page to copy no longer exists.');
  for (const newID of ['q', '', 7]) {
    refuses({ operation: 'copy', document: pageDocument, id: 'p', newID, x: 0, y: 0 }, 'The page copy could not be made.');
  }
  refuses({ operation: 'copy', document: { ...pageDocument, 'NEW-2': { kind: 'rect' } }, id: 'p', newID: 'NEW', x: 0, y: 0 },
    'The page copy could not be made.');
  assert.equal(byNode(bridge({ operation: 'copy', document: { q: pageDocument.q }, id: 'q', newID: 'Z', x: 0, y: 0 }).changes).Z.name, 'Page copy');
});

// Two pages side by side on the canvas: "a" at 0, "b" at 1000, 100 lower.
const layout = { a: { x: 0, y: 0, width: 800, height: 600 }, b: { x: 1000, y: 100, width: 800, height: 600 } };
const canvas = {
  a: { kind: 'page', order: 1, width: 800, height: 600 },
  b: { kind: 'page', order: 2, width: 800, height: 600 },
  frame: { kind: 'rect', page: 'a', isFrame: true, x: 100, y: 100, width: 200, height: 200, order: 1, name: 'Frame' },
  inside: { kind: 'ellipse', page: 'a', parentFrame: 'frame', x: 120, y: 120, width: 20, height: 20, order: 2 },
  loose: { kind: 'rect', page: 'a', parentFrame: 'holder', x: 400, y: 400, width: 10, height: 10, order: 4, textNext: 'story2' },
  holder: { kind: 'rect', page: 'a', isFrame: true, x: 380, y: 380, width: 100, height: 100, order: 3 },
  story2: { kind: 'text', page: 'a', x: 600, y: 0, width: 10, height: 10, order: 5 },
  top: { kind: 'rect', page: 'b', x: 0, y: 0, width: 10, height: 10, order: 7 },
};
const elements = (extra) => bridge({ operation: 'elements', document: canvas, source: 'a', layout, dx: 50, dy: 20, ...extra });

test('a drop on the same page moves the layers and what their frames hold', () => {
  // The point lies on "a"; "inside" moves with its frame although only the frame was dragged.
  const reply = elements({ ids: ['frame'], point: { x: 300, y: 300 } });
  assert.equal(reply.page, 'a');
  assert.deepEqual(reply.selected, ['frame']);
  assert.deepEqual(byNode(reply.changes), { frame: { x: 150, y: 120 }, inside: { x: 170, y: 140 } });
  // A point on no page keeps the layers on their page.
  assert.equal(elements({ ids: ['frame'], point: { x: 900, y: 300 } }).page, 'a');
});

test('a drop on another page moves the layers there, on top, in that page\'s coordinates', () => {
  const reply = elements({ ids: ['frame', 'inside', 'loose'], point: { x: 1200, y: 300 } });
  assert.equal(reply.page, 'b');
  assert.deepEqual(reply.selected, ['frame', 'inside', 'loose']);
  const after = applied(canvas, reply.changes, 'Move to page');
  // Canvas position kept: page x 100 + 50 on "a" is canvas 150, page x -850 on "b".
  assert.deepEqual([after.frame.page, after.frame.x, after.frame.y, after.frame.order], ['b', -850, 20, 8]);
  assert.deepEqual([after.inside.page, after.inside.parentFrame, after.inside.order], ['b', 'frame', 9]);
  // The frame it sat in stays behind, so it is no longer held; a story may go on across pages.
  assert.ok(!('parentFrame' in after.loose));
  assert.equal(after.loose.textNext, 'story2');
  assert.equal(after.holder.page, 'a');

  // A mask shape dragged out of its group alone leaves the group unmasked.
  const masked = {
    ...canvas,
    group: { kind: 'rect', page: 'a', isFrame: true, maskID: 'shape', x: 0, y: 0, width: 50, height: 50, order: 6 },
    shape: { kind: 'ellipse', page: 'a', parentFrame: 'group', isMask: true, x: 0, y: 0, width: 50, height: 50, order: 7 },
  };
  const out = applied(masked, bridge({ operation: 'elements', document: masked, source: 'a', layout, ids: ['shape'], point: { x: 1200, y: 300 }, dx: 0, dy: 0 }).changes);
  assert.deepEqual(['isMask' in out.shape, 'parentFrame' in out.shape, 'maskID' in out.group, out.shape.page], [false, false, false, 'b']);
});

test('a duplicating drop makes copies with ids from the prefix and leaves the originals', () => {
  let reply = elements({ ids: ['frame', 'loose'], point: { x: 10, y: 10 }, duplicatePrefix: 'DUP' });
  assert.equal(reply.page, 'a');
  let nodes = byNode(reply.changes);
  // Stacking order: frame, inside, loose.
  assert.deepEqual(Object.keys(nodes).sort(), ['DUP-1', 'DUP-2', 'DUP-3']);
  assert.deepEqual(reply.selected, ['DUP-1', 'DUP-3']);
  assert.deepEqual([nodes['DUP-1'].name, nodes['DUP-1'].x, nodes['DUP-1'].order, nodes['DUP-1'].deleted], ['Frame copy', 150, 6, false]);
  assert.equal(nodes['DUP-2'].parentFrame, 'DUP-1');
  assert.equal(nodes['DUP-2'].name, ' copy');
  assert.equal(nodes['DUP-3'].parentFrame, 'holder'); // same page: the copy stays in the frame
  assert.ok(!('textNext' in nodes['DUP-3']));
  const after = applied(canvas, reply.changes, 'Duplicate selection');
  assert.deepEqual([after.frame.x, after['DUP-1'].page], [100, 'a']);

  reply = elements({ ids: ['loose'], point: { x: 1100, y: 200 }, duplicatePrefix: 'D2' });
  nodes = byNode(reply.changes);
  assert.equal(reply.page, 'b');
  assert.deepEqual([nodes['D2-1'].page, nodes['D2-1'].x, nodes['D2-1'].y, nodes['D2-1'].order], ['b', -550, 320, 8]);
  assert.ok(!('parentFrame' in nodes['D2-1']));

  // A member copied without its instance is a plain layer; a mask shape copied
  // without its group masks nothing; both stay in their frame on the same page.
  const parts = {
    a: canvas.a,
    instance: { kind: 'rect', page: 'a', isFrame: true, componentRole: 'instance', componentID: 'm', order: 1 },
    member: { kind: 'rect', page: 'a', parentFrame: 'instance', componentOwner: 'instance', componentSource: 's', ov_fill: '#FF0000', fill: '#FF0000', order: 2 },
    group: { kind: 'rect', page: 'a', isFrame: true, maskID: 'shape', order: 3 },
    shape: { kind: 'ellipse', page: 'a', parentFrame: 'group', isMask: true, order: 4 },
  };
  reply = bridge({ operation: 'elements', document: parts, source: 'a', layout, ids: ['member', 'shape'], point: { x: 1, y: 1 }, dx: 0, dy: 0, duplicatePrefix: 'C' });
  nodes = byNode(reply.changes);
  assert.deepEqual(Object.keys(nodes['C-1']).filter((key) => /^(component|ov_|parentFrame)/.test(key)), ['parentFrame']);
  assert.equal(nodes['C-1'].fill, '#FF0000');
  assert.deepEqual([nodes['C-2'].parentFrame, 'isMask' in nodes['C-2']], ['group', false]);
  // Copied together, the instance keeps its member and the group its mask.
  reply = bridge({ operation: 'elements', document: parts, source: 'a', layout, ids: ['instance', 'group'], point: { x: 1, y: 1 }, dx: 0, dy: 0, duplicatePrefix: 'C' });
  nodes = byNode(reply.changes);
  assert.deepEqual([nodes['C-2'].componentOwner, nodes['C-2'].ov_fill, nodes['C-3'].maskID, nodes['C-4'].isMask], ['C-1', '#FF0000', 'C-4', true]);
});

test('drops that cannot be made', () => {
  const locked = { ...canvas, b: { ...canvas.b, locked: true } };
  refuses({ operation: 'elements', document: locked, source: 'a', layout, ids: ['frame'], point: { x: 1200, y: 300 }, dx: 0, dy: 0 },
    'Unlock the page before moving layers onto it.');
  refuses({ operation: 'elements', document: canvas, source: 'a', layout, ids: ['frame'], point: { x: 0, y: 0 }, dx: 'far', dy: 0 },
    'The move could not be read.');
  for (const duplicatePrefix of ['', 'P'.repeat(241), 12]) {
    refuses({ operation: 'elements', document: canvas, source: 'a', layout, ids: ['frame'], point: { x: 0, y: 0 }, dx: 0, dy: 0, duplicatePrefix },
      'The copies could not be given new ids.');
  }
  // Layers of another page, pages and unknown ids are not moved.
  assert.deepEqual(elements({ ids: ['top', 'b', 'missing'], point: { x: 10, y: 10 } }), { page: 'a', selected: [], changes: [] });
  // Without the source page on the canvas the layers stay on their page.
  assert.equal(bridge({ operation: 'elements', document: canvas, source: 'a', layout: { b: layout.b }, ids: ['frame'], point: { x: 1200, y: 300 }, dx: 0, dy: 0 }).page, 'a');
});

test('an artboard resize keeps the opposite side, the aspect when asked, and room for the bleed', () => {
  const frame = { x: 100, y: 100, width: 400, height: 200 };
  const cases = [
    ['bottom-right', 2, 50, 20, {}, [100, 100, 450, 220]],
    ['top-left', 0, 50, 20, {}, [150, 120, 350, 180]],
    ['left edge ignores dy', 7, -30, 99, {}, [70, 100, 430, 200]],
    ['from the centre', 5, 40, 0, { center: true }, [60, 100, 480, 200]],
    ['proportional: width moved further', 2, 100, 10, { proportional: true }, [100, 100, 500, 250]],
    ['proportional: height moved further', 2, 10, 100, { proportional: true }, [100, 100, 600, 300]],
    ['proportional top edge', 4, 0, -50, { proportional: true }, [50, 50, 500, 250]],
    ['never smaller than two bleeds', 5, -500, 0, { bleed: 12 }, [100, 100, 24, 200]],
    ['never smaller than 1', 6, 0, -500, {}, [100, 100, 400, 1]],
  ];
  for (const [label, handle, dx, dy, options, [x, y, width, height]] of cases) {
    assert.deepEqual(bridge({ operation: 'resizeFrame', frame, handle, dx, dy, bleed: 0, proportional: false, center: false, ...options }),
      { x, y, width, height }, label);
  }
  for (const handle of [8, -1, 1.5, '2']) {
    refuses({ operation: 'resizeFrame', frame, handle, dx: 0, dy: 0 }, 'The page frame could not be read.');
  }
});

test('page views step by page or by spread', () => {
  const pages = {
    one: { kind: 'page', order: 1, name: 'Cover', width: 100, height: 200 },
    two: { kind: 'page', order: 2, width: 100, height: 200 },
    three: { kind: 'page', order: 3, width: 120, height: 200 },
    front: { kind: 'page', order: 4, name: 'Card', duplexPair: 'P', pageSide: 'front', width: 50, height: 50 },
    four: { kind: 'page', order: 5, width: 100, height: 200 },
    back: { kind: 'page', order: 6, name: 'Card · Back', duplexPair: 'P', pageSide: 'back', width: 50, height: 50 },
  };
  const view = (id, mode) => bridge({ operation: 'view', document: pages, id, mode });
  assert.deepEqual(view('two', 'single'), { layout: { two: { x: 0, y: 0, width: 100, height: 200 } }, label: 'Page 2', previous: 'one', next: 'three' });
  assert.deepEqual(view('one', 'single').previous, undefined);
  assert.deepEqual(view('back', 'single').next, undefined);
  // Spreads: [one], [two three], [front back], [four].
  assert.deepEqual(view('three', 'facing'), {
    layout: { two: { x: 0, y: 0, width: 100, height: 200 }, three: { x: 100, y: 0, width: 120, height: 200 } },
    label: 'Page 2 – Page 3', previous: 'one', next: 'front',
  });
  const card = view('back', 'facing');
  assert.deepEqual([card.label, card.previous, card.next, Object.keys(card.layout)], ['Card – Card · Back', 'two', 'four', ['front', 'back']]);
  assert.deepEqual(view('four', 'facing').next, undefined);
  assert.deepEqual(view('one', 'canvas'), {});
  assert.deepEqual(bridge({ operation: 'view', document: {}, id: 'x', mode: 'single' }), {});
});

test('unreadable requests are refused with a sentence', () => {
  refuses('not json', 'The page request could not be read.');
  refuses({ operation: 'layout' }, 'The page request could not be read.');
  refuses({ operation: 'spin', document: {} }, 'The shared engine does not know this page operation.');
});

test('a reverse side ordered before its front still lies right of it in its spread', () => {
  const pages = {
    cover: { kind: 'page', order: 1, width: 100, height: 100 },
    back: { kind: 'page', order: 2, name: 'Back', duplexPair: 'D', pageSide: 'back', width: 80, height: 60 },
    front: { kind: 'page', order: 3, name: 'Front', duplexPair: 'D', pageSide: 'front', width: 80, height: 60 },
    gone: { kind: 'page', order: 4, deleted: true, width: 10, height: 10 },
  };
  const view = (id, mode) => bridge({ operation: 'view', document: pages, id, mode });
  assert.deepEqual(view('front', 'facing'), {
    layout: { front: { x: 0, y: 0, width: 80, height: 60 }, back: { x: 80, y: 0, width: 80, height: 60 } },
    label: 'Front – Back', previous: 'cover',
  });
  // One page at a time follows page order, reverse sides included; deleted pages are left out.
  assert.deepEqual([view('back', 'single').previous, view('back', 'single').next], ['cover', 'front']);
  assert.deepEqual(view('front', 'single').next, undefined);
  assert.deepEqual(view('gone', 'single').label, 'Page 1');
});
