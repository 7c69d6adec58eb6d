'use strict';
// The browser half of the live stand-in runtime (live.cpp): a real Chromium, through playwright-core,
// driven by the setup running under Wine.
//
// Wire: one JSON object per line over one TCP connection on 127.0.0.1; the driver listens on a port of
// its choosing and gives it to the setup as QUARN_LIVE_PORT. From the setup: hello, handler, setting,
// filter, bounds, background, visible, focus, script {id,text}, navigate {uri}, execute {id,script},
// response {id, status, reason, headers, body (base64) | unfiltered | none | cancelled},
// navigation_starting, new_window_requested, controller_closed, fault {text}. To the setup: request
// {id, uri, method, navigation}, message {source, json, text?}, executed {id, ok, result}, new_window
// {uri}, process_failed {kind}, close_window. Either side ending ends the other.

const fs = require('node:fs');
const os = require('node:os');
const net = require('node:net');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { chromium } = require('playwright-core');

const ROOT = path.join(__dirname, '..', '..', '..');
const WINE = '/usr/lib/wine/wine64';
const WINESERVER = '/usr/lib/wine/wineserver';
const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];
const ANSWER_LIMIT_MS = 30000;
const WEBVIEW2_CLIENT = '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
const RUNTIME_VERSION = '120.0.2210.91';

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms); }),
  ]).finally(() => clearTimeout(timer));
}

function wineEnv(prefix, extra = {}) {
  return {
    ...process.env,
    WINEPREFIX: prefix,
    WINEARCH: 'win64',
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: ['mscoree,mshtml=', 'winemenubuilder.exe=d', 'winedbg.exe=d', ...(extra.overrides || [])].join(';'),
    ...(extra.env || {}),
  };
}

// A throwaway copy of the build's prefix (made first when missing, by the shared harness).
function freshPrefix() {
  const template = process.env.QUARN_WINE_PREFIX;
  if (!template) throw new Error('QUARN_WINE_PREFIX must name the Wine prefix of the build');
  if (!fs.existsSync(path.join(template, '.quarn-ready'))) {
    execFileSync('bash', [path.join(ROOT, 'tests/harness/wine-run.sh'), 'cmd', '/c', 'exit'],
      { env: process.env, stdio: 'ignore', timeout: 300000 });
  }
  const prefix = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-live.'));
  // The build prefix's server may be saving its registry meanwhile (a reg*.tmp that comes and goes):
  // a copy that meets one vanishing is made again.
  for (let attempt = 1; ; attempt++) {
    try {
      execFileSync('cp', ['-a', `${template}/.`, `${prefix}/`], { stdio: 'ignore' });
      return prefix;
    } catch (e) {
      if (attempt === 3) throw e;
      execFileSync('sleep', ['1']);
    }
  }
}

function regImport(prefix, text) {
  const file = path.join(prefix, 'drive_c', 'quarn-live.reg');
  fs.writeFileSync(file, `Windows Registry Editor Version 5.00\r\n\r\n${text.replace(/\n/g, '\r\n')}\r\n`);
  execFileSync(WINE, ['reg', 'import', 'C:\\quarn-live.reg'], { env: wineEnv(prefix), stdio: 'ignore', timeout: 120000 });
  fs.rmSync(file);
}

function regQuery(prefix, key) {
  try {
    return execFileSync(WINE, ['reg', 'query', key], { env: wineEnv(prefix), timeout: 120000 }).toString().replace(/\r/g, '');
  } catch {
    return '';
  }
}

// What a Windows machine with both runtimes has: the Visual C++ runtime's registration, and the
// live runtime installed and registered as EdgeUpdate registers a WebView2 runtime (32-bit view).
function plantRuntimes(prefix, dll) {
  const folder = `C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\${RUNTIME_VERSION}`;
  const x64 = path.join(prefix, 'drive_c', 'Program Files (x86)', 'Microsoft', 'EdgeWebView', 'Application',
    RUNTIME_VERSION, 'EBWebView', 'x64');
  fs.mkdirSync(x64, { recursive: true });
  fs.copyFileSync(dll, path.join(x64, 'EmbeddedBrowserWebView.dll'));
  regImport(prefix, [
    '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\x64]',
    '"Installed"=dword:00000001',
    '',
    `[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\${WEBVIEW2_CLIENT}]`,
    `"pv"="${RUNTIME_VERSION}"`,
    '',
    `[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\${WEBVIEW2_CLIENT}]`,
    `"EBWebView"="${folder.replace(/\\/g, '\\\\')}"`,
  ].join('\n'));
}

// A picture standing in for the window's glass, under the transparent page in screenshots.
function makeBackdrop(file, width, height) {
  execFileSync('convert', ['-size', `${width}x${height}`, 'gradient:#34507f-#5a2f5e',
    '-fill', '#ffffff30', '-draw', `circle ${Math.round(width * 0.2)},${Math.round(height * 0.25)} ${Math.round(width * 0.2)},${Math.round(height * 0.55)}`,
    '-fill', '#00000040', '-draw', `rectangle 0,${Math.round(height * 0.7)} ${width},${height}`, file]);
}

function parseHeaders(lines) {
  const headers = {};
  for (const line of String(lines || '').split(/\r?\n/)) {
    const at = line.indexOf(':');
    if (at > 0) headers[line.slice(0, at).trim()] = line.slice(at + 1).trim();
  }
  return headers;
}

// Starts the setup under Wine against a fresh Chromium and plays the runtime's part.
//   exe: the setup (Unix path); dll: the live runtime library; prefix: a prepared Wine prefix;
//   env/overrides: more for the setup's environment; shots: folder for screenshots;
//   onExecute(script, when): awaited before ('before') and after ('after') each ExecuteScript.
async function startLive({ exe, dll, prefix, env = {}, overrides = [], shots, onExecute }) {
  const log = [];           // everything the setup sent, in order
  const faults = [];
  const routed = [];        // every request the page made, with how it was answered
  const posted = [];        // every message the page posted, as posted
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-live-chromium-'));
  const server = net.createServer();
  await new Promise((resolve, reject) => { server.once('error', reject); server.listen(0, '127.0.0.1', resolve); });
  const port = server.address().port;

  let socket = null;
  let ended = false;
  let endedResolve;
  const endedPromise = new Promise((r) => { endedResolve = r; });
  const waiting = new Map();  // request id -> resolve
  let nextId = 1;
  let page = null;
  let pageReady;
  const pagePromise = new Promise((r) => { pageReady = r; });
  const scripts = [];
  let bounds = null;
  let background = null;
  let executeChain = Promise.resolve();

  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS,
    viewport: { width: 400, height: 330 }, deviceScaleFactor: 1,
  });

  function send(obj) {
    if (socket && !socket.destroyed) socket.write(`${JSON.stringify(obj)}\n`);
  }
  function ask(obj) {
    const id = nextId++;
    return withTimeout(new Promise((resolve) => { waiting.set(id, resolve); send({ ...obj, id }); }), ANSWER_LIMIT_MS,
      `the setup answering ${obj.t} ${obj.uri || ''}`).finally(() => waiting.delete(id));
  }

  // The runtime's message channel and window.open, as the page sees them.
  await context.exposeBinding('__quarnLivePost', ({ frame }, message) => {
    posted.push(message);
    send({ t: 'message', source: frame.url(), ...message });
  });
  await context.exposeBinding('__quarnLiveNewWindow', (source, uri) => send({ t: 'new_window', uri }));
  const BRIDGE = `(() => {
    const post = window.__quarnLivePost, open = window.__quarnLiveNewWindow;
    const webview = {
      postMessage(m) { post(typeof m === 'string' ? { text: m, json: JSON.stringify(m) } : { json: JSON.stringify(m) }); },
      addEventListener() {}, removeEventListener() {},
    };
    window.chrome = window.chrome || {};
    Object.defineProperty(window.chrome, 'webview', { value: webview });
    window.open = (u) => { open(String(u)); return null; };
  })();`;

  await context.route('**/*', async (route, request) => {
    const navigation = request.isNavigationRequest() && request.frame() === request.frame().page().mainFrame();
    let answer;
    try {
      answer = await ask({ t: 'request', uri: request.url(), method: request.method(), navigation });
    } catch (e) {
      routed.push({ uri: request.url(), answer: `no answer: ${e.message}` });
      return route.abort('failed');
    }
    if (answer.status === undefined) {
      // Outside the setup's filters (nothing else exists on this machine), unanswered, or cancelled.
      routed.push({ uri: request.url(), answer: answer.cancelled ? 'cancelled' : answer.unfiltered ? 'unfiltered' : 'none' });
      return route.abort(answer.cancelled ? 'aborted' : 'failed');
    }
    const body = Buffer.from(answer.body, 'base64');
    routed.push({ uri: request.url(), status: answer.status, headers: answer.headers, length: body.length });
    return route.fulfill({ status: answer.status, headers: parseHeaders(answer.headers), body });
  });

  function onLine(line) {
    let m;
    try { m = JSON.parse(line); } catch { faults.push(`not JSON: ${line.slice(0, 200)}`); return; }
    if (m.t !== 'response') log.push(m);
    switch (m.t) {
      case 'fault': faults.push(m.text); break;
      case 'response': { const r = waiting.get(m.id); if (r) r(m); break; }
      case 'bounds': bounds = m; break;
      case 'background': background = m; break;
      case 'script': scripts.push(m.text); break;
      case 'navigate': navigate(m.uri).catch((e) => faults.push(`navigate: ${e.message}`)); break;
      case 'execute': execute(m); break;
      default: break;
    }
  }

  async function navigate(uri) {
    const scale = (bounds && bounds.dpi ? bounds.dpi : 96) / 96;
    if (!page) {
      page = context.pages()[0] || await context.newPage();
      page.on('crash', () => send({ t: 'process_failed', kind: 1 }));
      page.on('pageerror', (e) => faults.push(`page error: ${e.message}`));
      await page.addInitScript({ content: BRIDGE });
      for (const s of scripts) await page.addInitScript({ content: s });
    }
    if (bounds) await page.setViewportSize({ width: Math.round(bounds.width / scale), height: Math.round(bounds.height / scale) });
    await page.goto(uri, { timeout: ANSWER_LIMIT_MS });
    pageReady(page);
  }

  function execute(m) {
    executeChain = executeChain.then(async () => {
      const p = await withTimeout(pagePromise, ANSWER_LIMIT_MS, 'a page to run scripts in');
      let result = 'null';
      let ok = true;
      try {
        if (onExecute) await onExecute(m.script, 'before');
        const value = await p.evaluate(m.script);
        result = JSON.stringify(value) ?? 'null';
        if (onExecute) await onExecute(m.script, 'after');
      } catch (e) {
        ok = false;
        faults.push(`script ${m.script}: ${e.message}`);
      }
      send({ t: 'executed', id: m.id, ok, result });
    });
  }

  const connected = new Promise((resolve) => {
    server.on('connection', (s) => {
      if (socket) { s.destroy(); return; }  // one session only
      socket = s;
      server.close();
      s.setNoDelay(true);
      let pending = '';
      s.on('data', (chunk) => {
        pending += chunk.toString('utf8');
        for (let at; (at = pending.indexOf('\n')) >= 0;) {
          const line = pending.slice(0, at);
          pending = pending.slice(at + 1);
          onLine(line);
        }
      });
      const end = () => { if (!ended) { ended = true; endedResolve(); } };
      s.on('close', end);
      s.on('error', end);
      resolve();
    });
  });

  fs.mkdirSync(path.join(prefix, 'drive_c'), { recursive: true });
  const setup = spawn(WINE, [exe], {
    env: wineEnv(prefix, { overrides, env: { ...env, QUARN_LIVE_PORT: String(port) } }),
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  setup.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => setup.on('exit', (code) => resolve(code)));

  async function close() {
    if (socket) socket.destroy();
    server.close();
    await withTimeout(exited, 20000, 'the setup ending').catch(() => setup.kill('SIGKILL'));
    await context.close().catch(() => {});
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }

  try {
    await withTimeout(Promise.race([connected, exited.then((c) => { throw new Error(`the setup ended (${c}) before connecting: ${stderr}`); })]),
      120000, 'the setup connecting');
    await withTimeout(pagePromise, 60000, 'the first page');
  } catch (e) {
    await close();
    throw e;
  }
  // The browser going away ends the connection, and with it the setup.
  context.on('close', () => { if (socket) socket.destroy(); });

  const live = {
    page, log, faults, routed, posted, scripts, port,
    get bounds() { return bounds; },
    get background() { return background; },
    ended: endedPromise,
    exited,
    get stderr() { return stderr; },
    send,
    // The page over the backdrop picture: transparent where the setup asked for a transparent
    // default background, white where it did not.
    async shot(name) {
      if (!shots) return null;
      fs.mkdirSync(shots, { recursive: true });
      const vp = page.viewportSize();
      const backdrop = path.join(shots, '.backdrop.png');
      if (!fs.existsSync(backdrop)) makeBackdrop(backdrop, vp.width, vp.height);
      const raw = path.join(shots, `.${name}.raw.png`);
      const transparent = background && background.a === 0;
      await page.screenshot({ path: raw, omitBackground: transparent });
      const out = path.join(shots, `${name}.png`);
      execFileSync('convert', [backdrop, raw, '-composite', out]);
      fs.rmSync(raw);
      return out;
    },
    close,
  };
  return live;
}

module.exports = { startLive, freshPrefix, plantRuntimes, regImport, regQuery, wineEnv, withTimeout, WINE, WINESERVER };
