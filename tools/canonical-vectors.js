#!/usr/bin/env node
// Writes tests/data/canonical_vectors.json: JSON texts and their canonical form
// (OLPC rules, as TUF signs them) as an independent encoder gives it.
//
//   npm install --prefix /tmp/canonical @tufjs/canonical-json
//   NODE_PATH=/tmp/canonical/node_modules node tools/canonical-vectors.js > tests/data/canonical_vectors.json
//
// The encoder sorts keys by UTF-16 code units, TUF by UTF-8 bytes; the two
// agree below U+D800 only, so every vector is checked to stay there.
'use strict';
const { canonicalize } = require('@tufjs/canonical-json');

const inputs = [
  ['empty object', '{}'],
  ['empty array', '[]'],
  ['empty containers nested', '{"b": [], "a": {}, "c": [{}, []]}'],
  ['literals', '[true, false, null]'],
  ['integers', '[0, 1, -1, 42, -9007199254740991, 9007199254740991, 123456789012]'],
  ['array order is kept', '[3, 1, 2, "b", "a"]'],
  ['empty string', '""'],
  ['plain string', '"Мир танков"'],
  ['quote and backslash escaped', '"a\\"b\\\\c"'],
  ['escaped slash is a slash', '"a\\/b"'],
  ['control characters stay raw', '"\\n\\t\\r\\b\\f\\u0000\\u001f\\u007f"'],
  ['unicode escapes become UTF-8', '"\\u00e9\\u041c\\u20ac\\ud83d\\ude00\\u2028\\ufeff"'],
  ['keys sorted by bytes', '{"b": 1, "a": 2, "B": 3, "A": 4, "_": 5, "aa": 6, "a ": 7, "1": 8, "10": 9, "9": 10}'],
  ['a key before its extensions', '{"abc": 1, "ab": 2, "a": 3, "": 4}'],
  ['non-ASCII keys', '{"я": 1, "z": 2, "é": 3, "Я": 4, "а": 5, "~": 6, "\\u007f": 7}'],
  ['escaped keys', '{"\\\\": 1, "\\"": 2, "\\n": 3, "\\u00e9": 4}'],
  ['white space dropped', ' {\n  "b" : [ 1 , 2 ] ,\t"a" : { "y" : null , "x" : true }\r\n} '],
  ['deep nesting', '{"a": {"b": {"c": {"d": [[["x", {"z": 1, "y": 2}]]]}}}}'],
  ['root metadata', JSON.stringify({
    signed: {
      _type: 'root', spec_version: '1.0.31', version: 1, expires: '2030-01-01T00:00:00Z',
      consistent_snapshot: true,
      keys: {
        'f2a1': { keytype: 'ed25519', scheme: 'ed25519', keyval: { public: 'ab'.repeat(32) } },
        '0b7e': { keytype: 'rsa', scheme: 'rsassa-pss-sha256',
                  keyval: { public: '-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----\n' } },
      },
      roles: { timestamp: { keyids: ['f2a1'], threshold: 1 }, root: { keyids: ['f2a1', '0b7e'], threshold: 2 } },
    },
    signatures: [],
  }, null, 1)],
];

function checkKeyOrder(value) {
  if (Array.isArray(value)) return value.forEach(checkKeyOrder);
  if (value === null || typeof value !== 'object') return;
  const keys = Object.keys(value);
  const byUnits = [...keys].sort();
  const byBytes = [...keys].sort((a, b) => Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8')));
  if (byUnits.join('\u0001') !== byBytes.join('\u0001')) throw new Error('key orders differ: ' + keys.join(' '));
  keys.forEach((k) => checkKeyOrder(value[k]));
}

const vectors = inputs.map(([name, input]) => {
  const value = JSON.parse(input);
  checkKeyOrder(value);
  return { name, input, canonical: canonicalize(value) };
});
process.stdout.write(JSON.stringify(vectors, null, 2) + '\n');
