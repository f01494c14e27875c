import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { boot, installDocumentListeners } from './boot.js';
import { render } from './render.js';
import { state } from './state.js';
import { installFakeBridge, sampleStats } from './testing/fake-bridge.js';

const $ = (selector) => document.querySelector(selector);
const CATALOGUE = [
  { id: 'plex', name: 'Plex', slug: 'plex', icon: '/service-icons/plex.png', enhanced: false },
  { id: 'ackee', name: 'Ackee', slug: 'ackee', icon: '/service-icons/ackee.svg', enhanced: true },
];
const STORED = {
  items: [
    {
      id: '6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f',
      title: 'Posta',
      target: 'https://mail.example',
      kind: 'url',
      icon: 'mail',
    },
  ],
  background: null,
};

function jsonResponse(body, ok = true) {
  return { ok, json: async () => body };
}

let bridge;
let order;

beforeAll(() => {
  installDocumentListeners();
});

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="app"></div>';
  state.dashboard = { items: [], background: null };
  state.catalogue = [];
  order = [];
  bridge = installFakeBridge({
    load_dashboard: () => {
      order.push('load_dashboard');
      return structuredClone(STORED);
    },
    get_system_stats: () => sampleStats(),
  });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url) => {
      order.push(url);
      return jsonResponse({ services: CATALOGUE });
    }),
  );
});

afterEach(() => {
  clearInterval(state.pollTimer);
  state.pollTimer = null;
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('boot', () => {
  test('fetches the catalogue, then loads the dashboard, renders and polls every second', async () => {
    await boot();
    expect(order).toEqual(['/service-icons/services.json', 'load_dashboard']);
    expect(bridge.callsOf('load_dashboard')[0].args).toEqual({});
    expect(state.catalogue).toEqual(CATALOGUE);
    expect(state.dashboard).toEqual(STORED);
    expect($('.tile[data-id] .tile-title').textContent).toBe('Posta');
    expect($('.section-head h2 > span').textContent).toBe('01');
    await vi.advanceTimersByTimeAsync(0);
    const afterRender = bridge.callsOf('get_system_stats').length;
    expect(afterRender).toBe(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(bridge.callsOf('get_system_stats')).toHaveLength(afterRender + 3);
    expect(document.querySelector('.toast')).toBeNull();
  });

  test('a second boot replaces the poll instead of adding one', async () => {
    await boot();
    await boot();
    await vi.advanceTimersByTimeAsync(0);
    const before = bridge.callsOf('get_system_stats').length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.callsOf('get_system_stats')).toHaveLength(before + 1);
  });

  test.each([
    ['a failed request', async () => Promise.reject(new TypeError('Load failed'))],
    ['an error status', async () => jsonResponse({ services: CATALOGUE }, false)],
    ['a body that is not JSON', async () => ({ ok: true, json: async () => JSON.parse('<html>') })],
    ['a body without services', async () => jsonResponse({ servizi: [] })],
  ])('%s leaves an empty catalogue, silently', async (_, fetchImpl) => {
    vi.stubGlobal('fetch', vi.fn(fetchImpl));
    await boot();
    expect(state.catalogue).toEqual([]);
    expect(state.dashboard).toEqual(STORED);
    expect($('label[for="service-search"] span').textContent).toBe('0');
    expect(document.querySelector('.toast')).toBeNull();
  });

  test('a failed load starts empty and tells the user at once', async () => {
    bridge.handlers.load_dashboard = () => {
      throw 'expected value at line 1 column 1';
    };
    await boot();
    expect(state.dashboard).toEqual({ items: [], background: null });
    expect($('.grid').children).toHaveLength(1);
    expect(document.querySelector('.toast').textContent).toBe(
      'Impossibile caricare la dashboard: expected value at line 1 column 1',
    );
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.callsOf('get_system_stats').length).toBeGreaterThan(0);
  });

  test('a stored list that is not a list still gives a page', async () => {
    bridge.handlers.load_dashboard = () => ({ items: { a: 1 }, background: 5 });
    await boot();
    expect(state.dashboard).toEqual({ items: [], background: null });
    expect($('.grid #add-tile')).not.toBeNull();
  });
});

describe('document listeners', () => {
  beforeEach(() => {
    render();
  });

  test('Escape closes the context menu, the editor and the information dialog together', () => {
    for (const id of ['context', 'modal-backdrop', 'info-backdrop']) document.getElementById(id).hidden = false;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    for (const id of ['context', 'modal-backdrop', 'info-backdrop'])
      expect(document.getElementById(id).hidden).toBe(true);
  });

  test('Escape with nothing open changes nothing; other keys close nothing', () => {
    const before = $('#app').innerHTML;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect($('#app').innerHTML).toBe(before);
    $('#info-backdrop').hidden = false;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    expect($('#info-backdrop').hidden).toBe(false);
  });

  test('a click outside the context menu hides it; a click inside does not', () => {
    const menu = $('#context');
    menu.hidden = false;
    menu.querySelector(':scope > div').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(menu.hidden).toBe(false);
    $('.section-head').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(menu.hidden).toBe(true);
  });
});
