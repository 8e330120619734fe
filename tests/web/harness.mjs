// One page of the browser build under test in one engine, seen the way a person sees it: its
// canvas's pictures, its keys and pointer, its focus, its accessibility tree and the tasks it
// runs.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before } from 'node:test';
import { lacks } from './browser.mjs';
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

// RGB as 0xRRGGBB, from a picture's RGBA pixel.
export const rgb = (pixel) => ((pixel & 0xff) << 16) | (pixel & 0xff00) | ((pixel >>> 16) & 0xff);
export const hex = (v) => `#${v.toString(16).padStart(6, '0')}`;

// How a button's screenshot differs from START's look, as the Linux program draws it: the
// window's face colour and a raised edge of two lines (white and dark grey outside, light and
// mid grey inside), each line `line` device pixels wide. Empty when it has that look.
export function raisedEdgeErrors(shot, line = 1) {
  const at = (x, y) => rgb(shot.pixels[y * shot.width + x]);
  const right = shot.width - 1, bottom = shot.height - 1, along = 5 * line;
  const expected = [
    ['the face', 3 * line, 3 * line, 0xf0f0f0], ['the face', right - 3 * line, bottom - 3 * line, 0xf0f0f0],
    ['the outer top-left line', 0, along, 0xffffff], ['the outer top-left line', along, 0, 0xffffff],
    ['the outer bottom-right line', right, along, 0x696969], ['the outer bottom-right line', along, bottom, 0x696969],
    ['the inner top-left line', line, along, 0xe3e3e3], ['the inner top-left line', along, line, 0xe3e3e3],
    ['the inner bottom-right line', right - line, along, 0xa0a0a0], ['the inner bottom-right line', along, bottom - line, 0xa0a0a0],
  ];
  return expected.filter(([, x, y, colour]) => at(x, y) !== colour)
    .map(([what, x, y, colour]) => `${what} at ${x},${y} is ${hex(at(x, y))}, not ${hex(colour)}`);
}

// The page is up once the program shows its main window with START focused.
export async function waitReady(tab) {
  const state = await tab.waitFor(() => {
    const s = document.documentElement.dataset.morvelin;
    return s !== 'loading' && s;
  }, [], 20000);
  if (state !== 'ready')
    throw new Error(`the page failed: ${await tab.evaluate(() => document.getElementById('failure').textContent)}`);
}

// The page in one engine's browser (browser.mjs), in a viewport of the client area's size at
// deviceScaleFactor, or in viewport (a phone's, say: puppeteer's Viewport, with isMobile and
// hasTouch). beforeLoad(tab), when given, runs before the page is navigated to (a benchmark's
// clock).
export async function openPage(browser, url, { deviceScaleFactor = 1, viewport, beforeLoad } = {}) {
  const tab = await browser.newPage({ viewport: viewport ?? { ...CLIENT, deviceScaleFactor } });
  try {
    await beforeLoad?.(tab);
    await tab.goto(url);
    await waitReady(tab);
    await tab.evaluate(`(${probeSource.match(/function installProbe[\s\S]*/)[0]})(${JSON.stringify(CANVAS)})`);
  } catch (e) {
    await tab.close();
    throw e;
  }
  return new MorvelinPage(tab);
}

// For each engine's describe in a test file: the build under test (MORVELIN_WEB_BUILD) served,
// and one browser of that engine for all its cases, started at the first case that runs
// (context.url, context.browser()); withPage(options, body), which runs body on a page opened
// with openPage's options, fails the case if the page reported errors, and closes it; and
// needs(capability), the options of a case the engine's driver can't run: skipped, saying why.
export function servedPages(engine) {
  const context = { engine };
  let server, browser;
  before(async () => {
    server = await serve(process.env.MORVELIN_WEB_BUILD ?? assert.fail('MORVELIN_WEB_BUILD is not set'));
    context.url = server.url;
  });
  after(async () => {
    if (browser) await (await browser).close();
    await server?.close();
  });
  context.browser = () => (browser ??= engine.launch());
  async function withPage(options, body) {
    const page = await openPage(await context.browser(), context.url, options);
    try {
      await body(page);
    } finally {
      await page.close();
    }
    assert.deepEqual(page.errors, [], 'the page reported errors');
  }
  const needs = (...capabilities) => {
    const why = capabilities.map((c) => lacks(engine, c)).find(Boolean);
    return why ? { skip: `${engine.name}: ${why}` } : {};
  };
  return { withPage, context, needs };
}

// Counts, in the page, the callbacks of timers, animation frames, idle callbacks and
// microtasks it asked for from now on, as they run: where no trace can be read, the tasks of
// the page's. (A driver's own timer for its script, cleared when the script returns, runs
// nothing.)
function countScheduling() {
  const counts = {};
  for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame', 'requestIdleCallback', 'queueMicrotask']) {
    const original = window[name];
    if (!original) continue;
    window[name] = function (callback, ...rest) {
      if (typeof callback !== 'function') return original.call(this, callback, ...rest);
      return original.call(this, function (...args) {
        counts[name] = (counts[name] ?? 0) + 1;
        return callback.apply(this, args);
      }, ...rest);
    };
  }
  window.__morvelinScheduling = counts;
}

export class MorvelinPage {
  constructor(tab) {
    this.tab = tab;
    // puppeteer's Page, for what only Chromium's protocol does.
    this.page = tab.page;
    this.keyboard = tab.keys;
    this.mouse = tab.mouse;
  }

  get errors() { return this.tab.errors; }
  close() { return this.tab.close(); }
  evaluate(fn, ...args) { return this.tab.evaluate(fn, ...args); }
  waitFor(fn, args, timeout) { return this.tab.waitFor(fn, args, timeout); }
  title() { return this.tab.title(); }

  // The canvas's picture now: { hash, width, height }.
  picture() { return this.evaluate(() => window.__morvelinProbe.read()); }

  async pixels() {
    const { width, height } = await this.picture();
    const pixels = Uint32Array.from(await this.evaluate(() => window.__morvelinProbe.pixels()));
    return { width, height, pixels };
  }

  watch() { return this.evaluate(() => window.__morvelinProbe.watch()); }
  stop() { return this.evaluate(() => window.__morvelinProbe.stop()); }
  log() { return this.evaluate(() => window.__morvelinProbe.log()); }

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

  // The screen's pixels in clip, { x, y, width, height } in CSS pixels: a picture of device
  // pixels.
  screenshot(clip) { return this.tab.screenshot(clip); }

  activeElement() {
    return this.evaluate(() => {
      const e = document.activeElement;
      return e ? { tag: e.tagName, id: e.id, text: e.textContent } : null;
    });
  }

  // A click of the mouse's button at the centre of selector's element.
  async click(selector, button = 'left') {
    const { x, y } = await this.center(selector);
    await this.mouse.clickAt(x, y, button);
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
    if (this.page) return (await this.page.$(selector))?.boundingBox() ?? null;
    return this.evaluate((s) => {
      const e = document.querySelector(s);
      if (!e || e.getClientRects().length === 0) return null;
      const { x, y, width, height } = e.getBoundingClientRect();
      return { x, y, width, height };
    }, selector);
  }

  async center(selector) {
    const { x, y, width, height } = await this.box(selector);
    return { x: x + width / 2, y: y + height / 2 };
  }

  // Whether START is drawn pressed.
  startPressed() { return this.evaluate((s) => document.querySelector(s).classList.contains('pressed'), START); }

  cdp() {
    if (!this.tab.cdp) throw new Error('this engine\'s driver has no DevTools protocol');
    return this.tab.cdp();
  }

  // The page's own work during ms: where Chromium's protocol is there, the tasks its renderer's
  // main thread ran (its JavaScript, timers, animation frames, rendering), read from a trace;
  // elsewhere, the timers, frames and callbacks it asked for, counted in the page.
  async workDuring(ms) {
    if (!this.tab.cdp) {
      await this.evaluate(countScheduling);
      await sleep(ms);
      return this.evaluate(() => window.__morvelinScheduling);
    }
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
function pageTasks(events) {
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
