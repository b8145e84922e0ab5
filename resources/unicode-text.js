// unicode-text.js: filled in by the feature that owns it.
