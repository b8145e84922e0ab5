// unicode-text.js: small questions about UTF-16 text that the engine's text commands ask.
import { bidiRanges } from './bidi-ranges.js';

const isHighSurrogate = (unit) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit) => unit >= 0xdc00 && unit <= 0xdfff;

// "rtl" or "ltr" by the first strong character outside isolates; "ltr" when there is none.
export function textDirection(text) {
  if (typeof text !== 'string') return 'ltr';
  const table = Array.isArray(bidiRanges) ? bidiRanges : [];
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    let c = text.charCodeAt(i);
    if (isHighSurrogate(c) && i + 1 < text.length && isLowSurrogate(text.charCodeAt(i + 1))) {
      c = text.codePointAt(i);
      i += 1;
    }
    if (c === 0x2066 || c === 0x2067 || c === 0x2068) {
      depth += 1;
    } else if (c === 0x2069) {
      depth = Math.max(depth - 1, 0);
    } else if (depth === 0) {
      let lo = 0;
      let hi = table.length - 1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        const entry = table[mid];
        if (c < entry[0]) hi = mid - 1;
        else if (c > entry[1]) lo = mid + 1;
        else return entry[2] === 2 ? 'rtl' : 'ltr';
      }
    }
  }
  return 'ltr';
}

// The UTF-16 range [start, end) made whole: truncated to integers, clamped to the text,
// ordered, and widened so that neither end falls inside a surrogate pair.
export function safeTextRange(text, start, end = start) {
  const string = typeof text === 'string' ? text : '';
  const clamp = (value) => {
    const number = Math.trunc(Number(value));
    return Number.isFinite(number) ? Math.min(Math.max(number, 0), string.length) : 0;
  };
  let from = clamp(start);
  let to = clamp(end);
  if (to < from) [from, to] = [to, from];
  const splitsPair = (at) =>
    at > 0 && at < string.length && isHighSurrogate(string.charCodeAt(at - 1)) && isLowSurrogate(string.charCodeAt(at));
  if (splitsPair(from)) from -= 1;
  if (splitsPair(to)) to += 1;
  return { start: from, end: to };
}
