import { beforeEach, describe, expect, test } from 'vitest';
import { chooseBackground, resetBackground } from './background.js';
import { installFakeBridge, sampleStats, settle } from './testing/fake-bridge.js';
import { mountPage, noticeText } from './testing/page-kit.js';

const PICTURE = 'data:image/png;base64,iVBORw0KGgo=';
const toast = () => noticeText();
const savedSnapshots = (bridge) => bridge.callsOf('save_dashboard').map((call) => call.args);
const ITEMS = [{ id: 'a', title: 'A', target: 'x', kind: 'app', icon: 'box' }];

let bridge;
let store;
const state = {
  get dashboard() {
    return store.state;
  },
};

function mount(background = null) {
  store = mountPage(ITEMS, [], background);
}

beforeEach(() => {
  bridge = installFakeBridge({
    'plugin:dialog|open': () => '/home/ada/Immagini/alba.png',
    read_local_image: () => PICTURE,
    save_dashboard: () => null,
    get_system_stats: () => sampleStats(),
  });
  mount();
});

describe('chooseBackground', () => {
  test('asks for one image, stores its data URL, renders, saves, then confirms', async () => {
    await chooseBackground(store);
    expect(bridge.callsOf('plugin:dialog|open')[0].args).toEqual({
      options: { multiple: false, filters: [{ name: 'Immagini', extensions: ['png', 'jpg', 'jpeg', 'webp'] }] },
    });
    expect(bridge.callsOf('read_local_image')[0].args).toEqual({ path: '/home/ada/Immagini/alba.png' });
    expect(state.dashboard.background).toBe(PICTURE);
    expect(document.body.style.getPropertyValue('--page-picture')).toContain(PICTURE);
    expect(savedSnapshots(bridge)).toEqual([{ items: state.dashboard.items, background: PICTURE }]);
    expect(toast()).toBe('Sfondo aggiornato');
  });

  test('the top-bar button starts it', async () => {
    document.getElementById('background').click();
    await settle();
    expect(state.dashboard.background).toBe(PICTURE);
  });

  test('a cancelled dialog does nothing', async () => {
    bridge.handlers['plugin:dialog|open'] = () => null;
    await chooseBackground(store);
    expect(bridge.callsOf('read_local_image')).toEqual([]);
    expect(bridge.callsOf('save_dashboard')).toEqual([]);
    expect(toast()).toBeNull();
  });

  test('an unreadable image leaves the state alone and says why', async () => {
    mount('data:image/png;base64,OLD');
    bridge.handlers.read_local_image = () => {
      throw 'Immagine troppo grande';
    };
    await chooseBackground(store);
    expect(state.dashboard.background).toBe('data:image/png;base64,OLD');
    expect(bridge.callsOf('save_dashboard')).toEqual([]);
    expect(toast()).toBe('Impossibile caricare lo sfondo: Immagine troppo grande');
  });

  test('a refused dialog is reported like an unreadable image', async () => {
    bridge.handlers['plugin:dialog|open'] = () => {
      throw 'Command plugin:dialog|open not allowed by ACL';
    };
    await chooseBackground(store);
    expect(toast()).toBe('Impossibile caricare lo sfondo: Command plugin:dialog|open not allowed by ACL');
  });

  test('a failed save puts the previous picture back and says why', async () => {
    bridge.handlers.save_dashboard = () => {
      throw 'No space left on device (os error 28)';
    };
    await chooseBackground(store);
    expect(state.dashboard.background).toBe(null);
    expect(document.body.style.getPropertyValue('--page-picture')).toBe('');
    expect(toast()).toBe('Salvataggio non riuscito: No space left on device (os error 28)');
  });
});

describe('resetBackground', () => {
  test('returns to the default picture, saves and confirms', async () => {
    mount(PICTURE);
    await resetBackground(store);
    expect(state.dashboard.background).toBeNull();
    expect(document.body.style.getPropertyValue('--page-picture')).toBe('');
    expect(savedSnapshots(bridge)).toEqual([{ items: state.dashboard.items, background: null }]);
    expect(toast()).toBe('Sfondo predefinito ripristinato');
    // Taken back from its notice, the picture returns.
    document.querySelector('.toast .toast-action').click();
    await settle();
    expect(document.body.style.getPropertyValue('--page-picture')).toContain(PICTURE);
    expect(savedSnapshots(bridge).at(-1).background).toBe(PICTURE);
    expect(toast()).toBe('Modifica annullata');
  });

  test('saves and confirms even when no picture was set, with nothing to undo', async () => {
    document.getElementById('reset-background').click();
    await settle();
    expect(savedSnapshots(bridge)).toHaveLength(1);
    expect(toast()).toBe('Sfondo predefinito ripristinato');
    expect(document.querySelector('.toast .toast-action')).toBeNull();
  });
});
