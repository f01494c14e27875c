import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { CHANGED_EVENT, RELOADED_TEXT, followOutsideChanges } from './outside-change.js';
import { change, redo } from './edits.js';
import { currentStore, installBridge, item, mountPage, noticeText, settle, shownIds } from './testing/page-kit.js';

const REFUSED = 'La dashboard è cambiata su disco ed è stata ricaricata';
const DELETED = 'La dashboard è stata eliminata da un altro programma';

describe('the dashboard changed by another program', () => {
  let disk;
  let stop;
  beforeEach(() => {
    disk = { items: [item('a')], background: null, unseen: false, unreadable: null };
    installBridge({
      load_dashboard: () => {
        if (disk.unreadable) {
          // Once it has told of a deletion, the native side lets the next save through.
          if (disk.unreadable === DELETED) disk.unseen = false;
          throw disk.unreadable;
        }
        disk.unseen = false;
        return { items: structuredClone(disk.items), background: disk.background };
      },
      save_dashboard: ({ items, background }) => {
        if (disk.unseen) throw REFUSED;
        Object.assign(disk, { items, background });
        return null;
      },
    });
    mountPage([item('a')]);
    stop = followOutsideChanges(currentStore());
  });
  afterEach(() => stop());

  function writeFromOutside(items) {
    disk.items = items;
    disk.unseen = true;
    window.dispatchEvent(new Event(CHANGED_EVENT));
  }

  test('the event reloads the page and says so', async () => {
    writeFromOutside([item('a'), item('x')]);
    await settle();
    expect(shownIds()).toEqual(['a', 'x']);
    expect(noticeText()).toBe(RELOADED_TEXT);
  });

  test('a change that cannot be read leaves the page as it is and says why', async () => {
    disk.unreadable = 'expected a value at line 1, column 1';
    writeFromOutside([]);
    await settle();
    expect(shownIds()).toEqual(['a']);
    expect(noticeText()).toBe(
      'La dashboard cambiata da un altro programma non si può leggere: expected a value at line 1, column 1',
    );
  });

  test('a refused save reloads and says so; "Riapplica" keeps both changes', async () => {
    disk.items = [item('a'), item('theirs')];
    disk.unseen = true;
    // Not saved, but not lost either: it waits in the redo list.
    expect(await change(currentStore(), { type: 'add', record: item('mine') }, 'Pulsante aggiunto')).toBe(null);
    expect(shownIds()).toEqual(['a', 'theirs']);
    expect(noticeText()).toBe(REFUSED);
    expect(document.querySelector('.toast-action').textContent).toBe('Riapplica');
    document.querySelector('.toast-action').click();
    await settle();
    expect(shownIds()).toEqual(['a', 'theirs', 'mine']);
    expect(disk.items.map((record) => record.id)).toEqual(['a', 'theirs', 'mine']);
    expect(await redo(currentStore())).toBe(false);
  });

  test('a refused change still waits after two more outside changes; "Riapplica" saves it over the newest file', async () => {
    disk.items = [item('a'), item('theirs1')];
    disk.unseen = true;
    expect(await change(currentStore(), { type: 'add', record: item('mine') }, 'Pulsante aggiunto')).toBe(null);
    for (const id of ['theirs2', 'theirs3']) {
      writeFromOutside([...disk.items, item(id)]);
      await settle();
      expect(noticeText()).toBe(RELOADED_TEXT);
      expect(document.querySelector('.toast-action')?.textContent).toBe('Riapplica');
    }
    expect(shownIds()).toEqual(['a', 'theirs1', 'theirs2', 'theirs3']);
    document.querySelector('.toast-action').click();
    await settle();
    expect(disk.items.map((record) => record.id)).toEqual(['a', 'theirs1', 'theirs2', 'theirs3', 'mine']);
    expect(shownIds()).toEqual(['a', 'theirs1', 'theirs2', 'theirs3', 'mine']);
  });

  test('a save refused over a deletion says so; "Riapplica" saves the change over what the page shows', async () => {
    disk.unseen = true;
    disk.unreadable = DELETED;
    disk.items = [];
    expect(await change(currentStore(), { type: 'add', record: item('mine') }, 'Pulsante aggiunto')).toBe(null);
    expect(noticeText()).toBe(DELETED);
    expect(shownIds()).toEqual(['a']);
    document.querySelector('.toast-action').click();
    await settle();
    expect(disk.items.map((record) => record.id)).toEqual(['a', 'mine']);
  });

  test('a deletion from outside leaves the page as it is and says so', async () => {
    disk.unreadable = DELETED;
    writeFromOutside([]);
    await settle();
    expect(shownIds()).toEqual(['a']);
    expect(noticeText()).toBe(DELETED);
    expect(document.querySelector('.toast-action')).toBe(null);
  });
});
