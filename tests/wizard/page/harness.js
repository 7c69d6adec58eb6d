'use strict';
// Shared fixture for the wizard page tests: serves the page the way the setup does and drives
// Debian's Chromium through playwright-core. Not a test file itself.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { chromium } = require('playwright-core');
const { PNG } = require('pngjs');

const PAGE_DIR = path.join(__dirname, '..', '..', '..', 'wizard', 'page');
const APP_VERSION = '3.3.3';
const VIEW = { width: 400, height: 330 };
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-quic',
];

function pageSource() {
  return fs.readFileSync(path.join(PAGE_DIR, 'index.html'), 'utf8');
}

// Same choice as the setup's asset handler: the two images by name suffix, the page for any
// other path, with the version put in.
function asset(urlPath) {
  if (urlPath.endsWith('logo.png')) return { type: 'image/png', body: fs.readFileSync(path.join(PAGE_DIR, 'logo.png')) };
  if (urlPath.endsWith('wordmark.png')) return { type: 'image/png', body: fs.readFileSync(path.join(PAGE_DIR, 'wordmark.png')) };
  return { type: 'text/html', body: Buffer.from(pageSource().split('{{VERSION}}').join(APP_VERSION), 'utf8') };
}

function startServer() {
  return new Promise((resolve, reject) => {
    const server = http.createServer((req, res) => {
      const { type, body } = asset(new URL(req.url, 'http://127.0.0.1').pathname);
      res.writeHead(200, { 'Content-Type': type });
      res.end(body);
    });
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/index.html`,
        close: () => new Promise((r) => server.close(() => r())),
      });
    });
  });
}

// Records what the page posts, as the host's postMessage would receive it (raw text). Like the setup it
// answers the folder check, at once: the folder is fine unless window.__refuseFolder holds a reason.
const RECORDING_IPC = `window.__recorded = []; window.ipc = { postMessage: function (m) {
  window.__recorded.push(m);
  var o = null;
  try { o = JSON.parse(m); } catch (e) {}
  if (!o || o.action !== 'check_folder') return;
  if (typeof window.__refuseFolder === 'string') window.__folder(false, window.__refuseFolder);
  else window.__folder(true, '');
} };`;

async function startBrowser() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-page-chromium-'));
  const server = await startServer();
  let context;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
      // The window shows scrollbars where something scrolls; so must the tests and screenshots.
      ignoreDefaultArgs: ['--hide-scrollbars'],
      viewport: VIEW,
    });
  } catch (e) {
    await server.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
    throw e;
  }
  return {
    context,
    url: server.url,
    // init: a list of scripts run before the page's own, in order (the native side's
    // initialisation script goes here). ipc: false leaves window.ipc undefined.
    async open({ init = [], ipc = true } = {}) {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e));
      if (ipc) await page.addInitScript({ content: RECORDING_IPC });
      for (const s of init) await page.addInitScript({ content: s });
      await page.goto(server.url);
      await page.waitForFunction(() => document.images.length === 2 && [...document.images].every((i) => i.complete));
      page.errors = errors;
      return page;
    },
    async close() {
      await context.close().catch(() => {});
      await server.close();
      fs.rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

// The pixels of a screenshot as the window shows them: RGB bytes, row by row, laid over `ground`
// ([r, g, b], standing in for what lies behind the window) where the page lets it through.
function pixels(png, ground = [0, 0, 0]) {
  const { width, height, data } = PNG.sync.read(png);
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0, o = 0; i < data.length; i += 4, o += 3) {
    const a = data[i + 3] / 255;
    for (let k = 0; k < 3; k++) rgb[o + k] = Math.round(data[i + k] * a + ground[k] * (1 - a));
  }
  return { width, height, rgb };
}

// Every message posted so far, parsed; each must have been posted as JSON text.
async function allPosted(page) {
  const raw = await page.evaluate(() => window.__recorded.slice());
  return raw.map((m) => {
    if (typeof m !== 'string') throw new Error(`posted a non-string: ${m}`);
    return JSON.parse(m);
  });
}

// The same without the folder checks the harness answers, which precede every attempt.
async function posted(page) {
  return (await allPosted(page)).filter((m) => m.action !== 'check_folder');
}

async function actions(page) {
  return (await posted(page)).map((m) => m.action);
}

// A text as the setup puts it between single quotes in a script call: backslashes doubled,
// single quotes escaped, line feeds written as \n, carriage returns dropped.
function quoted(t) {
  return t.replace(/\\/g, '\\\\').replace(/'/g, "\\'").replace(/\n/g, '\\n').replace(/\r/g, '');
}

// The setup's bilingual explanations of a failed WireSock install, Persian first.
const WIRESOCK_MESSAGES = {
  restart: 'ویندوز منتظر ری\u200Cاستارت است. سیستم را ری\u200Cاستارت کنید و دوباره فایل نصب را اجرا کنید.\n'
    + 'Windows needs a restart first. Restart, then run the installer again.',
  memoryIntegrity: 'قابلیت Memory Integrity ویندوز اجازه\u200Cی نصب درایور را نداد. از Windows Security ← Device security ← Core isolation خاموشش کنید، ری\u200Cاستارت کنید و دوباره نصب کنید.\n'
    + 'Windows Memory Integrity blocked the driver. Turn it off under Core isolation, restart, and install again.',
  generic: 'نصب WireSock کامل نشد:\n'
    + '۱- ممکن است نسخه\u200Cی دیگری از WireSock روی سیستم شما نصب باشد؛ ابتدا آن را حذف کنید.\n'
    + '۲- آنتی\u200Cویروس خود را موقتاً خاموش کنید.\n'
    + 'WireSock could not be installed:\n'
    + '1- Another WireSock may be installed; uninstall it first.\n'
    + '2- Pause your antivirus.',
};

// Brings a fresh page to the failure view: the final WireSock failure (after the one purge and
// reinstall, whose first failure sends `first`) or an application failure, each with the text
// the setup sends (undefined: a call without it).
async function failWith(page, kind, msg, first = 'first failure') {
  const arg = msg === undefined ? '' : `,'${quoted(msg)}'`;
  if (kind === 'ws') {
    await page.click('#go');
    await call(page, "window.__wiresock(false, '', 'install', '1.2.37.2')");
    await call(page, `window.__wiresockDone(false,'${quoted(first)}')`);
    await call(page, 'window.__wiresockPurged(true)');
    await call(page, `window.__wiresockDone(false${arg})`);
  } else {
    await driveTo(page, 'app');
    await call(page, `window.__phase('error'${arg})`);
  }
}

// The elements that lie partly outside the 400 x 330 window, by id, class or tag. The orb is
// decoration meant to spill over; the explanation's lines run on inside its own scrolling box.
function outsideWindow(page) {
  return page.evaluate(() => [...document.body.querySelectorAll('*')].filter((e) => {
    if (e.closest('.orb') || e.closest('script') || e.parentElement.closest('.detail')) return false;
    const r = e.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) return false;
    return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight;
  }).map((e) => e.id || e.className || e.tagName));
}

// Plays one native script call, exactly as the setup would send it.
async function call(page, script) {
  await page.evaluate(script);
}

const text = (page, sel) => page.locator(sel).first().textContent();
const pct = (page) => text(page, '#pct');
const bodyClass = (page) => page.evaluate(() => document.body.className);

// The step text changes after its fade-out; wait for the new text to be in place and visible.
async function waitStep(page, expected) {
  await page.waitForFunction(
    (t) => {
      const s = document.getElementById('step');
      return s.textContent === t && s.style.opacity === '1';
    },
    expected,
    { timeout: 5000 },
  ).catch(async () => {
    throw new Error(`step text is "${await text(page, '#step')}", expected "${expected}"`);
  });
}

async function waitBodyClass(page, cls) {
  await page.waitForFunction((c) => document.body.className === c, cls, { timeout: 5000 }).catch(async () => {
    throw new Error(`body class is "${await bodyClass(page)}", expected "${cls}"`);
  });
}

const visible = (page, sel) => page.locator(sel).first().isVisible();

// Brings a fresh page to the given point of a fresh install through real calls.
async function driveTo(page, where) {
  await page.click('#go');
  if (where === 'wiresock') return;
  await call(page, "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')");
  if (where === 'filter') return;
  await call(page, "window.__filter('ok','')");
  if (where === 'app') return;
  await call(page, "window.__phase('finish')");
  await waitBodyClass(page, 'fin');
}

// Ends every entrance, fade and fill of the view at once and holds still what runs forever, so a
// view can be judged as it stands.
function settle(page) {
  return page.evaluate(() => {
    for (const a of document.getAnimations()) {
      if (a.effect.getComputedTiming().endTime === Infinity) a.pause();
      else a.finish();
    }
  });
}

const UPDATE_INIT = "window.__installed={v:'3.2.0',dir:'D:\\\\Games\\\\QUARN GAME',to:'3.3.3'};";
const SAVED_ON_DESKTOP = "window.__logSaved(true,'C:\\\\Users\\\\Sara\\\\Desktop\\\\QUARN-GAME-setup-log-20250301-101500.txt')";

async function failedAndSaving(page) {
  await failWith(page, 'app', 'Installer exited with code 2.');
  await page.click('#save');
}

// The step texts the views below wait for, in each of the page's languages.
const STEPS = {
  en: { checking: 'Checking WireSock…', installing: 'Installing QUARN GAME…', closing: 'Closing when this step is done…' },
  fa: {
    checking: 'در حال بررسی WireSock…',
    installing: 'در حال نصب QUARN GAME…',
    closing: 'پس از پایان این مرحله بسته می‌شود…',
  },
};

// Every view of the page, each reached through real calls on a fresh page opened with `init`
// (`steps`: the language the page speaks, English unless said).
const EVERY_VIEW = [
  { name: 'first', drive: async () => {} },
  { name: 'update', init: [UPDATE_INIT], drive: async () => {} },
  {
    name: 'checking',
    drive: async (page, steps = STEPS.en) => {
      await driveTo(page, 'wiresock');
      await waitStep(page, steps.checking);
    },
  },
  {
    name: 'installing',
    drive: async (page, steps = STEPS.en) => {
      await driveTo(page, 'app');
      await call(page, 'window.__progress(40)');
      await waitStep(page, steps.installing);
    },
  },
  {
    // Closed by the system mid-install: the stage goes on to its end, and the line says the setup then closes.
    name: 'closing',
    drive: async (page, steps = STEPS.en) => {
      await driveTo(page, 'app');
      await call(page, 'window.__progress(40)');
      await call(page, 'window.__closing()');
      await waitStep(page, steps.closing);
    },
  },
  {
    name: 'folder refused',
    drive: async (page) => {
      await page.evaluate(() => { window.__refuseFolder = 'Drive D: was not found.'; });
      await page.click('#go');
    },
  },
  { name: 'failure with a cause', drive: (page) => failWith(page, 'ws', WIRESOCK_MESSAGES.generic) },
  { name: 'failure without a cause', drive: (page) => failWith(page, 'app') },
  { name: 'saving', drive: failedAndSaving },
  {
    name: 'saved',
    drive: async (page) => {
      await failedAndSaving(page);
      await call(page, SAVED_ON_DESKTOP);
    },
  },
  {
    name: 'save failed',
    drive: async (page) => {
      await failedAndSaving(page);
      await call(page, "window.__logSaved(false,'')");
    },
  },
  { name: 'done', drive: (page) => driveTo(page, 'done') },
  {
    // Finish found nothing to start QUARN GAME for the user (no desktop shell).
    name: 'not started',
    drive: async (page) => {
      await driveTo(page, 'done');
      await page.click('#finish');
      await call(page, 'window.__notStarted()');
    },
  },
];

module.exports = {
  APP_VERSION, VIEW, CHROMIUM_ARGS, PAGE_DIR,
  pageSource, startServer, startBrowser, allPosted, posted, actions, call, text, pct, bodyClass,
  waitStep, waitBodyClass, visible, driveTo, quoted, WIRESOCK_MESSAGES, failWith, outsideWindow, pixels,
  settle, EVERY_VIEW, STEPS, UPDATE_INIT, SAVED_ON_DESKTOP,
};
