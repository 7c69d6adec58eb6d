'use strict';
// The failure view: the explanation the setup sends with a failure, and saving the log.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const M = h.WIRESOCK_MESSAGES;
let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

// Each shown line: its text, its resolved direction, and which side of the box its text sits on.
function detailLines(page) {
  return page.evaluate(() => {
    const box = document.getElementById('detail');
    const inner = box.getBoundingClientRect();
    const cs = getComputedStyle(box);
    const left = inner.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft);
    const right = inner.left + box.clientWidth - parseFloat(cs.paddingRight) + parseFloat(cs.borderLeftWidth);
    return [...box.children].map((e) => {
      const r = document.createRange();
      r.selectNodeContents(e);
      // A line is one rectangle per run of one direction. Its last row is the one that shows
      // the alignment (a wrapped line's earlier rows fill the width).
      const rects = [...r.getClientRects()];
      const last = rects.reduce((a, q) => (q.top > a.top ? q : a));
      const row = rects.filter((q) => Math.abs(q.top - last.top) < 4);
      const from = Math.min(...row.map((q) => q.left));
      const to = Math.max(...row.map((q) => q.right));
      const side = Math.abs(to - right) < 1.5 ? 'right' : Math.abs(from - left) < 1.5 ? 'left' : `neither (${from}..${to} in ${left}..${right})`;
      return { text: e.textContent, dir: getComputedStyle(e).direction, side };
    });
  });
}

// The page's language first: an English page shows the English part of a bilingual explanation on
// top, the Persian part below it, each line in its own direction.
const english = (text) => ({ text, dir: 'ltr', side: 'left' });
const persian = (text) => ({ text, dir: 'rtl', side: 'right' });
const FAILURES = [
  {
    name: 'final WireSock failure with the bilingual message (the first failure sent another one)',
    kind: 'ws', msg: M.generic, first: M.restart,
    err: 'Something went wrong installing WireSock.',
    lines: [...M.generic.split('\n').slice(3).map(english), ...M.generic.split('\n').slice(0, 3).map(persian)],
  },
  {
    name: 'final WireSock failure, restart message',
    kind: 'ws', msg: M.restart,
    err: 'Something went wrong installing WireSock.',
    lines: [english(M.restart.split('\n')[1]), persian(M.restart.split('\n')[0])],
  },
  {
    name: 'application error text',
    kind: 'app', msg: 'Installer exited with code 2.',
    err: 'Something went wrong installing QUARN GAME.',
    lines: [{ text: 'Installer exited with code 2.', dir: 'ltr', side: 'left' }],
  },
  {
    name: 'application error text with a Windows line end and a quote',
    kind: 'app', msg: "Access is denied.\r\nC:\\It's (os error 5)",
    err: 'Something went wrong installing QUARN GAME.',
    lines: [
      { text: 'Access is denied.', dir: 'ltr', side: 'left' },
      { text: "C:\\It's (os error 5)", dir: 'ltr', side: 'left' },
    ],
  },
];

for (const c of FAILURES) {
  test(`failure view shows what the setup sent: ${c.name}`, async () => {
    const page = await browser.open();
    if (c.kind === 'ws') {
      // While the purge and reinstall run, the first failure's text is not shown.
      await page.click('#go');
      await h.call(page, "window.__wiresock(false, '', 'install', '1.2.37.2')");
      await h.call(page, `window.__wiresockDone(false,'${h.quoted(c.first || 'first')}')`);
      assert.equal(await h.bodyClass(page), 'busy');
      assert.equal(await h.visible(page, '#detail'), false);
      await h.call(page, 'window.__wiresockPurged(true)');
      await h.call(page, `window.__wiresockDone(false,'${h.quoted(c.msg)}')`);
    } else {
      await h.failWith(page, 'app', c.msg);
    }
    assert.equal(await h.text(page, '#err'), c.err);
    assert.equal(await h.visible(page, '#detail'), true);
    assert.deepEqual(await detailLines(page), c.lines);
    // The explanation sits under the red line, the log link under the explanation.
    const [err, detail, log] = await Promise.all(['#err', '#detail', '#log'].map((s) => page.locator(s).boundingBox()));
    assert.ok(err.y + err.height <= detail.y && detail.y + detail.height <= log.y, 'red line, explanation, log link, top to bottom');
    assert.equal(await h.text(page, '#save'), 'Save log');
    assert.equal(await h.visible(page, '#save'), true);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('a Persian page shows the Persian part of an explanation first, whatever order it came in', async () => {
  const page = await browser.open({ init: ["window.__lang='fa';"] });
  const [fa, en] = M.restart.split('\n');
  await h.failWith(page, 'ws', `${en}\n${fa}`);
  assert.deepEqual(await detailLines(page), [persian(fa), english(en)]);
  await page.close();
});

const NO_TEXT = [
  { kind: 'app', msg: undefined, call: "window.__phase('error')" },
  { kind: 'app', msg: '', call: "window.__phase('error','')" },
  { kind: 'app', msg: ' \n \n', call: "window.__phase('error',' \\n \\n')" },
  { kind: 'ws', msg: undefined, call: 'window.__wiresockDone(false)' },
  { kind: 'ws', msg: '', call: "window.__wiresockDone(false,'')" },
];

for (const c of NO_TEXT) {
  test(`no explanation area when nothing was sent: ${c.call}`, async () => {
    const page = await browser.open();
    await h.failWith(page, c.kind, c.msg);
    assert.equal(await h.visible(page, '#err'), true);
    assert.equal(await h.visible(page, '#detail'), false);
    assert.equal(await page.evaluate(() => document.getElementById('detail').childNodes.length), 0);
    // The log can be saved after any failure.
    assert.equal(await h.visible(page, '#save'), true);
    // With no explanation the logo keeps its full size.
    assert.equal(await page.evaluate(() => Math.round(document.querySelector('.logo').getBoundingClientRect().height)), 64);
    await page.close();
  });
}

test('the explanation goes into the page as text, never as markup', async () => {
  const page = await browser.open();
  const msg = '<img src=x onerror="window.__ran=1"><b>bold</b> &amp;';
  await h.failWith(page, 'app', msg);
  assert.equal(await h.text(page, '#detail'), msg);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#detail *:not(div)').length), 0);
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  await page.close();
});

// What each answer of the log bundle job turns the link row into.
const SAVE_ANSWERS = [
  {
    call: "window.__logSaved(true,'C:\\\\Users\\\\Sara\\\\Desktop\\\\QUARN-GAME-setup-log-20250301-101500.txt')",
    note: 'Saved to your desktop', link: false,
  },
  {
    call: "window.__logSaved(true,'C:\\\\Users\\\\Sara\\\\OneDrive\\\\Desktop\\\\QUARN-GAME-setup-log-20250301-101500.txt')",
    note: 'Saved to your desktop', link: false,
  },
  // No desktop folder: the bundle lands beside the setup log, and the page says where.
  {
    call: "window.__logSaved(true,'C:\\\\Users\\\\Sara\\\\AppData\\\\Local\\\\QuarnGame\\\\logs\\\\QUARN-GAME-setup-log-20250301-101500.txt')",
    note: 'Saved to C:\\Users\\Sara\\AppData\\Local\\QuarnGame\\logs', link: false,
  },
  { call: "window.__logSaved(false,'could not write the log file')", note: 'could not write the log file', link: true },
  { call: "window.__logSaved(false,'')", note: 'The log could not be saved.', link: true },
];

for (const c of SAVE_ANSWERS) {
  test(`Save log posts "savelog"; ${c.call} shows "${c.note}"`, async () => {
    const page = await browser.open();
    await h.failWith(page, 'ws', M.generic);
    const before = (await h.posted(page)).length;
    await page.click('#save');
    assert.deepEqual((await h.posted(page)).slice(before), [{ action: 'savelog' }]);
    assert.equal(await h.text(page, '#save'), 'Saving…');
    assert.equal(await page.isDisabled('#save'), true);
    await page.click('#save', { force: true });
    assert.equal((await h.posted(page)).length, before + 1, 'no second post while the first is answered');

    await h.call(page, c.call);
    assert.equal(await h.text(page, '#note'), c.note);
    assert.equal(await h.visible(page, '#note'), true);
    assert.equal(await h.visible(page, '#save'), c.link);
    // The note fits its row; a longer one is cut with an ellipsis rather than spilling.
    const fits = await page.evaluate(() => {
      const n = document.getElementById('note').getBoundingClientRect();
      const row = document.getElementById('log').getBoundingClientRect();
      return n.left >= row.left && n.right <= row.right;
    });
    assert.ok(fits);
    // The explanation stays in place.
    assert.equal(await h.visible(page, '#detail'), true);
    if (c.link) {
      assert.equal(await h.text(page, '#save'), 'Save log');
      await page.click('#save');
      assert.deepEqual((await h.posted(page)).slice(before), [{ action: 'savelog' }, { action: 'savelog' }]);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('an answer nobody waits for changes nothing', async () => {
  const page = await browser.open();
  await h.failWith(page, 'app', 'Installer exited with code 2.');
  await h.call(page, "window.__logSaved(true,'C:\\\\Users\\\\Sara\\\\Desktop\\\\x.txt')");
  assert.equal(await h.text(page, '#note'), '');
  assert.equal(await h.text(page, '#save'), 'Save log');
  assert.equal(await h.visible(page, '#save'), true);
  await page.close();
});

test('a new attempt clears the explanation and the save state', async () => {
  const page = await browser.open();
  await h.failWith(page, 'ws', M.memoryIntegrity);
  await page.click('#save');
  await h.call(page, "window.__logSaved(true,'C:\\\\Users\\\\Sara\\\\Desktop\\\\x.txt')");
  assert.equal(await h.text(page, '#note'), 'Saved to your desktop');

  await page.click('#go');
  assert.equal(await h.bodyClass(page), 'busy');
  for (const sel of ['#err', '#detail', '#log']) assert.equal(await h.visible(page, sel), false, sel);
  assert.equal(await h.text(page, '#detail'), '');

  // A save asked for on this failure is answered only after the next attempt began: dropped.
  await h.call(page, "window.__wiresock(false, '', 'install', '1.2.37.2')");
  await h.call(page, "window.__wiresockDone(false,'x')");
  await h.call(page, 'window.__wiresockPurged(true)');
  await h.call(page, 'window.__wiresockDone(false)');
  assert.equal(await h.visible(page, '#detail'), false);
  assert.equal(await h.text(page, '#note'), '');
  assert.equal(await h.text(page, '#save'), 'Save log');
  await page.click('#save');
  await page.click('#go');
  await h.call(page, "window.__logSaved(false,'late answer')");
  await h.call(page, "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')");
  await h.call(page, "window.__filter('ok','')");
  await h.call(page, "window.__phase('error','Installer exited with code 2.')");
  assert.deepEqual((await detailLines(page)).map((l) => l.text), ['Installer exited with code 2.']);
  assert.equal(await h.text(page, '#note'), '');
  assert.equal(await h.text(page, '#save'), 'Save log');
  assert.equal(await page.isEnabled('#save'), true);
  await page.close();
});

// A long explanation scrolls inside its own box; the window itself never does.
const LONG = [
  { kind: 'ws', msg: Array(12).fill(M.generic).join('\n') },
  { kind: 'app', msg: `${'x'.repeat(600)}\n${'word '.repeat(300)}` },
];

for (const c of LONG) {
  test(`nothing but the explanation scrolls with a long ${c.kind} message`, async () => {
    const page = await browser.open();
    await h.failWith(page, c.kind, c.msg);
    await page.waitForTimeout(700);
    assert.deepEqual(await h.outsideWindow(page), []);
    const m = await page.evaluate(() => {
      const d = document.getElementById('detail');
      return { tall: d.scrollHeight > d.clientHeight, wide: d.scrollWidth > d.clientWidth };
    });
    assert.equal(m.tall, true, 'the explanation scrolls');
    assert.equal(m.wide, false, 'long words wrap instead of scrolling sideways');

    const box = await page.locator('#detail').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 400);
    await page.waitForFunction(() => document.getElementById('detail').scrollTop > 0);
    await page.mouse.move(200, 60);
    await page.mouse.wheel(0, 400);
    await page.keyboard.press('End');
    assert.deepEqual(await page.evaluate(() => [scrollY, document.documentElement.scrollTop, document.body.scrollTop]), [0, 0, 0]);
    await page.close();
  });
}

// Larger text leaves the page less of the window: 125 % and 150 % text leave 320 x 264 and
// 267 x 220 of its 400 x 330. A view that does not fit scrolls inside the window, from its top.
const SMALL = [{ width: 320, height: 264 }, { width: 267, height: 220 }];
const CROWDED = [
  {
    name: 'WireSock failure with the bilingual explanation, log saved',
    drive: async (page) => {
      await h.failWith(page, 'ws', M.generic);
      await page.click('#save');
      await h.call(page, h.SAVED_ON_DESKTOP);
    },
    last: '#note',
  },
  { name: 'application failure with a long explanation', drive: (page) => h.failWith(page, 'app', LONG[1].msg), last: '#save' },
  { name: 'application failure without an explanation', drive: (page) => h.failWith(page, 'app'), last: '#save' },
  { name: 'done', drive: (page) => h.driveTo(page, 'done'), last: '.done .go' },
];

for (const size of SMALL) {
  for (const c of CROWDED) {
    test(`at ${size.width} x ${size.height} the ${c.name} view scrolls with nothing cut off`, async () => {
      const page = await browser.open();
      await page.setViewportSize(size);
      await c.drive(page);
      await h.settle(page);
      // Every element lies within the page's scrolling area: nothing above its top, beside it, or
      // below its end.
      const cut = await page.evaluate(() => {
        const b = document.body;
        b.scrollTop = 0;
        return [...b.querySelectorAll('*')].filter((e) => {
          if (e.closest('.orb, script') || e.parentElement.closest('.detail')) return false;
          const r = e.getBoundingClientRect();
          if (r.width === 0 && r.height === 0) return false;
          return r.top < 0 || r.left < 0 || r.right > b.clientWidth || r.bottom > b.scrollHeight;
        }).map((e) => e.id || e.className || e.tagName);
      });
      assert.deepEqual(cut, []);
      assert.equal(await page.evaluate(() => document.body.scrollWidth <= document.body.clientWidth), true, 'nothing scrolls sideways');
      // The view's last line comes into the window when the page is scrolled to its end.
      await page.mouse.move(size.width / 2, size.height / 2);
      await page.mouse.wheel(0, 2000);
      await page.waitForFunction((sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return r.height > 0 && r.top >= 0 && r.bottom <= innerHeight;
      }, c.last, { timeout: 5000 });
      assert.equal(await page.evaluate(() => [scrollY, document.documentElement.scrollTop].join()), '0,0', 'only the body scrolls');
      await page.close();
    });
  }
}

test("pressing the page's scrollbar scrolls, it does not move the window", async () => {
  const page = await browser.open();
  await page.setViewportSize(SMALL[1]);
  await h.failWith(page, 'ws', M.generic);
  const bar = await page.evaluate(() => ({ x: document.body.clientWidth + 2, scrolls: document.body.scrollHeight > document.body.clientHeight }));
  assert.equal(bar.scrolls, true);
  await page.mouse.move(bar.x, 100);
  await page.mouse.down();
  await page.mouse.up();
  await page.mouse.move(10, 100);
  await page.mouse.down();
  await page.mouse.up();
  assert.deepEqual((await h.actions(page)).filter((a) => a === 'drag'), ['drag'], 'only the press beside the scrollbar drags');
  await page.close();
});
