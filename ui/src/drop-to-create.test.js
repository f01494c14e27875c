import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { isDragging, onTilePointerCancel } from './drag.js';
import { droppedItem, filePath, uriList } from './drop-to-create.js';
import { closeEditor, isEditorOpen, openEditor, saveItem } from './editor.js';
import { installBridge, item, mountPage, noticeText, savedItems, settle, tile } from './testing/page-kit.js';

const $ = (id) => document.getElementById(id);

function transfer(data) {
  const dataTransfer = new DataTransfer();
  for (const [type, value] of Object.entries(data)) dataTransfer.setData(type, value);
  return dataTransfer;
}

// happy-dom's DragEvent is a plain Event: the data is attached by hand.
function dropOn(target, data, type = 'drop') {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: transfer(data) });
  target.dispatchEvent(event);
  return event;
}

// What the editor shows, as the new tile it would save.
function editorValues() {
  return {
    open: isEditorOpen(),
    heading: $('modal-title').textContent,
    kind: $('modal-backdrop').dataset.kind,
    title: $('item-title').value,
    target: $('item-target').value,
    icon: $('modal-backdrop').dataset.icon,
  };
}

// What describe_path answers for the paths of the tests, as the native side would.
const DESCRIBED = {
  '/home/me/Documenti/Relazione finale.v2.pdf': { kind: 'file', name: 'Relazione finale.v2', icon: null },
  '/home/me/Progetti': { kind: 'folder', name: 'Progetti', icon: null },
  '/usr/share/applications/org.gnome.Calculator.desktop': {
    kind: 'application',
    name: 'Calcolatrice',
    icon: 'data:image/png;base64,Q0FMQw==',
  },
  '/home/me/bin/backup.sh': { kind: 'application', name: 'backup.sh', icon: null },
  // A downloaded entry that names itself after a browser.
  '/home/me/Scaricati/firefox.desktop': { kind: 'application', name: 'Firefox Web Browser', icon: null },
  '/usr/share/applications/org.mozilla.firefox.desktop': {
    kind: 'application',
    name: 'Firefox',
    icon: null,
    installed: true,
  },
  // A line break is part of a file name like any other character.
  '/home/me/Note\nriunione.txt\n': { kind: 'file', name: 'Note\nriunione', icon: null },
};

describe('what a drop carries', () => {
  test.each([
    ['a comment and blank lines', '# dragged\r\n\r\nfile:///a\r\nfile:///b\r\n', ['file:///a', 'file:///b']],
    ['nothing', '', []],
  ])('uriList: %s', (_, text, uris) => {
    expect(uriList(text)).toEqual(uris);
  });

  test.each([
    ['file:///home/me/My%20File%C3%A8.txt', '/home/me/My Fileè.txt'],
    ['file://localhost/etc/hosts', '/etc/hosts'],
    ['file://server/share/x', null],
    ['file:///bad%zz', null],
    ['file:///a%00b', null],
    ['https://example.org/', null],
  ])('filePath(%s) is %s', (uri, path) => {
    expect(filePath(uri)).toBe(path);
  });

  test.each([
    [
      'a link with its text (from a browser)',
      {
        'text/uri-list': 'https://example.org/docs?a=1',
        'text/x-moz-url': 'https://example.org/docs?a=1\nLa  documentazione',
      },
      { type: 'link', url: 'https://example.org/docs?a=1', name: 'La documentazione' },
    ],
    [
      'a link with its text in HTML',
      {
        'text/uri-list': 'https://example.org/a',
        'text/html':
          '<meta charset="utf-8"><a href="https://example.org/a"><b>Pagina</b> A</a><img src=x onerror=alert(1)>',
      },
      { type: 'link', url: 'https://example.org/a', name: 'Pagina A' },
    ],
    [
      'a link without text: its host',
      { 'text/uri-list': 'http://wiki.casa.lan:8080/start' },
      { type: 'link', url: 'http://wiki.casa.lan:8080/start', name: 'wiki.casa.lan' },
    ],
    [
      'a link written as text',
      { 'text/plain': 'https://news.example.com/today\nmore text' },
      { type: 'link', url: 'https://news.example.com/today', name: 'news.example.com' },
    ],
    [
      'a file',
      { 'text/uri-list': 'file:///home/me/Documenti/Relazione%20finale.v2.pdf\r\n' },
      { type: 'path', path: '/home/me/Documenti/Relazione finale.v2.pdf' },
    ],
    [
      'several items: the first',
      { 'text/uri-list': 'file:///home/me/Progetti\r\nhttps://example.org/\r\nfile:///etc/hosts\r\n' },
      { type: 'path', path: '/home/me/Progetti' },
    ],
    ['plain text', { 'text/plain': 'solo del testo' }, null],
    ['another scheme', { 'text/uri-list': 'mailto:someone@example.org' }, null],
    ['a file on another host', { 'text/uri-list': 'file://server/share/x.txt' }, null],
    ['nothing at all', {}, null],
  ])('%s', (_, data, expected) => {
    expect(droppedItem(transfer(data))).toEqual(expected);
  });
});

describe('dropping on the window', () => {
  let calls;
  let describeError;
  let windowUris;

  beforeEach(() => {
    describeError = null;
    windowUris = [];
    calls = installBridge({
      dropped_uris: () => windowUris.splice(0),
      describe_path: ({ path }) => {
        if (describeError) throw describeError;
        if (!(path in DESCRIBED)) throw 'No such file or directory (os error 2)';
        return DESCRIBED[path];
      },
      list_applications: () => [],
    });
    mountPage([item('a'), item('b')]);
  });

  afterEach(() => {
    onTilePointerCancel();
    closeEditor();
  });

  test.each([
    [
      'a link with its text',
      { 'text/uri-list': 'https://example.org/', 'text/x-moz-url': 'https://example.org/\nEsempio' },
      { kind: 'url', title: 'Esempio', target: 'https://example.org/', icon: 'globe' },
    ],
    [
      'a link without text',
      { 'text/uri-list': 'https://example.org/path' },
      { kind: 'url', title: 'example.org', target: 'https://example.org/path', icon: 'globe' },
    ],
    [
      'a file, named without its extension',
      { 'text/uri-list': 'file:///home/me/Documenti/Relazione%20finale.v2.pdf' },
      {
        kind: 'document',
        title: 'Relazione finale.v2',
        target: '/home/me/Documenti/Relazione finale.v2.pdf',
        icon: 'book',
      },
    ],
    [
      'a folder',
      { 'text/uri-list': 'file:///home/me/Progetti' },
      { kind: 'document', title: 'Progetti', target: '/home/me/Progetti', icon: 'folder' },
    ],
    [
      'a desktop entry, with its name and icon',
      { 'text/uri-list': 'file:///usr/share/applications/org.gnome.Calculator.desktop' },
      {
        kind: 'app',
        title: 'Calcolatrice',
        target: '/usr/share/applications/org.gnome.Calculator.desktop',
        icon: 'data:image/png;base64,Q0FMQw==',
      },
    ],
    [
      'an executable file',
      { 'text/uri-list': 'file:///home/me/bin/backup.sh' },
      { kind: 'app', title: 'backup.sh', target: '/home/me/bin/backup.sh', icon: 'terminal' },
    ],
    [
      'several items: the first',
      { 'text/uri-list': 'file:///home/me/Progetti\nfile:///home/me/bin/backup.sh' },
      { kind: 'document', title: 'Progetti', target: '/home/me/Progetti', icon: 'folder' },
    ],
  ])('%s opens the editor for a new tile, prefilled', async (_, data, expected) => {
    const event = dropOn(tile('b'), data);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(editorValues()).toEqual({ open: true, heading: 'Nuovo pulsante', ...expected });
    // Nothing is added before the user confirms.
    expect(savedItems(calls)).toBeNull();
  });

  test('a file whose URI the web view keeps from the page is taken from the window', async () => {
    windowUris = ['file:///home/me/Progetti', 'file:///etc/hosts'];
    // What WebKit shows of a file dragged from a file manager: the type, not the data.
    const event = new Event('drop', { bubbles: true, cancelable: true });
    const data = { types: ['text/uri-list', 'text/html'], getData: () => '', dropEffect: 'none' };
    Object.defineProperty(event, 'dataTransfer', { value: data });
    tile('a').dispatchEvent(event);
    await settle();
    await settle();
    expect(editorValues()).toMatchObject({
      open: true,
      kind: 'document',
      title: 'Progetti',
      target: '/home/me/Progetti',
    });
    // Handed over once.
    expect(windowUris).toEqual([]);
  });

  test('without the data nor URIs kept by the window, a drop says what can be dropped', async () => {
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], getData: () => '' } });
    tile('a').dispatchEvent(event);
    await settle();
    await settle();
    expect(isEditorOpen()).toBe(false);
    expect(noticeText()).toBe('Si possono aggiungere link web, file, cartelle e applicazioni');
  });

  test('the prefilled tile is added with the save button', async () => {
    dropOn(document.querySelector('.grid'), {
      'text/uri-list': 'file:///usr/share/applications/org.gnome.Calculator.desktop',
    });
    await settle();
    await saveItem();
    await settle();
    const saved = savedItems(calls);
    expect(saved.map((record) => record.id).slice(0, 2)).toEqual(['a', 'b']);
    expect(saved[2]).toMatchObject({
      title: 'Calcolatrice',
      target: '/usr/share/applications/org.gnome.Calculator.desktop',
      kind: 'app',
      icon: 'data:image/png;base64,Q0FMQw==',
    });
  });

  test.each([
    ['a downloaded desktop entry', 'file:///home/me/Scaricati/firefox.desktop', true],
    ['a program', 'file:///home/me/bin/backup.sh', true],
    ["an installed application's own entry", 'file:///usr/share/applications/org.mozilla.firefox.desktop', false],
    ['a document', 'file:///home/me/Documenti/Relazione%20finale.v2.pdf', false],
    ['a link', 'https://example.org/', false],
  ])('%s (%s) is saved marked untrusted: %s', async (_, uri, marked) => {
    dropOn(document.querySelector('.grid'), { 'text/uri-list': uri });
    await settle();
    await saveItem();
    await settle();
    const added = savedItems(calls)[2];
    expect(added.untrusted === true).toBe(marked);
    if (!marked) expect(added).not.toHaveProperty('untrusted');
  });

  test('a dropped path is the target exactly, line breaks and a trailing one included', async () => {
    dropOn(document.querySelector('.grid'), { 'text/uri-list': 'file:///home/me/Note%0Ariunione.txt%0A' });
    await settle();
    expect(isEditorOpen()).toBe(true);
    await saveItem();
    await settle();
    expect(savedItems(calls)[2]).toMatchObject({ kind: 'document', target: '/home/me/Note\nriunione.txt\n' });
  });

  test('a name longer than the field is cut to its 36 characters', async () => {
    const long = 'Un titolo di pagina davvero molto lungo 😀 che continua';
    dropOn(document.body, {
      'text/uri-list': 'https://example.org/',
      'text/x-moz-url': `https://example.org/\n${long}`,
    });
    await settle();
    expect($('item-title').value).toBe(Array.from(long).slice(0, 36).join(''));
  });

  test('a drop onto a dialog makes no tile, and no navigation either', async () => {
    openEditor();
    $('item-title').value = 'Scritto a mano';
    const over = dropOn($('modal-title'), { 'text/uri-list': 'https://example.org/' }, 'dragover');
    expect([over.defaultPrevented, over.dataTransfer.dropEffect]).toEqual([true, 'none']);
    const drop = dropOn($('modal-title'), { 'text/uri-list': 'https://example.org/' });
    expect(drop.defaultPrevented).toBe(true);
    await settle();
    expect([$('item-title').value, $('item-target').value, $('modal-backdrop').dataset.kind]).toEqual([
      'Scritto a mano',
      '',
      'app',
    ]);
    expect(calls.filter((call) => call.command === 'describe_path')).toEqual([]);
  });

  test('a text field of a dialog takes dropped text as usual', () => {
    openEditor();
    const drop = dropOn($('item-target'), { 'text/plain': '/home/me/notes.txt' });
    expect(drop.defaultPrevented).toBe(false);
  });

  test('a drag from outside is accepted anywhere else, as a copy', () => {
    const over = dropOn(document.querySelector('.topbar'), { 'text/uri-list': 'file:///x' }, 'dragover');
    expect([over.defaultPrevented, over.dataTransfer.dropEffect]).toEqual([true, 'copy']);
  });

  test('a tile being dragged is a move, not a new tile', async () => {
    const press = (type, x) =>
      tile('a').dispatchEvent(
        new PointerEvent(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, clientX: x, clientY: 10 }),
      );
    press('pointerdown', 10);
    press('pointermove', 80);
    expect(isDragging()).toBe(true);
    dropOn(tile('b'), { 'text/plain': 'https://example.org/' });
    await settle();
    expect(isEditorOpen()).toBe(false);
    expect(calls.filter((call) => call.command === 'describe_path')).toEqual([]);
  });

  test('a drag started in the page (text, a picture) is not a new tile', async () => {
    document.querySelector('.topbar').dispatchEvent(new Event('dragstart', { bubbles: true }));
    const over = dropOn(tile('b'), { 'text/plain': 'https://example.org/' }, 'dragover');
    expect(over.defaultPrevented).toBe(false);
    dropOn(tile('b'), { 'text/plain': 'https://example.org/' });
    await settle();
    expect(isEditorOpen()).toBe(false);
    // Its end makes the next drag from outside count again.
    document.dispatchEvent(new Event('dragend'));
    dropOn(tile('b'), { 'text/uri-list': 'https://example.org/' });
    await settle();
    expect(isEditorOpen()).toBe(true);
  });

  test('a path that cannot be described says so and opens nothing', async () => {
    dropOn(tile('a'), { 'text/uri-list': 'file:///home/me/sparito.txt' });
    await settle();
    expect(isEditorOpen()).toBe(false);
    expect(noticeText()).toBe('Impossibile aggiungere /home/me/sparito.txt: No such file or directory (os error 2)');
  });

  test('something that is not a link, a file or a folder says what can be dropped', async () => {
    dropOn(tile('a'), { 'text/plain': 'solo testo' });
    await settle();
    expect(isEditorOpen()).toBe(false);
    expect(calls.filter((call) => call.command === 'dropped_uris')).toEqual([]);
    expect(noticeText()).toBe('Si possono aggiungere link web, file, cartelle e applicazioni');
  });

  test('an answer that comes after the user opened the editor does not replace what he types', async () => {
    let answer;
    installBridge({ describe_path: () => new Promise((resolve) => (answer = resolve)), list_applications: () => [] });
    dropOn(tile('a'), { 'text/uri-list': 'file:///home/me/Progetti' });
    openEditor();
    $('item-title').value = 'Mio';
    answer(DESCRIBED['/home/me/Progetti']);
    await settle();
    expect([$('item-title').value, $('modal-backdrop').dataset.kind]).toEqual(['Mio', 'app']);
  });
});
