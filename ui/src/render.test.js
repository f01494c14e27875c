import { beforeEach, describe, expect, test } from 'vitest';
import { customBackgroundImage } from './background.js';
import { showNotice } from './notice.js';
import { render } from './render.js';
import { state } from './state.js';
import { installFakeBridge, sampleStats, settle } from './testing/fake-bridge.js';

const $ = (selector) => document.querySelector(selector);
const click = (element) => element.dispatchEvent(new MouseEvent('click', { bubbles: true }));

function item(n, overrides = {}) {
  return {
    id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    title: `Voce ${n}`,
    target: 'https://example.org',
    kind: 'url',
    icon: 'globe',
    ...overrides,
  };
}

let bridge;

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  document.body.removeAttribute('style');
  state.dashboard = { items: [], background: null };
  state.catalogue = [];
  for (const key of Object.keys(state.history)) state.history[key] = [];
  bridge = installFakeBridge({
    get_system_stats: () => sampleStats(),
    'plugin:opener|open_url': () => null,
  });
});

describe('page structure', () => {
  test('the page root holds the shell, then the three hidden overlays', () => {
    render();
    const children = [...$('#app').children];
    expect(children.map((el) => `${el.localName}#${el.id}.${[...el.classList].join('.')}`)).toEqual([
      'main#.shell',
      'div#info-backdrop.modal-backdrop.info-backdrop',
      'div#context.context-menu',
      'div#modal-backdrop.modal-backdrop',
    ]);
    expect(children.slice(1).every((el) => el.hidden)).toBe(true);
    const shell = children[0];
    expect([...shell.children].map((el) => `${el.localName}.${el.className}`)).toEqual([
      'header.topbar',
      'section.section-head',
      'section.dashboard-workspace',
      'footer.footer',
    ]);
    expect([...$('.dashboard-workspace').children].map((el) => `${el.localName}.${el.className}`)).toEqual([
      'aside.metrics-panel resources-panel',
      'section.grid',
      'aside.metrics-panel network-panel',
    ]);
    expect($('.footer > span').textContent).toBe('Quenzar Dashboard · Tutti i diritti riservati · 2026');
  });

  test('the top bar shows the logo and the four actions in order', () => {
    render();
    const logo = $('.topbar > .brand > img.brand-logo');
    expect(logo.getAttribute('src')).toBe('/assets/branding/quenzar-logo-brascal.png');
    expect(logo.getAttribute('alt')).toBe('Quenzar — Brascal Desktop');
    const buttons = [...document.querySelectorAll('.topbar > .top-actions > button')];
    expect(
      buttons.map((b) => [b.id, b.className, b.getAttribute('title'), b.getAttribute('aria-label'), b.textContent]),
    ).toEqual([
      ['developer-info', 'info-button', 'Informazioni sviluppatore', 'Informazioni sviluppatore', 'i'],
      ['background', 'icon-btn', 'Imposta uno sfondo personalizzato', 'Imposta uno sfondo personalizzato', '▧'],
      ['reset-background', 'avatar', 'Ripristina lo sfondo predefinito', 'Ripristina lo sfondo predefinito', 'Q'],
      ['add', 'add-button', null, null, '＋ Nuovo pulsante'],
    ]);
    expect($('#add > span').textContent).toBe('＋');
  });

  test.each([
    [0, '00'],
    [7, '07'],
    [100, '100'],
  ])('with %d items the heading counts %s and the grid ends with the add tile', (count, shown) => {
    state.dashboard.items = Array.from({ length: count }, (_, n) => item(n));
    render();
    expect($('.section-head .section-kicker').textContent).toBe('IL TUO DESKTOP');
    expect($('.section-head h2').textContent).toBe(`Accessi rapidi ${shown}`);
    expect($('.section-head h2 > span').textContent).toBe(shown);
    const tiles = [...document.querySelectorAll('.grid > .tile')];
    expect(tiles).toHaveLength(count + 1);
    expect(tiles.at(-1).id).toBe('add-tile');
  });

  test('a title with markup characters shows literally', () => {
    const title = `<b>"R&D" l'app</b>`;
    state.dashboard.items = [item(1, { title })];
    render();
    const caption = $('.tile[data-id] .tile-title');
    expect(caption.textContent).toBe(title);
    expect(caption.children).toHaveLength(0);
  });

  test('the information dialog carries the product identity', () => {
    render();
    const dialog = $('#info-backdrop > section.info-modal');
    expect(dialog.getAttribute('role')).toBe('dialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.getAttribute('aria-labelledby')).toBe('info-title');
    expect($('#info-close').getAttribute('aria-label')).toBe('Chiudi');
    expect($('.info-emblem').textContent).toBe('i');
    expect(dialog.querySelector('.modal-kicker').textContent).toBe('QUENZAR DASHBOARD');
    expect($('#info-title').textContent).toBe('Informazioni sviluppatore');
    expect($('.info-intro').textContent).toBe('Applicazione desktop sviluppata con C++ e WebKitGTK.');
    const rows = [...document.querySelectorAll('.developer-details > div')].map((row) => [
      row.querySelector('dt').textContent,
      row.querySelector('dd').textContent,
    ]);
    expect(rows).toEqual([
      ['Developer', 'Quenzar Dashboard'],
      ['Languages', 'C++'],
      ['Ver', '1.0b'],
      ['Email', 'info@quenzardashboard.it'],
      ['Webpage', 'quenzardashboard.it'],
    ]);
    expect($('.developer-details .language-badge').textContent).toBe('C++');
    expect($('#developer-email').localName).toBe('button');
  });
});

describe('background', () => {
  test('a custom picture lies under the darkening gradient; none leaves the stylesheet default', () => {
    state.dashboard.background = 'data:image/png;base64,AAAA';
    render();
    const inline = document.body.style.backgroundImage;
    expect(inline).toContain('linear-gradient(180deg');
    expect(inline).toContain('data:image/png;base64,AAAA');
    state.dashboard.background = null;
    render();
    expect(document.body.style.backgroundImage).toBe('');
  });

  test('a stored background cannot break out of its url()', () => {
    expect(customBackgroundImage('data:x,")a\\b')).toBe(
      'linear-gradient(180deg, rgba(10,13,17,.46), rgba(10,13,17,.76)), url("data:x,\\22 )a\\5c b")',
    );
  });
});

describe('rendering again', () => {
  test('the panels start from placeholders and the render asks for one sample at once', async () => {
    render();
    await settle();
    expect($('#cpu-value').textContent).toBe('13%');
    render();
    expect($('#cpu-value').textContent).toBe('--');
    expect($('#network-interface').textContent).toBe('Rilevamento…');
    await settle();
    expect($('#cpu-value').textContent).toBe('13%');
    expect(bridge.callsOf('get_system_stats')).toHaveLength(2);
    // The history outlives renders.
    expect(state.history.cpu).toHaveLength(2);
  });

  test('a notice shown before a render stays in place', () => {
    render();
    showNotice('Pulsante eliminato');
    render();
    expect(document.body.querySelectorAll(':scope > .toast')).toHaveLength(1);
  });

  test('an open dialog is closed by the next render', () => {
    render();
    click($('#developer-info'));
    render();
    expect($('#info-backdrop').hidden).toBe(true);
  });
});

describe('information dialog', () => {
  test('opens from the i button; a click inside keeps it, a click on the backdrop closes it', () => {
    render();
    click($('#developer-info'));
    expect($('#info-backdrop').hidden).toBe(false);
    click($('.developer-details dt'));
    click($('.info-modal'));
    expect($('#info-backdrop').hidden).toBe(false);
    click($('#info-backdrop'));
    expect($('#info-backdrop').hidden).toBe(true);
    click($('#developer-info'));
    click($('#info-close'));
    expect($('#info-backdrop').hidden).toBe(true);
  });

  test.each([
    ['#developer-email', 'mailto:info@quenzardashboard.it'],
    ['#developer-webpage', 'https://quenzardashboard.it'],
  ])('%s opens %s through the opener', (selector, url) => {
    render();
    click($(selector));
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ command: 'plugin:opener|open_url', args: { url } }]);
  });

  test('a link that cannot be opened shows nothing', async () => {
    bridge.handlers['plugin:opener|open_url'] = () => {
      throw 'Not allowed to open url mailto:x';
    };
    render();
    click($('#developer-email'));
    await settle();
    expect(document.querySelector('.toast')).toBeNull();
  });
});

test('the add button opens the editor for a new item', () => {
  render();
  click($('#add'));
  expect($('#modal-backdrop').hidden).toBe(false);
  expect($('#modal-title').textContent).toBe('Nuovo pulsante');
});
