// The settings dialog's web searches: the engine of "Cerca sul web" and the user's own keywords
// (name, keyword, address with %s), each checked before it is kept.
import { escapeHtml } from './format.js';
import { t, th } from './i18n.js';
import { errorText, showNotice } from './notice.js';
import {
  DEFAULT_ENGINE_KEY,
  WEB_SEARCHES_KEY,
  allEngines,
  defaultEngine,
  engineError,
  userEngines,
} from './web-search.js';

export function webSearchFieldMarkup() {
  return (
    '<fieldset class="setting-group setting-web" id="setting-web">' +
    `<legend class="field-label">${th('RICERCA SUL WEB')}</legend>` +
    `<label class="setting-web-label" for="setting-web-default">${th('Motore predefinito')}</label>` +
    '<select class="text-field" id="setting-web-default"></select>' +
    `<ul class="setting-engines" id="setting-engines" aria-label="${th('Parole chiave')}"></ul>` +
    '<div class="setting-engine-new">' +
    `<input class="text-field" id="setting-engine-name" type="text" spellcheck="false" placeholder="${th('Nome')}" aria-label="${th('Nome')}">` +
    `<input class="text-field" id="setting-engine-keyword" type="text" spellcheck="false" placeholder="${th('Parola chiave')}" aria-label="${th('Parola chiave')}">` +
    `<input class="text-field" id="setting-engine-address" type="url" spellcheck="false" placeholder="${th('https://esempio.it/cerca?q=%s')}" aria-label="${th('Indirizzo, con %s al posto della ricerca')}">` +
    `<button class="setting-engine-add" id="setting-engine-add" type="button">${th('Aggiungi')}</button>` +
    '</div>' +
    '<p class="setting-error" id="setting-engine-error" role="alert" hidden></p>' +
    '</fieldset>'
  );
}

function engineRow(engine, own) {
  const remove = own
    ? `<button class="setting-engine-remove" type="button" data-keyword="${escapeHtml(engine.keyword)}" aria-label="${th('Rimuovi {name}', { name: engine.name })}">${th('Rimuovi')}</button>`
    : '';
  return (
    '<li class="setting-engine">' +
    `<kbd>${escapeHtml(engine.keyword)}</kbd> <span class="setting-engine-name">${escapeHtml(engine.name)}</span> ` +
    `<span class="setting-engine-address">${escapeHtml(engine.address)}</span>${remove}</li>`
  );
}

/** Shows the engines as `settings` hold them: the list, the choice of the default one. */
export function showWebSearches(root, settings) {
  const stored = settings.get(WEB_SEARCHES_KEY, []);
  const own = userEngines(stored);
  const engines = allEngines(stored);
  root.querySelector('#setting-engines').innerHTML = engines
    .map((engine) =>
      engineRow(
        engine,
        own.some((mine) => mine.keyword === engine.keyword),
      ),
    )
    .join('');
  const chosen = defaultEngine(settings.get(DEFAULT_ENGINE_KEY, ''), engines);
  const select = root.querySelector('#setting-web-default');
  select.innerHTML = engines
    .map((engine) => `<option value="${escapeHtml(engine.keyword)}">${escapeHtml(engine.name)}</option>`)
    .join('');
  select.value = chosen?.keyword ?? '';
}

function saved(promise) {
  return promise.catch((error) => showNotice(t('Impostazioni non salvate: {error}', { error: errorText(error) })));
}

/** Wires the web search fields inside the dialog `root` to `settings`. */
export function mountWebSearchSettings(root, settings) {
  const fieldset = root.querySelector('#setting-web');
  if (!fieldset) return;
  const input = (name) => fieldset.querySelector(`#setting-engine-${name}`);
  const error = fieldset.querySelector('#setting-engine-error');
  const say = (text) => {
    error.hidden = text === null;
    error.textContent = text ?? '';
  };

  const add = () => {
    const engine = {
      name: input('name').value.trim(),
      keyword: input('keyword').value.trim(),
      address: input('address').value.trim(),
    };
    const own = userEngines(settings.get(WEB_SEARCHES_KEY, []));
    const problem = engineError(engine, own);
    say(problem);
    if (problem !== null) return;
    for (const name of ['name', 'keyword', 'address']) input(name).value = '';
    saved(settings.set(WEB_SEARCHES_KEY, [...own, engine]));
    showWebSearches(root, settings);
    input('name').focus();
  };

  fieldset.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (target?.closest('#setting-engine-add')) add();
    const remove = target?.closest('.setting-engine-remove');
    if (!remove) return;
    const own = userEngines(settings.get(WEB_SEARCHES_KEY, []));
    saved(
      settings.set(
        WEB_SEARCHES_KEY,
        own.filter((engine) => engine.keyword !== remove.dataset.keyword),
      ),
    );
    showWebSearches(root, settings);
    fieldset.querySelector('#setting-web-default').focus();
  });
  fieldset.addEventListener('keydown', (event) => {
    if (
      event.key !== 'Enter' ||
      !(event.target instanceof Element) ||
      !event.target.closest('.setting-engine-new input')
    )
      return;
    event.preventDefault();
    add();
  });
  fieldset.addEventListener('change', (event) => {
    if (event.target.id === 'setting-web-default') saved(settings.set(DEFAULT_ENGINE_KEY, event.target.value));
  });
}
