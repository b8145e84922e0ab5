// New documents from templates: the node tables "templateBridge" builds for every style,
// layout, language and request shape, and "templateStyles" read on its own.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { loadEngine, resourceFolder, classicScript } from './harness.mjs';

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
          const count = style === 'slides' ? 4 : style === 'image' || style === 'calendar' ? 1 : expected;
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
          if (style === 'calendar' && shapeName === 'preview') assert.match(table.project.title, /^Januar?y? [0-9]{4}$/, where);
          else assert.equal(table.project.title, sentTitle, where);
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
  const texts = Object.values(starter).filter((node) => node.kind === 'text');
  assert.deepEqual(texts.map((node) => node.text).slice(0, 1), ['Heading']);
  for (const node of texts) assert.ok(node.x > 0 && node.y > 0 && node.x + node.width < 420 && node.y + node.height < 594);
  const slides = build({ style: 'slides', language: 'da', preset: { id: 'presentation', width: 1920, height: 1080, unit: 'px' } }).document;
  assert.deepEqual(pagesOf(slides).map(([, node]) => node.name), ['Dias 1', 'Dias 2', 'Dias 3', 'Dias 4']);
  assert.ok(Object.values(slides).some((node) => node.kind === 'text' && node.page === 'page-1' && node.text === 'Titel'));
});

const designed = {
  exhibition: { id: 'A3', width: 297, height: 420, unit: 'mm', bleedMM: 3 },
  menu: { id: 'A4', width: 210, height: 297, unit: 'mm', bleedMM: 3 },
  editorial: { id: 'A4', width: 210, height: 297, unit: 'mm', bleedMM: 3 },
  identity: { id: 'business', width: 85, height: 55, unit: 'mm', bleedMM: 3 },
  social: { id: 'meta-square', width: 1080, height: 1080, unit: 'px' },
  slides: { id: 'presentation', width: 1920, height: 1080, unit: 'px' },
  list: { id: 'A4', width: 210, height: 297, unit: 'mm' },
  todo: { id: 'A4', width: 210, height: 297, unit: 'mm' },
  table: { id: 'A4', width: 210, height: 297, unit: 'mm' },
  calendar: { id: 'A4', width: 210, height: 297, unit: 'mm' },
  screen: { id: 'web', width: 1440, height: 1024, unit: 'px' },
  starter: { id: 'A4', width: 210, height: 297, unit: 'mm' },
};
const starterSizes = [
  { id: 'business', width: 85, height: 55, unit: 'mm' },
  { id: 'A0', width: 841, height: 1189, unit: 'mm' },
  { id: 'meta-story', width: 1080, height: 1920, unit: 'px' },
  { id: 'letter', width: 8.5, height: 11, unit: 'in' },
];
const bundledFamilies = new Set(['DM Sans', 'Manrope', 'Source Serif 4']);

// Every layer on an existing page, inside the page and its bleed (a clipped layer counts
// by its frame), in a bundled family, and naming only nodes that exist.
function checkArtwork(table, where) {
  for (const [id, node] of Object.entries(table)) {
    if (node.kind === 'page' || node.kind === 'project') continue;
    const page = table[node.page];
    assert.equal(page?.kind, 'page', `${where} ${id}`);
    if (node.parentFrame !== undefined) assert.ok(table[node.parentFrame]?.isFrame, `${where} ${id}`);
    const box = node.parentFrame !== undefined ? table[node.parentFrame] : node;
    const bleed = page.bleed + 1e-6;
    assert.ok(box.x >= -bleed && box.y >= -bleed && box.x + box.width <= page.width + bleed
      && box.y + box.height <= page.height + bleed, `${where} ${id} lies outside its page`);
    if (node.kind === 'text') {
      assert.ok(bundledFamilies.has(node.font), `${where} ${id} ${node.font}`);
      assert.ok(node.size > 0 && node.size <= node.height, `${where} ${id}`);
    }
    if (node.kind === 'image' && node.src !== undefined) assert.ok(node.src === 'assets/forest.jpg' || node.src.startsWith('data:image/png;base64,'), where);
  }
}

test('designed styles put real artwork inside their pages in both languages', () => {
  for (const [style, preset] of Object.entries(designed)) {
    const english = build({ style, language: 'en', preset, duplex: style === 'identity' }).document;
    const danish = build({ style, language: 'da', preset, duplex: style === 'identity' }).document;
    for (const [language, table] of [['en', english], ['da', danish]]) {
      checkArtwork(table, `${style} ${language}`);
      const texts = Object.values(table).filter((node) => node.kind === 'text');
      assert.ok(texts.length >= 2, `${style} has text`);
      assert.ok(Object.values(table).filter((node) => node.kind !== 'page' && node.kind !== 'project').length >= 4, style);
    }
    const words = (table) => Object.values(table).filter((node) => node.kind === 'text').map((node) => node.text).join(' ');
    assert.notEqual(words(english), words(danish), `${style} has Danish texts`);
  }
  const booklet = build({ style: 'editorial', preset: { id: 'booklet-a5', width: 148, height: 210, unit: 'mm' }, booklet: true, pageCount: 8 }).document;
  checkArtwork(booklet, 'booklet');
  for (const page of ['page-1', 'page-4', 'page-8']) {
    assert.ok(Object.values(booklet).some((node) => node.page === page && node.kind === 'text'), page);
  }
  for (const preset of starterSizes) checkArtwork(build({ style: 'starter', language: 'da', preset }).document, preset.id);
});

test('calendar weekdays, leap years and month spans', () => {
  const calendar = (request) => build({ style: 'calendar', preset: designed.calendar, ...request });
  // The first day's column (Monday first) of January in some years.
  const firstColumn = (year) => {
    const table = calendar({ month: 1, year, months: 1 }).document;
    const one = Object.values(table).find((node) => node.kind === 'text' && node.text === '1');
    const monday = Object.values(table).find((node) => node.kind === 'text' && (node.text === 'Mon'));
    const cell = Object.values(table).find((node) => node.kind === 'text' && node.text === 'Tue').x - monday.x;
    return Math.round((one.x - monday.x) / cell);
  };
  // 1 January: 1000 Wednesday, 1900 Monday, 2000 Saturday, 2024 Monday, 9999 Friday.
  assert.deepEqual([1000, 1900, 2000, 2024, 9999].map(firstColumn), [2, 0, 5, 0, 4]);
  const days = (year, month) => Object.values(calendar({ month, year, months: 1 }).document)
    .filter((node) => node.kind === 'text' && /^[0-9]{1,2}$/.test(node.text)).length;
  assert.deepEqual([days(2023, 2), days(2024, 2), days(1900, 2), days(2000, 2)], [28, 29, 28, 29]);
  const year = calendar({ month: 3, year: 2026, months: 12 }).document;
  const names = pagesOf(year).map(([, node]) => node.name);
  assert.equal(names.length, 12);
  assert.equal(names[0], 'March 2026');
  assert.equal(names[11], 'February 2027');
  assert.equal(year.project.title, 'Calendar 2026');
  assert.equal(calendar({ month: 3, year: 2026, months: 1 }).document.project.title, 'March 2026');
  assert.equal(calendar({ month: 3, year: 2026, months: 1, language: 'da' }).document.project.title, 'Marts 2026');
  assert.equal(calendar({ month: 3, year: 2026, months: 12, language: 'da' }).document.project.title, 'Kalender 2026');
  assert.equal(calendar({ month: 3, year: 2026, months: 1, name: 'Ours' }).document.project.title, 'Ours');
  for (const [request, message] of [
    [{ month: 0, year: 2026, months: 1 }, 'The first month must be a whole number from 1 to 12.'],
    [{ month: 2.5, year: 2026, months: 1 }, 'The first month must be a whole number from 1 to 12.'],
    [{ month: 1, year: 999, months: 1 }, 'The year must be a whole number from 1000 to 9999.'],
    [{ month: 1, year: 10000, months: 1 }, 'The year must be a whole number from 1000 to 9999.'],
    [{ month: 1, year: 2026, months: 6 }, 'A calendar covers 1 or 12 months.'],
  ]) assert.deepEqual(calendar(request), { error: message }, JSON.stringify(request));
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
  const text = classicScript(fs.readFileSync(path.join(resourceFolder, 'templates.js'), 'utf8'));
  const context = vm.createContext({});
  vm.runInContext(text, context);
  const colours = vm.runInContext('Object.fromEntries(templateStyles.map(s => [s.id,s.background]))', context);
  assert.deepEqual(Object.keys(colours).sort(), [...styles].sort());
  for (const colour of Object.values(colours)) assert.match(colour, /^#[0-9A-F]{6}$/);
});
