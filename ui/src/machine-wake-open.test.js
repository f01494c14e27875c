// "Accendi e apri": the packet, the wait for the tile's check with its cancel and its limit, then
// the tile opened as a click would.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { WAKE_LIMIT_MS, WAKE_POLL_MS, wakeAndOpen, waitUntilUp } from './machine-wake-open.js';
import { noticeText } from './notice.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('waitUntilUp', () => {
  test.each([
    ['up at the third ask', 3 * WAKE_POLL_MS, 'up', 3],
    ['up only just before the limit', WAKE_LIMIT_MS - 1, 'up', WAKE_LIMIT_MS / WAKE_POLL_MS],
    ['never up', Infinity, 'timeout', WAKE_LIMIT_MS / WAKE_POLL_MS],
  ])('%s', async (_name, upAt, outcome, asks) => {
    const started = Date.now();
    const ask = vi.fn();
    const waiting = waitUntilUp({ isUp: () => Date.now() - started >= upAt, ask });
    let settled = null;
    waiting.result.then((value) => {
      settled = value;
    });
    // Asked at once, then every 3 s.
    expect(ask).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(WAKE_POLL_MS);
    expect(ask).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(WAKE_LIMIT_MS);
    expect(settled).toBe(outcome);
    expect(ask).toHaveBeenCalledTimes(asks);
    // Nothing is asked once it is over.
    await vi.advanceTimersByTimeAsync(10 * WAKE_POLL_MS);
    expect(ask).toHaveBeenCalledTimes(asks);
    expect(vi.getTimerCount()).toBe(0);
  });

  test('a result that arrives between two asks is taken at once; a cancel stops the asking', async () => {
    let up = false;
    const ask = vi.fn();
    const first = waitUntilUp({ isUp: () => up, ask });
    await vi.advanceTimersByTimeAsync(1000);
    up = true;
    first.poke();
    await expect(first.result).resolves.toBe('up');

    const second = waitUntilUp({ isUp: () => false, ask });
    second.cancel();
    await expect(second.result).resolves.toBe('cancelled');
    second.poke();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('wakeAndOpen', () => {
  const nas = {
    id: 'nas',
    kind: 'url',
    title: 'NAS',
    target: 'http://nas.lan:5000/',
    wake: { mac: 'aa:bb:cc:dd:ee:ff', address: '192.168.1.255', port: 9 },
  };

  function setup({ wakeFails = false } = {}) {
    const calls = [];
    const send = vi.fn(async (command, args) => {
      calls.push([command, args]);
      if (command === 'wake_machine' && wakeFails) throw 'Rete non raggiungibile';
      return null;
    });
    const open = vi.fn(async () => {});
    const state = { up: false };
    return { calls, send, open, state, isUp: () => state.up };
  }

  test('sends the packet, shows the progress, asks for the check and opens once it answers', async () => {
    const { calls, send, open, state, isUp } = setup();
    const done = wakeAndOpen(nas, { open, send, isUp });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls[0]).toEqual(['wake_machine', { mac: 'aa:bb:cc:dd:ee:ff', address: '192.168.1.255', port: 9 }]);
    expect(noticeText()).toBe('Accensione di NAS…');
    expect(document.querySelector('.toast-action').textContent).toBe('Annulla');
    // The notice outlasts the others while the machine starts.
    await vi.advanceTimersByTimeAsync(30000);
    expect(noticeText()).toBe('Accensione di NAS…');
    expect(open).not.toHaveBeenCalled();
    state.up = true;
    // The results of a check reach the page as a window event: taken at once.
    window.dispatchEvent(new CustomEvent('quenzar:service-status', { detail: { results: [] } }));
    await expect(done).resolves.toBe('up');
    expect(open).toHaveBeenCalledWith(nas);
    expect(noticeText()).toBeNull();
    const asks = calls.filter(([command]) => command === 'check_status_now');
    expect(asks.length).toBe(1 + 30000 / WAKE_POLL_MS);
    expect(asks[0][1]).toEqual({ ids: ['nas'] });
  });

  test('"Annulla" stops the waiting: nothing opened, nothing more asked', async () => {
    const { calls, send, open, isUp } = setup();
    const done = wakeAndOpen(nas, { open, send, isUp });
    await vi.advanceTimersByTimeAsync(WAKE_POLL_MS);
    document.querySelector('.toast-action').click();
    await expect(done).resolves.toBe('cancelled');
    const asked = calls.length;
    await vi.advanceTimersByTimeAsync(WAKE_LIMIT_MS);
    expect(calls.length).toBe(asked);
    expect(open).not.toHaveBeenCalled();
    expect(noticeText()).toBeNull();
  });

  test('two minutes without an answer: it says so and opens nothing', async () => {
    const { send, open, isUp } = setup();
    const done = wakeAndOpen(nas, { open, send, isUp });
    await vi.advanceTimersByTimeAsync(WAKE_LIMIT_MS - 1);
    expect(noticeText()).toBe('Accensione di NAS…');
    await vi.advanceTimersByTimeAsync(1);
    await expect(done).resolves.toBe('timeout');
    expect(noticeText()).toBe('NAS non risponde dopo 2 minuti');
    expect(open).not.toHaveBeenCalled();
  });

  test('a packet that cannot be sent says why and waits for nothing', async () => {
    const { calls, send, open, isUp } = setup({ wakeFails: true });
    await expect(wakeAndOpen(nas, { open, send, isUp })).resolves.toBe('failed');
    expect(noticeText()).toBe('Impossibile inviare il pacchetto di accensione: Rete non raggiungibile');
    expect(calls.map(([command]) => command)).toEqual(['wake_machine']);
    expect(vi.getTimerCount()).toBeLessThanOrEqual(1); // the notice's own
  });
});
