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
// at 1080p and 4K the page's kernel with each choice against its floor.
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

  // The rows' worth of bytes that a frame blends: drawn once from A all 0
  // and B all 255, where a blended byte is neither.
  function blendedRows(renderer, width, height, progress, choices) {
    const bytes = width * height * 4;
    const a = {width, height, data: new Uint8ClampedArray(bytes)};
    const b = {width, height, data: new Uint8ClampedArray(bytes).fill(255)};
    const frame = renderer.render(a, b, progress, choices).data;
    let blended = 0;
    for (let i = 0; i < bytes; ++i) blended += frame[i] !== 0 && frame[i] !== 255 ? 1 : 0;
    return Math.min(height, Math.round(blended / (width * 4)));
  }

  // The floors over three frames in the floor module's own heap, each
  // checked once against the arithmetic it stands for: for each share in
  // `shares` ({key: rows blended}) the blend of that many rows and the copy
  // of the rest, written two ways; with `soft`, the soft
  // floor (every byte weighed by its pixel's weight, a ramp across the row);
  // with `touching`, beside each share the same with the copied rows
  // touching B as the renderer's copying runs do (not a floor).
  function floorCases(floor, width, height, shares, soft = false, touching = false) {
    const rowBytes = width * 4;
    const bytes = rowBytes * height;
    // Each frame at its own offset into a page, as bench/bench_frames.h
    // places the native frames: frames at one offset alias in the caches
    // and run slower, which would say more about malloc than about a floor.
    const bases = [];
    const staggered = (offset) => {
      const base = floor._malloc(bytes + 8192);
      bases.push(base);
      return base + ((offset - base % 4096) % 4096 + 4096) % 4096;
    };
    const a = staggered(0), b = staggered(1088), out = staggered(2176);
    const weights = floor._malloc(rowBytes * 2);
    bases.push(weights);
    seeded(floor.HEAPU8.subarray(a, a + bytes), 2);
    seeded(floor.HEAPU8.subarray(b, b + bytes), 3);
    const weightOf = (x) => (width <= 1 ? 128 : Math.floor(x * 256 / (width - 1)));
    const weightRow = new Uint16Array(floor.HEAPU8.buffer, weights, rowBytes);
    for (let i = 0; i < rowBytes; ++i) weightRow[i] = weightOf(i >> 2);
    const blend = (weight, i) =>
      (weight * floor.HEAPU8[b + i] + (256 - weight) * floor.HEAPU8[a + i] + 128) >> 8;
    const cases = [{name: 'floor copy', run: () => floor._floor_copy(a, out, bytes)}];
    const groups = {};
    for (const [key, share] of Object.entries(shares)) {
      groups[key] = [];
      for (const way of ['widened', 'extmul']) {
        const name = `floor ${key} ${way}`;
        const run = () => floor[`_floor_blend_copy_${way}`](a, b, out, rowBytes, height, share,
                                                             kWeightB);
        run();
        for (const i of [0, share * rowBytes - 1, share * rowBytes, bytes - 1]) {
          if (i < 0 || i >= bytes) continue;
          const want = i < share * rowBytes ? blend(kWeightB, i) : floor.HEAPU8[a + i];
          if (floor.HEAPU8[out + i] !== want) throw new Error(`${name}: byte ${i} is wrong`);
        }
        cases.push({name, run});
        groups[key].push(name);
      }
      if (touching) {
        const name = `touching ${key}`;
        cases.push({name, run: () => floor._floor_blend_copy_touching(a, b, out, rowBytes, height,
                                                                       share, kWeightB)});
        groups[name] = [name];
      }
    }
    if (soft) {
      const run = () => floor._floor_soft(a, b, out, rowBytes, height, weights);
      run();
      for (let i = 0; i < Math.min(bytes, 4096); ++i) {
        if (floor.HEAPU8[out + i] !== blend(weightOf((i % rowBytes) >> 2), i)) {
          throw new Error(`floor_soft: byte ${i} is wrong`);
        }
      }
      cases.push({name: 'soft floor', run});
      groups.soft = ['soft floor'];
    }
    return {
      cases,
      groups,
      free: () => bases.forEach((p) => floor._free(p)),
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

  // One size, the page's renderer: the frame against its floors (each half
  // against a floor that blends as many bytes as it does and copies the
  // rest), and the ways of calling the module against each other.
  // `reference` is a module of its own for the in-heap render, so that its
  // frames, like the transition's, serve that one case.
  function measureSize(size, renderer, reference, floor) {
    const {width, height} = size;
    const bytes = width * height * 4;
    const shares = {
      'first half': blendedRows(renderer, width, height, 0.3),
      'second half': blendedRows(renderer, width, height, 0.7),
    };
    const source = new Uint8Array(bytes), target = new Uint8Array(bytes);
    seeded(source, 1);
    const {a, b} = pictures(width, height);
    renderer.render(a, b, 0.3);  // puts the frames in the heap
    reference.render(a, b, 0.3);
    const transition = renderer.createTransition(width, height);
    transition.a.set(a.data);
    transition.b.set(b.data);
    const floors = floorCases(floor, width, height, shares, false, true);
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
      const halves = ['first half', 'second half'];
      const overFloor = halves.map((half) =>
        pairedRatio(times, 'page ' + half, floors.groups[half]));
      const slower = overFloor[0] >= overFloor[1] ? halves[0] : halves[1];
      const fastestOf = (names, r) => Math.min(...names.map((f) => times[f][r]));
      return {
        label: size.label, width, height,
        copy: median(times.copy),
        floor: median(times.copy.map((_, r) => fastestOf(floors.groups[slower], r))),
        blendShare: shares[slower] / height,
        inBetween: Math.max(median(times['page first half']), median(times['page second half'])),
        inBetweenOverFloor: Math.max(...overFloor),
        inBetweenOverTouching: Math.max(...halves.map((half) =>
          pairedRatio(times, 'page ' + half, floors.groups['touching ' + half]))),
        inBetweenOverCopy: Math.max(pairedRatio(times, 'page first half', 'copy'),
                                    pairedRatio(times, 'page second half', 'copy')),
        floorOverCopy: pairedRatio(times, floors.groups[slower], 'copy'),
        endPointOverCopy: pairedRatio(times, 'page end point', 'copy'),
        transitionOverInHeap: pairedRatio(times, 'transition 0.3', 'in-heap 0.3'),
        renderOverInHeap: pairedRatio(times, 'render() 0.3', 'in-heap 0.3'),
      };
    } finally {
      transition.close();
      floors.free();
    }
  }

  // Every kernel of both builds at 1080p against the same floor (the page's
  // first-half frame's share of blended bytes).
  function measureKernels(renderers, floor) {
    const {width, height} = kSizes[1];
    const first = Object.values(renderers)[0];
    const shares = {'first half': blendedRows(first, width, height, 0.3),
                    'second half': blendedRows(first, width, height, 0.7)};
    const {a, b} = pictures(width, height);
    const floors = floorCases(floor, width, height, shares);
    try {
      const cases = [...floors.cases];
      for (const [label, renderer] of Object.entries(renderers)) {
        renderer.render(a, b, 0.3);
        cases.push(...rendererCases(label, renderer, width, height));
      }
      const times = rounds(cases, Math.max(1, Math.round(kBytesPerRound / bytes(width, height))));
      return Object.keys(renderers).map((label) => ({
        label,
        first: median(times[label + ' first half']),
        second: median(times[label + ' second half']),
        endPoint: median(times[label + ' end point']),
        overFloor: Math.max(
          pairedRatio(times, label + ' first half', floors.groups['first half']),
          pairedRatio(times, label + ' second half', floors.groups['second half'])),
      }));
    } finally {
      floors.free();
    }
  }

  function bytes(width, height) {
    return width * height * 4;
  }

  // The choices measured against their floors, each on its own away from
  // its default, as bench/choice_cases.h names them for the native paths:
  // the hard-edged ones against a floor that blends as many bytes as each
  // does, softness (the page's 0 to 1, 256ths of a ring) against the soft
  // floor.
  const kChoiceCases = [
    ['easing-in-out', {easing: 'ease-in-out'}],
    ['outer-first', {outerRingFirst: true}],
    ['centre-0.2-0.8', {centreX: 0.2, centreY: 0.8}],
    ['rings-64', {rings: 64}],
    ['softness-1', {softness: 1 / 256}],
    ['softness-64', {softness: 0.25}],
    ['softness-128', {softness: 0.5}],
    ['softness-256', {softness: 1}],
  ];
  const kChoiceJobs = [['first-half', 0.3], ['second-half', 0.7]];
  const kChoiceSizes = [kSizes[1], kSizes[3]];  // 1080p and 4K

  // The page's kernel at one size with each choice, in heap, both halves,
  // beside the defaults and the floors.
  function measureChoices(renderer, floor, size) {
    const {width, height} = size;
    const soft = (choices) => (choices.softness || 0) > 0;
    const shares = {};
    const floorOf = {};
    for (const [name, choices] of [['defaults', {}], ...kChoiceCases]) {
      if (soft(choices)) continue;
      for (const [job, progress] of kChoiceJobs) {
        const share = blendedRows(renderer, width, height, progress, choices);
        shares[share] = share;
        floorOf[`${name}/${job}`] = String(share);
      }
    }
    const {a, b} = pictures(width, height);
    renderer.render(a, b, 0.3);
    const floors = floorCases(floor, width, height, shares, true);
    try {
      const cases = [...floors.cases];
      for (const [name, choices] of [['defaults', {}], ...kChoiceCases]) {
        for (const [job, progress] of kChoiceJobs) {
          cases.push({name: `${name}/${job}`,
                      run: () => renderer.renderInHeap(width, height, progress, choices)});
        }
      }
      const times = rounds(cases, Math.max(1, Math.round(kBytesPerRound / bytes(width, height))));
      const row = (name, choices) => {
        const halves = kChoiceJobs.map(([job]) => {
          const subject = `${name}/${job}`;
          const under = soft(choices) ? floors.groups.soft : floors.groups[floorOf[subject]];
          return {frame: median(times[subject]), overFloor: pairedRatio(times, subject, under)};
        });
        const slower = halves[0].overFloor >= halves[1].overFloor ? halves[0] : halves[1];
        return {label: name, soft: soft(choices), frame: slower.frame, overFloor: slower.overFloor};
      };
      return {
        label: size.label, width, height,
        defaults: row('defaults', {}),
        choices: kChoiceCases.map(([name, choices]) => row(name, choices)),
      };
    } finally {
      floors.free();
    }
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
    const choices = [];
    for (const size of kChoiceSizes) {
      choices.push(measureChoices(await DiamondFade.load(DiamondFade.build), floor, size));
      const ratios = choices[choices.length - 1].choices.map((c) => c.overFloor);
      log(`choices at ${size.label}: from ${Math.min(...ratios).toFixed(2)} to ` +
          `${Math.max(...ratios).toFixed(2)} x their floors`);
    }
    return {kernel: DiamondFade.kernel, sizes, kernels, choices};
  }

  const api = {run, sizes: kSizes};
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.DiamondFadeBench = api;
})(typeof globalThis !== 'undefined' ? globalThis : this);
