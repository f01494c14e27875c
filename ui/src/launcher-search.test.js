import { describe, expect, test } from 'vitest';
import { desktopIdOf, directTarget, launcherResults } from './launcher-search.js';

const tile = (title, target, kind = 'app') => ({ id: title, title, target, kind, icon: 'star' });

const ITEMS = [
  tile('Terminale', '/usr/bin/gnome-terminal'),
  tile('Posta di lavoro', 'https://mail.example.org', 'url'),
  tile('Città e mappe', 'https://maps.example.org', 'url'),
  tile('Filtro esterno', '/opt/filtro'),
  tile('Calcolatrice', 'org.gnome.Calculator'),
  tile('Note', '/home/me/Documenti/note.txt', 'document'),
  tile('HomeAssistant', 'http://casa.local:8123', 'url'),
  tile('Pi-hole', 'http://pi.hole/admin', 'url'),
  tile('Foto di casa', '/home/me/Immagini/casa', 'document'),
];

const APPLICATIONS = [
  { id: 'org.gnome.Calculator.desktop', name: 'Calcolatrice', icon: null },
  { id: 'org.gnome.Terminal.desktop', name: 'Terminale GNOME', icon: null },
  { id: 'firefox-esr.desktop', name: 'Firefox ESR', icon: null },
  { id: 'broken.desktop', name: '', icon: null },
];

const titles = (query, items = ITEMS, applications = APPLICATIONS) => {
  const found = launcherResults(query, items, applications);
  return [found.tiles.map((record) => record.title), found.applications.map((entry) => entry.id)];
};

describe('launcherResults', () => {
  test.each([
    ['an exact name', 'note', ['Note'], []],
    ['letter case', 'POSTA', ['Posta di lavoro'], []],
    ['accents in the name', 'citta', ['Città e mappe'], []],
    ['accents in the query', 'Nòte', ['Note'], []],
    ['words in any order', 'lavoro posta', ['Posta di lavoro'], []],
    ['words across name and target', 'posta example', ['Posta di lavoro'], []],
    ['the start of a word before its inside', 'ter', ['Terminale', 'Filtro esterno'], ['org.gnome.Terminal.desktop']],
    ['the target', 'gnome-terminal', ['Terminale'], ['org.gnome.Terminal.desktop']],
    ['the name before the target', 'maps', ['Città e mappe'], []],
    ['a query typed without its spaces', 'home assistant', ['HomeAssistant'], []],
    ['a typo', 'calcolatrce', ['Calcolatrice'], []],
    ['a typo in an application name', 'firefx', [], ['firefox-esr.desktop']],
    ['a query that runs a hyphenated name together', 'pihole', ['Pi-hole'], []],
    ['a query that runs a spaced name together', 'fotodicasa', ['Foto di casa'], []],
    ['the joined name from the start of a word only', 'iho', [], []],
    ['a document not by the folders of its path', 'documenti', [], []],
    ['a folder not by the folders of its path', 'immagini', [], []],
    ['a document by the last part of its path', 'note.txt', ['Note'], []],
    ['nothing', 'zzzz', [], []],
    ['an empty query', '   ', [], []],
  ])('%s: %j', (_, query, tiles, applications) => {
    expect(titles(query)).toEqual([tiles, applications]);
  });

  test('applications that a tile starts already are not offered again, whatever the form of its target', () => {
    expect(titles('calc')[1]).toEqual([]);
    const byPath = [tile('Calc', '/usr/share/applications/org.gnome.Calculator.desktop')];
    expect(titles('calcolatrice', byPath)).toEqual([[], []]);
    // A web tile that happens to hold the same text starts nothing.
    const web = [tile('Calc', 'org.gnome.Calculator', 'url')];
    expect(titles('calcolatrice', web)).toEqual([[], ['org.gnome.Calculator.desktop']]);
  });

  test('section headings are not results, though the tiles under a folded one are', () => {
    const items = [{ id: 's', kind: 'section', title: 'Note di casa', folded: true }, ...ITEMS];
    expect(titles('note', items)).toEqual([['Note'], []]);
  });

  test('without a list of applications only tiles are found', () => {
    expect(titles('ter', ITEMS, null)).toEqual([['Terminale', 'Filtro esterno'], []]);
  });
});

describe('desktopIdOf', () => {
  test.each([
    ['org.gnome.Calculator', 'org.gnome.Calculator.desktop'],
    ['org.gnome.Calculator.desktop', 'org.gnome.Calculator.desktop'],
    ['/usr/share/applications/firefox-esr.desktop', 'firefox-esr.desktop'],
    ['/opt/backup.sh --full', ''],
    ['', ''],
  ])('%j names %j', (target, id) => {
    expect(desktopIdOf(target)).toBe(id);
  });
});

describe('directTarget', () => {
  test.each([
    ['https://example.org/page', { url: 'https://example.org/page' }],
    ['HTTP://example.org', { url: 'HTTP://example.org' }],
    ['example.org', { url: 'https://example.org' }],
    ['example.org/a?b=c', { url: 'https://example.org/a?b=c' }],
    ['nas.local', { url: 'http://nas.local' }],
    ['nas:8080', { url: 'http://nas:8080' }],
    ['192.168.1.10:8006', { url: 'http://192.168.1.10:8006' }],
    ['localhost', { url: 'http://localhost' }],
    ['[::1]:3000', { url: 'http://[::1]:3000' }],
    ['/etc/fstab', { path: '/etc/fstab' }],
    ['file:///home/me/a%20b.txt', { path: '/home/me/a b.txt' }],
    ['file:///bad%', null],
    ['jellyfin', null],
    ['notes.txt', null],
    ['two words', null],
    ['v1.2', null],
    ['', null],
    ['http://', null],
  ])('%j -> %j', (query, expected) => {
    expect(directTarget(query)).toEqual(expected);
  });
});
