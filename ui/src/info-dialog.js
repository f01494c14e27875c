import { openLink } from './bridge.js';
import { escapeHtml } from './format.js';
import { currentLanguage, th, translatable } from './i18n.js';
import { hideDialog, showDialog } from './modal-dialog.js';

// What the information dialog and the footer say about the product.
export const INFO_SETTINGS = Object.freeze({
  developerName: 'Quenzar Dashboard',
  developerEmail: 'info@quenzardashboard.it',
  developerWebPage: 'quenzardashboard.it',
  builtWith: Object.freeze(['C++', 'WebKitGTK']),
  footerNotice: translatable('Quenzar Dashboard · Tutti i diritti riservati · 2026'),
  version: '1.0b',
});

// "C++ e WebKitGTK", "C++ and WebKitGTK".
function listText(words) {
  try {
    return new Intl.ListFormat(currentLanguage(), { type: 'conjunction' }).format(words);
  } catch {
    return words.join(', ');
  }
}

export function infoDialogMarkup(settings = INFO_SETTINGS) {
  const [language] = settings.builtWith;
  return `<dialog class="modal-backdrop info-backdrop" id="info-backdrop" aria-labelledby="info-title" hidden>
  <section class="info-modal">
    <button class="modal-close" id="info-close" type="button" aria-label="${th('Chiudi')}">×</button>
    <div class="info-emblem">i</div>
    <div class="modal-kicker">QUENZAR DASHBOARD</div>
    <h3 id="info-title">${th('Informazioni sviluppatore')}</h3>
    <p class="info-intro">${th('Applicazione desktop sviluppata con {tools}.', { tools: listText(settings.builtWith) })}</p>
    <dl class="developer-details">
      <div><dt>${th('Developer')}</dt><dd>${escapeHtml(settings.developerName)}</dd></div>
      <div><dt>${th('Languages')}</dt><dd><span class="language-badge">${escapeHtml(language)}</span></dd></div>
      <div><dt>${th('Ver')}</dt><dd>${escapeHtml(settings.version)}</dd></div>
      <div><dt>${th('Email')}</dt><dd><button id="developer-email" type="button">${escapeHtml(settings.developerEmail)}</button></dd></div>
      <div><dt>${th('Webpage')}</dt><dd><button id="developer-webpage" type="button">${escapeHtml(settings.developerWebPage)}</button></dd></div>
    </dl>
  </section>
</dialog>`;
}

export function footerMarkup(settings = INFO_SETTINGS) {
  return `<footer class="footer"><span>${th(settings.footerNotice)}</span></footer>`;
}

export function openInfoDialog() {
  const backdrop = document.getElementById('info-backdrop');
  if (backdrop) showDialog(backdrop);
}

export function closeInfoDialog() {
  const backdrop = document.getElementById('info-backdrop');
  if (backdrop) hideDialog(backdrop);
}

// A link that cannot be opened shows nothing: the address stays readable in the dialog.
function openQuietly(url) {
  openLink(url).catch(() => {});
}

/** The dialog's share of the page's clicks (and the i button's); true when the click was its own. */
export function onInfoClick(event) {
  const target = event.target;
  if (!(target instanceof Element)) return false;
  if (target.closest('#developer-info')) {
    openInfoDialog();
    return true;
  }
  const backdrop = document.getElementById('info-backdrop');
  if (!backdrop || !backdrop.contains(target)) return false;
  if (target === backdrop || target.closest('#info-close')) closeInfoDialog();
  else if (target.closest('#developer-email')) openQuietly(`mailto:${INFO_SETTINGS.developerEmail}`);
  else if (target.closest('#developer-webpage')) openQuietly(`https://${INFO_SETTINGS.developerWebPage}`);
  return true;
}

export function isInfoDialogOpen() {
  const backdrop = document.getElementById('info-backdrop');
  return backdrop !== null && !backdrop.hidden;
}
