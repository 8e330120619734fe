// The browser build in each engine of browser.mjs (Chromium, Firefox ESR, WebKitGTK): its
// pictures against GDI's, START's look, its keys, pointer, focus, accessibility and idleness.
// Run by run_web_tests.sh with the build and GDI's frames.
//   MORVELIN_WEB_BUILD   the folder holding index.html, morvelin.js and morvelin.wasm
//   MORVELIN_GDI_FRAMES  the folder of GDI's frame-NN.pbm, as the conformance run writes them
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  PERIODS, assertConsecutive, frameNumbers, frameOf, frames, framesOfPress, isFrame, keyEvents, nearest, pastFrameOne,
  picturesAfter,
} from './frames.mjs';
import { engines, lacks, webKitAtTwo } from './browser.mjs';
import { CLIENT, START, hex, raisedEdgeErrors, servedPages, sleep } from './harness.mjs';
import { FRAME_COUNT, SIZE, difference, hashPixels, magnify, shrink } from './pictures.mjs';

const START_ELEMENT = { tag: 'BUTTON', id: 'Button1', text: 'START' };

// The case of a page at device ratio f: a run stopped, and the screen is GDI's frame it stopped
// at, each picture pixel the device pixels nearest neighbour gives it.
const magnifiedBy = (f) => async (page) => {
  assert.equal(await page.evaluate(() => devicePixelRatio), f);
  await page.watch();
  await page.keyboard.press('Enter');
  await page.waitForPictures((hashes) => hashes.some((h) => frameOf.get(h) >= 5));
  await page.keyboard.press('Escape');
  await sleep(PERIODS);
  await page.stop();
  const shown = await page.screenshot({ x: 0, y: 0, width: SIZE, height: SIZE });
  // Whichever frame the run stopped at: the first pixel each picture pixel covers tells.
  const sampled = shrink(shown, f, SIZE, SIZE);
  const n = frameOf.get(hashPixels(sampled.pixels));
  assert.ok(n !== undefined, `the screen shows no frame of GDI's: ${difference(sampled, nearest(sampled))}`);
  assert.equal(difference(shown, magnify(frames[n], f)), null);
};

for (const engine of engines) describe(engine.name, () => {
const { withPage, context, needs } = servedPages(engine);

describe('pictures', () => {
  test('the 64 frames on the canvas at device ratio 1 are GDI\'s, one per period in order', () => withPage({}, async (page) => {
    assert.ok(!isFrame((await page.picture()).hash), 'a frame is shown before START');
    await page.watch();
    await page.click(START);
    // Past the wrap from 63 to 0.
    await page.waitForPictures((hashes) => hashes.some((h) => frameOf.get(h) === FRAME_COUNT - 1), 8000);
    await sleep(PERIODS);
    await page.keyboard.press('Escape');
    await sleep(PERIODS);
    const log = await page.stop();
    // The canvas holds the picture itself: no larger backing store at ratio 1.
    for (const e of log.filter((e) => e.kind === 'picture')) assert.deepEqual([e.width, e.height], [SIZE, SIZE]);
    const numbers = await frameNumbers(page, log);
    assert.ok(numbers.length > FRAME_COUNT, `only ${numbers.length} frames shown`);
    assertConsecutive(numbers);
    // What the screen shows is the canvas, pixel for pixel.
    const shown = await page.screenshot({ x: 0, y: 0, width: SIZE, height: SIZE });
    assert.equal(difference(shown, frames[numbers.at(-1)]), null, `the screen shows frame ${numbers.at(-1)}`);
  }));

  // Magnified by nearest neighbour, never blended: at 2 each picture pixel an exact 2 x 2 block,
  // at 1.5 and 1.25 alternately wider and narrower runs. (At 1.75 Chromium rounds differently
  // on some edges, though never blending.)
  for (const f of [2, 1.5, 1.25])
    test(`at device ratio ${f} the screen is the picture magnified by nearest neighbour`, needs('ratios'), () => withPage({ deviceScaleFactor: f }, magnifiedBy(f)));
});

// Each way of pressing START, from a page that has not run yet: what it sends, then whether a
// run from frame 0 follows. The browser's own click on a focused button at Enter or Space would
// be a second press, which looks the same on screen (a nested run also starts at frame 0): the
// page counts such clicks, and none may come.
const presses = [
  { name: 'a click presses START', press: (page) => page.click(START), runs: true },
  { name: 'Enter presses START', press: (page) => page.keyboard.press('Enter'), runs: true },
  { name: 'Shift+Enter does nothing', press: (page) => chord(page, 'Shift', 'Enter'), runs: false },
  { name: 'Ctrl+Enter does nothing', press: (page) => chord(page, 'Control', 'Enter'), runs: false },
  { name: 'Alt+Enter does nothing', press: (page) => chord(page, 'Alt', 'Enter'), runs: false },
  {
    name: 'Space presses START at its release, not before',
    press: async (page) => {
      await page.keyboard.down('Space');
      await sleep(PERIODS);
      const log = await page.log();
      assert.deepEqual(log.filter((e) => e.kind === 'picture'), [], 'START was pressed at Space\'s key-down');
      await page.keyboard.up('Space');
    },
    runs: true,
  },
  { name: 'a press on the button that keeps the pointer outside at release does nothing', press: dragOut, runs: false },
  // Scrolled far enough that START's middle row, read without the scroll, would be above START.
  { name: 'a click on START of a page scrolled 16 px down presses it', press: async (page) => { await scrollDown(page, 16); await page.click(START); }, runs: true },
  { name: 'the right mouse button on START does nothing', press: (page) => page.click(START, 'right'), runs: false },
];

async function chord(page, modifier, key) {
  await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  await page.keyboard.up(modifier);
}

// The page scrolled down by dy, as a browser window shorter than the page scrolls it: the page
// is made that much taller than the viewport first.
async function scrollDown(page, dy) {
  await page.evaluate((by) => {
    document.body.style.height = `${innerHeight + by}px`;
    scrollTo(0, by);
  }, dy);
  await page.waitFor((by) => scrollY === by, [dy]);
}

async function dragOut(page) {
  const box = await page.box(START);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height + 20);
  await page.mouse.up();
}

describe('pressing START', () => {
  for (const c of presses) {
    test(c.name, () => withPage({}, async (page) => {
      await page.watch();
      await c.press(page);
      await sleep(PERIODS);
      const numbers = (await frameNumbers(page, await page.stop()));
      if (c.runs) assertConsecutive(numbers);
      else assert.deepEqual(numbers, [], 'a run started');
      assert.equal(await page.evaluate(() => Module.morvelin.clicks), 0, 'the browser clicked the button too: a second press');
    }));
  }
});

describe('during a run', () => {
  test('Esc stops the run and leaves its last frame', () => withPage({}, async (page) => {
    await page.watch();
    await page.keyboard.press('Enter');
    await pastFrameOne(page);
    await page.keyboard.press('Escape');
    await sleep(PERIODS);
    const log = await page.stop();
    const [esc] = keyEvents(log, 'keydown', 'Escape');
    // At most the frame drawn before Esc, put on the canvas at the pump that takes Esc.
    assert.ok(picturesAfter(log, esc.i).length <= 1, 'a frame was drawn after Esc');
    assertConsecutive(await frameNumbers(page, log));
    assert.equal((await page.picture()).hash, log.filter((e) => e.kind === 'picture').at(-1).hash);
  }));

  test('START and Esc within one period: no frame at all', () => withPage({}, async (page) => {
    await page.watch();
    // Sent together: both reach the page before the run's first sleep is over.
    await page.keyboard.together(['Enter', 'Escape']);
    await sleep(PERIODS);
    const log = await page.stop();
    const [enter] = keyEvents(log, 'keydown', 'Enter');
    const [esc] = keyEvents(log, 'keydown', 'Escape');
    assert.ok(esc.t - enter.t < 20, `Esc came ${esc.t - enter.t} ms after Enter: retry on a less busy machine`);
    assert.deepEqual(picturesAfter(log, 0), [], 'a frame was drawn');
  }));

  // Two keys within one period during a run: the program takes them in the order they came.
  const pairs = [
    { keys: ['Escape', 'Enter'], name: 'Esc then Enter within one period stop the run and leave a new one playing', plays: true },
    { keys: ['Enter', 'Escape'], name: 'Enter then Esc within one period stop every run', plays: false },
  ];
  for (const c of pairs) {
    test(c.name, () => withPage({}, async (page) => {
      await page.watch();
      await page.keyboard.press('Enter');
      await pastFrameOne(page);
      await page.keyboard.together(c.keys);
      // Long enough for a run to show a dozen frames.
      await sleep(3 * PERIODS);
      const log = await page.stop();
      const [first, second] = c.keys.map((key) => keyEvents(log, 'keydown', key).at(-1));
      assert.ok(second.t - first.t < 20, `the second key came ${second.t - first.t} ms after the first: retry on a less busy machine`);
      if (c.plays) {
        const numbers = await framesOfPress(page, log, first.i, log.length);
        assertConsecutive(numbers);
        assert.ok(numbers.length >= 10, `the new run stopped after ${numbers.length} frames`);
      } else {
        assert.ok(picturesAfter(log, first.i).length <= 1, 'a run went on after Esc');
      }
    }));
  }

  test('START during a run starts a run inside it from frame 0, and one Esc ends them all', () => withPage({}, async (page) => {
    await page.watch();
    await page.click(START);
    for (let depth = 2; depth <= 4; depth++) {
      await pastFrameOne(page);
      await page.keyboard.press('Enter');
    }
    await pastFrameOne(page);
    await page.keyboard.press('Escape');
    // Long enough for an outer run left going to show its next frames.
    await sleep(3 * PERIODS);
    const log = await page.stop();
    const enters = keyEvents(log, 'keydown', 'Enter');
    const [esc] = keyEvents(log, 'keydown', 'Escape');
    for (const [k, enter] of enters.entries())
      assertConsecutive(await framesOfPress(page, log, enter.i, (enters[k + 1] ?? esc).i));
    assert.ok(picturesAfter(log, esc.i).length <= 1, 'a run went on after Esc');
  }));

  test('Enter held presses START at key-down and at every repeat', needs('keyRepeat'), () => withPage({}, async (page) => {
    await page.watch();
    await page.keyboard.down('Enter');
    for (let repeat = 0; repeat < 4; repeat++) {
      await pastFrameOne(page);
      // A second key-down without a key-up is sent as an auto-repeat.
      await page.keyboard.down('Enter');
    }
    await pastFrameOne(page);
    await page.keyboard.up('Enter');
    await page.keyboard.press('Escape');
    const log = await page.stop();
    const downs = keyEvents(log, 'keydown', 'Enter');
    assert.deepEqual(downs.map((e) => e.repeat), [false, true, true, true, true]);
    const [up] = keyEvents(log, 'keyup', 'Enter');
    for (const [k, down] of downs.entries())
      assertConsecutive(await framesOfPress(page, log, down.i, (downs[k + 1] ?? up).i));
  }));
});

describe('the page', () => {
  test('its title is Morvelin', () => withPage({}, async (page) => {
    assert.equal(await page.title(), 'Morvelin');
  }));

  test('Tab and Shift+Tab keep the focus on START', () => withPage({}, async (page) => {
    const start = await page.evaluate((s) => { const e = document.querySelector(s); return { tag: e.tagName, id: e.id, text: e.textContent }; }, START);
    assert.deepEqual(start, START_ELEMENT);
    assert.deepEqual(await page.activeElement(), start, 'START has the focus at start-up');
    for (const keys of [['Tab'], ['Tab'], ['Shift', 'Tab']]) {
      if (keys.length === 2) await chord(page, ...keys);
      else await page.keyboard.press(keys[0]);
      assert.deepEqual(await page.activeElement(), start, `${keys.join('+')} moved the focus`);
    }
  }));

  // In Chromium read from its accessibility tree and pressed as an assistive tool presses it;
  // where the driver has no tree, the same read from the element's role and the focus.
  test('the accessibility tree shows a focused button START that its default action presses', (t) => withPage({}, async (page) => {
    let press;
    if (!lacks(engine, 'cdp')) {
      const cdp = await page.cdp();
      const { nodes } = await cdp.send('Accessibility.getFullAXTree');
      const buttons = nodes.filter((n) => !n.ignored && n.role?.value === 'button');
      assert.deepEqual(buttons.map((n) => n.name?.value), ['START']);
      const [button] = buttons;
      const focused = button.properties?.find((p) => p.name === 'focused');
      assert.equal(focused?.value.value, true, 'START is not focused in the tree');
      // What an assistive tool's press does: a click on the element alone, no pointer.
      const { object } = await cdp.send('DOM.resolveNode', { backendNodeId: button.backendDOMNodeId });
      press = () => cdp.send('Runtime.callFunctionOn', { objectId: object.objectId, functionDeclaration: 'function () { this.click(); }' });
    } else {
      t.diagnostic(`${engine.name}: ${lacks(engine, 'cdp')}; the button's role, name and focus read from the page`);
      const buttons = await page.evaluate(() => [...document.querySelectorAll('button')]
        .filter((e) => e.getClientRects().length > 0 && !e.closest('[aria-hidden="true"]') && (e.getAttribute('role') ?? 'button') === 'button')
        .map((e) => ({ name: e.getAttribute('aria-label') ?? e.textContent, focused: e === document.activeElement })));
      assert.deepEqual(buttons, [{ name: 'START', focused: true }]);
      press = () => page.evaluate((s) => document.querySelector(s).click(), START);
    }
    await page.watch();
    await press();
    await sleep(PERIODS);
    assertConsecutive(await frameNumbers(page, await page.stop()));
    assert.equal(await page.evaluate(() => Module.morvelin.clicks), 1, 'the default action is not one press');
  }));

  // The mouse on the window away from START: the focus stays on START, as in the other builds,
  // so Enter still presses it.
  const elsewhere = [
    { name: 'the drawing area', at: { x: 128, y: 128 } },
    { name: 'the window\'s background', at: { x: 300, y: CLIENT.height - 20 } },
  ];
  for (const c of elsewhere) {
    test(`a click on ${c.name} leaves the focus on START`, () => withPage({}, async (page) => {
      await page.mouse.clickAt(c.at.x, c.at.y);
      assert.deepEqual(await page.activeElement(), START_ELEMENT, `the click on ${c.name} took the focus`);
      await page.watch();
      await page.keyboard.press('Enter');
      await sleep(PERIODS);
      assertConsecutive(await frameNumbers(page, await page.stop()));
    }));
  }

  // START in the layout's colours, whatever the engine's own for a button: the window's face
  // colour, black text, and a raised edge of two lines (white and dark grey outside, light
  // and mid grey inside), as the Linux program draws it.
  test('START shows the face colour, black text and a raised edge', () => withPage({}, async (page) => {
    const box = await page.box(START);
    const shot = await page.screenshot(box);
    assert.deepEqual(raisedEdgeErrors(shot), []);
    // Black text, antialiased: its darkest pixel is near black (a grey text, or black at 0.8 on
    // the face, leaves none darker than #262626).
    assert.equal(await page.evaluate((s) => getComputedStyle(document.querySelector(s)).color, START), 'rgb(0, 0, 0)');
    const darkest = Math.min(...Array.from(shot.pixels, (p) => Math.max(p & 0xff, (p >>> 8) & 0xff, (p >>> 16) & 0xff)));
    assert.ok(darkest <= 0x20, `the text's darkest pixel is ${hex(darkest * 0x10101)}`);
  }));
});

describe('idle', () => {
  const idle = [
    { name: 'before the first START', setUp: async () => {} },
    {
      name: 'after Esc',
      setUp: async (page) => {
        await page.watch();
        await page.keyboard.press('Enter');
        await pastFrameOne(page);
        await page.keyboard.press('Escape');
        await page.stop();
        await sleep(PERIODS);
      },
    },
  ];
  for (const c of idle) {
    test(`no task of the page's runs for 2 s ${c.name}`, (t) => withPage({}, async (page) => {
      if (lacks(engine, 'cdp')) t.diagnostic(`${engine.name}: ${lacks(engine, 'cdp')}; the callbacks of the page's timers and frames counted instead`);
      await c.setUp(page);
      assert.deepEqual(await page.workDuring(2000), {});
    }));
  }
});

describe('start-up', () => {
  // The same program with a layout that names a class it doesn't know (build/web/broken-layout/).
  test('a layout that can\'t be read shows its message in the page instead of the window', async () => {
    const tab = await (await context.browser()).newPage({ viewport: CLIENT });
    try {
      await tab.goto(`${context.url}broken-layout/`);
      const state = await tab.waitFor(() => document.documentElement.dataset.morvelin !== 'loading' && document.documentElement.dataset.morvelin, [], 20000);
      assert.equal(state, 'failed');
      const line = await tab.evaluate(() => { const e = document.getElementById('failure'); return e.hidden ? '' : e.textContent; });
      assert.match(line, /TFORM1/, 'the line does not name the broken resource');
      assert.equal(await tab.evaluate(() => document.querySelector('button#Button1')), null, 'the window came up all the same');
    } finally {
      await tab.close();
    }
  });
});
});

// WebKitGTK's driver sets no device ratio: the browser started at GTK's scale 2 shows it instead.
describe(webKitAtTwo.name, () => {
  const { withPage } = servedPages(webKitAtTwo);
  test('at device ratio 2 the screen is the picture magnified by nearest neighbour', () => withPage({}, magnifiedBy(2)));
});
