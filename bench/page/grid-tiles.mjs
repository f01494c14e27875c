// The plain tiles the page benchmarks fill a grid with: applications, links and documents in turn.
export function gridTile(n) {
  return {
    id: `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`,
    title: `Accesso ${n + 1}`,
    target: n % 3 === 1 ? 'https://example.org' : '/usr/bin/true',
    kind: ['app', 'url', 'document'][n % 3],
    icon: ['star', 'globe', 'folder', 'terminal'][n % 4],
  };
}
