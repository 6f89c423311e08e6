// The processor time of a page whose program sits in wait(-1) on the web
// driver, which yields to the browser until each 10 ms tick, against a page
// that does nothing but run a 10 ms timer (the least a page can do to keep
// a 10 ms clock), measured in the same run and the same browser; and an
// animated page recording (F12) against the same page not recording, which
// is what a recording costs: tumbler, and the worst case of web_churn.cpp (a
// 640x400 image entirely new each frame, in thousands of colours).
//
// Each page runs for the same stretch of real time once it has settled; its
// time is the main thread's task time that the browser itself reports
// (Performance.getMetrics: TaskDuration), read at the start and at the end.
//
//   node bench/web_idle.mjs BIN_DIR CHROMIUM [SECONDS]
// BIN_DIR holds the web build's pages (ramp.html is the program).
import {copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';

import {launch} from '../tests/web/browser.mjs';
import {serve} from '../tools/webserve.mjs';

const [bin, chromiumPath, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || 5);
const runs = 3;

const work = mkdtempSync(join(tmpdir(), 'vexa-web-bench-'));
const root = join(work, 'www');
mkdirSync(root);
for (const f of readdirSync(bin))
  copyFileSync(join(bin, f), join(root, f));
writeFileSync(join(root, 'timer.html'), `<!DOCTYPE html><meta charset="utf-8"><title>timer</title>
<script>let n = 0; (function tick() { ++n; setTimeout(tick, 10); })();</script>\n`);

const {server, url} = await serve(root);
const context = await launch(chromiumPath, join(work, 'profile'));

// The page's main-thread task time, in seconds.
async function taskTime(cdp) {
  const {metrics} = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value;
}

// One page's share of one core while it runs, in percent; recording, F12
// pressed on its canvas first. A page that says "frame N MS" on its console
// also leaves its frame rate over the stretch in rates.
const rates = {};
async function share(path, recording = false) {
  const page = await context.newPage();
  const frames = [];
  page.on('console', (m) => {
    const f = /^frame (\d+) ([\d.]+)$/.exec(m.text());
    if (f)
      frames.push([Number(f[1]), Number(f[2])]);
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(url + path);
  await page.waitForTimeout(1000); // loaded, painted, waiting
  if (recording) {
    await page.locator('#vexa-screen').focus();
    await page.keyboard.press('F12');
    await page.waitForTimeout(200);
  }
  const t0 = await taskTime(cdp), r0 = performance.now();
  await page.waitForTimeout(seconds * 1000);
  const t1 = await taskTime(cdp), r1 = performance.now();
  await page.close();
  if (frames.length > 2) {
    const [a, b] = [frames[1], frames[frames.length - 1]];
    const key = path + (recording ? ' recording' : '');
    (rates[key] ??= []).push(1000 * (b[0] - a[0]) / (b[1] - a[1]));
  }
  return 100 * (t1 - t0) / ((r1 - r0) / 1000);
}

try {
  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const wait = [], timer = [], plain = [], recorded = [], bigPlain = [], bigRecorded = [];
  for (let i = 0; i < runs; ++i) {
    wait.push(await share('ramp.html'));
    timer.push(await share('timer.html'));
    plain.push(await share('tumbler.html'));
    recorded.push(await share('tumbler.html', true));
    bigPlain.push(await share('web_churn.html'));
    bigRecorded.push(await share('web_churn.html', true));
  }
  const fmt = (xs) => xs.map((x) => x.toFixed(2)).join(' ');
  console.log(`web_idle: page main-thread time over ${seconds} s, in % of one core (${runs} runs each, median first)`);
  console.log(`  wait(-1) on the web driver (ramp)  ${median(wait).toFixed(2)} %   [${fmt(wait)}]`);
  console.log(`  a 10 ms timer doing nothing        ${median(timer).toFixed(2)} %   [${fmt(timer)}]   (baseline)`);
  console.log(`  ratio to the baseline              ${(median(wait) / median(timer)).toFixed(2)}`);
  console.log(`web_record: an animated page (tumbler), the same measure`);
  console.log(`  recording (F12)                    ${median(recorded).toFixed(2)} %   [${fmt(recorded)}]`);
  console.log(`  not recording                      ${median(plain).toFixed(2)} %   [${fmt(plain)}]   (baseline)`);
  console.log(`  ratio to the baseline              ${(median(recorded) / median(plain)).toFixed(2)}`);
  console.log(`web_record: 640x400, every pixel new each frame, thousands of colours (web_churn)`);
  console.log(`  recording (F12)                    ${median(bigRecorded).toFixed(2)} %   [${fmt(bigRecorded)}]`);
  console.log(`  not recording                      ${median(bigPlain).toFixed(2)} %   [${fmt(bigPlain)}]   (baseline)`);
  console.log(`  ratio to the baseline              ${(median(bigRecorded) / median(bigPlain)).toFixed(2)}`);
  const fps = (key) => (rates[key] ? median(rates[key]).toFixed(1) : '?');
  console.log(`  frames a second (50 asked for)     ${fps('web_churn.html recording')} recording, ` +
    `${fps('web_churn.html')} not`);
} finally {
  await context.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
