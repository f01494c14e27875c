import { beforeEach, describe, expect, test } from 'vitest';
import { exportText } from './import-formats.js';
import { undo } from './edits.js';
import { exportDashboard, importDashboard, importPlan, useImportCatalogue } from './transfer.js';
import { currentStore, installBridge, item, mountPage, noticeText, settle, shownIds } from './testing/page-kit.js';

const $ = (selector) => document.querySelector(selector);
const link = (id, target, fields = {}) => item(id, { kind: 'url', target, ...fields });

const BOOKMARKS = `<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
  <DT><H3>Cartella</H3>
  <DL><p>
    <DT><A HREF="https://mail.example/">Posta</A>
    <DT><A HREF="https://new.example/">Nuovo</A>
  </DL><p>
  <DT><A HREF="https://jellyfin.lan/">Jellyfin</A>
</DL>`;

describe('importPlan', () => {
  const state = {
    items: [link('a', 'https://mail.example'), item('b', { target: '/usr/bin/gimp' })],
    background: 'data:,mine',
  };
  const imported = {
    format: 'bookmarks',
    items: [
      link('x1', 'https://MAIL.example/'),
      link('x2', 'https://new.example/'),
      link('x3', 'https://new.example'),
      item('x4', { target: '/usr/bin/gimp' }),
      link('x5', 'https://other.example/'),
    ],
  };

  test('add: only targets that are not tiles yet, each once, with ids of their own', () => {
    const plan = importPlan(state, imported, 'add');
    expect(plan.action.type).toBe('add-many');
    expect(plan.action.records.map((record) => record.target)).toEqual([
      'https://new.example/',
      'https://other.example/',
    ]);
    expect(plan.action.records.some((record) => record.id.startsWith('x'))).toBe(false);
    expect([plan.added, plan.present]).toEqual([2, 3]);
  });

  test.each([
    [
      'an export brings its background',
      { format: 'export', items: [link('e', 'https://e.example/')], background: null },
      null,
    ],
    ['bookmarks keep the current one', { format: 'bookmarks', items: [link('e', 'https://e.example/')] }, 'data:,mine'],
  ])('replace: the imported tiles become the dashboard; %s', (_, file, background) => {
    const plan = importPlan(state, file, 'replace');
    expect(plan.action).toEqual({ type: 'replace', dashboard: { items: file.items, background } });
    expect(plan.added).toBe(1);
  });
});

describe('importing and exporting from the page', () => {
  let calls;
  let files;
  let dialog;
  beforeEach(() => {
    files = {};
    dialog = [];
    calls = installBridge({
      'plugin:dialog|open': () => dialog.shift() ?? null,
      'plugin:dialog|save': () => dialog.shift() ?? null,
      read_import_file: ({ path }) => {
        if (!(path in files)) throw 'No such file or directory (os error 2)';
        return files[path];
      },
      write_export_file: ({ path, text }) => {
        files[path] = text;
        return null;
      },
    });
    useImportCatalogue([{ name: 'Jellyfin', slug: 'jellyfin', icon: '/service-icons/jellyfin.svg' }]);
  });

  async function runImport(choice) {
    const done = importDashboard(currentStore());
    await settle();
    if (choice !== undefined) {
      if (choice === null) $('#import-dialog .modal-close').click();
      else $(`#import-${choice}`).click();
    }
    return done;
  }

  test('bookmarks added to the dashboard: new links only, catalogue icons, one change that one undo takes back', async () => {
    mountPage([link('a', 'https://mail.example/')]);
    files['/home/me/bookmarks.html'] = BOOKMARKS;
    dialog = ['/home/me/bookmarks.html'];
    const done = importDashboard(currentStore());
    await settle();
    expect($('#import-dialog .modal-sub').textContent).toBe('3 pulsanti in bookmarks.html.');
    expect($('#import-add').textContent).toBe('Aggiungi2 pulsanti nuovi, 1 pulsante già presenti');
    $('#import-add').click();
    expect(await done).toBe(true);
    expect($('#import-dialog')).toBe(null);
    const items = currentStore().state.items;
    expect(items.map((record) => [record.title, record.kind, record.icon])).toEqual([
      ['Tile a', 'url', 'star'],
      ['Nuovo', 'url', 'globe'],
      ['Jellyfin', 'url', '/service-icons/jellyfin.svg'],
    ]);
    expect(shownIds()).toHaveLength(3);
    expect(noticeText()).toBe('Importati 2 pulsanti');
    expect(calls.filter((call) => call.command === 'save_dashboard')).toHaveLength(1);
    await undo(currentStore());
    expect(shownIds()).toEqual(['a']);
    expect(currentStore().canUndo).toBe(false);
  });

  test('a tile added while the choice is open counts when adding: its link is not added again', async () => {
    mountPage([link('a', 'https://mail.example/')]);
    files['/home/me/bookmarks.html'] = BOOKMARKS;
    dialog = ['/home/me/bookmarks.html'];
    const done = importDashboard(currentStore());
    await settle();
    await currentStore().dispatch({ type: 'add', record: link('n', 'https://new.example/') });
    $('#import-add').click();
    expect(await done).toBe(true);
    expect(currentStore().state.items.map((record) => record.target)).toEqual([
      'https://mail.example/',
      'https://new.example/',
      'https://jellyfin.lan/',
    ]);
    expect(noticeText()).toBe('Importati 1 pulsante');
  });

  test('an export imported into an empty dashboard by replacing gives the same tiles and background', async () => {
    const original = [link('a', 'https://mail.example/', { icon: 'data:image/png;base64,AA' }), item('b')];
    mountPage(original, [], 'data:image/png;base64,BG');
    dialog = ['/home/me/export.json'];
    expect(await exportDashboard(currentStore())).toBe(true);
    expect(calls.find((call) => call.command === 'plugin:dialog|save').args.options).toMatchObject({
      defaultPath: expect.stringMatching(/^quenzar-dashboard-\d{4}-\d\d-\d\d\.json$/),
    });
    expect(noticeText()).toBe('Dashboard esportata in export.json');
    expect(files['/home/me/export.json']).toBe(
      exportText(currentStore().state, new Date(JSON.parse(files['/home/me/export.json']).exportedAt)),
    );

    mountPage([]);
    dialog = ['/home/me/export.json'];
    expect(await runImport('replace')).toBe(true);
    expect(currentStore().state).toEqual({ items: original, background: 'data:image/png;base64,BG' });
    expect(noticeText()).toBe('Dashboard sostituita: 2 pulsanti');
  });

  test.each([
    [
      'a file that cannot be read',
      '/home/me/missing.yaml',
      'Importazione non riuscita: No such file or directory (os error 2)',
    ],
    [
      'malformed YAML',
      '/home/me/bad.yaml',
      'Importazione non riuscita: YAML non valido alla riga 1, colonna 9: Nested mappings are not allowed in compact mappings',
    ],
  ])('%s: a notice names the problem and nothing changes', async (_, path, message) => {
    mountPage([item('a')]);
    files['/home/me/bad.yaml'] = 'gruppi: Media\n  servizi: Plex\n';
    const before = currentStore().state;
    dialog = [path];
    expect(await runImport()).toBe(false);
    expect(noticeText()).toMatch(message);
    expect(currentStore().state).toBe(before);
    expect($('#import-dialog')).toBe(null);
    expect(calls.filter((call) => call.command === 'save_dashboard')).toEqual([]);
  });

  test('closing the choice, or a dialog with nothing chosen, changes nothing', async () => {
    mountPage([item('a')]);
    const before = currentStore().state;
    files['/f.html'] = BOOKMARKS;
    dialog = ['/f.html'];
    expect(await runImport(null)).toBe(false);
    dialog = [];
    expect(await runImport()).toBe(false);
    expect(await exportDashboard(currentStore())).toBe(false);
    expect(currentStore().state).toBe(before);
    expect(calls.filter((call) => ['save_dashboard', 'write_export_file'].includes(call.command))).toEqual([]);
  });

  test('an export that cannot be written says why', async () => {
    mountPage([item('a')]);
    installBridge({
      'plugin:dialog|save': () => '/ro/x.json',
      write_export_file: () => {
        throw 'Read-only file system (os error 30)';
      },
    });
    expect(await exportDashboard(currentStore())).toBe(false);
    expect(noticeText()).toBe('Esportazione non riuscita: Read-only file system (os error 30)');
  });
});
