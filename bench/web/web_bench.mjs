// The browser benchmark's runner: Morvelin's page against the bare page, in one headless
// Chromium, the subjects taking turns. Prints one table. See bench/README.md.
// Usage: node web_bench.mjs --runs N --cpu-runs M --root DIR --subject LABEL=PATH ...
//   (PATH a folder under DIR served as /PATH/)
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import { chromiumPath, launch } from '../../tests/web/browser.mjs';
import { openPage, pageTasks, sleep } from '../../tests/web/harness.mjs';
import { serve } from '../../tests/web/server.mjs';

const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '10' },
    'cpu-runs': { type: 'string', default: '3' },
    root: { type: 'string' },
    subject: { type: 'string', multiple: true },
  },
});
const runs = Number(values.runs), cpuRuns = Number(values['cpu-runs']);
const subjects = values.subject.map((s) => {
  const [label, path] = s.split('=');
  return { label, path, ready: [], load: [], start: [], cpu: [], renderer: [], gpu: [], idle: [] };
});

// Set in the page before its own scripts: when html[data-morvelin] becomes "ready" (START shown
// and focused), and the next animation frame after it, the one that paints it.
const clock = () => {
  window.__benchClock = {};
  new MutationObserver(() => {
    const c = window.__benchClock;
    if (c.ready === undefined && document.documentElement.dataset.morvelin === 'ready') {
      c.ready = performance.now();
      requestAnimationFrame(() => { c.shown = performance.now(); });
    }
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-morvelin'] });
};

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
const spread = (xs, digits) => `${median(xs).toFixed(digits)} (${Math.min(...xs).toFixed(digits)}–${Math.max(...xs).toFixed(digits)})`;

// On-CPU nanoseconds of every thread of a process.
function schedNs(pid) {
  let total = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try { total += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]); } catch { /* gone */ }
  }
  return total;
}

async function metrics(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
}

// A trace of ms: the page's own tasks, and its renderer's pid.
async function trace(page, ms) {
  await page.page.tracing.start({ categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel'] });
  await sleep(ms);
  const t = JSON.parse(Buffer.from(await page.page.tracing.stop()).toString());
  const events = t.traceEvents ?? t;
  const pid = events.find((e) => e.name === 'TracingStartedInBrowser').args.data.frames.find((f) => !f.parent).processId;
  const work = Object.values(pageTasks(events)).reduce((a, b) => a + b, 0);
  return { pid, work };
}

const server = await serve(values.root);
const browser = await launch();
const browserCdp = await browser.target().createCDPSession();
const gpuPid = async () => (await browserCdp.send('SystemInfo.getProcessInfo')).processInfo.find((p) => p.type === 'GPU')?.id;

// Load, then START: returns { load, start } in ms.
async function loadRun(subject) {
  const page = await openPage(browser, `${server.url}${subject.path}/`, { beforeLoad: (p) => p.evaluateOnNewDocument(clock) });
  try {
    await page.page.waitForFunction(() => window.__benchClock.shown !== undefined);
    const { ready, shown } = await page.page.evaluate(() => window.__benchClock);
    await sleep(300);
    await page.watch();
    await page.keyboard.press('Enter');
    await page.waitForPictures((hashes) => hashes.length > 0);
    const log = await page.stop();
    const down = log.find((e) => e.kind === 'key' && e.type === 'keydown');
    const first = log.find((e) => e.kind === 'picture');
    return { ready, load: shown, start: first.t - down.t };
  } finally {
    await page.close();
  }
}

// Idle 2 s, START, 1 s, 5 s measured, Esc, idle 2 s.
async function cpuRun(subject) {
  const page = await openPage(browser, `${server.url}${subject.path}/`);
  try {
    const cdp = await page.cdp();
    await cdp.send('Performance.enable');
    await sleep(500);
    const before = await trace(page, 2000);
    await page.keyboard.press('Enter');
    await sleep(1000);
    const gpu = await gpuPid();
    const m0 = await metrics(cdp), r0 = schedNs(before.pid), g0 = gpu ? schedNs(gpu) : 0, t0 = process.hrtime.bigint();
    await sleep(5000);
    const m1 = await metrics(cdp), r1 = schedNs(before.pid), g1 = gpu ? schedNs(gpu) : 0, t1 = process.hrtime.bigint();
    const seconds = Number(t1 - t0) / 1e9;
    // A run counts only if it was animating: the canvas shows a frame (white on black).
    const { width } = await page.picture();
    if (width !== 256) throw new Error(`${subject.label}: no animation after Enter`);
    await page.keyboard.press('Escape');
    await sleep(500);
    const after = await trace(page, 2000);
    return {
      cpu: (100 * (m1.TaskDuration - m0.TaskDuration)) / (m1.Timestamp - m0.Timestamp),
      renderer: (100 * (r1 - r0)) / 1e9 / seconds,
      gpu: (100 * (g1 - g0)) / 1e9 / seconds,
      idle: `${before.work} / ${after.work}`,
    };
  } finally {
    await page.close();
  }
}

try {
  for (const s of subjects) await loadRun(s);  // warm-up: caches
  for (let r = 0; r < runs; r++) {
    for (const s of subjects) {
      const { ready, load, start } = await loadRun(s);
      s.ready.push(ready);
      s.load.push(load);
      s.start.push(start);
    }
  }
  for (let r = 0; r < cpuRuns; r++) {
    for (const s of subjects) {
      const c = await cpuRun(s);
      s.cpu.push(c.cpu);
      s.renderer.push(c.renderer);
      s.gpu.push(c.gpu);
      s.idle.push(c.idle);
    }
  }
} finally {
  await browser.close();
  await server.close();
}

const bytes = (path, files) => files.reduce((n, f) => n + statSync(`${values.root}/${path}/${f}`).size, 0);
const version = execFileSync(chromiumPath(), ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
console.log(`${version}; load n = ${runs}, CPU n = ${cpuRuns}`);
console.log('');
console.log('| subject | load → ready ms | load → shown ms | Enter → first frame ms | CPU animating, main thread % of a core | renderer, all threads | GPU process meanwhile | idle tasks in 2 s: before START / after Esc |');
console.log('|---|---|---|---|---|---|---|---|');
for (const s of subjects) {
  console.log(`| ${s.label} | ${spread(s.ready, 1)} | ${spread(s.load, 1)} | ${spread(s.start, 1)} | ${spread(s.cpu, 2)} | ${spread(s.renderer, 2)} | ${spread(s.gpu, 2)} | ${s.idle.join(', ')} |`);
}
const [bare, morvelin] = [subjects.find((s) => s.path === 'bare'), subjects.find((s) => s.path === 'morvelin')];
if (bare && morvelin) {
  console.log('');
  console.log(`Morvelin against the bare page: load → shown ${(median(morvelin.load) / median(bare.load)).toFixed(2)}×, CPU animating ${(median(morvelin.cpu) / median(bare.cpu)).toFixed(2)}× (main thread), ${(median(morvelin.renderer) / median(bare.renderer)).toFixed(2)}× (renderer)`);
  const files = ['morvelin.wasm', 'morvelin.js'];
  const size = bytes('morvelin', files);
  const gzipped = files.reduce((n, f) => n + gzipSync(readFileSync(`${values.root}/morvelin/${f}`), { level: 9 }).length, 0);
  console.log(`morvelin.wasm + morvelin.js: ${size} bytes (${(size / 1024).toFixed(1)} KiB; ${gzipped} bytes gzipped; index.html ${bytes('morvelin', ['index.html'])}); the bare page ${bytes('bare', ['index.html'])} + frames.bin ${bytes('bare', ['frames.bin'])}`);
}
