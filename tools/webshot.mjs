#!/usr/bin/env node
// A screenshot of a program's page in headless Chromium, for the README:
//   tools/webshot.mjs BIN_DIR NAME OUT.png WIDTH HEIGHT
// serves BIN_DIR on 127.0.0.1, loads NAME.html in a window of WIDTH x HEIGHT
// and saves the page once the program has shown its picture and waits.
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {execFileSync} from 'node:child_process';

import {launch} from '../tests/web/browser.mjs';
import {serve} from './webserve.mjs';

const [bin, name, out, width, height] = process.argv.slice(2);
if (!height) {
  console.error('usage: tools/webshot.mjs BIN_DIR NAME OUT.png WIDTH HEIGHT');
  process.exit(2);
}
const chromium = execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
const profile = mkdtempSync(join(tmpdir(), 'vexa-webshot-'));
const {server, url} = await serve(bin);
const context = await launch(chromium, profile);
try {
  const page = await context.newPage();
  await page.setViewportSize({width: Number(width), height: Number(height)});
  await page.goto(`${url}${name}.html`);
  await page.waitForFunction(() => document.getElementById('vexa-status').textContent === 'running');
  await page.waitForTimeout(1000);
  await page.screenshot({path: out});
} finally {
  await context.close();
  server.close();
  rmSync(profile, {recursive: true, force: true});
}
