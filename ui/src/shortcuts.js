// Every key the page and the window answer to, in one table: the key handlers dispatch through it
// and the "Scorciatoie da tastiera" dialog lists it, so the list says what the keys do.
//
// A row: `id`, the `scope` whose handler runs it (page: the document; grid: a focused tile; menu: a
// tile's open menu; launcher: the search field; window: the desktop, which the page only lists),
// `where` and `description` as the dialog shows them (Italian, translated there), and the `combos` that press it. A combo names
// a `key` (KeyboardEvent.key) with `ctrl` (Ctrl or Super/Cmd) and `shift`; a printable symbol such as
// "?" or "/" is matched whatever Shift took to type it (layouts differ). `{ printable: true }` is
// any printable character. `inDialogs` rows still run while a dialog is open.
import { t, translatable } from './i18n.js';

export const SHORTCUTS = Object.freeze([
  {
    id: 'close',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable(
      'Chiude il dialogo, il menu o la ricerca aperti; se non c’è nulla di aperto, lascia i pulsanti scelti',
    ),
    combos: [{ key: 'Escape' }],
    inDialogs: true,
  },
  {
    id: 'shortcuts',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable('Mostra queste scorciatoie (fuori da un campo di testo)'),
    combos: [{ key: '?' }, { key: 'F1' }],
  },
  {
    id: 'settings',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable('Apre le impostazioni'),
    combos: [{ key: ',', ctrl: true }],
  },
  {
    id: 'new-tile',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable('Nuovo pulsante'),
    combos: [{ key: 'n', ctrl: true }],
  },
  {
    id: 'select-all',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable('Sceglie tutti i pulsanti'),
    combos: [{ key: 'a', ctrl: true }],
  },
  {
    id: 'search',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable('Apre la ricerca vuota'),
    combos: [{ key: 'k', ctrl: true }, { key: '/' }],
  },
  {
    id: 'type-to-search',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable('Un carattere scritto fuori da un campo di testo apre la ricerca con quel carattere'),
    combos: [{ printable: true }],
  },
  {
    id: 'undo',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable('Annulla l’ultima modifica'),
    combos: [{ key: 'z', ctrl: true }],
  },
  {
    id: 'redo',
    scope: 'page',
    where: translatable('Ovunque'),
    description: translatable('Ripete la modifica annullata'),
    combos: [
      { key: 'z', ctrl: true, shift: true },
      { key: 'y', ctrl: true },
    ],
  },
  {
    id: 'move',
    scope: 'grid',
    where: translatable('Sui pulsanti'),
    description: translatable('Passa al pulsante vicino'),
    combos: [{ key: 'ArrowLeft' }, { key: 'ArrowRight' }, { key: 'ArrowUp' }, { key: 'ArrowDown' }],
  },
  {
    id: 'ends',
    scope: 'grid',
    where: translatable('Sui pulsanti'),
    description: translatable('Va al primo o all’ultimo pulsante'),
    combos: [{ key: 'Home' }, { key: 'End' }],
  },
  {
    id: 'delete',
    scope: 'grid',
    where: translatable('Sui pulsanti'),
    description: translatable('Elimina il pulsante'),
    combos: [{ key: 'Delete' }],
  },
  {
    id: 'tile-menu',
    scope: 'grid',
    where: translatable('Sui pulsanti'),
    description: translatable('Apre il menu del pulsante'),
    combos: [{ key: 'ContextMenu' }, { key: 'F10', shift: true }],
  },
  {
    id: 'menu-move',
    scope: 'menu',
    where: translatable('Nel menu di un pulsante'),
    description: translatable('Passa tra le voci del menu'),
    combos: [{ key: 'ArrowUp' }, { key: 'ArrowDown' }, { key: 'Home' }, { key: 'End' }],
  },
  {
    id: 'launcher-move',
    scope: 'launcher',
    where: translatable('Nella ricerca'),
    description: translatable('Sposta l’evidenziazione tra i risultati'),
    combos: [{ key: 'ArrowDown' }, { key: 'ArrowUp' }],
  },
  {
    id: 'launcher-open',
    scope: 'launcher',
    where: translatable('Nella ricerca'),
    description: translatable('Apre il risultato evidenziato, cerca sul web o copia il risultato del calcolo'),
    combos: [{ key: 'Enter' }],
  },
  {
    id: 'launcher-add',
    scope: 'launcher',
    where: translatable('Nella ricerca'),
    description: translatable('Aggiunge l’applicazione evidenziata come pulsante'),
    combos: [{ key: 'Enter', shift: true }],
  },
  {
    id: 'launcher-close',
    scope: 'launcher',
    where: translatable('Nella ricerca'),
    description: translatable('Chiude la ricerca'),
    combos: [{ key: 'Escape' }],
  },
  {
    id: 'summon',
    scope: 'window',
    where: translatable('Sul desktop'),
    description: translatable(
      'Mostra o nasconde Quenzar (la scorciatoia globale «Mostra Quenzar», dove il desktop la offre)',
    ),
    combos: [{ key: ' ', super: true }],
  },
]);

const KEY_NAMES = {
  Escape: translatable('Esc'),
  Enter: translatable('Invio'),
  Delete: translatable('Canc'),
  Home: translatable('Inizio'),
  End: translatable('Fine'),
  ContextMenu: translatable('Menu'),
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ' ': translatable('Spazio'),
};

/**
 * The keys of a combo as the dialog names them in the user's language, one per key pressed
 * together: ["Ctrl", "K"].
 */
export function comboKeys(combo) {
  if (combo.printable) return [t('Un carattere')];
  const keys = [];
  if (combo.super) keys.push(t('Super'));
  if (combo.ctrl) keys.push(t('Ctrl'));
  if (combo.shift) keys.push(t('Maiusc'));
  const name = KEY_NAMES[combo.key];
  keys.push(name !== undefined ? t(name) : combo.key.length === 1 ? combo.key.toUpperCase() : combo.key);
  return keys;
}

const isSymbol = (key) => [...key].length === 1 && key.toLowerCase() === key.toUpperCase() && key !== ' ';

/** Whether `event` presses `combo`. */
export function pressesCombo(event, combo) {
  if (event.altKey || event.isComposing) return false;
  const ctrl = event.ctrlKey || event.metaKey;
  if (combo.printable) return !ctrl && [...event.key].length === 1 && event.key !== ' ';
  if (ctrl !== (combo.ctrl === true)) return false;
  if (isSymbol(combo.key)) return event.key === combo.key;
  if (event.shiftKey !== (combo.shift === true)) return false;
  return combo.key.length === 1 ? event.key.toLowerCase() === combo.key : event.key === combo.key;
}

/** The rows of `scope`, in the table's order. */
export function shortcutsOf(scope) {
  return SHORTCUTS.filter((row) => row.scope === scope);
}

/**
 * The key handler of `scope`: the first row whose combo the event presses and whose action
 * (`actions[row.id]`, given the event) takes it; an action that returns false passes the key on to
 * the rows after it. While `blocked()` is true only the `inDialogs` rows run. Every row of the scope
 * needs its action and every action its row: a key cannot be handled without being listed.
 * The handler returns true when a row took the key.
 */
export function shortcutHandler(scope, actions, { blocked = () => false } = {}) {
  const rows = shortcutsOf(scope);
  const missing = rows.filter((row) => typeof actions[row.id] !== 'function').map((row) => row.id);
  const unknown = Object.keys(actions).filter((id) => !rows.some((row) => row.id === id));
  if (missing.length > 0 || unknown.length > 0) {
    throw new Error(`shortcuts of ${scope}: no action for [${missing}], no row for [${unknown}]`);
  }
  return (event) => {
    const stopped = blocked();
    for (const row of rows) {
      if (stopped && !row.inDialogs) continue;
      if (row.combos.some((combo) => pressesCombo(event, combo)) && actions[row.id](event) !== false) return true;
    }
    return false;
  };
}
