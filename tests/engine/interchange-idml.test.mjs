// Page layout packages: small packages built by hand with the system's zip read into
// documents, and documents written as packages that the system's unzip and xmllint
// check and that read back as the same pages, shapes, text, runs and threading.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { converter } from './interchange-scripts.mjs';

const MIME = 'application/vnd.adobe.indesign-idml-package';
const PKG = 'http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging';
// A 1 × 1 red PNG.
const PNG_DATA = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

// ---- Fixtures ------------------------------------------------------------------

function wrapper(kind, inner) {
  return `<?xml version="1.0" encoding="UTF-8"?><idPkg:${kind} xmlns:idPkg="${PKG}" DOMVersion="8.0">${inner}</idPkg:${kind}>`;
}

// A package of the given parts, zipped by the system's zip with "mimetype" stored first.
function zipped(parts, mimetype = MIME) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'idml-fixture-'));
  const names = [];
  for (const [name, text] of Object.entries(parts)) {
    fs.mkdirSync(path.join(folder, path.dirname(name)), { recursive: true });
    fs.writeFileSync(path.join(folder, name), text);
    names.push(name);
  }
  const file = path.join(folder, 'package.idml');
  if (mimetype !== null) {
    fs.writeFileSync(path.join(folder, 'mimetype'), mimetype);
    execFileSync('zip', ['-X', '-0', '-q', file, 'mimetype'], { cwd: folder });
  }
  execFileSync('zip', ['-X', '-q', file, ...names], { cwd: folder });
  return fs.readFileSync(file).toString('base64');
}

// A package from its spreads, master spreads, stories and resources (XML text each).
function pack({ spreads = [], masters = [], stories = {}, graphic = '', styles = '', layers = '' }) {
  const parts = {};
  let map = `<?xml version="1.0" encoding="UTF-8"?><Document xmlns:idPkg="${PKG}" DOMVersion="8.0" Self="d">`;
  map += layers || '<Layer Self="L1" Name="Layer 1" Visible="true"/>';
  if (graphic) {
    parts['Resources/Graphic.xml'] = wrapper('Graphic', graphic);
    map += '<idPkg:Graphic src="Resources/Graphic.xml"/>';
  }
  if (styles) {
    parts['Resources/Styles.xml'] = wrapper('Styles', styles);
    map += '<idPkg:Styles src="Resources/Styles.xml"/>';
  }
  masters.forEach((inner, i) => {
    parts[`MasterSpreads/MasterSpread_m${i}.xml`] = wrapper('MasterSpread', inner);
    map += `<idPkg:MasterSpread src="MasterSpreads/MasterSpread_m${i}.xml"/>`;
  });
  spreads.forEach((inner, i) => {
    parts[`Spreads/Spread_s${i}.xml`] = wrapper('Spread', inner);
    map += `<idPkg:Spread src="Spreads/Spread_s${i}.xml"/>`;
  });
  for (const [self, inner] of Object.entries(stories)) {
    parts[`Stories/Story_${self}.xml`] = wrapper('Story', `<Story Self="${self}">${inner}</Story>`);
    map += `<idPkg:Story src="Stories/Story_${self}.xml"/>`;
  }
  parts['designmap.xml'] = map + '</Document>';
  return parts;
}

function geometry([left, top, right, bottom]) {
  const point = (x, y) => `<PathPointType Anchor="${x} ${y}" LeftDirection="${x} ${y}" RightDirection="${x} ${y}"/>`;
  return (
    '<Properties><PathGeometry><GeometryPathType PathOpen="false"><PathPointArray>' +
    point(left, top) +
    point(left, bottom) +
    point(right, bottom) +
    point(right, top) +
    '</PathPointArray></GeometryPathType></PathGeometry></Properties>'
  );
}

function item(kind, self, box, transform = '1 0 0 1 0 0', attributes = '', children = '') {
  return `<${kind} Self="${self}" ItemTransform="${transform}" ${attributes}>${geometry(box)}${children}</${kind}>`;
}

// A page of `width` × `height` points whose top left lies at (x, y) of its spread.
function page(self, width, height, x = 0, y = 0, attributes = '') {
  return `<Page Self="${self}" Name="${self}" GeometricBounds="0 0 ${height} ${width}" ItemTransform="1 0 0 1 ${x} ${y}" ${attributes}/>`;
}

function rotation(degrees, tx = 0, ty = 0) {
  const r = (degrees * Math.PI) / 180;
  return `${Math.cos(r)} ${Math.sin(r)} ${-Math.sin(r)} ${Math.cos(r)} ${tx} ${ty}`;
}

function imported(data, name = 'Layout.idml') {
  const { reply, refusal } = converter({ operation: 'import', name, data });
  assert.equal(refusal, undefined, refusal);
  return reply;
}

function nodesOf(document, predicate) {
  return Object.entries(document)
    .filter(([, node]) => predicate(node))
    .sort(([, a], [, b]) => a.order - b.order);
}

function pagesOf(document) {
  return nodesOf(document, (n) => n.kind === 'page').map(([id]) => id);
}

function close(actual, expected, what, tolerance = 1e-3) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} is not ${expected}`);
}

// One style per character: the node's own keys with its runs laid over them.
function characterStyles(node, keys) {
  const runs = JSON.parse(node.textRuns || '[]');
  return [...node.text].map((_, i) => {
    const style = Object.fromEntries(keys.map((k) => [k, node[k]]));
    for (const run of runs) if (i >= run.start && i < run.start + run.length) Object.assign(style, run.style);
    return style;
  });
}

// ---- Import --------------------------------------------------------------------

test('page items are placed through item, group and spread transforms onto the page they lie on', () => {
  // A spread turned a quarter; its first page 300 × 400 points at (0, -200), a second to
  // its right. The group turns a quarter about the spread origin and moves 100 right; the
  // rectangle inside it turns 30 degrees and moves 20 right.
  const spread =
    `<Spread Self="s" ItemTransform="${rotation(90)}">` +
    page('a', 300, 400, 0, -200) +
    page('b', 300, 400, 300, -200) +
    `<Group Self="g" ItemTransform="${rotation(90, 100, 0)}">` +
    item('Rectangle', 'r', [-10, -5, 10, 5], rotation(30, 20, 0), 'FillColor="Color/Black"') +
    '</Group>' +
    item('Oval', 'o', [0, 0, 40, 20], '1 0 0 1 400 -100', 'FillColor="Color/Black"') +
    '</Spread>';
  const { document, report } = imported(zipped(pack({ spreads: [spread] })));
  const [first, second] = pagesOf(document);
  assert.equal(report.counts.pages, 2);
  close(document[first].width, 300, 'page width');
  close(document[first].height, 400, 'page height');
  close(document[first].unitsPerMM, 72 / 25.4, 'units per millimetre', 1e-9);
  const [[groupID, group]] = nodesOf(document, (n) => n.isGroup === true);
  const [[, rect]] = nodesOf(document, (n) => n.kind === 'rect' && n.isGroup !== true);
  assert.equal(group.page, first);
  assert.equal(rect.page, first);
  assert.equal(rect.parentFrame, groupID);
  // The centre (20, 0) of the group is (100, 20) on the spread, (100, 220) on the page.
  close(rect.x + rect.width / 2, 100, 'centre x');
  close(rect.y + rect.height / 2, 220, 'centre y');
  close(rect.width, 20, 'width');
  close(rect.height, 10, 'height');
  close(rect.rotation, 120, 'rotation');
  const [[, oval]] = nodesOf(document, (n) => n.kind === 'ellipse');
  assert.equal(oval.page, second);
  close(oval.x, 100, 'oval x on the second page');
  close(oval.y, 100, 'oval y on the second page');
});

test('a story threaded through frames on two pages becomes one story over linked frames in thread order', () => {
  const frame = (self, previous, next, x) =>
    item(
      'TextFrame',
      self,
      [0, 0, 100, 50],
      `1 0 0 1 ${x} -150`,
      `ParentStory="st" PreviousTextFrame="${previous}" NextTextFrame="${next}"`,
      '<TextFramePreference TextColumnCount="2" TextColumnGutter="9" InsetSpacing="1 2 3 4"/>',
    );
  // The frames are listed out of thread order: c, a, then b on the next spread.
  const spreads = [
    `<Spread Self="s1">${page('p1', 300, 300, 0, -150)}${frame('c', 'b', 'n', 150)}${frame('a', 'n', 'b', 10)}</Spread>`,
    `<Spread Self="s2">${page('p2', 300, 300, 0, -150)}${frame('b', 'a', 'c', 10)}</Spread>`,
  ];
  const stories = {
    st:
      '<ParagraphStyleRange><CharacterStyleRange PointSize="10"><Content>One</Content><Br/>' +
      '<Content>Two</Content><Br/><Content>Three</Content></CharacterStyleRange></ParagraphStyleRange>',
  };
  const { document } = imported(zipped(pack({ spreads, stories })));
  const frames = nodesOf(document, (n) => n.kind === 'text');
  const byX = (page, x) => frames.find(([, n]) => n.page === page && Math.abs(n.x - x) < 1e-6)[0];
  const [p1, p2] = pagesOf(document);
  const [a, b, c] = [byX(p1, 10), byX(p2, 10), byX(p1, 150)];
  assert.equal(document[a].text, 'One\nTwo\nThree');
  assert.equal(document[a].textNext, b);
  assert.equal(document[b].textNext, c);
  assert.equal(document[c].textNext, undefined);
  assert.equal(document[a].textFlowRoot, undefined);
  assert.equal(document[b].textFlowRoot, a);
  assert.equal(document[c].textFlowRoot, a);
  assert.equal(document[b].text, '');
  assert.equal(document[a].textColumns, 2);
  assert.equal(document[a].textColumnGap, 9);
  assert.deepEqual(
    [document[a].textInsetTop, document[a].textInsetLeft, document[a].textInsetBottom, document[a].textInsetRight],
    [1, 2, 3, 4],
  );
});

test('text styles resolve through their based-on chains, under the ranges’ own settings', () => {
  const styles =
    '<RootParagraphStyleGroup>' +
    '<ParagraphStyle Self="ParagraphStyle/Base" PointSize="10" LeftIndent="6"><Properties><AppliedFont type="string">Gentium</AppliedFont></Properties></ParagraphStyle>' +
    '<ParagraphStyleGroup><ParagraphStyle Self="ParagraphStyle/Body" PointSize="14" Justification="CenterAlign" SpaceAfter="8">' +
    '<Properties><BasedOn type="object">ParagraphStyle/Base</BasedOn><Leading type="unit">21</Leading></Properties></ParagraphStyle></ParagraphStyleGroup>' +
    // Two styles based on each other end the chain where it loops.
    '<ParagraphStyle Self="ParagraphStyle/Loop1" PointSize="9"><Properties><BasedOn type="object">ParagraphStyle/Loop2</BasedOn></Properties></ParagraphStyle>' +
    '<ParagraphStyle Self="ParagraphStyle/Loop2" FontStyle="Italic"><Properties><BasedOn type="object">ParagraphStyle/Loop1</BasedOn></Properties></ParagraphStyle>' +
    '</RootParagraphStyleGroup><RootCharacterStyleGroup>' +
    '<CharacterStyle Self="CharacterStyle/Strong" FontStyle="Bold"/>' +
    '<CharacterStyle Self="CharacterStyle/Emph" FillColor="Color/Red"><Properties><BasedOn type="object">CharacterStyle/Strong</BasedOn></Properties></CharacterStyle>' +
    '</RootCharacterStyleGroup>';
  const graphic = '<Color Self="Color/Red" Space="RGB" ColorValue="255 0 0"/>';
  const stories = {
    st:
      '<ParagraphStyleRange AppliedParagraphStyle="ParagraphStyle/Body">' +
      '<CharacterStyleRange><Content>Plain </Content></CharacterStyleRange>' +
      '<CharacterStyleRange AppliedCharacterStyle="CharacterStyle/Emph" Tracking="100"><Content>loud</Content><Br/></CharacterStyleRange>' +
      '</ParagraphStyleRange><ParagraphStyleRange AppliedParagraphStyle="ParagraphStyle/Loop1">' +
      '<CharacterStyleRange><Content>end</Content></CharacterStyleRange></ParagraphStyleRange>',
  };
  const spread = `<Spread Self="s">${page('p', 300, 300, 0, -150)}${item('TextFrame', 't', [0, 0, 200, 100], '1 0 0 1 0 -150', 'ParentStory="st"')}</Spread>`;
  const { document } = imported(zipped(pack({ spreads: [spread], stories, styles, graphic })));
  const [[, text]] = nodesOf(document, (n) => n.kind === 'text');
  assert.equal(text.text, 'Plain loud\nend');
  // The node wears the style most of its text has; the runs the others.
  assert.deepEqual([text.size, text.weight, text.align], [14, 400, 'center']);
  const keys = [
    'font',
    'size',
    'weight',
    'italic',
    'fill',
    'spacing',
    'leading',
    'align',
    'paragraphIndentLeft',
    'paragraphSpacing',
  ];
  const styleAt = characterStyles(text, keys);
  const body = {
    font: 'Gentium',
    size: 14,
    weight: 400,
    italic: false,
    fill: '#000000',
    spacing: 0,
    leading: 1.5,
    align: 'center',
    paragraphIndentLeft: 6,
    paragraphSpacing: 8,
  };
  assert.deepEqual(styleAt[0], body);
  assert.deepEqual(styleAt[6], { ...body, weight: 700, fill: '#FF0000', spacing: 1.4 });
  const end = styleAt[11];
  assert.equal(end.size, 9);
  assert.equal(end.italic, true);
  assert.equal(end.align, 'left');
});

test('an embedded image becomes a data URL; a linked one leaves its frame empty and is reported', () => {
  const embedded = `<Image Self="i1" ItemTransform="1 0 0 1 0 0"><Properties><Contents><![CDATA[${PNG_DATA.slice(0, 40)}\n${PNG_DATA.slice(40)}]]></Contents></Properties></Image>`;
  const linked =
    '<Image Self="i2" ItemTransform="1 0 0 1 0 0"><Link Self="k" LinkResourceURI="file:///Volumes/Work/photo%20one.jpg"/></Image>';
  const spread =
    `<Spread Self="s">${page('p', 300, 300, 0, -150)}` +
    item('Rectangle', 'f1', [0, 0, 50, 40], '1 0 0 1 10 -140', 'FillColor="Swatch/None"', embedded) +
    item('Rectangle', 'f2', [0, 0, 60, 30], '1 0 0 1 100 -140', 'StrokeColor="Color/Black" StrokeWeight="2"', linked) +
    '</Spread>';
  const { document, report } = imported(zipped(pack({ spreads: [spread] })));
  const [[, image]] = nodesOf(document, (n) => n.kind === 'image');
  assert.equal(image.src, `data:image/png;base64,${PNG_DATA}`);
  assert.deepEqual([image.x, image.y, image.width, image.height], [10, 10, 50, 40]);
  const frames = nodesOf(document, (n) => n.kind === 'rect');
  assert.equal(frames.length, 1, 'only the linked image’s frame stays, empty');
  const [, frame] = frames[0];
  assert.deepEqual([frame.x, frame.width, frame.stroke, frame.strokeWidth], [100, 60, '#000000', 2]);
  const loss = report.issues.find((i) => i.code === 'linked-image');
  assert.equal(loss.severity, 'loss');
  assert.equal(loss.object, 'photo one.jpg');
});

test('a master item appears on each page that uses the master, reported once', () => {
  const master = `<MasterSpread Self="M">${page('mp', 200, 200, 0, -100)}${item('Rectangle', 'mr', [0, 0, 20, 10], '1 0 0 1 5 -95', 'FillColor="Color/Black"')}</MasterSpread>`;
  const spreads = [
    `<Spread Self="s1">${page('p1', 200, 200, 0, -100, 'AppliedMaster="M"')}</Spread>`,
    `<Spread Self="s2">${page('p2', 200, 200, 0, -100, 'AppliedMaster="n"')}</Spread>`,
    `<Spread Self="s3">${page('p3', 200, 200, 0, -100, 'AppliedMaster="M"')}${item('Oval', 'o', [0, 0, 9, 9], '1 0 0 1 50 -50')}</Spread>`,
  ];
  const { document, report } = imported(zipped(pack({ spreads, masters: [master] })));
  const [p1, p2, p3] = pagesOf(document);
  const rects = nodesOf(document, (n) => n.kind === 'rect');
  assert.deepEqual(
    rects.map(([, n]) => [n.page, n.x, n.y, n.width, n.height]),
    [
      [p1, 5, 5, 20, 10],
      [p3, 5, 5, 20, 10],
    ],
  );
  assert.ok(!rects.some(([, n]) => n.page === p2));
  const [[, oval]] = nodesOf(document, (n) => n.kind === 'ellipse');
  assert.ok(oval.order > rects[1][1].order, 'the page’s own items lie above the master’s');
  assert.equal(report.issues.filter((i) => i.code === 'masters').length, 1);
});

test('swatches of every colour space become RGB, CMYK and Lab each reported once', () => {
  const graphic =
    '<Color Self="Color/rgb" Space="RGB" ColorValue="18 52 86"/>' +
    '<Color Self="Color/cmyk" Space="CMYK" ColorValue="0 100 100 0"/>' +
    '<Color Self="Color/cmykGrey" Space="CMYK" ColorValue="0 0 0 50"/>' +
    '<Color Self="Color/labWhite" Space="LAB" ColorValue="100 0 0"/>' +
    '<Color Self="Color/labRed" Space="LAB" ColorValue="53.2408 80.0925 67.2032"/>' +
    '<Tint Self="Tint/half" BaseColor="Color/rgb" TintValue="50"/>';
  const cases = [
    ['Color/rgb', '', '#123456'],
    ['Color/cmyk', '', '#FF0000'],
    ['Color/cmykGrey', '', '#808080'],
    ['Color/labWhite', '', '#FFFFFF'],
    ['Color/labRed', '', '#FF0000'],
    ['Tint/half', '', '#899AAB'],
    ['Color/rgb', 'FillTint="50"', '#899AAB'],
    ['Color/Paper', '', '#FFFFFF'],
  ];
  const items = cases
    .map(([swatch, extra], i) =>
      item('Rectangle', `r${i}`, [0, 0, 10, 10], `1 0 0 1 ${i * 12} -100`, `FillColor="${swatch}" ${extra}`),
    )
    .join('');
  const spread = `<Spread Self="s">${page('p', 200, 200, 0, -100)}${items}</Spread>`;
  const { document, report } = imported(zipped(pack({ spreads: [spread], graphic })));
  const fills = nodesOf(document, (n) => n.kind === 'rect').map(([, n]) => n.fill);
  assert.deepEqual(
    fills,
    cases.map(([, , colour]) => colour),
  );
  const codes = report.issues.map((i) => i.code);
  assert.equal(codes.filter((c) => c === 'cmyk').length, 1);
  assert.equal(codes.filter((c) => c === 'lab').length, 1);
});

test('paths keep their curves, openness and subpaths; hidden layers, visibility and opacity are kept', () => {
  const pathGeometry =
    '<Properties><PathGeometry>' +
    '<GeometryPathType PathOpen="false"><PathPointArray>' +
    '<PathPointType Anchor="0 0" LeftDirection="0 0" RightDirection="0 0"/>' +
    '<PathPointType Anchor="40 0" LeftDirection="40 0" RightDirection="40 20"/>' +
    '<PathPointType Anchor="40 40" LeftDirection="40 30" RightDirection="40 40"/>' +
    '</PathPointArray></GeometryPathType>' +
    '<GeometryPathType PathOpen="true"><PathPointArray>' +
    '<PathPointType Anchor="10 10" LeftDirection="10 10" RightDirection="10 10"/>' +
    '<PathPointType Anchor="20 10" LeftDirection="20 10" RightDirection="20 10"/>' +
    '</PathPointArray></GeometryPathType></PathGeometry></Properties>';
  const layers = '<Layer Self="L1" Name="Front" Visible="true"/><Layer Self="L2" Name="Back" Visible="false"/>';
  const spread =
    `<Spread Self="s">${page('p', 200, 200, 0, -100)}` +
    `<Polygon Self="pg" ItemTransform="1 0 0 1 10 -90" ItemLayer="L1" FillColor="Color/Black">${pathGeometry}` +
    '<TransparencySetting><BlendingSetting Opacity="40"/></TransparencySetting></Polygon>' +
    item('Rectangle', 'back', [0, 0, 5, 5], '1 0 0 1 0 -100', 'ItemLayer="L2"') +
    item('Oval', 'off', [0, 0, 5, 5], '1 0 0 1 0 -100', 'ItemLayer="L1" Visible="false"') +
    '</Spread>';
  const { document, report } = imported(zipped(pack({ spreads: [spread], layers })));
  const [[, shape]] = nodesOf(document, (n) => n.kind === 'path');
  assert.equal(shape.path, 'M 0 0 L 40 0 C 40 20 40 30 40 40 L 0 0 Z M 10 10 L 20 10');
  assert.deepEqual([shape.x, shape.y, shape.width, shape.height], [10, 10, 40, 40]);
  assert.equal(shape.fillRule, 'evenodd');
  assert.equal(shape.opacity, 0.4);
  assert.equal(shape.hidden, undefined);
  assert.equal(nodesOf(document, (n) => n.kind === 'rect')[0][1].hidden, true);
  assert.equal(nodesOf(document, (n) => n.kind === 'ellipse')[0][1].hidden, true);
  assert.ok(report.issues.some((i) => i.code === 'layer-names' && i.severity === 'loss'));
});

test('items whose transforms overflow are left out and reported; every number read stays finite', () => {
  const story =
    '<ParagraphStyleRange><CharacterStyleRange PointSize="1e300" Tracking="1e300"><Properties><Leading type="unit">1e308</Leading></Properties><Content>x</Content></CharacterStyleRange></ParagraphStyleRange>';
  const spread =
    `<Spread Self="s">${page('p', 100, 100)}` +
    item('Rectangle', 'a', [0, 0, 80, 80], '1e308 0 0 1e308 0 0') +
    item('Polygon', 'b', [-1e300, 0, 1e300, 80], '1e200 1e200 0 1e200 0 0') +
    item('TextFrame', 'c', [0, 0, 50, 20], '1 0 0 1 1e308 1e308', 'ParentStory="st"') +
    item('TextFrame', 'd', [0, 0, 50, 20], '1 0 0 1 10 10', 'ParentStory="big"') +
    item('Oval', 'e', [0, 0, 8, 8], '1 0 0 1 5 5') +
    '</Spread>';
  const { document, report } = imported(zipped(pack({ spreads: [spread], stories: { st: story, big: story } })));
  const kinds = nodesOf(document, (n) => n.kind !== 'page' && n.kind !== 'project').map(([, n]) => n.kind);
  assert.deepEqual(kinds, ['text', 'ellipse']);
  assert.equal(report.issues.filter((i) => i.code === 'placement').length, 3);
  const finite = (value) =>
    typeof value === 'number' ? Number.isFinite(value) : typeof value !== 'string' || !/NaN|Infinity/.test(value);
  for (const node of Object.values(document)) for (const value of Object.values(node)) assert.ok(finite(value), value);
});

test('what is not a readable package is refused with a sentence', () => {
  const good = pack({ spreads: [`<Spread Self="s">${page('p', 100, 100)}</Spread>`] });
  const cases = [
    ['not a zip', Buffer.from('<Document/>').toString('base64'), 'This file is not a readable zip archive.'],
    ['no designmap', zipped({ 'other.xml': '<a/>' }), 'This file is not an IDML package: it has no designmap.xml.'],
    ['another mimetype', zipped(good, 'application/zip'), 'This file is not an IDML package: its mimetype is another.'],
    [
      'a document type',
      zipped({ 'designmap.xml': '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "b">]><Document/>' }),
      'This file declares a document type, which is not read for safety.',
    ],
    ['no pages', zipped(pack({ spreads: ['<Spread Self="s"/>'] })), 'The IDML package has no pages.'],
    [
      'broken XML',
      zipped({ ...good, 'designmap.xml': '<Document>' }),
      'The file is not well-formed XML: an element is not closed.',
    ],
    ['not base64', 'abc', 'The file data could not be read.'],
  ];
  for (const [what, data, refusal] of cases) {
    assert.deepEqual(converter({ operation: 'import', name: 'Bad.idml', data }), { refusal }, what);
  }
});

// ---- Export --------------------------------------------------------------------

// The exported package unpacked by unzip: its parts, the report and the bytes.
function exported(document) {
  const { reply, refusal } = converter({ operation: 'export', format: 'idml', document, pageID: 'p1' });
  assert.equal(refusal, undefined, refusal);
  assert.equal(reply.extension, 'idml');
  const bytes = Buffer.from(reply.data, 'base64');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'idml-export-'));
  const file = path.join(folder, 'out.idml');
  fs.writeFileSync(file, bytes);
  execFileSync('unzip', ['-tq', file]);
  const listing = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
  execFileSync('unzip', ['-q', file, '-d', path.join(folder, 'parts')]);
  const text = (name) => fs.readFileSync(path.join(folder, 'parts', name), 'utf8');
  return { reply, bytes, listing, text, folder: path.join(folder, 'parts') };
}

// The text keys' values where a node leaves them out.
const DEFAULTS = { weight: 400, italic: false, paragraphSpacing: 0, paragraphIndentLeft: 0 };

function poster() {
  const runs = [
    { start: 6, length: 5, style: { weight: 700, fill: '#C00000' } },
    { start: 12, length: 6, style: { italic: true, size: 16, align: 'center', paragraphSpacing: 6 } },
  ];
  return {
    project: { kind: 'project', title: 'Poster' },
    p1: { kind: 'page', name: 'Cover', order: 0, width: 420, height: 594, unitsPerMM: 2 },
    p2: { kind: 'page', name: 'Back', order: 1, width: 420, height: 594, unitsPerMM: 2 },
    box: {
      kind: 'rect',
      page: 'p1',
      order: 1,
      x: 20,
      y: 30,
      width: 100,
      height: 60,
      rotation: 30,
      fill: '#FF0000',
      radius: 8,
      stroke: '#000000',
      strokeWidth: 2,
    },
    disc: {
      kind: 'ellipse',
      page: 'p1',
      order: 2,
      x: 200,
      y: 40,
      width: 80,
      height: 50,
      fill: '#00AA00',
      opacity: 0.5,
    },
    group: {
      kind: 'rect',
      page: 'p1',
      order: 3,
      x: 20,
      y: 300,
      width: 150,
      height: 100,
      isFrame: true,
      isGroup: true,
      fillEnabled: false,
    },
    wave: {
      kind: 'path',
      page: 'p1',
      order: 4,
      parentFrame: 'group',
      x: 20,
      y: 300,
      width: 150,
      height: 100,
      pathWidth: 75,
      pathHeight: 50,
      path: 'M 0 50 C 20 0 55 0 75 50 Z M 10 40 L 20 40',
      fill: '#0000FF',
      fillRule: 'evenodd',
    },
    line: {
      kind: 'path',
      page: 'p1',
      order: 5,
      parentFrame: 'group',
      x: 30,
      y: 380,
      width: 100,
      height: 1,
      pathWidth: 100,
      pathHeight: 1,
      path: 'M 0 0 L 100 0',
      fillEnabled: false,
      stroke: '#333333',
      strokeWidth: 3,
    },
    photo: {
      kind: 'image',
      page: 'p2',
      order: 1,
      x: 50,
      y: 60,
      width: 120,
      height: 90,
      src: `data:image/png;base64,${PNG_DATA}`,
      fit: 'cover',
    },
    first: {
      kind: 'text',
      page: 'p1',
      order: 6,
      x: 200,
      y: 200,
      width: 180,
      height: 120,
      text: 'Hello world\nSecond\nThird',
      font: 'Gentium',
      size: 24,
      leading: 1.25,
      spacing: 1.2,
      fill: '#203040',
      align: 'left',
      paragraphIndentLeft: 4,
      textRuns: JSON.stringify(runs),
      textNext: 'second',
      textColumns: 2,
      textColumnGap: 10,
      textInsetTop: 4,
      textInsetLeft: 6,
      textInsetBottom: 8,
      textInsetRight: 2,
    },
    second: {
      kind: 'text',
      page: 'p2',
      order: 2,
      x: 200,
      y: 300,
      width: 180,
      height: 120,
      text: '',
      textFlowRoot: 'first',
      rotation: -15,
    },
    'odd id_1': {
      kind: 'ellipse',
      page: 'p2',
      order: 3,
      x: 10,
      y: 10,
      width: 10,
      height: 10,
      fill: '#ABCDEF',
      hidden: true,
    },
  };
}

test('an export is a package unzip accepts: mimetype first and stored, every named part present, all XML well formed', () => {
  const { bytes, listing, text, folder } = exported(poster());
  assert.equal(listing[0], 'mimetype');
  // The first local header: its compression method (stored) and its name.
  assert.equal(bytes.readUInt32LE(0), 0x04034b50);
  assert.equal(bytes.readUInt16LE(8), 0);
  assert.equal(bytes.subarray(30, 38).toString(), 'mimetype');
  assert.equal(text('mimetype'), MIME);
  assert.equal(listing[1], 'designmap.xml');
  const map = text('designmap.xml');
  const named = [...map.matchAll(/src="([^"]+)"/g)].map((m) => m[1]);
  assert.ok(named.length >= 8);
  for (const name of named) assert.ok(listing.includes(name), `${name} is named but missing`);
  assert.equal(named.filter((n) => n.startsWith('Spreads/')).length, 2, 'one spread a page');
  assert.equal(named.filter((n) => n.startsWith('Stories/')).length, 1, 'one story for the linked frames');
  const xml = listing.filter((n) => n.endsWith('.xml')).map((n) => path.join(folder, n));
  execFileSync('xmllint', ['--noout', ...xml]);
});

test('the same document gives the same package, its ids derived from node ids', () => {
  const a = exported(poster());
  const b = exported(poster());
  assert.ok(a.bytes.equals(b.bytes));
  const spread = a.text(a.listing.find((n) => n.startsWith('Spreads/')));
  for (const self of ['ibox', 'idisc', 'ggroup', 'iwave', 'ifirst']) assert.match(spread, new RegExp(`Self="${self}"`));
  const back = a.text(a.listing.filter((n) => n.startsWith('Spreads/'))[1]);
  assert.match(back, /Self="iodd_0020id_005f1"/);
  assert.match(back, /PreviousTextFrame="ifirst"/);
});

test('an export read back gives the same pages, shapes, text, runs and threading', () => {
  const source = poster();
  const { reply } = exported(source);
  const { document, report } = imported(reply.data, 'Poster.idml');
  assert.deepEqual(report.issues, [], 'our own package reads back without losses');
  const pages = pagesOf(document);
  assert.equal(pages.length, 2);
  assert.deepEqual(
    pages.map((id) => document[id].name),
    ['Cover', 'Back'],
  );
  // Lengths compared in millimetres: the source has 2 units a millimetre, the import points.
  const mm = (id, v) => v / document[document[id]?.page ?? id].unitsPerMM;
  for (const id of pages) {
    close(mm(id, document[id].width), 210, 'page width');
    close(mm(id, document[id].height), 297, 'page height');
  }
  const byName = {};
  for (const [id, node] of Object.entries(document))
    if (node.kind !== 'page' && node.kind !== 'project') (byName[`${node.kind}@${node.page}`] ??= []).push(id);
  const one = (kind, page) => {
    const ids = byName[`${kind}@${pages[page]}`] || [];
    return ids.map((id) => document[id]).sort((x, y) => x.order - y.order);
  };
  const check = (node, src, what) => {
    for (const key of ['x', 'y', 'width', 'height'])
      close(node[key] / (72 / 25.4), src[key] / 2, `${what} ${key}`, 0.01);
    close(node.rotation || 0, src.rotation || 0, `${what} rotation`, 1e-6);
  };
  const [box, group] = one('rect', 0);
  check(box, source.box, 'box');
  assert.equal(box.fill, '#FF0000');
  close(box.radius, (8 / 2) * (72 / 25.4), 'radius', 0.01);
  close(box.strokeWidth, (2 / 2) * (72 / 25.4), 'stroke width', 0.01);
  assert.equal(group.isGroup, true);
  const [disc] = one('ellipse', 0);
  check(disc, source.disc, 'disc');
  assert.equal(disc.opacity, 0.5);
  const paths = one('path', 0);
  assert.equal(paths.length, 2);
  for (const p of paths)
    assert.equal(
      p.parentFrame,
      Object.keys(document).find((id) => document[id] === group),
    );
  check(paths[0], source.wave, 'wave');
  assert.equal(paths[0].fillRule, 'evenodd');
  assert.equal(paths[0].path.split('M').length - 1, 2, 'both subpaths');
  assert.match(paths[0].path, / C /);
  assert.equal(paths[1].fillEnabled, false);
  assert.equal(paths[1].stroke, '#333333');
  const [photo] = one('image', 1);
  check(photo, source.photo, 'photo');
  assert.equal(photo.src, source.photo.src);
  const [hidden] = one('ellipse', 1);
  assert.equal(hidden.hidden, true);

  const [first] = one('text', 0);
  const [second] = one('text', 1);
  check(first, source.first, 'first frame');
  check(second, source.second, 'second frame');
  const firstID = Object.keys(document).find((id) => document[id] === first);
  const secondID = Object.keys(document).find((id) => document[id] === second);
  assert.equal(first.textNext, secondID);
  assert.equal(second.textFlowRoot, firstID);
  assert.equal(first.text, source.first.text);
  assert.equal(first.textColumns, 2);
  close(first.textColumnGap / (72 / 25.4), 5, 'gap', 0.01);
  close(first.textInsetLeft / (72 / 25.4), 3, 'inset', 0.01);
  // Sizes and lengths in the text are document lengths: compared in millimetres too.
  const keys = [
    'font',
    'size',
    'weight',
    'italic',
    'fill',
    'spacing',
    'leading',
    'align',
    'paragraphIndentLeft',
    'paragraphSpacing',
  ];
  const lengths = new Set(['size', 'spacing', 'paragraphIndentLeft', 'paragraphSpacing']);
  const expected = characterStyles({ ...source.first }, keys);
  const actual = characterStyles(first, keys);
  // Paragraph settings hold for whole paragraphs: the run's reach them from its start.
  expected.forEach((style, i) => {
    if (source.first.text[i] === '\n') return;
    const paragraphStart = source.first.text.lastIndexOf('\n', i - 1) + 1;
    for (const key of ['align', 'paragraphSpacing', 'paragraphIndentLeft']) style[key] = expected[paragraphStart][key];
    for (const key of keys) {
      const want = style[key] ?? DEFAULTS[key];
      const got = actual[i][key] ?? DEFAULTS[key];
      if (lengths.has(key)) close(got / (72 / 25.4), want / 2, `${key} at ${i}`, 0.01);
      else if (key === 'leading') close(got, want, `leading at ${i}`, 1e-3);
      else assert.equal(got, want, `${key} at ${i}`);
    }
  });
});

test('effects, blend modes, masks, gradients and clipping the format is not given are reported', () => {
  const document = {
    p1: { kind: 'page', order: 0, width: 200, height: 200, unitsPerMM: 2 },
    shadow: { kind: 'rect', page: 'p1', order: 1, x: 0, y: 0, width: 10, height: 10, shadowOpacity: 0.4 },
    blend: { kind: 'rect', page: 'p1', order: 2, x: 0, y: 0, width: 10, height: 10, blendMode: 'multiply' },
    masked: { kind: 'rect', page: 'p1', order: 3, x: 0, y: 0, width: 10, height: 10, maskID: 'shadow' },
    ramp: { kind: 'ellipse', page: 'p1', order: 4, x: 0, y: 0, width: 10, height: 10, gradientType: 'linear' },
    clip: { kind: 'rect', page: 'p1', order: 5, x: 0, y: 0, width: 10, height: 10, isFrame: true, clipContents: true },
    plain: { kind: 'rect', page: 'p1', order: 6, x: 0, y: 0, width: 10, height: 10 },
  };
  const { reply } = exported(document);
  const lost = reply.report.issues.filter((i) => i.severity === 'loss').map((i) => `${i.code}:${i.object}`);
  assert.deepEqual(lost.sort(), ['blend-mode:blend', 'clip:clip', 'effect:shadow', 'gradient:ramp', 'mask:masked']);
  assert.equal(reply.report.counts.objects, 6);
});

test('an export of a document without pages is refused', () => {
  assert.deepEqual(converter({ operation: 'export', format: 'idml', document: {}, pageID: 'p' }), {
    refusal: 'The document has no pages to export.',
  });
});
