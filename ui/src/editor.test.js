import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { browseTarget, closeEditor, openEditor, saveItem, selectIcon, selectKind, uploadIcon } from './editor.js';
import {
  currentStore,
  installBridge,
  item,
  mountPage,
  noticeText,
  savedItems,
  settle,
  shownIds,
  tile,
} from './testing/page-kit.js';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const $ = (id) => document.getElementById(id);
const backdrop = () => $('modal-backdrop');
const marked = () =>
  [...document.querySelectorAll('.icon-picker .selected, .service-picker .selected')].map(
    (el) => el.dataset.icon ?? el.dataset.serviceId ?? el.id,
  );

describe('editor dialog', () => {
  let calls;
  let dialogAnswers;
  let images;
  let saveError;

  beforeEach(() => {
    dialogAnswers = [];
    images = {};
    saveError = null;
    calls = installBridge({
      save_dashboard: () => {
        if (saveError) throw saveError;
        return null;
      },
      'plugin:dialog|open': () => dialogAnswers.shift() ?? null,
      read_local_image: ({ path }) => {
        if (!(path in images)) throw `No such file or directory (os error 2)`;
        return images[path];
      },
    });
  });

  afterEach(() => {
    closeEditor();
    vi.useRealTimers();
  });

  test('its markup holds every control, in order', () => {
    mountPage([]);
    const modal = backdrop().querySelector('section.modal');
    // A real dialog, shown modal when opened, named by its heading.
    expect([backdrop().tagName, backdrop().getAttribute('aria-labelledby')]).toEqual(['DIALOG', 'modal-title']);
    expect($('modal-close').getAttribute('aria-label')).toBe('Chiudi');
    expect($('item-title').maxLength).toBe(36);
    expect($('browse').title).toBe('Sfoglia');
    const order = [...modal.querySelectorAll('button, input, label, h3, p, .modal-kicker')].map(
      (el) => el.id || el.className || el.dataset.kind || el.tagName,
    );
    expect(order).toEqual([
      'modal-close',
      'modal-kicker',
      'modal-title',
      'modal-sub',
      'active',
      'url',
      'document',
      'machine',
      'section',
      'field-label',
      'item-title',
      'item-title-error',
      'target-label',
      'item-target',
      'browse',
      'item-target-error',
      // A machine's fields, hidden for the other kinds.
      'field-label',
      'field-label',
      'machine-instance',
      'list-instances',
      'machine-instance-error',
      'field-label',
      'machine-url',
      'machine-url-error',
      'field-label',
      'item-mac',
      'item-mac-error',
      'field-label',
      'check-row',
      'item-check',
      // A web check's accepted statuses and time limit.
      'field-label',
      'item-accept',
      'item-accept-error',
      'field-label',
      'item-timeout',
      'item-timeout-error',
      'accept-certificate',
      // A web tile's widget: its kind, key, generic block and test.
      'field-label',
      'widget-user',
      'widget-key',
      'widget-key-note',
      'widget-replace',
      'widget-config-error',
      'widget-test',
      // The installed applications, still loading.
      'field-label',
      'app-search',
      'app-picker-status',
      'field-label',
      'service-search',
      // An empty catalogue: the picker holds its empty text.
      'service-empty',
      'field-label icons-label',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice selected',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'icon-choice',
      'upload-icon',
      'save-item',
    ]);
    expect($('upload-icon').className).toBe('icon-choice upload-choice');
    expect($('save-item').textContent).toBe('Aggiungi pulsante →');
  });

  test('a new item opens empty, as an application with the star, and focuses the name after 40 ms', () => {
    vi.useFakeTimers();
    mountPage([item('a')]);
    $('add-tile').click();
    expect(backdrop().hidden).toBe(false);
    expect($('modal-title').textContent).toBe('Nuovo pulsante');
    expect([$('item-title').value, $('item-target').value]).toEqual(['', '']);
    expect(document.querySelector('.kind-switch .active').dataset.kind).toBe('app');
    expect($('browse').hidden).toBe(false);
    expect(marked()).toEqual(['star']);
    expect(document.activeElement).not.toBe($('item-title'));
    vi.advanceTimersByTime(40);
    expect(document.activeElement).toBe($('item-title'));
  });

  test('a dialog closed before the focus delay does not take the focus', () => {
    vi.useFakeTimers();
    mountPage([item('a')]);
    tile('a').focus();
    openEditor();
    vi.advanceTimersByTime(10);
    closeEditor();
    vi.advanceTimersByTime(100);
    expect(document.activeElement).toBe(tile('a'));
  });

  test('each opening resets what the previous one left', () => {
    mountPage([item('a', { title: 'Vecchio', kind: 'url', icon: 'mail' })]);
    openEditor(currentStore().state.items[0]);
    $('service-search').value = 'plex';
    selectIcon('heart');
    openEditor();
    expect([$('item-title').value, $('service-search').value, backdrop().dataset.editId]).toEqual(['', '', '']);
    expect(document.querySelector('.kind-switch .active').dataset.kind).toBe('app');
    expect(marked()).toEqual(['star']);
    expect($('save-item').textContent).toBe('Aggiungi pulsante →');
  });

  test.each([
    ['app', 'PERCORSO APPLICAZIONE', 'Percorso o comando', false],
    ['url', 'INDIRIZZO WEB', 'https://www.esempio.it', true],
    ['document', 'PERCORSO DOCUMENTO', 'Seleziona un documento', false],
  ])(
    'kind %s sets the label, the placeholder and the browse button, keeping the target',
    (kind, label, placeholder, browseHidden) => {
      mountPage([]);
      openEditor();
      $('item-target').value = 'typed';
      document.querySelector(`.kind-switch [data-kind="${kind}"]`).click();
      expect([...document.querySelectorAll('.kind-switch .active')].map((b) => b.dataset.kind)).toEqual([kind]);
      expect([$('target-label').textContent, $('item-target').placeholder, $('browse').hidden]).toEqual([
        label,
        placeholder,
        browseHidden,
      ]);
      expect([backdrop().dataset.kind, $('item-target').value]).toEqual([kind, 'typed']);
    },
  );

  test('an item of an unknown kind opens as an application', () => {
    mountPage([item('a', { kind: 'printer' })]);
    openEditor(currentStore().state.items[0]);
    expect(document.querySelector('.kind-switch .active').dataset.kind).toBe('app');
  });

  test('an item with an image icon opens with nothing marked and keeps its icon', async () => {
    const dataUrl = 'data:image/png;base64,iVBORw0KGgo=';
    mountPage([item('a', { icon: dataUrl })]);
    openEditor(currentStore().state.items[0]);
    expect(marked()).toEqual([]);
    saveItem();
    await settle();
    expect(savedItems(calls)[0].icon).toBe(dataUrl);
  });

  test('an item with an empty icon opens with the star and is saved with it', async () => {
    mountPage([item('a', { icon: '' })]);
    openEditor(currentStore().state.items[0]);
    expect(marked()).toEqual(['star']);
    saveItem();
    await settle();
    expect(savedItems(calls)[0].icon).toBe('star');
  });

  test('an uploaded image becomes the icon; a glyph picked afterwards replaces it', async () => {
    images['/home/u/logo.png'] = 'data:image/png;base64,AAAA';
    dialogAnswers.push('/home/u/logo.png');
    mountPage([]);
    openEditor();
    await uploadIcon();
    const dialog = calls.find((call) => call.command === 'plugin:dialog|open');
    expect(dialog.args).toEqual({
      options: { multiple: false, filters: [{ name: 'Immagini', extensions: ['png', 'jpg', 'jpeg', 'webp', 'svg'] }] },
    });
    expect(backdrop().dataset.icon).toBe('data:image/png;base64,AAAA');
    expect(marked()).toEqual(['upload-icon']);
    document.querySelector('.icon-choice[data-icon="bolt"]').click();
    expect(backdrop().dataset.icon).toBe('bolt');
    expect(marked()).toEqual(['bolt']);
  });

  test('a cancelled upload changes nothing', async () => {
    mountPage([]);
    openEditor();
    await uploadIcon();
    expect(calls.some((call) => call.command === 'read_local_image')).toBe(false);
    expect([backdrop().dataset.icon, marked()]).toEqual(['star', ['star']]);
  });

  test('an image that cannot be read says why and leaves the icon and the marks', async () => {
    dialogAnswers.push('/home/u/missing.png');
    mountPage([]);
    openEditor();
    selectIcon('cloud');
    await uploadIcon();
    expect(noticeText()).toBe("Impossibile caricare l'icona: No such file or directory (os error 2)");
    expect([backdrop().dataset.icon, marked()]).toEqual(['cloud', ['cloud']]);
  });

  test.each([
    ['app', { multiple: false, directory: true }],
    [
      'document',
      {
        multiple: false,
        directory: false,
        filters: [{ name: 'Documenti', extensions: ['pdf', 'txt', 'doc', 'docx', 'odt', 'png', 'jpg'] }],
      },
    ],
    ['url', { multiple: false, directory: false }],
  ])('browsing for kind %s asks the dialog for the right thing', async (kind, options) => {
    dialogAnswers.push('/home/u/chosen');
    mountPage([]);
    openEditor();
    selectKind(kind);
    $('item-target').value = 'old';
    await browseTarget();
    expect(calls.find((call) => call.command === 'plugin:dialog|open').args).toEqual({ options });
    expect($('item-target').value).toBe('/home/u/chosen');
  });

  test('a cancelled browse leaves the target alone', async () => {
    mountPage([]);
    openEditor();
    $('item-target').value = 'old';
    $('browse').click();
    await settle();
    expect($('item-target').value).toBe('old');
  });

  test('saving a new item appends it, closes the dialog and confirms', async () => {
    mountPage([item('a')]);
    openEditor();
    $('item-title').value = ' <Nuovo> & "bello" ';
    $('item-target').value = ' https://example.org ';
    selectKind('url');
    selectIcon('link');
    $('save-item').click();
    expect(backdrop().hidden).toBe(true);
    await settle();
    const saved = savedItems(calls);
    expect(saved.map((s) => s.title)).toEqual(['Tile a', '<Nuovo> & "bello"']);
    expect(saved[1]).toEqual({
      id: saved[1].id,
      title: '<Nuovo> & "bello"',
      target: 'https://example.org',
      kind: 'url',
      icon: 'link',
    });
    expect(saved[1].id).toMatch(UUID_V4);
    expect(tile(saved[1].id).querySelector('.tile-title').textContent).toBe('<Nuovo> & "bello"');
    expect(noticeText()).toBe('Pulsante aggiunto');
    // An added tile is taken back with Ctrl+Z; its notice offers nothing.
    expect(document.querySelector('.toast .toast-action')).toBeNull();
  });

  test('saving an edit replaces the item in place and confirms', async () => {
    mountPage([item('a'), item('b'), item('c')]);
    openEditor(currentStore().state.items[1]);
    $('item-title').value = 'Cambiato';
    $('save-item').click();
    await settle();
    expect(savedItems(calls).map((s) => [s.id, s.title])).toEqual([
      ['a', 'Tile a'],
      ['b', 'Cambiato'],
      ['c', 'Tile c'],
    ]);
    expect(noticeText()).toBe('Pulsante aggiornato');
    document.querySelector('.toast .toast-action').click();
    await settle();
    expect(savedItems(calls)[1].title).toBe('Tile b');
    expect(noticeText()).toBe('Modifica annullata');
  });

  const fieldErrors = () =>
    ['item-title', 'item-target'].map((id) => [
      $(id).getAttribute('aria-invalid'),
      $(`${id}-error`).hidden ? null : $(`${id}-error`).textContent,
    ]);

  test.each([
    [
      'an empty name',
      '   ',
      'x',
      [
        ['true', 'Inserisci un nome'],
        [null, null],
      ],
      'item-title',
    ],
    [
      'an empty target',
      'Nome',
      '  ',
      [
        [null, null],
        ['true', 'Inserisci una destinazione'],
      ],
      'item-target',
    ],
    [
      'both empty',
      '',
      '',
      [
        ['true', 'Inserisci un nome'],
        ['true', 'Inserisci una destinazione'],
      ],
      'item-title',
    ],
  ])(
    '%s is refused, marked next to its field, and the dialog stays as it was',
    async (_, title, target, marks, focused) => {
      mountPage([item('a')]);
      openEditor();
      $('item-title').value = title;
      $('item-target').value = target;
      $('save-item').click();
      await settle();
      expect(fieldErrors()).toEqual(marks);
      expect(document.activeElement.id).toBe(focused);
      expect(noticeText()).toBeNull();
      expect([backdrop().hidden, $('item-title').value, $('item-target').value]).toEqual([false, title, target]);
      expect(savedItems(calls)).toBeNull();
      // Typing in a marked field takes its mark away; the next opening starts unmarked.
      $(focused).dispatchEvent(new Event('input', { bubbles: true }));
      expect(fieldErrors().find((_, i) => ['item-title', 'item-target'][i] === focused)).toEqual([null, null]);
      openEditor();
      expect(fieldErrors()).toEqual([
        [null, null],
        [null, null],
      ]);
    },
  );

  describe('the section choice', () => {
    const section = (id, title) => ({ id, kind: 'section', title });
    const ITEMS = [item('a'), section('s1', 'Media'), item('b'), section('s2', 'Casa'), item('c')];
    const order = () => currentStore().state.items.map((saved) => saved.id);
    const options = () => [...$('item-section').options].map((option) => [option.value, option.textContent]);

    test('is hidden without sections and for a section', () => {
      mountPage([item('a')]);
      openEditor();
      expect($('section-row').hidden).toBe(true);
      mountPage(ITEMS);
      openEditor();
      expect($('section-row').hidden).toBe(false);
      selectKind('section');
      expect($('section-row').hidden).toBe(true);
    });

    test("an edit shows the tile's section and moves it to the one chosen, as one change", async () => {
      mountPage(ITEMS);
      openEditor(ITEMS[0]);
      expect(options()).toEqual([
        ['', 'Nessuna'],
        ['s1', 'Media'],
        ['s2', 'Casa'],
      ]);
      expect($('item-section').value).toBe('');
      $('item-title').value = 'Rinominato';
      $('item-section').value = 's1';
      await saveItem();
      expect(order()).toEqual(['s1', 'b', 'a', 's2', 'c']);
      expect(currentStore().state.items[2].title).toBe('Rinominato');
      document.querySelector('.toast .toast-action').click();
      await settle();
      expect(order()).toEqual(['a', 's1', 'b', 's2', 'c']);
      expect(currentStore().state.items[0].title).not.toBe('Rinominato');
    });

    test('a new tile goes to the section chosen', async () => {
      mountPage(ITEMS);
      openEditor();
      $('item-title').value = 'Nuovo';
      $('item-target').value = '/usr/bin/true';
      $('item-section').value = 's1';
      await saveItem();
      expect(order()).toEqual(['a', 's1', 'b', expect.any(String), 's2', 'c']);
    });

    test('a new section starts after the focused tile, splitting its section', async () => {
      mountPage(ITEMS);
      document.querySelector('.grid .tile[data-id="b"]').focus();
      openEditor();
      selectKind('section');
      $('item-title').value = 'Nuova';
      await saveItem();
      const items = currentStore().state.items;
      expect(order()).toEqual(['a', 's1', 'b', items[3].id, 's2', 'c']);
      expect(items[3]).toMatchObject({ kind: 'section', title: 'Nuova' });
    });
  });

  test('each opening starts scrolled to the top', () => {
    mountPage([item('a')]);
    openEditor();
    document.querySelector('.modal').scrollTop = 300;
    closeEditor();
    openEditor();
    expect(document.querySelector('.modal').scrollTop).toBe(0);
  });

  test.each([
    ['a document', 'document', '/home/me/Documenti/Relazione 2026.pdf', 'Relazione 2026'],
    ['a file with no extension', 'document', '/home/me/LEGGIMI', 'LEGGIMI'],
    ['a hidden file', 'document', '/home/me/.bashrc', '.bashrc'],
  ])('"Sfoglia…" on %s fills an empty name from the file', async (_, kind, path, name) => {
    dialogAnswers.push(path, path);
    mountPage([]);
    openEditor();
    selectKind(kind);
    await browseTarget();
    expect([$('item-target').value, $('item-title').value]).toEqual([path, name]);
    // A name already typed stays.
    $('item-title').value = 'Mio';
    await browseTarget();
    expect($('item-title').value).toBe('Mio');
  });

  test('a failed save puts the list back and opens the dialog again with what was typed', async () => {
    saveError = 'Read-only file system (os error 30)';
    mountPage([item('a')]);
    openEditor();
    $('item-title').value = 'Da non perdere';
    $('item-target').value = 'https://example.org';
    selectKind('url');
    selectIcon('mail');
    $('save-item').click();
    await settle();
    await settle();
    expect(noticeText()).toBe('Salvataggio non riuscito: Read-only file system (os error 30)');
    expect(shownIds()).toEqual(['a']);
    expect(backdrop().hidden).toBe(false);
    expect([$('item-title').value, $('item-target').value, backdrop().dataset.kind, backdrop().dataset.icon]).toEqual([
      'Da non perdere',
      'https://example.org',
      'url',
      'mail',
    ]);
  });

  test('a change while it is open leaves the dialog and what was typed alone', async () => {
    mountPage([item('a'), item('b')]);
    openEditor(currentStore().state.items[1]);
    const dialog = backdrop();
    $('item-title').value = 'A metà';
    await currentStore().dispatch({ type: 'delete', id: 'a' });
    expect(backdrop()).toBe(dialog);
    expect([dialog.hidden, $('item-title').value]).toEqual([false, 'A metà']);
    $('save-item').click();
    await settle();
    expect(savedItems(calls)).toEqual([{ ...item('b'), title: 'A metà' }]);
  });

  test('close button, Escape and a press on the backdrop close without saving; a press inside does not', () => {
    mountPage([item('a')]);
    const closers = [
      () => $('modal-close').click(),
      () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      () => {
        backdrop().dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
        backdrop().click();
      },
    ];
    for (const close of closers) {
      openEditor();
      $('item-title').value = 'scartato';
      close();
      expect(backdrop().hidden).toBe(true);
    }
    openEditor();
    $('modal-title').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    $('modal-title').click();
    expect(backdrop().hidden).toBe(false);
    expect(savedItems(calls)).toBeNull();
  });

  test('a text selection that ends outside the dialog does not close it', () => {
    mountPage([]);
    openEditor();
    $('item-title').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    // The click of a press and release on different elements goes to their common ancestor.
    backdrop().click();
    expect(backdrop().hidden).toBe(false);
  });
});
