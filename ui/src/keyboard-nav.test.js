import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { closeEditor } from './editor.js';
import { neighbourOf } from './tile-focus.js';
import { edgeStep, EDGE_BAND, FASTEST_STEP } from './edge-scroll.js';
import { tooltipText } from './tile-tooltip.js';
import { installBridge, item, mountPage, noticeText, savedItems, settle, tile } from './testing/page-kit.js';

const $ = (selector) => document.querySelector(selector);
const press = (init, target = document.activeElement ?? document.body) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
const focusedId = () => {
  const el = document.activeElement;
  return el?.dataset.id ?? el?.dataset.action ?? el?.dataset.icon ?? el?.dataset.serviceId ?? el?.id ?? null;
};

// Lays elements out in rows of `columns` by giving them the heights a real layout would.
function rows(elements, columns) {
  elements.forEach((element, i) => {
    Object.defineProperty(element, 'offsetTop', { configurable: true, get: () => Math.floor(i / columns) * 100 });
    Object.defineProperty(element, 'offsetLeft', { configurable: true, get: () => (i % columns) * 100 });
  });
}

let calls;

beforeEach(() => {
  calls = installBridge();
});

// Also cancels the editor's pending focus move, which must not outlive the test's document.
afterEach(() => closeEditor());

describe('moving between tiles', () => {
  const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];

  beforeEach(() => {
    mountPage(ids.map((id) => item(id)));
    rows([...document.querySelectorAll('.grid > .tile')], 3);
  });

  // From tile -> key -> tile, in a grid of three columns: a b c / d e f / g +.
  test.each([
    ['a', 'ArrowRight', 'b'],
    ['c', 'ArrowRight', 'd'],
    ['a', 'ArrowLeft', 'a'],
    ['b', 'ArrowDown', 'e'],
    ['e', 'ArrowUp', 'b'],
    ['b', 'ArrowUp', 'b'],
    ['d', 'ArrowDown', 'g'],
    ['f', 'ArrowDown', 'add-tile'], // the shorter last row: its last tile
    ['g', 'ArrowDown', 'g'],
    ['add-tile', 'ArrowUp', 'e'],
    ['e', 'Home', 'a'],
    ['b', 'End', 'add-tile'],
  ])('%s + %s -> %s', (from, key, to) => {
    (from === 'add-tile' ? $('#add-tile') : tile(from)).focus();
    press({ key });
    expect(focusedId()).toBe(to);
  });

  test.each([
    [false, 'b', 'e'],
    [false, 'c', 'add-tile'],
    [true, 'b', 'add-tile'], // the folded tiles are passed over
  ])('across a section heading (folded: %s), %s + ArrowDown -> %s', (folded, from, to) => {
    const section = { id: 's', kind: 'section', title: 'Sezione', ...(folded ? { folded: true } : {}) };
    mountPage([item('a'), item('b'), item('c'), section, item('d'), item('e')]);
    // a b c / the heading / d e +, or a b c / the heading / + when folded.
    const shown = [...document.querySelectorAll('.grid > .tile:not(.folded-away)')];
    shown.forEach((element, i) => {
      const row = i < 3 ? 0 : 2;
      Object.defineProperty(element, 'offsetTop', { configurable: true, get: () => row * 100 });
      Object.defineProperty(element, 'offsetLeft', { configurable: true, get: () => (i % 3) * 100 });
    });
    (from === 'add-tile' ? $('#add-tile') : tile(from)).focus();
    press({ key: 'ArrowDown' });
    expect(focusedId()).toBe(to);
  });

  test('a single row moves by one with Up and Down', () => {
    rows([...document.querySelectorAll('.grid > .tile')], 100);
    tile('c').focus();
    press({ key: 'ArrowDown' });
    expect(focusedId()).toBe('d');
  });

  test('keys with Ctrl or Shift are left alone', () => {
    tile('a').focus();
    press({ key: 'ArrowRight', shiftKey: true });
    press({ key: 'ArrowRight', ctrlKey: true });
    expect(focusedId()).toBe('a');
  });
});

describe('deleting from the keyboard', () => {
  test.each([
    [['a', 'b', 'c'], 'b', 'c'],
    [['a', 'b', 'c'], 'c', 'b'],
    [['a'], 'a', null],
    [['a', 'b'], 'zz', null],
  ])('in %j, the neighbour of %j is %j', (ids, id, next) => {
    expect(
      neighbourOf(
        ids.map((x) => ({ id: x })),
        id,
      ),
    ).toBe(next);
  });

  test('Delete on a focused tile deletes it, undoably, and the focus goes to the next tile, else the previous, else the add tile', async () => {
    mountPage([item('a'), item('b'), item('c')]);
    tile('b').focus();
    press({ key: 'Delete' });
    expect(focusedId()).toBe('c');
    await settle();
    expect(savedItems(calls).map((record) => record.id)).toEqual(['a', 'c']);
    expect(noticeText()).toBe('Pulsante eliminato');
    expect($('.toast-action').textContent).toBe('Annulla');
    press({ key: 'Delete' });
    expect(focusedId()).toBe('a');
    press({ key: 'Delete' });
    expect(focusedId()).toBe('add-tile');
    press({ key: 'Delete' });
    await settle();
    expect(savedItems(calls)).toEqual([]);
  });

  test('a delete from the context menu moves the focus the same way', async () => {
    mountPage([item('a'), item('b')]);
    tile('b').focus();
    press({ key: 'F10', shiftKey: true });
    expect(focusedId()).toBe('icon');
    $('#context [data-action="delete"]').click();
    expect(focusedId()).toBe('a');
    await settle();
    expect(savedItems(calls).map((record) => record.id)).toEqual(['a']);
  });
});

describe('shortcuts and menus', () => {
  test('Ctrl+N opens the editor for a new tile, not inside a dialog', () => {
    mountPage([item('a')]);
    press({ key: 'n', ctrlKey: true }, document.body);
    expect([$('#modal-backdrop').hidden, $('#modal-title').textContent]).toEqual([false, 'Nuovo pulsante']);
  });

  test('Up and Down move between the context menu actions, round the ends', () => {
    mountPage([item('a')]);
    tile('a').focus();
    press({ key: 'ContextMenu' });
    const seen = [];
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowUp', 'End', 'Home']) {
      press({ key });
      seen.push(focusedId());
    }
    expect(seen).toEqual(['edit', 'delete', 'icon', 'delete', 'delete', 'icon']);
  });
});

describe('the editor from the keyboard', () => {
  beforeEach(() => {
    mountPage(
      [],
      [
        { id: 'p', slug: 'Plex', name: 'Plex', icon: '/service-icons/Plex.svg' },
        { id: 'r', slug: 'PlexRequests', name: 'PlexRequests', icon: '/service-icons/PlexRequests.svg' },
      ],
    );
    $('#add').click();
  });

  test.each(['item-title', 'item-target'])('Enter in #%s saves as the save button does', async (id) => {
    $('#item-title').value = 'Da tastiera';
    $('#item-target').value = '/usr/bin/true';
    press({ key: 'Enter' }, $(`#${id}`));
    expect($('#modal-backdrop').hidden).toBe(true);
    await settle();
    expect(savedItems(calls)).toMatchObject([{ title: 'Da tastiera', target: '/usr/bin/true' }]);
  });

  test('Enter with a missing name keeps the dialog and says what is missing', () => {
    press({ key: 'Enter' }, $('#item-title'));
    expect($('#modal-backdrop').hidden).toBe(false);
    expect($('#item-title-error').textContent).toBe('Inserisci un nome');
    expect($('#item-title').getAttribute('aria-invalid')).toBe('true');
  });

  test('in the catalogue search, Down goes into the choices and Enter takes the first', () => {
    const search = $('#service-search');
    search.value = 'plex';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    press({ key: 'ArrowDown' }, search);
    expect(focusedId()).toBe('p');
    press({ key: 'ArrowRight' });
    expect(focusedId()).toBe('r');
    press({ key: 'Enter' }, search);
    expect($('#item-title').value).toBe('Plex');
    expect($('#modal-backdrop').dataset.icon).toBe('/service-icons/Plex.svg');
  });

  test('the icons are one tab stop that follows the chosen icon', () => {
    const stops = () => [...document.querySelectorAll('#icon-picker [tabindex="0"]')].map((c) => c.dataset.icon);
    expect(stops()).toEqual(['star']);
    $('.icon-choice[data-icon="mail"]').click();
    expect(stops()).toEqual(['mail']);
    $('.icon-choice[data-icon="mail"]').focus();
    press({ key: 'End' });
    expect(focusedId()).toBe('upload-icon');
    expect(stops()).toEqual([undefined]);
  });
});

describe('scrolling at the edges during a drag', () => {
  test.each([
    [0, 800, -FASTEST_STEP],
    [EDGE_BAND / 2, 800, -FASTEST_STEP / 2],
    [EDGE_BAND, 800, 0],
    [400, 800, 0],
    [800 - EDGE_BAND, 800, 0],
    [800, 800, FASTEST_STEP],
    [900, 800, FASTEST_STEP], // a pointer outside the window scrolls at full speed
  ])('a pointer at %i in a window %i high scrolls %i px a frame', (y, height, step) => {
    expect(edgeStep(y, height)).toBe(step);
  });

  test('a drag near the bottom scrolls until the pointer leaves the edge, and the drop mark follows', () => {
    const frames = [];
    vi.stubGlobal('requestAnimationFrame', (run) => frames.push(run));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const scrollBy = vi.fn((x, y) => {
      window.scrollY += y;
    });
    vi.stubGlobal('scrollBy', scrollBy);
    try {
      mountPage([item('a'), item('b')]);
      const element = tile('a');
      const fire = (type, y) =>
        element.dispatchEvent(
          new PointerEvent(type, { bubbles: true, pointerId: 3, button: 0, buttons: 1, clientX: 50, clientY: y }),
        );
      fire('pointerdown', 100);
      fire('pointermove', 130);
      fire('pointermove', window.innerHeight - 1);
      expect(frames).toHaveLength(1);
      frames.shift()();
      frames.shift()();
      expect(scrollBy).toHaveBeenCalledTimes(2);
      fire('pointermove', 300);
      frames.shift()();
      expect(scrollBy).toHaveBeenCalledTimes(2);
      expect(frames).toHaveLength(0);
      fire('pointerup', 300);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('tile tooltips', () => {
  test.each([
    [{ title: 'Posta', target: 'https://mail.example.org' }, false, 'https://mail.example.org'],
    [{ title: 'Un nome molto lungo', target: '/opt/x' }, true, 'Un nome molto lungo\n/opt/x'],
    [{ title: 7, target: null }, true, '\n', null],
    [{ title: 'NAS', target: 'http://nas.lan/' }, false, 'http://nas.lan/\nRisponde', 'Risponde'],
    [{ title: 'NAS lungo', target: 'http://nas.lan/' }, true, 'NAS lungo\nhttp://nas.lan/\nRisponde', 'Risponde'],
  ])('%j, name cut: %s -> %j', (record, cut, text, note = null) => {
    expect(tooltipText(record, cut, note)).toBe(text);
  });

  test('the pointer over a tile gives it its tooltip, with the name only when it is cut', () => {
    mountPage([item('a', { title: 'Nome', target: '/opt/a' })]);
    const title = tile('a').querySelector('.tile-title');
    tile('a').dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect(tile('a').getAttribute('title')).toBe('/opt/a');
    Object.defineProperty(title, 'scrollWidth', { configurable: true, get: () => 240 });
    Object.defineProperty(title, 'clientWidth', { configurable: true, get: () => 120 });
    title.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect(tile('a').getAttribute('title')).toBe('Nome\n/opt/a');
  });
});
