// text-flow.js: the commands that make and break stories of linked text frames.
// A story's text and runs live on its first frame; every later frame names that first
// frame in "textFlowRoot", and "textNext" leads from each frame to the next.
import { safeTextRange } from './unicode-text.js';

const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
const flowText = (node, key) => (node && typeof node[key] === 'string' ? node[key] : '');

function flowNode(doc, id) {
  if (typeof id !== 'string' || !doc || typeof doc !== 'object') return undefined;
  const node = own(doc, id) ? doc[id] : undefined;
  return node && typeof node === 'object' && !Array.isArray(node) ? node : undefined;
}

function liveTextFrame(doc, id) {
  const node = flowNode(doc, id);
  return node !== undefined && node.kind === 'text' && node.deleted !== true;
}

// The first frame of the story holding `id`; stops at missing roots and loops of roots.
function flowRoot(doc, id) {
  const visited = new Set();
  for (;;) {
    const node = flowNode(doc, id);
    if (node === undefined) return id;
    const root = flowText(node, 'textFlowRoot');
    if (root === '' || !liveTextFrame(doc, root) || visited.has(id)) return id;
    visited.add(id);
    id = root;
  }
}

// The story's frames in chain order from its first frame; a loop or a link into
// another story ends the walk.
function flowFrames(doc, id) {
  const start = flowRoot(doc, id);
  const frames = [];
  const visited = new Set();
  let current = start;
  while (liveTextFrame(doc, current) && !visited.has(current)) {
    visited.add(current);
    frames.push(current);
    const next = flowText(doc[current], 'textNext');
    if (next === '' || flowRoot(doc, next) !== start) break;
    current = next;
  }
  return frames;
}

// Runs as stored: JSON text of an array of objects, anything else none.
function storedRuns(node) {
  try {
    const runs = JSON.parse(flowText(node, 'textRuns'));
    return Array.isArray(runs) && runs.every((run) => run && typeof run === 'object' && !Array.isArray(run))
      ? runs
      : [];
  } catch {
    return [];
  }
}

// Runs cut to [from, to) of the old text and moved to start at `shift`; runs left
// empty go.
function movedRuns(runs, from, to, shift) {
  const result = [];
  for (const run of runs) {
    if (typeof run.start !== 'number' || typeof run.length !== 'number') continue;
    const start = Math.max(Math.trunc(run.start), from);
    const end = Math.min(Math.trunc(run.start) + Math.trunc(run.length), to);
    if (!(end > start)) continue;
    result.push({ ...run, start: start - from + shift, length: end - start });
  }
  return result;
}

function sortedJSON(value) {
  if (Array.isArray(value)) return `[${value.map(sortedJSON).join(',')}]`;
  if (value && typeof value === 'object') {
    return `{${Object.keys(value)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${sortedJSON(value[key])}`)
      .join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

// Collects changes, leaving out those that would change nothing.
function changeList(doc) {
  const changes = [];
  return {
    changes,
    set(id, key, value) {
      const node = flowNode(doc, id);
      if (!node || !own(node, key) || node[key] !== value) changes.push({ id, key, value });
    },
    remove(id, key) {
      const node = flowNode(doc, id);
      if (node && own(node, key)) changes.push({ id, key });
    },
  };
}

// Link keys of one healthy chain: the first frame names no root, every later frame
// names it directly, and each frame but the last names the next. The story's text and
// runs live on the first frame alone.
function chainLinks(list, frames) {
  frames.forEach((id, index) => {
    if (index === 0) {
      list.remove(id, 'textFlowRoot');
    } else {
      list.set(id, 'textFlowRoot', frames[0]);
      list.remove(id, 'text');
      list.remove(id, 'textRuns');
    }
    if (index + 1 < frames.length) list.set(id, 'textNext', frames[index + 1]);
    else list.remove(id, 'textNext');
  });
}

function frameRefusal(doc, id, verb) {
  if (flowNode(doc, id) === undefined || doc[id].deleted === true) return 'The text frame no longer exists.';
  if (!liveTextFrame(doc, id)) return `Only text frames can be ${verb}.`;
  return '';
}

// Continues the candidate's whole story after the last frame of the selected frame's story.
export function linkTextFrames(doc, ids) {
  if (!Array.isArray(ids) || ids.length < 2) throw 'Choose a text frame and the frame its text continues into.';
  const [selected, candidate] = ids;
  const refusal = frameRefusal(doc, selected, 'linked') || frameRefusal(doc, candidate, 'linked');
  if (refusal) throw refusal;
  // A frame its story's walk does not reach (a broken chain) counts as a story of its own.
  const storyOf = (id) => {
    const frames = flowFrames(doc, id);
    return frames.includes(id) ? frames : [id];
  };
  const first = storyOf(selected);
  const second = storyOf(candidate);
  if (first[0] === second[0]) throw 'These frames are already in the same story.';
  const root = first[0];
  const rootNode = doc[root];
  const other = doc[second[0]];
  const list = changeList(doc);
  const text = flowText(rootNode, 'text');
  const added = flowText(other, 'text');
  if (added !== '') list.set(root, 'text', text + added);
  const addedRuns = movedRuns(storedRuns(other), 0, added.length, text.length);
  if (addedRuns.length) list.set(root, 'textRuns', sortedJSON(storedRuns(rootNode).concat(addedRuns)));
  chainLinks(list, first.concat(second));
  return list.changes;
}

// Splits the story before frame `id` at UTF-16 `offset`: the frame starts a story of its
// own with the text from there on, the frames before keep the text before it.
// The typography a later frame shows is its first frame's, whatever the frame stores
// itself (the text engine's typography keys, less the story's text and layout).
const storyLookKeys = [
  'portableType',
  'gridStep',
  'keepParagraph',
  'avoidWidows',
  'font',
  'fontFace',
  'size',
  'weight',
  'italic',
  'underline',
  'strikethrough',
  'spacing',
  'leading',
  'align',
  'paragraphSpacing',
  'paragraphSpaceBefore',
  'paragraphIndentLeft',
  'paragraphIndentRight',
  'textLanguage',
  'textDirection',
  'discretionaryLigatures',
  'contextualAlternates',
  'kerning',
  'firstLineIndent',
  'hyphenation',
  'ligatures',
  'smallCaps',
  'numberStyle',
  'numberSpacing',
  'fractions',
  'baselineShift',
  'fontFeatures',
  'fill',
];

export function splitTextStory(doc, id, offset) {
  const refusal = frameRefusal(doc, id, 'split');
  if (refusal) throw refusal;
  const frames = flowFrames(doc, id);
  const index = frames.indexOf(id);
  if (index < 0 || frames.length < 2) throw 'This text frame is not linked to another frame.';
  if (index === 0) throw 'This text frame already starts its story.';
  const root = frames[0];
  const rootNode = doc[root];
  const text = flowText(rootNode, 'text');
  const at = safeTextRange(text, offset).start;
  const runs = storedRuns(rootNode);
  const list = changeList(doc);
  if (own(rootNode, 'text')) list.set(root, 'text', text.slice(0, at));
  if (at < text.length) list.set(id, 'text', text.slice(at));
  else list.remove(id, 'text');
  if (flowText(rootNode, 'textRuns') !== '') list.set(root, 'textRuns', sortedJSON(movedRuns(runs, 0, at, 0)));
  const tail = movedRuns(runs, at, text.length, 0);
  if (tail.length) list.set(id, 'textRuns', sortedJSON(tail));
  else list.remove(id, 'textRuns');
  // Every frame of a linked story lays its text out as paragraphs; both halves keep
  // doing so, even when one is left a single frame.
  list.set(root, 'textLayout', 'paragraph');
  list.set(id, 'textLayout', 'paragraph');
  // The frame split off starts a story of its own and keeps the look it showed.
  const frameNode = doc[id];
  for (const key of storyLookKeys) {
    if (!own(rootNode, key)) list.remove(id, key);
    else if (!own(frameNode, key) || JSON.stringify(frameNode[key]) !== JSON.stringify(rootNode[key])) {
      list.set(id, key, rootNode[key]);
    }
  }
  chainLinks(list, frames.slice(0, index));
  chainLinks(list, frames.slice(index));
  return list.changes;
}
