import { beforeEach, describe, expect, test } from 'vitest';
import {
  KEY_IN_FILE,
  loadWidgetPresets,
  openWidgetPart,
  parseWidgetConfig,
  replaceWidgetKey,
  resetWidgetEditor,
  testWidget,
  widgetPartMarkup,
  widgetToSave,
} from './widget-editor.js';

const PRESETS = [
  { type: 'sonarr', name: 'Sonarr', credentials: ['key'] },
  { type: 'qbittorrent', name: 'qBittorrent', credentials: ['user', 'password'] },
];
const $ = (id) => document.getElementById(id);

describe('the generic block as typed', () => {
  test.each([
    ['JSON', '{"url":"http://nas.lan/api","mappings":[{"field":"a"}]}'],
    ['YAML', 'url: http://nas.lan/api\nmappings:\n  - field: a\n'],
    ['YAML under widget:', 'widget:\n  type: customapi\n  url: http://nas.lan/api\n  mappings:\n    - field: a\n'],
  ])('%s', (_name, text) => {
    expect(parseWidgetConfig(text)).toEqual({
      type: 'customapi',
      url: 'http://nas.lan/api',
      mappings: [{ field: 'a' }],
    });
  });

  test.each([
    ['no mappings', 'url: http://nas.lan/'],
    ['a list', '- a'],
    ['broken YAML', 'url: [unclosed'],
    ['nothing', ''],
  ])('%s is refused with the reason', (_name, text) => {
    expect(() => parseWidgetConfig(text)).toThrow(/^Configurazione non valida/);
  });
});

describe('the widget part', () => {
  let sent;
  let keyring;
  const send = async (command, args) => {
    sent.push({ command, args });
    if (command === 'list_widget_presets') return PRESETS;
    if (command === 'store_widget_secret') return { secret: `id-${sent.length}`, keyring };
    if (command === 'test_widget') return { values: [{ label: 'In coda', value: '3' }], error: null };
    return null;
  };

  beforeEach(async () => {
    sent = [];
    keyring = true;
    resetWidgetEditor();
    document.body.innerHTML = widgetPartMarkup();
    await loadWidgetPresets(send);
  });

  test('a typed key goes to the keyring and the tile keeps only its reference', async () => {
    openWidgetPart(null);
    $('widget-type').value = 'sonarr';
    $('widget-key').value = 'k3y-typed';
    const { widget, notice } = await widgetToSave('Sonarr', 'http://nas.lan:8989/', send);
    expect(widget).toEqual({ type: 'sonarr', key: { secret: 'id-2' } });
    expect(notice).toBeNull();
    expect(sent[1]).toEqual({
      command: 'store_widget_secret',
      args: { value: 'k3y-typed', label: 'Sonarr', url: 'http://nas.lan:8989/' },
    });
    expect(JSON.stringify(widget)).not.toContain('k3y-typed');
  });

  test('a saved key is said to be there, kept as it is, and can be replaced', async () => {
    openWidgetPart({
      id: 'a',
      kind: 'url',
      widget: { type: 'qbittorrent', user: 'admin', password: { secret: 'p1' } },
    });
    expect($('widget-key-note').hidden).toBe(false);
    expect($('widget-key-note').textContent).toContain('Chiave salvata nel portachiavi');
    expect($('widget-key').hidden).toBe(true);
    expect($('widget-user').value).toBe('admin');
    expect((await widgetToSave('qB', 'http://nas.lan:8080/', send)).widget).toEqual({
      type: 'qbittorrent',
      user: 'admin',
      password: { secret: 'p1' },
    });
    expect(sent.filter((call) => call.command === 'store_widget_secret')).toEqual([]);
    replaceWidgetKey();
    expect($('widget-key').hidden).toBe(false);
    $('widget-key').value = 'new';
    keyring = false;
    const replaced = await widgetToSave('qB', 'http://nas.lan:8080/', send);
    expect(replaced.widget.password).toEqual({ secret: expect.stringMatching(/^id-/) });
    expect(replaced.notice).toBe(KEY_IN_FILE);
  });

  test('credential headers of a generic block go to the keyring, the others stay', async () => {
    openWidgetPart(null);
    $('widget-type').value = 'customapi';
    $('widget-config').value =
      'url: http://nas.lan/api\nheaders:\n  X-Api-Key: abc\n  Accept: application/json\nmappings:\n  - field: a\n';
    const { widget } = await widgetToSave('Nas', 'http://nas.lan/', send);
    expect(widget.headers).toEqual({ 'X-Api-Key': { secret: 'id-2' }, Accept: 'application/json' });
    // Stored for the block's own address, the one its requests go to.
    expect(sent[1].args.url).toBe('http://nas.lan/api');
  });

  test('"Prova" sends the widget as typed and shows the values', async () => {
    openWidgetPart(null);
    $('widget-type').value = 'sonarr';
    $('widget-key').value = 'k3y';
    await testWidget('http://nas.lan:8989', 'Sonarr', send);
    expect(sent.at(-1)).toEqual({
      command: 'test_widget',
      args: {
        widget: { id: 'test', url: 'http://nas.lan:8989', name: 'Sonarr', widget: { type: 'sonarr', key: 'k3y' } },
      },
    });
    expect($('widget-test-result').textContent).toBe('In coda: 3');
  });
});
