import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { clampMenuPosition, runContextAction } from './context-menu.js';
import { closeEditor } from './editor.js';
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

describe('clampMenuPosition', () => {
  test.each([
    ['well inside the window', [100, 120, 1100, 760], { x: 100, y: 120 }],
    ['near the bottom-right corner', [1090, 750, 1100, 760], { x: 870, y: 590 }],
    ['exactly at the limits', [870, 590, 1100, 760], { x: 870, y: 590 }],
    ['past the right edge only', [1000, 10, 1100, 760], { x: 870, y: 10 }],
    ['a window smaller than the menu has no lower bound', [50, 50, 200, 150], { x: -30, y: -20 }],
  ])('%s', (_, [x, y, width, height], expected) => {
    expect(clampMenuPosition(x, y, width, height)).toEqual(expected);
  });
});

function rightClick(target, clientX = 40, clientY = 50) {
  const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX, clientY });
  target.dispatchEvent(event);
  return event;
}

const menu = () => document.getElementById('context');

describe('context menu', () => {
  let calls;
  afterEach(() => closeEditor());
  let saveError;

  beforeEach(() => {
    saveError = null;
    calls = installBridge({
      save_dashboard: () => {
        if (saveError) throw saveError;
        return null;
      },
    });
  });

  test('has its three actions and separator, and the two of a heading, hidden until a right-click', () => {
    mountPage([item('a')]);
    expect(menu().hidden).toBe(true);
    expect(
      [...menu().children].map((child) => [child.tagName, child.className, child.dataset.action, child.textContent]),
    ).toEqual([
      ['BUTTON', '', 'icon', '✳ Cambia icona'],
      ['BUTTON', '', 'edit', '✎ Modifica pulsante'],
      ['BUTTON', '', 'wake', '⚡ Accendi'],
      ['BUTTON', '', 'history', '◷ Cronologia…'],
      ['BUTTON', '', 'move', '§ Sposta in sezione'],
      ['BUTTON', '', 'checks-on', '● Controlla lo stato'],
      ['BUTTON', '', 'checks-off', '○ Non controllare lo stato'],
      ['DIV', '', undefined, ''],
      ['BUTTON', 'danger', 'delete', '⌫ Elimina'],
      ['BUTTON', '', 'rename-section', '✎ Rinomina sezione'],
      ['BUTTON', 'danger', 'delete-section', '⌫ Elimina sezione'],
    ]);
  });

  test('"Accendi" only for a tile that knows its MAC address; it sends the packet and says so', async () => {
    const calls = installBridge({ wake_machine: () => null });
    mountPage([
      item('nas', { title: 'NAS', wake: { mac: 'aa:bb:cc:dd:ee:ff', address: '127.0.0.1', port: 4009 } }),
      item('pc', { wake: { mac: 'not a mac' } }),
    ]);
    const wake = () => menu().querySelector('[data-action="wake"]');
    rightClick(tile('pc'));
    expect(wake().hidden).toBe(true);
    rightClick(tile('nas'));
    expect(wake().hidden).toBe(false);
    wake().click();
    await settle();
    expect(calls.filter((call) => call.command === 'wake_machine')).toEqual([
      { command: 'wake_machine', args: { mac: 'aa:bb:cc:dd:ee:ff', address: '127.0.0.1', port: 4009 } },
    ]);
    expect(noticeText()).toBe('Pacchetto di accensione inviato a NAS');
  });

  test('a right-click cancels the native menu and shows ours at the pointer, pulled in near the edges', () => {
    mountPage([item('a')]);
    const first = rightClick(tile('a'), 40, 50);
    expect(first.defaultPrevented).toBe(true);
    expect([menu().hidden, menu().style.left, menu().style.top]).toEqual([false, '40px', '50px']);
    rightClick(tile('a'), window.innerWidth - 5, window.innerHeight - 5);
    expect(menu().style.left).toBe(`${window.innerWidth - 230}px`);
    expect(menu().style.top).toBe(`${window.innerHeight - 170}px`);
  });

  test('a right-click on the open menu itself is cancelled too', () => {
    mountPage([item('a')]);
    expect(rightClick(menu()).defaultPrevented).toBe(true);
  });

  test('delete removes the item, saves and confirms with an undo button', async () => {
    mountPage([item('a'), item('b'), item('c')]);
    rightClick(tile('b'));
    menu().querySelector('[data-action="delete"]').click();
    expect(menu().hidden).toBe(true);
    expect(tile('b')).toBeNull();
    await settle();
    expect(savedItems(calls).map((saved) => saved.id)).toEqual(['a', 'c']);
    expect(noticeText()).toBe('Pulsante eliminato');
    expect(document.querySelector('.toast .toast-action').textContent).toBe('Annulla');
  });

  test('a failed save after a delete puts the tile back and says why', async () => {
    saveError = 'No space left on device (os error 28)';
    mountPage([item('a'), item('b')]);
    rightClick(tile('a'));
    await runContextAction('delete');
    expect(currentStore().state.items.map((saved) => saved.id)).toEqual(['a', 'b']);
    expect(shownIds()).toEqual(['a', 'b']);
    expect(noticeText()).toBe('Salvataggio non riuscito: No space left on device (os error 28)');
    expect(document.querySelector('.toast .toast-action')).toBeNull();
  });

  test.each([
    ['edit', 'Modifica pulsante'],
    ['icon', 'Cambia icona'],
  ])('%s opens the editor on the item with the heading "%s"', (action, heading) => {
    mountPage([item('a', { title: 'Gimp', target: 'gimp', kind: 'document', icon: 'heart' })]);
    rightClick(tile('a'));
    menu().querySelector(`[data-action="${action}"]`).click();
    expect(menu().hidden).toBe(true);
    expect(document.getElementById('modal-backdrop').hidden).toBe(false);
    expect(document.getElementById('modal-title').textContent).toBe(heading);
    expect(document.getElementById('item-title').value).toBe('Gimp');
    expect(document.getElementById('item-target').value).toBe('gimp');
    expect(document.getElementById('save-item').textContent).toBe('Salva modifiche →');
    expect(document.querySelector('.icon-choice.selected').dataset.icon).toBe('heart');
  });

  describe('"Sposta in sezione"', () => {
    const section = (id, title) => ({ id, kind: 'section', title });
    const ITEMS = [item('a'), item('b'), section('s1', 'Media'), item('c'), section('s2', 'Casa'), item('d')];
    const choices = () =>
      [...menu().querySelectorAll('[data-action="move-to"]')].map((button) => [
        button.textContent,
        button.getAttribute('aria-current'),
      ]);
    const order = () => currentStore().state.items.map((saved) => saved.id);

    test('is offered on a tile only while the dashboard has sections', () => {
      mountPage([item('a')]);
      rightClick(tile('a'));
      expect(menu().querySelector('[data-action="move"]').hidden).toBe(true);
      mountPage(ITEMS);
      rightClick(tile('a'));
      expect(menu().querySelector('[data-action="move"]').hidden).toBe(false);
    });

    test("lists the sections, marks the tile's own, and moves the tile to the end of the one chosen; undo puts it back", async () => {
      mountPage(ITEMS);
      rightClick(tile('a'));
      menu().querySelector('[data-action="move"]').click();
      expect(menu().hidden).toBe(false);
      expect(choices()).toEqual([
        ['§ Nessuna', 'true'],
        ['§ Media', null],
        ['§ Casa', null],
      ]);
      expect(document.activeElement.textContent).toBe('§ Media');
      menu().querySelectorAll('[data-action="move-to"]')[1].click();
      expect(menu().hidden).toBe(true);
      await settle();
      expect(order()).toEqual(['b', 's1', 'c', 'a', 's2', 'd']);
      expect(savedItems(calls).map((saved) => saved.id)).toEqual(['b', 's1', 'c', 'a', 's2', 'd']);
      expect(noticeText()).toBe('Spostato in «Media»');
      document.querySelector('.toast .toast-action').click();
      await settle();
      expect(order()).toEqual(['a', 'b', 's1', 'c', 's2', 'd']);
    });

    test('"Nessuna" moves a tile out of the sections, before the first one', async () => {
      mountPage(ITEMS);
      rightClick(tile('d'));
      menu().querySelector('[data-action="move"]').click();
      expect(choices()[2]).toEqual(['§ Casa', 'true']);
      menu().querySelector('[data-action="move-to"][data-section=""]').click();
      await settle();
      expect(order()).toEqual(['a', 'b', 'd', 's1', 'c', 's2']);
      expect(noticeText()).toBe('Spostato fuori dalle sezioni');
      // The next menu opens with the tile's own entries again.
      rightClick(tile('c'));
      expect(choices()).toEqual([]);
      expect(menu().querySelector('[data-action="edit"]').hidden).toBe(false);
    });
  });

  test('the actions of a tile whose item has vanished do nothing', async () => {
    mountPage([item('a'), item('b')]);
    rightClick(tile('a'));
    currentStore().load({ items: [item('b')], background: null });
    await runContextAction('delete');
    rightClick(tile('b'));
    currentStore().load({ items: [], background: null });
    await runContextAction('edit');
    expect(calls.filter((call) => call.command === 'save_dashboard')).toEqual([]);
    expect(currentStore().state.items).toEqual([]);
    expect(document.getElementById('modal-backdrop').hidden).toBe(true);
  });

  test('the menu key on a focused tile opens the menu and focuses its first action', () => {
    mountPage([item('a')]);
    tile('a').focus();
    const event = new KeyboardEvent('keydown', { key: 'ContextMenu', bubbles: true, cancelable: true });
    tile('a').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(menu().hidden).toBe(false);
    expect(document.activeElement).toBe(menu().querySelector('[data-action="icon"]'));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(menu().hidden).toBe(true);
    expect(document.activeElement).toBe(tile('a'));
  });

  test('a click elsewhere hides the menu; a click inside it does not', () => {
    mountPage([item('a')]);
    rightClick(tile('a'));
    menu().querySelector('div').click();
    expect(menu().hidden).toBe(false);
    document.querySelector('.section-head').click();
    expect(menu().hidden).toBe(true);
  });
});
