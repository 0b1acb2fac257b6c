// SPDX-License-Identifier: MIT
// The WebAssembly module's speed, the same code in node and in a page. At
// each frame size from 720p to 8K, in the same process and in rounds: the
// page's kernel drawing an in-between frame (first and second half) and an
// end point, the SIMD128 floor (bench/web_floor.cpp) for the same frame, a
// copy of the frame (TypedArray.prototype.set, V8's memcpy), a transition's
// render (DiamondFade.createTransition), the in-heap render it is held to,
// and render() with its copies. Each round runs every case once, in a new
// random order, so that a slow spell of a shared machine falls on the cases
// alike; every ratio is the median over the rounds of the ratio within a
// round. At 1080p every kernel of both builds is measured the same way, and
// the page's kernel with each choice against the frame without choices.
(function (root) {
  'use strict';

  const kSizes = [
    {label: '720p', width: 1280, height: 720},
    {label: '1080p', width: 1920, height: 1080},
    {label: '1440p', width: 2560, height: 1440},
    {label: '4K', width: 3840, height: 2160},
    {label: '8K', width: 7680, height: 4320},
  ];
  const kRounds = 31;
  // Calls a case makes in a round: about 80 MB of frames at every size.
  const kBytesPerRound = 80e6;
  const kWeightB = 77;  // the floor's blend weight: progress 0.3's, about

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

  function shuffled(list) {
    const out = list.slice();
    for (let i = out.length - 1; i > 0; --i) {
      const j = Math.floor(Math.random() * (i + 1));
      [out[i], out[j]] = [out[j], out[i]];
    }
    return out;
  }

  function median(values) {
    const sorted = values.slice().sort((x, y) => x - y);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }

  // Milliseconds a call of each case in each round: {name: [ms, ...]}.
  function rounds(cases, calls) {
    const times = {};
    for (const c of cases) {
      times[c.name] = [];
      c.run();  // warm up: compile, touch the memory
    }
    for (let round = 0; round < kRounds; ++round) {
      for (const c of shuffled(cases)) {
        const started = now();
        for (let i = 0; i < calls; ++i) c.run();
        times[c.name].push((now() - started) / calls);
      }
    }
    return times;
  }

  // The median of the per-round ratios of two cases; either side may be a
  // list of cases, the fastest of which in each round counts.
  function pairedRatio(times, over, under) {
    const fastest = (names, round) => Math.min(...[].concat(names).map((n) => times[n][round]));
    return median(times[[].concat(over)[0]].map((_, round) =>
      fastest(over, round) / fastest(under, round)));
  }

  // The floor's cases over three frames in its own heap, checked once
  // against the arithmetic they stand for.
  function floorCases(floor, bytes) {
    const a = floor._malloc(bytes), b = floor._malloc(bytes), out = floor._malloc(bytes);
    seeded(floor.HEAPU8.subarray(a, a + bytes), 2);
    seeded(floor.HEAPU8.subarray(b, b + bytes), 3);
    const blends = ['floor_blend_widened', 'floor_blend_extmul'];
    for (const blend of blends) {
      floor['_' + blend](a, b, out, bytes, kWeightB);
      for (let i = 0; i < 4096; ++i) {
        const heap = floor.HEAPU8;
        const want = (kWeightB * heap[b + i] + (256 - kWeightB) * heap[a + i] + 128) >> 8;
        if (heap[out + i] !== want) throw new Error(`${blend}: byte ${i} is wrong`);
      }
    }
    return {
      cases: [
        ...blends.map((blend) => ({name: blend,
                                   run: () => floor['_' + blend](a, b, out, bytes, kWeightB)})),
        {name: 'floor copy', run: () => floor._floor_copy(a, out, bytes)},
      ],
      blends,
      free: () => [a, b, out].forEach((p) => floor._free(p)),
    };
  }

  function pictures(width, height) {
    const bytes = width * height * 4;
    const a = {width, height, data: new Uint8ClampedArray(bytes)};
    const b = {width, height, data: new Uint8ClampedArray(bytes)};
    seeded(a.data, 2);
    seeded(b.data, 3);
    return {a, b};
  }

  // The in-heap cases of one renderer, set to its kernel each call.
  function rendererCases(label, renderer, width, height) {
    const kernel = renderer.kernel;
    const inHeap = (progress) => () => {
      renderer.chooseKernel(kernel);
      renderer.renderInHeap(width, height, progress);
    };
    return [
      {name: label + ' first half', run: inHeap(0.3)},
      {name: label + ' second half', run: inHeap(0.7)},
      {name: label + ' end point', run: inHeap(0)},
    ];
  }

  // One size, the page's renderer: the frame against its floors, and the
  // ways of calling the module against each other.
  // `reference` is a module of its own for the in-heap render, so that its
  // frames, like the transition's, serve that one case.
  function measureSize(size, renderer, reference, floor) {
    const {width, height} = size;
    const bytes = width * height * 4;
    const source = new Uint8Array(bytes), target = new Uint8Array(bytes);
    seeded(source, 1);
    const {a, b} = pictures(width, height);
    renderer.render(a, b, 0.3);  // puts the frames in the heap
    reference.render(a, b, 0.3);
    const transition = renderer.createTransition(width, height);
    transition.a.set(a.data);
    transition.b.set(b.data);
    const floors = floorCases(floor, bytes);
    try {
      const cases = [
        {name: 'copy', run: () => target.set(source)},
        ...floors.cases,
        ...rendererCases('page', renderer, width, height),
        {name: 'in-heap 0.3', run: () => reference.renderInHeap(width, height, 0.3)},
        {name: 'transition 0.3', run: () => transition.render(0.3)},
        {name: 'render() 0.3', run: () => reference.render(a, b, 0.3)},
      ];
      const times = rounds(cases, Math.max(1, Math.round(kBytesPerRound / bytes)));
      const inBetween = (over) => Math.max(pairedRatio(times, 'page first half', over),
                                           pairedRatio(times, 'page second half', over));
      return {
        label: size.label, width, height,
        copy: median(times.copy),
        floor: median(times.copy.map((_, r) => Math.min(...floors.blends.map((f) => times[f][r])))),
        inBetween: Math.max(median(times['page first half']), median(times['page second half'])),
        inBetweenOverFloor: inBetween(floors.blends),
        inBetweenOverCopy: inBetween('copy'),
        floorOverCopy: pairedRatio(times, floors.blends, 'copy'),
        endPointOverCopy: pairedRatio(times, 'page end point', 'copy'),
        transitionOverInHeap: pairedRatio(times, 'transition 0.3', 'in-heap 0.3'),
        renderOverInHeap: pairedRatio(times, 'render() 0.3', 'in-heap 0.3'),
      };
    } finally {
      transition.close();
      floors.free();
    }
  }

  // Every kernel of both builds at 1080p against the same floor.
  function measureKernels(renderers, floor) {
    const {width, height} = kSizes[1];
    const bytes = width * height * 4;
    const {a, b} = pictures(width, height);
    const floors = floorCases(floor, bytes);
    try {
      const cases = [...floors.cases];
      for (const [label, renderer] of Object.entries(renderers)) {
        renderer.render(a, b, 0.3);
        cases.push(...rendererCases(label, renderer, width, height));
      }
      const times = rounds(cases, Math.max(1, Math.round(kBytesPerRound / bytes)));
      return Object.keys(renderers).map((label) => ({
        label,
        first: median(times[label + ' first half']),
        second: median(times[label + ' second half']),
        endPoint: median(times[label + ' end point']),
        overFloor: Math.max(pairedRatio(times, label + ' first half', floors.blends),
                            pairedRatio(times, label + ' second half', floors.blends)),
      }));
    } finally {
      floors.free();
    }
  }

  // The choices measured at 1080p: each on its own away from its default,
  // and the presets; 'the defaults, given' goes through the entry with
  // choices, which draws as the one without.
  const kChoiceCases = [
    ['the defaults, given', {}],
    ['softness 0.5 (soft)', {softness: 0.5}],
    ['softness 1', {softness: 1}],
    ['outer ring first (outward)', {outerRingFirst: true}],
    ['32 rings', {rings: 32}],
    ['64 rings', {rings: 64}],
    ['centre 0.3, 0.7', {centreX: 0.3, centreY: 0.7}],
    ['ease in-out', {easing: 'ease-in-out'}],
    ['fine (32 rings, softness 0.25)', {rings: 32, softness: 0.25}],
    ['corner (centre 0, 0, 16 rings)', {centreX: 0, centreY: 0, rings: 16}],
    ['gentle (ease in-out, softness 0.25)', {easing: 'ease-in-out', softness: 0.25}],
  ];

  // The page's kernel at 1080p and progress 0.3, with each choice, in heap.
  function measureChoices(renderer) {
    const {width, height} = kSizes[1];
    const bytes = width * height * 4;
    const {a, b} = pictures(width, height);
    renderer.render(a, b, 0.3);
    const cases = [{name: 'none', run: () => renderer.renderInHeap(width, height, 0.3)},
                   ...kChoiceCases.map(([name, choices]) => ({
                     name, run: () => renderer.renderInHeap(width, height, 0.3, choices)}))];
    const times = rounds(cases, Math.max(1, Math.round(kBytesPerRound / bytes)));
    return {
      none: median(times.none),
      choices: kChoiceCases.map(([name]) => ({
        label: name, frame: median(times[name]), overNone: pairedRatio(times, name, 'none'),
      })),
    };
  }

  // Every kernel of both builds, fastest first, each a module of its own.
  async function allRenderers(DiamondFade) {
    const renderers = {};
    for (const build of ['simd128', 'c']) {
      const kernels = (await DiamondFade.load(build)).kernels.slice().reverse();
      for (const kernel of kernels) {
        const renderer = await DiamondFade.load(build);
        renderer.chooseKernel(kernel);
        renderers[build === 'simd128' ? 'SIMD128 ' + kernel : 'C build'] = renderer;
      }
    }
    return renderers;
  }

  async function run(DiamondFade, floorFactory, log = () => {}) {
    const floor = await floorFactory();
    const sizes = [];
    for (const size of kSizes) {
      // Modules for each size, so that the largest frames' memory goes with them.
      const renderer = await DiamondFade.load(DiamondFade.build);
      const reference = await DiamondFade.load(DiamondFade.build);
      sizes.push(measureSize(size, renderer, reference, floor));
      log(`${size.label}: in-between ${sizes[sizes.length - 1].inBetweenOverFloor.toFixed(2)}` +
          ' x the floor');
    }
    const kernels = measureKernels(await allRenderers(DiamondFade), floor);
    const choices = measureChoices(await DiamondFade.load(DiamondFade.build));
    log(`choices at 1080p: from ${Math.min(...choices.choices.map((c) => c.overNone)).toFixed(2)}` +
        ` to ${Math.max(...choices.choices.map((c) => c.overNone)).toFixed(2)} x without`);
    return {kernel: DiamondFade.kernel, sizes, kernels, choices};
  }

  const api = {run, sizes: kSizes};
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.DiamondFadeBench = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
