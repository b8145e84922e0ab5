// The production tools' change lists through the publication namespace, as the bridge
// calls it: the engine loaded whole, the document and options as plain values.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine, loadScripts } from './harness.mjs';

const engine = loadEngine();
const plain = (value) => JSON.parse(JSON.stringify(value));
const production = (document, options) =>
  plain(engine.context.BrevantPublication.production(plain(document), plain(options)));
const refusal = (document, options) => {
  try {
    production(document, options);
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
    else delete out[change.id][change.key];
  }
  return out;
}

const runs = (list) => JSON.stringify(list);
// One style name per UTF-16 unit ("" where no run covers it): the oracle the run shifting
// is checked against, independent of how runs are cut.
function unitStyles(text, runText) {
  const styles = new Array(text.length).fill('');
  for (const run of JSON.parse(runText ?? '[]'))
    for (let i = run.start; i < run.start + run.length && i < text.length; i++) styles[i] = run.style;
  return styles;
}
// Replaces every `find` in a per-unit style list: the replacement takes the style of the
// first unit it replaces.
function replacedStyles(text, styles, find, replacement) {
  const out = [];
  let i = 0;
  while (i < text.length) {
    if (text.startsWith(find, i)) {
      for (let k = 0; k < replacement.length; k++) out.push(styles[i]);
      i += find.length;
    } else out.push(styles[i++]);
  }
  return out;
}

const page = { kind: 'page', name: 'Page 1' };
const lockedPage = { kind: 'page', locked: true };
const storyDocument = () => ({
  p1: page,
  p2: lockedPage,
  frame: { kind: 'frame', page: 'p1', locked: true },
  outer: { kind: 'frame', page: 'p1', locked: 1 },
  inner: { kind: 'frame', page: 'p1', parentFrame: 'outer' },
  a: {
    kind: 'text',
    page: 'p1',
    text: 'cat and cat and catalogue',
    textRuns: runs([
      { start: 0, length: 5, style: 'bold' },
      { start: 5, length: 10, style: 'italic' },
    ]),
  },
  b: { kind: 'text', page: 'p1', text: 'one  two   three' },
  lockedStory: { kind: 'text', page: 'p1', locked: true, text: 'cat' },
  onLockedPage: { kind: 'text', page: 'p2', text: 'cat' },
  inFrame: { kind: 'text', page: 'p1', parentFrame: 'frame', text: 'cat' },
  deepInFrame: { kind: 'text', page: 'p1', parentFrame: 'inner', text: 'cat' },
  gone: { kind: 'text', page: 'p1', deleted: true, text: 'cat' },
  shape: { kind: 'rect', page: 'p1', text: 'cat' },
});

test('replace changes every unlocked story and shifts its runs', () => {
  const cases = [
    { name: 'several hits in one run', find: 'cat', replacement: 'dog', ids: ['a'] },
    { name: 'across a run edge', find: 't and c', replacement: 'X', ids: ['a'] },
    { name: 'longer replacement', find: 'and', replacement: 'as well as', ids: ['a'] },
    { name: 'empty replacement', find: 'cat', replacement: '', ids: ['a'] },
    { name: 'spaces only', find: '  ', replacement: '_', ids: ['b'] },
    { name: 'case-sensitive', find: 'CAT', replacement: 'dog', ids: [] },
    { name: 'whole text', find: 'cat and cat and catalogue', replacement: 'z', ids: ['a'] },
  ];
  for (const c of cases) {
    const document = storyDocument();
    const before = structuredClone(document);
    const changes = production(document, { action: 'replace', find: c.find, replacement: c.replacement });
    assert.deepEqual(document, before, `${c.name}: the table is unchanged`);
    assert.deepEqual([...new Set(changes.map((change) => change.id))].sort(), c.ids, c.name);
    const after = applied(document, changes);
    for (const id of Object.keys(document)) {
      const node = document[id];
      if (!c.ids.includes(id)) {
        assert.deepEqual(after[id], node, `${c.name}: ${id} untouched`);
        continue;
      }
      assert.equal(after[id].text, node.text.split(c.find).join(c.replacement), `${c.name}: ${id} text`);
      if (node.textRuns === undefined) continue;
      assert.deepEqual(
        unitStyles(after[id].text, after[id].textRuns),
        replacedStyles(node.text, unitStyles(node.text, node.textRuns), c.find, c.replacement),
        `${c.name}: ${id} runs`,
      );
    }
    // One change per changed key.
    const keys = changes.map((change) => `${change.id}/${change.key}`);
    assert.equal(new Set(keys).size, keys.length, c.name);
  }
});

test('replace answers no changes without a hit, and refuses an empty find', () => {
  assert.deepEqual(production(storyDocument(), { action: 'replace', find: 'zebra', replacement: 'x' }), []);
  assert.deepEqual(production(storyDocument(), { action: 'replace', find: 'cat', replacement: 'cat' }), []);
  assert.equal(refusal(storyDocument(), { action: 'replace', find: '', replacement: 'x' }), 'Enter the text to find.');
  assert.equal(refusal(storyDocument(), { action: 'replace', replacement: 'x' }), 'Enter the text to find.');
  // A replacement that would grow a story past what the engine can hold is refused whole.
  const long = { t: { kind: 'text', text: 'a'.repeat(20000) } };
  assert.equal(
    refusal(long, { action: 'replace', find: 'a', replacement: 'b'.repeat(600) }),
    'The replacement would make a story too long.',
  );
  assert.equal(production(long, { action: 'replace', find: 'a', replacement: 'b'.repeat(400) }).length, 1);
});

test('run shifting agrees with a per-unit oracle on generated texts', () => {
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const alphabet = ['a', 'b', ' ', 'ab', '\n', '\u00e9'];
  for (let round = 0; round < 300; round++) {
    let text = '';
    for (let i = 0, n = 1 + random(30); i < n; i++) text += alphabet[random(alphabet.length)];
    const list = [];
    for (let at = 0; at < text.length;) {
      const length = 1 + random(6);
      if (random(3)) list.push({ start: at, length: Math.min(length, text.length - at), style: `s${random(4)}` });
      at += length;
    }
    const find = ['a', 'ab', ' ', 'b a', '\n'][random(5)];
    const replacement = ['', 'x', 'xyz', 'a'][random(4)];
    const document = { t: { kind: 'text', text, textRuns: runs(list) } };
    const after = applied(document, production(document, { action: 'replace', find, replacement }));
    assert.equal(after.t.text, text.split(find).join(replacement));
    assert.deepEqual(
      unitStyles(after.t.text, after.t.textRuns),
      replacedStyles(text, unitStyles(text, runs(list)), find, replacement),
      JSON.stringify({ text, list, find, replacement }),
    );
    for (const run of JSON.parse(after.t.textRuns))
      assert.ok(run.length > 0 && run.start + run.length <= after.t.text.length);
  }
});

const story = (text, extra = {}) => ({
  p1: page,
  s: { kind: 'text', page: 'p1', text, ...extra },
  s2: { kind: 'text', page: 'p1', textFlowRoot: 's' },
});
const format = (document, options) =>
  production(document, {
    action: 'formatStory',
    id: 's',
    gridStep: 0,
    keepParagraph: false,
    avoidWidows: false,
    ...options,
  });

test('each list value twice in a row changes the story once', () => {
  const start = 'Apples\nPears\n\nPlums';
  const expected = {
    bullet: '\u2022 Apples\n\u2022 Pears\n\n\u2022 Plums',
    number: '1. Apples\n2. Pears\n\n3. Plums',
    none: start,
  };
  for (const from of [start, expected.bullet, expected.number]) {
    for (const list of ['bullet', 'number', 'none', '']) {
      const document = story(from);
      const once = applied(document, format(document, { list }));
      assert.equal(once.s.text, list === '' ? from : expected[list], `${JSON.stringify(from)} → ${list}`);
      assert.deepEqual(format(once, { list }), [], `${list} again changes nothing`);
    }
  }
});

test('a numbered story with one paragraph removed is renumbered', () => {
  const document = story('1. One\r\n3. Three\u20294. Four');
  const after = applied(document, format(document, { list: 'number' }));
  assert.equal(after.s.text, '1. One\r\n2. Three\u20293. Four');
});

test('markers shift the runs with them and take the paragraph style', () => {
  const text = 'Head\nBody text';
  const list = [
    { start: 0, length: 5, style: 'head' },
    { start: 5, length: 4, style: 'body' },
    { start: 10, length: 4, style: 'tail' },
  ];
  const document = story(text, { textRuns: runs(list) });
  const bullets = applied(document, format(document, { list: 'bullet' }));
  assert.equal(bullets.s.text, '\u2022 Head\n\u2022 Body text');
  assert.deepEqual(
    unitStyles(bullets.s.text, bullets.s.textRuns).join(','),
    [...Array(7).fill('head'), ...Array(6).fill('body'), '', ...Array(4).fill('tail')].join(','),
  );
  const removed = applied(bullets, format(bullets, { list: 'none' }));
  assert.equal(removed.s.text, text);
  assert.deepEqual(unitStyles(removed.s.text, removed.s.textRuns), unitStyles(text, runs(list)));
});

test('story settings are written to the root once and only when they differ', () => {
  const document = story('Text', { gridStep: 12, keepParagraph: 1 });
  assert.deepEqual(format(document, { gridStep: 12, keepParagraph: true, avoidWidows: false }), []);
  assert.deepEqual(
    production(document, {
      action: 'formatStory',
      id: 's2',
      gridStep: 0,
      keepParagraph: false,
      avoidWidows: true,
      list: '',
    }),
    [
      { id: 's', key: 'gridStep', value: 0 },
      { id: 's', key: 'keepParagraph', value: false },
      { id: 's', key: 'avoidWidows', value: true },
    ],
  );
});

test('formatStory refuses what it cannot format', () => {
  const document = {
    ...story('Text'),
    shape: { kind: 'rect' },
    gone: { kind: 'text', deleted: true, text: 'x' },
    locked: { kind: 'text', locked: true, text: 'x' },
    p2: lockedPage,
    onLocked: { kind: 'text', page: 'p2', text: 'x' },
  };
  const cases = [
    [{ id: 'missing' }, 'Select a text story first.'],
    [{ id: 'shape' }, 'Select a text story first.'],
    [{ id: 'gone' }, 'Select a text story first.'],
    [{ id: 42 }, 'Select a text story first.'],
    [{ id: 'locked' }, 'Unlock the story before formatting it.'],
    [{ id: 'onLocked' }, 'Unlock the story before formatting it.'],
    [{ gridStep: -1 }, 'The baseline spacing must be a number of 0 or more.'],
    [{ gridStep: '4' }, 'The baseline spacing must be a number of 0 or more.'],
    [{ gridStep: null }, 'The baseline spacing must be a number of 0 or more.'],
    [{ keepParagraph: 'yes' }, 'The paragraph settings could not be read.'],
    [{ list: 'roman' }, 'This list style is not available.'],
  ];
  for (const [options, sentence] of cases) {
    assert.equal(
      refusal(document, { action: 'formatStory', id: 's', gridStep: 0, list: 'bullet', ...options }),
      sentence,
      JSON.stringify(options),
    );
  }
});

test('an unknown or missing action is refused in one sentence', () => {
  for (const options of [{ action: 'levitate' }, {}, { action: 'toString' }, { action: '__proto__' }, null, 'replace'])
    assert.equal(
      refusal(storyDocument(), options),
      'This production action is not available.',
      JSON.stringify(options),
    );
  assert.equal(refusal([], { action: 'replace', find: 'a' }), 'The document could not be read.');
});

test('publication.js alone still traces, and refuses the production tools it cannot reach', () => {
  const alone = loadScripts([['publication.js', true]]);
  const bytes = new Uint8Array(8 * 8 * 4).fill(255);
  for (let i = 0; i < 16; i++) bytes.set([0, 0, 0, 255], (((i >> 2) + 2) * 8 + (i & 3) + 2) * 4);
  const traced = plain(alone.context.BrevantPublication.tracePixels(bytes, 8, 8, {}));
  assert.equal(traced.shapes.length, 1);
  for (const method of ['styles', 'styleChanges', 'pageChanges', 'production'])
    assert.throws(
      () => alone.context.BrevantPublication[method]({}, {}),
      (error) => error === 'These publication tools are not available here.',
    );
});
