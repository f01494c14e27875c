// The window, the embedded page, the page bridge and the shell's permissions, in the real web view.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';

describe('shell', () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await stopApp(app);
  });

  test('the page loads from the embedded table with its script and stylesheet', async () => {
    assert.equal(await app.url(), 'quenzar://app/index.html');
    const page = await app.execute(`return {
      title: document.title,
      lang: document.documentElement.lang,
      scripts: [...document.querySelectorAll('script[type=module]')].map((s) => s.getAttribute('src')),
      sheets: document.styleSheets.length,
      rendered: document.getElementById('app').children.length > 0,
    };`);
    assert.equal(page.title, 'Quenzar');
    assert.equal(page.lang, 'it');
    assert.match(page.scripts[0], /^\/assets\/index-[\w-]+\.js$/);
    assert.ok(page.sheets >= 1, 'the stylesheet applies');
    assert.ok(page.rendered, 'the script ran and rendered into #app');
  });

  test('same-origin fetch serves files with their content types and the page policy', async () => {
    const result = await app.executePromise(`
      const script = document.querySelector('script[type=module]').getAttribute('src');
      const answers = {};
      for (const path of ['/', script, '/no/such/file']) {
        const response = await fetch(path);
        answers[path === script ? 'script' : path] = {
          status: response.status,
          type: response.headers.get('content-type'),
          policy: response.headers.get('content-security-policy'),
          start: (await response.text()).slice(0, 15),
        };
      }
      return answers;`);
    assert.ok(result.ok, JSON.stringify(result.value));
    const answers = result.value;
    assert.equal(answers['/'].type, 'text/html');
    assert.match(answers['/'].start, /^<!doctype html>/i);
    assert.match(answers['/'].policy, /script-src 'self'/);
    assert.equal(answers.script.type, 'text/javascript');
    assert.equal(answers['/no/such/file'].status, 200, 'a missing file is answered with the page document');
    assert.match(answers['/no/such/file'].start, /^<!doctype html>/i);
  });

  test('the bridge rejects with the message string itself', async () => {
    const unknown = await app.invoke('no_such_command', {});
    assert.deepEqual(unknown, { ok: false, value: 'Command no_such_command not found' });
    const caseDiffers = await app.invoke('LOAD_DASHBOARD', {});
    assert.deepEqual(caseDiffers, { ok: false, value: 'Command LOAD_DASHBOARD not found' });
  });

  test('a bridge message of the wrong shape gets a clear rejection', async () => {
    const notObject = await app.invoke('load_dashboard', [1, 2]);
    assert.equal(notObject.ok, false);
    assert.match(notObject.value, /argomenti/);
    const raw = await app.executePromise(`return window.webkit.messageHandlers.quenzar.postMessage('{"args":{}}');`);
    assert.equal(raw.ok, true);
    assert.match(raw.value, /^e"Richiesta non valida/);
  });

  test('shell commands outside the grant are refused with the ACL text', async () => {
    for (const command of ['plugin:window|set_title', 'plugin:fs|read_file', 'plugin:shell|execute']) {
      assert.deepEqual(await app.invoke(command, {}), { ok: false, value: `Command ${command} not allowed by ACL` });
    }
    // Granted but not provided by this program: unknown, not refused.
    assert.deepEqual(await app.invoke('plugin:app|bundle_type', {}), {
      ok: false,
      value: 'Command plugin:app|bundle_type not found',
    });
  });

  test('the opener refuses URLs outside its scope and opens web and mail addresses', async () => {
    for (const url of ['ftp://example.test/file', 'file:///etc/passwd', 'example.test', 'javascript:alert(1)']) {
      assert.deepEqual(await app.invoke('plugin:opener|open_url', { url }), {
        ok: false,
        value: `Not allowed to open url ${url}`,
      });
    }
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'https://example.test/a b?c=1' }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'mailto:info@example.test' }), {
      ok: true,
      value: null,
    });
    const opened = await app.waitUntil(() => (app.sandbox.opened().length >= 2 ? app.sandbox.opened() : null), {
      message: 'the recorded handlers',
    });
    assert.deepEqual(opened.map((o) => o.handler).sort(), ['browser', 'mail']);
    assert.ok(opened.find((o) => o.handler === 'browser').args[0].startsWith('https://example.test/a'));
  });

  test('a link to a web page opens through the opener and the view stays on its page', async () => {
    await app.execute(`
      const link = document.createElement('a');
      link.id = 'e2e-link';
      link.href = 'http://example.test/news';
      link.textContent = 'news';
      link.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999;padding:10px;background:#fff';
      document.body.appendChild(link);`);
    const before = app.sandbox.opened().length;
    await app.click(await app.find('#e2e-link'));
    const opened = await app.waitUntil(
      () =>
        app.sandbox
          .opened()
          .slice(before)
          .find((o) => o.args[0] === 'http://example.test/news'),
      { message: 'the link to reach the browser handler' },
    );
    assert.equal(opened.handler, 'browser');
    assert.equal(await app.url(), 'quenzar://app/index.html');
  });

  test('the file dialog answers from the scripted answers', async () => {
    app.sandbox.setDialogAnswers(['/tmp/picture.png', '']);
    const chosen = await app.invoke('plugin:dialog|open', {
      options: { multiple: false, filters: [{ name: 'Immagini', extensions: ['png'] }] },
    });
    assert.deepEqual(chosen, { ok: true, value: '/tmp/picture.png' });
    assert.deepEqual(await app.invoke('plugin:dialog|open', { options: { multiple: false } }), {
      ok: true,
      value: null,
    });
    const badOptions = await app.invoke('plugin:dialog|open', { options: { directory: 'yes' } });
    assert.equal(badOptions.ok, false);
  });

  test('the window opens at 1100 x 760', async () => {
    const size = await app.execute('return [window.innerWidth, window.innerHeight];');
    assert.deepEqual(size, [1100, 760]);
  });
});
