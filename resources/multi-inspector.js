// multi-inspector.js: the properties a selection of layers shares, and the changes one
// edited value makes to each of them. Pure functions of their arguments; the document
// is only read.
//
// The document is a node table, or the shown document that multiShownDocument lays
// together from a table and the nodes a live preview changes, so that a caller passes a
// large table into the context once and only the preview's nodes with each call.
import { inspectorOptions } from './inspector-options.js';
import {
  effectDefaultOrder,
  effectNamed,
  effectPresent,
  effectParked,
  effectSettings,
  effectParkedText,
  effectInputRange,
} from './effects.js';

const multiFillKinds = ['rect', 'ellipse', 'path', 'text'];
const multiStrokeKinds = ['rect', 'ellipse', 'image', 'path'];
const multiRoundedKinds = ['rect', 'image'];
const multiColour = /^#[0-9A-Fa-f]{6}$/;

class MultiShownDocument {
  constructor(base, overlay) {
    this.base = base !== null && typeof base === 'object' ? base : {};
    this.overlay = overlay !== null && typeof overlay === 'object' ? overlay : {};
  }
}

// The table `base` with the nodes of `overlay` in place of its own.
export function multiShownDocument(base, overlay) {
  return new MultiShownDocument(base, overlay);
}

function multiNodeValue(node) {
  return node !== null && typeof node === 'object' && !Array.isArray(node) ? node : null;
}

function multiNode(document, id) {
  if (typeof id !== 'string' || document === null || typeof document !== 'object') return null;
  if (document instanceof MultiShownDocument) {
    if (Object.hasOwn(document.overlay, id)) return multiNodeValue(document.overlay[id]);
    return Object.hasOwn(document.base, id) ? multiNodeValue(document.base[id]) : null;
  }
  return Object.hasOwn(document, id) ? multiNodeValue(document[id]) : null;
}

function* multiIDs(document) {
  if (document instanceof MultiShownDocument) {
    for (const id of Object.keys(document.base)) yield id;
    for (const id of Object.keys(document.overlay)) if (!Object.hasOwn(document.base, id)) yield id;
  } else if (document !== null && typeof document === 'object') {
    yield* Object.keys(document);
  }
}

function multiFlag(node, key) {
  const value = node[key];
  return value === true || (typeof value === 'number' && value !== 0);
}

function multiNumber(node, key, fallback) {
  const value = node[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function multiText(node, key, fallback) {
  const value = node[key];
  return typeof value === 'string' ? value : fallback;
}

function multiContainer(node) {
  return multiFlag(node, 'isFrame') || multiFlag(node, 'isGroup');
}

function multiLayer(node) {
  return node !== null && !multiFlag(node, 'deleted') && node.kind !== 'page' && node.kind !== 'project';
}

// The live layers among the ids, each once, sorted by id so that "first" is stable.
function multiLayers(document, ids) {
  const out = [];
  const seen = new Set();
  for (const id of Array.isArray(ids) ? ids : []) {
    if (typeof id !== 'string' || seen.has(id)) continue;
    seen.add(id);
    const node = multiNode(document, id);
    if (multiLayer(node)) out.push([id, node]);
  }
  out.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return out;
}

function multiChildren(document) {
  const children = new Map();
  for (const id of multiIDs(document)) {
    const node = multiNode(document, id);
    if (!multiLayer(node)) continue;
    const parent = multiText(node, 'parentFrame', '');
    if (!parent) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(id);
  }
  return children;
}

// Every live layer below the frame, depth first; `skip` leaves a subtree out.
function multiDescendants(document, children, frame, skip, out, seen) {
  for (const id of children.get(frame) ?? []) {
    if (seen.has(id)) continue;
    seen.add(id);
    const node = multiNode(document, id);
    if (skip(node)) continue;
    out.push([id, node]);
    multiDescendants(document, children, id, skip, out, seen);
  }
}

function multiTextTargets(document, ids) {
  const out = [];
  const seen = new Set();
  let children = null;
  for (const [id, node] of multiLayers(document, ids)) {
    if (node.kind === 'text') {
      if (!seen.has(id)) out.push(id);
      seen.add(id);
    } else if (multiContainer(node)) {
      children ??= multiChildren(document);
      const found = [];
      multiDescendants(document, children, id, () => false, found, new Set());
      for (const [childID, child] of found)
        if (child.kind === 'text' && !seen.has(childID)) {
          seen.add(childID);
          out.push(childID);
        }
    }
  }
  return out;
}

// Whether a locked frame holds the layer, through its "parentFrame" chain; answers are
// kept in `known` so that a walk over many layers stays linear.
function multiInsideLocked(document, id, known) {
  const chain = [];
  let verdict = false;
  let current = multiText(multiNode(document, id) ?? {}, 'parentFrame', '');
  const visited = new Set([id]);
  while (current && !visited.has(current)) {
    if (known.has(current)) {
      verdict = known.get(current);
      break;
    }
    visited.add(current);
    chain.push(current);
    const parent = multiNode(document, current);
    if (parent === null) break;
    if (multiFlag(parent, 'locked')) {
      verdict = true;
      break;
    }
    current = multiText(parent, 'parentFrame', '');
  }
  // Every frame walked lies inside what its last one found (a locked frame holds the rest).
  for (const frame of chain) known.set(frame, verdict || multiFlag(multiNode(document, frame) ?? {}, 'locked'));
  return verdict;
}

function multiLeafTargets(document, ids) {
  const layers = multiLayers(document, ids);
  const out = [];
  const seen = new Set();
  const known = new Map();
  let children = null;
  for (const [id, node] of layers) {
    if (multiFlag(node, 'locked') || multiInsideLocked(document, id, known)) continue;
    if (!multiContainer(node)) {
      if (!seen.has(id)) out.push(id);
      seen.add(id);
      continue;
    }
    children ??= multiChildren(document);
    const found = [];
    multiDescendants(document, children, id, (child) => multiFlag(child, 'locked'), found, new Set());
    for (const [childID, child] of found)
      if (!multiContainer(child) && !seen.has(childID)) {
        seen.add(childID);
        out.push(childID);
      }
  }
  return out;
}

function multiHasGradient(node) {
  const type = multiText(node, 'gradientType', 'none');
  return type !== '' && type !== 'none';
}

export function multiTargets(document, ids, target) {
  try {
    if (target === 'gradient')
      return multiLayers(document, ids)
        .filter(([, node]) => multiFillKinds.includes(node.kind) && multiHasGradient(node))
        .map(([id]) => id);
    if (target === 'text') return multiTextTargets(document, ids);
    if (target === 'leaf') return multiLeafTargets(document, ids);
  } catch {
    // Any failure answers no targets.
  }
  return [];
}

// Field descriptions -------------------------------------------------------------------
// kinds: the node kinds the property belongs to (none: every layer); applies: a further
// condition; read: the stored value or undefined; fallback: shown when the first
// target has no value; write: the changes of one node for a stored value.

function multiStored(key) {
  return (node) => node[key];
}

function multiSet(key) {
  return (id, node, value) => [{ id, key, value }];
}

function multiOptionList(name) {
  const list = inspectorOptions[name];
  return Array.isArray(list) ? list : [];
}

function multiNumberField(key, title, extra = {}) {
  return { key, title, type: 'number', read: multiStored(key), write: multiSet(key), ...extra };
}

function multiStrokeOn(node) {
  return multiNumber(node, 'strokeWidth', 0) > 0;
}

function multiColourWrite(key, family) {
  return (id, node, value) => {
    const changes = [{ id, key, value }];
    if (family) {
      changes.push({ id, key: key + 'ColorSpace', value: 'RGB' });
      changes.push({ id, key: key + 'CMYK', value: '' });
    }
    return changes;
  };
}

function multiStrokeSwitch(id, node, on) {
  const width = multiNumber(node, 'strokeWidth', 0);
  if (on) {
    if (width > 0) return [];
    const previous = multiNumber(node, 'strokePreviousWidth', 0);
    return [{ id, key: 'strokeWidth', value: previous > 0 ? previous : 1 }];
  }
  if (!(width > 0)) return [];
  return [
    { id, key: 'strokePreviousWidth', value: width },
    { id, key: 'strokeWidth', value: 0 },
  ];
}

function multiSize(key, other) {
  return (id, node, value, options) => {
    const changes = [{ id, key, value }];
    const current = multiNumber(node, key, 0);
    if (options.constrain && current > 0) {
      const otherValue = multiNumber(node, other, 0);
      changes.push({ id, key: other, value: otherValue * (value / current) });
    }
    return changes;
  };
}

const multiDesignSections = [
  {
    title: 'Transform',
    fields: [
      multiNumberField('x', 'X'),
      multiNumberField('y', 'Y'),
      multiNumberField('width', 'Width', { min: 1, write: multiSize('width', 'height') }),
      multiNumberField('height', 'Height', { min: 1, write: multiSize('height', 'width') }),
      multiNumberField('rotation', 'Rotation', { min: -360, max: 360, fallback: 0 }),
    ],
  },
  {
    title: 'Appearance',
    fields: [
      multiNumberField('opacity', 'Opacity', { min: 0, max: 100, scale: 100, slider: [0, 100], fallback: 1 }),
      {
        key: 'blendMode',
        title: 'Blend mode',
        type: 'choice',
        options: () => multiOptionList('blendMode'),
        read: multiStored('blendMode'),
        fallback: 'normal',
        write: multiSet('blendMode'),
      },
    ],
  },
  {
    title: 'Fill',
    kinds: multiFillKinds,
    fields: [
      {
        key: 'fillEnabled',
        title: 'Fill',
        type: 'bool',
        read: (node) => (node.fillEnabled === undefined ? true : multiFlag(node, 'fillEnabled')),
        write: multiSet('fillEnabled'),
      },
      {
        key: 'gradientType',
        title: 'Type',
        type: 'choice',
        options: () => multiOptionList('fillType'),
        read: multiStored('gradientType'),
        fallback: 'none',
        write: multiSet('gradientType'),
      },
      {
        key: 'fill',
        title: 'Colour',
        type: 'color',
        read: multiStored('fill'),
        fallback: '#203B30',
        write: multiColourWrite('fill', true),
      },
    ],
  },
  {
    title: 'Gradient',
    kinds: multiFillKinds,
    applies: multiHasGradient,
    fields: [
      multiNumberField('gradientAngle', 'Angle', { min: -360, max: 360, fallback: 90 }),
      multiNumberField('gradientScale', 'Size', { min: 0.1, max: 20000, scale: 100, fallback: 1 }),
      {
        key: 'gradientStops',
        title: 'Colour stops',
        type: 'stops',
        hidden: true,
        read: multiStored('gradientStops'),
        write: multiSet('gradientStops'),
      },
    ],
  },
  {
    title: 'Stroke',
    kinds: multiStrokeKinds,
    fields: [
      { key: 'strokeEnabled', title: 'Stroke', type: 'bool', read: multiStrokeOn, write: multiStrokeSwitch },
      {
        key: 'stroke',
        title: 'Colour',
        type: 'color',
        read: multiStored('stroke'),
        fallback: '#203B30',
        write: multiColourWrite('stroke', false),
      },
      multiNumberField('strokeWidth', 'Width', { min: 0, max: 1000, slider: [0, 50], fallback: 0 }),
      {
        key: 'strokeStyle',
        title: 'Line style',
        type: 'choice',
        options: () => multiOptionList('strokeStyle'),
        read: multiStored('strokeStyle'),
        fallback: 'solid',
        write: multiSet('strokeStyle'),
      },
    ],
  },
  {
    title: 'Corners',
    kinds: multiRoundedKinds,
    applies: (node) => !multiFlag(node, 'isGroup'),
    fields: [multiNumberField('radius', 'Radius', { min: 0, max: 20000, slider: [0, 100], fallback: 0 })],
  },
  {
    title: 'Text',
    kinds: ['text'],
    fields: [
      { key: 'font', title: 'Font', type: 'font', read: multiStored('font'), write: multiSet('font') },
      multiNumberField('size', 'Size', { min: 1, max: 2000 }),
      {
        key: 'weight',
        title: 'Weight',
        type: 'choice',
        options: () => multiOptionList('fontWeights'),
        read: multiStored('weight'),
        fallback: 400,
        write: multiSet('weight'),
      },
    ],
  },
];

const multiShapeSections = [
  {
    title: 'Outline',
    kinds: ['path'],
    fields: [
      {
        key: 'fillRule',
        title: 'Fill rule',
        type: 'choice',
        options: () => [
          ['evenodd', 'Even–odd'],
          ['nonzero', 'Nonzero'],
        ],
        // As the renderer fills it: a brush stroke without a rule of its own is non-zero.
        read: (node) =>
          node.fillRule === undefined && typeof node.brushSamples === 'string' && node.brushSamples !== ''
            ? 'nonzero'
            : node.fillRule,
        fallback: 'evenodd',
        write: multiSet('fillRule'),
      },
    ],
  },
];

// Effects: one section per catalogue effect, its rows the effect's parameters. Values are
// the effect's working values (a switched-off effect's parked ones), and an edit of a
// switched-off effect rewrites its parked text, so it never makes the effect draw.
const multiPercentEffects = ['brightness', 'contrast', 'saturation', 'temperature', 'tint', 'sepia', 'vignette'];

function multiEffectWrite(effect, key) {
  return (id, node, value) => {
    if (!effectParked(effect, node)) return [{ id, key, value }];
    const values = effectSettings(effect, node);
    values[key] = value;
    return [{ id, key: 'effect_' + effect.id + '_saved', value: effectParkedText(values) }];
  };
}

function multiEffectRead(effect, key) {
  return (node) => effectSettings(effect, node)[key];
}

// A number row: the slider and typed ranges of the stored value shown times `scale`.
function multiEffectNumber(effect, key, title, unit, { slider = null, scale = 1 } = {}) {
  const field = {
    key,
    title,
    type: 'number',
    read: multiEffectRead(effect, key),
    write: multiEffectWrite(effect, key),
    fallback: effect.neutral[key],
    unit,
  };
  if (scale !== 1) field.scale = scale;
  if (slider) field.slider = [slider[0] * scale, slider[1] * scale];
  const [lower, upper] = effectInputRange(key, slider ?? [null, null]);
  if (lower !== null) field.min = lower * scale;
  if (upper !== null) field.max = upper * scale;
  return field;
}

function multiEffectFields(effect) {
  const range = (key) => effect.ranges[key];
  switch (effect.id) {
    case 'extrusion':
      return [
        multiEffectNumber(effect, 'extrudeDepth', 'Depth', 'px', { slider: [0, 200] }),
        multiEffectNumber(effect, 'extrudeAngle', 'Direction', '°', { slider: [0, 360] }),
        multiEffectNumber(effect, 'extrudeLight', 'Light', '°', { slider: [0, 360] }),
      ];
    case 'shadow':
      return [
        {
          key: 'shadowColor',
          title: 'Colour',
          type: 'color',
          read: multiEffectRead(effect, 'shadowColor'),
          fallback: '#000000',
          write: multiEffectWrite(effect, 'shadowColor'),
        },
        multiEffectNumber(effect, 'shadowOpacity', 'Opacity', '%', { slider: [0, 1], scale: 100 }),
        multiEffectNumber(effect, 'shadowRadius', 'Softness', 'px', { slider: [0, 40] }),
        multiEffectNumber(effect, 'shadowX', 'X', 'px'),
        multiEffectNumber(effect, 'shadowY', 'Y', 'px'),
      ];
    case 'mask':
      return [
        {
          key: 'maskType',
          title: 'Shape',
          type: 'choice',
          options: () => [
            ['ellipse', 'Ellipse'],
            ['rounded', 'Rounded rectangle'],
            ['linear', 'Gradient fade'],
            ['image', 'Image mask'],
          ],
          read: multiEffectRead(effect, 'maskType'),
          fallback: 'ellipse',
          write: multiEffectWrite(effect, 'maskType'),
        },
        {
          key: 'maskInverted',
          title: 'Invert mask',
          type: 'bool',
          read: multiEffectRead(effect, 'maskInverted'),
          write: multiEffectWrite(effect, 'maskInverted'),
        },
        multiEffectNumber(effect, 'maskAngle', 'Direction', '°'),
        multiEffectNumber(effect, 'maskInset', 'Inset', '%', { slider: [0, 45] }),
        multiEffectNumber(effect, 'maskShift', 'Shift edge', 'px', { slider: [-32, 32] }),
        multiEffectNumber(effect, 'maskFeather', 'Feather', 'px', { slider: [0, 40] }),
        multiEffectNumber(effect, 'maskContrast', 'Edge contrast', '×', { slider: [1, 8] }),
      ];
    default: {
      const percent = multiPercentEffects.includes(effect.id);
      const unit =
        effect.id === 'exposure' ? 'EV' : effect.id === 'blur' || effect.id === 'pixelate' ? 'px' : percent ? '%' : '';
      return [
        multiEffectNumber(effect, effect.id, effect.id === 'posterize' ? 'Levels' : effect.title, unit, {
          slider: range(effect.id),
          scale: percent ? 100 : 1,
        }),
      ];
    }
  }
}

const multiEffectSections = ['extrusion', ...effectDefaultOrder].map((id) => {
  const effect = effectNamed(id);
  return {
    title: effect.title,
    effect: effect.id,
    applies: (node) => effectPresent(effect, node),
    fields: multiEffectFields(effect),
  };
});

const multiModes = { design: multiDesignSections, shapes: multiShapeSections, effects: multiEffectSections };

// The layers a mode's sections and edits reach: effect edits reach the leaf layers of
// the selection (the members of selected groups, never locked ones), every other mode
// the selected layers.
function multiModeLayers(document, ids, mode) {
  if (mode !== 'effects') return multiLayers(document, ids);
  return multiLeafTargets(document, ids).map((id) => [id, multiNode(document, id)]);
}

function multiApplies(section, node) {
  if (section.kinds && !section.kinds.includes(node.kind)) return false;
  return !section.applies || section.applies(node);
}

function multiSame(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

function multiRecord(field, targets) {
  const record = { key: field.key, title: field.title, type: field.type, count: targets.length };
  const first = targets.length ? field.read(targets[0][1]) : undefined;
  if (first !== undefined) record.value = first;
  else if (field.fallback !== undefined) record.fallback = field.fallback;
  let mixed = false;
  for (let i = 1; i < targets.length && !mixed; ++i) {
    const value = field.read(targets[i][1]);
    mixed = !multiSame(value === undefined ? field.fallback : value, first === undefined ? field.fallback : first);
  }
  record.mixed = mixed;
  for (const name of ['min', 'max', 'scale', 'slider', 'param', 'unit'])
    if (field[name] !== undefined) record[name] = field[name];
  if (field.options) record.options = field.options();
  return record;
}

export function multiInspectorSections(document, ids, mode) {
  const sections = multiModes[mode];
  if (!sections) return [];
  const layers = multiModeLayers(document, ids, mode);
  if (!layers.length) return [];
  const out = [];
  for (const section of sections) {
    const targets = layers.filter(([, node]) => multiApplies(section, node));
    if (!targets.length) continue;
    const fields = section.fields.filter((field) => !field.hidden).map((field) => multiRecord(field, targets));
    const record = { title: section.title, fields };
    if (section.detail) record.detail = true;
    if (section.effect) record.effect = section.effect;
    out.push(record);
  }
  return out;
}

// Changes ------------------------------------------------------------------------------

function multiFailure(sentence) {
  throw sentence;
}

function multiFind(mode, key) {
  for (const section of multiModes[mode] ?? [])
    for (const field of section.fields) if (field.key === key) return [section, field];
  return multiFailure('The shared engine does not know this property.');
}

function multiStoredValue(field, value) {
  const unreadable = 'The value for this property could not be read.';
  switch (field.type) {
    case 'number': {
      let number =
        typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
      if (!Number.isFinite(number)) multiFailure(unreadable);
      if (field.param === 'sides' || field.param === 'points')
        number = Math.sign(number) * Math.round(Math.abs(number));
      // The range is the row's, in display units.
      number = Math.min(Math.max(number, field.min ?? -20000), field.max ?? 20000);
      return number / (field.scale ?? 1);
    }
    case 'choice': {
      const option = field.options().find((entry) => Array.isArray(entry) && String(entry[0]) === String(value));
      return option ? option[0] : multiFailure(unreadable);
    }
    case 'bool':
      return typeof value === 'boolean' ? value : multiFailure(unreadable);
    case 'color':
      return typeof value === 'string' && multiColour.test(value) ? value.toUpperCase() : multiFailure(unreadable);
    default:
      return typeof value === 'string' ? value : multiFailure(unreadable);
  }
}

export function multiPropertyChanges(document, ids, key, value, options) {
  const settings = {
    mode: 'design',
    constrain: false,
    ...(options !== null && typeof options === 'object' ? options : {}),
  };
  const [section, field] = multiFind(settings.mode, key);
  const stored = multiStoredValue(field, value);
  const changes = [];
  for (const [id, node] of multiModeLayers(document, ids, settings.mode)) {
    if (!multiApplies(section, node) || multiFlag(node, 'locked')) continue;
    for (const change of field.write(id, node, stored, settings))
      if (!multiSame(node[change.key], change.value)) changes.push(change);
  }
  return changes;
}
