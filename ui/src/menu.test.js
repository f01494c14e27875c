import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { useLanguage } from './i18n.js';
import { closeMenu, isMenuOpen, removeMenuEntry, setMenuEntry } from './menu.js';
import { closeSettingsDialog, isSettingsDialogOpen } from './settings-dialog.js';
import { currentStore, installBridge, mountPage } from './testing/page-kit.js';

const $ = (selector) => document.querySelector(selector);
const button = () => $('#menu-button');
const labels = () => [...document.querySelectorAll('#main-menu [data-entry]')].map((entry) => entry.textContent);
const focused = () => document.activeElement?.textContent;

function key(target, name, extra = {}) {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...extra });
  target.dispatchEvent(event);
  return event;
}

describe('the top bar menu', () => {
  let chosen;
  let notifications;
  beforeEach(() => {
    installBridge();
    mountPage();
    // The service checks' own toggles are tested with them (service-status.test.js).
    removeMenuEntry('status-checks');
    removeMenuEntry('notifications');
    chosen = [];
    notifications = false;
    setMenuEntry({
      id: 'test-notifications',
      label: 'Notifiche',
      checked: () => notifications,
      onSelect: () => (notifications = !notifications),
    });
  });
  afterEach(() => {
    closeMenu();
    closeSettingsDialog();
    removeMenuEntry('test-notifications');
    useLanguage('it');
  });

  test('sits in the top bar just before the add button and lists the entries in the order they were registered', () => {
    expect(button().nextElementSibling.nextElementSibling.id).toBe('add');
    button().click();
    expect(isMenuOpen()).toBe(true);
    expect(button().getAttribute('aria-expanded')).toBe('true');
    expect(labels()).toEqual(['Importa…', 'Esporta…', 'Versioni precedenti…', 'Impostazioni…', 'Notifiche']);
    // An entry registered again keeps its place.
    closeMenu();
    setMenuEntry({ id: 'export', label: 'Esporta…', onSelect: () => chosen.push('export') });
    button().click();
    expect(labels()[1]).toBe('Esporta…');
    $('#main-menu [data-entry="export"]').click();
    expect(chosen).toEqual(['export']);
    expect(isMenuOpen()).toBe(false);
  });

  test('a checkable entry shows its state each time the menu opens', () => {
    button().click();
    const entry = () => $('#main-menu [data-entry="test-notifications"]');
    expect(entry().getAttribute('role')).toBe('menuitemcheckbox');
    expect(entry().getAttribute('aria-checked')).toBe('false');
    entry().click();
    button().click();
    expect(entry().getAttribute('aria-checked')).toBe('true');
    expect(entry().querySelector('.menu-check').textContent).toBe('✓');
  });

  test('is used by keyboard: Down and Up move round, Enter chooses, Escape closes and gives the focus back', () => {
    key(button(), 'ArrowDown');
    expect(isMenuOpen()).toBe(true);
    expect(focused()).toBe('Importa…');
    const menu = $('#main-menu');
    key(menu, 'ArrowUp');
    expect(focused()).toMatch(/Notifiche$/);
    key(menu, 'ArrowDown');
    key(menu, 'ArrowDown');
    key(menu, 'End');
    key(menu, 'ArrowUp');
    expect(focused()).toBe('Impostazioni…');
    key(menu, 'Enter');
    // The page's own entry: the settings dialog opens with the focus inside it.
    expect(isMenuOpen()).toBe(false);
    expect(isSettingsDialogOpen()).toBe(true);
    expect($('#settings-backdrop').contains(document.activeElement)).toBe(true);
    key(document.activeElement, 'Escape');
    expect(document.activeElement).toBe(button());

    button().click();
    const escape = key(menu, 'Escape');
    expect(isMenuOpen()).toBe(false);
    expect(document.activeElement).toBe(button());
    // The page's own Escape and history keys never see it.
    expect(escape.defaultPrevented).toBe(true);
  });

  test('closes on a press outside it, on its button, and on Tab', () => {
    button().click();
    $('.grid').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    expect(isMenuOpen()).toBe(false);
    button().click();
    button().click();
    expect(isMenuOpen()).toBe(false);
    button().click();
    key($('#main-menu'), 'Tab');
    expect(isMenuOpen()).toBe(false);
    expect(chosen).toEqual([]);
    expect(currentStore().canUndo).toBe(false);
  });

  test('the entries, registered once in Italian, show in the language of each opening', () => {
    useLanguage('en', { 'Importa…': 'Import…', Notifiche: 'Notifications' });
    button().click();
    expect(labels()).toEqual(['Import…', 'Esporta…', 'Versioni precedenti…', 'Impostazioni…', 'Notifications']);
    closeMenu();
    useLanguage('it');
    button().click();
    expect(labels()[0]).toBe('Importa…');
  });
});
