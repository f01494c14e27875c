import { afterEach, describe, expect, test } from 'vitest';
import { t, th, tn, tp, useLanguage } from './i18n.js';

const TABLE = {
  Annulla: 'Cancel',
  'undo|Annulla': 'Undo',
  'Spostato in «{section}»': 'Moved to “{section}”',
  '{n} pulsante': '{n} tile',
  '{n} pulsanti': '{n} tiles',
  'Altri {n} risultati': { one: '{n} more result', other: '{n} more results' },
  'Apri <{name}>': 'Open <{name}>',
};

afterEach(() => useLanguage('it'));

describe('texts in the chosen language', () => {
  test.each([
    ['it', () => t('Annulla'), 'Annulla'],
    ['en', () => t('Annulla'), 'Cancel'],
    ['en', () => tp('undo', 'Annulla'), 'Undo'],
    ['it', () => tp('undo', 'Annulla'), 'Annulla'],
    // A context the table does not know falls back to the text's own translation.
    ['en', () => tp('other', 'Annulla'), 'Cancel'],
    ['en', () => t('Testo senza traduzione'), 'Testo senza traduzione'],
    ['en', () => t('Spostato in «{section}»', { section: 'Media' }), 'Moved to “Media”'],
    // A place without a value stays as written.
    ['en', () => t('Spostato in «{section}»'), 'Moved to “{section}”'],
    ['en', () => tn('{n} pulsante', '{n} pulsanti', 1), '1 tile'],
    ['en', () => tn('{n} pulsante', '{n} pulsanti', 3), '3 tiles'],
    ['it', () => tn('{n} pulsante', '{n} pulsanti', 1), '1 pulsante'],
    ['en', () => tn('Altri {n} risultati', 'Altri {n} risultati', 1), '1 more result'],
    ['en', () => tn('Altri {n} risultati', 'Altri {n} risultati', 4), '4 more results'],
    ['en', () => th('Apri <{name}>', { name: 'A&B' }), 'Open &lt;A&amp;B&gt;'],
  ])('%s, case %#: %s', (language, text, expected) => {
    useLanguage(language, language === 'en' ? TABLE : {});
    expect(text()).toBe(expected);
  });
});
