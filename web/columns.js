// The widths of the list's columns: each column of values is as wide as
// its widest value and its name with the sort arrow, so that no value is
// cut; a calc status may take two lines. The name takes what is left, in
// two lines at most; where that is more than NAME_ROOM, the rest goes to
// the calc status on one line, then to the reasons. A name or a reason cut
// short shows whole while its row is hovered or focused. Owns the widest
// value of each column and how many rows were measured.

/** @typedef {import('./store.js').Row} Row */

const NAME_ROOM = 20 * 16;
const MEASURED = ['type', 'size', 'maxiter', 'calc', 'time', 'result'];

/** @param {Element} element */
function fontOf(element) {
  const c = getComputedStyle(element);
  return `${c.fontStyle} ${c.fontWeight} ${c.fontSize} ${c.fontFamily}`;
}

export class Columns {
  /** @param {HTMLTableElement} table */
  constructor(table) {
    this.table = table;
    /** @type {Record<string, number>} by column: the widest value in CSS px; 'calc2' in two lines, 'reason' apart */
    this.widest = {};
    this.measuredUpTo = 0;  // the rows measured: rows[0, measuredUpTo)
    this.pen = document.createElement('canvas').getContext('2d');
    /** @type {Map<string, number>} by font and text */
    this.penWidths = new Map();
  }

  /** @param {string} text @param {string} font */
  textWidth(text, font) {
    const key = `${font}\n${text}`;
    let width = this.penWidths.get(key);
    if (width === undefined) {
      this.pen.font = font;
      width = this.pen.measureText(text).width;
      this.penWidths.set(key, width);
    }
    return width;
  }

  // The width `text` needs in two lines, broken at a space.
  /** @param {string} text @param {string} font */
  twoLines(text, font) {
    let best = this.textWidth(text, font);
    for (let at = text.indexOf(' '); at >= 0; at = text.indexOf(' ', at + 1)) {
      best = Math.min(best, Math.max(this.textWidth(text.slice(0, at), font), this.textWidth(text.slice(at + 1), font)));
    }
    return best;
  }

  // Measures the rows read since the last call; sets the widths when one
  // grew. Gives whether they changed.
  /** @param {Row[]} rows */
  measure(rows) {
    if (this.measuredUpTo >= rows.length) return false;
    const font = fontOf(this.table);
    let grown = false;
    /** @param {string} slot @param {number} width */
    const grow = (slot, width) => {
      if (width <= (this.widest[slot] ?? 0)) return;
      this.widest[slot] = width;
      grown = true;
    };
    for (; this.measuredUpTo < rows.length; this.measuredUpTo++) {
      const { cells, state } = rows[this.measuredUpTo];
      for (const key of MEASURED) {
        grow(key === 'result' && state === 'failed' ? 'reason' : key, this.textWidth(cells[key], font));
      }
      grow('calc2', this.twoLines(cells.calc, font));
    }
    if (grown) this.setWidths();
    return grown;
  }

  setWidths() {
    const { table, widest } = this;
    const head = table.tHead.rows[0];
    /** @param {Element} el */
    const pad = (el) => {
      const c = getComputedStyle(el);
      return parseFloat(c.paddingLeft) + parseFloat(c.paddingRight) + 1;
    };
    const cellPad = pad(head.cells[1]);
    /** @type {Record<string, number>} */
    const width = {};
    for (const key of MEASURED) {
      const button = head.querySelector(`th[data-key="${key}"] button`);
      const name = this.textWidth(`${button.textContent} \u25BC`, fontOf(button)) + pad(button);
      width[key] = Math.ceil(Math.max(key === 'calc' ? widest.calc2 ?? 0 : widest[key] ?? 0, name) + cellPad);
    }
    const others = MEASURED.reduce((sum, key) => sum + width[key], head.cells[0].offsetWidth);
    let room = Math.max(0, table.clientWidth - others - NAME_ROOM);
    /** @param {string} key @param {number} wanted */
    const more = (key, wanted) => {
      const taken = Math.max(0, Math.min(room, Math.ceil(wanted + cellPad) - width[key]));
      width[key] += taken;
      room -= taken;
    };
    more('calc', widest.calc ?? 0);
    more('result', widest.reason ?? 0);
    for (const key of MEASURED) table.style.setProperty(`--width-${key}`, `${width[key]}px`);
  }

  // The widths again for a new width of the screen.
  resized() {
    if (this.measuredUpTo > 0) this.setWidths();
  }

  forget() {
    this.measuredUpTo = 0;
    for (const key of Object.keys(this.widest)) delete this.widest[key];
    for (const key of MEASURED) this.table.style.removeProperty(`--width-${key}`);
  }
}
