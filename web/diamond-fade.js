// SPDX-License-Identifier: MIT
// DiamondFade: the transition in WebAssembly, for pages and for node.
//
//   await DiamondFade.ready;
//   const frame = DiamondFade.render(a, b, progress);  // a, b: ImageData
//   const soft = DiamondFade.render(a, b, progress, {softness: 0.5, rings: 16});
//
// The frame is a new ImageData (RGBA, top row first): the frei0r plug-in's
// picture for the same two frames and progress. `a` and `b` are objects with
// an integer `width` and `height` (each read once) and `data`: a
// Uint8ClampedArray (as an ImageData has) or a Uint8Array of exactly
// width x height x 4 bytes. Any other `data` (a Float32Array, a Uint16Array,
// an Array, a String...) is refused by name: the module never converts.
//
// The choices, each optional, each left out meaning its default (the frame
// without choices):
//   softness        0 to 1 (0): ring edges feathered over that much of a ring
//   outerRingFirst  true or false (false): the outermost ring fades in first
//   rings           cells across, 8 to 64, even (8)
//   centreX         0 to 1 of the picture's width (0.5): where the diamonds grow
//   centreY         0 to 1 of its height, from the top (0.5)
//   easing          'linear', 'ease-in', 'ease-out' or 'ease-in-out' ('linear')
// Numbers out of range are clamped, and rings made even by rounding down, as
// every host does; a name that is not a choice, or a value of the wrong
// kind, is refused by name. The choices are read as a WebIDL dictionary is:
// each once, by ordinary property access (inherited ones, getters and
// non-enumerable ones count), undefined meaning the default.
// DiamondFade.presets holds the named sets, so Object.create(preset) or
// {...preset, rings: 16} is a preset changed.
//
// For many frames of one size, a transition keeps both pictures and the
// frame in the module's memory and copies nothing:
//
//   const t = DiamondFade.createTransition(width, height);
//   t.a.set(a.data); t.b.set(b.data);     // Uint8ClampedArray views
//   context.putImageData(t.render(0.25), 0, 0);  // or t.render(0.25, choices)
//   t.close();
//
// t.render(progress) returns one ImageData over the module's memory, valid
// until the next render or close. t.a and t.b are made again whenever the
// memory has grown (any allocation in the module may grow it), so take them
// from t each time rather than keeping them. The module with SIMD128
// kernels is loaded where the engine validates SIMD128 code, the one with
// the C kernel alone elsewhere.
//
// When the module's memory is full (2 GiB), render, createTransition and
// t.render throw an Error that says so, and nothing is drawn: a
// transition's frame stays the last one drawn. A soft frame needs a little
// memory to draw; one without choices needs none.
(function (root) {
  'use strict';

  // The smallest module with one SIMD128 instruction: a function returning
  // v128.const 0. Engines without SIMD128 refuse to validate it.
  const kSimdProbe = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // "\0asm", version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // type: () -> v128
    0x03, 0x02, 0x01, 0x00,                          // one function of that type
    0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c,        // code: v128.const
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0b,
  ]);

  // No prototype, so that no name but these two is a build.
  const kBuilds = Object.assign(Object.create(null), {
    simd128: {file: 'diamond-fade-simd128.js', factory: 'DiamondFadeSimd128'},
    c: {file: 'diamond-fade-c.js', factory: 'DiamondFadeC'},
  });

  // The module's memory may grow to 2 GiB (-sMAXIMUM_MEMORY in
  // web/CMakeLists.txt); three frames must fit in it.
  const kMaxMemoryBytes = 2 ** 31;
  const kFramesPerTransition = 3;
  // Frames start on a cache line, as the kernels' aligned stores like.
  const kFrameAlignment = 64;

  // The typed array's own name and length, which no object can fake: these
  // getters read the array's internal slots (undefined, or a TypeError,
  // for anything else).
  const kTypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  const typedArrayName =
      Object.getOwnPropertyDescriptor(kTypedArrayPrototype, Symbol.toStringTag).get;
  const typedArrayLength = Object.getOwnPropertyDescriptor(kTypedArrayPrototype, 'length').get;

  function engineHasSimd128() {
    try {
      return typeof WebAssembly === 'object' && WebAssembly.validate(kSimdProbe);
    } catch (e) {
      return false;
    }
  }

  const inNode = typeof process === 'object' && process.versions && process.versions.node &&
      typeof module === 'object';

  // The script beside this one, wherever the page put this one.
  const scriptBase = (function () {
    if (inNode || typeof document === 'undefined' || !document.currentScript) return '';
    return document.currentScript.src.replace(/[^/]*$/, '');
  })();

  function loadFactory(build) {
    if (inNode) return Promise.resolve(require('./' + build.file));
    if (root[build.factory]) return Promise.resolve(root[build.factory]);
    return new Promise(function (resolve, reject) {
      const script = document.createElement('script');
      script.src = scriptBase + build.file;
      script.onload = function () { resolve(root[build.factory]); };
      script.onerror = function () { reject(new Error('DiamondFade: cannot load ' + build.file)); };
      document.head.appendChild(script);
    });
  }

  // What a value is, in a message.
  function typeOf(value) {
    if (value === null || value === undefined) return String(value);
    const typed = typedArrayName.call(value);
    if (typed) return 'a ' + typed;
    if (Array.isArray(value)) return 'an Array';
    if (typeof value === 'string') return 'a String';
    if (typeof value === 'object') return 'an Object';
    return 'a ' + typeof value;
  }

  function isBytes(data) {
    const typed = typedArrayName.call(data);
    return typed === 'Uint8ClampedArray' || typed === 'Uint8Array';
  }

  // The picture's width, height and data, each read once: a getter that
  // answers one thing to the checks and another to the copy never reaches
  // the heap.
  function readPicture(picture, name) {
    const refused = (why) => new Error('DiamondFade.render: ' + name +
                                       ' is not an ImageData (RGBA pixels): ' + why);
    if (picture === null || typeof picture !== 'object') throw refused('it is ' + typeOf(picture));
    const width = picture.width;
    const height = picture.height;
    const data = picture.data;
    if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
      throw refused('its width and height must be whole numbers above 0, not ' + String(width) +
                    ' and ' + String(height));
    }
    if (!isBytes(data)) {
      throw refused('its data is ' + typeOf(data) + '; render takes a Uint8ClampedArray (as ' +
                    'ImageData has) or a Uint8Array');
    }
    const length = typedArrayLength.call(data);
    if (length !== width * height * 4) {
      throw refused('its data has ' + length + ' bytes, not ' + width + ' x ' + height + ' x 4');
    }
    return {width: width, height: height, data: data};
  }

  function describe(picture) {
    return picture.width + ' x ' + picture.height;
  }

  function checkProgress(caller, progress) {
    if (typeof progress !== 'number') {
      throw new Error(caller + ': progress must be a number, not ' +
                      (progress === null ? 'null' : typeof progress));
    }
  }

  // Refuses, before anything is drawn, what the renderer cannot take; the
  // pictures as read once.
  function readInputs(a, b, progress) {
    const pictureA = readPicture(a, 'a');
    const pictureB = readPicture(b, 'b');
    if (pictureA.width !== pictureB.width || pictureA.height !== pictureB.height) {
      throw new Error('DiamondFade.render: a is ' + describe(pictureA) + ' but b is ' +
                      describe(pictureB) + '; both pictures must be the same size');
    }
    checkProgress('DiamondFade.render', progress);
    return {a: pictureA, b: pictureB};
  }

  // The bytes of one frame, or a refusal of a size the module's memory
  // cannot hold three times over.
  function frameBytes(caller, width, height) {
    const bytes = width * height * 4;
    if (bytes * kFramesPerTransition + kFrameAlignment > kMaxMemoryBytes) {
      throw new Error(caller + ': a ' + width + ' x ' + height + ' frame is too large; ' +
                      'three frames of ' + bytes + ' bytes must fit in the module\'s 2 GiB');
    }
    return bytes;
  }

  // The module's answers to a draw (the renderer's codes, diamond/transition.h).
  const kRenderDone = 1;
  const kRenderOutOfMemory = -101;

  function notEnoughMemory(caller, what) {
    return new Error(caller + ': the module\'s memory is full: ' + what +
                     '; close the transitions not in use and try again');
  }

  // Refuses a frame the module did not draw: its memory was full (drawing
  // over B needs a copy of B), and nothing was written.
  function checkDrawn(caller, code, width, height) {
    if (code === kRenderDone) return;
    if (code === kRenderOutOfMemory) {
      throw notEnoughMemory(caller, 'the ' + width + ' x ' + height + ' frame was not drawn');
    }
    throw new Error(caller + ': the module refused to draw a ' + width + ' x ' + height +
                    ' frame (code ' + code + ')');
  }

  // Three frames, the first at a cache line, in one block of the heap.
  function allocateFrames(wasm, caller, width, height, bytes) {
    const block = wasm._malloc(bytes * kFramesPerTransition + kFrameAlignment);
    if (!block) {
      throw notEnoughMemory(caller, 'no room for three ' + width + ' x ' + height + ' frames');
    }
    const first = Math.ceil(block / kFrameAlignment) * kFrameAlignment;
    return {block: block, a: first, b: first + bytes, out: first + 2 * bytes};
  }

  // The choices, their defaults, and the presets every host names the same.
  const kEasings = Object.freeze(['linear', 'ease-in', 'ease-out', 'ease-in-out']);
  const kDefaultChoices = Object.freeze({softness: 0, outerRingFirst: false, rings: 8,
                                         centreX: 0.5, centreY: 0.5, easing: 'linear'});
  const kChoiceNames = Object.keys(kDefaultChoices);
  // The presets' one home is resources/presets.json, which the build puts
  // here, in the names that file gives the choices.
  const kPresetsFile = @DIAMOND_PRESETS_JSON@;
  const kPresetNames = {softness: 'softness', outer_first: 'outerRingFirst', rings: 'rings',
                        centre_x: 'centreX', centre_y: 'centreY', easing: 'easing'};
  const kPresets = Object.freeze(Object.fromEntries(Object.entries(kPresetsFile).map(
      ([name, values]) => [name, Object.freeze(Object.fromEntries(Object.entries(values).map(
          ([key, value]) => [kPresetNames[key], value])))])));

  function quoted(names) {
    return names.map((name) => "'" + name + "'").join(', ').replace(/, ([^,]*)$/, ' or $1');
  }

  // One value of the choices, checked for its kind.
  function choiceValue(caller, name, value) {
    const refused = (why) => new Error(caller + ': ' + name + ' must be ' + why);
    if (name === 'outerRingFirst') {
      if (typeof value !== 'boolean') throw refused('true or false, not ' + typeOf(value));
    } else if (name === 'easing') {
      if (!kEasings.includes(value)) {
        const shown = typeof value === 'string' ? "'" + value + "'" : typeOf(value);
        throw refused(quoted(kEasings) + ', not ' + shown);
      }
    } else if (typeof value !== 'number') {
      throw refused('a number, not ' + typeOf(value));
    }
    return value;
  }

  // The choices of `options` over the defaults, read as a WebIDL dictionary
  // is: each name once, by ordinary property access (its own or inherited,
  // a value or a getter, enumerable or not), in the names' alphabetical
  // order, into locals before anything is checked; undefined is the
  // default. A getter may do anything (close the transition it is given
  // to, grow the memory), so callers read the choices before any check of
  // their own and then use only what this returns. An own enumerable name
  // that is not a choice (a misspelt one) is refused.
  function readChoices(caller, options) {
    if (options === undefined) return Object.assign({}, kDefaultChoices);
    if (options === null || typeof options !== 'object' || Array.isArray(options)) {
      throw new Error(caller + ': the choices must be an object, not ' + typeOf(options));
    }
    const centreX = options.centreX;
    const centreY = options.centreY;
    const easing = options.easing;
    const outerRingFirst = options.outerRingFirst;
    const rings = options.rings;
    const softness = options.softness;
    const ownNames = Object.keys(options);
    for (const name of ownNames) {
      if (!kChoiceNames.includes(name)) {
        throw new Error(caller + ': there is no choice ' + name + '; the choices are ' +
                        kChoiceNames.join(', '));
      }
    }
    const given = {softness: softness, outerRingFirst: outerRingFirst, rings: rings,
                   centreX: centreX, centreY: centreY, easing: easing};
    const choices = {};
    for (const name of kChoiceNames) {
      const value = given[name];
      choices[name] = value === undefined ? kDefaultChoices[name]
                                          : choiceValue(caller, name, value);
    }
    return choices;
  }

  // The module's draw, of the frames at `at` (a, b, out) with the choices
  // (the defaults when there are none): its code.
  function draw(wasm, instance, at, progress, choices) {
    if (!choices) choices = kDefaultChoices;
    return wasm._diamond_fade_transition_draw(
        instance, at.a, at.b, at.out, progress, choices.softness, choices.outerRingFirst ? 1 : 0,
        choices.rings, choices.centreX, choices.centreY, kEasings.indexOf(choices.easing));
  }

  function makeImageData(pixels, width, height) {
    if (typeof ImageData === 'function') return new ImageData(pixels, width, height);
    return {width: width, height: height, data: pixels, colorSpace: 'srgb'};
  }

  // A transition of one size over one loaded module: its two pictures and
  // its frame live in the module's memory, and one instance draws every
  // frame.
  function createTransition(wasm, width, height) {
    const caller = 'DiamondFade.createTransition';
    if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
      const shown = (value) => (typeof value === 'number' ? String(value) : typeOf(value));
      throw new Error(caller + ': width and height must be whole numbers above 0, not ' +
                      shown(width) + ' and ' + shown(height));
    }
    const bytes = frameBytes(caller, width, height);
    // frameBytes has refused every size the module cannot address: null
    // is a full memory.
    const instance = wasm._diamond_fade_transition_create(width, height);
    if (!instance) {
      throw notEnoughMemory(caller, 'no room for a ' + width + ' x ' + height + ' transition');
    }
    let frames;
    try {
      frames = allocateFrames(wasm, caller, width, height, bytes);
    } catch (e) {
      wasm._diamond_fade_transition_destroy(instance);
      throw e;
    }
    let views = null;
    let closed = false;

    // Views over the memory as it is now: growing it replaces its buffer.
    function currentViews() {
      const buffer = wasm.HEAPU8.buffer;
      if (!views || views.buffer !== buffer) {
        const over = (at) => new Uint8ClampedArray(buffer, at, bytes);
        const out = over(frames.out);
        views = {buffer: buffer, a: over(frames.a), b: over(frames.b),
                 frame: makeImageData(out, width, height)};
      }
      return views;
    }

    function checkOpen(what) {
      if (closed) throw new Error('DiamondFade transition.' + what + ': it has been closed');
    }

    return Object.freeze({
      width: width,
      height: height,
      get a() { checkOpen('a'); return currentViews().a; },
      get b() { checkOpen('b'); return currentViews().b; },
      render: function (progress, options) {
        const caller = 'DiamondFade transition.render';
        checkProgress(caller, progress);
        // The choices' getters run first, and may close this transition:
        // it is checked as open after them.
        const choices = options === undefined ? null : readChoices(caller, options);
        checkOpen('render');
        const code = draw(wasm, instance, frames, progress, choices);
        checkDrawn(caller, code, width, height);
        return currentViews().frame;
      },
      close: function () {
        if (closed) return;
        closed = true;
        views = null;
        wasm._free(frames.block);
        wasm._diamond_fade_transition_destroy(instance);
      },
    });
  }

  // One renderer over one loaded module. The three frames of render() live
  // in the module's heap, and with them the module's transition of their
  // size: both are kept for the next frame of the same size.
  function makeRenderer(wasm, buildName) {
    let heapFrames = null;

    function releaseFrames() {
      if (!heapFrames) return;
      wasm._free(heapFrames.block);
      wasm._diamond_fade_transition_destroy(heapFrames.transition);
      heapFrames = null;
    }

    // The frames of this size; when the memory is full, a refusal, and
    // none kept (the next call tries again).
    function framesFor(caller, width, height) {
      const bytes = frameBytes(caller, width, height);
      if (heapFrames && heapFrames.width === width && heapFrames.height === height) {
        return heapFrames;
      }
      releaseFrames();
      const frames = allocateFrames(wasm, caller, width, height, bytes);
      // frameBytes has refused every size the module cannot address.
      const transition = wasm._diamond_fade_transition_create(width, height);
      if (!transition) {
        wasm._free(frames.block);
        throw notEnoughMemory(caller, 'no room for a ' + width + ' x ' + height + ' transition');
      }
      frames.bytes = bytes;
      frames.width = width;
      frames.height = height;
      frames.transition = transition;
      heapFrames = frames;
      return heapFrames;
    }

    // Draws the frames in the heap: the module's code.
    function drawInHeap(at, progress, choices) {
      return draw(wasm, at.transition, at, progress, choices);
    }

    function kernelNames() {
      const names = [];
      const count = wasm._diamond_fade_kernel_count();
      for (let i = 0; i < count; ++i) {
        names.push(wasm.UTF8ToString(wasm._diamond_fade_kernel_name(i)));
      }
      return names;
    }

    wasm._diamond_fade_choose_fastest();
    const renderer = {
      build: buildName,
      get kernel() { return wasm.UTF8ToString(wasm._diamond_fade_chosen_kernel()); },
      kernels: kernelNames(),
      chooseKernel: function (name) {
        const index = renderer.kernels.indexOf(name);
        if (index < 0 || !wasm._diamond_fade_choose_kernel(index)) {
          throw new Error('DiamondFade.chooseKernel: no kernel ' + name + ' in the ' +
                          buildName + ' module (it has ' + renderer.kernels.join(', ') + ')');
        }
      },
      render: function (a, b, progress, options) {
        const pictures = readInputs(a, b, progress);
        const choices = options === undefined ? null : readChoices('DiamondFade.render', options);
        const width = pictures.a.width;
        const height = pictures.a.height;
        const at = framesFor('DiamondFade.render', width, height);
        const bytes = at.bytes;
        // Pixels that were views of this module's memory lose it when
        // malloc grows the memory.
        for (const picture of [pictures.a, pictures.b]) {
          if (typedArrayLength.call(picture.data) !== bytes) {
            throw new Error('DiamondFade.render: the pixels were in the module\'s memory, ' +
                            'which has grown since; take them again');
          }
        }
        // The heap may have grown (and moved) in malloc: take its view now.
        wasm.HEAPU8.set(pictures.a.data, at.a);
        wasm.HEAPU8.set(pictures.b.data, at.b);
        checkDrawn('DiamondFade.render', drawInHeap(at, progress, choices), width, height);
        const pixels = new Uint8ClampedArray(bytes);
        pixels.set(wasm.HEAPU8.subarray(at.out, at.out + bytes));
        return makeImageData(pixels, width, height);
      },
      createTransition: function (width, height) {
        return createTransition(wasm, width, height);
      },
      // For tests and benchmarks: the emscripten module itself, and the
      // frames already in its heap drawn again.
      module: wasm,
      renderInHeap: function (width, height, progress, options) {
        const choices = options === undefined ? null
                                              : readChoices('DiamondFade.renderInHeap', options);
        const at = framesFor('DiamondFade.renderInHeap', width, height);
        return drawInHeap(at, progress, choices) === kRenderDone ? 1 : 0;
      },
    };
    return renderer;
  }

  // A renderer over one build, 'simd128' or 'c'.
  function load(buildName) {
    const build = typeof buildName === 'string' && Object.hasOwn(kBuilds, buildName)
        ? kBuilds[buildName] : null;
    if (!build) {
      return Promise.reject(new Error('DiamondFade.load: no build ' + String(buildName) +
                                      '; the builds are ' + Object.keys(kBuilds).join(' and ')));
    }
    return loadFactory(build).then(function (factory) { return factory(); })
        .then(function (wasm) { return makeRenderer(wasm, buildName); });
  }

  const notReady = function (what) {
    return function () { throw new Error('DiamondFade.' + what + ': wait for DiamondFade.ready'); };
  };
  const DiamondFade = {
    hasSimd128: engineHasSimd128(),
    load: load,
    easings: kEasings,
    defaultChoices: kDefaultChoices,
    presets: kPresets,
    render: notReady('render'),
    createTransition: notReady('createTransition'),
  };
  DiamondFade.ready = load(DiamondFade.hasSimd128 ? 'simd128' : 'c').then(function (renderer) {
    DiamondFade.render = renderer.render;
    DiamondFade.createTransition = renderer.createTransition;
    DiamondFade.renderer = renderer;
    DiamondFade.build = renderer.build;
    DiamondFade.kernel = renderer.kernel;
    return DiamondFade;
  });

  if (inNode) {
    module.exports = DiamondFade;
  } else {
    root.DiamondFade = DiamondFade;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
