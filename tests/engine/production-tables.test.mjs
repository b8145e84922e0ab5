// Portable typography and tables through the publication namespace, as the bridge calls
// them: the engine loaded whole, the document and options as plain values.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadEngine } from './harness.mjs';

const engine = loadEngine();
const plain = (value) => JSON.parse(JSON.stringify(value));
const production = (document, options) =>
  plain(engine.context.BrevantPublication.production(plain(document), plain(options)));
const refusal = (document, options) => {
  try {
    production(document, options);
  } catch (error) {
    return String(error);
  }
  return null;
};

// Applies a change list to a copy of the table, as the "transaction" command does.
function applied(document, changes) {
  const out = structuredClone(document);
  for (const change of changes) {
    out[change.id] ??= {};
    if ('value' in change) out[change.id][change.key] = change.value;
    else delete out[change.id][change.key];
  }
  return out;
}
const describe = (changes) =>
  changes.map((c) => ('value' in c ? `${c.id}.${c.key}=${JSON.stringify(c.value)}` : `-${c.id}.${c.key}`));

const stories = () => ({
  p: { kind: 'page', width: 400, height: 300 },
  q: { kind: 'page', locked: true },
  gonePage: { kind: 'page', deleted: true },
  frame: { kind: 'frame', page: 'p', locked: true },
  a: {
    kind: 'text',
    page: 'p',
    text: 'Hello there',
    textNext: 'a2',
    font: 'Helvetica',
    fontFace: 'Bold',
    textRuns: JSON.stringify([{ length: 5, start: 0, style: { font: 'Times', fontFace: 'Italic', size: 20 } }]),
  },
  a2: { kind: 'text', page: 'p', textFlowRoot: 'a', font: 'Helvetica' },
  b: { kind: 'text', page: 'p', text: 'Set', portableType: true },
  locked: { kind: 'text', page: 'p', text: 'L', locked: true },
  onLocked: { kind: 'text', page: 'q', text: 'Q' },
  inFrame: { kind: 'text', page: 'p', parentFrame: 'frame', text: 'F' },
  deleted: { kind: 'text', page: 'p', text: 'D', deleted: true },
  onGone: { kind: 'text', page: 'gonePage', text: 'G' },
  r: { kind: 'rect', page: 'p' },
});

test('portable typography reaches the stories of its scope', () => {
  const on = (extra) => ({ action: 'portableType', enabled: true, family: '', ...extra });
  const cases = [
    { name: 'all stories', options: on({ id: 'a', all: true }), changes: ['a.portableType=true'] },
    { name: 'no id means all', options: on({ id: '', all: false }), changes: ['a.portableType=true'] },
    { name: 'one story', options: on({ id: 'a', all: false }), changes: ['a.portableType=true'] },
    { name: 'already on', options: on({ id: 'b', all: false }), changes: [] },
    { name: 'a locked story alone', options: on({ id: 'locked' }), error: 'Unlock the story first.' },
    { name: 'on a locked page', options: on({ id: 'onLocked' }), error: 'Unlock the story first.' },
    { name: 'in a locked frame', options: on({ id: 'inFrame' }), error: 'Unlock the story first.' },
    { name: 'a continuation frame', options: on({ id: 'a2' }), error: 'Select a text story first.' },
    { name: 'a deleted story', options: on({ id: 'deleted' }), error: 'Select a text story first.' },
    { name: 'on a deleted page', options: on({ id: 'onGone' }), error: 'Select a text story first.' },
    { name: 'a shape', options: on({ id: 'r' }), error: 'Select a text story first.' },
    {
      name: 'off where set',
      options: { action: 'portableType', id: '', all: true, enabled: false },
      changes: ['-b.portableType'],
    },
    {
      name: 'off, one story without it',
      options: { action: 'portableType', id: 'a', all: false, enabled: false },
      changes: [],
    },
    {
      name: 'another family',
      options: on({ id: '', family: 'Inter' }),
      error: 'This typeface is not available for portable typography.',
    },
    {
      name: 'a setting that is no Boolean',
      options: { action: 'portableType', id: '', enabled: 1 },
      error: 'The portable typography setting could not be read.',
    },
  ];
  for (const c of cases) {
    if (c.error) assert.equal(refusal(stories(), c.options), c.error, c.name);
    else assert.deepEqual(describe(production(stories(), c.options)), c.changes, c.name);
  }
});

test('a family replaces the fonts of every frame and run of the story', () => {
  const document = stories();
  const changes = production(document, {
    action: 'portableType',
    id: 'a',
    all: false,
    enabled: true,
    family: 'Manrope',
  });
  const after = applied(document, changes);
  for (const id of ['a', 'a2']) {
    assert.equal(after[id].font, 'Manrope', id);
    assert.ok(!('fontFace' in after[id]), id);
  }
  assert.equal(after.a.portableType, true);
  assert.equal(after.a.textRuns, JSON.stringify([{ length: 5, start: 0, style: { size: 20 } }]));
  assert.equal(after.b.font, undefined, 'other stories keep their fonts');
  // Applying it again changes nothing.
  assert.deepEqual(
    production(after, { action: 'portableType', id: 'a', all: false, enabled: true, family: 'Manrope' }),
    [],
  );
  // Off clears only the flag.
  const off = production(after, { action: 'portableType', id: 'a', all: false, enabled: false, family: 'DM Sans' });
  assert.deepEqual(describe(off), ['-a.portableType']);
});

const page = (width = 400, height = 300) => ({
  p: { kind: 'page', width, height },
  under: { kind: 'rect', page: 'p', order: 7 },
  gone: { kind: 'rect', page: 'p', order: 50, deleted: true },
  elsewhere: { kind: 'rect', page: 'o', order: 90 },
});
const cellsOf = (document, tableID) =>
  Object.entries(document)
    .filter(([, node]) => node.tableID === tableID && !node.deleted)
    .map(([id, node]) => ({ id, ...node }));
// The table as rows of cell texts, from the cells' indices.
function grid(document, tableID) {
  const rows = [];
  for (const cell of cellsOf(document, tableID)) (rows[cell.tableRow] ??= [])[cell.tableColumn] = cell.text;
  return rows;
}

test('tab-separated text becomes rows of cells', () => {
  const cases = [
    {
      name: 'CRLF',
      data: 'a\tb\r\nc\td',
      rows: [
        ['a', 'b'],
        ['c', 'd'],
      ],
    },
    { name: 'CR', data: 'a\rb', rows: [['a'], ['b']] },
    { name: 'a trailing line break', data: 'a\tb\n', rows: [['a', 'b']] },
    { name: 'an empty last line before it', data: 'a\n\n', rows: [['a'], ['']] },
    {
      name: 'ragged rows',
      data: 'a\tb\tc\nd',
      rows: [
        ['a', 'b', 'c'],
        ['d', '', ''],
      ],
    },
    {
      name: 'a tab at the end',
      data: 'a\t\nb',
      rows: [
        ['a', ''],
        ['b', ''],
      ],
    },
    { name: 'white space is kept', data: ' a \t\tb', rows: [[' a ', '', 'b']] },
    {
      name: '201 rows',
      data: 'x\n'.repeat(201),
      error: 'This table is too large. Use at most 200 rows and 50 columns.',
    },
    { name: '200 rows', data: 'x\n'.repeat(200), count: 200 },
    {
      name: '51 columns',
      data: 'x\t'.repeat(50) + 'x',
      error: 'This table is too large. Use at most 200 rows and 50 columns.',
    },
    {
      name: 'over 5,000 cells',
      data: ('x\t'.repeat(49) + 'x\n').repeat(101),
      error: 'This table is too large. Use at most 200 rows and 50 columns.',
    },
    { name: 'a long cell', data: 'y'.repeat(10001), error: 'A table cell can hold at most 10,000 characters.' },
    { name: 'an empty text', data: '', error: 'Enter the text of the table first.' },
    { name: 'only blanks', data: ' \t \n\n', error: 'Enter the text of the table first.' },
  ];
  for (const c of cases) {
    const options = { action: 'table', id: 'T', page: 'p', data: c.data };
    if (c.error) {
      assert.equal(refusal(page(), options), c.error, c.name);
      continue;
    }
    const after = applied(page(), production(page(), options));
    if (c.count) assert.equal(grid(after, 'T').length, c.count, c.name);
    else assert.deepEqual(grid(after, 'T'), c.rows, c.name);
  }
});

test('cells are laid out from the top left of the page above its layers', () => {
  const changes = production(page(), { action: 'table', id: 'T', page: 'p', data: 'a\tb\nc\td' });
  const after = applied(page(), changes);
  const ids = [...new Set(changes.map((c) => c.id))];
  assert.deepEqual(ids, ['T-r0c0', 'T-r0c1', 'T-r1c0', 'T-r1c1']);
  const cell = after['T-r1c1'];
  assert.deepEqual(
    { x: cell.x, y: cell.y, width: cell.width, height: cell.height, row: cell.tableRow, column: cell.tableColumn },
    { x: 120, y: 57, width: 100, height: 42, row: 1, column: 1 },
  );
  assert.equal(cell.kind, 'text');
  assert.equal(cell.page, 'p');
  assert.equal(cell.strokeWidth, 1);
  assert.equal(cell.size, 25, 'one line of text fits inside the insets');
  for (const side of ['Top', 'Right', 'Bottom', 'Left']) assert.equal(cell[`textInset${side}`], 6);
  // Reading order, above the page's highest live layer.
  assert.deepEqual(
    ids.map((id) => after[id].order),
    [8, 9, 10, 11],
  );

  // Ten columns on a 500-wide page: 1,000 scaled to 450, rows with them.
  const wide = applied(
    page(500, 200),
    production(page(500, 200), { action: 'table', id: 'W', page: 'p', data: 'a\t'.repeat(9) + 'b' }),
  );
  const last = wide['W-r0c9'];
  assert.equal(last.width, 45);
  assert.ok(Math.abs(last.height - 18.9) < 1e-9);
  assert.equal(last.x, 25 + 9 * 45);
  assert.equal(last.y, 10);
  assert.equal(last.size, 5.7);
});

test('a table needs a live page and an unused id', () => {
  const document = { ...page(), gonePage: { kind: 'page', deleted: true }, used: { kind: 'rect', tableID: 'U' } };
  const cases = [
    [{ page: 'gonePage' }, 'Choose a page for the table first.'],
    [{ page: 'under' }, 'Choose a page for the table first.'],
    [{ id: 'under' }, 'This table id is already in use.'],
    [{ id: 'U' }, 'This table id is already in use.'],
    [{ id: '' }, 'The table could not be read.'],
    [{ data: 3 }, 'The table text could not be read.'],
  ];
  for (const [extra, message] of cases)
    assert.equal(refusal(document, { action: 'table', id: 'T', page: 'p', data: 'a', ...extra }), message, message);
});

// A 3 × 3 table of 100 × 42 cells at (20, 15), cell texts "rc".
function table() {
  const data = [0, 1, 2].map((r) => [0, 1, 2].map((c) => `${r}${c}`).join('\t')).join('\n');
  const document = { p: { kind: 'page', width: 400, height: 300 } };
  return applied(document, production(document, { action: 'table', id: 'T', page: 'p', data }));
}
const edit = (document, operation, amount, id = 'T-r1c1') =>
  production(document, { action: 'tableEdit', id, operation, token: 'TOKEN', amount });
// Each row's top and height and each column's left and width, by index.
function geometry(document) {
  const rows = [];
  const columns = [];
  for (const cell of cellsOf(document, 'T')) {
    rows[cell.tableRow] = [cell.y, cell.height];
    columns[cell.tableColumn] = [cell.x, cell.width];
  }
  return { rows, columns };
}

test('rows and columns are added, resized and removed around the selected cell', () => {
  const cases = [
    {
      operation: 'addRow',
      amount: 30,
      grid: [
        ['00', '01', '02'],
        ['10', '11', '12'],
        ['', '', ''],
        ['20', '21', '22'],
      ],
      rows: [
        [15, 42],
        [57, 42],
        [99, 30],
        [129, 42],
      ],
      columns: [
        [20, 100],
        [120, 100],
        [220, 100],
      ],
    },
    {
      operation: 'addColumn',
      amount: 60,
      grid: [
        ['00', '01', '', '02'],
        ['10', '11', '', '12'],
        ['20', '21', '', '22'],
      ],
      rows: [
        [15, 42],
        [57, 42],
        [99, 42],
      ],
      columns: [
        [20, 100],
        [120, 100],
        [220, 60],
        [280, 100],
      ],
    },
    {
      operation: 'resizeRow',
      amount: 50,
      grid: [
        ['00', '01', '02'],
        ['10', '11', '12'],
        ['20', '21', '22'],
      ],
      rows: [
        [15, 42],
        [57, 50],
        [107, 42],
      ],
      columns: [
        [20, 100],
        [120, 100],
        [220, 100],
      ],
    },
    {
      operation: 'resizeColumn',
      amount: 80,
      grid: [
        ['00', '01', '02'],
        ['10', '11', '12'],
        ['20', '21', '22'],
      ],
      rows: [
        [15, 42],
        [57, 42],
        [99, 42],
      ],
      columns: [
        [20, 100],
        [120, 80],
        [200, 100],
      ],
    },
    {
      operation: 'removeRow',
      amount: 3,
      grid: [
        ['00', '01', '02'],
        ['20', '21', '22'],
      ],
      rows: [
        [15, 42],
        [57, 42],
      ],
      columns: [
        [20, 100],
        [120, 100],
        [220, 100],
      ],
    },
    {
      operation: 'removeColumn',
      amount: Number.NaN,
      grid: [
        ['00', '02'],
        ['10', '12'],
        ['20', '22'],
      ],
      rows: [
        [15, 42],
        [57, 42],
        [99, 42],
      ],
      columns: [
        [20, 100],
        [120, 100],
      ],
    },
  ];
  for (const c of cases) {
    const document = table();
    const after = applied(document, edit(document, c.operation, c.amount));
    assert.deepEqual(grid(after, 'T'), c.grid, c.operation);
    assert.deepEqual(geometry(after), { rows: c.rows, columns: c.columns }, c.operation);
  }
});

test('new cells take their ids from the token and the style of their neighbours', () => {
  const document = table();
  document['T-r1c0'].fill = '#FF0000';
  document['T-r1c0'].size = 9;
  const changes = edit(document, 'addRow', 30);
  const made = [...new Set(changes.map((c) => c.id))].filter((id) => id.startsWith('TOKEN'));
  assert.deepEqual(made, ['TOKEN-0', 'TOKEN-1', 'TOKEN-2']);
  const after = applied(document, changes);
  assert.equal(after['TOKEN-0'].fill, '#FF0000');
  assert.equal(after['TOKEN-0'].size, 9);
  assert.equal(after['TOKEN-0'].tableID, 'T');
  assert.equal(after['TOKEN-1'].fill, undefined);
  assert.equal(after['TOKEN-2'].text, '');
  // The renumbered table takes a further edit in the new row; a used token is refused.
  const next = { action: 'tableEdit', id: 'TOKEN-0', operation: 'addColumn', token: 'NEXT', amount: 20 };
  const again = applied(after, production(after, next));
  assert.equal(grid(again, 'T')[2].length, 4);
  assert.equal(refusal(after, { ...next, token: 'TOKEN' }), 'This table id is already in use.');
});

test('table edits refuse a bad size, a locked table and the last row', () => {
  const locked = table();
  locked['T-r2c2'].locked = true;
  const single = applied(
    { p: { kind: 'page', width: 400, height: 300 } },
    production({ p: { kind: 'page', width: 400, height: 300 } }, { action: 'table', id: 'T', page: 'p', data: 'a\tb' }),
  );
  const cases = [
    [table(), 'addRow', 3, 'T-r1c1', 'Enter a size between 4 and 2,000.'],
    [table(), 'resizeColumn', Number.NaN, 'T-r1c1', 'Enter a size between 4 and 2,000.'],
    [table(), 'resizeRow', 2001, 'T-r1c1', 'Enter a size between 4 and 2,000.'],
    [table(), 'addColumn', '40', 'T-r1c1', 'Enter a size between 4 and 2,000.'],
    [locked, 'resizeRow', 40, 'T-r0c0', 'Unlock the table before editing it.'],
    [single, 'removeRow', 42, 'T-r0c0', 'A table keeps at least one row and one column.'],
    [table(), 'removeRow', 42, 'p', 'Select a table cell first.'],
    [table(), 'removeRow', 42, 'nothing', 'Select a table cell first.'],
    [table(), 'split', 42, 'T-r1c1', 'This table operation is not available.'],
  ];
  for (const [document, operation, amount, id, message] of cases)
    assert.equal(
      refusal(document, { action: 'tableEdit', id, operation, token: 'TOKEN', amount }),
      message,
      `${operation} ${amount}`,
    );
  const gone = table();
  gone['T-r1c1'].deleted = true;
  assert.equal(
    refusal(gone, { action: 'tableEdit', id: 'T-r1c1', operation: 'addRow', token: 'X', amount: 40 }),
    'Select a table cell first.',
  );
  // The single row's columns can still go, down to the last.
  const one = applied(single, edit(single, 'removeColumn', 100, 'T-r0c0'));
  assert.deepEqual(grid(one, 'T'), [['b']]);
  assert.equal(
    refusal(one, { action: 'tableEdit', id: 'T-r0c1', operation: 'removeColumn', token: 'X', amount: 1 }),
    'A table keeps at least one row and one column.',
  );
});
