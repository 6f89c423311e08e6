// The web driver's sound in headless Chromium: every buffer the page hands
// to Web Audio is recorded as it is started (an init script wraps
// AudioBufferSourceNode.start), and what was scheduled, put back together
// on the audio clock, is held against the rule of vexa.h computed here.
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

// The rule of vexa.h, from its words.
function tone(f, ms) {
  const n = Math.floor(ms * 44100 / 1000), s = new Array(n).fill(0);
  if (f < 1 || f > 22050)
    return s;
  for (let k = 0; k < n; ++k) {
    const v = Math.trunc(8000 * Math.min(k + 1, n - k, 88) / 88);
    s[k] = Math.floor(2 * f * k / 44100) % 2 === 0 ? v : -v;
  }
  return s;
}
const hz = (semitones) => Math.round(440 * 2 ** ((semitones - 57) / 12));
// What tests/support/soundprobe.cpp plays (as tests/support/soundrule.h has it).
const probe = [[440, 100], [800, 250], [hz(48), 109], [0, 16], [hz(52), 109], [0, 16], [hz(55), 109], [0, 16],
  [0, 62], [hz(60), 218], [0, 32], [0, 100]].flatMap(([f, ms]) => tone(f, ms));

// Records each started buffer: when, and its samples as 16-bit values.
function recorder() {
  globalThis.vexaHeard = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function(when, ...rest) {
    const d = this.buffer.getChannelData(0);
    globalThis.vexaHeard.push({when, rate: this.buffer.sampleRate, s: Array.from(d, (x) => Math.round(x * 32768))});
    return start.call(this, when, ...rest);
  };
}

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

test('the scheduled samples are the rule\'s, back to back', bounded, async () => {
  const {heard, errors} = await run(recorder);
  assert.deepEqual(errors, []);
  assert.ok(heard.length > 0, 'nothing was scheduled');
  heard.sort((a, b) => a.when - b.when);
  for (let i = 1; i < heard.length; ++i) {
    const end = heard[i - 1].when + heard[i - 1].s.length / 44100;
    assert.ok(Math.abs(heard[i].when - end) < 1e-6, `buffer ${i} starts ${heard[i].when}, not at ${end}`);
  }
  assert.ok(heard.every((h) => h.rate === 44100));
  assert.deepEqual(heard.flatMap((h) => h.s), probe);
});

test('a page without audio runs to the end with one message', bounded, async () => {
  const {heard, errors} = await run(() => {
    globalThis.AudioContext = function() {
      throw new Error('no audio here');
    };
  });
  assert.deepEqual(heard, []);
  assert.deepEqual(errors, ['vexa: no sound: this page has no audio (no audio here); the program goes on in silence']);
});
