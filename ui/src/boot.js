import { hideContextMenu } from './context-menu.js';
import { closeEditor } from './editor.js';
import { invoke } from './bridge.js';
import { closeInfoDialog } from './info-dialog.js';
import { errorText, showNotice } from './notice.js';
import { refreshStats } from './panels.js';
import { render } from './render.js';
import { startStatsPolling } from './stats-poll.js';
import { state } from './state.js';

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

// The store's reply is trusted except for its shape: a list that is not a list would
// leave the page without a grid.
function dashboardFrom(data) {
  return {
    items: Array.isArray(data?.items) ? data.items : [],
    background: typeof data?.background === 'string' ? data.background : null,
  };
}

export async function boot() {
  state.catalogue = await loadCatalogue();
  let loadFailure = null;
  try {
    state.dashboard = dashboardFrom(await invoke('load_dashboard', {}));
  } catch (error) {
    state.dashboard = { items: [], background: null };
    loadFailure = error;
  }
  render();
  performance.mark('quenzar:first-render');
  // The user must know before the next change saves an empty dashboard.
  if (loadFailure !== null) showNotice(`Impossibile caricare la dashboard: ${errorText(loadFailure)}`);
  clearInterval(state.pollTimer);
  state.pollTimer = startStatsPolling(refreshStats, POLL_INTERVAL);
}

function onDocumentClick(event) {
  const menu = document.getElementById('context');
  if (menu && event.target instanceof Node && menu.contains(event.target)) return;
  hideContextMenu();
}

function onDocumentKeyDown(event) {
  if (event.key !== 'Escape') return;
  hideContextMenu();
  closeEditor();
  closeInfoDialog();
}

export function installDocumentListeners() {
  document.addEventListener('click', onDocumentClick);
  document.addEventListener('keydown', onDocumentKeyDown);
}
