// The converter's dispatcher: every request is answered or refused with a sentence.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';

function bridge(request) {
  const engine = loadScripts([['interchange-formats.js', true]]);
  engine.context.requestJSON = typeof request === 'string' ? request : JSON.stringify(request);
  try {
    return { reply: engine.evaluate('BrevantInterchange.bridge(requestJSON)') };
  } catch (error) {
    // The application shows the exception's text form.
    return { refusal: String(error) };
  }
}

test('imports of formats not read yet are refused with a sentence naming them', () => {
  const cases = [
    ['poster.svg', 'Error: SVG files cannot be imported yet.'],
    ['Layout.IDML', 'Error: IDML files cannot be imported yet.'],
    ['photo.psd', 'Error: PSD files cannot be imported yet.'],
    ['big.psb', 'Error: PSB files cannot be imported yet.'],
    ['Book.indd', 'Error: InDesign documents cannot be read directly. Export IDML from InDesign and import that file.'],
    ['notes.txt', 'Error: This file type cannot be imported.'],
    ['.psd', 'Error: This file type cannot be imported.'],
    ['README', 'Error: This file type cannot be imported.'],
  ];
  for (const [name, refusal] of cases) {
    assert.deepEqual(bridge({ operation: 'import', name, data: '' }), { refusal }, name);
  }
});

test('exports, plans and path requests not built yet are refused', () => {
  const cases = [
    [{ operation: 'export', format: 'pptx', document: {}, pageID: 'p' }, 'Error: PowerPoint export is not available yet.'],
    [{ operation: 'export', format: 'pptx-plan', document: {} }, 'Error: PowerPoint export is not available yet.'],
    [{ operation: 'export', format: 'idml', document: {}, pageID: 'p' }, 'Error: InDesign export is not available yet.'],
    [{ operation: 'export', format: 'svg', document: {}, pageID: 'p' }, 'Error: Illustrator export is not available yet.'],
    [{ operation: 'export', format: 'psd', document: {}, pageID: 'p', rasters: {} }, 'Error: Photoshop export is not available yet.'],
    [{ operation: 'export', format: 'toString', document: {} }, 'Error: This export format is not supported.'],
    [{ operation: 'paths', page: 1 }, 'Error: PDF import is not available yet.'],
    [{ operation: 'rename' }, 'Error: Unknown conversion request.'],
    [[1, 2], 'Error: The conversion request is not an object.'],
    ['{"operation":', 'Error: The conversion request is not valid JSON.'],
  ];
  for (const [request, refusal] of cases) {
    assert.deepEqual(bridge(request), { refusal }, JSON.stringify(request));
  }
});

test('loading the script defines the bridge and nothing runs', () => {
  const engine = loadScripts([['interchange-formats.js', true]]);
  assert.equal(engine.evaluate('typeof BrevantInterchange.bridge'), 'function');
  assert.equal(engine.lastException, null);
});
