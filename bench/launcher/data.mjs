// The data of the launcher benchmark: 1,000 tiles and 300 installed applications with names such as
// people give them, and the queries typed one keystroke at a time (with typos and a miss).

const FIRST = [
  'Posta',
  'Terminale',
  'Calcolatrice',
  'Progetti',
  'Fatture',
  'Foto',
  'Musica',
  'Router',
  'Stampante',
  'Backup',
  'Calendario',
  'Note',
  'Ricette',
  'Contabilità',
  'Server',
  'Documenti',
  'Editor',
  'Mappe',
  'Film',
  'Archivio',
  'Nextcloud',
  'Jellyfin',
  'Grafana',
  'Gitea',
  'Portainer',
  'Immich',
  'Vaultwarden',
  'Pi-hole',
  'Syncthing',
  'Paperless',
];
const SECOND = [
  'di lavoro',
  'personale',
  'di casa',
  'ufficio',
  'vecchio',
  'nuovo',
  'condiviso',
  'del NAS',
  'di prova',
  'remoto',
  'della famiglia',
  'principale',
  'scuola',
  'estate',
  '2024',
  'clienti',
  'fornitori',
  'settimanale',
  'mensile',
  'città',
];
const APP_WORDS = [
  'Firefox',
  'Thunderbird',
  'LibreOffice',
  'Writer',
  'Calc',
  'Impress',
  'GIMP',
  'Inkscape',
  'Blender',
  'Krita',
  'Visual',
  'Studio',
  'Code',
  'Terminal',
  'Files',
  'Settings',
  'Software',
  'Disks',
  'Monitor',
  'Viewer',
  'Player',
  'Recorder',
  'Editor',
  'Manager',
  'Browser',
  'Mail',
  'Chat',
  'Maps',
  'Weather',
  'Clock',
];

export function tiles(count = 1000) {
  return Array.from({ length: count }, (_, n) => {
    const kind = ['app', 'url', 'document'][n % 3];
    const title = `${FIRST[n % FIRST.length]} ${SECOND[(n * 7) % SECOND.length]}`;
    const slug = title.toLowerCase().replace(/[^a-z0-9]+/g, '-');
    const target =
      kind === 'url'
        ? `https://${slug}.example.org/${n}`
        : kind === 'document'
          ? `/home/utente/Documenti/${slug}-${n}.odt`
          : `/opt/${slug}/bin/avvia-${n}`;
    return {
      id: `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`,
      title,
      target,
      kind,
      icon: ['star', 'globe', 'folder', 'terminal'][n % 4],
    };
  });
}

export function applications(count = 300) {
  return Array.from({ length: count }, (_, n) => {
    const name = `${APP_WORDS[n % APP_WORDS.length]} ${APP_WORDS[(n * 11 + 3) % APP_WORDS.length]} ${n}`;
    return { id: `org.quenzar.bench.App${String(n).padStart(3, '0')}.desktop`, name, icon: null };
  });
}

// Each query is typed one character at a time and then deleted one at a time.
export const LAUNCHER_QUERIES = ['terminale', 'posta lavoro', 'calcolatrce', 'firefx', 'nextclod casa', 'zzzz'];
export const CATALOGUE_QUERIES = ['nextclod', 'home assistant', 'password', 'jelyfin', 'vaultwrdn', 'zzzz'];

/** Every query each keystroke produces, typing and then deleting. */
export function keystrokes(words) {
  const queries = [];
  for (const word of words) {
    for (let i = 1; i <= word.length; i += 1) queries.push(word.slice(0, i));
    for (let i = word.length - 1; i >= 1; i -= 1) queries.push(word.slice(0, i));
  }
  return queries;
}
