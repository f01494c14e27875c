import { openLink } from './bridge.js';
import { escapeHtml } from './format.js';
import { hideDialog, showDialog } from './modal-dialog.js';

// What the information dialog and the footer say about the product.
export const INFO_SETTINGS = Object.freeze({
  developerName: 'Quenzar Dashboard',
  developerEmail: 'info@quenzardashboard.it',
  developerWebPage: 'quenzardashboard.it',
  builtWith: Object.freeze(['C++', 'WebKitGTK']),
  footerNotice: 'Quenzar Dashboard · Tutti i diritti riservati · 2026',
  version: '1.0b',
});

export function infoDialogMarkup(settings = INFO_SETTINGS) {
  const [language] = settings.builtWith;
  return `<dialog class="modal-backdrop info-backdrop" id="info-backdrop" aria-labelledby="info-title" hidden>
  <section class="info-modal">
    <button class="modal-close" id="info-close" type="button" aria-label="Chiudi">×</button>
    <div class="info-emblem">i</div>
    <div class="modal-kicker">QUENZAR DASHBOARD</div>
    <h3 id="info-title">Informazioni sviluppatore</h3>
    <p class="info-intro">Applicazione desktop sviluppata con ${escapeHtml(settings.builtWith.join(' e '))}.</p>
    <dl class="developer-details">
      <div><dt>Developer</dt><dd>${escapeHtml(settings.developerName)}</dd></div>
      <div><dt>Languages</dt><dd><span class="language-badge">${escapeHtml(language)}</span></dd></div>
      <div><dt>Ver</dt><dd>${escapeHtml(settings.version)}</dd></div>
      <div><dt>Email</dt><dd><button id="developer-email" type="button">${escapeHtml(settings.developerEmail)}</button></dd></div>
      <div><dt>Webpage</dt><dd><button id="developer-webpage" type="button">${escapeHtml(settings.developerWebPage)}</button></dd></div>
    </dl>
  </section>
</dialog>`;
}

export function footerMarkup(settings = INFO_SETTINGS) {
  return `<footer class="footer"><span>${escapeHtml(settings.footerNotice)}</span></footer>`;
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
