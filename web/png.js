// SPDX-License-Identifier: MIT
// A PNG of an RGBA frame exactly as its bytes are (8 bits a channel, no
// colour profile), so that a saved frame is the frame: a canvas would
// premultiply alpha on the way. The browser's CompressionStream deflates.
// Text (what the frame was drawn with) goes in tEXt chunks after the header.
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

  // One tEXt chunk: a Latin-1 keyword of 1 to 79 characters, a NUL, the
  // text. What the page writes is ASCII; anything else is refused rather
  // than written wrong.
  function textChunk(keyword, text) {
    const latin1 = /^[\x20-\x7e\xa1-\xff]{1,79}$/;
    if (!latin1.test(keyword) || /[^\x0a\x20-\x7e\xa1-\xff]/.test(text)) {
      throw new Error('A PNG text chunk takes Latin-1 only: ' + keyword);
    }
    const data = new Uint8Array(keyword.length + 1 + text.length);
    for (let i = 0; i < keyword.length; ++i) data[i] = keyword.charCodeAt(i);
    for (let i = 0; i < text.length; ++i) data[keyword.length + 1 + i] = text.charCodeAt(i);
    return chunk('tEXt', data);
  }

  function textChunks(texts) {
    return Object.entries(texts || {}).map(([keyword, text]) => textChunk(keyword, text));
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  const kSignature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  // The signature and the header chunk (13 bytes of data).
  const kHeaderEnd = kSignature.length + 12 + 13;

  // A Blob of type image/png; `texts` maps keywords to text.
  async function encodePng(image, texts) {
    const parts = [kSignature, chunk('IHDR', header(image.width, image.height)),
                   ...textChunks(texts), chunk('IDAT', await deflate(scanlines(image))),
                   chunk('IEND', new Uint8Array(0))];
    return new Blob(parts, {type: 'image/png'});
  }

  // Another encoder's PNG (a canvas's) with tEXt chunks after its header.
  async function withText(png, texts) {
    const bytes = new Uint8Array(await png.arrayBuffer());
    const parts = [bytes.subarray(0, kHeaderEnd), ...textChunks(texts),
                   bytes.subarray(kHeaderEnd)];
    return new Blob(parts, {type: 'image/png'});
  }

  root.DiamondFadePng = {encodePng, withText};
})(globalThis);
