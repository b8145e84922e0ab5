// The editor's catalogues are modules exporting one constant that the application reads
// as strict JSON after the export prefix; node must still import them as modules.
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import { resourceFolder } from './harness.mjs';

const tools = ['select', 'comment', 'direct', 'hand', 'frame', 'text', 'rect', 'ellipse', 'pen', 'pencil', 'line', 'polygon', 'star', 'arrow'];

function asRead(file, prefix) {
  const text = fs.readFileSync(path.join(resourceFolder, file), 'utf8').split(prefix).join('');
  return JSON.parse(text.replace(/^[\s;]+|[\s;]+$/g, ''));
}

test('the editor layout is strict JSON with the groups the palette asks for', async () => {
  const read = asRead('editor-layout.js', 'export const editorLayout = ');
  const { editorLayout } = await import(pathToFileURL(path.join(resourceFolder, 'editor-layout.js')).href);
  assert.deepEqual(read, editorLayout);
  for (const key of ['tools', 'actions', 'inspectorSections', 'inspectorTabs']) assert.ok(Array.isArray(read[key]), key);
  const ids = read.tools.map((group) => group.id);
  assert.ok(ids.includes('shape') && ids.includes('path'));
  assert.equal(new Set(ids).size, ids.length);
  const placed = read.tools.flatMap((group) => group.variants);
  for (const tool of placed) assert.ok(tools.includes(tool), tool);
  assert.deepEqual([...placed].sort(), [...tools].sort(), 'every tool has exactly one place');
});

test('the inspector options are strict JSON of value and title pairs', async () => {
  const read = asRead('inspector-options.js', 'export const inspectorOptions = ');
  const { inspectorOptions } = await import(pathToFileURL(path.join(resourceFolder, 'inspector-options.js')).href);
  assert.deepEqual(read, inspectorOptions);
  for (const [key, entries] of Object.entries(read))
    for (const entry of entries) assert.ok(Array.isArray(entry) && entry.length >= 2 && typeof entry[1] === 'string', key);
});
