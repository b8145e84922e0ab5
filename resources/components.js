// Groups, components, masks and group transforms, computed as change lists.
//
// `componentBridge` is a pure function of its request {"action", "document", ...}:
// it reads the node table it is given, never the engine's own document, and answers
// with the changes {"id", "key", "value"?} that the application submits as one
// transaction. New ids come only from the request ("id", "prefix"); layers made
// together from one id take that id plus a suffix.
//
// Structure lives in ordinary keys: a group is a frame ("isFrame", "isGroup") whose
// members name it in "parentFrame"; coordinates are page coordinates everywhere, so
// moving or turning a group rewrites every layer inside it. A main component is a
// group with "componentRole" "main"; an instance is a group with "componentRole"
// "instance" and "componentID" naming its main, whose members carry
// "componentOwner" (the instance) and "componentSource" (the main's layer they
// follow). A mask group is a group whose "maskID" names its mask shape ("isMask").

const componentIdLimit = 256;
const componentShapeKinds = ['rect', 'ellipse', 'path', 'text'];
// Keys that grow with a group when it is scaled, besides the geometry.
const componentScaledKeys = [
  'size',
  'spacing',
  'radius',
  'strokeWidth',
  'strokeDash',
  'strokeGap',
  'strokeDashOffset',
  'blur',
  'maskFeather',
  'maskShift',
  'shadowRadius',
  'shadowX',
  'shadowY',
];
// Keys naming another layer; copies point at the copy when the target is copied too.
const componentReferenceKeys = [
  'parentFrame',
  'maskID',
  'componentOwner',
  'constructionOwner',
  'textNext',
  'textFlowRoot',
];
const componentInstanceKeys = ['componentRole', 'componentID', 'componentScale'];
const componentMemberKeys = ['componentOwner', 'componentSource'];

function componentIsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function componentFlag(node, key) {
  const value = node[key];
  return value === true || (typeof value === 'number' && value !== 0);
}

function componentText(node, key) {
  return typeof node[key] === 'string' ? node[key] : '';
}

function componentNumber(node, key, fallback = 0) {
  const value = node[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function componentCopy(value) {
  return JSON.parse(JSON.stringify(value));
}

// Results of trigonometry come back as 99.99999999999999; keep the document tidy.
function componentClean(value) {
  const rounded = Math.round(value);
  return Math.abs(value - rounded) < 1e-9 ? rounded + 0 : value;
}

function componentNumberText(value) {
  return Number.isInteger(value) ? value.toFixed(1) : String(value);
}

// A dash pattern as the stroke inspector reads it; null when it is not one.
function componentDashPattern(text) {
  if (typeof text !== 'string') return null;
  const tokens = text
    .trim()
    .split('[')
    .join('')
    .split(']')
    .join('')
    .split(/[\s,]+/)
    .filter((token) => token !== '');
  if (tokens.length === 0 || tokens.length > 32) return null;
  const values = [];
  for (const token of tokens) {
    if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(token)) return null;
    const value = Number(token);
    if (!Number.isFinite(value) || value < 0) return null;
    values.push(value);
  }
  if (!Number.isFinite(values.reduce((sum, value) => sum + value, 0))) return null;
  return values.some((value) => value > 0) ? values : null;
}

// The document with the indexes the actions need: `children` (by "parentFrame")
// and `owned` (by "constructionOwner") hold live layers only; `framed` and `members`
// (by "componentOwner") hold deleted nodes too, so that dissolving and detaching
// leave no node pointing at what is gone.
function componentScope(document) {
  const scope = { document, children: new Map(), owned: new Map(), framed: new Map(), members: new Map() };
  const index = (map, key, id) => {
    if (!map.has(key)) map.set(key, []);
    map.get(key).push(id);
  };
  for (const id of Object.keys(document)) {
    const any = componentNode(scope, id);
    if (any !== undefined) {
      if (componentText(any, 'parentFrame') !== '') index(scope.framed, any.parentFrame, id);
      if (componentText(any, 'componentOwner') !== '') index(scope.members, any.componentOwner, id);
    }
    if (!componentIsLayer(scope, id)) continue;
    const node = document[id];
    const parent = componentText(node, 'parentFrame');
    if (parent !== '') {
      if (!scope.children.has(parent)) scope.children.set(parent, []);
      scope.children.get(parent).push(id);
    }
    const owner = componentText(node, 'constructionOwner');
    if (owner !== '') {
      if (!scope.owned.has(owner)) scope.owned.set(owner, []);
      scope.owned.get(owner).push(id);
    }
  }
  return scope;
}

// Ids come from the data, so a lookup never reaches inherited properties.
function componentNode(scope, id) {
  return typeof id === 'string' &&
    Object.prototype.hasOwnProperty.call(scope.document, id) &&
    componentIsObject(scope.document[id])
    ? scope.document[id]
    : undefined;
}

function componentLive(scope, id) {
  const node = componentNode(scope, id);
  return node !== undefined && !componentFlag(node, 'deleted');
}

function componentIsLayer(scope, id) {
  if (!componentLive(scope, id)) return false;
  const kind = scope.document[id].kind;
  return kind !== 'page' && kind !== 'project';
}

// Whether a frame above the layer (by "parentFrame", cut at a repeat) is in the set.
function componentHasAncestorIn(scope, id, set) {
  const visited = new Set([id]);
  let parent = componentText(scope.document[id], 'parentFrame');
  while (parent !== '' && !visited.has(parent)) {
    if (set.has(parent)) return true;
    visited.add(parent);
    const node = componentNode(scope, parent);
    if (node === undefined) return false;
    parent = componentText(node, 'parentFrame');
  }
  return false;
}

function componentAncestors(scope, id) {
  const result = [];
  const visited = new Set([id]);
  let parent = componentText(scope.document[id], 'parentFrame');
  while (parent !== '' && !visited.has(parent) && componentNode(scope, parent) !== undefined) {
    result.push(parent);
    visited.add(parent);
    parent = componentText(scope.document[parent], 'parentFrame');
  }
  return result;
}

// The live layers among the ids that have no enclosing frame among them, in a
// stable order (stacking from the bottom, then id).
function componentRoots(scope, ids) {
  const chosen = new Set();
  for (const id of Array.isArray(ids) ? ids : []) {
    if (typeof id === 'string' && componentIsLayer(scope, id)) chosen.add(id);
  }
  return componentStacked(
    scope,
    [...chosen].filter((id) => !componentHasAncestorIn(scope, id, chosen)),
  );
}

// Everything nested in the given layers on their pages, with the source shapes of
// constructed shapes among them; the given layers are not included.
function componentDescendants(scope, ids) {
  const result = new Set();
  const seen = new Set(ids);
  const queue = [...ids];
  while (queue.length) {
    const id = queue.shift();
    const page = componentText(scope.document[id], 'page');
    for (const next of [...(scope.children.get(id) ?? []), ...(scope.owned.get(id) ?? [])]) {
      if (seen.has(next) || componentText(scope.document[next], 'page') !== page) continue;
      seen.add(next);
      result.add(next);
      queue.push(next);
    }
  }
  return result;
}

function componentStacked(scope, ids) {
  const order = (id) => componentNumber(scope.document[id], 'order');
  return [...ids].sort((a, b) => order(a) - order(b) || (a < b ? -1 : a > b ? 1 : 0));
}

function componentCorners(node) {
  const x = componentNumber(node, 'x');
  const y = componentNumber(node, 'y');
  const hw = componentNumber(node, 'width') / 2;
  const hh = componentNumber(node, 'height') / 2;
  const angle = (componentNumber(node, 'rotation') * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const cx = x + hw;
  const cy = y + hh;
  return [
    [-hw, -hh],
    [hw, -hh],
    [hw, hh],
    [-hw, hh],
  ].map(([px, py]) => [cx + cos * px - sin * py, cy + sin * px + cos * py]);
}

// The axis-aligned box of the rotated corners of the layers.
function componentBounds(scope, ids) {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const id of ids) {
    for (const [px, py] of componentCorners(scope.document[id])) {
      minX = Math.min(minX, px);
      minY = Math.min(minY, py);
      maxX = Math.max(maxX, px);
      maxY = Math.max(maxY, py);
    }
  }
  return {
    x: componentClean(minX),
    y: componentClean(minY),
    width: componentClean(maxX - minX),
    height: componentClean(maxY - minY),
  };
}

// The order just above the top layer of a page (1 on an empty page).
function componentAbovePage(scope, page) {
  let top = null;
  for (const id of Object.keys(scope.document)) {
    if (!componentIsLayer(scope, id) || componentText(scope.document[id], 'page') !== page) continue;
    const order = componentNumber(scope.document[id], 'order');
    top = top === null ? order : Math.max(top, order);
  }
  return top === null ? 1 : top + 1;
}

function componentFreshID(scope, value, stem) {
  if (typeof value !== 'string' || value === '' || value.length > componentIdLimit)
    throw `The new ${stem} could not be made.`;
  if (Object.prototype.hasOwnProperty.call(scope.document, value)) throw 'That layer id is already in use.';
  return value;
}

function componentPrefix(value) {
  if (typeof value !== 'string' || value === '' || value.length > componentIdLimit - 16)
    throw 'The copies could not be given new ids.';
  return value;
}

// Change builders. Unchanged values are left out, so an action that changes
// nothing answers with an empty list and the application submits nothing.
function componentSet(changes, scope, id, key, value) {
  const node = componentNode(scope, id);
  if (
    node !== undefined &&
    Object.prototype.hasOwnProperty.call(node, key) &&
    JSON.stringify(node[key]) === JSON.stringify(value)
  )
    return;
  changes.push({ id, key, value });
}

function componentRemove(changes, scope, id, key) {
  const node = componentNode(scope, id);
  if (node !== undefined && Object.prototype.hasOwnProperty.call(node, key)) changes.push({ id, key });
}

function componentCreate(changes, id, values) {
  for (const key of Object.keys(values).sort()) {
    if (values[key] !== undefined) changes.push({ id, key, value: values[key] });
  }
}

function componentOverrideKeys(node) {
  return Object.keys(node).filter((key) => key.startsWith('ov_'));
}

// The changes that turn an instance into a plain group and its members into plain
// layers; ids are kept.
function componentDetachChanges(changes, scope, instance) {
  for (const key of componentInstanceKeys) componentRemove(changes, scope, instance, key);
  for (const id of scope.members.get(instance) ?? []) {
    const node = scope.document[id];
    for (const key of [...componentMemberKeys, ...componentOverrideKeys(node)])
      componentRemove(changes, scope, id, key);
  }
}

function componentInstancesOf(scope, main) {
  return Object.keys(scope.document).filter(
    (id) =>
      componentLive(scope, id) &&
      componentText(scope.document[id], 'componentRole') === 'instance' &&
      componentText(scope.document[id], 'componentID') === main,
  );
}

// A layer of an instance follows its main component; its structure is not edited
// on its own.
function componentInInstance(scope, id) {
  if (componentText(scope.document[id], 'componentOwner') !== '') return true;
  return componentAncestors(scope, id).some(
    (frame) =>
      componentText(scope.document[frame], 'componentRole') === 'instance' ||
      componentText(scope.document[frame], 'componentOwner') !== '',
  );
}

// A new container (group, main component, mask group) around the roots.
function componentWrap(scope, request, roots, extra) {
  const id = componentFreshID(scope, request.id, 'group');
  const pages = new Set(roots.map((root) => componentText(scope.document[root], 'page')));
  if (pages.size !== 1) throw 'Layers on different pages cannot be combined.';
  for (const root of roots) {
    if (componentFlag(scope.document[root], 'locked')) throw 'Unlock the selected layers first.';
    // The mask group names its shape; moving the shape elsewhere would break the mask.
    if (componentFlag(scope.document[root], 'isMask'))
      throw 'Remove the mask before moving its shape into another group.';
    if (componentInInstance(scope, root)) throw 'Detach the component instance before changing its layers.';
  }
  const parents = new Set(roots.map((root) => componentText(scope.document[root], 'parentFrame')));
  const inside = [...roots, ...componentDescendants(scope, roots)];
  const lowest = inside.reduce(
    (low, member) => Math.min(low, componentNumber(scope.document[member], 'order')),
    Infinity,
  );
  const box = componentBounds(scope, extra.maskID ? [extra.maskID] : roots);
  const changes = [];
  componentCreate(changes, id, {
    kind: 'rect',
    name: 'Group',
    page: [...pages][0],
    x: box.x,
    y: box.y,
    width: Math.max(box.width, 1),
    height: Math.max(box.height, 1),
    rotation: 0,
    order: lowest - 0.5,
    parentFrame: parents.size === 1 ? [...parents][0] : '',
    isFrame: true,
    isGroup: true,
    clipContents: false,
    fill: '#FFFFFF',
    fillEnabled: false,
    strokeWidth: 0,
    ...extra,
  });
  for (const root of roots) changes.push({ id: root, key: 'parentFrame', value: id });
  return { changes, id };
}

function componentGroup(scope, request) {
  const roots = componentRoots(scope, request.ids);
  if (roots.length < 2) throw 'Select two or more layers to group.';
  const name = typeof request.name === 'string' && request.name !== '' ? request.name : 'Group';
  return { changes: componentWrap(scope, request, roots, { name }).changes };
}

function componentMain(scope, request) {
  const roots = componentRoots(scope, request.ids);
  if (roots.length === 0) throw 'Select the layers to make into a component first.';
  const around = roots.flatMap((root) => componentAncestors(scope, root));
  for (const id of [...roots, ...componentDescendants(scope, roots), ...around]) {
    if (componentText(scope.document[id], 'componentRole') !== '')
      throw 'A component cannot contain another component.';
  }
  const name = typeof request.name === 'string' && request.name !== '' ? request.name : 'Component';
  return { changes: componentWrap(scope, request, roots, { name, componentRole: 'main' }).changes };
}

// Dissolves containers: their direct contents move to the nearest enclosing frame
// that stays, masks become plain layers, and instances and the instances of a
// dissolved main component become plain layers too.
function componentDissolve(scope, containers) {
  const dissolved = new Set(containers);
  const changes = [];
  for (const group of containers) {
    const node = scope.document[group];
    let parent = componentText(node, 'parentFrame');
    const visited = new Set([group]);
    while (dissolved.has(parent) && !visited.has(parent)) {
      visited.add(parent);
      parent = componentText(scope.document[parent], 'parentFrame');
    }
    if (dissolved.has(parent)) parent = '';
    for (const id of scope.framed.get(group) ?? []) {
      if (id !== group) changes.push({ id, key: 'parentFrame', value: parent });
    }
    const mask = componentText(node, 'maskID');
    if (mask !== '') componentRemove(changes, scope, mask, 'isMask');
    const role = componentText(node, 'componentRole');
    if (role === 'instance') componentDetachChanges(changes, scope, group);
    if (role === 'main') {
      for (const instance of componentInstancesOf(scope, group)) componentDetachChanges(changes, scope, instance);
    }
    changes.push({ id: group, key: 'deleted', value: true });
  }
  return changes;
}

function componentUngroup(scope, request) {
  const groups = [
    ...new Set(
      (Array.isArray(request.ids) ? request.ids : []).filter(
        (id) => componentIsLayer(scope, id) && componentFlag(scope.document[id], 'isGroup'),
      ),
    ),
  ];
  if (groups.length === 0) throw 'Select a group to ungroup.';
  for (const group of groups) {
    if (componentFlag(scope.document[group], 'locked')) throw 'Unlock the group before ungrouping it.';
    if (componentInInstance(scope, group)) throw 'Detach the component instance before changing its layers.';
  }
  return { changes: componentDissolve(scope, componentStacked(scope, groups)) };
}

function componentRequireInstance(scope, id, message) {
  if (
    typeof id !== 'string' ||
    !componentIsLayer(scope, id) ||
    componentText(scope.document[id], 'componentRole') !== 'instance'
  )
    throw message;
  return id;
}

function componentDetach(scope, request) {
  const instance = componentRequireInstance(scope, request.id, 'Select a component instance to detach.');
  const changes = [];
  componentDetachChanges(changes, scope, instance);
  return { changes };
}

// Copies of layers under new ids: references among the copied layers point at the
// copies, "groupID" tags are renamed consistently, and ties to artwork that is not
// copied (an instance, a constructed shape, a text story) are cut. A copy keeps its
// enclosing frame when that frame is not copied.
function componentCopies(scope, ids, newID, newTag, adjust) {
  const map = new Map(ids.map((id, index) => [id, newID(index)]));
  const tags = new Map();
  const copies = new Map();
  for (const id of ids) {
    const node = componentCopy(scope.document[id]);
    for (const key of componentReferenceKeys) {
      if (typeof node[key] !== 'string' || node[key] === '') continue;
      if (map.has(node[key])) node[key] = map.get(node[key]);
      else if (key !== 'parentFrame') delete node[key];
    }
    if (typeof node.componentOwner !== 'string') {
      for (const key of ['componentSource', ...componentOverrideKeys(node)]) delete node[key];
    }
    if (node.isMask !== undefined && !map.has(componentText(scope.document[id], 'parentFrame'))) delete node.isMask;
    if (typeof node.constructionSources === 'string') {
      try {
        const sources = JSON.parse(node.constructionSources);
        if (Array.isArray(sources) && sources.every((source) => typeof source === 'string' && map.has(source))) {
          node.constructionSources = JSON.stringify(sources.map((source) => map.get(source)));
        } else {
          delete node.constructionSources;
        }
      } catch (error) {
        delete node.constructionSources;
      }
    }
    const tag = componentText(node, 'groupID');
    if (tag !== '') {
      if (!tags.has(tag)) tags.set(tag, newTag(tags.size));
      node.groupID = tags.get(tag);
    }
    adjust(node, id);
    copies.set(map.get(id), node);
  }
  for (const copyID of copies.keys()) {
    if (Object.prototype.hasOwnProperty.call(scope.document, copyID)) throw 'That layer id is already in use.';
  }
  return { map, copies };
}

function componentDuplicate(scope, request) {
  const prefix = componentPrefix(request.prefix);
  const dx = request.dx ?? 0;
  const dy = request.dy ?? 0;
  if (typeof dx !== 'number' || !Number.isFinite(dx) || typeof dy !== 'number' || !Number.isFinite(dy)) {
    throw 'The duplicate offset could not be read.';
  }
  const roots = componentRoots(scope, request.ids);
  if (roots.length === 0) throw 'Select the layers to duplicate first.';
  const ids = componentStacked(scope, [...roots, ...componentDescendants(scope, roots)]);
  const base = new Map();
  for (const id of ids) {
    const page = componentText(scope.document[id], 'page');
    if (!base.has(page)) base.set(page, componentAbovePage(scope, page));
  }
  const { map, copies } = componentCopies(
    scope,
    ids,
    (index) => `${prefix}-${index + 1}`,
    (index) => `${prefix}-g${index + 1}`,
    (node) => {
      const page = componentText(node, 'page');
      node.name = componentText(node, 'name') + ' copy';
      node.x = componentClean(componentNumber(node, 'x') + dx);
      node.y = componentClean(componentNumber(node, 'y') + dy);
      node.order = base.get(page);
      base.set(page, base.get(page) + 1);
      node.deleted = false;
      node.locked = false;
    },
  );
  const changes = [];
  for (const [id, node] of copies) componentCreate(changes, id, node);
  return { changes, selected: roots.map((root) => map.get(root)) };
}

function componentInstance(scope, request) {
  const main = request.main;
  if (
    typeof main !== 'string' ||
    !componentIsLayer(scope, main) ||
    componentText(scope.document[main], 'componentRole') !== 'main'
  ) {
    throw 'The main component no longer exists.';
  }
  const id = componentFreshID(scope, request.id, 'instance');
  const page = request.page;
  if (typeof page !== 'string' || !componentLive(scope, page) || scope.document[page].kind !== 'page') {
    throw 'The page for the instance no longer exists.';
  }
  const x = request.x ?? 0;
  const y = request.y ?? 0;
  if (typeof x !== 'number' || !Number.isFinite(x) || typeof y !== 'number' || !Number.isFinite(y)) {
    throw 'The position of the instance could not be read.';
  }
  const source = scope.document[main];
  const dx = x - componentNumber(source, 'x');
  const dy = y - componentNumber(source, 'y');
  let order = componentAbovePage(scope, page);
  const members = componentStacked(scope, componentDescendants(scope, [main]));
  const ids = [main, ...members];
  const place = (node) => {
    node.page = page;
    node.x = componentClean(componentNumber(node, 'x') + dx);
    node.y = componentClean(componentNumber(node, 'y') + dy);
    node.order = order;
    order += 1;
  };
  const { copies } = componentCopies(
    scope,
    ids,
    (index) => (index === 0 ? id : `${id}-${index}`),
    (index) => `${id}-g${index + 1}`,
    (node, original) => {
      delete node.deleted;
      place(node);
      if (original === main) {
        // Locking the main protects the main; its instances stay free to move.
        delete node.locked;
        node.componentRole = 'instance';
        node.componentID = main;
        node.componentScale = 1;
        node.parentFrame = '';
      } else {
        node.componentOwner = id;
        node.componentSource = original;
      }
    },
  );
  const changes = [];
  for (const [copyID, node] of copies) componentCreate(changes, copyID, node);
  return { changes };
}

function componentGroupTarget(scope, id) {
  if (typeof id !== 'string' || !componentIsLayer(scope, id) || !componentFlag(scope.document[id], 'isGroup')) {
    throw 'Select a group to transform.';
  }
  if (componentFlag(scope.document[id], 'locked')) throw 'Unlock the group before transforming it.';
  return id;
}

// Moves, scales (one factor for both axes) or turns a group with everything in it,
// the way the canvas previews a group transform.
function componentTransform(scope, request) {
  const id = componentGroupTarget(scope, request.id);
  const values = request.values;
  if (!componentIsObject(values)) throw 'The group transform could not be read.';
  for (const key of ['x', 'y', 'width', 'height', 'rotation']) {
    if (key in values && !(typeof values[key] === 'number' && Number.isFinite(values[key]))) {
      throw 'The group transform could not be read.';
    }
  }
  const base = scope.document[id];
  const width = componentNumber(base, 'width');
  const height = componentNumber(base, 'height');
  let scale = 1;
  if ('width' in values || 'height' in values) {
    const [wanted, current] = 'width' in values ? [values.width, width] : [values.height, height];
    if (!(wanted > 0)) throw 'A group needs a size greater than zero.';
    if (!(current > 0)) throw 'This group has no size to scale from.';
    scale = wanted / current;
  }
  const x = 'x' in values ? values.x : componentNumber(base, 'x');
  const y = 'y' in values ? values.y : componentNumber(base, 'y');
  const rotation = 'rotation' in values ? values.rotation : componentNumber(base, 'rotation');
  const turn = rotation - componentNumber(base, 'rotation');
  const angle = (turn * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const cx = x + (width * scale) / 2;
  const cy = y + (height * scale) / 2;
  const oldCX = componentNumber(base, 'x') + width / 2;
  const oldCY = componentNumber(base, 'y') + height / 2;
  const changes = [];
  const set = (target, key, value) =>
    componentSet(changes, scope, target, key, typeof value === 'number' ? componentClean(value) : value);
  const scaleStyle = (target, node) => {
    if (scale === 1) return;
    for (const key of componentScaledKeys) {
      if (key in node) set(target, key, componentNumber(node, key) * scale);
    }
    const pattern = componentDashPattern(node.strokeDashPattern);
    if (pattern)
      set(
        target,
        'strokeDashPattern',
        pattern.map((value) => componentNumberText(componentClean(value * scale))).join(', '),
      );
    if (componentText(node, 'componentRole') === 'instance')
      set(target, 'componentScale', componentNumber(node, 'componentScale', 1) * scale);
  };
  set(id, 'x', x);
  set(id, 'y', y);
  if (scale !== 1) {
    set(id, 'width', width * scale);
    set(id, 'height', height * scale);
  }
  if (turn !== 0) set(id, 'rotation', rotation);
  scaleStyle(id, base);
  for (const member of componentStacked(scope, componentDescendants(scope, [id]))) {
    const node = scope.document[member];
    const w = componentNumber(node, 'width');
    const h = componentNumber(node, 'height');
    const qx = (componentNumber(node, 'x') + w / 2 - oldCX) * scale;
    const qy = (componentNumber(node, 'y') + h / 2 - oldCY) * scale;
    const mx = cx + cos * qx - sin * qy;
    const my = cy + sin * qx + cos * qy;
    set(member, 'x', mx - (w * scale) / 2);
    set(member, 'y', my - (h * scale) / 2);
    if (scale !== 1) {
      set(member, 'width', w * scale);
      set(member, 'height', h * scale);
    }
    if (turn !== 0) set(member, 'rotation', componentNumber(node, 'rotation') + turn);
    scaleStyle(member, node);
  }
  return { changes };
}

// The value a member takes from its main component's layer: geometry follows the
// instance's place and scale, the scaled style keys its scale, the rest as is.
// Undefined when the main's layer has no such key. `source` stands in for the
// main's layer when it is about to change.
function componentInherited(
  scope,
  member,
  key,
  source = componentNode(scope, componentText(scope.document[member], 'componentSource')),
) {
  const node = scope.document[member];
  if (source === undefined || !Object.prototype.hasOwnProperty.call(source, key)) return undefined;
  const place = componentPlacement(scope, node);
  const value = source[key];
  if (place === null || typeof value !== 'number') return componentCopy(value);
  if (key === 'x' || key === 'y') return componentClean(place.instance[key] + (value - place.main[key]) * place.scale);
  if (key === 'width' || key === 'height' || componentScaledKeys.includes(key))
    return componentClean(value * place.scale);
  return value;
}

// The main component's value that makes a member show `value`; the inverse of
// `componentInherited`.
function componentAuthored(scope, member, key, value) {
  const place = componentPlacement(scope, scope.document[member]);
  if (place === null || typeof value !== 'number' || !(place.scale > 0)) return componentCopy(value);
  if (key === 'x' || key === 'y') return componentClean(place.main[key] + (value - place.instance[key]) / place.scale);
  if (key === 'width' || key === 'height' || componentScaledKeys.includes(key))
    return componentClean(value / place.scale);
  return value;
}

function componentPlacement(scope, node) {
  const instance = componentNode(scope, componentText(node, 'componentOwner'));
  const main = instance === undefined ? undefined : componentNode(scope, componentText(instance, 'componentID'));
  if (instance === undefined || main === undefined) return null;
  return {
    instance: { x: componentNumber(instance, 'x'), y: componentNumber(instance, 'y') },
    main: { x: componentNumber(main, 'x'), y: componentNumber(main, 'y') },
    scale: componentNumber(instance, 'componentScale', 1),
  };
}

// Returns a member to its main component's value of one property.
function componentResetKey(changes, scope, member, key) {
  const value = componentInherited(scope, member, key);
  if (value === undefined) componentRemove(changes, scope, member, key);
  else componentSet(changes, scope, member, key, value);
  componentRemove(changes, scope, member, 'ov_' + key);
}

function componentLiveMembers(scope, instance) {
  return componentStacked(
    scope,
    (scope.members.get(instance) ?? []).filter((id) => componentIsLayer(scope, id)),
  );
}

function componentReset(scope, request) {
  const instance = componentRequireInstance(scope, request.id, 'Select a component instance to reset.');
  const changes = [];
  for (const member of componentLiveMembers(scope, instance)) {
    const node = scope.document[member];
    for (const overrideKey of componentOverrideKeys(node)) {
      // Only non-empty text marks an override; anything else is dropped silently.
      if (typeof node[overrideKey] === 'string' && node[overrideKey] !== '')
        componentResetKey(changes, scope, member, overrideKey.slice(3));
      else componentRemove(changes, scope, member, overrideKey);
    }
  }
  return { changes };
}

// Which of the combined layers masks the rest: with an image among them, the
// topmost shape, by its outline; otherwise the bottom layer, by its pixels.
function componentMaskChoice(scope, roots) {
  const nodes = roots.map((id) => scope.document[id]);
  const shapes = roots.filter(
    (id) => !componentFlag(scope.document[id], 'isFrame') && componentShapeKinds.includes(scope.document[id].kind),
  );
  if (nodes.some((node) => node.kind === 'image') && shapes.length)
    return { mask: shapes[shapes.length - 1], vector: true };
  return { mask: roots[0], vector: false };
}

function componentMask(scope, request) {
  const roots = componentRoots(scope, request.ids);
  if (roots.length < 2) throw 'Select two or more layers to make a mask.';
  for (const id of roots) {
    if (scope.document[id].kind === 'adjustment') throw 'Adjustment layers cannot be masked.';
  }
  const { mask, vector } = componentMaskChoice(scope, roots);
  const { changes } = componentWrap(scope, request, roots, { name: 'Mask group', maskID: mask, vectorMask: vector });
  changes.push({ id: mask, key: 'isMask', value: true });
  return { changes };
}

function componentReleaseMask(scope, request) {
  const id = request.id;
  if (typeof id !== 'string' || !componentIsLayer(scope, id) || componentText(scope.document[id], 'maskID') === '') {
    throw 'Select a mask group to remove its mask.';
  }
  if (componentFlag(scope.document[id], 'locked')) throw 'Unlock the mask group before removing its mask.';
  if (componentInInstance(scope, id)) throw 'Detach the component instance before changing its layers.';
  return { changes: componentDissolve(scope, [id]) };
}

// Override rows. A colour is overridden together with its colour space and CMYK
// keys, a stroke width together with the width it had before it was switched off:
// each family makes one row, named by its first key.
const componentColourKeys = ['fill', 'stroke', 'gradientStart', 'gradientEnd', 'shadowColor'];
const componentLabels = {
  src: 'Image',
  maskSrc: 'Mask image',
  x: 'X position',
  y: 'Y position',
  size: 'Font size',
  radius: 'Corner radius',
  text: 'Text',
  name: 'Name',
  hidden: 'Visibility',
  textRuns: 'Text styles',
};

function componentFamily(key) {
  for (const colour of componentColourKeys) {
    if (key === colour || key === colour + 'ColorSpace' || key === colour + 'CMYK')
      return [colour, colour + 'ColorSpace', colour + 'CMYK'];
  }
  if (key === 'strokeWidth' || key === 'strokePreviousWidth') return ['strokeWidth', 'strokePreviousWidth'];
  return [key];
}

function componentHasOverride(node, key) {
  const value = node['ov_' + key];
  return typeof value === 'string' && value !== '';
}

function componentLabel(key) {
  if (componentLabels[key]) return componentLabels[key];
  const words = key
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .toLowerCase()
    .replace(/\bcolor\b/g, 'colour');
  return words.charAt(0).toUpperCase() + words.slice(1);
}

function componentDisplay(key, value) {
  if (value === undefined || value === null) return 'None';
  if (key === 'src' || key === 'maskSrc') return 'Image';
  if (componentColourKeys.includes(key) && typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value))
    return value.toUpperCase();
  if (typeof value === 'boolean') return value ? 'On' : 'Off';
  if (typeof value === 'number') return String(Math.round(value * 100) / 100);
  const text = typeof value === 'string' ? value : JSON.stringify(value);
  return text.length > 80 ? text.slice(0, 79) + '…' : text;
}

// Rows for the overridden properties of an instance (all its members) or of one
// member, read from the reduced snapshot the inspector sends. Anything it cannot
// use gives no rows.
function componentInspect(scope, request) {
  const target = componentNode(scope, request.id);
  if (target === undefined) return { rows: [] };
  const members =
    componentText(target, 'componentRole') === 'instance'
      ? (scope.members.get(request.id) ?? [])
      : componentText(target, 'componentOwner') !== ''
        ? [request.id]
        : [];
  const rows = [];
  for (const id of members) {
    const node = scope.document[id];
    const sourceID = componentText(node, 'componentSource');
    const source = componentNode(scope, sourceID) ?? {};
    const heads = new Set();
    for (const key of componentOverrideKeys(node).sort()) {
      if (componentHasOverride(node, key.slice(3))) heads.add(componentFamily(key.slice(3))[0]);
    }
    for (const key of heads) {
      rows.push({
        id,
        key,
        label: componentLabel(key),
        layer: componentText(node, 'name') || 'Layer',
        current: componentDisplay(key, node[key]),
        inherited: componentDisplay(key, source[key]),
        source: sourceID,
      });
    }
  }
  return { rows };
}

function componentMember(scope, id) {
  const node = componentNode(scope, id);
  if (
    node === undefined ||
    !componentLive(scope, id) ||
    componentText(node, 'componentOwner') === '' ||
    componentText(componentNode(scope, componentText(node, 'componentOwner')) ?? {}, 'componentRole') !== 'instance'
  ) {
    throw 'Select a layer of a component instance first.';
  }
  return id;
}

// "apply" writes a member's value into its main component's layer and hands it on
// to every member of every instance that follows that layer without overriding it;
// "reset" returns the member to the main component's value.
function componentOverride(scope, request) {
  const member = componentMember(scope, request.id);
  if (typeof request.key !== 'string' || request.key === '' || request.key.startsWith('ov_')) {
    throw 'The overridden property could not be read.';
  }
  if (request.command !== 'apply' && request.command !== 'reset')
    throw 'The shared engine does not know this override command.';
  const node = scope.document[member];
  const keys = componentFamily(request.key).filter(
    (key) =>
      key === request.key || componentHasOverride(node, key) || Object.prototype.hasOwnProperty.call(node, 'ov_' + key),
  );
  const changes = [];
  if (request.command === 'reset') {
    for (const key of keys) componentResetKey(changes, scope, member, key);
    return { changes };
  }
  const sourceID = componentText(node, 'componentSource');
  if (!componentLive(scope, sourceID)) throw 'The main component no longer has this layer.';
  const source = componentCopy(scope.document[sourceID]);
  for (const key of keys) {
    if (Object.prototype.hasOwnProperty.call(node, key)) {
      source[key] = componentAuthored(scope, member, key, node[key]);
      componentSet(changes, scope, sourceID, key, source[key]);
    } else {
      delete source[key];
      componentRemove(changes, scope, sourceID, key);
    }
    componentRemove(changes, scope, member, 'ov_' + key);
  }
  for (const id of Object.keys(scope.document)) {
    const other = componentNode(scope, id);
    if (
      id === member ||
      !componentIsLayer(scope, id) ||
      componentText(other, 'componentSource') !== sourceID ||
      componentText(other, 'componentOwner') === ''
    )
      continue;
    for (const key of keys) {
      if (componentHasOverride(other, key)) continue;
      const value = componentInherited(scope, id, key, source);
      if (value === undefined) componentRemove(changes, scope, id, key);
      else componentSet(changes, scope, id, key, value);
    }
  }
  return { changes };
}

const componentImageShapes = ['rect', 'ellipse', 'path'];

function componentImageValues(image) {
  if (!componentIsObject(image) || typeof image.src !== 'string' || image.src === '')
    throw 'The image to place could not be read.';
  for (const key of ['naturalWidth', 'naturalHeight']) {
    if (typeof image[key] !== 'number' || !Number.isFinite(image[key]) || image[key] <= 0)
      throw 'The image to place could not be read.';
  }
  return {
    src: image.src,
    naturalWidth: image.naturalWidth,
    naturalHeight: image.naturalHeight,
    name: typeof image.name === 'string' && image.name !== '' ? image.name : 'Image',
  };
}

// Places an image inside a shape (the shape becomes the outline mask of a new group
// holding the image), or gives the image of such a group a new picture.
function componentImageInShape(scope, request) {
  const image = componentImageValues(request.image);
  const shapeID = request.shape;
  if (!componentIsLayer(scope, shapeID)) throw 'The shape for the image no longer exists.';
  const shape = scope.document[shapeID];
  if (componentFlag(shape, 'locked')) throw 'Unlock the shape before placing an image in it.';
  if (componentInInstance(scope, shapeID)) throw 'Detach the component instance before changing its layers.';
  const changes = [];
  if (componentFlag(shape, 'isMask')) {
    const group = componentNode(scope, request.group);
    const photo = componentNode(scope, request.photo);
    if (
      group === undefined ||
      request.group !== componentText(shape, 'parentFrame') ||
      !componentFlag(group, 'vectorMask') ||
      componentText(group, 'maskID') !== shapeID ||
      photo === undefined ||
      !componentLive(scope, request.photo) ||
      photo.kind !== 'image' ||
      componentText(photo, 'parentFrame') !== request.group
    ) {
      throw 'The masked image to replace no longer exists.';
    }
    for (const [key, value] of Object.entries({
      ...image,
      cropX: 50,
      cropY: 50,
      cropScale: 1,
      cropOffsetX: 0,
      cropOffsetY: 0,
    })) {
      componentSet(changes, scope, request.photo, key, value);
    }
    return { changes };
  }
  if (!componentImageShapes.includes(shape.kind) || componentFlag(shape, 'isFrame'))
    throw 'Images can be placed only in rectangles, ovals and paths.';
  const groupID = componentFreshID(scope, request.group, 'group');
  const photoID = componentFreshID(scope, request.photo, 'image');
  if (groupID === photoID) throw 'That layer id is already in use.';
  const page = componentText(shape, 'page');
  const order = componentNumber(shape, 'order');
  let above = null;
  for (const id of Object.keys(scope.document)) {
    if (!componentIsLayer(scope, id) || componentText(scope.document[id], 'page') !== page) continue;
    const other = componentNumber(scope.document[id], 'order');
    if (other > order && (above === null || other < above)) above = other;
  }
  const box = componentBounds(scope, [shapeID]);
  componentCreate(changes, groupID, {
    kind: 'rect',
    name: 'Image mask',
    page,
    ...box,
    rotation: 0,
    order,
    parentFrame: componentText(shape, 'parentFrame'),
    isFrame: true,
    isGroup: true,
    clipContents: false,
    maskID: shapeID,
    vectorMask: true,
    fill: '#FFFFFF',
    fillEnabled: false,
    strokeWidth: 0,
  });
  changes.push({ id: shapeID, key: 'parentFrame', value: groupID });
  changes.push({ id: shapeID, key: 'isMask', value: true });
  componentCreate(changes, photoID, {
    kind: 'image',
    page,
    parentFrame: groupID,
    ...image,
    ...box,
    rotation: 0,
    order: above === null ? order + 1 : (order + above) / 2,
    fit: 'cover',
    cropX: 50,
    cropY: 50,
    cropScale: 1,
  });
  return { changes };
}

const componentActions = {
  group: componentGroup,
  ungroup: componentUngroup,
  main: componentMain,
  instance: componentInstance,
  detach: componentDetach,
  duplicate: componentDuplicate,
  transform: componentTransform,
  reset: componentReset,
  mask: componentMask,
  releaseMask: componentReleaseMask,
  inspect: componentInspect,
  override: componentOverride,
  imageInShape: componentImageInShape,
};

export function componentBridge(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch (error) {
    throw 'The component request could not be read.';
  }
  if (!componentIsObject(request) || !componentIsObject(request.document) || typeof request.action !== 'string') {
    throw 'The component request could not be read.';
  }
  if (!Object.prototype.hasOwnProperty.call(componentActions, request.action)) {
    throw 'The shared engine does not know this component action.';
  }
  return JSON.stringify(componentActions[request.action](componentScope(request.document), request));
}
