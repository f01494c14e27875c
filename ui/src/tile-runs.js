// Rows of far tiles well away from the view are taken out of the layout: the first tile of each run
// of such rows becomes one invisible box as tall as the rows it stands for, the others are not laid
// out at all. With a thousand tiles, a change of theme or density would otherwise restyle and lay out
// a thousand boxes nobody sees. The grid's rows have a fixed height in every density, so the runs are
// worked out from the tile count alone and the page keeps its length and every shown tile its place.

const GONE = 'gone';
const RUN_HEAD = 'run-head';

// Rows this far above or below the view (in screens) stay laid out: the tiles within a screen are
// made whole (offscreen-tiles.js) and need boxes for that, and a scroll of a page finds them there.
const KEEP_SCREENS = 2;

/** Whether a tile has no box of its own place: part of a collapsed run. */
export function isCollapsed(tile) {
  return tile.classList.contains(GONE) || tile.classList.contains(RUN_HEAD);
}

/**
 * Works out the runs of rows to collapse. `lines` are the grid's flex lines in order: a heading
 * `{ height }` (its margin box) or a section's tiles `{ tiles }`, an array of booleans (whether that
 * tile may leave the layout). `metrics`: `top` of the grid's content (window coordinates), `tileHeight`,
 * `columns`, `gap` between lines, and the band `[keepTop, keepBottom]` whose rows stay. Returns, for
 * each tiles line, its runs `{ from, to, height }`: tile indexes [from, to) standing in one box.
 */
export function planRuns(lines, { top, tileHeight, columns, gap, keepTop, keepBottom }) {
  const plans = [];
  let y = top;
  let first = true;
  const nextLine = (height) => {
    if (!first) y += gap;
    first = false;
    const lineTop = y;
    y += height;
    return lineTop;
  };
  for (const line of lines) {
    if (line.tiles === undefined) {
      nextLine(line.height);
      continue;
    }
    const runs = [];
    let run = null;
    const count = line.tiles.length;
    for (let from = 0; from < count; from += columns) {
      const to = Math.min(count, from + columns);
      const rowTop = nextLine(tileHeight);
      const away = rowTop + tileHeight < keepTop || rowTop > keepBottom;
      let collapsible = away;
      for (let i = from; collapsible && i < to; i += 1) collapsible = line.tiles[i];
      if (!collapsible) {
        run = null;
      } else if (run === null) {
        run = { from, to, height: tileHeight };
        runs.push(run);
      } else {
        run.to = to;
        run.height += gap + tileHeight;
      }
    }
    plans.push(runs);
  }
  return plans;
}

function px(text) {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : NaN;
}

/**
 * Keeps the runs of `grid` in step: `update()` after anything that moves rows (a scroll, a resize, a
 * new density, tiles added, removed, folded or made whole); it writes only what changed. `mayLeave(tile)`
 * says whether a tile may leave the layout (far, not focused, not being dragged). The add tile, the
 * last child, never leaves. `left(tile)` and `back(tile)` hear a tile leave the layout and return.
 */
export function followTileRuns(grid, mayLeave, { left = () => {}, back = () => {} } = {}) {
  const sample = grid.querySelector('#add-tile');

  // One tile as shown (null), heading a run of the given height, or gone; only what differs is written.
  function place(tile, state, height = '') {
    if (tile.classList.contains(GONE) !== (state === GONE)) {
      tile.classList.toggle(GONE, state === GONE);
      if (state === GONE) left(tile);
      else back(tile);
    }
    if (tile.classList.contains(RUN_HEAD) !== (state === RUN_HEAD)) tile.classList.toggle(RUN_HEAD, state === RUN_HEAD);
    if (tile.style.getPropertyValue('--run-height') === height) return;
    if (height === '') tile.style.removeProperty('--run-height');
    else tile.style.setProperty('--run-height', height);
  }

  function clear() {
    for (const tile of grid.querySelectorAll(`:scope > .${GONE}, :scope > .${RUN_HEAD}`)) place(tile, null);
  }

  function metrics() {
    if (sample === null) return null;
    const tileStyle = getComputedStyle(sample);
    const gridStyle = getComputedStyle(grid);
    const columns = Math.round(px(tileStyle.getPropertyValue('--columns')));
    const tileHeight = px(tileStyle.height);
    const gap = px(gridStyle.rowGap);
    if (!(columns >= 1 && tileHeight > 0 && gap >= 0)) return null;
    const box = grid.getBoundingClientRect();
    const screen = window.innerHeight;
    return {
      top: box.top + px(gridStyle.paddingTop) + px(gridStyle.borderTopWidth),
      tileHeight,
      columns,
      gap,
      keepTop: -KEEP_SCREENS * screen,
      keepBottom: (KEEP_SCREENS + 1) * screen,
    };
  }

  // The grid's lines as the planner reads them, with the tile elements of each tiles line.
  function readLines() {
    const lines = [];
    const elements = [];
    let tiles = null;
    for (const child of grid.children) {
      if (child.classList.contains('grid-section')) {
        const style = getComputedStyle(child);
        lines.push({ height: px(style.height) + px(style.marginTop) + px(style.marginBottom) });
        tiles = null;
        continue;
      }
      if (child.classList.contains('folded-away')) continue;
      if (tiles === null) {
        tiles = { tiles: [] };
        lines.push(tiles);
        elements.push([]);
      }
      tiles.tiles.push(child !== sample && mayLeave(child));
      elements[elements.length - 1].push(child);
    }
    return { lines, elements };
  }

  function update() {
    if (grid.classList.contains('launcher-filtering')) {
      clear();
      return;
    }
    const measured = metrics();
    if (measured === null) {
      clear();
      return;
    }
    const { lines, elements } = readLines();
    const plans = planRuns(lines, measured);
    plans.forEach((runs, line) => {
      const tiles = elements[line];
      let next = 0;
      const showUpTo = (end) => {
        for (; next < end; next += 1) if (isCollapsed(tiles[next])) place(tiles[next], null);
      };
      for (const run of runs) {
        showUpTo(run.from);
        place(tiles[run.from], RUN_HEAD, `${run.height}px`);
        for (next = run.from + 1; next < run.to; next += 1) place(tiles[next], GONE);
      }
      showUpTo(tiles.length);
    });
  }

  return { update, clear };
}
