// The page's own script (index.html), in a file of its own so that the page runs under a
// Content-Security-Policy that allows no inline script: it sets up Module for morvelin.js, says
// why when the program can't start here, loads the program, and registers the worker that
// keeps the page's files for use offline (morvelin-worker.js).
var Module = {
  morvelin: {state: 'loading', uploads: 0, waiting: false, clicks: 0},
  // One line of text in place of the window.
  morvelinFailure: function (text) {
    var line = document.getElementById('failure');
    line.textContent = text;
    line.hidden = false;
    document.getElementById('morvelin').hidden = true;
    document.documentElement.setAttribute('data-morvelin', 'failed');
    Module.morvelin.state = 'failed';
  },
  onAbort: function (what) {
    Module.morvelinFailure('Morvelin stopped: ' + what);
  }
};
(function () {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    Module.morvelinFailure('Morvelin needs WebAssembly, which this browser does not offer or has turned off.');
    return;
  }
  if (location.protocol === 'file:') {
    Module.morvelinFailure('Morvelin must be loaded from a web server, not from a file: serve this folder (scripts/run --web, or python3 -m http.server in it).');
    return;
  }
  var script = document.createElement('script');
  script.src = 'morvelin.js';
  script.onerror = function () {
    Module.morvelinFailure('Morvelin could not load morvelin.js from the server.');
  };
  document.body.appendChild(script);
  // Once the page has loaded, so that the worker's copies don't compete with the program's own
  // download. Browsers offer workers only over https or from the machine itself; elsewhere, or
  // when registering fails, the page simply works online only.
  if ('serviceWorker' in navigator) {
    window.addEventListener('load', function () {
      navigator.serviceWorker.register('morvelin-worker.js').catch(function () {});
    });
  }
})();
