// SPDX-License-Identifier: MIT
// The page in Debian's Chromium, headless, from a local server: the canvas
// against the test model at slider positions set with the keyboard, two
// dropped pictures of an odd size, the saved frame, the contact sheet and the
// recording, a text file dropped as a picture, the duration field, the
// page drawn through one transition after the module's memory has grown,
// the choices set with their controls, the frame and the presets menu and
// the files saved with them, and what is in view on a laptop's and a
// phone's screen. Screenshots of the
// page (desktop, laptop and phone-sized) stay in the artefacts folder.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const {launchChromium, serveFolder} = require('./chromium.js');
const {webDir, artefactDir, loadModel, seededPicture, opaque, firstDifference} =
    require('./model.js');
const {encodePng, decodePng} = require('./png_node.js');

// Helpers defined in the page: frames go back and forth as base64.
const kPageHelpers = `
window.testBase64 = (bytes) => {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
};
window.testBytes = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
window.testCanvas = () => {
  const canvas = document.getElementById('frame');
  const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  return {width: canvas.width, height: canvas.height, data: testBase64(pixels.data)};
};
window.testDrop = (target, files) => {
  const transfer = new DataTransfer();
  for (const f of files) {
    // A file of f.zeros zero bytes is made here rather than sent over the pipe.
    const bytes = f.zeros ? new Uint8Array(f.zeros) : testBytes(f.data);
    transfer.items.add(new File([bytes], f.name, {type: f.type}));
  }
  for (const type of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                              cancelable: true}));
  }
};
true`;

const fromBase64 = (text) => new Uint8Array(Buffer.from(text, 'base64'));
const toBase64 = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length)
                                .toString('base64');

const kKeys = {
  ArrowRight: ['ArrowRight', 39], ArrowLeft: ['ArrowLeft', 37], Home: ['Home', 36],
  End: ['End', 35], Enter: ['Enter', 13, '\r'], ArrowDown: ['ArrowDown', 40],
  ArrowUp: ['ArrowUp', 38], ' ': ['Space', 32, ' '],
};

async function pressKeys(page, keys) {
  for (const key of keys) await page.key(key, ...kKeys[key]);
}

async function canvasFrame(page) {
  const frame = await page.evaluate('testCanvas()');
  return {width: frame.width, height: frame.height, data: fromBase64(frame.data)};
}

async function pagePictures(page) {
  const pictures = await page.evaluate(
      '(() => { const p = diamondFadePage.pictures(); ' +
      'return {width: p.a.width, height: p.a.height, a: testBase64(p.a.data), ' +
      'b: testBase64(p.b.data)}; })()');
  return {width: pictures.width, height: pictures.height, a: fromBase64(pictures.a),
          b: fromBase64(pictures.b)};
}

async function pageState(page) {
  return page.evaluate('diamondFadePage.state()');
}

async function waitUntil(page, expression, what, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (await page.evaluate(expression)) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The canvas shows the model's frame for the page's pictures at `progress`:
// without choices, or with `choices` (DiamondFade's names), which must be
// the page's.
async function checkCanvas(page, modelFrame, progress, what, choices = undefined) {
  const state = await pageState(page);
  assert.equal(state.progress, progress, `${what}: the page's progress`);
  const defaults = {softness: 0, outerRingFirst: false, rings: 8, centreX: 0.5, centreY: 0.5,
                    easing: 'linear'};
  assert.deepEqual(state.choices, Object.assign({}, defaults, choices), `${what}: the choices`);
  const pictures = await pagePictures(page);
  const want = modelFrame(pictures.a, pictures.b, pictures.width, pictures.height, progress,
                          choices);
  const frame = await canvasFrame(page);
  assert.equal(frame.width, pictures.width);
  assert.equal(frame.height, pictures.height);
  assert.equal(firstDifference(frame.data, want, frame.width), null, what);
  return frame;
}

// Clicks a button with the keyboard and returns the file it downloads.
async function downloadFrom(page, browser, downloads, buttonId) {
  await page.evaluate(`document.getElementById('${buttonId}').scrollIntoView(), true`);
  const begun = browser.waitFor('Browser.downloadWillBegin');
  await page.evaluate(`document.getElementById('${buttonId}').focus(), true`);
  await pressKeys(page, ['Enter']);
  const {guid, suggestedFilename} = await begun;
  // Its last event may have come in the same message batch as its first.
  const until = Date.now() + 60000;
  while (!['completed', 'canceled'].includes(downloads.states.get(guid)) && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.equal(downloads.states.get(guid), 'completed', `${buttonId}: download`);
  return {name: suggestedFilename, bytes: fs.readFileSync(path.join(downloads.folder, guid))};
}

test('the page in Chromium', async (t) => {
  const artefacts = artefactDir();
  fs.mkdirSync(artefacts, {recursive: true});
  const downloads = {folder: fs.mkdtempSync(path.join(artefacts, 'downloads-')), states: new Map()};
  const modelFrame = await loadModel();
  const server = await serveFolder(webDir());
  const browser = await launchChromium();
  const seen = [];
  const problems = [];
  browser.listeners.push((message) => {
    if (message.method === 'Network.requestWillBeSent') seen.push(message.params.request.url);
    if (message.method === 'Browser.downloadProgress') {
      downloads.states.set(message.params.guid, message.params.state);
    }
    if (message.method === 'Runtime.exceptionThrown') {
      problems.push(message.params.exceptionDetails.exception.description);
    }
  });
  try {
    await browser.send('Browser.setDownloadBehavior',
                       {behavior: 'allowAndName', downloadPath: downloads.folder,
                        eventsEnabled: true});
    const page = await browser.newPage(1100, 900);
    await page.send('Network.enable');
    await page.goto(server.url);
    await page.evaluate('diamondFadePage.ready.then(() => true)');
    await page.evaluate(kPageHelpers);

    await t.test('opens on the built-in pictures at 0.5', async () => {
      const state = await pageState(page);
      assert.deepEqual([state.width, state.height, state.progress], [640, 360, 0.5]);
      const kernel = await page.evaluate(`document.getElementById('kernel').textContent`);
      assert.match(kernel, /SIMD128 \(SSE2 kernel\)/);
      await checkCanvas(page, modelFrame, 0.5, 'the first frame');
      // B has no grid of its own: where its stripes agree, its red ramp is the
      // same on every row, so nothing in it steps from one tile to the next.
      const b = (await pagePictures(page)).b;
      const row = 640 * 4;
      for (let y = 1; y < 360; ++y) {
        for (let x = 0; x < 640; ++x) {
          assert.equal(b[y * row + x * 4], b[x * 4], `built-in B's red at (${x}, ${y})`);
        }
      }
    });

    await t.test('shows the model frame at slider positions set with the keyboard', async () => {
      await page.evaluate(`document.getElementById('progress').focus(), true`);
      const positions = [
        {keys: ['ArrowRight', 'ArrowRight', 'ArrowRight'], progress: 0.503},
        {keys: ['Home', 'ArrowRight'], progress: 0.001},
        {keys: ['End', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft',
                'ArrowLeft', 'ArrowLeft'], progress: 0.993},
        {keys: ['End'], progress: 1},
        {keys: ['Home'], progress: 0},
        {keys: ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight',
                'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight'],
         progress: 0.011},
      ];
      for (const {keys, progress} of positions) {
        await pressKeys(page, keys);
        await checkCanvas(page, modelFrame, progress, `slider after ${keys.join(' ')}`);
      }
      await page.screenshot(path.join(artefacts, 'page-built-in.png'));
    });

    const width = 203, height = 117;
    const dropA = opaque(seededPicture(width, height, 11));
    const dropB = opaque(seededPicture(width, height, 12));
    let dropped = null;

    await t.test('draws two dropped pictures of an odd size', async () => {
      await pressKeys(page, ['End', 'ArrowLeft', 'ArrowLeft']);  // 0.998
      const files = [{name: 'odd a.png', type: 'image/png', data: toBase64(encodePng(dropA))},
                     {name: 'odd b.png', type: 'image/png', data: toBase64(encodePng(dropB))}];
      await page.evaluate(`testDrop(document.body, ${JSON.stringify(files)}), true`);
      await waitUntil(page, `diamondFadePage.state().width === ${width}`, 'the dropped pictures');
      // The page's pictures are the dropped ones, byte for byte.
      const pictures = await pagePictures(page);
      assert.equal(firstDifference(pictures.a, dropA.data, width), null, 'picture A');
      assert.equal(firstDifference(pictures.b, dropB.data, width), null, 'picture B');
      for (const keys of [[], ['Home', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight']]) {
        await pressKeys(page, keys);
        dropped = await checkCanvas(page, modelFrame, keys.length ? 0.004 : 0.998,
                                    `dropped pictures after ${keys.join(' ') || 'the drop'}`);
      }
      const status = await page.evaluate(`document.getElementById('status').textContent`);
      assert.equal(status, '', 'same-size pictures need no note');
      const shown = await page.evaluate(`document.getElementById('size-a').textContent`);
      assert.equal(shown, 'odd a.png, 203 × 117');
    });

    await t.test('saves this frame as a PNG of exactly its pixels', async () => {
      const file = await downloadFrom(page, browser, downloads, 'save-frame');
      assert.equal(file.name, 'diamond-fade-0.004.png');
      const png = decodePng(file.bytes);
      assert.deepEqual([png.width, png.height], [width, height]);
      assert.deepEqual(png.chunks, ['IHDR', 'tEXt', 'IDAT', 'IEND'],
                       'no colour profile or gamma; the choices in text');
      assert.deepEqual(JSON.parse(png.texts['Diamond Fade']),
                       {progress: 0.004, softness: 0, outerRingFirst: false, rings: 8,
                        centreX: 0.5, centreY: 0.5, easing: 'linear'});
      assert.equal(firstDifference(png.data, dropped.data, width), null);
      const want = modelFrame(dropA.data, dropB.data, width, height, 0.004);
      assert.equal(firstDifference(png.data, want, width), null);
    });

    await t.test('saves a contact sheet in fxhost\'s layout', async () => {
      const file = await downloadFrom(page, browser, downloads, 'save-sheet');
      assert.equal(file.name, 'contact-sheet.png');
      const sheet = decodePng(file.bytes);
      // 26 frames (1 s at 25 fps): 6 columns, 5 rows of 203 x 117 thumbnails
      // in cells (203 + 8) wide and (117 + 26 + 8) high, 8 pixels around.
      assert.deepEqual([sheet.width, sheet.height], [6 * 211 + 8, 5 * 151 + 8]);
      const corner = Array.from(sheet.data.subarray(0, 4));
      assert.deepEqual(corner, [235, 235, 235, 255], 'the background');
    });

    await t.test('records the transition as WebM', async () => {
      await page.evaluate(`document.getElementById('duration').value = '0.4', ` +
                          `document.getElementById('duration').dispatchEvent(new Event('input')), true`);
      const file = await downloadFrom(page, browser, downloads, 'save-video');
      assert.equal(file.name, 'diamond-fade.webm');
      assert.deepEqual(Array.from(file.bytes.subarray(0, 4)), [0x1a, 0x45, 0xdf, 0xa3], 'EBML');
      assert.ok(file.bytes.length > 1000, `${file.bytes.length} bytes`);
      await checkCanvas(page, modelFrame, 0.004, 'the frame after recording');
    });

    await t.test('scales a B of another size to A\'s and says so', async () => {
      const small = opaque(seededPicture(50, 31, 13));
      const files = [{name: 'small.png', type: 'image/png', data: toBase64(encodePng(small))}];
      const drawn = (await pageState(page)).framesDrawn;
      await page.evaluate(`testDrop(document.getElementById('slot-b'), ${JSON.stringify(files)}), true`);
      await waitUntil(page, `diamondFadePage.state().framesDrawn > ${drawn}`, 'the new B');
      const status = await page.evaluate(`document.getElementById('status').textContent`);
      assert.equal(status, 'B (small.png, 50 × 31) is scaled to A\'s 203 × 117 to fit.');
      await checkCanvas(page, modelFrame, 0.004, 'with B scaled');
    });

    await t.test('refuses what is not a picture or too large, and keeps the frame', async () => {
      const text = Buffer.from('not a picture\n');
      // All zeros, so that the files stay small: one pixel over the page's
      // limit, and two within it but wider than Chromium's canvas.
      const zeros = (width, height) => encodePng({width, height,
                                                  data: new Uint8Array(width * height * 4)});
      const tooLarge = zeros(4097, 4096);
      // Headers alone, which must be enough: the size is checked before decoding.
      const gif = Buffer.from([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x10, 0x00, 0x10]);
      const bmp = Buffer.alloc(54);
      bmp.write('BM');
      bmp.writeInt32LE(8192, 18);
      bmp.writeInt32LE(-4096, 22);  // top-down
      const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00,
                                0xff, 0xc2, 0x00, 0x11, 0x08, 0x10, 0x00, 0x10, 0x01, 0x03]);
      const refusals = [
        {name: 'notes.txt', type: 'text/plain', bytes: text,
         message: 'notes.txt is not a picture this browser can read.'},
        {name: 'notes.png', type: 'image/png', bytes: text,
         message: 'notes.png is not a picture this browser can read.'},
        {name: 'big.png', type: 'image/png', bytes: tooLarge,
         message: 'big.png is 4097 × 4096 pixels; the page takes pictures up to ' +
             '16,777,216 pixels (4096 × 4096).'},
        {name: 'big.gif', type: 'image/gif', bytes: gif,
         message: 'big.gif is 4097 × 4096 pixels; the page takes pictures up to ' +
             '16,777,216 pixels (4096 × 4096).'},
        {name: 'big.bmp', type: 'image/bmp', bytes: bmp,
         message: 'big.bmp is 8192 × 4096 pixels; the page takes pictures up to ' +
             '16,777,216 pixels (4096 × 4096).'},
        {name: 'big.jpg', type: 'image/jpeg', bytes: jpeg,
         message: 'big.jpg is 4097 × 4096 pixels; the page takes pictures up to ' +
             '16,777,216 pixels (4096 × 4096).'},
        {name: 'wide.png', type: 'image/png', bytes: zeros(65536, 256),
         message: 'wide.png is 65536 × 256 pixels, wider or taller than this browser can draw.'},
        {name: 'line.png', type: 'image/png', bytes: zeros(16777216, 1),
         message: 'line.png is 16777216 × 1 pixels, wider or taller than this browser can draw.'},
        {name: 'huge.png', type: 'image/png', zeros: 256 * 1024 * 1024 + 1,
         message: 'huge.png is larger than 256 MiB, the most the page reads.'},
      ];
      for (const {name, type, bytes, zeros, message} of refusals) {
        const before = await canvasFrame(page);
        const drawn = (await pageState(page)).framesDrawn;
        const files = [zeros ? {name, type, zeros} : {name, type, data: bytes.toString('base64')}];
        await page.evaluate(`document.getElementById('error').textContent = '', ` +
                            `testDrop(document.getElementById('slot-a'), ${JSON.stringify(files)}), true`);
        await waitUntil(page, `document.getElementById('error').textContent !== ''`, 'the message');
        const shown = await page.evaluate(`document.getElementById('error').textContent`);
        assert.equal(shown, message);
        const state = await pageState(page);
        assert.equal(state.framesDrawn, drawn, `${name}: no frame drawn`);
        assert.deepEqual([state.width, state.height], [width, height], `${name}: A kept`);
        const after = await canvasFrame(page);
        assert.equal(firstDifference(after.data, before.data, after.width), null);
      }
      await page.screenshot(path.join(artefacts, 'page-refused.png'));
    });

    await t.test('refuses a duration outside 0.2 to 20 seconds, and says so', async () => {
      const setDuration = (value) => page.evaluate(
          `(() => { const field = document.getElementById('duration'); ` +
          `field.value = ${JSON.stringify(value)}; field.dispatchEvent(new Event('input')); ` +
          `return {error: document.getElementById('error').textContent, ` +
          `count: document.getElementById('frame-count').textContent, ` +
          `invalid: field.getAttribute('aria-invalid')}; })()`);
      await page.evaluate(`document.getElementById('error').textContent = '', true`);
      assert.deepEqual(await setDuration('0.4'), {error: '', count: '11 frames', invalid: null});
      const refused = [
        ['-1', 'The duration must be from 0.2 to 20 seconds; -1 is not.'],
        ['0', 'The duration must be from 0.2 to 20 seconds; 0 is not.'],
        ['0.1', 'The duration must be from 0.2 to 20 seconds; 0.1 is not.'],
        ['20.5', 'The duration must be from 0.2 to 20 seconds; 20.5 is not.'],
        ['', 'The duration must be from 0.2 to 20 seconds.'],
      ];
      for (const [value, message] of refused) {
        // The message, and the count of the last duration the page took.
        assert.deepEqual(await setDuration(value), {error: message, count: '11 frames',
                                                    invalid: 'true'}, `duration ${value}`);
      }
      // Play keeps the frame and repeats the message rather than use another
      // duration.
      const drawn = (await pageState(page)).framesDrawn;
      await page.evaluate(`document.getElementById('error').textContent = '', ` +
                          `document.getElementById('play').click(), true`);
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.equal((await pageState(page)).framesDrawn, drawn, 'nothing played');
      assert.equal(await page.evaluate(`document.getElementById('error').textContent`),
                   refused[refused.length - 1][1]);
      assert.deepEqual(await setDuration('20'), {error: '', count: '501 frames', invalid: null});
    });

    await t.test('draws through one transition, also after the memory has grown', async () => {
      // Neither render() nor a new transition while scrubbing and playing.
      await page.evaluate(`(() => {
        window.testCalls = {render: 0, createTransition: 0};
        for (const name of ['render', 'createTransition']) {
          const original = DiamondFade[name];
          DiamondFade[name] = (...args) => { testCalls[name] += 1; return original(...args); };
        }
        const wasm = DiamondFade.renderer.module;
        const before = wasm.HEAPU8.buffer;
        window.testGrown = wasm._malloc(before.byteLength);
        return testGrown !== 0 && wasm.HEAPU8.buffer !== before;
      })()`).then((grown) => assert.ok(grown, 'the memory grew'));
      await page.evaluate(`document.getElementById('progress').focus(), true`);
      await pressKeys(page, ['Home', 'ArrowRight', 'ArrowRight']);
      await checkCanvas(page, modelFrame, 0.002, 'after the memory grew');
      await pressKeys(page, ['End', 'ArrowLeft']);
      await checkCanvas(page, modelFrame, 0.999, 'after the memory grew, second half');
      await page.evaluate(`DiamondFade.renderer.module._free(testGrown), true`);
      assert.deepEqual(await page.evaluate('testCalls'), {render: 0, createTransition: 0});
    });

    await t.test('plays the transition to its end', async () => {
      await page.evaluate(`document.getElementById('duration').value = '0.2', ` +
                          `document.getElementById('duration').dispatchEvent(new Event('input')), ` +
                          `document.getElementById('frame-count').textContent`)
          .then((count) => assert.equal(count, '6 frames'));
      const drawn = (await pageState(page)).framesDrawn;
      await page.evaluate(`document.getElementById('play').focus(), true`);
      await pressKeys(page, ['Enter']);
      await waitUntil(page, `diamondFadePage.state().progress === 1 && ` +
                      `document.getElementById('play').textContent === 'Play'`, 'the end');
      // From 0.004 on: frames 0.2, 0.4, 0.6, 0.8 and 1.
      assert.ok((await pageState(page)).framesDrawn >= drawn + 2);
      await checkCanvas(page, modelFrame, 1, 'after playing');
      assert.deepEqual(await page.evaluate('testCalls'), {render: 0, createTransition: 0});
    });

    // The choices, from here on: the pictures are the dropped A and the
    // scaled B, the duration 0.2 s.
    const setProgress = (progress) => page.evaluate(
        `(() => { const slider = document.getElementById('progress'); ` +
        `slider.value = '${progress * 1000}'; slider.dispatchEvent(new Event('input')); ` +
        `return true; })()`);
    const focus = (id) => page.evaluate(`document.getElementById('${id}').focus(), true`);
    const controlValue = (id) => page.evaluate(
        `(() => { const c = document.getElementById('${id}'); ` +
        `return c.type === 'checkbox' ? c.checked : c.value; })()`);
    // The middle of an element, scrolled into view, in the window.
    const middleOf = (id) => page.evaluate(`(() => {
      const element = document.getElementById('${id}');
      element.scrollIntoView({block: 'center'});
      const box = element.getBoundingClientRect();
      return {x: box.left + box.width / 2, y: box.top + box.height / 2};
    })()`);
    const chosen = {};

    await t.test('draws the choices its controls are set to, each on its own frame', async () => {
      await setProgress(0.3);
      await checkCanvas(page, modelFrame, 0.3, 'at 0.3 without choices');
      const steps = [
        {what: 'softness five steps up', id: 'softness',
         keys: ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight'],
         choice: {softness: 0.05}, shown: ['softness-value', '0.05']},
        {what: 'outer ring first with the space bar', id: 'outer-ring-first', keys: [' '],
         choice: {outerRingFirst: true}},
        {what: 'the most rings, then one step down', id: 'rings', keys: ['End', 'ArrowLeft'],
         choice: {rings: 62}, shown: ['rings-value', '62']},
        {what: 'rings two steps down', id: 'rings', keys: ['ArrowLeft', 'ArrowLeft'],
         choice: {rings: 58}, shown: ['rings-value', '58']},
        {what: 'centre X at the left', id: 'centre-x', keys: ['Home'], choice: {centreX: 0},
         shown: ['centre-x-value', '0.000']},
        {what: 'centre Y at the bottom', id: 'centre-y', keys: ['End'], choice: {centreY: 1},
         shown: ['centre-y-value', '1.000']},
        {what: 'easing one down', id: 'easing', keys: ['ArrowDown'], choice: {easing: 'ease-in'}},
        {what: 'easing to the last', id: 'easing', keys: ['ArrowDown', 'ArrowDown'],
         choice: {easing: 'ease-in-out'}},
      ];
      let before = await canvasFrame(page);
      for (const {what, id, keys, choice, shown} of steps) {
        await focus(id);
        await pressKeys(page, keys);
        Object.assign(chosen, choice);
        const frame = await checkCanvas(page, modelFrame, 0.3, what, chosen);
        assert.notEqual(firstDifference(frame.data, before.data, frame.width), null,
                        `${what}: the frame changed`);
        before = frame;
        if (shown) assert.equal(await page.evaluate(`document.getElementById('${shown[0]}').value`),
                                shown[1], `${what}: shown`);
        assert.equal(await controlValue('preset'), 'custom', `${what}: no preset`);
      }
      // Playing draws every frame with them.
      await page.evaluate(`document.getElementById('play').click(), true`);
      await waitUntil(page, `diamondFadePage.state().progress === 1 && ` +
                      `document.getElementById('play').textContent === 'Play'`, 'the end');
      await checkCanvas(page, modelFrame, 1, 'played with choices', chosen);
      await setProgress(0.3);
    });

    await t.test('draws on when the module\'s memory is full, soft frames too', async () => {
      // The choices are soft from above: a frame needs no memory of its own.
      await checkCanvas(page, modelFrame, 0.3, 'before', chosen);
      await page.evaluate(`(() => {
        const wasm = DiamondFade.renderer.module;
        window.testFull = [];
        for (let size = 2 ** 30; size >= 1;) {
          const block = wasm._malloc(size);
          if (block) testFull.push(block); else size /= 2;
        }
        return true;
      })()`);
      try {
        await setProgress(0.6);
        await checkCanvas(page, modelFrame, 0.6, 'with the memory full', chosen);
        assert.equal(await page.evaluate(`document.getElementById('error').textContent`), '');
      } finally {
        await page.evaluate(`(() => {
          for (const block of testFull) DiamondFade.renderer.module._free(block);
          return true;
        })()`);
      }
      await setProgress(0.3);
      await checkCanvas(page, modelFrame, 0.3, 'the memory free again', chosen);
    });

    await t.test('puts the centre where the frame is clicked', async () => {
      // The canvas keeps its picture's shape inside its box (object-fit:
      // contain): the clicks are on the picture, wherever it is drawn.
      const where = await page.evaluate(`(() => {
        const canvas = document.getElementById('frame');
        canvas.scrollIntoView({block: 'center'});
        const box = canvas.getBoundingClientRect();
        const scale = Math.min(box.width / canvas.width, box.height / canvas.height);
        const [w, h] = [canvas.width * scale, canvas.height * scale];
        return {left: box.left + (box.width - w) / 2, top: box.top + (box.height - h) / 2, w, h};
      })()`);
      for (const [fx, fy] of [[0.25, 0.75], [0.9, 0.1], [0.5, 0.5]]) {
        const x = Math.round(where.left + fx * where.w), y = Math.round(where.top + fy * where.h);
        await page.click(x, y);
        const state = await pageState(page);
        const centre = [state.choices.centreX, state.choices.centreY];
        assert.ok(Math.abs(centre[0] - fx) < 0.01 && Math.abs(centre[1] - fy) < 0.01,
                  `clicked at ${fx}, ${fy} of the picture; the centre is ${centre}`);
        assert.equal(await controlValue('centre-x'), String(centre[0]), 'the slider moved');
        assert.equal(await controlValue('centre-y'), String(centre[1]), 'the slider moved');
        chosen.centreX = centre[0];
        chosen.centreY = centre[1];
        await checkCanvas(page, modelFrame, 0.3, `centre clicked at ${fx}, ${fy}`, chosen);
      }
      // Back where the earlier steps had it, for the files below.
      const keys = {'centre-x': 'Home', 'centre-y': 'End'};
      for (const [id, key] of Object.entries(keys)) {
        await focus(id);
        await pressKeys(page, [key]);
      }
      Object.assign(chosen, {centreX: 0, centreY: 1});
      await checkCanvas(page, modelFrame, 0.3, 'the centre back at the bottom left', chosen);
      await page.screenshot(path.join(artefacts, 'page-choices.png'));
    });

    await t.test('saves the frame, sheet and video named with their choices', async () => {
      const tag = 'softness0.05-outer-ring-first-rings58-centre0.000x1.000-ease-in-out';
      const frameFile = await downloadFrom(page, browser, downloads, 'save-frame');
      assert.equal(frameFile.name, `diamond-fade-${tag}-0.300.png`);
      const png = decodePng(frameFile.bytes);
      assert.deepEqual(png.chunks, ['IHDR', 'tEXt', 'IDAT', 'IEND']);
      const text = JSON.parse(png.texts['Diamond Fade']);
      assert.deepEqual(text, Object.assign({progress: 0.3}, (await pageState(page)).choices));
      // The text's choices draw the frame again.
      const {progress, ...choices} = text;
      const pictures = await pagePictures(page);
      const want = modelFrame(pictures.a, pictures.b, pictures.width, pictures.height, progress,
                              choices);
      assert.equal(firstDifference(png.data, want, png.width), null, 'the saved frame');

      const sheetFile = await downloadFrom(page, browser, downloads, 'save-sheet');
      assert.equal(sheetFile.name, `contact-sheet-${tag}.png`);
      const sheet = decodePng(sheetFile.bytes);
      assert.equal(sheet.chunks[1], 'tEXt', 'the choices after the header');
      assert.deepEqual(JSON.parse(sheet.texts['Diamond Fade']), Object.assign({frames: 6}, choices));

      // The choices are held still while it records: the panel is off at
      // every frame recorded, and on again after.
      await page.evaluate(`(() => {
        window.testHeld = [];
        const status = document.getElementById('status');
        new MutationObserver(() => {
          if (/^Recording/.test(status.textContent)) {
            testHeld.push(document.getElementById('choices').disabled);
          }
        }).observe(status, {childList: true, characterData: true, subtree: true});
        return true;
      })()`);
      const video = await downloadFrom(page, browser, downloads, 'save-video');
      assert.equal(video.name, `diamond-fade-${tag}.webm`);
      const held = await page.evaluate('testHeld');
      assert.ok(held.length >= 6 && held.every((off) => off), `the panel: ${held}`);
      assert.equal(await page.evaluate(`document.getElementById('choices').disabled`), false);
      assert.deepEqual(Array.from(video.bytes.subarray(0, 4)), [0x1a, 0x45, 0xdf, 0xa3], 'EBML');
      await checkCanvas(page, modelFrame, 0.3, 'after recording', chosen);
    });

    await t.test('sets each preset from its menu, and names files after it', async () => {
      const presets = {
        soft: {softness: 0.5},
        outward: {outerRingFirst: true},
        fine: {rings: 32, softness: 0.25},
        corner: {centreX: 0, centreY: 0, rings: 16},
        gentle: {easing: 'ease-in-out', softness: 0.25},
      };
      // The menu from the top: 'default' first, then the presets in order.
      await focus('preset');
      await pressKeys(page, ['Home']);
      assert.equal(await controlValue('preset'), 'default');
      await checkCanvas(page, modelFrame, 0.3, 'the default preset');
      for (const [name, choices] of Object.entries(presets)) {
        await pressKeys(page, ['ArrowDown']);
        assert.equal(await controlValue('preset'), name);
        await checkCanvas(page, modelFrame, 0.3, `the ${name} preset`, choices);
        const controls = {softness: 'softness', outerRingFirst: 'outer-ring-first',
                          rings: 'rings', centreX: 'centre-x', centreY: 'centre-y',
                          easing: 'easing'};
        const state = (await pageState(page)).choices;
        for (const [key, id] of Object.entries(controls)) {
          const value = await controlValue(id);
          assert.equal(typeof value === 'boolean' ? value : String(value),
                       typeof state[key] === 'boolean' ? state[key] : String(state[key]),
                       `${name}: the ${id} control`);
        }
      }
      const file = await downloadFrom(page, browser, downloads, 'save-frame');
      assert.equal(file.name, 'diamond-fade-gentle-0.300.png');
      // A control moved away from the preset: custom; moved back: the preset.
      await focus('softness');
      await pressKeys(page, ['ArrowRight']);
      assert.equal(await controlValue('preset'), 'custom');
      await checkCanvas(page, modelFrame, 0.3, 'gentle and a step softer',
                        {easing: 'ease-in-out', softness: 0.26});
      await pressKeys(page, ['ArrowLeft']);
      assert.equal(await controlValue('preset'), 'gentle');
      // The default preset gives today's frame, and today's file name.
      await focus('preset');
      await pressKeys(page, ['Home']);
      await checkCanvas(page, modelFrame, 0.3, 'back to the default');
      const plain = await downloadFrom(page, browser, downloads, 'save-frame');
      assert.equal(plain.name, 'diamond-fade-0.300.png');
    });

    await t.test('shows its controls and messages on a laptop\'s screen', async () => {
      const kInView = ['progress', 'play', 'choose-a', 'choose-b', 'duration', 'save-frame',
                       'save-sheet', 'save-video', 'error', 'preset', 'easing',
                       'outer-ring-first', 'softness', 'rings', 'centre-x', 'centre-y'];
      for (const [width, height] of [[1280, 720], [1366, 768]]) {
        const laptop = await browser.newPage(width, height);
        await laptop.goto(server.url);
        await laptop.evaluate('diamondFadePage.ready.then(() => true)');
        await laptop.screenshot(path.join(artefacts, `page-${width}x${height}.png`),
                                {viewportOnly: true});
        // A message in the error box, as a refused duration gives.
        await laptop.evaluate(`document.getElementById('duration').value = '-1', ` +
                              `document.getElementById('duration').dispatchEvent(` +
                              `new Event('input')), true`);
        const boxes = await laptop.evaluate(`(() => {
          const boxes = {};
          for (const id of ${JSON.stringify(kInView)}) {
            const box = document.getElementById(id).getBoundingClientRect();
            boxes[id] = {top: box.top, bottom: box.bottom, right: box.right,
                         height: box.height};
          }
          return {boxes, width: innerWidth, height: innerHeight,
                  scrollWidth: document.documentElement.scrollWidth,
                  scrollHeight: document.documentElement.scrollHeight};
        })()`);
        await laptop.screenshot(path.join(artefacts, `page-${width}x${height}-message.png`),
                                {viewportOnly: true});
        assert.ok(boxes.scrollWidth <= width, `${width} x ${height}: ${boxes.scrollWidth} wide`);
        // The whole page, the message too, fits the window: nothing to scroll to.
        assert.ok(boxes.scrollHeight <= height,
                  `${width} x ${height}: the page is ${boxes.scrollHeight} pixels high`);
        for (const id of kInView) {
          const box = boxes.boxes[id];
          assert.ok(box.height > 0 && box.top >= 0 && box.bottom <= boxes.height &&
                    box.right <= boxes.width,
                    `${width} x ${height}: #${id} at ${JSON.stringify(box)} is out of view`);
        }
      }
    });

    await t.test('fits a phone-sized screen', async () => {
      const phone = await browser.newPage(390, 844);
      await phone.goto(server.url);
      await phone.evaluate('diamondFadePage.ready.then(() => true)');
      const overflow = await phone.evaluate('document.documentElement.scrollWidth');
      assert.ok(overflow <= 390, `the page is ${overflow} pixels wide`);
      // Nothing to drop pictures from: the page asks for none.
      const text = await phone.evaluate('document.body.innerText');
      assert.doesNotMatch(text, /drop/i);
      assert.match(text, /Choose two pictures of your own: they stay in this browser\./);
      await phone.screenshot(path.join(artefacts, 'page-phone.png'));
    });

    await t.test('asks for nothing but its own files', () => {
      const own = seen.filter((url) => url.startsWith(server.url) || /^(data|blob):/.test(url));
      assert.deepEqual(seen.filter((url) => !own.includes(url)), []);
      const files = new Set(server.requests);
      for (const file of files) {
        assert.ok(file === '/' || fs.existsSync(path.join(webDir(), file)), `asked for ${file}`);
      }
      assert.deepEqual(problems, [], 'exceptions in the page');
    });
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(downloads.folder, {recursive: true, force: true});
  }
});
