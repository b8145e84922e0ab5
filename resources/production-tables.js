// production-tables.js: the production tools' typography and table requests, computed
// from a node table that is never changed here, as change lists {"id", "key", "value"?}.
// Portable typography switches stories to shared outlines (optionally one family for all
// their text); a table is one editable text node per cell, found again by its "tableID".

import {
  productionEditable,
  productionFlag,
  productionIsObject,
  productionLiveText,
  productionNode,
  productionOwn,
  productionSortedJSON,
  productionStoredRuns,
  productionText,
} from './production.js';

// The bundled faces that can be drawn from outlines on every device.
const productionPortableFamilies = new Set(['DM Sans', 'Source Serif 4', 'Manrope']);

function productionLivePage(doc, id) {
  const page = productionNode(doc, id);
  return page !== undefined && page.kind === 'page' && !productionFlag(page.deleted);
}

// The first frame of a story: a live text node on a live page that continues no chain.
function productionStoryRoot(doc, id, node) {
  if (!productionLiveText(node) || !productionLivePage(doc, productionText(node, 'page'))) return false;
  const root = productionText(node, 'textFlowRoot');
  return root === '' || root === id;
}

// The frames of each story root: the root itself, then its chain and every frame naming it.
function productionStoryFrames(doc, roots) {
  const frames = new Map(roots.map((id) => [id, new Set([id])]));
  for (const id of roots) {
    const seen = frames.get(id);
    for (let at = productionText(doc[id], 'textNext'); at !== '' && !seen.has(at);) {
      const node = productionNode(doc, at);
      if (!productionLiveText(node)) break;
      seen.add(at);
      at = productionText(node, 'textNext');
    }
  }
  for (const id of Object.keys(doc)) {
    const node = productionNode(doc, id);
    if (!productionLiveText(node)) continue;
    const set = frames.get(productionText(node, 'textFlowRoot'));
    if (set !== undefined) set.add(id);
  }
  return frames;
}

// The changes that make every font of one frame `family`.
function productionFamilyChanges(id, node, family) {
  const changes = [];
  if (node.font !== family) changes.push({ id, key: 'font', value: family });
  if (productionOwn(node, 'fontFace')) changes.push({ id, key: 'fontFace' });
  const runs = productionStoredRuns(node);
  if (runs === undefined) return changes;
  let changed = false;
  const plain = runs.map((run) => {
    if (!productionIsObject(run) || !productionIsObject(run.style)) return run;
    if (!productionOwn(run.style, 'font') && !productionOwn(run.style, 'fontFace')) return run;
    changed = true;
    const { font, fontFace, ...style } = run.style;
    return { ...run, style };
  });
  if (changed) changes.push({ id, key: 'textRuns', value: productionSortedJSON(plain) });
  return changes;
}

export function productionPortableType(doc, options) {
  const enabled = options.enabled;
  if (typeof enabled !== 'boolean') throw 'The portable typography setting could not be read.';
  const family = enabled && options.family !== undefined ? options.family : '';
  if (typeof family !== 'string' || (family !== '' && !productionPortableFamilies.has(family)))
    throw 'This typeface is not available for portable typography.';
  const id = typeof options.id === 'string' ? options.id : '';
  let roots;
  if (options.all === true || id === '') {
    roots = Object.keys(doc).filter((key) => {
      const node = productionNode(doc, key);
      return productionStoryRoot(doc, key, node) && productionEditable(doc, node);
    });
  } else {
    const node = productionNode(doc, id);
    if (!productionStoryRoot(doc, id, node)) throw 'Select a text story first.';
    if (!productionEditable(doc, node)) throw 'Unlock the story first.';
    roots = [id];
  }
  const changes = [];
  for (const root of roots) {
    const node = doc[root];
    if (enabled && node.portableType !== true) changes.push({ id: root, key: 'portableType', value: true });
    else if (!enabled && productionOwn(node, 'portableType') && productionFlag(node.portableType))
      changes.push({ id: root, key: 'portableType' });
  }
  if (family !== '') {
    for (const frames of productionStoryFrames(doc, roots).values())
      for (const frame of frames) changes.push(...productionFamilyChanges(frame, doc[frame], family));
  }
  return changes;
}

// Table limits: the rows, columns and cells one table may have, and one cell's text.
const productionTableRows = 200;
const productionTableColumns = 50;
const productionTableCells = 5000;
const productionCellLength = 10000;
const productionTooLarge = 'This table is too large. Use at most 200 rows and 50 columns.';

// The cells of tab-separated text, row by row, padded to one width.
export function productionTableCellsOf(data) {
  const lines = data.split(/\r\n|\r|\n/);
  // A final line break ends the last row; it starts none.
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  if (lines.length > productionTableRows) throw productionTooLarge;
  const rows = [];
  let columns = 0;
  for (const line of lines) {
    const row = line.split('\t');
    if (row.length > productionTableColumns) throw productionTooLarge;
    for (const cell of row)
      if (cell.length > productionCellLength) throw 'A table cell can hold at most 10,000 characters.';
    columns = Math.max(columns, row.length);
    rows.push(row);
  }
  if (rows.length * columns > productionTableCells) throw productionTooLarge;
  if (!rows.some((row) => row.some((cell) => cell.trim() !== ''))) throw 'Enter the text of the table first.';
  for (const row of rows) while (row.length < columns) row.push('');
  return rows;
}

const productionNumber = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

// The highest stacking order among the live layers of a page; -1 on an empty page.
function productionTopOrder(doc, page) {
  let top = -1;
  for (const id of Object.keys(doc)) {
    const node = productionNode(doc, id);
    if (node === undefined || node.kind === 'page' || productionFlag(node.deleted) || node.page !== page) continue;
    top = Math.max(top, productionNumber(node.order, 0));
  }
  return top;
}

const productionCellWidth = 100;
const productionCellHeight = 42;
const productionCellInset = 6;
const productionInUse = 'This table id is already in use.';
// The engine's default text size and line height: a cell's text is made no larger than
// one line that fits inside the cell's insets, else it would overflow and not show.
const productionTextSize = 32;
const productionLineHeight = 1.2;

// The keys of a new cell beside its geometry, text and place in the table.
function productionCellKeys(id, page, tableID) {
  return [
    { id, key: 'kind', value: 'text' },
    { id, key: 'page', value: page },
    { id, key: 'tableID', value: tableID },
    { id, key: 'strokeWidth', value: 1 },
    ...['textInsetTop', 'textInsetRight', 'textInsetBottom', 'textInsetLeft'].map((key) => ({
      id,
      key,
      value: productionCellInset,
    })),
  ];
}

export function productionTable(doc, options) {
  const tableID = options.id;
  if (typeof tableID !== 'string' || tableID === '') throw 'The table could not be read.';
  const page = typeof options.page === 'string' ? options.page : '';
  if (!productionLivePage(doc, page)) throw 'Choose a page for the table first.';
  if (typeof options.data !== 'string') throw 'The table text could not be read.';
  const rows = productionTableCellsOf(options.data);
  const columns = rows[0].length;
  if (productionOwn(doc, tableID)) throw productionInUse;
  for (const id of Object.keys(doc)) if (productionText(doc[id], 'tableID') === tableID) throw productionInUse;
  const cellID = (r, c) => `${tableID}-r${r}c${c}`;
  for (let r = 0; r < rows.length; r++)
    for (let c = 0; c < columns; c++) if (productionOwn(doc, cellID(r, c))) throw productionInUse;

  const pageNode = doc[page];
  const width = productionNumber(pageNode.width, 0);
  const height = productionNumber(pageNode.height, 0);
  // Columns and rows shrink together until the table fits nine tenths of the page.
  const natural = columns * productionCellWidth;
  const scale = width > 0 && natural > 0.9 * width ? (0.9 * width) / natural : 1;
  const cellWidth = productionCellWidth * scale;
  const cellHeight = productionCellHeight * scale;
  const left = Math.max(width, 0) * 0.05;
  const top = Math.max(height, 0) * 0.05;
  const room = (cellHeight - 2 * productionCellInset) / productionLineHeight;
  const size = Math.max(1, Math.min(productionTextSize, Math.floor(room * 10) / 10));
  let order = productionTopOrder(doc, page);
  const changes = [];
  for (let r = 0; r < rows.length; r++) {
    for (let c = 0; c < columns; c++) {
      const id = cellID(r, c);
      changes.push(
        ...productionCellKeys(id, page, tableID),
        { id, key: 'tableRow', value: r },
        { id, key: 'tableColumn', value: c },
        { id, key: 'x', value: left + c * cellWidth },
        { id, key: 'y', value: top + r * cellHeight },
        { id, key: 'width', value: cellWidth },
        { id, key: 'height', value: cellHeight },
        { id, key: 'order', value: (order += 1) },
        { id, key: 'size', value: size },
        { id, key: 'text', value: rows[r][c] },
      );
    }
  }
  return changes;
}

const productionTableOperations = new Set([
  'addRow',
  'addColumn',
  'resizeRow',
  'resizeColumn',
  'removeRow',
  'removeColumn',
]);

// What a new cell does not take from the cell beside it.
const productionOwnCellKeys = new Set([
  'text',
  'textRuns',
  'textNext',
  'textFlowRoot',
  'tableRow',
  'tableColumn',
  'x',
  'y',
  'width',
  'height',
  'order',
  'name',
  'locked',
  'deleted',
]);

export function productionTableEdit(doc, options) {
  const id = options.id;
  const cell = productionNode(doc, id);
  const tableID = productionText(cell, 'tableID');
  if (!productionLiveText(cell) || tableID === '') throw 'Select a table cell first.';
  const operation = options.operation;
  if (typeof operation !== 'string' || !productionTableOperations.has(operation))
    throw 'This table operation is not available.';
  const removal = operation.startsWith('remove');
  const amount = options.amount;
  if (!removal && !(typeof amount === 'number' && amount >= 4 && amount <= 2000))
    throw 'Enter a size between 4 and 2,000.';
  const cells = [];
  for (const key of Object.keys(doc)) {
    const node = productionNode(doc, key);
    if (node === undefined || productionFlag(node.deleted) || productionText(node, 'tableID') !== tableID) continue;
    if (!productionEditable(doc, node)) throw 'Unlock the table before editing it.';
    cells.push({ id: key, node });
  }
  // The axis the operation works along: rows move cells down, columns to the right.
  const rowWise = operation.endsWith('Row');
  const index = rowWise ? 'tableRow' : 'tableColumn';
  const across = rowWise ? 'tableColumn' : 'tableRow';
  const start = rowWise ? 'y' : 'x';
  const extent = rowWise ? 'height' : 'width';
  const line = productionNumber(cell[index], 0);
  const lineCells = cells.filter((item) => productionNumber(item.node[index], 0) === line);
  const lines = new Set(cells.map((item) => productionNumber(item.node[index], 0)));
  if (removal && lines.size < 2) throw 'A table keeps at least one row and one column.';

  // Each cell's new values by key; only those that differ become changes.
  const updates = new Map(cells.map((item) => [item.id, {}]));
  const size = productionNumber(cell[extent], 0);
  const shift = operation.startsWith('add') ? amount : operation.startsWith('resize') ? amount - size : -size;
  for (const item of cells) {
    const at = productionNumber(item.node[index], 0);
    if (at > line) updates.get(item.id)[start] = productionNumber(item.node[start], 0) + shift;
    else if (at === line && operation.startsWith('resize')) updates.get(item.id)[extent] = amount;
    else if (at === line && removal) updates.get(item.id).deleted = true;
  }
  const changes = [];
  const made = [];
  if (operation.startsWith('add')) {
    const token = options.token;
    if (typeof token !== 'string' || token === '') throw 'The table edit could not be read.';
    lineCells.sort((a, b) => productionNumber(a.node[across], 0) - productionNumber(b.node[across], 0));
    let order = productionTopOrder(doc, productionText(cell, 'page'));
    lineCells.forEach((item, k) => {
      const madeID = `${token}-${k}`;
      if (productionOwn(doc, madeID)) throw productionInUse;
      const node = {};
      for (const key of Object.keys(item.node))
        if (!productionOwnCellKeys.has(key) && !key.startsWith('_')) node[key] = item.node[key];
      node[index] = line + 0.5; // between this line and the next until renumbered
      node[across] = item.node[across];
      node[start] = productionNumber(item.node[start], 0) + productionNumber(item.node[extent], 0);
      node[extent] = amount;
      const other = rowWise ? ['x', 'width'] : ['y', 'height'];
      for (const key of other) node[key] = productionNumber(item.node[key], 0);
      node.order = order += 1;
      node.text = '';
      made.push({ id: madeID, node });
    });
  }
  // Rows and columns are counted 0…n−1 again over the cells that remain.
  const kept = [
    ...cells.filter((item) => !updates.get(item.id).deleted).map((item) => ({ id: item.id, node: item.node })),
    ...made,
  ];
  for (const key of ['tableRow', 'tableColumn']) {
    const values = [...new Set(kept.map((item) => productionNumber(item.node[key], 0)))].sort((a, b) => a - b);
    const renumbered = new Map(values.map((value, k) => [value, k]));
    for (const item of kept) {
      const value = renumbered.get(productionNumber(item.node[key], 0));
      if (item.node[key] !== value) {
        if (updates.has(item.id)) updates.get(item.id)[key] = value;
        else item.node[key] = value;
      }
    }
  }
  for (const item of cells)
    for (const [key, value] of Object.entries(updates.get(item.id)))
      if (item.node[key] !== value) changes.push({ id: item.id, key, value });
  for (const item of made)
    for (const [key, value] of Object.entries(item.node)) changes.push({ id: item.id, key, value });
  return changes;
}
