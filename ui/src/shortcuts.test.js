import { beforeEach, describe, expect, test } from 'vitest';
import { forgetApplications } from './app-picker.js';
import { isContextMenuOpen } from './context-menu.js';
import { isEditorOpen } from './editor.js';
import { useLanguage } from './i18n.js';
import { selectedIds } from './selection.js';
import { isSettingsDialogOpen } from './settings-dialog.js';
import { isShortcutsDialogOpen } from './shortcuts-dialog.js';
import { SHORTCUTS, comboKeys, pressesCombo, shortcutHandler } from './shortcuts.js';
import { installBridge, item, mountPage, savedItems, settle, shownIds, tile } from './testing/page-kit.js';

const $ = (selector) => document.querySelector(selector);
const keydown = (init) => new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
const press = (init, target = document.activeElement ?? document.body) => {
  const event = keydown(init);
  target.dispatchEvent(event);
  return event;
};

// The event a combo of the table stands for ("a printable character": an x).
function comboEvent(combo) {
  if (combo.printable) return { key: 'x' };
  return { key: combo.key, ctrlKey: combo.ctrl === true, shiftKey: combo.shift === true };
}

describe('matching a key to a combo', () => {
  test.each([
    ['Ctrl+K', { key: 'k', ctrl: true }, { key: 'k', ctrlKey: true }, true],
    ['Ctrl+K from a Cmd key', { key: 'k', ctrl: true }, { key: 'k', metaKey: true }, true],
    ['Ctrl+K with Caps Lock', { key: 'k', ctrl: true }, { key: 'K', ctrlKey: true }, true],
    ['K alone', { key: 'k', ctrl: true }, { key: 'k' }, false],
    ['Ctrl+Alt+K', { key: 'k', ctrl: true }, { key: 'k', ctrlKey: true, altKey: true }, false],
    ['Ctrl+Shift+Z for Ctrl+Z', { key: 'z', ctrl: true }, { key: 'Z', ctrlKey: true, shiftKey: true }, false],
    ['Ctrl+Shift+Z', { key: 'z', ctrl: true, shift: true }, { key: 'Z', ctrlKey: true, shiftKey: true }, true],
    ['"?" typed with Shift', { key: '?' }, { key: '?', shiftKey: true }, true],
    ['"/" typed with Shift (Italian layout)', { key: '/' }, { key: '/', shiftKey: true }, true],
    ['Ctrl+"/" for "/"', { key: '/' }, { key: '/', ctrlKey: true }, false],
    ['Shift+F10', { key: 'F10', shift: true }, { key: 'F10', shiftKey: true }, true],
    ['F10 for Shift+F10', { key: 'F10', shift: true }, { key: 'F10' }, false],
    ['Shift+Enter for Enter', { key: 'Enter' }, { key: 'Enter', shiftKey: true }, false],
    ['a letter as a printable', { printable: true }, { key: 'è' }, true],
    ['a capital as a printable', { printable: true }, { key: 'A', shiftKey: true }, true],
    ['a space as a printable', { printable: true }, { key: ' ' }, false],
    ['a named key as a printable', { printable: true }, { key: 'F1' }, false],
    ['Ctrl+C as a printable', { printable: true }, { key: 'c', ctrlKey: true }, false],
    ['a key while composing', { key: 'Enter' }, { key: 'Enter', isComposing: true }, false],
  ])('%s', (_, combo, init, pressed) => {
    expect(pressesCombo(keydown(init), combo)).toBe(pressed);
  });

  test.each([
    [{ key: 'k', ctrl: true }, ['Ctrl', 'K']],
    [{ key: 'z', ctrl: true, shift: true }, ['Ctrl', 'Maiusc', 'Z']],
    [{ key: 'ArrowDown' }, ['↓']],
    [{ key: 'Escape' }, ['Esc']],
    [{ key: ' ', super: true }, ['Super', 'Spazio']],
    [{ printable: true }, ['Un carattere']],
  ])('%j is shown as %j', (combo, keys) => {
    expect(comboKeys(combo)).toEqual(keys);
  });

  test.each([
    [{ key: 'z', ctrl: true, shift: true }, ['Ctrl', 'Shift', 'Z']],
    [{ key: 'Enter', shift: true }, ['Shift', 'Enter']],
    [{ key: ' ', super: true }, ['Super', 'Space']],
    [{ printable: true }, ['Any character']],
  ])('in English %j is shown as %j', (combo, keys) => {
    useLanguage('en', { Maiusc: 'Shift', Invio: 'Enter', Spazio: 'Space', 'Un carattere': 'Any character' });
    try {
      expect(comboKeys(combo)).toEqual(keys);
    } finally {
      useLanguage('it');
    }
  });
});

describe('the handler a scope builds from the table', () => {
  const actions = () =>
    Object.fromEntries(SHORTCUTS.filter((row) => row.scope === 'launcher').map((row) => [row.id, () => row.id]));

  test('refuses a row without its action and an action without its row', () => {
    const fewer = actions();
    delete fewer['launcher-add'];
    expect(() => shortcutHandler('launcher', fewer)).toThrow(/no action for \[launcher-add\]/);
    expect(() => shortcutHandler('launcher', { ...actions(), 'launcher-fly': () => true })).toThrow(
      /no row for \[launcher-fly\]/,
    );
  });

  test('runs the first row that takes the key; a row that declines passes it on', () => {
    const ran = [];
    const handle = shortcutHandler('page', {
      ...Object.fromEntries(
        SHORTCUTS.filter((row) => row.scope === 'page').map((row) => [row.id, () => ran.push(row.id)]),
      ),
      // "?" outside a text field is the dialog's; declined, it is typed into the search.
      shortcuts: () => {
        ran.push('shortcuts declined');
        return false;
      },
    });
    expect(handle(keydown({ key: '?' }))).toBe(true);
    expect(handle(keydown({ key: 'F13' }))).toBe(false);
    expect(ran).toEqual(['shortcuts declined', 'type-to-search']);
  });

  test('while blocked only the rows that reach into dialogs run', () => {
    const ran = [];
    const handle = shortcutHandler(
      'page',
      Object.fromEntries(
        SHORTCUTS.filter((row) => row.scope === 'page').map((row) => [row.id, () => ran.push(row.id)]),
      ),
      { blocked: () => true },
    );
    expect([handle(keydown({ key: 'k', ctrlKey: true })), handle(keydown({ key: 'Escape' }))]).toEqual([false, true]);
    expect(ran).toEqual(['close']);
  });
});

describe('each key of the table does what its row says, on the real page', () => {
  const APPLICATIONS = [{ id: 'org.gnome.Calculator.desktop', name: 'Calcolatrice', icon: null }];
  let calls;

  beforeEach(() => {
    forgetApplications();
    calls = installBridge({ list_applications: () => APPLICATIONS });
    mountPage([item('a', { title: 'Alfa' }), item('b', { title: 'Beta' }), item('c', { title: 'Gamma' })]);
    document.activeElement?.blur();
  });

  const focused = () => document.activeElement?.dataset?.id ?? document.activeElement?.id;
  const launcherField = () => $('#launcher');
  const type = (text) => {
    launcherField().value = text;
    launcherField().dispatchEvent(new Event('input', { bubbles: true }));
  };
  const current = () => $('.launcher-current')?.dataset.id ?? $('.launcher-current')?.dataset.appId;

  // For each row: what to do before the key (returning where it is pressed) and what it did.
  const CASES = {
    // The document's Escape (the settings dialog takes its own before it reaches the document).
    close: {
      before: () => press({ key: 'F1' }),
      after: () => !isShortcutsDialogOpen(),
    },
    shortcuts: { after: () => isShortcutsDialogOpen() },
    settings: { after: () => isSettingsDialogOpen() },
    'new-tile': { after: () => isEditorOpen() },
    'select-all': {
      before: () => tile('a').focus(),
      after: () => selectedIds().length === 3,
    },
    search: { after: () => !$('#launcher-box').hidden && launcherField().value === '' },
    'type-to-search': { after: () => launcherField().value === 'x' },
    undo: {
      before: () => {
        tile('b').focus();
        press({ key: 'Delete' });
        document.activeElement.blur();
      },
      after: () => shownIds().join() === 'a,b,c',
    },
    redo: {
      before: () => {
        tile('b').focus();
        press({ key: 'Delete' });
        press({ key: 'z', ctrlKey: true });
        document.activeElement.blur();
      },
      after: () => shownIds().join() === 'a,c',
    },
    move: {
      before: (combo) => tile(combo.key === 'ArrowLeft' || combo.key === 'ArrowUp' ? 'b' : 'a').focus(),
      after: (combo) => focused() === (combo.key === 'ArrowLeft' || combo.key === 'ArrowUp' ? 'a' : 'b'),
    },
    ends: {
      before: () => tile('b').focus(),
      after: (combo) => (combo.key === 'Home' ? focused() === 'a' : focused() === 'add-tile'),
    },
    delete: { before: () => tile('b').focus(), after: () => shownIds().join() === 'a,c' },
    'tile-menu': { before: () => tile('b').focus(), after: () => isContextMenuOpen() },
    'menu-move': {
      before: () => {
        tile('b').focus();
        press({ key: 'ContextMenu' });
        const buttons = [...document.querySelectorAll('#context button[data-action]:not([hidden])')];
        buttons[1].focus();
        return buttons;
      },
      after: (combo, buttons) =>
        document.activeElement ===
        { Home: buttons[0], End: buttons.at(-1), ArrowUp: buttons[0], ArrowDown: buttons[2] }[combo.key],
    },
    'launcher-move': {
      before: async (combo) => {
        press({ key: 'a' });
        await settle();
        if (combo.key === 'ArrowUp') press({ key: 'ArrowDown' });
        return current();
      },
      after: (combo, before) => (combo.key === 'ArrowUp' ? current() === 'a' : current() !== before),
    },
    'launcher-open': {
      before: () => press({ key: 'g' }),
      after: () => calls.some((call) => call.command === 'launch_application' && call.args.target === '/opt/c'),
    },
    'launcher-add': {
      before: async () => {
        press({ key: 'c' });
        type('calcolatrice');
        await settle();
      },
      after: () => savedItems(calls)?.at(-1).target === 'org.gnome.Calculator.desktop',
    },
    'launcher-close': { before: () => press({ key: 'a' }), after: () => $('#launcher-box').hidden },
  };

  const rows = SHORTCUTS.filter((row) => row.scope !== 'window').flatMap((row) =>
    row.combos.map((combo) => [row.id, comboKeys(combo).join('+'), row, combo]),
  );

  test.each(rows)('%s: %s', async (id, _, row, combo) => {
    expect(CASES[id], `a case for the row ${id}`).toBeDefined();
    const { before = () => {}, after } = CASES[id];
    const held = await before(combo);
    expect(after(combo, held), 'not done before the key').toBe(false);
    press(comboEvent(combo));
    await settle();
    expect(after(combo, held)).toBe(true);
  });

  test('no row is left without its case', () => {
    expect(Object.keys(CASES).sort()).toEqual(
      SHORTCUTS.filter((row) => row.scope !== 'window')
        .map((row) => row.id)
        .sort(),
    );
  });
});

describe('"Scorciatoie da tastiera"', () => {
  beforeEach(() => {
    installBridge();
    mountPage([item('a')]);
    document.activeElement?.blur();
  });

  const listed = () =>
    [...document.querySelectorAll('#shortcuts-backdrop tr[data-shortcut]')].map((row) => [
      row.dataset.shortcut,
      row.querySelector('.shortcut-keys').textContent,
      row.cells[1].textContent,
    ]);

  test.each([['?'], ['F1']])('%s opens it listing exactly the rows of the table; Escape closes it', (key) => {
    tile('a').focus();
    press({ key });
    expect(isShortcutsDialogOpen()).toBe(true);
    expect($('#shortcuts-title').textContent).toBe('Scorciatoie da tastiera');
    expect(listed()).toEqual(
      SHORTCUTS.map((row) => [
        row.id,
        row.combos.map((combo) => comboKeys(combo).join('+')).join(' '),
        row.description,
      ]),
    );
    expect([...document.querySelectorAll('#shortcuts-backdrop th')].map((th) => th.textContent)).toEqual([
      ...new Set(SHORTCUTS.map((row) => row.where)),
    ]);
    // Inside the dialog the dashboard's keys rest, Escape aside.
    press({ key: 'n', ctrlKey: true });
    expect(isEditorOpen()).toBe(false);
    press({ key: 'Escape' });
    expect(isShortcutsDialogOpen()).toBe(false);
    expect(document.activeElement).toBe(tile('a'));
  });

  test('"?" in a text field is typed there', () => {
    press({ key: 'l' });
    const event = press({ key: '?' });
    expect([isShortcutsDialogOpen(), event.defaultPrevented]).toEqual([false, false]);
  });

  test('Escape closes it before it lets the chosen tiles go', () => {
    tile('a').focus();
    press({ key: 'a', ctrlKey: true });
    press({ key: 'F1' });
    press({ key: 'Escape' });
    expect([isShortcutsDialogOpen(), selectedIds()]).toEqual([false, ['a']]);
    press({ key: 'Escape' });
    expect(selectedIds()).toEqual([]);
  });

  test('the close button closes it', () => {
    press({ key: 'F1' });
    $('#shortcuts-close').click();
    expect(isShortcutsDialogOpen()).toBe(false);
  });
});
