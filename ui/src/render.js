import { applyBackground, chooseBackground, resetBackground } from './background.js';
import { contextMenuMarkup, wireContextMenu } from './context-menu.js';
import { editorMarkup, openEditor, wireEditor } from './editor.js';
import { formatCount } from './format.js';
import { gridMarkup, wireGrid } from './grid.js';
import { footerMarkup, infoDialogMarkup, wireInfoDialog } from './info-dialog.js';
import { networkPanelMarkup, refreshStats, resourcesPanelMarkup } from './panels.js';
import { state } from './state.js';

export const PRODUCT_NAME = 'Quenzar';
export const LOGO_PATH = '/assets/branding/quenzar-logo-brascal.png';

function topbarMarkup() {
  return `<header class="topbar">
  <div class="brand"><img class="brand-logo" src="${LOGO_PATH}" alt="Quenzar — Brascal Desktop"></div>
  <div class="top-actions">
    <button class="info-button" id="developer-info" type="button" title="Informazioni sviluppatore" aria-label="Informazioni sviluppatore">i</button>
    <button class="icon-btn" id="background" type="button" title="Imposta uno sfondo personalizzato" aria-label="Imposta uno sfondo personalizzato">▧</button>
    <button class="avatar" id="reset-background" type="button" title="Ripristina lo sfondo predefinito" aria-label="Ripristina lo sfondo predefinito">${PRODUCT_NAME.charAt(0).toUpperCase()}</button>
    <button class="add-button" id="add" type="button"><span>＋</span> Nuovo pulsante</button>
  </div>
</header>`;
}

function sectionHeadMarkup(count) {
  return `<section class="section-head"><div><span class="section-kicker">IL TUO DESKTOP</span><h2>Accessi rapidi <span>${formatCount(count)}</span></h2></div></section>`;
}

export function pageMarkup() {
  const { items } = state.dashboard;
  return `<main class="shell">
${topbarMarkup()}
${sectionHeadMarkup(items.length)}
<section class="dashboard-workspace">${resourcesPanelMarkup()}${gridMarkup(items)}${networkPanelMarkup()}</section>
${footerMarkup()}
</main>
${infoDialogMarkup()}
${contextMenuMarkup()}
${editorMarkup(state.catalogue)}`;
}

// Rebuilds everything inside #app from the state; the notice lives outside and stays.
export function render() {
  const root = document.getElementById('app');
  if (!root) return;
  applyBackground(state.dashboard.background);
  root.innerHTML = pageMarkup();

  // The add tile belongs to the grid and is wired with it.
  root.querySelector('#add')?.addEventListener('click', () => openEditor());
  root.querySelector('#background')?.addEventListener('click', chooseBackground);
  root.querySelector('#reset-background')?.addEventListener('click', resetBackground);
  wireInfoDialog(root);
  wireGrid(root);
  wireContextMenu(root);
  wireEditor(root);

  refreshStats();
}
