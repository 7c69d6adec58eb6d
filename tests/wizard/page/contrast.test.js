'use strict';
// Contrast as the user sees it, measured from screenshots: every text of every view against what
// is really behind it (the page's tint over the dark glass, or the opaque ground; the orb turning
// under both), and the page in the system's contrast themes.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

// Chromium cannot draw the system's acrylic: a plain dark grey stands in for the dark glass.
const GLASS = [0x20, 0x20, 0x20];
// Where the orb can be when a picture is taken: its turn and its drift at four points of their
// cycles (the glow under a text changes by a few per cent between them).
const ORB_PHASES = [0, 0.25, 0.5, 0.75].map((f) => ({ turn: f, drift: f }));
let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

// Every shown text of the page: its colour with the opacity it is painted at, its size, and the
// boxes of its characters as far as they are visible.
function shownTexts(page) {
  return page.evaluate(() => {
    const opacity = (e) => {
      let a = 1;
      for (let n = e; n; n = n.parentElement) a *= Number(getComputedStyle(n).opacity);
      return a;
    };
    // A box cut to the element's own box, every box that clips it, and the window.
    const visible = (r, e) => {
      let [x0, y0, x1, y1] = [r.left, r.top, r.right, r.bottom];
      for (let n = e; n && n !== document.documentElement; n = n.parentElement) {
        const cs = getComputedStyle(n);
        if (n !== e && cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
        const b = n.getBoundingClientRect();
        [x0, y0, x1, y1] = [Math.max(x0, b.left), Math.max(y0, b.top), Math.min(x1, b.right), Math.min(y1, b.bottom)];
      }
      [x0, y0, x1, y1] = [Math.max(x0, 0), Math.max(y0, 0), Math.min(x1, innerWidth), Math.min(y1, innerHeight)];
      return x1 - x0 >= 1 && y1 - y0 >= 1 ? { x0: Math.round(x0), y0: Math.round(y0), x1: Math.round(x1), y1: Math.round(y1) } : null;
    };
    const entry = (e, text, boxes) => {
      const cs = getComputedStyle(e);
      const c = cs.color.match(/[\d.]+/g).map(Number);
      return {
        what: `${e.id ? `#${e.id}` : e.className ? `.${String(e.className).split(' ')[0]}` : e.tagName.toLowerCase()} "${text.trim().slice(0, 24)}"`,
        rgb: c.slice(0, 3),
        alpha: (c.length > 3 ? c[3] : 1) * opacity(e),
        large: parseFloat(cs.fontSize) >= 24 || (parseFloat(cs.fontSize) >= 18.66 && Number(cs.fontWeight) >= 700),
        boxes,
      };
    };
    const out = [];
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let t; (t = walk.nextNode());) {
      const e = t.parentElement;
      if (!/\S/.test(t.data) || e.closest('script, style')) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      const boxes = [...range.getClientRects()].map((r) => visible(r, e)).filter(Boolean);
      if (boxes.length) out.push(entry(e, t.data, boxes));
    }
    // A field's text lives in the field, not in the document.
    for (const e of document.querySelectorAll('input[type=text]')) {
      const r = e.getBoundingClientRect();
      const cs = getComputedStyle(e);
      const inner = new DOMRect(r.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft), r.top + parseFloat(cs.borderTopWidth),
        r.width - parseFloat(cs.borderLeftWidth) - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - parseFloat(cs.borderRightWidth),
        r.height - parseFloat(cs.borderTopWidth) - parseFloat(cs.borderBottomWidth));
      const box = visible(inner, e);
      if (box && e.value) out.push(entry(e, e.value, [box]));
    }
    return out;
  });
}

const NO_TEXT = '*,*::before,*::after{color:transparent!important;-webkit-text-fill-color:transparent!important;transition:none!important}';

function luminance([r, g, b]) {
  const lin = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
function ratio(a, b) {
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

// Pictures of the page as the window shows it, taken straight through the protocol with the
// see-through default ground the window has, and laid over `ground`.
async function camera(page, ground) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setDefaultBackgroundColorOverride', { color: { r: 0, g: 0, b: 0, a: 0 } });
  return {
    shoot: async () => h.pixels(Buffer.from((await cdp.send('Page.captureScreenshot', { format: 'png' })).data, 'base64'), ground),
    done: () => cdp.detach(),
  };
}

// The lowest contrast of each text over the orb's phases: the ground is read from a picture with
// every text made transparent, and the text's colour is laid over each pixel of it as the text is
// painted. A picture with the texts proves that each is drawn where its boxes are.
async function measure(page, ground) {
  await h.settle(page);
  const texts = await shownTexts(page);
  const worst = texts.map((t) => ({ what: t.what, need: t.large ? 3 : 4.5, min: Infinity, drawn: false }));
  const cam = await camera(page, ground);
  const shot = await cam.shoot();
  const style = await page.addStyleTag({ content: NO_TEXT });
  for (const [n, phase] of ORB_PHASES.entries()) {
    await page.evaluate(({ turn, drift }) => {
      for (const a of document.getAnimations()) {
        if (a.animationName === 'turn') a.currentTime = turn * 14000;
        if (a.animationName === 'drift') a.currentTime = drift * 18000;
      }
    }, phase);
    const bare = await cam.shoot();
    texts.forEach((t, i) => {
      for (const b of t.boxes) {
        for (let y = b.y0; y < b.y1; y++) {
          for (let x = b.x0; x < b.x1; x++) {
            const at = (y * bare.width + x) * 3;
            const under = [...bare.rgb.subarray(at, at + 3)];
            const ink = t.rgb.map((c, k) => c * t.alpha + under[k] * (1 - t.alpha));
            const r = ratio(ink, under);
            if (r < worst[i].min) worst[i].min = r;
            if (n === 0 && !shot.rgb.subarray(at, at + 3).equals(bare.rgb.subarray(at, at + 3))) worst[i].drawn = true;
          }
        }
      }
    });
  }
  await style.evaluate((e) => e.remove());
  await cam.done();
  return worst;
}

for (const ground of ['glass', 'opaque']) {
  test(`every text of every view reaches 4.5:1 over the ${ground === 'glass' ? 'dark glass' : 'opaque ground'}`, async (t) => {
    const rows = [];
    for (const v of h.EVERY_VIEW) {
      const page = await browser.open({ init: [...(v.init || []), ...(ground === 'opaque' ? ['window.__opaque=true;'] : [])] });
      await v.drive(page);
      await page.mouse.move(0, 0);
      for (const m of await measure(page, ground === 'glass' ? GLASS : undefined)) rows.push({ view: v.name, ...m });
      await page.close();
    }
    for (const r of rows) t.diagnostic(`${ground}, ${r.view}: ${r.what} ${r.min.toFixed(2)}:1`);
    for (const r of rows) {
      assert.ok(r.drawn, `${r.view}: ${r.what} is not drawn where its boxes are`);
      assert.ok(r.min >= r.need, `${r.view}: ${r.what} reaches only ${r.min.toFixed(2)}:1`);
    }
  });
}

// What the page paints itself and must keep in a contrast theme, and the share of its pixels that
// must stand out at 3:1 from the theme's ground: all of a box, or only its one-pixel rim.
const MARKS = [
  { what: 'word mark', view: 'first', sel: '.word', share: 0.15 },
  { what: "Install button's edge", view: 'first', sel: '#go', rim: true, share: 0.6 },
  { what: "bar's track", view: 'installing', sel: '.track', rim: true, share: 0.6 },
  { what: "bar's fill", view: 'installing', sel: '#fill', share: 0.9 },
  { what: 'check mark', view: 'done', sel: '.ok svg', share: 0.1 },
  { what: "Finish button's edge", view: 'done', sel: '#finish', rim: true, share: 0.6 },
];

for (const scheme of ['light', 'dark']) {
  test(`a ${scheme} contrast theme: the page takes the theme's ground and keeps its bar, edges, check mark and word mark`, async (t) => {
    for (const view of [...new Set(MARKS.map((m) => m.view))]) {
      const page = await browser.open();
      await page.emulateMedia({ forcedColors: 'active', colorScheme: scheme });
      await h.EVERY_VIEW.find((v) => v.name === view).drive(page);
      await h.settle(page);
      // Over a black and a white backdrop: whatever lies behind the window, none of it shows.
      const cameras = [await camera(page, [0, 0, 0]), await camera(page, [255, 255, 255])];
      const [dark, light] = [await cameras[0].shoot(), await cameras[1].shoot()];
      for (const c of cameras) await c.done();
      assert.ok(dark.rgb.equals(light.rgb), `${view} view: the backdrop shows through`);
      const ground = [...dark.rgb.subarray(0, 3)];
      assert.deepEqual(ground, scheme === 'light' ? [255, 255, 255] : [0, 0, 0]);
      for (const m of MARKS.filter((x) => x.view === view)) {
        const b = await page.locator(m.sel).first().boundingBox();
        const [x0, y0, x1, y1] = [Math.round(b.x), Math.round(b.y), Math.round(b.x + b.width) - 1, Math.round(b.y + b.height) - 1];
        let n = 0;
        let seen = 0;
        for (let y = y0; y <= y1; y++) {
          for (let x = x0; x <= x1; x++) {
            if (m.rim && y !== y0 && y !== y1 && x !== x0 && x !== x1) continue;
            const at = (y * dark.width + x) * 3;
            n++;
            if (ratio([...dark.rgb.subarray(at, at + 3)], ground) >= 3) seen++;
          }
        }
        t.diagnostic(`${scheme}: ${m.what} ${Math.round((100 * seen) / n)}% of its ${m.rim ? 'rim' : 'box'}`);
        assert.ok(seen / n >= m.share, `${scheme}: the ${m.what} stands out in ${seen} of ${n} pixels`);
      }
      await page.close();
    }
  });
}
