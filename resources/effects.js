// effects.js: the layer effect catalogue as the engine reads it. A copy of the
// application's catalogue (ids, titles, keys, neutral and initial values, ranges, the
// parked-value text, the default stacking order); one fixture of test vectors is run
// against both so the copies cannot drift. Every name starts with "effect" because the
// modules share one global scope.

function effectNumber(key, neutral, initial, lower, upper) {
  return { key, neutral, initial, range: [lower, upper] };
}

function effectOther(key, neutral, initial) {
  return { key, neutral, initial };
}

function effectEntry(id, title, category, parameters) {
  const neutral = {};
  const initial = {};
  const ranges = {};
  for (const p of parameters) {
    neutral[p.key] = p.neutral;
    initial[p.key] = p.initial;
    if (p.range) ranges[p.key] = p.range;
  }
  return { id, title, category, neutral, initial, ranges };
}

export const effectCatalogue = [
  effectEntry('extrusion', '3D Extrusion', 'Layer', [
    effectNumber('extrudeDepth', 32, 32, 0, 200),
    effectNumber('extrudeAngle', 45, 45, 0, 360),
    effectNumber('extrudeLight', 345, 345, 0, 360),
  ]),
  effectEntry('exposure', 'Exposure', 'Light', [effectNumber('exposure', 0, 0.5, -4, 4)]),
  effectEntry('brightness', 'Brightness', 'Light', [effectNumber('brightness', 0, 0.1, -1, 1)]),
  effectEntry('contrast', 'Contrast', 'Light', [effectNumber('contrast', 1, 1.2, 0, 3)]),
  effectEntry('saturation', 'Saturation', 'Colour', [effectNumber('saturation', 1, 1.2, 0, 2)]),
  effectEntry('temperature', 'Warmth', 'Colour', [effectNumber('temperature', 0, 0.2, -1, 1)]),
  effectEntry('tint', 'Tint', 'Colour', [effectNumber('tint', 0, 0.2, -1, 1)]),
  effectEntry('blur', 'Blur', 'Stylise', [effectNumber('blur', 0, 4, 0, 40)]),
  effectEntry('pixelate', 'Pixelation', 'Stylise', [effectNumber('pixelate', 0, 12, 0, 100)]),
  effectEntry('sepia', 'Sepia', 'Stylise', [effectNumber('sepia', 0, 0.5, 0, 1)]),
  effectEntry('posterize', 'Posterise', 'Stylise', [effectNumber('posterize', 0, 6, 0, 32)]),
  effectEntry('vignette', 'Vignette', 'Stylise', [effectNumber('vignette', 0, 0.5, 0, 2)]),
  effectEntry('shadow', 'Drop Shadow', 'Layer', [
    effectNumber('shadowOpacity', 0, 0.25, 0, 1),
    effectOther('shadowColor', '#000000', '#000000'),
    effectNumber('shadowRadius', 0, 8, 0, 40),
    effectNumber('shadowX', 0, 0, -100, 100),
    effectNumber('shadowY', 8, 8, -100, 100),
  ]),
  effectEntry('mask', 'Layer Mask', 'Layer', [
    effectOther('maskType', 'none', 'ellipse'),
    effectOther('maskEnabled', true, true),
    effectOther('maskInverted', false, false),
    effectNumber('maskAngle', 90, 90, -360, 360),
    effectNumber('maskInset', 0, 0, 0, 45),
    effectNumber('maskShift', 0, 0, -128, 128),
    effectNumber('maskContrast', 1, 1, 1, 8),
    effectNumber('maskFeather', 0, 0, 0, 40),
    effectOther('maskSrc', '', ''),
  ]),
];

export const effectDefaultOrder = [
  'exposure',
  'saturation',
  'contrast',
  'brightness',
  'temperature',
  'tint',
  'vignette',
  'blur',
  'pixelate',
  'sepia',
  'posterize',
  'mask',
  'shadow',
];

export function effectNamed(id) {
  return effectCatalogue.find((effect) => effect.id === id) ?? null;
}

// A key holding null counts as missing.
function effectValue(node, key) {
  const value = node[key];
  return value === null ? undefined : value;
}

function effectFlag(node, key) {
  const value = node[key];
  return value === true || (typeof value === 'number' && value !== 0);
}

function effectText(node, key) {
  const value = node[key];
  return typeof value === 'string' ? value : '';
}

// true or false, or a number equal to 1 or 0; undefined for anything else.
function effectBoolean(value) {
  if (typeof value === 'boolean') return value;
  if (value === 1) return true;
  if (value === 0) return false;
  return undefined;
}

function effectSame(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return a === b;
  return JSON.stringify(a) === JSON.stringify(b);
}

function effectPresentKey(effect) {
  return 'effect_' + effect.id + '_present';
}

function effectSavedKey(effect) {
  return 'effect_' + effect.id + '_saved';
}

function effectPrimaryKey(effect) {
  if (effect.id === 'extrusion') return '';
  if (effect.id === 'shadow') return 'shadowOpacity';
  if (effect.id === 'mask') return 'maskType';
  return effect.id;
}

export function effectIsAdjustment(effect) {
  return effect.category !== 'Layer';
}

function effectExtrusionSupported(node) {
  const kind = effectText(node, 'kind');
  const shape = kind === 'rect' || kind === 'ellipse' || (kind === 'path' && effectText(node, 'path').includes('Z'));
  if (!shape) return false;
  for (const key of ['isFrame', 'isGroup', 'isMask', 'isPageBackground', 'brushProcedural'])
    if (effectFlag(node, key)) return false;
  return true;
}

export function effectAccepts(effect, node) {
  if (effect.id === 'extrusion') return effectExtrusionSupported(node);
  if (effect.id === 'shadow') return effectText(node, 'kind') !== 'adjustment';
  return true;
}

export function effectPresent(effect, node) {
  if (effect.id === 'extrusion')
    return (
      effectAccepts(effect, node) && (effectFlag(node, 'extrudeEnabled') || effectFlag(node, effectPresentKey(effect)))
    );
  if (effectFlag(node, effectPresentKey(effect))) return true;
  if (effectText(node, effectSavedKey(effect)) !== '') return true;
  const key = effectPrimaryKey(effect);
  const value = effectValue(node, key);
  if (value === undefined) return false;
  return !effectSame(value, effect.neutral[key]);
}

export function effectEnabled(effect, node) {
  if (effect.id === 'extrusion') return effectFlag(node, 'extrudeEnabled');
  if (effectText(node, effectSavedKey(effect)) !== '') return false;
  if (effect.id === 'mask') return effectBoolean(effectValue(node, 'maskEnabled')) ?? true;
  return true;
}

// Whether the effect's values are parked in its saved text rather than its live keys.
export function effectParked(effect, node) {
  return effect.id !== 'extrusion' && effectText(node, effectSavedKey(effect)) !== '';
}

export function effectSettings(effect, node) {
  const out = { ...effect.neutral };
  for (const key of Object.keys(out)) {
    const value = effectValue(node, key);
    if (value !== undefined) out[key] = value;
  }
  const saved = effectText(node, effectSavedKey(effect));
  if (saved !== '') {
    let parked = null;
    try {
      parked = JSON.parse(saved);
    } catch {
      parked = null;
    }
    if (parked !== null && typeof parked === 'object' && !Array.isArray(parked))
      for (const key of Object.keys(parked)) if (Object.hasOwn(out, key)) out[key] = parked[key];
  }
  return out;
}

// The compact JSON text of an object with its keys sorted, as the application writes it.
export function effectParkedText(values) {
  const sorted = {};
  for (const key of Object.keys(values).sort()) sorted[key] = values[key];
  return JSON.stringify(sorted);
}

export function effectApplying(effect, values, enabled) {
  if (effect.id === 'extrusion') return { ...values, [effectPresentKey(effect)]: true, extrudeEnabled: enabled };
  if (enabled) return { ...values, [effectPresentKey(effect)]: true, [effectSavedKey(effect)]: '' };
  return { ...effect.neutral, [effectPresentKey(effect)]: true, [effectSavedKey(effect)]: effectParkedText(values) };
}

export function effectRemoval(effect) {
  const out = { ...effect.neutral, [effectPresentKey(effect)]: false };
  if (effect.id === 'extrusion') out.extrudeEnabled = false;
  else out[effectSavedKey(effect)] = '';
  return out;
}

// The effects present on the layer, the extrusion left out, in stacking order.
export function effectOrdered(node) {
  let ids = null;
  const order = effectText(node, 'effectOrder');
  if (order !== '') {
    try {
      const parsed = JSON.parse(order);
      if (Array.isArray(parsed) && parsed.every((id) => typeof id === 'string')) ids = parsed;
    } catch {
      ids = null;
    }
  }
  ids = [...(ids ?? effectDefaultOrder), ...effectDefaultOrder];
  const out = [];
  const seen = new Set();
  for (const id of ids) {
    if (id === 'extrusion' || seen.has(id)) continue;
    seen.add(id);
    const effect = effectNamed(id);
    if (effect && effectPresent(effect, node)) out.push(effect);
  }
  if (effectText(node, 'kind') === 'adjustment') {
    const mask = out.findIndex((effect) => effect.id === 'mask');
    if (mask >= 0) out.push(...out.splice(mask, 1));
  }
  return out;
}

// The range a typed value of the key may take: [lower, upper], null for no bound.
export function effectInputRange(key, fallback) {
  if (
    ['blur', 'pixelate', 'shadowRadius', 'maskFeather', 'contrast', 'saturation', 'vignette', 'posterize'].includes(key)
  )
    return [0, null];
  if (['exposure', 'brightness', 'temperature', 'tint', 'shadowX', 'shadowY', 'maskAngle'].includes(key))
    return [null, null];
  if (key === 'extrudeDepth') return [0, 1600];
  if (key === 'maskInset') return [0, 50];
  return fallback;
}
