// SPDX-License-Identifier: MIT
// DiamondFade: the transition in WebAssembly, for pages and for node.
//
//   await DiamondFade.ready;
//   const frame = DiamondFade.render(a, b, progress);  // a, b: ImageData
//
// The frame is a new ImageData (RGBA, top row first): the frei0r plug-in's
// picture for the same two frames and progress. The module with SIMD128
// kernels is loaded where the engine validates SIMD128 code, the one with
// the C kernel alone elsewhere.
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

  const kBuilds = {
    simd128: {file: 'diamond-fade-simd128.js', factory: 'DiamondFadeSimd128'},
    c: {file: 'diamond-fade-c.js', factory: 'DiamondFadeC'},
  };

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

  function describe(picture) {
    return picture.width + ' x ' + picture.height;
  }

  function checkPicture(picture, name) {
    if (picture === null || typeof picture !== 'object' || !Number.isInteger(picture.width) ||
        !Number.isInteger(picture.height) || picture.width <= 0 || picture.height <= 0 ||
        !picture.data || picture.data.length !== picture.width * picture.height * 4) {
      throw new Error('DiamondFade.render: ' + name + ' is not an ImageData (RGBA pixels)');
    }
  }

  // Refuses, before anything is drawn, what the renderer cannot take.
  function checkInputs(a, b, progress) {
    checkPicture(a, 'a');
    checkPicture(b, 'b');
    if (a.width !== b.width || a.height !== b.height) {
      throw new Error('DiamondFade.render: a is ' + describe(a) + ' but b is ' + describe(b) +
                      '; both pictures must be the same size');
    }
    if (typeof progress !== 'number') {
      throw new Error('DiamondFade.render: progress must be a number, not ' +
                      (progress === null ? 'null' : typeof progress));
    }
  }

  function makeImageData(pixels, width, height) {
    if (typeof ImageData === 'function') return new ImageData(pixels, width, height);
    return {width: width, height: height, data: pixels, colorSpace: 'srgb'};
  }

  // One renderer over one loaded module. Its three frames live in the
  // module's heap and are kept for the next frame of the same size.
  function makeRenderer(wasm, buildName) {
    let heapFrames = 0;
    let heapBytes = 0;

    function framesFor(bytes) {
      if (bytes !== heapBytes) {
        if (heapFrames) wasm._free(heapFrames);
        heapFrames = wasm._malloc(bytes * 3);
        heapBytes = heapFrames ? bytes : 0;
        if (!heapFrames) {
          throw new Error('DiamondFade.render: not enough memory for three frames of ' +
                          bytes + ' bytes');
        }
      }
      return {a: heapFrames, b: heapFrames + bytes, out: heapFrames + 2 * bytes};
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
      render: function (a, b, progress) {
        checkInputs(a, b, progress);
        const bytes = a.width * a.height * 4;
        const at = framesFor(bytes);
        // The heap may have grown (and moved) in malloc: take its view now.
        wasm.HEAPU8.set(a.data, at.a);
        wasm.HEAPU8.set(b.data, at.b);
        if (!wasm._diamond_fade_render(at.a, at.b, at.out, a.width, a.height, progress)) {
          throw new Error('DiamondFade.render: a ' + describe(a) + ' frame is too large');
        }
        const pixels = new Uint8ClampedArray(bytes);
        pixels.set(wasm.HEAPU8.subarray(at.out, at.out + bytes));
        return makeImageData(pixels, a.width, a.height);
      },
      // For tests and benchmarks: the emscripten module itself, and the
      // frames already in its heap drawn again.
      module: wasm,
      renderInHeap: function (width, height, progress) {
        const at = framesFor(width * height * 4);
        return wasm._diamond_fade_render(at.a, at.b, at.out, width, height, progress);
      },
    };
    return renderer;
  }

  // A renderer over one build, 'simd128' or 'c'.
  function load(buildName) {
    const build = kBuilds[buildName];
    if (!build) return Promise.reject(new Error('DiamondFade.load: no build ' + buildName));
    return loadFactory(build).then(function (factory) { return factory(); })
        .then(function (wasm) { return makeRenderer(wasm, buildName); });
  }

  const DiamondFade = {
    hasSimd128: engineHasSimd128(),
    load: load,
    render: function () { throw new Error('DiamondFade.render: wait for DiamondFade.ready'); },
  };
  DiamondFade.ready = load(DiamondFade.hasSimd128 ? 'simd128' : 'c').then(function (renderer) {
    DiamondFade.render = renderer.render;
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
