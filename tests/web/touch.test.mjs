// The page on phones and a tablet, in Chromium's emulation of them (isMobile, hasTouch): scale 1,
// the window magnified to whole device pixels, START pressed by a finger as by the mouse, and the
// Esc button that stops a run where there is no keyboard. And on a desktop, in every engine, none
// of it. The other engines' drivers emulate no touch screen: there those cases say so, skipped.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PERIODS, assertConsecutive, frameNumbers, frameOf, frames, nearest, pastFrameOne } from './frames.mjs';
import { engines, lacks } from './browser.mjs';
import { CLIENT, ESCAPE, FORM, START, openPage, raisedEdgeErrors, servedPages, sleep } from './harness.mjs';
import { SIZE, difference, hashPixels, magnify, shrink } from './pictures.mjs';

const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const tablet = { width: 820, height: 1180, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const narrowPhone = { width: 320, height: 568, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const turned = (viewport) => ({ ...viewport, width: viewport.height, height: viewport.width });

// zoom is the magnification the page must choose: the largest whole m that fits the window and
// the Esc button's row beneath it in the viewport; where even 1 is too large, k over the device
// ratio for the largest whole k that fits.
const devices = [
  { name: 'a phone', viewport: phone, zoom: 1 },
  { name: 'a tablet', viewport: tablet, zoom: 2 },
  // The window is 22 px wider than the screen: each picture pixel is one device pixel. The
  // browser draws START's caption through the scale a pixel off from the desktop's at ratio 1:
  // START is compared with it around the caption.
  { name: 'a phone narrower than the window', viewport: narrowPhone, zoom: 0.5, captionApart: true },
];

// START's place in the layout, in the form's coordinates.
const START_BOX = { x: 262, y: 8, width: 75, height: 25 };
const times = (box, m) => ({ x: box.x * m, y: box.y * m, width: box.width * m, height: box.height * m });
// START's middle row.
const middleRow = START_BOX.y + START_BOX.height / 2;
// The Esc button's place at zoom: 8 px beneath the window, as wide as it, START's height but at
// least a finger's 44 CSS px.
const escapeBox = (zoom) => ({ x: 0, y: (CLIENT.height + 8) * zoom, width: CLIENT.width * zoom, height: Math.max(START_BOX.height * zoom, 44) });

// Pictures of START of one size, the caption's ink blanked in each: the box around the dark pixels
// inside its edge (lines `line` pixels wide) in any of them, a pixel wider each way.
function blankCaption(pictures, line) {
  const { width, height } = pictures[0];
  let left = width, top = height, right = 0, bottom = 0;
  for (const p of pictures) {
    for (let y = 2 * line; y < height - 2 * line; y++) {
      for (let x = 2 * line; x < width - 2 * line; x++) {
        if ((p.pixels[y * width + x] & 0xff) >= 0x80) continue;
        left = Math.min(left, x - 1);
        top = Math.min(top, y - 1);
        right = Math.max(right, x + 2);
        bottom = Math.max(bottom, y + 2);
      }
    }
  }
  return pictures.map((p) => {
    const pixels = Uint32Array.from(p.pixels);
    for (let y = top; y < bottom; y++) pixels.fill(0, y * width + left, y * width + right);
    return { width, height, pixels };
  });
}

// Waits for START to be drawn pressed or not (the program draws it once it has taken the input).
async function expectPressed(page, pressed, why) {
  try {
    await page.page.waitForFunction((s, p) => document.querySelector(s).classList.contains('pressed') === p, { timeout: 2000 }, START, pressed);
  } catch {
    assert.fail(`START is ${pressed ? 'not ' : ''}drawn pressed ${why}`);
  }
}

// The page at scale 1 with the window at zoom at its top-left, START in it, and beneath it the Esc
// button, as wide as the window and at least 44 CSS px tall; both inside the viewport unless
// inside is false.
async function assertShown(page, viewport, zoom, { inside = true } = {}) {
  const where = `at ${viewport.width} x ${viewport.height}, ratio ${viewport.deviceScaleFactor}`;
  assert.equal(await page.evaluate(() => visualViewport.scale), 1, `the page is zoomed ${where}`);
  const form = await page.box(FORM);
  assert.deepEqual(form, { x: 0, y: 0, width: CLIENT.width * zoom, height: CLIENT.height * zoom }, `the window ${where}`);
  assert.deepEqual(await page.box(START), times(START_BOX, zoom), `START ${where}`);
  const escape = await page.box(ESCAPE);
  assert.deepEqual(escape, escapeBox(zoom), `the Esc button ${where}`);
  if (inside) {
    assert.ok(form.width <= viewport.width && escape.y + escape.height <= viewport.height,
      `the window or the Esc button is outside the viewport ${where}`);
  }
}

// A tap on START plays, and one on the Esc button stops the run.
async function assertTapsPlay(page) {
  await page.watch();
  await tap(page, await page.center(START));
  await pastFrameOne(page);
  await tap(page, await page.center(ESCAPE));
  await sleep(PERIODS);
  assertConsecutive(await frameNumbers(page, await page.stop()));
}

async function tap(page, at) {
  await page.touch('touchStart', [{ id: 1, ...at }]);
  await page.touch('touchEnd', []);
}

// A second finger tapping START while the first rests at first: START must stay up.
async function secondFingerOnStart(page, at, first) {
  await page.touch('touchStart', [{ id: 1, ...first }]);
  await page.touch('touchStart', [{ id: 1, ...first }, { id: 2, ...at.start }]);
  await sleep(PERIODS);
  assert.equal(await page.startPressed(), false, 'the second finger pressed START');
  await page.touch('touchEnd', [{ id: 2, ...at.start }]);
  await page.touch('touchEnd', []);
}

// A tap at at that must show START pressed while the finger is down.
async function tapPressing(page, at) {
  await page.touch('touchStart', [{ id: 1, ...at }]);
  await expectPressed(page, true, `while the finger is held at ${at.x},${at.y}`);
  await page.touch('touchEnd', []);
}

// A tap at at that must leave START unpressed while the finger is down.
async function tapAside(page, at) {
  await page.touch('touchStart', [{ id: 1, ...at }]);
  await sleep(PERIODS);
  assert.equal(await page.startPressed(), false, `the finger at ${at.x},${at.y} pressed START`);
  await page.touch('touchEnd', []);
}

// Counts, from now on, the mouse presses that reach the page: a finger or a pen must make none,
// or the mouse listener would take it as a second press.
const countMousePresses = (page) => page.page.evaluate(() => {
  window.__mousePresses = 0;
  window.addEventListener('mousedown', () => window.__mousePresses++, true);
});
const mousePresses = (page) => page.page.evaluate(() => window.__mousePresses);

// What a finger or a pen does on START, and whether a run from frame 0 follows. at, in CSS pixels:
// START's centre; the middle of the picture pixel column left of START, and of START's last one,
// on its middle row; a place on the drawing area, one outside the window and one outside the
// viewport. mousePresses: the mouse's own presses the steps make.
const gestures = [
  { name: 'a finger held on START shows it pressed; lifted there, a run plays', steps: (page, at) => tapPressing(page, at.start), runs: true },
  { name: 'a tap on the column left of START does nothing', steps: (page, at) => tapAside(page, at.leftOfStart), runs: false },
  { name: 'a tap on START\'s last column plays', steps: (page, at) => tapPressing(page, at.startEnd), runs: true },
  {
    name: 'after a tap on the picture, a tap on START plays',
    steps: async (page, at) => {
      await tap(page, at.picture);
      await tapPressing(page, at.start);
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
    steps: (page, at) => secondFingerOnStart(page, at, at.picture),
    runs: false,
  },
  {
    name: 'a second finger tapping START while the first rests outside the window does nothing',
    steps: (page, at) => secondFingerOnStart(page, at, at.outside),
    runs: false,
  },
  {
    name: 'a finger tapping START while the mouse\'s button is held on the picture does nothing',
    steps: async (page, at) => {
      await page.mouse.move(at.picture.x, at.picture.y);
      await page.mouse.down();
      await tapAside(page, at.start);
      await page.mouse.up();
    },
    runs: false,
    mousePresses: 1,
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
    name: 'a pen lifted outside the viewport lets START go, and a tap then plays',
    steps: async (page, at) => {
      // Chromium's emulation reports a pen lifted outside the viewport either way; a real pen's
      // release reaches the page there only while the window holds it captured.
      await page.evaluate(() => {
        window.__pen = null;
        document.addEventListener('pointerdown', (event) => { window.__pen = event.pointerId; }, true);
      });
      await page.pen('mousePressed', at.start);
      await expectPressed(page, true, 'while the pen is held on it');
      assert.equal(await page.evaluate((form) => window.__pen !== null && document.querySelector(form).hasPointerCapture(window.__pen), FORM),
                   true, 'the window did not capture the pen it was pressed with');
      await page.pen('mouseMoved', at.beyond);
      await page.pen('mouseReleased', at.beyond);
      await expectPressed(page, false, 'with the pen lifted outside the viewport');
      await tap(page, at.start);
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
  const { zoom, viewport } = device;
  // Each picture pixel is this many device pixels across.
  const block = zoom * viewport.deviceScaleFactor;
  const open = (body) => withPage({ viewport }, body);

  describe(`on ${device.name} (${viewport.width} x ${viewport.height}, ratio ${viewport.deviceScaleFactor})`, () => {
    test(`the page is at scale 1 and shows the window ${zoom} times larger, inside the viewport, with the Esc button beneath it in START's look`, touch, () => open(async (page) => {
      const seen = await page.page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
      assert.deepEqual(seen, { width: viewport.width, height: viewport.height });
      await assertShown(page, viewport, zoom);
      assert.equal(await page.page.$eval(ESCAPE, (e) => e.textContent), 'Esc');
      // START's face and raised edge, each of its lines a picture pixel wide.
      assert.deepEqual(raisedEdgeErrors(await page.screenshot(await page.box(ESCAPE)), block), [], 'the Esc button does not look like START');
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
      const shown = await page.screenshot({ x: 0, y: 0, width: SIZE * zoom, height: SIZE * zoom });
      const sampled = shrink(shown, block, SIZE, SIZE);
      const n = frameOf.get(hashPixels(sampled.pixels));
      assert.ok(n !== undefined, `the screen shows no frame of GDI's: ${difference(sampled, nearest(sampled))}`);
      assert.equal(difference(shown, magnify(frames[n], block)), null);
    }));

    test(`START held by a finger looks as the desktop page's START held down at ratio ${block}`, touch, () => open(async (page) => {
      const clip = times(START_BOX, zoom);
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
        const [a, b, c, d] = device.captionApart ? blankCaption([up, desktopUp, held, desktopHeld], block) : [up, desktopUp, held, desktopHeld];
        assert.equal(difference(a, b), null, 'START not held differs from the desktop\'s');
        assert.equal(difference(c, d), null, 'START held differs from the desktop\'s');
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
      const escape = log.findIndex((e) => e.kind === 'pointer' && e.type === 'click' && e.on === 'morvelin-escape');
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
            leftOfStart: { x: (START_BOX.x - 0.5) * zoom, y: middleRow * zoom },
            startEnd: { x: (START_BOX.x + START_BOX.width - 0.5) * zoom, y: middleRow * zoom },
            picture: { x: 128 * zoom, y: 128 * zoom },
            outside: { x: (CLIENT.width + 10) * zoom, y: (CLIENT.height + 40) * zoom },
            beyond: { x: viewport.width + 40, y: viewport.height + 40 },
          };
          await countMousePresses(page);
          await page.watch();
          await g.steps(page, at);
          await sleep(PERIODS);
          const numbers = await frameNumbers(page, await page.stop());
          if (g.runs) assertConsecutive(numbers);
          else assert.deepEqual(numbers, [], 'a run started');
          assert.equal(await mousePresses(page), g.mousePresses ?? 0, 'the browser made mouse presses of the fingers or the pen');
        }));
      }
    });
  });
}

// One page through a row of changes, each followed by a tap on START and one on the Esc button
// (or, with no touch screen, a click and the Esc key): the tablet turned, its viewport just tall
// enough for 3 with the Esc button's row and a pixel short of it, then a pixel short of 3 times
// the window's width; its touch screen gone and back with no resize (the query's change:
// Chromium's touch emulation switched); and phones' screens, turned and not.
const changes = [
  { viewport: tablet, zoom: 2 },
  { viewport: turned(tablet), zoom: 2 },
  { viewport: { ...tablet, width: 1180, height: 3 * (CLIENT.height + 8 + START_BOX.height) }, zoom: 3 },
  { viewport: { ...tablet, width: 1180, height: 3 * (CLIENT.height + 8 + START_BOX.height) - 1 }, zoom: 2 },
  { viewport: { ...tablet, width: 3 * CLIENT.width - 1, height: 1180 }, zoom: 2 },
  { touch: false, zoom: 1 },
  { touch: true, zoom: 2 },
  { viewport: turned(phone), zoom: 1 },
  { viewport: turned(narrowPhone), zoom: 1 },
  { viewport: narrowPhone, zoom: 0.5 },
  { viewport: phone, zoom: 1 },
];

test('turned, resized or losing its touch screen, the page shows the window and the Esc button at the largest zoom that fits, and taps land on them', touch, () => {
  let viewport = changes[0].viewport, touchScreen = true;
  return withPage({ viewport }, async (page) => {
    for (const change of changes) {
      if (change.viewport && change.viewport !== viewport) {
        viewport = change.viewport;
        await page.page.setViewport(viewport);
      }
      if (change.touch !== undefined) {
        touchScreen = change.touch;
        await (await page.cdp()).send('Emulation.setTouchEmulationEnabled', { enabled: touchScreen });
      }
      const where = `at ${viewport.width} x ${viewport.height}, ratio ${viewport.deviceScaleFactor}${touchScreen ? '' : ', no touch screen'}`;
      await page.page.waitForFunction((s, w) => document.querySelector(s).getBoundingClientRect().width === w, { timeout: 2000 }, FORM, CLIENT.width * change.zoom)
        .catch(() => assert.fail(`the window is not ${change.zoom} times larger ${where}`));
      if (touchScreen) {
        await assertShown(page, viewport, change.zoom);
        await assertTapsPlay(page);
      } else {
        assert.equal(await page.box(ESCAPE), null, `the Esc button is shown ${where}`);
        await page.watch();
        await page.click(START);
        await pastFrameOne(page);
        await page.keyboard.press('Escape');
        await sleep(PERIODS);
        assertConsecutive(await frameNumbers(page, await page.stop()));
      }
    }
  });
});

// Where no whole number of device pixels a picture pixel fits, 320 px at ratio 1, the window is
// shown at 1, partly off the screen, and the page stays at the scale it opens at, 1, rather than
// shrunk to fit, which would blend the picture's pixels. (A resize to such a screen is shrunk all
// the same: only the page's first scale is its own.)
test('on a screen narrower than the window at ratio 1, the page opens at scale 1 with the window at 1, and taps land on START and Esc', touch, () => {
  const viewport = { ...narrowPhone, height: 480, deviceScaleFactor: 1 };
  return withPage({ viewport }, async (page) => {
    await assertShown(page, viewport, 1, { inside: false });
    await assertTapsPlay(page);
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
