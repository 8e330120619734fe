// The three browser engines the page is tested in, behind one small interface: Debian's
// Chromium and Firefox ESR driven by puppeteer-core (the DevTools protocol and WebDriver BiDi),
// and WebKitGTK's MiniBrowser driven by selenium-webdriver through WebKitWebDriver on a private
// Xvfb.
//
//   engines            [{ name, launch, capabilities }]; launch() resolves to a browser with
//                      newPage({ viewport }), close() and pid (the process its own processes
//                      descend from); capabilities says what its driver can do, lacks() why not
//   a page             goto(url), evaluate(fn | expression, ...args), waitFor(fn, args, timeout),
//                      keys (down, up, press, together), mouse (move, down, up, clickAt),
//                      screenshot(clip): the viewport's pixels in clip (CSS pixels) as a picture,
//                      title(), errors (what the page threw), close(); cdp() where there is one
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { Builder, Button, Key, Origin } from 'selenium-webdriver';
import { decodePng } from './pictures.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// MORVELIN_<NAME>, or the program on PATH.
function program(variable, name, why) {
  if (process.env[variable]) return process.env[variable];
  try {
    return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error(`${name} is not installed (${why})`);
  }
}

const chromiumPath = () => program('MORVELIN_CHROMIUM', 'chromium', 'scripts/setup web-test installs it');

// Waits until test() holds, polling every few ms, or fails after timeout ms saying what.
export async function until(test, timeout, what) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what} did not happen within ${timeout} ms`);
    await sleep(10);
  }
}

// Why engine's driver can't do capability, or null when it can.
export const lacks = (engine, capability) => (engine.capabilities[capability] === true ? null : engine.capabilities[capability]);

// The w x h pixels of picture at left, top.
function crop(picture, left, top, w, h) {
  const pixels = new Uint32Array(w * h);
  for (let row = 0; row < h; row++) {
    const from = (top + row) * picture.width + left;
    pixels.set(picture.pixels.subarray(from, from + w), row * w);
  }
  return { width: w, height: h, pixels };
}

// ---- puppeteer: Chromium over the DevTools protocol, Firefox over WebDriver BiDi

class PuppeteerPage {
  constructor(page) {
    this.page = page;
    this.errors = [];
    page.on('pageerror', (e) => this.errors.push(String(e)));
    const keyboard = page.keyboard;
    // BiDi knows the space bar only by its character.
    const key = (name) => (name === 'Space' ? ' ' : name);
    this.keys = {
      down: (name) => keyboard.down(key(name)),
      up: (name) => keyboard.up(key(name)),
      press: (name) => keyboard.press(key(name)),
      // Pressed and released one after the other, sent at once.
      together: (names) => Promise.all(names.map((name) => keyboard.press(key(name)))),
    };
    const mouse = page.mouse;
    this.mouse = {
      move: (x, y) => mouse.move(x, y),
      down: (button = 'left') => mouse.down({ button }),
      up: (button = 'left') => mouse.up({ button }),
      clickAt: (x, y, button = 'left') => mouse.click(x, y, { button }),
    };
  }

  goto(url) { return this.page.goto(url, { waitUntil: 'load' }); }
  evaluate(fn, ...args) { return this.page.evaluate(fn, ...args); }
  async waitFor(fn, args = [], timeout = 2000) {
    return (await this.page.waitForFunction(fn, { timeout, polling: 10 }, ...args)).jsonValue();
  }
  setViewport(viewport) { return this.page.setViewport(viewport); }
  title() { return this.page.title(); }
  // The whole CSS pixels around clip, cropped to its device pixels: puppeteer rounds a clip of
  // fractional CSS pixels (a window shown at less than 1) to whole ones.
  async screenshot({ x, y, width, height }) {
    const left = Math.floor(x), top = Math.floor(y);
    const around = { x: left, y: top, width: Math.ceil(x + width) - left, height: Math.ceil(y + height) - top };
    const shot = decodePng(await this.page.screenshot({ clip: around, captureBeyondViewport: false, type: 'png' }));
    const ratio = shot.width / around.width;
    return crop(shot, ...[x - left, y - top, width, height].map((v) => Math.round(v * ratio)));
  }
  close() { return this.page.close(); }
}

// Chromium's page has the DevTools protocol too.
class ChromiumPage extends PuppeteerPage {
  async cdp() {
    this.session ??= await this.page.createCDPSession();
    return this.session;
  }
}

// A browser with a profile of its own, removed again by close(): puppeteer's own Browser.
async function puppeteerBrowser(options) {
  const profile = mkdtempSync(join(tmpdir(), `morvelin-${options.browser}-`));
  const browser = await puppeteer.launch({ ...options, headless: true, userDataDir: profile, defaultViewport: null });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try { await close(); } finally { rmSync(profile, { recursive: true, force: true }); }
  };
  return browser;
}

// Chromium as puppeteer drives it.
// Without the fresh profile and the switches that stop its background traffic, Chromium tries
// the network at start-up, and this machine refuses it.
function launch({ args = [] } = {}) {
  return puppeteerBrowser({
    browser: 'chrome',
    executablePath: chromiumPath(),
    args: [
      '--headless=new',
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  });
}

// Firefox ESR over WebDriver BiDi; puppeteer's profile for it already turns its updates,
// telemetry and start pages off.
function launchFirefox() {
  return puppeteerBrowser({
    browser: 'firefox',
    executablePath: program('MORVELIN_FIREFOX', 'firefox-esr', 'scripts/setup web-test installs it'),
  });
}

// An engine's browser over a puppeteer Browser, its pages of class Page.
function puppeteerEngine(browser, Page) {
  return {
    puppeteer: browser,
    pid: browser.process().pid,
    async newPage({ viewport }) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      return new Page(page);
    },
    close: () => browser.close(),
  };
}

// ---- selenium: WebKitGTK's MiniBrowser through WebKitWebDriver

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const SELENIUM_KEYS = { Enter: Key.ENTER, Escape: Key.ESCAPE, Space: ' ', Tab: Key.TAB, Shift: Key.SHIFT, Control: Key.CONTROL, Alt: Key.ALT };
const SELENIUM_BUTTONS = { left: Button.LEFT, right: Button.RIGHT };

// A private X server: Xvfb picks a free display and writes its number once it accepts
// connections.
async function startXvfb() {
  const xvfb = spawn(program('MORVELIN_XVFB', 'Xvfb', 'scripts/setup web-test installs it'),
    ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let log = '';
  xvfb.stderr.on('data', (d) => { log += d; });
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Xvfb did not come up within 15 s: ${log.slice(-500)}`)), 15000);
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); resolve(`:${text.trim()}`); }
    });
    xvfb.once('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb exited (${code}): ${log.slice(-500)}`)); });
  });
  return { display, stop: () => stopChild(xvfb) };
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

// A port nothing listens on now, on the loopback interface.
export const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.once('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

class SeleniumPage {
  constructor(driver) {
    this.driver = driver;
    this.errors = [];
    const actions = () => driver.actions({ async: true });
    const key = (name) => SELENIUM_KEYS[name] ?? name;
    this.keys = {
      down: (name) => actions().keyDown(key(name)).perform(),
      up: (name) => actions().keyUp(key(name)).perform(),
      press: (name) => actions().keyDown(key(name)).keyUp(key(name)).perform(),
      together: (names) => names.reduce((chain, name) => chain.keyDown(key(name)).keyUp(key(name)), actions()).perform(),
    };
    this.mouse = {
      move: (x, y) => actions().move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 0 }).perform(),
      down: (button = 'left') => actions().press(SELENIUM_BUTTONS[button]).perform(),
      up: (button = 'left') => actions().release(SELENIUM_BUTTONS[button]).perform(),
      clickAt: (x, y, button = 'left') => actions()
        .move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT, duration: 0 })
        .press(SELENIUM_BUTTONS[button]).release(SELENIUM_BUTTONS[button]).perform(),
    };
  }

  async goto(url) {
    await this.driver.get(url);
    // No console log endpoint: what the page throws from now on is kept in the page.
    await this.driver.executeScript(() => {
      window.__morvelinErrors = [];
      window.addEventListener('error', (e) => window.__morvelinErrors.push(String(e.error ?? e.message)));
      window.addEventListener('unhandledrejection', (e) => window.__morvelinErrors.push(String(e.reason)));
    });
  }

  // A function is called with args; a string is an expression.
  evaluate(fn, ...args) {
    const body = typeof fn === 'function' ? `return (${fn}).apply(null, arguments);` : `return (${fn});`;
    return this.driver.executeScript(body, ...args);
  }

  waitFor(fn, args = [], timeout = 2000) {
    return until(() => this.evaluate(fn, ...args), timeout, `${fn}`);
  }

  title() { return this.driver.getTitle(); }

  // WebKit gives a canvas element's screenshot black: the viewport's, cropped.
  async screenshot({ x, y, width, height }) {
    const shot = decodePng(Buffer.from(await this.driver.takeScreenshot(), 'base64'));
    const ratio = await this.evaluate(() => devicePixelRatio);
    return crop(shot, ...[x, y, width, height].map((v) => Math.round(v * ratio)));
  }

  async close() {
    this.errors.push(...(await this.evaluate(() => window.__morvelinErrors ?? []).catch(() => [])));
    await this.driver.get('about:blank');
  }
}

// One MiniBrowser window, on an Xvfb of its own; a page is that window, navigated. env: more of
// the browser's environment (GDK_SCALE, the only way to give it another device pixel ratio).
async function launchWebKit(env = {}) {
  const x = await startXvfb();
  let webdriver, driver;
  try {
    const port = await freePort();
    webdriver = spawn(program('MORVELIN_WEBKITWEBDRIVER', 'WebKitWebDriver', 'scripts/setup web-test installs it'),
      [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, ...env, DISPLAY: x.display } });
    const server = `http://127.0.0.1:${port}`;
    await until(() => fetch(`${server}/status`).then((r) => r.ok, () => false), 15000, 'WebKitWebDriver\'s start');
    driver = await new Builder().usingServer(server).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
    }).build();
  } catch (e) {
    if (webdriver) await stopChild(webdriver);
    await x.stop();
    throw e;
  }
  let open = null;
  return {
    driver,
    // MiniBrowser and its web processes are WebKitWebDriver's children.
    pid: webdriver.pid,
    async newPage({ viewport }) {
      if (open) throw new Error('WebKit\'s lane has one page at a time');
      await driver.manage().window().setRect({ x: 0, y: 0, width: Math.max(viewport.width, 400), height: Math.max(viewport.height, 400) });
      open = new SeleniumPage(driver);
      const close = open.close.bind(open);
      open.close = async () => { try { await close(); } finally { open = null; } };
      return open;
    },
    async close() {
      try { await driver.quit(); } finally {
        await stopChild(webdriver);
        await x.stop();
      }
    },
  };
}

// capabilities: true where the driver does it, else why not. touch: a touch screen and a pen
// (Chromium's phone emulation); cdp: the DevTools protocol (a trace, the accessibility tree);
// ratios: a device pixel ratio of the suite's choosing; keyRepeat: a key held down repeating.
const NO_DEVTOOLS = 'no DevTools protocol: no trace, accessibility tree or pen';
export const engines = [
  {
    name: 'Chromium',
    launch: async () => puppeteerEngine(await launch(), ChromiumPage),
    capabilities: { touch: true, cdp: true, ratios: true, keyRepeat: true },
  },
  {
    name: 'Firefox ESR',
    launch: async () => puppeteerEngine(await launchFirefox(), PuppeteerPage),
    capabilities: {
      touch: 'puppeteer over WebDriver BiDi emulates no touch screen or phone',
      cdp: `WebDriver BiDi, ${NO_DEVTOOLS}`,
      ratios: true,
      keyRepeat: true,
    },
  },
  {
    name: 'WebKitGTK',
    launch: () => launchWebKit(),
    capabilities: {
      touch: 'WebKitWebDriver\'s touch actions arrive as mouse events',
      cdp: `WebKitWebDriver, ${NO_DEVTOOLS}`,
      ratios: 'WebDriver sets no device pixel ratio (MiniBrowser draws at its display\'s, 1)',
      keyRepeat: 'WebKitWebDriver drops a second key-down of a key held down: no auto-repeat',
    },
  },
];

// WebKitGTK at device ratio 2, as GTK's GDK_SCALE sets it for the whole browser: the one ratio
// other than 1 its lane can show, for the case the driver can't set a ratio for.
export const webKitAtTwo = {
  ...engines[2],
  name: 'WebKitGTK at GDK_SCALE 2',
  launch: () => launchWebKit({ GDK_SCALE: '2' }),
};
