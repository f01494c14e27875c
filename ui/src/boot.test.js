import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { boot } from './boot.js';
import { showLanguage } from './language.js';
import { openMenu } from './menu.js';
import { isSettingsDialogOpen, openSettingsDialog } from './settings-dialog.js';
import { noticeText } from './notice.js';
import { installFakeBridge, sampleStats } from './testing/fake-bridge.js';
import { mountPage } from './testing/page-kit.js';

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
let store;

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="app"></div>';
  order = [];
  bridge = installFakeBridge({
    load_dashboard: () => {
      order.push('load_dashboard');
      return structuredClone(STORED);
    },
    get_system_stats: () => sampleStats(),
    save_dashboard: () => null,
    load_settings: () => ({}),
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
  vi.clearAllTimers();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('boot', () => {
  test('loads the dashboard, renders, then fetches the catalogue; polls every second', async () => {
    let answer;
    vi.stubGlobal(
      'fetch',
      vi.fn((url) => {
        order.push(url);
        return new Promise((resolve) => (answer = resolve));
      }),
    );
    store = await boot();
    expect(order).toEqual(['load_dashboard', '/service-icons/services.json']);
    expect(bridge.callsOf('load_dashboard')[0].args).toEqual({});
    expect(store.state).toEqual(STORED);
    expect($('.tile[data-id] .tile-title').textContent).toBe('Posta');
    expect($('.section-head h2 > span').textContent).toBe('01');
    // The grid is there before the catalogue: the picker is empty until it arrives.
    expect($('label[for="service-search"] span').textContent).toBe('0');
    answer(jsonResponse({ services: CATALOGUE }));
    await vi.advanceTimersByTimeAsync(0);
    expect($('label[for="service-search"] span').textContent).toBe(String(CATALOGUE.length));
    expect([...document.querySelectorAll('.service-choice')].map((choice) => choice.title)).toEqual(['Plex', 'Ackee']);
    const afterRender = bridge.callsOf('get_system_stats').length;
    expect(afterRender).toBe(1);
    await vi.advanceTimersByTimeAsync(3000);
    expect(bridge.callsOf('get_system_stats')).toHaveLength(afterRender + 3);
    expect(document.querySelector('.toast')).toBeNull();
  });

  test('a catalogue that arrives while the editor is open follows the query typed', async () => {
    let answer;
    vi.stubGlobal(
      'fetch',
      vi.fn(() => new Promise((resolve) => (answer = resolve))),
    );
    store = await boot();
    $('#add-tile').click();
    expect($('#modal-backdrop').hidden).toBe(false);
    $('#service-search').value = 'ack';
    $('#service-search').dispatchEvent(new Event('input', { bubbles: true }));
    expect($('.service-empty')).not.toBeNull();
    answer(jsonResponse({ services: CATALOGUE }));
    await vi.advanceTimersByTimeAsync(0);
    expect([...document.querySelectorAll('.service-choice')].map((choice) => choice.title)).toEqual(['Ackee']);
  });

  test('a change asks the panels for no sample of its own', async () => {
    store = await boot();
    await vi.advanceTimersByTimeAsync(0);
    const before = bridge.callsOf('get_system_stats').length;
    await store.dispatch({ type: 'delete', id: STORED.items[0].id });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('get_system_stats')).toHaveLength(before);
    expect(bridge.callsOf('save_dashboard')).toHaveLength(1);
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
    store = await boot();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.state).toEqual(STORED);
    expect($('label[for="service-search"] span').textContent).toBe('0');
    expect(document.querySelector('.toast')).toBeNull();
  });

  test('a failed load starts empty and tells the user at once', async () => {
    bridge.handlers.load_dashboard = () => {
      throw 'expected value at line 1 column 1';
    };
    store = await boot();
    expect(store.state).toEqual({ items: [], background: null });
    expect($('.grid').children).toHaveLength(1);
    expect(noticeText()).toBe('Impossibile caricare la dashboard: expected value at line 1 column 1');
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.callsOf('get_system_stats').length).toBeGreaterThan(0);
  });

  test('unreadable settings still show the dashboard, with defaults, and say so', async () => {
    bridge.handlers.load_settings = () => {
      throw 'Impostazioni non valide: /home/u/.config/it.quenzardashboard.app/settings.json';
    };
    store = await boot();
    expect(store.state.items).toEqual(STORED.items);
    expect(noticeText()).toBe(
      'Impostazioni predefinite in uso: Impostazioni non valide: /home/u/.config/it.quenzardashboard.app/settings.json',
    );
  });

  test.each([
    ['items that are not a list', { items: { a: 1 }, background: 5 }, "the dashboard's items are not a list"],
    ['a top level that is a list', [{ id: 'a' }], "the dashboard's top level is not an object"],
    ['nothing at all', null, "the dashboard's top level is not an object"],
  ])('%s is a failed load, with a whole page', async (_, reply, reason) => {
    bridge.handlers.load_dashboard = () => reply;
    store = await boot();
    expect(store.state).toEqual({ items: [], background: null });
    expect($('.grid #add-tile')).not.toBeNull();
    expect($('.resources-panel')).not.toBeNull();
    expect(noticeText()).toBe(`Impossibile caricare la dashboard: ${reason}`);
  });
});

describe('the look', () => {
  const look = () => ({ ...document.body.dataset });
  // Clicks a choice of the settings dialog, as the user does.
  const choose = async (key, value) => {
    $(`input[name="setting-${key}"][value="${value}"]`).click();
    await vi.advanceTimersByTimeAsync(0);
  };

  beforeEach(() => {
    for (const key of Object.keys(document.body.dataset)) delete document.body.dataset[key];
  });

  test('the stored look is on the body before the page is drawn', async () => {
    bridge.handlers.load_settings = () => ({ theme: 'light', density: 'list', panels: 'compact' });
    let atFirstDraw = null;
    new MutationObserver(() => (atFirstDraw ??= look())).observe($('#app'), { childList: true });
    await boot();
    await vi.advanceTimersByTimeAsync(0);
    expect(atFirstDraw).toEqual({ theme: 'light', density: 'list', panels: 'compact' });
  });

  test.each([
    ['nothing stored', {}, { theme: 'dark', density: 'comfortable', panels: 'visible' }],
    [
      'unknown values',
      { theme: 'sepia', density: 2, panels: 'gone' },
      { theme: 'dark', density: 'comfortable', panels: 'visible' },
    ],
  ])('%s: the defaults', async (_, stored, expected) => {
    bridge.handlers.load_settings = () => stored;
    await boot();
    expect(look()).toEqual(expected);
  });

  test('"auto" shows the desktop\'s scheme and follows its changes', async () => {
    bridge.handlers.load_settings = () => ({ theme: 'auto' });
    bridge.handlers.get_color_scheme = () => 'light';
    await boot();
    expect(look().theme).toBe('light');
    window.dispatchEvent(new CustomEvent('quenzar:color-scheme-changed', { detail: { scheme: 'dark' } }));
    expect(look().theme).toBe('dark');
    // A chosen theme stays whatever the desktop does.
    await choose('theme', 'light');
    window.dispatchEvent(new CustomEvent('quenzar:color-scheme-changed', { detail: { scheme: 'dark' } }));
    expect(look().theme).toBe('light');
  });

  test('choices in the dialog apply at once and are saved with the other settings', async () => {
    bridge.handlers.load_settings = () => ({ statusChecks: false });
    bridge.handlers.save_settings = () => null;
    await boot();
    await choose('density', 'compact');
    expect(look().density).toBe('compact');
    expect(bridge.callsOf('save_settings').at(-1).args).toEqual({
      settings: { statusChecks: false, density: 'compact' },
    });
  });

  test('hidden panels take no sample; shown again they sample at once and every second', async () => {
    bridge.handlers.load_settings = () => ({ panels: 'hidden' });
    bridge.handlers.save_settings = () => null;
    await boot();
    await vi.advanceTimersByTimeAsync(3000);
    expect(bridge.callsOf('get_system_stats')).toHaveLength(0);
    await choose('panels', 'compact');
    expect(bridge.callsOf('get_system_stats')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.callsOf('get_system_stats')).toHaveLength(3);
    // From compact to visible the poll goes on as it was.
    await choose('panels', 'visible');
    expect(bridge.callsOf('get_system_stats')).toHaveLength(3);
    await choose('panels', 'hidden');
    await vi.advanceTimersByTimeAsync(3000);
    expect(bridge.callsOf('get_system_stats')).toHaveLength(3);
  });

  test('a choice that cannot be saved still applies and says why', async () => {
    bridge.handlers.save_settings = () => {
      throw 'Spazio esaurito';
    };
    await boot();
    await choose('theme', 'light');
    expect(look().theme).toBe('light');
    expect(noticeText()).toBe('Impostazioni non salvate: Spazio esaurito');
  });
});

describe('the language', () => {
  afterEach(() => showLanguage('it', {}));

  test("the desktop's language is the page's from the first render", async () => {
    bridge.handlers.get_language = () => ({ languages: ['de_DE.UTF-8', 'en_GB.UTF-8'] });
    bridge.handlers.load_dashboard = () => {
      throw 'expected value at line 1 column 1';
    };
    let atFirstDraw = null;
    new MutationObserver(() => (atFirstDraw ??= document.documentElement.lang)).observe($('#app'), {
      childList: true,
    });
    await boot();
    expect(atFirstDraw).toBe('en');
    expect($('#settings-title').textContent).toBe('Settings');
    expect(noticeText()).toBe('Could not load the dashboard: expected value at line 1 column 1');
  });

  test.each([
    ['no reply from the native side', undefined, {}],
    ['a C locale', { languages: ['C.UTF-8'] }, {}],
    ['a language chosen over the desktop', { languages: ['en_US.UTF-8'] }, { language: 'it' }],
  ])('%s: Italian', async (_, reply, stored) => {
    if (reply !== undefined) bridge.handlers.get_language = () => reply;
    bridge.handlers.load_settings = () => stored;
    await boot();
    expect(document.documentElement.lang).toBe('it');
    expect($('#settings-title').textContent).toBe('Impostazioni');
  });

  test('a choice in the dialog shows every text in it at once, keeping the dashboard, its history and the dialog', async () => {
    bridge.handlers.save_settings = () => null;
    bridge.handlers.forget_history = () => null;
    bridge.handlers.get_language = () => ({ languages: ['it_IT.UTF-8'] });
    store = await boot();
    await store.dispatch({ type: 'add', record: { ...STORED.items[0], id: 'b1f6f3a2-0d6c-4d0b-9a54-0e6c4f1f2a3b' } });
    const state = store.state;
    openSettingsDialog();
    $('input[name="setting-language"][value="en"]').click();
    await vi.waitFor(() => expect($('#settings-title').textContent).toBe('Settings'));
    expect(document.documentElement.lang).toBe('en');
    expect(isSettingsDialogOpen()).toBe(true);
    expect(document.activeElement).toBe($('input[name="setting-language"][value="en"]'));
    expect($('input[name="setting-language"]:checked').value).toBe('en');
    expect(store.state).toBe(state);
    expect(store.canUndo).toBe(true);
    expect(document.querySelectorAll('.grid > .tile[data-id]')).toHaveLength(2);
    expect(bridge.callsOf('save_settings').at(-1).args.settings).toEqual({ language: 'en' });
    openMenu();
    expect($('#app').textContent).toContain('Earlier versions…');
    // The views drawn before let go of the store: one change is heard once.
    await store.dispatch({ type: 'delete', id: STORED.items[0].id });
    expect(bridge.callsOf('forget_history')).toHaveLength(1);
    expect(document.querySelectorAll('.grid > .tile[data-id]')).toHaveLength(1);

    $('input[name="setting-language"][value="system"]').click();
    await vi.waitFor(() => expect($('#settings-title').textContent).toBe('Impostazioni'));
    expect(document.documentElement.lang).toBe('it');
  });
});

describe('document listeners', () => {
  beforeEach(() => {
    mountPage([]);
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
