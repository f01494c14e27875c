// What the page bridge answers to every command name it may be sent: the program's commands and
// the shell services it provides run (an answer or their own error), the other service names of
// the bridge protocol are unknown, and any other service name is refused.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, startApp, stopApp } from './harness.mjs';

const words = (text) => text.split(/\s+/).filter(Boolean);
const service = (name, commands) => words(commands).map((command) => `plugin:${name}|${command}`);

const ANSWERED = [
  ...words(`load_dashboard save_dashboard list_dashboard_versions read_dashboard_version load_settings
    save_settings get_language read_import_file write_export_file get_system_stats list_processes end_processes
    running_processes read_local_image launch_application calculate list_applications get_color_scheme
    set_text_size dropped_uris set_status_targets check_status_now set_machine_targets read_history
    forget_history wake_machine list_prometheus_instances describe_path fetch_site_icon get_public_address
    set_widgets test_widget store_widget_secret list_widget_presets file_type_icon`),
  ...service('app', 'name version identifier'),
  ...service('dialog', 'open save'),
  ...service('opener', 'open_url open_path'),
];

// Names the bridge protocol grants that this program does not provide.
const UNKNOWN = [
  ...service('app', 'bundle_type shell_version supports_multiple_windows register_listener remove_listener'),
  ...service('event', 'emit emit_to listen unlisten'),
  ...service('image', 'new from_bytes from_path rgba size'),
  ...service(
    'menu',
    `new append prepend insert remove remove_at items get popup create_default set_as_app_menu
    set_as_window_menu text set_text is_enabled set_enabled set_accelerator set_as_windows_menu
    set_as_help_menu is_checked set_checked set_icon`,
  ),
  ...service('path', 'resolve_directory resolve normalize join dirname extname basename is_absolute'),
  ...service('resources', 'close'),
  ...service(
    'tray',
    `new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible set_temp_dir_path
    set_icon_as_template set_show_menu_on_left_click get_rect`,
  ),
  ...service('webview', 'get_all_webviews webview_position webview_size toggle_devtools'),
  ...service(
    'window',
    `get_all_windows scale_factor inner_position outer_position inner_size outer_size is_fullscreen
    is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable
    is_closable is_visible is_enabled is_always_on_top title theme current_monitor primary_monitor
    monitor_from_point available_monitors cursor_position activity_name scene_identifier toggle_maximize`,
  ),
  ...service('dialog', 'message'),
  ...service('opener', 'reveal_item_in_dir'),
  // Not service names at all.
  'no_such_command',
  'LOAD_DASHBOARD',
  'load_dashboard ',
  '',
  'plugin:nobar',
  'plugin:|open',
  'plugin:dialog|',
  'plugin:',
];

const REFUSED = [
  'plugin:window|set_title',
  'plugin:window|close',
  'plugin:fs|read_file',
  'plugin:shell|execute',
  'plugin:Dialog|open',
  'plugin:opener|open_url ',
  'plugin:app|Name',
  'plugin:dialog|open|x',
];

describe('command names', () => {
  let app;
  before(async () => {
    app = await startApp({
      // Nothing asked of the public-address service can leave the machine.
      setup: (sandbox) => {
        mkdirSync(join(sandbox.config, APP_ID), { recursive: true });
        writeFileSync(
          join(sandbox.config, APP_ID, 'settings.json'),
          JSON.stringify({ publicAddressService: 'http://address.invalid/' }),
        );
      },
    });
  });
  after(async () => {
    await stopApp(app);
  });

  test('every name gets the answer of its kind', async () => {
    assert.equal(
      new Set([...ANSWERED, ...UNKNOWN, ...REFUSED]).size,
      ANSWERED.length + UNKNOWN.length + REFUSED.length,
    );
    // Arguments no command reads: the dialogs refuse their options, the others miss what they need
    // or answer at once with nothing to change.
    const result = await app.executePromise(
      `const answers = {};
      for (const name of args[0]) {
        answers[name] = await window.quenzar.invoke(name, { options: 1 }).then(
          () => 'answered',
          (error) =>
            error === 'Command ' + name + ' not found'
              ? 'unknown'
              : error === 'Command ' + name + ' not allowed by ACL'
                ? 'refused'
                : 'answered',
        );
      }
      return answers;`,
      [...ANSWERED, ...UNKNOWN, ...REFUSED],
    );
    assert.ok(result.ok, JSON.stringify(result.value));
    const expected = Object.fromEntries([
      ...ANSWERED.map((name) => [name, 'answered']),
      ...UNKNOWN.map((name) => [name, 'unknown']),
      ...REFUSED.map((name) => [name, 'refused']),
    ]);
    assert.deepEqual(result.value, expected);
  });
});
