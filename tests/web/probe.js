// Installed in the page under test by page.evaluate: watches the drawing area's canvas between
// the page's own tasks and logs, in one ordered list, every new picture, every key event and
// every finger's or pen's press, release and click.
// A MessageChannel ping-pong runs the watch after every other task, so a picture drawn before a
// key event is logged before it: the order needs no clock. The watch runs only while a case
// asks for it; the idle cases install nothing that runs.
function installProbe(canvasSelector) {
  const canvas = document.querySelector(canvasSelector);
  const log = [];
  let copy = null, copyContext = null, lastHash = null, watching = false;
  const channel = new MessageChannel();

  function read() {
    const width = canvas.width, height = canvas.height;
    // A canvas with no pixels yet (drawImage refuses it).
    if (width === 0 || height === 0) return { hash: 0, width, height, pixels: new Uint32Array(0) };
    if (!copy || copy.width !== width || copy.height !== height) {
      copy = new OffscreenCanvas(width, height);
      copyContext = copy.getContext('2d', { willReadFrequently: true });
      copyContext.imageSmoothingEnabled = false;
    }
    copyContext.clearRect(0, 0, width, height);
    copyContext.drawImage(canvas, 0, 0);
    const pixels = new Uint32Array(copyContext.getImageData(0, 0, width, height).data.buffer);
    let h = 0x811c9dc5;
    for (let i = 0; i < pixels.length; i++) h = Math.imul(h ^ pixels[i], 16777619) >>> 0;
    return { hash: h, width, height, pixels };
  }
  // The picture there when the watch begins is logged as 'before', each new one as 'picture'.
  function look() {
    const { hash, width, height } = read();
    if (hash !== lastHash) {
      log.push({ kind: lastHash === null ? 'before' : 'picture', hash, width, height, t: performance.now() });
      lastHash = hash;
    }
  }
  channel.port1.onmessage = () => {
    if (!watching) return;
    look();
    channel.port2.postMessage(0);
  };
  for (const type of ['keydown', 'keyup']) {
    window.addEventListener(type, (e) => {
      if (watching) look();
      log.push({ kind: 'key', type, key: e.key, repeat: e.repeat, t: performance.now() });
    }, true);
  }
  // Fingers and pens, with the class of the element they went down on (the Esc button's), and
  // the clicks they make (the Esc button takes its tap at the click, which may come a while
  // after the finger lifts).
  for (const type of ['pointerdown', 'pointerup', 'click']) {
    window.addEventListener(type, (e) => {
      if (e.pointerType === 'mouse') return;
      if (watching) look();
      log.push({ kind: 'pointer', type, on: e.target.className, t: performance.now() });
    }, true);
  }
  window.__morvelinProbe = {
    read() { const { hash, width, height } = read(); return { hash, width, height }; },
    pixels() { return Array.from(read().pixels); },
    watch() {
      log.length = 0;
      lastHash = null;
      if (!watching) { watching = true; look(); channel.port2.postMessage(0); }
    },
    stop() { watching = false; return log.splice(0); },
    log() { return log.slice(); },
  };
}
