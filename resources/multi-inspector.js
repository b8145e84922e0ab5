// multi-inspector.js: filled in by the feature that owns it.
