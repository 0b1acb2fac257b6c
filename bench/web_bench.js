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
    '| frame | in-between | SIMD128 floor (bytes blended) | ' +
        'in-between ÷ floor (goal ≤ 1.15× from 1080p) | in-between ÷ the floor touching B | ' +
        'in-between ÷ copy | floor ÷ copy | end point ÷ copy | ' +
        'transition `render` ÷ in-heap (goal ≤ 1.05×) | `render()` ÷ in-heap |',
    '|---|---|---|---|---|---|---|---|---|---|',
  ];
  for (const row of result.sizes) {
    const floorGoal = row.width * row.height >= kFloorGoalFrom
        ? against(row.inBetweenOverFloor, kFloorGoal) : times(row.inBetweenOverFloor);
    lines.push(`| ${row.label} (${row.width} × ${row.height}) | ${milliseconds(row.inBetween)} | ` +
               `${milliseconds(row.floor)} (${(row.blendShare * 100).toFixed(0)} %) | ` +
               `${floorGoal} | ${times(row.inBetweenOverTouching)} | ` +
               `${times(row.inBetweenOverCopy)} | ` +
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

// The goals of the choices: hard-edged within 1.15 x their own floor,
// softness within 1.5 x the soft floor.
const kChoiceGoal = 1.15;
const kSoftGoal = 1.5;

function choicesTable(result) {
  const lines = [];
  for (const size of result.choices) {
    lines.push(`| choices at ${size.label}, slower half | frame | ÷ its floor | goal |`,
               '|---|---|---|---|',
               `| the defaults | ${milliseconds(size.defaults.frame)} | ` +
                   `${against(size.defaults.overFloor, kChoiceGoal)} | ` +
                   `≤ ${kChoiceGoal.toFixed(2)}× |`);
    for (const row of size.choices) {
      const goal = row.soft ? kSoftGoal : kChoiceGoal;
      lines.push(`| ${row.label}${row.soft ? ' (soft floor)' : ''} | ` +
                 `${milliseconds(row.frame)} | ${against(row.overFloor, goal)} | ` +
                 `≤ ${goal.toFixed(2)}× |`);
    }
    lines.push('');
  }
  return lines.slice(0, -1);
}

// The 4K page's scrub rate with each softness against the hard edge's.
const kScrubGoal = 0.90;

function scrubTable(scrub) {
  const lines = [
    `| the page at ${scrub.width} × ${scrub.height}, scrubbing | frames a second | ` +
        '÷ the hard edge\'s (goal ≥ 0.90×) |',
    '|---|---|---|',
  ];
  for (const row of scrub.rows) {
    const ratio = row.overHard === null ? '–'
        : row.overHard >= kScrubGoal ? `${times(row.overHard)} (met)`
                                     : `**${times(row.overHard)} (missed)**`;
    lines.push(`| ${row.label} | ${row.fps.toFixed(1)} | ${ratio} |`);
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
        'that the frame code makes. The SIMD128 floor is `bench/web_floor.cpp`: it blends ' +
        'as many bytes as the in-between frame blends (counted once in a frame drawn from A ' +
        'all 0 and B all 255; the share is beside the floor), as whole rows, with the ' +
        'renderer\'s arithmetic, 16 bytes at a time, and copies the other rows from A, ' +
        'nothing else (blending part of every row instead does the same work, but V8 runs ' +
        'it up to three times slower on 4K rows); the blend is written two ways (widen then ' +
        'multiply, and SIMD128\'s widening multiply), the faster of the two in each round, ' +
        'and each half is held to the floor of its own share. "The floor touching B" is ' +
        'that floor with its copied rows also reading one byte of B every 32 bytes, as the ' +
        'renderer\'s copying runs touch the source they skip: not a floor, but what that ' +
        'touch costs. "Copy" is ' +
        '`TypedArray.prototype.set` over the frame, the engine\'s memcpy. "Transition ' +
        '`render`" is `DiamondFade.createTransition(…).render(0.3)`, which the page calls: ' +
        'both pictures and the frame stay in the module\'s memory; "in-heap" is one frame ' +
        'drawn from frames already there through the module\'s C entry; `render()` is ' +
        '`DiamondFade.render`, which copies both pictures in and the frame out. The kernel ' +
        'table draws 1080p with every kernel of both builds: under SIMD128 SSE2\'s is the ' +
        'fastest, since SSSE3\'s byte multiply-add has no SIMD128 instruction and ' +
        'emscripten\'s header spells it out in several; "C build" is the module for engines ' +
        'without SIMD128. The choices tables draw 1080p and 4K in the module\'s memory with ' +
        'the page\'s kernel and each choice on its own (a first-half and a second-half ' +
        'frame, the slower over its floor shown), in the same rounds as their floors: a ' +
        'hard-edged frame against the floor that blends as many bytes as it does, softness ' +
        'against the soft floor, which weighs every byte by its own pixel\'s weight ' +
        '(`floor_soft`). The scrub table is the page itself in Chromium with two 4K ' +
        'pictures dropped on it: the progress slider moved one step every animation ' +
        'frame, as a drag moves it, for two seconds at a time, the hard edge and each ' +
        'softness in a new random order each of five rounds; frames a second are ' +
        'medians over the rounds, the ratio the median of the per-round ratios.',
    '',
    ...environment('node', node),
    '',
    ...environment('Chromium', chromium),
    '',
    ...scrubTable(chromium.scrub),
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

const kScrubWidth = 3840;
const kScrubHeight = 2160;

// Runs in the page: two pictures of width x height dropped on it, then the
// slider moved one step an animation frame for two seconds with the hard
// edge and with each softness, in a new random order each round.
async function pageScrubRates(width, height) {
  const $ = (id) => document.getElementById(id);
  const picture = async (seed) => {
    const canvas = new OffscreenCanvas(width, height);
    const image = new ImageData(width, height);
    let state = seed;
    for (let i = 0; i < image.data.length; i += 4) {
      state = (Math.imul(state, 1103515245) + 12345) >>> 0;
      image.data[i] = state >>> 24;
      image.data[i + 1] = (state >>> 16) & 255;
      image.data[i + 2] = (state >>> 8) & 255;
      image.data[i + 3] = 255;
    }
    canvas.getContext('2d').putImageData(image, 0, 0);
    return new File([await canvas.convertToBlob({type: 'image/png'})], `p${seed}.png`,
                    {type: 'image/png'});
  };
  const transfer = new DataTransfer();
  transfer.items.add(await picture(1));
  transfer.items.add(await picture(2));
  for (const type of ['dragenter', 'dragover', 'drop']) {
    document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                                     cancelable: true}));
  }
  const started = performance.now();
  while (diamondFadePage.state().width !== width) {
    if (performance.now() - started > 120000) throw new Error('the pictures were not taken');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const slider = $('progress');
  const softness = $('softness');
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const scrub = async (value) => {
    softness.value = String(value);
    softness.dispatchEvent(new Event('input', {bubbles: true}));
    await frame();
    const drawn = diamondFadePage.state().framesDrawn;
    const from = performance.now();
    let step = 0;
    while (performance.now() - from < 2000) {
      step = (step + 7) % 900;
      slider.value = String(50 + step);
      slider.dispatchEvent(new Event('input', {bubbles: true}));
      await frame();
    }
    return (diamondFadePage.state().framesDrawn - drawn) / ((performance.now() - from) / 1000);
  };
  const cases = [['the hard edge', 0], ['softness 0.25', 0.25], ['softness 0.5', 0.5],
                 ['softness 1', 1]];
  const rates = cases.map(() => []);
  for (let round = 0; round < 5; ++round) {
    const order = cases.map((_, i) => i).sort(() => Math.random() - 0.5);
    for (const i of order) rates[i].push(await scrub(cases[i][1]));
  }
  const median = (values) => {
    const sorted = values.slice().sort((x, y) => x - y);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  };
  return {
    width, height,
    rows: cases.map(([label], i) => ({
      label,
      fps: median(rates[i]),
      overHard: i === 0 ? null : median(rates[i].map((rate, round) => rate / rates[0][round])),
    })),
  };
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
    // The page anew for its scrub rate, with nothing else in its memory.
    await page.goto(server.url);
    await page.evaluate('diamondFadePage.ready.then(() => true)');
    result.scrub = await page.evaluate(`(${pageScrubRates.toString()})(${kScrubWidth}, ` +
                                       `${kScrubHeight})`);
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
