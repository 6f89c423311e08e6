// The web driver in a real browser: the pages of the web build, served from
// 127.0.0.1 and loaded in the system's headless Chromium through
// playwright-core. What a page shows is read back from its canvas and
// compared, pixel for pixel, with the headless driver's raw record of the
// same program.
//
//   node web_test.mjs CONFIG   (tests/web/CMakeLists.txt writes CONFIG)
import {after, before, describe, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import http from 'node:http';
import {copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {join} from 'node:path';
import {inflateSync} from 'node:zlib';

import {serve} from '../../tools/webserve.mjs';
import {launch} from './browser.mjs';

const config = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const programs = config.programs.filter(Boolean);

let context, server, base, work;

// No test may hang the suite: each has a minute at most.
const bounded = {timeout: 60000};

before(async () => {
  mkdirSync(config.work, {recursive: true});
  work = mkdtempSync(join(config.work, 'run-'));
  // The pages of the build, and variants of them that the tests write.
  const root = join(work, 'www');
  mkdirSync(root);
  for (const f of readdirSync(config.bin))
    copyFileSync(join(config.bin, f), join(root, f));
  ({server, url: base} = await serve(root));
  context = await launch(config.chromium, join(work, 'profile'));
}, bounded);

after(async () => {
  await context?.close();
  server?.close();
  if (work)
    rmSync(work, {recursive: true, force: true});
});

// ---------------------------------------------------------------------------
// Helpers.

// Opens a page of the build; logs collects its console lines (the
// program's standard output), errors its uncaught errors.
async function open(path) {
  const page = await context.newPage();
  const logs = [], errors = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(base + path);
  return {page, logs, errors};
}

async function until(what, fn, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v)
      return v;
    if (Date.now() > end)
      assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

const status = (page) => page.locator('#vexa-status').textContent();

async function untilStatus(page, text) {
  await until(`status "${text}"`, async () => (await status(page)) === text);
}

// Types a line into the page's standard input.
async function enter(page, line) {
  await page.fill('#vexa-line', line);
  await page.press('#vexa-line', 'Enter');
}

function untilLog(logs, line) {
  return until(`console line "${line}"`, () => logs.includes(line));
}

// The canvas's pixels as 0x00RRGGBB words, with its size and whether every
// pixel is opaque.
async function canvas(page) {
  const c = await page.evaluate(() => {
    const cv = document.getElementById('vexa-screen');
    if (!cv.width || !cv.height)
      return {width: cv.width, height: cv.height, data: ''};
    const d = cv.getContext('2d').getImageData(0, 0, cv.width, cv.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000)
      s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return {width: cv.width, height: cv.height, data: btoa(s)};
  });
  const rgba = Buffer.from(c.data, 'base64');
  const pixels = new Uint32Array(c.width * c.height);
  let opaque = true;
  for (let i = 0; i < pixels.length; ++i) {
    pixels[i] = (rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2]) >>> 0;
    opaque &&= rgba[4 * i + 3] === 255;
  }
  return {width: c.width, height: c.height, pixels, opaque};
}

// Runs a program on the headless driver; its raw record: size and frames.
function record(shot, args, {input = '', env = {}, cwd} = {}) {
  const file = join(work, `rec-${process.hrtime.bigint()}.raw`);
  const r = spawnSync(shot, ['--raw', file, '--seed', '1', ...args],
    {input, env: {...process.env, ...env}, cwd, encoding: 'utf8', timeout: 60000});
  assert.equal(r.status, 0, `${shot} failed: ${r.stderr}`);
  return {...readRaw(file), stdout: r.stdout};
}

// A raw record, read and removed: size and frames.
function readRaw(file) {
  const b = readFileSync(file);
  rmSync(file);
  assert.equal(b.toString('latin1', 0, 4), 'VXR1');
  const width = b.readUInt32LE(4), height = b.readUInt32LE(8), count = b.readUInt32LE(12);
  const frames = [];
  let at = 20;
  for (let k = 0; k < count; ++k) {
    const time = b.readUInt32LE(at);
    const pixels = new Uint32Array(width * height);
    for (let i = 0; i < pixels.length; ++i)
      pixels[i] = b.readUInt32LE(at + 4 + 4 * i) & 0xFFFFFF;
    frames.push({time, pixels});
    at += 4 + 4 * width * height;
  }
  return {width, height, frames};
}

function differences(a, b) {
  let n = 0, first = -1;
  for (let i = 0; i < a.length; ++i)
    if (a[i] !== b[i]) {
      if (first < 0)
        first = i;
      ++n;
    }
  return {n, first};
}

function sameFrame(got, frame, width) {
  const d = differences(got.pixels, frame.pixels);
  const hex = (v) => '0x' + v.toString(16).padStart(6, '0');
  assert.equal(d.n, 0, d.n && `${d.n} pixels differ, the first at (${d.first % width}, ${Math.floor(d.first / width)}): ` +
    `${hex(got.pixels[d.first])} in the page, ${hex(frame.pixels[d.first])} headless`);
}

// The index of the recorded frame the canvas shows, or -1.
function frameShown(got, rec) {
  return rec.frames.findIndex((f) => differences(got.pixels, f.pixels).n === 0);
}

// ---------------------------------------------------------------------------
// Every program of the tree: the page against the headless record.

// How a program is run, when not for 2 s with no input: the headless run's
// options, and the lines typed into the page for one that reads. Animated
// programs never stop changing: the page must show one of their recorded
// frames, and a later one a moment after. The rest are compared once they
// have finished drawing.
const runs = {
  tumbler: {animated: true, args: ['--frames', '200']},
  trifade: {animated: true, args: ['--frames', '40']},
  bounce: {animated: true, args: ['--frames', '200']},
  catch: {animated: true, args: ['--frames', '200']},
  sprite: {animated: true, args: ['--frames', '400']}, // its ship.png from the page's bundle
  harbour: {animated: true, args: ['--frames', '400']}, // its gull.png from the page's bundle
  rubber: {args: ['--ms', '4000']}, // 3 s of its band, then the last rectangle stays
  bars: {lines: ['3', '7', '5', '9', '4']},
};

describe('programs', () => {
  for (const {name, shot} of programs) {
    test(name, bounded, async () => {
      const run = {args: ['--ms', '2000'], lines: [], ...runs[name]};
      const rec = record(shot, run.args, {input: run.lines.map((l) => l + '\n').join('')});
      const {page, errors} = await open(`${name}.html`);
      for (const line of run.lines) {
        await untilStatus(page, 'waiting for a line');
        await enter(page, line);
      }
      await until('the canvas', async () => (await canvas(page)).width > 0);
      assert.equal(await page.title(), name);
      let got = await canvas(page);
      assert.deepEqual([got.width, got.height], [rec.width, rec.height]);
      assert.ok(got.opaque, 'every pixel opaque');

      if (run.animated) {
        // Past the first paint, so that the program is under way.
        const first = await until('an animation frame', async () => {
          got = await canvas(page);
          const k = frameShown(got, rec);
          return k >= 1 ? k + 1 : 0;
        }) - 1;
        const later = await until('a later frame', async () => {
          got = await canvas(page);
          const k = frameShown(got, rec);
          assert.ok(k >= 0, `the page shows no frame of the headless record (frame ${first} before)`);
          return k > first ? k : 0;
        });
        assert.ok(later > first);
      } else {
        const last = rec.frames[rec.frames.length - 1];
        await until('the finished picture', async () => {
          got = await canvas(page);
          return differences(got.pixels, last.pixels).n === 0;
        }).catch(() => sameFrame(got, last, rec.width));
      }

      // Shown at a whole number of device pixels per image pixel, never
      // smoothed, on the light grey page.
      const look = await page.evaluate(() => {
        const cv = document.getElementById('vexa-screen');
        return {w: cv.getBoundingClientRect().width * devicePixelRatio, rendering: cv.style.imageRendering,
          grey: getComputedStyle(document.documentElement).backgroundColor};
      });
      const k = look.w / rec.width;
      assert.ok(Number.isInteger(k) && k >= 1, `scale ${k}`);
      assert.equal(look.rendering, k > 1 ? 'pixelated' : 'auto');
      assert.equal(look.grey, 'rgb(192, 192, 192)');
      assert.equal(await status(page), 'running');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

// Only what was flushed is painted: the probe draws the whole image but
// flushes two rectangles. The picture is the headless driver's, and also
// worked out here.
test('a flush paints its rectangle and nothing else', bounded, async () => {
  const {page, logs, errors} = await open('webprobe.html?flush');
  await untilLog(logs, 'flushed');
  const got = await canvas(page);
  const rec = record(config.probeShot, ['--ms', '100'], {env: {VEXA_PROBE: 'flush'}});
  const last = rec.frames[rec.frames.length - 1];
  sameFrame(got, last, rec.width);
  const inside = (x, y) => (x < 10 && y < 10) || (x >= 150 && y >= 8);
  sameFrame(got, {pixels: got.pixels.map((_, i) => (inside(i % 160, Math.floor(i / 160)) ? 0xFFFFFF : 0))}, 160);
  assert.deepEqual(errors, []);
  await page.close();
});

// ---------------------------------------------------------------------------
// The canvas on the page: each image pixel a square of whole device pixels,
// as many as let the page fit the window, at least one.

test('scaling to fit the window', bounded, async () => {
  const cases = [ // device pixel ratio, window, program
    [1, 800, 600, 'frames'], [2, 800, 600, 'frames'], [1.25, 800, 600, 'frames'],
    [1.5, 1000, 700, 'hello'], [1, 800, 600, 'hello'], [1, 300, 200, 'frames'],
  ];
  for (const [dpr, width, height, name] of cases) {
    const what = `${name} at ${width}x${height}, ${dpr} device pixels a pixel`;
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: dpr, mobile: false});
    await page.goto(`${base}${name}.html`);
    await untilStatus(page, 'running');
    const g = await page.evaluate(() => {
      const cv = document.getElementById('vexa-screen'), r = cv.getBoundingClientRect();
      return {w: r.width, h: r.height, image: [cv.width, cv.height], rendering: cv.style.imageRendering,
        other: document.body.getBoundingClientRect().height - r.height, room: innerWidth - 16, roomH: innerHeight};
    });
    // Layout rounds sizes to 1/64 px: within half a device pixel overall.
    const k = Math.round(g.w * dpr / g.image[0]);
    assert.ok(k >= 1 && Math.abs(g.w * dpr - k * g.image[0]) < 0.5, `${what}: ${g.w} px wide`);
    assert.ok(Math.abs(g.h * dpr - k * g.image[1]) < 0.5, `${what}: ${g.h} px high, not square pixels`);
    assert.equal(g.rendering, k > 1 ? 'pixelated' : 'auto', what);
    const fits = (n) => n * g.image[0] / dpr <= g.room + 0.01 && n * g.image[1] / dpr + g.other <= g.roomH + 0.01;
    assert.ok(k === 1 || fits(k), `${what}: the page fits the window`);
    assert.ok(!fits(k + 1), `${what}: one more would not fit`);
    await page.close();
  }
});

// ---------------------------------------------------------------------------
// The server of tools/demo --web and of these tests: its directory only.

test('the server serves its directory and nothing else', bounded, async () => {
  const get = (path) => new Promise((ok, fail) => {
    http.get(base + path.slice(1), {}, (res) => {
      res.resume();
      ok([res.statusCode, res.headers['content-type']]);
    }).on('error', fail);
  });
  // Paths as sent, not normalised by a URL parser on the way.
  const raw = (path) => new Promise((ok, fail) => {
    const u = new URL(base);
    http.get({host: u.hostname, port: u.port, path}, (res) => {
      res.resume();
      ok(res.statusCode);
    }).on('error', fail);
  });
  assert.deepEqual(await get('/hello.wasm'), [200, 'application/wasm']);
  assert.deepEqual(await get('/hello.html'), [200, 'text/html; charset=utf-8']);
  assert.equal((await get('/nothing.html'))[0], 404);
  writeFileSync(join(work, 'secret.txt'), 'outside');
  for (const path of ['/../secret.txt', '/%2e%2e/secret.txt', '/..%2fsecret.txt', '/www/../../secret.txt'])
    assert.equal(await raw(path), 404, path);
  const index = await (await fetch(base)).text();
  assert.match(index, /href="hello.html"/);
});

// ---------------------------------------------------------------------------
// The title: the program's name without its directory, at most 31 bytes,
// never cut inside a UTF-8 character.

test('document title', bounded, async () => {
  const page0 = readFileSync(join(config.bin, 'hello.html'), 'utf8');
  const cases = [
    ['hello', 'hello'],
    ['some/dir/hello', 'hello'],
    ['a'.repeat(40), 'a'.repeat(31)],
    ['a'.repeat(31), 'a'.repeat(31)],
    ['é'.repeat(20), 'é'.repeat(15)],        // 2 bytes each: the 16th would end past byte 31
    ['x' + 'é'.repeat(20), 'x' + 'é'.repeat(15)], // exactly 31 bytes
  ];
  for (const [i, [argv0, title]] of cases.entries()) {
    const html = page0.replace('thisProgram: "hello"', `thisProgram: ${JSON.stringify(argv0)}`);
    assert.ok(html.includes(JSON.stringify(argv0)));
    writeFileSync(join(work, 'www', `title${i}.html`), html);
    const {page} = await open(`title${i}.html`);
    await until('the canvas', async () => (await canvas(page)).width > 0);
    assert.equal(await page.title(), title, `argv[0] ${JSON.stringify(argv0)}`);
    await page.close();
  }
});

// tools/run --html: one file, the page with its script and WebAssembly (and
// the program's picture) inside, that runs from a file:// address with no
// request leaving it, showing the frames of the headless record; a small
// game at most 150 KB, its size said.
test('one self-contained page from tools/run --html', {timeout: 600000}, async () => {
  const dir = join(work, 'html');
  mkdirSync(dir);
  const build = (name) => {
    const r = spawnSync(join(config.tree, 'tools/run'), ['--html', join(config.tree, `examples/${name}.cpp`)],
      {cwd: dir, env: {...process.env, VEXA_RUN_BUILD: join(work, 'run-build')}, encoding: 'utf8', timeout: 540000});
    assert.equal(r.status, 0, r.stderr);
    const size = statSync(join(dir, `${name}.html`)).size;
    assert.match(r.stderr, new RegExp(`${name}\\.html: ${Math.floor(size / 1024)} KB, one file`), r.stderr);
    assert.deepEqual(readdirSync(dir).filter((f) => f.startsWith(name)), [`${name}.html`]);
    return size;
  };
  const small = build('catch');
  assert.ok(small <= 150 * 1024, `catch.html is ${small} bytes`);
  build('sprite');
  const {shot} = programs.find((p) => p.name === 'sprite');
  const rec = record(shot, ['--frames', '400']);
  const page = await context.newPage();
  const requests = [], errors = [];
  page.on('request', (q) => requests.push(q.url()));
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto('file://' + join(dir, 'sprite.html'));
  await until('a frame of the headless record', async () => frameShown(await canvas(page), rec) >= 1, 30000);
  assert.equal(await page.title(), 'sprite');
  assert.deepEqual(requests.filter((u) => !u.startsWith('file://') && !u.startsWith('data:')), []);
  assert.deepEqual(errors, []);
  await page.close();
});

// setTitle before the window opens titles the page as it opens, and
// afterwards retitles it; winW, winH and seedRnd as the probe reports them.
test('window calls', bounded, async () => {
  const {page, errors} = await open('callsprobe.html');
  const download = page.waitForEvent('download');
  await until('the title set before the window', async () => (await page.title()) === 'calls: opening');
  await until('the title of what the calls gave', async () => (await page.title()) === 'calls 0x0 200x100 same 1');
  const got = await canvas(page);
  assert.deepEqual([got.width, got.height], [200, 100]);
  // savePng offered the picture the probe drew as calls.png: (x, y) is
  // rgb(x, y, x * y & 255). Read here by its chunks and zlib.
  const d = await download;
  assert.equal(d.suggestedFilename(), 'calls.png');
  const png = readFileSync(await d.path());
  assert.equal(png.toString('latin1', 1, 4), 'PNG');
  let at = 8, idat = [], w = 0, h = 0;
  while (at < png.length) {
    const n = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    if (type === 'IHDR')
      w = png.readUInt32BE(at + 8), h = png.readUInt32BE(at + 12);
    if (type === 'IDAT')
      idat.push(png.subarray(at + 8, at + 8 + n));
    at += 12 + n;
  }
  assert.deepEqual([w, h], [200, 100]);
  const rows = inflateSync(Buffer.concat(idat));
  for (let y = 0; y < h; ++y) {
    assert.equal(rows[y * (3 * w + 1)], 0, `row ${y}'s filter`);
    for (let x = 0; x < w; ++x) {
      const i = y * (3 * w + 1) + 1 + 3 * x;
      assert.deepEqual([rows[i], rows[i + 1], rows[i + 2]], [x, y, (x * y) & 255], `(${x}, ${y})`);
    }
  }
  assert.deepEqual(errors, []);
  await page.close();
});

// ---------------------------------------------------------------------------
// The clock.

test('clock: 10 ms ticks of real time, counted, missed ones merged', bounded, async () => {
  const {page, logs, errors} = await open('webprobe.html?clock');
  await until('the merged tick', () => logs.some((l) => l.startsWith('merged ')), 30000);
  const ticks = logs.filter((l) => l.startsWith('tick ')).map((l) => l.split(' ').map(Number));
  assert.equal(ticks.length, 50);
  for (const [, k, clk, real] of ticks) {
    // Each waitNF(10) returns on the one tick that ends it: the clock counts ticks.
    assert.equal(clk, 10 * k);
    // Tick n falls due 10 n ms after the window opened: never ahead of real time.
    assert.ok(real >= clk, `tick ${k}: clock ${clk} ms after ${real} ms of real time`);
  }
  // 200 ms of drawing without a wait: one tick for all of them.
  assert.ok(logs.includes('merged 10'), logs.find((l) => l.startsWith('merged ')));
  assert.deepEqual(errors, []);
  await page.close();
});

// The probe waits 5000 calls deep, each call keeping four values across
// it; their sum shows that every frame came back whole.
test('a wait deep in the program', bounded, async () => {
  const {page, logs, errors} = await open('webprobe.html?deep');
  await untilStatus(page, 'program has ended');
  let sum = 0;
  for (let n = 1; n <= 5000; ++n)
    sum += ((3 * n) ^ (n ^ 5) ^ (n + 7) ^ (n * n)) & 7;
  assert.ok(logs.includes(`deep ${sum}`), logs.join('\n'));
  assert.deepEqual(errors, []);
  await page.close();
});

// Only the library's own failures end a program with a message: a failed
// allocation of the program's own before a wait for ever is a normal end.
// (One of the library's is the contract's outOfMemory row.)
test('a failed allocation of the program is its own', bounded, async () => {
  const {page, logs, errors} = await open('webprobe.html?ownmalloc');
  await untilStatus(page, 'program has ended');
  assert.ok(logs.includes('own malloc failed'), logs.join('\n'));
  assert.ok(!logs.some((l) => l.includes('out of memory')), logs.join('\n'));
  assert.deepEqual(errors, []);
  await page.close();
});

test('a program the browser cannot run on says so', bounded, async () => {
  const {page, logs} = await open('webprobe.html?overflow');
  await until('the failure', async () => (await status(page)).startsWith('the program failed: '));
  assert.ok(!logs.some((l) => l.startsWith('deep ')));
  assert.ok(await page.locator('#vexa-stop').isDisabled());
  await page.close();
});

// ---------------------------------------------------------------------------
// Keys and the mouse: sketch (demos/sketch.cpp) played in the page with the
// browser's own mouse and keyboard, against the headless run of the same
// events as an input script, as the X11 and Wine tests play it
// (tests/support/inputsteps.h). Each step is one change the canvas shows (the status
// line shows the pointer and the buttons) and strokes go along straight
// lines, so the pictures do not depend on when the frames sample them.

const sketchSteps = [ // what, time in the script, its lines, what the browser does
  ['red picked on the palette', 100, ['click 90 8'], (m) => m.click(90, 8)],
  ['the pointer on the page', 200, ['move 30 50'], (m) => m.move(30, 50)],
  ['left button down', 300, ['press left'], (m) => m.down('left')],
  ['dragged right', 400, ['move 130 50'], (m) => m.move(130, 50)],
  ['left button up', 500, ['release left'], (m) => m.up('left')],
  ['left button down again', 600, ['press left'], (m) => m.down('left')],
  ['dragged down and let go', 700, ['move 130 150', 'release left'],
    async (m) => { await m.move(130, 150); await m.up('left'); }],
  ['the pointer on the first stroke', 800, ['move 100 50'], (m) => m.move(100, 50)],
  ['right button down', 900, ['press right'], (m) => m.down('right')],
  ['rubbed out along it, past the corner', 1000, ['move 140 50'], (m) => m.move(140, 50)],
  ['let go beyond it', 1100, ['move 150 60', 'release right'],
    async (m) => { await m.move(150, 60); await m.up('right'); }],
  ['writing at the pen, in the next colour', 1200, ['key Tab', 'type vex\u00e9!', 'key Enter', 'type ok'],
    async (m) => {
      await m.page.keyboard.press('Tab');
      await m.page.keyboard.type('vex');
      await m.key('\u00e9'); // not on the US keyboard, which type() would insert as text
      await m.page.keyboard.type('!');
      await m.page.keyboard.press('Enter');
      await m.page.keyboard.type('ok');
    }],
  ['the pointer gone', 1300, ['leave'], (m) => m.page.mouse.move(1, 1)],
];

test('sketch played with the mouse and the keys draws what its script draws', bounded, async () => {
  const sketch = programs.find((p) => p.name === 'sketch');
  assert.ok(sketch, 'no sketch demo in this build');
  const script = join(work, 'sketch.input');
  writeFileSync(script, sketchSteps.flatMap(([, ms, lines]) => lines.map((l) => `${ms} ${l}\n`)).join(''));
  const rec = record(sketch.shot, ['--input', script, '--ms', '1500']);
  const frameAt = (t) => rec.frames.filter((f) => f.time <= t).pop();

  const {page, errors} = await open('sketch.html');
  const cdp = await context.newCDPSession(page);
  await until('the canvas', async () => (await canvas(page)).width > 0);
  // Image pixel (x, y) is the middle of its square of the canvas on the page.
  const box = await page.locator('#vexa-screen').boundingBox();
  const at = (x, y) => [box.x + (x + 0.5) * box.width / rec.width, box.y + (y + 0.5) * box.height / rec.height];
  const m = {
    page,
    move: (x, y) => page.mouse.move(...at(x, y)),
    down: (button) => page.mouse.down({button}),
    up: (button) => page.mouse.up({button}),
    click: async (x, y) => { await page.mouse.move(...at(x, y)); await page.mouse.click(...at(x, y)); },
    // A key that types ch, pressed and released as the browser's own input.
    key: async (ch) => {
      await cdp.send('Input.dispatchKeyEvent', {type: 'keyDown', key: ch, text: ch, unmodifiedText: ch});
      await cdp.send('Input.dispatchKeyEvent', {type: 'keyUp', key: ch});
    },
  };
  let got = await canvas(page);
  const settled = async (what, frame) => {
    await until(what, async () => {
      got = await canvas(page);
      return differences(got.pixels, frame.pixels).n === 0;
    }).catch(() => sameFrame(got, frame, rec.width));
  };
  await settled('the first picture', frameAt(90));
  for (const [what, ms, , act] of sketchSteps) {
    await act(m);
    await settled(what, frameAt(ms + 90));
  }
  assert.deepEqual(errors, []);
  await page.close();
});

// A held arrow key moves sketch's pen a pixel a frame, drawing (in its first
// colour, grey) until the key comes up; the canvas has the keys from the start.
test('sketch: an arrow key held moves the pen until it is released', bounded, async () => {
  const {page, errors} = await open('sketch.html');
  await until('the canvas', async () => (await canvas(page)).width > 0);
  const grey = 0x7F7F7F, y = 120;
  const drawn = async () => {
    const got = await canvas(page);
    let n = 0;
    while (got.pixels[y * got.width + 161 + n] === grey || got.pixels[y * got.width + 161 + n] === (grey ^ 0xFFFFFF))
      ++n;
    return n;
  };
  await page.keyboard.down('ArrowRight');
  await until('the pen moving right', async () => (await drawn()) >= 8);
  await page.keyboard.up('ArrowRight');
  await new Promise((r) => setTimeout(r, 100));
  const n = await drawn();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await drawn(), n, 'the pen went on after the key came up');
  assert.deepEqual(errors, []);
  await page.close();
});

// ---------------------------------------------------------------------------
// The end of a program: Stop, leaving the page, vxMain returning.

const released = (page) => page.evaluate(() => Module._probeReleased());

describe('ending', () => {
  test('Stop during a wait ends the program; nothing after the wait runs', bounded, async () => {
    const {page, logs, errors} = await open('webprobe.html?stop');
    await untilLog(logs, 'waiting');
    await page.click('#vexa-stop');
    await untilStatus(page, 'program has ended');
    assert.ok(!logs.includes('after wait'));
    assert.equal(await released(page), 1);
    // The canvas keeps what it showed last.
    const got = await canvas(page);
    assert.deepEqual([got.width, got.height], [160, 16]);
    assert.ok(await page.locator('#vexa-stop').isDisabled());
    assert.ok(await page.locator('#vexa-line').isDisabled());
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('leaving the page ends the program through the same path', bounded, async () => {
    const {page, logs} = await open('webprobe.html?stop');
    await untilLog(logs, 'waiting');
    // Runs after the driver's own pagehide handler, which was added first;
    // what it finds is kept in the origin's storage for the next page.
    await page.evaluate(() => addEventListener('pagehide', (e) => localStorage.setItem('pagehide',
      `persisted=${e.persisted} ${document.getElementById('vexa-status').textContent} ` +
      `released=${Module._probeReleased()}`)));
    await page.goto(base + 'hello.html');
    assert.equal(await page.evaluate(() => localStorage.getItem('pagehide')),
      'persisted=false program has ended released=1');
    assert.ok(!logs.includes('after wait'));
    await page.close();
  });

  test('vxMain returning ends the program', bounded, async () => {
    const {page, logs, errors} = await open('webprobe.html?return');
    await untilStatus(page, 'program has ended');
    assert.ok(logs.includes('returning'));
    assert.equal(await released(page), 1);
    // It never waited: the window's first paint, black, is all it showed.
    const got = await canvas(page);
    assert.deepEqual([got.width, got.height], [160, 16]);
    assert.ok(got.pixels.every((p) => p === 0));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('a window whose byte count wraps 32 bits is refused', bounded, async () => {
    // wasm32 counts bytes in 32 bits; a 64-bit headless run would open it,
    // so the picture is checked on its own: the default window, black but
    // for its first pixel.
    const {page, logs, errors} = await open('webprobe.html?wrap');
    await untilLog(logs, 'opened 640x400');
    assert.ok(logs.includes('refused 0'));
    const want = new Uint32Array(640 * 400);
    want[0] = 0xFFFFFF;
    let got;
    await until('the default window', async () => {
      got = await canvas(page);
      return got.width === 640 && got.height === 400 && differences(got.pixels, want).n === 0;
    }).catch(() => sameFrame(got, {pixels: want}, 640));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('vxMain returning at once shows no canvas', bounded, async () => {
    const {page, logs} = await open('webprobe.html');
    await untilStatus(page, 'program has ended');
    assert.ok(logs.includes('returning'));
    assert.ok(await page.locator('#vexa-screen').isHidden());
    await page.close();
  });
});

// ---------------------------------------------------------------------------
// Standard input: the line field, read as a pipe.

describe('prompts', () => {
  // Each case: the lines entered, each when the program waits for one, and
  // what the prompts read.
  const cases = [
    ['an answer to each prompt', ['42', '  -7', '2.5', 'end'], ['a=42', 'b=-7', 'f=2.5', 'rest=1 end']],
    ['one line for every prompt', ['12 34 0.25 end'], ['a=12', 'b=34', 'f=0.25', 'rest=1 end']],
    ['what %d leaves is read next', ['3.5 x'], ['a=3', 'b=0', 'f=0.5', 'rest=1 x']],
    ['not a number', ['abc'], ['a=0', 'b=0', 'f=0', 'rest=1 abc']],
  ];
  for (const [what, lines, read] of cases) {
    test(what, bounded, async () => {
      const {page, logs, errors} = await open('webprobe.html?prompt');
      for (const line of lines) {
        await untilStatus(page, 'waiting for a line');
        await enter(page, line);
      }
      for (const line of read)
        await untilLog(logs, line);
      assert.deepEqual(logs.filter((l) => /^(a|b|f|rest)=/.test(l)), read);
      // The same input through a pipe, on the headless driver: the same
      // answers and the same picture.
      const rec = record(config.probeShot, ['--ms', '100'],
        {input: lines.map((l) => l + '\n').join(''), env: {VEXA_PROBE: 'prompt'}});
      assert.deepEqual(rec.stdout.trim().split('\n'), read);
      const last = rec.frames[rec.frames.length - 1];
      let got;
      await until('the picture after the prompts', async () => {
        got = await canvas(page);
        return differences(got.pixels, last.pixels).n === 0;
      }).catch(() => sameFrame(got, last, rec.width));
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test('the prompt is on the canvas while the program waits for the line', bounded, async () => {
    const {page, logs} = await open('webprobe.html?prompt');
    await untilStatus(page, 'waiting for a line');
    const waiting = await canvas(page);
    await enter(page, '1 2 3 end');
    await untilLog(logs, 'rest=1 end');
    const rec = record(config.probeShot, ['--ms', '100'], {input: '1 2 3 end\n', env: {VEXA_PROBE: 'prompt'}});
    const done = rec.frames[rec.frames.length - 1].pixels;
    // The finished picture holds "a? b? f? " on the first text line; while
    // the first read waited, its first three cells, "a? ", were there and
    // nothing else.
    const expect = done.map((p, i) => (i % rec.width < 24 && i < 16 * rec.width ? p : 0));
    assert.ok(expect.some((p) => p !== 0), 'the prompt has ink');
    sameFrame(waiting, {pixels: expect}, rec.width);
    await page.close();
  });

  test('a full-length vx_printf and prompt on a stack of 64 KiB', bounded, async () => {
    const {page, logs, errors} = await open('webprobe-smallstack.html?long');
    await untilStatus(page, 'waiting for a line');
    await enter(page, '77');
    // Twice 65534 characters from column 0 of the 640-pixel window, 79 to a
    // line: 1659 whole lines and 7 characters.
    const want = `long 7 ${2 * 1659} 77`;
    await untilLog(logs, want);
    const rec = record(config.probeShot, ['--ms', '100'], {input: '77\n', env: {VEXA_PROBE: 'long'}});
    assert.deepEqual(rec.stdout.trim().split('\n'), [want]);
    const last = rec.frames[rec.frames.length - 1];
    let got;
    await until('the picture after the prompt', async () => {
      got = await canvas(page);
      return differences(got.pixels, last.pixels).n === 0;
    }).catch(() => sameFrame(got, last, rec.width));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('loadImage of a bundled picture on a stack of 64 KiB', bounded, async () => {
    const {page, logs, errors} = await open('webprobe-smallstack.html?image');
    // The size from the file's own header (IHDR), the first pixel from
    // the headless driver's decoding of the same file.
    const png = readFileSync(join(config.tree, 'examples', 'ship.png'));
    const w = png.readUInt32BE(16), h = png.readUInt32BE(20);
    const rec = record(config.probeShot, ['--ms', '100'], {env: {VEXA_PROBE: 'image'}, cwd: join(config.tree, 'examples')});
    const want = rec.stdout.trim();
    assert.match(want, new RegExp(`^image ${w} ${h} -?\\d+$`));
    await untilLog(logs, want);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('Stop while the program waits for a line', bounded, async () => {
    const {page, logs} = await open('webprobe.html?prompt');
    await untilStatus(page, 'waiting for a line');
    await page.click('#vexa-stop');
    await untilStatus(page, 'program has ended');
    assert.ok(!logs.some((l) => l.startsWith('a=')));
    assert.equal(await released(page), 1);
    await page.close();
  });
});

// ---------------------------------------------------------------------------
// Keys and the mouse as the table of events every driver plays
// (tests/support/inputsteps.h): each line of the headless driver's input
// script turned into the browser's own keyboard and mouse.

// The browser's name of a key of the script, or null for a character.
const scriptKeys = {
  enter: 'Enter', backspace: 'Backspace', tab: 'Tab', esc: 'Escape', escape: 'Escape', space: 'Space',
  up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight', home: 'Home', end: 'End',
  pgup: 'PageUp', pgdn: 'PageDown', ins: 'Insert', del: 'Delete', shift: 'Shift', ctrl: 'Control',
  alt: 'Alt',
};

function browserKey(name) {
  const low = name.toLowerCase();
  if (low in scriptKeys)
    return scriptKeys[low];
  if (/^f([1-9]|1[0-2])$/.test(low))
    return low.toUpperCase();
  return null;
}

// An input player for a page whose canvas shows an image of width x height.
async function player(page, width, height) {
  const cdp = await context.newCDPSession(page);
  const box = await page.locator('#vexa-screen').boundingBox();
  // Image pixel (x, y) is the middle of its square of the canvas on the page.
  const at = (x, y) => [box.x + (x + 0.5) * box.width / width, box.y + (y + 0.5) * box.height / height];
  // A character off the US keyboard, pressed and released as the browser's
  // own input (keyboard.type would insert it as text).
  const foreign = async (ch) => {
    await cdp.send('Input.dispatchKeyEvent', {type: 'keyDown', key: ch, text: ch, unmodifiedText: ch});
    await cdp.send('Input.dispatchKeyEvent', {type: 'keyUp', key: ch});
  };
  const kb = page.keyboard, mouse = page.mouse;
  let buttons = [];
  return {
    at, cdp,
    async line(line) {
      const [cmd, ...args] = line.split(' ');
      const key = () => browserKey(args[0]) ?? args[0];
      switch (cmd) {
      case 'type': // as on a US keyboard: a shifted character with Shift held
        for (const ch of Array.from(line.slice(5))) {
          if (/[A-Z~!@#$%^&*()_+{}|:"<>?]/.test(ch))
            await kb.press('Shift+' + ch);
          else if (ch.charCodeAt(0) < 127)
            await kb.press(ch === ' ' ? 'Space' : ch);
          else
            await foreign(ch);
        }
        return;
      case 'key':
        if (!browserKey(args[0]) && args[0].charCodeAt(0) >= 127)
          return foreign(args[0]);
        return kb.press(key());
      case 'down': return kb.down(key());
      case 'up': return kb.up(key());
      case 'move': return mouse.move(...at(Number(args[0]), Number(args[1])));
      case 'press': buttons.push(args[0]); return mouse.down({button: args[0]});
      case 'release': buttons = buttons.filter((b) => b !== args[0]); return mouse.up({button: args[0]});
      case 'click':
        await mouse.move(...at(Number(args[0]), Number(args[1])));
        await mouse.down({button: args[2] ?? 'left'});
        return mouse.up({button: args[2] ?? 'left'});
      case 'leave': return mouse.move(1, 1);
      case 'wheel': // one event of the browser's wheel is one step
        for (let n = 0; n < Math.abs(Number(args[0])); ++n)
          await mouse.wheel(0, Number(args[0]) > 0 ? -100 : 100);
        return;
      default:
        assert.fail(`no browser input for the script line "${line}"`);
      }
    },
  };
}

// The two tables: the input probe's, and sketch's (demos/sketch.cpp).
const shotOf = (name) => (name === 'inputprobe' ? config.inputShot : programs.find((p) => p.name === name)?.shot);
for (const [table, program] of [['input', 'inputprobe'], ['sketch', 'sketch']]) {
  test(`the ${table} table of key and mouse events draws in ${program} what its script draws`, bounded, async () => {
    const steps = JSON.parse(spawnSync(config.inputSteps, {encoding: 'utf8'}).stdout)[table];
    const script = join(work, `${table}.input`);
    writeFileSync(script, steps.flatMap((st) => st.script.map((l) => `${st.ms} ${l}\n`)).join(''));
    const last = steps[steps.length - 1].ms;
    assert.ok(shotOf(program), `no ${program} in this build`);
    const rec = record(shotOf(program), ['--input', script, '--ms', String(last + 200)]);
    const frameAt = (t) => rec.frames.filter((f) => f.time <= t).pop();

    const {page, errors} = await open(`${program}.html`);
    await until('the canvas', async () => (await canvas(page)).width > 0);
    const play = await player(page, rec.width, rec.height);
    let got;
    const settled = async (what, frame) => {
      await until(what, async () => {
        got = await canvas(page);
        return differences(got.pixels, frame.pixels).n === 0;
      }).catch(() => sameFrame(got, frame, rec.width));
    };
    await settled('the first picture', frameAt(90));
    for (const st of steps) {
      for (const line of st.script)
        await play.line(line);
      await settled(st.what, frameAt(st.ms + 90));
    }
    assert.deepEqual(errors, []);
    await page.close();
  });
}

// The canvas's content box (the image) and style, in CSS pixels.
const shown = (page) => page.evaluate(() => {
  const cv = document.getElementById('vexa-screen'), r = cv.getBoundingClientRect(), s = getComputedStyle(cv);
  const pl = parseFloat(s.paddingLeft), pt = parseFloat(s.paddingTop);
  return {x: r.x + pl, y: r.y + pt, w: r.width - pl - parseFloat(s.paddingRight),
    h: r.height - pt - parseFloat(s.paddingBottom), rendering: cv.style.imageRendering,
    full: document.fullscreenElement === cv, background: s.backgroundColor, vw: innerWidth, vh: innerHeight};
});

// The probe's reports (webprobe.cpp, input): lines from the console.
function reports(logs, from, kind) {
  return logs.slice(from).filter((l) => l.startsWith(kind + ' ')).map((l) => l.slice(kind.length + 1));
}

// The keys every "keys" report named, and the last report.
function keysSeen(logs, from) {
  const lines = logs.slice(from).filter((l) => l === 'keys' || l.startsWith('keys '));
  const seen = new Set(lines.flatMap((l) => l.split(' ').slice(1).map(Number)));
  return {seen: [...seen].sort((a, b) => a - b), last: lines[lines.length - 1]};
}

test('keys: press and release name the same key, the modifiers, Ctrl and Alt', bounded, async () => {
  const {page, logs, errors} = await open('webprobe.html?input');
  await untilLog(logs, 'mouse -1 -1 0');
  const cdp = await context.newCDPSession(page);
  const kb = page.keyboard;
  const raw = (type, key, code, modifiers = 0, text) =>
    cdp.send('Input.dispatchKeyEvent', {type, key, code, modifiers, ...(text ? {text, unmodifiedText: text} : {})});
  const cases = [ // what, the browser's input, the keys keyDown reports, the codes typed
    ['a key released while Shift is held', async () => {
      await kb.down('Semicolon'); await kb.down('Shift'); await kb.up('Semicolon'); await kb.up('Shift');
    }, [59, 278], [59]],
    ['Shift with - / , ; names the unshifted keys', async () => {
      for (const k of ['Minus', 'Slash', 'Comma', 'Semicolon'])
        await kb.press('Shift+' + k);
    }, [44, 45, 47, 59, 278], [95, 63, 60, 58]],
    ['a shifted letter is its letter', () => kb.press('Shift+KeyA'), [97, 278], [65]],
    ['Shift+1 is the key 1', () => kb.press('Shift+Digit1'), [49, 278], [33]],
    ['Ctrl with a letter types its control code', () => kb.press('Control+KeyB'), [98, 279], [2]],
    ['Ctrl with any other key types nothing', () => kb.press('Control+Digit1'), [49, 279], []],
    ['Alt with any key types nothing', async () => {
      await kb.press('Alt+KeyC'); await kb.press('Alt+Digit2');
    }, [50, 99, 280], []],
    // A system where Alt changes the character (Alt+C typing ç): the key
    // is still the one the layout has there.
    ['Alt changing the character', async () => {
      await raw('rawKeyDown', 'Alt', 'AltLeft', 1);
      await raw('keyDown', '\u00e7', 'KeyC', 1, '\u00e7');
      await raw('keyUp', '\u00e7', 'KeyC', 1);
      await raw('keyUp', 'Alt', 'AltLeft', 0);
    }, [99, 280], []],
    // AltGr (a level shift, no modifier of vexa's) with the key where a US
    // keyboard has Q typing '@': the key is q, the character typed.
    ['AltGr types the layout\'s third character', async () => {
      await raw('rawKeyDown', 'AltGraph', 'AltRight', 0);
      await cdp.send('Input.dispatchKeyEvent', {type: 'keyDown', key: '@', code: 'KeyQ', text: '@', unmodifiedText: '@',
        modifiers: 0});
      await raw('keyUp', '@', 'KeyQ', 0);
      await raw('keyUp', 'AltGraph', 'AltRight', 0);
    }, [113], [64]],
    // Another layout: the key where a US keyboard has Q types 'a' (the
    // letter is the layout's), and its release comes with Shift held.
    ['a letter by the layout, released under Shift', async () => {
      await raw('keyDown', 'a', 'KeyQ', 0, 'a');
      await raw('rawKeyDown', 'Shift', 'ShiftLeft', 8);
      await raw('keyUp', 'A', 'KeyQ', 8);
      await raw('keyUp', 'Shift', 'ShiftLeft', 0);
    }, [97, 278], [97]],
  ];
  for (const [what, act, keys, chars] of cases) {
    const from = logs.length;
    await act();
    await until(`${what}: every key up`, () => {
      const k = keysSeen(logs, from);
      return k.seen.length >= keys.length && k.last === 'keys';
    }, 3000).catch(() => {});
    await new Promise((r) => setTimeout(r, 50));
    const k = keysSeen(logs, from);
    assert.deepEqual(k.seen, keys, what);
    assert.equal(k.last, 'keys', `${what}: a key stays held`);
    assert.deepEqual(reports(logs, from, 'char').map(Number), chars, what);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test('the wheel: steps away from the user positive, and the page does not scroll', bounded, async () => {
  const {page, logs, errors} = await open('webprobe.html?input');
  await untilLog(logs, 'mouse -1 -1 0');
  await page.evaluate(() => { document.body.style.minHeight = '3000px'; });
  const play = await player(page, 160, 100);
  const turned = (from) => reports(logs, from, 'wheel').reduce((s, n) => s + Number(n), 0);
  await page.mouse.move(...play.at(80, 50));
  for (const [what, deltas, steps] of [
    ['two notches away', [-100, -100], 2], ['one towards', [100], -1], ['three towards', [100, 100, 100], -3]]) {
    const from = logs.length;
    for (const d of deltas)
      await page.mouse.wheel(0, d);
    await until(what, () => turned(from) === steps, 3000).catch(() => {});
    assert.equal(turned(from), steps, what);
  }
  assert.equal(await page.evaluate(() => scrollY), 0, 'the page scrolled');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a press is reported where it happened, and a canvas that appears under the pointer knows it', bounded,
  async () => {
    const {page, logs, errors} = await open('webprobe.html?late');
    await untilStatus(page, 'waiting for a line');
    // Where the canvas will be: its top middle (a 160x100 image on this page).
    await page.mouse.move(400, 20);
    await enter(page, '1');
    await until('the window', () => reports(logs, 0, 'mouse').length);
    const play = await player(page, 160, 100);
    const box = await page.locator('#vexa-screen').boundingBox();
    const expect = [Math.floor((400 - box.x) * 160 / box.width), Math.floor((20 - box.y) * 100 / box.height)];
    await until('the pointer at rest', () => logs.includes(`mouse ${expect.join(' ')} 0`), 3000);
    // A press and a move sent together: the press is where it was.
    await page.mouse.move(...play.at(10, 20));
    await Promise.all([page.mouse.down(), page.mouse.move(...play.at(90, 70), {steps: 1})]);
    await untilLog(logs, 'press 1 10 20');
    await page.mouse.up();
    await until('the release', () => reports(logs, 0, 'mouse').at(-1) === '90 70 0', 3000);
    // The window narrower: the image shrinks under the pointer at rest.
    await page.setViewportSize({width: 500, height: 600});
    let g;
    await until('the canvas smaller', async () => (g = await shown(page)).w < box.width, 3000);
    const [cx, cy] = play.at(90, 70);
    const now = `${Math.floor((cx - g.x) * 160 / g.w)} ${Math.floor((cy - g.y) * 100 / g.h)} 0`;
    await until(`the pointer at rest over the smaller image (${now})`, () => reports(logs, 0, 'mouse').at(-1) === now,
      3000);
    assert.deepEqual(errors, []);
    await page.close();
  });

// ---------------------------------------------------------------------------
// Zoom and fullscreen: the page's ?scale=N or auto, F11 and the Fullscreen
// button; the pointer read in image pixels under each.


// Moves the mouse to the middle of image pixels and checks what the probe reads.
async function pointsRead(page, logs, box, points, what) {
  for (const [x, y] of points) {
    await page.mouse.move(box.x + (x + 0.5) * box.w / 160, box.y + (y + 0.5) * box.h / 100);
    await until(`${what}: the pointer at (${x}, ${y})`, () => reports(logs, 0, 'mouse').at(-1) === `${x} ${y} 0`, 3000);
  }
}

test('zoom: the scale the address asks for, or auto; the pointer in image pixels', bounded, async () => {
  const auto = 4; // 160x100 on the 800x600 page, with the field and the bar under it
  const cases = [ // the address's scale, device pixels per CSS pixel, the zoom in device pixels
    [null, 1, auto], ['auto', 1, auto], ['1', 1, 1], ['2', 1, 2], ['3', 1, 3], ['16', 1, 16],
    ['3', 2, 3], ['2', 1.5, 2], ['0', 1, auto], ['17', 1, auto], ['two', 1, auto],
  ];
  for (const [scale, dpr, k] of cases) {
    const what = `scale=${scale} at ${dpr} device pixels a pixel`;
    const page = await context.newPage();
    const logs = [];
    page.on('console', (m) => logs.push(m.text()));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setDeviceMetricsOverride',
      {width: 800, height: 600, deviceScaleFactor: dpr, mobile: false});
    await page.goto(`${base}webprobe.html?input${scale === null ? '' : '&scale=' + scale}`);
    await untilLog(logs, 'mouse -1 -1 0');
    const g = await shown(page);
    assert.ok(Math.abs(g.w * dpr - k * 160) < 0.5 && Math.abs(g.h * dpr - k * 100) < 0.5, `${what}: ${g.w}x${g.h}`);
    assert.equal(g.rendering, k > 1 ? 'pixelated' : 'auto', what);
    if (k * 160 / dpr < 780)
      await pointsRead(page, logs, g, [[0, 0], [159, 99], [37, 61]], what);
    else
      assert.ok(g.x >= 0, `${what}: the canvas starts left of the page, at ${g.x}, where scrolling cannot reach`);
    await page.close();
  }
});

test('fullscreen: F11 and the button, the largest zoom centred on black, the pointer, and back', bounded, async () => {
  const {page, logs, errors} = await open('webprobe.html?input&scale=2');
  await untilLog(logs, 'mouse -1 -1 0');
  const before = await shown(page);
  const image = await canvas(page);
  for (const how of ['F11', 'button']) {
    if (how === 'F11') {
      await page.locator('#vexa-screen').focus();
      await page.keyboard.press('F11');
    } else {
      await page.click('#vexa-full');
    }
    await until(`${how}: fullscreen`, async () => (await shown(page)).full);
    let g;
    await until(`${how}: the fullscreen layout`, async () => (g = await shown(page)).y > 0, 3000).catch(() => {});
    // 800x600: 160x100 at 5 is 800x500, 50 pixels of black above and below.
    assert.deepEqual([g.x, g.y, g.w, g.h, g.vw, g.vh], [0, 50, 800, 500, 800, 600], how);
    assert.equal(g.background, 'rgb(0, 0, 0)');
    assert.equal(g.rendering, 'pixelated');
    sameFrame(await canvas(page), image, 160);
    await pointsRead(page, logs, g, [[0, 0], [159, 99], [37, 61]], how);
    // Over the black: outside the window; dragged there from the image, in
    // image pixels beyond it; a press on the black is no press in the image.
    await page.mouse.move(400, 20);
    await until(`${how}: the pointer over the black`, () => reports(logs, 0, 'mouse').at(-1) === '-1 -1 0', 3000);
    await page.mouse.move(400, 60);
    await page.mouse.down();
    await page.mouse.move(400, 20);
    await until(`${how}: dragged onto the black`, () => reports(logs, 0, 'mouse').at(-1) === '80 -6 1', 3000);
    await page.mouse.up();
    await page.mouse.down();
    await until(`${how}: pressed on the black`, () => reports(logs, 0, 'mouse').at(-1) === '-1 -1 1', 3000);
    await page.mouse.up();
    // The program still has the keys.
    await page.keyboard.press('KeyQ');
    await untilLog(logs, 'char 113');
    // F11 leaves, whichever way it was entered.
    await page.keyboard.press('F11');
    await until(`${how}: back on the page`, async () => !(await shown(page)).full);
    await until(`${how}: the page's layout`, async () => {
      const a = await shown(page);
      return a.x === before.x && a.y === before.y && a.w === before.w && a.h === before.h;
    });
    await pointsRead(page, logs, before, [[3, 4]], `${how}, back`);
  }
  // F11 is the program's key all the same.
  assert.ok(logs.some((l) => /^keys( \d+)* 276( |$)/.test(l)), 'F11 (276) never reached the program');
  assert.deepEqual(errors, []);
  await page.close();
});

// ---------------------------------------------------------------------------
// Recording: F12 starts and stops; the page offers the GIF as a download,
// each of whose frames is a picture of the headless record, in order.

test('recording: F12 twice offers a GIF of the frames shown', bounded, async () => {
  const rec = record(programs.find((p) => p.name === 'tumbler').shot, ['--frames', '200']);
  const {page, errors} = await open('tumbler.html');
  await until('the canvas', async () => (await canvas(page)).width > 0);
  await page.locator('#vexa-screen').focus();
  await page.keyboard.press('F12');
  await untilStatus(page, 'recording (F12 stops)');
  await new Promise((r) => setTimeout(r, 1000));
  const offered = page.waitForEvent('download');
  await page.keyboard.press('F12');
  const download = await offered;
  assert.equal(download.suggestedFilename(), 'tumbler-1.gif');
  await untilStatus(page, 'running');
  const gif = join(work, 'tumbler-1.gif'), raw = join(work, 'tumbler-1.raw');
  await download.saveAs(gif);
  const r = spawnSync(config.gifFrames, [gif, raw], {encoding: 'utf8'});
  assert.equal(r.status, 0, r.stderr);
  const got = readRaw(raw);
  assert.deepEqual([got.width, got.height], [rec.width, rec.height]);
  // About a second of a program that draws a frame every 20-odd ms.
  assert.ok(got.frames.length >= 10, `${got.frames.length} frames`);
  let k = -1;
  for (const [i, f] of got.frames.entries()) {
    const at = rec.frames.findIndex((g, j) => j >= k && differences(f.pixels, g.pixels).n === 0);
    assert.ok(at >= 0 && at >= k, `frame ${i} of the GIF is no later frame of the headless record (after ${k})`);
    assert.ok(f.time >= 10 && f.time % 10 === 0, `frame ${i}: a delay of ${f.time} ms`);
    k = at;
  }
  // A second recording is the next name.
  await page.keyboard.press('F12');
  await untilStatus(page, 'recording (F12 stops)');
  const again = page.waitForEvent('download');
  await page.keyboard.press('F12');
  assert.equal((await again).suggestedFilename(), 'tumbler-2.gif');
  assert.deepEqual(errors, []);
  await page.close();
});

test('recording: a program that ends while recording offers what was recorded', bounded, async () => {
  const {page, logs} = await open('webprobe.html?stop');
  await untilLog(logs, 'waiting');
  await page.locator('#vexa-screen').focus();
  await page.keyboard.press('F12');
  await untilStatus(page, 'recording (F12 stops)');
  const offered = page.waitForEvent('download');
  await page.click('#vexa-stop');
  const download = await offered;
  assert.equal(download.suggestedFilename(), 'webprobe-1.gif');
  await untilStatus(page, 'program has ended');
  const gif = join(work, 'ended.gif'), raw = join(work, 'ended.raw');
  await download.saveAs(gif);
  const r = spawnSync(config.gifFrames, [gif, raw], {encoding: 'utf8'});
  assert.equal(r.status, 0, r.stderr);
  const got = readRaw(raw);
  // The probe's window, black, as the canvas showed it.
  assert.deepEqual([got.width, got.height, got.frames.length], [160, 16, 1]);
  assert.ok(got.frames[0].pixels.every((p) => p === 0));
  await page.close();
});

// A page whose program sits in wait(-1) runs no timer: it sleeps until an
// event. A page in a long wait that ticks end runs one a tick.
test('an idle page in wait(-1) runs no timer', bounded, async () => {
  const timers = async (path) => {
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.timersSet = 0;
      const set = window.setTimeout;
      window.setTimeout = function(...args) { ++window.timersSet; return set.apply(this, args); };
    });
    await page.goto(base + path);
    await untilStatus(page, 'running');
    await new Promise((r) => setTimeout(r, 300)); // settled in its wait
    const n0 = await page.evaluate(() => window.timersSet);
    await new Promise((r) => setTimeout(r, 300));
    const n = await page.evaluate(() => window.timersSet) - n0;
    await page.close();
    return n;
  };
  assert.equal(await timers('ramp.html'), 0, 'timers set in wait(-1)');
  // A long wait that a tick ends, some day: a timer for each tick.
  assert.ok(await timers('webprobe.html?stop') > 5, 'no timers in a long wait: the count is not working');
});

// ---------------------------------------------------------------------------
// The driver contract (tests/support/contractrows.h): every row of the one
// table, on the programs of tests/support that every driver builds, as the
// X11 and Wine harnesses run it. A row with no case here fails.

// A wav file of the headless driver: its 16-bit samples.
function wavSamples(file) {
  const b = readFileSync(file);
  assert.equal(b.toString('latin1', 0, 4), 'RIFF');
  for (let at = 12; at + 8 <= b.length;) {
    const n = b.readUInt32LE(at + 4);
    if (b.toString('latin1', at, at + 4) === 'data')
      return Array.from({length: n / 2}, (_, i) => b.readInt16LE(at + 8 + 2 * i));
    at += 8 + n + (n & 1);
  }
  assert.fail(`no samples in ${file}`);
}

// The input probe's marks (inputprobe.cpp): the squares of 'x' and Right,
// yellow while held; the Right arrow's row of lines.
const probeMarks = {lit: 0xFFFF00, unlit: 0x404040, cyan: 0x00FFFF, x: 300, right: 310, y: 4, rightRow: 130 + 3 * 3};
const at = (got, x, y) => got.pixels[y * got.width + x];

async function openProbe(query = 'scale=1') {
  const opened = await open(`inputprobe.html?${query}`);
  await until('the probe\'s marks', async () => at(await canvas(opened.page), probeMarks.x, probeMarks.y) === probeMarks.unlit);
  return opened;
}

async function stopEnds(page, errors) {
  await page.click('#vexa-stop');
  await untilStatus(page, 'program has ended');
  assert.deepEqual(errors, []);
  await page.close();
}

const contractCases = {
  async firstPaint() {
    const rec = record(config.inputShot, ['--ms', '300']);
    const {page, errors} = await open('inputprobe.html?scale=1');
    const first = await until('the canvas', async () => {
      const c = await canvas(page);
      return c.width > 0 && c;
    });
    assert.notEqual(frameShown(first, rec), -1, 'the first picture on the canvas is none the program drew');
    const last = rec.frames[rec.frames.length - 1];
    let got;
    await until('the last recorded picture', async () => {
      got = await canvas(page);
      return differences(got.pixels, last.pixels).n === 0;
    }).catch(() => sameFrame(got, last, rec.width));
    await stopEnds(page, errors);
  },

  // A key held repeats as presses (the browser's repeats: a keydown of a
  // key already down) and stays held until its release.
  async heldKey() {
    const {page, errors} = await openProbe();
    const {lit, cyan, right, y, rightRow} = probeMarks;
    const lines = async () => {
      const got = await canvas(page);
      let n = 0;
      while (n < 160 && at(got, 2 * n, rightRow) === cyan)
        ++n;
      return {n, held: at(got, right, y) === lit};
    };
    for (let k = 0; k < 6; ++k) {
      await page.keyboard.down('ArrowRight');
      await new Promise((r) => setTimeout(r, 40));
      const l = await lines();
      if (l.n > 0)
        assert.ok(l.held, `Right reported up while held, after ${l.n} presses`);
    }
    await until('three presses or more', async () => (await lines()).n >= 3);
    await page.keyboard.up('ArrowRight');
    await until('the release', async () => !(await lines()).held);
    await stopEnds(page, errors);
  },

  // A key held while the page's canvas loses the keyboard is up from then on.
  async focusLoss() {
    const {page, errors} = await openProbe();
    const {lit, x, y} = probeMarks;
    await page.keyboard.down('x');
    await until('x held', async () => at(await canvas(page), x, y) === lit);
    await page.evaluate(() => document.getElementById('vexa-screen').blur());
    await until('x up once the canvas lost the keyboard', async () => at(await canvas(page), x, y) !== lit);
    await page.keyboard.up('x');
    await stopEnds(page, errors);
  },

  // The page's close request, Stop: the program ends (the page's status 0:
  // "program has ended", no failure), saying nothing.
  async closeRequest() {
    const {page, errors} = await openProbe();
    await stopEnds(page, errors);
  },

  async title() {
    const {page, errors} = await openProbe();
    assert.equal(await page.title(), 'inputprobe');
    await stopEnds(page, errors);
  },

  // While the prompt waits the page stays alive (its status says so and the
  // prompt is on the canvas); the two numbers of one line feed two prompts;
  // Stop during a prompt ends the program.
  async promptAlive() {
    const rec = record(config.askShot, ['--ms', '100'], {input: '0 255\n'});
    const answered = rec.frames[rec.frames.length - 1];
    const asking = {pixels: answered.pixels.map((p, i) => (i < 16 * rec.width ? p : 0))};
    assert.ok(asking.pixels.some((p) => p !== 0), 'the prompt has ink');
    for (const close of [false, true]) {
      const {page, errors} = await open('askprobe.html?scale=1');
      await untilStatus(page, 'waiting for a line');
      let got;
      await until('the prompt', async () => {
        got = await canvas(page);
        return differences(got.pixels, asking.pixels).n === 0;
      }).catch(() => sameFrame(got, asking, rec.width));
      if (!close) {
        await enter(page, '0 255');
        await until('the answer', async () => {
          got = await canvas(page);
          return differences(got.pixels, answered.pixels).n === 0;
        }).catch(() => sameFrame(got, answered, rec.width));
      }
      await stopEnds(page, errors);
    }
  },

  // Zoom 2: each pixel 2x2 on the page; a press at (21, 41) of the shown
  // canvas is image pixel (10, 20), which the probe lights white.
  async zoomAndPointer() {
    const rec = record(config.inputShot, ['--ms', '300']);
    const {page, errors} = await openProbe('scale=2');
    const g = await shown(page);
    assert.deepEqual([g.w, g.h, g.rendering], [640, 400, 'pixelated']);
    const pressed = rec.frames[rec.frames.length - 1].pixels.slice();
    pressed[20 * rec.width + 10] = 0xFFFFFF;
    await page.mouse.move(g.x + 21, g.y + 41);
    await page.mouse.down();
    let got;
    await until('the press at image pixel (10, 20)', async () => {
      got = await canvas(page);
      return differences(got.pixels, pressed).n === 0;
    }).catch(() => sameFrame(got, {pixels: pressed}, rec.width));
    await page.mouse.up();
    await stopEnds(page, errors);
  },

  // The page's "file": every buffer handed to Web Audio, recorded as it is
  // started, back to back on the audio clock: the headless driver's WAV.
  async soundIntoAFile() {
    const wav = join(work, 'contract-sound.wav');
    const r = spawnSync(config.soundShot, ['--wav', wav], {encoding: 'utf8', timeout: 60000});
    assert.equal(r.status, 0, r.stderr);
    const want = wavSamples(wav);
    assert.ok(want.some((s) => s !== 0), 'the headless run played nothing');
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => m.text().startsWith('vexa:') && errors.push(m.text()));
    await page.addInitScript(() => {
      globalThis.vexaHeard = [];
      const start = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function(when, ...rest) {
        const d = this.buffer.getChannelData(0);
        globalThis.vexaHeard.push({when, rate: this.buffer.sampleRate, s: Array.from(d, (x) => Math.round(x * 32768))});
        return start.call(this, when, ...rest);
      };
    });
    await page.goto(base + 'soundprobe.html?scale=1');
    const ask = page.locator('#vexa-sound');
    if (await ask.waitFor({timeout: 3000}).then(() => true, () => false))
      await ask.click();
    await untilStatus(page, 'program has ended');
    const heard = await page.evaluate(() => globalThis.vexaHeard || []);
    await page.close();
    assert.deepEqual(errors, []);
    assert.ok(heard.length > 0, 'nothing was scheduled');
    heard.sort((a, b) => a.when - b.when);
    for (let i = 1; i < heard.length; ++i) {
      const end = heard[i - 1].when + heard[i - 1].s.length / 44100;
      assert.ok(Math.abs(heard[i].when - end) < 1e-6, `buffer ${i} starts ${heard[i].when}, not at ${end}`);
    }
    assert.ok(heard.every((h) => h.rate === 44100));
    // The WAV holds 441 samples a tick to the program's last: after the
    // last buffer, its rest is silence.
    const got = heard.flatMap((h) => h.s);
    assert.deepEqual(got, want.slice(0, got.length));
    assert.ok(want.slice(got.length).every((s) => s === 0), 'the WAV sounds on after the last buffer');
  },

  // Memory exhausted in openWin (an image of 4 * 32767 * 32767 bytes, which
  // no malloc of the page gives): the message on the console, the page's
  // status 1 ("the program failed: " and why), nothing after openWin run.
  async outOfMemory() {
    const {page, logs} = await open('webprobe.html?huge');
    await untilStatus(page, 'the program failed: out of memory for the window');
    assert.ok(logs.includes('webprobe: out of memory for the window'), logs.join('\n'));
    assert.ok(!logs.includes('opened'));
    assert.ok(await page.locator('#vexa-stop').isDisabled());
    await page.close();
  },
};

describe('contract', () => {
  const rows = JSON.parse(spawnSync(config.contractRows, {encoding: 'utf8'}).stdout);
  assert.ok(rows.length > 0, 'no rows from contract-json');
  for (const row of rows)
    test(`${row.name}: ${row.what}`, bounded, async () => {
      assert.ok(row.name in contractCases, `the web harness has no case for the row ${row.name}`);
      await contractCases[row.name]();
    });
});
