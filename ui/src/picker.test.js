import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { MAX_CHOICES, matchServices, searchServices, servicePickerMarkup } from './picker.js';
import { chooseService, closeEditor, openEditor, selectIcon } from './editor.js';
import { useLanguage } from './i18n.js';
import { installBridge, mountPage, noticeText, settle } from './testing/page-kit.js';

function entry(name, slug, fields = {}) {
  return {
    id: `id-${slug}`,
    slug,
    name,
    icon: `/service-icons/${slug}.png`,
    website: 'https://example.org',
    enhanced: false,
    tileBackground: 'dark',
    ...fields,
  };
}

// A few telling entries, sorted by name without regard to case like the shipped file.
const CATALOGUE = [
  entry('Ackee', 'Ackee'),
  entry('AdGuard Home', 'AdGuardHome', { enhanced: true }),
  entry('AirDC++ Web Client', 'AirDCWebClient'),
  entry('biblical-atlas', 'biblicalatlas', { icon: '/service-icons/biblicalatlas.svg' }),
  entry('HomeAssistant', 'HomeAssistant', { enhanced: true }),
  entry('Bitwarden', 'Bitwarden', { tags: ['password', 'sicurezza', 'security'] }),
  entry('HomeBox', 'HomeBox', { tags: ['inventario', 'inventory'] }),
  entry('Immich', 'Immich', { tags: ['foto', 'photos', 'galleria', 'gallery'] }),
  entry('Jellyfin', 'Jellyfin', { tags: ['media', 'film', 'movies'] }),
  entry('Mediathek', 'Mediathek'),
  entry('Nextcloud', 'Nextcloud', { tags: ['file', 'cloud', 'files'] }),
  entry('PhotoPrism', 'PhotoPrism', { tags: ['foto', 'photos'] }),
  entry('Plex', 'Plex', { tags: ['media', 'film', 'movies'] }),
  entry('PlexRequests', 'PlexRequests'),
  entry('RompЯ', 'RompЯ'),
  entry(`Tom & Jerry's`, 'TomJerrys'),
  entry('Vaultwarden', 'Vaultwarden', { tags: ['password', 'Sicurezza'] }),
  entry('VuPlus', 'VuPlus', { id: '0123456789abcdef0123456789abcdef', enhanced: true }),
];

// Seventy entries: more than one picker's worth.
const LARGE = Array.from({ length: 70 }, (_, i) => entry(`Service ${String(i).padStart(2, '0')}`, `Svc${i}`));

const names = (entries) => entries.map((found) => found.name);

describe('matchServices', () => {
  test.each([
    ['surrounding spaces and capitals do not matter', ' PLEX ', ['Plex', 'PlexRequests']],
    ['plain lower case', 'plex', ['Plex', 'PlexRequests']],
    ['a spaced query finds the slug without its spaces', 'home assistant', ['HomeAssistant']],
    ['a query runs from the name into the slug', 'assistant home', ['HomeAssistant']],
    ['the slug is searched', 'airdcwebclient', ['AirDC++ Web Client']],
    ['across the space from a spaced name into the slug', 'client airdc', ['AirDC++ Web Client']],
    ['inner spaces of the query go with the slug', 'web  client', ['AirDC++ Web Client']],
    ['accents in the query do not count', 'NÉXTCLOUD', ['Nextcloud']],
    ['a category word finds its entries', 'password', ['Bitwarden', 'Vaultwarden']],
    ['category words are folded too', 'sicurezza', ['Bitwarden', 'Vaultwarden']],
    ['an Italian category word', 'foto', ['Immich', 'PhotoPrism']],
    ['an English category word', 'photos', ['Immich', 'PhotoPrism']],
    ['names first, then categories', 'media', ['Mediathek', 'Jellyfin', 'Plex']],
    ['with no exact match, a typo finds the closest name', 'nextclod', ['Nextcloud']],
    ['two typos in a long word', 'vaultwrdn', ['Vaultwarden']],
    ['a short query gets no typo tolerance', 'plx', []],
    ['letters outside ASCII are lower-cased too', 'ROMPЯ', ['RompЯ']],
    ['punctuation is matched literally', "jerry's", [`Tom & Jerry's`]],
    ['nothing matches', 'zzz', []],
    ['a query that is not text counts as empty', null, names(CATALOGUE)],
  ])('%s', (_, query, expected) => {
    expect(names(matchServices(query, CATALOGUE))).toEqual(expected);
  });

  test('the empty query keeps the first sixty entries in catalogue order', () => {
    const shown = matchServices('', LARGE);
    expect(shown).toHaveLength(MAX_CHOICES);
    expect(shown[0].name).toBe('Service 00');
    expect(shown[59].name).toBe('Service 59');
  });

  test.each([
    ['', 70, 60],
    ['svc', 70, 60],
    ['service 6', 10, 10],
  ])('%j matches %i entries in all and shows %i', (query, total, shown) => {
    expect(searchServices(query, LARGE)).toMatchObject({ total, shown: expect.any(Array) });
    expect(searchServices(query, LARGE).shown).toHaveLength(shown);
  });

  test('a query with more matches than fit keeps the first sixty', () => {
    expect(names(matchServices('service 6', LARGE))).toEqual(LARGE.slice(60, 70).map((e) => e.name));
    expect(matchServices('svc', LARGE)).toHaveLength(60);
  });

  test('a catalogue that failed to load matches nothing', () => {
    expect(matchServices('', [])).toEqual([]);
    expect(matchServices('', null)).toEqual([]);
  });
});

describe('servicePickerMarkup', () => {
  function parse(markup) {
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    return [...holder.children];
  }

  test('one choice per match, with its id, icon, name and lazy image', () => {
    const [choice] = parse(servicePickerMarkup('ackee', CATALOGUE));
    expect(choice.tagName).toBe('BUTTON');
    expect(choice.className).toBe('service-choice');
    expect(choice.getAttribute('type')).toBe('button');
    expect(choice.dataset.serviceId).toBe('id-Ackee');
    expect(choice.dataset.serviceIcon).toBe('/service-icons/Ackee.png');
    expect(choice.title).toBe('Ackee');
    const image = choice.querySelector('img');
    expect([image.getAttribute('src'), image.getAttribute('alt'), image.getAttribute('loading')]).toEqual([
      '/service-icons/Ackee.png',
      '',
      'lazy',
    ]);
    expect(choice.querySelector('span').textContent).toBe('Ackee');
    expect(choice.querySelector('b')).toBeNull();
  });

  test('only enhanced entries carry the badge', () => {
    const choices = parse(servicePickerMarkup('', CATALOGUE));
    const badged = choices.filter((choice) => choice.querySelector('b'));
    expect(badged.map((choice) => choice.title)).toEqual(['AdGuard Home', 'HomeAssistant', 'VuPlus']);
    const badge = badged[0].querySelector('b');
    expect([badge.title, badge.textContent]).toEqual(['Enhanced App', 'E']);
  });

  test('an ampersand and an apostrophe show literally in the name and the tooltip', () => {
    const [choice] = parse(servicePickerMarkup('tom', CATALOGUE));
    expect(choice.title).toBe(`Tom & Jerry's`);
    expect(choice.querySelector('span').textContent).toBe(`Tom & Jerry's`);
  });

  test.each([
    ['no match', 'zzz', CATALOGUE],
    ['an empty catalogue', '', []],
  ])('%s shows the empty text', (_, query, catalogue) => {
    expect(servicePickerMarkup(query, catalogue)).toBe('<p class="service-empty">Nessun servizio trovato</p>');
  });
});

describe('picker in the editor', () => {
  beforeEach(() => {
    installBridge();
    mountPage([], CATALOGUE);
    openEditor();
  });

  // Also cancels the editor's pending focus move, which must not outlive the test's document.
  afterEach(() => closeEditor());

  const picker = () => document.getElementById('service-picker');
  const shown = () => [...picker().querySelectorAll('.service-choice')].map((choice) => choice.title);
  const marked = () =>
    [...document.querySelectorAll('.selected')].map((el) => el.dataset.serviceId ?? el.dataset.icon ?? el.id);

  function search(query) {
    const field = document.getElementById('service-search');
    field.value = query;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }

  test('the count label shows the catalogue size; the search field is set up as given', () => {
    const label = document.querySelector('label[for="service-search"]');
    expect(label.textContent).toBe(`CATALOGO SERVIZI ${CATALOGUE.length}`);
    expect(label.querySelector('span').textContent).toBe(String(CATALOGUE.length));
    const field = document.getElementById('service-search');
    expect([field.className, field.type, field.placeholder, field.getAttribute('autocomplete')]).toEqual([
      'text-field service-search',
      'search',
      'Cerca Plex, Home Assistant, Nextcloud…',
      'off',
    ]);
    expect(picker().className).toBe('service-picker');
  });

  test('typing refills the picker', () => {
    search('plex');
    expect(shown()).toEqual(['Plex', 'PlexRequests']);
    search('nothing here');
    expect(picker().querySelector('.service-empty').textContent).toBe('Nessun servizio trovato');
  });

  test('choosing fills an empty name, switches to a web link, takes the icon and focuses the target', () => {
    document.getElementById('item-target').value = 'http://nas.local:32400';
    search('plex');
    picker().querySelector('[data-service-id="id-Plex"]').click();
    expect(document.getElementById('item-title').value).toBe('Plex');
    expect(document.getElementById('item-target').value).toBe('http://nas.local:32400');
    expect(document.activeElement).toBe(document.getElementById('item-target'));
    expect(document.getElementById('target-label').textContent).toBe('INDIRIZZO WEB');
    expect(document.getElementById('browse').hidden).toBe(true);
    expect(document.querySelector('.kind-switch .active').dataset.kind).toBe('url');
    expect(document.getElementById('modal-backdrop').dataset.icon).toBe('/service-icons/Plex.png');
    expect(marked()).toEqual(['id-Plex']);
  });

  test('a typed name stays when an entry is chosen', () => {
    document.getElementById('item-title').value = 'Film di casa';
    chooseService('id-Plex');
    expect(document.getElementById('item-title').value).toBe('Film di casa');
  });

  test('a name of spaces only counts as empty', () => {
    document.getElementById('item-title').value = '   ';
    chooseService('id-Ackee');
    expect(document.getElementById('item-title').value).toBe('Ackee');
  });

  test('the chosen entry stays marked through later searches', () => {
    chooseService('id-PlexRequests');
    search('requests');
    expect(marked()).toEqual(['id-PlexRequests']);
    search('ackee');
    expect(marked()).toEqual([]);
    search('plex');
    expect(marked()).toEqual(['id-PlexRequests']);
  });

  test('a later opening shows the choices again without the earlier mark', () => {
    search('plex');
    chooseService('id-Plex');
    openEditor();
    search('plex');
    expect(shown()).toEqual(['Plex', 'PlexRequests']);
    expect(marked()).toEqual(['star']);
    picker().querySelector('[data-service-id="id-PlexRequests"]').click();
    expect(marked()).toEqual(['id-PlexRequests']);
  });

  // The editor opened again after a failed save shows what was chosen, not the icon it opened with.
  test.each([
    ['a catalogue entry chosen for a new tile', null, () => chooseService('id-Plex'), ['id-Plex']],
    [
      'a glyph chosen over the catalogue icon of an edited tile',
      { id: 'p', title: 'Plex', target: 'https://plex.invalid', kind: 'url', icon: '/service-icons/Plex.png' },
      () => selectIcon('bolt'),
      ['bolt'],
    ],
  ])('a failed save reopens with %s marked, and nothing else', async (_, record, choose, expected) => {
    installBridge({
      save_dashboard: () => {
        throw 'Read-only file system (os error 30)';
      },
    });
    mountPage(record ? [record] : [], CATALOGUE);
    openEditor(record);
    search('plex');
    document.getElementById('item-title').value = 'Film';
    document.getElementById('item-target').value = 'https://plex.invalid';
    choose();
    expect(marked()).toEqual(expected);
    document.getElementById('save-item').click();
    await settle();
    await settle();
    expect(noticeText()).toBe('Salvataggio non riuscito: Read-only file system (os error 30)');
    expect(document.getElementById('modal-backdrop').hidden).toBe(false);
    expect(marked()).toEqual(expected);
    search('ple');
    expect(marked()).toEqual(expected);
  });

  test('more matches than shown are counted under the choices, and only then', () => {
    mountPage([], LARGE);
    openEditor();
    const more = () => picker().querySelector('.service-more')?.textContent ?? null;
    expect(more()).toBe('Altri 10 servizi: continua a scrivere per restringere');
    expect(picker().lastElementChild.className).toBe('service-more');
    search('svc1');
    expect(more()).toBe(null);
    search('service');
    expect(more()).toBe('Altri 10 servizi: continua a scrivere per restringere');
  });

  test('in English the count of the others takes its singular or plural', () => {
    useLanguage('en', {
      'Altri {n} servizi: continua a scrivere per restringere': {
        one: '{n} more service: keep typing to narrow down',
        other: '{n} more services: keep typing to narrow down',
      },
    });
    try {
      mountPage([], LARGE.slice(0, MAX_CHOICES + 1));
      openEditor();
      expect(picker().querySelector('.service-more').textContent).toBe('1 more service: keep typing to narrow down');
      mountPage([], LARGE);
      openEditor();
      expect(picker().querySelector('.service-more').textContent).toBe('10 more services: keep typing to narrow down');
    } finally {
      useLanguage('it');
    }
  });

  test('a choice shown before a change of language is shown again in the new language', () => {
    search('adguard');
    const badge = () => picker().querySelector('[data-service-id="id-AdGuardHome"] b').title;
    expect(badge()).toBe('Enhanced App');
    useLanguage('en', { 'Enhanced App': 'Enhanced app', 'Nessun servizio trovato': 'No services found' });
    try {
      search('nothing here');
      expect(picker().querySelector('.service-empty').textContent).toBe('No services found');
      search('adguard');
      expect(badge()).toBe('Enhanced app');
    } finally {
      useLanguage('it');
    }
  });

  test('a keystroke that finds the same choices leaves them in place; a different one replaces them', () => {
    const observer = new MutationObserver(() => {});
    observer.observe(picker(), { childList: true });
    search('plexr');
    expect(observer.takeRecords().length).toBeGreaterThan(0);
    search('plexre');
    expect(observer.takeRecords()).toEqual([]);
    search('zzz');
    expect(picker().querySelector('.service-empty')).not.toBeNull();
    search('plexre');
    expect(shown()).toEqual(['PlexRequests']);
    observer.disconnect();
  });

  test('the choices are one tab stop: the marked choice, else the first', () => {
    const stops = () => [...picker().querySelectorAll('[tabindex="0"]')].map((choice) => choice.title);
    search('plex');
    expect(stops()).toEqual(['Plex']);
    expect([...picker().querySelectorAll('.service-choice')].every((c) => c.hasAttribute('tabindex'))).toBe(true);
    chooseService('id-PlexRequests');
    search('ple');
    expect(stops()).toEqual(['PlexRequests']);
  });

  test('an unknown id changes nothing', () => {
    chooseService('no-such-id');
    expect(document.getElementById('item-title').value).toBe('');
    expect(document.querySelector('.kind-switch .active').dataset.kind).toBe('app');
    expect(marked()).toEqual(['star']);
  });
});
