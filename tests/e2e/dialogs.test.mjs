// The page's dialogs are modal in the real web view: Tab and Shift+Tab walk the controls of the
// open dialog and never reach the page behind it, a click on the page behind reaches nothing, and
// Escape closes the dialog and gives the focus back.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';
import { KEY, pageOf } from './tile-page.mjs';

const TILE = '00000000-0000-4000-8000-000000000001';

// Each dialog: how it opens, and the element that is the open dialog.
const DIALOGS = [
  {
    name: 'the editor',
    dialog: '#modal-backdrop',
    open: (page) => page.openEditorForNew(),
  },
  { name: 'the settings', dialog: '#settings-backdrop', open: (page) => page.chord(KEY.control, ',') },
  { name: 'the information', dialog: '#info-backdrop', open: (page) => page.click('#developer-info') },
  {
    name: 'the versions',
    dialog: '#versions-dialog',
    open: async (page, app) => {
      await page.click('#menu-button');
      await app.waitFor(`return !document.getElementById('main-menu').hidden;`, { message: 'the menu' });
      await page.click('#main-menu [data-entry="versions"]');
    },
  },
];

describe('dialogs', () => {
  let app;
  let page;

  before(async () => {
    app = await startApp({
      setup(sandbox) {
        sandbox.writeDashboard({
          items: [{ id: TILE, title: 'Terminale', target: '/usr/bin/true', kind: 'app', icon: 'star' }],
          background: null,
        });
      },
    });
    page = pageOf(app);
    await app.waitFor(`return document.querySelector('.grid .tile[data-id="${TILE}"]') !== null;`);
  });

  after(async () => {
    await stopApp(app);
  });

  for (const { name, dialog, open } of DIALOGS) {
    test(`${name}: the focus stays inside, the page behind takes no click, Escape closes it`, async () => {
      await open(page, app);
      await app.waitFor(`const d = document.querySelector('${dialog}'); return d !== null && d.open && !d.hidden;`, {
        message: `${name} open`,
      });
      // Wait for the dialog's own first focus (the editor focuses its name a moment after opening).
      await app.waitFor(`return document.querySelector('${dialog}').contains(document.activeElement);`, {
        message: `the focus in ${name}`,
      });
      const focusables = await app.execute(
        `return document.querySelector('${dialog}').querySelectorAll('button, input, select, textarea, [tabindex="0"]').length;`,
      );
      const seen = new Set();
      for (const key of [KEY.tab, KEY.shift]) {
        for (let step = 0; step < focusables + 3; step += 1) {
          await (key === KEY.tab ? page.keys([KEY.tab]) : page.chord(KEY.shift, KEY.tab));
          const where = await app.execute(
            `const d = document.querySelector('${dialog}');
             const a = document.activeElement;
             return { inside: d.contains(a), what: a.id || a.className || a.tagName };`,
          );
          assert.ok(where.inside, `${name}: the focus left the dialog for ${where.what}`);
          seen.add(where.what);
        }
      }
      assert.ok(seen.size > 1, `${name}: Tab moved the focus (${[...seen].join(', ')})`);
      // A click where the tile is, behind the dialog, does not reach it.
      const reached = await app.execute(
        `const tile = document.querySelector('.grid .tile[data-id="${TILE}"]');
         const box = tile.getBoundingClientRect();
         const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
         return hit !== null && tile.contains(hit);`,
      );
      assert.equal(reached, false, `${name}: the tile behind the dialog is reachable`);
      await page.keys([KEY.escape]);
      await app.waitFor(`const d = document.querySelector('${dialog}'); return d === null || (!d.open && d.hidden);`, {
        message: `${name} closed by Escape`,
      });
      assert.equal(await app.execute(`return document.querySelector('dialog[open]') === null;`), true);
    });
  }
});
