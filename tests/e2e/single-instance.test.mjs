// One instance of the product on a private session bus: a second start asks the first to present
// its window and exits 0; without a session bus every start still runs.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

import { APP_ID, makeSandbox, productBinary, sandboxEnvironment } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));

function run(command, args, env, timeout = 60000) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, stdout, stderr });
    });
  });
}

// Counts the windows titled "Quenzar" on the display that are window-sized, leaving out GDK's small
// client leader (whatever size it has while it is being set up).
const COUNT_WINDOWS = `xwininfo -root -tree | grep '"Quenzar"' | grep -cE ' [0-9]{3,}x[0-9]{3,}[+]' || true`;

// Waits (up to 30 s) for the window and prints "<label>=<count>" once the same count has been read
// three times in a row: a single walk of the window tree can miss a window (xwininfo gives up on a
// tree that changes under it, as it does while WebKit sets up its own windows).
function settledWindows(label) {
  return `last=-1; same=0
      for i in $(seq 300); do
        now=$(${COUNT_WINDOWS})
        if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; last=$now; fi
        [ "$now" -ge 1 ] && [ "$same" -ge 2 ] && break
        sleep 0.1
      done
      echo "${label}=$last"`;
}

test('a second start presents the running window and exits 0', async () => {
  const sandbox = makeSandbox();
  try {
    const script = `
      program=${JSON.stringify(productBinary)}
      "$program" & first=$!
      # The first start owns the application id once its window is up.
      for i in $(seq 200); do
        gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \\
          --method org.freedesktop.DBus.NameHasOwner ${APP_ID} 2>/dev/null | grep -q true && break
        sleep 0.1
      done
      ${settledWindows('windows-before')}
      "$program"; echo "second-exit=$?"
      # Answered by the second start itself, which neither hands over nor shows anything.
      "$program" --help > "$HOME/help.txt"; echo "help-exit=$?"
      sleep 0.5
      kill -0 $first 2>/dev/null && echo first-running
      ${settledWindows('windows-after')}
      kill $first; wait $first
    `;
    const result = await run('dbus-run-session', ['--', 'sh', '-c', script], sandboxEnvironment(sandbox));
    assert.match(result.stdout, /windows-before=1\n/, result.stderr);
    assert.match(result.stdout, /second-exit=0\n/, result.stderr);
    assert.match(result.stdout, /first-running\n/, result.stderr);
    assert.match(result.stdout, /windows-after=1\n/, result.stderr);
    assert.match(result.stdout, /help-exit=0\n/, result.stderr);
    assert.match(
      readFileSync(join(sandbox.root, 'help.txt'), 'utf8'),
      /^Uso: quenzar-dashboard \[--toggle\] \[--help\]\n/,
    );
    // A hand-over leaves the bus cleanly: GLib says nothing about it.
    assert.doesNotMatch(result.stderr, /did not unregister from D-Bus|GLib-GIO-CRITICAL/);
  } finally {
    sandbox.remove();
  }
});

// Whether the big "Quenzar" window is mapped, read three times alike in a row.
const MAP_STATE = `state() { xwininfo -root -tree | grep '"Quenzar"' | grep -E ' [0-9]{3,}x[0-9]{3,}[+]' | awk '{print $1}' | head -n1 | xargs -r xwininfo -id | sed -n 's/.*Map State: //p'; }
  settle() { want=$1; same=0; for i in $(seq 300); do [ "$(state)" = "$want" ] && same=$((same + 1)) || same=0; [ $same -ge 3 ] && return 0; sleep 0.05; done; return 1; }`;

test('--toggle hides the running window when it is in front and shows it again', async () => {
  const sandbox = makeSandbox();
  try {
    const script = `
      program=${JSON.stringify(productBinary)}
      ${MAP_STATE}
      "$program" & first=$!
      settle IsViewable && echo shown
      "$program" --toggle; echo "toggle-exit=$?"
      settle IsUnMapped && echo hidden
      kill -0 $first 2>/dev/null && echo first-running
      "$program" --toggle
      settle IsViewable && echo shown-again
      kill $first; wait $first
    `;
    const result = await run('dbus-run-session', ['--', 'sh', '-c', script], sandboxEnvironment(sandbox));
    // Other programs on the private bus (the accessibility registry) may print too.
    const steps = result.stdout.split('\n').filter((line) => /^(shown|toggle-exit|hidden|first-running)/.test(line));
    assert.deepEqual(steps, ['shown', 'toggle-exit=0', 'hidden', 'first-running', 'shown-again'], result.stderr);
    assert.doesNotMatch(result.stderr, /did not unregister from D-Bus|GLib-GIO-CRITICAL/);
  } finally {
    sandbox.remove();
  }
});

// Asks the window titled "Quenzar" to close, as a window manager's close button does.
const CLOSE_WINDOW = `/usr/bin/python3 - <<'PY'
import sys
sys.path.insert(0, ${JSON.stringify(here)})
from Xlib import X, display, protocol
from x11_windows import find_window
dpy = display.Display()
window = find_window(dpy, "Quenzar")
message = protocol.event.ClientMessage(window=window, client_type=dpy.intern_atom("WM_PROTOCOLS"),
    data=(32, [dpy.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
window.send_event(message)
dpy.flush()
PY`;

test('with "Resta attivo alla chiusura" closing hides the window and a summon shows it again', async () => {
  const sandbox = makeSandbox();
  try {
    const settings = join(sandbox.config, APP_ID);
    mkdirSync(settings, { recursive: true });
    writeFileSync(join(settings, 'settings.json'), JSON.stringify({ keepRunning: true }));
    const script = `
      program=${JSON.stringify(productBinary)}
      ${MAP_STATE}
      "$program" & first=$!
      settle IsViewable && echo shown
      ${CLOSE_WINDOW}
      settle IsUnMapped && echo hidden
      kill -0 $first 2>/dev/null && echo still-running
      "$program" --toggle
      settle IsViewable && echo shown-again
      kill $first; wait $first
    `;
    const result = await run('dbus-run-session', ['--', 'sh', '-c', script], sandboxEnvironment(sandbox));
    const steps = result.stdout.split('\n').filter((line) => /^(shown|hidden|still-running)/.test(line));
    assert.deepEqual(steps, ['shown', 'hidden', 'still-running', 'shown-again'], result.stderr);
  } finally {
    sandbox.remove();
  }
});

test('where the desktop offers global shortcuts, "Mostra Quenzar" is bound and toggles the window', async () => {
  const sandbox = makeSandbox();
  try {
    const portal = join(here, 'fake-shortcuts-portal.py');
    const script = `
      program=${JSON.stringify(productBinary)}
      ${MAP_STATE}
      mkfifo "$HOME/portal-in"
      /usr/bin/python3 ${JSON.stringify(portal)} < "$HOME/portal-in" > "$HOME/portal.log" & portal=$!
      exec 3> "$HOME/portal-in"
      for i in $(seq 200); do grep -q ready "$HOME/portal.log" && break; sleep 0.05; done
      "$program" & first=$!
      settle IsViewable && echo shown
      for i in $(seq 200); do grep -q '^bound' "$HOME/portal.log" && break; sleep 0.05; done
      grep '^bound' "$HOME/portal.log"
      echo activate >&3
      settle IsUnMapped && echo hidden
      echo activate >&3
      settle IsViewable && echo shown-again
      kill $first; wait $first
      exec 3>&-; wait $portal
    `;
    const result = await run('dbus-run-session', ['--', 'sh', '-c', script], sandboxEnvironment(sandbox));
    const steps = result.stdout.split('\n').filter((line) => /^(shown|hidden|bound)/.test(line));
    assert.deepEqual(
      steps,
      ['shown', 'bound show Mostra Quenzar LOGO+space', 'hidden', 'shown-again'],
      result.stdout + result.stderr,
    );
  } finally {
    sandbox.remove();
  }
});

test('without a session bus the product still runs', async () => {
  const sandbox = makeSandbox();
  try {
    const script = `
      "${productBinary}" & first=$!
      ${settledWindows('windows')}
      kill -0 $first 2>/dev/null && echo running
      kill $first; wait $first
    `;
    const env = sandboxEnvironment(sandbox, { DBUS_SESSION_BUS_ADDRESS: `unix:path=${sandbox.root}/no-bus` });
    const result = await run('sh', ['-c', script], env);
    assert.match(result.stdout, /running\n/, result.stderr);
    assert.match(result.stdout, /windows=1\n/, result.stderr);
  } finally {
    sandbox.remove();
  }
});

// A summon by key must not pay for the web view's libraries: the command that hands a start to the
// running program loads none of them (it becomes the window program only when none runs).
test('the command people run links neither GTK nor the web view', async () => {
  const result = await run('ldd', [productBinary], process.env);
  assert.equal(result.code, 0, result.stderr);
  assert.match(result.stdout, /libgio-2\.0/);
  assert.doesNotMatch(result.stdout, /libgtk-3|libwebkit2gtk|libjavascriptcoregtk/);
});
