// New documents from templates: the node table of a new document, built from a style,
// a page format and a layout. One context answers every request, so nothing is kept
// between calls.
import {pageBackgroundLayer} from './core.js';
import {makeImageDocument} from './image-canvas.js';

// The authoring styles and the page colour each starts from. Evaluated on its own to
// read the colours, so it refers to nothing else.
export const templateStyles = [
  { id: 'blank', background: '#FFFFFF' },
  { id: 'starter', background: '#FFFFFF' },
  { id: 'slides', background: '#F4F1EA' },
  { id: 'image', background: '#FFFFFF' },
  { id: 'editorial', background: '#E8E2D6' },
  { id: 'exhibition', background: '#E9E4DA' },
  { id: 'menu', background: '#F3EDE2' },
  { id: 'identity', background: '#1F2A26' },
  { id: 'social', background: '#F2D5C4' },
  { id: 'list', background: '#FFFFFF' },
  { id: 'todo', background: '#FFFFFF' },
  { id: 'table', background: '#FFFFFF' },
  { id: 'calendar', background: '#FFFFFF' },
  { id: 'screen', background: '#F6F7F4' },
];

const templateTexts = {
  en: {
    untitled: 'Untitled',
    page: (n) => `Page ${n}`,
    front: 'Front',
    back: 'Back',
    frontCover: 'Front cover',
    insideFront: 'Inside front cover',
    insideBack: 'Inside back cover',
    backCover: 'Back cover',
    outside: 'Outside',
    inside: 'Inside',
    slide: (n) => `Slide ${n}`,
    background: 'Background',
    image: 'Image',
    layer: 'Layer 1',
    layered: ['Colour', 'Sketch', 'Linework'],
    heading: 'Heading',
    body: 'Write your text here. It flows inside the margins of the page.',
    slideTitles: ['Title', 'Agenda', 'The idea', 'Next steps'],
    unknownStyle: 'This template style is not known.',
    unknownUnit: 'The page unit must be millimetres, centimetres, inches or pixels.',
    badFormat: 'The page format could not be read.',
    badSize: 'Enter a page width and height above zero.',
    tooLargePixels: 'A page can be at most 131,072 pixels on a side.',
    tooLargeMM: 'A page can be at most 10,000 millimetres on a side.',
    badResolution: 'The resolution must be a number above zero.',
    badRequest: 'The new document request could not be read.',
  },
  da: {
    untitled: 'Uden titel',
    page: (n) => `Side ${n}`,
    front: 'Forside',
    back: 'Bagside',
    frontCover: 'Forside',
    insideFront: 'Indvendig forside',
    insideBack: 'Indvendig bagside',
    backCover: 'Bagside',
    outside: 'Udvendig',
    inside: 'Indvendig',
    slide: (n) => `Dias ${n}`,
    background: 'Baggrund',
    image: 'Billede',
    layer: 'Lag 1',
    layered: ['Farve', 'Skitse', 'Streg'],
    heading: 'Overskrift',
    body: 'Skriv din tekst her. Den flyder inden for sidens margener.',
    slideTitles: ['Titel', 'Dagsorden', 'Idéen', 'Næste skridt'],
    unknownStyle: 'Denne skabelon findes ikke.',
    unknownUnit: 'Sidens enhed skal være millimeter, centimeter, tommer eller pixels.',
    badFormat: 'Sideformatet kunne ikke læses.',
    badSize: 'Angiv en sidebredde og -højde over nul.',
    tooLargePixels: 'En side kan højst være 131.072 pixels på en led.',
    tooLargeMM: 'En side kan højst være 10.000 millimeter på en led.',
    badResolution: 'Opløsningen skal være et tal over nul.',
    badRequest: 'Anmodningen om et nyt dokument kunne ikke læses.',
  },
};

// Millimetres per unit of each page unit ("px" depends on the resolution).
const templateUnitMM = { mm: 1, cm: 10, in: 25.4 };

// Fold positions as fractions of the flat sheet's width.
const templateFolds = {
  half: [0.5],
  tri: [1 / 3, 2 / 3],
  z: [1 / 3, 2 / 3],
  gate: [0.25, 0.75],
};

function templateNumber(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function templateRound(value) {
  return Math.round(value * 1e6) / 1e6;
}

// The page geometry of a request: size and bleed in document units (2 a millimetre for
// paper units, a pixel each for "px"), its units per millimetre and its unit.
function templateGeometry(preset, texts) {
  if (preset === null || typeof preset !== 'object' || Array.isArray(preset)) throw texts.badFormat;
  const unit = preset.unit;
  if (unit !== 'px' && !Object.prototype.hasOwnProperty.call(templateUnitMM, unit)) throw texts.unknownUnit;
  const width = templateNumber(preset.width);
  const height = templateNumber(preset.height);
  if (width === undefined || height === undefined || width <= 0 || height <= 0) throw texts.badSize;
  let dpi = unit === 'px' ? 96 : 300;
  if (preset.dpi !== undefined && preset.dpi !== null) {
    const given = templateNumber(preset.dpi);
    if (given === undefined || given <= 0) throw texts.badResolution;
    dpi = given;
  }
  const mmPerUnit = unit === 'px' ? 25.4 / dpi : templateUnitMM[unit];
  if (unit === 'px' && Math.max(width, height) > 131072) throw texts.tooLargePixels;
  if (unit !== 'px' && Math.max(width, height) * mmPerUnit > 10000) throw texts.tooLargeMM;
  // The panel and the custom form send the bleed in millimetres, a catalogue preset in
  // its own unit.
  let bleedMM = templateNumber(preset.bleedMM);
  if (bleedMM === undefined) bleedMM = (templateNumber(preset.bleed) ?? 0) * mmPerUnit;
  bleedMM = Math.max(0, bleedMM);
  const unitsPerMM = unit === 'px' ? dpi / 25.4 : 2;
  const scale = unit === 'px' ? 1 : mmPerUnit * unitsPerMM;
  return {
    unit,
    dpi,
    unitsPerMM,
    width: templateRound(width * scale),
    height: templateRound(height * scale),
    bleed: templateRound(bleedMM * unitsPerMM),
    format: typeof preset.id === 'string' ? preset.id : 'custom',
    fold: typeof preset.fold === 'string' && preset.fold !== '' ? preset.fold : undefined,
    pixelWidth: Math.round(unit === 'px' ? width : (width * mmPerUnit * dpi) / 25.4),
    pixelHeight: Math.round(unit === 'px' ? height : (height * mmPerUnit * dpi) / 25.4),
  };
}

// The pages in reading order as [name, extra keys] pairs.
function templatePages(style, request, geometry, texts) {
  if (style === 'slides') return [1, 2, 3, 4].map((n) => [texts.slide(n), {}]);
  if (style === 'image') return [[texts.page(1), {}]];
  if (geometry.fold !== undefined) {
    const positions = templateFolds[geometry.fold] ?? [];
    const foldGuides = JSON.stringify(positions.map(templateRound));
    return [
      [texts.outside, { foldGuides }],
      [texts.inside, { foldGuides }],
    ];
  }
  if (request.booklet === true) {
    const asked = Number.isInteger(request.pageCount) ? request.pageCount : 8;
    const count = Math.min(128, Math.max(4, Math.ceil(asked / 4) * 4));
    return Array.from({ length: count }, (_, index) => {
      if (index === 0) return [texts.frontCover, {}];
      if (index === 1) return [texts.insideFront, {}];
      if (index === count - 2) return [texts.insideBack, {}];
      if (index === count - 1) return [texts.backCover, {}];
      return [texts.page(index + 1), {}];
    });
  }
  if (request.duplex === true) {
    return [
      [texts.front, { pageSide: 'front', duplexPair: 'page-2' }],
      [texts.back, { pageSide: 'back', duplexPair: 'page-1' }],
    ];
  }
  return [[texts.page(1), {}]];
}

function templateText(pageID, order, name, frame, values) {
  return {
    kind: 'text',
    page: pageID,
    order,
    name,
    x: templateRound(frame.x),
    y: templateRound(frame.y),
    width: templateRound(frame.width),
    height: templateRound(frame.height),
    fill: '#203B30',
    ...values,
  };
}

// The starter layout: a heading and a text frame inside the page's margins.
function templateStarter(table, pageID, page, texts) {
  const margin = Math.min(page.width, page.height) * 0.08;
  const inner = page.width - 2 * margin;
  const headingSize = templateRound(Math.max(8, Math.min(page.width, page.height) * 0.06));
  const headingHeight = headingSize * 1.4;
  table[`${pageID}-heading`] = templateText(pageID, 1, texts.heading, { x: margin, y: margin, width: inner, height: headingHeight }, {
    text: texts.heading,
    font: 'Manrope',
    weight: 800,
    size: headingSize,
  });
  const top = margin + headingHeight + margin / 2;
  table[`${pageID}-body`] = templateText(pageID, 2, texts.body, { x: margin, y: top, width: inner, height: page.height - top - margin }, {
    text: texts.body,
    textLayout: 'paragraph',
    font: 'DM Sans',
    size: templateRound(Math.max(6, headingSize * 0.4)),
  });
}

function templateSlideTitle(table, pageID, page, index, texts) {
  const margin = page.height * 0.1;
  const size = templateRound(page.height * 0.08);
  table[`${pageID}-title`] = templateText(pageID, 1, texts.slideTitles[index], {
    x: margin,
    y: margin,
    width: page.width - 2 * margin,
    height: size * 1.4,
  }, { text: texts.slideTitles[index], font: 'Manrope', weight: 800, size });
}

function templateBuild(request) {
  if (request === null || typeof request !== 'object' || Array.isArray(request)) throw templateTexts.en.badRequest;
  const texts = request.language === 'da' ? templateTexts.da : templateTexts.en;
  const style = request.style;
  const known = templateStyles.find((entry) => entry.id === style);
  if (known === undefined) throw texts.unknownStyle;
  const geometry = templateGeometry(request.preset, texts);
  const background = typeof request.background === 'string' && /^#[0-9A-Fa-f]{6}$/.test(request.background)
    ? request.background.toUpperCase()
    : known.background;
  const title = typeof request.name === 'string' ? request.name : texts.untitled;
  const image = style === 'image';
  // An image document is measured in pixels whatever unit its size was given in.
  const page = image
    ? { width: geometry.pixelWidth, height: geometry.pixelHeight, unitsPerMM: geometry.dpi / 25.4, pageUnit: 'px', bleed: 0 }
    : { width: geometry.width, height: geometry.height, unitsPerMM: geometry.unitsPerMM, pageUnit: geometry.unit, bleed: geometry.bleed };
  if (image && Math.max(page.width, page.height) > 131072) throw texts.tooLargePixels;
  if (image && Math.min(page.width, page.height) < 1) throw texts.badSize;

  const table = {};
  templatePages(style, request, geometry, texts).forEach(([name, extra], index) => {
    const pageID = `page-${index + 1}`;
    const node = {
      kind: 'page',
      name,
      order: index,
      width: page.width,
      height: page.height,
      unitsPerMM: page.unitsPerMM,
      pageUnit: page.pageUnit,
      format: geometry.format,
      bleed: page.bleed,
      fill: background,
      ...extra,
    };
    table[pageID] = node;
    table[`${pageID}-background`] = pageBackgroundLayer(pageID, node, background, texts.background);
    if (style === 'starter') templateStarter(table, pageID, node, texts);
    if (style === 'slides') templateSlideTitle(table, pageID, node, index, texts);
  });
  if (image) {
    Object.assign(table, makeImageDocument({
      pageID: 'page-1',
      imageID: 'image-1',
      width: page.width,
      height: page.height,
      title,
      imageName: texts.image,
      layers: request.layered === true ? texts.layered : [texts.layer],
    }));
  } else {
    table.project = { kind: 'project', title };
  }
  return table;
}

// The engine's entry for new documents: request text in, {"document": node table} or
// {"error": sentence} out.
export function templateBridge(text) {
  let request;
  try {
    request = JSON.parse(text);
  } catch (error) {
    return JSON.stringify({ error: templateTexts.en.badRequest });
  }
  try {
    return JSON.stringify({ document: templateBuild(request) });
  } catch (error) {
    return JSON.stringify({ error: typeof error === 'string' ? error : templateTexts.en.badRequest });
  }
}
