'use strict';
// The wizard with the keyboard alone (Tab, Shift+Tab, Enter, Space and Escape): where the focus is
// after every change of view, and Escape as the close cross.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const DEFAULT_DIR = 'C:\\Program Files\\QUARN GAME';
let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

// The focused element (id, or its text for one without) and whether it shows its ring.
function focus(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    return { at: e === document.body ? 'page' : e.id || e.textContent, ring: e.matches(':focus-visible') };
  });
}
async function expectFocus(page, at, when) {
  // The done view shows 350 ms after the bar is full; the focus moves with it.
  const until = Date.now() + 5000;
  let now = await focus(page);
  while (now.at !== at && Date.now() < until) {
    await new Promise((r) => { setTimeout(r, 50); });
    now = await focus(page);
  }
  assert.deepEqual(now, { at, ring: true }, when);
}
const press = (page, key) => page.keyboard.press(key);

test('a fresh install from load to Finish with the keyboard alone', async () => {
  const page = await browser.open();
  // On load Install waits for Enter; its ring shows once the keyboard is used.
  assert.deepEqual(await focus(page), { at: 'go', ring: false });
  // A folder the setup refuses: the field takes the keyboard; back to Install past Change.
  await page.evaluate(() => { window.__refuseFolder = 'Drive D: was not found.'; });
  await press(page, 'Enter');
  await expectFocus(page, 'path', 'after a refused folder');
  assert.equal(await h.text(page, '#err'), 'Drive D: was not found.');
  await page.evaluate(() => { delete window.__refuseFolder; });
  await press(page, 'Tab');
  await expectFocus(page, 'Change', 'Change');
  await press(page, 'Tab');
  await expectFocus(page, 'go', 'Install again');
  await press(page, 'Enter');
  assert.equal(await h.bodyClass(page), 'busy');
  await expectFocus(page, 'track', 'while installing');
  await h.call(page, "window.__wiresock(false, '', 'install', '1.2.37.2')");
  await h.call(page, "window.__wiresockDone(true,'')");
  await h.call(page, "window.__filter('ok','')");
  await h.call(page, 'window.__progress(60)');
  await expectFocus(page, 'track', 'while the stages go on');
  await h.call(page, "window.__phase('finish')");
  await expectFocus(page, 'finish', 'on the done view');
  await press(page, 'Shift+Tab');
  await expectFocus(page, 'run', 'back to the checkbox');
  await press(page, 'Space');
  assert.equal(await page.isChecked('#run'), false);
  await press(page, 'Tab');
  await expectFocus(page, 'finish', 'forward to Finish');
  await press(page, 'Enter');
  assert.deepEqual((await h.posted(page)).at(-1), { action: 'finish', run: false, dir: DEFAULT_DIR });
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'install_wiresock', 'check_filter', 'install', 'finish']);
  await page.close();
});

test('a failure with the keyboard alone: the explanation, Save log and Try again', async () => {
  const page = await browser.open();
  await press(page, 'Space');
  await h.call(page, "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')");
  await h.call(page, "window.__filter('ok','')");
  await h.call(page, "window.__phase('error','Installer exited with code 2.')");
  await expectFocus(page, 'go', 'on the failure view');
  assert.equal(await h.text(page, '#go'), 'Try again');

  await press(page, 'Tab');
  await expectFocus(page, 'detail', 'the explanation');
  await press(page, 'Tab');
  await expectFocus(page, 'save', 'the log link');
  await press(page, 'Enter');
  assert.equal(await h.text(page, '#save'), 'Saving…');
  await expectFocus(page, 'log', 'the log row while the link waits');
  await h.call(page, "window.__logSaved(false,'could not write the log file')");
  await expectFocus(page, 'save', 'the link again after a failed save');
  await press(page, 'Space');
  await h.call(page, `${h.SAVED_ON_DESKTOP}`);
  assert.equal(await h.text(page, '#note'), 'Saved to your desktop');
  await expectFocus(page, 'log', 'the log row once the link is gone');
  assert.deepEqual((await h.actions(page)).filter((a) => a === 'savelog').length, 2);

  await press(page, 'Shift+Tab');
  await expectFocus(page, 'detail', 'back to the explanation');
  await press(page, 'Shift+Tab');
  await expectFocus(page, 'go', 'back to Try again');
  await press(page, 'Enter');
  await expectFocus(page, 'track', 'while installing again');
  assert.deepEqual((await h.posted(page)).at(-1), { action: 'install', dir: DEFAULT_DIR });
  await h.call(page, "window.__phase('error','again')");
  await expectFocus(page, 'go', 'on the second failure');
  await page.close();
});

test('after the mouse the focus moves with the views without showing its ring', async () => {
  const page = await browser.open();
  await page.click('#go');
  assert.deepEqual(await focus(page), { at: 'track', ring: false });
  await h.call(page, "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')");
  await h.call(page, "window.__filter('ok','')");
  await h.call(page, "window.__phase('error','x')");
  assert.deepEqual(await focus(page), { at: 'go', ring: false });
  await page.close();
});

// Escape is the close cross: it closes where the cross can be used and nowhere else.
const ESCAPE_CASES = [
  { where: 'on the first view', drive: async () => {}, closes: true },
  { where: 'while installing (the cross is disabled)', drive: (page) => h.driveTo(page, 'app'), closes: false },
  { where: 'on the failure view', drive: (page) => h.failWith(page, 'app', 'x'), closes: true },
  { where: 'on the done view', drive: (page) => h.driveTo(page, 'done'), closes: true },
  {
    where: 'in the folder field while an input method composes',
    drive: async (page) => {
      await page.focus('#path');
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Input.imeSetComposition', { text: 'سل', selectionStart: 2, selectionEnd: 2 });
    },
    closes: false,
  },
];

for (const c of ESCAPE_CASES) {
  test(`Escape ${c.where}: ${c.closes ? 'closes' : 'does nothing'}`, async () => {
    const page = await browser.open();
    await c.drive(page);
    const before = await h.actions(page);
    await press(page, 'Escape');
    assert.deepEqual((await h.actions(page)).slice(before.length), c.closes ? ['close'] : []);
    await page.close();
  });
}
