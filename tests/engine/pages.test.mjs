// The page commands "addPage" and "resizePage": settings in a display unit become
// page keys in document units, each command one undo step under the engine's title.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const open = (document) => loadEngine({ document: JSON.stringify({ document, format: 'brevant-prototype', version: 1 }) });
const pageKeys = (node) => [node.width, node.height, node.bleed, node.unitsPerMM, node.pageUnit];
const near = (actual, expected) => assert.ok(Math.abs(actual - expected) < 1e-9, `${actual} is not ${expected}`);

test('a new page converts its settings into document units and always stores its units', () => {
  const cases = [
    [{ width: 210, height: 297, bleed: 3, unit: 'mm', unitsPerMM: 2 }, [420, 594, 6, 2, 'mm']],
    [{ width: 21, height: 29.7, bleed: 0.3, unit: 'cm', unitsPerMM: 2 }, [420, 594, 6, 2, 'cm']],
    [{ width: 8.5, height: 11, bleed: 0.125, unit: 'in', unitsPerMM: 2 }, [431.8, 558.8, 6.35, 2, 'in']],
    [{ width: 1080, height: 1350, bleed: 0, unit: 'px', unitsPerMM: 96 / 25.4 }, [1080, 1350, 0, 96 / 25.4, 'px']],
    [{ width: 210, height: 297, bleed: 3, unit: 'mm', unitsPerMM: 300 / 25.4 }, [2480.31496062992, 3507.874015748031, 35.43307086614173, 300 / 25.4, 'mm']],
    // Without units per millimetre: 2, or the resolution's for pixels; no bleed is none.
    [{ width: 100, height: 50, unit: 'mm' }, [200, 100, 0, 2, 'mm']],
    [{ width: 100, height: 50, unit: 'px', dpi: 300 }, [100, 50, 0, 300 / 25.4, 'px']],
  ];
  for (const [settings, expected] of cases) {
    const engine = open({ p: { kind: 'page', order: 0, width: 10, height: 10 } });
    const state = engine.command({ type: 'addPage', id: 'NEW', settings, order: 1, sourcePage: 'p', artboard: false });
    const page = state.document.NEW;
    assert.equal(page.kind, 'page');
    const keys = pageKeys(page);
    for (let i = 0; i < 4; i++) near(keys[i], expected[i]);
    assert.equal(keys[4], expected[4]);
    assert.equal(state.undoLabel, 'Add page');
  }
});

test('a page with a background gets a locked background layer out to the bleed edge, and one undo removes both', () => {
  const document = {
    p: { kind: 'page', order: 0, width: 420, height: 594, name: 'Cover' },
    q: { kind: 'page', order: 3, width: 420, height: 594 },
  };
  const engine = open(document);
  const state = engine.command({
    type: 'addPage', id: 'NEW', order: 2, sourcePage: 'p', artboard: false,
    settings: { width: 100, height: 200, bleed: 3, unit: 'mm', unitsPerMM: 2, name: 'Flyer', background: '#12ab34', anchor: 'top-left' },
  });
  const page = state.document.NEW;
  assert.equal(page.name, 'Flyer');
  assert.equal(page.order, 4, 'after the last page, whatever order was asked for');
  assert.equal(page.canvasX, undefined, 'a page takes its place in the page row');
  const layers = Object.entries(state.document).filter(([, node]) => node.page === 'NEW');
  assert.equal(layers.length, 1);
  const [, background] = layers[0];
  assert.deepEqual(
    [background.kind, background.isPageBackground, background.locked, background.fill, background.x, background.y, background.width, background.height],
    ['rect', true, true, '#12AB34', -6, -6, 212, 412]);
  assert.equal(state.canUndo, true);
  const undone = engine.command({ type: 'undo' });
  assert.deepEqual(undone.document, document);
  assert.equal(undone.canUndo, false);
  assert.equal(undone.redoLabel, 'Add page');
  assert.deepEqual(engine.command({ type: 'redo' }).document, state.document);
  // Without "background" there is no layer; a name is made up.
  const plain = engine.command({ type: 'addPage', id: 'PLAIN', order: 3, sourcePage: 'p', artboard: false,
    settings: { width: 10, height: 10, bleed: 0, unit: 'px', unitsPerMM: 2 } });
  assert.equal(Object.values(plain.document).filter((node) => node.page === 'PLAIN').length, 0);
  assert.equal(plain.document.PLAIN.name, 'Page 4');
});

test('an artboard lies beside every page, level with the page it was added from', () => {
  const document = {
    a: { kind: 'page', order: 0, width: 300, height: 200 },
    b: { kind: 'page', order: 1, width: 100, height: 100, canvasX: 2000, canvasY: 500 },
    c: { kind: 'page', order: 2, width: 100, height: 400 },
    gone: { kind: 'page', order: 3, width: 100, height: 100, canvasX: 9000, canvasY: 0, deleted: true },
  };
  const engine = open(document);
  const layout = () => JSON.parse(engine.callData('pasteboardBridge', JSON.stringify({
    operation: 'layout',
    document: Object.fromEntries(Object.entries(engine.call('nativeRead').document).filter(([, n]) => n.kind === 'page' && !n.deleted)),
  }))).layout;
  const before = layout();
  const state = engine.command({ type: 'addPage', id: 'ART', order: 3, sourcePage: 'b', artboard: true,
    settings: { width: 1080, height: 1080, bleed: 0, unit: 'px', unitsPerMM: 96 / 25.4, name: 'Square post', dpi: 96, background: '#FFFFFF' } });
  assert.equal(state.undoLabel, 'Add artboard');
  const art = state.document.ART;
  assert.deepEqual([art.canvasX, art.canvasY, art.dpi, art.name], [2000 + 100 + 120, 500, 96, 'Square post']);
  const after = layout();
  for (const id of ['a', 'b', 'c']) assert.deepEqual(after[id], before[id]);
  for (const [id, rect] of Object.entries(after)) {
    if (id === 'ART') continue;
    assert.ok(rect.x + rect.width <= after.ART.x, `${id} lies left of the artboard`);
  }
  // The first artboard of an empty document starts at the origin of the row.
  const empty = open({});
  const first = empty.command({ type: 'addPage', id: 'ONE', order: 0, sourcePage: '', artboard: true,
    settings: { width: 10, height: 10, unit: 'px', unitsPerMM: 1 } });
  assert.equal(first.document.ONE.canvasX, undefined);
});

test('a page of the source page\'s size keeps its paper format and fold guides', () => {
  const document = { p: { kind: 'page', order: 0, width: 594, height: 420, format: 'fold-a4-tri', foldGuides: '[0.333,0.667]' } };
  const engine = open(document);
  const same = engine.command({ type: 'addPage', id: 'SAME', order: 1, sourcePage: 'p', artboard: false,
    settings: { width: 297, height: 210, bleed: 3, unit: 'mm', unitsPerMM: 2 } });
  assert.deepEqual([same.document.SAME.format, same.document.SAME.foldGuides], ['fold-a4-tri', '[0.333,0.667]']);
  const other = engine.command({ type: 'addPage', id: 'OTHER', order: 2, sourcePage: 'p', artboard: false,
    settings: { width: 148, height: 210, bleed: 3, unit: 'mm', unitsPerMM: 2 } });
  assert.equal('format' in other.document.OTHER, false);
  assert.equal('foldGuides' in other.document.OTHER, false);
});

test('a page command that cannot be carried out changes nothing and says why in one sentence', () => {
  const document = {
    p: { kind: 'page', order: 0, width: 420, height: 594, unitsPerMM: 2, pageUnit: 'mm' },
    old: { kind: 'page', deleted: true, width: 10, height: 10 },
    box: { kind: 'rect', page: 'p', x: 1, y: 2, width: 3, height: 4 },
  };
  const engine = open(document);
  const good = { width: 210, height: 297, bleed: 3, unit: 'mm', unitsPerMM: 2 };
  const size = 'The page size could not be read.';
  const cases = [
    [{ type: 'addPage', id: 'N', settings: { ...good, width: 0 } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, height: -5 } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, width: '210' } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, width: null } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, unit: 'in', width: 1e308 } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, bleed: -1 } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, bleed: 'none' } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, unit: 'pt' } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, unitsPerMM: 0 } }, size],
    [{ type: 'addPage', id: 'N', settings: { ...good, dpi: -300 } }, size],
    [{ type: 'addPage', id: 'N', settings: [] }, size],
    [{ type: 'addPage', id: 'N' }, size],
    [{ type: 'addPage', id: 'p', settings: good }, 'A page with that id already exists.'],
    [{ type: 'addPage', id: 'box', settings: good }, 'A page with that id already exists.'],
    [{ type: 'addPage', id: 'old', settings: good }, 'A page with that id already exists.'],
    [{ type: 'addPage', id: '', settings: good }, 'The new page could not be added.'],
    [{ type: 'addPage', settings: good }, 'The new page could not be added.'],
    [{ type: 'resizePage', id: 'missing', settings: good }, 'The page to resize no longer exists.'],
    [{ type: 'resizePage', id: 'old', settings: good }, 'The page to resize no longer exists.'],
    [{ type: 'resizePage', id: 'box', settings: good }, 'The page to resize no longer exists.'],
    [{ type: 'resizePage', id: 'p', settings: { ...good, width: 0 } }, size],
    [{ type: 'resizePage', id: 'p', settings: { ...good, height: 1e308, unit: 'in' } }, size],
  ];
  const before = engine.callData('nativeRead');
  for (const [command, message] of cases) {
    assert.throws(() => engine.callData('nativeCommand', JSON.stringify(command)), (e) => e === message, JSON.stringify(command));
    assert.equal(engine.callData('nativeRead'), before);
  }
});

test('a resize keeps the artwork\'s size, centres it on request, follows with the background and keeps the name', () => {
  const document = {
    p: { kind: 'page', order: 0, name: 'Cover', width: 420, height: 594, bleed: 6, unitsPerMM: 2, pageUnit: 'mm', format: 'A4' },
    bg: { kind: 'rect', page: 'p', isPageBackground: true, locked: true, x: -6, y: -6, width: 432, height: 606 },
    box: { kind: 'rect', page: 'p', x: 10, y: 20, width: 30, height: 40 },
    inner: { kind: 'rect', page: 'p', parentFrame: 'box', x: 15, y: 25, width: 5, height: 5 },
    other: { kind: 'rect', page: 'q', x: 10, y: 20, width: 30, height: 40 },
    q: { kind: 'page', order: 1, width: 100, height: 100 },
  };
  const settings = { width: 297, height: 420, bleed: 0.5, unit: 'cm', unitsPerMM: 2, name: 'Untitled page' };
  const cases = [
    ['top-left', [10, 20], [15, 25]],
    ['center', [10 + 87, 20 + 123], [15 + 87, 25 + 123]],
  ];
  for (const [anchor, box, inner] of cases) {
    const engine = open(document);
    const state = engine.command({ type: 'resizePage', id: 'p', order: 2, sourcePage: 'p', artboard: false,
      settings: { ...settings, width: 29.7, height: 42, anchor } });
    const nodes = state.document;
    assert.equal(state.undoLabel, 'Resize page');
    assert.deepEqual(pageKeys(nodes.p), [594, 840, 10, 2, 'cm']);
    assert.equal(nodes.p.name, 'Cover', 'the placeholder name is not taken');
    assert.deepEqual([nodes.box.x, nodes.box.y, nodes.box.width, nodes.box.height], [...box, 30, 40]);
    assert.deepEqual([nodes.inner.x, nodes.inner.y], inner);
    assert.deepEqual([nodes.bg.x, nodes.bg.y, nodes.bg.width, nodes.bg.height], [-10, -10, 614, 860]);
    assert.deepEqual(nodes.other, document.other);
    assert.deepEqual(nodes.q, document.q);
    const undone = engine.command({ type: 'undo' });
    assert.deepEqual(undone.document, document, 'one undo step');
    assert.equal(undone.canUndo, false);
  }
  // The size it already has is no step; without units per millimetre the page's own count.
  const engine = open(document);
  const same = engine.command({ type: 'resizePage', id: 'p', order: 2, sourcePage: 'p', artboard: false,
    settings: { width: 210, height: 297, bleed: 3, unit: 'mm', anchor: 'center', name: 'Untitled page' } });
  assert.equal(same.canUndo, false);
  assert.deepEqual(same.document, document);
});
