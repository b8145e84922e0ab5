// The code format of the engine scripts: the style most of them were written in.
export default {
  printWidth: 120,
  singleQuote: true,
  overrides: [
    {
      // Catalogues the application reads as JSON after their "export const … =".
      files: ['resources/editor-layout.js', 'resources/inspector-options.js'],
      options: { singleQuote: false, quoteProps: 'preserve', trailingComma: 'none' },
    },
  ],
};
