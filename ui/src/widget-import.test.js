import { describe, expect, test } from 'vitest';
import { parseImport } from './import-formats.js';
import { keysLeftOut, needKeyNotice, secureImportedWidgets, widgetFromBlock } from './widget-import.js';

describe("another dashboard's widget blocks", () => {
  test.each([
    ['a preset with its key', { type: 'sonarr', url: 'http://x', key: 'abc' }, { type: 'sonarr', key: 'abc' }, false],
    ['a placeholder key', { type: 'radarr', key: '{{HOMEPAGE_VAR_RADARR}}' }, { type: 'radarr' }, true],
    [
      'user and password',
      { type: 'qbittorrent', username: 'admin', password: 'pw' },
      { type: 'qbittorrent', user: 'admin', password: 'pw' },
      false,
    ],
    [
      'a Proxmox token',
      { type: 'proxmox', username: 'root@pam!dash', password: 'uuid' },
      { type: 'proxmox', user: 'root@pam!dash', key: 'uuid' },
      false,
    ],
    ['Paperless under its other name', { type: 'paperlessngx', key: 'k' }, { type: 'paperless', key: 'k' }, false],
    ['Transmission without login', { type: 'transmission' }, { type: 'transmission' }, false],
    [
      'a generic block',
      {
        type: 'customapi',
        url: 'http://nas.lan/api',
        headers: { 'X-Api-Key': '{{HOMEPAGE_VAR_KEY}}', Accept: 'application/json' },
        mappings: [{ field: 'a' }],
        unknown: 1,
      },
      {
        type: 'customapi',
        url: 'http://nas.lan/api',
        headers: { Accept: 'application/json' },
        mappings: [{ field: 'a' }],
      },
      true,
    ],
  ])('%s', (_name, block, widget, needsKey) => {
    expect(widgetFromBlock(block)).toEqual({ widget, needsKey });
  });

  test.each([
    ['an unknown type', { type: 'weatherapi', key: 'k' }],
    ['a generic block without mappings', { type: 'customapi', url: 'http://x' }],
    ['not a mapping', 'sonarr'],
  ])('%s is left out', (_name, block) => {
    expect(widgetFromBlock(block)).toBeNull();
  });

  test('an imported YAML file brings the widgets; their keys go to the keyring before the tiles are added', async () => {
    const text = [
      '- Media:',
      '    - Sonarr:',
      '        href: http://nas.lan:8989/',
      '        widget:',
      '          type: sonarr',
      '          url: http://nas.lan:8989',
      '          key: s3cret',
      '    - Radarr:',
      '        href: http://nas.lan:7878/',
      '        widget:',
      '          type: radarr',
      '          key: "{{HOMEPAGE_VAR_RADARR}}"',
    ].join('\n');
    const imported = parseImport(text);
    const tiles = imported.items.filter((item) => item.kind === 'url');
    expect(tiles.map((tile) => tile.widget)).toEqual([{ type: 'sonarr', key: 's3cret' }, { type: 'radarr' }]);
    const sent = [];
    const needing = await secureImportedWidgets(imported.items, async (command, args) => {
      sent.push({ command, args });
      return { secret: 'id-1', keyring: true };
    });
    expect(sent).toEqual([
      { command: 'store_widget_secret', args: { value: 's3cret', label: 'Sonarr', url: 'http://nas.lan:8989/' } },
    ]);
    expect(tiles[0].widget).toEqual({ type: 'sonarr', key: { secret: 'id-1' } });
    expect(JSON.stringify(imported.items)).not.toContain('s3cret');
    expect(JSON.stringify(imported.items)).not.toContain('widgetNeedsKey');
    expect(needing).toEqual(['Radarr']);
    expect(needKeyNotice(needing)).toBe("Widget senza chiave: Radarr. Inseriscila nell'editor di questo pulsante.");
  });
});

test('an export counts the keys it leaves out, each once', () => {
  const items = [
    { id: 'a', kind: 'url', widget: { type: 'sonarr', key: { secret: 'k1' } } },
    { id: 'b', kind: 'url', widget: { type: 'customapi', headers: { A: { secret: 'k2' }, B: { secret: 'k1' } } } },
    { id: 'c', kind: 'url' },
  ];
  expect(keysLeftOut(items)).toBe(2);
  expect(keysLeftOut([items[2]])).toBe(0);
});
