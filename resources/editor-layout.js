export const editorLayout = {
  "tools": [
    { "id": "select", "title": "Select", "variants": ["select"] },
    { "id": "direct", "title": "Edit Path", "variants": ["direct"] },
    { "id": "frame", "title": "Frame", "variants": ["frame"] },
    { "id": "shape", "title": "Shape", "variants": ["rect", "ellipse", "line", "arrow", "polygon", "star"] },
    { "id": "path", "title": "Drawing Tool", "variants": ["pen", "pencil"] },
    { "id": "text", "title": "Text", "variants": ["text"] },
    { "id": "hand", "title": "Pan", "variants": ["hand"] },
    { "id": "comment", "title": "Comment", "variants": ["comment"] }
  ],
  "actions": ["undo", "redo", "group", "ungroup", "frame", "mask", "duplicate", "delete"],
  "inspectorSections": [
    "page",
    "layout",
    "frame",
    "transform",
    "appearance",
    "fill",
    "stroke",
    "text",
    "effects",
    "export"
  ],
  "inspectorTabs": ["Design", "Layers", "Export"]
};
