// Start-up and shut-down of the real executables: exit statuses, diagnostics, and the product's
// refusal of automation.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';

import { automationBinary, makeSandbox, productBinary, sandboxEnvironment, startApp, stopApp } from './harness.mjs';

function runToExit(binary, env, timeout = 20000) {
  return new Promise((done, fail) => {
    const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      fail(new Error(`${binary} did not exit; stderr: ${stderr}`));
    }, timeout);
    child.on('exit', (code) => {
      clearTimeout(timer);
      done({ code, stderr });
    });
  });
}

test('without a display the product stops with status 101 and says why', async () => {
  const sandbox = makeSandbox();
  try {
    const env = sandboxEnvironment(sandbox);
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const { code, stderr } = await runToExit(productBinary, env);
    assert.equal(code, 101);
    assert.match(stderr, /^errore durante l'avvio di Quenzar Dashboard: .+/);
  } finally {
    sandbox.remove();
  }
});

test('a system monitor that cannot start stops the program with status 101 before any window', async () => {
  const sandbox = makeSandbox();
  try {
    const env = sandboxEnvironment(sandbox, { QUENZAR_TEST_STATS_ROOT: sandbox.files });
    const { code, stderr } = await runToExit(automationBinary, env);
    assert.equal(code, 101);
    assert.match(stderr, /^impossibile inizializzare il monitor di sistema: .+\(os error 2\)\n$/);
  } finally {
    sandbox.remove();
  }
});

test('closing the window ends the program with status 0', async () => {
  const app = await startApp({ recordExit: true });
  try {
    await app.command('DELETE', '/window');
    const status = await app.waitUntil(() => app.exitStatus(), { timeout: 10000, message: 'the program to exit' });
    assert.equal(status, '0');
  } finally {
    await stopApp(app);
  }
});

test('the product executable never accepts an automation session', async () => {
  await assert.rejects(
    startApp({ binary: productBinary, sessionTimeout: 8000 }),
    /could not start a WebDriver session/,
  );
});
