// The page as an app: what Chromium needs to install it (the manifest and its icons), the worker
// that keeps it offline and serves a new build whole, and the page under the strict
// Content-Security-Policy the suite's server sends. Each case has a browser with a fresh profile
// and a server of its own, which it may stop or serve an updated build from.
//   MORVELIN_WEB_BUILD   the web build's folder, holding the page and its archive
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { engines, freePort, until } from './browser.mjs';
import { CANVAS, openPage, waitReady } from './harness.mjs';
import { decodePng, difference, magnify } from './pictures.mjs';
import { POLICY, serve } from './server.mjs';

// The page as it ships: the build's archive unpacked, so that a file the archive lacks fails
// here as it would on a host.
const archive = readdirSync(process.env.MORVELIN_WEB_BUILD).find((f) => /^morvelin-.*-web\.zip$/.test(f));
const unpacked = mkdtempSync(join(tmpdir(), 'morvelin-archive-'));
execFileSync('cmake', ['-E', 'tar', 'xf', join(process.env.MORVELIN_WEB_BUILD, archive)], { cwd: unpacked, timeout: 30000 });
const shipped = join(unpacked, archive.replace(/\.zip$/, ''));
after(() => rmSync(unpacked, { recursive: true, force: true }));
const repository = new URL('../..', import.meta.url).pathname;
const chromium = engines.find((e) => e.name === 'Chromium');
const firefox = engines.find((e) => e.name === 'Firefox ESR');

// The build (or root) served with serve's options and a browser of engine, for body({ server,
// browser }); both gone after.
async function withServedBrowser(engine, body, root = shipped, options = {}) {
  const context = { server: await serve(root, options) };
  try {
    context.browser = await engine.launch();
    await body(context);
  } finally {
    await context.browser?.close();
    await context.server?.close();
  }
}

// The page's own files as a tab (or a page) fetched them, by name ('' the folder itself).
function recordResponses(tab) {
  const responses = new Map();
  tab.page.on('response', (r) => responses.set(new URL(r.url()).pathname.slice(1), r));
  return responses;
}

// Once the worker is active and controls the page, its cache filled.
function waitControlled(page) {
  return page.waitFor(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    return registration?.active?.state === 'activated' && navigator.serviceWorker.controller !== null;
  }, [], 15000);
}

// Enter, then the pictures the canvas shows for a while: a run plays when they keep changing.
async function assertPlays(page) {
  await page.keyboard.press('Enter');
  const pictures = await page.evaluate(async (selector) => {
    const canvas = document.querySelector(selector);
    const seen = new Set();
    const end = performance.now() + 600;
    while (performance.now() < end) {
      seen.add(canvas.toDataURL());
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return seen.size;
  }, CANVAS);
  assert.ok(pictures > 10, `only ${pictures} pictures in 600 ms after Enter`);
  await page.keyboard.press('Escape');
}

// Whether the server is gone for real: nothing listens at its address.
async function assertStopped(url) {
  await assert.rejects(fetch(url), (e) => e.cause?.code === 'ECONNREFUSED', `${url} still answers`);
}

const PAGE_FILES = ['', 'morvelin.js', 'morvelin.wasm'];

// What a host of the page must send, file by file: the suite's server and scripts/run --web's.
const TYPES = {
  '': 'text/html; charset=utf-8',
  'morvelin-page.js': 'text/javascript; charset=utf-8',
  'morvelin.js': 'text/javascript; charset=utf-8',
  'morvelin-worker.js': 'text/javascript; charset=utf-8',
  'morvelin.wasm': 'application/wasm',
  'morvelin.webmanifest': 'application/manifest+json',
  'morvelin-192.png': 'image/png',
};

// scripts/web_server.py on a free port, until close().
async function pythonServer(folder) {
  const port = await freePort();
  const child = spawn(join(repository, 'scripts/web_server.py'), [String(port), folder], { stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}/`;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const close = async () => {
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
  };
  try {
    await until(() => fetch(url).then(() => true, () => child.exitCode !== null && assert.fail('web_server.py exited')), 10000,
      'web_server.py serving');
  } catch (e) {
    await close();
    throw e;
  }
  return { url, close };
}

describe('serving', () => {
  for (const [name, start] of [['the suite\'s server', serve], ['scripts/web_server.py', pythonServer]]) {
    test(`${name} sends each file with its type, the strict policy and no-store`, async () => {
      const server = await start(shipped);
      try {
        for (const [file, type] of Object.entries(TYPES)) {
          const response = await fetch(server.url + file);
          assert.equal(response.status, 200, file);
          assert.deepEqual(['content-type', 'content-security-policy', 'cache-control'].map((h) => response.headers.get(h)),
            [type, POLICY, 'no-store'], file || 'index.html');
        }
      } finally {
        await server.close();
      }
    });
  }
});

describe('installing in Chromium', () => {
  test('Chromium finds nothing keeping the page from installing, and its manifest names the app, the folder and icons of 192 and 512 px', () => withServedBrowser(chromium, async ({ server, browser }) => {
    const page = await openPage(browser, server.url);
    try {
      await waitControlled(page);
      const cdp = await page.tab.cdp();
      assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
      const { url, errors, data } = await cdp.send('Page.getAppManifest');
      assert.deepEqual(errors, [], 'the manifest has errors');
      const manifest = JSON.parse(data);
      assert.equal(manifest.name, 'Morvelin');
      assert.ok(manifest.short_name, 'no short name');
      assert.equal(manifest.display, 'standalone');
      assert.equal(new URL(manifest.start_url, url).href, server.url);
      assert.equal(new URL(manifest.scope, url).href, server.url);
      // The window colour, as the page shows it around the window.
      const windowColour = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      for (const key of ['background_color', 'theme_color']) {
        const [r, g, b] = manifest[key].match(/^#(..)(..)(..)$/).slice(1).map((h) => parseInt(h, 16));
        assert.equal(`rgb(${r}, ${g}, ${b})`, windowColour, key);
      }
      // Each icon, as the server sends it: the program's own picture magnified by nearest
      // neighbour.
      const pam = readFileSync(join(repository, 'resources/morvelin-icon.pam'));
      const header = pam.toString('latin1', 0, pam.indexOf('ENDHDR\n') + 7);
      const [width, height] = ['WIDTH', 'HEIGHT'].map((k) => Number(header.match(new RegExp(`${k} (\\d+)`))[1]));
      const rgba = pam.subarray(header.length);
      const picture = { width, height, pixels: new Uint32Array(width * height).map((_, i) => rgba.readUInt32LE(i * 4)) };
      for (const size of [192, 512]) {
        const icon = manifest.icons.find((i) => i.sizes === `${size}x${size}`);
        assert.ok(icon, `no icon of ${size} px`);
        const response = await fetch(new URL(icon.src, url));
        assert.equal(response.status, 200, `${icon.src} is not served`);
        assert.equal(response.headers.get('content-type'), icon.type);
        const shown = decodePng(Buffer.from(await response.arrayBuffer()));
        assert.deepEqual([shown.width, shown.height], [size, size], icon.src);
        assert.equal(difference(shown, magnify(picture, size / width)), null, icon.src);
      }
    } finally {
      await page.close();
    }
  }));
});

// Offline and under the policy, in each engine whose driver can tell.
for (const engine of [chromium, firefox]) {
  describe(`offline and under the policy in ${engine.name}`, () => {
    test('after one visit, with the server stopped, a reload comes up and plays, the page\'s files from the worker', () => withServedBrowser(engine, async (context) => {
      const page = await openPage(context.browser, context.server.url);
      try {
        await waitControlled(page);
        const { url } = context.server;
        await context.server.close();
        context.server = null;
        await assertStopped(url);
        // Firefox's driver doesn't say which responses a worker gave (puppeteer over BiDi), nor
        // does Firefox's resource timing (workerStart 0): there, what tells is that the page
        // came up controlled with nothing at the server's address and no-store on all it sent.
        const responses = engine === chromium ? recordResponses(page.tab) : null;
        await page.page.reload({ waitUntil: 'load' });
        await waitReady(page);
        assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'no worker controls the page');
        for (const file of responses ? PAGE_FILES : []) {
          assert.equal(responses.get(file)?.fromServiceWorker(), true, `${file || 'index.html'} is not the worker's`);
        }
        await assertPlays(page);
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    }));

    test('the page runs under the strict policy with no violation; an inline script is refused', () => withServedBrowser(engine, async ({ server, browser }) => {
      const page = await openPage(browser, server.url, {
        beforeLoad: (tab) => tab.page.evaluateOnNewDocument(() => {
          window.__violations = [];
          document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
        }),
      });
      try {
        await assertPlays(page);
        await waitControlled(page);
        assert.deepEqual(await page.evaluate(() => window.__violations), []);
        assert.deepEqual(page.errors, []);
        // The policy is in force: the same page refuses a script of its own text.
        await page.evaluate(() => {
          const script = document.createElement('script');
          script.textContent = 'window.__inlineRan = true;';
          document.body.append(script);
        });
        await page.waitFor(() => window.__violations.length > 0, [], 2000);
        assert.deepEqual(await page.evaluate(() => [window.__inlineRan === true, window.__violations]), [false, ['script-src-elem inline']]);
      } finally {
        await page.close();
      }
    }));
  });
}

// The build changed in place in folder, a copy of it: a changed morvelin.js and morvelin.wasm (a
// custom section of its own at the end, which changes nothing it does), its worker written again
// by the build's own step: the new build a server would have after an update.
function update(folder) {
  appendFileSync(join(folder, 'morvelin.js'), '\nwindow.morvelinBuild = "updated";\n');
  const name = Buffer.from('morvelin-update');
  appendFileSync(join(folder, 'morvelin.wasm'), Buffer.from([0, name.length + 1, name.length, ...name]));
  execFileSync('cmake', [`-DFOLDER=${folder}`, `-DWORKER=${join(repository, 'resources/web/morvelin-worker.js.in')}`,
    '-P', join(repository, 'cmake/WebPage.cmake')], { timeout: 30000 });
}

const cacheOf = (folder) => readFileSync(join(folder, 'morvelin-worker.js'), 'utf8').match(/const CACHE = `(morvelin-[0-9a-f]+) /)[1];

// The hosts an update is served by: the suite's no-store, and one that lets the browser keep
// the program's files for an hour, so that the old morvelin.js and morvelin.wasm are still
// fresh in its HTTP cache when the new worker fetches the new ones.
const hosts = [
  { name: 'a host that sends no-store', cacheControl: () => 'no-store' },
  { name: 'a host that lets .js and .wasm be cached for an hour', cacheControl: (file) => (/\.(js|wasm)$/.test(file) ? 'max-age=3600' : 'no-store') },
];

// The page in two folders of one site, one/ and two/, both visited; then one/ is updated. The
// other copy keeps its own worker and cache: with the server stopped, it still comes up.
describe('an update in Chromium', () => {
  for (const host of hosts) {
    test(`behind ${host.name}, a new build is served whole once its worker is active, the old cache gone, and a copy in another folder stays offline`, async () => {
      const site = mkdtempSync(join(tmpdir(), 'morvelin-site-'));
      const one = join(site, 'one'), two = join(site, 'two');
      cpSync(shipped, one, { recursive: true });
      cpSync(shipped, two, { recursive: true });
      const old = cacheOf(shipped);
      try {
        await withServedBrowser(chromium, async (context) => {
          const { browser } = context;
          const [oneUrl, twoUrl] = ['one/', 'two/'].map((folder) => context.server.url + folder);
          const workers = await watchWorkers(browser);
          const other = await openPage(browser, twoUrl);
          await waitControlled(other);
          await other.close();
          const page = await openPage(browser, oneUrl);
          await waitControlled(page);
          const activated = () => workers.activated(`${oneUrl}morvelin-worker.js`);
          await until(() => activated().length === 1, 5000, 'Chromium reporting the first worker');
          const [first] = activated();
          const caches = async (tab) => (await tab.evaluate(() => caches.keys())).sort();
          assert.deepEqual(await caches(page), [`${old} ${oneUrl}`, `${old} ${twoUrl}`]);
          update(one);
          assert.notEqual(cacheOf(one), old, 'the changed build has the same cache name');
          // While the old worker serves, its build whole: the old morvelin.js though the server has
          // the new one. The visit finds the new worker, which waits for the page to go.
          await page.page.reload({ waitUntil: 'load' });
          await waitReady(page);
          assert.equal(await page.evaluate(() => window.morvelinBuild), undefined, 'the old worker served the new morvelin.js');
          await page.waitFor(async () => (await navigator.serviceWorker.getRegistration())?.waiting?.state === 'installed', [], 15000);
          await page.close();
          // The new worker takes over once no page of the old one is left.
          await until(() => activated().some((id) => id !== first), 15000, 'the new worker taking over');
          await workers.stop();
          let responses;
          const next = await openPage(browser, oneUrl, { beforeLoad: (tab) => { responses = recordResponses(tab); } });
          try {
            assert.equal(await next.evaluate(() => window.morvelinBuild), 'updated', 'the new morvelin.js was not served');
            for (const file of ['one/morvelin.js', 'one/morvelin.wasm']) {
              const response = responses.get(file);
              assert.equal(response?.fromServiceWorker(), true, `${file} is not the worker's`);
              assert.ok((await response.buffer()).equals(readFileSync(join(site, file))), `${file} is not the new build's`);
            }
            assert.deepEqual(await caches(next), [`${cacheOf(one)} ${oneUrl}`, `${old} ${twoUrl}`].sort());
            await assertPlays(next);
            assert.deepEqual(next.errors, []);
          } finally {
            await next.close();
          }
          const { url } = context.server;
          await context.server.close();
          context.server = null;
          await assertStopped(url);
          const offline = await openPage(browser, twoUrl);
          try {
            await assertPlays(offline);
            assert.deepEqual(offline.errors, []);
          } finally {
            await offline.close();
          }
        }, site, host);
      } finally {
        rmSync(site, { recursive: true, force: true });
      }
    });
  }
});

// The versions of the pages' workers as Chromium reports them, watched from a blank tab of the
// browser's own through the DevTools protocol: activated(script), the ids of the versions of
// that worker script that are active; stop() ends the watch.
async function watchWorkers(browser) {
  const tab = await browser.puppeteer.newPage();
  const cdp = await tab.createCDPSession();
  const versions = {};
  cdp.on('ServiceWorker.workerVersionUpdated', ({ versions: updated }) => {
    for (const v of updated) versions[v.versionId] = v;
  });
  await cdp.send('ServiceWorker.enable');
  return {
    activated: (script) => Object.keys(versions).filter((id) => versions[id].scriptURL === script && versions[id].status === 'activated'),
    stop: () => tab.close(),
  };
}
