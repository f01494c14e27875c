// The panels' frosted glass: a small blurred copy of the page's background picture, made once
// each time the picture changes and laid under the panels at the same place as the picture
// itself. A live backdrop filter would blur the whole area behind each panel again on every
// frame in which anything inside the panel changes.
export const DEFAULT_PICTURE = '/assets/branding/brasca-background-1920x1080.png';
const COPY_WIDTH = 320;
const COPY_BLUR = 2.5;

let wanted = null;

async function blurredCopy(source) {
  const image = new Image();
  image.src = source;
  await image.decode();
  const width = COPY_WIDTH;
  const height = Math.max(1, Math.round((image.naturalHeight / image.naturalWidth) * width));
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) return null;
  // Drawn a little larger than the copy so that the blur does not fade its edges.
  const margin = COPY_BLUR * 3;
  context.filter = `blur(${COPY_BLUR}px)`;
  context.drawImage(image, -margin, -margin, width + 2 * margin, height + 2 * margin);
  return canvas.toDataURL('image/jpeg', 0.85);
}

export async function updatePanelBackdrop(picture) {
  const source = typeof picture === 'string' && picture !== '' ? picture : DEFAULT_PICTURE;
  if (source === wanted) return;
  wanted = source;
  const { style } = document.body;
  style.removeProperty('--backdrop-picture');
  let copy = null;
  try {
    copy = await blurredCopy(source);
  } catch {
    // Without a copy the panels keep their plain tint.
  }
  if (wanted !== source || copy === null) return;
  style.setProperty('--backdrop-picture', `url("${copy}")`);
}
