// Bringing back a saved version's page or layer through the publication namespace, as the
// version history asks for it: the engine loaded whole, tables and options as plain values.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const plain = (value) => JSON.parse(JSON.stringify(value));
const restore = (document, source, id) =>
  plain(
    engine.context.BrevantPublication.production(plain(document), {
      action: 'restore',
      source: plain(source),
      libraryID: '',
      revision: '0f8fad5b-d9cb-469f-a165-70867728950e',
      id,
    }),
  );
const refusal = (document, source, id) => {
  try {
    restore(document, source, id);
  } catch (error) {
    return String(error);
  }
  return null;
};

// Applies a change list to a copy of the table, as the "transaction" command does.
function applied(document, changes) {
  const out = structuredClone(document);
  for (const change of changes) {
    out[change.id] ??= {};
    if ('value' in change) out[change.id][change.key] = change.value;
    else {
      delete out[change.id][change.key];
      if (Object.keys(out[change.id]).length === 0) delete out[change.id];
    }
  }
  return out;
}

const saved = () => ({
  p1: { kind: 'page', name: 'Cover', width: 600, height: 800, fill: '#FFFFFF', order: 0 },
  p2: { kind: 'page', name: 'Back', width: 600, height: 800, order: 1 },
  title: { kind: 'text', page: 'p1', text: 'Spring', x: 10, y: 20, runs: [{ start: 0, style: 'h1' }] },
  photo: { kind: 'image', page: 'p1', src: 'assets/forest.jpg', x: 0, y: 0 },
  gone: { kind: 'rect', page: 'p1', deleted: true, fill: '#000000' },
  back: { kind: 'rect', page: 'p2', fill: '#FF0000' },
});

const edited = () => ({
  p1: { kind: 'page', name: 'Cover (new)', width: 600, height: 800, fill: '#FFFFFF', order: 0, bleed: 9 },
  p2: { kind: 'page', name: 'Back', width: 600, height: 800, order: 1 },
  title: { kind: 'text', page: 'p1', text: 'Summer', x: 10, y: 20, runs: [{ style: 'h1', start: 0 }], note: 'x' },
  photo: { kind: 'image', page: 'p1', src: 'assets/forest.jpg', x: 0, y: 0, deleted: true },
  newer: { kind: 'ellipse', page: 'p1', fill: '#00FF00' },
  back: { kind: 'rect', page: 'p2', fill: '#0000FF' },
});

test('a page comes back with its saved layers; newer layers and extra keys stay', () => {
  const document = edited();
  const changes = restore(document, saved(), 'p1');
  const out = applied(document, changes);
  assert.equal(out.p1.name, 'Cover');
  assert.equal(out.p1.bleed, 9, 'a key only the current page holds is kept');
  assert.equal(out.title.text, 'Spring');
  assert.equal(out.title.note, 'x', 'a key only the current layer holds is kept');
  assert.equal(out.photo.deleted, undefined, 'a deleted layer is brought back');
  assert.deepEqual(out.newer, document.newer, 'a newer layer is kept');
  assert.equal(out.back.fill, '#0000FF', 'another page is not touched');
  assert.equal(out.gone, undefined, 'a layer deleted in the saved version is not recreated');
  // The same run list in another key order is no change.
  assert.ok(!changes.some((change) => change.id === 'title' && change.key === 'runs'));
  // Everything the saved page and its live layers hold is now in the document.
  for (const id of ['p1', 'title', 'photo'])
    for (const [key, value] of Object.entries(saved()[id])) assert.deepEqual(out[id][key], value, `${id}.${key}`);
  // Restoring again changes nothing.
  assert.deepEqual(restore(out, saved(), 'p1'), []);
});

test('a page removed since, and a layer removed whole, are recreated under their ids', () => {
  const document = edited();
  delete document.title;
  document.p1.deleted = true;
  const out = applied(document, restore(document, saved(), 'p1'));
  assert.equal(out.p1.deleted, undefined);
  assert.deepEqual(out.title, saved().title);
});

test('one layer alone', () => {
  const document = edited();
  const changes = restore(document, saved(), 'title');
  assert.deepEqual(changes, [{ id: 'title', key: 'text', value: 'Spring' }]);
  const out = applied(document, restore(document, saved(), 'photo'));
  assert.equal(out.photo.deleted, undefined);
  assert.equal(out.p1.name, 'Cover (new)', 'the page is not touched by a layer restore');
});

test('refusals', () => {
  const pageGone = edited();
  pageGone.p1.deleted = true;
  const pageRemoved = edited();
  delete pageRemoved.p1;
  const cases = [
    [pageGone, saved(), 'title', 'Restore its page first: it was removed after this version.'],
    [pageRemoved, saved(), 'photo', 'Restore its page first: it was removed after this version.'],
    [edited(), saved(), 'gone', 'This part of the saved version cannot be found.'],
    [edited(), saved(), 'missing', 'This part of the saved version cannot be found.'],
    [edited(), saved(), '', 'This part of the saved version cannot be found.'],
    [edited(), 'not a table', 'p1', 'The saved version could not be read.'],
    [edited(), [], 'p1', 'The saved version could not be read.'],
  ];
  for (const [document, source, id, expected] of cases) assert.equal(refusal(document, source, id), expected, id);
});

test('unchanged values give no changes', () => {
  assert.deepEqual(restore(saved(), saved(), 'p1'), []);
  assert.deepEqual(restore(saved(), saved(), 'title'), []);
  assert.deepEqual(restore(edited(), saved(), 'back').length, 1);
});
