// SPDX-License-Identifier: MIT
// The two built-in pictures the page opens on, 640 x 360, worked out pixel
// by pixel: A is the one fxhost renders when it is given none (warm rings);
// B is blue diagonal stripes over a left-to-right ramp, with nothing that
// repeats in tiles, since a grid of its own would read as the transition's.
(function (root) {
  'use strict';

  const kWidth = 640;
  const kHeight = 360;

  // As fxhost clamps a double into a byte: cut to [0, 255], then truncated.
  function clampByte(value) {
    return value < 0 ? 0 : value > 255 ? 255 : Math.trunc(value);
  }

  function makePicture(width, height, pixelAt) {
    const data = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const at = (y * width + x) * 4;
        const [r, g, b] = pixelAt(x, y);
        data[at] = clampByte(r);
        data[at + 1] = clampByte(g);
        data[at + 2] = clampByte(b);
        data[at + 3] = 255;
      }
    }
    return {width, height, data};
  }

  function builtinA(width = kWidth, height = kHeight) {
    return makePicture(width, height, function (x, y) {
      const dx = x - width * 0.35, dy = y - height * 0.45;
      const rings = 0.5 + 0.5 * Math.cos(Math.sqrt(dx * dx + dy * dy) / 9.0);
      return [150 + 100 * rings, 60 + 120.0 * y / height + 40 * rings, 30 + 40 * rings];
    });
  }

  function builtinB(width = kWidth, height = kHeight) {
    return makePicture(width, height, function (x, y) {
      const stripe = Math.trunc((x + 2 * y) / 24) % 2 === 0;
      return [30 + 60.0 * x / width, stripe ? 170 : 110, stripe ? 235 : 180];
    });
  }

  root.DiamondFadePictures = {builtinA, builtinB};
})(globalThis);
