'use strict';
// The install flows as the native side drives them: each test plays the setup's script calls
// and checks what the page shows and what it posts back.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const DEFAULT_DIR = 'C:\\Program Files\\QUARN GAME';
let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

test('fresh install from Install to Finish', async () => {
  const page = await browser.open();
  assert.equal(await h.text(page, '#go'), 'Install');
  assert.equal(await page.inputValue('#path'), DEFAULT_DIR);
  assert.equal(await h.text(page, '#step'), 'Getting ready…');
  assert.equal(await h.pct(page), '0%');
  assert.equal(await h.bodyClass(page), '');
  assert.equal(await h.visible(page, '.bar'), false);
  assert.equal(await h.visible(page, '.done'), false);
  assert.deepEqual(await h.posted(page), []);

  await page.click('#go');
  assert.equal(await h.bodyClass(page), 'busy');
  assert.equal(await h.visible(page, '.bar'), true);
  assert.equal(await h.visible(page, '.path'), false);
  assert.equal(await h.visible(page, '#go'), false);
  assert.equal(await h.pct(page), '0%');
  await h.waitStep(page, 'Checking WireSock…');
  assert.deepEqual(await h.actions(page), ['check_wiresock']);

  await h.call(page, "window.__wiresock(false, '', 'install', '1.2.37.2')");
  await h.waitStep(page, 'Installing WireSock…');
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'install_wiresock']);

  const stages = [
    ["window.__wiresockProgress(5,'uninstall')", '2%'],
    ["window.__wiresockProgress(50,'install')", '20%'],
    ["window.__wiresockProgress(100,'install')", '40%'],
    ["window.__wiresockDone(true,'')", '40%'],
  ];
  for (const [script, expected] of stages) {
    await h.call(page, script);
    assert.equal(await h.pct(page), expected, script);
  }
  await h.waitStep(page, 'Installing the network driver…');
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'install_wiresock', 'check_filter']);

  await h.call(page, "window.__filterStatus('Installing the driver...')");
  assert.equal(await h.pct(page), '44%');
  await h.call(page, "window.__filter('installed','')");
  assert.equal(await h.pct(page), '48%');
  await h.waitStep(page, 'Installing QUARN GAME…');
  assert.deepEqual((await h.posted(page)).at(-1), { action: 'install', dir: DEFAULT_DIR });

  await h.call(page, "window.__status('Installing files…')");
  await h.call(page, "window.__singbox('1.8.0')");
  await h.call(page, 'window.__progress(50)');
  assert.equal(await h.pct(page), '74%');
  assert.equal(await h.text(page, '#step'), 'Installing QUARN GAME…');

  // The done view waits 350 ms so the bar can be seen full. What the page shows meanwhile is read
  // in the same turn as the call, so a slow machine cannot let the 350 ms pass first.
  await page.evaluate(() => {
    window.__finAt = null;
    new MutationObserver(() => {
      if (document.body.classList.contains('fin') && window.__finAt === null) window.__finAt = performance.now();
    }).observe(document.body, { attributes: true });
  });
  const meanwhile = await page.evaluate(`window.__phaseAt = performance.now(), window.__phase('finish'),
    [document.getElementById('pct').textContent, document.body.className, document.getElementById('x').disabled]`);
  assert.deepEqual(meanwhile, ['100%', 'busy', true]);
  await h.waitBodyClass(page, 'fin');
  const delay = await page.evaluate(() => window.__finAt - window.__phaseAt);
  assert.ok(delay >= 330 && delay < 1500, `done view after ${delay} ms`);
  assert.equal(await page.isDisabled('#x'), false);
  assert.equal(await h.visible(page, '.done'), true);
  assert.equal(await h.visible(page, '.bar'), false);
  assert.equal(await h.visible(page, '.path'), false);
  assert.equal(await h.visible(page, '#go'), false);
  assert.equal(await h.text(page, '#done-txt'), 'QUARN GAME is installed');
  assert.equal(await page.isChecked('#run'), true);

  await page.click('.done .go');
  assert.deepEqual(await h.posted(page), [
    { action: 'check_wiresock' },
    { action: 'install_wiresock' },
    { action: 'check_filter' },
    { action: 'install', dir: DEFAULT_DIR },
    { action: 'finish', run: true, dir: DEFAULT_DIR },
  ]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('closed mid-install: the line says the setup closes after the stage, whatever the stage says next', async () => {
  const page = await browser.open();
  await h.driveTo(page, 'wiresock');
  await h.call(page, "window.__wiresock(false, '', 'install', '1.2.37.2')");
  await h.call(page, 'window.__closing()');
  await h.waitStep(page, 'Closing when this step is done…');
  // The stage's end still moves the page on (the setup starts nothing more), and the line stays.
  await h.call(page, "window.__wiresockDone(true,'')");
  assert.equal(await h.pct(page), '40%');
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'install_wiresock', 'check_filter']);
  await new Promise((r) => setTimeout(r, 400));
  assert.equal(await h.text(page, '#step'), 'Closing when this step is done…');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('Finish posts the launch choice and the trimmed folder', async () => {
  const page = await browser.open();
  await page.fill('#path', '  D:\\Games\\QUARN GAME \t');
  await h.driveTo(page, 'done');
  await page.click('label.run');
  assert.equal(await page.isChecked('#run'), false);
  await page.click('.done .go');
  const sent = await h.posted(page);
  assert.deepEqual(sent.find((m) => m.action === 'install'), { action: 'install', dir: 'D:\\Games\\QUARN GAME' });
  assert.deepEqual(sent.at(-1), { action: 'finish', run: false, dir: 'D:\\Games\\QUARN GAME' });
  await page.close();
});

// Finish asked for QUARN GAME, and nothing could start it for the user (no desktop shell): the done view
// says how to start it, the launch choice goes, and Finish then only closes.
for (const c of [
  { name: 'first install', init: [], dir: DEFAULT_DIR, said: 'QUARN GAME was installed; start it from the Start menu or the desktop' },
  { name: 'update', init: [h.UPDATE_INIT], dir: 'D:\\Games\\QUARN GAME', said: 'QUARN GAME was updated; start it from the Start menu or the desktop' },
]) {
  test(`nothing started on Finish (${c.name}): the done view says how to start QUARN GAME`, async () => {
    const page = await browser.open({ init: c.init });
    await h.driveTo(page, 'done');
    await page.click('.done .go');
    await h.call(page, 'window.__notStarted()');
    assert.equal(await h.text(page, '#done-txt'), c.said);
    assert.equal(await h.visible(page, 'label.run'), false);
    assert.equal(await h.visible(page, '.done .go'), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'finish');
    await page.click('.done .go');
    assert.deepEqual((await h.posted(page)).slice(-2), [
      { action: 'finish', run: true, dir: c.dir },
      { action: 'finish', run: false, dir: c.dir },
    ]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('WireSock answer "use" jumps to 40 % and starts the driver stage at once', async () => {
  const page = await browser.open();
  await page.click('#go');
  await h.call(page, "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')");
  assert.equal(await h.pct(page), '40%');
  assert.equal(await page.evaluate(() => document.getElementById('fill').style.width), '40%');
  await h.waitStep(page, 'Installing the network driver…');
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'check_filter']);
  await page.close();
});

test('a failed WireSock install is purged and retried once, the second failure stops the attempt', async () => {
  const page = await browser.open();
  await page.click('#go');
  await h.call(page, "window.__wiresock(true, '1.2.30.0', 'upgrade', '1.2.37.2')");
  await h.call(page, "window.__wiresockProgress(60,'install')");
  assert.equal(await h.pct(page), '24%');

  await h.call(page, "window.__wiresockDone(false,'The installer failed (1603).')");
  assert.equal(await h.pct(page), '0%');
  await h.waitStep(page, 'Reinstalling WireSock…');
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'install_wiresock', 'purge_wiresock']);
  assert.equal(await h.bodyClass(page), 'busy');

  await h.call(page, 'window.__wiresockPurge(50)');
  assert.equal(await h.pct(page), '10%');
  await h.call(page, 'window.__wiresockPurge(100)');
  assert.equal(await h.pct(page), '20%');
  await h.call(page, 'window.__wiresockPurged(true)');
  assert.equal(await h.pct(page), '20%');
  await h.waitStep(page, 'Installing WireSock…');
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'install_wiresock', 'purge_wiresock', 'install_wiresock']);
  await h.call(page, "window.__wiresockProgress(80,'install')");
  assert.equal(await h.pct(page), '32%');

  await h.call(page, "window.__wiresockDone(false,'The installer failed (1603).')");
  assert.equal(await h.bodyClass(page), '');
  assert.equal(await h.visible(page, '#err'), true);
  assert.equal(await h.text(page, '#err'), 'Something went wrong installing WireSock.');
  assert.equal(await h.text(page, '#go'), 'Try again');
  assert.equal(await page.isEnabled('#go'), true);
  assert.equal(await page.isEnabled('#x'), true);
  assert.equal(await h.visible(page, '.path'), true);
  assert.equal(await h.visible(page, '.bar'), false);
  assert.deepEqual(await h.actions(page), ['check_wiresock', 'install_wiresock', 'purge_wiresock', 'install_wiresock']);

  // Try again is a whole new attempt with its own retry.
  await page.click('#go');
  assert.equal(await h.visible(page, '#err'), false);
  assert.equal(await h.pct(page), '0%');
  await h.waitStep(page, 'Checking WireSock…');
  await h.call(page, "window.__wiresock(false, '', 'install', '1.2.37.2')");
  await h.call(page, "window.__wiresockDone(false,'again')");
  assert.equal(await h.bodyClass(page), 'busy');
  await h.waitStep(page, 'Reinstalling WireSock…');
  assert.deepEqual((await h.actions(page)).slice(4), ['check_wiresock', 'install_wiresock', 'purge_wiresock']);
  await page.close();
});

test('after a QUARN GAME failure, Try again posts only "install" with the edited folder', async () => {
  const page = await browser.open();
  await h.driveTo(page, 'app');
  await h.call(page, 'window.__progress(40)');
  assert.equal(await h.pct(page), '69%');
  await h.call(page, "window.__phase('error','The installer exited with code 2.')");
  assert.equal(await h.bodyClass(page), '');
  assert.equal(await h.text(page, '#err'), 'Something went wrong installing QUARN GAME.');
  assert.equal(await h.text(page, '#go'), 'Try again');
  assert.equal(await page.isEnabled('#x'), true);

  await page.fill('#path', '   E:\\Play\\QUARN GAME  ');
  const before = (await h.posted(page)).length;
  await page.click('#go');
  assert.equal(await h.bodyClass(page), 'busy');
  assert.equal(await h.visible(page, '#err'), false);
  assert.equal(await page.isDisabled('#x'), true);
  assert.equal(await h.pct(page), '48%');
  await h.waitStep(page, 'Installing QUARN GAME…');
  assert.deepEqual((await h.posted(page)).slice(before), [{ action: 'install', dir: 'E:\\Play\\QUARN GAME' }]);

  // A second application failure resumes at the same stage again.
  await h.call(page, "window.__phase('error','again')");
  await page.click('#go');
  assert.deepEqual((await h.posted(page)).slice(before + 1), [{ action: 'install', dir: 'E:\\Play\\QUARN GAME' }]);

  await h.call(page, "window.__phase('finish')");
  await h.waitBodyClass(page, 'fin');
  assert.equal(await h.text(page, '#done-txt'), 'QUARN GAME is installed');
  await page.close();
});

const INSTALLED_CASES = [
  {
    name: 'with a folder',
    init: "window.__installed={v:'3.2.0',dir:'D:\\\\Games\\\\QUARN GAME',to:'3.3.3'};",
    dir: 'D:\\Games\\QUARN GAME',
  },
  {
    name: 'without a folder',
    init: "window.__installed={v:'3.2.0',dir:'',to:'3.3.3'};",
    dir: DEFAULT_DIR,
  },
];

for (const c of INSTALLED_CASES) {
  test(`update wording when an installation is found (${c.name})`, async () => {
    const page = await browser.open({ init: [c.init] });
    assert.equal(await h.text(page, '#go'), 'Update');
    assert.equal(await page.inputValue('#path'), c.dir);
    await h.driveTo(page, 'app');
    await h.waitStep(page, 'Updating QUARN GAME…');
    assert.deepEqual((await h.posted(page)).at(-1), { action: 'install', dir: c.dir });

    await h.call(page, "window.__phase('error','x')");
    assert.equal(await h.text(page, '#err'), 'Something went wrong updating QUARN GAME.');
    await page.click('#go');
    await h.waitStep(page, 'Updating QUARN GAME…');
    await h.call(page, "window.__phase('finish')");
    await h.waitBodyClass(page, 'fin');
    assert.equal(await h.text(page, '#done-txt'), 'QUARN GAME is updated');
    await page.close();
  });
}

test('no installation: the page keeps the first-install wording', async () => {
  const page = await browser.open({ init: ['window.__installed = undefined;'] });
  assert.equal(await h.text(page, '#go'), 'Install');
  assert.equal(await h.text(page, '#done-txt'), 'QUARN GAME is installed');

  // The record is read once at load: one that turns up later changes nothing.
  await page.evaluate(() => { window.__installed = { v: '3.2.0', dir: 'D:\\Late', to: '3.3.3' }; });
  await h.driveTo(page, 'app');
  await h.waitStep(page, 'Installing QUARN GAME…');
  await h.call(page, "window.__phase('error','x')");
  assert.equal(await h.text(page, '#err'), 'Something went wrong installing QUARN GAME.');
  assert.equal(await page.inputValue('#path'), DEFAULT_DIR);
  await page.close();
});
