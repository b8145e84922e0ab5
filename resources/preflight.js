// preflight.js: the preflight rules. The application turns every visible node into a
// record of plain values (its print keys plus what only it can tell: missing fonts,
// overflow, unreadable sources, link states, page units) and calls preflightIssues with
// the list; each finding names its page, its node, a code and a message for the user.
// Checks of size and position concern print pages only.

const TARGET_PPI = 300;
const THINNEST_STROKE_PT = 0.25;
const EDGE = 0.01; // document units: how near an edge counts as on it

const num = (value, fallback = 0) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
const str = (value) => (typeof value === 'string' ? value : '');

function joined(items) {
  if (items.length < 2) return items.join('');
  return `${items.slice(0, -1).join(', ')} and ${items[items.length - 1]}`;
}
const listed = (names) => joined(names.map((name) => `“${name}”`));

// The node's box on its page after its rotation (degrees, about the box's centre).
function bounds(record) {
  const x = num(record.x),
    y = num(record.y),
    w = num(record.width),
    h = num(record.height);
  const angle = (num(record.rotation) * Math.PI) / 180;
  const cos = Math.abs(Math.cos(angle)),
    sin = Math.abs(Math.sin(angle));
  const bw = w * cos + h * sin,
    bh = w * sin + h * cos;
  const cx = x + w / 2,
    cy = y + h / 2;
  return { left: cx - bw / 2, top: cy - bh / 2, right: cx + bw / 2, bottom: cy + bh / 2 };
}

// Where a placed image's picture is drawn in its frame's own coordinates, as the renderer
// places it: covering the frame (or inside it with fit "contain"), zoomed by the crop
// scale, put in the spare room by the crop percentages and shifted by the offsets.
// Frame and picture count as at least 1 unit; a missing natural size is the frame's.
export function imagePlacement(record) {
  const wf = Math.max(num(record.width), 1),
    hf = Math.max(num(record.height), 1);
  const wn = Math.max(num(record.naturalWidth, wf), 1),
    hn = Math.max(num(record.naturalHeight, hf), 1);
  const base = str(record.fit) === 'contain' ? Math.min(wf / wn, hf / hn) : Math.max(wf / wn, hf / hn);
  const scale = base * Math.max(num(record.cropScale, 1), 0.000001);
  const width = wn * scale,
    height = hn * scale;
  const x = num(record.cropOffsetX) + (num(record.cropX, 50) * (wf - width)) / 100;
  const y = num(record.cropOffsetY) + (num(record.cropY, 50) * (hf - height)) / 100;
  if (![x, y, width, height].every(Number.isFinite) || width <= 0 || height <= 0)
    return { x: 0, y: 0, width: wf, height: hf };
  return { x, y, width, height };
}

// Pixels per inch of a placed image as printed: its natural size against the size it is
// drawn at, in the page's units.
function effectiveResolution(record, page) {
  const iw = num(record.naturalWidth),
    ih = num(record.naturalHeight);
  const w = num(record.width),
    h = num(record.height);
  if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return undefined;
  const factor = imagePlacement(record).width / Math.max(iw, 1);
  const unitsPerInch = num(page.units, 96 / 25.4) * 25.4;
  return unitsPerInch / factor;
}

// The sides where the node reaches the trim edge of a page with bleed but stops short of
// the bleed edge.
function shortOfBleed(record, page) {
  const bleed = num(page.bleed);
  const pw = num(page.width),
    ph = num(page.height);
  if (bleed <= 0 || pw <= 0 || ph <= 0) return [];
  const b = bounds(record);
  if (b.right <= 0 || b.left >= pw || b.bottom <= 0 || b.top >= ph) return [];
  const sides = [];
  if (b.left <= EDGE && b.left > -bleed + EDGE) sides.push('left');
  if (b.top <= EDGE && b.top > -bleed + EDGE) sides.push('top');
  if (b.right >= pw - EDGE && b.right < pw + bleed - EDGE) sides.push('right');
  if (b.bottom >= ph - EDGE && b.bottom < ph + bleed - EDGE) sides.push('bottom');
  return sides;
}

function findingsOf(record, page) {
  const out = [];
  const add = (code, message) => out.push({ code, message });
  const missing = Array.isArray(record.missingFonts)
    ? [...new Set(record.missingFonts.filter((n) => typeof n === 'string' && n !== ''))]
    : [];
  if (missing.length === 1) add('missing-fonts', `The font ${listed(missing)} is not installed.`);
  else if (missing.length > 1) add('missing-fonts', `The fonts ${listed(missing)} are not installed.`);
  if (record.overflow === true) add('overflow', 'The text does not fit its frame.');
  if (record.platformLayout === true)
    add('platform-layout', 'This text is set by the system text layout, so its lines may break differently elsewhere.');
  if (record.broken === true) add('broken-image', 'The image cannot be read.');
  if (record.link === 'unavailable') add('link-unavailable', 'The linked image cannot be reached.');
  if (record.link === 'changed') add('link-changed', 'The linked image has changed since it was placed.');
  if (!page || page.print !== true || record.kind === 'page') return out;
  if (record.kind === 'image' && record.broken !== true) {
    const ppi = effectiveResolution(record, page);
    if (ppi !== undefined && ppi < TARGET_PPI - 0.5) {
      add('low-resolution', `The image prints at ${Math.round(ppi)} ppi, below the ${TARGET_PPI} ppi target.`);
    }
  }
  const sides = shortOfBleed(record, page);
  if (sides.length)
    add('bleed', `The object reaches the ${joined(sides)} trim edge${sides.length > 1 ? 's' : ''} but not the bleed.`);
  // A stroke switched off prints nothing, whatever width it keeps for when it is on again.
  const stroke = record.strokeEnabled === false ? 0 : num(record.strokeWidth);
  if (stroke > 0) {
    const points = (stroke / num(page.units, 96 / 25.4)) * (72 / 25.4);
    if (points < THINNEST_STROKE_PT)
      add(
        'thin-stroke',
        `The stroke is ${points.toFixed(2)} pt wide, thinner than ${THINNEST_STROKE_PT} pt, and may not print.`,
      );
  }
  return out;
}

const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

export function preflightIssues(records) {
  const list = Array.isArray(records) ? records.filter((r) => r && typeof r === 'object') : [];
  const pages = new Map();
  for (const record of list) if (record.kind === 'page' && typeof record.id === 'string') pages.set(record.id, record);
  const found = new Map();
  for (const record of list) {
    const id = str(record.id);
    const pageID = record.kind === 'page' ? id : str(record.page);
    const page = pages.get(pageID);
    for (const { code, message } of findingsOf(record, page)) {
      const key = JSON.stringify([pageID, id, code]);
      if (found.has(key)) continue;
      found.set(key, {
        page: pageID,
        id,
        code,
        message,
        pageName: page ? str(page.name) : '',
        name: str(record.name),
        sort: [
          page ? num(page.order, Infinity) : Infinity,
          pageID,
          record.kind === 'page' ? -Infinity : num(record.order, Infinity),
          id,
          code,
        ],
      });
    }
  }
  const sorted = [...found.values()].sort((a, b) => {
    for (let i = 0; i < a.sort.length; ++i) {
      const c = compare(a.sort[i], b.sort[i]);
      if (c) return c;
    }
    return 0;
  });
  return sorted.map(({ sort, ...finding }) => finding);
}
