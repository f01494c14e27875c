// Whether a host is on the user's own networks, as far as its name tells: the rule the native
// checks follow, for the page's own choices (the editor's check switch, the launcher's http or
// https for a bare address).

const OWN_SUFFIXES = ['.local', '.lan', '.home.arpa', '.internal', '.localhost'];
// Names that never resolve, and the names kept for examples.
const PUBLIC_SUFFIXES = ['.invalid', '.example', '.example.com', '.example.net', '.example.org'];

function ownIPv4(parts) {
  const [a, b] = parts;
  return (
    a === 127 ||
    a === 10 ||
    a === 0 ||
    (a === 172 && b >= 16 && b <= 31) ||
    (a === 192 && b === 168) ||
    (a === 169 && b === 254) ||
    (a === 100 && b >= 64 && b <= 127)
  );
}

/**
 * What a host's name says of it: 'own' (loopback, private or link-local address, .local, .lan,
 * .home.arpa, .internal, a single label), 'public', or 'ask' (only a DNS lookup can tell, which
 * the native side makes). The same rule as the native one, for the editor's switch.
 */
export function hostScope(host) {
  let name = String(host).toLowerCase().replace(/\.$/, '');
  if (name.startsWith('[') && name.endsWith(']')) {
    name = name.slice(1, -1);
    const first = parseInt(name.split(':')[0] || '0', 16);
    const own =
      name === '::1' ||
      name === '::' ||
      (first & 0xfe00) === 0xfc00 ||
      (first & 0xffc0) === 0xfe80 ||
      (first & 0xffc0) === 0xfec0;
    return own ? 'own' : 'public';
  }
  if (/^\d+\.\d+\.\d+\.\d+$/.test(name)) return ownIPv4(name.split('.').map(Number)) ? 'own' : 'public';
  if (name === '' || PUBLIC_SUFFIXES.some((suffix) => `.${name}`.endsWith(suffix))) return 'public';
  if (!name.includes('.')) return 'own';
  if (OWN_SUFFIXES.some((suffix) => name.endsWith(suffix))) return 'own';
  return 'ask';
}
