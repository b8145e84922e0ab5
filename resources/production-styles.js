// production-styles.js: the document's named styles and swatches, computed from a node table
// that is never changed here. A style is a node {"kind": "style", "styleKind", "name",
// "parentStyle"?, "styleValues"} with no page, so nothing that walks pages sees it; layers
// name the style they follow by one link key per kind. "styles" answers the rows of the
// styles sheet, "styleChanges" a change list ([] when nothing would change) or one sentence.
/* global productionOwn, productionIsObject, productionFlag, productionText, productionNode,
   productionEditable, productionSortedJSON, productionStoredRuns */

// Each kind's keys in the order their names are listed, with the names people read.
const styleKeyTable = {
  paragraph: [
    ['align', 'Alignment'],
    ['leading', 'Leading'],
    ['paragraphSpaceBefore', 'Space Before'],
    ['paragraphSpacing', 'Space After'],
    ['paragraphIndentLeft', 'Left Indent'],
    ['paragraphIndentRight', 'Right Indent'],
    ['firstLineIndent', 'First-Line Indent'],
    ['hyphenation', 'Hyphenation'],
    ['textDirection', 'Direction'],
    ['textLanguage', 'Language'],
    ['gridStep', 'Baseline Grid'],
    ['keepParagraph', 'Keep Together'],
    ['avoidWidows', 'Avoid Widows'],
    ['font', 'Font'],
    ['fontFace', 'Face'],
    ['size', 'Size'],
    ['weight', 'Weight'],
    ['fill', 'Colour'],
  ],
  character: [
    ['font', 'Font'],
    ['fontFace', 'Face'],
    ['size', 'Size'],
    ['weight', 'Weight'],
    ['italic', 'Italic'],
    ['underline', 'Underline'],
    ['strikethrough', 'Strikethrough'],
    ['spacing', 'Spacing'],
    ['baselineShift', 'Baseline Shift'],
    ['smallCaps', 'Small Caps'],
    ['ligatures', 'Ligatures'],
    ['numberStyle', 'Number Style'],
    ['fill', 'Colour'],
  ],
  object: [
    ['fill', 'Fill'],
    ['fillEnabled', 'Fill On'],
    ['gradientType', 'Gradient'],
    ['gradientStops', 'Gradient Stops'],
    ['gradientAngle', 'Gradient Angle'],
    ['gradientCenterX', 'Gradient Centre X'],
    ['gradientCenterY', 'Gradient Centre Y'],
    ['gradientScale', 'Gradient Scale'],
    ['gradientStart', 'Gradient Start'],
    ['gradientEnd', 'Gradient End'],
    ['stroke', 'Stroke'],
    ['strokeWidth', 'Stroke Width'],
    ['strokeAlignment', 'Stroke Alignment'],
    ['strokeStyle', 'Stroke Style'],
    ['strokeCap', 'Stroke Cap'],
    ['strokeJoin', 'Stroke Join'],
    ['strokeMiterLimit', 'Miter Limit'],
    ['strokeDash', 'Dash'],
    ['strokeGap', 'Gap'],
    ['strokeDashOffset', 'Dash Offset'],
    ['strokeDashPattern', 'Dash Pattern'],
    ['radius', 'Corner Radius'],
    ['independentCorners', 'Independent Corners'],
    ['radiusTopLeft', 'Top Left Corner'],
    ['radiusTopRight', 'Top Right Corner'],
    ['radiusBottomRight', 'Bottom Right Corner'],
    ['radiusBottomLeft', 'Bottom Left Corner'],
    ['opacity', 'Opacity'],
    ['blendMode', 'Blend Mode'],
    ['shadowOpacity', 'Shadow Opacity'],
    ['shadowColor', 'Shadow Colour'],
    ['shadowRadius', 'Shadow Blur'],
    ['shadowX', 'Shadow X'],
    ['shadowY', 'Shadow Y'],
  ],
  swatch: [['fill', 'Colour']],
};
const styleKinds = ['paragraph', 'character', 'object', 'swatch'];
const styleLinkKeys = {
  paragraph: 'paragraphStyle',
  character: 'characterStyle',
  object: 'objectStyle',
  swatch: 'fillSwatch',
};
// How far styles may be based on each other.
const styleMaxDepth = 16;
const styleMaxName = 120;

const styleSame = (a, b) =>
  a === b || (a !== undefined && b !== undefined && productionSortedJSON(a) === productionSortedJSON(b));

function styleIsStyle(node) {
  return productionIsObject(node) && node.kind === 'style' && !productionFlag(node.deleted);
}

// A node a style of `kind` acts on: text for paragraph and character styles, any layer for
// object styles, layers and pages for swatches.
function styleFits(node, kind) {
  if (!productionIsObject(node) || productionFlag(node.deleted)) return false;
  if (kind === 'paragraph' || kind === 'character') return node.kind === 'text' && productionText(node, 'page') !== '';
  const layer = productionText(node, 'page') !== '' && node.kind !== 'page' && node.kind !== 'style';
  return kind === 'swatch' ? layer || node.kind === 'page' : layer;
}

// A value a style may hold: JSON text would keep it as it is.
function styleStorable(value) {
  if (value === undefined || value === null) return false;
  if (typeof value === 'number') return Number.isFinite(value);
  return ['string', 'boolean', 'object'].includes(typeof value);
}

// The style's own values: the readable keys of its kind from "styleValues".
function styleOwnValues(node, kind) {
  const own = {};
  let parsed;
  try {
    parsed = JSON.parse(productionText(node, 'styleValues') || '{}');
  } catch {
    return own;
  }
  if (!productionIsObject(parsed)) return own;
  for (const [key] of styleKeyTable[kind])
    if (productionOwn(parsed, key) && styleStorable(parsed[key])) own[key] = parsed[key];
  return own;
}

// Every live style of the document: id to {id, node, kind, name, parent, own}.
function styleTable(doc) {
  const table = new Map();
  for (const id of Object.keys(doc)) {
    const node = doc[id];
    if (!styleIsStyle(node) || !styleKinds.includes(node.styleKind)) continue;
    const kind = node.styleKind;
    table.set(id, {
      id,
      node,
      kind,
      name: productionText(node, 'name'),
      parent: productionText(node, 'parentStyle'),
      own: styleOwnValues(node, kind),
    });
  }
  return table;
}

// The chain from a style up to its root: the styles of its kind its parent links reach, at most
// `styleMaxDepth` of them; `loops` says whether the links come back to one already seen.
function styleChain(table, style) {
  const chain = [];
  const seen = new Set();
  let loops = false;
  for (let at = style; at !== undefined;) {
    if (seen.has(at.id)) {
      loops = true;
      break;
    }
    if (chain.length === styleMaxDepth) break;
    seen.add(at.id);
    chain.push(at);
    const parent = table.get(at.parent);
    at = parent !== undefined && parent.kind === style.kind ? parent : undefined;
  }
  return { chain, loops };
}

// The style's values: its parent chain's overlaid by its own, `own` standing for the own
// values of any style it names.
function styleResolved(table, style, own = new Map()) {
  const values = {};
  const { chain } = styleChain(table, style);
  for (let i = chain.length - 1; i >= 0; i--) Object.assign(values, own.get(chain[i].id) ?? chain[i].own);
  return values;
}

// What a node holds for a key of the kind; a character style also reads the node's runs, where
// a run that says otherwise wins.
function styleNodeValue(node, key) {
  return productionOwn(node, key) ? node[key] : undefined;
}

function styleRunsDiffer(node, key, value) {
  const runs = productionStoredRuns(node);
  if (runs === undefined) return false;
  return runs.some(
    (run) =>
      productionIsObject(run) &&
      productionIsObject(run.style) &&
      productionOwn(run.style, key) &&
      !styleSame(run.style[key], value),
  );
}

function styleOverridden(node, kind, key, value) {
  if (!styleSame(styleNodeValue(node, key), value)) return true;
  return kind === 'character' && styleRunsDiffer(node, key, value);
}

// The ids a request names: the strings of the list, each once, in order.
function styleIds(list) {
  if (!Array.isArray(list)) throw 'The selection could not be read.';
  return [...new Set(list.filter((id) => typeof id === 'string' && id !== ''))];
}

// The rows of the styles sheet for the selection `ids`.
export function productionStyles(document, options) {
  if (!productionIsObject(document)) throw 'The document could not be read.';
  const ids = styleIds(options);
  const table = styleTable(document);
  const uses = new Map();
  for (const id of Object.keys(document)) {
    const node = document[id];
    if (!productionIsObject(node) || productionFlag(node.deleted) || node.kind === 'style') continue;
    for (const kind of styleKinds) {
      const link = productionText(node, styleLinkKeys[kind]);
      const style = table.get(link);
      if (style !== undefined && style.kind === kind && styleFits(node, kind))
        uses.set(link, (uses.get(link) ?? 0) + 1);
    }
  }
  const given = ids.map((id) => ({ id, node: productionNode(document, id) })).filter((e) => e.node !== undefined);
  const rows = [];
  for (const style of table.values()) {
    const values = styleResolved(table, style);
    const link = styleLinkKeys[style.kind];
    let linked = 0;
    const overridden = new Set();
    for (const { node } of given) {
      if (productionText(node, link) !== style.id || !styleFits(node, style.kind)) continue;
      linked += 1;
      for (const key of Object.keys(values))
        if (styleOverridden(node, style.kind, key, values[key])) overridden.add(key);
    }
    const parent = table.get(style.parent);
    rows.push({
      id: style.id,
      name: style.name,
      kind: style.kind,
      uses: uses.get(style.id) ?? 0,
      parentName: parent !== undefined && parent.kind === style.kind && parent.id !== style.id ? parent.name : '',
      linked,
      overrides: styleKeyTable[style.kind].filter(([key]) => overridden.has(key)).map((e) => e[1]),
      values,
    });
  }
  const order = (row) => styleKinds.indexOf(row.kind);
  rows.sort(
    (a, b) =>
      order(a) - order(b) ||
      (a.name < b.name ? -1 : a.name > b.name ? 1 : 0) ||
      (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
  );
  return rows;
}

// Collects a change list, one entry per node and key, the last write winning.
class StyleChanges {
  constructor(doc) {
    this.doc = doc;
    this.entries = new Map();
  }
  set(id, key, value) {
    const node = productionNode(this.doc, id);
    const name = `${id}\u0000${key}`;
    if (value === undefined) {
      if (node !== undefined && productionOwn(node, key)) this.entries.set(name, { id, key });
      else this.entries.delete(name);
    } else if (node === undefined || !productionOwn(node, key) || !styleSame(node[key], value)) {
      this.entries.set(name, { id, key, value });
    } else this.entries.delete(name);
  }
  list() {
    return [...this.entries.values()];
  }
}

// The node's run styles without `keys`, so that what the node says shows; runs left with no
// style go.
function styleStrippedRuns(node, keys) {
  const runs = productionStoredRuns(node);
  if (runs === undefined) return undefined;
  let changed = false;
  const out = [];
  for (const run of runs) {
    if (
      !productionIsObject(run) ||
      !productionIsObject(run.style) ||
      !keys.some((key) => productionOwn(run.style, key))
    ) {
      out.push(run);
      continue;
    }
    changed = true;
    const style = { ...run.style };
    for (const key of keys) delete style[key];
    if (Object.keys(style).length) out.push({ ...run, style });
  }
  return changed ? productionSortedJSON(out) : undefined;
}

// Writes a style's values on one node.
function styleWrite(changes, id, node, kind, values) {
  for (const key of Object.keys(values)) changes.set(id, key, values[key]);
  if (kind === 'character') {
    const runs = styleStrippedRuns(node, Object.keys(values));
    if (runs !== undefined) changes.set(id, 'textRuns', runs);
  }
}

// The values a node gives a style of `kind`.
function styleTaken(node, kind) {
  const values = {};
  for (const [key] of styleKeyTable[kind])
    if (productionOwn(node, key) && styleStorable(node[key])) values[key] = node[key];
  return values;
}

// What of `values` a style stores under a parent resolving to `inherited`.
function styleOwnOver(values, inherited) {
  const own = {};
  for (const key of Object.keys(values)) if (!styleSame(values[key], inherited[key])) own[key] = values[key];
  return own;
}

function styleStoredText(own) {
  return productionSortedJSON(own);
}

// Every live node linked to `styleId` by `kind`'s link key.
function styleUsers(doc, kind, styleId) {
  const link = styleLinkKeys[kind];
  const users = [];
  for (const id of Object.keys(doc)) {
    const node = doc[id];
    if (productionIsObject(node) && productionText(node, link) === styleId && styleFits(node, kind))
      users.push({ id, node });
  }
  return users;
}

function styleRequest(doc, options) {
  const table = styleTable(doc);
  const kind = options.kind;
  if (!styleKinds.includes(kind)) throw 'This style type is not available.';
  const ids = styleIds(options.ids);
  const fitting = ids.map((id) => ({ id, node: productionNode(doc, id) })).filter((e) => styleFits(e.node, kind));
  return { table, kind, fitting, link: styleLinkKeys[kind] };
}

function styleNamed(request, id) {
  const style = typeof id === 'string' ? request.table.get(id) : undefined;
  if (style === undefined || style.kind !== request.kind) throw 'This style is no longer in the document.';
  return style;
}

function styleApply(doc, options) {
  const request = styleRequest(doc, options);
  const style = styleNamed(request, options.id);
  const values = styleResolved(request.table, style);
  const changes = new StyleChanges(doc);
  for (const { id, node } of request.fitting) {
    if (!productionEditable(doc, node)) continue;
    changes.set(id, request.link, style.id);
    styleWrite(changes, id, node, request.kind, values);
  }
  return changes.list();
}

function styleReset(doc, options) {
  const request = styleRequest(doc, options);
  const style = styleNamed(request, options.id);
  const values = styleResolved(request.table, style);
  const changes = new StyleChanges(doc);
  for (const { id, node } of request.fitting) {
    if (productionText(node, request.link) === style.id && productionEditable(doc, node))
      styleWrite(changes, id, node, request.kind, values);
  }
  return changes.list();
}

function styleDetach(doc, options) {
  const request = styleRequest(doc, options);
  const style = styleNamed(request, options.id);
  const changes = new StyleChanges(doc);
  for (const { id, node } of request.fitting) {
    if (productionText(node, request.link) === style.id && productionEditable(doc, node))
      changes.set(id, request.link, undefined);
  }
  return changes.list();
}

function styleUpdate(doc, options) {
  const request = styleRequest(doc, options);
  const { table, kind } = request;
  const style = styleNamed(request, options.id);
  const source = request.fitting.find((e) => productionText(e.node, request.link) === style.id) ?? request.fitting[0];
  if (source === undefined) return [];
  const parent = table.get(style.parent);
  const inherited =
    parent !== undefined && parent.kind === kind && parent.id !== style.id ? styleResolved(table, parent) : {};
  const old = styleResolved(table, style);
  const own = styleOwnOver({ ...old, ...styleTaken(source.node, kind) }, inherited);
  const changes = new StyleChanges(doc);
  changes.set(style.id, 'styleValues', styleStoredText(own));
  // Every style of the kind whose values change with this one's carries the change to its
  // users, except where a user's own value already differed.
  const replaced = new Map([[style.id, own]]);
  const affected = new Map();
  for (const other of table.values()) {
    if (other.kind !== kind) continue;
    const before = styleResolved(table, other);
    const after = styleResolved(table, other, replaced);
    const keys = [...new Set([...Object.keys(before), ...Object.keys(after)])].filter(
      (key) => !styleSame(before[key], after[key]) && after[key] !== undefined,
    );
    if (keys.length) affected.set(other.id, { before, after, keys });
  }
  if (affected.size === 0) return changes.list();
  const link = request.link;
  for (const id of Object.keys(doc)) {
    const node = doc[id];
    if (!productionIsObject(node)) continue;
    const change = affected.get(productionText(node, link));
    if (change === undefined || !styleFits(node, kind) || !productionEditable(doc, node)) continue;
    const carried = {};
    for (const key of change.keys)
      if (!styleOverridden(node, kind, key, change.before[key])) carried[key] = change.after[key];
    for (const key of Object.keys(carried)) changes.set(id, key, carried[key]);
  }
  return changes.list();
}

function styleRemove(doc, options) {
  const request = styleRequest(doc, options);
  const { table, kind } = request;
  const style = styleNamed(request, options.id);
  const changes = new StyleChanges(doc);
  changes.set(style.id, 'deleted', true);
  const parent = table.get(style.parent);
  const grand = parent !== undefined && parent.kind === kind && parent.id !== style.id ? parent.id : undefined;
  for (const child of table.values()) {
    if (child.kind !== kind || child.parent !== style.id || child.id === style.id) continue;
    changes.set(child.id, 'styleValues', styleStoredText({ ...style.own, ...child.own }));
    changes.set(child.id, 'parentStyle', grand === child.id ? undefined : grand);
  }
  for (const { id, node } of styleUsers(doc, kind, style.id)) {
    if (productionEditable(doc, node)) changes.set(id, request.link, undefined);
  }
  return changes.list();
}

function styleSourceMissing(kind) {
  if (kind === 'paragraph' || kind === 'character') return 'Select a text layer to take the style from.';
  if (kind === 'swatch') return 'Select a layer or page to take the colour from.';
  return 'Select a layer to take the style from.';
}

function styleCreate(doc, options) {
  const request = styleRequest(doc, options);
  const { table, kind } = request;
  const id = options.id;
  if (typeof id !== 'string' || id === '' || id.length > 200) throw 'The new style needs an id.';
  if (productionOwn(doc, id)) throw 'This style id is already in use.';
  const name = typeof options.name === 'string' ? options.name.trim() : '';
  if (name === '' || [...name].length > styleMaxName) throw 'Name the style first.';
  const parentId = options.parent === undefined ? '' : options.parent;
  let inherited = {};
  if (parentId !== '') {
    const parent = typeof parentId === 'string' ? table.get(parentId) : undefined;
    if (parent === undefined || parent.kind !== kind) throw 'Choose a parent style of the same type.';
    const { chain, loops } = styleChain(table, parent);
    if (loops) throw 'The parent style is based on itself.';
    if (chain.length >= styleMaxDepth) throw 'Styles can be based on each other at most 16 deep.';
    inherited = styleResolved(table, parent);
  }
  const source = request.fitting[0];
  if (source === undefined) throw styleSourceMissing(kind);
  const own = styleOwnOver(styleTaken(source.node, kind), inherited);
  const changes = [
    { id, key: 'kind', value: 'style' },
    { id, key: 'styleKind', value: kind },
    { id, key: 'name', value: name },
  ];
  if (parentId !== '') changes.push({ id, key: 'parentStyle', value: parentId });
  changes.push({ id, key: 'styleValues', value: styleStoredText(own) });
  for (const user of request.fitting) {
    if (productionEditable(doc, user.node) && productionText(user.node, request.link) !== id)
      changes.push({ id: user.id, key: request.link, value: id });
  }
  return changes;
}

const styleActions = {
  apply: styleApply,
  update: styleUpdate,
  reset: styleReset,
  detach: styleDetach,
  remove: styleRemove,
  create: styleCreate,
};

// The style request: the change list of options.action on `document`.
export function productionStyleChanges(document, options) {
  if (!productionIsObject(document)) throw 'The document could not be read.';
  if (!productionIsObject(options)) throw 'The style request could not be read.';
  const action = typeof options.action === 'string' ? options.action : '';
  if (!productionOwn(styleActions, action)) throw 'This style action is not available.';
  return styleActions[action](document, options);
}
