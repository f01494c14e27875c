import { createColorScheme } from './color-scheme.js';
import { showCatalogue } from './editor.js';
import { errorText, showNotice } from './notice.js';
import { followOutsideChanges } from './outside-change.js';
import { mountPage } from './page.js';
import { refreshStats } from './panels.js';
import { followLook, lookValue } from './look.js';
import { followTextSize } from './text-size.js';
import { createSettings, loadSettings } from './settings.js';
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
  const reply = readDashboard();
  performance.mark('quenzar:dashboard-requested');
  // Asked together with the dashboard: the look they choose is applied before the first render.
  const settings = createSettings();
  let settingsFailure = null;
  const settingsLoaded = loadSettings(settings, (error) => (settingsFailure = error));
  const scheme = createColorScheme();
  const schemeLoaded = scheme.load();
  try {
    store.load(await reply);
  } catch (error) {
    loadFailure = error;
  }
  await settingsLoaded;
  await schemeLoaded;
  performance.mark('quenzar:dashboard-loaded');
  // The look is on the body before the page is drawn: no first frame in another theme.
  const panels = followPanels();
  followLook(document.body, settings, scheme, panels);
  followTextSize(settings);
  mountPage(root, store, [], settings);
  performance.mark('quenzar:first-render');
  followOutsideChanges(store);
  if (loadFailure !== null) showNotice(`Impossibile caricare la dashboard: ${errorText(loadFailure)}`);
  else if (settingsFailure !== null) showNotice(`Impostazioni predefinite in uso: ${errorText(settingsFailure)}`);
  panels(lookValue(settings, 'panels'));
  loadCatalogue().then((services) => {
    showCatalogue(services);
    useImportCatalogue(services);
  });
  return store;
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
