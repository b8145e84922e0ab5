// New documents from templates: the node tables "templateBridge" builds for every style,
// layout, language and request shape, and "templateStyles" read on its own.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { loadEngine, resourceFolder, stripExports, deleteLine } from './harness.mjs';

const engine = loadEngine();
const build = (request) => JSON.parse(engine.callData('templateBridge', JSON.stringify(request)));

const styles = ['blank', 'starter', 'slides', 'image', 'editorial', 'exhibition', 'menu', 'identity', 'social',
  'list', 'todo', 'table', 'calendar', 'screen'];

// The three shapes in which requests arrive: the new-document panel, the custom-size
// form and a template preview (bleed in the preset's own unit).
const shapes = {
  panel: (style, layout, language) => ({
    style, layered: false, language, background: '#FAFAF0', name: '  Spring  ',
    preset: { id: 'A4', layoutID: 'A4', category: 'Print', width: 210, height: 297, unit: 'mm', bleedMM: 3, dpi: 300.0 },
    duplex: layout.duplex ?? false, booklet: layout.booklet ?? false, pageCount: layout.pageCount ?? 8,
  }),
  custom: (style, layout) => ({
    style, background: '#FAFAF0', name: '  Spring  ',
    preset: { id: 'custom', width: 21, height: 29.7, unit: 'cm', dpi: 300, bleedMM: 3 },
    duplex: layout.duplex ?? false, booklet: layout.booklet ?? false, pageCount: layout.pageCount ?? 8,
  }),
  preview: (style, layout, language) => ({
    style, language,
    preset: { id: 'A4', name: 'A4', category: 'Print', width: 210, height: 297, unit: 'mm', bleed: 3, dpi: 300 },
    booklet: layout.booklet ?? false, pageCount: layout.pageCount ?? 8, duplex: layout.duplex ?? false,
  }),
};

const layouts = {
  single: [{}, 1],
  duplex: [{ duplex: true }, 2],
  booklet4: [{ booklet: true, pageCount: 4 }, 4],
  booklet8: [{ booklet: true, pageCount: 8 }, 8],
  booklet128: [{ booklet: true, pageCount: 128 }, 128],
};

const pagesOf = (table) => Object.entries(table)
  .filter(([, node]) => node.kind === 'page')
  .sort(([, a], [, b]) => a.order - b.order);

// A pixel archive's rules: size, layers and tiles as a reader checks them.
function checkArchive(text) {
  const archive = JSON.parse(text);
  assert.equal(archive.version, 1);
  assert.equal(archive.tileSize, 256);
  for (const side of [archive.width, archive.height]) assert.ok(Number.isInteger(side) && side >= 1 && side <= 131072);
  assert.ok(Array.isArray(archive.layers) && archive.layers.length <= 256);
  const columns = Math.ceil(archive.width / 256);
  const rows = Math.ceil(archive.height / 256);
  const ids = new Set();
  for (const layer of archive.layers) {
    for (const key of ['id', 'name', 'blend']) assert.equal(typeof layer[key], 'string');
    for (const key of ['visible', 'locked']) assert.equal(typeof layer[key], 'boolean');
    assert.ok(Array.isArray(layer.tiles));
    assert.ok(!ids.has(layer.id));
    ids.add(layer.id);
    assert.ok([...layer.name].length <= 512);
    assert.ok(layer.opacity >= 0 && layer.opacity <= 1);
    assert.ok(['normal', 'multiply', 'screen', 'overlay', 'darken', 'lighten'].includes(layer.blend));
    assert.ok(['paint', 'mask', 'tone', 'clip', 'clipLayer'].includes(layer.role ?? 'paint'));
    if (layer.film !== undefined) assert.ok(layer.role === 'tone' && layer.tiles.length === 0);
    const keys = new Set();
    for (const tile of layer.tiles) {
      assert.ok(tile.x >= 0 && tile.y >= 0 && tile.x < columns && tile.y < rows);
      assert.ok(!keys.has(`${tile.x},${tile.y}`));
      keys.add(`${tile.x},${tile.y}`);
      assert.ok(tile.src.startsWith('data:image/png;base64,') || tile.src.startsWith('brevant-asset:'));
    }
  }
  return archive;
}

test('every style, layout, language and request shape gives "page-1" and its pages in reading order', () => {
  for (const style of styles) {
    for (const [layoutName, [layout, expected]] of Object.entries(layouts)) {
      for (const language of ['en', 'da']) {
        for (const [shapeName, shape] of Object.entries(shapes)) {
          const where = `${style} ${layoutName} ${language} ${shapeName}`;
          const reply = build(shape(style, layout, language));
          assert.equal(reply.error, undefined, where);
          const table = reply.document;
          const pages = pagesOf(table);
          assert.equal(pages[0][0], 'page-1', where);
          const count = style === 'slides' ? 4 : style === 'image' ? 1 : expected;
          assert.equal(pages.length, count, where);
          pages.forEach(([id, node], index) => {
            assert.equal(id, `page-${index + 1}`, where);
            assert.equal(node.order, index, where);
            assert.equal(typeof node.name, 'string', where);
            // Every page carries its units, so a reader never guesses them from the format.
            assert.ok(node.unitsPerMM > 0 && typeof node.pageUnit === 'string' && typeof node.format === 'string', where);
            const background = table[`${id}-background`];
            assert.ok(background.isPageBackground && background.locked, where);
            assert.equal(background.page, id, where);
            assert.deepEqual([background.x, background.y, background.width, background.height],
              [0 - node.bleed, 0 - node.bleed, node.width + 2 * node.bleed, node.height + 2 * node.bleed], where);
          });
          const sentTitle = shapeName === 'preview' ? (language === 'da' ? 'Uden titel' : 'Untitled') : '  Spring  ';
          assert.equal(table.project.title, sentTitle, where);
          assert.equal(table.project.kind, 'project', where);
        }
      }
    }
  }
});

test('sizes and bleed are in document units for each page unit', () => {
  const cases = [
    // [preset, width, height, bleed, unitsPerMM]
    [{ unit: 'mm', width: 210, height: 297, bleedMM: 3 }, 420, 594, 6, 2],
    [{ unit: 'cm', width: 21, height: 29.7, bleedMM: 3 }, 420, 594, 6, 2],
    [{ unit: 'in', width: 8.5, height: 11, bleedMM: 3.175 }, 431.8, 558.8, 6.35, 2],
    [{ unit: 'px', width: 1080, height: 1350, bleedMM: 0, dpi: 72 }, 1080, 1350, 0, 72 / 25.4],
    // A preview's bleed comes in the preset's own unit.
    [{ unit: 'in', width: 8.5, height: 11, bleed: 0.125 }, 431.8, 558.8, 6.35, 2],
    [{ unit: 'px', width: 1920, height: 1080, bleed: 10 }, 1920, 1080, 10, 96 / 25.4],
  ];
  for (const [preset, width, height, bleed, unitsPerMM] of cases) {
    const page = build({ style: 'blank', preset: { id: 'x', ...preset } }).document['page-1'];
    assert.equal(page.width, width, JSON.stringify(preset));
    assert.equal(page.height, height, JSON.stringify(preset));
    assert.ok(Math.abs(page.bleed - bleed) < 1e-6, JSON.stringify(preset));
    assert.ok(Math.abs(page.unitsPerMM - unitsPerMM) < 1e-9, JSON.stringify(preset));
    assert.equal(page.pageUnit, preset.unit);
    assert.equal(page.format, 'x');
  }
});

test('the background comes from the request, else from the style', () => {
  const preset = { id: 'A4', width: 210, height: 297, unit: 'mm' };
  assert.equal(build({ style: 'identity', preset, background: '#123456' }).document['page-1-background'].fill, '#123456');
  assert.equal(build({ style: 'identity', preset }).document['page-1-background'].fill, '#1F2A26');
  assert.equal(build({ style: 'identity', preset }).document['page-1'].fill, '#1F2A26');
});

test('duplex pages pair front and back; folds give outside and inside with fold guides', () => {
  const preset = { id: 'A4', width: 210, height: 297, unit: 'mm' };
  const duplex = build({ style: 'blank', preset, duplex: true }).document;
  assert.deepEqual([duplex['page-1'].pageSide, duplex['page-1'].duplexPair], ['front', 'page-2']);
  assert.deepEqual([duplex['page-2'].pageSide, duplex['page-2'].duplexPair], ['back', 'page-1']);
  for (const [fold, guides] of [['half', [0.5]], ['tri', [0.333333, 0.666667]], ['gate', [0.25, 0.75]]]) {
    const table = build({ style: 'starter', preset: { ...preset, width: 297, height: 210, fold }, booklet: true, pageCount: 8 }).document;
    const pages = pagesOf(table);
    assert.deepEqual(pages.map(([, node]) => node.name), ['Outside', 'Inside'], fold);
    for (const [, node] of pages) assert.deepEqual(JSON.parse(node.foldGuides), guides, fold);
  }
});

test('booklet page counts round up to a multiple of four between 4 and 128', () => {
  const preset = { id: 'booklet-a5', width: 148, height: 210, unit: 'mm' };
  for (const [asked, pages] of [[1, 4], [5, 8], [8, 8], [126, 128], [500, 128], [0, 4], [-3, 4]]) {
    assert.equal(pagesOf(build({ style: 'editorial', preset, booklet: true, pageCount: asked }).document).length, pages, `${asked}`);
  }
});

test('the starter and slides styles place their text inside the page', () => {
  const starter = build({ style: 'starter', preset: { id: 'A4', width: 210, height: 297, unit: 'mm' } }).document;
  for (const id of ['page-1-heading', 'page-1-body']) {
    const node = starter[id];
    assert.equal(node.kind, 'text');
    assert.ok(node.x > 0 && node.y > 0 && node.x + node.width < 420 && node.y + node.height < 594, id);
  }
  const slides = build({ style: 'slides', language: 'da', preset: { id: 'presentation', width: 1920, height: 1080, unit: 'px' } }).document;
  assert.deepEqual(pagesOf(slides).map(([, node]) => node.name), ['Dias 1', 'Dias 2', 'Dias 3', 'Dias 4']);
  assert.equal(slides['page-1-title'].text, 'Titel');
});

test('an image document holds one image node with a valid pixel archive', () => {
  for (const [layered, names] of [[false, ['Layer 1']], [true, ['Colour', 'Sketch', 'Linework']]]) {
    const table = build({ style: 'image', layered, preset: { id: 'print', width: 2480, height: 3508, unit: 'px' } }).document;
    assert.equal(table.project.documentType, 'image');
    const image = table[table.project.imageID];
    assert.equal(image.kind, 'image');
    assert.equal(image.page, 'page-1');
    assert.deepEqual([image.width, image.height, image.naturalWidth, image.naturalHeight], [2480, 3508, 2480, 3508]);
    assert.ok(image.src.startsWith('data:image/png;base64,'));
    const archive = checkArchive(image.rastrel);
    assert.deepEqual([archive.width, archive.height], [2480, 3508]);
    assert.deepEqual(archive.layers.map((layer) => layer.name), names);
  }
  // A size in millimetres becomes pixels at the request's resolution.
  const a4 = build({ style: 'image', preset: { id: 'A4', width: 210, height: 297, unit: 'mm', dpi: 300 } }).document;
  assert.deepEqual([a4['page-1'].width, a4['page-1'].height, a4['page-1'].pageUnit], [2480, 3508, 'px']);
});

test('refusals are one sentence and leave the engine usable', () => {
  const preset = { id: 'A4', width: 210, height: 297, unit: 'mm' };
  const cases = [
    [{ style: 'nope', preset }, 'This template style is not known.'],
    [{ style: 'blank', preset: { ...preset, unit: 'pt' } }, 'The page unit must be millimetres, centimetres, inches or pixels.'],
    [{ style: 'blank', preset: { ...preset, width: 0 } }, 'Enter a page width and height above zero.'],
    [{ style: 'blank', preset: { ...preset, height: -1 } }, 'Enter a page width and height above zero.'],
    [{ style: 'blank', preset: { ...preset, width: 'wide' } }, 'Enter a page width and height above zero.'],
    [{ style: 'blank', preset: { id: 'x', width: 131073, height: 10, unit: 'px' } }, 'A page can be at most 131,072 pixels on a side.'],
    [{ style: 'blank', preset: { id: 'x', width: 1001, height: 10, unit: 'cm' } }, 'A page can be at most 10,000 millimetres on a side.'],
    [{ style: 'blank' }, 'The page format could not be read.'],
    [{ style: 'blank', language: 'da', preset: { ...preset, width: 0 } }, 'Angiv en sidebredde og -højde over nul.'],
    [[], 'The new document request could not be read.'],
  ];
  for (const [request, message] of cases) assert.deepEqual(build(request), { error: message }, JSON.stringify(request));
  assert.deepEqual(JSON.parse(engine.callData('templateBridge', '{not json')), { error: 'The new document request could not be read.' });
  assert.ok(build({ style: 'blank', preset }).document['page-1']);
  // 131,072 pixels on a side is still a page.
  assert.equal(build({ style: 'blank', preset: { id: 'x', width: 131072, height: 10, unit: 'px' } }).document['page-1'].width, 131072);
});

test('templateStyles evaluates alone, as the application reads the colours', () => {
  let text = fs.readFileSync(path.join(resourceFolder, 'templates.js'), 'utf8');
  for (const rewrite of [deleteLine("import {pageBackgroundLayer} from './core.js';"),
    deleteLine("import {makeImageDocument} from './image-canvas.js';"), stripExports]) text = rewrite(text);
  const context = vm.createContext({});
  vm.runInContext(text, context);
  const colours = vm.runInContext('Object.fromEntries(templateStyles.map(s => [s.id,s.background]))', context);
  assert.deepEqual(Object.keys(colours).sort(), [...styles].sort());
  for (const colour of Object.values(colours)) assert.match(colour, /^#[0-9A-F]{6}$/);
});
