// End-to-end harness: drives the real quenzar-dashboard-automation in the real WebKitGTK through
// WebKitWebDriver (W3C WebDriver over HTTP on loopback). Each session gets its own temporary
// XDG_DATA_HOME / XDG_CONFIG_HOME, a recording fake `xdg-open` first on PATH, and GIO default
// handlers (web, mail, tel, documents) that record what they were asked to open.
// Run the tests under a display: `xvfb-run -a node --test tests/e2e/` (the Makefile does).

import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { killTree, processTree } from './process-tree.mjs';

export { killTree, processTree };

const here = dirname(fileURLToPath(import.meta.url));
export const projectRoot = resolve(here, '..', '..');
// Absolute: a relative QUENZAR_BUILD_DIR means the caller's directory, also to tools that resolve
// paths against their own root (vite resolves a relative outDir against the page's root).
export const buildDir = resolve(process.env.QUENZAR_BUILD_DIR ?? join(projectRoot, 'build'));
export const automationBinary = join(buildDir, 'quenzar-dashboard-automation');
export const productBinary = join(buildDir, 'quenzar-dashboard');
export const artifactsDir = join(projectRoot, 'test-artifacts');
export const APP_ID = 'it.quenzardashboard.app';
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// A recorder appends one JSON line per call: which handler ran and with which arguments.
function writeRecorder(path, name, log) {
  writeFileSync(
    path,
    `#!/usr/bin/env node\nrequire('node:fs').appendFileSync(${JSON.stringify(log)}, JSON.stringify({ handler: ${JSON.stringify(name)}, args: process.argv.slice(2) }) + '\\n');\n`,
  );
  chmodSync(path, 0o755);
}

const HANDLERS = {
  browser: ['x-scheme-handler/http', 'x-scheme-handler/https'],
  mail: ['x-scheme-handler/mailto'],
  phone: ['x-scheme-handler/tel'],
  documents: ['text/plain', 'application/pdf', 'inode/directory'],
};

export function makeSandbox() {
  const root = mkdtempSync(join(tmpdir(), 'quenzar-e2e-'));
  const dirs = {
    root,
    data: join(root, 'data'),
    config: join(root, 'config'),
    cache: join(root, 'cache'),
    runtime: join(root, 'runtime'),
    bin: join(root, 'bin'),
    files: join(root, 'files'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  const log = join(root, 'opened.jsonl');
  writeRecorder(join(dirs.bin, 'xdg-open'), 'xdg-open', log);

  const applications = join(dirs.data, 'applications');
  mkdirSync(applications, { recursive: true });
  const defaults = ['[Default Applications]'];
  for (const [name, types] of Object.entries(HANDLERS)) {
    const recorder = join(dirs.bin, `record-${name}`);
    writeRecorder(recorder, name, log);
    writeFileSync(
      join(applications, `quenzar-test-${name}.desktop`),
      `[Desktop Entry]\nType=Application\nName=Test ${name}\nExec=${recorder} %u\nMimeType=${types.join(';')};\nNoDisplay=true\n`,
    );
    for (const type of types) defaults.push(`${type}=quenzar-test-${name}.desktop`);
  }
  writeFileSync(join(dirs.config, 'mimeapps.list'), defaults.join('\n') + '\n');

  return {
    ...dirs,
    log,
    dialogFile: join(root, 'dialog-answers.txt'),
    appDataDir: join(dirs.data, APP_ID),
    dashboardFile: join(dirs.data, APP_ID, 'dashboard.json'),
    // Everything the handlers were asked to open so far.
    opened() {
      if (!existsSync(log)) return [];
      return readFileSync(log, 'utf8')
        .trim()
        .split('\n')
        .filter(Boolean)
        .map((line) => JSON.parse(line));
    },
    writeDashboard(value) {
      mkdirSync(join(dirs.data, APP_ID), { recursive: true });
      writeFileSync(
        join(dirs.data, APP_ID, 'dashboard.json'),
        typeof value === 'string' ? value : JSON.stringify(value),
      );
    },
    readDashboard() {
      return readFileSync(join(dirs.data, APP_ID, 'dashboard.json'), 'utf8');
    },
    // A program on PATH that records its arguments under its own name.
    addProgram(name) {
      const path = join(dirs.bin, name);
      writeRecorder(path, name, log);
      return path;
    },
    setDialogAnswers(lines) {
      writeFileSync(join(root, 'dialog-answers.txt'), lines.map((l) => `${l}\n`).join(''));
    },
    remove() {
      rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

export function sandboxEnvironment(sandbox, extra = {}) {
  return {
    ...process.env,
    PATH: `${sandbox.bin}:${process.env.PATH}`,
    HOME: sandbox.root,
    XDG_DATA_HOME: sandbox.data,
    XDG_CONFIG_HOME: sandbox.config,
    XDG_CACHE_HOME: sandbox.cache,
    XDG_RUNTIME_DIR: sandbox.runtime,
    XDG_DATA_DIRS: process.env.XDG_DATA_DIRS ?? '/usr/local/share:/usr/share',
    QUENZAR_TEST_DIALOG: sandbox.dialogFile,
    GTK_A11Y: 'none',
    // The web process writes its shader cache while the sandbox is being removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
    NO_AT_BRIDGE: '1',
    // Italian, the page's own language, whatever the machine's; a test names another in `extra`.
    LANGUAGE: '',
    LC_ALL: '',
    LC_MESSAGES: '',
    LANG: 'C.UTF-8',
    ...extra,
  };
}

class WebDriverError extends Error {}

export class Session {
  constructor(base, id, driver, sandbox) {
    this.base = base;
    this.id = id;
    this.driver = driver;
    this.sandbox = sandbox;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const payload = await response.json();
    if (!response.ok) {
      throw new WebDriverError(`${method} ${path}: ${payload.value?.error}: ${payload.value?.message}`);
    }
    return payload.value;
  }

  // Runs `script` (a function body) in the page and returns its value.
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Awaits a promise in the page: the body gets `args` and must return a promise.
  // Settles with { ok, value } so a rejection's own value reaches the test.
  executePromise(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, -1);
      Promise.resolve().then(() => (async (...args) => { ${body} })(...args))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, value: error instanceof Error ? { errorMessage: String(error) } : error }));`;
    return this.command('POST', '/execute/async', { script, args });
  }

  invoke(command, args) {
    return this.executePromise('return window.quenzar.invoke(args[0], args[1]);', command, args);
  }

  async find(selector) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return value[ELEMENT_KEY];
  }

  async findAll(selector) {
    const value = await this.command('POST', '/elements', { using: 'css selector', value: selector });
    return value.map((v) => v[ELEMENT_KEY]);
  }

  click(element) {
    return this.command('POST', `/element/${element}/click`, {});
  }

  text(element) {
    return this.command('GET', `/element/${element}/text`);
  }

  sendKeys(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  url() {
    return this.command('GET', '/url');
  }

  actions(actions) {
    return this.command('POST', '/actions', { actions });
  }

  releaseActions() {
    return this.command('DELETE', '/actions');
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.command('POST', '/window/rect', rect);
  }

  async screenshot(name) {
    const data = await this.command('GET', '/screenshot');
    mkdirSync(artifactsDir, { recursive: true });
    const path = join(artifactsDir, name);
    writeFileSync(path, Buffer.from(data, 'base64'));
    return path;
  }

  // Polls `body` (a function body run in the page) until it returns a truthy value.
  async waitFor(body, { timeout = 5000, interval = 50, message = body } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.execute(body);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for: ${message}`);
      await sleep(interval);
    }
  }

  // Waits until no animation of finite length (an entrance, a fade, a transition) is running in the
  // page, so that boxes are where they stay and a screenshot shows the end state.
  waitForAnimations({ timeout = 5000 } = {}) {
    return this.waitFor(
      `return document.getAnimations()
         .filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity)
         .every((a) => !a.pending && a.playState !== 'running');`,
      { timeout, message: 'the animations to end' },
    );
  }

  // Resolves after the page has drawn `count` more frames (style and layout of a change are done).
  afterFrames(count = 2) {
    return this.executePromise(
      'for (let i = 0; i < args[0]; i += 1) await new Promise((done) => requestAnimationFrame(done)); return true;',
      count,
    );
  }

  // Polls a Node-side condition (files, recorded launches).
  async waitUntil(check, { timeout = 5000, interval = 50, message = 'condition' } = {}) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await check();
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${message}`);
      await sleep(interval);
    }
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' });
    } catch {
      // the driver may already be gone
    }
    const tree = processTree(this.driver.pid);
    this.driver.kill('SIGTERM');
    await new Promise((done) => {
      if (this.driver.exitCode !== null) return done();
      this.driver.once('exit', done);
      setTimeout(() => {
        this.driver.kill('SIGKILL');
        done();
      }, 3000);
    });
    // Nothing the driver started may outlive the test.
    killTree(this.driver.pid, tree);
  }

  exitStatus() {
    const file = join(this.sandbox.root, 'exit-status');
    return existsSync(file) ? readFileSync(file, 'utf8').trim() : null;
  }
}

// A wrapper the driver starts instead of the program, recording its exit status in the sandbox.
function exitRecordingWrapper(sandbox, binary) {
  const wrapper = join(sandbox.bin, 'record-exit');
  writeFileSync(
    wrapper,
    `#!/bin/sh\n${JSON.stringify(binary)} "$@"\necho $? > ${JSON.stringify(join(sandbox.root, 'exit-status'))}\n`,
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}

// Starts WebKitWebDriver and a session on the automation build. `setup(sandbox)` runs before
// the program starts (to write a dashboard, dialog answers, ...).
export async function startApp({
  setup,
  env = {},
  waitForPage = true,
  binary = automationBinary,
  recordExit = false,
  sessionTimeout = 20000,
} = {}) {
  if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
    throw new Error('no display: run the end-to-end tests under xvfb-run');
  }
  const sandbox = makeSandbox();
  if (setup) await setup(sandbox);
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: sandboxEnvironment(sandbox, env),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverErrors = '';
  driver.stderr.on('data', (chunk) => (driverErrors += chunk));
  const base = `http://127.0.0.1:${port}`;
  const program = recordExit ? exitRecordingWrapper(sandbox, binary) : binary;

  let created;
  const end = Date.now() + sessionTimeout;
  for (;;) {
    try {
      const response = await fetch(`${base}/session`, {
        method: 'POST',
        signal: AbortSignal.timeout(Math.max(1000, end - Date.now())),
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({
          capabilities: {
            alwaysMatch: {
              'webkitgtk:browserOptions': { binary: program, args: ['--automation'] },
            },
          },
        }),
      });
      created = await response.json();
      if (!response.ok) throw new Error(`${created.value?.error}: ${created.value?.message}`);
      break;
    } catch (error) {
      if (Date.now() > end || driver.exitCode !== null) {
        killTree(driver.pid);
        sandbox.remove();
        throw new Error(`could not start a WebDriver session: ${error.message}\n${driverErrors}`, { cause: error });
      }
      await sleep(100);
    }
  }
  const session = new Session(base, created.value.sessionId, driver, sandbox);
  if (waitForPage) {
    // The page boots asynchronously (catalogue and dashboard first): tests start once it has drawn.
    await session.waitFor(
      "return document.readyState === 'complete' && location.href.startsWith('quenzar://app/') && performance.getEntriesByName('quenzar:first-render').length > 0;",
      { timeout: 10000, message: 'the first render of the page' },
    );
  }
  return session;
}

// Closes the session and removes its sandbox.
export async function stopApp(session) {
  if (!session) return;
  await session.close();
  session.sandbox.remove();
}
