'use strict';
// The page in Persian and English: every view of the Persian page in the page's Persian words, the
// setup's fixed texts in Persian, the right-to-left layout, the switch between the two, and no text
// that outgrows its box in either language.

const fs = require('node:fs');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
// As in the accessibility tests: a one-column dialog has no landmarks to move between.
const AXE_RULES_OFF = { region: { enabled: false }, 'landmark-one-main': { enabled: false } };
const PERSIAN = "window.__lang='fa';";
const LRI = '\u2066';
const PDI = '\u2069';
const M = h.WIRESOCK_MESSAGES;
let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

// The page's own Persian table, read by key.
const said = (page, key) => page.evaluate((k) => TEXTS.fa[k], key);

// What each view of the Persian page shows, by element: a key of the Persian table, or the text itself.
const key = (k) => ({ key: k });
const EXIT_2 = [`فایل نصب با کد ${LRI}۲${PDI} بسته شد.`];  // "Installer exited with code 2."
const PERSIAN_VIEWS = {
  first: { '#go': key('install'), '#lang': 'English' },
  update: { '#go': key('update'), '#path': 'D:\\Games\\QUARN GAME' },
  checking: { '#step': key('checkingWireSock'), '#pct': '۰٪' },
  installing: { '#step': key('installingApp'), '#pct': '۶۹٪' },
  closing: { '#step': key('closing'), '#pct': '۶۹٪' },
  'folder refused': { '#err': `درایو ${LRI}D:${PDI} پیدا نشد.`, '#go': key('install') },
  // The bilingual explanation in the page's language first: the Persian lines, then the English.
  'failure with a cause': { '#err': key('wireSockFailed'), '#go': key('tryAgain'), '#save': key('saveLog'), lines: M.generic.split('\n') },
  'failure without a cause': { '#err': key('installFailed'), '#go': key('tryAgain') },
  saving: { '#save': key('saving'), lines: EXIT_2 },
  saved: { '#note': key('savedToDesktop'), lines: EXIT_2 },
  'save failed': { '#note': key('notSaved'), lines: EXIT_2 },
  done: { '#done-txt': key('installed'), '#finish': key('finish'), '.run': key('launch') },
  'not started': { '#done-txt': key('notStartedInstalled'), '#finish': key('finish') },
};

// Every text the user sees or hears that has no Persian letter, leaving out what stays Latin on
// purpose: the version line, the folder path, the saved log's path in its tooltip, the switch to
// English and the English lines of a bilingual explanation.
function latinOnly(page) {
  return page.evaluate(() => {
    const persian = /[\u0600-\u06FF]/;
    const out = [];
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let t; (t = walk.nextNode());) {
      const e = t.parentElement;
      if (!/\S/.test(t.data) || e.closest('script, style, .ver, #lang, #detail > [lang=en]')) continue;
      if (!e.getClientRects().length || getComputedStyle(e).visibility === 'hidden') continue;
      if (!persian.test(t.data)) out.push(t.data);
    }
    for (const e of document.querySelectorAll('[title], [aria-label], [aria-valuetext]')) {
      for (const a of ['title', 'aria-label', 'aria-valuetext']) {
        const v = e.getAttribute(a);
        if (v && !persian.test(v) && !(e.id === 'note' && a === 'title')) out.push(`${a}=${v}`);
      }
    }
    return out;
  });
}

for (const v of h.EVERY_VIEW) {
  test(`the Persian ${v.name} view: the Persian table's words, right to left, and axe finds nothing`, async () => {
    const page = await browser.open({ init: [...(v.init || []), PERSIAN] });
    await v.drive(page, h.STEPS.fa);
    await h.settle(page);
    const want = PERSIAN_VIEWS[v.name];
    for (const [sel, w] of Object.entries(want)) {
      if (sel === 'lines') continue;
      const expected = typeof w === 'string' ? w : await said(page, w.key);
      assert.ok(expected, `${sel}: no Persian text for ${JSON.stringify(w)}`);
      const shown = sel === '#path' ? await page.inputValue(sel) : (await h.text(page, sel)).trim();
      assert.equal(shown, expected, sel);
    }
    const lines = await page.evaluate(() => [...document.querySelectorAll('#detail > div')].map((e) => e.textContent));
    assert.deepEqual(lines, want.lines || []);
    assert.deepEqual(await latinOnly(page), []);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['fa', 'rtl']);

    await page.evaluate(() => { document.documentElement.style.background = '#202020'; });
    await page.evaluate(AXE);
    const { violations } = await page.evaluate((rules) => window.axe.run(document, { rules }), AXE_RULES_OFF);
    assert.deepEqual(violations.filter((r) => ['serious', 'critical'].includes(r.impact)).map((r) => `${r.id}: ${r.nodes.map((n) => n.target.join(' ')).join(', ')}`), []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

// The setup's fixed texts (sent in English) as the Persian page shows them; anything else as sent.
const SENT = [
  { sent: 'Could not unpack the installer.', fa: 'فایل نصب باز نشد.' },
  { sent: 'Installer exited with code 2.', fa: `فایل نصب با کد ${LRI}۲${PDI} بسته شد.` },
  { sent: 'Installer exited with code -1073741510.', fa: `فایل نصب با کد ${LRI}-۱۰۷۳۷۴۱۵۱۰${PDI} بسته شد.` },
  {
    sent: 'Could not back up the installed QUARN GAME, so nothing was changed.',
    fa: 'از QUARN GAME نصب\u200Cشده نسخه\u200Cی پشتیبان گرفته نشد، برای همین چیزی تغییر نکرد.',
  },
  { sent: 'QUARN GAME is running. Close it and press Try again.', fa: 'QUARN GAME در حال اجراست. آن را ببندید و «دوباره امتحان کنید» را بزنید.' },
  {
    sent: 'Not enough free space on drive D: (210 MB needed, 47 MB free).',
    fa: `فضای خالی درایو ${LRI}D:${PDI} کافی نیست (۲۱۰ مگابایت لازم است، ۴۷ مگابایت خالی است).`,
  },
  {
    sent: 'The installer could not write QUARN GAME.exe: it may be in use, or the folder may be read-only.',
    fa: 'فایل نصب نتوانست QUARN GAME.exe را بنویسد: شاید این فایل در حال استفاده باشد، یا پوشه فقط\u200Cخواندنی باشد.',
  },
  { sent: 'The installer did not finish within 30 minutes and was stopped.', fa: 'فایل نصب در ۳۰ دقیقه تمام نشد و متوقف شد.' },
  {
    sent: 'Another program changed the QUARN GAME folder during the install, so the install was undone.',
    fa: 'برنامه\u200Cی دیگری در حین نصب پوشه\u200Cی QUARN GAME را تغییر داد، برای همین نصب برگردانده شد.',
  },
  { sent: 'Choose a folder to install into.', fa: 'پوشه\u200Cای برای نصب انتخاب کنید.', folder: true },
  { sent: 'Enter a full folder path, such as C:\\Games\\QUARN GAME.', fa: `مسیر کامل یک پوشه را وارد کنید، مانند ${LRI}C:\\Games\\QUARN GAME${PDI}.`, folder: true },
  { sent: 'Network folders cannot be used. Choose a folder on this computer.', fa: 'پوشه\u200Cهای شبکه قابل استفاده نیستند. پوشه\u200Cای روی همین کامپیوتر انتخاب کنید.', folder: true },
  { sent: 'Drive Q: was not found.', fa: `درایو ${LRI}Q:${PDI} پیدا نشد.`, folder: true },
  { sent: 'Choose a folder inside the drive, not the drive itself.', fa: 'پوشه\u200Cای داخل درایو انتخاب کنید، نه خود درایو.', folder: true },
  { sent: 'A file has this name. Choose a folder.', fa: 'فایلی با همین نام وجود دارد. یک پوشه انتخاب کنید.', folder: true },
  {
    sent: 'A folder name cannot contain any of these characters: < > : " | ? *',
    fa: `نام پوشه نباید هیچ\u200Cکدام از این کاراکترها را داشته باشد: ${LRI}< > : " | ? *${PDI}`,
    folder: true,
  },
  // Not one of the fixed texts (a near miss, a system error): shown as sent, read as English.
  { sent: 'Installer exited with code 2', fa: 'Installer exited with code 2' },
  { sent: 'Access is denied. (os error 5)', fa: 'Access is denied. (os error 5)' },
  { sent: 'Drive D: was not found.', fa: 'Drive D: was not found.', english: true },
];

for (const c of SENT) {
  test(`${c.english ? 'the English' : 'the Persian'} page shows "${c.sent}" ${c.fa === c.sent ? 'as sent' : 'in Persian'}`, async () => {
    const page = await browser.open({ init: c.english ? [] : [PERSIAN] });
    let line;
    if (c.folder || c.english) {
      await page.evaluate((t) => { window.__refuseFolder = t; }, c.sent);
      await page.click('#go');
      line = '#err';
    } else {
      await h.failWith(page, 'app', c.sent);
      line = '#detail > div';
    }
    const shown = await page.locator(line).first().evaluate((e) => ({ text: e.textContent, lang: e.lang, dir: e.dir }));
    const fa = c.fa !== c.sent;
    assert.deepEqual(shown, { text: c.fa, lang: fa ? 'fa' : 'en', dir: fa ? 'rtl' : 'ltr' });
    await page.close();
  });
}

test('the log saved elsewhere, and a save that failed with the setup\'s fixed text, in Persian', async () => {
  const page = await browser.open({ init: [PERSIAN] });
  await h.failWith(page, 'app');
  await page.click('#save');
  await h.call(page, "window.__logSaved(true,'D:\\\\Users\\\\Sara\\\\QUARN-GAME-setup-log.txt')");
  assert.equal(await h.text(page, '#note'), `در ${LRI}D:\\Users\\Sara${PDI} ذخیره شد`);
  await page.close();
  const again = await browser.open({ init: [PERSIAN] });
  await h.failWith(again, 'app');
  await again.click('#save');
  await h.call(again, "window.__logSaved(false,'could not write the log file')");
  assert.equal(await h.text(again, '#note'), 'فایل گزارش نوشته نشد.');
  await again.close();
});

// Where things sit in each language, on the installing view with the bar at 40 % of the whole.
for (const lang of ['en', 'fa']) {
  test(`${lang === 'fa' ? 'right to left' : 'left to right'}: the close cross, the bar's fill, the step row and the folder row`, async () => {
    const page = await browser.open({ init: lang === 'fa' ? [PERSIAN] : [] });
    const folderRow = await page.evaluate(() => {
      const input = document.getElementById('path').getBoundingClientRect();
      const change = document.querySelector('.btn2').getBoundingClientRect();
      return { changeLeftOfField: change.right <= input.left, fieldText: getComputedStyle(document.getElementById('path')).direction };
    });
    await h.driveTo(page, 'wiresock');
    await h.call(page, 'window.__wiresockProgress(100)');
    await h.settle(page);
    const at = await page.evaluate(() => {
      const r = (sel) => document.querySelector(sel).getBoundingClientRect();
      const [x, track, fill, step, pct] = ['#x', '#track', '#fill', '#step', '#pct'].map(r);
      return {
        crossLeft: x.left < innerWidth / 2,
        fillFrom: Math.abs(fill.left - track.left) < 1 ? 'left' : Math.abs(fill.right - track.right) < 1 ? 'right' : 'nowhere',
        fillShare: Math.round((fill.width / track.width) * 100),
        stepLeftOfPct: step.right <= pct.left,
      };
    });
    const rtl = lang === 'fa';
    assert.deepEqual({ ...folderRow, ...at }, {
      changeLeftOfField: rtl,
      fieldText: 'ltr',  // a path reads left to right in either language
      crossLeft: rtl,
      fillFrom: rtl ? 'right' : 'left',
      fillShare: 40,
      stepLeftOfPct: !rtl,
    });
    await page.close();
  });
}

// Every text, name and attribute the user meets on the first view.
function firstViewWords(page) {
  return page.evaluate(() => ({
    html: [document.documentElement.lang, document.documentElement.dir, document.title],
    texts: [...document.body.querySelectorAll('*')].filter((e) => !e.closest('script, style'))
      .map((e) => [e.id || e.className, [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join(''),
        e.getAttribute('title'), e.getAttribute('aria-label'), e.getAttribute('lang'), e.getAttribute('dir'), e.hidden]),
  }));
}

test('the switch turns the first view Persian and back at once, without a reload', async () => {
  const page = await browser.open();
  await page.evaluate(() => { window.__refuseFolder = 'Drive D: was not found.'; });
  await page.click('#go');
  const english = await firstViewWords(page);
  assert.equal(await h.text(page, '#lang'), 'فارسی');
  assert.equal(await page.getAttribute('#lang', 'lang'), 'fa');
  await page.evaluate(() => { window.__loaded = true; });
  await page.click('#lang');
  assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['fa', 'rtl']);
  assert.equal(await h.text(page, '#go'), await said(page, 'install'));
  assert.equal(await h.text(page, '#err'), `درایو ${LRI}D:${PDI} پیدا نشد.`);
  assert.equal(await h.text(page, '#lang'), 'English');
  assert.deepEqual(await latinOnly(page), []);
  await page.click('#lang');
  assert.deepEqual(await firstViewWords(page), english);
  assert.equal(await page.evaluate(() => window.__loaded), true, 'the page was not loaded again');
  assert.deepEqual(await h.actions(page), []);
  await page.close();
});

test('a Persian page switches to English, and the switch is gone once an install starts', async () => {
  const page = await browser.open({ init: [h.UPDATE_INIT, PERSIAN] });
  assert.equal(await h.text(page, '#go'), await said(page, 'update'));
  await page.click('#lang');
  assert.equal(await h.text(page, '#go'), 'Update');
  assert.equal(await h.text(page, '#done-txt'), 'QUARN GAME is updated');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await h.visible(page, '#lang'), true);
  await page.click('#go');
  assert.equal(await h.visible(page, '#lang'), false, 'while installing');
  await h.call(page, "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')");
  await h.call(page, "window.__filter('ok','')");
  await h.call(page, "window.__phase('error','x')");
  assert.equal(await h.visible(page, '#lang'), false, 'on the failure view');
  await page.close();
});

// Elements whose content is wider or taller than their box (cut off, or spilling out), at the
// window's size. The explanation box scrolls its lines by design.
function overflowing(page) {
  return page.evaluate(() => [...document.querySelectorAll('body, body *')].filter((e) => {
    if (e.closest('.orb, script, svg') || !e.getClientRects().length || getComputedStyle(e).display === 'inline') return false;
    const wide = e.scrollWidth > e.clientWidth + 1;
    const tall = e.scrollHeight > e.clientHeight + 1 && e.id !== 'detail';
    return e.clientWidth > 0 && (wide || tall);
  }).map((e) => `${e.id || e.className || e.tagName} ${e.scrollWidth}x${e.scrollHeight} in ${e.clientWidth}x${e.clientHeight}`));
}

for (const lang of ['en', 'fa']) {
  test(`no text outgrows its box at 400 x 330 in ${lang === 'fa' ? 'Persian' : 'English'}, on any view`, async () => {
    for (const v of h.EVERY_VIEW) {
      const page = await browser.open({ init: [...(v.init || []), `window.__lang='${lang}';`] });
      await v.drive(page, h.STEPS[lang]);
      await h.settle(page);
      assert.deepEqual(await overflowing(page), [], v.name);
      await page.close();
    }
  });
}
