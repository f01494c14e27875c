// Helpers over one WebDriver session on the tile page: real pointer and key input, the editor,
// the notice and the stored file. Shared by the end-to-end suites of the tiles.
import assert from 'node:assert/strict';

export const KEY = {
  backspace: '\uE003',
  tab: '\uE004',
  enter: '\uE007',
  shift: '\uE008',
  control: '\uE009',
  escape: '\uE00C',
  left: '\uE012',
  up: '\uE013',
  right: '\uE014',
  down: '\uE015',
  delete: '\uE017',
  f10: '\uE03A',
};

export function pageOf(app) {
  const page = {
    async box(selector) {
      const box = await app.execute(
        `const el = document.querySelector(arguments[0]);
         if (!el) return null;
         // Actions aim at viewport coordinates: bring the element into view first (the editor scrolls).
         el.scrollIntoView({ block: 'nearest' });
         const r = el.getBoundingClientRect();
         return { left: r.left, top: r.top, width: r.width, height: r.height, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
        selector,
      );
      assert.ok(box, `no element for ${selector}`);
      return box;
    },
    // Mouse actions in viewport coordinates.
    mouse(steps) {
      return app.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }]);
    },
    keys(values) {
      const actions = [];
      for (const value of values) actions.push({ type: 'keyDown', value }, { type: 'keyUp', value });
      return app.actions([{ type: 'key', id: 'keyboard', actions }]);
    },
    // One key pressed while `modifier` (KEY.control, KEY.shift) is held.
    chord(modifier, value) {
      return app.actions([
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            { type: 'keyDown', value: modifier },
            { type: 'keyDown', value },
            { type: 'keyUp', value },
            { type: 'keyUp', value: modifier },
          ],
        },
      ]);
    },
    async clickAt(x, y, button = 0) {
      await page.mouse([
        { type: 'pointerMove', origin: 'viewport', x, y, duration: 0 },
        { type: 'pointerDown', button },
        { type: 'pointerUp', button },
      ]);
    },
    async click(selector) {
      const { x, y } = await page.box(selector);
      await page.clickAt(x, y);
    },
    // A right-button press. WebKitGTK's automation turns the release of a secondary button into a
    // primary-button release followed by a click, which a real desktop never sends; so the button is
    // left down (each such test has a session of its own) and the menu is used as it stands.
    async rightPress(selector) {
      const { x, y } = await page.box(selector);
      await page.mouse([
        { type: 'pointerMove', origin: 'viewport', x, y, duration: 0 },
        { type: 'pointerDown', button: 2 },
      ]);
      await app.waitFor(`return !document.getElementById('context').hidden;`, { message: 'the context menu' });
    },
    async type(selector, text, { clear = true } = {}) {
      const element = await app.find(selector);
      if (clear) await app.command('POST', `/element/${element}/clear`, {});
      await app.sendKeys(element, text);
    },
    // Forgets the notice on screen, so that the next wait sees only a new one.
    forgetNotice() {
      return app.execute(`const toast = document.querySelector('.toast');
        if (toast) { toast.textContent = ''; toast.classList.remove('visible'); }`);
    },
    notice(text) {
      return app.waitFor(
        `return document.querySelector('.toast.visible .toast-text')?.textContent === ${JSON.stringify(text)};`,
        { message: `the notice "${text}"` },
      );
    },
    async currentNotice() {
      return app.execute(`return document.querySelector('.toast.visible .toast-text')?.textContent ?? null;`);
    },
    stored() {
      return JSON.parse(app.sandbox.readDashboard()).items;
    },
    async openEditorForNew() {
      await page.click('#add-tile');
      await app.waitFor(`return !document.getElementById('modal-backdrop').hidden;`);
    },
    async save(expectedNotice) {
      await page.forgetNotice();
      await page.click('#save-item');
      await page.notice(expectedNotice);
    },
    opened() {
      return app.sandbox.opened();
    },
  };
  return page;
}
