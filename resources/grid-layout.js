// Grid layouts: the cells of a grid of images or of an arrangement of objects, and the
// reading order in which the objects of an arrangement fill those cells. Pure functions
// over plain item objects {"id", "x", "y", "width", "height"}; the sheet asks for a
// layout on every change, so typed values arrive unchecked and are refused here.

const gridItemLimit = 10000;
const gridRoomMessage = 'Choose a grid size and gaps that leave room for every cell.';

// A number of the request: absent counts as 0, anything but a finite number is refused.
function gridNumber(object, key) {
  const value = object !== null && typeof object === 'object' ? object[key] : undefined;
  if (value === undefined) return 0;
  if (typeof value !== 'number' || !Number.isFinite(value)) throw 'Enter finite numbers for the grid.';
  return value;
}

function gridItemList(items) {
  if (!Array.isArray(items)) throw 'The grid has no items to lay out.';
  if (items.length > gridItemLimit) throw 'A grid holds at most 10,000 items.';
  return items;
}

function gridItemID(item) {
  const id = item !== null && typeof item === 'object' ? item.id : undefined;
  return typeof id === 'string' ? id : '';
}

// The item's box; a negative size has no place in a grid.
function gridItemBox(item) {
  const box = {
    x: gridNumber(item, 'x'),
    y: gridNumber(item, 'y'),
    width: gridNumber(item, 'width'),
    height: gridNumber(item, 'height'),
  };
  if (box.width < 0 || box.height < 0) throw 'Every item of a grid needs a width and height of at least zero.';
  return box;
}

function gridFinite(reply) {
  const numbers = [reply.x, reply.y, reply.width, reply.height];
  for (const cell of reply.cells) numbers.push(cell.x, cell.y, cell.width, cell.height);
  if (!numbers.every(Number.isFinite)) throw 'Enter finite numbers for the grid.';
  return reply;
}

// Cells of equal size filling the given rectangle, row by row.
function gridPlaceLayout(items, options, columns, gapX, gapY) {
  const x = gridNumber(options, 'x');
  const y = gridNumber(options, 'y');
  const width = gridNumber(options, 'width');
  const height = gridNumber(options, 'height');
  const rows = Math.max(1, Math.ceil(items.length / columns));
  const cellWidth = (width - (columns - 1) * gapX) / columns;
  const cellHeight = (height - (rows - 1) * gapY) / rows;
  if (!(cellWidth > 0) || !(cellHeight > 0)) throw gridRoomMessage;
  const cells = items.map((item, index) => {
    const row = Math.floor(index / columns);
    const column = index % columns;
    return {
      id: gridItemID(item),
      x: x + column * (cellWidth + gapX),
      y: y + row * (cellHeight + gapY),
      width: cellWidth,
      height: cellHeight,
    };
  });
  return { cells, x, y, width, height };
}

// Items keep their size: each column as wide as its widest item, each row as high as its
// tallest, the grid starting at the smallest item x and y.
function gridArrangeLayout(items, columns, gapX, gapY) {
  const boxes = items.map(gridItemBox);
  if (!boxes.length) return { cells: [], x: 0, y: 0, width: 0, height: 0 };
  const used = Math.min(columns, boxes.length);
  const rows = Math.ceil(boxes.length / used);
  const columnWidths = new Array(used).fill(0);
  const rowHeights = new Array(rows).fill(0);
  let originX = Infinity;
  let originY = Infinity;
  boxes.forEach((box, index) => {
    const column = index % used;
    const row = Math.floor(index / used);
    columnWidths[column] = Math.max(columnWidths[column], box.width);
    rowHeights[row] = Math.max(rowHeights[row], box.height);
    originX = Math.min(originX, box.x);
    originY = Math.min(originY, box.y);
  });
  const starts = (sizes, origin, gap) => {
    const out = [];
    let at = origin;
    for (const size of sizes) {
      out.push(at);
      at += size + gap;
    }
    return out;
  };
  const columnStarts = starts(columnWidths, originX, gapX);
  const rowStarts = starts(rowHeights, originY, gapY);
  const width = columnWidths.reduce((sum, size) => sum + size, 0) + (used - 1) * gapX;
  const height = rowHeights.reduce((sum, size) => sum + size, 0) + (rows - 1) * gapY;
  if (width < 0 || height < 0) throw gridRoomMessage;
  const cells = boxes.map((box, index) => ({
    id: gridItemID(items[index]),
    x: columnStarts[index % used],
    y: rowStarts[Math.floor(index / used)],
    width: box.width,
    height: box.height,
  }));
  return { cells, x: originX, y: originY, width, height };
}

// One cell per item, in item order, and the grid's own rectangle. Options: "columns"
// (a whole number of at least 1), "gapX", "gapY", and for images "mode" "place" with the
// rectangle "x", "y", "width", "height" that the cells fill.
export function gridLayout(items, options) {
  const list = gridItemList(items);
  const settings = options !== null && typeof options === 'object' ? options : {};
  const columns = settings.columns;
  if (typeof columns !== 'number' || !Number.isInteger(columns) || columns < 1) {
    throw 'Choose a whole number of columns of at least 1.';
  }
  const gapX = gridNumber(settings, 'gapX');
  const gapY = gridNumber(settings, 'gapY');
  const reply =
    settings.mode === 'place'
      ? gridPlaceLayout(list, settings, columns, gapX, gapY)
      : gridArrangeLayout(list, columns, gapX, gapY);
  return gridFinite(reply);
}

// The same item objects in reading order: rows top to bottom, each left to right, ties by
// id. An item joins a row when its vertical extent overlaps the row's by at least half
// of the smaller of the two heights.
export function gridReadingOrder(items) {
  const list = gridItemList(items);
  const entries = list.map((item) => ({ item, id: gridItemID(item), box: gridItemBox(item) }));
  const byID = (a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
  entries.sort((a, b) => a.box.y - b.box.y || a.box.x - b.box.x || byID(a, b));
  const rows = [];
  let row = null;
  for (const entry of entries) {
    const top = entry.box.y;
    const bottom = top + entry.box.height;
    if (row) {
      const overlap = Math.min(bottom, row.bottom) - Math.max(top, row.top);
      const smaller = Math.min(entry.box.height, row.bottom - row.top);
      if (overlap >= smaller / 2) {
        row.entries.push(entry);
        row.bottom = Math.max(row.bottom, bottom);
        continue;
      }
    }
    row = { top, bottom, entries: [entry] };
    rows.push(row);
  }
  const ordered = [];
  for (const { entries: members } of rows) {
    members.sort((a, b) => a.box.x - b.box.x || byID(a, b));
    for (const entry of members) ordered.push(entry.item);
  }
  return ordered;
}
