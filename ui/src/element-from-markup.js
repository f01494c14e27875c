// One element made from its markup (the markup escapes every value it holds).
export function elementFromMarkup(markup) {
  const holder = document.createElement('div');
  holder.innerHTML = markup;
  return holder.firstElementChild;
}
