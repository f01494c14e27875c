import { describe, expect, test } from 'vitest';
import { ImportError, catalogueIconFor, exportText, parseImport } from './import-formats.js';

const CATALOGUE = [
  { id: '1', name: 'Jellyfin', slug: 'jellyfin', icon: '/service-icons/jellyfin.svg' },
  { id: '2', name: 'Home Assistant', slug: 'HomeAssistant', icon: '/service-icons/HomeAssistant.svg' },
  { id: '3', name: 'Sonarr', slug: 'sonarr', icon: '/service-icons/sonarr.svg' },
  { id: '4', name: 'Pi-hole', slug: 'Pihole', icon: '/service-icons/Pihole.svg' },
  {
    id: '5',
    name: 'Proxmox Backup Server',
    slug: 'ProxmoxBackupServer',
    icon: '/service-icons/ProxmoxBackupServer.svg',
  },
  { id: '6', name: 'Proxmox VE', slug: 'ProxmoxVE', icon: '/service-icons/ProxmoxVE.svg' },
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
        <DD>Film e   serie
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
    expect(parseImport(text, options)).toEqual({ format: 'export', ...dashboard, skipped: 0 });
  });

  test('a bookmarks file: every web link, its folder a section, the toolbar and the top list in none', () => {
    const imported = parseImport(BOOKMARKS, options);
    expect(imported.format).toBe('bookmarks');
    expect(imported.skipped).toBe(2);
    expect(
      imported.items.map(({ title, target, kind, icon, description }) => ({ title, target, kind, icon, description })),
    ).toEqual([
      {
        title: 'Jellyfin',
        target: 'https://jellyfin.casa.lan/web/',
        kind: 'url',
        icon: '/service-icons/jellyfin.svg',
        description: 'Film e serie',
      },
      // A link without a name is named after its host.
      { title: 'example.com', target: 'https://example.com/', kind: 'url', icon: 'globe', description: undefined },
      { title: 'Lavoro & studio', target: undefined, kind: 'section', icon: undefined, description: undefined },
      {
        title: 'Documentazione & note',
        target: 'https://example.org/a?b=1&c=2',
        kind: 'url',
        icon: 'globe',
        description: undefined,
      },
    ]);
    const ids = imported.items.map((item) => item.id);
    expect(new Set(ids).size).toBe(4);
  });

  // Each tile and section as one line: "§ Section" or "Title <target>".
  const outline = (items) =>
    items.map((item) => (item.kind === 'section' ? `§ ${item.title}` : `${item.title} <${item.target}>`));
  const bookmarks = (body) =>
    `<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE><H1>Bookmarks</H1>\n<DL><p>\n${body}\n</DL>`;

  test.each([
    [
      'a folder in a folder is a section of both names; the outer keeps its own links',
      `<DT><H3>Casa</H3>
       <DL><p>
         <DT><A HREF="https://router.lan/">Router</A>
         <DT><H3>Media</H3>
         <DL><p><DT><A HREF="https://plex.lan/">Plex</A></DL><p>
         <DT><A HREF="https://nas.lan/">NAS</A>
       </DL><p>`,
      [
        '§ Casa',
        'Router <https://router.lan/>',
        'NAS <https://nas.lan/>',
        '§ Casa / Media',
        'Plex <https://plex.lan/>',
      ],
    ],
    [
      'folders of the same name, anywhere at the same depth, are one section; links outside any come first',
      `<DT><H3>Media</H3><DL><p><DT><A HREF="https://a.lan/">A</A></DL><p>
       <DT><A HREF="https://top.lan/">In cima</A>
       <DT><H3>Lavoro</H3><DL><p><DT><A HREF="https://b.lan/">B</A></DL><p>
       <DT><H3>MEDIA </H3><DL><p><DT><A HREF="https://c.lan/">C</A></DL><p>`,
      [
        'In cima <https://top.lan/>',
        '§ Media',
        'A <https://a.lan/>',
        'C <https://c.lan/>',
        '§ Lavoro',
        'B <https://b.lan/>',
      ],
    ],
    [
      'a folder with a description holds its list inside it; empty folders and the toolbar make no section',
      `<DT><H3 PERSONAL_TOOLBAR_FOLDER="true">Barra dei preferiti</H3>
       <DL><p>
         <DT><A HREF="https://bar.lan/">Sulla barra</A>
         <DT><H3>Vuota</H3><DL><p></DL><p>
         <DT><H3>Servizi</H3>
         <DD>I servizi di casa
         <DL><p><DT><A HREF="https://svc.lan/">Svc</A></DL><p>
       </DL><p>`,
      ['Sulla barra <https://bar.lan/>', '§ Servizi', 'Svc <https://svc.lan/>'],
    ],
  ])('bookmark folders: %s', (_, body, expected) => {
    expect(outline(parseImport(bookmarks(body), options).items)).toEqual(expected);
  });

  test.each([
    [
      'lists of groups holding services named by their key',
      HOMEPAGE_YAML,
      [
        { title: 'Media', kind: 'section' },
        {
          title: 'Jellyfin',
          target: 'https://jellyfin.casa.lan/',
          kind: 'url',
          icon: '/service-icons/jellyfin.svg',
          description: 'Film e serie',
        },
        { title: 'Sonarr', target: 'http://192.168.1.20:8989/', kind: 'url', icon: '/service-icons/sonarr.svg' },
        { title: 'Casa', kind: 'section' },
        { title: 'Domotica', target: 'https://ha.casa.lan/', kind: 'url', icon: '/service-icons/HomeAssistant.svg' },
      ],
      0,
    ],
    [
      'sections of items named by title or name, with url or link',
      DASHY_YAML,
      [
        { title: 'Strumenti', kind: 'section' },
        {
          title: 'Home Assistant',
          target: 'https://ha.example.org/',
          kind: 'url',
          icon: '/service-icons/HomeAssistant.svg',
        },
        { title: 'Altro', kind: 'section' },
        { title: 'Wiki', target: 'https://wiki.example.org/', kind: 'url', icon: 'globe' },
      ],
      1,
    ],
  ])('a YAML configuration of %s', (_, text, expected, skipped) => {
    const imported = parseImport(text, options);
    expect(imported.format).toBe('yaml');
    const fields = imported.items.map(({ id, ...rest }) => {
      expect(id).toEqual(expect.any(String));
      return rest;
    });
    expect(fields).toEqual(expected);
    expect(imported.skipped).toBe(skipped);
  });

  test('machines named by their Glances or node exporter become machine tiles', () => {
    const text = `- Server:
    - NAS:
        href: https://nas.lan:5001
        description: Synology
        widget: { type: glances, url: http://nas.lan:61208, metric: cpu }
    - NAS memoria:
        href: https://nas.lan:5001
        widget: { type: glances, url: http://nas.lan:61208, metric: memory }
    - Pi: { href: http://pi.lan:9100 }
    - Mini: { url: http://mini.lan:9100/metrics }
    - Glances: { url: http://hyper.lan:61208 }
    - Sonarr: { href: http://nas.lan:8989, widget: { type: sonarr, url: http://nas.lan:8989 } }
`;
    const fields = parseImport(text, options).items.map(({ id: _id, ...rest }) => rest);
    expect(fields).toEqual([
      { title: 'Server', kind: 'section' },
      {
        title: 'NAS',
        kind: 'machine',
        source: 'glances',
        target: 'http://nas.lan:61208/',
        url: 'https://nas.lan:5001/',
        icon: 'chart',
        description: 'Synology',
      },
      { title: 'Pi', kind: 'machine', source: 'node_exporter', target: 'http://pi.lan:9100/metrics', icon: 'chart' },
      {
        title: 'Mini',
        kind: 'machine',
        source: 'node_exporter',
        target: 'http://mini.lan:9100/metrics',
        icon: 'chart',
      },
      { title: 'Glances', kind: 'machine', source: 'glances', target: 'http://hyper.lan:61208/', icon: 'chart' },
      // A service's own widget stays a widget of its web tile, waiting for its key.
      {
        title: 'Sonarr',
        target: 'http://nas.lan:8989/',
        kind: 'url',
        icon: '/service-icons/sonarr.svg',
        widget: { type: 'sonarr' },
        widgetNeedsKey: true,
      },
    ]);
  });

  test.each([
    [
      'groups in groups, and groups of the same name as one section',
      `- Media:
    - Video:
        - Plex: { href: https://plex.lan }
    - Jellyfin: { href: https://jf.lan }
- Casa:
    - Router: { href: https://router.lan }
- media:
    - Sonarr: { href: https://sonarr.lan }
`,
      [
        '§ Media',
        'Jellyfin <https://jf.lan/>',
        'Sonarr <https://sonarr.lan/>',
        '§ Media / Video',
        'Plex <https://plex.lan/>',
        '§ Casa',
        'Router <https://router.lan/>',
      ],
    ],
    [
      'a mapping of groups holding mappings of services; keys that list entries name no group',
      `title: La mia pagina
links:
  - { name: Fuori, url: https://fuori.lan }
Rete:
  Router: { url: https://router.lan }
  Pi-hole: { url: https://pihole.lan, description: DNS }
`,
      ['Fuori <https://fuori.lan/>', '§ Rete', 'Router <https://router.lan/>', 'Pi-hole <https://pihole.lan/>'],
    ],
    [
      'a flow mapping, which starts with a brace as JSON does',
      '{Media: [{Plex: {href: "https://plex.lan"}}], Casa: [{Router: {href: "https://router.lan"}}]}',
      ['§ Media', 'Plex <https://plex.lan/>', '§ Casa', 'Router <https://router.lan/>'],
    ],
    [
      'Latin-1 bytes, which read as replacement characters',
      '- Caff\uFFFD:\n    - Citt\uFFFD: { href: https://citta.lan, description: "Servizi della citt\uFFFD" }\n',
      ['§ Caff\uFFFD', 'Citt\uFFFD <https://citta.lan/>'],
    ],
    [
      'an alias used twice, which brings its services once',
      'base: &base\n  - Plex: { href: https://plex.lan }\nMedia: *base\nCopia: *base\n',
      ['§ base', 'Plex <https://plex.lan/>'],
    ],
  ])('YAML: %s', (_, text, expected) => {
    const imported = parseImport(text, options);
    expect(imported.format).toBe('yaml');
    expect(outline(imported.items)).toEqual(expected);
  });

  test('an export brings its application tiles, and tiles of any kind that start a program, marked untrusted', () => {
    const items = [
      { id: 's', kind: 'section', title: 'Strumenti' },
      { id: 'a', title: 'Calcolatrice', target: 'gnome-calculator', kind: 'app', icon: 'star' },
      { id: 'b', title: 'Foto', target: '/home/me/Foto', kind: 'document', icon: 'star' },
      { id: 'c', title: 'Posta', target: 'https://mail.example/', kind: 'url', icon: 'mail' },
      { id: 'd', title: 'Strano', target: 'rm -rf ~', kind: 'tile', icon: 'star' },
      { id: 'e', title: 'Senza tipo', target: 'xterm', icon: 'star' },
    ];
    const imported = parseImport(JSON.stringify({ format: 'quenzar-dashboard', version: 1, items }), options);
    expect(imported.items).toEqual([
      items[0],
      { ...items[1], untrusted: true },
      items[2],
      items[3],
      { ...items[4], kind: 'app', untrusted: true },
      { ...items[5], kind: 'app', untrusted: true },
    ]);
  });

  test("an export's tiles without a target are left out and counted; its sections stay", () => {
    const items = [
      { id: 's', kind: 'section', title: 'Vuota' },
      { id: 'a', title: 'Niente', target: '  ', kind: 'url', icon: 'star' },
      { id: 'b', title: 'Nemmeno', kind: 'app', icon: 'star' },
      { id: 'c', title: 'Posta', target: 'https://mail.example/', kind: 'url', icon: 'mail' },
    ];
    const imported = parseImport(JSON.stringify({ items }), options);
    expect(imported.items).toEqual([items[0], items[3]]);
    expect(imported.skipped).toBe(2);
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
    [
      'YAML whose alias holds itself',
      'Media: &media\n  - Plex: { href: https://plex.lan }\n  - Altro: *media\n',
      /^YAML non valido: un alias \(\*\) rimanda a un nodo che lo contiene/,
    ],
    [
      'YAML whose mapping merges itself',
      'a: &a\n  <<: *a\n  b: [*a]\n',
      /^YAML non valido: un alias \(\*\) rimanda a un nodo che lo contiene/,
    ],
    [
      'a YAML alias bomb',
      ['a: &a [x, x, x, x, x, x, x, x, x]']
        .concat(Array.from('bcdefgh', (c, i) => `${c}: &${c} [${Array(9).fill(`*${'abcdefgh'[i]}`).join(', ')}]`))
        .join('\n'),
      /^YAML non valido: troppi alias \(\*\)/,
    ],
    [
      'YAML nested in brackets beyond any configuration',
      `${'['.repeat(5000)}${']'.repeat(5000)}`,
      /^Il file è annidato troppo in profondità$/,
    ],
    [
      'YAML indented beyond any configuration',
      Array.from({ length: 600 }, (_, i) => `${' '.repeat(i)}k${i}:`).join('\n'),
      /^Il file è annidato troppo in profondità$/,
    ],
    [
      'YAML of lists in lists beyond any configuration',
      `${'- '.repeat(3000)}x`,
      /^Il file è annidato troppo in profondità$/,
    ],
    ['a broken flow mapping', '{Media: [{Plex: {href: x}}]', /^YAML non valido alla riga 1, colonna \d+: /],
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

  test.each([
    ['a whole name, case aside', ['JELLYFIN'], '/service-icons/jellyfin.svg'],
    ['an icon file name when the name does not match', ['Il mio server', 'sh-sonarr.svg'], '/service-icons/sonarr.svg'],
    ['a slug', ['homeassistant'], '/service-icons/HomeAssistant.svg'],
    ['spaces, hyphens, dots and underscores aside, in names', ['Home-Assistant'], '/service-icons/HomeAssistant.svg'],
    ['… and in icon file names', ['Casa', 'home_assistant.png'], '/service-icons/HomeAssistant.svg'],
    ["a name with a word after the service's", ['Pi-hole Admin'], '/service-icons/Pihole.svg'],
    ['the first word of entries: the shortest entry', ['Proxmox'], '/service-icons/ProxmoxVE.svg'],
    [
      'a whole name before the first words of another',
      ['proxmox.backup.server'],
      '/service-icons/ProxmoxBackupServer.svg',
    ],
    ['never a part of a word', ['Jelly'], null],
    ['never the first words of a long title', ['Sonarr come configurare i profili di qualità'], null],
    ['nothing in an empty catalogue', ['Jellyfin'], null, []],
  ])('catalogue icons: %s', (_, names, icon, catalogue = CATALOGUE) => {
    expect(catalogueIconFor(catalogue, ...names)).toBe(icon);
  });
});
