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
const componentScaledKeys = ['size', 'spacing', 'radius', 'strokeWidth', 'strokeDash', 'strokeGap',
  'strokeDashOffset', 'blur', 'maskFeather', 'maskShift', 'shadowRadius', 'shadowX', 'shadowY'];
// Keys naming another layer; copies point at the copy when the target is copied too.
const componentReferenceKeys = ['parentFrame', 'maskID', 'componentOwner', 'constructionOwner', 'textNext', 'textFlowRoot'];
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
  const pieces = text.trim().split('[').join('').split(']').join('').split(/[\s,]+/).filter((piece) => piece !== '');
  if (pieces.length === 0 || pieces.length > 32) return null;
  const values = [];
  for (const piece of pieces) {
    if (!/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(piece)) return null;
    const value = Number(piece);
    if (!Number.isFinite(value) || value < 0) return null;
    values.push(value);
  }
  if (!Number.isFinite(values.reduce((sum, value) => sum + value, 0))) return null;
  return values.some((value) => value > 0) ? values : null;
}

// The document with the indexes every action needs: live layers only.
function componentScope(document) {
  const scope = { document, children: new Map(), owned: new Map() };
  for (const id of Object.keys(document)) {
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
  return typeof id === 'string' && Object.prototype.hasOwnProperty.call(scope.document, id) &&
    componentIsObject(scope.document[id]) ? scope.document[id] : undefined;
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
  return componentStacked(scope, [...chosen].filter((id) => !componentHasAncestorIn(scope, id, chosen)));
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
  const angle = componentNumber(node, 'rotation') * Math.PI / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const cx = x + hw;
  const cy = y + hh;
  return [[-hw, -hh], [hw, -hh], [hw, hh], [-hw, hh]].map(([px, py]) => [cx + cos * px - sin * py, cy + sin * px + cos * py]);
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
  return { x: componentClean(minX), y: componentClean(minY), width: componentClean(maxX - minX), height: componentClean(maxY - minY) };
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
  if (typeof value !== 'string' || value === '' || value.length > componentIdLimit) throw `The new ${stem} could not be made.`;
  if (Object.prototype.hasOwnProperty.call(scope.document, value)) throw 'That layer id is already in use.';
  return value;
}

function componentPrefix(value) {
  if (typeof value !== 'string' || value === '' || value.length > componentIdLimit - 16) throw 'The copies could not be given new ids.';
  return value;
}

// Change builders. Unchanged values are left out, so an action that changes
// nothing answers with an empty list and the application submits nothing.
function componentSet(changes, scope, id, key, value) {
  const node = componentNode(scope, id);
  if (node !== undefined && Object.prototype.hasOwnProperty.call(node, key) &&
      JSON.stringify(node[key]) === JSON.stringify(value)) return;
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
  for (const id of Object.keys(scope.document)) {
    const node = componentNode(scope, id);
    if (node === undefined || componentText(node, 'componentOwner') !== instance) continue;
    for (const key of [...componentMemberKeys, ...componentOverrideKeys(node)]) componentRemove(changes, scope, id, key);
  }
}

function componentInstancesOf(scope, main) {
  return Object.keys(scope.document).filter((id) => componentLive(scope, id) &&
    componentText(scope.document[id], 'componentRole') === 'instance' &&
    componentText(scope.document[id], 'componentID') === main);
}

// A layer of an instance follows its main component; its structure is not edited
// on its own.
function componentInInstance(scope, id) {
  if (componentText(scope.document[id], 'componentOwner') !== '') return true;
  return componentAncestors(scope, id).some((frame) => componentText(scope.document[frame], 'componentRole') === 'instance' ||
    componentText(scope.document[frame], 'componentOwner') !== '');
}

// A new container (group, main component, mask group) around the roots.
function componentWrap(scope, request, roots, extra) {
  const id = componentFreshID(scope, request.id, 'group');
  const pages = new Set(roots.map((root) => componentText(scope.document[root], 'page')));
  if (pages.size !== 1) throw 'Layers on different pages cannot be combined.';
  for (const root of roots) {
    if (componentFlag(scope.document[root], 'locked')) throw 'Unlock the selected layers first.';
    if (componentInInstance(scope, root)) throw 'Detach the component instance before changing its layers.';
  }
  const parents = new Set(roots.map((root) => componentText(scope.document[root], 'parentFrame')));
  const inside = [...roots, ...componentDescendants(scope, roots)];
  const lowest = Math.min(...inside.map((member) => componentNumber(scope.document[member], 'order')));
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
    if (componentText(scope.document[id], 'componentRole') !== '') throw 'A component cannot contain another component.';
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
    for (const id of Object.keys(scope.document)) {
      const child = componentNode(scope, id);
      if (child !== undefined && id !== group && componentText(child, 'parentFrame') === group) {
        changes.push({ id, key: 'parentFrame', value: parent });
      }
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
  const groups = [...new Set((Array.isArray(request.ids) ? request.ids : []).filter((id) =>
    componentIsLayer(scope, id) && componentFlag(scope.document[id], 'isGroup')))];
  if (groups.length === 0) throw 'Select a group to ungroup.';
  for (const group of groups) {
    if (componentFlag(scope.document[group], 'locked')) throw 'Unlock the group before ungrouping it.';
    if (componentInInstance(scope, group)) throw 'Detach the component instance before changing its layers.';
  }
  return { changes: componentDissolve(scope, componentStacked(scope, groups)) };
}

function componentRequireInstance(scope, id, message) {
  if (typeof id !== 'string' || !componentIsLayer(scope, id) ||
      componentText(scope.document[id], 'componentRole') !== 'instance') throw message;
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
  const { map, copies } = componentCopies(scope, ids, (index) => `${prefix}-${index + 1}`, (index) => `${prefix}-g${index + 1}`,
    (node, id) => {
      const page = componentText(node, 'page');
      node.name = componentText(node, 'name') + ' copy';
      node.x = componentClean(componentNumber(node, 'x') + dx);
      node.y = componentClean(componentNumber(node, 'y') + dy);
      node.order = base.get(page);
      base.set(page, base.get(page) + 1);
      node.deleted = false;
      node.locked = false;
    });
  const changes = [];
  for (const [id, node] of copies) componentCreate(changes, id, node);
  return { changes, selected: roots.map((root) => map.get(root)) };
}

function componentInstance(scope, request) {
  const main = request.main;
  if (typeof main !== 'string' || !componentIsLayer(scope, main) || componentText(scope.document[main], 'componentRole') !== 'main') {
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
  const { copies } = componentCopies(scope, ids, (index) => (index === 0 ? id : `${id}-${index}`), (index) => `${id}-g${index + 1}`,
    (node, original) => {
      delete node.deleted;
      place(node);
      if (original === main) {
        node.componentRole = 'instance';
        node.componentID = main;
        node.componentScale = 1;
        node.parentFrame = '';
      } else {
        node.componentOwner = id;
        node.componentSource = original;
      }
    });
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
  const angle = turn * Math.PI / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const cx = x + width * scale / 2;
  const cy = y + height * scale / 2;
  const oldCX = componentNumber(base, 'x') + width / 2;
  const oldCY = componentNumber(base, 'y') + height / 2;
  const changes = [];
  const set = (target, key, value) => componentSet(changes, scope, target, key, typeof value === 'number' ? componentClean(value) : value);
  const scaleStyle = (target, node) => {
    if (scale === 1) return;
    for (const key of componentScaledKeys) {
      if (key in node) set(target, key, componentNumber(node, key) * scale);
    }
    const pattern = componentDashPattern(node.strokeDashPattern);
    if (pattern) set(target, 'strokeDashPattern', pattern.map((value) => componentNumberText(componentClean(value * scale))).join(', '));
    if (componentText(node, 'componentRole') === 'instance') set(target, 'componentScale', componentNumber(node, 'componentScale', 1) * scale);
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
    set(member, 'x', mx - w * scale / 2);
    set(member, 'y', my - h * scale / 2);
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
// Undefined when the main's layer has no such key.
function componentInherited(scope, member, key) {
  const node = scope.document[member];
  const source = componentNode(scope, componentText(node, 'componentSource'));
  if (source === undefined || !Object.prototype.hasOwnProperty.call(source, key)) return undefined;
  const instance = componentNode(scope, componentText(node, 'componentOwner'));
  const main = instance === undefined ? undefined : componentNode(scope, componentText(instance, 'componentID'));
  const value = source[key];
  if (instance === undefined || main === undefined || typeof value !== 'number') return componentCopy(value);
  const scale = componentNumber(instance, 'componentScale', 1);
  if (key === 'x' || key === 'y') {
    return componentClean(componentNumber(instance, key) + (value - componentNumber(main, key)) * scale);
  }
  if (key === 'width' || key === 'height' || componentScaledKeys.includes(key)) return componentClean(value * scale);
  return value;
}

// Returns a member to its main component's value of one property.
function componentResetKey(changes, scope, member, key) {
  const value = componentInherited(scope, member, key);
  if (value === undefined) componentRemove(changes, scope, member, key);
  else componentSet(changes, scope, member, key, value);
  componentRemove(changes, scope, member, 'ov_' + key);
}

function componentLiveMembers(scope, instance) {
  return componentStacked(scope, Object.keys(scope.document).filter((id) => componentIsLayer(scope, id) &&
    componentText(scope.document[id], 'componentOwner') === instance));
}

function componentReset(scope, request) {
  const instance = componentRequireInstance(scope, request.id, 'Select a component instance to reset.');
  const changes = [];
  for (const member of componentLiveMembers(scope, instance)) {
    const node = scope.document[member];
    for (const overrideKey of componentOverrideKeys(node)) {
      // Only non-empty text marks an override; anything else is dropped silently.
      if (typeof node[overrideKey] === 'string' && node[overrideKey] !== '') componentResetKey(changes, scope, member, overrideKey.slice(3));
      else componentRemove(changes, scope, member, overrideKey);
    }
  }
  return { changes };
}

// Which of the combined layers masks the rest: with an image among them, the
// topmost shape, by its outline; otherwise the bottom layer, by its pixels.
function componentMaskChoice(scope, roots) {
  const nodes = roots.map((id) => scope.document[id]);
  const shapes = roots.filter((id) => !componentFlag(scope.document[id], 'isFrame') &&
    componentShapeKinds.includes(scope.document[id].kind));
  if (nodes.some((node) => node.kind === 'image') && shapes.length) return { mask: shapes[shapes.length - 1], vector: true };
  return { mask: roots[0], vector: false };
}

function componentMask(scope, request) {
  const roots = componentRoots(scope, request.ids);
  if (roots.length < 2) throw 'Select two or more layers to make a mask.';
  for (const id of roots) {
    const node = scope.document[id];
    if (componentFlag(node, 'isMask')) throw 'A mask shape cannot mask other layers again.';
    if (node.kind === 'adjustment') throw 'Adjustment layers cannot be masked.';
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
