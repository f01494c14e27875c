import { describe, expect, test } from 'vitest';
import { ImportError, catalogueIconFor, exportText, parseImport } from './import-formats.js';

const CATALOGUE = [
  { id: '1', name: 'Jellyfin', slug: 'jellyfin', icon: '/service-icons/jellyfin.svg' },
  { id: '2', name: 'Home Assistant', slug: 'HomeAssistant', icon: '/service-icons/HomeAssistant.svg' },
  { id: '3', name: 'Sonarr', slug: 'sonarr', icon: '/service-icons/sonarr.svg' },
];

const BOOKMARKS = `<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file. -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3 ADD_DATE="1700000000" PERSONAL_TOOLBAR_FOLDER="true">Barra dei segnalibri</H3>
    <DL><p>
        <DT><A HREF="https://jellyfin.casa.lan/web/" ADD_DATE="1700000001" ICON="data:image/png;base64,AAAA">Jellyfin</A>
        <DT><H3>Lavoro &amp; studio</H3>
        <DL><p>
            <DT><A HREF="https://example.org/a?b=1&amp;c=2">Documentazione   &amp; note</A>
            <DT><A HREF="javascript:alert(1)">Bookmarklet</A>
        </DL><p>
    </DL><p>
    <DT><A HREF="HTTPS://Example.COM">  </A>
    <DT><A HREF="place:sort=8">Più visitati</A>
</DL>`;

const HOMEPAGE_YAML = `# two groups of services
- Media:
    - Jellyfin:
        href: https://jellyfin.casa.lan
        icon: jellyfin.png
        description: Film e serie
    - Sonarr:
        href: http://192.168.1.20:8989
        icon: si-sonarr
- Casa:
    - Domotica:
        href: https://ha.casa.lan
        icon: home-assistant.png
    - Stampante:
        icon: printer.png
        widget: { type: cups }
`;

const DASHY_YAML = `pageInfo:
  title: Il mio dashboard
sections:
  - name: Strumenti
    items:
      - title: Home Assistant
        url: https://ha.example.org
        icon: hl-home-assistant
      - title: Console
        url: ssh://router.lan
  - name: Altro
    items:
      - name: Wiki
        link: https://wiki.example.org/
`;

const essentials = (items) => items.map(({ title, target, kind, icon }) => ({ title, target, kind, icon }));

// DOMParser of the test's document stands in for the web view's own.
const options = { catalogue: CATALOGUE };

describe('what an imported file holds', () => {
  test('an export comes back with every record and the background as they were', () => {
    const dashboard = {
      items: [
        { id: 'a1', title: 'Posta', target: 'https://mail.example', kind: 'url', icon: 'mail', note: 'kept' },
        { id: 'b2', title: 'Foto', target: '/home/me/Foto', kind: 'document', icon: 'data:image/png;base64,iVBOR' },
      ],
      background: 'data:image/jpeg;base64,/9j/4AAQ',
    };
    const text = exportText(dashboard, new Date('2026-12-15T10:30:00Z'));
    expect(JSON.parse(text)).toMatchObject({
      format: 'quenzar-dashboard',
      version: 1,
      exportedAt: '2026-12-15T10:30:00.000Z',
    });
    expect(parseImport(text, options)).toEqual({ format: 'export', ...dashboard });
  });

  test('a bookmarks file: every web link of every folder becomes a web link tile; folders and other links give nothing', () => {
    const imported = parseImport(BOOKMARKS, options);
    expect(imported.format).toBe('bookmarks');
    expect(imported.skipped).toBe(2);
    expect(essentials(imported.items)).toEqual([
      { title: 'Jellyfin', target: 'https://jellyfin.casa.lan/web/', kind: 'url', icon: '/service-icons/jellyfin.svg' },
      { title: 'Documentazione & note', target: 'https://example.org/a?b=1&c=2', kind: 'url', icon: 'globe' },
      // A link without a name is named after its host.
      { title: 'example.com', target: 'https://example.com/', kind: 'url', icon: 'globe' },
    ]);
    const ids = imported.items.map((item) => item.id);
    expect(new Set(ids).size).toBe(3);
  });

  test.each([
    [
      'lists of groups holding services named by their key',
      HOMEPAGE_YAML,
      [
        { title: 'Jellyfin', target: 'https://jellyfin.casa.lan/', kind: 'url', icon: '/service-icons/jellyfin.svg' },
        { title: 'Sonarr', target: 'http://192.168.1.20:8989/', kind: 'url', icon: '/service-icons/sonarr.svg' },
        { title: 'Domotica', target: 'https://ha.casa.lan/', kind: 'url', icon: 'globe' },
      ],
      0,
    ],
    [
      'sections of items named by title or name, with url or link',
      DASHY_YAML,
      [
        {
          title: 'Home Assistant',
          target: 'https://ha.example.org/',
          kind: 'url',
          icon: '/service-icons/HomeAssistant.svg',
        },
        { title: 'Wiki', target: 'https://wiki.example.org/', kind: 'url', icon: 'globe' },
      ],
      1,
    ],
  ])('a YAML configuration of %s', (_, text, expected, skipped) => {
    const imported = parseImport(text, options);
    expect(imported.format).toBe('yaml');
    expect(essentials(imported.items)).toEqual(expected);
    expect(imported.skipped).toBe(skipped);
  });

  test.each([
    [
      'YAML with a bad indentation',
      '- Media:\n    - Plex:\n        href: http://x\n      icon: [a\n',
      /^YAML non valido alla riga 5, colonna 1: Flow sequence/,
    ],
    [
      'YAML with an unclosed quote',
      'services:\n  - name: "Plex\n',
      /^YAML non valido alla riga 3, colonna 1: Missing closing "quote$/,
    ],
    [
      'YAML without any web address',
      '- Media:\n    - Plex:\n        icon: plex.png\n',
      /^Nessun servizio con un indirizzo web nel file YAML$/,
    ],
    ['plain text', 'appunti della spesa', /^Formato non riconosciuto/],
    ['an empty file', ' \n\t', /^Il file è vuoto$/],
    ['a picture', '\uFFFDPNG\r\n\u001a\n\u0000\u0000\u0000\rIHDR', /^Formato non riconosciuto/],
    ['broken JSON', '{"items": [', /^File JSON non valido: /],
    [
      'JSON of something else',
      '{"name": "package", "version": "1.0.0"}',
      /^Il file JSON non è una dashboard esportata/,
    ],
    [
      'an export from a later version',
      '{"format": "quenzar-dashboard", "version": 9, "items": []}',
      /versione più recente/,
    ],
    [
      'an export whose items are not a list',
      '{"format": "quenzar-dashboard", "version": 1, "items": {}}',
      /^Dashboard esportata non valida: /,
    ],
    [
      'an ordinary web page',
      '<!doctype html><html><body><a href="https://x.org">x</a></body></html>',
      /^Il file HTML non è un file di segnalibri$/,
    ],
    [
      'bookmarks without web links',
      '<!DOCTYPE NETSCAPE-Bookmark-file-1><DL><DT><H3>Vuota</H3><DL></DL></DL>',
      /^Nessun collegamento web/,
    ],
  ])('%s is refused with a message naming the problem', (_, text, message) => {
    let thrown;
    try {
      parseImport(text, options);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(ImportError);
    expect(thrown.message).toMatch(message);
  });

  test('catalogue icons match whole names or icon file names, without case, never parts of names', () => {
    expect(catalogueIconFor(CATALOGUE, 'JELLYFIN')).toBe('/service-icons/jellyfin.svg');
    expect(catalogueIconFor(CATALOGUE, 'Il mio server', 'sh-sonarr.svg')).toBe('/service-icons/sonarr.svg');
    expect(catalogueIconFor(CATALOGUE, 'homeassistant')).toBe('/service-icons/HomeAssistant.svg');
    expect(catalogueIconFor(CATALOGUE, 'Jelly')).toBe(null);
    expect(catalogueIconFor([], 'Jellyfin')).toBe(null);
  });
});
