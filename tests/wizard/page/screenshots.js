'use strict';
// Renders the wizard's views at the window's size over a dark backdrop standing in for the
// acrylic glass, so the page can be judged by eye.
//   node tests/wizard/page/screenshots.js [folder]     (default: a new temporary folder)

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

// The window's glass: dark blue with a hint of whatever lies behind it.
const GLASS = `html{background:
  radial-gradient(circle at 15% 85%, rgba(90,60,160,.45), transparent 45%),
  radial-gradient(circle at 90% 10%, rgba(30,90,170,.45), transparent 50%),
  linear-gradient(160deg, #14224a 0%, #0c1633 55%, #0a1024 100%) !important}`;

const VIEWS = [
  { name: 'first', async drive() {} },
  {
    name: 'busy',
    async drive(page) {
      await h.driveTo(page, 'app');
      await h.call(page, 'window.__progress(40)');
      await h.waitStep(page, 'Installing QUARN GAME…');
    },
  },
  {
    name: 'failed',
    async drive(page) {
      await page.click('#go');
      await h.call(page, "window.__wiresock(false, '', 'install', '1.2.37.2')");
      await h.call(page, "window.__wiresockDone(false,'x')");
      await h.call(page, 'window.__wiresockPurged(true)');
      await h.call(page, "window.__wiresockDone(false,'x')");
    },
  },
  {
    name: 'done',
    async drive(page) { await h.driveTo(page, 'done'); },
  },
  {
    name: 'update-failed',
    init: ["window.__installed={v:'3.2.0',dir:'D:\\\\Games\\\\QUARN GAME',to:'3.3.3'};"],
    async drive(page) {
      await h.driveTo(page, 'app');
      await h.call(page, "window.__phase('error','x')");
    },
  },
];

async function main() {
  const out = process.argv[2] || fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-page-shots-'));
  fs.mkdirSync(out, { recursive: true });
  const browser = await h.startBrowser();
  let problems = 0;
  try {
    for (const v of VIEWS) {
      const page = await browser.open({ init: v.init || [] });
      await page.addStyleTag({ content: GLASS });
      await v.drive(page);
      // Let the entrance, badge and fill animations settle.
      await page.waitForTimeout(1200);
      await page.mouse.move(0, 0);
      const fit = await page.evaluate(() => {
        const b = document.body;
        const over = [...b.querySelectorAll('*')].filter((e) => {
          const r = e.getBoundingClientRect();
          const s = getComputedStyle(e);
          if (s.display === 'none' || r.width === 0 || e.classList.contains('orb') || e.closest('.orb')) return false;
          return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight;
        }).map((e) => e.id || e.className || e.tagName);
        window.scrollTo(0, 100);
        b.scrollTop = 100;
        return { scrolled: Math.max(scrollY, b.scrollTop), over };
      });
      const file = path.join(out, `${v.name}.png`);
      await page.screenshot({ path: file });
      const ok = fit.scrolled === 0 && fit.over.length === 0 && page.errors.length === 0;
      if (!ok) problems++;
      console.log(`${file}  ${ok ? 'fits' : 'PROBLEM'}${fit.scrolled ? ` scrolls by ${fit.scrolled}px` : ''}${fit.over.length ? ` outside: ${fit.over.join(', ')}` : ''}${page.errors.length ? ` errors: ${page.errors.join('; ')}` : ''}`);
      await page.close();
    }
  } finally {
    await browser.close();
  }
  console.log(out);
  process.exitCode = problems ? 1 : 0;
}

main().catch((e) => { console.error(e); process.exitCode = 1; });
