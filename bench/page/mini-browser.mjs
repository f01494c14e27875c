// The benchmark pages of this folder (index.html, processes.html), built with Vite and opened in
// WebKitGTK's MiniBrowser under WebKitWebDriver: the page's own code in the real engine, without
// the program around it.
import { execFileSync, spawn } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { build } from 'vite';

import { Session, buildDir } from '../../tests/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
};

function serve(directory) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(directory, path === '/' ? 'index.html' : path);
    if (!file.startsWith(directory) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(response);
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// Opens `page` (a file name of this folder) and waits for its `window.benchReady`; returns the
// WebDriver session and `close`, which ends the browser and the server.
export async function openBenchPage(page) {
  const outDir = join(buildDir, 'bench-page');
  await build({
    configFile: false,
    root: here,
    base: '/',
    publicDir: false,
    logLevel: 'error',
    build: {
      outDir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      reportCompressedSize: false,
      rollupOptions: { input: { index: join(here, 'index.html'), processes: join(here, 'processes.html') } },
    },
  });
  // Without the page the wait below could only time out: say what is missing instead.
  if (!existsSync(join(outDir, page))) throw new Error(`the benchmark page ${page} was not built into ${outDir}`);
  const server = await serve(outDir);
  const libdir = execFileSync('pkg-config', ['--variable=libdir', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim();
  const browser = join(libdir, 'webkit2gtk-4.1', 'MiniBrowser');
  const driverPort = 20000 + Math.floor(Math.random() * 20000);
  const driver = spawn('WebKitWebDriver', [`--port=${driverPort}`], { stdio: 'ignore' });
  const base = `http://127.0.0.1:${driverPort}`;
  let session = null;
  try {
    for (let attempt = 0; !session; attempt += 1) {
      try {
        const response = await fetch(`${base}/session`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({
            capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: browser, args: ['--automation'] } } },
          }),
        });
        const created = await response.json();
        if (!response.ok) throw new Error(created.value?.message);
        session = new Session(base, created.value.sessionId, driver, null);
      } catch (error) {
        if (attempt > 100) throw error;
        await sleep(100);
      }
    }
    await session.command('POST', '/url', { url: `http://127.0.0.1:${server.address().port}/${page}` });
    await session.waitFor('return window.benchReady === true;', { timeout: 60000 });
    await session.command('POST', '/timeouts', { script: 600000 });
  } catch (error) {
    if (session) await session.close();
    else driver.kill('SIGKILL');
    server.close();
    throw error;
  }
  return {
    session,
    close: async () => {
      await session.close();
      server.close();
    },
  };
}
