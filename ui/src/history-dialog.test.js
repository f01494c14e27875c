import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  availabilityText,
  closeHistory,
  historyMarkup,
  lengthText,
  openHistory,
  outageLines,
  prefetchHistory,
} from './history-dialog.js';
import { useLanguage } from './i18n.js';

const NOW = new Date(2026, 11, 18, 12, 0, 0).getTime() / 1000;

describe('what the history says', () => {
  test.each([
    [0.998, 'Disponibile il 99,8 % nelle ultime 24 ore'],
    [1, 'Disponibile il 100,0 % nelle ultime 24 ore'],
    // Never rounded up to a whole uptime it did not have.
    [0.99999, 'Disponibile il 99,9 % nelle ultime 24 ore'],
    [0, 'Disponibile il 0,0 % nelle ultime 24 ore'],
    [null, null],
  ])('availability %s', (share, text) => expect(availabilityText(share)).toBe(text));

  test.each([
    [45, '45 s'],
    [360, '6 min'],
    [2 * 3600 + 5 * 60, '2 h 5 min'],
    [3 * 86400 + 4 * 3600, '3 g 4 h'],
  ])('length %s s', (seconds, text) => expect(lengthText(seconds)).toBe(text));

  test('outages newest first, with their start and length; one still going says so', () => {
    const history = {
      outages: [
        [NOW - 7200, NOW - 7200 + 360],
        [NOW - 600, null],
      ],
    };
    expect(outageLines(history, NOW)).toEqual(['Dal 18/12 11:50 · in corso da 10 min', 'Dal 18/12 10:00 · 6 min']);
    expect(outageLines({}, NOW)).toEqual([]);
  });

  test('the dialog draws both spans, a machine’s figures, and the outages', () => {
    const recent = [
      [NOW - 3600, 60, 60, 20, 35, 40, 70],
      [NOW - 3300, 60, 54, 25, 40, 45, 71],
    ];
    const markup = historyMarkup(
      'NAS <casa>',
      { availability: 0.99, recent, hourly: [], outages: [[NOW - 3300, NOW - 3240]] },
      NOW,
    );
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    expect(holder.querySelector('h3').textContent).toBe('Cronologia di NAS <casa>');
    expect(holder.querySelectorAll('.history-chart')).toHaveLength(2);
    expect(holder.querySelectorAll('.history-latency')).toHaveLength(2);
    expect(holder.querySelectorAll('.history-cpu')).toHaveLength(2);
    // The bucket with failed checks is marked.
    expect(holder.querySelectorAll('.history-down')).toHaveLength(2);
    expect([...holder.querySelectorAll('.history-outages li')].map((li) => li.textContent)).toEqual([
      'Dal 18/12 11:05 · 1 min',
    ]);
    const empty = document.createElement('div');
    empty.innerHTML = historyMarkup('Sito', { availability: null, recent: [], hourly: [], outages: [] }, NOW);
    expect(empty.querySelector('.history-none').textContent).toBe('Nessuna interruzione negli ultimi 30 giorni');
    expect(empty.querySelector('.history-cpu')).toBeNull();
  });
});

describe('the history in English', () => {
  test('lengths, outages and the captions take the English words, with their values in place', () => {
    useLanguage('en', {
      '{days} g {hours} h': '{days} d {hours} h',
      'Dal {start} · in corso da {length}': 'From {start} · ongoing for {length}',
      'Dal {start} · {length}': 'From {start} · {length}',
      '{title} · latenza fino a {ms} ms · CPU e memoria': '{title} · latency up to {ms} ms · CPU and memory',
      'Ultime 24 ore': 'Last 24 hours',
      'Cronologia di {name}': 'History of {name}',
    });
    try {
      expect(lengthText(3 * 86400 + 4 * 3600)).toBe('3 d 4 h');
      const history = {
        outages: [
          [NOW - 7200, NOW - 7200 + 360],
          [NOW - 600, null],
        ],
      };
      expect(outageLines(history, NOW)).toEqual(['From 18/12 11:50 · ongoing for 10 min', 'From 18/12 10:00 · 6 min']);
      const holder = document.createElement('div');
      const recent = [[NOW - 3600, 60, 60, 20, 35, 40, 70]];
      holder.innerHTML = historyMarkup('NAS <casa>', { recent, hourly: [], outages: [] }, NOW);
      expect(holder.querySelector('h3').textContent).toBe('History of NAS <casa>');
      expect(holder.querySelector('figcaption').textContent).toBe(
        'Last 24 hours · latency up to 20 ms · CPU and memory',
      );
    } finally {
      useLanguage('it');
    }
  });
});

describe('opening the history', () => {
  const store = { state: { items: [{ id: 'nas', title: 'NAS', kind: 'machine' }] } };
  const answer = { availability: 1, recent: [], hourly: [], outages: [] };

  afterEach(() => {
    closeHistory();
    vi.useRealTimers();
  });

  test('an answer asked for when the menu opened is used at once, and only once', async () => {
    const send = vi.fn(async () => answer);
    prefetchHistory('nas', send);
    await openHistory(store, 'nas', send);
    expect(send).toHaveBeenCalledTimes(1);
    const dialog = document.getElementById('history-backdrop');
    expect(dialog.localName).toBe('dialog');
    expect(dialog.hidden).toBe(false);
    expect(dialog.querySelector('#history-title').textContent).toBe('Cronologia di NAS');
    closeHistory();
    expect(dialog.hidden).toBe(true);
    // A second opening asks again: the first answer is spent.
    await openHistory(store, 'nas', send);
    expect(send).toHaveBeenCalledTimes(2);
  });

  test.each([
    ['another tile', 'other', 0],
    ['an answer older than five seconds', 'nas', 6000],
  ])('%s is asked for afresh', async (_, prefetched, age) => {
    vi.useFakeTimers();
    const send = vi.fn(async () => answer);
    prefetchHistory(prefetched, send);
    vi.advanceTimersByTime(age);
    await openHistory(store, 'nas', send);
    expect(send).toHaveBeenCalledTimes(2);
    expect(send).toHaveBeenLastCalledWith('read_history', { id: 'nas' });
  });
});
