// Wake-on-LAN: a tile holding `wake: { mac, address?, port? }` can switch its machine on with the
// magic packet, which the native side sends (to the active network's broadcast address and port 9
// unless the tile names others).
import { invoke } from './bridge.js';
import { textOf } from './dashboard.js';
import { t, translatable } from './i18n.js';
import { errorText, showNotice } from './notice.js';

export const WRONG_MAC = translatable('Indirizzo MAC non valido');
const MAC = /^(?:[0-9a-f]{2}([:-])(?:[0-9a-f]{2}\1){4}[0-9a-f]{2}|[0-9a-f]{12})$/i;

/** Whether `text` is a MAC address ("aa:bb:cc:dd:ee:ff", with '-' or none between the pairs). */
export function isMacAddress(text) {
  return MAC.test(textOf(text).trim());
}

/** The tile's wake settings when they name a valid MAC address, else null. */
export function wakeOf(record) {
  const wake = record?.wake;
  if (wake === null || typeof wake !== 'object' || !isMacAddress(wake.mac)) return null;
  return wake;
}

/** The arguments of `wake_machine` for a tile: { mac, address?, port? }. */
export function wakeArguments(wake) {
  const args = { mac: textOf(wake.mac).trim() };
  const address = textOf(wake.address).trim();
  if (address !== '') args.address = address;
  if (Number.isInteger(wake.port)) args.port = wake.port;
  return args;
}

/** Sends the packet for `record` and says so; false when it could not be sent. */
export async function wakeMachine(record, send = invoke) {
  const wake = wakeOf(record);
  if (wake === null) return false;
  try {
    await send('wake_machine', wakeArguments(wake));
    showNotice(t('Pacchetto di accensione inviato a {name}', { name: textOf(record.title) }));
    return true;
  } catch (error) {
    showNotice(t('Impossibile inviare il pacchetto di accensione: {error}', { error: errorText(error) }));
    return false;
  }
}

/** The tile's `wake` after the editor's MAC field: kept address and port, gone with an empty field. */
export function wakeFromField(text, previous) {
  const mac = textOf(text).trim();
  if (mac === '') return null;
  const before = previous !== null && typeof previous === 'object' ? previous : {};
  return { ...before, mac };
}
