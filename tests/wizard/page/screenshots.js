'use strict';
// Renders the wizard's views at the window's size so the page can be judged by eye. Each view
// is shot with a transparent page background, as the window composes it, and then laid over a
// backdrop: the dark acrylic glass, or (the window with no glass) a plain white desktop and a
// busy one.
//   node tests/wizard/page/screenshots.js [folder]     (default: a new temporary folder)

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness');

const BACKDROPS = {
  // The window's glass: dark blue with a hint of whatever lies behind it.
  glass: `<div style="position:absolute;inset:0;background:
    radial-gradient(circle at 15% 85%, rgba(90,60,160,.45), transparent 45%),
    radial-gradient(circle at 90% 10%, rgba(30,90,170,.45), transparent 50%),
    linear-gradient(160deg, #14224a 0%, #0c1633 55%, #0a1024 100%)"></div>`,
  white: '<div style="position:absolute;inset:0;background:#fff"></div>',
  // A bright wallpaper, a document window with black text, and a few desktop icons.
  busy: `<div style="position:absolute;inset:0;background:linear-gradient(135deg,#f6d365,#fda085 40%,#84fab0 70%,#8fd3f4)"></div>
    <div style="position:absolute;left:-20px;top:30px;width:300px;height:250px;background:#fff;box-shadow:0 4px 18px rgba(0,0,0,.3);font:13px sans-serif;color:#111">
      <div style="height:26px;background:#e8e8e8;border-bottom:1px solid #ccc;padding:5px 30px;font-size:12px">Notes.txt - Notepad</div>
      <div style="padding:8px 30px;line-height:1.5">${'The quick brown fox jumps over the lazy dog. '.repeat(12)}</div>
    </div>
    ${[0, 1, 2, 3].map((i) => `<div style="position:absolute;left:330px;top:${14 + i * 78}px;width:48px;text-align:center;font:11px sans-serif;color:#fff;text-shadow:0 1px 2px #000">
      <div style="width:36px;height:36px;margin:0 auto 4px;border-radius:6px;background:${['#1e88e5', '#e53935', '#43a047', '#fdd835'][i]}"></div>Icon ${i + 1}</div>`).join('')}
    <div style="position:absolute;left:0;right:0;bottom:0;height:30px;background:#202020"></div>`,
};

const SAVED_PATH = 'C:\\Users\\Sara\\Desktop\\QUARN-GAME-setup-log-20250301-101500.txt';
const M = h.WIRESOCK_MESSAGES;

const VIEWS = {
  first: async () => {},
  busy: async (page) => {
    await h.driveTo(page, 'app');
    await h.call(page, 'window.__progress(40)');
    await h.waitStep(page, 'Installing QUARN GAME…');
  },
  done: (page) => h.driveTo(page, 'done'),
  // The first failure sends another explanation: only the final one may show.
  'ws-failed-generic': (page) => h.failWith(page, 'ws', M.generic, M.restart),
  'ws-failed-memory-integrity': (page) => h.failWith(page, 'ws', M.memoryIntegrity),
  'ws-failed-restart': (page) => h.failWith(page, 'ws', M.restart),
  'app-failed': (page) => h.failWith(page, 'app', 'Installer exited with code 2.'),
  'app-failed-no-text': (page) => h.failWith(page, 'app'),
  'app-failed-long': (page) => h.failWith(page, 'app', Array.from({ length: 30 }, (_, i) => `line ${i + 1}: ${'a long explanation '.repeat(4)}`).join('\n')),
  'log-saving': async (page) => {
    await h.failWith(page, 'ws', M.generic);
    await page.click('#save');
  },
  'log-saved': async (page) => {
    await h.failWith(page, 'ws', M.generic);
    await page.click('#save');
    await h.call(page, `window.__logSaved(true,'${h.quoted(SAVED_PATH)}')`);
  },
  'log-saved-elsewhere': async (page) => {
    await h.failWith(page, 'app', 'Installer exited with code 2.');
    await page.click('#save');
    await h.call(page, "window.__logSaved(true,'C:\\\\Users\\\\Sara\\\\AppData\\\\Local\\\\QuarnGame\\\\logs\\\\QUARN-GAME-setup-log-20250301-101500.txt')");
  },
  'log-save-failed': async (page) => {
    await h.failWith(page, 'app');
    await page.click('#save');
    await h.call(page, "window.__logSaved(false,'could not write the log file')");
  },
  'update-failed': async (page) => {
    await h.driveTo(page, 'app');
    await h.call(page, "window.__phase('error','Installer exited with code 1223.')");
  },
};

const UPDATE = "window.__installed={v:'3.2.0',dir:'D:\\\\Games\\\\QUARN GAME',to:'3.3.3'};";
const OPAQUE = 'window.__opaque=true;';

// view, page mode (glass: as today; opaque: the host found no system backdrop), backdrop; a
// contrast theme (light or dark) or the smaller page that 150 % text leaves of the window.
const SHOTS = [
  ...Object.keys(VIEWS).map((view) => ({ view, mode: 'glass', backdrop: 'glass' })),
  ...['white', 'busy'].flatMap((backdrop) => [
    { view: 'first', mode: 'glass', backdrop },
    { view: 'first', mode: 'opaque', backdrop },
    { view: 'ws-failed-generic', mode: 'opaque', backdrop },
    { view: 'log-saved', mode: 'opaque', backdrop },
  ]),
  { view: 'first', mode: 'opaque', backdrop: 'glass' },
  ...['light', 'dark'].flatMap((contrast) => ['first', 'busy', 'ws-failed-generic', 'done']
    .map((view) => ({ view, mode: 'glass', backdrop: 'glass', contrast }))),
  ...['ws-failed-generic', 'done'].map((view) => ({ view, mode: 'glass', backdrop: 'glass', size: { width: 267, height: 220 } })),
];

function shotName(s) {
  const extra = s.contrast ? `-contrast-${s.contrast}` : s.size ? `-${s.size.width}x${s.size.height}` : '';
  return (s.mode === 'glass' && s.backdrop === 'glass' ? s.view : `${s.view}-${s.mode}-${s.backdrop}`) + extra;
}

// Whether anything moved when asked to scroll.
function scrolled() {
  window.scrollTo(0, 100);
  document.body.scrollTop = 100;
  return Math.max(scrollY, document.body.scrollTop);
}

async function main() {
  const out = process.argv[2] || fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-page-shots-'));
  fs.mkdirSync(out, { recursive: true });
  const browser = await h.startBrowser();
  let problems = 0;
  try {
    const desk = await browser.context.newPage();
    for (const s of SHOTS) {
      const init = [];
      if (s.view === 'update-failed') init.push(UPDATE);
      if (s.mode === 'opaque') init.push(OPAQUE);
      const page = await browser.open({ init });
      if (s.contrast) await page.emulateMedia({ forcedColors: 'active', colorScheme: s.contrast });
      const size = s.size || h.VIEW;
      await page.setViewportSize(size);
      await VIEWS[s.view](page);
      // Let the entrance, badge and fill animations settle.
      await page.waitForTimeout(1200);
      await page.mouse.move(0, 0);
      // The smaller page scrolls by design.
      const fit = s.size ? { over: [], scrolled: 0 } : { over: await h.outsideWindow(page), scrolled: await page.evaluate(scrolled) };
      const layer = await page.screenshot({ omitBackground: true });
      await desk.setViewportSize(size);
      await desk.setContent(`<body style="margin:0;position:relative;width:${size.width}px;height:${size.height}px;overflow:hidden">
        ${BACKDROPS[s.backdrop]}<img style="position:absolute;left:0;top:0" src="data:image/png;base64,${layer.toString('base64')}"></body>`);
      await desk.waitForFunction(() => document.images[0].complete);
      const file = path.join(out, `${shotName(s)}.png`);
      await desk.screenshot({ path: file });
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
