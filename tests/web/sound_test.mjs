// The web driver's sound in headless Chromium where the page has no audio:
// the program runs to its end in silence, saying so once. (What a page with
// audio schedules is a row of the driver contract, in web_test.mjs.)
//
//   node sound_test.mjs CONFIG   (tests/web/CMakeLists.txt writes CONFIG)
import {after, before, test} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {join} from 'node:path';

import {serve} from '../../tools/webserve.mjs';
import {launch} from './browser.mjs';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const bounded = {timeout: 60000};
let context, server, base, work;

before(async () => {
  mkdirSync(config.work, {recursive: true});
  work = mkdtempSync(join(config.work, 'sound-'));
  ({server, url: base} = await serve(config.bin));
  context = await launch(config.chromium, join(work, 'profile'));
}, bounded);

after(async () => {
  await context?.close();
  server?.close();
  if (work)
    rmSync(work, {recursive: true, force: true});
});

async function run(init) {
  const page = await context.newPage();
  const errors = [];
  // The program's own lines on standard error (the browser adds warnings of its own).
  page.on('console', (m) => m.text().startsWith('vexa:') && errors.push(m.text()));
  await page.addInitScript(init);
  await page.goto(base + 'soundprobe.html');
  // Where the browser holds audio back, the page asks for a touch: give it.
  const ask = page.locator('#vexa-sound');
  if (await ask.waitFor({timeout: 3000}).then(() => true, () => false))
    await ask.click();
  await page.waitForFunction(() => document.getElementById('vexa-status').textContent === 'program has ended',
    null, {timeout: 30000});
  const heard = await page.evaluate(() => globalThis.vexaHeard || []);
  await page.close();
  return {heard, errors};
}

test('a page without audio runs to the end with one message', bounded, async () => {
  const {heard, errors} = await run(() => {
    globalThis.AudioContext = function() {
      throw new Error('no audio here');
    };
  });
  assert.deepEqual(heard, []);
  assert.deepEqual(errors, ['vexa: no sound: this page has no audio (no audio here); the program goes on in silence']);
});
