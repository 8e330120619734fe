// The page on a phone and a tablet, in Chromium's emulation of them (isMobile, hasTouch): scale 1,
// the window magnified by a whole factor, START pressed by a finger as by the mouse, and the Esc
// button that stops a run where there is no keyboard. And on a desktop, in every engine, none of
// it. The other engines' drivers emulate no touch screen: there those cases say so, skipped.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PERIODS, assertConsecutive, frameNumbers, frameOf, frames, nearest, pastFrameOne } from './frames.mjs';
import { engines, lacks } from './browser.mjs';
import { CLIENT, ESCAPE, FORM, START, openPage, servedPages, sleep } from './harness.mjs';
import { SIZE, difference, hashPixels, magnify, shrink } from './pictures.mjs';

// m is the magnification the page must choose: the largest whole m with 342 m x 259 m inside the
// viewport.
const devices = [
  { name: 'a phone', viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }, m: 1 },
  { name: 'a tablet', viewport: { width: 820, height: 1180, deviceScaleFactor: 2, isMobile: true, hasTouch: true }, m: 2 },
];

// START's place in the layout, in the form's coordinates.
const START_BOX = { x: 262, y: 8, width: 75, height: 25 };
const times = (box, m) => ({ x: box.x * m, y: box.y * m, width: box.width * m, height: box.height * m });

// Waits for START to be drawn pressed or not (the program draws it once it has taken the input).
async function expectPressed(page, pressed, why) {
  try {
    await page.page.waitForFunction((s, p) => document.querySelector(s).classList.contains('pressed') === p, { timeout: 2000 }, START, pressed);
  } catch {
    assert.fail(`START is ${pressed ? 'not ' : ''}drawn pressed ${why}`);
  }
}

async function tap(page, at) {
  await page.touch('touchStart', [{ id: 1, ...at }]);
  await page.touch('touchEnd', []);
}

// Counts, from now on, the mouse presses that reach the page: a finger or a pen must make none,
// or the mouse listener would take it as a second press.
const countMousePresses = (page) => page.page.evaluate(() => {
  window.__mousePresses = 0;
  window.addEventListener('mousedown', () => window.__mousePresses++, true);
});
const mousePresses = (page) => page.page.evaluate(() => window.__mousePresses);

// What a finger or a pen does on START, and whether a run from frame 0 follows. at: START's centre, a
// place on the drawing area and one outside the window, in CSS pixels.
const gestures = [
  {
    name: 'a finger held on START shows it pressed; lifted there, a run plays',
    steps: async (page, at) => {
      await page.touch('touchStart', [{ id: 1, ...at.start }]);
      await expectPressed(page, true, 'while the finger is held on it');
      await page.touch('touchEnd', []);
    },
    runs: true,
  },
  {
    name: 'a finger slid off START before it lifts does nothing',
    steps: async (page, at) => {
      await page.touch('touchStart', [{ id: 1, ...at.start }]);
      await expectPressed(page, true, 'while the finger is held on it');
      await page.touch('touchMove', [{ id: 1, ...at.picture }]);
      await expectPressed(page, false, 'once the finger slid off it');
      await page.touch('touchEnd', []);
    },
    runs: false,
  },
  {
    name: 'a finger slid out of the window and back onto START presses it again, and plays when lifted',
    steps: async (page, at) => {
      await page.touch('touchStart', [{ id: 1, ...at.start }]);
      await page.touch('touchMove', [{ id: 1, ...at.outside }]);
      await expectPressed(page, false, 'with the finger outside the window');
      await page.touch('touchMove', [{ id: 1, ...at.start }]);
      await expectPressed(page, true, 'with the finger back on it');
      await page.touch('touchEnd', []);
    },
    runs: true,
  },
  {
    name: 'a touch the browser cancels leaves START unpressed and does nothing',
    steps: async (page, at) => {
      await page.touch('touchStart', [{ id: 1, ...at.start }]);
      await expectPressed(page, true, 'while the finger is held on it');
      await page.touch('touchCancel', []);
      await expectPressed(page, false, 'after the touch was cancelled');
    },
    runs: false,
  },
  {
    name: 'a second finger tapping START while the first is held on the picture does nothing',
    steps: async (page, at) => {
      await page.touch('touchStart', [{ id: 1, ...at.picture }]);
      await page.touch('touchStart', [{ id: 1, ...at.picture }, { id: 2, ...at.start }]);
      await sleep(PERIODS);
      assert.equal(await page.startPressed(), false, 'the second finger pressed START');
      await page.touch('touchEnd', [{ id: 2, ...at.start }]);
      await page.touch('touchEnd', []);
    },
    runs: false,
  },
  {
    name: 'a second finger moving and lifting off START leaves the first finger\'s press, which plays',
    steps: async (page, at) => {
      await page.touch('touchStart', [{ id: 1, ...at.start }]);
      await expectPressed(page, true, 'while the first finger is held on it');
      await page.touch('touchStart', [{ id: 1, ...at.start }, { id: 2, ...at.picture }]);
      await page.touch('touchMove', [{ id: 1, ...at.start }, { id: 2, ...at.outside }]);
      await page.touch('touchEnd', [{ id: 2, ...at.outside }]);
      await sleep(PERIODS);
      assert.equal(await page.startPressed(), true, 'the second finger let START go');
      await page.touch('touchEnd', []);
    },
    runs: true,
  },
  {
    name: 'a pen does what a finger does: slid off START it lets it go, back on and lifted it plays',
    steps: async (page, at) => {
      await page.pen('mousePressed', at.start);
      await expectPressed(page, true, 'while the pen is held on it');
      await page.pen('mouseMoved', at.outside);
      await expectPressed(page, false, 'with the pen outside the window');
      await page.pen('mouseMoved', at.start);
      await expectPressed(page, true, 'with the pen back on it');
      await page.pen('mouseReleased', at.start);
    },
    runs: true,
  },
  {
    name: 'a pen\'s barrel button on START does nothing',
    steps: async (page, at) => {
      await page.pen('mousePressed', at.start, 'right');
      await sleep(PERIODS);
      assert.equal(await page.startPressed(), false, 'the barrel button pressed START');
      await page.pen('mouseReleased', at.start, 'right');
    },
    runs: false,
  },
];

for (const engine of engines) describe(engine.name, () => {
const { withPage, context, needs } = servedPages(engine);
const touch = needs('touch');

for (const device of devices) {
  const { m, viewport } = device;
  // Each picture pixel is this many device pixels across.
  const block = m * viewport.deviceScaleFactor;
  const open = (body) => withPage({ viewport }, body);

  describe(`on ${device.name} (${viewport.width} x ${viewport.height}, ratio ${viewport.deviceScaleFactor})`, () => {
    test(`the page is at scale 1 and shows the window ${m} times larger, inside the viewport, with the Esc button beneath it`, touch, () => open(async (page) => {
      const seen = await page.page.evaluate(() => ({ scale: visualViewport.scale, width: innerWidth, height: innerHeight }));
      assert.deepEqual(seen, { scale: 1, width: viewport.width, height: viewport.height });
      const form = await page.box(FORM);
      assert.deepEqual(form, { x: 0, y: 0, width: CLIENT.width * m, height: CLIENT.height * m });
      assert.deepEqual(await page.box(START), times(START_BOX, m));
      const escape = await page.box(ESCAPE);
      assert.ok(escape, 'no Esc button is shown');
      assert.ok(escape.y >= form.y + form.height, `the Esc button (${JSON.stringify(escape)}) is not beneath the window`);
      assert.ok(escape.x + escape.width <= viewport.width && escape.y + escape.height <= viewport.height, 'the Esc button is outside the viewport');
      assert.equal(await page.page.$eval(ESCAPE, (e) => e.textContent), 'Esc');
      // Nothing of the browser's own on the window: no panning or double-tap zoom, no selection.
      const style = await page.page.$eval(FORM, (e) => ({ touchAction: getComputedStyle(e).touchAction, userSelect: getComputedStyle(e).userSelect }));
      assert.deepEqual(style, { touchAction: 'none', userSelect: 'none' });
      // A long press makes no menu: the menu event that follows a finger's press is cancelled.
      await tap(page, await page.center('canvas#Image1'));
      assert.equal(await page.page.$eval('canvas#Image1', (e) => e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))), false, 'the menu is not cancelled');
      const cdp = await page.cdp();
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      assert.deepEqual(nodes.filter((n) => !n.ignored && n.role?.value === 'button').map((n) => n.name?.value).sort(), ['Esc', 'START']);
    }));

    test(`each picture pixel of a frame is an exact block of ${block} x ${block} device pixels`, touch, () => open(async (page) => {
      await page.watch();
      await tap(page, await page.center(START));
      await page.waitForPictures((hashes) => hashes.some((h) => frameOf.get(h) >= 5));
      await tap(page, await page.center(ESCAPE));
      await sleep(PERIODS);
      await page.stop();
      // The canvas keeps the picture's own size; the page magnifies it.
      const { width, height } = await page.picture();
      assert.deepEqual([width, height], [SIZE, SIZE]);
      const shown = await page.screenshot({ x: 0, y: 0, width: SIZE * m, height: SIZE * m });
      const sampled = shrink(shown, block, SIZE, SIZE);
      const n = frameOf.get(hashPixels(sampled.pixels));
      assert.ok(n !== undefined, `the screen shows no frame of GDI's: ${difference(sampled, nearest(sampled))}`);
      assert.equal(difference(shown, magnify(frames[n], block)), null);
    }));

    test(`START held by a finger looks as the desktop page's START held down at ratio ${block}`, touch, () => open(async (page) => {
      const clip = times(START_BOX, m);
      const up = await page.screenshot(clip);
      await page.touch('touchStart', [{ id: 1, ...(await page.center(START)) }]);
      await expectPressed(page, true, 'while the finger is held on it');
      const held = await page.screenshot(clip);
      await page.touch('touchCancel', []);
      // The desktop's pressed look at the same device pixels: START held down by the space bar,
      // which leaves the browser's own look of a button under the mouse out of it.
      const desktop = await openPage(await context.browser(), context.url, { deviceScaleFactor: block });
      try {
        const desktopUp = await desktop.screenshot(START_BOX);
        await desktop.keyboard.down('Space');
        await expectPressed(desktop, true, 'on the desktop while Space is held');
        const desktopHeld = await desktop.screenshot(START_BOX);
        await desktop.keyboard.up('Space');
        assert.notEqual(difference(desktopHeld, desktopUp), null, 'the desktop\'s START looks the same held and not');
        assert.equal(difference(up, desktopUp), null, 'START not held differs from the desktop\'s');
        assert.equal(difference(held, desktopHeld), null, 'START held differs from the desktop\'s');
      } finally {
        await desktop.close();
      }
    }));

    test('a tap on START plays and the Esc button stops the run; START keeps the focus throughout', touch, () => open(async (page) => {
      const start = { tag: 'BUTTON', id: 'Button1', text: 'START' };
      assert.deepEqual(await page.activeElement(), start, 'START has no focus at start-up');
      await countMousePresses(page);
      await page.watch();
      await tap(page, await page.center(START));
      await pastFrameOne(page);
      assert.deepEqual(await page.activeElement(), start, 'the tap on START moved the focus');
      await tap(page, await page.center(ESCAPE));
      await sleep(PERIODS);
      const log = await page.stop();
      assert.deepEqual(await page.activeElement(), start, 'the Esc button took the focus');
      const escape = log.findIndex((e) => e.kind === 'pointer' && e.type === 'pointerup' && e.on === 'morvelin-escape');
      assert.ok(escape >= 0, 'the tap on the Esc button was not seen');
      // At most the frame drawn before, put on the canvas at the pump that takes Esc.
      assert.ok(log.slice(escape + 1).filter((e) => e.kind === 'picture').length <= 1, 'a frame was drawn after the Esc button');
      assertConsecutive(await frameNumbers(page, log));
      assert.equal(await mousePresses(page), 0, 'the browser made mouse presses of the taps');
      assert.equal(await page.page.evaluate(() => Module.morvelin.clicks), 0, 'the browser clicked START too: a second press');
    }));

    describe('a finger or a pen on START', () => {
      for (const g of gestures) {
        test(g.name, touch, () => open(async (page) => {
          const at = {
            start: await page.center(START),
            picture: { x: 128 * m, y: 128 * m },
            outside: { x: (CLIENT.width + 10) * m, y: (CLIENT.height + 40) * m },
          };
          await countMousePresses(page);
          await page.watch();
          await g.steps(page, at);
          await sleep(PERIODS);
          const numbers = await frameNumbers(page, await page.stop());
          if (g.runs) assertConsecutive(numbers);
          else assert.deepEqual(numbers, [], 'a run started');
          assert.equal(await mousePresses(page), 0, 'the browser made mouse presses of the fingers or the pen');
        }));
      }
    });
  });
}

// The tablet turned to landscape, its viewport a pixel short of 3 times the window's width, then
// of its height, landscape again, and back to portrait.
test('a tablet turned or resized shows the window at the largest whole factor that fits, and a tap still lands on START', touch, () => {
  const portrait = devices[1].viewport;
  const turns = [[1180, 820, 3], [3 * CLIENT.width - 1, 820, 2], [1180, 3 * CLIENT.height - 1, 2], [1180, 820, 3], [820, 1180, 2]];
  return withPage({ viewport: portrait }, async (page) => {
    for (const [width, height, m] of turns) {
      await page.page.setViewport({ ...portrait, width, height });
      await page.page.waitForFunction((s, w) => document.querySelector(s).getBoundingClientRect().width === w, { timeout: 2000 }, FORM, CLIENT.width * m)
        .catch(() => assert.fail(`the window is not ${m} times larger at ${width} x ${height}`));
      assert.deepEqual(await page.box(START), times(START_BOX, m));
      await page.watch();
      await tap(page, await page.center(START));
      await pastFrameOne(page);
      // 3 x 259 leaves no room beneath the window for the Esc button: it is scrolled to.
      await page.page.$eval(ESCAPE, (e) => e.scrollIntoView());
      await tap(page, await page.center(ESCAPE));
      await sleep(PERIODS);
      assertConsecutive(await frameNumbers(page, await page.stop()));
      await page.page.evaluate(() => scrollTo(0, 0));
    }
  });
});

// The accessibility tree where the driver reads it; elsewhere the button is hidden, which
// keeps it out of the tree.
test('on a desktop the window stays at its size in a large viewport, with no Esc button, shown or in the accessibility tree', () => withPage({ viewport: { width: 1280, height: 800, deviceScaleFactor: 1 } }, async (page) => {
  assert.deepEqual(await page.box(FORM), { x: 0, y: 0, ...CLIENT });
  assert.equal(await page.evaluate((s) => document.querySelector(s).hidden, ESCAPE), true, 'the Esc button is not hidden');
  assert.equal(await page.box(ESCAPE), null, 'the Esc button is shown');
  if (!lacks(engine, 'cdp')) {
    const cdp = await page.cdp();
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    assert.deepEqual(nodes.filter((n) => !n.ignored && n.name?.value === 'Esc'), [], 'the Esc button is in the accessibility tree');
  }
  // The mouse's right button keeps the browser's menu.
  await page.click('canvas#Image1');
  assert.equal(await page.evaluate(() => document.querySelector('canvas#Image1').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))), true, 'the menu is cancelled after the mouse');
}));
});
