'use strict';
// Shared fixture for the wizard page tests: serves the page the way the setup does and drives
// Debian's Chromium through playwright-core. Not a test file itself.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const { chromium } = require('playwright-core');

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

// Records what the page posts, as the host's postMessage would receive it (raw text).
const RECORDING_IPC = `window.__recorded = []; window.ipc = { postMessage: function (m) { window.__recorded.push(m); } };`;

async function startBrowser() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-page-chromium-'));
  const server = await startServer();
  let context;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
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

// Every message posted so far, parsed; each must have been posted as JSON text.
async function posted(page) {
  const raw = await page.evaluate(() => window.__recorded.slice());
  return raw.map((m) => {
    if (typeof m !== 'string') throw new Error(`posted a non-string: ${m}`);
    return JSON.parse(m);
  });
}

async function actions(page) {
  return (await posted(page)).map((m) => m.action);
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

module.exports = {
  APP_VERSION, VIEW, CHROMIUM_ARGS, PAGE_DIR,
  pageSource, startServer, startBrowser, posted, actions, call, text, pct, bodyClass,
  waitStep, waitBodyClass, visible, driveTo,
};
