'use strict';
// The page without the system's glass: the host sets window.__opaque=true before the page loads,
// and the page then paints an opaque ground of its own instead of its see-through tint.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

// Shoots the page as the window composes it (no background behind the page) and counts the
// pixels through which the desktop would show.
async function seeThroughPixels(page) {
  const png = await page.screenshot({ omitBackground: true });
  const scratch = await browser.context.newPage();
  try {
    return await scratch.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const px = g.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < px.length; i += 4) if (px[i] < 255) n++;
      return { n, of: c.width * c.height };
    }, `data:image/png;base64,${png.toString('base64')}`);
  } finally {
    await scratch.close();
  }
}

const MODES = [
  { name: 'no flag (the glass is there)', init: [], opaque: false },
  { name: 'window.__opaque=true', init: ['window.__opaque=true;'], opaque: true },
  { name: 'window.__opaque=false', init: ['window.__opaque=false;'], opaque: false },
  { name: "window.__opaque='true' (not the flag's form)", init: ["window.__opaque='true';"], opaque: false },
];

for (const m of MODES) {
  test(`page ground with ${m.name}: ${m.opaque ? 'opaque' : 'the see-through tint'}`, async () => {
    const page = await browser.open({ init: m.init });
    const look = await page.evaluate(() => ({
      cls: document.documentElement.className,
      html: getComputedStyle(document.documentElement).backgroundColor,
      body: getComputedStyle(document.body).backgroundColor,
    }));
    assert.equal(look.cls, m.opaque ? 'opaque' : '');
    // The tint over the glass is the same in both modes; only what lies under it differs.
    assert.equal(look.body, 'rgba(6, 12, 32, 0.4)');
    if (!m.opaque) assert.equal(look.html, 'rgba(0, 0, 0, 0)');

    for (const view of ['first', 'failed']) {
      if (view === 'failed') await h.failWith(page, 'ws', h.WIRESOCK_MESSAGES.generic);
      await page.waitForTimeout(700);
      const { n, of } = await seeThroughPixels(page);
      if (m.opaque) assert.equal(n, 0, `${view} view: ${n} of ${of} pixels let the desktop through`);
      else assert.ok(n > of * 0.6, `${view} view: only ${n} of ${of} pixels show the glass`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('the flag is read once, at load', async () => {
  const page = await browser.open();
  await page.evaluate(() => { window.__opaque = true; });
  await h.failWith(page, 'app', 'x');
  await page.click('#go');
  assert.equal(await page.evaluate(() => document.documentElement.className), '');
  await page.close();
});
