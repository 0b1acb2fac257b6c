// SPDX-License-Identifier: MIT
// What the node and browser tests share: the test model (built to
// WebAssembly from tests/model/), seeded pictures, and a comparison that
// names the first byte that differs.
'use strict';

const path = require('node:path');

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; the test runs from ctest in build/wasm`);
  return value;
}

const webDir = () => requiredEnv('DIAMOND_WEB_DIR');
const artefactDir = () => requiredEnv('DIAMOND_ARTEFACTS');

// The choices as the model takes them, from the page's and the API's
// values: softness and the centre as trunc(fraction * scale), clamped;
// rings made even rounding down, clamped to 8..64; NaN the default.
const kEasings = ['linear', 'ease-in', 'ease-out', 'ease-in-out'];
const kDefaultChoices = {softness: 0, outerRingFirst: false, rings: 8, centreX: 0.5,
                         centreY: 0.5, easing: 'linear'};

function modelChoices(options) {
  const c = Object.assign({}, kDefaultChoices, options);
  const clamp = (v, low, high) => Math.min(Math.max(v, low), high);
  const scaled = (f, scale, fallback) => (Number.isNaN(f) ? fallback
                                                          : Math.trunc(clamp(f, 0, 1) * scale));
  const rings = Number.isNaN(c.rings) ? 8 : clamp(2 * Math.floor(c.rings / 2), 8, 64);
  return [scaled(c.softness, 256, 0), c.outerRingFirst ? 1 : 0, rings,
          scaled(c.centreX, 65536, 32768), scaled(c.centreY, 65536, 32768),
          kEasings.indexOf(c.easing)];
}

// The model's frame for two top-down RGBA frames, as a Uint8Array; with
// `choices` (the API's names and values), the model with choices.
async function loadModel() {
  const factory = require(path.resolve(requiredEnv('DIAMOND_MODEL_JS')));
  const wasm = await factory();
  return function modelFrame(a, b, width, height, progress, choices) {
    const bytes = width * height * 4;
    const at = wasm._malloc(bytes * 3);
    try {
      wasm.HEAPU8.set(a, at);
      wasm.HEAPU8.set(b, at + bytes);
      if (choices === undefined) {
        wasm._model_frame(at, at + bytes, at + 2 * bytes, width, height, progress);
      } else {
        wasm._model_chosen_frame(at, at + bytes, at + 2 * bytes, width, height, progress,
                                 ...modelChoices(choices));
      }
      return wasm.HEAPU8.slice(at + 2 * bytes, at + 3 * bytes);
    } finally {
      wasm._free(at);
    }
  };
}

// xorshift32: the same pictures on every run.
function seededBytes(count, seed) {
  const bytes = new Uint8ClampedArray(count);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < count; ++i) {
    state ^= state << 13;
    state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    bytes[i] = state & 0xff;
  }
  return bytes;
}

function seededPicture(width, height, seed) {
  return {width, height, data: seededBytes(width * height * 4, seed)};
}

// Every pixel opaque: what survives a trip through a canvas unchanged.
function opaque(picture) {
  for (let i = 3; i < picture.data.length; i += 4) picture.data[i] = 255;
  return picture;
}

// Null when equal; otherwise where and how the two frames differ.
function firstDifference(got, want, width) {
  if (got.length !== want.length) return `length ${got.length}, expected ${want.length}`;
  for (let i = 0; i < want.length; ++i) {
    if (got[i] !== want[i]) {
      const pixel = i >> 2;
      return `byte ${i} (x ${pixel % width}, y ${Math.floor(pixel / width)}, channel ${i & 3}) ` +
          `is ${got[i]}, expected ${want[i]}`;
    }
  }
  return null;
}

module.exports = {webDir, artefactDir, loadModel, modelChoices, seededPicture, opaque, firstDifference};
