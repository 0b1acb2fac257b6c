// SPDX-License-Identifier: MIT
// A PNG of an RGBA frame exactly as its bytes are (8 bits a channel, no
// colour profile), so that a saved frame is the frame: a canvas would
// premultiply alpha on the way. The browser's CompressionStream deflates.
(function (root) {
  'use strict';

  const kCrcTable = (function () {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = kCrcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // Length, type, data, and the CRC of type and data.
  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  function header(width, height) {
    const data = new Uint8Array(13);
    const view = new DataView(data.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    data[8] = 8;  // bits a channel
    data[9] = 6;  // RGBA
    return data;  // deflate, adaptive filtering, no interlace: all 0
  }

  // Each row behind filter type 0 (none).
  function scanlines(image) {
    const row = image.width * 4;
    const out = new Uint8Array((row + 1) * image.height);
    for (let y = 0; y < image.height; ++y) {
      out.set(image.data.subarray(y * row, (y + 1) * row), y * (row + 1) + 1);
    }
    return out;
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // A Blob of type image/png.
  async function encodePng(image) {
    const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const parts = [signature, chunk('IHDR', header(image.width, image.height)),
                   chunk('IDAT', await deflate(scanlines(image))), chunk('IEND', new Uint8Array(0))];
    return new Blob(parts, {type: 'image/png'});
  }

  root.DiamondFadePng = {encodePng};
})(globalThis);
