// The benchmark's clock, the first script of each page it serves (web_bench.sh puts it there,
// before the page's own scripts, in every engine alike): when html[data-morvelin] becomes
// "ready" (START shown and focused), and the next animation frame after it, the one that
// paints it, in ms from the navigation's start.
window.__benchClock = {};
new MutationObserver(function () {
  var clock = window.__benchClock;
  if (clock.ready === undefined && document.documentElement.dataset.morvelin === 'ready') {
    clock.ready = performance.now();
    requestAnimationFrame(function () { clock.shown = performance.now(); });
  }
}).observe(document.documentElement, { attributes: true, attributeFilter: ['data-morvelin'] });
