// The browser side of the web driver (vexa/drvweb.cpp), linked into each
// program's NAME.js as an Emscripten JavaScript library.
//
// It finds the page's elements by id (vexa/drvweb.html has them all; a page
// of one's own may leave out any but the canvas):
//   vexa-screen  the canvas
//   vexa-stop    a button that ends the program
//   vexa-input   a form whose text field vexa-line is standard input
//   vexa-status  a line saying what the program is doing
//
// Everything the page wants the program to notice (Stop, leaving the page,
// a canvas to repaint) is posted as an event: a type and three ints, taken
// by the pump one at a time through vxw_nextEvent. Posting wakes a sleeping
// pump or read at once. The types are those of WebEvent in drvweb.cpp.

mergeInto(LibraryManager.library, {
  $vexaPage__postset: 'vexaPage.init();',
  $vexaPage: {
    evStop: 1,       // the event types (WebEvent)
    evRepaint: 2,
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
      if (canvas)
        canvas.addEventListener('contextrestored', function() { vexaPage.post(vexaPage.evRepaint, 0, 0, 0); });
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
