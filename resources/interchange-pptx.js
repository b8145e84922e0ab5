// interchange-pptx.js: engine documents as slide decks (OOXML presentations), one slide
// per page. A classic script evaluated after interchange-codecs.js and interchange-svg.js
// (whose path reader it shares). `plan` names the pages only a picture can show; `exportPPTX`
// writes the package, drawing those pages from the rasters the application rendered.

var InterchangePPTX = (function () {
  'use strict';

  const X = () => InterchangeCodecs;
  const refuse = (message) => InterchangeCodecs.refuse(message);

  const EMU_PER_MM = 36000; // 914,400 a inch
  const UNITS_PER_MM = 2;
  const MAX_OBJECTS = 2000;

  // ---- Node reading ------------------------------------------------------------

  function numberOf(node, key, fallback) {
    const v = node[key];
    return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
  }

  function textOf(node, key, fallback = '') {
    return typeof node[key] === 'string' ? node[key] : fallback;
  }

  // Flags are true or non-zero numbers.
  function flag(node, key) {
    const v = node[key];
    return v === true || (typeof v === 'number' && v !== 0 && Number.isFinite(v));
  }

  function otherThan(node, key, plain) {
    return textOf(node, key, plain) !== plain;
  }

  function live(node) {
    return node !== null && typeof node === 'object' && !Array.isArray(node) && node.deleted !== true;
  }

  function safeColour(value, fallback) {
    return typeof value === 'string' && /^#[0-9A-Fa-f]{6}$/.test(value) ? value.slice(1).toUpperCase() : fallback;
  }

  function byOrder(document) {
    return (a, b) => {
      const oa = numberOf(document[a], 'order', 0);
      const ob = numberOf(document[b], 'order', 0);
      return oa - ob || (a < b ? -1 : a > b ? 1 : 0);
    };
  }

  // The pages in their order, and each page's live nodes.
  function pagesOf(document) {
    const pages = [];
    const members = new Map();
    for (const id of Object.keys(document)) {
      const node = document[id];
      if (!live(node)) continue;
      if (node.kind === 'page') pages.push(id);
    }
    pages.sort(byOrder(document));
    for (const id of pages) members.set(id, []);
    for (const id of Object.keys(document)) {
      const node = document[id];
      if (live(node) && node.kind !== 'page' && typeof node.page === 'string' && members.has(node.page))
        members.get(node.page).push(id);
    }
    return { pages, members };
  }

  // Hidden itself or inside a hidden frame; a missing parent or a cycle hides nothing more.
  function visible(document, id) {
    const seen = new Set();
    for (;;) {
      const node = document[id];
      if (node === null || typeof node !== 'object') return true;
      if (node.hidden === true || node.deleted === true) return false;
      seen.add(id);
      id = textOf(node, 'parentFrame');
      if (id === '' || seen.has(id)) return true;
    }
  }

  // The node keys only a picture can show, as the page renderer's vector export decides.
  function needsRaster(node) {
    if (numberOf(node, 'psdSatin', 0) > 0) return true;
    if (textOf(node, 'maskID') !== '' && !flag(node, 'vectorMask')) return true;
    if (numberOf(node, 'pixelate', 0) > 0 || numberOf(node, 'sepia', 0) > 0 || numberOf(node, 'posterize', 0) >= 2)
      return true;
    if (node.kind === 'adjustment') return true;
    if (otherThan(node, 'gradientType', 'none') || otherThan(node, 'maskType', 'none')) return true;
    if (otherThan(node, 'blendMode', 'normal')) return true;
    if (numberOf(node, 'shadowOpacity', 0) > 0 || numberOf(node, 'blur', 0) > 0) return true;
    for (const key of ['exposure', 'brightness', 'temperature', 'tint']) if (numberOf(node, key, 0) !== 0) return true;
    for (const key of ['contrast', 'saturation']) if (numberOf(node, key, 1) !== 1) return true;
    return numberOf(node, 'vignette', 0) > 0;
  }

  // Text a slide's text body cannot hold: stories laid out by the story engine (other
  // directions, languages, start and end alignment, portable type) and linked frames.
  function richText(node) {
    if (node.kind !== 'text') return false;
    if (textOf(node, 'textNext') !== '' || textOf(node, 'textFlowRoot') !== '') return true;
    if (textOf(node, 'textDirection') !== '' || textOf(node, 'textLanguage') !== '') return true;
    const align = textOf(node, 'align');
    return align === 'start' || align === 'end' || flag(node, 'portableType');
  }

  function pageNeedsPicture(document, ids) {
    if (ids.length > MAX_OBJECTS) return true;
    for (const id of ids) {
      const node = document[id];
      if (node.isMask === true || !visible(document, id)) continue;
      if (needsRaster(node) || textOf(node, 'maskSrc') !== '' || richText(node)) return true;
    }
    return false;
  }

  function checkedDocument(document) {
    if (document === null || typeof document !== 'object' || Array.isArray(document))
      refuse('The document to export could not be read.');
    return document;
  }

  function plan(document) {
    checkedDocument(document);
    const { pages, members } = pagesOf(document);
    return { render: pages.filter((id) => pageNeedsPicture(document, members.get(id))) };
  }

  // ---- Geometry ----------------------------------------------------------------

  const emu = (v) => Math.round(v);

  function angle(degrees) {
    const r = Math.round((((degrees % 360) + 360) % 360) * 60000);
    return r >= 21600000 ? 0 : r;
  }

  // ---- Package parts -----------------------------------------------------------

  const NS = {
    a: 'http://schemas.openxmlformats.org/drawingml/2006/main',
    r: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
    p: 'http://schemas.openxmlformats.org/presentationml/2006/main',
    rel: 'http://schemas.openxmlformats.org/package/2006/relationships',
    types: 'http://schemas.openxmlformats.org/package/2006/content-types',
  };
  const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/';
  const HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
  const PML = 'application/vnd.openxmlformats-officedocument.presentationml.';

  function relationships(list) {
    return (
      HEAD +
      X().xmlElement(
        'Relationships',
        [['xmlns', NS.rel]],
        list.map(([id, type, target]) =>
          X().xmlElement('Relationship', [
            ['Id', id],
            ['Type', type.startsWith('http') ? type : REL + type],
            ['Target', target],
          ]),
        ),
      )
    );
  }

  const THEME_COLOURS = [
    ['dk1', '000000'],
    ['lt1', 'FFFFFF'],
    ['dk2', '1F2A24'],
    ['lt2', 'E7E6E6'],
    ['accent1', '203B30'],
    ['accent2', '4F7A5A'],
    ['accent3', 'A5A5A5'],
    ['accent4', 'C9A227'],
    ['accent5', '5B9BD5'],
    ['accent6', '70AD47'],
    ['hlink', '0563C1'],
    ['folHlink', '954F72'],
  ];

  function theme() {
    const colours = THEME_COLOURS.map(([name, hex]) => `<a:${name}><a:srgbClr val="${hex}"/></a:${name}>`).join('');
    const font = (face) => `<a:latin typeface="${face}"/><a:ea typeface=""/><a:cs typeface=""/>`;
    const solid = '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>';
    const line = (w) => `<a:ln w="${w}"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>`;
    const three = (s) => s + s + s;
    return (
      HEAD +
      `<a:theme xmlns:a="${NS.a}" name="Brevant"><a:themeElements>` +
      `<a:clrScheme name="Brevant">${colours}</a:clrScheme>` +
      `<a:fontScheme name="Brevant"><a:majorFont>${font('Helvetica')}</a:majorFont><a:minorFont>${font('Helvetica')}</a:minorFont></a:fontScheme>` +
      `<a:fmtScheme name="Brevant"><a:fillStyleLst>${three(solid)}</a:fillStyleLst>` +
      `<a:lnStyleLst>${line(6350)}${line(12700)}${line(19050)}</a:lnStyleLst>` +
      `<a:effectStyleLst>${three('<a:effectStyle><a:effectLst/></a:effectStyle>')}</a:effectStyleLst>` +
      `<a:bgFillStyleLst>${three(solid)}</a:bgFillStyleLst></a:fmtScheme>` +
      '</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>'
    );
  }

  const EMPTY_TREE =
    '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>' +
    '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>';

  function master() {
    const map =
      'bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" ' +
      'accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"';
    return (
      HEAD +
      `<p:sldMaster xmlns:a="${NS.a}" xmlns:r="${NS.r}" xmlns:p="${NS.p}">` +
      `<p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg><p:spTree>${EMPTY_TREE}</p:spTree></p:cSld>` +
      `<p:clrMap ${map}/>` +
      '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>' +
      '<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>'
    );
  }

  function layout() {
    return (
      HEAD +
      `<p:sldLayout xmlns:a="${NS.a}" xmlns:r="${NS.r}" xmlns:p="${NS.p}" type="blank" preserve="1">` +
      `<p:cSld name="Blank"><p:spTree>${EMPTY_TREE}</p:spTree></p:cSld>` +
      '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>'
    );
  }

  function core(title) {
    return (
      HEAD +
      '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ' +
      'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" ' +
      'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
      X().xmlElement('dc:title', [], X().escapeText(title)) +
      '</cp:coreProperties>'
    );
  }

  function app(slides) {
    return (
      HEAD +
      '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">' +
      `<Application>Brevant</Application><Slides>${slides}</Slides></Properties>`
    );
  }

  // ---- Slides ------------------------------------------------------------------

  const DASHES = { dashed: 'dash', dotted: 'sysDot', 'dash-dot': 'dashDot', 'dash-dot-dot': 'sysDashDotDot' };
  const ALIGN = { left: 'l', center: 'ctr', right: 'r', justify: 'just' };

  class Deck {
    constructor(document, rasters) {
      this.document = document;
      this.rasters = rasters !== null && typeof rasters === 'object' && !Array.isArray(rasters) ? rasters : {};
      this.report = X().report('PowerPoint', 'export');
      this.media = []; // [name, bytes]
    }

    nameOf(id) {
      const node = this.document[id];
      return (live(node) && textOf(node, 'name')) || id;
    }

    run() {
      const { pages, members } = pagesOf(this.document);
      if (!pages.length) refuse('The document has no pages to export.');
      const sizes = pages.map((id) => {
        const page = this.document[id];
        const perMM = numberOf(page, 'unitsPerMM', UNITS_PER_MM) > 0 ? numberOf(page, 'unitsPerMM', UNITS_PER_MM) : 2;
        return {
          width: Math.max(numberOf(page, 'width', 0), 0),
          height: Math.max(numberOf(page, 'height', 0), 0),
          perUnit: EMU_PER_MM / perMM,
        };
      });
      const first = sizes[0];
      if (!(first.width > 0 && first.height > 0)) refuse('The first page has no size.');
      const cx = emu(first.width * first.perUnit);
      const cy = emu(first.height * first.perUnit);
      if (cx < 914400 || cy < 914400 || cx > 51206400 || cy > 51206400)
        refuse('Slides must measure between 25.4 mm and 1,422 mm on each side.');
      this.slideWidth = cx;
      this.slideHeight = cy;
      const fitted = [];
      const slides = pages.map((id, i) => {
        const size = sizes[i];
        if (!(size.width > 0 && size.height > 0)) refuse(`The page ${this.nameOf(id)} has no size.`);
        const w = size.width * size.perUnit;
        const h = size.height * size.perUnit;
        const scale = Math.min(cx / w, cy / h);
        if (Math.abs((w / h) * (cy / cx) - 1) > 1e-6) fitted.push(this.nameOf(id));
        this.place = { k: size.perUnit * scale, ox: (cx - w * scale) / 2, oy: (cy - h * scale) / 2 };
        return this.slide(id, members.get(id), i + 1);
      });
      if (fitted.length)
        this.report.loss(
          'slide-size',
          `Slides share the first page’s size, so pages of other proportions were fitted and centred: ${fitted.join(', ')}.`,
          fitted.join(', '),
        );
      return this.pack(slides, cx, cy);
    }

    // Slide coordinates of a length or point in page units.
    len(v) {
      return emu(v * this.place.k);
    }
    px(v) {
      return emu(this.place.ox + v * this.place.k);
    }
    py(v) {
      return emu(this.place.oy + v * this.place.k);
    }

    slide(pageID, ids, number) {
      const page = this.document[pageID];
      this.report.page();
      this.nextID = 2;
      this.relations = [['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml']];
      let body;
      const raster = this.rasters[pageID];
      if (typeof raster === 'string') {
        const rid = this.addMedia(raster, () => refuse('A slide picture could not be read.'));
        this.report.loss(
          'slide-picture',
          'This page became a picture, so its objects are not editable.',
          this.nameOf(pageID),
        );
        this.report.object();
        body = this.picture('Slide picture', rid, 0, 0, this.slideWidth, this.slideHeight, '');
      } else {
        this.children = new Map();
        const known = new Set(ids);
        for (const id of ids) {
          const parent = textOf(this.document[id], 'parentFrame');
          const key = known.has(parent) && parent !== id ? parent : '';
          if (!this.children.has(key)) this.children.set(key, []);
          this.children.get(key).push(id);
        }
        body = this.members('', new Set());
      }
      const background =
        page.fillEnabled === false
          ? ''
          : `<p:bg><p:bgPr><a:solidFill><a:srgbClr val="${safeColour(page.fill, 'FFFFFF')}"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>`;
      const xml =
        HEAD +
        `<p:sld xmlns:a="${NS.a}" xmlns:r="${NS.r}" xmlns:p="${NS.p}">` +
        X().xmlElement(
          'p:cSld',
          [['name', textOf(page, 'name') || null]],
          [background, `<p:spTree>${EMPTY_TREE}${body}</p:spTree>`],
        ) +
        '<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>';
      return { xml, rels: relationships(this.relations), number };
    }

    // A data URL's image as a media part of the slide: its relationship id.
    addMedia(url, failure) {
      const match = /^data:image\/(png|jpeg|jpg);base64,(.*)$/s.exec(url);
      if (!match) return failure();
      let bytes;
      try {
        bytes = X().decodeBase64(match[2]);
      } catch (error) {
        return failure();
      }
      const png = match[1] === 'png';
      if (png ? !X().isPNG(bytes) : !(bytes.length > 3 && bytes[0] === 0xff && bytes[1] === 0xd8)) return failure();
      const name = `image${this.media.length + 1}.${png ? 'png' : 'jpeg'}`;
      this.media.push([name, bytes]);
      const rid = `rId${this.relations.length + 1}`;
      this.relations.push([rid, 'image', `../media/${name}`]);
      return rid;
    }

    members(parent, visiting) {
      const out = [];
      const ids = (this.children.get(parent) || []).slice().sort(byOrder(this.document));
      for (const id of ids) {
        if (visiting.has(id) || visiting.size > 256) continue;
        const markup = this.node(id, this.document[id], visiting);
        if (markup) out.push(markup);
      }
      return out.join('');
    }

    lossesOf(node, name) {
      InterchangeSVG.drawingLosses(node, name, this.report);
      if (otherThan(node, 'gradientType', 'none'))
        this.report.loss('gradient', 'A gradient became a solid colour.', name);
      if (richText(node)) this.report.loss('text-layout', 'A text’s layout was simplified to a plain text box.', name);
    }

    node(id, node, visiting) {
      if (node.isPageBackground === true || node.isMask === true || node.hidden === true) return '';
      const name = this.nameOf(id);
      this.lossesOf(node, name);
      const inner = new Set(visiting).add(id);
      if (node.isFrame === true || node.isGroup === true) {
        const own = node.isGroup === true ? '' : this.shape(id, node, name);
        const members = this.members(id, inner);
        if (node.clipContents === true && node.isGroup !== true && members)
          this.report.loss('clip', 'A frame’s clipping of its contents was left out.', name);
        if (!own && !members) return '';
        this.report.object();
        // Children keep slide coordinates: the group's child space is the slide's own.
        return (
          `<p:grpSp><p:nvGrpSpPr>${this.cNvPr(name)}<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>` +
          '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/>' +
          `<a:ext cx="${this.slideWidth}" cy="${this.slideHeight}"/><a:chOff x="0" y="0"/>` +
          `<a:chExt cx="${this.slideWidth}" cy="${this.slideHeight}"/></a:xfrm></p:grpSpPr>` +
          own +
          members +
          '</p:grpSp>'
        );
      }
      const kind = node.kind;
      let markup = '';
      if (kind === 'rect' || kind === 'ellipse' || kind === 'path') markup = this.shape(id, node, name);
      else if (kind === 'text') markup = this.text(node, name);
      else if (kind === 'image') markup = this.image(node, name);
      else if (kind !== 'project')
        this.report.loss('layer', 'A layer of a kind slides cannot hold was left out.', name);
      if (markup) this.report.object();
      return markup;
    }

    cNvPr(name) {
      return X().xmlElement('p:cNvPr', [
        ['id', String(this.nextID++)],
        ['name', name],
      ]);
    }

    xfrm(node, tag = 'a:xfrm') {
      const x = numberOf(node, 'x', 0);
      const y = numberOf(node, 'y', 0);
      const w = Math.max(numberOf(node, 'width', 0), 0);
      const h = Math.max(numberOf(node, 'height', 0), 0);
      const rot = angle(numberOf(node, 'rotation', 0));
      return (
        `<${tag}${rot ? ` rot="${rot}"` : ''}><a:off x="${this.px(x)}" y="${this.py(y)}"/>` +
        `<a:ext cx="${this.len(w)}" cy="${this.len(h)}"/></${tag}>`
      );
    }

    alpha(node) {
      const opacity = Math.max(0, Math.min(1, numberOf(node, 'opacity', 1)));
      return opacity < 1 ? `<a:alpha val="${Math.round(opacity * 100000)}"/>` : '';
    }

    solid(hex, node) {
      return `<a:solidFill><a:srgbClr val="${hex}">${this.alpha(node)}</a:srgbClr></a:solidFill>`;
    }

    fillOf(node) {
      if (node.fillEnabled === false) return '<a:noFill/>';
      let colour = textOf(node, 'fill');
      if (otherThan(node, 'gradientType', 'none')) {
        try {
          const stops = JSON.parse(textOf(node, 'gradientStops', ''));
          if (Array.isArray(stops) && stops.length && stops[0] && typeof stops[0].color === 'string')
            colour = stops[0].color;
        } catch (error) {
          colour = textOf(node, 'gradientStart', colour);
        }
      }
      return this.solid(safeColour(colour, '203B30'), node);
    }

    lineOf(node, name) {
      const width = Math.max(numberOf(node, 'strokeWidth', 0), 0);
      if (!(width > 0) || node.strokeEnabled === false) return '<a:ln><a:noFill/></a:ln>';
      if (node.kind === 'path' && this.alignment(node) !== 'center')
        this.report.loss('stroke', 'A stroke inside or outside a path was centred on it.', name);
      const cap = { round: 'rnd', square: 'sq' }[textOf(node, 'strokeCap')] || 'flat';
      const style = textOf(node, 'strokeStyle') || (numberOf(node, 'strokeDash', 0) > 0 ? 'dashed' : 'solid');
      let dash = '';
      if (DASHES[style] && !(style === 'dashed' && numberOf(node, 'strokeDash', 0) > 0))
        dash = `<a:prstDash val="${DASHES[style]}"/>`;
      else if (style !== 'solid') {
        const lengths = this.dashLengths(node, style, width);
        const pairs = [];
        for (let i = 0; i < lengths.length; i += 2) {
          const d = Math.round((lengths[i] / width) * 100000);
          const sp = Math.round(((lengths[i + 1] ?? lengths[i]) / width) * 100000);
          pairs.push(`<a:ds d="${Math.max(d, 1)}" sp="${Math.max(sp, 0)}"/>`);
        }
        dash = `<a:custDash>${pairs.join('')}</a:custDash>`;
      }
      const join = textOf(node, 'strokeJoin');
      const joinMarkup =
        join === 'round'
          ? '<a:round/>'
          : join === 'bevel'
            ? '<a:bevel/>'
            : `<a:miter lim="${Math.round(Math.max(numberOf(node, 'strokeMiterLimit', 10), 1) * 100000)}"/>`;
      const colour = safeColour(node.stroke, '203B30');
      return `<a:ln w="${this.len(width)}" cap="${cap}">${this.solid(colour, node)}${dash}${joinMarkup}</a:ln>`;
    }

    dashLengths(node, style, width) {
      const dash = numberOf(node, 'strokeDash', 0) > 0 ? numberOf(node, 'strokeDash', 0) : 3 * width;
      const gap = numberOf(node, 'strokeGap', 0) > 0 ? numberOf(node, 'strokeGap', 0) : dash;
      if (style === 'custom') {
        const lengths = numbersIn(textOf(node, 'strokeDashPattern'));
        if (lengths.length && lengths.every((v) => v >= 0) && lengths.some((v) => v > 0)) return lengths.slice(0, 32);
      }
      return [dash, gap];
    }

    geometry(node, name) {
      const w = Math.max(numberOf(node, 'width', 0), 0);
      const h = Math.max(numberOf(node, 'height', 0), 0);
      if (node.kind === 'ellipse') return '<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom>';
      if (node.kind === 'path' && typeof node.path === 'string' && node.path !== '') {
        let segments;
        try {
          segments = InterchangeSVG.parsePath(node.path);
        } catch (error) {
          this.report.loss('path', 'A path that could not be read was drawn as its box.', name);
          return '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>';
        }
        const sx = w / Math.max(numberOf(node, 'pathWidth', w), 1e-9);
        const sy = h / Math.max(numberOf(node, 'pathHeight', h), 1e-9);
        const pt = (x, y) => `<a:pt x="${this.len(x * sx)}" y="${this.len(y * sy)}"/>`;
        let subpaths = 0;
        const parts = [];
        for (const s of segments) {
          const c = s[0];
          if (c === 'M') {
            subpaths++;
            parts.push(`<a:moveTo>${pt(s[1], s[2])}</a:moveTo>`);
          } else if (c === 'L') parts.push(`<a:lnTo>${pt(s[1], s[2])}</a:lnTo>`);
          else if (c === 'Q') parts.push(`<a:quadBezTo>${pt(s[1], s[2])}${pt(s[3], s[4])}</a:quadBezTo>`);
          else if (c === 'C')
            parts.push(`<a:cubicBezTo>${pt(s[1], s[2])}${pt(s[3], s[4])}${pt(s[5], s[6])}</a:cubicBezTo>`);
          else if (c === 'Z') parts.push('<a:close/>');
        }
        if (subpaths > 1 && textOf(node, 'fillRule') !== 'nonzero' && node.fillEnabled !== false)
          this.report.loss(
            'fill-rule',
            'Slides fill paths by the non-zero rule, so overlapping holes may fill in.',
            name,
          );
        return (
          '<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="0" t="0" r="r" b="b"/>' +
          `<a:pathLst><a:path w="${this.len(w)}" h="${this.len(h)}">${parts.join('')}</a:path></a:pathLst></a:custGeom>`
        );
      }
      const radius = Math.min(Math.max(numberOf(node, 'radius', 0), 0), w / 2, h / 2);
      if (radius > 0 && Math.min(w, h) > 0) {
        const adj = Math.round((radius / Math.min(w, h)) * 100000);
        return `<a:prstGeom prst="roundRect"><a:avLst><a:gd name="adj" fmla="val ${adj}"/></a:avLst></a:prstGeom>`;
      }
      return '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>';
    }

    alignment(node) {
      const alignment = textOf(node, 'strokeAlignment', node.kind === 'path' ? 'center' : 'inside');
      return alignment === 'inside' || alignment === 'outside' ? alignment : 'center';
    }

    shape(id, node, name) {
      // A rectangle's or an ellipse's inner or outer stroke is a centred one on an outline
      // moved by half its width.
      const width = node.strokeEnabled === false ? 0 : Math.max(numberOf(node, 'strokeWidth', 0), 0);
      const alignment = this.alignment(node);
      let outline = node;
      if (width > 0 && node.kind !== 'path' && alignment !== 'center') {
        const inset = alignment === 'inside' ? width / 2 : -width / 2;
        const w = Math.max(numberOf(node, 'width', 0), 0);
        const h = Math.max(numberOf(node, 'height', 0), 0);
        outline = Object.assign({}, node, {
          x: numberOf(node, 'x', 0) + inset,
          y: numberOf(node, 'y', 0) + inset,
          width: Math.max(w - 2 * inset, 0),
          height: Math.max(h - 2 * inset, 0),
          radius: Math.max(numberOf(node, 'radius', 0) - inset, 0),
        });
      }
      return (
        `<p:sp><p:nvSpPr>${this.cNvPr(name)}<p:cNvSpPr/><p:nvPr/></p:nvSpPr>` +
        `<p:spPr>${this.xfrm(outline)}${this.geometry(outline, name)}${this.fillOf(node)}${this.lineOf(node, name)}</p:spPr>` +
        '</p:sp>'
      );
    }

    picture(name, rid, x, y, cx, cy, extra) {
      return (
        `<p:pic><p:nvPicPr>${this.cNvPr(name)}<p:cNvPicPr><a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr>` +
        `<p:blipFill><a:blip r:embed="${rid}"/>${extra}<a:stretch><a:fillRect/></a:stretch></p:blipFill>` +
        `<p:spPr><a:xfrm><a:off x="${x}" y="${y}"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm>` +
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr></p:pic>'
      );
    }

    image(node, name) {
      const rid = this.addMedia(textOf(node, 'src'), () => {
        this.report.loss('image', 'An image that is not held in the document as PNG or JPEG was left out.', name);
        return null;
      });
      if (rid === null) return '';
      const w = Math.max(numberOf(node, 'width', 0), 0);
      const h = Math.max(numberOf(node, 'height', 0), 0);
      const nw = numberOf(node, 'naturalWidth', w) > 0 ? numberOf(node, 'naturalWidth', w) : w;
      const nh = numberOf(node, 'naturalHeight', h) > 0 ? numberOf(node, 'naturalHeight', h) : h;
      // The drawn image as the canvas places it, then the part of it the box shows: the
      // crop's edges in thousandths of a percent of the image (negative where the box
      // shows more than the image, as a contained fit does).
      let crop = '';
      if (w > 0 && h > 0 && nw > 0 && nh > 0) {
        const base = textOf(node, 'fit') === 'contain' ? Math.min(w / nw, h / nh) : Math.max(w / nw, h / nh);
        const s = Math.max(numberOf(node, 'cropScale', 1), 0.000001) * base;
        const dw = nw * s;
        const dh = nh * s;
        const dx = (numberOf(node, 'cropX', 50) * (w - dw)) / 100 + numberOf(node, 'cropOffsetX', 0);
        const dy = (numberOf(node, 'cropY', 50) * (h - dh)) / 100 + numberOf(node, 'cropOffsetY', 0);
        const l = Math.round((-dx / dw) * 100000);
        const t = Math.round((-dy / dh) * 100000);
        const r = Math.round(((dx + dw - w) / dw) * 100000);
        const b = Math.round(((dy + dh - h) / dh) * 100000);
        if (l || t || r || b)
          crop = X().xmlElement('a:srcRect', [
            ['l', l ? String(l) : null],
            ['t', t ? String(t) : null],
            ['r', r ? String(r) : null],
            ['b', b ? String(b) : null],
          ]);
      }
      const markup = this.picture(name, rid, 0, 0, 0, 0, crop);
      // The picture's own placement, rotation included.
      return markup.replace(/<a:xfrm><a:off x="0" y="0"\/><a:ext cx="0" cy="0"\/><\/a:xfrm>/, this.xfrm(node));
    }

    // The text's runs: [start, end, style] covering it, from "textRuns" over the node's own style.
    runs(node, text) {
      let list = [];
      try {
        const parsed = JSON.parse(textOf(node, 'textRuns', '[]') || '[]');
        if (Array.isArray(parsed)) list = parsed.slice(0, 10000);
      } catch (error) {
        list = [];
      }
      const cuts = new Set([0, text.length]);
      const styled = [];
      for (const run of list) {
        if (!run || typeof run !== 'object') continue;
        const start = Math.max(0, Math.min(text.length, numberOf(run, 'start', 0)));
        const end = Math.max(start, Math.min(text.length, start + numberOf(run, 'length', 0)));
        if (end <= start || !run.style || typeof run.style !== 'object') continue;
        cuts.add(start).add(end);
        styled.push([start, end, run.style]);
      }
      for (let i = 0; i < text.length; i++) if (text[i] === '\n') cuts.add(i).add(i + 1);
      const sorted = [...cuts].sort((a, b) => a - b);
      const out = [];
      for (let i = 0; i + 1 < sorted.length; i++) {
        const [start, end] = [sorted[i], sorted[i + 1]];
        const style = Object.assign({}, node);
        for (const [s, e, own] of styled) if (s <= start && end <= e) Object.assign(style, own);
        out.push([start, end, style]);
      }
      return out;
    }

    runProperties(style, perPoint) {
      const size = Math.max(numberOf(style, 'size', 32), 0.01);
      const hundredths = Math.max(100, Math.min(400000, Math.round(size * perPoint * 100)));
      const bold = numberOf(style, 'weight', 400) >= 600;
      const colour = style.fillEnabled === false ? '<a:noFill/>' : this.solid(safeColour(style.fill, '203B30'), style);
      const font = textOf(style, 'font', 'Helvetica');
      return (
        X()
          .xmlElement('a:rPr', [
            ['lang', 'en-GB'],
            ['sz', String(hundredths)],
            ['b', bold ? '1' : '0'],
            ['i', style.italic === true ? '1' : '0'],
            ['u', style.underline === true ? 'sng' : null],
            ['strike', style.strikethrough === true ? 'sngStrike' : null],
            ['dirty', '0'],
          ])
          .replace(/\/>$/, '>') +
        colour +
        X().xmlElement('a:latin', [['typeface', font]]) +
        X().xmlElement('a:cs', [['typeface', font]]) +
        '</a:rPr>'
      );
    }

    text(node, name) {
      const text = textOf(node, 'text');
      // One page unit is k EMU; a point is 12,700 EMU.
      const pointsPerUnit = this.place.k / 12700;
      const inset = (key) => this.len(Math.max(numberOf(node, key, 0), 0));
      const columns = Math.max(1, Math.min(16, Math.round(numberOf(node, 'textColumns', 1))));
      const anchor = { middle: 'ctr', center: 'ctr', bottom: 'b' }[textOf(node, 'textVerticalAlign')] || 't';
      const body = X().xmlElement('a:bodyPr', [
        ['wrap', 'square'],
        ['lIns', String(inset('textInsetLeft'))],
        ['tIns', String(inset('textInsetTop'))],
        ['rIns', String(inset('textInsetRight'))],
        ['bIns', String(inset('textInsetBottom'))],
        ['numCol', columns > 1 ? String(columns) : null],
        ['spcCol', columns > 1 ? String(this.len(Math.max(numberOf(node, 'textColumnGap', 0), 0))) : null],
        ['rtlCol', '0'],
        ['anchor', anchor],
      ]);
      const paragraphs = [[]];
      for (const [start, end, style] of this.runs(node, text)) {
        if (text.slice(start, end) === '\n') paragraphs.push([]);
        else paragraphs[paragraphs.length - 1].push([text.slice(start, end), style]);
      }
      const algn = ALIGN[textOf(node, 'align', 'left')] || 'l';
      const leading = Math.max(numberOf(node, 'leading', 1.2), 0);
      const pPr =
        `<a:pPr algn="${algn}"><a:lnSpc><a:spcPct val="${Math.round(Math.min(leading, 13.2) * 100000)}"/></a:lnSpc>` +
        '</a:pPr>';
      const markup = paragraphs
        .map((runs) => {
          const content = runs
            .map(
              ([t, style]) => `<a:r>${this.runProperties(style, pointsPerUnit)}<a:t>${X().escapeText(t)}</a:t></a:r>`,
            )
            .join('');
          const end = this.runProperties(runs.length ? runs[runs.length - 1][1] : node, pointsPerUnit).replace(
            /^<a:rPr/,
            '<a:endParaRPr',
          );
          return `<a:p>${pPr}${content}${end.replace(/<\/a:rPr>$/, '</a:endParaRPr>')}</a:p>`;
        })
        .join('');
      return (
        `<p:sp><p:nvSpPr>${this.cNvPr(name)}<p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>` +
        `<p:spPr>${this.xfrm(node)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>` +
        `<p:txBody>${body}<a:lstStyle/>${markup}</p:txBody></p:sp>`
      );
    }

    pack(slides, cx, cy) {
      const project = live(this.document.project) ? this.document.project : {};
      const title = textOf(project, 'title') || 'Presentation';
      const overrides = [
        ['/ppt/presentation.xml', PML + 'presentation.main+xml'],
        ['/ppt/slideMasters/slideMaster1.xml', PML + 'slideMaster+xml'],
        ['/ppt/slideLayouts/slideLayout1.xml', PML + 'slideLayout+xml'],
        ['/ppt/theme/theme1.xml', 'application/vnd.openxmlformats-officedocument.theme+xml'],
        ...slides.map((s) => [`/ppt/slides/slide${s.number}.xml`, PML + 'slide+xml']),
        ['/docProps/core.xml', 'application/vnd.openxmlformats-package.core-properties+xml'],
        ['/docProps/app.xml', 'application/vnd.openxmlformats-officedocument.extended-properties+xml'],
      ];
      const types =
        HEAD +
        X().xmlElement(
          'Types',
          [['xmlns', NS.types]],
          [
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
            '<Default Extension="xml" ContentType="application/xml"/>',
            '<Default Extension="png" ContentType="image/png"/>',
            '<Default Extension="jpeg" ContentType="image/jpeg"/>',
            ...overrides.map(([part, type]) =>
              X().xmlElement('Override', [
                ['PartName', part],
                ['ContentType', type],
              ]),
            ),
          ],
        );
      const slideRels = slides.map((s) => [`rId${s.number + 2}`, 'slide', `slides/slide${s.number}.xml`]);
      const presentation =
        HEAD +
        `<p:presentation xmlns:a="${NS.a}" xmlns:r="${NS.r}" xmlns:p="${NS.p}" saveSubsetFonts="1">` +
        '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>' +
        `<p:sldIdLst>${slides.map((s) => `<p:sldId id="${255 + s.number}" r:id="rId${s.number + 2}"/>`).join('')}</p:sldIdLst>` +
        `<p:sldSz cx="${cx}" cy="${cy}"/><p:notesSz cx="6858000" cy="9144000"/>` +
        '<p:defaultTextStyle/></p:presentation>';
      const utf8 = (text) => X().encodeUTF8(text);
      const entries = [
        ['[Content_Types].xml', utf8(types)],
        [
          '_rels/.rels',
          utf8(
            relationships([
              ['rId1', 'officeDocument', 'ppt/presentation.xml'],
              [
                'rId2',
                'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties',
                'docProps/core.xml',
              ],
              ['rId3', 'extended-properties', 'docProps/app.xml'],
            ]),
          ),
        ],
        ['docProps/core.xml', utf8(core(title))],
        ['docProps/app.xml', utf8(app(slides.length))],
        ['ppt/presentation.xml', utf8(presentation)],
        [
          'ppt/_rels/presentation.xml.rels',
          utf8(
            relationships([
              ['rId1', 'slideMaster', 'slideMasters/slideMaster1.xml'],
              ['rId2', 'theme', 'theme/theme1.xml'],
              ...slideRels,
            ]),
          ),
        ],
        ['ppt/slideMasters/slideMaster1.xml', utf8(master())],
        [
          'ppt/slideMasters/_rels/slideMaster1.xml.rels',
          utf8(
            relationships([
              ['rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'],
              ['rId2', 'theme', '../theme/theme1.xml'],
            ]),
          ),
        ],
        ['ppt/slideLayouts/slideLayout1.xml', utf8(layout())],
        [
          'ppt/slideLayouts/_rels/slideLayout1.xml.rels',
          utf8(relationships([['rId1', 'slideMaster', '../slideMasters/slideMaster1.xml']])),
        ],
        ['ppt/theme/theme1.xml', utf8(theme())],
      ];
      for (const s of slides) {
        entries.push([`ppt/slides/slide${s.number}.xml`, utf8(s.xml)]);
        entries.push([`ppt/slides/_rels/slide${s.number}.xml.rels`, utf8(s.rels)]);
      }
      // Pictures are compressed already.
      for (const [name, bytes] of this.media) entries.push([`ppt/media/${name}`, bytes, { store: true }]);
      return {
        data: X().encodeBase64(X().writeZip(entries)),
        extension: 'pptx',
        report: this.report.json(),
      };
    }
  }

  function numbersIn(text) {
    const out = [];
    for (const piece of String(text).split(/[\s,[\]]+/)) {
      if (piece === '') continue;
      const v = Number(piece);
      if (!Number.isFinite(v)) return [];
      out.push(v);
    }
    return out;
  }

  function exportPPTX(document, rasters) {
    return new Deck(checkedDocument(document), rasters).run();
  }

  return { plan, exportPPTX, needsRaster };
})();
