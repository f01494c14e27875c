// Checks the committed service catalogue and that the generator reproduces it exactly.
import { describe, expect, it } from 'vitest';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { BACKDROP, contrastRatio } from './lib/colour.mjs';
import { paintedColours } from './lib/icons.mjs';
import { searchServices } from '../ui/src/picker.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const DIR = path.join(ROOT, 'ui', 'public', 'service-icons');
const catalogue = JSON.parse(fs.readFileSync(path.join(DIR, 'services.json'), 'utf8'));
const services = catalogue.services;
const iconFiles = fs.readdirSync(DIR).filter((f) => /\.(svg|png)$/.test(f));
const credits = fs.readFileSync(path.join(DIR, 'ICON-CREDITS.txt'), 'utf8');
const creditRows = credits
  .split('\n')
  .filter((l) => /^\S+\.(svg|png) \| /.test(l))
  .map((l) => l.split(' | '));

const ENTRY_KEYS = ['id', 'slug', 'name', 'icon', 'website', 'enhanced', 'tileBackground'];
const PLATE_RE = /^<svg [^>]*><rect [^>]*fill="#F1F3F5"\/>/;

// The picker's search rule: name, one space and slug, lower-cased, hold the trimmed query.
function search(query) {
  const q = query.trim().toLowerCase();
  return services.filter((s) => `${s.name} ${s.slug}`.toLowerCase().includes(q)).map((s) => s.name);
}

describe('the committed service catalogue', () => {
  it('holds 692 entries, counted in count, under the top-level keys in order', () => {
    expect(Object.keys(catalogue)).toEqual(['source', 'importedAt', 'count', 'services']);
    expect(services).toHaveLength(692);
    expect(catalogue.count).toBe(services.length);
    expect(catalogue.source).toMatch(/\S/);
    expect(catalogue.importedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(new Date(catalogue.importedAt).toISOString()).toBe(catalogue.importedAt);
  });

  it('gives every entry its keys in order, with the right types', () => {
    for (const s of services) {
      // The category words are an optional last key.
      expect(Object.keys(s), s.name).toEqual('tags' in s ? [...ENTRY_KEYS, 'tags'] : ENTRY_KEYS);
      if ('tags' in s) {
        expect(s.tags.length, s.name).toBeGreaterThan(0);
        expect(new Set(s.tags).size, s.name).toBe(s.tags.length);
        for (const tag of s.tags) expect(tag, s.name).toMatch(/^[\p{Ll}\p{Lo}\p{Nd}]+(?:[ -][\p{Ll}\p{Lo}\p{Nd}]+)*$/u);
      }
      expect(typeof s.enhanced, s.name).toBe('boolean');
      expect(['dark', 'light'], s.name).toContain(s.tileBackground);
      expect(s.website, s.name).toMatch(/^https?:\/\/[^\s/]+\.[^\s]+$/);
    }
  });

  it('gives every entry a unique id: the SHA-1 digest of its slug', () => {
    for (const s of services) expect(s.id, s.name).toBe(createHash('sha1').update(s.slug, 'utf8').digest('hex'));
    expect(services.every((s) => /^[0-9a-f]{40}$/.test(s.id))).toBe(true);
    expect(new Set(services.map((s) => s.id)).size).toBe(services.length);
  });

  it('derives each slug from its name and keeps slugs unique without regard to case', () => {
    for (const s of services) {
      expect(s.slug, s.name).toBe(s.name.replace(/[^\p{L}\p{Nd}]/gu, ''));
      expect([...s.slug].length, s.name).toBeGreaterThan(0);
      expect([...s.slug].length, s.name).toBeLessThanOrEqual(27);
    }
    expect(new Set(services.map((s) => s.slug.toLowerCase())).size).toBe(services.length);
  });

  it('keeps names unique, at most 32 characters, in the characters the picker allows', () => {
    for (const s of services) {
      expect([...s.name].length, s.name).toBeLessThanOrEqual(32);
      expect(s.name, s.name).toMatch(/^[\p{L}\p{Nd}\-.:+()&@']+(?: [\p{L}\p{Nd}\-.:+()&@']+)*$/u);
    }
    expect(new Set(services.map((s) => s.name.toLowerCase())).size).toBe(services.length);
  });

  it('is sorted by name without regard to case', () => {
    const out = [];
    for (let i = 1; i < services.length; i++) {
      if (!(services[i - 1].name.toLowerCase() < services[i].name.toLowerCase()))
        out.push(`${services[i - 1].name} / ${services[i].name}`);
    }
    expect(out).toEqual([]);
  });

  it('names an existing icon file for every entry and every icon file exactly once', () => {
    for (const s of services) {
      expect(s.icon, s.name).toMatch(new RegExp(`^/service-icons/${s.slug}\\.(svg|png)$`, 'u'));
      expect(fs.existsSync(path.join(DIR, s.icon.slice('/service-icons/'.length))), s.icon).toBe(true);
    }
    const named = services.map((s) => s.icon.slice('/service-icons/'.length));
    expect(new Set(named).size).toBe(named.length);
    expect([...named].sort()).toEqual([...iconFiles].sort());
  });

  it('keeps icon file names to ASCII letters, digits, ".", "-" and "_", RompЯ aside', () => {
    expect(iconFiles.filter((f) => !/^[A-Za-z0-9._-]+$/.test(f))).toEqual(['RompЯ.svg']);
  });

  it('keeps every icon legible on the picker background, dark artwork on a light plate', () => {
    const unreadable = [];
    for (const s of services) {
      const svg = fs.readFileSync(path.join(DIR, `${s.slug}.svg`), 'utf8');
      expect(svg, s.slug).toMatch(
        /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" width="64" height="64" viewBox="[-\d. ]+">[\s\S]*<\/svg>\n$/,
      );
      const plated = PLATE_RE.test(svg);
      expect(s.tileBackground, s.slug).toBe(plated ? 'light' : 'dark');
      if (plated) continue;
      const low = paintedColours(svg).filter((c) => contrastRatio(c, BACKDROP) < 3);
      if (low.length) unreadable.push(`${s.slug}: ${low.join(' ')}`);
    }
    expect(unreadable).toEqual([]);
  });

  it('credits every icon once and ships the licence texts of the sets it uses', () => {
    expect(creditRows.map((r) => r[0]).sort()).toEqual([...iconFiles].sort());
    const sets = new Set(creditRows.map((r) => r[1]));
    expect([...sets].sort()).toEqual(['logos', 'monogram', 'simple-icons']);
    const text = (f) => fs.readFileSync(path.join(DIR, f), 'utf8');
    expect(text('SIMPLE-ICONS-LICENSE.txt')).toMatch(/CC0 1\.0 Universal/);
    expect(text('SIMPLE-ICONS-DISCLAIMER.txt')).toMatch(/trademark/i);
    expect(text('SVG-LOGOS-LICENSE.txt')).toMatch(/Gil Barbara[\s\S]*CC0 1\.0 Universal/);
    expect(credits).toMatch(/trademarks of their owners/);
    const apache = creditRows.some((r) => r[3].startsWith('Apache-2.0'));
    expect(fs.existsSync(path.join(DIR, 'APACHE-2.0-LICENSE.txt'))).toBe(apache);
    if (apache) expect(text('APACHE-2.0-LICENSE.txt')).toMatch(/Apache License\s+Version 2\.0/);
  });

  it('draws at least 60 % of the icons from real logos', () => {
    const logos = creditRows.filter((r) => r[1] !== 'monogram').length;
    expect(logos / services.length).toBeGreaterThanOrEqual(0.6);
  });

  // The picker's documented examples assume these entries; keeping them lets the page's and the
  // end-to-end tests use the shipped catalogue.
  it('keeps the entries the picker examples rely on', () => {
    expect(services[0].name).toBe('Ackee');
    expect(services[59].name).toBe('Blinko');
    expect(services[60].name).toBe('Bludit');
    expect(search(' PLEX ')).toEqual(['Plex', 'Plex Requests']);
    expect(search('assistant home')).toEqual(['Home Assistant']);
    expect(search('airdcwebclient')).toEqual(['AirDC++ Web Client']);
    expect(search('e')).toHaveLength(405);
    expect(services.filter((s) => /[^\x20-\x7e]/.test(s.name)).map((s) => s.name)).toEqual(['RompЯ']);
    expect(services.some((s) => s.name.includes('&'))).toBe(true);
    expect(services.some((s) => s.name.includes("'"))).toBe(true);
    const nexus = services.find((s) => s.slug === 'NexusRepositoryManagerOSS3x');
    expect(nexus?.name).toBe('Nexus Repository Manager OSS 3.x');
  });
});

// What the picker finds in the shipped catalogue for what people type.
describe('the picker over the committed catalogue', () => {
  const found = (query) => searchServices(query, services);
  const names = (query) => found(query).shown.map((s) => s.name);

  it.each([
    ['home assistant', ['Home Assistant']],
    ['nextclod', ['Nextcloud']],
    ['jelyfin', ['Jellyfin']],
  ])('%j finds %j', (query, expected) => {
    expect(names(query)).toEqual(expected);
  });

  it.each([
    ['password', ['Bitwarden', 'Vaultwarden']],
    ['foto', ['Immich', 'PhotoPrism']],
    ['photos', ['Immich', 'PhotoPrism']],
    ['media', ['Jellyfin', 'Plex']],
    ['domotica', ['Home Assistant', 'openHAB']],
    ['posta', ['Roundcube', 'mailcow']],
  ])('the category word %j finds %j among its entries', (query, expected) => {
    expect(names(query)).toEqual(expect.arrayContaining(expected));
  });

  it('gives every entry a few category words in Italian and English', () => {
    const without = services.filter((s) => !Array.isArray(s.tags) || s.tags.length < 3).map((s) => s.name);
    expect(without).toEqual([]);
  });

  it('shows names first and counts the matches beyond the sixty shown', () => {
    // Every name holding "e", then the entries with a category word that begins with it.
    expect(found('e').total).toBeGreaterThan(405);
    expect(names('e')).toEqual(search('e').slice(0, 60));
  });

  it('matches category words from their start only', () => {
    expect(names('ai')).not.toContain('Roundcube');
    expect(names('manager')).toEqual(expect.arrayContaining(['Bitwarden', 'KeeWeb']));
  });
});

describe('the catalogue generator', () => {
  it('reproduces the committed files byte for byte', () => {
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'catalogue-'));
    try {
      execFileSync(process.execPath, [path.join(ROOT, 'catalogue', 'generate.mjs'), out], { stdio: 'pipe' });
      const written = fs.readdirSync(out).sort();
      expect(written).toEqual(fs.readdirSync(DIR).sort());
      const differing = written.filter(
        (f) => !fs.readFileSync(path.join(out, f)).equals(fs.readFileSync(path.join(DIR, f))),
      );
      expect(differing).toEqual([]);
    } finally {
      fs.rmSync(out, { recursive: true, force: true });
    }
  }, 60_000);
});
