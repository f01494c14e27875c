import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { undo } from './edits.js';
import { loadTable, showLanguage } from './language.js';
import { openVersions, versionsMarkup, versionWhen } from './versions.js';
import { currentStore, installBridge, item, mountPage, noticeText, settle, shownIds } from './testing/page-kit.js';

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];

const VERSIONS = [
  {
    name: 'dashboard-20261215T103000.000Z.json',
    time: '2026-12-15T10:30:00.000Z',
    tiles: 2,
    bytes: 300,
    outline: [
      ['old', 'Posta', 'p1'],
      ['new', 'Wiki', 'p2'],
    ],
    background: null,
  },
  {
    name: 'dashboard-20261214T080000.000Z.json',
    time: '2026-12-14T08:00:00.000Z',
    tiles: 1,
    bytes: 150,
    outline: [['old', 'Email', 'p1']],
    background: null,
  },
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
    expect(rows.map((row) => row.querySelector('.version-restore').disabled)).toEqual([false, false, true]);
    expect(rows.map((row) => row.querySelector('.version-preview-open').disabled)).toEqual([false, false, true]);
    // What changed from the version before; nothing to compare with an unreadable one.
    expect(rows.map((row) => row.querySelector('.version-changes').textContent)).toEqual([
      '+1 pulsante, «Posta» rinominato',
      '',
      '',
    ]);
  });

  test('the oldest readable version says so', async () => {
    installBridge({ list_dashboard_versions: () => VERSIONS.slice(0, 2) });
    mountPage([item('a')]);
    await openVersions(currentStore());
    expect($$('#versions-dialog .version-changes').map((span) => span.textContent)).toEqual([
      '+1 pulsante, «Posta» rinominato',
      'La più vecchia conservata',
    ]);
  });

  test("a preview shows the version's sections and tiles, read-only, and restores from there", async () => {
    installBridge({
      list_dashboard_versions: () => VERSIONS,
      read_dashboard_version: () => ({
        items: [
          item('t1', { title: 'Router' }),
          { id: 's', kind: 'section', title: 'Lavoro' },
          item('t2', { title: '<b>Posta</b>', icon: 'data:image/png;base64,AAAA' }),
        ],
        background: null,
      }),
      save_dashboard: () => null,
    });
    mountPage([item('a')]);
    await openVersions(currentStore());
    $$('#versions-dialog .version-preview-open')[1].click();
    await settle();
    expect($('#versions-dialog .versions-pane').hidden).toBe(true);
    const preview = $('#versions-dialog .version-preview');
    expect(preview.hidden).toBe(false);
    expect([...preview.querySelectorAll('.version-preview-section')].map((h) => h.textContent)).toEqual(['Lavoro']);
    expect([...preview.querySelectorAll('.version-preview-title')].map((t) => t.textContent)).toEqual([
      'Router',
      '<b>Posta</b>',
    ]);
    expect(preview.querySelector('.version-preview-tile img').getAttribute('src')).toBe('data:image/png;base64,AAAA');
    // Nothing in it acts: no links, no editable tiles.
    expect(preview.querySelectorAll('a, input, [draggable="true"], [contenteditable]').length).toBe(0);
    expect(shownIds()).toEqual(['a']);

    preview.querySelector('.version-preview-back').click();
    expect($('#versions-dialog .versions-pane').hidden).toBe(false);
    expect(preview.hidden).toBe(true);

    $$('#versions-dialog .version-preview-open')[0].click();
    await settle();
    preview.querySelector('.version-restore').click();
    await settle();
    await settle();
    expect($('#versions-dialog')).toBe(null);
    expect(shownIds()).toEqual(['t1', 't2']);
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

describe('in English', () => {
  afterEach(() => showLanguage('it', {}));

  test('the list counts tiles with the plural English needs and dates them as English does', async () => {
    showLanguage('en', await loadTable('en'), 'en-GB');
    const markup = versionsMarkup(VERSIONS);
    const list = document.createElement('div');
    list.innerHTML = markup;
    const rows = [...list.querySelectorAll('.version-row')];
    expect(rows.map((row) => row.querySelector('.version-tiles').textContent)).toEqual([
      '2 tiles',
      '1 tile',
      'Unreadable: Unexpected end of input',
    ]);
    expect(versionsMarkup([VERSIONS[1]])).toContain('The oldest kept');
    expect(rows[0].querySelector('.version-when strong').textContent).toBe(versionWhen(VERSIONS[0].time).date);
    expect(versionWhen('2026-12-15T10:30:00.000Z').date).toBe('15 December 2026');
    expect(rows[0].querySelector('.version-preview-open').textContent).toBe('Preview');
  });
});
