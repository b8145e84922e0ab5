import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const ctx = engine.context;
const plain = (value) => JSON.parse(JSON.stringify(value));
const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = JSON.parse(fs.readFileSync(path.join(here, '../data/layer-effects.json'), 'utf8'));

test('the engine catalogue answers the shared fixture', () => {
  for (const c of fixture.cases) {
    const ids = (pick) => plain(engine.evaluate('effectCatalogue').filter(pick).map((effect) => effect.id));
    const present = ids((effect) => ctx.effectPresent(effect, c.node));
    // Present in catalogue order; the fixture lists them in stacking order where that differs.
    assert.deepEqual(present.sort(), [...c.present].sort(), `${c.name}: present`);
    assert.deepEqual(ids((e) => ctx.effectPresent(e, c.node) && ctx.effectEnabled(e, c.node)).sort(),
      [...c.enabled].sort(), `${c.name}: enabled`);
    for (const [id, values] of Object.entries(c.settings))
      assert.deepEqual(plain(ctx.effectSettings(ctx.effectNamed(id), c.node)), values, `${c.name}: settings of ${id}`);
    assert.deepEqual(plain(ctx.effectOrdered(c.node).map((e) => e.id)), c.ordered, `${c.name}: ordered`);
    assert.deepEqual(ids((e) => !ctx.effectAccepts(e, c.node)), c.refuses, `${c.name}: refuses`);
  }
  for (const a of fixture.applying)
    assert.deepEqual(plain(ctx.effectApplying(ctx.effectNamed(a.effect), a.values, a.enabled)), a.keys, a.effect);
  for (const r of fixture.removal) assert.deepEqual(plain(ctx.effectRemoval(ctx.effectNamed(r.effect))), r.keys, r.effect);
});

const document = {
  page: { kind: 'page', width: 600, height: 800 },
  a: { kind: 'rect', page: 'page', blur: 4 },
  b: { kind: 'ellipse', page: 'page', blur: 0, effect_blur_present: true, effect_blur_saved: '{"blur":9}' },
  c: { kind: 'image', page: 'page', shadowOpacity: 0.25, shadowY: 8, effect_shadow_present: true, brightness: 0.5 },
  ex: { kind: 'rect', page: 'page', extrudeEnabled: true, extrudeDepth: 40 },
  frame: { kind: 'rect', page: 'page', isFrame: true, locked: true },
  inner: { kind: 'rect', page: 'page', parentFrame: 'frame', blur: 2 },
  group: { kind: 'rect', page: 'page', isFrame: true, isGroup: true, parentFrame: 'frame' },
  deep: { kind: 'rect', page: 'page', parentFrame: 'group', blur: 3 },
  g2: { kind: 'rect', page: 'page', isFrame: true, isGroup: true },
  g2a: { kind: 'rect', page: 'page', parentFrame: 'g2', blur: 5 },
};

const sections = (ids) => plain(ctx.multiInspectorSections(document, ids, 'effects'));

test('effects sections: one per carried effect, extrusion first, with counts and display ranges', () => {
  const list = sections(['a', 'b', 'c', 'ex']);
  assert.deepEqual(list.map((s) => [s.title, s.effect, s.fields[0].count]), [
    ['3D Extrusion', 'extrusion', 1], ['Brightness', 'brightness', 1], ['Blur', 'blur', 2], ['Drop Shadow', 'shadow', 1],
  ]);
  const blur = list.find((s) => s.effect === 'blur').fields[0];
  // The first target carrying it is "a" (live 4); "b" has 9 parked, so the row is mixed.
  assert.deepEqual([blur.value, blur.mixed, blur.min, blur.max, blur.slider, blur.unit], [4, true, 0, undefined, [0, 40], 'px']);
  const brightness = list.find((s) => s.effect === 'brightness').fields[0];
  assert.deepEqual([brightness.value, brightness.scale, brightness.slider, brightness.min, brightness.unit],
    [0.5, 100, [-100, 100], undefined, '%']);
  const shadow = list.find((s) => s.effect === 'shadow').fields;
  assert.deepEqual(shadow.map((f) => [f.key, f.type]), [['shadowColor', 'color'], ['shadowOpacity', 'number'],
    ['shadowRadius', 'number'], ['shadowX', 'number'], ['shadowY', 'number']]);
  assert.deepEqual([shadow[1].min, shadow[1].max, shadow[1].scale], [0, 100, 100]);
  const depth = list[0].fields[0];
  assert.deepEqual([depth.key, depth.value, depth.min, depth.max], ['extrudeDepth', 40, 0, 1600]);
  assert.deepEqual(sections(['page']), []);
});

test('effects sections reach group members and never locked layers or layers in locked frames', () => {
  assert.deepEqual(plain(ctx.multiTargets(document, ['g2', 'a'], 'leaf')).sort(), ['a', 'g2a']);
  // Selected directly, a layer inside a locked frame is still left out, however deep.
  assert.deepEqual(plain(ctx.multiTargets(document, ['inner', 'deep', 'group', 'a'], 'leaf')), ['a']);
  const cyclic = { x: { kind: 'rect', parentFrame: 'y' }, y: { kind: 'rect', isFrame: true, parentFrame: 'x' } };
  assert.deepEqual(plain(ctx.multiTargets(cyclic, ['x'], 'leaf')), ['x']);
  assert.equal(sections(['g2', 'a']).find((s) => s.effect === 'blur').fields[0].count, 2);
});

test('an effect edit writes live keys where the effect is on and the parked text where it is off', () => {
  const changes = plain(ctx.multiPropertyChanges(document, ['a', 'b', 'c'], 'blur', 12, { mode: 'effects' }));
  assert.deepEqual(changes, [
    { id: 'a', key: 'blur', value: 12 },
    { id: 'b', key: 'effect_blur_saved', value: '{"blur":12}' },
  ]);
  // Display units: 40% brightness stores 0.4; a layer without the effect gets nothing.
  assert.deepEqual(plain(ctx.multiPropertyChanges(document, ['a', 'c'], 'brightness', 40, { mode: 'effects' })),
    [{ id: 'c', key: 'brightness', value: 0.4 }]);
  assert.deepEqual(plain(ctx.multiPropertyChanges(document, ['c'], 'shadowColor', '#ff0000', { mode: 'effects' })),
    [{ id: 'c', key: 'shadowColor', value: '#FF0000' }]);
  assert.deepEqual(plain(ctx.multiPropertyChanges(document, ['inner'], 'blur', 1, { mode: 'effects' })), []);
});
