// "Processi" through the real web view over a fixture /proc: the busiest applications grouped and
// named as the fixture and the desktop entries say, and "Termina" on a process the test started.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { cpSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { projectRoot, startApp, stopApp } from './harness.mjs';
import { writeProcess } from './process-tree.mjs';

const me = process.getuid();
const someoneElse = me + 1;

// Pids beyond any the kernel hands out (at most 2^22), so no real process can be signalled.
const FIXTURE = [
  { pid: 5000100, command: 'firefox-esr', user: me, kib: 300 * 1024, line: ['/usr/lib/firefox-esr/firefox-esr'] },
  {
    pid: 5000101,
    parent: 5000100,
    command: 'Web Content',
    user: me,
    kib: 200 * 1024,
    line: ['/usr/lib/firefox-esr/firefox-esr', '-contentproc'],
  },
  {
    pid: 5000102,
    parent: 5000100,
    command: 'Isolated Web Co',
    user: me,
    kib: 100 * 1024,
    line: ['/usr/lib/firefox-esr/firefox-esr', '-contentproc'],
  },
  { pid: 5000200, command: 'my (odd) app', user: me, kib: 50 * 1024, line: ['/home/me/my (odd) app'] },
  { pid: 5000300, command: 'sshd', user: someoneElse, kib: 4 * 1024, line: ['sshd: me@pts/0'] },
  // A zombie and a kernel thread: not programs.
  { pid: 5000400, command: 'gone', state: 'Z', user: me, kib: 0, line: [] },
  { pid: 5000401, command: 'kworker/0:1', user: 0, kib: 0, line: [] },
];

let root;
let app;
let child;

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'quenzar-processes-'));
  cpSync(join(projectRoot, 'tests/fixtures/monitor/bare'), root, { recursive: true });
  const proc = join(root, 'proc');
  for (const entry of FIXTURE) writeProcess(proc, entry);
  // The test's own process, seen through the fixture root as the kernel shows it.
  child = spawn('sleep', ['600'], { stdio: 'ignore' });
  symlinkSync(`/proc/${child.pid}`, join(proc, String(child.pid)));
  app = await startApp({
    env: { QUENZAR_TEST_STATS_ROOT: root },
    setup: (sandbox) => {
      sandbox.addProgram('firefox-esr');
      writeFileSync(
        join(sandbox.data, 'applications', 'org.mozilla.firefox-esr.desktop'),
        '[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox-esr %u\n',
      );
    },
  });
  await app.setWindowRect({ width: 1400, height: 1000 });
});

after(async () => {
  await stopApp(app);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  rmSync(root, { recursive: true, force: true });
});

const rowsScript = `
  const dialog = document.getElementById('processes-dialog');
  if (!dialog) return null;
  const rows = [...dialog.querySelectorAll('.process-row')].map((row) => ({
    key: row.dataset.name,
    name: row.querySelector('strong').textContent,
    count: row.querySelector('small').textContent,
    memory: row.querySelector('.process-memory').textContent,
    end: row.querySelector('.process-end') !== null,
  }));
  return rows.length > 0 ? rows : null;`;

test('a click on the RAM card lists the fixture applications by memory, named after their desktop entries', async () => {
  await app.click(await app.find('#memory-card'));
  const rows = await app.waitFor(
    `${rowsScript.replace('return rows.length > 0 ? rows : null;', "return rows.some((r) => r.name === 'Firefox ESR') ? rows : null;")}`,
    { timeout: 10000, message: 'the processes dialog with the desktop entry names' },
  );
  const byKey = Object.fromEntries(rows.map((row) => [row.key, row]));
  assert.equal(rows[0].key, 'firefox-esr');
  assert.deepEqual(byKey['firefox-esr'], {
    key: 'firefox-esr',
    name: 'Firefox ESR',
    count: '3 processi',
    memory: '600 MB',
    end: true,
  });
  assert.deepEqual(byKey['my (odd) app'], {
    key: 'my (odd) app',
    name: 'my (odd) app',
    count: '1 processo',
    memory: '50.0 MB',
    end: true,
  });
  // Someone else's program is listed without "Termina"; zombies and kernel threads are not listed.
  assert.equal(byKey.sshd.end, false);
  assert.equal(byKey.gone, undefined);
  assert.equal(byKey['kworker/0:1'], undefined);
  assert.ok(byKey.sleep?.end, JSON.stringify(rows));
  await app.screenshot('processes-dialog.png');
});

test('"Termina" on the process the test started ends it after the confirmation', async () => {
  const exited = once(child, 'exit');
  await app.waitFor(
    `return document.querySelector('#processes-dialog .process-row[data-name="sleep"] .process-end') !== null;`,
    {
      message: 'the started process in the list',
    },
  );
  const end = await app.find('#processes-dialog .process-row[data-name="sleep"] .process-end');
  await app.click(end);
  const question = await app.waitFor(
    `const box = document.querySelector('#processes-dialog .process-confirm');
     return box && !box.hidden ? box.querySelector('.process-confirm-text').textContent : null;`,
    { message: 'the confirmation' },
  );
  assert.equal(question, 'Terminare «sleep» (1 processo)?');
  assert.equal(child.exitCode, null);
  assert.equal(child.signalCode, null);
  await app.click(await app.find('#processes-dialog .process-confirm-act'));
  const [code, signal] = await exited;
  assert.equal(code, null);
  assert.equal(signal, 'SIGTERM');
  await app.waitFor(
    `return ![...document.querySelectorAll('#processes-dialog .process-row')].some((row) => row.dataset.name === 'sleep');`,
    { timeout: 10000, message: 'the ended process leaving the list' },
  );
});
