// The web page's script (drivers/web/drvweb.js) against the window policy's
// table of cases (policy_cases.txt), which the C++ unit test reads too: the
// scale of the page's address, the fit and centring, floorDiv, the pointer
// with its drag rule, and the typing rule, from charOf's key events as well.
// Usage: node policy_js_test.mjs drvweb.js policy_cases.txt
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import test from 'node:test';

const [script, table] = process.argv.slice(2);

// The script is an Emscripten library: mergeInto hands over its functions.
let page = null;
new Function('mergeInto', 'LibraryManager', readFileSync(script, 'utf8'))(
    (lib, funcs) => { page = funcs.$vexaPage; }, {library: {}});
assert.ok(page, 'drvweb.js defined no $vexaPage');
globalThis.vexaPage = page; // as Emscripten defines it

const rows = readFileSync(table, 'utf8').split('\n').map((text, i) => ({
  line: i + 1,
  f: text.replace(/#.*/, '').trim().split(/\s+/).filter(w => w.length),
})).filter(r => r.f.length);
const of = kind => {
  const r = rows.filter(r => r.f[0] == kind);
  assert.ok(r.length, 'no ' + kind + ' cases');
  return r;
};
const num = (r, i) => Number(r.f[i]);

test('scale of the page address', () => {
  const warn = console.warn;
  try {
    for (const r of of('scale')) {
      const v = r.f[1];
      let warned = false;
      console.warn = () => { warned = true; };
      const search = v == '<none>' ? '' : '?scale=' + (v == '<empty>' ? '' : encodeURIComponent(v));
      const want = num(r, 2);
      assert.equal(page.scaleOf(v == '<none>' ? null : v == '<empty>' ? '' : v), want, 'line ' + r.line);
      assert.equal(page.askedScale(search), want < 0 ? 0 : want, 'line ' + r.line + ': a bad value is auto');
      assert.equal(warned, want < 0, 'line ' + r.line + ': warned only for a bad value');
    }
  } finally {
    console.warn = warn;
  }
});

test('fit and centre', () => {
  for (const r of of('fit'))
    assert.deepEqual(page.fit(num(r, 1), num(r, 2), num(r, 3), num(r, 4), num(r, 5)),
                     {zoom: num(r, 6), x: num(r, 7), y: num(r, 8)}, 'line ' + r.line);
});

test('floorDiv', () => {
  for (const r of of('floordiv'))
    assert.equal(page.floorDiv(num(r, 1), num(r, 2)), num(r, 3), 'line ' + r.line);
});

test('pointer and drag', () => {
  let l = null, w = 0, h = 0, drag = {inside: false};
  for (const r of rows.filter(r => r.f[0] == 'layout' || r.f[0] == 'point')) {
    if (r.f[0] == 'layout') {
      l = {zoom: num(r, 1), x: num(r, 2), y: num(r, 3)};
      w = num(r, 4);
      h = num(r, 5);
      drag = {inside: false};
      continue;
    }
    assert.deepEqual(page.pointerAt(drag, l, w, h, num(r, 1), num(r, 2), num(r, 3)),
                     {x: num(r, 4), y: num(r, 5)}, 'line ' + r.line);
  }
});

test('typing rule', () => {
  for (const r of of('type'))
    assert.equal(page.typed(num(r, 1), num(r, 2), num(r, 3) != 0, num(r, 4) != 0, num(r, 5) != 0), num(r, 6),
                 'line ' + r.line);
});

// Key events as the browser gives them, through charOf to the same rule.
test('key events typed', () => {
  const key = (k, mods = {}) => Object.assign({key: k, ctrlKey: false, altKey: false, metaKey: false,
                                               getModifierState: m => m == 'AltGraph' && !!mods.altGraph}, mods);
  const cases = [
    [key('a'), 97], [key('A'), 65], [key('é'), 233], [key('Enter'), 13], [key('Escape'), 27],
    [key('Shift'), 0], [key('ArrowUp'), 0],
    [key('a', {ctrlKey: true}), 1], [key('Z', {ctrlKey: true}), 26], [key('1', {ctrlKey: true}), 0],
    [key('Enter', {ctrlKey: true}), 0], [key('a', {altKey: true}), 0], [key('a', {metaKey: true}), 0],
    [key('@', {ctrlKey: true, altKey: true, altGraph: true}), 64], [key('€', {altGraph: true}), 8364],
    [key('😀'), 0x1F600],
  ];
  for (const [e, want] of cases)
    assert.equal(page.charOf(e), want, JSON.stringify(e));
});
