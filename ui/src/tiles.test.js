import { beforeEach, describe, expect, test } from 'vitest';
import { installBridge, item, mountPage, noticeText, settle, tile } from './testing/page-kit.js';
import { onTilePointerOver } from './tile-tooltip.js';
import { shownTarget } from './tiles.js';

describe('a tile', () => {
  test('shows stored markup characters literally, in its id and its title', () => {
    installBridge();
    const title = `<b>Tom & "Jerry"</b> l'app`;
    mountPage([item(`x"><i>`, { title, kind: 'url">' })]);
    const only = document.querySelector('.grid > .tile[data-id]');
    expect(only.getAttribute('data-id')).toBe(`x"><i>`);
    expect(only.querySelector('.tile-title').textContent).toBe(title);
    expect(only.querySelector('.tile-icon').className).toBe('tile-icon');
    expect(document.querySelector('.grid b, .grid i')).toBeNull();
  });

  test.each([
    ['app', 'APPLICAZIONE', '▣'],
    ['url', 'LINK WEB', '◉'],
    ['document', 'DOCUMENTO', '▰'],
    ['printer', 'DOCUMENTO', '▣'],
  ])('of kind %s reads %s with the glyph %s when it has no icon', (kind, label, glyph) => {
    installBridge();
    mountPage([item('a', { kind, icon: '' })]);
    expect(tile('a').querySelector('.tile-type').textContent).toBe(label);
    expect(tile('a').querySelector('.tile-icon').textContent).toBe(glyph);
  });
});

describe('its description', () => {
  test("takes the kind label's place, literally, follows edits, and leads its tooltip", async () => {
    installBridge();
    const store = mountPage([item('a', { description: '<b>Film</b> & serie' })]);
    const subtitle = () => tile('a').querySelector('.tile-type').textContent;
    expect(subtitle()).toBe('<b>Film</b> & serie');
    tile('a').dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect(tile('a').getAttribute('title')).toBe('<b>Film</b> & serie\n/opt/a');
    const element = tile('a');
    await store.dispatch({
      type: 'edit',
      record: item('a', { description: 'Altro' }),
    });
    expect(subtitle()).toBe('Altro');
    await store.dispatch({
      type: 'edit',
      record: item('a', { description: ' ' }),
    });
    expect(subtitle()).toBe('APPLICAZIONE');
    expect(tile('a')).toBe(element);
    tile('a').dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect(tile('a').getAttribute('title')).toBe('/opt/a');
  });
});

describe('its target, shown in the list density', () => {
  test('is written literally and follows an edit of the target alone', async () => {
    installBridge();
    const store = mountPage([item('a', { target: '/opt/<b>a</b> & b' })]);
    const target = () => tile('a').querySelector('.tile-target');
    expect(target().textContent).toBe('/opt/<b>a</b> & b');
    const element = tile('a');
    await store.dispatch({ type: 'edit', record: item('a', { target: 'https://example.org' }) });
    expect(tile('a')).toBe(element);
    expect(target().textContent).toBe('https://example.org');
    expect(tile('a').querySelector('.tile-title').textContent).toBe('Tile a');
  });
});

describe('an address with a password', () => {
  test.each([
    ['user and password', 'http://user:secret@host/', 'http://user@host/'],
    ['a password only', 'https://:secret@host:8443/x', 'https://host:8443/x'],
    ['an empty password', 'http://user:@host/', 'http://user@host/'],
    ['a user only', 'http://user@host/path', 'http://user@host/path'],
    ['none', 'https://example.org/a?b=c', 'https://example.org/a?b=c'],
    ['an IPv6 host with a port', 'http://admin:p4ss@[fe80::1]:8080/', 'http://admin@[fe80::1]:8080/'],
    ['an IPv6 host alone', 'http://[::1]:8080/login', 'http://[::1]:8080/login'],
    ['an "@" in the password', 'http://me:a@b:c@host/', 'http://me@host/'],
    ['an "@" and ":" after the host', 'https://host/p?u=a:b@c#x:y@z', 'https://host/p?u=a:b@c#x:y@z'],
    ['other schemes', 'ftp://me:pw@files.example.org', 'ftp://me@files.example.org'],
    ['a path', '/home/me/a:b@c', '/home/me/a:b@c'],
    ['a command line', 'rsync -a me:pw@host', 'rsync -a me:pw@host'],
    ['odd input', 'http://', 'http://'],
    ['not text', 42, ''],
  ])('%s: shown as the address without it', (_, target, shown) => {
    expect(shownTarget(target)).toBe(shown);
  });

  test('is shown without it in the tooltip and the list density, and opens whole', async () => {
    const calls = installBridge();
    const target = 'https://admin:hunter2@nas.local:5001/';
    mountPage([item('a', { kind: 'url', target })]);
    expect(tile('a').querySelector('.tile-target').textContent).toBe('https://admin@nas.local:5001/');
    onTilePointerOver({ target: tile('a') }, { state: { items: [item('a', { kind: 'url', target })] } });
    // Under it, the service's status.
    expect(tile('a').getAttribute('title')).toMatch(/^https:\/\/admin@nas\.local:5001\/\n/);
    expect(document.body.innerHTML).not.toContain('hunter2');
    tile('a').click();
    await settle();
    expect(calls.find((call) => call.command === 'plugin:opener|open_url').args).toEqual({ url: target });
  });
});

describe('opening a tile', () => {
  let calls;

  beforeEach(() => {
    calls = installBridge({
      'plugin:opener|open_url': ({ url }) => {
        if (!/^(https?|mailto|tel):/.test(url)) throw `Not allowed to open url ${url}`;
        return null;
      },
    });
  });

  const opened = () =>
    calls.filter((call) => !['get_system_stats', 'set_status_targets', 'set_machine_targets'].includes(call.command));

  test.each([
    ['app', 'launch_application', { target: '/usr/bin/gimp' }],
    ['url', 'plugin:opener|open_url', { url: '/usr/bin/gimp' }],
    ['document', 'plugin:opener|open_path', { path: '/usr/bin/gimp' }],
    ['printer', 'launch_application', { target: '/usr/bin/gimp' }],
  ])('of kind %s sends %s', async (kind, command, args) => {
    mountPage([item('a', { kind, target: '/usr/bin/gimp' })]);
    tile('a').click();
    await settle();
    expect(opened()).toEqual([{ command, args }]);
  });

  test('a refused opening shows the reason; a successful one shows nothing', async () => {
    mountPage([
      item('a', { kind: 'url', target: 'ftp://files.example.org' }),
      item('b', { kind: 'url', target: 'https://example.org' }),
    ]);
    tile('b').click();
    await settle();
    expect(noticeText()).toBeNull();
    tile('a').click();
    await settle();
    expect(noticeText()).toBe('Impossibile aprire: Not allowed to open url ftp://files.example.org');
  });

  test('a click on a part of the tile opens the tile', async () => {
    mountPage([item('a')]);
    tile('a').querySelector('.tile-title').click();
    await settle();
    expect(opened()).toEqual([{ command: 'launch_application', args: { target: '/opt/a' } }]);
  });

  test('clicking a tile while the context menu is open closes the menu and opens the tile', async () => {
    mountPage([item('a'), item('b')]);
    tile('a').dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 30 }),
    );
    expect(document.getElementById('context').hidden).toBe(false);
    tile('b').click();
    await settle();
    expect(document.getElementById('context').hidden).toBe(true);
    expect(opened()).toEqual([{ command: 'launch_application', args: { target: '/opt/b' } }]);
  });
});
