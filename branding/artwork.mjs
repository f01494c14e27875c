// The vector sources of the branding: the letters of the word mark, the flame and the
// default background, written as SVG text. Everything is computed from constants and a
// seeded generator, so the same source always gives the same pictures.

// Capitals drawn as strokes on a 100-unit cap height; each letter is clipped to its own box.
const STROKE = 17;
const LETTERS = {
  Q: { width: 104, d: 'M52 8.5a43.5 41.5 0 1 0 0.01 0ZM62 64L104 106' },
  U: { width: 84, d: 'M8.5 -5V57a33.5 33.5 0 0 0 67 0V-5' },
  E: { width: 74, d: 'M80 8.5H8.5V91.5H80M8.5 50H68' },
  N: { width: 88, d: 'M8.5 110V-10M79.5 -10V110M6 -6L82 106' },
  Z: { width: 84, d: 'M0 8.5H84M80 13L4 87M0 91.5H84' },
  A: { width: 96, d: 'M-2 112L48 -8L98 112M22 70H74' },
  R: { width: 86, d: 'M8.5 110V8.5H49a26 26 0 0 1 0 52H8.5M42 56L86 110' },
};
const TRACKING = 20;

export const WORD = 'QUENZAR';

export function wordWidth(word = WORD) {
  return [...word].reduce((sum, letter) => sum + LETTERS[letter].width, 0) + TRACKING * (word.length - 1);
}

// The word at (x, y) with the given cap height; `paint` is the stroke of every letter.
export function wordMarkup(x, y, capHeight, paint, word = WORD) {
  const scale = capHeight / 100;
  let cursor = x;
  const parts = [];
  for (const letter of word) {
    const { width, d } = LETTERS[letter];
    parts.push(
      `<svg x="${round(cursor)}" y="${round(y)}" width="${round(width * scale)}" height="${round(capHeight)}" viewBox="0 0 ${width} 100"><path d="${d}" fill="none" stroke="${paint}" stroke-width="${STROKE}"/></svg>`,
    );
    cursor += (width + TRACKING) * scale;
  }
  return parts.join('');
}

function round(value) {
  return Math.round(value * 100) / 100;
}

// The flame in a 100 x 120 box: an outer tongue leaning right and an inner core.
export const FLAME_OUTER =
  'M50 118C22 118 6 98 6 74C6 52 20 42 26 24C30 36 36 42 42 44C38 26 46 12 58 2C60 22 78 34 88 54C98 74 94 96 80 108C72 115 62 118 50 118Z';
export const FLAME_INNER = 'M51 110C37 110 29 100 29 87C29 73 40 67 43 54C51 64 68 72 68 88C68 101 61 110 51 110Z';

// A small deterministic generator (mulberry32) for the sparks.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function sparks(count) {
  const next = random(0x9e3779b9);
  const parts = [];
  for (let i = 0; i < count; i += 1) {
    // Most sparks rise from the glow at the lower left and thin out towards the top right.
    const t = next();
    const x = 80 + t * 1500 + (next() - 0.5) * 260;
    const y = 1040 - t * 760 - next() * 240;
    const r = 0.8 + next() * next() * 3.2;
    const hot = next() > 0.6;
    const opacity = round(0.25 + next() * 0.6 * (1 - t * 0.6));
    parts.push(
      `<circle cx="${round(x)}" cy="${round(y)}" r="${round(r)}" fill="${hot ? '#ffb47a' : '#e8673a'}" opacity="${opacity}"/>`,
    );
  }
  return parts.join('');
}

// The two palettes of the default background: the same ribbon of embers on dark slate, or on warm
// paper with softer embers, for the light theme.
const BACKGROUND_PALETTES = {
  dark: {
    base: ['#15171d', '#101216', '#0b0c0f'],
    ember: [0.62, 0.3],
    blood: 0.42,
    gold: 0.12,
    vignette: ['#000', 0.55],
    ribbon: 1,
  },
  light: {
    base: ['#f7f4f1', '#f1ede9', '#e9e4df'],
    ember: [0.34, 0.14],
    blood: 0.2,
    gold: 0.2,
    vignette: ['#b9a89b', 0.22],
    ribbon: 0.6,
  },
};

// The default background, drawn on a 1920 x 1080 stage and scaled to cover any size.
export function backgroundSvg(width, height, theme = 'dark') {
  const p = BACKGROUND_PALETTES[theme];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 1920 1080" preserveAspectRatio="xMidYMid slice">
<defs>
  <linearGradient id="base" x1="0" y1="0" x2="0.35" y2="1">
    <stop offset="0" stop-color="${p.base[0]}"/><stop offset="0.55" stop-color="${p.base[1]}"/><stop offset="1" stop-color="${p.base[2]}"/>
  </linearGradient>
  <radialGradient id="ember" cx="260" cy="1010" r="980" gradientUnits="userSpaceOnUse">
    <stop offset="0" stop-color="#d9582a" stop-opacity="${p.ember[0]}"/><stop offset="0.35" stop-color="#a9371c" stop-opacity="${p.ember[1]}"/><stop offset="1" stop-color="#5a1a10" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="blood" cx="1720" cy="900" r="760" gradientUnits="userSpaceOnUse">
    <stop offset="0" stop-color="#9a2a18" stop-opacity="${p.blood}"/><stop offset="1" stop-color="#4a120b" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="gold" cx="1460" cy="90" r="820" gradientUnits="userSpaceOnUse">
    <stop offset="0" stop-color="#c39a62" stop-opacity="${p.gold}"/><stop offset="1" stop-color="#c39a62" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="vignette" cx="960" cy="520" r="1180" gradientUnits="userSpaceOnUse">
    <stop offset="0.5" stop-color="${p.vignette[0]}" stop-opacity="0"/><stop offset="1" stop-color="${p.vignette[0]}" stop-opacity="${p.vignette[1]}"/>
  </radialGradient>
  <linearGradient id="ribbon" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#e2683a" stop-opacity="0"/><stop offset="0.35" stop-color="#e86d3c" stop-opacity="0.85"/><stop offset="0.7" stop-color="#c9452a" stop-opacity="0.45"/><stop offset="1" stop-color="#c9452a" stop-opacity="0"/>
  </linearGradient>
  <linearGradient id="sheen" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#fff" stop-opacity="0.045"/><stop offset="0.5" stop-color="#fff" stop-opacity="0.012"/><stop offset="1" stop-color="#fff" stop-opacity="0"/>
  </linearGradient>
  <filter id="haze" x="-20%" y="-40%" width="140%" height="180%"><feGaussianBlur stdDeviation="38"/></filter>
  <filter id="soft" x="-20%" y="-40%" width="140%" height="180%"><feGaussianBlur stdDeviation="6"/></filter>
  <filter id="glow" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="2.2"/></filter>
</defs>
<rect width="1920" height="1080" fill="url(#base)"/>
<rect width="1920" height="1080" fill="url(#gold)"/>
<rect width="1920" height="1080" fill="url(#blood)"/>
<rect width="1920" height="1080" fill="url(#ember)"/>
<g fill="none" stroke="url(#ribbon)" stroke-linecap="round" opacity="${p.ribbon}">
  <path filter="url(#haze)" stroke-width="150" opacity="0.5" d="M-120 930C260 760 560 990 940 840S1560 560 2040 660"/>
  <path filter="url(#soft)" stroke-width="26" opacity="0.55" d="M-80 980C300 820 620 1010 980 880S1600 620 2000 700"/>
  <path filter="url(#glow)" stroke-width="3" opacity="0.9" d="M-60 1000C320 850 640 1020 1000 900S1620 650 2000 720"/>
  <path filter="url(#glow)" stroke-width="1.6" opacity="0.6" d="M-60 1040C340 900 680 1060 1040 950S1660 720 2000 790"/>
  <path filter="url(#soft)" stroke-width="14" opacity="0.3" d="M220 1120C520 920 820 1000 1160 930S1700 820 2000 860"/>
</g>
<g>
  <rect x="1240" y="-200" width="760" height="600" rx="48" transform="rotate(-14 1560 150)" fill="url(#sheen)" opacity="0.6" stroke="#ffffff" stroke-opacity="0.04"/>
  <rect x="-220" y="120" width="640" height="520" rx="44" transform="rotate(11 100 380)" fill="url(#sheen)" stroke="#ffffff" stroke-opacity="0.035"/>
</g>
<g filter="url(#glow)" opacity="${p.ribbon}">${sparks(70)}</g>
<g opacity="${p.ribbon}">${sparks(40).replace(/fill="#e8673a"/g, 'fill="#f08a52"')}</g>
<rect width="1920" height="1080" fill="url(#vignette)"/>
</svg>`;
}

const LOGO_WIDTH = 2079;
const LOGO_HEIGHT = 756;

// The top-bar logo: the flame with its glow, then the word mark, on a transparent ground. The
// light theme's has dark letters.
export function logoSvg(theme = 'dark') {
  const capHeight = 192;
  const flameHeight = 560;
  const flameWidth = (flameHeight / 120) * 100;
  const gap = 96;
  const textWidth = (wordWidth() * capHeight) / 100;
  // Room on the left for the halo: the picture is shown against the left edge of the top bar.
  const left = LOGO_WIDTH - 24 - textWidth - gap - flameWidth;
  const flameTop = (LOGO_HEIGHT - flameHeight) / 2;
  // The letters sit on the flame's lower two thirds, where its body is widest.
  const textTop = flameTop + flameHeight * 0.62 - capHeight / 2;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${LOGO_WIDTH}" height="${LOGO_HEIGHT}" viewBox="0 0 ${LOGO_WIDTH} ${LOGO_HEIGHT}">
<defs>
  <linearGradient id="fire" x1="0" y1="1" x2="0.2" y2="0">
    <stop offset="0" stop-color="#b8241a"/><stop offset="0.5" stop-color="#f0642c"/><stop offset="1" stop-color="#ffb357"/>
  </linearGradient>
  <linearGradient id="core" x1="0" y1="1" x2="0" y2="0">
    <stop offset="0" stop-color="#ffd98a"/><stop offset="1" stop-color="#ff9e45"/>
  </linearGradient>
  <linearGradient id="letters" gradientUnits="userSpaceOnUse" x1="0" y1="${round(textTop)}" x2="0" y2="${round(textTop + capHeight)}">
    <stop offset="0" stop-color="#fbe9dc"/><stop offset="1" stop-color="#e6b79a"/>
  </linearGradient>
  <radialGradient id="halo" cx="0.5" cy="0.62" r="0.5">
    <stop offset="0" stop-color="#e85a2a" stop-opacity="0.5"/><stop offset="0.4" stop-color="#e04e26" stop-opacity="0.22"/><stop offset="0.75" stop-color="#d0441f" stop-opacity="0.06"/><stop offset="1" stop-color="#c83e1c" stop-opacity="0"/>
  </radialGradient>
</defs>
<ellipse cx="${round(left + flameWidth / 2)}" cy="${round(flameTop + flameHeight * 0.6)}" rx="${round(flameWidth * 0.64)}" ry="${round(flameHeight * 0.5)}" fill="url(#halo)"/>
<g transform="translate(${round(left)} ${round(flameTop)}) scale(${round(flameHeight / 120)})">
  <path d="${FLAME_OUTER}" fill="url(#fire)"/>
  <path d="${FLAME_INNER}" fill="url(#core)"/>
</g>
${wordMarkup(left + flameWidth + gap, textTop, capHeight, 'url(#letters)').replace(/stroke="url\(#letters\)"/g, `stroke="${theme === 'light' ? '#3a2620' : '#f4e2d5'}"`)}
</svg>`;
}

// The word mark as a small stand-alone SVG (420 x 100): the flame as an outline and the name.
export function wordmarkSvg() {
  const capHeight = 34;
  const textWidth = (wordWidth() * capHeight) / 100;
  const flameScale = 0.62;
  const flameX = 10;
  const textX = 420 - 12 - textWidth;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="420" height="100" viewBox="0 0 420 100"><title>QUENZAR</title><path d="${FLAME_OUTER}" transform="translate(${flameX} 12.8) scale(${flameScale})" fill="none" stroke="#e8663a" stroke-width="6" stroke-linejoin="round"/>${wordMarkup(textX, 33, capHeight, '#f0dccd')}</svg>`;
}

export const LOGO_SIZE = { width: LOGO_WIDTH, height: LOGO_HEIGHT };
