// Loads the engine scripts the way the application's bridge does: the same files in
// the same order, the same text rewrites, one shared global scope, the same
// exception checks. Tests written against it exercise what the application runs.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const resourceFolder = process.env.BREVANT_RESOURCES ?? path.resolve(here, '../../resources');

export const stripExports = (text) => text.split('export ').join('');
export const dropImportLines = (text) => text.split('\n').filter((line) => !line.startsWith('import ')).join('\n');
export const deleteLine = (line) => (text) => text.split(line).join('');

const core = [
  deleteLine("import * as BrevantPublication from './publication.js';"),
  deleteLine("import {normalizeTextChanges} from './text-flow.js';"),
  deleteLine("import {composeComponents,normalizeComponentChanges} from './components.js';"),
  stripExports,
];
const dropAndStrip = [dropImportLines, stripExports];

// [file, rewrites, exception check after evaluation]
export const engineModules = [
  ['grid-layout.js', [stripExports], false],
  ['bidi-ranges.js', [stripExports], false],
  ['unicode-text.js', [deleteLine("import {bidiRanges} from './bidi-ranges.js';"), stripExports], false],
  ['text-flow.js', [deleteLine("import {textDirection,safeTextRange} from './unicode-text.js';"), stripExports], false],
  ['components.js', [stripExports], false],
  ['corners.js', [stripExports], false],
  ['publication.js', [], false],
  ['core.js', core, false],
  ['effects.js', [stripExports], false],
  ['vector.js', dropAndStrip, false],
  ['inspector-options.js', dropAndStrip, true],
  ['stroke-style.js', dropAndStrip, true],
  ['design.js', dropAndStrip, true],
  ['multi-inspector.js', dropAndStrip, true],
  ['image-canvas.js', dropAndStrip, true],
  ['art-library.js', dropAndStrip, true],
  ['website.js', dropAndStrip, true],
  ['native-bridge.js', [], false],
  ['sync.js', [deleteLine("import {clone} from './core.js';"), stripExports], false],
  ['native-sync.js', [], false],
  ['usd-replica.js', [stripExports], false],
  ['native-usd.js', [], false],
  ['templates.js', [deleteLine("import {pageBackgroundLayer} from './core.js';"), deleteLine("import {makeImageDocument} from './image-canvas.js';"), stripExports], false],
  ['pasteboard.js', dropAndStrip, false],
  ['artwork-clipboard.js', dropAndStrip, false],
  ['snapping.js', [stripExports], false],
];

// A private context of classic scripts: evaluates each [file, rewrites, check] in
// order. Returns { context, lastException, evaluate(expression) }.
export function loadScripts(modules, { folder = resourceFolder, sources = {} } = {}) {
  const context = vm.createContext({});
  const engine = { context, lastException: null };
  for (const [file, rewrites, check] of modules) {
    let text = sources[file] ?? fs.readFileSync(path.join(folder, file), 'utf8');
    for (const rewrite of rewrites) text = rewrite(text);
    try {
      vm.runInContext(text, context, { filename: file });
    } catch (error) {
      engine.lastException = String(error);
    }
    if (check && engine.lastException !== null) {
      throw new Error(`${file}: ${engine.lastException}`);
    }
  }
  engine.evaluate = (expression) => vm.runInContext(expression, context);
  return engine;
}

// The engine as the bridge starts it: all modules, then "nativeInitialize".
// `callData(name, ...args)` mirrors the bridge's call: the text form of the result,
// or the exception's text form thrown as a string.
export function loadEngine({ document = '', actor = 'TEST-ACTOR', folder, sources } = {}) {
  const engine = loadScripts(engineModules, { folder, sources });
  engine.callData = (name, ...args) => {
    engine.lastException = null;
    const fn = engine.context[name];
    let result;
    try {
      if (typeof fn === 'function') result = fn(...args);
    } catch (error) {
      engine.lastException = String(error);
    }
    if (engine.lastException !== null) throw engine.lastException;
    if (result === undefined && typeof fn !== 'function') throw 'The shared engine returned no data.';
    return String(result);
  };
  engine.call = (name, ...args) => JSON.parse(engine.callData(name, ...args));
  engine.command = (command) => engine.call('nativeCommand', JSON.stringify(command));
  engine.call('nativeInitialize', document, actor);
  return engine;
}
