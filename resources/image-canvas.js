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

const largestSide = 131072;
const longestName = 512;

// A version 4 UUID in upper case for the paint layer of a new archive; ids only need to be
// unique within the archive, so the engine's own random numbers do.
function layerUUID() {
  const hex = [];
  for (let i = 0; i < 32; i += 1) hex.push(Math.floor(Math.random() * 16).toString(16));
  hex[12] = '4';
  hex[16] = ((parseInt(hex[16], 16) & 3) | 8).toString(16);
  const text = hex.join('').toUpperCase();
  return `${text.slice(0, 8)}-${text.slice(8, 12)}-${text.slice(12, 16)}-${text.slice(16, 20)}-${text.slice(20)}`;
}

function pageSide(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;
}

// The options a caller may hand over, each refused with its own sentence: a script may call
// this as well as the sheet, and whatever passes goes into the document as it is.
function canvasSettings(page, options) {
  const settings = options && typeof options === 'object' ? options : {};
  const { width, height, pageID, order, name } = settings;
  const whole = (value) => Number.isInteger(value) && value >= 1 && value <= largestSide;
  if (!whole(width) || !whole(height)) {
    throw 'The image width and height must be whole numbers from 1 to 131,072 pixels.';
  }
  // A page dictionary that names its id must be the page the image goes on.
  const pageNamed = page && typeof page === 'object' && typeof page.id === 'string';
  if (typeof pageID !== 'string' || pageID === '' || (pageNamed && page.id !== pageID)) {
    throw 'The image can only be added to the current page; choose the page and try again.';
  }
  if (typeof order !== 'number' || !Number.isFinite(order)) {
    throw 'The image needs a finite layer order.';
  }
  if (typeof name !== 'string' || name.length > longestName) {
    throw 'The image name must be text of at most 512 characters.';
  }
  return { width, height, pageID, order, name };
}

// The values of a new image layer of options.width × options.height pixels on the page
// node `page`: its natural size fitted inside the page (never enlarged) and centred, a
// transparent picture and a one-layer archive to paint on. options: pageID, name,
// width, height, order.
export function imageCanvasNode(page, options) {
  const { width, height, pageID, order, name } = canvasSettings(page, options);
  const frame = page && typeof page === 'object' ? page : {};
  const pageWidth = pageSide(frame.width, width);
  const pageHeight = pageSide(frame.height, height);
  const scale = Math.min(1, pageWidth / width, pageHeight / height);
  const shownWidth = width * scale;
  const shownHeight = height * scale;
  const archive = {
    version: 1,
    tileSize: 256,
    width,
    height,
    layers: [archiveLayer(layerUUID(), 'Paint layer')],
  };
  return {
    kind: 'image',
    page: pageID,
    order,
    name,
    x: (pageWidth - shownWidth) / 2,
    y: (pageHeight - shownHeight) / 2,
    width: shownWidth,
    height: shownHeight,
    naturalWidth: width,
    naturalHeight: height,
    fit: 'contain',
    cropX: 50,
    cropY: 50,
    cropScale: 1,
    cropOffsetX: 0,
    cropOffsetY: 0,
    opacity: 1,
    src: transparentPNG,
    rastrel: JSON.stringify(archive),
  };
}
