import { createColorScheme } from './color-scheme.js';
import { showCatalogue } from './editor.js';
import { t } from './i18n.js';
import {
  changesLanguage,
  desktopLanguages,
  formatTag,
  LANGUAGE_KEY,
  loadTable,
  pickLanguage,
  showLanguage,
} from './language.js';
import { errorText, showNotice } from './notice.js';
import { followOutsideChanges } from './outside-change.js';
import { mountPage } from './page.js';
import { refreshStats } from './panels.js';
import { followLook, lookValue } from './look.js';
import { followTextSize } from './text-size.js';
import { createSettings, loadSettings } from './settings.js';
import { isSettingsDialogOpen, openSettingsDialog } from './settings-dialog.js';
import { startStatsPolling, stopStatsPolling } from './stats-poll.js';
import { createStore, readDashboard } from './store.js';
import { useImportCatalogue } from './transfer.js';

export const CATALOGUE_URL = '/service-icons/services.json';
export const POLL_INTERVAL = 1000;

export async function loadCatalogue() {
  try {
    const response = await fetch(CATALOGUE_URL);
    if (!response.ok) return [];
    const body = await response.json();
    return Array.isArray(body?.services) ? body.services : [];
  } catch {
    return [];
  }
}

/**
 * Starts the page in `root`: the dashboard, one render, then the catalogue for the editor's picker
 * (nothing else needs it, so the grid does not wait for it). A dashboard that cannot be loaded
 * leaves an empty page that says so at once, before a change can replace the file.
 */
export async function boot(root = document.getElementById('app')) {
  const store = createStore();
  let loadFailure = null;
  // The desktop's languages first: their table is on its way while the dashboard is.
  const desktop = desktopLanguages();
  const tables = new Map();
  const tableOf = (code) => {
    if (!tables.has(code)) tables.set(code, loadTable(code));
    return tables.get(code);
  };
  desktop.then((languages) => tableOf(pickLanguage('system', languages)));
  const reply = readDashboard();
  performance.mark('quenzar:dashboard-requested');
  // Asked together with the dashboard: the look they choose is applied before the first render.
  const settings = createSettings();
  let settingsFailure = null;
  const settingsLoaded = loadSettings(settings, (error) => (settingsFailure = error));
  const scheme = createColorScheme();
  const schemeLoaded = scheme.load();
  // A language chosen in the settings has its table asked for once they are read.
  const languageShown = Promise.all([desktop, settingsLoaded]).then(async ([languages]) => {
    const code = pickLanguage(lookValue(settings, LANGUAGE_KEY), languages);
    return showLanguage(code, await tableOf(code), formatTag(code, languages));
  });
  try {
    store.load(await reply);
  } catch (error) {
    loadFailure = error;
  }
  await settingsLoaded;
  await schemeLoaded;
  await languageShown;
  performance.mark('quenzar:dashboard-loaded');
  // The look is on the body before the page is drawn: no first frame in another theme.
  const panels = followPanels();
  followLook(document.body, settings, scheme, panels);
  followTextSize(settings);
  const page = mountViews(root, store, settings);
  performance.mark('quenzar:first-render');
  followOutsideChanges(store);
  if (loadFailure !== null) {
    showNotice(t('Impossibile caricare la dashboard: {error}', { error: errorText(loadFailure) }));
  } else if (settingsFailure !== null) {
    showNotice(t('Impostazioni predefinite in uso: {error}', { error: errorText(settingsFailure) }));
  }
  panels(lookValue(settings, 'panels'));
  followLanguage(page, settings, await desktop, () => lookValue(settings, 'panels') !== 'hidden');
  loadCatalogue().then((services) => {
    page.catalogue = services;
    showCatalogue(services);
    useImportCatalogue(services);
  });
  return store;
}

// The store and the settings as one mount of the views sees them: what the views subscribe to is
// let go when they are mounted again.
function scoped(target, stops) {
  return new Proxy(target, {
    get(object, key) {
      if (key === 'subscribe') {
        return (listener) => {
          const stop = object.subscribe(listener);
          stops.push(stop);
          return stop;
        };
      }
      const value = Reflect.get(object, key);
      return typeof value === 'function' ? value.bind(object) : value;
    },
  });
}

// The views drawn from the store into `root`; `remount()` draws them again (in the language now
// chosen) in a fresh root, keeping the dashboard, its history and the scroll.
function mountViews(root, store, settings) {
  const page = { root, catalogue: [], stops: [] };
  const mount = () => {
    mountPage(page.root, scoped(store, page.stops), page.catalogue, scoped(settings, page.stops));
    if (page.catalogue.length > 0) showCatalogue(page.catalogue);
  };
  page.remount = () => {
    const scroller = document.scrollingElement ?? document.documentElement;
    const scrolled = scroller.scrollTop;
    for (const stop of page.stops.splice(0)) stop();
    // A fresh root: the listeners the old views put on theirs go with it.
    const fresh = page.root.cloneNode(false);
    page.root.replaceWith(fresh);
    page.root = fresh;
    mount();
    scroller.scrollTop = scrolled;
  };
  mount();
  return page;
}

// A change of the language setting shows every text in the new language at once: the views are
// mounted again from the store, the settings dialog (where the choice was made) open as it was.
function followLanguage(page, settings, desktop, panelsShown) {
  let asked = 0;
  settings.subscribe(async (key) => {
    if (key !== LANGUAGE_KEY) return;
    const serial = ++asked;
    const code = pickLanguage(lookValue(settings, LANGUAGE_KEY), desktop);
    if (!changesLanguage(code)) return;
    const table = await loadTable(code);
    // A later choice made while this one's table was loading wins.
    if (serial !== asked) return;
    showLanguage(code, table, formatTag(code, desktop));
    const dialogOpen = isSettingsDialogOpen();
    page.remount();
    if (dialogOpen) {
      openSettingsDialog();
      document.querySelector(`input[name="setting-${LANGUAGE_KEY}"]:checked`)?.focus();
    }
    if (panelsShown()) refreshStats();
  });
}

// The panels refresh on their own clock: one sample at once, then one a second while the page is
// shown and the panels are not hidden; nothing else asks them for a sample.
function followPanels() {
  let polling = false;
  return (mode) => {
    const wanted = mode !== 'hidden';
    if (wanted === polling) return;
    polling = wanted;
    if (!wanted) {
      stopStatsPolling();
      return;
    }
    refreshStats();
    startStatsPolling(refreshStats, POLL_INTERVAL);
  };
}
