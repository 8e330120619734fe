// The bare page's script (bare.html).
(function () {
  var canvas = document.getElementById('Image1');
  var button = document.getElementById('Button1');
  // The window is shown at once; the frames arrive while it is.
  var frames = null;
  fetch('frames.bin').then(function (response) { return response.arrayBuffer(); }).then(function (buffer) {
    var bits = new Uint8Array(buffer), unpacked = [];
    for (var i = 0; i < 64; i++) {
      var picture = new ImageData(256, 256);
      var pixels = new Uint32Array(picture.data.buffer);
      for (var p = 0; p < 65536; p++)
        pixels[p] = (bits[i * 8192 + (p >> 3)] >> (7 - (p & 7))) & 1 ? 0xFFFFFFFF : 0xFF000000;
      unpacked.push(picture);
    }
    frames = unpacked;
  });
  var context = null, timer = 0, next = 0;

  function tick() {
    timer = setTimeout(tick, 20);
    if (!frames) return;
    if (!context) {
      canvas.width = 256;
      canvas.height = 256;
      context = canvas.getContext('2d', {alpha: false});
    }
    context.putImageData(frames[next], 0, 0);
    next = (next + 1) % 64;
  }
  function start() {
    clearTimeout(timer);
    next = 0;
    timer = setTimeout(tick, 20);
  }
  function stop() {
    clearTimeout(timer);
    timer = 0;
  }

  window.addEventListener('keydown', function (event) {
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'Tab') event.preventDefault();
    if (event.key === 'Enter' && !event.shiftKey && !event.ctrlKey && !event.altKey) start();
    else if (event.key === 'Escape') stop();
  }, true);
  window.addEventListener('keyup', function (event) {
    if (event.key === ' ') { event.preventDefault(); start(); }
  }, true);
  button.addEventListener('click', start);
  button.focus();
  document.documentElement.setAttribute('data-morvelin', 'ready');
})();
