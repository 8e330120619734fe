// One page of the browser build under test, seen the way a person sees it: its canvas's
// pictures, its keys and pointer, its focus, its accessibility tree and the tasks it runs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before } from 'node:test';
import { launch } from './browser.mjs';
import { hashPixels } from './pictures.mjs';
import { serve } from './server.mjs';

const probeSource = readFileSync(new URL('./probe.js', import.meta.url), 'utf8');

// The page's elements, as the comment at the top of resources/web/index.html names them.
export const CANVAS = 'canvas#Image1';
export const START = 'button#Button1';
export const FORM = 'div.morvelin-form';
export const ESCAPE = 'button.morvelin-escape';
// The client area in CSS pixels.
export const CLIENT = { width: 342, height: 259 };

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page is up once the program shows its main window with START focused.
async function waitReady(page) {
  const state = await page.waitForFunction(() => {
    const s = document.documentElement.dataset.morvelin;
    return s !== 'loading' && s;
  }, { timeout: 20000 });
  if ((await state.jsonValue()) !== 'ready')
    throw new Error(`the page failed: ${await page.$eval('#failure', (e) => e.textContent)}`);
}

// The page in a viewport of the client area's size at deviceScaleFactor, or in viewport (a
// phone's, say: puppeteer's Viewport, with isMobile and hasTouch). beforeLoad(page), when given,
// runs before the page is navigated to (a benchmark's clock).
export async function openPage(browser, url, { deviceScaleFactor = 1, viewport, beforeLoad } = {}) {
  const page = await browser.newPage();
  await page.setViewport(viewport ?? { ...CLIENT, deviceScaleFactor });
  await beforeLoad?.(page);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(url, { waitUntil: 'load' });
  await waitReady(page);
  await page.evaluate(`(${probeSource.match(/function installProbe[\s\S]*/)[0]})(${JSON.stringify(CANVAS)})`);
  return new MorvelinPage(page, errors);
}

// For the test file that calls it: the build under test (MORVELIN_WEB_BUILD) served and one
// browser for all its cases (context.url, context.browser), and withPage(options, body), which
// runs body on a page opened with openPage's options, fails the case if the page reported
// errors, and closes it.
export function servedPages() {
  const context = {};
  let server;
  before(async () => {
    server = await serve(process.env.MORVELIN_WEB_BUILD ?? assert.fail('MORVELIN_WEB_BUILD is not set'));
    context.url = server.url;
    context.browser = await launch();
  });
  after(async () => {
    await context.browser?.close();
    await server?.close();
  });
  async function withPage(options, body) {
    const page = await openPage(context.browser, context.url, options);
    try {
      await body(page);
      assert.deepEqual(page.errors, [], 'the page reported errors');
    } finally {
      await page.close();
    }
  }
  return { withPage, context };
}

export class MorvelinPage {
  constructor(page, errors) {
    this.page = page;
    this.errors = errors;
    this.keyboard = page.keyboard;
  }

  close() { return this.page.close(); }

  // The canvas's picture now: { hash, width, height }.
  picture() { return this.page.evaluate(() => window.__morvelinProbe.read()); }

  async pixels() {
    const { width, height } = await this.picture();
    const pixels = Uint32Array.from(await this.page.evaluate(() => window.__morvelinProbe.pixels()));
    return { width, height, pixels };
  }

  watch() { return this.page.evaluate(() => window.__morvelinProbe.watch()); }
  stop() { return this.page.evaluate(() => window.__morvelinProbe.stop()); }
  log() { return this.page.evaluate(() => window.__morvelinProbe.log()); }

  // Watches for ms and returns what was logged.
  async watchFor(ms) {
    await this.watch();
    await sleep(ms);
    return this.stop();
  }

  // Waits (while watching) until test(hashes) holds for the pictures logged since the last key
  // event; returns them.
  async waitForPictures(test, timeout = 5000) {
    const end = Date.now() + timeout;
    for (;;) {
      const log = await this.log();
      const lastKey = log.findLastIndex((e) => e.kind === 'key');
      const hashes = log.slice(lastKey + 1).filter((e) => e.kind === 'picture').map((e) => e.hash);
      if (test(hashes)) return hashes;
      if (Date.now() > end) throw new Error('the awaited pictures did not appear');
      await sleep(5);
    }
  }

  async screenshot(clip) {
    return this.page.screenshot({ clip, captureBeyondViewport: false, type: 'png' });
  }

  activeElement() {
    return this.page.evaluate(() => {
      const e = document.activeElement;
      return e ? { tag: e.tagName, id: e.id, text: e.textContent } : null;
    });
  }

  // Fingers on the touch screen, through the DevTools protocol, [{ id, x, y }] in CSS pixels:
  // for touchStart and touchMove those down after it, for touchEnd those lifted (none: all of
  // them); touchCancel cancels them all.
  async touch(type, fingers) {
    await (await this.cdp()).send('Input.dispatchTouchEvent', { type, touchPoints: fingers });
  }

  // A pen at at, { x, y } in CSS pixels: type is mousePressed, mouseMoved or mouseReleased;
  // button 'left' is its tip, 'right' its barrel button.
  async pen(type, at, button = 'left') {
    const buttons = type === 'mouseReleased' ? 0 : button === 'left' ? 1 : 2;
    await (await this.cdp()).send('Input.dispatchMouseEvent', { type, ...at, button, buttons, clickCount: 1, pointerType: 'pen' });
  }

  // An element's box on the page in CSS pixels, { x, y, width, height }; null when not shown.
  async box(selector) {
    return (await this.page.$(selector))?.boundingBox() ?? null;
  }

  async center(selector) {
    const { x, y, width, height } = await this.box(selector);
    return { x: x + width / 2, y: y + height / 2 };
  }

  // Whether START is drawn pressed.
  startPressed() { return this.page.$eval(START, (e) => e.classList.contains('pressed')); }

  async cdp() {
    this.session ??= await this.page.createCDPSession();
    return this.session;
  }

  // Tasks of the page's own (its JavaScript, timers, animation frames, rendering) that its
  // renderer's main thread ran during ms, read from a trace.
  async tasksDuring(ms) {
    await this.page.tracing.start({ categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel'] });
    await sleep(ms);
    const trace = JSON.parse(Buffer.from(await this.page.tracing.stop()).toString());
    return pageTasks(trace.traceEvents ?? trace);
  }
}

// What a trace shows the page's main thread doing: the names of the events that mean the page
// itself ran (script, a timer, an animation frame, an event, style, layout or paint), counted.
const PAGE_WORK = new Set([
  'TimerFire', 'FireAnimationFrame', 'FireIdleCallback', 'FunctionCall', 'EvaluateScript',
  'v8.callFunction', 'v8.run', 'EventDispatch', 'UpdateLayoutTree', 'Layout', 'Paint', 'PrePaint',
]);
export function pageTasks(events) {
  const started = events.find((e) => e.name === 'TracingStartedInBrowser');
  const pid = started.args.data.frames.find((f) => !f.parent).processId;
  const tid = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.pid === pid && e.args.name === 'CrRendererMain')?.tid;
  const work = {};
  for (const e of events) {
    if (e.pid === pid && e.tid === tid && PAGE_WORK.has(e.name)) work[e.name] = (work[e.name] ?? 0) + 1;
  }
  return work;
}

export { hashPixels };
