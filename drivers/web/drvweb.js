// The browser side of the web driver (drvweb.cpp), linked into each
// program's NAME.js as an Emscripten JavaScript library.
//
// It finds the page's elements by id (drvweb.html has them all; a page
// of one's own may leave out any but the canvas):
//   vexa-screen  the canvas
//   vexa-stop    a button that ends the program
//   vexa-full    a button that shows the canvas fullscreen
//   vexa-input   a form whose text field vexa-line is standard input
//   vexa-status  a line saying what the program is doing
//
// The page's address may set the canvas's enlargement: ?scale=N (1 to 16
// device pixels per image pixel) or ?scale=auto, the default, the largest
// with which the page fits the window.
//
// Everything the page wants the program to notice (Stop, leaving the page,
// a canvas to repaint, keys, the wheel and the pointer on the canvas, F12's
// recording) is posted as an event: a type and three ints, taken
// by the pump one at a time through vxw_nextEvent. Posting wakes a sleeping
// pump or read at once. The types are those of WebEvent in drvweb.cpp.

mergeInto(LibraryManager.library, {
  $vexaPage__postset: 'vexaPage.init();',
  $vexaPage: {
    evStop: 1,       // the event types (WebEvent)
    evRepaint: 2,
    evKeyDown: 3,
    evKeyUp: 4,
    evChar: 5,
    evPointer: 6,
    evLeave: 7,
    evBlur: 8,
    evWheel: 9,
    evRecord: 10,
    events: [],      // posted, not yet taken: {type, a, b, c}
    waker: null,     // ends the sleep of the pump or read in progress
    input: [],       // standard input's bytes not yet read
    reading: false,  // the program waits for a line
    ended: false,
    width: 0,        // the image, once open
    height: 0,
    ctx: null,
    pixels: null,    // ImageData over the driver's RGBA copy of the image
    scale: 0,        // the zoom the page's address asks for (?scale=N), 0 for auto
    pressed: {},     // by physical key (code): the key its press reported
    pointer: null,   // reports a pointer event on the canvas (listen)
    atRest: null,    // the last pointer event over the canvas, till it leaves
    full: false,     // the canvas was fullscreen at the last layout
    layoutMap: null, // the keyboard layout's character for each physical key, when known
    wheelRest: 0,    // wheel turns not yet a whole step, in 1/120 steps

    el: function(id) {
      return typeof document == 'object' ? document.getElementById(id) : null;
    },

    init: function() {
      if (typeof window != 'object')
        return;
      var stop = vexaPage.el('vexa-stop');
      if (stop)
        stop.addEventListener('click', function() { vexaPage.post(vexaPage.evStop, 0, 0, 0); });
      var full = vexaPage.el('vexa-full');
      if (full)
        full.addEventListener('click', vexaPage.toggleFullscreen);
      document.addEventListener('fullscreenchange', vexaPage.layout);
      vexaPage.scale = vexaPage.askedScale(location.search);
      vexaPage.readLayout();
      var form = vexaPage.el('vexa-input');
      if (form)
        form.addEventListener('submit', function(e) {
          e.preventDefault();
          var line = vexaPage.el('vexa-line');
          if (!line || vexaPage.ended)
            return;
          vexaPage.enter(line.value + '\n');
          line.value = '';
        });
      // Left for good: the program ends as if stopped. A page kept for the
      // back button (persisted) goes on where it was when it comes back.
      window.addEventListener('pagehide', function(e) {
        if (!e.persisted)
          vexaPage.post(vexaPage.evStop, 0, 0, 0);
      });
      window.addEventListener('resize', vexaPage.layout);
      // An error that ended the program where the runtime does not see it:
      // thrown from a callback of the page, or, while the program starts,
      // from the promise that loads it.
      window.addEventListener('error', function(e) { vexaPage.failed(e.message); });
      window.addEventListener('unhandledrejection', function(e) {
        vexaPage.failed(e.reason && e.reason.message ? e.reason.message : e.reason);
      });
      var canvas = vexaPage.el('vexa-screen');
      if (canvas) {
        canvas.addEventListener('contextrestored', function() { vexaPage.post(vexaPage.evRepaint, 0, 0, 0); });
        vexaPage.listen(canvas);
      }
      // Browsers do not let a page opened from a file load its .wasm.
      if (location.protocol == 'file:')
        vexaPage.status('cannot run from a file: serve this page over HTTP');
      // The program could not be loaded or started, or failed while it
      // ran: say so where the page says what it does.
      var aborted = Module['onAbort'];
      Module['onAbort'] = function(what) {
        vexaPage.failed(what);
        if (aborted)
          aborted(what);
      };
    },

    // The program cannot go on (an error the runtime did not handle, such
    // as a call stack too deep for the browser): the page says so and, as
    // when it has ended, takes no more input.
    failed: function(what) {
      if (vexaPage.ended)
        return;
      vexaPage.finish();
      vexaPage.status('the program failed: ' + what);
    },

    // The window policy and the typing rule of the desktop drivers
    // (drivers/common/zoom.h and typing.h) in the page's terms; one table
    // of cases checks both (tests/common/policy_cases.txt).

    // A scale value: 1 to 16, 0 for auto (also none or empty), -1 for
    // anything else.
    scaleOf: function(s) {
      if (s === null || s === undefined || s === '' || s === 'auto')
        return 0;
      return /^[1-9][0-9]?$/.test(s) && Number(s) <= 16 ? Number(s) : -1;
    },

    // The largest whole zoom at which a w x h image fits an aw x ah area
    // (at least 1; neither side past maxSide when it is > 0), and the
    // image's top-left corner there, centred.
    fit: function(w, h, aw, ah, maxSide) {
      var z = Math.floor(Math.min(aw / w, ah / h));
      if (maxSide > 0)
        z = Math.min(z, Math.floor(maxSide / w), Math.floor(maxSide / h));
      z = Math.max(1, z);
      return {zoom: z, x: Math.max(0, Math.floor((aw - w * z) / 2)), y: Math.max(0, Math.floor((ah - h * z) / 2))};
    },

    floorDiv: function(a, b) {
      return Math.floor(a / b);
    },

    // The pointer at (x, y) of the area under layout l with buttons held,
    // in image pixels: -1 over the border, unless the buttons went down
    // over the image (drag.inside), which goes on beyond its edge.
    pointerAt: function(drag, l, w, h, x, y, buttons) {
      var p = {x: vexaPage.floorDiv(x - l.x, l.zoom), y: vexaPage.floorDiv(y - l.y, l.zoom)};
      var over = p.x >= 0 && p.y >= 0 && p.x < w && p.y < h;
      drag.inside = buttons != 0 && (drag.inside || over);
      return over || drag.inside ? p : {x: -1, y: -1};
    },

    // What a key types (0: nothing): Ctrl with a letter its control
    // character, any other Ctrl or Alt combination nothing; AltGr the
    // layout's character when it is one.
    typed: function(ch, letter, ctrl, alt, altGr) {
      if (altGr)
        return ch >= 32 && ch != 127 ? ch : 0;
      if (alt)
        return 0;
      if (ctrl)
        return letter >= 97 && letter <= 122 ? letter - 96 : 0;
      return ch;
    },

    // The zoom asked for by the page's address: ?scale=N, N from 1 to 16,
    // or ?scale=auto (as with no scale at all): 0.
    askedScale: function(search) {
      var s = new URLSearchParams(search).get('scale');
      var z = vexaPage.scaleOf(s);
      if (z >= 0)
        return z;
      console.warn('vexa: scale=' + s + ' is not a whole number from 1 to 16 or auto: auto');
      return 0;
    },

    // The character each physical key types without Shift on the layout
    // in use, where the browser tells it (it may change while the page is
    // open, so it is asked again whenever the canvas takes the keyboard).
    readLayout: function() {
      if (typeof navigator != 'object' || !navigator.keyboard || !navigator.keyboard.getLayoutMap)
        return;
      navigator.keyboard.getLayoutMap().then(function(m) { vexaPage.layoutMap = m; }, function() {});
    },

    finish: function() {
      vexaPage.ended = true;
      vexaPage.reading = false;
      ['vexa-stop', 'vexa-line'].forEach(function(id) {
        var e = vexaPage.el(id);
        if (e)
          e.disabled = true;
      });
    },

    // Goes on with the program after a sleep or a read.
    resume: function(wakeUp) {
      try {
        wakeUp();
      } catch (e) {
        vexaPage.failed(e && e.message ? e.message : e);
        throw e;
      }
    },

    // The keys that type no character, by their name in a key event, as
    // keyDown names them (vx_keyUp ... in vexa.h), the four that type a
    // control code, and the modifiers (vx_keyShift, vx_keyCtrl, vx_keyAlt).
    keyCodes: {ArrowUp: 256, ArrowDown: 257, ArrowLeft: 258, ArrowRight: 259, Home: 260, End: 261,
               PageUp: 262, PageDown: 263, Insert: 264, Delete: 265,
               Enter: 13, Backspace: 8, Tab: 9, Escape: 27, Shift: 278, Control: 279, Alt: 280},

    // The key of a key event as keyDown names it: its code above, or the
    // character it types without Shift (a letter's lower case), or 0 (a key
    // beyond ASCII, a dead key, a key of an input method). The character
    // is the layout's, as the user sees it: a letter's is the event's own
    // key; with Shift, Alt or AltGr held (Alt changes characters on some
    // systems), any other key's is what the layout puts on it unmodified (the
    // browser's layout map, or else what that key gave unmodified before, or
    // else its name's character: the physical keys are named after a US
    // layout).
    keyOf: function(e) {
      if (e.key in vexaPage.keyCodes)
        return vexaPage.keyCodes[e.key];
      var f = /^F([1-9]|1[0-2])$/.exec(e.key);
      if (f)
        return 266 + Number(f[1]) - 1; // vx_keyF1 + n - 1
      if (e.key == ' ' || e.code == 'Space')
        return 32;
      if (Array.from(e.key).length != 1)
        return 0;
      var c = e.key;
      var altGr = vexaPage.altGr || (e.getModifierState && e.getModifierState('AltGraph'));
      if (c.toLowerCase() != c.toUpperCase() && !((e.altKey || altGr) && c.charCodeAt(0) > 126))
        c = c.toLowerCase();
      else if ((e.shiftKey || e.altKey || altGr) && e.code)
        c = vexaPage.unshifted(e.code) || c;
      else if (e.code && !/^Numpad/.test(e.code))
        vexaPage.learned[e.code] = c;
      var u = c.charCodeAt(0);
      return c.length == 1 && u > 32 && u < 127 ? u : 0;
    },

    learned: {}, // by physical key: the character it typed without Shift
    altGr: false, // the AltGraph key is held (as the event's own state may not say)
    usNames: {Minus: '-', Equal: '=', BracketLeft: '[', BracketRight: ']', Backslash: '\\', Semicolon: ';',
              Quote: "'", Backquote: '`', Comma: ',', Period: '.', Slash: '/'},

    unshifted: function(code) {
      var m = vexaPage.layoutMap && vexaPage.layoutMap.get(code);
      if (m && Array.from(m).length == 1)
        return m;
      if (code in vexaPage.learned)
        return vexaPage.learned[code];
      var d = /^Digit([0-9])$/.exec(code);
      return d ? d[1] : vexaPage.usNames[code];
    },

    // The character a key event types, as a code point, or 0: Enter,
    // Backspace, Tab and Escape their control codes, a key's name (Shift,
    // ArrowUp ...) nothing, under the rule of typed. AltGr is a shift to the
    // layout's third characters, not Alt and Ctrl, though some systems
    // report it as both; Meta counts as Alt (a shortcut).
    charOf: function(e) {
      var named = {Enter: 13, Backspace: 8, Tab: 9, Escape: 27};
      var ch = e.key in named ? named[e.key] : Array.from(e.key).length == 1 ? e.key.codePointAt(0) : 0;
      if (!ch)
        return 0;
      var low = e.key.length == 1 ? e.key.toLowerCase().charCodeAt(0) : 0;
      var altGr = vexaPage.altGr || !!(e.getModifierState && e.getModifierState('AltGraph'));
      return vexaPage.typed(ch, low >= 97 && low <= 122 ? low : 0, e.ctrlKey, e.altKey || e.metaKey, altGr);
    },

    // Keys and the pointer on the canvas, posted for the pump. The canvas
    // takes the keyboard when clicked; the keys it uses do nothing else there
    // (the arrows do not scroll the page, Tab stays on it, the wheel does not
    // scroll). A button held keeps the pointer reported beyond the canvas, as
    // a desktop window does. F11 and F12 (without modifiers) also toggle
    // fullscreen and recording.
    listen: function(canvas) {
      var p = vexaPage;
      canvas.tabIndex = 0;
      canvas.style.outline = 'none';
      var post = function(type, a, b, c) {
        if (!p.ended)
          p.post(type, a, b, c);
      };
      canvas.addEventListener('keydown', function(e) {
        // F11 and F12 are the user's, and the program still sees them.
        if ((e.key == 'F11' || e.key == 'F12') && !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey &&
            !e.repeat) {
          if (e.key == 'F11')
            p.toggleFullscreen();
          else
            p.toggleRecording();
        }
        if (e.key == 'AltGraph')
          p.altGr = true;
        // A key's release names what its press did, whatever Shift or the
        // layout do to it in between.
        var key = p.keyOf(e), ch = p.charOf(e);
        if (e.code && key)
          p.pressed[e.code] = key;
        if (key)
          post(p.evKeyDown, key, 0, 0);
        if (ch)
          post(p.evChar, ch, 0, 0);
        if (key || ch)
          e.preventDefault();
      });
      canvas.addEventListener('keyup', function(e) {
        if (e.key == 'AltGraph')
          p.altGr = false;
        var key = e.code && e.code in p.pressed ? p.pressed[e.code] : p.keyOf(e);
        delete p.pressed[e.code];
        if (key)
          post(p.evKeyUp, key, 0, 0);
      });
      canvas.addEventListener('focus', p.readLayout);
      canvas.addEventListener('blur', function() {
        p.pressed = {};
        p.altGr = false;
        post(p.evBlur, 0, 0, 0);
      });
      // Over the black around the image in fullscreen the pointer is not
      // over the image's window: -1, unless it is dragged there with
      // buttons that went down over the image.
      var drag = {inside: false};
      var pointer = function(e) {
        p.atRest = {clientX: e.clientX, clientY: e.clientY, buttons: e.buttons};
        var at = p.imagePoint(canvas, e.clientX, e.clientY);
        if (!at)
          return;
        var buttons = e.buttons & 7; // 1 left, 2 right, 4 middle, as vexa counts them
        var q = p.pointerAt(drag, {zoom: 1, x: 0, y: 0}, p.width, p.height, at.x, at.y, buttons);
        post(p.evPointer, q.x, q.y, buttons);
      };
      canvas.addEventListener('pointerdown', function(e) {
        canvas.focus();
        canvas.setPointerCapture(e.pointerId);
        pointer(e);
        e.preventDefault();
      });
      // A canvas that appears under a pointer at rest hears of it first
      // from pointerover, which the browser sends when the layout changes.
      canvas.addEventListener('pointerover', pointer);
      canvas.addEventListener('pointermove', pointer);
      canvas.addEventListener('pointerup', pointer);
      canvas.addEventListener('pointerleave', function(e) {
        if (!(e.buttons & 7)) {
          p.atRest = null;
          post(p.evLeave, 0, 0, 0);
        }
      });
      p.pointer = pointer;
      canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); }); // the right button is the program's
      // A notch is 120 in the wheel's own units; a touchpad's smaller turns
      // add up to steps. Up (away from the user) is positive.
      canvas.addEventListener('wheel', function(e) {
        if (p.ended)
          return; // the page scrolls again once nobody reads the wheel
        e.preventDefault();
        var d = typeof e.wheelDeltaY == 'number' ? e.wheelDeltaY
          : -e.deltaY * (e.deltaMode == 1 ? 40 : e.deltaMode == 2 ? 120 : 1.2);
        p.wheelRest += d;
        var steps = Math.trunc(p.wheelRest / 120);
        p.wheelRest -= steps * 120;
        if (steps)
          post(p.evWheel, steps, 0, 0);
      }, {passive: false});
    },

    // Client coordinates in image pixels, whether over the image or not:
    // the canvas's content box (inside the padding that centres the image
    // in fullscreen) holds the image. Null while the canvas shows nothing.
    imagePoint: function(canvas, cx, cy) {
      var r = canvas.getBoundingClientRect(), s = getComputedStyle(canvas);
      var left = r.left + parseFloat(s.paddingLeft) + parseFloat(s.borderLeftWidth);
      var top = r.top + parseFloat(s.paddingTop) + parseFloat(s.borderTopWidth);
      var w = r.right - parseFloat(s.paddingRight) - parseFloat(s.borderRightWidth) - left;
      var h = r.bottom - parseFloat(s.paddingBottom) - parseFloat(s.borderBottomWidth) - top;
      if (!(w > 0 && h > 0) || !vexaPage.width)
        return null;
      return {x: Math.floor((cx - left) * vexaPage.width / w), y: Math.floor((cy - top) * vexaPage.height / h)};
    },

    // F12 on the canvas: the pump starts a recording, or stops it and offers
    // the GIF (vxw_offer).
    toggleRecording: function() {
      if (!vexaPage.ended)
        vexaPage.post(vexaPage.evRecord, 0, 0, 0);
    },

    // Fullscreen: the canvas alone on the screen, the image at the largest
    // whole-number zoom centred on black (layout); leaving it restores the
    // page as it was.
    toggleFullscreen: function() {
      var canvas = vexaPage.el('vexa-screen');
      if (!canvas || !document.fullscreenEnabled)
        return;
      if (document.fullscreenElement)
        document.exitFullscreen().catch(function() {});
      else if (vexaPage.width)
        canvas.requestFullscreen().then(function() { canvas.focus({preventScroll: true}); }, function() {});
    },

    status: function(text) {
      var s = vexaPage.el('vexa-status');
      if (s)
        s.textContent = text;
    },

    post: function(type, a, b, c) {
      vexaPage.events.push({type: type, a: a, b: b, c: c});
      vexaPage.wake();
    },

    wake: function() {
      var w = vexaPage.waker;
      vexaPage.waker = null;
      if (w)
        vexaPage.resume(w);
    },

    stopping: function() {
      return vexaPage.events.some(function(e) { return e.type == vexaPage.evStop; });
    },

    // A line for standard input, as UTF-8 bytes.
    enter: function(text) {
      var bytes = new TextEncoder().encode(text);
      for (var i = 0; i < bytes.length; ++i)
        vexaPage.input.push(bytes[i]);
      if (vexaPage.reading)
        vexaPage.wake();
    },

    // Sleeps for ms, or until something is posted; wakeUp resumes the
    // program. A negative ms sleeps until something is posted, with no
    // timer at all.
    sleep: function(ms, wakeUp) {
      if (vexaPage.events.length) {
        wakeUp();
        return;
      }
      if (ms < 0) {
        vexaPage.waker = wakeUp;
        return;
      }
      var timer = setTimeout(function() {
        vexaPage.waker = null;
        vexaPage.resume(wakeUp);
      }, ms);
      vexaPage.waker = function() {
        clearTimeout(timer);
        wakeUp();
      };
    },

    // Waits for a line or for Stop.
    waitLine: function(wakeUp) {
      if (vexaPage.input.length || vexaPage.stopping()) {
        wakeUp();
        return;
      }
      vexaPage.waker = wakeUp;
    },

    // The canvas's size on the page: a whole number of device pixels per
    // image pixel, so that each image pixel is a square of whole device
    // pixels and nothing is smoothed. That number is the page address's
    // scale, or (auto) the largest with which the page fits the window, at
    // least one. In fullscreen it is the largest that fits the screen, and
    // padding centres the image on the canvas's black.
    layout: function() {
      var canvas = vexaPage.el('vexa-screen');
      if (!canvas || !vexaPage.width)
        return;
      var dpr = window.devicePixelRatio || 1, w = vexaPage.width, h = vexaPage.height, k;
      var full = document.fullscreenElement === canvas;
      // Into or out of fullscreen the page's coordinates move: the last
      // position known no longer says where the pointer is.
      if (full != vexaPage.full)
        vexaPage.atRest = null;
      vexaPage.full = full;
      if (full) {
        var sw = window.innerWidth * dpr, sh = window.innerHeight * dpr;
        var l = vexaPage.fit(w, h, sw, sh, 0);
        k = l.zoom;
        var px = Math.max(0, sw - k * w), py = Math.max(0, sh - k * h);
        canvas.style.padding = (l.y / dpr) + 'px ' + ((px - l.x) / dpr) + 'px ' + ((py - l.y) / dpr) + 'px ' +
          (l.x / dpr) + 'px';
        canvas.style.background = '#000';
      } else {
        canvas.style.padding = '';
        canvas.style.background = '';
        k = vexaPage.scale;
        if (!k) {
          var style = getComputedStyle(canvas);
          var margins = parseFloat(style.marginLeft) + parseFloat(style.marginRight);
          // What the page shows besides the canvas, above and below it.
          var other = document.body.getBoundingClientRect().height - canvas.getBoundingClientRect().height;
          var availW = (document.documentElement.clientWidth - margins) * dpr;
          var availH = (window.innerHeight - other) * dpr;
          k = vexaPage.fit(w, h, availW, availH, 0).zoom;
        }
        canvas.style.width = (k * w / dpr) + 'px';
        canvas.style.height = (k * h / dpr) + 'px';
      }
      canvas.style.imageRendering = k > 1 ? 'pixelated' : 'auto';
      // A pointer at rest is over another image pixel now.
      if (vexaPage.atRest && vexaPage.pointer)
        vexaPage.pointer(vexaPage.atRest);
    },
  },

  vxw_open__deps: ['$vexaPage'],
  vxw_open: function(w, h) {
    vexaPage.width = w;
    vexaPage.height = h;
    var canvas = vexaPage.el('vexa-screen');
    if (!canvas)
      return;
    canvas.width = w;
    canvas.height = h;
    canvas.hidden = false;
    // The keys go to the canvas from the start, unless something else of
    // the page has them already.
    if (!document.activeElement || document.activeElement === document.body)
      canvas.focus({preventScroll: true});
    vexaPage.ctx = canvas.getContext('2d', {alpha: false});
    vexaPage.layout();
  },

  vxw_start__deps: ['$vexaPage'],
  vxw_start: function(title) {
    if (typeof document == 'object')
      document.title = UTF8ToString(title);
    vexaPage.status('running');
  },

  vxw_title: function(title) {
    if (typeof document == 'object')
      document.title = UTF8ToString(title);
  },

  vxw_put__deps: ['$vexaPage'],
  vxw_put: function(rgba, x, y, w, h) {
    var p = vexaPage;
    if (!p.ctx)
      return;
    // Memory growth replaces the buffer, and a view of the old one is empty.
    if (!p.pixels || p.pixels.data.buffer !== HEAPU8.buffer || p.pixels.data.byteOffset !== rgba)
      p.pixels = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, p.width * p.height * 4),
                               p.width, p.height);
    p.ctx.putImageData(p.pixels, 0, 0, x, y, w, h);
  },

  vxw_sleep__deps: ['$vexaPage'],
  vxw_sleep: function(ms) {
    Asyncify.handleSleep(function(wakeUp) { vexaPage.sleep(ms, wakeUp); });
  },

  vxw_nextEvent__deps: ['$vexaPage'],
  vxw_nextEvent: function(ev) {
    var e = vexaPage.events.shift();
    if (!e)
      return 0;
    HEAP32[ev >> 2] = e.type;
    HEAP32[(ev >> 2) + 1] = e.a;
    HEAP32[(ev >> 2) + 2] = e.b;
    HEAP32[(ev >> 2) + 3] = e.c;
    return e.type;
  },

  vxw_recording__deps: ['$vexaPage'],
  vxw_recording: function(on) {
    if (!vexaPage.ended)
      vexaPage.status(on ? 'recording (F12 stops)' : 'running');
  },

  // The recording as a download the browser offers: a link to the GIF's
  // bytes, clicked. With no bytes, the status says why.
  vxw_offer__deps: ['$vexaPage'],
  vxw_offer: function(data, size, name, why) {
    if (!size) {
      vexaPage.status('recording failed: ' + UTF8ToString(why));
      return;
    }
    var file = UTF8ToString(name);
    var blob = new Blob([HEAPU8.slice(data, data + size)], {type: /\.png$/i.test(file) ? 'image/png' : 'image/gif'});
    var a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = file;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function() { URL.revokeObjectURL(a.href); }, 60000);
  },

  vxw_ended__deps: ['$vexaPage'],
  vxw_ended: function(why) {
    if (why) {
      vexaPage.failed(UTF8ToString(why));
      return;
    }
    vexaPage.finish();
    vexaPage.status('program has ended');
  },

  // Standard input (descriptor 0) reads what the line field has given, as
  // from a pipe: whatever is there, up to the size asked for, and waits for
  // a line only when nothing is. Other descriptors cannot be read.
  fd_read__deps: ['$vexaPage'],
  fd_read: function(fd, iov, iovcnt, pnum) {
    if (fd != 0)
      return 8; // EBADF
    var p = vexaPage;
    var rewinding = Asyncify.state === Asyncify.State.Rewinding;
    var empty = !p.input.length && !p.stopping();
    if (!rewinding && empty) {
      _vxw_showAll();
      p.reading = true;
      p.status('waiting for a line');
      var line = p.el('vexa-line');
      if (line)
        line.focus();
    }
    if (rewinding || empty) {
      Asyncify.handleSleep(function(wakeUp) { p.waitLine(wakeUp); });
      if (Asyncify.state === Asyncify.State.Unwinding)
        return 0; // not a result: the read resumes here when a line comes
      p.reading = false;
      p.status('running');
    }
    if (p.stopping())
      _vxw_stop(); // does not return
    var num = 0;
    for (var i = 0; i < iovcnt && p.input.length; ++i) {
      var ptr = HEAP32[(iov >> 2) + 2 * i], len = HEAP32[(iov >> 2) + 2 * i + 1];
      var n = Math.min(len, p.input.length);
      HEAPU8.set(p.input.splice(0, n), ptr);
      num += n;
    }
    HEAP32[pnum >> 2] = num;
    return 0;
  },
});
