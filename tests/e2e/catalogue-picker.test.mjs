// The editor's catalogue in the real window: the cell under the pointer must not look like the
// chosen one (the pointer often rests where the last choice was made when the editor opens again).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';
import { pageOf } from './tile-page.mjs';

const CHOSEN = {
  id: 'c',
  title: 'Conti',
  target: 'https://actual.invalid/',
  kind: 'url',
  icon: '/service-icons/Actual.svg',
};

describe('the catalogue picker', () => {
  let app;
  let page;
  before(async () => {
    app = await startApp({
      setup(sandbox) {
        sandbox.writeDashboard({ items: [CHOSEN], background: null });
      },
    });
    page = pageOf(app);
  });
  after(async () => {
    await stopApp(app);
  });

  const look = (selector) =>
    app.execute(
      `const s = getComputedStyle(document.querySelector(arguments[0]));
       return [s.backgroundColor, s.borderTopColor, s.color].join(' ');`,
      selector,
    );

  test('a hovered cell looks apart from the chosen one, and from the others', async () => {
    await page.openEditorForNew();
    await app.waitFor(`return document.querySelectorAll('#service-picker .service-choice').length > 3;`, {
      message: 'the catalogue',
    });
    const plain = await look('#service-picker .service-choice:nth-child(3)');
    const actual = '#service-picker .service-choice[data-service-icon="/service-icons/Actual.svg"]';
    await page.click(actual);
    await app.waitFor(`return document.querySelector(${JSON.stringify(actual)}).classList.contains('selected');`, {
      message: 'the chosen cell',
    });
    // Away from the picker, the chosen cell's look settles (its colours fade in).
    await page.mouse([{ type: 'pointerMove', origin: 'viewport', x: 5, y: 5, duration: 0 }]);
    let chosen = null;
    await app.waitUntil(
      async () => {
        const now = await look(actual);
        const settled = now === chosen;
        chosen = now;
        return settled;
      },
      { interval: 250, message: 'the chosen look' },
    );

    const other = '#service-picker .service-choice:nth-child(3)';
    const { x, y } = await page.box(other);
    await page.mouse([{ type: 'pointerMove', origin: 'viewport', x, y, duration: 0 }]);
    await app.waitFor(`return document.querySelector(${JSON.stringify(other)}).matches(':hover');`, {
      message: 'the hover',
    });
    let hovered = null;
    await app.waitUntil(
      async () => {
        const now = await look(other);
        const settled = now === hovered && now !== plain;
        hovered = now;
        return settled;
      },
      { interval: 250, message: 'the hovered look' },
    );
    assert.equal(
      await app.execute(`return document.querySelector(arguments[0]).classList.contains('selected');`, other),
      false,
    );
    assert.notEqual(hovered, chosen);
  });
});
