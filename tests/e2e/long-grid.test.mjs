// A long grid in the real web view: tiles far from the view are drawn as empty boxes of their size,
// rows well away from it leave the page without moving anything, and the keyboard, Enter and the
// launcher still reach every tile whole.
import assert from 'node:assert/strict';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';
import { KEY, pageOf } from './tile-page.mjs';

const COUNT = 400;
const HOME = '\uE011';
const END = '\uE010';
const id = (n) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
const LAST = id(COUNT - 1);
const FAR_ONE = id(300);
const MIDDLE = id(250);

const FOCUSED = `return document.activeElement?.dataset?.id ?? null;`;
// What a tile shows: empty or whole, its name drawn or not, and whether it lies inside the window.
const SHOWN = `const tile = document.querySelector('.grid .tile[data-id="' + arguments[0] + '"]');
  const box = tile.getBoundingClientRect();
  const title = tile.querySelector('.tile-title');
  return {
    far: tile.classList.contains('far'),
    titleShown: title !== null && title.getBoundingClientRect().width > 0,
    inView: box.top >= 0 && box.bottom <= innerHeight,
    height: Math.round(box.height),
  };`;

// Every tile and run where the rows of its section put it: the row's index in the section times
// the row pitch below the section's start; and how many tiles are held out of the page.
const PLACEMENT = `const grid = document.querySelector('.grid');
    const addTile = document.getElementById('add-tile');
    const columns = Number.parseInt(getComputedStyle(addTile).getPropertyValue('--columns'), 10);
    const gap = Number.parseFloat(getComputedStyle(grid).rowGap);
    const pitch = addTile.offsetHeight + gap;
    let start = grid.firstElementChild.offsetTop;
    let index = 0;
    const misplaced = [];
    for (const child of grid.children) {
      if (child.classList.contains('grid-section')) {
        start = child.offsetTop + child.offsetHeight + gap;
        index = 0;
        continue;
      }
      if (child.classList.contains('folded-away')) continue;
      const expected = start + Math.floor(index / columns) * pitch;
      if (child.offsetTop !== expected) misplaced.push([child.dataset.id ?? child.className, child.offsetTop, expected]);
      if (child.classList.contains('tile-run')) {
        const held = child.firstElementChild.childElementCount;
        if (index % columns !== 0 || held % columns !== 0 && child.nextElementSibling !== addTile && !child.nextElementSibling.classList.contains('grid-section'))
          misplaced.push(['run of ' + held, index]);
        if (child.offsetHeight !== Math.ceil(held / columns) * pitch - gap) misplaced.push(['run height', child.offsetHeight]);
        index += held;
      } else index += 1;
    }
    return { height: document.scrollingElement.scrollHeight, misplaced,
             held: grid.querySelectorAll('.tile-run .tile').length,
             end: scrollY + innerHeight >= document.scrollingElement.scrollHeight - 1 };`;

describe('a long grid', () => {
  let app;
  let page;
  let recorder;
  let items;

  before(async () => {
    app = await startApp({
      env: { MESA_SHADER_CACHE_DISABLE: 'true' },
      setup(sandbox) {
        recorder = sandbox.addProgram('record-last');
        items = Array.from({ length: COUNT }, (_, n) => ({
          id: id(n),
          title: n === 300 ? 'Lontano' : `Accesso ${n + 1}`,
          target: n === COUNT - 1 ? recorder : '/usr/bin/true',
          kind: 'app',
          icon: 'star',
        }));
        // Sections whose rows are cut short, one of them folded, far down the grid.
        items.splice(320, 0, { id: 'section-c', kind: 'section', title: 'Casa' });
        items.splice(180, 0, { id: 'section-d', kind: 'section', title: 'Altro' });
        items.splice(160, 0, { id: 'section-b', kind: 'section', title: 'Lavoro', folded: true });
        items.splice(131, 0, { id: 'section-a', kind: 'section', title: 'Media' });
        sandbox.writeDashboard({ items, background: null });
      },
    });
    page = pageOf(app);
    await app.setWindowRect({ width: 1400, height: 900 });
    await app.waitFor(`return document.querySelectorAll('.grid .tile[data-id]').length === ${COUNT};`, {
      timeout: 30000,
    });
  });

  after(async () => {
    await stopApp(app);
  });

  test('tiles far below are empty boxes of the same size, while those in view are whole', async () => {
    await app.waitFor(`return document.querySelector('.grid .tile[data-id="${LAST}"]').classList.contains('far');`);
    const first = await app.execute(SHOWN, id(0));
    const last = await app.execute(SHOWN, LAST);
    assert.deepEqual(first, { far: false, titleShown: true, inView: true, height: first.height });
    // Far below, it is an empty box of the same size, or held out of the page with its row.
    assert.deepEqual(last, { far: true, titleShown: false, inView: false, height: last.height });
    assert.ok(last.height === first.height || last.height === 0, `height ${last.height}`);
  });

  test('a change to a tile whose contents were never made shows once it is scrolled to', async () => {
    const empty = `return document.querySelector('.grid .tile[data-id="${MIDDLE}"]').childElementCount === 0;`;
    assert.equal(await app.execute(empty), true);
    // Another program renames it, and the first tile, in the file.
    const changed = items.map((item) =>
      item.id === id(0) || item.id === MIDDLE
        ? { ...item, title: item.id === id(0) ? 'Primo' : 'Rinominato', kind: 'url', target: 'https://x.invalid' }
        : item,
    );
    const file = app.sandbox.dashboardFile;
    writeFileSync(`${file}.other`, JSON.stringify({ items: changed, background: null }));
    renameSync(`${file}.other`, file);
    await app.waitFor(
      `return document.querySelector('.grid .tile[data-id="${id(0)}"] .tile-title')?.textContent === 'Primo';`,
      { message: 'the change on disk to be shown' },
    );
    assert.equal(await app.execute(empty), true);

    // Scrolled down half a screen at a time, as a reader would, until it is in view.
    await app.waitFor(
      `const tile = document.querySelector('.grid .tile[data-id="${MIDDLE}"]');
       const box = tile.getBoundingClientRect();
       if (box.height === 0 || box.top > innerHeight) {
         window.scrollBy(0, innerHeight / 2);
         return false;
       }
       return !tile.classList.contains('far') && tile.querySelector('.tile-title').textContent === 'Rinominato';`,
      { message: 'the renamed tile shown whole', interval: 100, timeout: 20000 },
    );
    const shown = await app.execute(
      `const tile = document.querySelector('.grid .tile[data-id="${MIDDLE}"]');
       return [tile.querySelector('.tile-type').textContent, tile.querySelector('.tile-title').getBoundingClientRect().width > 0];`,
    );
    assert.deepEqual(shown, ['LINK WEB', true]);
    await app.execute('window.scrollTo(0, 0);');
  });

  test('rows well away from the view leave the page; the page keeps its length and every tile its place', async () => {
    await app.execute('window.scrollTo(0, 0);');
    const placement = PLACEMENT;
    const top = await app.execute(placement);
    assert.deepEqual(top.misplaced, []);
    assert.ok(top.held > 100, `${top.held} tiles held out of the page at the top`);
    // A section far below folds and unfolds while its tiles are held: they take no row while folded.
    for (const folded of [true, false]) {
      await app.execute(`document.querySelector('.grid-section[data-id="section-c"]').click();`);
      await app.waitFor(
        `return document.querySelectorAll('.grid .tile.folded-away').length === ${folded ? 100 : 20};`,
        { message: folded ? 'the section folded' : 'the section unfolded' },
      );
      const here = await app.execute(placement);
      assert.deepEqual(here.misplaced, [], folded ? 'folded' : 'unfolded');
      assert.equal(
        await app.execute(`return document.querySelectorAll('.tile-run .folded-away').length;`),
        0,
        'no folded tile held',
      );
    }
    for (let step = 0; step < 200; step += 1) {
      await app.execute('window.scrollBy(0, innerHeight * 0.8);');
      await app.waitFor('return new Promise((done) => requestAnimationFrame(() => done(true)));');
      const here = await app.execute(placement);
      assert.deepEqual(here.misplaced, [], `scrolled ${step + 1} times`);
      assert.equal(here.height, top.height, `the page's length after ${step + 1} scrolls`);
      if (here.end) {
        assert.ok(here.held > 100, `${here.held} tiles held out of the page at the bottom`);
        break;
      }
    }
    await app.execute('window.scrollTo(0, 0);');
  });

  test('a density switch draws the tiles it brings into view whole, with no held row in view', async () => {
    await app.execute('window.scrollTo(0, 0);');
    await app.waitFor('return new Promise((done) => requestAnimationFrame(() => done(true)));');
    const frame = `const grid = document.querySelector('.grid');
      const shown = (element) => {
        const box = element.getBoundingClientRect();
        return box.height > 0 && box.bottom > 0 && box.top < innerHeight;
      };
      const tiles = [...grid.querySelectorAll(':scope > .tile[data-id]')].filter(shown);
      return {
        shown: tiles.length,
        empty: tiles.filter((tile) => tile.classList.contains('far') || tile.childElementCount === 0).map((tile) => tile.dataset.id),
        runs: [...grid.querySelectorAll(':scope > .tile-run')].filter(shown).length,
      };`;
    // Read in the animation callback of the frame that draws the switch, before it is painted.
    const inFrame = async (density) => {
      const result = await app.executePromise(`document.body.dataset.density = '${density}';
      await new Promise((done) => requestAnimationFrame(done));
      ${frame}`);
      assert.equal(result.ok, true, JSON.stringify(result.value));
      return result.value;
    };
    const compact = await inFrame('compact');
    const back = await inFrame('comfortable');
    assert.deepEqual(compact.empty, []);
    assert.equal(compact.runs, 0);
    assert.ok(compact.shown > back.shown * 2, `${compact.shown} compact tiles in view, ${back.shown} comfortable`);
    assert.deepEqual(back.empty, []);
    assert.equal(back.runs, 0);
  });

  test('Tab reaches the tile after the last one in the page', async () => {
    await app.execute('window.scrollTo(0, 0);');
    await app.waitFor('return new Promise((done) => requestAnimationFrame(() => done(true)));');
    const next = await app.execute(`const run = [...document.querySelectorAll('.grid > .tile-run')].find((element) =>
        element.previousElementSibling?.classList.contains('tile'));
      const before = run.previousElementSibling;
      before.focus({ preventScroll: true });
      return run.querySelector('.tile').dataset.id;`);
    await page.keys([KEY.tab]);
    assert.equal(await app.execute(FOCUSED), next);
    assert.ok((await app.execute(SHOWN, next)).height > 0);
    await app.execute('document.activeElement.blur(); window.scrollTo(0, 0);');
  });

  test('Down from a focused tile the view has scrolled away from reaches the tile below it', async () => {
    await app.execute('window.scrollTo(0, 0);');
    const below = await app.execute(`const tiles = [...document.querySelectorAll('.grid > .tile[data-id]')];
      const first = tiles[0];
      first.focus();
      const next = tiles.find((tile) => tile.offsetTop > first.offsetTop && tile.offsetLeft === first.offsetLeft);
      return next.dataset.id;`);
    // Far down, until the rows under the focused tile are held.
    await app.execute('window.scrollTo(0, innerHeight * 6);');
    await app.waitFor(
      `if (document.querySelector('.grid .tile[data-id="${below}"]').parentElement.classList.contains('tile-run-tiles'))
         return true;
       window.scrollBy(0, innerHeight / 2);
       return false;`,
      { message: 'the row under the focused tile held', interval: 100 },
    );
    await page.keys([KEY.down]);
    assert.equal(await app.execute(FOCUSED), below);
    await app.execute('document.activeElement.blur(); window.scrollTo(0, 0);');
  });

  test('End and Left reach the last tile, shown whole in view; Enter opens it; Home goes back', async () => {
    await app.execute(`document.querySelector('.grid .tile[data-id="${id(0)}"]').focus();`);
    // End is the add tile, after the last one.
    await page.keys([END, KEY.left]);
    assert.equal(await app.execute(FOCUSED), LAST);
    const last = await app.execute(SHOWN, LAST);
    assert.deepEqual(last, { far: false, titleShown: true, inView: true, height: last.height });

    await page.keys([KEY.enter]);
    const started = await app.waitUntil(() => page.opened().find((call) => call.handler === 'record-last'), {
      message: 'the last tile to be opened',
    });
    assert.ok(started);

    await page.keys([HOME]);
    assert.equal(await app.execute(FOCUSED), id(0));
    assert.equal((await app.execute(SHOWN, id(0))).inView, true);
    // Once the view has left it, the last tile is an empty box again.
    await app.waitFor(`return document.querySelector('.grid .tile[data-id="${LAST}"]').classList.contains('far');`);
  });

  test('the launcher shows a far tile whole', async () => {
    await app.execute(`document.activeElement?.blur(); window.scrollTo(0, 0);`);
    assert.equal((await app.execute(SHOWN, FAR_ONE)).far, true);
    await page.keys([...'Lontano']);
    await app.waitFor(
      `const tile = document.querySelector('.grid .tile[data-id="${FAR_ONE}"]');
       return tile.classList.contains('launcher-match') && tile.querySelector('.tile-title').getBoundingClientRect().width > 0;`,
      { message: 'the far tile shown by the launcher' },
    );
    assert.equal((await app.execute(SHOWN, FAR_ONE)).inView, true);
    await page.keys([KEY.escape]);
  });
  test('many tiles moved at once while rows are held: every tile in list order and in its place', async () => {
    await app.execute('document.activeElement?.blur(); window.scrollTo(0, 0);');
    // The items in the page's order, held ones included, and in the file's.
    const ORDER = `return [...document.querySelectorAll('.grid > [data-id], .grid > .tile-run > .tile-run-tiles > [data-id]')]
      .map((element) => element.dataset.id);`;
    const inFile = () => JSON.parse(readFileSync(app.sandbox.dashboardFile, 'utf8')).items.map((item) => item.id);
    const shownWell = async (expected, what) => {
      await app.waitFor(
        `return JSON.stringify((() => { ${ORDER} })()) === ${JSON.stringify(JSON.stringify(expected))};`,
        {
          message: `the page in the order ${what}`,
        },
      );
      await app.waitFor('return new Promise((done) => requestAnimationFrame(() => done(true)));');
      const here = await app.execute(PLACEMENT);
      assert.deepEqual(here.misplaced, [], what);
      assert.ok(here.held > 0, `${what}: rows held out of the page`);
      assert.equal(await app.execute(`return document.querySelector('.tile-run .grid-section') === null;`), true);
    };
    const before = inFile();
    const chosen = before.filter((id) => !id.startsWith('section-')).slice(0, 20);
    await app.execute(
      `for (const id of arguments[0]) document.querySelector('.grid .tile[data-id="' + id + '"]')
         .dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
       const first = document.querySelector('.grid .tile[data-id="' + arguments[0][0] + '"]');
       first.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 200, clientY: 200 }));
       document.querySelector('#context [data-action="move"]').click();
       document.querySelector('#context [data-action="move-to"][data-section="section-c"]').click();`,
      chosen,
    );
    // The last section: the chosen tiles go to the end of the list.
    const moved = [...before.filter((id) => !chosen.includes(id)), ...chosen];
    await shownWell(moved, 'after the move');
    await app.waitUntil(() => JSON.stringify(inFile()) === JSON.stringify(moved), { message: 'the move saved' });
    await page.keys([KEY.escape]);
    await page.chord(KEY.control, 'z');
    await shownWell(before, 'after the undo');

    // Another program puts the last section first: headings move among held rows.
    const byId = new Map(items.map((item) => [item.id, item]));
    const casa = before.indexOf('section-c');
    const reordered = [...before.slice(casa), ...before.slice(0, casa)];
    const file = app.sandbox.dashboardFile;
    const write = (ids) => {
      writeFileSync(`${file}.other`, JSON.stringify({ items: ids.map((id) => byId.get(id)), background: null }));
      renameSync(`${file}.other`, file);
    };
    write(reordered);
    await shownWell(reordered, 'after the sections changed places');
    write(before);
    await shownWell(before, 'after they changed back');
  });

  // The engine's observe and unobserve each walk every target it follows: a tile handed to the
  // observer and taken back at once for each of 100,000 imported tiles took longer than the import.
  test('a dashboard replaced from outside hands the observer only the tiles that stay in the page', async () => {
    await app.execute(`document.activeElement?.blur(); window.scrollTo(0, 0);
      const watched = new Set();
      const calls = { observe: 0 };
      const { observe, unobserve } = IntersectionObserver.prototype;
      IntersectionObserver.prototype.observe = function (target) {
        if (target.classList?.contains('tile')) { calls.observe += 1; watched.add(target); }
        return observe.call(this, target);
      };
      IntersectionObserver.prototype.unobserve = function (target) {
        watched.delete(target);
        return unobserve.call(this, target);
      };
      window.__watching = { watched, calls };`);
    const replaced = Array.from({ length: COUNT }, (_, n) => ({
      id: `10000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`,
      title: `Nuovo ${n + 1}`,
      target: '/usr/bin/true',
      kind: 'app',
      icon: 'star',
    }));
    const file = app.sandbox.dashboardFile;
    writeFileSync(`${file}.other`, JSON.stringify({ items: replaced, background: null }));
    renameSync(`${file}.other`, file);
    await app.waitFor(
      `return document.querySelectorAll('.grid .tile[data-id^="10000000-"]').length === ${COUNT} &&
         document.querySelectorAll('.grid .tile[data-id^="00000000-"]').length === 0;`,
      { message: 'the replaced dashboard drawn', timeout: 30000 },
    );
    // Every tile standing in the page is watched and no held or removed one, checked again after a
    // scroll has brought held rows back and sent others away.
    const watching = `return new Promise((done) => requestAnimationFrame(() => {
        const { watched, calls } = window.__watching;
        const inPage = [...document.querySelectorAll('.grid > .tile[data-id]')];
        const stray = [...watched].filter((tile) => !tile.isConnected || tile.parentElement !== document.querySelector('.grid'));
        done({ inPage: inPage.length, unwatched: inPage.filter((tile) => !watched.has(tile)).length,
               stray: stray.length, observed: calls.observe });
      }));`;
    const first = await app.execute(watching);
    assert.deepEqual({ unwatched: first.unwatched, stray: first.stray }, { unwatched: 0, stray: 0 });
    assert.ok(first.inPage < COUNT, `${first.inPage} tiles in the page: none held`);
    assert.ok(
      first.observed <= first.inPage,
      `${first.observed} tiles handed to the observer, ${first.inPage} in the page`,
    );
    await app.execute('window.scrollTo(0, document.scrollingElement.scrollHeight);');
    await app.waitFor('return new Promise((done) => requestAnimationFrame(() => done(true)));');
    const scrolled = await app.execute(watching);
    assert.deepEqual({ unwatched: scrolled.unwatched, stray: scrolled.stray }, { unwatched: 0, stray: 0 });
    await app.execute('window.scrollTo(0, 0);');
  });
});
