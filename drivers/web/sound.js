// The browser side of the web driver's sound (soundweb.cpp): the page's Web
// Audio. Samples come from the library in chunks and are scheduled one
// after another on the audio clock, about a second ahead, so the sound
// plays on while the program draws (the page gets no turn then). While the
// program sleeps in a pump a timer tops the schedule up; with nothing to
// play the timer stops. Where the browser holds audio back until the user
// touches the page, a line beside Stop says so, and the sound starts at the
// first click or key.
mergeInto(LibraryManager.library, {
  $vexaSound: {
    ctx: null,
    next: 0,      // audio-clock time at which the next chunk starts
    timer: 0,
    note: null,   // the line that asks for a click, while audio is held back
    rate: 44100,
    // Seconds of scheduled sound not yet played.
    ahead: function() {
      var s = vexaSound;
      return s.ctx ? Math.max(0, s.next - s.ctx.currentTime) : 0;
    },
    tick: function() {
      var s = vexaSound;
      if (_vxw_soundTopUp() === 0 && s.ahead() === 0) {
        clearInterval(s.timer);
        s.timer = 0;
      }
    },
    askForClick: function() {
      var s = vexaSound;
      var bar = document.getElementById('vexa-bar');
      if (!bar || s.note) return;
      s.note = document.createElement('span');
      s.note.id = 'vexa-sound';
      s.note.textContent = 'click the page or press a key to hear the sound';
      bar.appendChild(s.note);
      var resume = function() {
        s.ctx.resume().then(function() {
          if (s.note) s.note.remove();
          s.note = null;
        });
        removeEventListener('pointerdown', resume, true);
        removeEventListener('keydown', resume, true);
      };
      addEventListener('pointerdown', resume, true);
      addEventListener('keydown', resume, true);
    },
  },

  vxw_soundOpen__deps: ['$vexaSound'],
  vxw_soundOpen: function() {
    var s = vexaSound;
    var Ctx = globalThis.AudioContext || globalThis.webkitAudioContext;
    try {
      s.ctx = new Ctx();
    } catch (e) {
      err('vexa: no sound: this page has no audio (' + e.message + '); the program goes on in silence');
      return 0;
    }
    if (s.ctx.state === 'suspended')
      s.askForClick();
    return 1;
  },

  vxw_soundHeld__deps: ['$vexaSound'],
  vxw_soundHeld: function() {
    return Math.round(vexaSound.ahead() * vexaSound.rate);
  },

  vxw_soundPush__deps: ['$vexaSound'],
  vxw_soundPush: function(ptr, n) {
    var s = vexaSound;
    var buf = s.ctx.createBuffer(1, n, s.rate);
    var data = buf.getChannelData(0);
    for (var i = 0; i < n; ++i)
      data[i] = HEAP16[(ptr >> 1) + i] / 32768;
    var src = s.ctx.createBufferSource();
    src.buffer = buf;
    src.connect(s.ctx.destination);
    // Right after the last chunk; after a gap, a moment from now.
    var now = s.ctx.currentTime;
    if (s.next < now + 0.005)
      s.next = now + 0.02;
    src.start(s.next);
    s.next += n / s.rate;
  },

  vxw_soundWake__deps: ['$vexaSound'],
  vxw_soundWake: function() {
    var s = vexaSound;
    if (!s.timer)
      s.timer = setInterval(s.tick, 50);
  },
});
