import { describe, expect, test } from 'vitest';
import { ICON_GLYPHS, glyphFor, tileIconMarkup } from './icons.js';

describe('glyph table', () => {
  test('holds the sixteen keys in the editor order', () => {
    expect(Object.keys(ICON_GLYPHS)).toEqual([
      'globe',
      'folder',
      'code',
      'mail',
      'chart',
      'music',
      'video',
      'book',
      'terminal',
      'camera',
      'cloud',
      'star',
      'heart',
      'bolt',
      'box',
      'link',
    ]);
    expect(ICON_GLYPHS.terminal).toBe('\u203A_');
    expect(ICON_GLYPHS.camera).toBe(ICON_GLYPHS.globe);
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
