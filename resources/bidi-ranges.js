// Character direction ranges; the build replaces this file with the table generated
// from ICU's character data.
export const bidiRanges = [];
