// The interchange converter's scripts, in the order the application evaluates them in
// one context for every request.
import { loadScripts } from './harness.mjs';

export const converterScripts = [
  ['interchange-fflate.js', true],
  ['interchange-codecs.js', true],
  ['interchange-svg.js', true],
  ['interchange-pptx.js', true],
  ['psd-codec.js', true],
  ['interchange-psd.js', true],
  ['interchange-idml.js', true],
  ['interchange-formats.js', true],
];

// One request through a fresh converter, as the application makes it: the reply parsed,
// or the sentence of what it threw.
export function converter(request) {
  const engine = loadScripts(converterScripts);
  engine.context.requestJSON = typeof request === 'string' ? request : JSON.stringify(request);
  try {
    return { reply: JSON.parse(engine.evaluate('BrevantInterchange.bridge(requestJSON)')) };
  } catch (error) {
    return { refusal: error.message };
  }
}
