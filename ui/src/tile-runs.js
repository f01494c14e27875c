// Rows of far tiles well away from the view leave the page: each run of such rows is put in a hidden
// holder inside one box as tall as the rows, so the tiles in it are neither styled nor laid out. With
// a thousand tiles, restyling the boxes nobody sees is most of what a change of theme or density
// costs. The grid's rows have a fixed height in every density, so the runs are worked out from the
// tile count alone: the page keeps its length and every shown tile its place. The held tiles stay in
// the document, in list order (`allTiles`).

const RUN = 'tile-run';
const HOLDER = 'tile-run-tiles';

// Rows this far above or below the view (in screens) stay in the page. The tiles within a quarter of
// a screen are made whole as they come near (offscreen-tiles.js) and need a box for that; the runs are
// worked out again each time the view has moved by `REPLAN_SCREENS`, so at least half a screen above
// and below the view is always in the page.
const KEEP_SCREENS = 0.75;
const REPLAN_SCREENS = 0.25;

/** The selector of the held tiles (append a narrower one, such as `[data-id]`). */
export const HELD_TILES = `.grid > .${RUN} > .${HOLDER} > .tile`;

/** Whether a tile is held in a run, without a box of its own. */
export function isHeld(tile) {
  return tile.parentElement?.classList.contains(HOLDER) ?? false;
}

/** Every tile of `grid` in list order, held ones included (`selector` narrows the tiles). */
export function allTiles(grid, selector = '.tile') {
  return Array.from(grid.querySelectorAll(`:scope > ${selector}, :scope > .${RUN} > .${HOLDER} > ${selector}`));
}

// Calls `visit(line, from, to, rowTop)` for each row of tiles, [from, to) being tile indexes in the
// tiles line `line` (counted among the tiles lines) and `rowTop` its top; see `planRuns` for `lines`.
function walkRows(lines, { top, tileHeight, columns, gap }, visit) {
  let y = top;
  let first = true;
  const nextLine = (height) => {
    if (!first) y += gap;
    first = false;
    const lineTop = y;
    y += height;
    return lineTop;
  };
  let tilesLine = 0;
  for (const line of lines) {
    if (line.tiles === undefined) {
      nextLine(line.height);
      continue;
    }
    const count = line.tiles.length;
    for (let from = 0; from < count; from += columns)
      visit(tilesLine, from, Math.min(count, from + columns), nextLine(tileHeight));
    tilesLine += 1;
  }
  return tilesLine;
}

/**
 * Works out the runs of rows to hold. `lines` are the grid's flex lines in order: a heading
 * `{ height }` (its margin box) or a section's tiles `{ tiles }`, an array of booleans (whether that
 * tile may leave the page). `metrics`: `top` of the grid's content (page coordinates), `tileHeight`,
 * `columns`, `gap` between lines, and the band `[keepTop, keepBottom]` whose rows stay. Returns, for
 * each tiles line, its runs `{ from, to, height }`: tile indexes [from, to) standing in one box.
 */
export function planRuns(lines, metrics) {
  const { tileHeight, gap, keepTop, keepBottom } = metrics;
  const tileLines = lines.filter((line) => line.tiles !== undefined);
  const plans = tileLines.map(() => []);
  let run = null;
  let runLine = -1;
  walkRows(lines, metrics, (line, from, to, rowTop) => {
    const { tiles } = tileLines[line];
    let holdable = rowTop + tileHeight < keepTop || rowTop > keepBottom;
    for (let i = from; holdable && i < to; i += 1) holdable = tiles[i];
    if (!holdable) {
      run = null;
    } else if (run === null || runLine !== line) {
      run = { from, to, height: tileHeight };
      runLine = line;
      plans[line].push(run);
    } else {
      run.to = to;
      run.height += gap + tileHeight;
    }
  });
  return plans;
}

/**
 * The rows of tiles that reach into the band `[top, bottom]` (page coordinates), for the same lines
 * and metrics as `planRuns`: for each tiles line, the tile indexes [from, to) of those rows.
 */
export function rowsWithin(lines, metrics, top, bottom) {
  const within = lines.filter((line) => line.tiles !== undefined).map(() => null);
  walkRows(lines, metrics, (line, from, to, rowTop) => {
    if (rowTop + metrics.tileHeight < top || rowTop > bottom) return;
    within[line] = within[line] === null ? { from, to } : { from: within[line].from, to };
  });
  return within;
}

function px(text) {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : NaN;
}

// Puts `tiles` (one after another in the grid) in a new run that takes their place.
function holdRun(tiles, height) {
  const run = document.createElement('div');
  run.className = RUN;
  run.style.height = `${height}px`;
  const holder = document.createElement('div');
  holder.className = HOLDER;
  holder.hidden = true;
  run.append(holder);
  tiles[0].before(run);
  holder.append(...tiles);
}

/**
 * Keeps the runs of `grid` in step. `arrange()` after anything that changes the rows (a new density
 * or width, tiles added, removed, folded or made whole) and on scrolling; `release()` puts every
 * tile back in the grid, `releaseRunOf(tile)` the run that holds `tile`. `mayLeave(tile)` says whether a
 * tile may leave the page (far, not focused, not being dragged). The add tile, the last child,
 * never leaves. `left(tile)` and `back(tile)` hear a tile leave the page and return.
 */
export function followTileRuns(grid, mayLeave, { left = () => {}, back = () => {} } = {}) {
  const sample = grid.querySelector('#add-tile');
  // The layout's measures for each look and window size, read once with the runs in place (a small
  // layout): a change of the tiles, a scroll or a look seen before is planned without laying out the
  // page, so the only layout is that of the frame that shows the change.
  const measures = new Map();
  // Where the view was when the runs were last worked out, followed from the scroll events: reading
  // the scroll position lays out the page first.
  let viewTop = scrollY;
  let plannedAt = viewTop;

  // Puts the tiles of a run element back in the grid in its place.
  function unhold(run) {
    const tiles = Array.from(run.firstElementChild.children);
    run.replaceWith(...tiles);
    for (const tile of tiles) back(tile);
  }

  function release() {
    for (const run of grid.querySelectorAll(`:scope > .${RUN}`)) unhold(run);
  }

  // Puts the run that holds `tile`, if any, back in the grid.
  function releaseRunOf(tile) {
    if (isHeld(tile)) unhold(tile.parentElement.parentElement);
  }

  function measure() {
    if (sample === null) return null;
    const tileStyle = getComputedStyle(sample);
    const gridStyle = getComputedStyle(grid);
    const columns = Math.round(px(tileStyle.getPropertyValue('--columns')));
    const tileHeight = px(tileStyle.height);
    const gap = px(gridStyle.rowGap);
    if (!(columns >= 1 && tileHeight > 0 && gap >= 0)) return null;
    const heading = grid.querySelector(':scope > .grid-section');
    let headingHeight = null;
    if (heading !== null) {
      const style = getComputedStyle(heading);
      headingHeight = px(style.height) + px(style.marginTop) + px(style.marginBottom);
    }
    // The layout is fresh now: the scroll position costs nothing more to read.
    viewTop = scrollY;
    const box = grid.getBoundingClientRect();
    return {
      top: box.top + viewTop + px(gridStyle.paddingTop) + px(gridStyle.borderTopWidth),
      tileHeight,
      columns,
      gap,
      headingHeight,
    };
  }

  function lookKey() {
    const { density, panels } = document.body.dataset;
    return `${density}|${panels}|${innerWidth}x${innerHeight}`;
  }

  // The measures of the look shown, read when not known or when a heading's height is wanted.
  function measured(needHeading) {
    const key = lookKey();
    let known = measures.get(key);
    if (known === undefined || (needHeading && known.headingHeight === null)) {
      known = measure();
      if (known === null) return null;
      measures.set(key, known);
    }
    return known;
  }

  // The grid's lines as the planner reads them, held tiles in their places (headings `headingHeight`
  // high): for each tiles line, its tile elements and the runs that stand in it now,
  // `{ element, from, to }`.
  function readLines(headingHeight) {
    const lines = [];
    const elements = [];
    const standing = [];
    let tiles = null;
    const add = (tile) => {
      tiles.tiles.push(tile !== sample && mayLeave(tile));
      elements[elements.length - 1].push(tile);
    };
    for (const child of grid.children) {
      if (child.classList.contains('grid-section')) {
        lines.push({ height: headingHeight });
        tiles = null;
        continue;
      }
      if (child.classList.contains('folded-away')) continue;
      if (tiles === null) {
        tiles = { tiles: [] };
        lines.push(tiles);
        elements.push([]);
        standing.push([]);
      }
      if (child.classList.contains(RUN)) {
        const from = tiles.tiles.length;
        for (const tile of child.firstElementChild.children) add(tile);
        standing[standing.length - 1].push({ element: child, from, to: tiles.tiles.length });
      } else {
        add(child);
      }
    }
    return { lines, elements, standing };
  }

  // Changes a standing run into the wanted one it overlaps, moving only the tiles at its two ends.
  function reshape(run, wanted, tiles) {
    const { element } = run;
    const holder = element.firstElementChild;
    const out = [];
    if (run.from < wanted.from) {
      const leaving = tiles.slice(run.from, wanted.from);
      element.before(...leaving);
      out.push(...leaving);
    } else if (wanted.from < run.from) {
      const coming = tiles.slice(wanted.from, run.from);
      holder.prepend(...coming);
      for (const tile of coming) left(tile);
    }
    if (wanted.to < run.to) {
      const leaving = tiles.slice(wanted.to, run.to);
      element.after(...leaving);
      out.push(...leaving);
    } else if (run.to < wanted.to) {
      const coming = tiles.slice(run.to, wanted.to);
      holder.append(...coming);
      for (const tile of coming) left(tile);
    }
    for (const tile of out) back(tile);
    const height = `${wanted.height}px`;
    if (element.style.height !== height) element.style.height = height;
  }

  // Brings the runs standing in the grid to the planned ones: runs that overlap a planned one are
  // reshaped at their ends, the others released, and the planned runs left over made anew. A scroll
  // thus moves only the rows at the edges of the view's band.
  function hold(plans, { elements, standing }) {
    plans.forEach((runs, line) => {
      const tiles = elements[line];
      const matched = new Map();
      const used = new Set();
      for (const wanted of runs) {
        const run = standing[line].find(
          (candidate) => !used.has(candidate) && candidate.from < wanted.to && wanted.from < candidate.to,
        );
        if (run === undefined) continue;
        used.add(run);
        matched.set(wanted, run);
      }
      for (const run of standing[line]) if (!used.has(run)) unhold(run.element);
      for (const wanted of runs) {
        const run = matched.get(wanted);
        if (run !== undefined) {
          reshape(run, wanted, tiles);
        } else {
          const held = tiles.slice(wanted.from, wanted.to);
          holdRun(held, wanted.height);
          for (const tile of held) left(tile);
        }
      }
    });
  }

  /**
   * Works the runs out again around the view. With `reach` (in screens), returns the tiles whose
   * rows are within that far of the view, as the new layout will place them; null when the layout
   * could not be measured (no runs then).
   */
  function arrange({ reach = null } = {}) {
    if (grid.classList.contains('launcher-filtering')) {
      release();
      return null;
    }
    // The measures are read while the runs still stand in for their rows.
    const metrics = measured(grid.querySelector(':scope > .grid-section') !== null);
    if (metrics === null) {
      release();
      return null;
    }
    // Tiles folded since they were held take no row: their runs give them back to the grid first.
    for (const run of grid.querySelectorAll(`:scope > .${RUN}`)) {
      if (run.querySelector(`:scope > .${HOLDER} > .folded-away`) !== null) unhold(run);
    }
    const read = readLines(metrics.headingHeight);
    plannedAt = viewTop;
    const screen = innerHeight;
    const plans = planRuns(read.lines, {
      ...metrics,
      keepTop: plannedAt - KEEP_SCREENS * screen,
      keepBottom: plannedAt + (KEEP_SCREENS + 1) * screen,
    });
    hold(plans, read);
    if (reach === null) return [];
    const within = rowsWithin(read.lines, metrics, plannedAt - reach * screen, plannedAt + (1 + reach) * screen);
    return within.flatMap((range, line) => (range === null ? [] : read.elements[line].slice(range.from, range.to)));
  }

  // Scrolling works the runs out again once the view has moved far enough from where they were.
  function scrolled() {
    viewTop = scrollY;
    if (Math.abs(viewTop - plannedAt) >= REPLAN_SCREENS * innerHeight) arrange();
  }

  // A new window size measures anew (the old sizes' measures stay for a window resized back).
  function resized() {
    measures.delete(lookKey());
    viewTop = scrollY;
    arrange();
  }

  // Reads the measures of the look shown while the grid holds no tiles yet, with `heading` (an
  // element not yet in the page, or null) standing in the grid for a moment to be measured.
  function prepare(heading) {
    if (heading !== null) sample?.before(heading);
    measured(heading !== null);
    heading?.remove();
  }

  return { arrange, release, releaseRunOf, scrolled, resized, prepare };
}
