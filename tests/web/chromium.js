// SPDX-License-Identifier: MIT
// Debian's Chromium, headless, driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: JSON messages ended by NUL on fds 3 and 4), and a
// static server for the page's folder. Both belong to whoever starts them:
// close() ends the browser's whole process group and the server.
'use strict';

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const kContentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

// Serves `root` on 127.0.0.1 at a free port; records every path asked for.
function serveFolder(root) {
  const requests = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    requests.push(url.pathname);
    const name = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname.slice(1));
    const file = path.resolve(root, name);
    if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'Content-Type': kContentTypes[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        requests,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

function chromiumArguments(profile) {
  const args = [
    '--headless', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-extensions', '--mute-audio', '--remote-debugging-pipe',
    `--user-data-dir=${profile}`, 'about:blank',
  ];
  // Chromium's sandbox cannot start as root, and is wanted everywhere else.
  if (process.geteuid && process.geteuid() === 0) args.unshift('--no-sandbox');
  return args;
}

class Browser {
  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.buffered = '';
    this.exited = new Promise((resolve) => child.once('exit', resolve));
    child.stdio[4].on('data', (data) => this.receive(data));
    child.stdio[3].on('error', () => {});
  }

  receive(data) {
    this.buffered += data.toString('utf8');
    let end;
    while ((end = this.buffered.indexOf('\0')) >= 0) {
      const message = JSON.parse(this.buffered.slice(0, end));
      this.buffered = this.buffered.slice(end + 1);
      if (message.id && this.pending.has(message.id)) {
        const {resolve, reject, method} = this.pending.get(message.id);
        this.pending.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of this.listeners) listener(message);
      }
    }
  }

  // One protocol command, to the browser or (with sessionId) to one page.
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {resolve, reject, method});
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  // The next event `method` for which `accept` holds.
  waitFor(method, accept = () => true, timeoutMs = 30000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.listeners = this.listeners.filter((l) => l !== listener);
        reject(new Error(`no ${method} within ${timeoutMs} ms`));
      }, timeoutMs);
      const listener = (message) => {
        if (message.method === method && accept(message.params, message.sessionId)) {
          clearTimeout(timer);
          this.listeners = this.listeners.filter((l) => l !== listener);
          resolve(message.params);
        }
      };
      this.listeners.push(listener);
    });
  }

  // A new page with a viewport of width x height CSS pixels.
  async newPage(width, height) {
    const {targetId} = await this.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
    const page = new Page(this, sessionId);
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    await page.send('Emulation.setDeviceMetricsOverride',
                    {width, height, deviceScaleFactor: 1, mobile: width < 700});
    return page;
  }

  // Ends the browser and everything it started (its process group).
  async close() {
    try {
      process.kill(-this.child.pid, 'SIGKILL');
    } catch (e) {
      if (e.code !== 'ESRCH') throw e;
    }
    await this.exited;
    fs.rmSync(this.profile, {recursive: true, force: true});
  }
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  waitFor(method, accept = () => true, timeoutMs = 30000) {
    return this.browser.waitFor(method, (params, sessionId) =>
      sessionId === this.sessionId && accept(params), timeoutMs);
  }

  async goto(url) {
    const loaded = this.waitFor('Page.loadEventFired');
    await this.send('Page.navigate', {url});
    await loaded;
  }

  // The value of an expression (awaited when it is a promise), as JSON.
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate',
                                   {expression, awaitPromise: true, returnByValue: true});
    if (result.exceptionDetails) {
      const details = result.exceptionDetails;
      throw new Error(`in the page: ${details.exception ? details.exception.description
                                                        : details.text}`);
    }
    return result.result.value;
  }

  // One key pressed and let go; a key with text (Enter) types it as well.
  async key(key, code, keyCode, text = undefined) {
    const down = text === undefined ? {type: 'rawKeyDown'} : {type: 'keyDown', text};
    for (const event of [down, {type: 'keyUp'}]) {
      await this.send('Input.dispatchKeyEvent', {
        ...event, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode,
      });
    }
  }

  // The left button pressed and let go at (x, y) of the window.
  async click(x, y) {
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.send('Input.dispatchMouseEvent', {type, x, y, button: 'left', clickCount: 1});
    }
  }

  // The whole page, or with `viewportOnly` what the window shows of it.
  async screenshot(file, {viewportOnly = false} = {}) {
    const {data} = await this.send('Page.captureScreenshot',
                                   {format: 'png', captureBeyondViewport: !viewportOnly});
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  }
}

// Starts Chromium in a process group of its own, with a fresh profile.
async function launchChromium() {
  const executable = process.env.DIAMOND_CHROMIUM || 'chromium';
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'diamond-chromium-'));
  const child = spawn(executable, chromiumArguments(profile), {
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (data) => { errors = (errors + data).slice(-4000); });
  const browser = new Browser(child, profile);
  const started = browser.send('Browser.getVersion');
  const failed = browser.exited.then((code) => {
    throw new Error(`${executable} exited (${code}) before answering:\n${errors}`);
  });
  await Promise.race([started, failed]);
  return browser;
}

module.exports = {launchChromium, serveFolder};
