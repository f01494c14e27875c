// The page's look as the user chose it: tile density, side panels and theme, kept in the settings
// and shown as attributes of the body, so that the whole look is in the stylesheet. "auto" follows
// the desktop's colour scheme and changes with it.

export const LOOK_SETTINGS = Object.freeze({
  density: Object.freeze({ values: ['comfortable', 'compact', 'list'], fallback: 'comfortable' }),
  panels: Object.freeze({ values: ['visible', 'compact', 'hidden'], fallback: 'visible' }),
  theme: Object.freeze({ values: ['dark', 'light', 'auto'], fallback: 'dark' }),
  // Not on the body: the native side zooms the page (text-size.js).
  textSize: Object.freeze({ values: ['auto', '90', '100', '110', '125', '150'], fallback: 'auto' }),
  // Not on the body either: the language of the page's texts ("system": the desktop's; language.js).
  language: Object.freeze({ values: ['system', 'it', 'en'], fallback: 'system' }),
});

/** One look setting as stored, or its default when missing or not one of its values. */
export function lookValue(settings, key) {
  const { values, fallback } = LOOK_SETTINGS[key];
  const value = settings.get(key, fallback);
  return values.includes(value) ? value : fallback;
}

/** The theme drawn: the chosen one, or for "auto" the desktop's scheme ("dark" or "light"). */
export function shownTheme(theme, desktopScheme) {
  if (theme !== 'auto') return theme;
  return desktopScheme === 'light' ? 'light' : 'dark';
}

function setData(body, name, value) {
  if (body.dataset[name] !== value) body.dataset[name] = value;
}

/** Writes the look onto the body; unchanged attributes are left alone. */
export function applyLook(body, settings, desktopScheme) {
  setData(body, 'density', lookValue(settings, 'density'));
  setData(body, 'panels', lookValue(settings, 'panels'));
  setData(body, 'theme', shownTheme(lookValue(settings, 'theme'), desktopScheme));
}

/**
 * Keeps the body's look in step with the settings and the desktop's scheme (`scheme.current` and
 * `scheme.subscribe`); `onPanels` hears each change of the panels setting. Returns a stop function.
 */
export function followLook(body, settings, scheme, onPanels = () => {}) {
  applyLook(body, settings, scheme.current);
  const stopSettings = settings.subscribe((key) => {
    if (!Object.hasOwn(LOOK_SETTINGS, key)) return;
    applyLook(body, settings, scheme.current);
    if (key === 'panels') onPanels(lookValue(settings, 'panels'));
  });
  const stopScheme = scheme.subscribe(() => applyLook(body, settings, scheme.current));
  return () => {
    stopSettings();
    stopScheme();
  };
}
