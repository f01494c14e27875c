// Something dropped on the window from outside the page (a link, a file, a folder, an application
// entry or a program) becomes a new tile: the editor opens with what the drop proposes, and the save
// button confirms it. Drags that start in the page (a tile being moved, a picture of the catalogue)
// are left alone, and nothing dropped ever makes the web view load what was dropped.
import { invoke } from './bridge.js';
import { isDragging } from './drag.js';
import { isEditorOpen, openNewEditor } from './editor.js';
import { t, translatable } from './i18n.js';
import { errorText, showNotice } from './notice.js';

const NOTHING_USABLE = translatable('Si possono aggiungere link web, file, cartelle e applicazioni');
// Drops there are not for a new tile.
const DIALOGS = '.modal-backdrop, [role="dialog"], #context';

// A drag started in this page (text, a picture), from its dragstart to its end.
let dragFromPage = false;
// Raised by every drop: the answer about an earlier one comes too late to be shown.
let dropSerial = 0;
let mounted = false;

function lines(text) {
  return typeof text === 'string' ? text.split(/\r?\n/) : [];
}

function dataOf(dataTransfer, type) {
  try {
    return dataTransfer.getData(type) ?? '';
  } catch {
    return '';
  }
}

// The URIs of a text/uri-list: one per line, lines starting with "#" are comments.
export function uriList(text) {
  return lines(text)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'));
}

function parsedUrl(text) {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

function isWebUrl(url) {
  return url !== null && (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
}

function cleanText(text) {
  return typeof text === 'string' ? text.replace(/\s+/g, ' ').trim() : '';
}

// The text of the first link to `href` in dropped HTML (a link dragged from a browser); the markup is
// parsed inert, never put into the page.
function anchorText(html, href) {
  if (typeof html !== 'string' || html === '' || typeof DOMParser !== 'function') return '';
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  for (const anchor of parsed.querySelectorAll('a[href]')) {
    const target = parsedUrl(anchor.getAttribute('href'));
    if (target !== null && target.href === href) return cleanText(anchor.textContent);
  }
  return '';
}

// The local path of a file: URI, or null for a file on another host or a URI that is not one.
export function filePath(uri) {
  const url = parsedUrl(uri);
  if (url === null || url.protocol !== 'file:') return null;
  if (url.hostname !== '' && url.hostname !== 'localhost') return null;
  try {
    const path = decodeURIComponent(url.pathname);
    return path.startsWith('/') && !path.includes('\0') ? path : null;
  } catch {
    return null;
  }
}

/**
 * What a drop carries, from its data: { type: 'link', url, name } for a web link (the name is the
 * link's text, or its host), { type: 'path', path } for a local file or folder, or null. Of several
 * items, the first.
 */
export function droppedItem(dataTransfer) {
  if (!dataTransfer) return null;
  const mozUrl = lines(dataOf(dataTransfer, 'text/x-moz-url'));
  let uris = uriList(dataOf(dataTransfer, 'text/uri-list'));
  if (uris.length === 0 && mozUrl[0]) uris = [mozUrl[0].trim()];
  // A link written out, dragged as text.
  if (uris.length === 0) uris = uriList(dataOf(dataTransfer, 'text/plain')).slice(0, 1);
  if (uris.length === 0) return null;

  const first = uris[0];
  const path = filePath(first);
  if (path !== null) return { type: 'path', path };
  const url = parsedUrl(first);
  if (!isWebUrl(url)) return null;
  const title =
    (mozUrl[0]?.trim() === first ? cleanText(mozUrl[1]) : '') ||
    anchorText(dataOf(dataTransfer, 'text/html'), url.href);
  return { type: 'link', url: first, name: title || url.hostname };
}

/**
 * The new tile a described path proposes; `description` is what describe_path answered. A dropped
 * entry or program that is not one of the installed applications is marked untrusted: a downloaded
 * entry's name and icon need not be what its command runs, so its first start asks first.
 */
export function tileForPath(path, description) {
  const name = typeof description?.name === 'string' ? description.name : '';
  if (description?.kind === 'application') {
    // A program without an entry has no icon of its own.
    const fallback = path.endsWith('.desktop') ? '' : 'terminal';
    return {
      kind: 'app',
      title: name,
      target: path,
      icon: typeof description.icon === 'string' ? description.icon : fallback,
      untrusted: description.installed !== true,
    };
  }
  return { kind: 'document', title: name, target: path, icon: description?.kind === 'folder' ? 'folder' : 'book' };
}

// WebKit keeps the paths of dropped files from the page: it shows their URI list as empty. The
// window has kept the URIs of the drag for this.
async function itemFromWindow(dataTransfer) {
  const types = Array.from(dataTransfer?.types ?? []);
  if (!types.includes('text/uri-list') && !types.includes('Files')) return null;
  try {
    const uris = await invoke('dropped_uris', {});
    return Array.isArray(uris)
      ? droppedItem({ getData: (type) => (type === 'text/uri-list' ? uris.join('\r\n') : '') })
      : null;
  } catch {
    return null;
  }
}

/** Opens the editor prefilled for what `dataTransfer` holds; resolves once it is open (or not). */
export async function createFromDrop(dataTransfer) {
  const serial = ++dropSerial;
  const item = droppedItem(dataTransfer) ?? (await itemFromWindow(dataTransfer));
  if (serial !== dropSerial) return false;
  if (item === null) {
    // Data from outside that is none of the things a tile can hold.
    if (dataTransfer && Array.from(dataTransfer.types ?? []).length > 0) showNotice(t(NOTHING_USABLE));
    return false;
  }
  let values;
  if (item.type === 'link') {
    values = { kind: 'url', title: item.name, target: item.url, icon: 'globe' };
  } else {
    try {
      values = tileForPath(item.path, await invoke('describe_path', { path: item.path }));
    } catch (error) {
      showNotice(t('Impossibile aggiungere {path}: {error}', { path: item.path, error: errorText(error) }));
      return false;
    }
    // Another drop came meanwhile, or the user has opened the editor himself.
    if (serial !== dropSerial || isEditorOpen()) return false;
  }
  openNewEditor(values);
  return true;
}

function onDialog(target) {
  return target instanceof Element && target.closest(DIALOGS) !== null;
}

const NOT_TEXT_INPUTS = ['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'];

function isEditable(target) {
  if (!(target instanceof Element)) return false;
  if (target.isContentEditable || target.localName === 'textarea') return true;
  return target.localName === 'input' && !NOT_TEXT_INPUTS.includes(target.type);
}

/** True while the drag over the page did not start in it: the drop-to-create owns it. */
export function isDragFromOutside() {
  return !dragFromPage && !isDragging();
}

function onDragStart() {
  dragFromPage = true;
}

function onDragEnd() {
  dragFromPage = false;
}

// Every drag from outside is taken by the page, so that the web view never falls back to loading
// what is dragged: over a dialog it is refused (a text field there takes text as usual).
function onDragOver(event) {
  if (!isDragFromOutside()) return;
  if (onDialog(event.target) && isEditable(event.target)) return;
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = onDialog(event.target) ? 'none' : 'copy';
}

function onDrop(event) {
  // A drag of the page's own ends with its dragend, after its drop has been handled.
  if (!isDragFromOutside()) return;
  if (onDialog(event.target) && isEditable(event.target)) return;
  event.preventDefault();
  if (onDialog(event.target)) return;
  createFromDrop(event.dataTransfer);
}

/** Listens on the document, once for the page's life. */
export function mountDropToCreate() {
  dragFromPage = false;
  if (mounted) return;
  mounted = true;
  document.addEventListener('dragstart', onDragStart, true);
  document.addEventListener('dragend', onDragEnd, true);
  // Before the page's own handlers: a drop that ends a tile's move clears the move.
  document.addEventListener('dragenter', onDragOver, true);
  document.addEventListener('dragover', onDragOver, true);
  document.addEventListener('drop', onDrop, true);
}
