'use strict';
// The folder check that comes before anything is installed: Install (and Try again) first asks the
// setup whether the installer can use the folder, and a refused folder keeps the first view with its
// reason on the error line.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

const refuse = (page, reason) => page.evaluate((r) => { window.__refuseFolder = r; }, reason);
const accept = (page) => page.evaluate(() => { delete window.__refuseFolder; });

async function firstViewWith(page, { err, go }) {
  assert.equal(await h.bodyClass(page), '');
  assert.equal(await h.visible(page, '.path'), true);
  assert.equal(await h.visible(page, '.bar'), false);
  assert.equal(await h.visible(page, '#err'), err !== '');
  if (err !== '') assert.equal(await h.text(page, '#err'), err);
  assert.equal(await h.text(page, '#go'), go);
  assert.equal(await page.isDisabled('#go'), false);
  assert.equal(await page.isDisabled('#x'), false);
}

test('Install checks the trimmed folder first; a refused one keeps the first view with the reason', async () => {
  const page = await browser.open();
  await page.fill('#path', '  D:\\Games\\QUARN GAME  ');
  await refuse(page, 'Drive D: was not found.');
  await page.click('#go');
  assert.deepEqual(await h.allPosted(page), [{ action: 'check_folder', dir: 'D:\\Games\\QUARN GAME' }]);
  await firstViewWith(page, { err: 'Drive D: was not found.', go: 'Install' });

  await page.fill('#path', 'C:\\Games\\QUARN GAME');
  await accept(page);
  await page.click('#go');
  assert.deepEqual((await h.allPosted(page)).slice(1),
    [{ action: 'check_folder', dir: 'C:\\Games\\QUARN GAME' }, { action: 'check_wiresock' }]);
  assert.equal(await h.bodyClass(page), 'busy');
  assert.equal(await h.visible(page, '#err'), false);
  assert.deepEqual(page.errors, []);
});

test('Try again after a QUARN GAME failure checks the folder as it now stands before installing', async () => {
  const page = await browser.open();
  await h.failWith(page, 'app', 'Installer exited with code 2.');
  const before = (await h.allPosted(page)).length;
  await page.fill('#path', 'Games');
  await refuse(page, 'Enter a full folder path, such as C:\\Games\\QUARN GAME.');
  await page.click('#go');
  assert.deepEqual((await h.allPosted(page)).slice(before), [{ action: 'check_folder', dir: 'Games' }]);
  await firstViewWith(page, { err: 'Enter a full folder path, such as C:\\Games\\QUARN GAME.', go: 'Try again' });

  await page.fill('#path', 'E:\\QUARN GAME');
  await accept(page);
  await page.click('#go');
  // Straight back to the application stage, as before.
  assert.deepEqual((await h.allPosted(page)).slice(before + 1),
    [{ action: 'check_folder', dir: 'E:\\QUARN GAME' }, { action: 'install', dir: 'E:\\QUARN GAME' }]);
  assert.equal(await h.bodyClass(page), 'busy');
});

test('an answer to a folder check nobody asked for starts nothing', async () => {
  const page = await browser.open();
  await h.call(page, "window.__folder(true,'')");
  await h.call(page, "window.__folder(false,'Choose a folder to install into.')");
  assert.deepEqual(await h.allPosted(page), []);
  await firstViewWith(page, { err: '', go: 'Install' });
});
