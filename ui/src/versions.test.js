import { beforeEach, describe, expect, test } from 'vitest';
import { undo } from './edits.js';
import { openVersions, versionWhen } from './versions.js';
import { currentStore, installBridge, item, mountPage, noticeText, settle, shownIds } from './testing/page-kit.js';

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];

const VERSIONS = [
  { name: 'dashboard-20261215T103000.000Z.json', time: '2026-12-15T10:30:00.000Z', tiles: 2, bytes: 300 },
  { name: 'dashboard-20261214T080000.000Z.json', time: '2026-12-14T08:00:00.000Z', tiles: 1, bytes: 150 },
  {
    name: 'dashboard-20261201T080000.000Z.json',
    time: '2026-12-01T08:00:00.000Z',
    tiles: null,
    bytes: 3,
    error: 'Unexpected end of input',
  },
];

describe('earlier versions', () => {
  let calls;
  beforeEach(() => {
    calls = installBridge({
      list_dashboard_versions: () => VERSIONS,
      read_dashboard_version: ({ name }) => {
        if (name !== VERSIONS[1].name) throw 'Versione precedente non trovata';
        return { items: [item('old')], background: 'data:,old' };
      },
    });
  });

  test('are listed as the native side gives them, newest first, with date, time and tiles; an unreadable one cannot be restored', async () => {
    mountPage([item('a')]);
    await openVersions(currentStore());
    const rows = $$('#versions-dialog .version-row');
    expect(rows.map((row) => row.querySelector('.version-tiles').textContent)).toEqual([
      '2 pulsanti',
      '1 pulsante',
      'Non leggibile: Unexpected end of input',
    ]);
    expect(rows[0].querySelector('.version-when').textContent).toBe(
      `${versionWhen(VERSIONS[0].time).date} ${versionWhen(VERSIONS[0].time).time}`,
    );
    expect(rows.map((row) => row.querySelector('button').disabled)).toEqual([false, false, true]);
  });

  test('a restore replaces the dashboard as one change, saved, that undo takes back', async () => {
    mountPage([item('a'), item('b')]);
    const before = currentStore().state;
    await openVersions(currentStore());
    $$('#versions-dialog .version-restore')[1].click();
    await settle();
    await settle();
    expect($('#versions-dialog')).toBe(null);
    expect(shownIds()).toEqual(['old']);
    expect(currentStore().state.background).toBe('data:,old');
    expect(noticeText()).toBe('Versione precedente ripristinata');
    expect(
      calls
        .filter((call) => call.command === 'save_dashboard')
        .at(-1)
        .args.items.map((i) => i.id),
    ).toEqual(['old']);
    await undo(currentStore());
    expect(currentStore().state).toBe(before);
  });

  test('failures say why and change nothing', async () => {
    mountPage([item('a')]);
    const before = currentStore().state;
    installBridge({
      list_dashboard_versions: () => {
        throw 'Permission denied (os error 13)';
      },
    });
    expect(await openVersions(currentStore())).toBe(null);
    expect(noticeText()).toBe('Impossibile elencare le versioni precedenti: Permission denied (os error 13)');

    installBridge({
      list_dashboard_versions: () => VERSIONS,
      read_dashboard_version: () => {
        throw 'Versione precedente non trovata';
      },
    });
    await openVersions(currentStore());
    $('#versions-dialog .version-restore').click();
    await settle();
    expect(noticeText()).toBe('Impossibile leggere la versione: Versione precedente non trovata');
    expect($('#versions-dialog')).not.toBe(null);
    expect(currentStore().state).toBe(before);
  });

  test('an empty history says so; Escape closes the dialog', async () => {
    mountPage([]);
    installBridge({ list_dashboard_versions: () => [] });
    await openVersions(currentStore());
    expect($('#versions-dialog .versions-empty')).not.toBe(null);
    $('#versions-dialog').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect($('#versions-dialog')).toBe(null);
  });
});
