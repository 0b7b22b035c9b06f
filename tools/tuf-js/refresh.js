#!/usr/bin/env node
// Refreshes a TUF repository with the tuf-js client, as an independent check of
// our repository builder and a reference for our own client's speed.
//
//   node refresh.js METADATA_URL TARGETS_URL TRUSTED_ROOT STATE_DIR [TARGET...]
//
// METADATA_URL and TARGETS_URL end in "/" and are https: or file: URLs. The
// trusted root is copied into STATE_DIR/root.json when that is missing. Each
// named top-level target is downloaded and checked. Prints one JSON line:
// {"versions": {...}, "targets": {name: {"length", "sha256"}}, "downloaded": {name: bytes},
//  "seconds": refresh time, "rss": peak resident bytes} or {"error": text} (exit 1).
'use strict';

const fs = require('fs');
const path = require('path');
const { Readable } = require('stream');
const { fileURLToPath } = require('url');
const { Updater, BaseFetcher } = require('tuf-js');
// Not exported by the package's index; the root walk ends only on this error with 404.
const { DownloadHTTPError } = require('tuf-js/dist/error');

// Reads file: URLs from disk; a missing file answers like HTTP 404.
class FileFetcher extends BaseFetcher {
  async fetch(url) {
    const file = fileURLToPath(url);
    try {
      fs.accessSync(file, fs.constants.R_OK);
    } catch (e) {
      throw new DownloadHTTPError('Failed to download', 404);
    }
    return Readable.toWeb(fs.createReadStream(file));
  }
}

async function main() {
  const [metadataUrl, targetsUrl, trustedRoot, stateDir, ...wanted] = process.argv.slice(2);
  if (!stateDir) throw new Error('usage: refresh.js METADATA_URL TARGETS_URL TRUSTED_ROOT STATE_DIR [TARGET...]');
  const metadataDir = path.join(stateDir, 'metadata');
  const targetDir = path.join(stateDir, 'targets');
  fs.mkdirSync(metadataDir, { recursive: true });
  fs.mkdirSync(targetDir, { recursive: true });
  const rootFile = path.join(metadataDir, 'root.json');
  if (!fs.existsSync(rootFile)) fs.copyFileSync(trustedRoot, rootFile);

  const started = process.hrtime.bigint();
  const updater = new Updater({
    metadataBaseUrl: metadataUrl,
    targetBaseUrl: targetsUrl,
    metadataDir,
    targetDir,
    fetcher: metadataUrl.startsWith('file:') ? new FileFetcher() : undefined,
    config: { fetchRetry: 0, snapshotMaxLength: 524288, timestampMaxLength: 131072, targetsMaxLength: 4194304 },
  });
  await updater.refresh();
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;

  const trusted = updater.trustedSet;
  const targets = {};
  for (const [name, info] of Object.entries(trusted.targets.signed.targets)) {
    targets[name] = { length: info.length, sha256: info.hashes.sha256 };
  }
  const downloaded = {};
  for (const name of wanted) {
    const info = await updater.getTargetInfo(name);
    if (!info) throw new Error(`target not listed: ${name}`);
    const file = await updater.downloadTarget(info, path.join(targetDir, name.replace(/\//g, '_')));
    downloaded[name] = fs.statSync(file).size;
  }
  const versions = {
    root: trusted.root.signed.version,
    timestamp: trusted.timestamp.signed.version,
    snapshot: trusted.snapshot.signed.version,
    targets: trusted.targets.signed.version,
  };
  const rss = process.resourceUsage().maxRSS * 1024;
  process.stdout.write(JSON.stringify({ versions, targets, downloaded, seconds, rss }) + '\n');
}

main().catch((e) => {
  process.stdout.write(JSON.stringify({ error: String(e && e.message ? `${e.constructor.name}: ${e.message}` : e) }) + '\n');
  process.exit(1);
});
