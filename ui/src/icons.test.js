import { describe, expect, test } from 'vitest';
import { ICON_GLYPHS, glyphFor, tileIconMarkup } from './icons.js';
import { currentStore, installBridge, item, mountPage, tile } from './testing/page-kit.js';

describe('glyph icons', () => {
  test('each glyph the editor offers is the one a tile with that icon shows', () => {
    installBridge();
    mountPage([]);
    const choices = [...document.querySelectorAll('.icon-choice[data-icon]')];
    expect(choices).toHaveLength(Object.keys(ICON_GLYPHS).length);
    const store = currentStore();
    for (const choice of choices)
      store.dispatch({ type: 'add', record: item(choice.dataset.icon, { icon: choice.dataset.icon }) });
    for (const choice of choices) {
      expect(tile(choice.dataset.icon).querySelector('.tile-icon').textContent).toBe(choice.textContent);
    }
  });
});

describe('glyphFor', () => {
  test.each([
    ['empty icon of a web link', { kind: 'url', icon: '' }, '◉'],
    ['empty icon of a document', { kind: 'document', icon: '' }, '▰'],
    ['empty icon of an application', { kind: 'app', icon: '' }, '▣'],
    ['empty icon of an unknown kind', { kind: 'printer', icon: '' }, '▣'],
    ['missing icon of a web link', { kind: 'url' }, '◉'],
    ['an icon that is not text', { kind: 'document', icon: 42 }, '▰'],
    ['a key of the table', { kind: 'url', icon: 'terminal' }, '›_'],
    ['a web address', { kind: 'url', icon: 'https://example.com/a.png' }, '✦'],
    ['an unknown key', { kind: 'app', icon: 'rocket' }, '✦'],
    ['an inherited property name', { kind: 'app', icon: 'constructor' }, '✦'],
    ['a key in capitals', { kind: 'app', icon: 'Mail' }, '✦'],
  ])('%s', (_, item, glyph) => {
    expect(glyphFor(item)).toBe(glyph);
  });
});

describe('tileIconMarkup', () => {
  test.each([
    ['catalogue icon', '/service-icons/Plex.svg', '<img src="/service-icons/Plex.svg" alt="">'],
    ['image data URL', 'data:image/png;base64,AAAA', '<img src="data:image/png;base64,AAAA" alt="">'],
    [
      'quotes in an image source are escaped',
      'data:x,"><script>',
      '<img src="data:x,&quot;&gt;&lt;script&gt;" alt="">',
    ],
    ['glyph key', 'heart', '<span>♥</span>'],
    ['a path elsewhere is not an image', '/etc/passwd', '<span>✦</span>'],
  ])('%s', (_, icon, markup) => {
    expect(tileIconMarkup({ kind: 'app', icon })).toBe(markup);
  });
});
