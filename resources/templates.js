// New documents from templates: the node table of a new document, built from a style,
// a page format and a layout. One context answers every request, so nothing is kept
// between calls.
import { pageBackgroundLayer } from './core.js';
import { makeImageDocument } from './image-canvas.js';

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

// --- Artwork ---------------------------------------------------------------------
//
// Designs are laid out in fractions of the page, so one design fits every size it is
// offered on, from a business card to A0 and a phone screen. Text sizes are chosen
// from a conservative estimate of each family's width, so that every text fits its
// frame in both languages.

const templateFonts = {
  display: { font: 'Manrope', weight: 800, width: 0.74 },
  body: { font: 'DM Sans', weight: 400, width: 0.6 },
  serif: { font: 'Source Serif 4', weight: 700, width: 0.66 },
};

const templateCopy = {
  en: {
    starterHeading: 'Heading',
    starterBody: 'Write your text here. It flows inside the margins of the page.',
    slideTitles: ['Title', 'Agenda', 'The idea', 'Next steps'],
    slideBodies: [
      'A short line that says what this deck is about.',
      'Where we are\nWhat we learned\nWhat comes next',
      'One idea per slide, said plainly, with room to breathe.',
      'Who does what, and by when.',
    ],
    exhibitionKicker: 'Exhibition',
    exhibitionTitle: 'Form & Feeling',
    exhibitionDates: '12 March – 30 June',
    exhibitionVenue: 'The North Gallery\nOpen Tuesday to Sunday, 10–18',
    menuTitle: 'Sunday Table',
    menuSubtitle: 'Café menu',
    menuSections: [
      ['Breakfast', ['Sourdough, butter and jam', 'Porridge with apple and cinnamon', 'Soft eggs on rye']],
      ['Lunch', ['Soup of the day with bread', 'Open sandwich with smoked fish', 'Green salad with lentils']],
      ['Something sweet', ['Cardamom bun', 'Chocolate cake', 'Seasonal fruit']],
    ],
    menuFooter: 'Ask us about allergens. Everything is made here.',
    editorialMasthead: 'The Monthly',
    editorialIssue: 'Issue 04',
    editorialHeadline: 'New Perspectives',
    editorialDeck: 'How small studios are changing the way we see the city.',
    editorialArticle: 'A new chapter',
    editorialBody:
      'Start the story here. This page is set in two columns of calm, readable text, with space for a picture and a short caption beside it.',
    editorialCaption: 'Morning light in the forest',
    editorialBack: 'See you next month',
    identityName: 'Studio Practice',
    identityRole: 'Design and direction',
    identityContact: 'hello@studio.example\n+45 12 34 56 78',
    identityBack: 'Studio Practice',
    socialKicker: 'Announcement',
    socialHeadline: 'Something Good is coming',
    socialFooter: 'Saturday · 10:00',
    listTitle: 'Numbered list',
    listItems: ['First point', 'Second point', 'Third point', 'Fourth point', 'Fifth point'],
    todoTitle: 'Checklist',
    todoItems: ['Plan the week', 'Send the proofs', 'Book the printer', 'Order paper', 'Pack the samples', 'Celebrate'],
    tableTitle: 'Project plan',
    tableHeads: ['Task', 'Owner', 'Due', 'Status'],
    tableRows: [
      ['Brief', 'Anna', 'Week 1', 'Done'],
      ['Sketches', 'Jonas', 'Week 2', 'Doing'],
      ['Design', 'Anna', 'Week 4', 'Next'],
      ['Proofs', 'Maja', 'Week 5', 'Next'],
      ['Print', 'Jonas', 'Week 6', 'Next'],
    ],
    screenBrand: 'A Little Space',
    screenNav: 'Work    About    Contact',
    screenHeadline: 'A little space for big ideas',
    screenBody: 'A landing page with a clear message, one picture and one thing to do.',
    screenButton: 'Get in touch',
    calendarName: (year) => `Calendar ${year}`,
    months: [
      'January',
      'February',
      'March',
      'April',
      'May',
      'June',
      'July',
      'August',
      'September',
      'October',
      'November',
      'December',
    ],
    weekdays: ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'],
    badMonth: 'The first month must be a whole number from 1 to 12.',
    badYear: 'The year must be a whole number from 1000 to 9999.',
    badMonths: 'A calendar covers 1 or 12 months.',
  },
  da: {
    starterHeading: 'Overskrift',
    starterBody: 'Skriv din tekst her. Den flyder inden for sidens margener.',
    slideTitles: ['Titel', 'Dagsorden', 'Idéen', 'Næste skridt'],
    slideBodies: [
      'En kort linje om, hvad præsentationen handler om.',
      'Hvor vi står\nHvad vi har lært\nHvad der sker nu',
      'Én idé pr. dias, sagt enkelt og med luft omkring.',
      'Hvem gør hvad, og hvornår.',
    ],
    exhibitionKicker: 'Udstilling',
    exhibitionTitle: 'Form & Feeling',
    exhibitionDates: '12. marts – 30. juni',
    exhibitionVenue: 'Nordgalleriet\nÅbent tirsdag til søndag, 10–18',
    menuTitle: 'Sunday Table',
    menuSubtitle: 'Cafémenu',
    menuSections: [
      ['Morgenmad', ['Surdejsbrød, smør og marmelade', 'Grød med æble og kanel', 'Blødkogte æg på rugbrød']],
      ['Frokost', ['Dagens suppe med brød', 'Smørrebrød med røget fisk', 'Grøn salat med linser']],
      ['Noget sødt', ['Kardemommebolle', 'Chokoladekage', 'Sæsonens frugt']],
    ],
    menuFooter: 'Spørg os om allergener. Alt er lavet her.',
    editorialMasthead: 'The Monthly',
    editorialIssue: 'Nummer 04',
    editorialHeadline: 'New Perspectives',
    editorialDeck: 'Hvordan små studier ændrer vores blik på byen.',
    editorialArticle: 'Et nyt kapitel',
    editorialBody:
      'Begynd historien her. Siden er sat i to spalter med rolig, læsevenlig tekst og plads til et billede og en kort billedtekst ved siden af.',
    editorialCaption: 'Morgenlys i skoven',
    editorialBack: 'Vi ses næste måned',
    identityName: 'Studio Practice',
    identityRole: 'Design og retning',
    identityContact: 'hej@studio.example\n+45 12 34 56 78',
    identityBack: 'Studio Practice',
    socialKicker: 'Nyhed',
    socialHeadline: 'Something Good er på vej',
    socialFooter: 'Lørdag · 10:00',
    listTitle: 'Nummereret liste',
    listItems: ['Første punkt', 'Andet punkt', 'Tredje punkt', 'Fjerde punkt', 'Femte punkt'],
    todoTitle: 'Tjekliste',
    todoItems: ['Planlæg ugen', 'Send korrekturen', 'Book trykkeriet', 'Bestil papir', 'Pak prøverne', 'Fejr det'],
    tableTitle: 'Projektplan',
    tableHeads: ['Opgave', 'Ansvarlig', 'Frist', 'Status'],
    tableRows: [
      ['Brief', 'Anna', 'Uge 1', 'Færdig'],
      ['Skitser', 'Jonas', 'Uge 2', 'I gang'],
      ['Design', 'Anna', 'Uge 4', 'Næste'],
      ['Korrektur', 'Maja', 'Uge 5', 'Næste'],
      ['Tryk', 'Jonas', 'Uge 6', 'Næste'],
    ],
    screenBrand: 'A Little Space',
    screenNav: 'Arbejde    Om os    Kontakt',
    screenHeadline: 'Lidt plads til store idéer',
    screenBody: 'En landingsside med et klart budskab, ét billede og én ting at gøre.',
    screenButton: 'Kontakt os',
    calendarName: (year) => `Kalender ${year}`,
    months: [
      'Januar',
      'Februar',
      'Marts',
      'April',
      'Maj',
      'Juni',
      'Juli',
      'August',
      'September',
      'Oktober',
      'November',
      'December',
    ],
    weekdays: ['Man', 'Tir', 'Ons', 'Tor', 'Fre', 'Lør', 'Søn'],
    badMonth: 'Den første måned skal være et helt tal fra 1 til 12.',
    badYear: 'Året skal være et helt tal fra 1000 til 9999.',
    badMonths: 'En kalender dækker 1 eller 12 måneder.',
  },
};

// The lines a text of `size` takes in `width`, by a conservative width per character.
function templateLines(text, size, width, family) {
  const perChar = size * family.width;
  let lines = 0;
  for (const paragraph of text.split('\n')) {
    let line = 0;
    lines += 1;
    for (const word of paragraph.split(' ')) {
      const length = [...word].length * perChar;
      if (length > width) return Infinity; // a word wider than the frame never fits
      const needed = line === 0 ? length : line + perChar + length;
      if (needed > width && line > 0) {
        lines += 1;
        line = length;
      } else {
        line = needed;
      }
    }
  }
  return lines;
}

// The largest size up to `size` at which the text fits the frame.
function templateFit(text, frame, size, family, leading) {
  let fitted = size;
  while (fitted > 1 && templateLines(text, fitted, frame.width, family) * fitted * leading > frame.height * 0.92) {
    fitted *= 0.92;
  }
  return templateRound(Math.max(fitted, 1));
}

// The drawing surface of one page: adds nodes in stacking order, sizes from fractions.
function templateCanvas(table, pageID, page, index, count, texts, request) {
  const W = page.width;
  const H = page.height;
  const copy = request.language === 'da' ? templateCopy.da : templateCopy.en;
  let order = 1;
  let serial = 0;
  const add = (name, node) => {
    serial += 1;
    const id = `${pageID}-${serial}`;
    table[id] = { page: pageID, order: order++, name, ...node };
    return id;
  };
  const frame = (x, y, width, height) => ({
    x: templateRound(x),
    y: templateRound(y),
    width: templateRound(width),
    height: templateRound(height),
  });
  const canvas = {
    W,
    H,
    index,
    count,
    page,
    pageID,
    texts,
    copy,
    request,
    short: Math.min(W, H),
    rect(name, x, y, width, height, fill, extra = {}) {
      return add(name, { kind: 'rect', ...frame(x, y, width, height), fill, ...extra });
    },
    ellipse(name, x, y, width, height, fill, extra = {}) {
      return add(name, { kind: 'ellipse', ...frame(x, y, width, height), fill, ...extra });
    },
    // Text that fits its frame: `size` is the largest it may take.
    text(value, x, y, width, height, options = {}) {
      const family = templateFonts[options.family ?? 'body'];
      const leading = options.leading ?? 1.25;
      const box = frame(x, y, width, height);
      const size = templateFit(value, box, options.size ?? H * 0.03, family, leading);
      return add(options.name ?? value.split('\n')[0].slice(0, 40), {
        kind: 'text',
        ...box,
        text: value,
        textLayout: 'paragraph',
        font: family.font,
        weight: family.weight,
        size,
        leading,
        fill: options.fill ?? '#203B30',
        align: options.align ?? 'start',
        ...(options.vertical ? { textVerticalAlign: options.vertical } : {}),
      });
    },
    // The sample picture, cropped by a clipping frame.
    picture(name, x, y, width, height) {
      const holder = add(name, {
        kind: 'rect',
        ...frame(x, y, width, height),
        isFrame: true,
        clipContents: true,
        fill: '#DDE3D8',
      });
      // The picture keeps its 3 : 2 shape and covers the frame.
      const scale = Math.max(width / 1200, height / 800);
      const pw = 1200 * scale;
      const ph = 800 * scale;
      add(name, {
        kind: 'image',
        ...frame(x + (width - pw) / 2, y + (height - ph) / 2, pw, ph),
        parentFrame: holder,
        src: 'assets/forest.jpg',
        naturalWidth: 1200,
        naturalHeight: 800,
        fit: 'cover',
      });
      return holder;
    },
  };
  return canvas;
}

function templateStarterArt(c) {
  const m = c.short * 0.08;
  const headingHeight = c.H * 0.14;
  c.text(c.copy.starterHeading, m, m, c.W - 2 * m, headingHeight, {
    family: 'display',
    size: c.short * 0.09,
    leading: 1.1,
  });
  c.rect('Rule', m, m + headingHeight + m * 0.3, (c.W - 2 * m) * 0.25, Math.max(c.short * 0.006, 0.5), '#497368');
  const top = m + headingHeight + m;
  c.text(c.copy.starterBody, m, top, c.W - 2 * m, c.H - top - m, { size: c.short * 0.035, leading: 1.4 });
}

function templateSlidesArt(c) {
  const i = c.index;
  const m = c.H * 0.1;
  if (i === 0) {
    c.rect('Band', 0, c.H * 0.62, c.W, c.H * 0.38, '#203B30');
    c.text(c.copy.slideTitles[0], m, c.H * 0.2, c.W - 2 * m, c.H * 0.3, {
      family: 'display',
      size: c.H * 0.16,
      leading: 1.05,
    });
    c.text(c.copy.slideBodies[0], m, c.H * 0.7, c.W * 0.6, c.H * 0.2, { size: c.H * 0.05, fill: '#F4F1EA' });
    return;
  }
  c.rect('Accent', m, m, c.H * 0.02, c.H * 0.14, '#C8553D');
  c.text(c.copy.slideTitles[i], m * 1.4, m, c.W - 2.4 * m, c.H * 0.16, { family: 'display', size: c.H * 0.1 });
  if (i === 2) {
    c.text(c.copy.slideBodies[i], m, c.H * 0.34, c.W * 0.42, c.H * 0.5, { size: c.H * 0.055, leading: 1.35 });
    c.picture('Picture', c.W * 0.52, c.H * 0.3, c.W * 0.48 - m, c.H * 0.6);
  } else {
    c.text(c.copy.slideBodies[i], m, c.H * 0.34, c.W - 2 * m, c.H * 0.54, { size: c.H * 0.06, leading: 1.45 });
  }
}

function templateExhibitionArt(c) {
  const m = c.W * 0.07;
  c.picture('Picture', 0, 0, c.W, c.H * 0.52);
  c.ellipse('Sun', c.W * 0.62, c.H * 0.4, c.W * 0.28, c.W * 0.28, '#C8553D');
  c.text(c.copy.exhibitionKicker.toUpperCase(), m, c.H * 0.56, c.W - 2 * m, c.H * 0.04, { size: c.W * 0.03 });
  c.text(c.copy.exhibitionTitle, m, c.H * 0.6, c.W - 2 * m, c.H * 0.22, {
    family: 'display',
    size: c.W * 0.14,
    leading: 1.0,
  });
  c.rect('Rule', m, c.H * 0.84, c.W - 2 * m, Math.max(c.H * 0.002, 0.5), '#203B30');
  c.text(c.copy.exhibitionDates, m, c.H * 0.86, c.W * 0.45, c.H * 0.08, { family: 'serif', size: c.W * 0.04 });
  c.text(c.copy.exhibitionVenue, c.W * 0.52, c.H * 0.86, c.W * 0.48 - m, c.H * 0.09, {
    size: c.W * 0.025,
    leading: 1.35,
  });
}

function templateMenuArt(c) {
  const m = c.W * 0.1;
  c.rect('Border', m * 0.4, m * 0.4, c.W - m * 0.8, c.H - m * 0.8, '#F3EDE2', {
    fillEnabled: false,
    stroke: '#7A5C3E',
    strokeWidth: Math.max(c.W * 0.003, 0.5),
  });
  c.text(c.copy.menuTitle, m, m, c.W - 2 * m, c.H * 0.08, { family: 'serif', size: c.W * 0.09, align: 'center' });
  c.text(c.copy.menuSubtitle.toUpperCase(), m, m + c.H * 0.085, c.W - 2 * m, c.H * 0.03, {
    size: c.W * 0.025,
    align: 'center',
    fill: '#7A5C3E',
  });
  let y = m + c.H * 0.15;
  const block = (c.H - y - m * 1.6) / c.copy.menuSections.length;
  for (const [heading, items] of c.copy.menuSections) {
    c.text(heading, m, y, c.W - 2 * m, block * 0.22, { family: 'display', size: c.W * 0.04, fill: '#7A5C3E' });
    c.text(items.join('\n'), m, y + block * 0.25, c.W - 2 * m, block * 0.68, { size: c.W * 0.03, leading: 1.5 });
    y += block;
  }
  c.text(c.copy.menuFooter, m, c.H - m * 1.4, c.W - 2 * m, m * 0.6, {
    size: c.W * 0.022,
    align: 'center',
    fill: '#7A5C3E',
  });
}

function templateEditorialCover(c) {
  const m = c.W * 0.07;
  c.picture('Cover picture', 0, c.H * 0.22, c.W, c.H * 0.78);
  c.text(c.copy.editorialMasthead, m, m * 0.8, c.W - 2 * m, c.H * 0.14, {
    family: 'serif',
    size: c.W * 0.16,
    leading: 1.0,
  });
  c.text(c.copy.editorialIssue, c.W * 0.66, c.H * 0.23, c.W * 0.34 - m, c.H * 0.04, {
    size: c.W * 0.03,
    align: 'right',
    fill: '#F4F1EA',
  });
  c.rect('Panel', m, c.H * 0.62, c.W * 0.7, c.H * 0.3, '#E8E2D6');
  c.text(c.copy.editorialHeadline, m * 1.5, c.H * 0.64, c.W * 0.7 - m, c.H * 0.14, {
    family: 'display',
    size: c.W * 0.08,
    leading: 1.05,
  });
  c.text(c.copy.editorialDeck, m * 1.5, c.H * 0.79, c.W * 0.7 - m, c.H * 0.11, { size: c.W * 0.035, leading: 1.35 });
}

function templateEditorialInside(c) {
  const m = c.W * 0.09;
  const column = (c.W - 2 * m - m * 0.5) / 2;
  c.text(c.copy.editorialArticle, m, m, c.W - 2 * m, c.H * 0.1, { family: 'serif', size: c.W * 0.08 });
  c.text(c.texts.page(c.index + 1), m, c.H - m * 0.8, c.W - 2 * m, m * 0.5, { size: c.W * 0.022, fill: '#497368' });
  c.text(c.copy.editorialBody, m, m + c.H * 0.13, column, c.H * 0.6, { size: c.W * 0.03, leading: 1.45 });
  c.picture('Picture', m + column + m * 0.5, m + c.H * 0.13, column, c.H * 0.4);
  c.text(c.copy.editorialCaption, m + column + m * 0.5, m + c.H * 0.55, column, c.H * 0.06, {
    size: c.W * 0.022,
    fill: '#497368',
  });
}

function templateEditorialArt(c) {
  if (c.index === 0) return templateEditorialCover(c);
  if (c.count > 1 && c.index === c.count - 1) {
    const m = c.W * 0.09;
    c.rect('Band', 0, c.H * 0.7, c.W, c.H * 0.3, '#203B30');
    c.text(c.copy.editorialBack, m, c.H * 0.76, c.W - 2 * m, c.H * 0.12, {
      family: 'serif',
      size: c.W * 0.07,
      fill: '#E8E2D6',
    });
    return undefined;
  }
  return templateEditorialInside(c);
}

function templateIdentityArt(c) {
  const m = c.short * 0.14;
  if (c.index === 1) {
    c.rect('Field', 0, 0, c.W, c.H, '#497368');
    c.text(c.copy.identityBack, m, c.H * 0.3, c.W - 2 * m, c.H * 0.4, {
      family: 'display',
      size: c.H * 0.16,
      align: 'center',
      fill: '#F4F1EA',
      vertical: 'center',
    });
    return;
  }
  c.ellipse('Mark', m, m, c.short * 0.2, c.short * 0.2, '#C8553D');
  c.text(c.copy.identityName, m, c.H * 0.42, c.W - 2 * m, c.H * 0.18, {
    family: 'display',
    size: c.H * 0.12,
    fill: '#F4F1EA',
  });
  c.text(c.copy.identityRole, m, c.H * 0.6, c.W - 2 * m, c.H * 0.1, { size: c.H * 0.065, fill: '#B9C7BC' });
  c.text(c.copy.identityContact, m, c.H * 0.72, c.W - 2 * m, c.H * 0.18, {
    size: c.H * 0.06,
    fill: '#F4F1EA',
    leading: 1.35,
  });
}

function templateSocialArt(c) {
  const m = c.W * 0.08;
  c.ellipse('Circle', c.W * 0.42, c.H * 0.04, c.W * 0.5, c.W * 0.5, '#E9A178');
  c.rect('Card', m, c.H * 0.36, c.W - 2 * m, c.H * 0.5, '#FFF8F2');
  c.text(c.copy.socialKicker.toUpperCase(), m * 1.6, c.H * 0.4, c.W - 3.2 * m, c.H * 0.05, {
    size: c.W * 0.035,
    fill: '#C8553D',
  });
  c.text(c.copy.socialHeadline, m * 1.6, c.H * 0.47, c.W - 3.2 * m, c.H * 0.28, {
    family: 'display',
    size: c.W * 0.1,
    leading: 1.05,
  });
  c.text(c.copy.socialFooter, m * 1.6, c.H * 0.77, c.W - 3.2 * m, c.H * 0.06, { size: c.W * 0.04 });
}

function templateRows(c, title, items, marker) {
  const m = c.W * 0.1;
  c.text(title, m, m, c.W - 2 * m, c.H * 0.08, { family: 'display', size: c.W * 0.07 });
  c.rect('Rule', m, m + c.H * 0.09, c.W - 2 * m, Math.max(c.H * 0.002, 0.5), '#203B30');
  const top = m + c.H * 0.13;
  const row = Math.min((c.H - top - m) / items.length, c.H * 0.09);
  items.forEach((item, index) => {
    const y = top + index * row;
    marker(index, m, y, row);
    c.text(item, m + row * 0.9, y + row * 0.18, c.W - 2 * m - row * 0.9, row * 0.64, { size: row * 0.4 });
    c.rect('Line', m, y + row - Math.max(c.H * 0.001, 0.25), c.W - 2 * m, Math.max(c.H * 0.001, 0.25), '#C9D3CB');
  });
}

function templateListArt(c) {
  templateRows(c, c.copy.listTitle, c.copy.listItems, (index, x, y, row) => {
    c.text(String(index + 1), x, y + row * 0.14, row * 0.7, row * 0.7, {
      family: 'display',
      size: row * 0.46,
      fill: '#497368',
    });
  });
}

function templateTodoArt(c) {
  templateRows(c, c.copy.todoTitle, c.copy.todoItems, (index, x, y, row) => {
    const side = row * 0.42;
    c.rect('Checkbox', x, y + (row - side) / 2, side, side, '#FFFFFF', {
      stroke: '#203B30',
      strokeWidth: Math.max(side * 0.08, 0.25),
      radius: side * 0.15,
    });
  });
}

function templateTableArt(c) {
  const m = c.W * 0.08;
  c.text(c.copy.tableTitle, m, m, c.W - 2 * m, c.H * 0.08, { family: 'display', size: c.W * 0.07 });
  const widths = [0.4, 0.22, 0.18, 0.2];
  const top = m + c.H * 0.12;
  const row = Math.min(c.H * 0.06, (c.H - top - m) / (c.copy.tableRows.length + 1));
  const inner = c.W - 2 * m;
  const rowsOf = [c.copy.tableHeads, ...c.copy.tableRows];
  rowsOf.forEach((cells, r) => {
    const y = top + r * row;
    c.rect(r === 0 ? 'Head' : 'Row', m, y, inner, row, r === 0 ? '#203B30' : r % 2 ? '#FFFFFF' : '#EEF2EC');
    let x = m;
    cells.forEach((cell, i) => {
      const w = inner * widths[i];
      c.text(cell, x + row * 0.25, y + row * 0.2, w - row * 0.5, row * 0.6, {
        family: r === 0 ? 'display' : 'body',
        size: row * 0.4,
        fill: r === 0 ? '#F4F1EA' : '#203B30',
      });
      x += w;
    });
  });
}

function templateScreenArt(c) {
  const m = c.W * 0.06;
  c.text(c.copy.screenBrand, m, m * 0.5, c.W * 0.4, c.H * 0.06, { family: 'display', size: c.W * 0.022 });
  c.text(c.copy.screenNav, c.W * 0.5, m * 0.5, c.W * 0.5 - m, c.H * 0.06, { size: c.W * 0.014, align: 'right' });
  c.text(c.copy.screenHeadline, m, c.H * 0.22, c.W * 0.42, c.H * 0.3, {
    family: 'display',
    size: c.W * 0.045,
    leading: 1.08,
  });
  c.text(c.copy.screenBody, m, c.H * 0.54, c.W * 0.38, c.H * 0.14, { size: c.W * 0.016, leading: 1.45 });
  c.rect('Button', m, c.H * 0.72, c.W * 0.16, c.H * 0.07, '#203B30', { radius: c.H * 0.035 });
  c.text(c.copy.screenButton, m, c.H * 0.735, c.W * 0.16, c.H * 0.04, {
    size: c.W * 0.013,
    align: 'center',
    fill: '#F6F7F4',
  });
  c.picture('Picture', c.W * 0.52, c.H * 0.18, c.W * 0.42, c.H * 0.64);
}

// --- Calendar ----------------------------------------------------------------------
//
// Dates by integer arithmetic of the proleptic Gregorian calendar: Date depends on the
// time zone, and Intl differs between script engines.

function templateLeap(year) {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

function templateDaysIn(year, month) {
  return [31, templateLeap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

// 0 for Monday … 6 for Sunday.
function templateWeekday(year, month, day) {
  const shifts = [0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4];
  const y = month < 3 ? year - 1 : year;
  const sunday = (y + Math.floor(y / 4) - Math.floor(y / 100) + Math.floor(y / 400) + shifts[month - 1] + day) % 7;
  return (sunday + 6) % 7;
}

// The checked first month, year and month count of a calendar request.
function templateCalendarSpan(request) {
  const copy = request.language === 'da' ? templateCopy.da : templateCopy.en;
  const whole = (value, low, high) => Number.isInteger(value) && value >= low && value <= high;
  const month = request.month ?? 1;
  // A preview names no year: it shows this year's calendar.
  const year = request.year ?? new Date().getFullYear();
  const months = request.months ?? 1;
  if (!whole(month, 1, 12)) throw copy.badMonth;
  if (!whole(year, 1000, 9999)) throw copy.badYear;
  if (months !== 1 && months !== 12) throw copy.badMonths;
  return { month, year, months, copy };
}

function templateCalendarMonth(span, index) {
  const offset = span.month - 1 + index;
  return { year: span.year + Math.floor(offset / 12), month: (offset % 12) + 1 };
}

function templateCalendarPages(request) {
  const span = templateCalendarSpan(request);
  return Array.from({ length: span.months }, (_, index) => {
    const { year, month } = templateCalendarMonth(span, index);
    return [`${span.copy.months[month - 1]} ${year}`, {}];
  });
}

function templateCalendarName(request) {
  const span = templateCalendarSpan(request);
  return span.months === 1 ? `${span.copy.months[span.month - 1]} ${span.year}` : span.copy.calendarName(span.year);
}

function templateCalendarArt(c) {
  const span = templateCalendarSpan(c.request);
  const { year, month } = templateCalendarMonth(span, c.index);
  const m = c.short * 0.08;
  c.text(span.copy.months[month - 1], m, m, c.W * 0.6, c.H * 0.09, { family: 'display', size: c.short * 0.1 });
  c.text(String(year), c.W * 0.6, m, c.W * 0.4 - m, c.H * 0.09, {
    family: 'serif',
    size: c.short * 0.07,
    align: 'right',
    fill: '#497368',
  });
  const top = m + c.H * 0.13;
  const cell = (c.W - 2 * m) / 7;
  span.copy.weekdays.forEach((name, day) => {
    c.text(name, m + day * cell, top, cell, c.H * 0.04, {
      size: cell * 0.22,
      align: 'center',
      fill: day > 4 ? '#C8553D' : '#203B30',
    });
  });
  const first = templateWeekday(year, month, 1);
  const days = templateDaysIn(year, month);
  const rows = Math.ceil((first + days) / 7);
  const gridTop = top + c.H * 0.05;
  const rowHeight = Math.min((c.H - gridTop - m) / rows, cell);
  for (let day = 1; day <= days; day += 1) {
    const slot = first + day - 1;
    const x = m + (slot % 7) * cell;
    const y = gridTop + Math.floor(slot / 7) * rowHeight;
    c.rect(
      'Day',
      x + cell * 0.04,
      y + rowHeight * 0.04,
      cell * 0.92,
      rowHeight * 0.92,
      slot % 7 > 4 ? '#F7EDE8' : '#EEF2EC',
    );
    c.text(String(day), x + cell * 0.1, y + rowHeight * 0.08, cell * 0.8, rowHeight * 0.4, {
      size: Math.min(cell, rowHeight) * 0.26,
    });
  }
}

const templateArtwork = {
  starter: templateStarterArt,
  slides: templateSlidesArt,
  exhibition: templateExhibitionArt,
  menu: templateMenuArt,
  editorial: templateEditorialArt,
  identity: templateIdentityArt,
  social: templateSocialArt,
  list: templateListArt,
  todo: templateTodoArt,
  table: templateTableArt,
  calendar: templateCalendarArt,
  screen: templateScreenArt,
};

function templateBuild(request) {
  if (request === null || typeof request !== 'object' || Array.isArray(request)) throw templateTexts.en.badRequest;
  const texts = request.language === 'da' ? templateTexts.da : templateTexts.en;
  const style = request.style;
  const known = templateStyles.find((entry) => entry.id === style);
  if (known === undefined) throw texts.unknownStyle;
  const geometry = templateGeometry(request.preset, texts);
  const background =
    typeof request.background === 'string' && /^#[0-9A-Fa-f]{6}$/.test(request.background)
      ? request.background.toUpperCase()
      : known.background;
  let title = typeof request.name === 'string' ? request.name : texts.untitled;
  if (style === 'calendar' && typeof request.name !== 'string') title = templateCalendarName(request, texts);
  const image = style === 'image';
  // An image document is measured in pixels whatever unit its size was given in.
  const page = image
    ? {
        width: geometry.pixelWidth,
        height: geometry.pixelHeight,
        unitsPerMM: geometry.dpi / 25.4,
        pageUnit: 'px',
        bleed: 0,
      }
    : {
        width: geometry.width,
        height: geometry.height,
        unitsPerMM: geometry.unitsPerMM,
        pageUnit: geometry.unit,
        bleed: geometry.bleed,
      };
  if (image && Math.max(page.width, page.height) > 131072) throw texts.tooLargePixels;
  if (image && Math.min(page.width, page.height) < 1) throw texts.badSize;

  const table = {};
  const pages =
    style === 'calendar' ? templateCalendarPages(request, texts) : templatePages(style, request, geometry, texts);
  pages.forEach(([name, extra], index) => {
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
    const artwork = templateArtwork[style];
    if (artwork !== undefined) artwork(templateCanvas(table, pageID, node, index, pages.length, texts, request));
  });
  if (image) {
    Object.assign(
      table,
      makeImageDocument({
        pageID: 'page-1',
        imageID: 'image-1',
        width: page.width,
        height: page.height,
        title,
        imageName: texts.image,
        layers: request.layered === true ? texts.layered : [texts.layer],
      }),
    );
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
