// The launcher's calculator in the real program: a sum typed into the launcher is answered first
// (by libqalculate, on the native side), and Enter puts the answer on the display's clipboard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';
import { KEY, pageOf } from './tile-page.mjs';

// The clipboard's text as another program on the display reads it.
function clipboardText() {
  return execFileSync(
    '/usr/bin/python3',
    [
      '-c',
      `import gi
gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, Gtk
text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
print(text if text is not None else '<none>', end='')`,
    ],
    { encoding: 'utf8', timeout: 10000 },
  );
}

describe('the launcher calculator', () => {
  let app;
  let page;

  before(async () => {
    app = await startApp({
      setup(sandbox) {
        sandbox.writeDashboard({
          items: [{ id: 'tile-a', title: 'Posta', target: 'https://mail.example.invalid/', kind: 'url' }],
          background: null,
        });
      },
    });
    page = pageOf(app);
  });

  after(async () => {
    await stopApp(app);
  });

  test('a sum is answered first and Enter copies the answer, saying so', async () => {
    await page.keys([...'2+3*4']);
    await app.waitFor(
      "const answer = document.querySelector('#launcher-answer'); return !answer.hidden && answer.textContent === '= 14';",
      { timeout: 10000, message: 'the answer to 2+3*4' },
    );
    await page.keys([KEY.enter]);
    await app.waitFor("return document.querySelector('.toast')?.textContent === 'Copiato: 14';", {
      message: 'the notice of the copy',
    });
    assert.equal(clipboardText(), '14');
  });

  test('a conversion in Italian is answered; a name is not', async () => {
    await page.keys([...'10 km in miglia']);
    await app.waitFor("return document.querySelector('#launcher-answer').textContent === '= 6,2137119 mi';", {
      timeout: 10000,
      message: 'the answer to 10 km in miglia',
    });
    await page.keys([KEY.escape, ...'posta']);
    await app.waitFor(
      "return document.querySelector('#launcher').value === 'posta' && document.querySelector('#launcher-answer').hidden;",
      { message: 'no answer for a name' },
    );
  });
});
