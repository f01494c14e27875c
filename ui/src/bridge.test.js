import { afterEach, expect, test } from 'vitest';
import { invoke, openDocument, openFileDialog, openLink } from './bridge.js';

afterEach(() => {
  delete window.quenzar;
});

function recordingBridge(answer) {
  const calls = [];
  window.quenzar = {
    invoke(command, args) {
      calls.push({ command, args, frozen: 'options' in args ? Object.isFrozen(args.options) : null });
      return typeof answer === 'function' ? answer() : Promise.resolve(answer);
    },
  };
  return calls;
}

test('without the native bridge every call is rejected with a text', async () => {
  await expect(invoke('load_dashboard')).rejects.toBe('Collegamento con il programma non disponibile');
});

test('a bridge that throws at once still gives a rejected promise', async () => {
  recordingBridge(() => {
    throw 'rotto';
  });
  await expect(invoke('load_dashboard', {})).rejects.toBe('rotto');
});

test('the file dialog gets frozen options; anything but a path means no choice', async () => {
  const calls = recordingBridge(['/a.png']);
  expect(await openFileDialog({ multiple: false, directory: true })).toBeNull();
  expect(calls).toEqual([
    { command: 'plugin:dialog|open', args: { options: { multiple: false, directory: true } }, frozen: true },
  ]);
  recordingBridge('/home/ada/a.png');
  expect(await openFileDialog({ multiple: false })).toBe('/home/ada/a.png');
});

test.each([
  [() => openLink('https://example.org'), 'plugin:opener|open_url', { url: 'https://example.org' }],
  [() => openDocument('/home/ada/nota.txt'), 'plugin:opener|open_path', { path: '/home/ada/nota.txt' }],
])('the opener is asked without a "with" handler (%#)', async (call, command, args) => {
  const calls = recordingBridge(null);
  await call();
  expect(calls).toStrictEqual([{ command, args, frozen: null }]);
});
