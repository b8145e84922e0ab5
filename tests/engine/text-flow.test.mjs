// Linking and splitting stories of text frames: whatever the chains looked like before,
// the touched stories come out healthy, their text is what it was, and the runs still
// cover the same characters.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, engineModules } from './harness.mjs';

const engine = loadScripts(engineModules);
const { linkTextFrames, splitTextStory } = engine.context;

const text = (fields = {}) => ({ kind: 'text', page: 'p', ...fields });
const runs = (...list) => JSON.stringify(list.map(([start, length, style]) => ({ length, start, style })));

function applied(doc, changes) {
  const result = structuredClone(doc);
  for (const change of changes) {
    assert.equal(typeof change.id, 'string');
    assert.equal(typeof change.key, 'string');
    if (Object.prototype.hasOwnProperty.call(change, 'value')) result[change.id] = { ...result[change.id], [change.key]: change.value };
    else if (result[change.id]) delete result[change.id][change.key];
  }
  return result;
}

// The characters each styled run covers, in order: what a user sees styled.
function styledPieces(node) {
  const value = node.text ?? '';
  const list = node.textRuns ? JSON.parse(node.textRuns) : [];
  for (const run of list) {
    assert.ok(run.start >= 0 && run.length > 0 && run.start + run.length <= value.length, `run ${JSON.stringify(run)} leaves "${value}"`);
  }
  return list.map((run) => [value.slice(run.start, run.start + run.length), JSON.stringify(run.style)]);
}

// Checks one story: link keys of a healthy chain, its text and styled pieces on the
// first frame, nothing of either on the others.
function assertStory(doc, chain, expectedText, expectedPieces) {
  chain.forEach((id, index) => {
    const node = doc[id];
    assert.equal(node.textFlowRoot ?? '', index === 0 ? '' : chain[0], `textFlowRoot of ${id}`);
    assert.equal(node.textNext ?? '', chain[index + 1] ?? '', `textNext of ${id}`);
    if (index > 0) {
      assert.equal(node.text, undefined, `text left on ${id}`);
      assert.equal(node.textRuns, undefined, `runs left on ${id}`);
    }
  });
  assert.equal(doc[chain[0]].text ?? '', expectedText);
  assert.deepEqual(styledPieces(doc[chain[0]]), expectedPieces);
}

const bold = { weight: 700 };
const italic = { italic: true };
const b = JSON.stringify(bold);
const i = JSON.stringify(italic);

// Three stories: A1→A2→A3, B1→B2, C; plus a shape.
const stories = () => ({
  A1: text({ text: 'Alpha ', textRuns: runs([0, 5, bold]), textNext: 'A2' }),
  A2: text({ textFlowRoot: 'A1', textNext: 'A3' }),
  A3: text({ textFlowRoot: 'A1' }),
  B1: text({ text: 'Beta ', textRuns: runs([1, 3, italic]), textNext: 'B2' }),
  B2: text({ textFlowRoot: 'B1' }),
  C: text({ text: 'Gamma' }),
  S: { kind: 'rectangle', page: 'p' },
});

test('linking continues the whole candidate story after the last frame of the selected story', () => {
  const cases = [
    ['single frames', { A: text({ text: 'Hi ', textRuns: runs([0, 2, bold]) }), B: text({ text: 'there', textRuns: runs([0, 5, italic]) }) },
      ['A', 'B'], ['A', 'B'], 'Hi there', [['Hi', b], ['there', i]]],
    ['selected frame in the middle', stories(), ['A2', 'C'], ['A1', 'A2', 'A3', 'C'], 'Alpha Gamma', [['Alpha', b]]],
    ['candidate in the middle of its story', stories(), ['C', 'B2'], ['C', 'B1', 'B2'], 'GammaBeta ', [['eta', i]]],
    ['two stories of several frames', stories(), ['A3', 'B1'], ['A1', 'A2', 'A3', 'B1', 'B2'], 'Alpha Beta ', [['Alpha', b], ['eta', i]]],
    ['a loop of next links', { ...stories(), A3: text({ textFlowRoot: 'A1', textNext: 'A1' }) },
      ['A1', 'C'], ['A1', 'A2', 'A3', 'C'], 'Alpha Gamma', [['Alpha', b]]],
    ['a root naming a missing node', { X: text({ text: 'x', textFlowRoot: 'gone' }), C: text({ text: 'Gamma' }) },
      ['X', 'C'], ['X', 'C'], 'xGamma', []],
    ['a loop of roots', { X: text({ text: 'x', textFlowRoot: 'Y', textNext: 'Y' }), Y: text({ text: 'y', textFlowRoot: 'X' }) },
      ['X', 'Y'], ['X', 'Y'], 'xy', []],
    ['a candidate its own story does not reach', { A: text({ text: 'a' }), X: text({ text: 'x', textFlowRoot: 'Y' }),
      Y: text({ text: 'y', textFlowRoot: 'Z' }), Z: text({ textFlowRoot: 'Y' }) },
      ['A', 'X'], ['A', 'X'], 'ax', []],
    ['text with a surrogate pair before the runs', { A: text({ text: 'a😀' }), B: text({ text: 'bc', textRuns: runs([1, 1, bold]) }) },
      ['A', 'B'], ['A', 'B'], 'a😀bc', [['c', b]]],
  ];
  for (const [name, doc, ids, chain, expectedText, pieces] of cases) {
    const after = applied(doc, linkTextFrames(doc, ids));
    assertStory(after, chain, expectedText, pieces);
  }
});

test('linking a third story onto a linked one keeps all three texts in order', () => {
  let doc = stories();
  doc = applied(doc, linkTextFrames(doc, ['A1', 'B2']));
  doc = applied(doc, linkTextFrames(doc, ['B1', 'C']));
  assertStory(doc, ['A1', 'A2', 'A3', 'B1', 'B2', 'C'], 'Alpha Beta Gamma', [['Alpha', b], ['eta', i]]);
});

function refusal(run) {
  try {
    run();
  } catch (error) {
    return error;
  }
  return null;
}

test('linking refuses frames of one story, missing, deleted and non-text nodes with a sentence', () => {
  const doc = { ...stories(), D: text({ deleted: true }) };
  const cases = [
    [['A1', 'A3'], 'These frames are already in the same story.'],
    [['A3', 'A2'], 'These frames are already in the same story.'],
    [['A1', 'gone'], 'The text frame no longer exists.'],
    [['D', 'A1'], 'The text frame no longer exists.'],
    [['A1', 'S'], 'Only text frames can be linked.'],
    [['A1'], 'Choose a text frame and the frame its text continues into.'],
  ];
  for (const [ids, sentence] of cases) assert.equal(refusal(() => linkTextFrames(doc, ids)), sentence, ids.join());
});

test('splitting gives the frame a story of its own from the offset, runs clipped and shifted', () => {
  const story = (value, list) => ({
    A1: text({ text: value, textRuns: list, textNext: 'A2' }),
    A2: text({ textFlowRoot: 'A1', textNext: 'A3' }),
    A3: text({ textFlowRoot: 'A1' }),
  });
  const cases = [
    ['a run crossing the split', story('abcdef', runs([1, 4, bold])), 'A2', 3,
      [['A1'], 'abc', [['bc', b]]], [['A2', 'A3'], 'def', [['de', b]]]],
    ['before the last frame', story('abcdef', runs([4, 2, italic])), 'A3', 4,
      [['A1', 'A2'], 'abcd', []], [['A3'], 'ef', [['ef', i]]]],
    ['an offset inside a surrogate pair', story('ab😀cd', runs([2, 2, bold])), 'A2', 3,
      [['A1'], 'ab', []], [['A2', 'A3'], '😀cd', [['😀', b]]]],
    ['stale text on a continuation', { ...story('abcdef', '[]'), A3: text({ textFlowRoot: 'A1', text: 'old', textRuns: runs([0, 3, bold]) }) },
      'A2', 2, [['A1'], 'ab', []], [['A2', 'A3'], 'cdef', []]],
    ['an offset past the end', story('abc', '[]'), 'A2', 99, [['A1'], 'abc', []], [['A2', 'A3'], '', []]],
  ];
  for (const [name, doc, id, offset, [first, firstText, firstPieces], [second, secondText, secondPieces]] of cases) {
    const after = applied(doc, splitTextStory(doc, id, offset));
    assert.equal(firstText + secondText, doc.A1.text, name);
    assertStory(after, first, firstText, firstPieces);
    assertStory(after, second, secondText, secondPieces);
    assert.equal(after[first[0]].textLayout, 'paragraph', `${name}: the first half still lays out paragraphs`);
    assert.equal(after[second[0]].textLayout, 'paragraph', `${name}: so does the frame split off`);
  }
});

test('the frame split off keeps the look it showed, its own stale typography dropped', () => {
  const features = { liga: false };
  const doc = {
    A1: text({ text: 'abcdef', textNext: 'A2', font: 'Manrope', size: 30, fill: '#AA0000', fontFeatures: features }),
    A2: text({ textFlowRoot: 'A1', font: 'DM Sans', size: 9, italic: true, fontFeatures: { liga: false } }),
  };
  const changes = splitTextStory(doc, 'A2', 3);
  const after = applied(doc, changes);
  for (const key of ['font', 'size', 'fill']) assert.equal(after.A2[key], doc.A1[key], key);
  assert.deepEqual(after.A2.fontFeatures, features);
  assert.equal(after.A2.italic, undefined, 'a key the story did not set is not kept from the stale frame');
  assert.equal(changes.filter((change) => change.id === 'A2' && change.key === 'fontFeatures').length, 0,
    'an equal value is not written again');
  assert.equal(after.A1.font, 'Manrope', 'the first half keeps its own look');
});

test('splitting refuses a first frame, a frame in no story and a missing or non-text node', () => {
  const doc = stories();
  const cases = [
    ['A1', 'This text frame already starts its story.'],
    ['C', 'This text frame is not linked to another frame.'],
    ['gone', 'The text frame no longer exists.'],
    ['S', 'Only text frames can be split.'],
  ];
  for (const [id, sentence] of cases) assert.equal(refusal(() => splitTextStory(doc, id, 0)), sentence, id);
});
