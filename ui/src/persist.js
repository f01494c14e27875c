import { invoke } from './bridge.js';
import { errorText, showNotice } from './notice.js';
import { state } from './state.js';

// Sends the whole dashboard; the caller shows its own notice only when this resolves true.
export async function persistDashboard() {
  const { items, background } = state.dashboard;
  try {
    await invoke('save_dashboard', { items, background });
    return true;
  } catch (error) {
    showNotice(`Salvataggio non riuscito: ${errorText(error)}`);
    return false;
  }
}
