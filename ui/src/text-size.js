// "Dimensione del testo": the page's zoom, kept in the settings as `textSize` ("auto" follows the
// desktop's text scaling, a number is a size in percent). The native side zooms the web view, so the
// page lays out as it would in a window that much smaller.
import { invoke } from './bridge.js';
import { lookValue } from './look.js';

/** The `percent` argument of `set_text_size` for the stored size: null to follow the desktop. */
export function textSizePercent(settings) {
  const value = lookValue(settings, 'textSize');
  return value === 'auto' ? null : Number(value);
}

function apply(settings) {
  // A zoom that cannot be set leaves the page as it is: the size is a comfort, not a content.
  invoke('set_text_size', { percent: textSizePercent(settings) }).catch(() => {});
}

/** Sets the zoom from the settings now and at each change of the text size. Returns a stop function. */
export function followTextSize(settings) {
  apply(settings);
  return settings.subscribe((key) => {
    if (key === 'textSize') apply(settings);
  });
}
