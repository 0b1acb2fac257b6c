// SPDX-License-Identifier: MIT
// DiamondFade.render in node against the test model, byte for byte, with
// every kernel of both modules, without choices and with them; and the
// inputs it refuses.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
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

// The choices: the defaults given, each preset, each choice at its ends and
// between, values out of range (clamped) and NaN (the default), and all at
// once. Rings of 64 on small frames leave bands empty.
const kChoiceCases = [
  ['the defaults, each given', {softness: 0, outerRingFirst: false, rings: 8, centreX: 0.5,
                                centreY: 0.5, easing: 'linear'}],
  ['soft', {softness: 0.5}],
  ['outward', {outerRingFirst: true}],
  ['fine', {rings: 32, softness: 0.25}],
  ['corner', {centreX: 0, centreY: 0, rings: 16}],
  ['gentle', {easing: 'ease-in-out', softness: 0.25}],
  ['the softest, outer ring first', {softness: 1, outerRingFirst: true}],
  ['the least softness', {softness: 1 / 256}],
  ['64 rings, soft', {rings: 64, softness: 0.75}],
  ['13 rings are 12', {rings: 13}],
  ['centre at the bottom right', {centreX: 1, centreY: 1, rings: 10}],
  ['centre off the middle, soft', {centreX: 0.3, centreY: 0.8, softness: 0.1}],
  ['ease in', {easing: 'ease-in'}],
  ['ease out, outer ring first', {easing: 'ease-out', outerRingFirst: true}],
  ['out of range', {softness: 7, rings: 200, centreX: -3, centreY: 2}],
  ['NaN', {softness: NaN, rings: NaN, centreX: NaN, centreY: NaN}],
  ['all at once', {softness: 0.33, outerRingFirst: true, rings: 22, centreX: 0.61, centreY: 0.27,
                   easing: 'ease-out'}],
];
const kChoiceSizes = [[7, 7], [8, 8], [13, 11], [17, 33], [64, 48], [127, 65], [333, 17]];
const kChoiceProgresses = [0, 0.01, 0.3, 0.49, 0.5, 0.77, 0.99, 1, NaN];

// A NaN with its sign bit set: -NaN in JavaScript is an ordinary NaN.
function negativeNaN() {
  const view = new DataView(new ArrayBuffer(8));
  view.setUint32(0, 0xfff80000);
  view.setUint32(4, 0);
  return view.getFloat64(0);
}

// Takes every byte the module's memory can give, growing it to its most
// (2 GiB of address space, which the engine maps as it is touched: this
// touches none). Returns what gives them back.
function fillMemory(wasm) {
  const blocks = [];
  for (let size = 2 ** 30; size >= 1;) {
    const block = wasm._malloc(size);
    if (block) {
      blocks.push(block);
    } else {
      size /= 2;
    }
  }
  assert.equal(wasm._malloc(1), 0, 'the memory is full');
  return () => { for (const block of blocks) wasm._free(block); };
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

function renderWith(path_, a, b, progress, choices) {
  path_.renderer.chooseKernel(path_.kernel);
  assert.equal(path_.renderer.kernel, path_.kernel);
  return path_.renderer.render(a, b, progress, choices);
}

// `choices` undefined: the model without choices.
function checkCase(modelFrame, paths, width, height, progresses, seed, choices) {
  const a = seededPicture(width, height, seed);
  const b = seededPicture(width, height, seed + 7919);
  for (const progress of progresses) {
    const want = modelFrame(a.data, b.data, width, height, progress, choices);
    for (const p of paths) {
      const frame = renderWith(p, a, b, progress, choices);
      assert.equal(frame.width, width);
      assert.equal(frame.height, height);
      const difference = firstDifference(frame.data, want, width);
      assert.equal(difference, null,
                   `${width} x ${height} at ${progress}, ${p.build} build, ${p.kernel}` +
                       `${choices ? ', ' + JSON.stringify(choices) : ''}: ${difference}`);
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

  await t.test('draws the model frame with choices for every size, progress and kernel', () => {
    for (const [name, choices] of kChoiceCases) {
      kChoiceSizes.forEach(([width, height], i) => {
        assert.doesNotThrow(() => checkCase(modelFrame, paths, width, height, kChoiceProgresses,
                                            100 + i, choices), name);
      });
    }
    for (const [, choices] of kChoiceCases.slice(1, 6)) {
      checkCase(modelFrame, paths, 640, 360, [0.3, 0.77], 4343, choices);
    }
  });

  await t.test('at the default choices draws today\'s frame', () => {
    // Held to the model without choices: the defaults given one by one, all
    // at once, and as an empty object.
    const progresses = kProgresses.concat([negativeNaN()]);
    const defaults = kChoiceCases[0][1];
    const given = [{}, defaults].concat(Object.entries(defaults).map(([k, v]) => ({[k]: v})));
    kSizes.forEach(([width, height], i) => {
      const a = seededPicture(width, height, 1 + i);
      const b = seededPicture(width, height, 1 + i + 7919);
      for (const progress of progresses) {
        const want = modelFrame(a.data, b.data, width, height, progress);
        for (const p of paths) {
          for (const choices of given) {
            const frame = renderWith(p, a, b, progress, choices);
            assert.equal(firstDifference(frame.data, want, width), null,
                         `${width} x ${height} at ${progress}, ${p.build}/${p.kernel}, ` +
                             JSON.stringify(choices));
          }
        }
      }
    });
  });

  await t.test('puts the centre where the picture has it, 0, 0 at the top left', () => {
    // A black, B white, at 0.3 (first half), the centre at a corner: 4 cells
    // of 20 x 12 each way. The cell at the centre's corner (0 rings out) and
    // the far one (6) fade in on their inner sides: halfway along the
    // picture's edge from the centre's corner is on its way to B, and
    // halfway up the far cell's outer edge still A. A centre turned upside
    // down puts both on the other sides of their cells' lines.
    const [width, height] = [80, 48];
    const black = {width, height, data: new Uint8ClampedArray(width * height * 4)};
    const white = {width, height, data: new Uint8ClampedArray(width * height * 4).fill(255)};
    for (const p of paths) {
      for (const [centreX, centreY] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
        const frame = renderWith(p, black, white, 0.3, {centreX, centreY});
        const at = (x, y) => {
          const px = centreX === 0 ? x : width - 1 - x;
          const py = centreY === 0 ? y : height - 1 - y;
          return frame.data[(py * width + px) * 4];
        };
        const where = `${p.build}/${p.kernel}, centre ${centreX}, ${centreY}`;
        assert.ok(at(1, 6) > 0, `${where}: beside the centre's corner is still A`);
        assert.equal(at(width - 2, height - 1 - 6), 0, `${where}: the far cell's outside`);
      }
    }
  });

  await t.test('a transition draws each frame with the choices it is given', () => {
    const [width, height] = [127, 65];
    const a = seededPicture(width, height, 70), b = seededPicture(width, height, 71);
    for (const p of paths) {
      p.renderer.chooseKernel(p.kernel);
      const transition = p.renderer.createTransition(width, height);
      try {
        transition.a.set(a.data);
        transition.b.set(b.data);
        // Choices and none in turn: nothing of one frame's choices stays.
        for (const [name, choices] of kChoiceCases.concat([['none', undefined]],
                                                          kChoiceCases.slice(2, 4))) {
          for (const progress of [0.3, 0.77]) {
            const want = modelFrame(a.data, b.data, width, height, progress, choices);
            assert.equal(firstDifference(transition.render(progress, choices).data, want, width),
                         null, `${p.build}/${p.kernel}, ${name} at ${progress}`);
          }
        }
      } finally {
        transition.close();
      }
    }
  });

  await t.test('refuses choices it does not know, by name, and draws nothing', () => {
    const a = seededPicture(16, 9, 1), b = seededPicture(16, 9, 2);
    const easings = "'linear', 'ease-in', 'ease-out' or 'ease-in-out'";
    const refusals = [
      [{ring: 16}, 'there is no choice ring; the choices are softness, outerRingFirst, rings, ' +
                   'centreX, centreY, easing'],
      [{centerX: 0.2}, 'there is no choice centerX; the choices are softness, ' +
                       'outerRingFirst, rings, centreX, centreY, easing'],
      ['soft', 'the choices must be an object, not a String'],
      [null, 'the choices must be an object, not null'],
      [[0.5], 'the choices must be an object, not an Array'],
      [0.5, 'the choices must be an object, not a number'],
      [{softness: '0.5'}, 'softness must be a number, not a String'],
      [{rings: 16n}, 'rings must be a number, not a bigint'],
      [{centreY: null}, 'centreY must be a number, not null'],
      [{outerRingFirst: 1}, 'outerRingFirst must be true or false, not a number'],
      [{outerRingFirst: 'true'}, 'outerRingFirst must be true or false, not a String'],
      [{easing: 'in'}, `easing must be ${easings}, not 'in'`],
      [{easing: 2}, `easing must be ${easings}, not a number`],
      [{easing: null}, `easing must be ${easings}, not null`],
    ];
    const transition = DiamondFade.createTransition(16, 9);
    try {
      transition.a.set(a.data);
      transition.b.set(b.data);
      const shown = transition.render(0.61);
      const drawn = new Uint8Array(shown.data);
      for (const [choices, message] of refusals) {
        assert.throws(() => DiamondFade.render(a, b, 0.5, choices),
                      {message: 'DiamondFade.render: ' + message});
        assert.throws(() => transition.render(0.2, choices),
                      {message: 'DiamondFade transition.render: ' + message});
        // The frame is still the last one drawn.
        assert.equal(firstDifference(shown.data, drawn, 16), null, message);
      }
    } finally {
      transition.close();
    }
  });

  await t.test('reads each choice once', () => {
    const reads = {softness: 0, rings: 0};
    const a = seededPicture(16, 16, 3), b = seededPicture(16, 16, 4);
    const shifty = {
      get softness() { return reads.softness++ ? 'not a number' : 0.5; },
      get rings() { return reads.rings++ ? 64 : 16; },
    };
    const frame = DiamondFade.render(a, b, 0.4, shifty);
    assert.deepEqual(reads, {softness: 1, rings: 1});
    const want = modelFrame(a.data, b.data, 16, 16, 0.4, {softness: 0.5, rings: 16});
    assert.equal(firstDifference(frame.data, want, 16), null);
  });

  await t.test('reads the choices by ordinary property access, as a WebIDL dictionary', () => {
    // Inherited, getters, non-enumerable: each counts as the same plain
    // object's own value would, and undefined is the default.
    const [width, height] = [40, 24];
    const a = seededPicture(width, height, 80), b = seededPicture(width, height, 81);
    class Soft {
      get softness() { return 0.75; }
    }
    const gets = [];
    const proxy = new Proxy({}, {
      get(target, name) {
        gets.push(name);
        return {rings: 16, easing: 'ease-out'}[name];
      },
    });
    const cases = [
      ['a preset as the prototype', Object.create(DiamondFade.presets.fine),
       DiamondFade.presets.fine],
      ['a class with a softness getter', new Soft(), {softness: 0.75}],
      ['a non-enumerable softness', Object.defineProperty({}, 'softness', {value: 1}),
       {softness: 1}],
      ['softness on the __proto__', {__proto__: {softness: 1}}, {softness: 1}],
      ['a preset spread and changed', {...DiamondFade.presets.corner, rings: 24},
       {centreX: 0, centreY: 0, rings: 24}],
      ['undefined is the default', {softness: 0.5, easing: undefined, rings: undefined},
       {softness: 0.5}],
      ['a Proxy', proxy, {rings: 16, easing: 'ease-out'}],
    ];
    const transition = DiamondFade.createTransition(width, height);
    try {
      transition.a.set(a.data);
      transition.b.set(b.data);
      for (const [name, options, choices] of cases) {
        const want = modelFrame(a.data, b.data, width, height, 0.4, choices);
        gets.length = 0;
        assert.equal(firstDifference(DiamondFade.render(a, b, 0.4, options).data, want, width),
                     null, `render, ${name}`);
        if (options === proxy) {
          // Each choice read once, in the names' alphabetical order, and
          // nothing else.
          assert.deepEqual(gets, ['centreX', 'centreY', 'easing', 'outerRingFirst', 'rings',
                                  'softness']);
        }
        assert.equal(firstDifference(transition.render(0.4, options).data, want, width), null,
                     `transition.render, ${name}`);
      }
    } finally {
      transition.close();
    }
  });

  await t.test('reads the choices before it checks that the transition is open', async () => {
    // Its own module: a draw into freed frames would leave a module that
    // traps.
    const renderer = await DiamondFade.load('simd128');
    const [width, height] = [16, 16];
    const a = seededPicture(width, height, 82), b = seededPicture(width, height, 83);
    let other = null;
    const closeAndReuse = (transition) => {
      transition.close();
      // Made in the freed memory, its two pictures where the closed ones were.
      other = renderer.createTransition(width, height);
      other.a.fill(1);
      other.b.fill(2);
    };
    const hostile = [
      ['a getter', (transition) => ({get softness() { closeAndReuse(transition); return 0.5; }})],
      ['a Proxy listing its names', (transition) => new Proxy({softness: 0.5}, {
        ownKeys(target) { closeAndReuse(transition); return Reflect.ownKeys(target); },
      })],
    ];
    for (const [name, makeOptions] of hostile) {
      const transition = renderer.createTransition(width, height);
      transition.a.set(a.data);
      transition.b.set(b.data);
      try {
        assert.throws(() => transition.render(0.4, makeOptions(transition)),
                      /^Error: DiamondFade transition\.render: it has been closed$/, name);
        assert.ok(other.a.every((v) => v === 1) && other.b.every((v) => v === 2),
                  `${name}: the transition made meanwhile kept its pictures`);
        const want = modelFrame(new Uint8Array(1024).fill(1), new Uint8Array(1024).fill(2), width,
                                height, 0.5, {softness: 0.5});
        assert.equal(firstDifference(other.render(0.5, {softness: 0.5}).data, want, width), null);
      } finally {
        transition.close();
        other.close();
      }
    }
    // A getter that draws a frame of another size meanwhile: the frame
    // asked for is still the one drawn.
    const drawsMeanwhile = {
      get rings() {
        renderer.render(seededPicture(9, 30, 1), seededPicture(9, 30, 2), 0.5);
        return 16;
      },
    };
    const want = modelFrame(a.data, b.data, width, height, 0.3, {rings: 16});
    assert.equal(firstDifference(renderer.render(a, b, 0.3, drawsMeanwhile).data, want, width),
                 null);
  });

  await t.test('names its presets as every host does', () => {
    const shipped = {
      soft: {softness: 0.5},
      outward: {outerRingFirst: true},
      fine: {rings: 32, softness: 0.25},
      corner: {centreX: 0, centreY: 0, rings: 16},
      gentle: {easing: 'ease-in-out', softness: 0.25},
    };
    assert.deepEqual(DiamondFade.presets, shipped);
    // They are the presets' file's, whose names for the choices are its own.
    const file = JSON.parse(fs.readFileSync(process.env.DIAMOND_PRESETS_JSON, 'utf8'));
    const names = {outer_first: 'outerRingFirst', centre_x: 'centreX', centre_y: 'centreY'};
    const renamed = (values) => Object.fromEntries(Object.entries(values).map(
        ([key, value]) => [names[key] || key, value]));
    assert.deepEqual(DiamondFade.presets, Object.fromEntries(Object.entries(file).map(
        ([name, values]) => [name, renamed(values)])));
    assert.deepEqual(DiamondFade.defaultChoices, kChoiceCases[0][1]);
    assert.deepEqual(DiamondFade.easings, ['linear', 'ease-in', 'ease-out', 'ease-in-out']);
    for (const frozen of [DiamondFade.presets, DiamondFade.presets.fine,
                          DiamondFade.defaultChoices, DiamondFade.easings]) {
      assert.ok(Object.isFrozen(frozen));
    }
  });

  await t.test('writes nothing in the heap around the frame', () => {
    // The export draws into a frame in the middle of a fenced block: the
    // one-frame entry without choices, and a transition's without and with
    // them.
    const [width, height, fence] = [37, 19, 64];
    const bytes = width * height * 4;
    const chosen = {softness: 0.6, outerRingFirst: true, rings: 18, centreX: 0.2, centreY: 0.7,
                    easing: 'ease-in'};
    const draws = [
      {name: 'without choices', choices: undefined,
       draw: (wasm, pa, pb, out) => {
         assert.equal(wasm._diamond_fade_render(pa, pb, out, width, height, 0.42), 1);
       }},
      // A caller of the draw that passes the progress alone (the choices'
      // numbers come in as NaN and 0) gets the frame without choices.
      {name: "a transition's, its choices left out", choices: undefined,
       draw: (wasm, pa, pb, out) => {
         const transition = wasm._diamond_fade_transition_create(width, height);
         assert.equal(wasm._diamond_fade_transition_draw(transition, pa, pb, out, 0.42), 1);
         wasm._diamond_fade_transition_destroy(transition);
       }},
      {name: 'with choices', choices: chosen,
       draw: (wasm, pa, pb, out) => {
         const transition = wasm._diamond_fade_transition_create(width, height);
         wasm._diamond_fade_transition_draw(transition, pa, pb, out, 0.42, 0.6, 1, 18, 0.2, 0.7,
                                            1);
         wasm._diamond_fade_transition_destroy(transition);
       }},
    ];
    for (const p of paths) {
      p.renderer.chooseKernel(p.kernel);
      const wasm = p.renderer.module;
      const a = seededPicture(width, height, 5).data;
      const b = seededPicture(width, height, 6).data;
      for (const {name, choices, draw} of draws) {
        const where = `${p.build}/${p.kernel} ${name}`;
        const block = wasm._malloc(3 * bytes + 2 * fence);
        try {
          const out = block + fence;
          const pa = out + bytes + fence / 2, pb = pa + bytes;
          wasm.HEAPU8.fill(0xa5, block, block + 3 * bytes + 2 * fence);
          wasm.HEAPU8.set(a, pa);
          wasm.HEAPU8.set(b, pb);
          draw(wasm, pa, pb, out);
          const want = modelFrame(a, b, width, height, 0.42, choices);
          assert.equal(firstDifference(wasm.HEAPU8.slice(out, out + bytes), want, width), null,
                       where);
          const before = wasm.HEAPU8.slice(block, out);
          const between = wasm.HEAPU8.slice(out + bytes, pa);
          assert.ok(before.every((v) => v === 0xa5), `${where}: wrote before`);
          assert.ok(between.every((v) => v === 0xa5), `${where}: wrote after`);
          assert.equal(firstDifference(wasm.HEAPU8.slice(pa, pa + bytes), a, width), null);
          assert.equal(firstDifference(wasm.HEAPU8.slice(pb, pb + bytes), b, width), null);
        } finally {
          wasm._free(block);
        }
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

  await t.test('reads each value of a picture once', () => {
    // Each getter answers 8 x 8 to its first read and 64 x 8 after: a second
    // read would draw past the 8 x 8 frames in the heap.
    const reads = {width: 0, height: 0, data: 0};
    const a = seededPicture(8, 8, 31), b = seededPicture(8, 8, 32);
    const shifty = {
      get width() { return reads.width++ ? 64 : 8; },
      get height() { reads.height++; return 8; },
      get data() { reads.data++; return a.data; },
    };
    const frame = DiamondFade.render(shifty, b, 0.4);
    assert.deepEqual(reads, {width: 1, height: 1, data: 1});
    assert.deepEqual([frame.width, frame.height], [8, 8]);
    assert.equal(firstDifference(frame.data, modelFrame(a.data, b.data, 8, 8, 0.4), 8), null);
  });

  await t.test('takes bytes only, and names what it refuses', () => {
    const b = seededPicture(4, 2, 33);
    const pixels = 4 * 2 * 4;
    const refusals = [
      [new Float32Array(pixels).fill(0.5), 'a Float32Array'],
      [new Uint16Array(pixels).fill(0x1234), 'a Uint16Array'],
      [new Array(pixels).fill(300), 'an Array'],
      ['x'.repeat(pixels), 'a String'],
      [new ArrayBuffer(pixels), 'an Object'],
      [{length: pixels}, 'an Object'],
      // Its own length and name are not the array's.
      [Object.defineProperties(new Float64Array(pixels / 8), {
        length: {value: pixels}, [Symbol.toStringTag]: {value: 'Uint8Array'}}),
       'a Float64Array'],
    ];
    for (const [data, name] of refusals) {
      assert.throws(() => DiamondFade.render({width: 4, height: 2, data}, b, 0),
                    new RegExp('^Error: DiamondFade.render: a is not an ImageData \\(RGBA ' +
                               'pixels\\): its data is ' + name + '; render takes a ' +
                               'Uint8ClampedArray \\(as ImageData has\\) or a Uint8Array$'));
    }
    // Both byte arrays are drawn, the same.
    const bytes = seededPicture(4, 2, 34).data;
    const want = modelFrame(bytes, b.data, 4, 2, 0.2);
    for (const data of [bytes, new Uint8Array(bytes)]) {
      const frame = DiamondFade.render({width: 4, height: 2, data}, b, 0.2);
      assert.equal(firstDifference(frame.data, want, 4), null);
    }
  });

  await t.test('says in its own words what it cannot hold', async () => {
    const huge = {width: 2 ** 31, height: 1, data: {length: 2 ** 33}};
    assert.throws(() => DiamondFade.render(huge, huge, 0),
                  /^Error: DiamondFade.render: a is not an ImageData \(RGBA pixels\): its data is an Object/);
    const refusals = [
      [[2 ** 31, 1], /a 2147483648 x 1 frame is too large; three frames of 8589934592 bytes/],
      [[46341, 46341], /a 46341 x 46341 frame is too large/],
      [[0, 8], /width and height must be whole numbers above 0, not 0 and 8/],
      [[8, -1], /not 8 and -1/],
      [[8.5, 8], /not 8.5 and 8/],
      [['8', 8], /not a String and 8/],
      [[NaN, 8], /not NaN and 8/],
      [[8], /not 8 and undefined/],
    ];
    for (const [args, message] of refusals) {
      assert.throws(() => DiamondFade.createTransition(...args), (error) => {
        assert.ok(error.constructor === Error, `${args}: ${error}`);
        assert.match(error.message, /^DiamondFade.createTransition: /);
        assert.match(error.message, message);
        return true;
      });
    }
    for (const name of ['constructor', '__proto__', 'toString', 'hasOwnProperty', undefined, 7]) {
      await assert.rejects(DiamondFade.load(name), (error) => {
        assert.equal(error.message,
                     `DiamondFade.load: no build ${String(name)}; the builds are simd128 and c`);
        return true;
      });
    }
  });

  await t.test('a transition draws the model frame in the module\'s memory', async () => {
    const sizes = [[1, 1], [7, 7], [9, 8], [127, 65], [333, 17], [640, 360]];
    for (const p of paths) {
      p.renderer.chooseKernel(p.kernel);
      for (const [i, [width, height]] of sizes.entries()) {
        const a = seededPicture(width, height, 40 + i), b = seededPicture(width, height, 50 + i);
        const transition = p.renderer.createTransition(width, height);
        try {
          assert.ok(transition.a instanceof Uint8ClampedArray);
          assert.equal(transition.a.buffer, p.renderer.module.HEAPU8.buffer);
          transition.a.set(a.data);
          transition.b.set(b.data);
          let first = null;
          for (const progress of [0, 0.3, 0.5, 0.77, 1, NaN]) {
            const frame = transition.render(progress);
            first = first || frame;
            assert.equal(frame, first, 'one frame over the memory, not a new one each time');
            assert.equal(frame.data.buffer, p.renderer.module.HEAPU8.buffer);
            assert.deepEqual([frame.width, frame.height], [width, height]);
            assert.equal(firstDifference(frame.data, modelFrame(a.data, b.data, width, height,
                                                                progress), width),
                         null, `${width} x ${height} at ${progress}, ${p.build}/${p.kernel}`);
          }
          // Drawing leaves both pictures as they were.
          assert.equal(firstDifference(transition.a, a.data, width), null);
          assert.equal(firstDifference(transition.b, b.data, width), null);
        } finally {
          transition.close();
        }
      }
    }
  });

  await t.test('a transition\'s views are made again when the memory grows', () => {
    const [width, height] = [211, 97];
    const a = seededPicture(width, height, 61), b = seededPicture(width, height, 62);
    const wasm = DiamondFade.renderer.module;
    const transition = DiamondFade.createTransition(width, height);
    const other = DiamondFade.createTransition(16, 16);
    try {
      transition.a.set(a.data);
      transition.b.set(b.data);
      other.a.fill(1);
      other.b.fill(2);
      const before = transition.render(0.6);
      const oldView = transition.a;
      const buffer = wasm.HEAPU8.buffer;
      // More than the memory has: it must grow.
      const grown = wasm._malloc(buffer.byteLength);
      try {
        assert.notEqual(grown, 0);
        assert.notEqual(wasm.HEAPU8.buffer, buffer, 'the memory grew');
        assert.equal(oldView.length, 0, 'the old view went with the old memory');
        assert.equal(before.data.length, 0);
        assert.equal(transition.a.buffer, wasm.HEAPU8.buffer);
        assert.equal(firstDifference(transition.a, a.data, width), null, 'A kept');
        assert.equal(firstDifference(transition.b, b.data, width), null, 'B kept');
        for (const progress of [0.6, 0.2]) {
          const frame = transition.render(progress);
          assert.equal(frame.data.buffer, wasm.HEAPU8.buffer);
          assert.equal(firstDifference(frame.data, modelFrame(a.data, b.data, width, height,
                                                              progress), width), null);
        }
        // The other transition's frames were neither moved nor overwritten.
        assert.ok(other.a.every((v) => v === 1) && other.b.every((v) => v === 2));
        const want = modelFrame(new Uint8Array(1024).fill(1), new Uint8Array(1024).fill(2), 16,
                                16, 0.5);
        assert.equal(firstDifference(other.render(0.5).data, want, 16), null);
      } finally {
        wasm._free(grown);
      }
    } finally {
      transition.close();
      other.close();
    }
  });

  // The module's own refusal when its memory is full: an Error, never
  // emscripten's RuntimeError.
  const memoryFull = (caller, what) => (error) => {
    assert.equal(error.constructor, Error, String(error));
    assert.equal(error.message, `${caller}: the module's memory is full: ${what}; close the ` +
                                'transitions not in use and try again');
    return true;
  };

  await t.test('draws every frame, soft ones too, when its memory is full', async () => {
    const [width, height] = [40, 24];
    const bytes = width * height * 4;
    const a = seededPicture(width, height, 90), b = seededPicture(width, height, 91);
    for (const build of ['simd128', 'c']) {
      // Its own module, whose memory this fills.
      const renderer = await DiamondFade.load(build);
      const wasm = renderer.module;
      const transition = renderer.createTransition(width, height);
      transition.a.set(a.data);
      transition.b.set(b.data);
      renderer.render(a, b, 0.2);  // keeps its frames of this size
      const block = wasm._malloc(3 * bytes);  // frames for the module's own entry
      const instance = wasm._diamond_fade_transition_create(width, height);
      const release = fillMemory(wasm);
      try {
        // Without choices, with hard edges whatever the other choices, and
        // with soft ones up to the softest: no memory is needed.
        const jobs = [
          [0.3, undefined],
          [0.3, {outerRingFirst: true, rings: 16, centreX: 0.3, easing: 'ease-in'}],
          [0.5, {softness: 1}],
          [0.7, {softness: 0.25, rings: 12, centreY: 0.8}],
        ];
        for (const [progress, choices] of jobs) {
          const drawn = modelFrame(a.data, b.data, width, height, progress, choices);
          const label = `${build}: ${JSON.stringify(choices)}`;
          assert.equal(firstDifference(transition.render(progress, choices).data, drawn, width),
                       null, label);
          assert.equal(firstDifference(renderer.render(a, b, progress, choices).data, drawn,
                                       width), null, label);
        }
        // The module's entry draws a soft frame too.
        const [pa, pb, out] = [block, block + bytes, block + 2 * bytes];
        wasm.HEAPU8.set(a.data, pa);
        wasm.HEAPU8.set(b.data, pb);
        wasm.HEAPU8.fill(0xa5, out, out + bytes);
        assert.equal(wasm._diamond_fade_transition_draw(instance, pa, pb, out, 0.5, 1, 0, 8, 0.5,
                                                        0.5, 0), 1);
        assert.equal(firstDifference(wasm.HEAPU8.slice(out, out + bytes),
                                     modelFrame(a.data, b.data, width, height, 0.5,
                                                {softness: 1}), width), null, build);
      } finally {
        release();
      }
      wasm._diamond_fade_transition_destroy(instance);
      wasm._free(block);
      transition.close();
    }
  });

  await t.test('makes nothing when its memory is full: its own refusal, never an abort',
               async () => {
    const [width, height] = [40, 24];
    const bytes = width * height * 4;
    const a = seededPicture(width, height, 92), b = seededPicture(width, height, 93);
    for (const build of ['simd128', 'c']) {
      const renderer = await DiamondFade.load(build);
      const wasm = renderer.module;
      renderer.render(a, b, 0.2);  // keeps its frames of this size
      const block = wasm._malloc(3 * bytes);
      const instance = wasm._diamond_fade_transition_create(width, height);
      const release = fillMemory(wasm);
      try {
        for (const [w, h] of [[1, 1], [8, 8], [width, height]]) {
          assert.throws(() => renderer.createTransition(w, h),
                        memoryFull('DiamondFade.createTransition', `no room for a ${w} x ${h} ` +
                                   'transition'), `${build}: ${w} x ${h}`);
        }
        // The module's entries answer the renderer's out-of-memory code
        // (-101) and write nothing: B drawn over in place, with no room for
        // its copy, and a frame without a kept transition.
        const [pa, pb, out] = [block, block + bytes, block + 2 * bytes];
        wasm.HEAPU8.set(a.data, pa);
        wasm.HEAPU8.set(b.data, pb);
        wasm.HEAPU8.fill(0xa5, out, out + bytes);
        assert.equal(wasm._diamond_fade_transition_draw(instance, pa, pb, pb, 0.5, 0, 0, 8, 0.5,
                                                        0.5, 0), -101);
        assert.equal(firstDifference(wasm.HEAPU8.slice(pb, pb + bytes), b.data, width), null);
        assert.equal(wasm._diamond_fade_render(pa, pb, out, width, height, 0.5), -101);
        assert.ok(wasm.HEAPU8.slice(out, out + bytes).every((v) => v === 0xa5));
        // A new size gives up the frames of the last, and three of its own
        // do not fit in what that frees.
        const large = [seededPicture(400, 400, 1), seededPicture(400, 400, 2)];
        assert.throws(() => renderer.render(...large, 0.5),
                      memoryFull('DiamondFade.render', 'no room for three 400 x 400 frames'));
      } finally {
        release();
      }
      // The module goes on: the memory free again, the same calls draw.
      const transition = renderer.createTransition(width, height);
      transition.a.set(a.data);
      transition.b.set(b.data);
      const want = modelFrame(a.data, b.data, width, height, 0.5);
      assert.equal(firstDifference(transition.render(0.5).data, want, width), null, build);
      transition.close();
      assert.equal(wasm._diamond_fade_transition_draw(instance, block, block + bytes,
                                                      block + bytes, 0.5, 0, 0, 8, 0.5, 0.5, 0),
                   1);
      assert.equal(firstDifference(wasm.HEAPU8.slice(block + bytes, block + 2 * bytes), want,
                                   width), null, `${build}: B drawn over in place`);
      assert.equal(wasm._diamond_fade_render(block, block + bytes, block + 2 * bytes, width, height,
                                             0.5), 1);
      wasm._diamond_fade_transition_destroy(instance);
      wasm._free(block);
      const [largeA, largeB] = [seededPicture(400, 400, 1), seededPicture(400, 400, 2)];
      assert.equal(firstDifference(renderer.render(largeA, largeB, 0.5).data,
                                   modelFrame(largeA.data, largeB.data, 400, 400, 0.5), 400), null);
    }
  });

  await t.test('a closed transition refuses to draw', () => {
    const transition = DiamondFade.createTransition(8, 8);
    transition.close();
    transition.close();  // twice is harmless
    for (const [what, use] of [['render', () => transition.render(0.5)],
                               ['a', () => transition.a], ['b', () => transition.b]]) {
      assert.throws(use, new RegExp(`^Error: DiamondFade transition\\.${what}: it has been closed$`));
    }
    const open = DiamondFade.createTransition(8, 8);
    try {
      assert.throws(() => open.render('0.5'), /transition.render: progress must be a number, not string/);
    } finally {
      open.close();
    }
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
