// Unit checks of the catalogue generator's parts: the source list, colours, icons, writing.
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { compareNames, parseSourceList, slugOf } from './lib/source-list.mjs';
import { BACKDROP, contrastRatio, normaliseColour } from './lib/colour.mjs';
import {
  initialsOf,
  monogramColour,
  paintedColours,
  renderLogo,
  renderMonogram,
  renderSimpleIcon,
} from './lib/icons.mjs';
import { generate } from './generate.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const HEAD = '@source a list\n@importedAt 2026-01-31T12:00:00.000Z\n';

function list(lines) {
  return HEAD + lines.join('\n') + '\n';
}

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'catalogue-unit-'));
}

describe('parseSourceList', () => {
  it('reads the directives and the entries in file order', () => {
    const parsed = parseSourceList(
      list([
        '# a comment',
        '',
        'AirDC++ Web Client | https://airdcpp-web.github.io | E | monogram',
        'Plex | https://www.plex.tv | - | si:plex',
      ]),
    );
    expect(parsed.source).toBe('a list');
    expect(parsed.importedAt).toBe('2026-01-31T12:00:00.000Z');
    expect(
      parsed.entries.map(({ name, slug, enhanced, icon, line }) => ({ name, slug, enhanced, icon, line })),
    ).toEqual([
      { name: 'AirDC++ Web Client', slug: 'AirDCWebClient', enhanced: true, icon: null, line: 5 },
      { name: 'Plex', slug: 'Plex', enhanced: false, icon: { set: 'si', name: 'plex' }, line: 6 },
    ]);
  });

  it.each([
    ['a missing column', 'Plex | https://www.plex.tv | -', /:3: expected 4 or 5 columns/],
    ['a flag other than E or -', 'Plex | https://www.plex.tv | yes | monogram', /:3: flag "yes"/],
    ['an unknown icon kind', 'Plex | https://www.plex.tv | - | fa:plex', /:3: icon "fa:plex"/],
    ['a website that is no http address', 'Plex | ftp://plex.tv | - | monogram', /:3: website "ftp:\/\/plex\.tv"/],
    ['a website without a host name', 'Plex | http://localhost | - | monogram', /:3: website .* no host name/],
    [
      'a name over 32 characters',
      `${'A'.repeat(16)} ${'B'.repeat(16)} | https://a.example | - | monogram`,
      /:3: name .* longer than 32/,
    ],
    [
      'a slug over 27 characters',
      `${'A'.repeat(14)} ${'B'.repeat(14)} | https://a.example | - | monogram`,
      /:3: slug .* longer than 27/,
    ],
    [
      'a character the picker does not allow',
      'Plex/Media | https://a.example | - | monogram',
      /:3: name "Plex\/Media" holds a character/,
    ],
    ['stray spaces in a name', 'Plex  Media | https://a.example | - | monogram', /:3: name .* stray spaces/],
    [
      'a name without letters or digits',
      '+++ | https://a.example | - | monogram',
      /:3: name "\+\+\+" has no letter or digit/,
    ],
  ])('rejects %s with its line number', (_, line, message) => {
    expect(() => parseSourceList(list([line]))).toThrow(message);
  });

  it('rejects names and slugs that repeat without regard to case', () => {
    expect(() =>
      parseSourceList(list(['Plex | https://a.example | - | monogram', 'plex | https://b.example | - | monogram'])),
    ).toThrow(/:4: slug "plex" .* already used on line 3/);
    expect(() =>
      parseSourceList(
        list(['Home Box | https://a.example | - | monogram', 'HomeBox | https://b.example | - | monogram']),
      ),
    ).toThrow(/:4: slug "HomeBox"/);
  });

  it.each([
    ['a missing @source', '@importedAt 2026-01-31T12:00:00.000Z\n', /"@source" is missing/],
    ['a missing @importedAt', '@source x\n', /"@importedAt" is missing/],
    ['an @importedAt without time', '@source x\n@importedAt 2026-01-31\n', /"@importedAt" must be a UTC time/],
    [
      'an @importedAt that is no date',
      '@source x\n@importedAt 2026-02-31T12:00:00.000Z\n',
      /"@importedAt" must be a UTC time/,
    ],
    ['an unknown directive', HEAD + '@author me\n', /:3: unknown directive "@author"/],
    ['a directive given twice', HEAD + '@source again\n', /:3: "@source" given twice/],
  ])('rejects %s', (_, text, message) => {
    expect(() => parseSourceList(text)).toThrow(message);
  });

  it('reports every problem at once', () => {
    const err = (() => {
      try {
        parseSourceList(list(['A | x | - | monogram', 'B | https://b.example | ? | monogram']));
      } catch (e) {
        return e;
      }
    })();
    expect(err.message).toMatch(/2 problem\(s\)/);
    expect(err.message).toMatch(/:3: website/);
    expect(err.message).toMatch(/:4: flag/);
  });

  it('refuses input that is not text', () => {
    expect(() => parseSourceList(Buffer.from('x'))).toThrow(TypeError);
  });
});

describe('category words', () => {
  const GROUPS = ['@tags media: media, film, serie tv', '@tags photos: foto, photos, film'];

  it('gives an entry the words of its groups in order, each once, wherever the groups are defined', () => {
    const parsed = parseSourceList(
      list([
        GROUPS[0],
        'Plex | https://www.plex.tv | - | si:plex | media photos',
        'Ackee | https://ackee.example | - | monogram',
        GROUPS[1],
      ]),
    );
    expect(parsed.entries.map(({ name, tags }) => ({ name, tags }))).toEqual([
      { name: 'Plex', tags: ['media', 'film', 'serie tv', 'foto', 'photos'] },
      { name: 'Ackee', tags: null },
    ]);
  });

  it.each([
    [
      'an undefined group',
      'Plex | https://www.plex.tv | - | monogram | music',
      /:5: tag group "music" of "Plex" is not defined/,
    ],
    [
      'a group given twice',
      'Plex | https://www.plex.tv | - | monogram | media media',
      /:5: a tag group is given twice/,
    ],
    ['an empty tag column', 'Plex | https://www.plex.tv | - | monogram | ', /:5: an empty tag column/],
    ['a group name with capitals', 'Plex | https://www.plex.tv | - | monogram | Media', /:5: tag group "Media" is not/],
    ['a group defined twice', '@tags media: video', /:5: tag group "media" already defined on line 3/],
    ['a word with capitals', '@tags music: Musica', /:5: tag group "music": "Musica" is not a lower-case word/],
    ['an empty word', '@tags music: musica, , music', /:5: tag group "music": "" is not/],
    ['a word given twice', '@tags music: musica, musica', /:5: tag group "music" repeats a word/],
    ['a group without words', '@tags music', /:5: "@tags" needs/],
  ])('rejects %s', (_, line, message) => {
    expect(() => parseSourceList(list([...GROUPS, line]))).toThrow(message);
  });

  it('writes the words as the last key of the entries that have them, and no key for the others', () => {
    const dir = tempDir();
    try {
      const listFile = path.join(dir, 'services.txt');
      fs.writeFileSync(
        listFile,
        list([
          GROUPS[0],
          'Plex | https://www.plex.tv | - | si:plex | media',
          'Ackee | https://ackee.example | - | monogram',
        ]),
      );
      generate(path.join(dir, 'out'), listFile);
      const { services } = JSON.parse(fs.readFileSync(path.join(dir, 'out', 'services.json'), 'utf8'));
      expect(services.map((s) => [s.name, Object.keys(s).at(-1), s.tags])).toEqual([
        ['Ackee', 'tileBackground', undefined],
        ['Plex', 'tags', ['media', 'film', 'serie tv']],
      ]);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }, 30_000);
});

describe('slugs and order', () => {
  it.each([
    ['AirDC++ Web Client', 'AirDCWebClient'],
    ["What's Up Docker", 'WhatsUpDocker'],
    ['RompЯ', 'RompЯ'],
    ['Nexus Repository Manager OSS 3.x', 'NexusRepositoryManagerOSS3x'],
  ])('slugOf(%j) is %j', (name, slug) => {
    expect(slugOf(name)).toBe(slug);
  });

  it.each([
    ['apple', 'Banana', -1],
    ['Zulip', 'addy.io', 1],
    ['A b', 'Ab', -1], // a space sorts before letters
    ['Plex', 'PlexRequests', -1],
    ['a', 'A', 1], // equal without case: code units decide, so the order is total
    ['Same', 'Same', 0],
  ])('compareNames(%j, %j) is %i', (a, b, sign) => {
    expect(Math.sign(compareNames(a, b))).toBe(sign);
  });
});

describe('colours', () => {
  it('normalises the paints SVG logos use', () => {
    expect(normaliseColour('#abc')).toBe('#AABBCC');
    expect(normaliseColour(' #0a0B0c ')).toBe('#0A0B0C');
    expect(normaliseColour('Red')).toBe('#FF0000');
    expect(normaliseColour('currentColor')).toBe('#000000');
    expect(normaliseColour('none')).toBeNull();
    expect(normaliseColour('url(#grad)')).toBeNull();
    expect(() => normaliseColour('chartreuse')).toThrow(/unsupported colour/);
    expect(() => normaliseColour('#12345')).toThrow(/unsupported colour/);
  });

  it('measures WCAG contrast', () => {
    expect(contrastRatio('#000000', '#FFFFFF')).toBeCloseTo(21, 5);
    expect(contrastRatio('#777777', '#777777')).toBeCloseTo(1, 5);
    expect(contrastRatio(BACKDROP, '#FFFFFF')).toBeGreaterThan(15);
  });

  it.each([
    ['a shape without fill, painted black', '<path d="M0 0h1v1z"/>', ['#000000']],
    ['a fill inherited from a group', '<g fill="#fff"><path d="M0 0"/><circle r="1"/></g>', ['#FFFFFF']],
    [
      'gradient stops and strokes',
      '<defs><linearGradient id="a"><stop stop-color="#123456"/><stop offset="1" stop-color="red"/></linearGradient></defs><path fill="url(#a)" stroke="#00ff00"/>',
      ['#00FF00', '#123456', '#FF0000'],
    ],
    ['style declarations', '<path style="fill:#ABCDEF;opacity:.5"/>', ['#ABCDEF']],
    [
      'unpainted fills and mask content left out',
      '<mask id="m"><rect fill="#010101"/></mask><path fill="none" stroke="#eee"/><line x2="1" stroke="#222"/>',
      ['#222222', '#EEEEEE'],
    ],
  ])('finds the painted colours of %s', (_, body, colours) => {
    expect(paintedColours(body)).toEqual(colours);
  });
});

describe('icons', () => {
  const simpleIcons = {
    id: 'simple-icons',
    version: 'test',
    license: 'CC0-1.0',
    icons: new Map([
      [
        'bright',
        { slug: 'bright', title: 'Bright', hex: 'EBAF00', path: 'M0 0h24v24H0z', source: 'https://bright.example' },
      ],
      [
        'black',
        { slug: 'black', title: 'Black', hex: '000000', path: 'M0 0h24v24H0z', source: 'https://black.example' },
      ],
      ['gpl', { slug: 'gpl', title: 'GPL', hex: 'FFFFFF', path: 'M0 0h1z', license: { type: 'GPL-3.0-only' } }],
      ['apache', { slug: 'apache', title: 'Apache', hex: 'FFFFFF', path: 'M0 0h1z', license: { type: 'Apache-2.0' } }],
    ]),
  };
  const logos = {
    id: 'logos',
    version: 'test',
    license: 'CC0-1.0',
    info: { author: { url: 'https://logos.example' } },
    defaults: { width: 256, height: 256, left: 0, top: 0 },
    icons: new Map([
      ['wide', { body: '<path fill="#fff"/>', width: 512, height: 200 }],
      ['tall', { body: '<path fill="#fff"/>', width: 100, height: 180 }],
      ['dark', { body: '<path fill="#fff"/><path/>' }],
      ['huge', { body: `<path fill="#fff" d="${'M0 0'.repeat(7000)}"/>` }],
      ['gone', { body: '<path/>', hidden: true }],
      ['styled', { body: '<style>.a{fill:#000}</style><path class="a"/>' }],
    ]),
  };

  it('draws a bright Simple Icons glyph as it is and a dark one on a light plate', () => {
    const bright = renderSimpleIcon(simpleIcons, 'bright');
    expect(bright.plated).toBe(false);
    expect(bright.svg).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 24 24"><path fill="#EBAF00" d="M0 0h24v24H0z"/></svg>\n',
    );
    const black = renderSimpleIcon(simpleIcons, 'black');
    expect(black.plated).toBe(true);
    expect(black.svg).toMatch(
      /viewBox="-4\.8 -4\.8 33\.6 33\.6"><rect x="-4\.8" y="-4\.8" width="33\.6" height="33\.6" rx="[\d.]+" fill="#F1F3F5"\/><path fill="#000000"/,
    );
  });

  it('takes attribution licences and refuses copyleft ones and unknown icons', () => {
    expect(renderSimpleIcon(simpleIcons, 'apache').credit.licence).toBe('Apache-2.0');
    expect(renderSimpleIcon(simpleIcons, 'bright').credit.licence).toBe('CC0-1.0 (set licence)');
    expect(() => renderSimpleIcon(simpleIcons, 'gpl')).toThrow(/licensed GPL-3.0-only/);
    expect(() => renderSimpleIcon(simpleIcons, 'nope')).toThrow(/no icon "nope"/);
  });

  it('centres a logo on a square and plates it when a part would vanish', () => {
    const tall = renderLogo(logos, 'tall');
    expect(tall.plated).toBe(false);
    expect(tall.svg).toMatch(/viewBox="-40 0 180 180"/);
    const dark = renderLogo(logos, 'dark');
    expect(dark.plated).toBe(true);
    expect(dark.svg).toMatch(/fill="#F1F3F5"/);
  });

  it.each([
    ['word marks', 'wide', /too far from square/],
    ['oversized bodies', 'huge', /more than 24000/],
    ['hidden icons', 'gone', /no icon "gone"/],
    ['paint from style sheets', 'styled', /cannot be judged/],
    ['unknown icons', 'nope', /no icon "nope"/],
  ])('refuses %s from SVG Logos', (_, name, message) => {
    expect(() => renderLogo(logos, name)).toThrow(message);
  });

  it.each([
    ['Home Assistant', 'HA'],
    ['PlexRequests', 'PR'],
    ['AirDC++ Web Client', 'AW'],
    ['Ackee', 'Ac'],
    ['go2rtc', 'Go'],
    ['RompЯ', 'RЯ'],
    ['X', 'X'],
  ])('makes the monogram of %j read %j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  it.each(['Ackee', 'Bludit', 'Zoraxy', 'RompЯ', 'wg-easy', "Let's Chat"])(
    'colours the monogram of %j legibly',
    (name) => {
      const tile = monogramColour(name);
      expect(tile).toMatch(/^#[0-9A-F]{6}$/);
      expect(contrastRatio(tile, '#FFFFFF')).toBeGreaterThanOrEqual(4.5);
      expect(contrastRatio(tile, BACKDROP)).toBeGreaterThanOrEqual(3);
      expect(renderMonogram(name).svg).toBe(renderMonogram(name).svg);
    },
  );

  it('refuses a monogram for a name without letters or digits', () => {
    expect(() => initialsOf('+++')).toThrow(/no letter or digit/);
  });
});

describe('generate', () => {
  it('refuses a non-empty folder that holds no catalogue and leaves it untouched', () => {
    const dir = tempDir();
    try {
      fs.writeFileSync(path.join(dir, 'notes.txt'), 'mine');
      expect(() => generate(dir)).toThrow(/not empty and holds no services\.json/);
      expect(fs.readdirSync(dir)).toEqual(['notes.txt']);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }, 30_000);

  it('refuses an output path that is a file', () => {
    const dir = tempDir();
    try {
      const file = path.join(dir, 'file');
      fs.writeFileSync(file, 'x');
      expect(() => generate(file)).toThrow(/is not a folder/);
      expect(fs.readFileSync(file, 'utf8')).toBe('x');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }, 30_000);

  it('replaces an earlier output, removing generated files it no longer writes and nothing else', () => {
    const dir = tempDir();
    try {
      fs.writeFileSync(path.join(dir, 'services.json'), '{}');
      fs.writeFileSync(path.join(dir, 'Gone.svg'), '<svg/>');
      fs.writeFileSync(path.join(dir, 'README.md'), 'kept');
      const summary = generate(dir);
      expect(summary.entries).toBe(692);
      expect(fs.existsSync(path.join(dir, 'Gone.svg'))).toBe(false);
      expect(fs.readFileSync(path.join(dir, 'README.md'), 'utf8')).toBe('kept');
      expect(JSON.parse(fs.readFileSync(path.join(dir, 'services.json'), 'utf8')).count).toBe(692);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }, 30_000);

  it('stops on a bad source list before writing anything', () => {
    const dir = tempDir();
    try {
      const listFile = path.join(dir, 'services.txt');
      fs.writeFileSync(listFile, list(['Plex | https://www.plex.tv | - | si:no-such-icon']));
      const out = path.join(dir, 'out');
      expect(() => generate(out, listFile)).toThrow(
        /services\.txt:3: Plex: Simple Icons .* has no icon "no-such-icon"/,
      );
      expect(fs.existsSync(out)).toBe(false);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }, 30_000);

  it('reports failures on the command line with exit status 1', () => {
    const dir = tempDir();
    try {
      const file = path.join(dir, 'file');
      fs.writeFileSync(file, 'x');
      let failure;
      try {
        execFileSync(process.execPath, [path.join(HERE, 'generate.mjs'), file], { stdio: 'pipe' });
      } catch (e) {
        failure = e;
      }
      expect(failure?.status).toBe(1);
      expect(String(failure?.stderr)).toMatch(/^catalogue: .* is not a folder/);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }, 30_000);
});
