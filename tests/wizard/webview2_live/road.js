'use strict';
// The whole wizard, live: the setup under Wine with the live stand-in runtime, its page in Chromium,
// played by clicking as a user would. One road per run:
//   node road.js <fresh|fresh-fa|wiresock-fails-once|wiresock-fails-twice|update|close-mid-install> [screenshot folder]
// Environment: QUARN_WINE_PREFIX (the build's prefix), QUARN_LIVE_DLL (the live runtime library),
// QUARN_SETUP_TESTHOOKS (the test build of the setup), QUARN_SETUP_EXE (the shipped one),
// QUARN_STANDIN_TOOLS (folder of the scripted msiexec and sc stand-ins), QUARN_TEST_LOCPATH (the
// generated locales the fresh installs run under).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startLive, freshPrefix, plantRuntimes, regImport, regQuery, withTimeout, WINESERVER } = require('./driver');

const road = process.argv[2];
// Screenshots go to the folder named, or to a throwaway one.
const shots = process.argv[3] || fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-live-shots.'));
const throwawayShots = !process.argv[3];
const need = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};
const ROAD_LIMIT_MS = 420000;
const user = os.userInfo().username;
const UNINSTALL = 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QUARN GAME';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const state = (page) => page.evaluate(() => ({
  cls: document.body.className,
  step: document.getElementById('step').textContent,
  stepShown: document.getElementById('step').style.opacity === '1',
  pct: document.getElementById('pct').textContent,
  err: document.getElementById('err').hidden ? '' : document.getElementById('err').textContent,
  go: document.getElementById('go').textContent,
  path: document.getElementById('path').value,
  done: document.getElementById('done-txt').textContent,
  closeDisabled: document.getElementById('x').disabled,
  focus: document.activeElement.id,
}));
async function waitFor(page, what, test, ms = 10000) {
  const until = Date.now() + ms;
  for (;;) {
    const s = await state(page);
    if (test(s)) return s;
    if (Date.now() > until) throw new Error(`waited ${ms} ms for ${what}; the page shows ${JSON.stringify(s)}`);
    await sleep(50);
  }
}
const stepShown = (page, text) => waitFor(page, `the step "${text}"`, (s) => s.step === text && s.stepShown);
// The bar's width moves over 0.4 s: let it arrive before a picture.
const settle = () => sleep(600);

// Views to picture on the way, each once: matched against the setup's script calls as they run.
function viewHooks(live, wanted) {
  const seen = new Set();
  const views = [];
  const hook = async (script, when) => {
    for (const v of wanted) {
      if (seen.has(v.name) || v.when !== when || !v.match(script)) continue;
      seen.add(v.name);
      await v.wait(live.page);
      views.push({ name: v.name, state: await state(live.page), file: await live.shot(v.name) });
    }
  };
  return { hook, views, seen };
}
const tick = (name) => (s) => {
  const m = new RegExp(`^window\\.__${name}\\(([0-9.]+)`).exec(s);
  return m && Number(m[1]) > 0 && Number(m[1]) < 100;  // a fast install may tick only a few times
};

function prefixPaths(prefix) {
  const c = path.join(prefix, 'drive_c');
  const local = path.join(c, 'users', user, 'AppData', 'Local', 'QuarnGame');
  return {
    c,
    local,
    setupLog: path.join(local, 'logs', 'setup', 'setup.log'),
    programFiles: path.join(c, 'Program Files', 'QUARN GAME'),
  };
}
function logLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split(/\r?\n/).filter(Boolean).map((l) => {
    const at = l.indexOf('] ');
    return at < 0 ? l : l.slice(at + 2);
  });
}
async function waitFile(file, ms = 15000) {
  const until = Date.now() + ms;
  while (!fs.existsSync(file) && Date.now() < until) await sleep(100);
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
}

// The scripted msiexec (and the sc it needs for the purge) over the prefix's own.
function plantScriptedMsiexec(prefix, plan) {
  const tools = need('QUARN_STANDIN_TOOLS');
  const sys = path.join(prefix, 'drive_c', 'windows', 'system32');
  fs.copyFileSync(path.join(tools, 'wiresock_standin_msiexec.exe'), path.join(sys, 'msiexec.exe'));
  fs.copyFileSync(path.join(tools, 'wiresock_standin_sc.exe'), path.join(sys, 'sc.exe'));
  const dir = path.join(prefix, 'drive_c', 'standin');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'msiexec-plan.txt'), plan);
  // The machine's own environment: the setup passes nothing of its own on to the programs it starts.
  regImport(prefix, [
    '[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]',
    '"QUARN_STANDIN_DIR"="C:\\\\standin"',
  ].join('\n'));
  return {
    env: {},
    overrides: ['msiexec.exe=n', 'sc.exe=n'],
    calls: () => {
      const f = path.join(dir, 'msiexec-calls.txt');
      if (!fs.existsSync(f)) return [];
      return fs.readFileSync(f, 'utf8').split('--\n').filter((c) => c.trim()).map((c) => c.split('\n').filter(Boolean).slice(1));
    },
  };
}

const FAILED_RUN = '1603 utf8 MSI (s) (00:00) [00:00:00:000]: Product: WireSock -- Installation failed.';
// The packages the WireSock install jobs ran: one per job (each job tries it twice itself).
const wiresockPackages = (msi) => [...new Set(msi.calls().filter((c) => c[0] === '/i' && /wiresock/i.test(c[1])).map((c) => c[1]))];

// The checks every road shares: the runtime was used as the real one is, and the page and setup agreed.
function expectSoundSession(live) {
  assert.deepEqual(live.faults, [], 'faults reported by the live runtime or the page');
  assert.equal(live.bounds.width, 400);
  assert.equal(live.bounds.height, 330);
  assert.equal(live.bounds.dpi, 96);
  assert.equal(live.background && live.background.a, 0, 'a transparent default background');
  assert.ok(/ipc\.postMessage=.*chrome\.webview\.postMessage/.test(live.scripts[0]), 'the message bridge is the first document script');
  for (const r of live.routed) {
    assert.ok(r.uri.startsWith('http://quarn.localhost/'), `the page asked for ${r.uri} outside its host`);
    assert.equal(r.status, 200, `${r.uri}: ${JSON.stringify(r)}`);
  }
  const types = Object.fromEntries(live.routed.map((r) => [new URL(r.uri).pathname, r.headers]));
  assert.equal(types['/index.html'], 'Content-Type: text/html');
  assert.equal(types['/logo.png'], 'Content-Type: image/png');
  assert.equal(types['/wordmark.png'], 'Content-Type: image/png');
  // Every message the page posted is text naming an action the setup knows.
  const known = ['drag', 'close', 'browse', 'finish', 'install', 'savelog', 'check_filter', 'check_singbox',
    'check_wiresock', 'purge_wiresock', 'install_wiresock', 'check_folder'];
  assert.ok(live.posted.length > 0);
  for (const m of live.posted) {
    assert.equal(typeof m.text, 'string', `the page posted something that is not text: ${m.json}`);
    assert.ok(known.includes(JSON.parse(m.text).action), `the page posted ${m.text}`);
  }
  assert.ok(live.log.some((m) => m.t === 'focus' && m.reason === 0), 'the setup gave the web view the keyboard');
  const nav = live.log.filter((m) => m.t === 'navigation_starting');
  assert.deepEqual(nav.map((m) => [m.uri, m.cancelled]), [['http://quarn.localhost/index.html', false]]);
}

// What the fresh install's views say, in the language of the Windows the setup runs on (the setup's
// Wine process runs under that locale); screenshots of a Persian road end in -fa.
const WORDS = {
  en: {
    shot: '',
    env: () => ({ LOCPATH: need('QUARN_TEST_LOCPATH'), LC_ALL: 'en_US.UTF-8' }),
    install: 'Install',
    checking: 'Checking WireSock…',
    wiresock: 'Installing WireSock…',
    driver: 'Installing the network driver…',
    app: 'Installing QUARN GAME…',
    installed: 'QUARN GAME is installed',
  },
  fa: {
    shot: '-fa',
    env: () => ({ LOCPATH: need('QUARN_TEST_LOCPATH'), LC_ALL: 'fa_IR.UTF-8' }),
    install: 'نصب',
    checking: 'در حال بررسی WireSock…',
    wiresock: 'در حال نصب WireSock…',
    driver: 'در حال نصب درایور شبکه…',
    app: 'در حال نصب QUARN GAME…',
    installed: 'QUARN GAME نصب شد',
  },
};
// A percentage as a number, in Western or Persian digits ("44%", "۴۴٪").
function percent(t) {
  const m = /^([0-9]+)%$|^([۰-۹]+)٪$/.exec(t);
  assert.ok(m, `not a percentage: ${t}`);
  return m[1] ? Number(m[1]) : Number([...m[2]].map((d) => d.charCodeAt(0) - 0x6F0).join(''));
}

async function firstView(live, wording, shot = '') {
  const page = live.page;
  await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0), null, { timeout: 10000 });
  await sleep(1200);  // the entrance animation
  const s = await state(page);
  assert.equal(s.go, wording.go);
  assert.equal(s.path, wording.path);
  assert.equal(s.focus, 'go', 'the main button waits for Enter');
  assert.equal(await page.locator('.ver').textContent(), 'v3.3.3');
  await live.shot(`1-first-view${shot}`);
}

async function finishAndEnd(live, { run }) {
  const page = live.page;
  assert.equal(await page.isChecked('#run'), true, 'Launch QUARN GAME starts ticked');
  if (!run) await page.uncheck('#run');
  await page.click('.done .go');
  await withTimeout(live.ended, 30000, 'the setup ending after Finish');
  assert.equal(await withTimeout(live.exited, 30000, 'the setup process ending'), 0);
}

// Install -> WireSock by Wine's msiexec -> driver stage -> application -> done -> Finish, launching;
// on a Windows in the language given.
async function freshInstall(prefix, live0, lang) {
  const w = WORDS[lang];
  const p = prefixPaths(prefix);
  plantRuntimes(prefix, need('QUARN_LIVE_DLL'));
  const wanted = [
    { name: `2-checking${w.shot}`, when: 'before', match: (s) => s.startsWith('window.__wiresock('), wait: (pg) => stepShown(pg, w.checking) },
    { name: `3-wiresock${w.shot}`, when: 'after', match: tick('wiresockProgress'), wait: settle },
    { name: `4-driver${w.shot}`, when: 'before', match: (s) => s.startsWith('window.__filter('), wait: (pg) => stepShown(pg, w.driver) },
    // The stage's status call comes before its installer starts: a fast installer may end before its
    // first progress tick.
    { name: `5-application${w.shot}`, when: 'after', match: (s) => s.startsWith('window.__status('), wait: settle },
  ];
  let hooks;
  const live = await live0({ exe: need('QUARN_SETUP_TESTHOOKS'), env: { QUARN_TEST_NOT_WINE: '1', ...w.env() }, onExecute: (s, when) => hooks.hook(s, when) });
  hooks = viewHooks(live, wanted);
  assert.equal(live.scripts.at(-1), `window.__lang='${lang}';`, 'the page is told the language last');
  await firstView(live, { go: w.install, path: 'C:\\Program Files\\QUARN GAME' }, w.shot);
  assert.deepEqual(await live.page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), [lang, lang === 'fa' ? 'rtl' : 'ltr']);
  await live.page.click('#go');
  await waitFor(live.page, 'the done view', (s) => s.cls === 'fin', 300000);
  await sleep(1200);  // the badge and its check mark
  const done = await state(live.page);
  assert.equal(done.done, w.installed);
  assert.equal(done.focus, 'finish');
  await live.shot(`6-done${w.shot}`);
  for (const v of wanted) assert.ok(hooks.seen.has(v.name), `the view ${v.name} was never reached`);
  const at = Object.fromEntries(hooks.views.map((v) => [v.name.replace(w.shot, ''), v.state]));
  assert.equal(at['3-wiresock'].step, w.wiresock);
  assert.ok(percent(at['3-wiresock'].pct) >= 1 && percent(at['3-wiresock'].pct) <= 39, at['3-wiresock'].pct);
  assert.equal(percent(at['4-driver'].pct), 44);  // the driver's own status call moved it to mid-span
  assert.equal(at['5-application'].step, w.app);
  assert.equal(percent(at['5-application'].pct), 48);  // the application's span starts where the driver's ended
  // The page's numbers are in the page's own digits.
  for (const v of Object.values(at)) assert.equal(/[0-9]/.test(v.pct), lang === 'en', v.pct);
  await finishAndEnd(live, { run: true });
  expectSoundSession(live);

  // The machine afterwards.
  assert.equal(await waitFile(path.join(p.programFiles, 'quarn-game-started.txt')), 'started\n', 'the application started');
  assert.ok(fs.existsSync(path.join(p.programFiles, 'QUARN GAME.exe')));
  assert.ok(fs.existsSync(path.join(p.programFiles, 'uninstall.exe')));
  assert.equal(fs.readFileSync(path.join(p.local, 'fresh-install'), 'utf8'), '1');
  const entry = regQuery(prefix, UNINSTALL);
  assert.match(entry, /UninstallString\s+REG_SZ\s+"C:\\Program Files\\QUARN GAME\\uninstall\.exe"/);
  const lines = logLines(p.setupLog);
  const has = (re) => assert.ok(lines.some((l) => re.test(l)), `no log line ${re}\n${lines.join('\n')}`);
  assert.ok(!lines.some((l) => l.startsWith('running under Wine')), 'the hook makes it the Windows road');
  has(/^wiresock check: installed=false version= action=install$/);
  has(/^install\[0\]: exit 0 after /);
  has(/^wiresock: exit 0 treated as success$/);
  has(/^packet filter: msiexec -> Ok\(0\), service present: true$/);
  has(/^app install: completed successfully \(fresh: true\)$/);
  assert.deepEqual(lines.filter((l) => l.startsWith('language: ')), [`language: ${lang}`]);
  // Finish starts the application this run installed, handed to the desktop shell.
  assert.deepEqual(lines.slice(-2), ['finish (launch app: true)', 'asked the desktop shell to start the application']);
  // The installers were written into the run's private folder, which went when Finish ended the process.
  const written = lines.map((l) => /^app install: NSIS payload written \(\d+ bytes\) to C:\\windows\\Temp\\(QuarnGame-work-[0-9a-f]{32})\\QuarnGame-inner-setup\.exe$/.exec(l)).find(Boolean);
  assert.ok(written, `no private working file in the log\n${lines.join('\n')}`);
  const temp = path.join(prefix, 'drive_c', 'windows', 'temp');
  assert.ok(!fs.readdirSync(temp).some((n) => n.startsWith('QuarnGame-work-')), `a working folder is left in ${temp}`);
  return live;
}

const roads = {
  fresh: (prefix, live0) => freshInstall(prefix, live0, 'en'),
  'fresh-fa': (prefix, live0) => freshInstall(prefix, live0, 'fa'),

  // The first WireSock install fails; the page purges and installs again, and the road goes on.
  async 'wiresock-fails-once'(prefix, live0) {
    plantRuntimes(prefix, need('QUARN_LIVE_DLL'));
    // The install job's own clean pass fails too, so the page sees the failure; after the purge it passes.
    const msi = plantScriptedMsiexec(prefix, `${FAILED_RUN}\n${FAILED_RUN}\n0+1.2.37.1 none\n`);
    const steps = [];
    let live;
    live = await live0({
      exe: need('QUARN_SETUP_TESTHOOKS'), env: { QUARN_TEST_NOT_WINE: '1', ...msi.env }, overrides: msi.overrides,
      onExecute: async (s, when) => {
        if (when !== 'after') return;
        steps.push(s);
        if (s.startsWith('window.__wiresockDone(false')) steps.push(`step: ${(await stepShown(live.page, 'Reinstalling WireSock…')).step}`);
      },
    });
    await live.page.click('#go');
    await waitFor(live.page, 'the done view', (s) => s.cls === 'fin', 300000);
    const order = steps.filter((s) => /^(window\.__wiresock(Done|Purged)\(|step: )/.test(s))
      .map((s) => (s.startsWith('step: ') ? s : /^window\.__\w+\((true|false)/.exec(s)[0]));
    assert.deepEqual(order, ['window.__wiresockDone(false', 'step: Reinstalling WireSock…', 'window.__wiresockPurged(true',
      'window.__wiresockDone(true'], JSON.stringify(steps));
    assert.equal(wiresockPackages(msi).length, 2, JSON.stringify(msi.calls()));
    await live.page.click('#x');  // the close button of the done view
    await withTimeout(live.ended, 30000, 'the setup ending');
    expectSoundSession(live);
    const lines = logLines(prefixPaths(prefix).setupLog);
    assert.equal(lines[lines.length - 1], 'closed by user');
    return live;
  },

  // Both installs fail: the attempt ends on the failure view with "Try again".
  async 'wiresock-fails-twice'(prefix, live0) {
    plantRuntimes(prefix, need('QUARN_LIVE_DLL'));
    const msi = plantScriptedMsiexec(prefix, `${FAILED_RUN}\n`);
    const live = await live0({ exe: need('QUARN_SETUP_TESTHOOKS'), env: { QUARN_TEST_NOT_WINE: '1', ...msi.env }, overrides: msi.overrides });
    await live.page.click('#go');
    const s = await waitFor(live.page, 'the failure view', (st) => st.go === 'Try again' && st.err !== '', 300000);
    assert.equal(s.err, 'Something went wrong installing WireSock.');
    assert.equal(s.cls, '');
    assert.equal(s.closeDisabled, false);
    assert.equal(s.focus, 'go', 'Try again takes the keyboard');
    assert.equal(await live.page.isEnabled('#go'), true);
    await sleep(500);
    await live.shot('7-failure');
    assert.equal(wiresockPackages(msi).length, 2, JSON.stringify(msi.calls()));
    assert.ok(!msi.calls().some((c) => c[0] === '/i' && !/wiresock/i.test(c[1])), 'no driver stage after the failure');
    // "Try again" is a full new attempt with a fresh retry: checked, installed, purged, installed again.
    await live.page.click('#go');
    await waitFor(live.page, 'the second attempt', (st) => st.cls === 'busy', 5000);
    await waitFor(live.page, 'the second failure', (st) => st.go === 'Try again' && st.err !== '', 300000);
    assert.equal(wiresockPackages(msi).length, 4, JSON.stringify(msi.calls()));
    const lines = logLines(prefixPaths(prefix).setupLog);
    assert.equal(lines.filter((l) => l.startsWith('wiresock check: ')).length, 2, lines.join('\n'));
    await live.page.click('#x');
    await withTimeout(live.ended, 30000, 'the setup ending');
    expectSoundSession(live);
    return live;
  },

  // An earlier installation in its own folder: update wording and folder, the shipped exe on Wine's road.
  async update(prefix, live0) {
    const p = prefixPaths(prefix);
    const folder = path.join(p.c, 'Games', 'QUARN GAME');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'QUARN GAME.exe'), 'old');
    regImport(prefix, [
      `[${UNINSTALL.replace('HKLM', 'HKEY_LOCAL_MACHINE')}]`,
      '"DisplayVersion"="3.2.0"',
      '"InstallLocation"="C:\\\\Games\\\\QUARN GAME"',
      '"UninstallString"="\\"C:\\\\Games\\\\QUARN GAME\\\\uninstall.exe\\""',
    ].join('\n'));
    plantRuntimes(prefix, need('QUARN_LIVE_DLL'));
    const live = await live0({ exe: need('QUARN_SETUP_EXE') });
    assert.match(live.scripts[1] || '', /^window\.__installed=\{v:'3\.2\.0',dir:'C:\\\\Games\\\\QUARN GAME',to:'3\.3\.3'\};$/);
    await firstView(live, { go: 'Update', path: 'C:\\Games\\QUARN GAME' });
    await live.page.click('#go');
    await waitFor(live.page, 'the application stage', (s) => s.step === 'Updating QUARN GAME…', 60000);
    const done = await waitFor(live.page, 'the done view', (s) => s.cls === 'fin', 300000);
    assert.equal(done.done, 'QUARN GAME is updated');
    await finishAndEnd(live, { run: false });
    expectSoundSession(live);
    assert.ok(fs.existsSync(path.join(folder, 'uninstall.exe')));
    assert.ok(!fs.existsSync(path.join(p.programFiles, 'QUARN GAME.exe')), 'nothing installed in the default folder');
    assert.equal(await waitFile(path.join(folder, 'quarn-game-started.txt'), 2000), null, 'not launched');
    assert.ok(!fs.existsSync(path.join(p.local, 'fresh-install')), 'an update is not a fresh install');
    const lines = logLines(p.setupLog);
    assert.ok(lines.includes('running under Wine / CrossOver: the WireSock driver step is skipped'));
    assert.ok(lines.includes('app install: completed successfully (fresh: false)'), lines.join('\n'));
    assert.equal(lines[lines.length - 1], 'finish (launch app: false)');
    return live;
  },

  // Mid-install the page's close button is disabled; the system's close request lets the application
  // stage end (its installer takes seven seconds here) and then ends the setup: no installer is left
  // running, and the installation is whole.
  async 'close-mid-install'(prefix, live0) {
    plantRuntimes(prefix, need('QUARN_LIVE_DLL'));
    const p = prefixPaths(prefix);
    let live;
    let closing = null;
    live = await live0({
      exe: need('QUARN_SETUP_SLOW'),
      onExecute: async (s, when) => {
        if (closing || when !== 'after' || !s.startsWith('window.__status(')) return;
        const st = await state(live.page);
        assert.equal(st.cls, 'busy');
        assert.equal(st.closeDisabled, true);
        await live.page.click('#x', { force: true, timeout: 2000 }).catch(() => {});
        closing = { at: Date.now() };
        live.send({ t: 'close_window' });
      },
    });
    await live.page.click('#go');
    // The page hears of the close (a script of its own, run after this hook) while the stage goes on.
    while (!closing) await sleep(50);
    await stepShown(live.page, 'Closing when this step is done…');
    await live.shot('8-closing');
    await withTimeout(live.ended, 120000, 'the setup ending once the stage has ended');
    assert.ok(Date.now() - closing.at >= 3000, 'the setup ended before its installer could have');
    assert.equal(await withTimeout(live.exited, 30000, 'the setup process ending'), 0);
    expectSoundSession(live);
    const lines = logLines(p.setupLog);
    assert.ok(!lines.includes('closed by user'), 'the disabled close button posted nothing');
    assert.ok(!lines.some((l) => l.startsWith('finish (')));
    const at = (line) => lines.indexOf(line);
    assert.ok(at('close asked while a stage runs: the setup closes once it has ended') >= 0, lines.join('\n'));
    assert.ok(at('app install: completed successfully (fresh: true)') > at('close asked while a stage runs: the setup closes once it has ended'), lines.join('\n'));
    assert.equal(lines[lines.length - 1], 'the stage has ended: the setup closes');
    // The installation is whole, and no installer runs on (in this road's prefix: other tests run theirs).
    assert.equal(fs.readFileSync(path.join(p.programFiles, 'QUARN GAME.exe'), 'utf8'), 'slow');
    const running = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
      try {
        return /QuarnGame-inner-setup/i.test(fs.readFileSync(`/proc/${d}/cmdline`, 'utf8')) &&
          fs.readFileSync(`/proc/${d}/environ`, 'utf8').split('\0').includes(`WINEPREFIX=${prefix}`);
      } catch { return false; }
    });
    assert.deepEqual(running, [], 'an installer runs on after the setup');
    return live;
  },
};

async function main() {
  if (!roads[road]) throw new Error(`unknown road ${road}; one of: ${Object.keys(roads).join(', ')}`);
  const prefix = freshPrefix();
  let live = null;
  const timer = setTimeout(() => { console.error(`road ${road}: no end after ${ROAD_LIMIT_MS} ms`); process.exit(2); }, ROAD_LIMIT_MS);
  try {
    live = await roads[road](prefix, async (opts) => {
      live = await startLive({ prefix, shots, ...opts });
      return live;
    });
    console.log(`road ${road}: passed${throwawayShots ? '' : `; screenshots in ${shots}`}`);
    console.log(`setup log:\n  ${logLines(prefixPaths(prefix).setupLog).join('\n  ')}`);
  } catch (e) {
    // What the setup itself said, before its prefix goes.
    try { console.error(`setup log:\n  ${logLines(prefixPaths(prefix).setupLog).join('\n  ')}`); } catch { /* none */ }
    throw e;
  } finally {
    if (live) {
      if (live.faults.length) console.error(`faults: ${JSON.stringify(live.faults)}`);
      await live.close();
    }
    clearTimeout(timer);
    try { execFileSync(WINESERVER, ['-k'], { env: { ...process.env, WINEPREFIX: prefix }, stdio: 'ignore', timeout: 30000 }); } catch { /* gone */ }
    fs.rmSync(prefix, { recursive: true, force: true });
    if (throwawayShots) fs.rmSync(shots, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`road ${road}: FAILED\n${e.stack || e}`);
  process.exit(1);
});
