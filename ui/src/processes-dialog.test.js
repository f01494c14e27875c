import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FORCE_AFTER_MS, REFRESH_MS, formatCpu, processRowsMarkup, resetProcessesDialog } from './processes-dialog.js';
import { installBridge, mountPage } from './testing/page-kit.js';

const FIREFOX = {
  name: 'firefox-esr',
  executable: '/usr/lib/firefox-esr/firefox-esr',
  count: 4,
  cpu: 17.5,
  memory: 605 * 1024 ** 2,
  own: true,
  members: [
    { pid: 100, start: 10 },
    { pid: 101, start: 11 },
  ],
};
const SSHD = {
  name: 'sshd',
  executable: '',
  count: 1,
  cpu: 0,
  memory: 2048,
  own: false,
  members: [{ pid: 9, start: 1 }],
};
const APPS = [
  { id: 'firefox-esr.desktop', name: 'Firefox ESR', executable: 'firefox-esr', icon: 'data:image/png;base64,AAAA' },
  { id: 'other.desktop', name: 'Other', executable: 'other', icon: null },
];

const dialog = () => document.getElementById('processes-dialog');
const rows = () => [...dialog().querySelectorAll('.process-row')];
const flush = () => vi.advanceTimersByTimeAsync(0);

describe('the processes dialog', () => {
  let calls;
  let running;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    resetProcessesDialog();
    running = [];
    calls = installBridge({
      list_processes: ({ order }) => ({
        processes: 240,
        groups: order === 'memory' ? [SSHD, FIREFOX] : [FIREFOX, SSHD],
      }),
      list_applications: () => APPS,
      end_processes: ({ targets }) => targets.length,
      running_processes: () => running,
    });
    mountPage([]);
  });

  afterEach(() => {
    dialog()?.dispatchEvent(new Event('quenzar:close-modal'));
    vi.useRealTimers();
  });

  const asked = (command) => calls.filter((call) => call.command === command).map((call) => call.args);

  test('a click on the CPU card lists the busiest applications, named after their desktop entry', async () => {
    document.getElementById('cpu-card').click();
    await flush();
    expect(asked('list_processes')).toEqual([{ order: 'cpu' }]);
    const [firefox, sshd] = rows();
    expect(firefox.querySelector('strong').textContent).toBe('Firefox ESR');
    expect(firefox.querySelector('img').getAttribute('src')).toBe('data:image/png;base64,AAAA');
    expect(firefox.querySelector('small').textContent).toBe('4 processi');
    expect(firefox.querySelector('.process-cpu').textContent).toBe('17.5 %');
    expect(firefox.querySelector('.process-memory').textContent).toBe('605 MB');
    // No desktop entry: the command name; another user's: no "Termina".
    expect(sshd.querySelector('strong').textContent).toBe('sshd');
    expect(sshd.querySelector('small').textContent).toBe('1 processo');
    expect(firefox.querySelector('.process-end')).not.toBeNull();
    expect(sshd.querySelector('.process-end')).toBeNull();
  });

  test('the RAM card orders by memory, and the order can be switched', async () => {
    document.getElementById('memory-card').click();
    await flush();
    expect(rows()[0].dataset.name).toBe('sshd');
    dialog().querySelector('[data-order="cpu"]').click();
    await flush();
    expect(asked('list_processes').map((args) => args.order)).toEqual(['memory', 'cpu']);
    expect(rows()[0].dataset.name).toBe('firefox-esr');
    expect(dialog().querySelector('[data-order="cpu"]').getAttribute('aria-pressed')).toBe('true');
  });

  test('asks every 2 s while open and never after it closes', async () => {
    document.getElementById('cpu-card').click();
    await flush();
    await vi.advanceTimersByTimeAsync(REFRESH_MS * 3);
    expect(asked('list_processes')).toHaveLength(4);
    dialog().querySelector('.modal-close').click();
    expect(dialog()).toBeNull();
    await vi.advanceTimersByTimeAsync(REFRESH_MS * 5);
    expect(asked('list_processes')).toHaveLength(4);
  });

  test('"Termina" asks first, then ends the group and offers to force a program that stays', async () => {
    document.getElementById('cpu-card').click();
    await flush();
    rows()[0].querySelector('.process-end').click();
    const confirm = dialog().querySelector('.process-confirm');
    expect(confirm.hidden).toBe(false);
    expect(confirm.textContent).toContain('Terminare «Firefox ESR» (4 processi)?');
    expect(asked('end_processes')).toEqual([]);

    running = [FIREFOX.members[1]];
    confirm.querySelector('.process-confirm-act').click();
    await flush();
    expect(asked('end_processes')).toEqual([{ targets: FIREFOX.members, force: false }]);
    await vi.advanceTimersByTimeAsync(FORCE_AFTER_MS - 1);
    expect(asked('running_processes')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked('running_processes')).toEqual([{ targets: FIREFOX.members }]);
    expect(confirm.textContent).toContain('«Firefox ESR» non si è chiuso. Forzare la chiusura?');
    confirm.querySelector('.process-confirm-act').click();
    await flush();
    expect(asked('end_processes')[1]).toEqual({ targets: [FIREFOX.members[1]], force: true });
  });

  test('a program that ends in time is not offered SIGKILL, and "Annulla" ends nothing', async () => {
    document.getElementById('cpu-card').click();
    await flush();
    rows()[0].querySelector('.process-end').click();
    dialog().querySelector('.process-confirm-cancel').click();
    expect(dialog().querySelector('.process-confirm').hidden).toBe(true);
    expect(asked('end_processes')).toEqual([]);

    rows()[0].querySelector('.process-end').click();
    dialog().querySelector('.process-confirm-act').click();
    await vi.advanceTimersByTimeAsync(FORCE_AFTER_MS);
    expect(asked('running_processes')).toHaveLength(1);
    expect(dialog().querySelector('.process-confirm').hidden).toBe(true);
  });

  test('a listing that fails says why', async () => {
    calls = installBridge({
      list_processes: () => {
        throw 'impossibile leggere /proc: Permesso negato';
      },
      list_applications: () => [],
    });
    document.getElementById('cpu-card').click();
    await flush();
    expect(dialog().querySelector('.processes-content').textContent).toBe(
      'Impossibile leggere i processi: impossibile leggere /proc: Permesso negato',
    );
  });
});

describe('the rows', () => {
  test('escape names and show the first letter where there is no icon', () => {
    const markup = processRowsMarkup([{ ...SSHD, name: '<b>x</b>' }]);
    expect(markup).toContain('&lt;b&gt;x&lt;/b&gt;');
    expect(markup).not.toContain('<b>x');
    expect(markup).toContain('process-glyph');
    expect(processRowsMarkup([])).toContain('Nessun processo');
  });

  test.each([
    [0, '0.0 %'],
    [3.25, '3.3 %'],
    [0.05, '0.1 %'],
    [100, '100.0 %'],
    [Number.NaN, '0.0 %'],
  ])('CPU %s reads %s', (value, text) => {
    expect(formatCpu(value)).toBe(text);
  });
});
