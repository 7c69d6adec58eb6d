'use strict';
// The page for users of assistive technology: axe-core on every view, and Chromium's own
// accessibility tree (names, roles, progress values, live regions, focus) as a screen reader
// receives it; then less motion for those who ask for it.

const fs = require('node:fs');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
// Rules left out of the axe runs, each with its reason.
const AXE_RULES_OFF = {
  // The page is the whole of a small dialog window: a handful of controls in one column, with no
  // blocks to skip between, so landmarks would give a screen reader nothing to move to.
  region: { enabled: false },
  'landmark-one-main': { enabled: false },
};
const DEFAULT_DIR = 'C:\\Program Files\\QUARN GAME';
const M = h.WIRESOCK_MESSAGES;
let browser;

before(async () => { browser = await h.startBrowser(); });
after(async () => { if (browser) await browser.close(); });

// Chromium's accessibility tree over CDP, one entry per node that is not ignored: its role, name,
// description, value, its properties by name, and the text of everything under it.
async function axTree(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const textOf = (n) => (n.role.value === 'StaticText' ? n.name.value
    : (n.childIds || []).map((id) => byId.get(id)).filter(Boolean).map(textOf).filter(Boolean).join(' '));
  return nodes.filter((n) => !n.ignored).map((n) => ({
    role: n.role.value,
    name: n.name ? n.name.value : '',
    description: n.description ? n.description.value : '',
    value: n.value ? n.value.value : undefined,
    props: Object.fromEntries((n.properties || []).map((p) => [p.name, p.value.value])),
    text: textOf(n),
  }));
}

// What each view must offer: nodes (every listed field must match one node) and the focused one.
const folderBox = (dir) => ({ role: 'textbox', name: 'Install folder', value: dir });
const change = (dir) => ({ role: 'button', name: 'Change', description: dir });
const bar = (value, step) => ({ role: 'progressbar', name: 'Progress', value, valuemin: 0, valuemax: 100, valuetext: `${step} ${value}%` });
const polite = (text) => ({ live: 'polite', text });
const failure = (err, cause = []) => ({ role: 'alert', live: 'assertive', text: [err, ...cause].join(' ') });
const tryAgain = (err) => ({ role: 'button', name: 'Try again', description: err });
const status = (text) => ({ role: 'status', live: 'polite', text });
const WS_ERR = 'Something went wrong installing WireSock.';
const APP_ERR = 'Something went wrong installing QUARN GAME.';
const TREES = {
  first: { nodes: [folderBox(DEFAULT_DIR), change(DEFAULT_DIR)], focused: { role: 'button', name: 'Install' } },
  update: { nodes: [folderBox('D:\\Games\\QUARN GAME'), change('D:\\Games\\QUARN GAME')], focused: { role: 'button', name: 'Update' } },
  checking: { nodes: [polite('Checking WireSock…')], focused: bar(0, 'Checking WireSock…') },
  installing: { nodes: [polite('Installing QUARN GAME…')], focused: bar(69, 'Installing QUARN GAME…') },
  closing: { nodes: [polite('Closing when this step is done…')], focused: bar(69, 'Closing when this step is done…') },
  // The reason is on the error line, which Install is described by; the folder field is where it is mended.
  'folder refused': {
    nodes: [failure('Drive D: was not found.'), { role: 'button', name: 'Install', description: 'Drive D: was not found.' }],
    focused: folderBox(DEFAULT_DIR),
  },
  // The explanation is announced in the page's language first.
  'failure with a cause': {
    nodes: [failure(WS_ERR, [...M.generic.split('\n').slice(3), ...M.generic.split('\n').slice(0, 3)]), { role: 'region', name: 'Details', focusable: true }, { role: 'button', name: 'Save log' }],
    focused: tryAgain(WS_ERR),
  },
  'failure without a cause': { nodes: [failure(APP_ERR), { role: 'button', name: 'Save log' }], focused: tryAgain(APP_ERR) },
  // The link cannot be used while the log is saved, nor once it is: its row holds the keyboard.
  saving: { nodes: [failure(APP_ERR, ['Installer exited with code 2.']), { role: 'button', name: 'Saving…', disabled: true }], focused: { role: 'generic', text: 'Saving…' } },
  saved: { nodes: [status('Saved to your desktop')], focused: { role: 'generic', text: 'Saved to your desktop' } },
  'save failed': { nodes: [status('The log could not be saved.')], focused: { role: 'button', name: 'Save log' } },
  done: {
    nodes: [status('QUARN GAME is installed'), { role: 'checkbox', name: 'Launch QUARN GAME', checked: 'true' }],
    focused: { role: 'button', name: 'Finish', description: 'QUARN GAME is installed' },
  },
  // The new done text is announced; the launch choice is gone.
  'not started': {
    nodes: [status('QUARN GAME was installed; start it from the Start menu or the desktop')],
    focused: { role: 'button', name: 'Finish', description: 'QUARN GAME was installed; start it from the Start menu or the desktop' },
  },
};

const matches = (node, want) => Object.entries(want).every(([k, v]) => (k in node ? node[k] : node.props[k]) === v);

const VIEWS = [...h.EVERY_VIEW, { ...h.EVERY_VIEW[0], name: 'first', opaque: true }];

for (const v of VIEWS) {
  test(`the ${v.name} view${v.opaque ? ' without the glass' : ''}: axe finds nothing, and the tree names, values and announces it`, async () => {
    const page = await browser.open({ init: [...(v.init || []), ...(v.opaque ? ['window.__opaque=true;'] : [])] });
    await v.drive(page);
    await h.settle(page);
    // Chromium's tree over CDP does not carry aria-valuetext (it reports native controls' value
    // text only): the bar's is read from the element.
    const valuetext = await page.evaluate(() => document.getElementById('track').getAttribute('aria-valuetext'));
    const tree = (await axTree(page)).map((n) => (n.role === 'progressbar' ? { ...n, valuetext } : n));
    for (const want of [{ role: 'button', name: 'Close' }, { role: 'heading', name: 'QUARN GAME', level: 1 }, ...TREES[v.name].nodes]) {
      assert.ok(tree.some((n) => matches(n, want)), `no node ${JSON.stringify(want)} in\n${JSON.stringify(tree, null, 1)}`);
    }
    const focused = tree.filter((n) => n.props.focused && n.role !== 'RootWebArea');
    assert.equal(focused.length, 1, JSON.stringify(focused));
    assert.ok(matches(focused[0], TREES[v.name].focused), `focused: ${JSON.stringify(focused[0])}`);

    // Glass: the page's tint over a dark grey standing in for the acrylic, which no browser draws.
    if (!v.opaque) await page.evaluate(() => { document.documentElement.style.background = '#202020'; });
    await page.evaluate(AXE);
    const { violations } = await page.evaluate((rules) => window.axe.run(document, { rules }), AXE_RULES_OFF);
    assert.deepEqual(violations.map((r) => `${r.id} (${r.impact}): ${r.nodes.map((n) => n.target.join(' ')).join(', ')}`), []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('Persian lines of an explanation are marked Persian and right to left, the others English', async () => {
  const page = await browser.open();
  await h.failWith(page, 'ws', `${M.generic}\nWireSock را دوباره نصب کنید.`);
  const lines = await page.evaluate(() => [...document.querySelectorAll('#detail > div')].map((e) => ({
    text: e.textContent, lang: e.matches(':lang(fa)') ? 'fa' : e.matches(':lang(en)') ? 'en' : '?', dir: getComputedStyle(e).direction,
  })));
  const persian = (text) => ({ text, lang: 'fa', dir: 'rtl' });
  const english = (text) => ({ text, lang: 'en', dir: 'ltr' });
  const g = M.generic.split('\n');
  // A Persian line stays Persian when it opens with a Latin name; the English page shows the English
  // lines first.
  assert.deepEqual(lines, [...g.slice(3).map(english), ...g.slice(0, 3).map(persian), persian('WireSock را دوباره نصب کنید.')]);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  await page.close();
});

// What still moves in a view once its entrance is over: animations and transitions, with their
// end (Infinity for those that run forever).
function motion(page) {
  return page.evaluate(() => document.getAnimations().map((a) => ({
    name: a.animationName || a.transitionProperty,
    end: a.effect.getComputedTiming().endTime,
  })));
}

for (const reduce of [false, true]) {
  test(`${reduce ? 'reduced motion: nothing runs forever and every change ends within 0.2 s' : 'full motion: the glow, logo and sheen run on'}`, async () => {
    const page = await browser.open();
    await page.emulateMedia({ reducedMotion: reduce ? 'reduce' : 'no-preference' });
    const seen = [];
    // Each view's own entrances and changes, as they start.
    for (const go of [
      () => page.reload(),
      () => page.click('#go'),
      () => h.call(page, "window.__wiresock(true, '1.2.37.2', 'use', '1.2.37.2')"),
      async () => { await h.call(page, "window.__filter('ok','')"); await h.call(page, "window.__phase('finish')"); await h.waitBodyClass(page, 'fin'); },
    ]) {
      await go();
      seen.push(...await motion(page));
    }
    const forever = [...new Set(seen.filter((m) => m.end === Infinity).map((m) => m.name))].sort();
    if (reduce) {
      assert.deepEqual(forever, []);
      const slow = seen.filter((m) => m.end > 200);
      assert.deepEqual(slow, [], 'changes that take longer than 0.2 s');
    } else {
      assert.deepEqual(forever, ['drift', 'float', 'sheen', 'turn']);
    }
    await page.close();
  });
}
