import { beforeEach, describe, expect, test } from 'vitest';
import { runContextAction } from './context-menu.js';
import {
  currentStore,
  installBridge,
  item,
  mountPage,
  noticeText,
  savedItems,
  settle,
  tile,
} from './testing/page-kit.js';

const section = (id, title) => ({ id, kind: 'section', title });
const ITEMS = [item('a'), item('b'), item('c'), item('d'), section('s', 'Casa'), item('e')];

const click = (id, init = {}) =>
  tile(id).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ...init }));
const key = (init) =>
  document.body.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
const chosen = () => [...document.querySelectorAll('.grid .tile-selected')].map((element) => element.dataset.id);
const order = () => currentStore().state.items.map((saved) => saved.id);
const opened = (calls) =>
  calls.filter((call) => call.command.startsWith('plugin:opener') || call.command === 'launch_application');

function rightClick(id) {
  tile(id).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 }));
}

describe('choosing several tiles', () => {
  let calls;
  beforeEach(() => {
    calls = installBridge({});
    mountPage(ITEMS);
    document.activeElement?.blur();
  });

  test.each([
    [
      'Ctrl+click adds and takes away',
      [
        ['b', { ctrlKey: true }],
        ['d', { ctrlKey: true }],
        ['b', { ctrlKey: true }],
      ],
      ['d'],
    ],
    [
      'Shift+click takes the run from the last chosen',
      [
        ['b', { ctrlKey: true }],
        ['d', { shiftKey: true }],
      ],
      ['b', 'c', 'd'],
    ],
    [
      'Shift+click backwards, across a section',
      [
        ['e', { ctrlKey: true }],
        ['c', { shiftKey: true }],
      ],
      ['c', 'd', 'e'],
    ],
    ['Shift+click with nothing chosen takes that tile', [['c', { shiftKey: true }]], ['c']],
  ])('%s', async (_, clicks, expected) => {
    for (const [id, init] of clicks) click(id, init);
    await settle();
    expect(chosen()).toEqual(expected);
    expect(opened(calls)).toEqual([]);
  });

  test('Ctrl+A takes every tile, Escape lets them go, a plain click lets them go and opens the tile', async () => {
    key({ key: 'a', ctrlKey: true });
    expect(chosen()).toEqual(['a', 'b', 'c', 'd', 'e']);
    key({ key: 'Escape' });
    expect(chosen()).toEqual([]);
    click('a', { ctrlKey: true });
    click('c');
    await settle();
    expect(chosen()).toEqual([]);
    expect(opened(calls)).toHaveLength(1);
  });

  test('the menu of a chosen tile moves all of them to a section as one change that one undo takes back', async () => {
    click('a', { ctrlKey: true });
    click('c', { ctrlKey: true });
    rightClick('c');
    await runContextAction('move-to', { section: 's' });
    expect(order()).toEqual(['b', 'd', 's', 'e', 'a', 'c']);
    expect(savedItems(calls).map((saved) => saved.id)).toEqual(['b', 'd', 's', 'e', 'a', 'c']);
    expect(noticeText()).toBe('2 pulsanti spostati in «Casa»');
    // Still chosen after the move, drawn where they went.
    expect(chosen()).toEqual(['a', 'c']);
    document.querySelector('.toast .toast-action').click();
    await settle();
    expect(order()).toEqual(['a', 'b', 'c', 'd', 's', 'e']);
  });

  test('the menu of a chosen tile deletes all of them as one change; of a tile not chosen, that tile only', async () => {
    click('b', { ctrlKey: true });
    click('d', { ctrlKey: true });
    rightClick('a');
    await runContextAction('delete');
    expect(order()).toEqual(['b', 'c', 'd', 's', 'e']);
    rightClick('d');
    await runContextAction('delete');
    expect(order()).toEqual(['c', 's', 'e']);
    expect(noticeText()).toBe('2 pulsanti eliminati');
    document.querySelector('.toast .toast-action').click();
    await settle();
    expect(order()).toEqual(['b', 'c', 'd', 's', 'e']);
  });

  test('the menu of chosen tiles with web links switches their checks at once, as one change', async () => {
    mountPage([
      item('w1', { kind: 'url', target: 'https://a.invalid/' }),
      item('w2', { kind: 'url', target: 'http://nas.lan/', check: false }),
      item('x'),
    ]);
    rightClick('w1');
    expect(document.querySelector('#context [data-action="checks-on"]').hidden).toBe(true);
    for (const id of ['w1', 'w2', 'x']) click(id, { ctrlKey: true });
    rightClick('w2');
    expect(document.querySelector('#context [data-action="checks-on"]').hidden).toBe(false);
    await runContextAction('checks-on');
    const checks = () => currentStore().state.items.map((saved) => saved.check);
    expect(checks()).toEqual([true, true, undefined]);
    expect(noticeText()).toBe('Controllo dello stato attivato per 2');
    rightClick('w1');
    await runContextAction('checks-off');
    expect(checks()).toEqual([false, false, undefined]);
    document.querySelector('.toast .toast-action').click();
    await settle();
    expect(checks()).toEqual([true, true, undefined]);
  });
});
