// A web tile added with the default glyph takes its site's own icon: the page a loopback server
// serves declares it, the program fetches it and the tile shows and stores it.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';
import { pageOf } from './tile-page.mjs';

// A 32 × 32 red square.
const PNG_BASE64 =
  'iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAYAAABzenr0AAAAK0lEQVR4nO3OIQEAAAwEoetfeovxBoGnq1tKQEBAQEBAQEBAQEBAQEBgHXhUDfhqRFDd3gAAAABJRU5ErkJggg==';

describe('a web tile added with the default glyph', () => {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    if (request.url === '/') {
      response.writeHead(200, { 'content-type': 'text/html' });
      response.end('<!doctype html><html><head><link rel="icon" type="image/png" href="/logo.png"></head></html>');
    } else if (request.url === '/logo.png') {
      response.writeHead(200, { 'content-type': 'image/png' });
      response.end(Buffer.from(PNG_BASE64, 'base64'));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  let app;
  let page;
  let address;
  before(async () => {
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    address = `http://127.0.0.1:${server.address().port}/`;
    app = await startApp({ setup: (sandbox) => sandbox.writeDashboard({ items: [], background: null }) });
    page = pageOf(app);
  });
  after(async () => {
    await stopApp(app);
    await new Promise((resolve) => server.close(resolve));
  });

  test('takes the icon its site declares, shown and saved', async () => {
    await page.openEditorForNew();
    await page.click('.kind-switch [data-kind="url"]');
    await page.type('#item-title', 'Casa');
    await page.type('#item-target', address);
    await page.save('Pulsante aggiunto');
    const expected = `data:image/png;base64,${PNG_BASE64}`;
    await app.waitFor(
      `return document.querySelector('.tile img')?.getAttribute('src') === ${JSON.stringify(expected)};`,
      { timeout: 10000, message: "the site's icon on the tile" },
    );
    await app.waitUntil(() => page.stored()[0]?.icon === expected, { message: 'the icon saved' });
    assert.equal(page.stored()[0].target, address);
    // The page and its icon, once each (the service checks ask with HEAD).
    assert.deepEqual(
      requests.filter((request) => request.startsWith('GET ')),
      ['GET /', 'GET /logo.png'],
    );
  });
});
