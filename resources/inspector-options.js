export const inspectorOptions = {
  "fillType": [
    ["none", "Solid"],
    ["linear", "Linear"],
    ["radial", "Radial"]
  ],
  "fit": [
    ["cover", "Fill"],
    ["contain", "Fit"]
  ],
  "fontWeights": [
    [100, "Thin"],
    [200, "Extra Light"],
    [300, "Light"],
    [400, "Regular"],
    [500, "Medium"],
    [600, "Semibold"],
    [700, "Bold"],
    [800, "Extra Bold"],
    [900, "Black"]
  ],
  "numberStyle": [
    ["default", "Default"],
    ["oldstyle", "Old-style"],
    ["lining", "Lining"]
  ],
  "numberSpacing": [
    ["default", "Default"],
    ["proportional", "Proportional"],
    ["tabular", "Tabular"]
  ],
  "blendMode": [
    ["normal", "Normal"],
    ["multiply", "Multiply"],
    ["screen", "Screen"],
    ["overlay", "Overlay"],
    ["softLight", "Soft Light"],
    ["hardLight", "Hard Light"],
    ["darken", "Darken"],
    ["lighten", "Lighten"],
    ["difference", "Difference"],
    ["colorBurn", "Colour Burn"],
    ["colorDodge", "Colour Dodge"]
  ],
  "strokeStyle": [
    ["solid", "Solid"],
    ["dashed", "Dashed"],
    ["dotted", "Dotted"],
    ["dash-dot", "Dash-dot"],
    ["dash-dot-dot", "Dash-dot-dot"],
    ["custom", "Custom"]
  ],
  "strokeCap": [
    ["butt", "Butt"],
    ["round", "Round"],
    ["square", "Square"]
  ],
  "strokeEnds": [
    ["none", "None"],
    ["arrow", "Arrow"],
    ["triangle", "Triangle"],
    ["circle", "Circle"],
    ["diamond", "Diamond"],
    ["square", "Square"],
    ["bar", "Bar"]
  ]
};
