// SPDX-License-Identifier: MIT
// Measures the WebAssembly module in node and in Debian's headless Chromium
// (bench/web_bench_core.js in both) and writes its section of
// docs/benchmarks.md, between its two markers, leaving the rest as it is.
//   node bench/web_bench.js WEB_DIR FLOOR_JS [docs/benchmarks.md]
// FLOOR_JS is bench/web_floor.cpp built to WebAssembly (build/wasm/bench/).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const core = require('./web_bench_core.js');
const {launchChromium, serveFolder} = require('../tests/web/chromium.js');

const kBegin = '<!-- web benchmarks: begin (bench/web_bench.js writes this section) -->';
const kEnd = '<!-- web benchmarks: end -->';
const kGoal = 2;

function milliseconds(value) {
  return value < 1 ? `${(value * 1000).toFixed(0)} µs` : `${value.toFixed(2)} ms`;
}

function goalText(ratio) {
  return ratio <= kGoal ? 'met' : `${(ratio / kGoal).toFixed(2)} × the goal`;
}

function table(where, result) {
  const lines = [
    `**${where}** — \`TypedArray.prototype.set\` copy of the frame: ` +
        `${milliseconds(result.copy)}; the floor in SIMD128, A | B into a third frame: ` +
        `${milliseconds(result.floorOr)} (${(result.floorOr / result.copy).toFixed(2)}×), ` +
        `a SIMD128 copy: ${milliseconds(result.floorCopy)} ` +
        `(${(result.floorCopy / result.copy).toFixed(2)}×)`,
    '',
    '| kernels | first half | second half | end point | in-between ÷ copy | goal ≤ 2× | ' +
        'in-between ÷ floor | `render()` with its copies |',
    '|---|---|---|---|---|---|---|---|',
  ];
  for (const row of result.rows) {
    lines.push(`| ${row.label} | ${milliseconds(row.first)} | ${milliseconds(row.second)} | ` +
               `${milliseconds(row.endPoint)} | ${row.inBetweenRatio.toFixed(2)}× | ` +
               `${goalText(row.inBetweenRatio)} | ` +
               `${(row.inBetweenRatio * result.copy / result.floorOr).toFixed(2)}× | ` +
               `${milliseconds(row.render)} ` +
               `(${(row.render / result.copy).toFixed(2)}×) |`);
  }
  return lines;
}

function section(node, chromium, versions) {
  return [
    kBegin,
    '## The page in the browser (WebAssembly)',
    '',
    `The module the page uses (\`build/web/\`, \`make web\`), one 1920 × 1080 RGBA frame ` +
        `(8.3 MB) a call, in node ${versions.node} and in ${versions.chromium} (headless), ` +
        `on ${versions.cpu}. Made by \`make bench-web\` (\`bench/web_bench.js\`): each case ` +
        'is the fastest of 15 rounds of 10 calls, the rounds alternating the cases, and ' +
        'every ratio is over the copy measured in the same run. "First half" (0.3) and ' +
        '"second half" (0.7) draw the frames already in the module\'s heap, as the ' +
        'plug-ins draw a host\'s frames; "end point" (0) is the copy of A that the frame ' +
        'code makes. `render()` is `DiamondFade.render` as the page calls it: the two ' +
        'pictures copied into the heap, the frame drawn, and copied out into a new ' +
        '`ImageData`. "SIMD128 SSE2" is what the page loads where WebAssembly SIMD128 is ' +
        'there (node and Chromium here): the module starts with it, the fastest here; ' +
        '"C build" is the module for engines without SIMD128. SSSE3\'s byte ' +
        'multiply-add has no SIMD128 instruction and emscripten\'s header spells it out ' +
        'in several, so under SIMD128 the SSE2 kernel is the faster one; the C kernel ' +
        'goes byte by byte. The floor is `bench/web_floor.cpp`: no SIMD128 code that reads ' +
        'two frames and writes a third can be faster than its A | B, 16 bytes at a time, ' +
        'measured in the same run.',
    '',
    ...table('node', node),
    '',
    ...table('Chromium', chromium),
    '',
    kEnd,
  ].join('\n');
}

// The section replaced in place, or added at the end.
function writeSection(file, text) {
  const old = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '# Benchmarks\n';
  const begin = old.indexOf(kBegin);
  const end = old.indexOf(kEnd);
  const updated = begin >= 0 && end > begin
      ? old.slice(0, begin) + text + old.slice(end + kEnd.length)
      : old.replace(/\n*$/, '\n\n') + text + '\n';
  fs.writeFileSync(file, updated);
}

async function inChromium(webDir, floorJs) {
  const server = await serveFolder(webDir);
  const browser = await launchChromium();
  try {
    const {product} = await browser.send('Browser.getVersion');
    const page = await browser.newPage(1100, 900);
    await page.goto(server.url);
    await page.evaluate('diamondFadePage.ready.then(() => true)');
    await page.evaluate(fs.readFileSync(path.join(__dirname, 'web_bench_core.js'), 'utf8'));
    await page.evaluate(fs.readFileSync(floorJs, 'utf8') + '\ntrue');
    const result = await page.evaluate('DiamondFadeBench.run(DiamondFade, DiamondFloor)');
    return {result, product: product.replace(/^[A-Za-z]*Chrome\//, 'Chromium ')};
  } finally {
    await browser.close();
    await server.close();
  }
}

async function main() {
  const [webDir, floorJs, out = path.join(__dirname, '..', 'docs', 'benchmarks.md')] =
      process.argv.slice(2);
  if (!webDir || !fs.existsSync(path.join(webDir, 'diamond-fade.js')) || !floorJs ||
      !fs.existsSync(floorJs)) {
    console.error('usage: node bench/web_bench.js WEB_DIR FLOOR_JS [BENCHMARKS.md] ' +
                  '(make web-build first)');
    process.exit(2);
  }
  const DiamondFade = require(path.resolve(webDir, 'diamond-fade.js'));
  await DiamondFade.ready;
  console.log('== The WebAssembly module in node');
  const node = await core.run(DiamondFade, require(path.resolve(floorJs)));
  console.log('== The WebAssembly module in headless Chromium');
  const chromium = await inChromium(webDir, floorJs);
  const versions = {node: process.version, chromium: chromium.product,
                    cpu: os.cpus()[0].model.trim()};
  writeSection(out, section(node, chromium.result, versions));
  console.log(`Wrote its section of ${out}`);
}

main().catch((error) => {
  console.error(`web_bench: ${error.message}`);
  process.exit(1);
});
