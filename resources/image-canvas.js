// Image documents: a document whose project names one image node that holds the raster
// painting ("rastrel", a pixel archive) and its flattened picture ("src").

// A fully transparent 1 × 1 PNG: the flattened picture of an image nothing has been
// painted on yet.
export const transparentPNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC0lEQVR42mNgAAIAAAUAAen63NgAAAAASUVORK5CYII=';

function archiveLayer(id, name) {
  return {
    id,
    name,
    visible: true,
    opacity: 1,
    blend: 'normal',
    locked: false,
    tiles: [],
    role: 'paint',
    shadows: 0,
    highlights: 1,
    midpoint: 0,
  };
}

// The project and the image node of a new image document of width × height pixels on
// `pageID`. `layers` names the archive's layers, bottom first; none gives one paint layer.
export function makeImageDocument(options) {
  const { pageID, imageID, width, height, title, imageName, layers } = options;
  const names = Array.isArray(layers) && layers.length ? layers : ['Layer 1'];
  const archive = {
    version: 1,
    tileSize: 256,
    width,
    height,
    layers: names.map((name, index) => archiveLayer(`layer-${index + 1}`, name)),
  };
  return {
    project: { kind: 'project', title, documentType: 'image', imageID },
    [imageID]: {
      kind: 'image',
      page: pageID,
      order: 1,
      name: imageName,
      x: 0,
      y: 0,
      width,
      height,
      naturalWidth: width,
      naturalHeight: height,
      src: transparentPNG,
      rastrel: JSON.stringify(archive),
    },
  };
}
