'use strict';
// The page's controls and edges: bar clamping, which presses move the window, the close
// button during a stage, posting without a host, the served document itself.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

test('the carried document: one placeholder, CR LF line ends, served as v3.3.3', async () => {
  const src = h.pageSource();
  assert.equal(src.split('{{VERSION}}').length - 1, 1);
  assert.equal(src.split('\n').length - 1, src.split('\r\n').length - 1, 'every line ends in CR LF');
  assert.ok(!src.includes('...'), 'ellipses are the single character');

  const page = await browser.open();
  assert.equal(await h.text(page, '.ver'), 'v3.3.3');
  assert.ok(!(await page.content()).includes('{{VERSION}}'));
  assert.equal(await page.title(), 'QUARN GAME Setup');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
  const images = await page.evaluate(() => [...document.images].map((i) => ({
    src: i.getAttribute('src'), alt: i.getAttribute('alt'), w: i.naturalWidth, h: i.naturalHeight,
    shown: Math.round(i.getBoundingClientRect().height),
  })));
  assert.deepEqual(images, [
    { src: 'logo.png', alt: '', w: 826, h: 708, shown: 64 },
    { src: 'wordmark.png', alt: 'QUARN GAME', w: 1081, h: 187, shown: 25 },
  ]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Each stage owns a slice of the bar; values outside 0..100 are clamped to the slice.
const BAR_CASES = [
  { at: 'wiresock', script: 'window.__wiresockPurge(100)', pct: '20%', width: '20%' },
  { at: 'wiresock', script: 'window.__wiresockPurge(300)', pct: '40%', width: '40%' },
  { at: 'wiresock', script: "window.__wiresockProgress(150,'install')", pct: '40%', width: '40%' },
  { at: 'wiresock', script: "window.__wiresockProgress(-20,'install')", pct: '0%', width: '0%' },
  { at: 'wiresock', script: "window.__wiresockProgress(37.5,'install')", pct: '15%', width: '15%' },
  { at: 'wiresock', script: "window.__wiresockProgress(2,'install')", pct: '1%', width: '0.8%' },
  { at: 'filter', script: "window.__filterStatus('Repairing the driver (2/2)...')", pct: '44%', width: '44%' },
  { at: 'app', script: 'window.__progress(250)', pct: '100%', width: '100%' },
  { at: 'app', script: 'window.__progress(-5)', pct: '48%', width: '48%' },
  { at: 'app', script: 'window.__progress(1)', pct: '49%', width: '48.52%' },
  { at: 'app', script: 'window.__progress(50)', pct: '74%', width: '74%' },
];

for (const c of BAR_CASES) {
  test(`bar: ${c.script} during the ${c.at} stage shows ${c.pct}`, async () => {
    const page = await browser.open();
    await h.driveTo(page, c.at);
    await h.call(page, c.script);
    assert.equal(await h.pct(page), c.pct);
    assert.equal(await page.evaluate(() => document.getElementById('fill').style.width), c.width);
    await page.close();
  });
}

// Presses on the page move the frameless window unless they land on a control.
const DRAG_CASES = [
  { target: 'page background', view: 'first', at: { x: 12, y: 320 }, drag: true },
  { target: 'logo', view: 'first', sel: '.logo', drag: true },
  { target: 'version line', view: 'first', sel: '.ver', drag: true },
  { target: 'Change button', view: 'first', sel: '.btn2', drag: false },
  { target: 'folder input', view: 'first', sel: '#path', drag: false },
  { target: 'close button glyph', view: 'first', sel: '#x svg', drag: false },
  { target: 'Install button', view: 'first', sel: '#go', drag: false },
  { target: 'page background, right button', view: 'first', at: { x: 12, y: 320 }, button: 'right', drag: false },
  { target: 'progress bar', view: 'busy', sel: '.track', drag: true },
  { target: 'done text', view: 'done', sel: '#done-txt', drag: true },
  { target: 'checkbox label text', view: 'done', sel: 'label.run', drag: false },
  { target: 'checkbox', view: 'done', sel: '#run', drag: false },
  { target: 'Finish button', view: 'done', sel: '.done .go', drag: false },
  { target: 'red line', view: 'failed', sel: '#err', drag: true },
  // The explanation scrolls and can be selected.
  { target: 'failure explanation', view: 'failed', sel: '#detail', drag: false },
  { target: 'Save log link', view: 'failed', sel: '#save', drag: false },
];

for (const c of DRAG_CASES) {
  test(`mouse press on the ${c.target}: ${c.drag ? 'drags' : 'no drag'}`, async () => {
    const page = await browser.open();
    if (c.view === 'busy') await h.driveTo(page, 'wiresock');
    if (c.view === 'done') await h.driveTo(page, 'done');
    if (c.view === 'failed') await h.failWith(page, 'ws', h.WIRESOCK_MESSAGES.generic);
    let { at } = c;
    if (c.sel) {
      const box = await page.locator(c.sel).first().boundingBox();
      assert.ok(box, `${c.sel} is laid out`);
      // The label's text lies right of its checkbox.
      const fx = c.sel === 'label.run' ? 0.8 : 0.5;
      at = { x: box.x + box.width * fx, y: box.y + box.height / 2 };
    }
    const before = (await h.actions(page)).filter((a) => a === 'drag').length;
    await page.mouse.move(at.x, at.y);
    await page.mouse.down({ button: c.button || 'left' });
    const drags = (await h.actions(page)).filter((a) => a === 'drag').length - before;
    await page.mouse.up({ button: c.button || 'left' });
    assert.equal(drags, c.drag ? 1 : 0);
    await page.close();
  });
}

test('the close button is disabled from the start of an attempt until a failure or the done view', async () => {
  const page = await browser.open();
  assert.equal(await page.getAttribute('#x', 'title'), 'Close');
  assert.equal(await page.isEnabled('#x'), true);

  await page.click('#go');
  const steps = [
    "window.__wiresock(false, '', 'install', '1.2.37.2')",
    "window.__wiresockDone(false,'x')",
    'window.__wiresockPurged(true)',
    "window.__wiresockDone(true,'')",
    "window.__filter('failed','no driver')",
    'window.__progress(90)',
  ];
  for (const s of steps) {
    await h.call(page, s);
    assert.equal(await page.isDisabled('#x'), true, `after ${s}`);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('x')).pointerEvents), 'none');
  }
  await h.call(page, "window.__phase('error','x')");
  assert.equal(await page.isEnabled('#x'), true);
  await page.click('#go');
  assert.equal(await page.isDisabled('#x'), true);
  // Read in the same turn as the call: the bar fills for 350 ms, which a loaded machine can let pass first.
  const whileFilling = await page.evaluate("window.__phase('finish'), document.getElementById('x').disabled");
  assert.equal(whileFilling, true, 'still disabled while the bar fills');
  await h.waitBodyClass(page, 'fin');
  assert.equal(await page.isEnabled('#x'), true);

  await page.click('#x');
  const acts = await h.actions(page);
  assert.equal(acts.filter((a) => a === 'close').length, 1);
  assert.equal(acts.at(-1), 'close');
  await page.close();
});

test('Change posts the folder as typed, untrimmed; __setPath fills only a non-empty folder', async () => {
  const page = await browser.open();
  await page.fill('#path', '  X:\\Somewhere ');
  await page.click('.btn2');
  assert.deepEqual((await h.posted(page)).at(-1), { action: 'browse', dir: '  X:\\Somewhere ' });

  const cases = [
    ["window.__setPath('D:\\\\Games\\\\QUARN GAME')", 'D:\\Games\\QUARN GAME'],
    ["window.__setPath('')", 'D:\\Games\\QUARN GAME'],
    ["window.__setPath('C:\\\\It\\'s\\\\QUARN GAME')", "C:\\It's\\QUARN GAME"],
  ];
  for (const [script, value] of cases) {
    await h.call(page, script);
    assert.equal(await page.inputValue('#path'), value, script);
  }
  await page.close();
});

test('calls that are no concern of the page change nothing', async () => {
  const page = await browser.open();
  await h.driveTo(page, 'app');
  await h.call(page, 'window.__progress(20)');
  const snapshot = () => page.evaluate(() => [document.body.className, document.getElementById('pct').textContent, document.getElementById('step').textContent]);
  await h.waitStep(page, 'Installing QUARN GAME…');
  const seen = await snapshot();
  for (const s of ["window.__singbox('1.8.0')", "window.__status('Installing files…')", "window.__logSaved(true,'C:\\\\x.txt')", "window.__phase('other')"]) {
    await h.call(page, s);
  }
  await page.waitForTimeout(250);
  assert.deepEqual(await snapshot(), seen);
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'check_filter', 'install']);
  await page.close();
});

test('the step text fades out at once and shows the new text 150 ms later', async () => {
  const page = await browser.open();
  await h.driveTo(page, 'wiresock');
  await h.waitStep(page, 'Checking WireSock…');
  const r = await page.evaluate(() => new Promise((resolve) => {
    const s = document.getElementById('step');
    const t0 = performance.now();
    new MutationObserver((_, obs) => {
      obs.disconnect();
      resolve({ after: performance.now() - t0, text: s.textContent, opacityBefore });
    }).observe(s, { childList: true, characterData: true, subtree: true });
    window.__wiresock(false, '', 'install', '1.2.37.2');
    const opacityBefore = [s.style.opacity, s.textContent];
  }));
  assert.deepEqual(r.opacityBefore, ['0', 'Checking WireSock…']);
  assert.equal(r.text, 'Installing WireSock…');
  assert.ok(r.after >= 140 && r.after < 1000, `text changed after ${r.after} ms`);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('step')).transitionDuration), '0.2s');
  await page.close();
});

// Without a host the page must still work: nothing is posted and nothing throws.
const NO_HOST_CASES = [
  { name: 'no window.ipc', init: [] },
  { name: 'window.ipc without postMessage', init: ['window.ipc = {};'] },
  { name: 'postMessage that is not a function', init: ['window.ipc = { postMessage: 1 };'] },
];

for (const c of NO_HOST_CASES) {
  test(`send does nothing with ${c.name}`, async () => {
    const page = await browser.open({ ipc: false, init: c.init });
    await page.mouse.click(12, 320);
    await page.click('.btn2');
    await page.click('#go');
    // No host answers the folder check: the test does.
    await h.call(page, "window.__folder(true,'')");
    assert.equal(await h.bodyClass(page), 'busy');
    await h.call(page, "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')");
    await h.call(page, "window.__filter('ok','')");
    await h.call(page, "window.__phase('finish')");
    await h.waitBodyClass(page, 'fin');
    await page.click('.done .go');
    assert.deepEqual(page.errors, []);

    // A host that appears later is used from then on: the check is made at each post.
    await page.evaluate(() => { window.__recorded = []; window.ipc = { postMessage: (m) => window.__recorded.push(m) }; });
    await page.click('#x');
    assert.deepEqual(await h.posted(page), [{ action: 'close' }]);
    await page.close();
  });
}

// The window is 400 x 330 and cannot scroll: every view must fit inside it.
const VIEWS = [
  { name: 'first', drive: async () => {} },
  { name: 'busy', drive: (page) => h.driveTo(page, 'app') },
  {
    name: 'failed',
    drive: async (page) => {
      await h.driveTo(page, 'app');
      await h.call(page, "window.__phase('error','x')");
    },
  },
  { name: 'done', drive: (page) => h.driveTo(page, 'done') },
  { name: 'failed with the log saved', drive: (page) => failedAndSaved(page, 'app', 'Installer exited with code 2.') },
  ...Object.entries(h.WIRESOCK_MESSAGES).map(([name, msg]) => ({
    name: `WireSock failed (${name} explanation, log saved)`,
    drive: (page) => failedAndSaved(page, 'ws', msg),
  })),
];

async function failedAndSaved(page, kind, msg) {
  await h.failWith(page, kind, msg);
  await page.click('#save');
  await h.call(page, "window.__logSaved(true,'C:\\\\Users\\\\Sara\\\\Desktop\\\\QUARN-GAME-setup-log-20250301-101500.txt')");
}

for (const v of VIEWS) {
  test(`the ${v.name} view fits the window without scrolling`, async () => {
    const page = await browser.open();
    await v.drive(page);
    await page.waitForTimeout(700);
    assert.deepEqual(await h.outsideWindow(page), []);
    const m = await page.evaluate(() => {
      const before = document.querySelector('.logo-wrap').getBoundingClientRect().top;
      // Neither the document nor the body may move, whatever asks it to.
      window.scrollTo(0, 100);
      document.documentElement.scrollTop = 100;
      document.body.scrollTop = 100;
      for (const e of document.querySelectorAll('.done .go, #go, #err, #save')) e.scrollIntoView();
      const moved = document.querySelector('.logo-wrap').getBoundingClientRect().top - before;
      return { moved, scrolled: [scrollY, document.documentElement.scrollTop, document.body.scrollTop], size: [innerWidth, innerHeight] };
    });
    assert.deepEqual(m.size, [h.VIEW.width, h.VIEW.height]);
    assert.deepEqual(m.scrolled, [0, 0, 0]);
    assert.equal(m.moved, 0);
    await page.mouse.move(200, 165);
    await page.mouse.wheel(0, 300);
    await page.keyboard.press('End');
    assert.deepEqual(await page.evaluate(() => [scrollY, document.body.scrollTop]), [0, 0]);
    await page.close();
  });
}
