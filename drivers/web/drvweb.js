// The browser side of the web driver (drvweb.cpp), linked into each
// program's NAME.js as an Emscripten JavaScript library.
//
// It finds the page's elements by id (drvweb.html has them all; a page
// of one's own may leave out any but the canvas):
//   vexa-screen  the canvas
//   vexa-stop    a button that ends the program
//   vexa-input   a form whose text field vexa-line is standard input
//   vexa-status  a line saying what the program is doing
//
// Everything the page wants the program to notice (Stop, leaving the page,
// a canvas to repaint, keys and the pointer on the canvas) is posted as an
// event: a type and three ints, taken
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
    events: [],      // posted, not yet taken: {type, a, b, c}
    waker: null,     // ends the sleep of the pump or read in progress
    input: [],       // standard input's bytes not yet read
    reading: false,  // the program waits for a line
    ended: false,
    width: 0,        // the image, once open
    height: 0,
    ctx: null,
    pixels: null,    // ImageData over the driver's RGBA copy of the image

    el: function(id) {
      return typeof document == 'object' ? document.getElementById(id) : null;
    },

    init: function() {
      if (typeof window != 'object')
        return;
      var stop = vexaPage.el('vexa-stop');
      if (stop)
        stop.addEventListener('click', function() { vexaPage.post(vexaPage.evStop, 0, 0, 0); });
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
    // keyDown names them (vx_keyUp ... in vexa.h), and the four that type a
    // control code.
    keyCodes: {ArrowUp: 256, ArrowDown: 257, ArrowLeft: 258, ArrowRight: 259, Home: 260, End: 261,
               PageUp: 262, PageDown: 263, Insert: 264, Delete: 265,
               Enter: 13, Backspace: 8, Tab: 9, Escape: 27},

    // The key of a key event as keyDown names it: its code above, or the
    // character it types without Shift (a letter's lower case), or 0.
    keyOf: function(e) {
      if (e.key in vexaPage.keyCodes)
        return vexaPage.keyCodes[e.key];
      var f = /^F([1-9]|1[0-2])$/.exec(e.key);
      if (f)
        return 266 + Number(f[1]) - 1; // vx_keyF1 + n - 1
      var k = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
      if (k)
        return (k[1] ? k[1].toLowerCase() : k[2]).charCodeAt(0);
      if (e.code == 'Space')
        return 32;
      return e.key.length == 1 && e.key.charCodeAt(0) > 32 && e.key.charCodeAt(0) < 127 ? e.key.charCodeAt(0) : 0;
    },

    // The character a key event types, as a code point, or 0: Enter,
    // Backspace, Tab and Escape their control codes, Ctrl with a letter 1-26.
    charOf: function(e) {
      var named = {Enter: 13, Backspace: 8, Tab: 9, Escape: 27};
      if (e.key in named)
        return named[e.key];
      if (e.altKey || e.metaKey || Array.from(e.key).length != 1)
        return 0; // a key's name (Shift, ArrowUp ...), or a shortcut
      if (e.ctrlKey) {
        var c = e.key.toLowerCase().charCodeAt(0);
        return c >= 97 && c <= 122 ? c - 96 : 0;
      }
      return e.key.codePointAt(0);
    },

    // Keys and the pointer on the canvas, posted for the pump. The canvas
    // takes the keyboard when clicked; the keys it uses do nothing else there
    // (the arrows do not scroll the page, Tab stays on it). A button held
    // keeps the pointer reported beyond the canvas, as a desktop window does.
    listen: function(canvas) {
      var p = vexaPage;
      canvas.tabIndex = 0;
      canvas.style.outline = 'none';
      var post = function(type, a, b, c) {
        if (!p.ended)
          p.post(type, a, b, c);
      };
      canvas.addEventListener('keydown', function(e) {
        var key = p.keyOf(e), ch = p.charOf(e);
        if (key)
          post(p.evKeyDown, key, 0, 0);
        if (ch)
          post(p.evChar, ch, 0, 0);
        if (key || ch)
          e.preventDefault();
      });
      canvas.addEventListener('keyup', function(e) {
        var key = p.keyOf(e);
        if (key)
          post(p.evKeyUp, key, 0, 0);
      });
      canvas.addEventListener('blur', function() { post(p.evBlur, 0, 0, 0); });
      var pointer = function(e) {
        var r = canvas.getBoundingClientRect();
        if (!r.width || !r.height)
          return;
        var x = Math.floor((e.clientX - r.left) * p.width / r.width);
        var y = Math.floor((e.clientY - r.top) * p.height / r.height);
        post(p.evPointer, x, y, e.buttons & 7); // 1 left, 2 right, 4 middle, as vexa counts them
      };
      canvas.addEventListener('pointerdown', function(e) {
        canvas.focus();
        canvas.setPointerCapture(e.pointerId);
        pointer(e);
        e.preventDefault();
      });
      canvas.addEventListener('pointermove', pointer);
      canvas.addEventListener('pointerup', pointer);
      canvas.addEventListener('pointerleave', function(e) {
        if (!(e.buttons & 7))
          post(p.evLeave, 0, 0, 0);
      });
      canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); }); // the right button is the program's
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

    // Sleeps for ms, or until something is posted; wakeUp resumes the program.
    sleep: function(ms, wakeUp) {
      if (vexaPage.events.length) {
        wakeUp();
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

    // The canvas's size on the page: the largest whole number of device
    // pixels per image pixel with which the page fits the window, at least
    // one. So each image pixel is a square of whole device pixels and
    // nothing is smoothed.
    layout: function() {
      var canvas = vexaPage.el('vexa-screen');
      if (!canvas || !vexaPage.width)
        return;
      var dpr = window.devicePixelRatio || 1;
      var style = getComputedStyle(canvas);
      var margins = parseFloat(style.marginLeft) + parseFloat(style.marginRight);
      // What the page shows besides the canvas, above and below it.
      var other = document.body.getBoundingClientRect().height - canvas.getBoundingClientRect().height;
      var availW = (document.documentElement.clientWidth - margins) * dpr;
      var availH = (window.innerHeight - other) * dpr;
      var k = Math.max(1, Math.floor(Math.min(availW / vexaPage.width, availH / vexaPage.height)));
      canvas.style.width = (k * vexaPage.width / dpr) + 'px';
      canvas.style.height = (k * vexaPage.height / dpr) + 'px';
      canvas.style.imageRendering = k > 1 ? 'pixelated' : 'auto';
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

  vxw_ended__deps: ['$vexaPage'],
  vxw_ended: function() {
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
