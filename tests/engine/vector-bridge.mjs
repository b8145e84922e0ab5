// The engine's vector bridge as the application calls it, for the vector tests.
import { loadEngine } from './harness.mjs';

export const engine = loadEngine();
// The reply to a request, or the bridge's refusal thrown as its sentence.
export const vector = (request) => engine.call('vectorBridge', JSON.stringify(request));
// The sentence a request is refused with, or null when it is answered.
export const refusal = (request) => {
  try {
    vector(request);
  } catch (error) {
    return error;
  }
  return null;
};
