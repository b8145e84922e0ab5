// The finishing script on PDFs in the writer's documented form (docs/pdf.md).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import zlib from 'node:zlib';
import { resourceFolder } from './harness.mjs';

function load() {
  const context = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(resourceFolder, 'pdf-finish.js'), 'utf8'), context);
  return context;
}

// Objects 1 to n - 1 as a file of the writer's form, in Base64.
function fileOf(objects, n, info) {
  let file = '%PDF-1.7\n%\xe2\xe3\xcf\xd3\n';
  const offsets = [];
  for (let i = 1; i < n; i++) {
    offsets[i] = file.length;
    file += `${i} 0 obj\n${objects[i]}\nendobj\n`;
  }
  const xref = file.length;
  file += `xref\n0 ${n}\n0000000000 65535 f \n`;
  for (let i = 1; i < n; i++) file += String(offsets[i]).padStart(10, '0') + ' 00000 n \n';
  file += `trailer\n<< /Size ${n} /Root 1 0 R /Info ${info} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(file, 'latin1').toString('base64');
}

// A file of the writer's form: `pages` is a list of [width, height].
function writerPdf(pages, title = 'Poster') {
  const objects = [];
  const kids = [];
  let n = 3;
  for (const [w, h] of pages) {
    const content = n++;
    objects[content] = `<< /Length 13 >>\nstream\n0 0 1 1 re f\n\nendstream`;
    const page = n++;
    objects[page] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Resources << >> /Contents ${content} 0 R >>`;
    kids.push(`${page} 0 R`);
  }
  objects[2] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${kids.length} >>`;
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  const info = n++;
  objects[info] = `<< /Title (${title}) /Creator (Vesk) >>`;
  return fileOf(objects, n, info);
}

// A CMYK profile header: the class, the colour space and the signature where readers look.
function cmykProfile() {
  const bytes = Buffer.alloc(132);
  bytes.write('prtr', 12, 'latin1');
  bytes.write('CMYK', 16, 'latin1');
  bytes.write('acsp', 36, 'latin1');
  return bytes.toString('base64');
}

const ID = '0123456789ABCDEF0123456789ABCDEF';

function finish(context, pdf, changes = {}) {
  const request = { press: false, marks: false, bleeds: [0], title: 'Poster', profile: '', profileName: '', id: ID, ...changes };
  context.output = undefined;
  context.failure = undefined;
  context.BrevantPDF.native(pdf, request);
  return { failure: context.failure, file: context.output === undefined ? undefined : Buffer.from(context.output, 'base64').toString('latin1') };
}

// Every xref entry points at its object, and startxref at the table.
function checkStructure(file) {
  const start = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(file)[1]);
  assert.ok(file.startsWith('xref\n', start));
  const size = Number(/^xref\n0 (\d+)/.exec(file.slice(start))[1]);
  const entries = file.slice(start).split('\n').slice(3, 3 + size - 1);
  entries.forEach((entry, i) => assert.ok(file.startsWith(`${i + 1} 0 obj\n`, Number(entry.slice(0, 10))), `object ${i + 1}`));
}

test('every file gets the id and keeps its title; bleed adds trim and bleed boxes', () => {
  const context = load();
  const { file, failure } = finish(context, writerPdf([[612, 792], [300, 200]]), { bleeds: [9, 0] });
  assert.equal(failure, undefined);
  checkStructure(file);
  assert.match(file, new RegExp(`/ID \\[<${ID}> <${ID}>\\]`));
  assert.match(file, /\/Title \(Poster\)/);
  assert.match(file, /\/MediaBox \[0 0 612 792\] \/BleedBox \[0 0 612 792\] \/TrimBox \[9 9 603 783\]/);
  assert.match(file, /\/MediaBox \[0 0 300 200\] \/Resources/, 'no boxes without bleed');
  assert.doesNotMatch(file, /OutputIntents|Metadata|GTS_PDFX/);
});

test('the bleeds must match the pages', () => {
  const context = load();
  for (const bleeds of [[], [1, 2], [-1], ['3']]) {
    const { failure, file } = finish(context, writerPdf([[100, 100]]), { bleeds });
    assert.equal(failure, 'The page bleeds do not match the pages of the PDF.');
    assert.equal(file, undefined);
  }
});

test('marks grow the sheet by a slug around the untouched page stream', () => {
  const context = load();
  const { file } = finish(context, writerPdf([[200, 100]]), { marks: true, bleeds: [6] });
  checkStructure(file);
  assert.match(file, /\/MediaBox \[0 0 236 136\] \/BleedBox \[18 18 218 118\] \/TrimBox \[24 24 212 112\]/);
  assert.match(file, /\/Contents \[(\d+) 0 R 3 0 R (\d+) 0 R\]/);
  assert.match(file, /stream\nq 1 0 0 1 18 18 cm\nendstream/);
  assert.match(file, /stream\nQ\n0 G 0.25 w\n15 24 m 3 24 l S/, 'a mark starts 3 pt past the bleed, 12 pt long');
  assert.ok(file.includes('0 0 1 1 re f\n'), 'the page stream is copied');
});

test('press output adds the output intent, its metadata and trim boxes', () => {
  const context = load();
  const { file, failure } = finish(context, writerPdf([[100, 100]], 'A <b> & "c"'), {
    press: true, marks: true, bleeds: [0], profile: cmykProfile(), profileName: 'Coated (FOGRA39)', title: 'A <b> & "c"',
  });
  assert.equal(failure, undefined);
  checkStructure(file);
  assert.match(file, /\/OutputIntents \[<< \/Type \/OutputIntent \/S \/GTS_PDFX \/OutputConditionIdentifier \(Coated \\\(FOGRA39\\\)\)/);
  assert.match(file, /\/DestOutputProfile \d+ 0 R/);
  assert.match(file, /<< \/N 4 \/Length 132 >>\nstream\n/);
  assert.match(file, /\/GTS_PDFXVersion \(PDF\/X-4\) \/Trapped \/False \/CreationDate \(D:\d{14}Z\) \/ModDate/);
  assert.match(file, /\/TrimBox \[18 18 118 118\]/);
  assert.match(file, /\/CSAll \d+ 0 R/);
  assert.match(file, /\/Separation \/All \/DeviceCMYK/);
  assert.match(file, /\/CSAll CS 1 SCN 0.25 w/);
  assert.match(file, /<pdfxid:GTS_PDFXVersion>PDF\/X-4<\/pdfxid:GTS_PDFXVersion>/);
  assert.match(file, /<xmpMM:DocumentID>uuid:01234567-89ab-cdef-0123-456789abcdef<\/xmpMM:DocumentID>/);
  assert.match(file, /A &lt;b&gt; &amp; &quot;c&quot;/);
  assert.match(file, /<xmp:CreatorTool>Vesk<\/xmp:CreatorTool>/);
});

test('press output wants a CMYK profile', () => {
  const context = load();
  const rgb = Buffer.from(cmykProfile(), 'base64');
  rgb.write('RGB ', 16, 'latin1');
  for (const profile of ['', rgb.toString('base64'), Buffer.from('short').toString('base64')]) {
    const { failure } = finish(context, writerPdf([[100, 100]]), { press: true, profile });
    assert.equal(failure, 'Choose a CMYK ICC output profile for press output.');
  }
});

test('foreign files and damaged Base64 are refused', () => {
  const context = load();
  const foreign = Buffer.from('%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n', 'latin1').toString('base64');
  const message = 'This PDF cannot be finished: it is not in the form the PDF writer makes.';
  for (const pdf of [foreign, 'not base64!', writerPdf([[10, 10]]).slice(0, -8)]) {
    assert.equal(finish(context, pdf).failure, message);
  }
});

test('two runs differ only in the id and the dates', () => {
  const context = load();
  const pdf = writerPdf([[100, 100], [50, 50]]);
  const request = { press: true, marks: true, bleeds: [3, 3], profile: cmykProfile(), profileName: 'P' };
  const a = finish(context, pdf, request).file;
  const b = finish(context, pdf, { ...request, id: 'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF' }).file;
  const neutral = (file) => file.replace(/[0-9A-F]{32}/g, 'ID').replace(/uuid:[0-9a-f-]{36}/g, 'ID')
    .replace(/D:\d{14}Z/g, 'D').replace(/\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ/g, 'D');
  assert.equal(neutral(a), neutral(b));
  assert.notEqual(a, b);
});

test('Base64 round trip of every byte value', () => {
  const { testing } = load().BrevantPDF;
  let all = '';
  for (let i = 0; i < 256; i++) all += String.fromCharCode(i);
  for (const cut of [0, 1, 2, 3, 255, 256]) {
    const text = all.slice(0, cut);
    const encoded = testing.toBase64(text);
    assert.equal(encoded, Buffer.from(text, 'latin1').toString('base64'));
    assert.equal(testing.fromBase64(encoded), text);
  }
});

test('the ink plan lists the spot inks of the exported pages', () => {
  const plan = load().BrevantPDF.inkPlan({
    b: { kind: 'rect', page: 'p', fill: '#ff0000', spotInk: 'Gold', stroke: '#00FF00', strokeSpotInk: 'Silver', strokeOverprint: true },
    a: { kind: 'rect', page: 'p', fill: '#0000FF', spotInk: 'Gold', spotOverprint: true },
    c: { kind: 'rect', page: 'q', fill: '#0000FF', spotInk: 'Gold' },
    d: { kind: 'rect', page: 'p', fill: '#0000FF', spotInk: '' },
    e: { kind: 'rect', page: 'p', fill: '#0000FF', spotInk: 'Gold', deleted: true },
    f: { kind: 'rect', page: 'p', fill: 'red', spotInk: 'Gold' },
  }, ['p']);
  assert.deepEqual(JSON.parse(JSON.stringify(plan)), [
    { id: 'a', paint: 'fill', ink: 'Gold', colour: '#0000FF', overprint: true },
    { id: 'b', paint: 'fill', ink: 'Gold', colour: '#FF0000', overprint: false },
    { id: 'b', paint: 'stroke', ink: 'Silver', colour: '#00FF00', overprint: true },
  ]);
  assert.equal(load().BrevantPDF.inkPlan(null, null).length, 0);
});

// A one-page file of the writer's form with Flate streams: `forms` are the contents of the
// forms the page draws, numbered from 3 and named /Fmn by their numbers.
function inkedPdf(content, forms = []) {
  const objects = [];
  let n = 3;
  const flate = (text) => {
    const data = zlib.deflateSync(Buffer.from(text, 'latin1')).toString('latin1');
    return `/Filter /FlateDecode /Length ${data.length} >>\nstream\n${data}\nendstream`;
  };
  const names = [];
  for (const form of forms) {
    names.push(`/Fm${n} ${n} 0 R`);
    objects[n++] = `<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /I true /K false >> /Resources << /ColorSpace << /CS0 99 0 R >> >> ${flate(form)}`;
  }
  const contents = n++;
  objects[contents] = '<< ' + flate(content);
  const page = n++;
  const xobjects = names.length ? ` /XObject << ${names.join(' ')} >>` : '';
  objects[page] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ColorSpace << /CS0 99 0 R >>${xobjects} >> /Contents ${contents} 0 R >>`;
  objects[2] = `<< /Type /Pages /Kids [${page} 0 R] /Count 1 >>`;
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  const info = n++;
  objects[info] = '<< /Title (Inks) /Creator (Vesk) >>';
  return fileOf(objects, n, info);
}

// The objects of a finished file: number → {dict text, data inflated when it is Flate}.
function objectsOf(file) {
  const objects = new Map();
  for (const match of file.matchAll(/(\d+) 0 obj\n([\s\S]*?)\nendobj\n/g)) {
    const body = match[2];
    const at = body.indexOf('\nstream\n');
    if (at < 0) {
      objects.set(Number(match[1]), { dict: body });
      continue;
    }
    const dict = body.slice(0, at);
    const raw = Buffer.from(body.slice(at + 8, body.length - 10), 'latin1');
    objects.set(Number(match[1]), { dict, data: dict.includes('/FlateDecode') ? zlib.inflateSync(raw).toString('latin1') : raw.toString('latin1') });
  }
  return objects;
}

// The writer paints spot inks itself: finishing press output copies every stream, in
// whatever colours it paints, and adds no colour space to the page.
test('press output copies page streams and forms as they are', () => {
  const content = '/CS0 cs 1 0 0 sc\n0 0 9 9 re f\n/CS7 cs 1 scn\n1 1 2 2 re f\n/Fm3 Do\n';
  const form = '/CS0 CS 0 0 1 SC\n0 0 9 9 re S\n';
  const pdf = inkedPdf(content, [form]);
  const original = objectsOf(Buffer.from(pdf, 'base64').toString('latin1'));
  const result = finish(load(), pdf, { press: true, profile: cmykProfile(), profileName: 'P' });
  assert.equal(result.failure, undefined);
  checkStructure(result.file);
  const objects = objectsOf(result.file);
  for (const n of [3, 4]) {
    assert.equal(objects.get(n).data, original.get(n).data, `stream ${n}`);
    assert.equal(objects.get(n).dict, original.get(n).dict, `dictionary ${n}`);
  }
  const page = [...objects.values()].find((object) => object.dict.includes('/Type /Page '));
  assert.match(page.dict, /\/ColorSpace << \/CS0 99 0 R >>/);
});
