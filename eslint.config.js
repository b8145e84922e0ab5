// Lint of the engine scripts. Most are ES modules that the application evaluates as
// classic scripts sharing one global scope; the others are classic scripts run in a
// context of their own, whose top-level names the application reads.
import js from '@eslint/js';

const classicScripts = [
  'resources/interchange-codecs.js',
  'resources/interchange-formats.js',
  'resources/interchange-svg.js',
  'resources/interchange-pptx.js',
  'resources/interchange-psd.js',
  'resources/interchange-idml.js',
  'resources/native-live.js',
  'resources/pdf-finish.js',
  'resources/publication.js',
  'resources/story-lines.js',
];

export default [
  {
    files: ['resources/**/*.js'],
    ...js.configs.recommended,
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      // The application's own functions in a script context.
      globals: { BrevantNative: 'readonly' },
    },
    rules: {
      ...js.configs.recommended.rules,
      // A caught exception is often only a sign that something could not be read; a rest
      // pattern's siblings name what it leaves out.
      'no-unused-vars': ['error', { caughtErrors: 'none', ignoreRestSiblings: true }],
    },
  },
  {
    files: classicScripts,
    languageOptions: { sourceType: 'script' },
    rules: { 'no-unused-vars': ['error', { vars: 'local', caughtErrors: 'none', ignoreRestSiblings: true }] },
  },
  {
    // The interchange converter's scripts share one context, in the order the application
    // evaluates them: the deflate codec the build copies in, the codecs, the formats.
    files: ['resources/interchange-codecs.js'],
    languageOptions: { globals: { fflate: 'readonly' } },
  },
  {
    files: ['resources/interchange-svg.js'],
    languageOptions: { globals: { InterchangeCodecs: 'readonly' } },
  },
  {
    // The PSD codecs module's exports, globals once it is loaded as a classic script.
    files: ['resources/interchange-psd.js'],
    languageOptions: {
      globals: {
        InterchangeCodecs: 'readonly',
        PSD_COMPRESSION: 'readonly',
        PSD_TRUNCATED: 'readonly',
        psdDecodeChannel: 'readonly',
        psdDecodeImage: 'readonly',
        psdPackPlane: 'readonly',
        psdReader: 'readonly',
        psdWriter: 'readonly',
      },
    },
  },
  {
    files: ['resources/interchange-pptx.js'],
    languageOptions: { globals: { InterchangeCodecs: 'readonly', InterchangeSVG: 'readonly' } },
  },
  {
    files: ['resources/interchange-idml.js'],
    languageOptions: { globals: { InterchangeCodecs: 'readonly', InterchangeSVG: 'readonly' } },
  },
  {
    files: ['resources/interchange-formats.js'],
    languageOptions: {
      globals: {
        InterchangeCodecs: 'readonly',
        InterchangeSVG: 'readonly',
        InterchangePPTX: 'readonly',
        InterchangePSD: 'readonly',
        InterchangeIDML: 'readonly',
      },
    },
  },
  {
    // The build puts the zlib codec in front of the finishing script.
    files: ['resources/pdf-finish.js'],
    languageOptions: { globals: { fflate: 'readonly' } },
  },
];
