// Whether the page's texts can be read: every drawn text's colour measured against what a
// screenshot shows behind it once the texts are hidden (WCAG contrast: 4.5:1, 3:1 when large).

// WCAG relative luminance of an sRGB colour, and the contrast ratio of two colours.
export function luminance([r, g, b]) {
  const linear = (c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrast(a, b) {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

// Run in the page: every drawn text (under the element its first argument selects, else the whole
// body), its colour with its alpha and the opacity of its ancestors, its size, and the boxes of its
// lines as far as they are in view.
export const TEXTS = `const out = [];
  const walker = document.createTreeWalker(document.querySelector(arguments[0] ?? 'body'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.trim()) continue;
    const element = node.parentElement;
    const style = getComputedStyle(element);
    if (style.visibility !== 'visible') continue;
    let opacity = 1;
    for (let e = element; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    if (opacity === 0) continue;
    // What is drawn of the text: its lines cut to the window and to every scrolling box around it.
    let clip = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (let e = element.parentElement; e; e = e.parentElement) {
      const scrolls = getComputedStyle(e);
      if (scrolls.overflowX === 'visible' && scrolls.overflowY === 'visible') continue;
      const box = e.getBoundingClientRect();
      clip = { left: Math.max(clip.left, box.left), top: Math.max(clip.top, box.top),
        right: Math.min(clip.right, box.right), bottom: Math.min(clip.bottom, box.bottom) };
    }
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = [...range.getClientRects()]
      .map((r) => ({ x: Math.max(0, Math.floor(Math.max(r.left, clip.left))), y: Math.max(0, Math.floor(Math.max(r.top, clip.top))),
        right: Math.ceil(Math.min(r.right, clip.right)), bottom: Math.ceil(Math.min(r.bottom, clip.bottom)) }))
      .filter((r) => r.right - r.x > 1 && r.bottom - r.y > 1);
    if (rects.length === 0) continue;
    const [r, g, b, a = 1] = style.color.match(/[\\d.]+/g).map(Number);
    out.push({ text: node.data.trim().slice(0, 30), where: element.className || element.id || element.localName,
      colour: [r, g, b], alpha: a * opacity, size: parseFloat(style.fontSize), rects });
  }
  return out;`;

// Run in the page: the texts turn transparent, so that a screenshot shows what stands behind them.
export const HIDE_TEXT = `const style = document.createElement('style');
  style.id = 'hide-text';
  style.textContent = '* { transition: none !important; color: transparent !important; -webkit-text-fill-color: transparent !important; text-shadow: none !important; caret-color: transparent !important; }';
  document.head.append(style);
  return true;`;

/** The texts (from TEXTS) that do not stand out enough from `image` (taken after HIDE_TEXT). */
export function contrastFailures(texts, image) {
  const failures = [];
  for (const text of texts) {
    const ratios = [];
    for (const rect of text.rects) {
      for (let y = rect.y; y < rect.bottom; y += 1) {
        for (let x = rect.x; x < rect.right; x += 1) {
          const behind = image.at(x, y);
          const drawn = text.colour.map((c, i) => c * text.alpha + behind[i] * (1 - text.alpha));
          ratios.push(contrast(drawn, behind));
        }
      }
    }
    ratios.sort((a, b) => a - b);
    // The worst 3 % are the box's own edges and borders, not what the glyphs stand on.
    const ratio = ratios[Math.floor(ratios.length * 0.03)];
    const needed = text.size >= 18 ? 3 : 4.5;
    if (ratio < needed) failures.push(`"${text.text}" (${text.where}): ${ratio.toFixed(2)} < ${needed}`);
  }
  return failures;
}
