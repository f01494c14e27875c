// A group of choices that is one tab stop: Tab enters it at its current choice (the marked one, else
// the first) and leaves it at once; the arrow keys, Home and End move the focus among its choices.
// Groups laid out in rows move by row with Up and Down; a single row or column moves by one.

function choicesIn(container, selector) {
  return Array.from(container.querySelectorAll(selector)).filter((choice) => !choice.hidden);
}

/**
 * Makes `preferred` (or the choice carrying the class `selected`, or the first) the group's one tab
 * stop; the other choices are reached with the arrow keys only.
 */
export function setTabStop(container, selector, preferred = null) {
  if (!container) return;
  setTabStopAmong(choicesIn(container, selector), preferred);
}

/** setTabStop over a list of choices already at hand. */
export function setTabStopAmong(choices, preferred = null) {
  const stop =
    preferred && choices.includes(preferred)
      ? preferred
      : (choices.find((choice) => choice.classList.contains('selected')) ?? choices[0]);
  for (const choice of choices) {
    const wanted = choice === stop ? '0' : '-1';
    if (choice.getAttribute('tabindex') !== wanted) choice.setAttribute('tabindex', wanted);
  }
}

// Choices in the first row: those as high as the first one.
function rowLength(choices) {
  const top = choices[0].offsetTop;
  let count = 1;
  while (count < choices.length && choices[count].offsetTop === top) count += 1;
  return count;
}

function targetIndex(key, index, choices) {
  const last = choices.length - 1;
  if (key === 'Home') return 0;
  if (key === 'End') return last;
  if (key === 'ArrowLeft') return Math.max(0, index - 1);
  if (key === 'ArrowRight') return Math.min(last, index + 1);
  const row = rowLength(choices);
  const step = row === choices.length ? 1 : row;
  if (key === 'ArrowUp') return index - step >= 0 ? index - step : index;
  // Down from the row above a shorter last row lands on that row's last choice.
  if (key === 'ArrowDown')
    return Math.floor(index / step) < Math.floor(last / step) ? Math.min(last, index + step) : index;
  return -1;
}

const KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);

/**
 * Moves the focus inside the group for an arrow key, Home or End pressed on one of its choices, and
 * makes the newly focused choice the tab stop. Returns true when the key was handled.
 */
export function onRovingKeydown(event, container, selector) {
  if (!container || !KEYS.has(event.key) || event.altKey || event.ctrlKey || event.metaKey) return false;
  const current = event.target instanceof Element ? event.target.closest(selector) : null;
  if (!current || !container.contains(current)) return false;
  const choices = choicesIn(container, selector);
  const index = choices.indexOf(current);
  if (index < 0) return false;
  event.preventDefault();
  const next = choices[targetIndex(event.key, index, choices)];
  if (next && next !== current) {
    setTabStop(container, selector, next);
    next.focus();
    next.scrollIntoView?.({ block: 'nearest' });
  }
  return true;
}
