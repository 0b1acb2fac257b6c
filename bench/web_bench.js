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
// The goals: the page's in-between frame within 1.15 x the SIMD128 floor
// from 1080p up, and a transition's render within 1.05 x the in-heap render.
const kFloorGoal = 1.15;
const kFloorGoalFrom = 1920 * 1080;
const kTransitionGoal = 1.05;

function milliseconds(value) {
  return value < 1 ? `${(value * 1000).toFixed(0)} µs` : `${value.toFixed(2)} ms`;
}

const times = (ratio) => `${ratio.toFixed(2)}×`;

function against(ratio, goal) {
  return ratio <= goal ? `${times(ratio)} (met)` : `**${times(ratio)} (missed)**`;
}

function sizeTable(result) {
  const lines = [
    '| frame | in-between | SIMD128 floor | in-between ÷ floor (goal ≤ 1.15× from 1080p) | ' +
        'in-between ÷ copy | floor ÷ copy | end point ÷ copy | ' +
        'transition `render` ÷ in-heap (goal ≤ 1.05×) | `render()` ÷ in-heap |',
    '|---|---|---|---|---|---|---|---|---|',
  ];
  for (const row of result.sizes) {
    const floorGoal = row.width * row.height >= kFloorGoalFrom
        ? against(row.inBetweenOverFloor, kFloorGoal) : times(row.inBetweenOverFloor);
    lines.push(`| ${row.label} (${row.width} × ${row.height}) | ${milliseconds(row.inBetween)} | ` +
               `${milliseconds(row.floor)} | ${floorGoal} | ${times(row.inBetweenOverCopy)} | ` +
               `${times(row.floorOverCopy)} | ${times(row.endPointOverCopy)} | ` +
               `${against(row.transitionOverInHeap, kTransitionGoal)} | ` +
               `${times(row.renderOverInHeap)} |`);
  }
  return lines;
}

function kernelTable(result) {
  const lines = [
    '| kernels at 1080p | first half | second half | end point | in-between ÷ floor |',
    '|---|---|---|---|---|',
  ];
  for (const row of result.kernels) {
    lines.push(`| ${row.label} | ${milliseconds(row.first)} | ${milliseconds(row.second)} | ` +
               `${milliseconds(row.endPoint)} | ${times(row.overFloor)} |`);
  }
  return lines;
}

function choicesTable(result) {
  const lines = [
    `| choices at 1080p, 0.3 | frame | ÷ without choices (${milliseconds(result.choices.none)}) |`,
    '|---|---|---|',
  ];
  for (const row of result.choices.choices) {
    lines.push(`| ${row.label} | ${milliseconds(row.frame)} | ${times(row.overNone)} |`);
  }
  return lines;
}

function environment(where, result) {
  return [`**${where}**, the page's kernel (SIMD128 ${result.kernel}):`, '',
          ...sizeTable(result), '', ...kernelTable(result), '', ...choicesTable(result)];
}

function section(node, chromium, versions) {
  return [
    kBegin,
    '## The page in the browser (WebAssembly)',
    '',
    `The module the page uses (\`build/web/\`, \`make web\`), in node ${versions.node} and in ` +
        `${versions.chromium} (headless), on ${versions.cpu}, ${versions.cores} cores shared ` +
        `with other work (load average ${versions.loadBefore.toFixed(1)} at the start, ` +
        `${versions.loadAfter.toFixed(1)} at the end). Made by \`make bench-web\` ` +
        '(`bench/web_bench.js`, `bench/web_bench_core.js`): at each size every case runs once ' +
        'a round, in a new random order each round, 31 rounds, in one process; each ratio ' +
        'is the median over the rounds of the ratio of two cases in the same round. ' +
        '"In-between" is the slower of a first-half (0.3) and a second-half (0.7) frame ' +
        'drawn from frames already in the module\'s memory (from 4 MiB its copying runs ' +
        'read one byte of the source they skip every 32 bytes, as the native kernels ' +
        'prefetch it: WebAssembly has no prefetch); "end point" (0) is the copy of A ' +
        'that the frame code makes. The SIMD128 floor is `bench/web_floor.cpp`: A and B ' +
        'blended into a third frame with the renderer\'s arithmetic, 16 bytes at a time and ' +
        'nothing else, written two ways (widen then multiply, and SIMD128\'s widening ' +
        'multiply), the faster of the two in each round. "Copy" is ' +
        '`TypedArray.prototype.set` over the frame, the engine\'s memcpy. "Transition ' +
        '`render`" is `DiamondFade.createTransition(…).render(0.3)`, which the page calls: ' +
        'both pictures and the frame stay in the module\'s memory; "in-heap" is one frame ' +
        'drawn from frames already there through the module\'s C entry; `render()` is ' +
        '`DiamondFade.render`, which copies both pictures in and the frame out. The kernel ' +
        'table draws 1080p with every kernel of both builds: under SIMD128 SSE2\'s is the ' +
        'fastest, since SSSE3\'s byte multiply-add has no SIMD128 instruction and ' +
        'emscripten\'s header spells it out in several; "C build" is the module for engines ' +
        'without SIMD128. The choices table draws 1080p at 0.3 in the module\'s memory with ' +
        'the page\'s kernel and each choice (the presets among them), against the same ' +
        'frame without choices; "the defaults, given" passes every choice at its default ' +
        'through the entry with choices, which then draws as the one without.',
    '',
    ...environment('node', node),
    '',
    ...environment('Chromium', chromium),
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
  const loadBefore = os.loadavg()[0];
  const DiamondFade = require(path.resolve(webDir, 'diamond-fade.js'));
  await DiamondFade.ready;
  console.log('== The WebAssembly module in node');
  const node = await core.run(DiamondFade, require(path.resolve(floorJs)), console.log);
  console.log('== The WebAssembly module in headless Chromium');
  const chromium = await inChromium(webDir, floorJs);
  const versions = {node: process.version, chromium: chromium.product,
                    cpu: os.cpus()[0].model.trim(), cores: os.cpus().length, loadBefore,
                    loadAfter: os.loadavg()[0]};
  writeSection(out, section(node, chromium.result, versions));
  console.log(`Wrote its section of ${out}`);
}

main().catch((error) => {
  console.error(`web_bench: ${error.message}`);
  process.exit(1);
});
