// The editor's fields for a machine tile: how it is read (node exporter, Glances, a Prometheus
// server and the machine's instance there, which the server can list) and its own web interface.
import { invoke } from './bridge.js';
import { textOf } from './dashboard.js';
import { t, th, translatable } from './i18n.js';
import { errorText } from './notice.js';
import { SOURCES } from './machine-tile.js';

// Field errors: Italian, translated where the editor shows them.
export const MISSING_INSTANCE = translatable("Scegli l'istanza della macchina");
export const WRONG_ADDRESS = translatable('Inserisci un indirizzo http:// o https://');
const HTTP_ADDRESS = /^https?:\/\/[^/?#\s]/i;
const TARGET_HINTS = {
  node_exporter: 'http://nas.local:9100/metrics',
  glances: 'http://pi.local:61208',
  prometheus: 'http://prometheus.local:9090',
};

const byId = (id) => document.getElementById(id);

export function machineFieldsMarkup() {
  const options = Object.entries(SOURCES)
    .map(([key, label]) => `<option value="${key}">${label}</option>`)
    .join('');
  return (
    '<div class="machine-fields" id="machine-fields" hidden>' +
    `<label class="field-label" for="machine-source">${th('FONTE DEI DATI')}</label>` +
    `<select id="machine-source" class="text-field">${options}</select>` +
    '<div id="machine-instance-row" hidden>' +
    `<label class="field-label" for="machine-instance">${th('ISTANZA')}</label>` +
    '<div class="target-row">' +
    '<input id="machine-instance" class="text-field" list="machine-instances" placeholder="nas:9100" ' +
    'autocomplete="off" aria-describedby="machine-instance-error">' +
    `<button type="button" id="list-instances" class="browse-btn" title="${th('Elenca le istanze')}">⋯</button>` +
    '</div>' +
    '<datalist id="machine-instances"></datalist>' +
    '<p class="field-error" id="machine-instance-error" hidden></p>' +
    '</div>' +
    `<label class="field-label" for="machine-url">${th('INTERFACCIA WEB (FACOLTATIVA)')}</label>` +
    '<input id="machine-url" class="text-field" placeholder="https://nas.local:5001" autocomplete="off" ' +
    'aria-describedby="machine-url-error">' +
    '<p class="field-error" id="machine-url-error" hidden></p>' +
    '</div>'
  );
}

/** The field "Indirizzo MAC" (Wake-on-LAN), for every kind of tile. */
export function wakeFieldMarkup() {
  return (
    '<div class="wake-row" id="wake-row">' +
    `<label class="field-label" for="item-mac">${th('INDIRIZZO MAC (ACCENSIONE DALLA RETE)')}</label>` +
    '<input id="item-mac" class="text-field" placeholder="aa:bb:cc:dd:ee:ff" autocomplete="off" ' +
    'aria-describedby="item-mac-error">' +
    '<p class="field-error" id="item-mac-error" hidden></p>' +
    '</div>'
  );
}

/** The target field's label and hint for the source chosen. */
export function machineTargetHint(source) {
  return TARGET_HINTS[source] ?? TARGET_HINTS.node_exporter;
}

function syncSource() {
  const source = byId('machine-source').value;
  byId('machine-instance-row').hidden = source !== 'prometheus';
  byId('item-target').placeholder = machineTargetHint(source);
}

/** Shows the fields for a machine, or hides them for any other kind. */
export function showMachineFields(shown) {
  const fields = byId('machine-fields');
  if (!fields) return;
  fields.hidden = !shown;
  if (shown) syncSource();
}

/** Fills the fields from `record` (a new machine: a node exporter, nothing else). */
export function fillMachineFields(record) {
  const source = Object.hasOwn(SOURCES, record?.source) ? record.source : 'node_exporter';
  byId('machine-source').value = source;
  byId('machine-instance').value = textOf(record?.instance);
  byId('machine-url').value = textOf(record?.url);
  byId('machine-instances').innerHTML = '';
  clearInstanceError();
  syncSource();
}

/** What the fields hold: { source, instance, url }. */
export function readMachineFields() {
  const source = byId('machine-source').value;
  return {
    source,
    instance: source === 'prometheus' ? byId('machine-instance').value.trim() : '',
    url: byId('machine-url').value.trim(),
  };
}

/** What is wrong with a machine's values: [[field id, text]], empty when nothing is. */
export function machineProblems(target, machine) {
  const problems = [];
  if (textOf(target).trim() !== '' && !HTTP_ADDRESS.test(textOf(target).trim())) {
    problems.push(['item-target', WRONG_ADDRESS]);
  }
  if (machine.source === 'prometheus' && textOf(machine.instance).trim() === '') {
    problems.push(['machine-instance', MISSING_INSTANCE]);
  }
  if (textOf(machine.url) !== '' && !HTTP_ADDRESS.test(textOf(machine.url))) {
    problems.push(['machine-url', WRONG_ADDRESS]);
  }
  return problems;
}

function clearInstanceError() {
  const error = byId('machine-instance-error');
  error.hidden = true;
  error.textContent = '';
}

/** Asks the Prometheus server in the target field for its instances and offers them. */
export async function listInstances(send = invoke) {
  const server = byId('item-target').value.trim();
  const error = byId('machine-instance-error');
  clearInstanceError();
  try {
    const instances = await send('list_prometheus_instances', { url: server });
    const list = Array.isArray(instances) ? instances.filter((value) => typeof value === 'string') : [];
    byId('machine-instances').innerHTML = list
      .map((value) => `<option value="${value.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`)}"></option>`)
      .join('');
    if (list.length === 0) {
      error.textContent = t('Il server non conosce macchine con node exporter');
      error.hidden = false;
    } else if (byId('machine-instance').value.trim() === '') {
      byId('machine-instance').value = list[0];
    }
  } catch (failure) {
    error.textContent = t('Impossibile elencare le istanze: {error}', { error: errorText(failure) });
    error.hidden = false;
  }
}

/** The fields' own clicks and changes; true when the event was theirs. */
export function onMachineFieldsEvent(event) {
  const target = event.target;
  if (!(target instanceof Element)) return false;
  if (event.type === 'click' && target.closest('#list-instances')) {
    listInstances();
    return true;
  }
  if ((event.type === 'change' || event.type === 'input') && target.id === 'machine-source') {
    syncSource();
    return true;
  }
  return false;
}
