// SPDX-License-Identifier: MIT
// DiamondFade.render in node against the test model, byte for byte, with
// every kernel of both modules; and the inputs it refuses.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const test = require('node:test');

const {webDir, loadModel, seededPicture, firstDifference} = require('./model.js');

const DiamondFade = require(path.join(webDir(), 'diamond-fade.js'));

// Below 8 x 8 there is no diamond; odd sizes put the band edges off the
// vector blocks; 1920 x 1080 streams its stores.
const kSizes = [
  [1, 1], [2, 3], [7, 7], [7, 200], [200, 7], [8, 8], [9, 8], [8, 9], [13, 11], [17, 33],
  [31, 64], [64, 48], [127, 65], [333, 17], [640, 360],
];

// The host's double, as frei0r passes it: the ends, on and between whole
// percents, on both sides of one half, values that round to another single,
// and the values outside [0, 1].
const kProgresses = [
  0, -0, 1, 0.5, 0.01, 0.07, 0.25, 0.29, 0.3, 0.305, 0.49, 0.4999999, 0.49999999, 0.5000001,
  0.57, 0.75, 0.99, 0.999, 0.9999999, 0.99999999, 1e-45, 5e-324, -1e-300, -0.5, 1.5, 1e300,
  NaN, -NaN, Infinity, -Infinity,
];

// A NaN with its sign bit set: -NaN in JavaScript is an ordinary NaN.
function negativeNaN() {
  const view = new DataView(new ArrayBuffer(8));
  view.setUint32(0, 0xfff80000);
  view.setUint32(4, 0);
  return view.getFloat64(0);
}

// Every kernel of both builds, each as the renderer set to it.
async function allKernels() {
  const paths = [];
  for (const build of ['simd128', 'c']) {
    const renderer = await DiamondFade.load(build);
    for (const kernel of renderer.kernels) paths.push({build, kernel, renderer});
  }
  return paths;
}

function renderWith(path_, a, b, progress) {
  path_.renderer.chooseKernel(path_.kernel);
  assert.equal(path_.renderer.kernel, path_.kernel);
  return path_.renderer.render(a, b, progress);
}

function checkCase(modelFrame, paths, width, height, progresses, seed) {
  const a = seededPicture(width, height, seed);
  const b = seededPicture(width, height, seed + 7919);
  for (const progress of progresses) {
    const want = modelFrame(a.data, b.data, width, height, progress);
    for (const p of paths) {
      const frame = renderWith(p, a, b, progress);
      assert.equal(frame.width, width);
      assert.equal(frame.height, height);
      const difference = firstDifference(frame.data, want, width);
      assert.equal(difference, null,
                   `${width} x ${height} at ${progress}, ${p.build} build, ${p.kernel}: ${difference}`);
    }
  }
}

test('the module', async (t) => {
  await DiamondFade.ready;
  const modelFrame = await loadModel();
  const paths = await allKernels();

  await t.test('loads the SIMD128 build where node has SIMD128', () => {
    assert.equal(DiamondFade.hasSimd128, true);
    assert.equal(DiamondFade.build, 'simd128');
    assert.deepEqual(paths.map((p) => `${p.build}/${p.kernel}`),
                     ['simd128/C', 'simd128/SSE2', 'simd128/SSSE3', 'c/C']);
    // The fastest under SIMD128 (docs/benchmarks.md).
    assert.equal(DiamondFade.kernel, 'SSE2');
  });

  await t.test('loads the C build where the engine refuses SIMD128 code', async () => {
    const file = require.resolve(path.join(webDir(), 'diamond-fade.js'));
    const validate = WebAssembly.validate;
    delete require.cache[file];
    WebAssembly.validate = () => false;
    try {
      const withoutSimd = require(file);
      await withoutSimd.ready;
      assert.deepEqual([withoutSimd.hasSimd128, withoutSimd.build, withoutSimd.kernel],
                       [false, 'c', 'C']);
      const a = seededPicture(19, 12, 8), b = seededPicture(19, 12, 9);
      const want = modelFrame(a.data, b.data, 19, 12, 0.66);
      assert.equal(firstDifference(withoutSimd.render(a, b, 0.66).data, want, 19), null);
    } finally {
      WebAssembly.validate = validate;
      delete require.cache[file];
    }
  });

  await t.test('draws the model frame for every size, progress and kernel', () => {
    const progresses = kProgresses.concat([negativeNaN()]);
    kSizes.forEach(([width, height], i) => {
      checkCase(modelFrame, paths, width, height, progresses, 1 + i);
    });
  });

  await t.test('draws the model frame at 1920 x 1080', () => {
    checkCase(modelFrame, paths, 1920, 1080, [0, 0.3, 0.5, 0.77, 1, NaN], 4242);
  });

  await t.test('writes nothing in the heap around the frame', () => {
    // The export draws into a frame in the middle of a fenced block.
    const [width, height, fence] = [37, 19, 64];
    const bytes = width * height * 4;
    for (const p of paths) {
      p.renderer.chooseKernel(p.kernel);
      const wasm = p.renderer.module;
      const a = seededPicture(width, height, 5).data;
      const b = seededPicture(width, height, 6).data;
      const block = wasm._malloc(3 * bytes + 2 * fence);
      try {
        const out = block + fence;
        const pa = out + bytes + fence / 2, pb = pa + bytes;
        wasm.HEAPU8.fill(0xa5, block, block + 3 * bytes + 2 * fence);
        wasm.HEAPU8.set(a, pa);
        wasm.HEAPU8.set(b, pb);
        assert.equal(wasm._diamond_fade_render(pa, pb, out, width, height, 0.42), 1);
        const want = modelFrame(a, b, width, height, 0.42);
        assert.equal(firstDifference(wasm.HEAPU8.slice(out, out + bytes), want, width), null);
        const before = wasm.HEAPU8.slice(block, out);
        const between = wasm.HEAPU8.slice(out + bytes, pa);
        assert.ok(before.every((v) => v === 0xa5), `${p.build}/${p.kernel}: wrote before`);
        assert.ok(between.every((v) => v === 0xa5), `${p.build}/${p.kernel}: wrote after`);
        assert.equal(firstDifference(wasm.HEAPU8.slice(pa, pa + bytes), a, width), null);
        assert.equal(firstDifference(wasm.HEAPU8.slice(pb, pb + bytes), b, width), null);
      } finally {
        wasm._free(block);
      }
    }
  });

  await t.test('refuses what it cannot draw, with a message that says why', () => {
    const a = seededPicture(16, 9, 1), b = seededPicture(16, 9, 2);
    const refusals = [
      {args: [a, seededPicture(9, 16, 3), 0.5], message: /a is 16 x 9 but b is 9 x 16/},
      {args: [a, seededPicture(16, 10, 3), 0.5], message: /a is 16 x 9 but b is 16 x 10/},
      {args: [a, b, '0.5'], message: /progress must be a number, not string/},
      {args: [a, b, undefined], message: /progress must be a number, not undefined/},
      {args: [a, b, null], message: /progress must be a number, not null/},
      {args: [a, b, 1n], message: /progress must be a number, not bigint/},
      {args: [a, b, {valueOf: () => 0.5}], message: /progress must be a number, not object/},
      {args: [null, b, 0.5], message: /a is not an ImageData/},
      {args: [a, {width: 16, height: 9}, 0.5], message: /b is not an ImageData/},
      {args: [a, {width: 16, height: 9, data: new Uint8Array(16 * 9 * 3)}, 0.5],
       message: /b is not an ImageData/},
      {args: [{width: 0, height: 0, data: new Uint8Array(0)}, b, 0.5],
       message: /a is not an ImageData/},
    ];
    for (const {args, message} of refusals) {
      assert.throws(() => DiamondFade.render(...args), (error) => {
        assert.ok(error instanceof Error);
        assert.match(error.message, message);
        return true;
      });
    }
    // A refusal leaves the renderer as it was: the next frame is whole.
    const want = modelFrame(a.data, b.data, 16, 9, 0.61);
    assert.equal(firstDifference(DiamondFade.render(a, b, 0.61).data, want, 16), null);
  });

  await t.test('returns an ImageData where there is one', () => {
    class FakeImageData {
      constructor(data, width, height) { Object.assign(this, {data, width, height}); }
    }
    globalThis.ImageData = FakeImageData;
    try {
      const frame = DiamondFade.render(seededPicture(8, 8, 1), seededPicture(8, 8, 2), 0.5);
      assert.ok(frame instanceof FakeImageData);
      assert.ok(frame.data instanceof Uint8ClampedArray);
    } finally {
      delete globalThis.ImageData;
    }
  });
});
