// SPDX-License-Identifier: MIT
// The SIMD128 row kernels read the source that a streaming copy run skips,
// as the native kernels prefetch it: WebAssembly has no prefetch, so the
// touch must be a real load, and a real load of an address beyond the
// module's memory traps. Each kernel copies a row with the other source
// placed there: streaming, it must trap; with ordinary stores (no touch) the
// same row must copy A and not trap, which shows that nothing else reads it.
// The shipped module's code holds those loads too, and the C build's none.
'use strict';

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');

const {webDir, seededPicture, firstDifference} = require('./model.js');

// Beyond the module's memory, which may grow to at most 2 GiB.
const kOutOfMemory = 0xf0000000;
// Whole cache lines, so that every block of the row streams.
const kRowBytes = 4096;

function kernelsOf(probe) {
  const names = [];
  for (let i = 0; i < probe._probe_kernel_count(); ++i) {
    names.push(probe.UTF8ToString(probe._probe_kernel_name(i)));
  }
  return names;
}

// The WebAssembly binary inside a single-file emscripten module.
function wasmOf(moduleJs) {
  const text = fs.readFileSync(moduleJs, 'utf8');
  const embedded = text.match(/data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/g) || [];
  assert.equal(embedded.length, 1, `${moduleJs}: one embedded module`);
  return Buffer.from(embedded[0].replace(/^[^,]*,/, ''), 'base64');
}

// Loads of one byte whose value is thrown away: the touches.
function droppedByteLoads(moduleJs) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kernel-test-'));
  try {
    const binary = path.join(folder, 'module.wasm');
    fs.writeFileSync(binary, wasmOf(moduleJs));
    const text = execFileSync('wasm-dis', [binary], {maxBuffer: 256 << 20}).toString();
    return (text.match(/\(drop\s+\(i32\.load8_u/g) || []).length;
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

test('the SIMD128 kernels touch the source they skip', async (t) => {
  const factory = require(path.resolve(process.env.DIAMOND_KERNEL_PROBE_JS));
  const probe = await factory();
  const kernels = kernelsOf(probe);
  assert.deepEqual(kernels, ['C', 'SSE2', 'SSSE3']);

  const block = probe._malloc(3 * kRowBytes + 64);
  const a = Math.ceil(block / 64) * 64, b = a + kRowBytes, dest = b + kRowBytes;
  const pictureA = seededPicture(kRowBytes / 4, 1, 3).data;
  const copyRow = (index, source, stream) => {
    probe.HEAPU8.fill(0, dest, dest + kRowBytes);
    probe.HEAPU8.set(pictureA, a);
    assert.equal(probe._probe_copy_row(index, a, source, dest, kRowBytes, stream), 1);
    return probe.HEAPU8.slice(dest, dest + kRowBytes);
  };

  for (const [index, name] of kernels.entries()) {
    if (name === 'C') continue;  // the reference touches nothing
    await t.test(name, () => {
      for (const stream of [0, 1]) {
        const copied = copyRow(index, b, stream);
        assert.equal(firstDifference(copied, pictureA, kRowBytes / 4), null,
                     `${name}, stream ${stream}: the row is A`);
      }
      const withoutTouch = copyRow(index, kOutOfMemory, 0);
      assert.equal(firstDifference(withoutTouch, pictureA, kRowBytes / 4), null,
                   `${name}: ordinary stores read nothing of B`);
      assert.throws(() => copyRow(index, kOutOfMemory, 1),
                    (error) => error instanceof WebAssembly.RuntimeError &&
                        /out of bounds/.test(error.message),
                    `${name}: a streaming row must read B`);
    });
  }
  probe._free(block);

  await t.test('the page\'s modules: touches in SIMD128, none in C', () => {
    assert.ok(droppedByteLoads(path.join(webDir(), 'diamond-fade-simd128.js')) >= 2);
    assert.equal(droppedByteLoads(path.join(webDir(), 'diamond-fade-c.js')), 0);
  });
});
