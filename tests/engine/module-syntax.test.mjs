// The harness removes module syntax as the bridge does: one case table shared with the
// bridge's own rewrite tests (tests/core).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { classicScript } from './harness.mjs';

const cases = JSON.parse(fs.readFileSync(new URL('../data/module-syntax-cases.json', import.meta.url), 'utf8'));

test('module syntax goes only where it starts a top-level statement', () => {
  for (const { name, module, classic } of cases) assert.equal(classicScript(module), classic, name);
});
