// The page: its markup is built once, then every view follows the store. Events are taken from the
// page root and handed to the part of the page they belong to.
import { applyBackground, chooseBackground, resetBackground } from './background.js';
import { openLink, openDocument, invoke } from './bridge.js';
import {
  contextMenuMarkup,
  hideContextMenu,
  isContextMenuOpen,
  mountContextMenu,
  onContextMenuClick,
  onContextMenuKeydown,
  openContextMenu,
} from './context-menu.js';
import {
  cancelDrag,
  clicksSuppressed,
  isDragging,
  mountDrag,
  onGridDragLeave,
  onGridDragOver,
  onGridDrop,
  onTilePointerCancel,
  onTilePointerDown,
  onTilePointerMove,
  onTilePointerUp,
} from './drag.js';
import { indexOfId } from './dashboard.js';
import { toggleSection } from './section-actions.js';
import { clearSelection, isSelectAllKey, mountSelection, onSelectionClick, selectAll } from './selection.js';
import { tileCount } from './sections.js';
import { isDragFromOutside, mountDropToCreate } from './drop-to-create.js';
import { onHistoryKey } from './edits.js';
import {
  closeEditor,
  editorMarkup,
  isEditorOpen,
  mountEditor,
  onEditorClick,
  onEditorInput,
  onEditorKeydown,
  onEditorPointerDown,
  openEditor,
} from './editor.js';
import { formatCount } from './format.js';
import { closeMenu, menuButtonMarkup, mountMenu, onMenuClick, setMenuEntry } from './menu.js';
import { mountTransferMenu } from './transfer.js';
import { mountVersionsMenu } from './versions.js';
import { createGridView } from './grid-view.js';
import { closeInfoDialog, footerMarkup, infoDialogMarkup, isInfoDialogOpen, onInfoClick } from './info-dialog.js';
import { isNewTileKey, onTileKeydown } from './keyboard-nav.js';
import {
  closeLauncher,
  inTextField,
  isLauncherOpen,
  launcherMarkup,
  mountLauncher,
  onLauncherKey,
} from './launcher.js';
import { mayStart } from './launch-confirm.js';
import { onTilePointerOver } from './tile-tooltip.js';
import { errorText, showNotice } from './notice.js';
import { t, th, translatable } from './i18n.js';
import { networkPanelMarkup, resourcesPanelMarkup } from './panels.js';
import { mountProcessesDialog } from './processes-dialog.js';
import { mountPublicAddress } from './public-address.js';
import { mountServiceStatus, mountStatusMenu } from './service-status.js';
import { mountTileWidgets } from './tile-widget.js';
import { machineLink, mountMachineTiles } from './machine-tile.js';
import { offerWakeAndOpen, offersWake } from './machine-wake-open.js';
import { mountHistory } from './history-dialog.js';
import { createSettings } from './settings.js';
import { shortcutHandler } from './shortcuts.js';
import {
  closeShortcutsDialog,
  isShortcutsDialogOpen,
  mountShortcutsDialog,
  openShortcutsDialog,
  shortcutsDialogMarkup,
} from './shortcuts-dialog.js';
import {
  closeSettingsDialog,
  isSettingsDialogOpen,
  mountSettingsDialog,
  openSettingsDialog,
  settingsDialogMarkup,
} from './settings-dialog.js';

export const PRODUCT_NAME = 'Quenzar';
export const LOGO_PATH = '/assets/branding/quenzar-logo-brascal.png';
// The product's name, the same in every language.
const LOGO_ALT = 'Quenzar — Brascal Desktop'; // i18n-ignore

function addTileMarkup() {
  return (
    '<button class="tile add-tile entering" id="add-tile">' +
    '<span class="plus-ring">＋</span>' +
    `<span class="tile-title">${th('Aggiungi accesso')}</span>` +
    `<span class="tile-type">${th('PERSONALIZZA IL TUO SPAZIO')}</span>` +
    '</button>'
  );
}

function topbarMarkup() {
  return `<header class="topbar">
  <div class="brand"><img class="brand-logo" src="${LOGO_PATH}" alt="${LOGO_ALT}"></div>
  <div class="top-actions">
    <button class="info-button" id="developer-info" type="button" title="${th('Informazioni sviluppatore')}" aria-label="${th('Informazioni sviluppatore')}">i</button>
    <button class="icon-btn" id="background" type="button" title="${th('Imposta uno sfondo personalizzato')}" aria-label="${th('Imposta uno sfondo personalizzato')}">▧</button>
    <button class="avatar" id="reset-background" type="button" title="${th('Ripristina lo sfondo predefinito')}" aria-label="${th('Ripristina lo sfondo predefinito')}">${PRODUCT_NAME.charAt(0).toUpperCase()}</button>
    ${menuButtonMarkup()}
    <button class="add-button" id="add" type="button"><span>＋</span> ${th('Nuovo pulsante')}</button>
  </div>
</header>`;
}

export function pageMarkup(catalogue) {
  return `<main class="shell">
${topbarMarkup()}
<section class="section-head"><div><span class="section-kicker">${th('IL TUO DESKTOP')}</span><h2>${th('Accessi rapidi')} <span>00</span></h2></div>${launcherMarkup()}</section>
<section class="dashboard-workspace">${resourcesPanelMarkup()}<section class="grid">${addTileMarkup()}</section>${networkPanelMarkup()}</section>
${footerMarkup()}
</main>
${infoDialogMarkup()}
${contextMenuMarkup()}
${editorMarkup(catalogue)}
${settingsDialogMarkup()}
${shortcutsDialogMarkup()}`;
}

async function openTile(store, id) {
  if (clicksSuppressed()) return;
  const index = indexOfId(store.state.items, id);
  if (index < 0) return;
  const record = store.state.items[index];
  closeLauncher();
  // A sleeping machine is offered to be switched on first.
  if (offersWake(record)) offerWakeAndOpen(record, (woken) => openRecord(store, woken));
  else await openRecord(store, record);
}

// What a click on a tile opens.
async function openRecord(store, record) {
  const { kind, target } = record;
  try {
    if (kind === 'machine') {
      // A machine opens its own web interface, when the tile names one.
      const link = machineLink(record);
      if (link !== null) await openLink(link);
    } else if (kind === 'url') await openLink(target);
    else if (kind === 'document') await openDocument(target);
    else if (await mayStart(store, record)) await invoke('launch_application', { target });
  } catch (error) {
    showNotice(t('Impossibile aprire: {error}', { error: errorText(error) }));
  }
}

function itemTile(target) {
  return target instanceof Element ? target.closest('.grid > .tile[data-id]') : null;
}

function sectionHeading(target) {
  return target instanceof Element ? target.closest('.grid > .grid-section[data-id]') : null;
}

// A tile or a section heading: what the context menu and dragging act on.
function gridItem(target) {
  return itemTile(target) ?? sectionHeading(target);
}

// The menu key and Shift+F10 open the menu under a focused tile and move the focus into it, so
// that editing and deleting need no mouse.
function openTileMenu(event) {
  const tile = gridItem(event.target);
  if (!tile) return false;
  event.preventDefault();
  const box = tile.getBoundingClientRect();
  openContextMenu(tile, box.left + 12, box.top + box.height / 2);
  document.querySelector('#context button:not([hidden])')?.focus();
  return true;
}

function wireEvents(root, store) {
  root.addEventListener('click', (event) => {
    if (onMenuClick(event) || onContextMenuClick(event) || onEditorClick(event) || onInfoClick(event)) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const tile = itemTile(target);
    const heading = tile ? null : sectionHeading(target);
    if (tile) {
      if (!onSelectionClick(event, tile.getAttribute('data-id'))) openTile(store, tile.getAttribute('data-id'));
    } else if (heading) {
      if (!clicksSuppressed()) toggleSection(store, heading.getAttribute('data-id'));
    } else if (target.closest('#add-tile, #add')) openEditor();
    else if (target.closest('#background')) chooseBackground(store);
    else if (target.closest('#reset-background')) resetBackground(store);
  });
  root.addEventListener('contextmenu', (event) => {
    if (event.target instanceof Element && event.target.closest('#context')) {
      event.preventDefault();
      return;
    }
    const tile = gridItem(event.target);
    if (!tile) return;
    event.preventDefault();
    openContextMenu(tile, event.clientX, event.clientY);
  });
  const menuKeys = shortcutHandler('menu', { 'menu-move': onContextMenuKeydown });
  const tileKeys = (event) => onTileKeydown(event, store);
  const gridKeys = shortcutHandler('grid', {
    move: tileKeys,
    ends: tileKeys,
    delete: tileKeys,
    'tile-menu': openTileMenu,
  });
  root.addEventListener('keydown', (event) => {
    if (!onEditorKeydown(event)) menuKeys(event) || gridKeys(event);
  });
  root.addEventListener('input', onEditorInput);
  root.addEventListener('pointerdown', (event) => {
    onEditorPointerDown(event);
    const tile = gridItem(event.target);
    if (tile) onTilePointerDown(event, tile);
  });
  root.addEventListener('pointerover', (event) => onTilePointerOver(event, store));
  root.addEventListener('pointermove', onTilePointerMove);
  root.addEventListener('pointerup', onTilePointerUp);
  root.addEventListener('pointercancel', onTilePointerCancel);
  root.addEventListener('dragover', (event) => {
    if (event.target instanceof Element && event.target.closest('.grid')) onGridDragOver(event);
  });
  root.addEventListener('drop', (event) => {
    // A drop from outside the page is a new tile, not a move (see drop-to-create.js).
    if (isDragFromOutside()) return;
    if (event.target instanceof Element && event.target.closest('.grid')) onGridDrop(event);
  });
  root.addEventListener('dragleave', (event) => {
    const grid = event.target instanceof Element ? event.target.closest('.grid') : null;
    if (grid) onGridDragLeave(event, grid);
  });
  // A tile that has entered is an ordinary tile: moving it later does not play the entrance again.
  root.addEventListener('animationend', (event) => {
    const tile = event.target;
    if (!(tile instanceof Element) || !tile.classList.contains('entering')) return;
    tile.classList.remove('entering');
    tile.style.removeProperty('--delay');
    if (tile.getAttribute('style') === '') tile.removeAttribute('style');
  });
}

// The store the document's shortcuts act on: the page mounted last.
let shortcutStore = null;

const openingLauncher = (event) => onLauncherKey(event, hideContextMenu);
const history = (event) => onHistoryKey(shortcutStore, event);

// The document's keys, as the table lists them. Inside an open dialog the shortcuts are the
// dialog's, not the dashboard's: only Escape reaches past it.
const documentKeys = shortcutHandler(
  'page',
  {
    close(event) {
      if (cancelDrag()) {
        event.preventDefault();
        return true;
      }
      // The first Escape lets the chosen tiles go when nothing else is open.
      const open = isContextMenuOpen() || isEditorOpen() || isLauncherOpen() || isShortcutsDialogOpen();
      if (!open && clearSelection()) return true;
      hideContextMenu();
      closeMenu();
      closeEditor();
      closeInfoDialog();
      closeLauncher();
      closeSettingsDialog();
      closeShortcutsDialog();
      return true;
    },
    shortcuts(event) {
      if (inTextField(document.activeElement)) return false;
      event.preventDefault();
      hideContextMenu();
      openShortcutsDialog();
      return true;
    },
    // Ctrl+, opens the settings, as in most desktop programs.
    settings(event) {
      event.preventDefault();
      openSettingsDialog();
      return true;
    },
    'new-tile'(event) {
      if (!isNewTileKey(event)) return false;
      hideContextMenu();
      closeLauncher();
      openEditor();
      return true;
    },
    'select-all'(event) {
      if (!isSelectAllKey(event)) return false;
      event.preventDefault();
      selectAll();
      return true;
    },
    search: openingLauncher,
    'type-to-search': openingLauncher,
    undo: history,
    redo: history,
  },
  {
    blocked: () =>
      isEditorOpen() || isInfoDialogOpen() || isSettingsDialogOpen() || isShortcutsDialogOpen() || isDragging(),
  },
);

function wireDocument(store) {
  const installed = shortcutStore !== null;
  shortcutStore = store;
  if (installed) return;
  document.addEventListener('click', (event) => {
    const menu = document.getElementById('context');
    if (menu && event.target instanceof Node && menu.contains(event.target)) return;
    hideContextMenu();
  });
  document.addEventListener('keydown', documentKeys);
}

/**
 * Builds the page inside `root` once and keeps it in step with `store`: the grid by tile, the count
 * and the background when they change. Dialogs and panels are not rebuilt by a change.
 */
/** `settings` holds the user's preferences (settings.js); the features that have some read it. */
export function mountPage(root, store, catalogue = [], settings = createSettings()) {
  root.innerHTML = pageMarkup(catalogue);
  const grid = createGridView(root.querySelector('.grid'));
  const count = root.querySelector('.section-head h2 > span');
  mountEditor(store, catalogue);
  mountContextMenu(store);
  mountDrag(store);
  mountDropToCreate();
  mountSettingsDialog(settings);
  mountShortcutsDialog();
  mountMenu();
  mountTransferMenu(store);
  mountVersionsMenu(store);
  mountStatusMenu(settings);
  setMenuEntry({ id: 'settings', label: translatable('Impostazioni…'), onSelect: openSettingsDialog });
  wireEvents(root, store);
  wireDocument(store);
  mountProcessesDialog(root);
  mountPublicAddress(root);

  let shownBackground;
  const show = (state, previous) => {
    if (previous && state.items === previous.items && state.background === previous.background) return;
    if (!previous || state.items !== previous.items) {
      grid.update(state.items);
      count.textContent = formatCount(tileCount(state.items));
    }
    if (state.background !== shownBackground) {
      shownBackground = state.background;
      applyBackground(state.background);
    }
  };
  store.subscribe(show);
  show(store.state, null);
  mountLauncher(root, grid, store, settings);
  mountSelection(store);
  // After the grid's own subscription: a change reaches the tiles before their status.
  mountServiceStatus({ grid, store, settings });
  mountTileWidgets({ grid, store, settings });
  mountMachineTiles({ grid, store, settings });
  mountHistory(store);
  return { grid, settings };
}
