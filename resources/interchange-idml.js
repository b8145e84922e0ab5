// interchange-idml.js: page layout packages (IDML) read into engine documents and written
// from them. A classic script evaluated after interchange-codecs.js and interchange-svg.js
// (whose path reader and drawing losses it shares). `importIDML` reads a package: every
// page of every spread in order, its page items placed through the composed transforms,
// stories over their threaded frames; `exportIDML` writes the whole document, one page a
// spread, with ids derived from node ids so that the same document gives the same bytes.

var InterchangeIDML = (function () {
  'use strict';

  const X = () => InterchangeCodecs;
  const refuse = (message) => InterchangeCodecs.refuse(message);

  const MIMETYPE = 'application/vnd.adobe.indesign-idml-package';
  const PACKAGING = 'http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging';
  const DOM_VERSION = '8.0';
  const POINTS_PER_MM = 72 / 25.4;
  const MAX_OBJECTS = 200000;
  const MAX_PAGES = 10000;
  const MAX_CHARACTERS = 67108864; // all stories together, copies of master stories included
  const LARGEST_PAGE = 28346; // ten metres in points
  const KAPPA = 0.5522847498307936;

  // ---- Small readers -------------------------------------------------------------

  function numberOf(node, key, fallback) {
    const v = node[key];
    return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
  }

  function textOf(node, key, fallback = '') {
    return typeof node[key] === 'string' ? node[key] : fallback;
  }

  function live(node) {
    return node !== null && typeof node === 'object' && !Array.isArray(node) && node.deleted !== true;
  }

  function rounded(v) {
    const r = Math.round(v * 1e4) / 1e4;
    return Object.is(r, -0) ? 0 : r;
  }

  function num(v) {
    return String(rounded(v));
  }

  function elements(element) {
    return element.children.filter((child) => typeof child !== 'string');
  }

  function local(element) {
    return X().localName(element.name);
  }

  function childNamed(element, name) {
    return elements(element).find((child) => local(child) === name) || null;
  }

  function attr(element, key) {
    return element.attributes.get(key);
  }

  function numbers(text) {
    if (typeof text !== 'string') return [];
    return text
      .trim()
      .split(/\s+/)
      .filter((t) => t !== '')
      .map(Number);
  }

  function finiteNumber(text, fallback) {
    const v = typeof text === 'string' && text.trim() !== '' ? Number(text) : NaN;
    return Number.isFinite(v) ? v : fallback;
  }

  // ---- Matrices: [a b c d tx ty], x' = a x + c y + tx, y' = b x + d y + ty --------

  const IDENTITY = [1, 0, 0, 1, 0, 0];

  // m applied first, then n.
  function multiply(m, n) {
    return [
      m[0] * n[0] + m[1] * n[2],
      m[0] * n[1] + m[1] * n[3],
      m[2] * n[0] + m[3] * n[2],
      m[2] * n[1] + m[3] * n[3],
      m[4] * n[0] + m[5] * n[2] + n[4],
      m[4] * n[1] + m[5] * n[3] + n[5],
    ];
  }

  function invert(m) {
    const det = m[0] * m[3] - m[1] * m[2];
    if (!(Math.abs(det) > 1e-12)) return null;
    return [
      m[3] / det,
      -m[1] / det,
      -m[2] / det,
      m[0] / det,
      (m[2] * m[5] - m[3] * m[4]) / det,
      (m[1] * m[4] - m[0] * m[5]) / det,
    ];
  }

  function apply(m, x, y) {
    return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
  }

  function transformOf(element) {
    const v = numbers(attr(element, 'ItemTransform'));
    return v.length === 6 && v.every(Number.isFinite) ? v : IDENTITY;
  }

  // Rotation in degrees, scales, and whether the matrix shears or mirrors.
  function decompose(m) {
    const sx = Math.hypot(m[0], m[1]);
    const det = m[0] * m[3] - m[1] * m[2];
    const sy = sx > 0 ? det / sx : 0;
    const skew = sx > 0 ? (m[0] * m[2] + m[1] * m[3]) / (sx * Math.max(Math.abs(sy), 1e-12)) : 0;
    let angle = (Math.atan2(m[1], m[0]) * 180) / Math.PI;
    angle = Math.round(angle * 1e6) / 1e6;
    if (angle <= -180) angle += 360;
    return { sx, sy, angle: Object.is(angle, -0) ? 0 : angle, irregular: !(sy > 0) || Math.abs(skew) > 1e-6 };
  }

  // ---- Colours ---------------------------------------------------------------------

  function hex(r, g, b) {
    return (
      '#' +
      [r, g, b]
        .map((v) =>
          Math.round(Math.max(0, Math.min(255, v)))
            .toString(16)
            .toUpperCase()
            .padStart(2, '0'),
        )
        .join('')
    );
  }

  function cmykHex(c, m, y, k) {
    const f = (v) => 1 - Math.max(0, Math.min(100, v)) / 100;
    return hex(255 * f(c) * f(k), 255 * f(m) * f(k), 255 * f(y) * f(k));
  }

  // CIE Lab (D65 white) to sRGB.
  function labHex(l, a, b) {
    const fy = (l + 16) / 116;
    const fx = fy + a / 500;
    const fz = fy - b / 200;
    const inverse = (t) => (t > 6 / 29 ? t * t * t : 3 * (6 / 29) * (6 / 29) * (t - 4 / 29));
    const xx = 0.95047 * inverse(fx);
    const yy = inverse(fy);
    const zz = 1.08883 * inverse(fz);
    const gamma = (v) => 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * Math.pow(Math.max(v, 0), 1 / 2.4) - 0.055);
    return hex(
      gamma(3.2404542 * xx - 1.5371385 * yy - 0.4985314 * zz),
      gamma(-0.969266 * xx + 1.8760108 * yy + 0.041556 * zz),
      gamma(0.0556434 * xx - 0.2040259 * yy + 1.0572252 * zz),
    );
  }

  function tinted(colour, tint) {
    if (!(tint >= 0 && tint < 100)) return colour;
    const t = tint / 100;
    const v = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16) * t + 255 * (1 - t));
    return hex(v[0], v[1], v[2]);
  }

  // ---- Import ----------------------------------------------------------------------

  const FONT_STYLES = [
    [/thin|hairline/, 100],
    [/extra ?light|ultra ?light/, 200],
    [/light/, 300],
    [/medium/, 500],
    [/semi ?bold|demi ?bold/, 600],
    [/extra ?bold|ultra ?bold/, 800],
    [/black|heavy/, 900],
    [/bold/, 700],
  ];

  function faceOf(style) {
    const s = String(style).toLowerCase();
    let weight = 400;
    for (const [pattern, value] of FONT_STYLES)
      if (pattern.test(s)) {
        weight = value;
        break;
      }
    return { weight, italic: /italic|oblique/.test(s) };
  }

  const ALIGNMENTS = {
    LeftAlign: 'left',
    CenterAlign: 'center',
    RightAlign: 'right',
    LeftJustified: 'justify',
    CenterJustified: 'justify',
    RightJustified: 'justify',
    FullyJustified: 'justify',
    ToBindingSide: 'left',
    AwayFromBindingSide: 'right',
  };

  // The text attributes an element sets, its own attributes and its Properties children.
  const TEXT_KEYS = [
    'AppliedFont',
    'FontStyle',
    'PointSize',
    'Leading',
    'Tracking',
    'FillColor',
    'FillTint',
    'Underline',
    'StrikeThru',
    'BaselineShift',
    'Justification',
    'LeftIndent',
    'RightIndent',
    'FirstLineIndent',
    'SpaceBefore',
    'SpaceAfter',
  ];

  function textAttributes(element) {
    const out = {};
    for (const key of TEXT_KEYS) {
      const v = attr(element, key);
      if (v !== undefined) out[key] = v;
    }
    const properties = childNamed(element, 'Properties');
    if (properties)
      for (const child of elements(properties)) {
        const key = local(child);
        if (TEXT_KEYS.includes(key)) out[key] = X().textContent(child).trim();
      }
    return out;
  }

  class Importer {
    constructor(files, name) {
      this.files = files;
      this.report = X().report('IDML', 'import');
      this.document = {};
      this.count = 0;
      this.order = 1;
      this.title = name.replace(/\.[^.]*$/, '') || 'IDML';
      this.colours = new Map();
      this.paragraphStyles = new Map();
      this.characterStyles = new Map();
      this.layers = new Map();
      this.stories = new Map();
      this.frames = []; // {self, story, previous, next, id}
      this.characters = 0;
    }

    part(path) {
      const bytes = this.files.get(path);
      if (!bytes) return null;
      return X().parseXML(X().fileText(bytes, 'A part of the IDML package is not valid UTF-8 text.'));
    }

    // The part a designmap reference names, its root's first child (the wrapper's content).
    referenced(element) {
      const src = attr(element, 'src');
      if (typeof src !== 'string') return null;
      const root = this.part(src);
      if (!root) {
        this.report.loss('missing-part', `The package part “${src.slice(0, 200)}” is missing.`);
        return null;
      }
      return root;
    }

    newID() {
      if (++this.count > MAX_OBJECTS) refuse('The IDML package holds more than 200,000 objects.');
      return `idml-${this.count}`;
    }

    run() {
      if (!this.files.has('designmap.xml')) refuse('This file is not an IDML package: it has no designmap.xml.');
      const mimetype = this.files.get('mimetype');
      if (mimetype && X().binaryString(mimetype).trim() !== MIMETYPE)
        refuse('This file is not an IDML package: its mimetype is another.');
      const map = this.part('designmap.xml');
      if (local(map) !== 'Document') refuse('This file is not an IDML package: its designmap has no document.');
      this.document.project = { kind: 'project', title: this.title };

      const spreads = [];
      const masters = [];
      for (const child of elements(map)) {
        const name = local(child);
        if (name === 'Layer') {
          this.layers.set(attr(child, 'Self'), attr(child, 'Visible') !== 'false');
          // With one layer, its name tells nothing apart.
          if (this.layers.size > 1)
            this.report.loss(
              'layer-names',
              'The layers were merged and their names dropped; their visibility is kept.',
            );
        } else if (name === 'Graphic') {
          const root = this.referenced(child);
          if (root) this.readGraphic(root);
        } else if (name === 'Styles') {
          const root = this.referenced(child);
          if (root) this.readStyles(root);
        } else if (name === 'Story') {
          const root = this.referenced(child);
          if (root) for (const story of this.findAll(root, 'Story')) this.stories.set(attr(story, 'Self'), story);
        } else if (name === 'Spread' || name === 'MasterSpread') {
          const root = this.referenced(child);
          const spread = root && this.findAll(root, name)[0];
          if (spread) (name === 'Spread' ? spreads : masters).push(spread);
        }
      }
      this.masters = new Map(masters.map((m) => [attr(m, 'Self'), m]));
      let pageIndex = 0;
      for (const spread of spreads) {
        const spreadTransform = transformOf(spread);
        const pages = this.pagesOf(spread, spreadTransform);
        for (const page of pages) {
          if (pageIndex >= MAX_PAGES) refuse('The IDML package holds more than 10,000 pages.');
          page.id = `idml-page-${++pageIndex}`;
          this.document[page.id] = {
            kind: 'page',
            name: pageName(attr(page.element, 'Name'), pageIndex),
            order: pageIndex - 1,
            width: page.width,
            height: page.height,
            unitsPerMM: POINTS_PER_MM,
            pageUnit: 'mm',
            bleed: 0,
            fill: '#FFFFFF',
          };
          this.report.page();
        }
        if (!pages.length) continue;
        pages.forEach((page, index) => this.masterItems(page, index));
        for (const item of elements(spread))
          if (this.isItem(item)) this.item(item, spreadTransform, pages, null, '', false);
      }
      if (pageIndex === 0) refuse('The IDML package has no pages.');
      this.thread();
      return { document: this.document, report: this.report.json() };
    }

    // The elements of that name, unprefixed (the package's wrappers carry a prefix).
    findAll(element, name, out = [], depth = 0) {
      if (element.name === name) {
        out.push(element);
        return out;
      }
      if (depth < 4) for (const child of elements(element)) this.findAll(child, name, out, depth + 1);
      return out;
    }

    readGraphic(root) {
      for (const colour of this.findAll(root, 'Color')) {
        const self = attr(colour, 'Self');
        const space = attr(colour, 'Space');
        const v = numbers(attr(colour, 'ColorValue'));
        if (!self || !v.every(Number.isFinite)) continue;
        let value = null;
        if (space === 'RGB' && v.length >= 3) value = hex(v[0], v[1], v[2]);
        else if (space === 'CMYK' && v.length >= 4) value = cmykHex(v[0], v[1], v[2], v[3]);
        else if (space === 'LAB' && v.length >= 3) value = labHex(v[0], v[1], v[2]);
        if (value) this.colours.set(self, { value, space });
      }
      for (const tint of this.findAll(root, 'Tint')) {
        const base = this.colours.get(attr(tint, 'BaseColor'));
        const amount = finiteNumber(attr(tint, 'TintValue'), 100);
        if (attr(tint, 'Self') && base)
          this.colours.set(attr(tint, 'Self'), { ...base, value: tinted(base.value, amount) });
      }
    }

    // A swatch reference as a colour, or null for none and for what is not a colour.
    colour(reference, tint, what) {
      if (!reference || /^Swatch\/None$/.test(reference)) return null;
      let found = this.colours.get(reference);
      if (!found) {
        if (reference === 'Color/Black') found = { value: '#000000', space: 'RGB' };
        else if (reference === 'Color/Paper') found = { value: '#FFFFFF', space: 'RGB' };
        else {
          if (/^Gradient\//.test(reference))
            this.report.loss('gradient', 'A gradient became its frame’s colour.', what);
          return null;
        }
      }
      if (found.space === 'CMYK') this.report.loss('cmyk', 'CMYK colours were converted to RGB.');
      if (found.space === 'LAB') this.report.loss('lab', 'Lab colours were converted to RGB.');
      return tinted(found.value, finiteNumber(tint, 100));
    }

    readStyles(root) {
      const read = (name, table) => {
        for (const style of this.findAllDeep(root, name)) {
          const self = attr(style, 'Self');
          if (!self) continue;
          const properties = childNamed(style, 'Properties');
          const basedOn = properties && childNamed(properties, 'BasedOn');
          table.set(self, {
            own: textAttributes(style),
            basedOn: basedOn ? X().textContent(basedOn).trim() : '',
          });
        }
      };
      read('ParagraphStyle', this.paragraphStyles);
      read('CharacterStyle', this.characterStyles);
    }

    // Styles sit in groups nested to any depth the XML reader allows.
    findAllDeep(element, name, out = []) {
      for (const child of elements(element)) {
        if (local(child) === name) out.push(child);
        else this.findAllDeep(child, name, out);
      }
      return out;
    }

    // A style's attributes over those of its based-on chain, a loop ending it.
    resolvedStyle(table, self) {
      const chain = [];
      const seen = new Set();
      let at = self;
      while (at && table.has(at) && !seen.has(at)) {
        seen.add(at);
        chain.push(table.get(at).own);
        at = table.get(at).basedOn;
      }
      const out = {};
      for (let i = chain.length - 1; i >= 0; i--) Object.assign(out, chain[i]);
      return out;
    }

    pagesOf(spread, spreadTransform) {
      const pages = [];
      for (const element of elements(spread)) {
        if (local(element) !== 'Page') continue;
        const bounds = numbers(attr(element, 'GeometricBounds'));
        if (bounds.length !== 4 || !bounds.every(Number.isFinite)) continue;
        const [top, left, bottom, right] = bounds;
        const width = right - left;
        const height = bottom - top;
        if (!(width > 0 && height > 0)) continue;
        if (width > LARGEST_PAGE || height > LARGEST_PAGE)
          refuse('A page of the IDML package is larger than 10 metres.');
        const inSpread = multiply(multiply([1, 0, 0, 1, left, top], transformOf(element)), spreadTransform);
        const toPage = invert(inSpread);
        if (!toPage) continue;
        pages.push({ element, width, height, toPage, centre: apply(inSpread, width / 2, height / 2) });
      }
      return pages;
    }

    // The page an item's centre (in the spread's parent space) falls on, or the nearest.
    pageFor(pages, x, y) {
      let best = pages[0];
      let distance = Infinity;
      for (const page of pages) {
        const [px, py] = apply(page.toPage, x, y);
        if (px >= 0 && py >= 0 && px <= page.width && py <= page.height) return page;
        const d = Math.hypot(x - page.centre[0], y - page.centre[1]);
        if (d < distance) [best, distance] = [page, d];
      }
      return best;
    }

    masterItems(page, index) {
      const self = attr(page.element, 'AppliedMaster');
      const master = self && this.masters.get(self);
      if (!master) return;
      const transform = transformOf(master);
      const masterPages = this.pagesOf(master, transform);
      if (!masterPages.length) return;
      const own = masterPages[Math.min(index, masterPages.length - 1)];
      let any = false;
      for (const item of elements(master)) {
        if (!this.isItem(item)) continue;
        // The master page's items, laid on this page where they lie on the master's.
        const onMaster = { ...own, id: page.id };
        const made = this.item(item, transform, masterPages, onMaster, '', true);
        any = any || made !== null;
      }
      if (any) this.report.loss('masters', 'Master page items were copied onto every page that uses them.');
    }

    // Where a group's first member with geometry lies, in the space of `m`'s target.
    centreOf(element, m, depth) {
      for (const child of elements(element)) {
        if (!this.isItem(child) || depth > 64) continue;
        const inner = multiply(transformOf(child), m);
        const box = boundsOf(this.geometry(child).flatMap((path) => path.points.map((p) => p.anchor)));
        if (box) return apply(inner, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
        if (local(child) === 'Group') return this.centreOf(child, inner, depth + 1);
      }
      return apply(m, 0, 0);
    }

    isItem(element) {
      return ['Rectangle', 'Oval', 'GraphicLine', 'Polygon', 'Group', 'TextFrame'].includes(local(element));
    }

    // One page item and what it holds; answers the node id or null. `only` (a master
    // page with the target page's id) keeps the items on that page.
    item(element, parentTransform, pages, only, parent, master) {
      const kind = local(element);
      const m = multiply(transformOf(element), parentTransform);
      const geometry = this.geometry(element);
      const box = boundsOf(geometry.flatMap((path) => path.points.map((p) => p.anchor)));
      const centreInner = box ? [(box[0] + box[2]) / 2, (box[1] + box[3]) / 2] : [0, 0];
      const [sx, sy] = box ? apply(m, centreInner[0], centreInner[1]) : this.centreOf(element, m, 0);
      let page = this.pageFor(pages, sx, sy);
      if (only) {
        if (page.element !== only.element) return null;
        page = only;
      }
      const toPage = multiply(m, page.toPage);
      const name = (attr(element, 'Name') && attr(element, 'Name') !== '$ID/' ? attr(element, 'Name') : kind).slice(
        0,
        200,
      );
      const hidden = attr(element, 'Visible') === 'false' || this.layers.get(attr(element, 'ItemLayer')) === false;
      const base = () => ({ name, page: page.id, parentFrame: parent, order: this.order++ });
      const finish = (id, node) => {
        if (!placeable(node)) {
          this.report.loss('placement', 'An item placed out of all reach was left out.', name);
          return null;
        }
        if (hidden) node.hidden = true;
        if (master) node.locked = true;
        this.opacity(element, node, name);
        this.document[id] = node;
        this.report.object();
        return id;
      };

      if (kind === 'Group') {
        const id = this.newID();
        const node = { kind: 'rect', ...base(), isFrame: true, isGroup: true, clipContents: false };
        const members = [];
        for (const child of elements(element))
          if (this.isItem(child)) {
            const made = this.item(child, m, [page], page, id, master);
            if (made) members.push(made);
          }
        if (!members.length) {
          this.order--;
          return null;
        }
        let union = null;
        for (const member of members) union = InterchangeSVG.unionBox(union, this.document[member]);
        Object.assign(node, {
          x: union.x,
          y: union.y,
          width: Math.max(union.width, 1),
          height: Math.max(union.height, 1),
          rotation: 0,
          fill: '#FFFFFF',
          fillEnabled: false,
          strokeWidth: 0,
        });
        return finish(id, node);
      }
      if (!box) return null;

      const paint = this.paint(element, name);
      if (childNamed(element, 'TextPath')) this.report.loss('text-path', 'Text on a path was left out.', name);
      const d = decompose(toPage);
      const boxNode = () => {
        const [cx, cy] = apply(toPage, centreInner[0], centreInner[1]);
        const w = Math.max((box[2] - box[0]) * d.sx, 1);
        const h = Math.max((box[3] - box[1]) * Math.abs(d.sy), 1);
        return { x: cx - w / 2, y: cy - h / 2, width: w, height: h, rotation: d.angle };
      };

      if (kind === 'TextFrame') {
        if (d.irregular) this.report.loss('text-shape', 'A slanted or mirrored text frame was set upright.', name);
        const id = this.newID();
        const node = { kind: 'text', ...base(), ...boxNode(), text: '', textLayout: 'paragraph' };
        this.framePreferences(element, node);
        if (paint.fill) this.report.loss('frame-fill', 'The fill of a text frame was left out.', name);
        if (!finish(id, node)) return null;
        this.frames.push({
          id,
          // A master's frame, copied onto each page, threads only with its copies there.
          story: master ? `${attr(element, 'ParentStory')}\u0000${page.id}` : attr(element, 'ParentStory'),
          previous: attr(element, 'PreviousTextFrame'),
          next: attr(element, 'NextTextFrame'),
          self: attr(element, 'Self'),
          name,
        });
        return id;
      }

      const image = childNamed(element, 'Image') || childNamed(element, 'PDF') || childNamed(element, 'EPS');
      const simpleBox = geometry.length === 1 && isBoxPath(geometry[0]) && !d.irregular;
      let shapeID = null;
      if (kind === 'Rectangle' && simpleBox) {
        const node = { kind: 'rect', ...base(), ...boxNode(), ...paint.keys };
        const radius = this.cornerRadius(element);
        if (radius > 0) node.radius = radius * d.sx;
        if (!image || paint.fill || paint.stroke) shapeID = finish(this.newID(), node);
        else this.order--;
      } else if (kind === 'Oval' && geometry.length === 1 && !d.irregular) {
        shapeID = finish(this.newID(), { kind: 'ellipse', ...base(), ...boxNode(), ...paint.keys });
      } else {
        const node = this.pathNode(geometry, toPage, paint.keys, name);
        if (!node) return null;
        if (!image || paint.fill || paint.stroke) shapeID = finish(this.newID(), { ...base(), ...node });
      }
      if (image) {
        const imageID = this.image(image, element, base, boxNode(), name, hidden);
        return imageID || shapeID;
      }
      return shapeID;
    }

    // Embedded contents become the image; a linked file leaves the frame empty.
    image(image, frame, base, box, name, hidden) {
      const properties = childNamed(image, 'Properties');
      const contents = properties && childNamed(properties, 'Contents');
      const link = childNamed(image, 'Link');
      const file = link ? attr(link, 'LinkResourceURI') || attr(link, 'LinkResourceName') || name : name;
      if (!contents) {
        this.report.loss(
          'linked-image',
          `The linked image “${decodedName(file)}” is not in the package; its frame is left empty.`,
          decodedName(file),
        );
        return null;
      }
      const data = X().textContent(contents).replace(/\s+/g, '');
      let bytes;
      try {
        bytes = X().decodeBase64(data);
      } catch (error) {
        this.report.loss('image', 'An embedded image that could not be read was left out.', name);
        return null;
      }
      const mime = imageType(bytes);
      if (!mime) {
        this.report.loss('image', 'An embedded image in a format that cannot be shown was left out.', name);
        return null;
      }
      if (!placeable(box)) {
        this.report.loss('placement', 'An item placed out of all reach was left out.', name);
        return null;
      }
      const id = this.newID();
      const node = { kind: 'image', ...base(), ...box, src: `data:${mime};base64,${data}`, fit: 'cover' };
      const size = X().pngSize(bytes);
      if (size) Object.assign(node, { naturalWidth: size.width, naturalHeight: size.height });
      if (hidden) node.hidden = true;
      this.opacity(frame, node, name);
      this.document[id] = node;
      this.report.object();
      return id;
    }

    // [{open, points: [{anchor, left, right}]}] in the item's own space.
    geometry(element) {
      const properties = childNamed(element, 'Properties');
      const geometry = properties && childNamed(properties, 'PathGeometry');
      if (!geometry) return [];
      const paths = [];
      for (const type of elements(geometry)) {
        if (local(type) !== 'GeometryPathType') continue;
        const array = childNamed(type, 'PathPointArray');
        if (!array) continue;
        const points = [];
        for (const point of elements(array)) {
          if (local(point) !== 'PathPointType') continue;
          const anchor = numbers(attr(point, 'Anchor'));
          if (anchor.length !== 2 || !anchor.every(Number.isFinite)) continue;
          const pair = (key) => {
            const v = numbers(attr(point, key));
            return v.length === 2 && v.every(Number.isFinite) ? v : anchor;
          };
          points.push({ anchor, left: pair('LeftDirection'), right: pair('RightDirection') });
        }
        if (points.length) paths.push({ open: attr(type, 'PathOpen') === 'true', points });
      }
      return paths;
    }

    pathNode(geometry, m, paint, name) {
      const placed = geometry.map((path) => ({
        open: path.open,
        points: path.points.map((p) => ({
          anchor: apply(m, ...p.anchor),
          left: apply(m, ...p.left),
          right: apply(m, ...p.right),
        })),
      }));
      const all = placed.flatMap((path) => path.points.flatMap((p) => [p.anchor, p.left, p.right]));
      if (!all.length) return null;
      const [left, top, right, bottom] = boundsOf(all);
      const at = (p) => `${num(p[0] - left)} ${num(p[1] - top)}`;
      const straight = (from, to) => sameOf(from.right, from.anchor) && sameOf(to.left, to.anchor);
      const parts = [];
      for (const path of placed) {
        const points = path.points;
        let d = `M ${at(points[0].anchor)}`;
        const segment = (from, to) =>
          straight(from, to) ? ` L ${at(to.anchor)}` : ` C ${at(from.right)} ${at(to.left)} ${at(to.anchor)}`;
        for (let i = 1; i < points.length; i++) d += segment(points[i - 1], points[i]);
        if (!path.open && points.length > 1) d += segment(points[points.length - 1], points[0]) + ' Z';
        else if (!path.open) d += ' Z';
        parts.push(d);
      }
      if (parts.join(' ').length > 4000000) {
        this.report.loss('path', 'A path too complex to edit was left out.', name);
        return null;
      }
      const w = Math.max(right - left, 1);
      const h = Math.max(bottom - top, 1);
      const node = {
        kind: 'path',
        x: left,
        y: top,
        width: w,
        height: h,
        rotation: 0,
        pathWidth: w,
        pathHeight: h,
        path: parts.join(' '),
        fillRule: geometry.length > 1 ? 'evenodd' : 'nonzero',
        ...paint,
      };
      return node;
    }

    paint(element, name) {
      const fill = this.colour(attr(element, 'FillColor'), attr(element, 'FillTint'), name);
      const strokeWeight = finiteNumber(attr(element, 'StrokeWeight'), 1);
      const stroke =
        strokeWeight > 0 ? this.colour(attr(element, 'StrokeColor'), attr(element, 'StrokeTint'), name) : null;
      const keys = fill ? { fill, fillEnabled: true } : { fill: '#000000', fillEnabled: false };
      if (stroke) Object.assign(keys, { stroke, strokeWidth: strokeWeight, strokeAlignment: 'center' });
      else keys.strokeWidth = 0;
      return { fill, stroke, keys };
    }

    cornerRadius(element) {
      for (const prefix of ['', 'TopLeft']) {
        const option = attr(element, `${prefix}CornerOption`);
        if (option && option !== 'None') {
          if (option !== 'RoundedCorner')
            this.report.loss('corner', 'A corner shape other than round became round.', attr(element, 'Name') || '');
          return Math.max(finiteNumber(attr(element, `${prefix}CornerRadius`), 0), 0);
        }
      }
      return 0;
    }

    opacity(element, node, name) {
      const transparency = childNamed(element, 'TransparencySetting');
      const blending = transparency && childNamed(transparency, 'BlendingSetting');
      if (!blending) return;
      const opacity = finiteNumber(attr(blending, 'Opacity'), 100);
      if (opacity < 100) node.opacity = Math.max(0, opacity) / 100;
      const mode = attr(blending, 'BlendMode');
      if (mode && mode !== 'Normal') this.report.loss('blend-mode', 'A blend mode was left out.', name);
      if (transparency && elements(transparency).some((e) => local(e) !== 'BlendingSetting'))
        this.report.loss('effect', 'A transparency effect was left out.', name);
    }

    framePreferences(element, node) {
      const preference = childNamed(element, 'TextFramePreference');
      if (!preference) return;
      const columns = finiteNumber(attr(preference, 'TextColumnCount'), 1);
      if (columns > 1) node.textColumns = Math.min(Math.round(columns), 12);
      const gutter = finiteNumber(attr(preference, 'TextColumnGutter'), NaN);
      if (Number.isFinite(gutter)) node.textColumnGap = Math.max(gutter, 0);
      const inset = numbers(attr(preference, 'InsetSpacing'));
      const properties = childNamed(preference, 'Properties');
      const insetElement = properties && childNamed(properties, 'InsetSpacing');
      const values = insetElement ? numbers(X().textContent(insetElement)) : inset;
      const all = values.length === 1 ? [values[0], values[0], values[0], values[0]] : values;
      if (all.length === 4 && all.every(Number.isFinite)) {
        const [top, left, bottom, right] = all;
        Object.assign(node, { textInsetTop: top, textInsetLeft: left, textInsetBottom: bottom, textInsetRight: right });
      }
    }

    // Each story over its frames in thread order: the first frame holds the text.
    thread() {
      const byStory = new Map();
      for (const frame of this.frames) {
        if (!byStory.has(frame.story)) byStory.set(frame.story, []);
        byStory.get(frame.story).push(frame);
      }
      for (const [self, frames] of byStory) {
        const bySelf = new Map(frames.map((f) => [f.self, f]));
        const first = frames.find((f) => !bySelf.has(f.previous)) || frames[0];
        const chain = [];
        const seen = new Set();
        for (let at = first; at && !seen.has(at.self); at = bySelf.get(at.next)) {
          seen.add(at.self);
          chain.push(at);
        }
        const story = this.stories.get(String(self).split('\u0000')[0]);
        if (story) Object.assign(this.document[first.id], this.storyKeys(story, first.name));
        else if (self) this.report.loss('story', 'A story the package does not hold left its frame empty.', first.name);
        for (let i = 1; i < chain.length; i++) {
          this.document[chain[i].id].textFlowRoot = first.id;
          this.document[chain[i - 1].id].textNext = chain[i].id;
        }
      }
    }

    // The story's text and runs: one style per character, runs where it leaves the first.
    storyKeys(story, name) {
      const pieces = []; // [text, style]
      const visit = (element, paragraph, depth) => {
        for (const child of elements(element)) {
          const kind = local(child);
          if (kind === 'ParagraphStyleRange') {
            const style = {
              ...this.resolvedStyle(this.paragraphStyles, attr(child, 'AppliedParagraphStyle')),
              ...textAttributes(child),
            };
            visit(child, style, depth + 1);
          } else if (kind === 'CharacterStyleRange') {
            const style = {
              ...(paragraph || {}),
              ...this.resolvedStyle(this.characterStyles, attr(child, 'AppliedCharacterStyle')),
              ...textAttributes(child),
            };
            for (const part of elements(child)) {
              const what = local(part);
              if (what === 'Content') pieces.push([X().textContent(part), style]);
              else if (what === 'Br') pieces.push(['\n', style]);
              else if (what === 'HyperlinkTextSource' || what === 'XMLElement')
                for (const inner of elements(part))
                  if (local(inner) === 'Content') pieces.push([X().textContent(inner), style]);
            }
          } else if ((kind === 'XMLElement' || kind === 'Change') && depth < 16) visit(child, paragraph, depth + 1);
          else if (kind === 'Table') this.report.loss('table', 'A table in a story was left out.', name);
        }
      };
      visit(story, null, 0);
      // A story's last paragraph break ends nothing.
      if (pieces.length && pieces[pieces.length - 1][0] === '\n') pieces.pop();
      const styles = pieces.map(([, style]) => this.textStyle(style, name));
      let text = '';
      const spans = [];
      pieces.forEach(([piece], i) => {
        // The format's markers (index, note and anchor points) hold no text.
        const clean = piece.replace(/[\uFEFF\uFFFC]/g, '');
        if (clean === '') return;
        spans.push([text.length, clean.length, styles[i]]);
        text += clean;
        this.characters += clean.length;
        if (this.characters > MAX_CHARACTERS) refuse('The IDML package holds more text than can be imported.');
      });
      // The node's own style is the one most of the text wears; runs hold the others.
      const wear = new Map();
      for (const [, length, style] of spans) {
        const key = JSON.stringify(sortedKeys(style));
        wear.set(key, (wear.get(key) || 0) + length);
      }
      let base = spans.length ? spans[0][2] : this.textStyle({}, name);
      let most = 0;
      for (const [, , style] of spans) {
        const count = wear.get(JSON.stringify(sortedKeys(style)));
        if (count > most) [base, most] = [style, count];
      }
      const runs = [];
      for (const [start, length, style] of spans) {
        const differing = {};
        for (const key of Object.keys(style)) if (style[key] !== base[key]) differing[key] = style[key];
        for (const key of Object.keys(base)) if (!(key in style)) differing[key] = base[key];
        if (!Object.keys(differing).length) continue;
        const last = runs[runs.length - 1];
        if (last && last.start + last.length === start && JSON.stringify(last.style) === JSON.stringify(differing))
          last.length += length;
        else runs.push({ length, start, style: sortedKeys(differing) });
      }
      return { text, ...base, textRuns: JSON.stringify(runs) };
    }

    textStyle(raw, name) {
      const out = {};
      const size = finiteNumber(raw.PointSize, 12);
      out.size = Math.max(size, 0.1);
      const family = typeof raw.AppliedFont === 'string' ? raw.AppliedFont.replace(/^\$ID\//, '').trim() : '';
      out.font = family.slice(0, 200) || 'DM Sans';
      const face = faceOf(raw.FontStyle || 'Regular');
      out.weight = face.weight;
      out.italic = face.italic;
      const leading = finiteNumber(raw.Leading, NaN);
      // Ratios and products of finite values may still overflow.
      const ratio = leading / out.size;
      out.leading = Number.isFinite(ratio) && ratio > 0 ? rounded(ratio) : 1.2;
      const spacing = (finiteNumber(raw.Tracking, 0) / 1000) * out.size;
      out.spacing = Number.isFinite(spacing) ? rounded(spacing) : 0;
      out.align = ALIGNMENTS[raw.Justification] || 'left';
      out.fill = this.colour(raw.FillColor || 'Color/Black', raw.FillTint, name) || '#000000';
      if (raw.Underline === 'true') out.underline = true;
      if (raw.StrikeThru === 'true') out.strikethrough = true;
      const shift = finiteNumber(raw.BaselineShift, 0);
      if (shift) out.baselineShift = shift;
      for (const [from, to] of [
        ['LeftIndent', 'paragraphIndentLeft'],
        ['RightIndent', 'paragraphIndentRight'],
        ['FirstLineIndent', 'firstLineIndent'],
        ['SpaceBefore', 'paragraphSpaceBefore'],
        ['SpaceAfter', 'paragraphSpacing'],
      ]) {
        const v = finiteNumber(raw[from], 0);
        if (v) out[to] = v;
      }
      return out;
    }
  }

  // [left, top, right, bottom] of the points, or null for none: in a loop, as a path may
  // hold more points than a call takes arguments.
  function boundsOf(points) {
    if (!points.length) return null;
    const out = [Infinity, Infinity, -Infinity, -Infinity];
    for (const [x, y] of points) {
      out[0] = Math.min(out[0], x);
      out[1] = Math.min(out[1], y);
      out[2] = Math.max(out[2], x);
      out[3] = Math.max(out[3], y);
    }
    return out;
  }

  // A page's own name, or "Page" and its number where it has only a number (as most do).
  function pageName(name, index) {
    const own = typeof name === 'string' ? name.trim() : '';
    if (own === '' || /^\d+$/.test(own)) return `Page ${own || index}`;
    return own.slice(0, 200);
  }

  // The geometry keys of a node finite and within a kilometre of its page, so that every
  // number derived from them (path data included) is finite too.
  const REACH = 2834645;
  function placeable(node) {
    for (const key of ['x', 'y', 'width', 'height', 'pathWidth', 'pathHeight', 'rotation', 'radius', 'strokeWidth']) {
      const v = node[key];
      if (v !== undefined && !(Number.isFinite(v) && Math.abs(v) <= REACH)) return false;
    }
    return true;
  }

  function sortedKeys(object) {
    const out = {};
    for (const key of Object.keys(object).sort()) out[key] = object[key];
    return out;
  }

  function sameOf(p, q) {
    return Math.abs(p[0] - q[0]) < 1e-9 && Math.abs(p[1] - q[1]) < 1e-9;
  }

  // Four corners without curves along the item's own axes.
  function isBoxPath(path) {
    if (path.open || path.points.length !== 4) return false;
    if (!path.points.every((p) => sameOf(p.left, p.anchor) && sameOf(p.right, p.anchor))) return false;
    const pts = path.points.map((p) => p.anchor);
    return pts.every((p, i) => {
      const q = pts[(i + 1) % 4];
      return Math.abs(p[0] - q[0]) < 1e-9 || Math.abs(p[1] - q[1]) < 1e-9;
    });
  }

  function decodedName(uri) {
    let name = String(uri);
    try {
      name = decodeURIComponent(name);
    } catch (error) {
      // The name as written.
    }
    return (
      name
        .replace(/^file:\/*/, '/')
        .split(/[/\\:]/)
        .pop()
        .slice(0, 200) || 'image'
    );
  }

  function imageType(bytes) {
    if (X().isPNG(bytes)) return 'image/png';
    if (bytes.length > 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'image/jpeg';
    if (bytes.length > 6 && X().binaryString(bytes.subarray(0, 4)) === 'GIF8') return 'image/gif';
    return null;
  }

  function importIDML(bytes, name) {
    const files = X().readZip(bytes, (entry) => entry === 'mimetype' || /\.xml$/i.test(entry));
    return new Importer(files, name).run();
  }

  // ---- Export ----------------------------------------------------------------------

  // An id the format accepts from a node id: letters and digits kept, anything else
  // (the underscore too) as "_" and four hex digits, so that different ids stay apart.
  function selfOf(prefix, id) {
    return prefix + String(id).replace(/[^A-Za-z0-9]/g, (c) => '_' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  }

  const HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

  function wrapped(kind, content) {
    return (
      HEAD +
      X().xmlElement(
        `idPkg:${kind}`,
        [
          ['xmlns:idPkg', PACKAGING],
          ['DOMVersion', DOM_VERSION],
        ],
        content,
      ) +
      '\n'
    );
  }

  function safeColour(value, fallback) {
    return typeof value === 'string' && /^#[0-9A-Fa-f]{6}$/.test(value) ? value.toUpperCase() : fallback;
  }

  const JUSTIFICATION = {
    left: 'LeftAlign',
    start: 'LeftAlign',
    center: 'CenterAlign',
    right: 'RightAlign',
    end: 'RightAlign',
    justify: 'LeftJustified',
  };

  function fontStyleOf(weight, italic) {
    const names = {
      100: 'Thin',
      200: 'ExtraLight',
      300: 'Light',
      400: 'Regular',
      500: 'Medium',
      600: 'SemiBold',
      700: 'Bold',
      800: 'ExtraBold',
      900: 'Black',
    };
    const w = Math.min(900, Math.max(100, Math.round(weight / 100) * 100));
    const base = names[w];
    if (!italic) return base;
    return w === 400 ? 'Italic' : `${base} Italic`;
  }

  class Exporter {
    constructor(document) {
      this.document = document;
      this.report = X().report('IDML', 'export');
      this.colours = new Map(); // hex → self
      this.fonts = new Map(); // family → Set of styles
      this.stories = [];
    }

    colourSelf(value) {
      const hexValue = safeColour(value, '#000000');
      if (!this.colours.has(hexValue)) this.colours.set(hexValue, `Color/${hexValue.slice(1)}`);
      return this.colours.get(hexValue);
    }

    run() {
      const document = this.document;
      if (document === null || typeof document !== 'object' || Array.isArray(document))
        refuse('The document to export could not be read.');
      const ids = Object.keys(document).filter((id) => live(document[id]));
      const byOrder = (a, b) => {
        const oa = numberOf(document[a], 'order', 0);
        const ob = numberOf(document[b], 'order', 0);
        return oa - ob || (a < b ? -1 : a > b ? 1 : 0);
      };
      const pages = ids.filter((id) => document[id].kind === 'page').sort(byOrder);
      if (!pages.length) refuse('The document has no pages to export.');
      const pageSet = new Set(pages);
      this.children = new Map();
      const known = new Set(ids);
      for (const id of ids.slice().sort(byOrder)) {
        const node = document[id];
        if (node.kind === 'page' || node.kind === 'project' || !pageSet.has(node.page)) continue;
        const parent = textOf(node, 'parentFrame');
        const holder = known.has(parent) && parent !== id ? document[parent] : null;
        const key =
          holder && holder.page === node.page && (holder.isFrame === true || holder.isGroup === true)
            ? parent
            : node.page;
        if (!this.children.has(key)) this.children.set(key, []);
        this.children.get(key).push(id);
      }
      // The frame before each frame of a story, from the links of live frames on pages.
      this.previous = new Map();
      for (const id of ids) {
        const node = document[id];
        const next = textOf(node, 'textNext');
        if (node.kind === 'text' && pageSet.has(node.page) && next && next !== id) this.previous.set(next, id);
      }
      const spreads = [];
      for (const pageID of pages) spreads.push(this.spread(pageID));
      const storyParts = this.stories.map((story) => [`Stories/Story_${story.self}.xml`, story.markup]);
      const spreadParts = spreads.map((spread) => [`Spreads/Spread_${spread.self}.xml`, spread.markup]);
      const first = document[pages[0]];
      const resources = [
        ['Resources/Graphic.xml', this.graphic()],
        ['Resources/Fonts.xml', this.fontsPart()],
        ['Resources/Styles.xml', this.styles()],
        ['Resources/Preferences.xml', this.preferences(first)],
      ];
      const references = [
        X().xmlElement('idPkg:Graphic', [['src', 'Resources/Graphic.xml']]),
        X().xmlElement('idPkg:Fonts', [['src', 'Resources/Fonts.xml']]),
        X().xmlElement('idPkg:Styles', [['src', 'Resources/Styles.xml']]),
        X().xmlElement('idPkg:Preferences', [['src', 'Resources/Preferences.xml']]),
        X().xmlElement('Layer', [
          ['Self', 'layer1'],
          ['Name', 'Layer 1'],
          ['Visible', 'true'],
          ['Locked', 'false'],
        ]),
        ...spreadParts.map(([src]) => X().xmlElement('idPkg:Spread', [['src', src]])),
        X().xmlElement('idPkg:BackingStory', [['src', 'XML/BackingStory.xml']]),
        ...storyParts.map(([src]) => X().xmlElement('idPkg:Story', [['src', src]])),
      ];
      const designmap =
        HEAD +
        '<?aid style="50" type="document" readerVersion="6.0" featureSet="257"?>\n' +
        X().xmlElement(
          'Document',
          [
            ['xmlns:idPkg', PACKAGING],
            ['DOMVersion', DOM_VERSION],
            ['Self', 'd'],
            ['StoryList', this.stories.map((s) => s.self).join(' ')],
            ['ActiveLayer', 'layer1'],
          ],
          references,
        ) +
        '\n';
      const backing = wrapped('BackingStory', X().xmlElement('XmlStory', [['Self', 'backing']]));
      const container =
        HEAD +
        X().xmlElement(
          'container',
          [
            ['xmlns', 'urn:oasis:names:tc:opendocument:xmlns:container'],
            ['version', '1.0'],
          ],
          X().xmlElement(
            'rootfiles',
            [],
            X().xmlElement('rootfile', [
              ['full-path', 'designmap.xml'],
              ['media-type', 'text/xml'],
            ]),
          ),
        ) +
        '\n';
      const utf8 = (text) => X().encodeUTF8(text);
      const entries = [
        ['mimetype', utf8(MIMETYPE), { store: true }],
        ['designmap.xml', utf8(designmap)],
        ['META-INF/container.xml', utf8(container)],
        ...resources.map(([name, text]) => [name, utf8(text)]),
        // A spread embedding images is mostly their Base64, which deflate shrinks by a
        // quarter at several times the cost of everything else: such spreads are stored.
        ...spreads.map((spread, i) => [spreadParts[i][0], utf8(spread.markup), { store: spread.images }]),
        ...storyParts.map(([name, text]) => [name, utf8(text)]),
        ['XML/BackingStory.xml', utf8(backing)],
      ];
      return { data: X().encodeBase64(X().writeZip(entries)), extension: 'idml', report: this.report.json() };
    }

    spread(pageID) {
      const page = this.document[pageID];
      const perMM = numberOf(page, 'unitsPerMM', 2) > 0 ? numberOf(page, 'unitsPerMM', 2) : 2;
      const scale = POINTS_PER_MM / perMM;
      const width = Math.max(numberOf(page, 'width', 0), 1) * scale;
      const height = Math.max(numberOf(page, 'height', 0), 1) * scale;
      this.scale = scale;
      // The page's top left lies at the spread's left edge, half its height up.
      this.offset = [0, -height / 2];
      this.report.page();
      const self = selfOf('s', pageID);
      this.embedded = false;
      const items = this.members(pageID, new Set());
      const pageMarkup = X().xmlElement('Page', [
        ['Self', selfOf('p', pageID)],
        ['Name', textOf(page, 'name') || String(numberOf(page, 'order', 0) + 1)],
        ['AppliedMaster', 'n'],
        ['GeometricBounds', `0 0 ${num(height)} ${num(width)}`],
        ['ItemTransform', `1 0 0 1 0 ${num(-height / 2)}`],
      ]);
      const markup = wrapped(
        'Spread',
        X().xmlElement(
          'Spread',
          [
            ['Self', self],
            ['PageCount', '1'],
            ['BindingLocation', '0'],
            ['ItemTransform', '1 0 0 1 0 0'],
          ],
          [pageMarkup, items],
        ),
      );
      return { self, markup, images: this.embedded };
    }

    members(parent, visiting) {
      let out = '';
      for (const id of this.children.get(parent) || []) {
        if (visiting.has(id) || visiting.size > 200) continue;
        out += this.node(id, this.document[id], visiting);
      }
      return out;
    }

    common(id, node, prefix) {
      return [
        ['Self', selfOf(prefix, id)],
        ['Name', textOf(node, 'name') || null],
        ['ItemLayer', 'layer1'],
        ['Visible', node.hidden === true ? 'false' : 'true'],
      ];
    }

    transparency(node) {
      const opacity = numberOf(node, 'opacity', 1);
      if (!(opacity < 1)) return '';
      return X().xmlElement(
        'TransparencySetting',
        [],
        X().xmlElement('BlendingSetting', [['Opacity', num(Math.max(0, opacity) * 100)]]),
      );
    }

    // The node's box centred on its own origin, and the transform onto the spread.
    placement(node) {
      const s = this.scale;
      const w = Math.max(numberOf(node, 'width', 0), 0) * s;
      const h = Math.max(numberOf(node, 'height', 0), 0) * s;
      const cx = (numberOf(node, 'x', 0) + numberOf(node, 'width', 0) / 2) * s + this.offset[0];
      const cy = (numberOf(node, 'y', 0) + numberOf(node, 'height', 0) / 2) * s + this.offset[1];
      const r = (numberOf(node, 'rotation', 0) * Math.PI) / 180;
      const cos = Math.cos(r);
      const sin = Math.sin(r);
      const fine = (v) => String(Math.round(v * 1e9) / 1e9 || 0);
      return { w, h, transform: [fine(cos), fine(sin), fine(-sin), fine(cos), num(cx), num(cy)].join(' ') };
    }

    paintAttributes(node, name) {
      const fillOn = node.fillEnabled !== false && node.kind !== 'text';
      const strokeWidth = numberOf(node, 'strokeWidth', 0) * this.scale;
      const strokeOn = strokeWidth > 0 && node.strokeEnabled !== false && typeof node.stroke === 'string';
      if (textOf(node, 'gradientType', 'none') !== 'none')
        this.report.loss('gradient', 'A gradient became its first colour.', name);
      return [
        ['FillColor', fillOn ? this.colourSelf(textOf(node, 'fill', '#203B30')) : 'Swatch/None'],
        ['StrokeColor', strokeOn ? this.colourSelf(node.stroke) : 'Swatch/None'],
        ['StrokeWeight', strokeOn ? num(strokeWidth) : '0'],
      ];
    }

    node(id, node, visiting) {
      const name = textOf(node, 'name') || id;
      if (node.isPageBackground === true) return '';
      InterchangeSVG.drawingLosses(node, name, this.report);
      if (node.isMask === true) this.report.loss('mask', 'A mask shape was written as a shape.', name);
      const inner = new Set(visiting).add(id);
      if (node.isFrame === true || node.isGroup === true) {
        this.report.object();
        let own = '';
        if (node.isGroup !== true) {
          if (node.clipContents === true)
            this.report.loss('clip', 'A frame’s clipping of its contents was left out.', name);
          own = this.shape(id + '-frame', { ...node, kind: node.kind === 'ellipse' ? 'ellipse' : 'rect' }, name);
        }
        const members = this.members(id, inner);
        if (!own && !members) return '';
        return X().xmlElement(
          'Group',
          [...this.common(id, node, 'g'), ['ItemTransform', '1 0 0 1 0 0']],
          [this.transparency(node), own, members],
        );
      }
      let markup = '';
      if (node.kind === 'rect' || node.kind === 'ellipse' || node.kind === 'path') markup = this.shape(id, node, name);
      else if (node.kind === 'text') markup = this.textFrame(id, node);
      else if (node.kind === 'image') markup = this.image(id, node, name);
      else this.report.loss('layer', 'A layer of a kind the format cannot hold was left out.', name);
      if (markup) this.report.object();
      return markup;
    }

    geometryMarkup(paths) {
      const pathMarkup = paths.map((path) =>
        X().xmlElement(
          'GeometryPathType',
          [['PathOpen', path.open ? 'true' : 'false']],
          X().xmlElement(
            'PathPointArray',
            [],
            path.points.map((p) =>
              X().xmlElement('PathPointType', [
                ['Anchor', `${num(p.anchor[0])} ${num(p.anchor[1])}`],
                ['LeftDirection', `${num(p.left[0])} ${num(p.left[1])}`],
                ['RightDirection', `${num(p.right[0])} ${num(p.right[1])}`],
              ]),
            ),
          ),
        ),
      );
      return X().xmlElement('Properties', [], X().xmlElement('PathGeometry', [], pathMarkup));
    }

    boxPaths(w, h) {
      const corner = (x, y) => ({ anchor: [x, y], left: [x, y], right: [x, y] });
      return [
        {
          open: false,
          points: [corner(-w / 2, -h / 2), corner(-w / 2, h / 2), corner(w / 2, h / 2), corner(w / 2, -h / 2)],
        },
      ];
    }

    shape(id, node, name) {
      const { w, h, transform } = this.placement(node);
      const attributes = [
        ...this.common(id, node, 'i'),
        ...this.paintAttributes(node, name),
        ['ItemTransform', transform],
      ];
      if (node.kind === 'ellipse') {
        const rx = w / 2;
        const ry = h / 2;
        const point = (x, y, lx, ly, qx, qy) => ({ anchor: [x, y], left: [lx, ly], right: [qx, qy] });
        const kx = KAPPA * rx;
        const ky = KAPPA * ry;
        const paths = [
          {
            open: false,
            points: [
              point(rx, 0, rx, -ky, rx, ky),
              point(0, ry, kx, ry, -kx, ry),
              point(-rx, 0, -rx, ky, -rx, -ky),
              point(0, -ry, -kx, -ry, kx, -ry),
            ],
          },
        ];
        return X().xmlElement('Oval', attributes, [this.transparency(node), this.geometryMarkup(paths)]);
      }
      if (node.kind === 'path') {
        const paths = this.pathGeometry(node, w, h);
        if (!paths.length) return '';
        if (node.fillRule !== 'evenodd' && paths.length > 1)
          this.report.loss('fill-rule', 'A compound path is filled by the even-odd rule.', name);
        const line = paths.length === 1 && paths[0].open && paths[0].points.length === 2;
        return X().xmlElement(line ? 'GraphicLine' : 'Polygon', attributes, [
          this.transparency(node),
          this.geometryMarkup(paths),
        ]);
      }
      const radius = Math.max(Math.min(numberOf(node, 'radius', 0) * this.scale, w / 2, h / 2), 0);
      if (radius > 0)
        attributes.push(
          ['CornerOption', 'RoundedCorner'],
          ['CornerRadius', num(radius)],
          ['TopLeftCornerOption', 'RoundedCorner'],
          ['TopLeftCornerRadius', num(radius)],
          ['TopRightCornerOption', 'RoundedCorner'],
          ['TopRightCornerRadius', num(radius)],
          ['BottomLeftCornerOption', 'RoundedCorner'],
          ['BottomLeftCornerRadius', num(radius)],
          ['BottomRightCornerOption', 'RoundedCorner'],
          ['BottomRightCornerRadius', num(radius)],
        );
      if (node.independentCorners === true)
        this.report.loss('corner', 'Corners of different radii became one radius.', name);
      return X().xmlElement('Rectangle', attributes, [
        this.transparency(node),
        this.geometryMarkup(this.boxPaths(w, h)),
      ]);
    }

    // The node's path data as anchors with their directions, centred on the box.
    pathGeometry(node, w, h) {
      const segments = InterchangeSVG.parsePath(textOf(node, 'path'));
      const pw = Math.max(numberOf(node, 'pathWidth', numberOf(node, 'width', 1)), 1e-9);
      const ph = Math.max(numberOf(node, 'pathHeight', numberOf(node, 'height', 1)), 1e-9);
      const sx = w / pw;
      const sy = h / ph;
      const at = (x, y) => [x * sx - w / 2, y * sy - h / 2];
      const paths = [];
      let current = null;
      let last = null;
      const close = () => {
        if (!current) return;
        const points = current.points;
        if (points.length > 1 && current.open === false) {
          const a = points[0];
          const b = points[points.length - 1];
          if (sameOf(a.anchor, b.anchor)) {
            a.left = b.left;
            points.pop();
          }
        }
        paths.push(current);
        current = null;
      };
      for (const segment of segments) {
        const kind = segment[0];
        if (kind === 'M') {
          if (current) {
            current.open = true;
            close();
          }
          const p = at(segment[1], segment[2]);
          current = { open: true, points: [{ anchor: p, left: p, right: p }] };
          last = p;
        } else if (kind === 'Z') {
          if (current) {
            current.open = false;
            const start = current.points[0].anchor;
            close();
            last = start;
          }
        } else {
          if (!current) {
            const p = last || at(0, 0);
            current = { open: true, points: [{ anchor: p, left: p, right: p }] };
          }
          const previous = current.points[current.points.length - 1];
          if (kind === 'L') {
            const p = at(segment[1], segment[2]);
            current.points.push({ anchor: p, left: p, right: p });
            last = p;
          } else if (kind === 'C' || kind === 'Q') {
            let c1;
            let c2;
            let p;
            if (kind === 'C') {
              c1 = at(segment[1], segment[2]);
              c2 = at(segment[3], segment[4]);
              p = at(segment[5], segment[6]);
            } else {
              const q = at(segment[1], segment[2]);
              p = at(segment[3], segment[4]);
              const from = previous.anchor;
              c1 = [from[0] + (2 / 3) * (q[0] - from[0]), from[1] + (2 / 3) * (q[1] - from[1])];
              c2 = [p[0] + (2 / 3) * (q[0] - p[0]), p[1] + (2 / 3) * (q[1] - p[1])];
            }
            previous.right = c1;
            current.points.push({ anchor: p, left: c2, right: p });
            last = p;
          }
        }
      }
      if (current) close();
      return paths.filter((path) => path.points.length > 1 || !path.open);
    }

    image(id, node, name) {
      const { w, h, transform } = this.placement(node);
      const src = textOf(node, 'src');
      const match = /^data:image\/(png|jpeg|jpg|gif)(;[^,]*)?;base64,/i.exec(src);
      const frame = [
        ...this.common(id, node, 'i'),
        ['FillColor', 'Swatch/None'],
        ['StrokeColor', 'Swatch/None'],
        ['StrokeWeight', '0'],
        ['ItemTransform', transform],
      ];
      const children = [this.transparency(node), this.geometryMarkup(this.boxPaths(w, h))];
      if (!match) {
        this.report.loss('image', 'An image in a format the package cannot embed was left as an empty frame.', name);
      } else {
        this.embedded = true;
        if (textOf(node, 'fit', 'cover') === 'contain')
          this.report.loss('image-fit', 'An image fitted inside its frame fills the frame.', name);
        children.push(
          X().xmlElement(
            'Image',
            [
              ['Self', selfOf('m', id)],
              ['ItemTransform', '1 0 0 1 0 0'],
            ],
            [
              X().xmlElement(
                'Properties',
                [],
                [
                  X().xmlElement('Contents', [], '<![CDATA[' + src.slice(match[0].length) + ']]>'),
                  X().xmlElement('GraphicBounds', [
                    ['Left', num(-w / 2)],
                    ['Top', num(-h / 2)],
                    ['Right', num(w / 2)],
                    ['Bottom', num(h / 2)],
                  ]),
                ],
              ),
            ],
          ),
        );
      }
      return X().xmlElement('Rectangle', frame, children);
    }

    // A text frame; the story is written once, by the story's first frame.
    textFrame(id, node) {
      const document = this.document;
      const rootID = textOf(node, 'textFlowRoot');
      const root =
        rootID && live(document[rootID]) && document[rootID].kind === 'text' && pageOfLive(document, rootID)
          ? rootID
          : id;
      const next = textOf(node, 'textNext');
      const nextLive = next && live(document[next]) && document[next].kind === 'text' && pageOfLive(document, next);
      const previous = this.previous.get(id);
      const story = selfOf('u', root);
      if (root === id) this.stories.push({ self: story, markup: this.story(story, node) });
      const { w, h, transform } = this.placement(node);
      const columns = Math.max(1, Math.min(Math.round(numberOf(node, 'textColumns', 1)), 12));
      const inset = ['textInsetTop', 'textInsetLeft', 'textInsetBottom', 'textInsetRight'].map((key) =>
        num(Math.max(numberOf(node, key, 0), 0) * this.scale),
      );
      const preference = X().xmlElement('TextFramePreference', [
        ['TextColumnCount', String(columns)],
        ['TextColumnGutter', num(numberOf(node, 'textColumnGap', 12) * this.scale)],
        ['InsetSpacing', inset.join(' ')],
      ]);
      return X().xmlElement(
        'TextFrame',
        [
          ...this.common(id, node, 'i'),
          ['ParentStory', story],
          ['PreviousTextFrame', previous ? selfOf('i', previous) : 'n'],
          ['NextTextFrame', nextLive ? selfOf('i', next) : 'n'],
          ['ContentType', 'TextType'],
          ['FillColor', 'Swatch/None'],
          ['StrokeColor', 'Swatch/None'],
          ['ItemTransform', transform],
        ],
        [this.transparency(node), this.geometryMarkup(this.boxPaths(w, h)), preference],
      );
    }

    // The story as paragraph ranges (paragraph settings) of character ranges (runs).
    story(self, node) {
      const text = textOf(node, 'text');
      let runs = [];
      try {
        const parsed = JSON.parse(textOf(node, 'textRuns', '[]') || '[]');
        if (Array.isArray(parsed)) runs = parsed.slice(0, 10000);
      } catch (error) {
        runs = [];
      }
      const baseStyle = {};
      for (const key of STYLE_KEYS) if (node[key] !== undefined) baseStyle[key] = node[key];
      // One style per character: the node's own, runs laid over it in order.
      const styles = new Array(text.length).fill(0);
      const table = [baseStyle];
      for (const run of runs) {
        if (!run || typeof run !== 'object' || typeof run.style !== 'object' || run.style === null) continue;
        const start = Math.trunc(run.start);
        const length = Math.trunc(run.length);
        if (!(start >= 0 && length > 0 && start + length <= text.length)) continue;
        // Characters that shared a style before the run share one after it.
        const made = new Map();
        for (let i = start; i < start + length; i++) {
          if (!made.has(styles[i])) {
            table.push({ ...table[styles[i]], ...run.style });
            made.set(styles[i], table.length - 1);
          }
          styles[i] = made.get(styles[i]);
        }
      }
      const scale = this.scale;
      const character = (style) => {
        const size = numberOf(style, 'size', 32) * scale;
        const family = textOf(style, 'font', 'DM Sans');
        const fontStyle = fontStyleOf(numberOf(style, 'weight', 400), style.italic === true || style.italic === 1);
        if (!this.fonts.has(family)) this.fonts.set(family, new Set());
        this.fonts.get(family).add(fontStyle);
        const shift = numberOf(style, 'baselineShift', 0) * scale;
        return {
          attributes: [
            ['AppliedCharacterStyle', 'CharacterStyle/$ID/[No character style]'],
            ['PointSize', num(size)],
            ['FontStyle', fontStyle],
            ['FillColor', this.colourSelf(textOf(style, 'fill', '#203B30'))],
            ['Tracking', num((numberOf(style, 'spacing', 0) * scale * 1000) / Math.max(size, 0.1))],
            ['Underline', style.underline === true || style.underline === 1 ? 'true' : null],
            ['StrikeThru', style.strikethrough === true || style.strikethrough === 1 ? 'true' : null],
            ['BaselineShift', shift ? num(shift) : null],
          ],
          properties: X().xmlElement(
            'Properties',
            [],
            [
              X().xmlElement('AppliedFont', [['type', 'string']], X().escapeText(family)),
              X().xmlElement('Leading', [['type', 'unit']], num(numberOf(style, 'leading', 1.2) * size)),
            ],
          ),
        };
      };
      const points = (style, key, least) => {
        const v = numberOf(style, key, 0);
        return num((least === null ? v : Math.max(v, least)) * scale);
      };
      const paragraphAttributes = (style) => [
        ['AppliedParagraphStyle', 'ParagraphStyle/$ID/NormalParagraphStyle'],
        ['Justification', JUSTIFICATION[textOf(style, 'align', 'start')] || 'LeftAlign'],
        ['LeftIndent', points(style, 'paragraphIndentLeft', 0)],
        ['RightIndent', points(style, 'paragraphIndentRight', 0)],
        ['FirstLineIndent', points(style, 'firstLineIndent', null)],
        ['SpaceBefore', points(style, 'paragraphSpaceBefore', 0)],
        ['SpaceAfter', points(style, 'paragraphSpacing', 0)],
      ];
      const paragraphs = [];
      for (let start = 0; ;) {
        const end = text.indexOf('\n', start);
        const stop = end < 0 ? text.length : end;
        const first = start < text.length ? styles[start] : start > 0 ? styles[start - 1] : 0;
        const ranges = stop === start ? [[start, start, first]] : [];
        for (let at = start; at < stop;) {
          let until = at + 1;
          while (until < stop && styles[until] === styles[at]) until++;
          ranges.push([at, until, styles[at]]);
          at = until;
        }
        const markup = ranges.map(([from, to, style], i) => {
          const { attributes, properties } = character(table[style]);
          return X().xmlElement('CharacterStyleRange', attributes, [
            properties,
            from < to ? X().xmlElement('Content', [], X().escapeText(text.slice(from, to))) : '',
            i === ranges.length - 1 && end >= 0 ? '<Br/>' : '',
          ]);
        });
        paragraphs.push(X().xmlElement('ParagraphStyleRange', paragraphAttributes(table[first]), markup));
        if (end < 0) break;
        start = end + 1;
      }
      return wrapped(
        'Story',
        X().xmlElement(
          'Story',
          [
            ['Self', self],
            ['AppliedTOCStyle', 'n'],
            ['TrackChanges', 'false'],
            ['StoryTitle', '$ID/'],
          ],
          [X().xmlElement('StoryPreference', [['OpticalMarginAlignment', 'false']]), ...paragraphs],
        ),
      );
    }

    graphic() {
      const colours = [...this.colours.entries()].map(([value, self]) =>
        X().xmlElement('Color', [
          ['Self', self],
          ['Model', 'Process'],
          ['Space', 'RGB'],
          ['ColorValue', [1, 3, 5].map((i) => String(parseInt(value.slice(i, i + 2), 16))).join(' ')],
          [
            'Name',
            `R=${parseInt(value.slice(1, 3), 16)} G=${parseInt(value.slice(3, 5), 16)} B=${parseInt(value.slice(5, 7), 16)}`,
          ],
        ]),
      );
      return wrapped('Graphic', [
        X().xmlElement('Color', [
          ['Self', 'Color/Black'],
          ['Model', 'Process'],
          ['Space', 'RGB'],
          ['ColorValue', '0 0 0'],
          ['Name', 'Black'],
        ]),
        X().xmlElement('Color', [
          ['Self', 'Color/Paper'],
          ['Model', 'Process'],
          ['Space', 'RGB'],
          ['ColorValue', '255 255 255'],
          ['Name', 'Paper'],
        ]),
        ...colours,
        X().xmlElement('Swatch', [
          ['Self', 'Swatch/None'],
          ['Name', 'None'],
        ]),
      ]);
    }

    fontsPart() {
      const families = [...this.fonts.keys()].sort().map((family, i) =>
        X().xmlElement(
          'FontFamily',
          [
            ['Self', `di${i + 1}`],
            ['Name', family],
          ],
          [...this.fonts.get(family)].sort().map((style, j) =>
            X().xmlElement('Font', [
              ['Self', `di${i + 1}f${j + 1}`],
              ['FontFamily', family],
              ['Name', `${family}\t${style}`],
              ['PostScriptName', `${family.replace(/\s+/g, '')}-${style.replace(/\s+/g, '')}`],
              ['FontStyleName', style],
            ]),
          ),
        ),
      );
      return wrapped('Fonts', families);
    }

    styles() {
      return wrapped('Styles', [
        X().xmlElement(
          'RootCharacterStyleGroup',
          [['Self', 'characterStyles']],
          X().xmlElement('CharacterStyle', [
            ['Self', 'CharacterStyle/$ID/[No character style]'],
            ['Name', '$ID/[No character style]'],
          ]),
        ),
        X().xmlElement(
          'RootParagraphStyleGroup',
          [['Self', 'paragraphStyles']],
          [
            X().xmlElement('ParagraphStyle', [
              ['Self', 'ParagraphStyle/$ID/[No paragraph style]'],
              ['Name', '$ID/[No paragraph style]'],
            ]),
            X().xmlElement(
              'ParagraphStyle',
              [
                ['Self', 'ParagraphStyle/$ID/NormalParagraphStyle'],
                ['Name', '$ID/NormalParagraphStyle'],
              ],
              X().xmlElement(
                'Properties',
                [],
                X().xmlElement('BasedOn', [['type', 'object']], 'ParagraphStyle/$ID/[No paragraph style]'),
              ),
            ),
          ],
        ),
      ]);
    }

    preferences(first) {
      const perMM = numberOf(first, 'unitsPerMM', 2) > 0 ? numberOf(first, 'unitsPerMM', 2) : 2;
      const scale = POINTS_PER_MM / perMM;
      return wrapped(
        'Preferences',
        X().xmlElement('DocumentPreference', [
          ['PageWidth', num(Math.max(numberOf(first, 'width', 0), 1) * scale)],
          ['PageHeight', num(Math.max(numberOf(first, 'height', 0), 1) * scale)],
          ['FacingPages', 'false'],
          ['PagesPerDocument', '1'],
        ]),
      );
    }
  }

  function pageOfLive(document, id) {
    const page = document[id].page;
    return typeof page === 'string' && live(document[page]) && document[page].kind === 'page';
  }

  // The text keys a story carries into its ranges.
  const STYLE_KEYS = [
    'font',
    'size',
    'weight',
    'italic',
    'fill',
    'spacing',
    'leading',
    'underline',
    'strikethrough',
    'baselineShift',
    'align',
    'paragraphIndentLeft',
    'paragraphIndentRight',
    'firstLineIndent',
    'paragraphSpaceBefore',
    'paragraphSpacing',
  ];

  function exportIDML(document) {
    return new Exporter(document).run();
  }

  return { importIDML, exportIDML };
})();
