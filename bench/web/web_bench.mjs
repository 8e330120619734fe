// The browser benchmark's runner: Morvelin's page against the bare page in each engine of the
// web tests (tests/web/browser.mjs), the subjects taking turns within an engine. Prints one
// table. See bench/README.md.
// Usage: node web_bench.mjs --runs N --cpu-runs M --root DIR --built DIR --subject LABEL=PATH ...
//   (PATH a folder under --root served as /PATH/, its page starting with web_bench.sh's clock;
//   --built the page's folder as built, whose files' sizes are reported)
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import { engines, lacks } from '../../tests/web/browser.mjs';
import { openPage, sleep } from '../../tests/web/harness.mjs';
import { serve } from '../../tests/web/server.mjs';

const { values } = parseArgs({
  options: {
    runs: { type: 'string', default: '10' },
    'cpu-runs': { type: 'string', default: '3' },
    root: { type: 'string' },
    built: { type: 'string' },
    subject: { type: 'string', multiple: true },
  },
});
const runs = Number(values.runs), cpuRuns = Number(values['cpu-runs']);

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
const spread = (xs, digits) => (xs.length ? `${median(xs).toFixed(digits)} (${Math.min(...xs).toFixed(digits)}–${Math.max(...xs).toFixed(digits)})` : '—');

// On-CPU nanoseconds of every thread of pid and of all the processes descended from it.
function treeNs(root) {
  const parent = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parent.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) if (tree.has(ppid) && !tree.has(pid)) { tree.add(pid); grew = true; }
  }
  let total = 0;
  for (const pid of tree) {
    try {
      for (const tid of readdirSync(`/proc/${pid}/task`))
        total += Number(readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]);
    } catch { /* gone */ }
  }
  return total;
}

// Chromium's main thread: TaskDuration from Performance.getMetrics.
async function metrics(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
}

const server = await serve(values.root);

// Load, then START: returns { ready, load, start } in ms.
async function loadRun(browser, subject) {
  const page = await openPage(browser, `${server.url}${subject.path}/`);
  try {
    await page.waitFor(() => window.__benchClock.shown !== undefined, [], 5000);
    const { ready, shown } = await page.evaluate(() => window.__benchClock);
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
async function cpuRun(engine, browser, subject) {
  const page = await openPage(browser, `${server.url}${subject.path}/`);
  try {
    const cdp = lacks(engine, 'cdp') ? null : await page.cdp();
    await cdp?.send('Performance.enable');
    await sleep(500);
    const before = await page.workDuring(2000);
    await page.keyboard.press('Enter');
    await sleep(1000);
    const m0 = cdp ? await metrics(cdp) : null, b0 = treeNs(browser.pid), t0 = process.hrtime.bigint();
    await sleep(5000);
    const m1 = cdp ? await metrics(cdp) : null, b1 = treeNs(browser.pid), t1 = process.hrtime.bigint();
    const seconds = Number(t1 - t0) / 1e9;
    // A run counts only if it was animating: the canvas shows a frame (white on black).
    const { width } = await page.picture();
    if (width !== 256) throw new Error(`${engine.name}, ${subject.label}: no animation after Enter`);
    await page.keyboard.press('Escape');
    await sleep(500);
    const after = await page.workDuring(2000);
    const count = (work) => Object.values(work).reduce((a, b) => a + b, 0);
    return {
      main: cdp ? (100 * (m1.TaskDuration - m0.TaskDuration)) / (m1.Timestamp - m0.Timestamp) : null,
      browser: (100 * (b1 - b0)) / 1e9 / seconds,
      idle: `${count(before)} / ${count(after)}`,
    };
  } finally {
    await page.close();
  }
}

const versions = {
  Chromium: () => execFileSync('chromium', ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(),
  'Firefox ESR': () => execFileSync('firefox-esr', ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(),
  WebKitGTK: () => `WebKitGTK ${execFileSync('dpkg-query', ['-W', '-f=${Version}', 'libwebkit2gtk-4.1-0'], { encoding: 'utf8' }).trim()} (MiniBrowser)`,
};

const rows = [];
try {
  for (const engine of engines) {
    const subjects = values.subject.map((s) => {
      const [label, path] = s.split('=');
      return { engine: engine.name, label, path, ready: [], load: [], start: [], main: [], browser: [], idle: [] };
    });
    const browser = await engine.launch();
    try {
      for (const s of subjects) await loadRun(browser, s);  // warm-up: caches, Morvelin's worker
      for (let r = 0; r < runs; r++) {
        for (const s of subjects) {
          const { ready, load, start } = await loadRun(browser, s);
          s.ready.push(ready);
          s.load.push(load);
          s.start.push(start);
        }
      }
      for (let r = 0; r < cpuRuns; r++) {
        for (const s of subjects) {
          const c = await cpuRun(engine, browser, s);
          if (c.main !== null) s.main.push(c.main);
          s.browser.push(c.browser);
          s.idle.push(c.idle);
        }
      }
    } finally {
      await browser.close();
    }
    rows.push(...subjects);
  }
} finally {
  await server.close();
}

console.log(`${engines.map((e) => versions[e.name]()).join('; ')}; load n = ${runs}, CPU n = ${cpuRuns}`);
console.log('');
console.log('| engine | subject | load → ready ms | load → shown ms | Enter → first frame ms | CPU animating, the browser\'s processes, % of a core | main thread (Chromium) | idle tasks in 2 s: before START / after Esc |');
console.log('|---|---|---|---|---|---|---|---|');
for (const s of rows) {
  console.log(`| ${s.engine} | ${s.label} | ${spread(s.ready, 1)} | ${spread(s.load, 1)} | ${spread(s.start, 1)} | ${spread(s.browser, 2)} | ${spread(s.main, 2)} | ${s.idle.join(', ')} |`);
}
console.log('');
for (const engine of engines) {
  const bare = rows.find((s) => s.engine === engine.name && s.path === 'bare');
  const morvelin = rows.find((s) => s.engine === engine.name && s.path === 'morvelin');
  if (bare && morvelin) {
    console.log(`${engine.name}: Morvelin against the bare page: load → shown ${(median(morvelin.load) / median(bare.load)).toFixed(2)}×, CPU animating ${(median(morvelin.browser) / median(bare.browser)).toFixed(2)}× (the browser's processes)`);
  }
}
const bytes = (files) => files.reduce((n, f) => n + statSync(`${values.built}/${f}`).size, 0);
const program = ['morvelin.wasm', 'morvelin.js'];
const size = bytes(program);
const gzipped = program.reduce((n, f) => n + gzipSync(readFileSync(`${values.built}/${f}`), { level: 9 }).length, 0);
const others = readdirSync(`${values.root}/morvelin`).filter((f) => !program.includes(f) && f !== 'bench-clock.js').sort();
console.log(`morvelin.wasm + morvelin.js: ${size} bytes (${(size / 1024).toFixed(1)} KiB; ${gzipped} bytes gzipped); with the rest of the folder, ${others.map((f) => `${f} ${bytes([f])}`).join(', ')}: ${size + bytes(others)} bytes in all`);
