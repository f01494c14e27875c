// The heading of a section in the grid: a row across the grid's width with the section's name and
// the number of tiles under it; pressing it folds or unfolds the section.
import { elementFromMarkup } from './element-from-markup.js';
import { escapeHtml, formatCount } from './format.js';
import { isFolded, sectionTitle } from './sections.js';

function expanded(record) {
  return isFolded(record) ? 'false' : 'true';
}

export function sectionHeadingMarkup(record) {
  return (
    `<button class="grid-section${isFolded(record) ? ' folded' : ''}" type="button" data-id="${escapeHtml(record.id)}" aria-expanded="${expanded(record)}">` +
    '<span class="section-chevron" aria-hidden="true">▾</span>' +
    `<span class="section-title">${escapeHtml(sectionTitle(record))}</span>` +
    `<span class="section-count">${formatCount(0)}</span>` +
    '<span class="section-rule" aria-hidden="true"></span>' +
    '</button>'
  );
}

export function createSectionHeading(record) {
  return elementFromMarkup(sectionHeadingMarkup(record));
}

export function updateSectionHeading(heading, previous, record) {
  if (sectionTitle(previous) !== sectionTitle(record)) {
    heading.querySelector('.section-title').textContent = sectionTitle(record);
  }
  if (isFolded(previous) !== isFolded(record)) {
    heading.classList.toggle('folded', isFolded(record));
    heading.setAttribute('aria-expanded', expanded(record));
  }
}

export function showSectionCount(heading, count) {
  const text = formatCount(count);
  const element = heading.querySelector('.section-count');
  if (element.textContent !== text) element.textContent = text;
}
