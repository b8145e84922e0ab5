// The converter's dispatcher: every request is answered or refused with a sentence.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';
import { converterScripts } from './interchange-scripts.mjs';

function bridge(request) {
  const engine = loadScripts(converterScripts);
  engine.context.requestJSON = typeof request === 'string' ? request : JSON.stringify(request);
  try {
    return { reply: engine.evaluate('BrevantInterchange.bridge(requestJSON)') };
  } catch (error) {
    // The application shows an error's message.
    return { refusal: error.message };
  }
}

test('imports of formats not read yet, and an empty SVG file, are refused with a sentence', () => {
  const cases = [
    ['poster.svg', 'The file is not well-formed XML: there is no root element.'],
    ['poster.SVG', 'The file is not well-formed XML: there is no root element.'],
    ['Layout.IDML', 'This file is not a readable zip archive.'],
    ['photo.psd', 'This file is not a Photoshop image.'],
    ['big.PSB', 'This file is not a Photoshop image.'],
    ['Book.indd', 'InDesign documents cannot be read directly. Export IDML from InDesign and import that file.'],
    ['notes.txt', 'This file type cannot be imported.'],
    ['.psd', 'This file type cannot be imported.'],
    ['README', 'This file type cannot be imported.'],
  ];
  for (const [name, refusal] of cases) {
    assert.deepEqual(bridge({ operation: 'import', name, data: '' }), { refusal }, name);
  }
});

test('exports, plans and path requests not built yet are refused', () => {
  const cases = [
    [{ operation: 'export', format: 'pptx', document: {}, pageID: 'p' }, 'The document has no pages to export.'],
    [{ operation: 'export', format: 'pptx-plan', document: [] }, 'The document to export could not be read.'],
    [{ operation: 'export', format: 'idml', document: {}, pageID: 'p' }, 'The document has no pages to export.'],
    [{ operation: 'export', format: 'svg', document: {}, pageID: 'p' }, 'The page to export is missing.'],
    [{ operation: 'export', format: 'psd', document: {}, pageID: 'p', rasters: {} }, 'The page to export is missing.'],
    [{ operation: 'export', format: 'toString', document: {} }, 'This export format is not supported.'],
    [{ operation: 'paths', page: 1 }, 'The page cannot be rebuilt: no content text.'],
    [{ operation: 'rename' }, 'Unknown conversion request.'],
    [[1, 2], 'The conversion request is not an object.'],
    ['{"operation":', 'The conversion request is not valid JSON.'],
  ];
  for (const [request, refusal] of cases) {
    assert.deepEqual(bridge(request), { refusal }, JSON.stringify(request));
  }
});

test('the formats read are listed', () => {
  assert.deepEqual(JSON.parse(bridge({ operation: 'formats' }).reply), { imports: ['svg', 'idml', 'psd', 'psb'] });
});

test('loading the scripts defines the bridge and nothing runs', () => {
  const engine = loadScripts(converterScripts);
  assert.equal(engine.evaluate('typeof BrevantInterchange.bridge'), 'function');
  assert.equal(engine.lastException, null);
});
