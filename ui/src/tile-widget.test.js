import { beforeEach, describe, expect, test } from 'vitest';
import { createGridView } from './grid-view.js';
import { createSettings } from './settings.js';
import { createStore } from './store.js';
import { settle } from './testing/fake-bridge.js';
import { WIDGET_EVENT, mountTileWidgets, resetTileWidgets, widgetTargets } from './tile-widget.js';

const SONARR = { type: 'sonarr', key: { secret: 'k1' } };
const web = (id, fields = {}) => ({
  id,
  title: `Servizio ${id}`,
  target: `http://${id}.lan/`,
  kind: 'url',
  icon: 'star',
  widget: SONARR,
  ...fields,
});
const values = (...texts) => texts.map((value, i) => ({ label: `Etichetta ${i}`, field: `campo.${i}`, value }));
const result = (id, fields = {}) => ({
  id,
  display: 'block',
  values: values('1.234', '12,5 %'),
  error: null,
  ...fields,
});

describe('which tiles have a widget', () => {
  test.each([
    ['a web link with a preset', web('a'), true],
    ['a web link with a generic block', web('a', { widget: { type: 'customapi', url: 'http://x.lan/api' } }), true],
    ['a web link without a widget', web('a', { widget: undefined }), false],
    ['a widget without a type', web('a', { widget: { url: 'http://x.lan/' } }), false],
    ['a widget that is a list', web('a', { widget: [] }), false],
    ['an application', web('a', { kind: 'app' }), false],
  ])('%s', (_name, record, has) => {
    const targets = widgetTargets([record]);
    expect(targets.length === 1).toBe(has);
    if (has) expect(targets[0]).toEqual({ id: 'a', url: record.target, name: record.title, widget: record.widget });
  });
});

describe('the values on the tiles', () => {
  let sent;
  let replies;
  let store;
  let grid;

  function mount(items, stored = {}) {
    document.body.innerHTML = '<section class="grid"><button id="add-tile"></button></section>';
    store = createStore({ save: async () => {} });
    store.load({ items, background: null });
    const settings = createSettings({ save: async () => {} });
    settings.load(stored);
    grid = createGridView(document.querySelector('.grid'));
    grid.update(store.state.items);
    store.subscribe((state) => grid.update(state.items));
    mountTileWidgets({
      grid,
      store,
      settings,
      send: async (command, args) => {
        sent.push({ command, args: structuredClone(args) });
        return replies.shift() ?? [];
      },
    });
  }
  const tile = (id) => document.querySelector(`.tile[data-id="${id}"]`);
  const fields = (id) =>
    [...tile(id).querySelectorAll('.tile-widget .widget-field')].map((f) => [
      f.dataset.label,
      f.dataset.field,
      f.textContent,
    ]);
  const report = (results) => window.dispatchEvent(new CustomEvent(WIDGET_EVENT, { detail: { results } }));

  beforeEach(() => {
    sent = [];
    replies = [];
    resetTileWidgets();
  });

  test('the widgets go to the native side with the pins, and again only when they change', async () => {
    mount([web('a'), web('b', { widget: undefined })], { pinnedCertificates: { 'a.lan:443': 'ab' } });
    await settle();
    expect(sent).toEqual([
      {
        command: 'set_widgets',
        args: {
          widgets: [{ id: 'a', url: 'http://a.lan/', name: 'Servizio a', widget: SONARR }],
          pinned: { 'a.lan:443': 'ab' },
        },
      },
    ]);
    store.dispatch({ type: 'edit', record: { ...store.state.items[1], title: 'Altro' } });
    await settle();
    expect(sent).toHaveLength(1);
    store.dispatch({ type: 'edit', record: { ...store.state.items[0], widget: { type: 'radarr' } } });
    await settle();
    expect(sent).toHaveLength(2);
    expect(sent[1].args.widgets[0].widget).toEqual({ type: 'radarr' });
  });

  test('values appear under the name, each with its label and field, and only the changed tile is written', async () => {
    replies.push([result('a'), result('b', { values: values(null) })]);
    mount([web('a'), web('b')]);
    await settle();
    expect(fields('a')).toEqual([
      ['Etichetta 0', 'campo.0', '1.234'],
      ['Etichetta 1', 'campo.1', '12,5 %'],
    ]);
    expect(fields('b')).toEqual([['Etichetta 0', 'campo.0', '—']]);
    const untouched = tile('b').querySelector('.widget-field');
    const changed = tile('a').querySelector('.widget-field');
    const writes = [];
    new MutationObserver((records) => writes.push(...records)).observe(document.querySelector('.grid'), {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
    report([result('a', { values: values('1.240', '12,5 %') }), result('b', { values: values(null) })]);
    await settle();
    expect(fields('a')[0][2]).toBe('1.240');
    expect(tile('a').querySelector('.widget-field')).toBe(changed);
    expect(tile('b').querySelector('.widget-field')).toBe(untouched);
    expect(writes.every((record) => tile('a').contains(record.target))).toBe(true);
    expect(writes.length).toBeGreaterThan(0);
  });

  test('a service that stops answering keeps its last values, dimmed, with the reason in the tooltip', async () => {
    replies.push([result('a')]);
    mount([web('a')]);
    await settle();
    report([result('a', { error: 'Widget: HTTP 401 — chiave non valida' })]);
    await settle();
    const box = tile('a').querySelector('.tile-widget');
    expect(box.classList.contains('stale')).toBe(true);
    expect(box.getAttribute('title')).toBe('Widget: HTTP 401 — chiave non valida');
    expect(fields('a')[0][2]).toBe('1.234');
    report([result('a')]);
    await settle();
    expect(box.classList.contains('stale')).toBe(false);
    expect(box.hasAttribute('title')).toBe(false);
  });

  test('a widget that cannot be fetched at all shows an empty field with the reason, until it can', async () => {
    const refused = 'Widget: la chiave è stata salvata per un altro indirizzo';
    replies.push([result('a', { values: [], error: refused }), result('b', { values: [] })]);
    mount([web('a'), web('b')]);
    await settle();
    const box = tile('a').querySelector('.tile-widget');
    expect(box.classList.contains('stale')).toBe(true);
    expect(box.getAttribute('title')).toBe(refused);
    expect(fields('a')).toEqual([['', '', '—']]);
    // Not known yet, and nothing wrong: nothing shown.
    expect(tile('b').querySelector('.tile-widget')).toBeNull();
    report([result('a')]);
    await settle();
    expect(fields('a').map((field) => field[2])).toEqual(['1.234', '12,5 %']);
    expect(tile('a').querySelector('.tile-widget').classList.contains('stale')).toBe(false);
  });

  test('a reply that arrives after a newer event does not undo it', async () => {
    let answer;
    mount([web('a')]);
    replies.length = 0;
    // The reply to set_widgets (values not known yet) comes late.
    const late = new Promise((resolve) => (answer = resolve));
    sent.length = 0;
    document.body.innerHTML = '<section class="grid"><button id="add-tile"></button></section>';
    store = createStore({ save: async () => {} });
    store.load({ items: [web('a')], background: null });
    grid = createGridView(document.querySelector('.grid'));
    grid.update(store.state.items);
    mountTileWidgets({ grid, store, settings: null, send: () => late });
    report([result('a', { checked: 2000, error: 'Widget: connessione rifiutata' })]);
    await settle();
    answer([result('a', { checked: null, values: values(null, null) })]);
    await settle();
    expect(tile('a').querySelector('.tile-widget').getAttribute('title')).toBe('Widget: connessione rifiutata');
    expect(fields('a')[0][2]).toBe('1.234');
  });

  test('a list display is marked, and a tile whose widget goes loses its values', async () => {
    replies.push([result('a', { display: 'list' })]);
    mount([web('a')]);
    await settle();
    expect(tile('a').querySelector('.tile-widget').dataset.display).toBe('list');
    store.dispatch({ type: 'edit', record: { ...store.state.items[0], widget: undefined } });
    await settle();
    expect(tile('a').querySelector('.tile-widget')).toBeNull();
    // A late result for it is not shown.
    report([result('a')]);
    await settle();
    expect(tile('a').querySelector('.tile-widget')).toBeNull();
  });

  test('markup in values is shown as text', async () => {
    replies.push([result('a', { values: [{ label: '<b>x</b>', field: 'f', value: '<img src=x onerror=alert(1)>' }] })]);
    mount([web('a')]);
    await settle();
    expect(tile('a').querySelector('img')).toBeNull();
    expect(fields('a')).toEqual([['<b>x</b>', 'f', '<img src=x onerror=alert(1)>']]);
  });
});
