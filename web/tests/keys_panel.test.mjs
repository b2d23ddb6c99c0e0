// The keys panel (web/page/keys.js) against the front-end layer's key listing: every key the
// converter acts on is shown, with the characters the converter writes for it, and nothing else
// but the dollar signs.
//
//   POLYREF_KEY_LISTING=build/default/web/key_listing node --test web/tests/keys_panel.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { keyGroups } from '../page/keys.js';

const listing = JSON.parse(execFileSync(process.env.POLYREF_KEY_LISTING, { encoding: 'utf8' }));
const shown = new Map(keyGroups.flatMap((group) => group.keys.map((row) => [row[0], row])));

test('every key of the listing is shown with the characters the converter writes', () => {
  for (const key of listing) {
    // The panel lists the small letters; a capital key writes its small letter's capital.
    const small = /^[A-Z]$/.test(key.key) && !shown.has(key.key) ? shown.get(key.key.toLowerCase()) : null;
    if (small) {
      assert.equal(key.shows, small[1].toUpperCase(), `key ${key.key}`);
      continue;
    }
    const row = shown.get(key.key);
    assert.ok(row, `key ${key.key} is missing from the panel`);
    if (key.mark) {
      // A mark is shown on a dotted circle and named: the name starts with the mark's own.
      assert.ok(row[2].startsWith(key.shows.replace('_', ' ')), `${key.key}: ${row[2]}`);
    } else {
      assert.equal(row[1], key.shows, `key ${key.key}`);
    }
  }
});

test('the panel shows no key the converter does not act on, but the dollar signs', () => {
  const listed = new Set(listing.map((key) => key.key));
  for (const key of shown.keys()) {
    if (!listed.has(key)) {
      assert.match(key, /^\$\$?$/, `key ${key} is shown but does nothing in a passage`);
    }
  }
});
