// "Processi": the ten applications using most CPU or memory, opened from the CPU and RAM cards.
// The native side reads /proc only when asked, and the dialog asks every 2 s while it is open and
// the window can be seen; closing it ends the reading. "Termina" sends SIGTERM after a
// confirmation and, when the program is still there 5 s later, offers SIGKILL.
import { invoke } from './bridge.js';
import { escapeHtml, formatBytes, formatPanelDecimal } from './format.js';
import { t, th, tn, translatable } from './i18n.js';
import { openModal } from './modal.js';
import { errorText, showNotice } from './notice.js';

export const REFRESH_MS = 2000;
export const FORCE_AFTER_MS = 5000;

const ORDERS = [
  ['cpu', translatable('CPU')],
  ['memory', translatable('Memoria')],
];

let applications = null;

// The installed applications by the file name of the program their entry runs, asked once.
function loadApplications() {
  if (!applications) {
    applications = invoke('list_applications', {})
      .then((list) => {
        const byExecutable = new Map();
        for (const app of Array.isArray(list) ? list : []) {
          if (app && typeof app.executable === 'string' && app.executable && !byExecutable.has(app.executable)) {
            byExecutable.set(app.executable, app);
          }
        }
        return byExecutable;
      })
      .catch(() => new Map());
  }
  return applications;
}

/** The desktop entry whose program a group runs, or null. */
export function applicationOf(group, byExecutable) {
  const executable = String(group.executable ?? '');
  const file = executable.slice(executable.lastIndexOf('/') + 1);
  return byExecutable.get(file) ?? byExecutable.get(group.name) ?? null;
}

export function formatCpu(percent) {
  const value = Number.isFinite(percent) ? Math.max(0, percent) : 0;
  // Written as the panels write sizes ("50.0 MB"), halves upwards.
  return `${formatPanelDecimal(value, 1)} %`;
}

function countText(count) {
  return tn('{n} processo', '{n} processi', count);
}

function displayName(group, byExecutable) {
  return applicationOf(group, byExecutable)?.name ?? group.name;
}

/** The rows of the list: icon, name, process count, CPU, memory and, for the user's own, "Termina". */
export function processRowsMarkup(groups, byExecutable = new Map()) {
  if (groups.length === 0) return `<p class="processes-empty">${th('Nessun processo')}</p>`;
  const rows = groups.map((group, index) => {
    const app = applicationOf(group, byExecutable);
    const name = app?.name ?? group.name;
    const icon = app?.icon
      ? `<img class="process-icon" src="${escapeHtml(app.icon)}" alt="">`
      : `<span class="process-icon process-glyph" aria-hidden="true">${escapeHtml(name.slice(0, 1).toUpperCase())}</span>`;
    const end = group.own
      ? `<button class="process-end" type="button" data-index="${index}">${th('Termina')}</button>`
      : '<span class="process-end-none"></span>';
    return (
      `<li class="process-row" data-name="${escapeHtml(group.name)}">${icon}` +
      `<span class="process-name"><strong>${escapeHtml(name)}</strong><small>${escapeHtml(countText(group.count))}</small></span>` +
      `<span class="process-cpu">${escapeHtml(formatCpu(group.cpu))}</span>` +
      `<span class="process-memory">${escapeHtml(formatBytes(group.memory ?? 0))}</span>${end}</li>`
    );
  });
  return `<ol class="processes-list">${rows.join('')}</ol>`;
}

function dialogBody(order) {
  const buttons = ORDERS.map(
    ([key, label]) =>
      `<button class="processes-order" type="button" data-order="${key}" aria-pressed="${key === order}">${th(label)}</button>`,
  ).join('');
  return (
    `<div class="processes-orders" role="group" aria-label="${th('Ordina per')}">${buttons}</div>` +
    `<div class="processes-content" aria-live="polite"><p class="processes-empty">${th('Lettura dei processi…')}</p></div>` +
    '<div class="process-confirm" hidden></div>'
  );
}

/**
 * Opens the dialog ordered by `order` ("cpu" or "memory"); returns { element, close, refresh },
 * `refresh` resolving once the next listing is shown.
 */
export function openProcessesDialog(order = 'cpu') {
  let current = order === 'memory' ? 'memory' : 'cpu';
  let groups = [];
  let shownMarkup = '';
  let timer = null;
  let open = true;
  let byExecutable = new Map();
  let pending = null;

  const dialog = openModal({
    id: 'processes-dialog',
    className: 'processes-modal',
    kicker: t('SISTEMA'),
    title: t('Processi'),
    subtitle: t('I programmi che usano più risorse, aggiornati ogni 2 secondi.'),
    body: dialogBody(current),
    onClose: () => {
      open = false;
      clearTimeout(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    },
  });
  const content = dialog.element.querySelector('.processes-content');
  const confirm = dialog.element.querySelector('.process-confirm');

  function show(listing) {
    groups = Array.isArray(listing?.groups) ? listing.groups : [];
    const markup = processRowsMarkup(groups, byExecutable);
    if (markup === shownMarkup) return;
    // The focused button keeps its place across the rewrite.
    const focused = content.contains(document.activeElement) ? document.activeElement?.dataset?.index : undefined;
    shownMarkup = markup;
    content.innerHTML = markup;
    if (focused !== undefined) content.querySelector(`.process-end[data-index="${focused}"]`)?.focus();
  }

  function schedule() {
    clearTimeout(timer);
    timer = open && !document.hidden ? setTimeout(refresh, REFRESH_MS) : null;
  }

  async function request() {
    const asked = current;
    try {
      const listing = await invoke('list_processes', { order: asked });
      if (open && asked === current) show(listing);
    } catch (error) {
      if (open) {
        shownMarkup = '';
        content.innerHTML = `<p class="processes-empty">${th('Impossibile leggere i processi: {error}', { error: errorText(error) })}</p>`;
      }
    }
  }

  function refresh() {
    clearTimeout(timer);
    pending ??= request().finally(() => {
      pending = null;
      schedule();
    });
    return pending;
  }

  function onVisibility() {
    if (!open) return;
    if (document.hidden) clearTimeout(timer);
    else refresh();
  }
  document.addEventListener('visibilitychange', onVisibility);

  function hideConfirm() {
    confirm.hidden = true;
    confirm.replaceChildren();
  }

  function ask(text, actionLabel, action) {
    confirm.innerHTML =
      `<span class="process-confirm-text">${escapeHtml(text)}</span>` +
      `<button class="process-confirm-cancel" type="button">${th('Annulla')}</button>` +
      `<button class="process-confirm-act" type="button">${escapeHtml(actionLabel)}</button>`;
    confirm.hidden = false;
    confirm.querySelector('.process-confirm-cancel').addEventListener('click', hideConfirm);
    confirm.querySelector('.process-confirm-act').addEventListener('click', () => {
      hideConfirm();
      action();
    });
    confirm.querySelector('.process-confirm-act').focus();
  }

  async function end(group, name, force) {
    const targets = group.members ?? [];
    try {
      await invoke('end_processes', { targets, force });
    } catch (error) {
      showNotice(t('Impossibile terminare «{name}»: {error}', { name, error: errorText(error) }));
      return;
    }
    refresh();
    if (force) return;
    setTimeout(async () => {
      if (!open) return;
      let running = [];
      try {
        running = await invoke('running_processes', { targets });
      } catch {
        return;
      }
      if (!open || !Array.isArray(running) || running.length === 0) return;
      ask(t('«{name}» non si è chiuso. Forzare la chiusura?', { name }), t('Forza chiusura'), () =>
        end({ ...group, members: running }, name, true),
      );
    }, FORCE_AFTER_MS);
  }

  dialog.element.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const orderButton = target?.closest('.processes-order');
    if (orderButton && orderButton.dataset.order !== current) {
      current = orderButton.dataset.order;
      for (const button of dialog.element.querySelectorAll('.processes-order')) {
        button.setAttribute('aria-pressed', String(button === orderButton));
      }
      pending = null;
      refresh();
      return;
    }
    const endButton = target?.closest('.process-end');
    if (endButton) {
      const group = groups[Number(endButton.dataset.index)];
      if (!group) return;
      const name = displayName(group, byExecutable);
      ask(t('Terminare «{name}» ({processes})?', { name, processes: countText(group.count) }), t('Termina'), () =>
        end(group, name, false),
      );
    }
  });

  loadApplications().then((map) => {
    byExecutable = map;
    if (open && groups.length > 0) show({ groups });
  });
  refresh();
  return { element: dialog.element, close: dialog.close, refresh };
}

/** Makes the CPU and RAM cards open the dialog, by click or by Enter and Space. */
export function mountProcessesDialog(root = document) {
  for (const [id, order] of [
    ['cpu-card', 'cpu'],
    ['memory-card', 'memory'],
  ]) {
    const card = root.querySelector(`#${id}`);
    if (!card) continue;
    card.tabIndex = 0;
    card.setAttribute('role', 'button');
    card.setAttribute('aria-haspopup', 'dialog');
    card.title = t('Processi');
    card.addEventListener('click', () => openProcessesDialog(order));
    card.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      // The card's own key: not a launcher keystroke.
      event.preventDefault();
      event.stopPropagation();
      openProcessesDialog(order);
    });
  }
}

/** Forgets the installed applications, so the next dialog asks again (for tests). */
export function resetProcessesDialog() {
  applications = null;
}
