// SPDX-License-Identifier: MIT
// The WebAssembly module's speed at 1920 x 1080, the same code in node and in
// a page: an in-between frame (first and second half) and an end point, each
// against TypedArray.prototype.set copying the frame's bytes, all in one run.
// Rounds alternate the cases, so that a slow spell of a shared machine spreads
// over all of them; each case keeps its fastest round.
(function (root) {
  'use strict';

  const kWidth = 1920;
  const kHeight = 1080;
  const kRounds = 15;
  const kCallsPerRound = 10;

  function now() {
    return typeof performance === 'object' ? performance.now() : Date.now();
  }

  function seeded(bytes, seed) {
    let state = seed;
    for (let i = 0; i < bytes.length; ++i) {
      state = (Math.imul(state, 1103515245) + 12345) >>> 0;
      bytes[i] = state >>> 24;
    }
  }

  // Milliseconds a call, the fastest of the rounds.
  function bestOf(cases) {
    const best = new Map(cases.map((c) => [c.name, Infinity]));
    for (const c of cases) c.run();  // warm up: compile, touch the memory
    for (let round = 0; round < kRounds; ++round) {
      for (const c of cases) {
        const started = now();
        for (let i = 0; i < kCallsPerRound; ++i) c.run();
        const each = (now() - started) / kCallsPerRound;
        if (each < best.get(c.name)) best.set(c.name, each);
      }
    }
    return best;
  }

  // The floor's two cases over three frames in its own heap.
  function floorCases(floor, bytes) {
    const a = floor._malloc(bytes), b = floor._malloc(bytes), out = floor._malloc(bytes);
    floor.HEAPU8.fill(3, a, a + bytes);
    floor.HEAPU8.fill(5, b, b + bytes);
    return [
      {name: 'floor A | B', run: () => floor._floor_or(a, b, out, bytes)},
      {name: 'floor copy', run: () => floor._floor_copy(a, out, bytes)},
    ];
  }

  // `renderers`: {label: renderer from DiamondFade.load, set to its kernel};
  // `floor`: the loaded bench/web_floor.cpp module.
  function measure(renderers, floor) {
    const bytes = kWidth * kHeight * 4;
    const source = new Uint8Array(bytes);
    const target = new Uint8Array(bytes);
    seeded(source, 1);
    const a = {width: kWidth, height: kHeight, data: new Uint8ClampedArray(bytes)};
    const b = {width: kWidth, height: kHeight, data: new Uint8ClampedArray(bytes)};
    seeded(a.data, 2);
    seeded(b.data, 3);

    const cases = [{name: 'copy', run: () => target.set(source)}, ...floorCases(floor, bytes)];
    for (const [label, renderer] of Object.entries(renderers)) {
      const kernel = renderer.kernel;
      const inHeap = (progress) => () => {
        renderer.chooseKernel(kernel);
        renderer.renderInHeap(kWidth, kHeight, progress);
      };
      renderer.render(a, b, 0.3);  // puts the frames in the heap
      cases.push({name: label + ' first half', run: inHeap(0.3)});
      cases.push({name: label + ' second half', run: inHeap(0.7)});
      cases.push({name: label + ' end point', run: inHeap(0)});
      cases.push({name: label + ' render()', run: () => {
        renderer.chooseKernel(kernel);
        renderer.render(a, b, 0.3);
      }});
    }
    const best = bestOf(cases);
    const result = {copy: best.get('copy'), floorOr: best.get('floor A | B'),
                    floorCopy: best.get('floor copy'), rows: []};
    for (const label of Object.keys(renderers)) {
      const first = best.get(label + ' first half');
      const second = best.get(label + ' second half');
      result.rows.push({
        label,
        first,
        second,
        endPoint: best.get(label + ' end point'),
        render: best.get(label + ' render()'),
        inBetweenRatio: Math.max(first, second) / result.copy,
      });
    }
    return result;
  }

  // Every kernel of both builds, fastest first.
  async function allRenderers(DiamondFade) {
    const renderers = {};
    for (const build of ['simd128', 'c']) {
      const kernels = (await DiamondFade.load(build)).kernels.slice().reverse();
      for (const kernel of kernels) {
        const renderer = await DiamondFade.load(build);  // a module of its own
        renderer.chooseKernel(kernel);
        renderers[build === 'simd128' ? 'SIMD128 ' + kernel : 'C build'] = renderer;
      }
    }
    return renderers;
  }

  async function run(DiamondFade, floorFactory) {
    return measure(await allRenderers(DiamondFade), await floorFactory());
  }

  const api = {run, width: kWidth, height: kHeight};
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.DiamondFadeBench = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
