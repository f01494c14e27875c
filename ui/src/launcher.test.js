import { beforeEach, describe, expect, test } from 'vitest';
import { forgetApplications } from './app-picker.js';
import { useLanguage } from './i18n.js';
import { openLauncherOn } from './launcher.js';
import { mountPage as mountWithSettings } from './page.js';
import { createSettings } from './settings.js';
import { createStore } from './store.js';
import { installBridge, item, mountPage, noticeText, savedItems, settle, tile } from './testing/page-kit.js';

const $ = (selector) => document.querySelector(selector);
const field = () => $('#launcher');
const isOpen = () => !$('#launcher-box').hidden;
const press = (init, target = document.activeElement ?? document.body) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

function type(text) {
  field().value = text;
  field().dispatchEvent(new Event('input', { bubbles: true }));
}

// The dashboard's results as the grid shows them (the web searches aside): matching elements by their
// place.
function shown() {
  return [...document.querySelectorAll('.grid > .launcher-match:not(.launcher-web)')]
    .sort((a, b) => Number(a.style.order) - Number(b.style.order))
    .map((element) => element.dataset.id ?? element.dataset.appId);
}

const highlighted = () => {
  const current = $('.launcher-current');
  return current?.dataset.id ?? current?.dataset.appId ?? null;
};

const ITEMS = [
  item('term', { title: 'Terminale', target: '/usr/bin/gnome-terminal' }),
  item('mail', { title: 'Posta', target: 'https://mail.example.org', kind: 'url' }),
  item('filter', { title: 'Filtro esterno', target: '/opt/filtro' }),
];
const APPLICATIONS = [
  { id: 'org.gnome.Terminal.desktop', name: 'Terminale GNOME', icon: 'data:image/png;base64,AAAA' },
  { id: 'org.gnome.Calculator.desktop', name: 'Calcolatrice', icon: null },
];

let calls;

beforeEach(async () => {
  forgetApplications();
  calls = installBridge({ list_applications: () => APPLICATIONS });
  mountPage(ITEMS);
  document.activeElement?.blur();
});

describe('opening the launcher', () => {
  test('a printable key with nothing focused opens it holding that key, and the grid narrows', async () => {
    expect(isOpen()).toBe(false);
    expect(press({ key: 'T' })).toBe(false);
    expect(isOpen()).toBe(true);
    expect(document.activeElement).toBe(field());
    expect(field().value).toBe('T');
    expect($('.grid').classList.contains('launcher-filtering')).toBe(true);
    // "https" holds a t too.
    expect(shown()).toEqual(['term', 'mail', 'filter']);
    type('term');
    expect(shown()).toEqual(['term']);
    await settle();
    // The installed applications arrive once per opening and join the results.
    expect(calls.filter((call) => call.command === 'list_applications')).toHaveLength(1);
    expect(shown()).toEqual(['term', 'org.gnome.Terminal.desktop']);
  });

  test.each([
    ['"/"', { key: '/' }],
    ['Ctrl+K', { key: 'k', ctrlKey: true }],
  ])('%s opens it empty, with the grid whole', (_, key) => {
    press(key);
    expect([isOpen(), field().value, $('.grid').classList.contains('launcher-filtering')]).toEqual([true, '', false]);
  });

  test('a key in a text field does not open it', () => {
    const input = document.createElement('input');
    document.body.append(input);
    input.focus();
    press({ key: 'a' });
    expect(isOpen()).toBe(false);
  });

  test.each([
    ['with Ctrl', () => document.body, { key: 'a', ctrlKey: true }],
    ['with Alt', () => document.body, { key: 'a', altKey: true }],
    ['for a space, which presses a focused tile', () => document.body, { key: ' ' }],
    ['for a key that prints nothing', () => document.body, { key: 'Shift' }],
    ['during a composition', () => document.body, { key: 'a', isComposing: true }],
  ])('a key %s does not open it', (_, target, key) => {
    press(key, target());
    expect(isOpen()).toBe(false);
  });

  test('keys in the open editor stay the editor’s', () => {
    $('#add').click();
    press({ key: 'a' }, document.body);
    expect(isOpen()).toBe(false);
    // Closing also cancels the editor's pending focus move, which must not reach the next test.
    press({ key: 'Escape' }, document.body);
  });
});

describe('in the launcher', () => {
  test('results come best first; Up and Down move the highlight through them in grid order', async () => {
    press({ key: 't' });
    type('ter');
    await settle();
    expect(shown()).toEqual(['term', 'filter', 'org.gnome.Terminal.desktop']);
    expect(highlighted()).toBe('term');
    press({ key: 'ArrowDown' });
    press({ key: 'ArrowDown' });
    expect(highlighted()).toBe('org.gnome.Terminal.desktop');
    // The web search comes last, and the highlight stops there.
    press({ key: 'ArrowDown' });
    press({ key: 'ArrowDown' });
    expect($('.launcher-current .tile-title').textContent).toBe('Cerca sul web: ter');
    press({ key: 'ArrowUp' });
    expect(highlighted()).toBe('org.gnome.Terminal.desktop');
    press({ key: 'ArrowUp' });
    expect(highlighted()).toBe('filter');
    // A new query starts again from the first result.
    type('ter ');
    expect(highlighted()).toBe('term');
  });

  test('Enter opens the highlighted tile as a click would and closes the launcher', async () => {
    press({ key: 'f' });
    press({ key: 'Enter' });
    await settle();
    expect(calls.filter((call) => call.command === 'launch_application').map((call) => call.args)).toEqual([
      { target: '/opt/filtro' },
    ]);
    expect(isOpen()).toBe(false);
    expect(shown()).toEqual([]);
    expect($('.grid').classList.contains('launcher-filtering')).toBe(false);
  });

  test('Enter starts a highlighted application; Shift+Enter adds it as a tile instead', async () => {
    press({ key: 'c' });
    type('calcolatrice');
    await settle();
    expect(shown()).toEqual(['org.gnome.Calculator.desktop']);
    press({ key: 'Enter', shiftKey: true });
    await settle();
    const added = savedItems(calls).at(-1);
    expect(added).toMatchObject({
      title: 'Calcolatrice',
      target: 'org.gnome.Calculator.desktop',
      kind: 'app',
      icon: 'star',
    });
    expect(noticeText()).toBe('Pulsante aggiunto');
    // The new tile is a result now, and the application no longer is.
    expect(shown()).toEqual([added.id]);
    press({ key: 'Enter' });
    await settle();
    expect(calls.filter((call) => call.command === 'launch_application').at(-1).args).toEqual({
      target: 'org.gnome.Calculator.desktop',
    });
  });

  test('an application result starts on a click, and its "+" adds it with its icon', async () => {
    press({ key: 'g' });
    type('gnome');
    await settle();
    const result = $('.launcher-app[data-app-id="org.gnome.Terminal.desktop"]');
    result.querySelector('.launcher-add').click();
    await settle();
    expect(savedItems(calls).at(-1)).toMatchObject({ title: 'Terminale GNOME', icon: 'data:image/png;base64,AAAA' });
    type('calc');
    $('.launcher-app').click();
    await settle();
    expect(calls.filter((call) => call.command === 'launch_application').at(-1).args).toEqual({
      target: 'org.gnome.Calculator.desktop',
    });
    expect(isOpen()).toBe(false);
  });

  test('a failed start says why', async () => {
    calls = installBridge({
      list_applications: () => APPLICATIONS,
      launch_application: () => {
        throw 'Programma non trovato';
      },
    });
    press({ key: 't' });
    press({ key: 'Enter' });
    await settle();
    expect(noticeText()).toBe('Impossibile aprire: Programma non trovato');
  });

  test('Escape, or emptying the field, closes it and gives the grid and the focus back', () => {
    for (const close of [() => press({ key: 'Escape' }), () => type('')]) {
      tile('mail').focus();
      press({ key: 'p' });
      type('pos');
      expect(shown()).toEqual(['mail']);
      close();
      expect(isOpen()).toBe(false);
      expect(field().value).toBe('');
      expect(
        document.querySelectorAll('.launcher-match, .launcher-current, .grid > .tile[style*="order"]'),
      ).toHaveLength(0);
      expect(document.activeElement).toBe(tile('mail'));
    }
  });

  test('more matches than are shown are counted; the best come first', () => {
    const many = Array.from({ length: 70 }, (_, i) =>
      item(`t${i}`, { title: i === 69 ? 'Nota' : `Notaio ${i} vecchio` }),
    );
    mountPage(many);
    press({ key: 'n' });
    type('nota');
    // The whole name first, the names that begin with it after, in grid order.
    expect(shown()).toHaveLength(60);
    expect(shown().slice(0, 3)).toEqual(['t69', 't0', 't1']);
    expect($('#launcher-status').textContent).toBe('Altri 10 risultati: continua a scrivere per restringere');
    type('nota 6');
    expect($('#launcher-status').textContent).toBe('');
  });

  test('the count of the matches left out takes the singular or the plural of the chosen language', () => {
    useLanguage('en', {
      'Altri {n} risultati: continua a scrivere per restringere': {
        one: '{n} more result: keep typing',
        other: '{n} more results: keep typing',
      },
    });
    try {
      mountPage(Array.from({ length: 62 }, (_, i) => item(`t${i}`, { title: `Nota ${i}` })));
      press({ key: 'n' });
      type('nota');
      expect($('#launcher-status').textContent).toBe('2 more results: keep typing');
      mountPage(Array.from({ length: 61 }, (_, i) => item(`t${i}`, { title: `Nota ${i}` })));
      press({ key: 'n' });
      type('nota');
      expect($('#launcher-status').textContent).toBe('1 more result: keep typing');
    } finally {
      useLanguage('it');
    }
  });

  test('a query that finds nothing says so', () => {
    press({ key: 'z' });
    type('zzzz');
    expect(shown()).toEqual([]);
    expect($('#launcher-status').textContent).toBe('Nessun risultato');
    press({ key: 'Enter' });
    expect(calls.filter((call) => call.command === 'launch_application')).toEqual([]);
  });

  test.each([
    ['an address', 'nas.local:8080', 'plugin:opener|open_url', { url: 'http://nas.local:8080' }],
    ['a path', '/srv/media', 'plugin:opener|open_path', { path: '/srv/media' }],
  ])('%s that fits nothing is offered as "Apri …" and Enter opens it', async (_, query, command, args) => {
    press({ key: query[0] });
    type(query);
    expect($('.launcher-direct .tile-title').textContent).toBe(`Apri ${query}`);
    expect($('#launcher-status').textContent).toBe('');
    press({ key: 'Enter' });
    await settle();
    expect(calls.filter((call) => call.command === command).map((call) => call.args)).toEqual([args]);
    expect([isOpen(), $('.launcher-direct')]).toEqual([false, null]);
  });

  test('typing again while it is open but not focused adds to the query', () => {
    press({ key: 'p' });
    field().blur();
    press({ key: 'o' }, document.body);
    expect([document.activeElement, field().value]).toEqual([field(), 'po']);
  });
});

describe('the window asking for the launcher', () => {
  const ask = (detail) => window.dispatchEvent(new CustomEvent('quenzar:launcher-query', { detail }));

  test('a query from the desktop search opens it holding the query, replacing what it held', () => {
    ask({ query: 'posta' });
    expect(isOpen()).toBe(true);
    expect(document.activeElement).toBe(field());
    expect(shown()).toEqual(['mail']);
    ask({ query: 'terminale' });
    expect(field().value).toBe('terminale');
    expect(shown()).toEqual(['term']);
  });

  test('a summon opens it empty and focused, or selects what it holds', () => {
    ask({ query: '' });
    expect(isOpen()).toBe(true);
    expect(field().value).toBe('');
    expect(document.activeElement).toBe(field());
    type('post');
    field().blur();
    ask({ query: '' });
    expect(document.activeElement).toBe(field());
    expect(field().value).toBe('post');
    expect([field().selectionStart, field().selectionEnd]).toEqual([0, 4]);
  });
});

describe('answers to sums', () => {
  const answers = { '2+3*4': '14', '10 km in miglia': '6,2137119 mi', '3*4': '12' };
  let copied;

  beforeEach(() => {
    calls = installBridge({
      list_applications: () => APPLICATIONS,
      calculate: ({ query }) => answers[query] ?? null,
    });
    copied = [];
    document.execCommand = (command) => {
      if (command === 'copy') copied.push(document.activeElement.value);
      return true;
    };
  });

  const answerShown = () => ($('#launcher-answer').hidden ? null : $('#launcher-answer').textContent);

  test('the answer comes first and Enter copies it, saying so', async () => {
    press({ key: '2' });
    type('2+3*4');
    await settle();
    expect(answerShown()).toBe('= 14');
    press({ key: 'Enter' }, field());
    expect(copied).toEqual(['14']);
    expect(noticeText()).toBe('Copiato: 14');
    expect(isOpen()).toBe(false);
  });

  test('a keyword query is a web search, not a sum: its engine comes first and Enter opens it', async () => {
    press({ key: 'g' });
    type('g 2+3*4');
    await settle();
    expect(answerShown()).toBe(null);
    expect($('.launcher-current .tile-title').textContent).toBe('Cerca su Google: 2+3*4');
    expect(calls.filter((call) => call.command === 'calculate').map((call) => call.args.query)).toEqual([]);
    press({ key: 'Enter' }, field());
    await settle();
    expect(copied).toEqual([]);
    expect(calls.filter((call) => call.command === 'plugin:opener|open_url').map((call) => call.args.url)).toEqual([
      'https://www.google.com/search?q=2%2B3*4',
    ]);
  });

  test('names are not asked about, and an answer leaves with its query', async () => {
    press({ key: '1' });
    type('10 km in miglia');
    await settle();
    expect(answerShown()).toBe('= 6,2137119 mi');
    type('posta');
    await settle();
    expect(answerShown()).toBe(null);
    expect(calls.filter((call) => call.command === 'calculate').map((call) => call.args.query)).toEqual([
      '1',
      '10 km in miglia',
    ]);
  });

  test('the arrows move from the answer to the tiles, where Enter opens the tile', async () => {
    mountPage([item('table', { title: 'Tabella 3 x 4', target: '/opt/tabella' })]);
    press({ key: '3' });
    type('3*4');
    await settle();
    expect(answerShown()).toBe('= 12');
    expect(shown()).toEqual(['table']);
    press({ key: 'ArrowDown' }, field());
    expect($('#launcher-answer').classList.contains('launcher-current')).toBe(false);
    press({ key: 'ArrowUp' }, field());
    expect($('#launcher-answer').classList.contains('launcher-current')).toBe(true);
    press({ key: 'ArrowDown' }, field());
    press({ key: 'Enter' }, field());
    await settle();
    expect(copied).toEqual([]);
    expect(calls.some((call) => call.command === 'launch_application' && call.args.target === '/opt/tabella')).toBe(
      true,
    );
  });
});

describe('web searches', () => {
  const opened = () => calls.filter((call) => call.command === 'plugin:opener|open_url').map((call) => call.args.url);
  const webTitles = () =>
    [...document.querySelectorAll('.grid > .launcher-web')]
      .sort((a, b) => Number(a.style.order) - Number(b.style.order))
      .map((element) => [element.style.order, element.querySelector('.tile-title').textContent]);

  function mountWith(stored) {
    const settings = createSettings({ save: () => Promise.resolve() });
    settings.load(stored);
    document.body.innerHTML = '<div id="app"></div>';
    const store = createStore();
    store.load({ items: ITEMS, background: null });
    mountWithSettings(document.getElementById('app'), store, [], settings);
    document.activeElement?.blur();
  }

  test('a keyword query offers its engine first and the default engine last; nothing opens before Enter', async () => {
    // The tiles that fit the whole query sit between the two.
    mountPage([item('gt', { title: 'G Terminale' })]);
    press({ key: 'g' });
    type('g ter');
    expect(webTitles()).toEqual([
      ['0', 'Cerca su Google: ter'],
      ['2', 'Cerca sul web: g ter'],
    ]);
    expect(shown()).toEqual(['gt']);
    press({ key: 'Escape' }, field());
    mountPage(ITEMS);
    document.activeElement?.blur();

    press({ key: 'w' });
    type('w Filtro & caffè #1');
    await settle();
    expect(webTitles()).toEqual([
      ['0', 'Cerca su Wikipedia: Filtro & caffè #1'],
      ['1', 'Cerca sul web: w Filtro & caffè #1'],
    ]);
    expect($('.launcher-current .tile-title').textContent).toBe('Cerca su Wikipedia: Filtro & caffè #1');
    expect(opened()).toEqual([]);
    press({ key: 'Enter' });
    await settle();
    expect(opened()).toEqual(['https://it.wikipedia.org/w/index.php?search=Filtro%20%26%20caff%C3%A8%20%231']);
    expect([isOpen(), document.querySelector('.launcher-web')]).toEqual([false, null]);
  });

  test('the last result searches the whole query with DuckDuckGo unless another engine is chosen', async () => {
    press({ key: 'z' });
    type('zzzz');
    expect(webTitles()).toEqual([['0', 'Cerca sul web: zzzz']]);
    document.querySelector('.launcher-web .tile-title').click();
    await settle();
    expect(opened()).toEqual(['https://duckduckgo.com/?q=zzzz']);
    expect(isOpen()).toBe(false);

    mountWith({ webSearchDefault: 'yt' });
    press({ key: 'z' });
    type('zzzz 1');
    press({ key: 'Enter' }, field());
    await settle();
    expect(opened().at(-1)).toBe('https://www.youtube.com/results?search_query=zzzz%201');
  });

  test("the user's keywords search their own address, a built-in keyword included", async () => {
    mountWith({
      webSearches: [
        { name: 'Wiki inglese', keyword: 'we', address: 'https://en.wikipedia.org/w/index.php?search=%s' },
        { name: 'Google Italia', keyword: 'g', address: 'https://www.google.it/search?q=%s' },
      ],
    });
    press({ key: 'w' });
    type('we cat');
    expect(webTitles()[0]).toEqual(['0', 'Cerca su Wiki inglese: cat']);
    type('g pizza');
    expect(webTitles()[0]).toEqual(['0', 'Cerca su Google Italia: pizza']);
    // Shift+Enter adds applications as tiles; on a web search it does nothing.
    press({ key: 'Enter', shiftKey: true }, field());
    await settle();
    expect([opened(), isOpen()]).toEqual([[], true]);
    press({ key: 'Enter' }, field());
    await settle();
    expect(opened()).toEqual(['https://www.google.it/search?q=pizza']);
  });

  test('a launcher opened on some tiles offers no web search', () => {
    openLauncherOn(['mail'], 'Servizi che non rispondono');
    type('posta');
    expect([shown(), webTitles()]).toEqual([['mail'], []]);
    press({ key: 'Escape' }, field());
  });
});
