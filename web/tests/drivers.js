// The two browsers the tests run in, behind one small interface: Debian's
// Chromium driven by Playwright, and Debian's Firefox ESR driven by
// puppeteer-core over WebDriver BiDi (Playwright's own Firefox cannot be
// had here). A page offers what the tests use, in Playwright's words.
// A page asked for with `touch` is on a touch screen: its pointer does not
// hover (the media query (hover: none) holds).
//
// Every page also notes each download the page makes (the Blob behind the
// link it clicks), so that a test can count them and read each one; in
// Chromium the click goes on to a real download as well.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import puppeteer from 'puppeteer-core';

// Runs in the page before its own script: keeps the Blob of each link
// with a download name that the page clicks.
function noteDownloads(passOn) {
  const made = [];
  const blobs = new Map();
  const create = URL.createObjectURL;
  URL.createObjectURL = function (object) {
    const url = create.call(URL, object);
    if (object instanceof Blob && !(object instanceof File)) blobs.set(url, object);
    return url;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (this.download && blobs.has(this.href)) {
      made.push(blobs.get(this.href));
      if (!passOn) return undefined;
    }
    return click.call(this);
  };
  window.testDownloads = made;
}

// The bytes of download i (from 0), as base64 in the page.
async function downloadText(i) {
  const bytes = new Uint8Array(await window.testDownloads[i].arrayBuffer());
  let text = '';
  for (let k = 0; k < bytes.length; k += 8192) text += String.fromCharCode(...bytes.subarray(k, k + 8192));
  return btoa(text);
}

// What both kinds of page add to the driver's own.
function withDownloads(page) {
  page.downloadsMade = () => page.evaluate(() => window.testDownloads.length);
  page.downloadMade = async (i) => Buffer.from(await page.evaluate(downloadText, i), 'base64');
  return page;
}

async function playwrightBrowser() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
  return {
    name: 'chromium',
    folders: true,
    async newPage({ viewport, colorScheme = 'light', touch = false }) {
      const context = await browser.newContext({ viewport, colorScheme, acceptDownloads: true,
        hasTouch: touch, isMobile: touch });
      await context.addInitScript(noteDownloads, true);
      const page = await context.newPage();
      // A real download, as the browser saves it.
      page.download = async (trigger) => {
        const [file] = await Promise.all([page.waitForEvent('download'), trigger()]);
        return fs.readFileSync(await file.path());
      };
      return withDownloads(page);
    },
    close: () => browser.close(),
  };
}

// Playwright's page methods the tests use, over a puppeteer page.
class PuppeteerPage {
  constructor(page) {
    this.page = page;
    this.keyboard = page.keyboard;
  }
  on(event, fn) {
    if (event === 'request') this.page.on('request', (r) => fn({ url: () => r.url() }));
    // Firefox reports a damaged picture among the page's errors: it is
    // the browser's note on an image, not an error of the page's script.
    else if (event === 'pageerror') this.page.on(event, (e) => e.message !== 'Image corrupt or truncated.' && fn(e));
    else this.page.on(event, fn);
  }
  goto(url) { return this.page.goto(url); }
  evaluate(fn, arg) { return this.page.evaluate(fn, arg); }
  async waitForFunction(fn, arg, options = {}) {
    await this.page.waitForFunction(fn, { timeout: options.timeout ?? 30000, polling: 'raf' }, arg);
  }
  waitForSelector(selector, options = {}) {
    return this.page.waitForSelector(selector, { timeout: options.timeout ?? 30000 });
  }
  $eval(selector, fn, arg) { return this.page.$eval(selector, fn, arg); }
  $$eval(selector, fn, arg) { return this.page.$$eval(selector, fn, arg); }
  click(selector) { return this.page.click(selector); }
  hover(selector) { return this.page.hover(selector); }
  focus(selector) { return this.page.focus(selector); }
  selectOption(selector, value) { return this.page.select(selector, value); }
  fill(selector, value) {
    return this.page.$eval(selector, (el, v) => {
      el.focus();
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
  }
  textContent(selector) { return this.page.$eval(selector, (el) => el.textContent); }
  getAttribute(selector, name) { return this.page.$eval(selector, (el, n) => el.getAttribute(n), name); }
  async isHidden(selector) {
    return this.page.evaluate((s) => {
      const el = document.querySelector(s);
      return !el || el.getClientRects().length === 0;
    }, selector);
  }
  isDisabled(selector) { return this.page.$eval(selector, (el) => el.disabled); }
  async setInputFiles(selector, files) {
    const list = Array.isArray(files) ? files : [files];
    if (list.some((f) => fs.statSync(f).isDirectory())) {
      throw new Error('this driver cannot choose a folder in a file input');
    }
    const input = await this.page.$(selector);
    await input.uploadFile(...list);
  }
  screenshot(options) { return this.page.screenshot(options); }
  // A download as the page makes it: Firefox's own are not offered here.
  async download(trigger) {
    const before = await this.downloadsMade();
    await trigger();
    await this.waitForFunction((n) => window.testDownloads.length > n, before);
    return this.downloadMade(before);
  }
}

// Firefox takes the colour scheme pages see, and the kind of pointer, from
// preferences: a browser of each, started when first needed.
async function firefox(scheme, touch) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zephin-firefox-'));
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    headless: true,
    userDataDir: profile,
    extraPrefsFirefox: {
      'layout.css.prefers-color-scheme.content-override': scheme === 'dark' ? 0 : 1,
      // A coarse pointer that cannot hover (a finger), or a fine one that
      // can (a mouse): headless, Firefox finds no pointer of its own.
      'ui.primaryPointerCapabilities': touch ? 1 : 6,
      'ui.allPointerCapabilities': touch ? 1 : 6,
    },
  });
  return {
    browser,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function puppeteerBrowser() {
  const running = {};
  return {
    name: 'firefox',
    // WebDriver BiDi's input.setFiles takes files, not a folder.
    folders: false,
    async newPage({ viewport, colorScheme = 'light', touch = false }) {
      const kind = `${colorScheme}${touch ? ', touch' : ''}`;
      running[kind] ??= await firefox(colorScheme, touch);
      const context = await running[kind].browser.createBrowserContext();
      const raw = await context.newPage();
      await raw.setViewport(viewport);
      await raw.evaluateOnNewDocument(noteDownloads, false);
      const page = withDownloads(new PuppeteerPage(raw));
      page.close = () => context.close();
      return page;
    },
    async close() {
      for (const b of Object.values(running)) await b.close();
    },
  };
}

export function launch(name) {
  return name === 'firefox' ? puppeteerBrowser() : playwrightBrowser();
}
