// SPDX-License-Identifier: MIT
// The page: two pictures, a progress slider, the choices (and their
// presets), playing, and saving a frame, a contact sheet or the whole
// transition, each named after its choices. Every frame comes from one
// DiamondFade transition that holds both pictures in the module's memory;
// nothing leaves the browser.
(function () {
  'use strict';

  // The command-line tools' limit on a frame, and a bound on what is read
  // before decoding.
  const kMaxPixels = 1 << 24;  // 4096 x 4096
  const kMaxFileBytes = 256 * 1024 * 1024;
  const kSliderSteps = 1000;
  // What the duration field takes, in seconds (index.html says the same).
  const kDuration = {min: 0.2, max: 20};
  // A picture's size is in its first bytes (a JPEG's after its metadata).
  const kHeaderBytes = 256 * 1024;

  const $ = (id) => document.getElementById(id);
  const ui = {
    frame: $('frame'),
    play: $('play'),
    progress: $('progress'),
    progressValue: $('progress-value'),
    fps: $('fps'),
    duration: $('duration'),
    frameCount: $('frame-count'),
    saveFrame: $('save-frame'),
    saveSheet: $('save-sheet'),
    saveVideo: $('save-video'),
    error: $('error'),
    status: $('status'),
    kernel: $('kernel'),
    choices: $('choices'),
    preset: $('preset'),
    easing: $('easing'),
    outerRingFirst: $('outer-ring-first'),
    softness: $('softness'),
    softnessValue: $('softness-value'),
    rings: $('rings'),
    ringsValue: $('rings-value'),
    centreX: $('centre-x'),
    centreXValue: $('centre-x-value'),
    centreY: $('centre-y'),
    centreYValue: $('centre-y-value'),
    slots: {
      a: {slot: $('slot-a'), thumb: $('thumb-a'), size: $('size-a'), choose: $('choose-a'),
          file: $('file-a')},
      b: {slot: $('slot-b'), thumb: $('thumb-b'), size: $('size-b'), choose: $('choose-b'),
          file: $('file-b')},
    },
  };

  // The pictures as given (B before it is fitted), what the renderer gets,
  // and the frame on the canvas.
  const state = {
    given: {a: null, b: null},  // {name, image: ImageData}
    a: null,
    b: null,
    transition: null,  // a and b in the module's memory, and the frame
    duration: 1,  // the last duration the field held that the page takes
    progress: 0.5,
    choices: Object.assign({}, DiamondFade.defaultChoices),  // DiamondFade's names
    frame: null,
    framesDrawn: 0,
    busy: false,
    playing: null,
  };

  // `from` names what the message is about, so that putting that right
  // clears it and nothing else does.
  function showError(text, from = '') {
    ui.error.textContent = text;
    ui.error.dataset.from = from;
  }

  function showStatus(text) {
    ui.status.textContent = text;
  }

  function sizeText(image) {
    return image.width + ' × ' + image.height;
  }

  function progressText(progress) {
    return progress.toFixed(3);
  }

  // The duration in the field, or a message when the page does not take it.
  function readDuration() {
    const text = ui.duration.value.trim();
    const seconds = Number(text);
    if (text === '' || !Number.isFinite(seconds) || seconds < kDuration.min ||
        seconds > kDuration.max) {
      throw new Error('The duration must be from ' + kDuration.min + ' to ' + kDuration.max +
                      ' seconds' + (text === '' ? '.' : '; ' + text + ' is not.'));
    }
    return seconds;
  }

  // The frames a played transition shows: one every 1/fps seconds from 0
  // to the duration, both ends included.
  function frameCount() {
    const fps = Number(ui.fps.value);
    return Math.max(2, Math.round(state.duration * fps) + 1);
  }

  function frameProgress(index, count) {
    return index / (count - 1);
  }

  // Whether this browser draws on a canvas of this size: beyond its limits
  // (in Chromium 65,535 pixels on a side) a canvas is blank, and says
  // nothing. The far corner, made opaque, must read back so.
  function canvasHolds(context, width, height) {
    if (!context) return false;
    context.fillStyle = '#fff';
    context.fillRect(width - 1, height - 1, 1, 1);
    const corner = context.getImageData(width - 1, height - 1, 1, 1).data;
    context.clearRect(width - 1, height - 1, 1, 1);
    return corner[3] === 255;
  }

  function tooLargeToDraw(name, width, height) {
    return new Error(name + ' is ' + width + ' × ' + height + ' pixels, wider or taller than ' +
                     'this browser can draw.');
  }

  function imageDataOf(source, width, height, name) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', {willReadFrequently: true});
    if (!canvasHolds(context, width, height)) throw tooLargeToDraw(name, width, height);
    context.imageSmoothingQuality = 'high';
    context.drawImage(source, 0, 0, width, height);
    return context.getImageData(0, 0, width, height);
  }

  function canvasOf(image) {
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    canvas.getContext('2d').putImageData(image, 0, 0);
    return canvas;
  }

  // B at A's size: scaled to fit exactly, as the command-line tools do;
  // then both in a transition of that size, which draws every frame.
  function fitPictures() {
    const a = state.given.a.image;
    const b = state.given.b.image;
    const sameSize = b.width === a.width && b.height === a.height;
    const fitted = sameSize ? b : imageDataOf(canvasOf(b), a.width, a.height, 'B');
    const transition = DiamondFade.createTransition(a.width, a.height);
    if (state.transition) state.transition.close();
    state.transition = transition;
    state.a = a;
    state.b = fitted;
    transition.a.set(a.data);
    transition.b.set(fitted.data);
    if (sameSize) return '';
    return 'B (' + state.given.b.name + ', ' + sizeText(b) + ') is scaled to A\'s ' +
        sizeText(a) + ' to fit.';
  }

  // The frame at `progress` with the page's choices, over the module's
  // memory until the next one.
  function renderFrame(progress) {
    return state.transition.render(progress, state.choices);
  }

  function drawThumb(name) {
    const slot = ui.slots[name];
    const image = state.given[name].image;
    slot.thumb.width = 160;
    slot.thumb.height = Math.max(1, Math.round(160 * image.height / image.width));
    slot.thumb.getContext('2d').drawImage(canvasOf(image), 0, 0, slot.thumb.width,
                                          slot.thumb.height);
    slot.size.textContent = state.given[name].name + ', ' + sizeText(image);
  }

  // Whether the frame was drawn. One the module could not draw (its memory
  // full) leaves the canvas as it was: the message says why, and playing
  // stops. The next frame drawn takes the message away.
  function drawFrame() {
    let frame;
    try {
      frame = renderFrame(state.progress);
    } catch (e) {
      stopPlaying();
      showError(e.message, 'frame');
      return false;
    }
    if (ui.error.dataset.from === 'frame') showError('');
    if (ui.frame.width !== frame.width || ui.frame.height !== frame.height) {
      ui.frame.width = frame.width;
      ui.frame.height = frame.height;
    }
    ui.frame.getContext('2d').putImageData(frame, 0, 0);
    state.framesDrawn += 1;
    ui.progressValue.textContent = progressText(state.progress);
    return true;
  }

  // Whether the frame was drawn (drawFrame).
  function setProgress(progress) {
    state.progress = progress;
    ui.progress.value = String(Math.round(progress * kSliderSteps));
    return drawFrame();
  }

  // A duration the page does not take is refused where it is typed, and
  // playing and saving keep the last one it took until it is put right.
  function takeDuration() {
    try {
      state.duration = readDuration();
      ui.duration.removeAttribute('aria-invalid');
      if (ui.error.dataset.from === 'duration') showError('');
    } catch (e) {
      ui.duration.setAttribute('aria-invalid', 'true');
      showError(e.message, 'duration');
    }
    ui.frameCount.textContent = frameCount() + ' frames';
  }

  // --- Choices ---

  // What the controls hold, in DiamondFade's names.
  function controlChoices() {
    return {
      softness: Number(ui.softness.value),
      outerRingFirst: ui.outerRingFirst.checked,
      rings: Number(ui.rings.value),
      centreX: Number(ui.centreX.value),
      centreY: Number(ui.centreY.value),
      easing: ui.easing.value,
    };
  }

  function setControls(choices) {
    ui.softness.value = String(choices.softness);
    ui.outerRingFirst.checked = choices.outerRingFirst;
    ui.rings.value = String(choices.rings);
    ui.centreX.value = String(choices.centreX);
    ui.centreY.value = String(choices.centreY);
    ui.easing.value = choices.easing;
  }

  function presetChoices(name) {
    return Object.assign({}, DiamondFade.defaultChoices, DiamondFade.presets[name]);
  }

  function sameChoices(a, b) {
    return Object.keys(DiamondFade.defaultChoices).every((name) => a[name] === b[name]);
  }

  // 'default', a preset's name, or null for any other choices.
  function presetOf(choices) {
    if (sameChoices(choices, DiamondFade.defaultChoices)) return 'default';
    return Object.keys(DiamondFade.presets).find(
        (name) => sameChoices(choices, presetChoices(name))) || null;
  }

  // What a saved file's name says of the choices: nothing at the defaults,
  // a preset's name, or each choice away from its default.
  function choicesTag(choices) {
    const preset = presetOf(choices);
    if (preset === 'default') return '';
    if (preset) return preset;
    const defaults = DiamondFade.defaultChoices;
    const parts = [];
    if (choices.softness !== defaults.softness) parts.push('softness' + choices.softness.toFixed(2));
    if (choices.outerRingFirst) parts.push('outer-ring-first');
    if (choices.rings !== defaults.rings) parts.push('rings' + choices.rings);
    if (choices.centreX !== defaults.centreX || choices.centreY !== defaults.centreY) {
      parts.push('centre' + choices.centreX.toFixed(3) + 'x' + choices.centreY.toFixed(3));
    }
    if (choices.easing !== defaults.easing) parts.push(choices.easing);
    return parts.join('-');
  }

  // A file name from its stem, the choices' tag and the rest.
  function fileName(stem, choices, rest) {
    return [stem, choicesTag(choices), rest].filter((part) => part !== '').join('-');
  }

  // The choices as a saved PNG carries them, in its tEXt chunk: DiamondFade's
  // names and values, which render() takes back.
  function choicesText(extra) {
    return JSON.stringify(Object.assign({}, extra, state.choices));
  }

  function showChoices() {
    const c = state.choices;
    ui.softnessValue.textContent = c.softness.toFixed(2);
    ui.ringsValue.textContent = String(c.rings);
    ui.centreXValue.textContent = c.centreX.toFixed(3);
    ui.centreYValue.textContent = c.centreY.toFixed(3);
    ui.preset.value = presetOf(c) || 'custom';
  }

  // The controls' choices become the page's, and the frame is drawn again.
  function takeChoices() {
    state.choices = controlChoices();
    showChoices();
    if (state.transition) drawFrame();
  }

  function choosePreset() {
    if (ui.preset.value === 'custom') return;
    setControls(presetChoices(ui.preset.value));
    takeChoices();
  }

  // A click on the frame puts the centre there: the point of the picture
  // under the pointer, the canvas scaled to fit its box (object-fit:
  // contain), to the centre sliders' step.
  function pickCentre(event) {
    const box = ui.frame.getBoundingClientRect();
    const scale = Math.min(box.width / ui.frame.width, box.height / ui.frame.height);
    const shownWidth = ui.frame.width * scale;
    const shownHeight = ui.frame.height * scale;
    const fraction = (at, start, size) =>
      Math.round(Math.min(1, Math.max(0, (at - start) / size)) * 1000) / 1000;
    ui.centreX.value = String(fraction(event.clientX, box.left + (box.width - shownWidth) / 2,
                                       shownWidth));
    ui.centreY.value = String(fraction(event.clientY, box.top + (box.height - shownHeight) / 2,
                                       shownHeight));
    takeChoices();
  }

  // --- Pictures in ---

  // The size a PNG, GIF, BMP or JPEG file gives in its header, or null.
  function headerSize(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const starts = (...signature) => signature.every((byte, i) => bytes[i] === byte);
    if (bytes.length >= 24 && starts(0x89, 0x50, 0x4e, 0x47)) {
      return {width: view.getUint32(16), height: view.getUint32(20)};
    }
    if (bytes.length >= 10 && starts(0x47, 0x49, 0x46)) {
      return {width: view.getUint16(6, true), height: view.getUint16(8, true)};
    }
    if (bytes.length >= 26 && starts(0x42, 0x4d)) {
      return {width: Math.abs(view.getInt32(18, true)), height: Math.abs(view.getInt32(22, true))};
    }
    if (bytes.length >= 4 && starts(0xff, 0xd8)) return jpegSize(bytes, view);
    return null;
  }

  // The first start-of-frame marker's size, walking the segments.
  function jpegSize(bytes, view) {
    for (let at = 2; at + 9 <= bytes.length;) {
      if (bytes[at] !== 0xff) return null;
      const marker = bytes[at + 1];
      if (marker === 0xff) { at += 1; continue; }
      const isFrame = marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker);
      if (isFrame) return {width: view.getUint16(at + 7), height: view.getUint16(at + 5)};
      at += 2 + view.getUint16(at + 2);
    }
    return null;
  }

  function overPixelLimit(name, width, height) {
    return new Error(name + ' is ' + width + ' × ' + height + ' pixels; the page takes ' +
                     'pictures up to 16,777,216 pixels (4096 × 4096).');
  }

  // Whether the browser could hold a canvas of this size at all.
  function browserDraws(width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const holds = canvasHolds(canvas.getContext('2d', {willReadFrequently: true}), width, height);
    canvas.width = canvas.height = 0;
    return holds;
  }

  async function decodePicture(file) {
    if (file.size > kMaxFileBytes) {
      throw new Error(file.name + ' is larger than 256 MiB, the most the page reads.');
    }
    // The size is checked before the pixels are decoded, and names the
    // reason when the browser cannot decode a picture that large.
    const size = headerSize(new Uint8Array(await file.slice(0, kHeaderBytes).arrayBuffer()));
    if (size && size.width * size.height > kMaxPixels) {
      throw overPixelLimit(file.name, size.width, size.height);
    }
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, {premultiplyAlpha: 'none',
                                               colorSpaceConversion: 'none'});
    } catch (e) {
      if (size && size.width > 0 && size.height > 0 && !browserDraws(size.width, size.height)) {
        throw tooLargeToDraw(file.name, size.width, size.height);
      }
      throw new Error(file.name + ' is not a picture this browser can read.');
    }
    try {
      if (bitmap.width * bitmap.height > kMaxPixels) {
        throw overPixelLimit(file.name, bitmap.width, bitmap.height);
      }
      return imageDataOf(bitmap, bitmap.width, bitmap.height, file.name);
    } finally {
      bitmap.close();
    }
  }

  // Reads the files for the named slots; a file that fails leaves every
  // picture and the frame as they were.
  async function takePictures(entries) {
    if (state.busy) return;
    stopPlaying();
    showError('');
    try {
      const decoded = [];
      for (const [name, file] of entries) {
        decoded.push([name, {name: file.name, image: await decodePicture(file)}]);
      }
      const kept = Object.assign({}, state.given);
      for (const [name, picture] of decoded) state.given[name] = picture;
      let note;
      try {
        note = fitPictures();
      } catch (e) {
        state.given = kept;
        throw e;
      }
      for (const [name] of decoded) drawThumb(name);
      showStatus(note);
      drawFrame();
    } catch (e) {
      showError(e.message);
    }
  }

  function picturesOnly(files) {
    return Array.from(files || []);
  }

  function dropOn(target, name) {
    target.addEventListener('dragover', (event) => {
      event.preventDefault();
      event.stopPropagation();
      target.classList.add('dropping');
    });
    target.addEventListener('dragleave', () => target.classList.remove('dropping'));
    target.addEventListener('drop', (event) => {
      event.preventDefault();
      event.stopPropagation();
      target.classList.remove('dropping');
      const files = picturesOnly(event.dataTransfer && event.dataTransfer.files);
      if (name && files.length >= 1) {
        takePictures([[name, files[0]]]);
      } else if (files.length >= 2) {
        takePictures([['a', files[0]], ['b', files[1]]]);
      } else if (files.length === 1) {
        showError('Drop one picture on A or on B, or two at once anywhere on the page.');
      }
    });
  }

  // --- Playing ---

  function stopPlaying() {
    if (!state.playing) return;
    cancelAnimationFrame(state.playing.request);
    state.playing = null;
    ui.play.textContent = 'Play';
    ui.play.setAttribute('aria-pressed', 'false');
  }

  function startPlaying() {
    if (!durationTaken()) return;
    const count = frameCount();
    const fps = Number(ui.fps.value);
    // From the slider's frame on, or from the start at the end.
    let first = Math.floor(state.progress * (count - 1) + 1e-9);
    if (first >= count - 1) first = 0;
    const started = performance.now();
    state.playing = {request: 0};
    ui.play.textContent = 'Pause';
    ui.play.setAttribute('aria-pressed', 'true');
    const playing = state.playing;
    const tick = (now) => {
      const index = Math.min(count - 1, first + Math.floor((now - started) * fps / 1000));
      const progress = frameProgress(index, count);
      if (progress !== state.progress) setProgress(progress);
      // A frame that was not drawn has stopped this play.
      if (state.playing !== playing) return;
      if (index === count - 1) {
        stopPlaying();
      } else {
        state.playing.request = requestAnimationFrame(tick);
      }
    };
    state.playing.request = requestAnimationFrame(tick);
  }

  // --- Saving ---

  function saveBlob(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  async function busyWith(button, work) {
    if (state.busy) return;
    state.busy = true;
    stopPlaying();
    showError('');
    const buttons = [ui.saveFrame, ui.saveSheet, ui.saveVideo, ui.play];
    buttons.forEach((b) => { b.disabled = true; });
    // The choices stay as they are while a file is made of them.
    ui.choices.disabled = true;
    try {
      await work();
    } catch (e) {
      showError(e.message);
    } finally {
      state.busy = false;
      buttons.forEach((b) => { b.disabled = b === ui.saveVideo && !canRecord(); });
      ui.choices.disabled = false;
      button.focus();
    }
  }

  // Playing and saving refuse a duration the field holds but the page does
  // not take, rather than use another.
  function durationTaken() {
    try {
      readDuration();
      return true;
    } catch (e) {
      showError(e.message, 'duration');
      return false;
    }
  }

  async function saveFrame() {
    // A copy, and its progress: the slider may move while the PNG is made,
    // and the transition's frame is drawn over by the next one.
    const progress = state.progress;
    const shown = renderFrame(progress);
    const frame = new ImageData(new Uint8ClampedArray(shown.data), shown.width, shown.height);
    const blob = await DiamondFadePng.encodePng(frame, {
      'Diamond Fade': choicesText({progress: progress}),
    });
    saveBlob(blob, fileName('diamond-fade', state.choices, progressText(progress)) + '.png');
    showStatus('Saved the frame at ' + progressText(progress) + ' as a PNG.');
  }

  // The command-line tools' contact sheet: thumbnails in a square box that shrinks as
  // frames are added, about as many columns as rows, each labelled with its
  // index and progress, on light grey.
  const kSheet = {box: 240, width: 4096, gap: 8, label: 26, labelWidth: 120};

  function thumbnailSize(count, width, height) {
    const columns = sheetColumns(count);
    const box = Math.max(16, Math.min(kSheet.box, Math.floor(kSheet.width / columns) - kSheet.gap));
    let w = Math.min(box, width);
    let h = Math.max(1, Math.floor(height * w / width));
    if (h > box) {
      h = box;
      w = Math.max(1, Math.floor(width * box / height));
    }
    return {width: w, height: h};
  }

  function sheetColumns(count) {
    return Math.min(count, Math.max(1, Math.ceil(Math.sqrt(count))));
  }

  async function saveContactSheet() {
    const count = frameCount();
    const thumb = thumbnailSize(count, state.a.width, state.a.height);
    const columns = sheetColumns(count);
    const rows = Math.ceil(count / columns);
    const cellWidth = Math.max(thumb.width, kSheet.labelWidth) + kSheet.gap;
    const cellHeight = thumb.height + kSheet.label + kSheet.gap;
    const sheet = document.createElement('canvas');
    sheet.width = columns * cellWidth + kSheet.gap;
    sheet.height = rows * cellHeight + kSheet.gap;
    const context = sheet.getContext('2d');
    context.fillStyle = 'rgb(235, 235, 235)';
    context.fillRect(0, 0, sheet.width, sheet.height);
    context.imageSmoothingQuality = 'high';
    context.fillStyle = 'rgb(20, 20, 20)';
    context.font = 'bold 14px monospace';
    context.textBaseline = 'top';
    for (let i = 0; i < count; ++i) {
      const progress = frameProgress(i, count);
      const frame = renderFrame(progress);
      const left = kSheet.gap + (i % columns) * cellWidth;
      const top = kSheet.gap + Math.floor(i / columns) * cellHeight;
      context.drawImage(canvasOf(frame), left, top, thumb.width, thumb.height);
      context.fillText(i + ': ' + progressText(progress), left + 2, top + thumb.height + 6);
    }
    const blob = await new Promise((resolve) => sheet.toBlob(resolve, 'image/png'));
    if (!blob) throw new Error('This browser could not encode the contact sheet.');
    const named = await DiamondFadePng.withText(blob, {
      'Diamond Fade': choicesText({frames: count}),
    });
    saveBlob(named, fileName('contact-sheet', state.choices, '') + '.png');
    showStatus('Saved a contact sheet of ' + count + ' frames.');
  }

  function recordingType() {
    const types = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'];
    return types.find((type) => MediaRecorder.isTypeSupported(type));
  }

  function canRecord() {
    return typeof MediaRecorder === 'function' && typeof ui.frame.captureStream === 'function' &&
        recordingType() !== undefined;
  }

  // Each frame is drawn and handed to the recorder at its time.
  async function saveTransition() {
    const count = frameCount();
    const fps = Number(ui.fps.value);
    const stream = ui.frame.captureStream(0);
    const track = stream.getVideoTracks()[0];
    const recorder = new MediaRecorder(stream, {mimeType: recordingType()});
    const chunks = [];
    recorder.ondataavailable = (event) => { if (event.data.size) chunks.push(event.data); };
    const stopped = new Promise((resolve) => { recorder.onstop = resolve; });
    const kept = state.progress;
    recorder.start();
    const started = performance.now();
    for (let i = 0; i < count; ++i) {
      const due = started + i * 1000 / fps;
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - performance.now())));
      if (!setProgress(frameProgress(i, count))) {
        // No recording with a frame that was not drawn in it.
        recorder.onstop = null;
        recorder.stop();
        track.stop();
        throw new Error(ui.error.textContent);
      }
      track.requestFrame();
      showStatus('Recording frame ' + (i + 1) + ' of ' + count + '…');
    }
    await new Promise((resolve) => setTimeout(resolve, 1000 / fps));
    recorder.stop();
    await stopped;
    track.stop();
    setProgress(kept);
    saveBlob(new Blob(chunks, {type: 'video/webm'}),
             fileName('diamond-fade', state.choices, '') + '.webm');
    showStatus('Saved the transition, ' + count + ' frames at ' + fps + ' fps, as WebM.');
  }

  // --- Wiring ---

  function wire() {
    ui.progress.max = String(kSliderSteps);
    ui.progress.addEventListener('input', () => {
      stopPlaying();
      setProgress(Number(ui.progress.value) / kSliderSteps);
    });
    ui.play.addEventListener('click', () => {
      if (state.playing) stopPlaying();
      else if (!state.busy) startPlaying();
    });
    ui.fps.addEventListener('change', takeDuration);
    for (const control of [ui.softness, ui.rings, ui.centreX, ui.centreY]) {
      control.addEventListener('input', takeChoices);
    }
    ui.outerRingFirst.addEventListener('change', takeChoices);
    ui.easing.addEventListener('change', takeChoices);
    ui.preset.addEventListener('change', choosePreset);
    ui.frame.classList.add('centre-pick');
    ui.frame.addEventListener('click', (event) => {
      if (!state.busy && state.transition) pickCentre(event);
    });
    ui.duration.addEventListener('input', takeDuration);
    for (const name of ['a', 'b']) {
      const slot = ui.slots[name];
      slot.choose.addEventListener('click', () => slot.file.click());
      slot.file.addEventListener('change', () => {
        if (slot.file.files.length) takePictures([[name, slot.file.files[0]]]);
        slot.file.value = '';
      });
      dropOn(slot.slot, name);
    }
    dropOn(document.body, null);
    ui.saveFrame.addEventListener('click', () => busyWith(ui.saveFrame, saveFrame));
    ui.saveSheet.addEventListener('click', () => {
      if (durationTaken()) busyWith(ui.saveSheet, saveContactSheet);
    });
    ui.saveVideo.addEventListener('click', () => {
      if (durationTaken()) busyWith(ui.saveVideo, saveTransition);
    });
    if (!canRecord()) {
      ui.saveVideo.disabled = true;
      ui.saveVideo.title = 'This browser cannot record video (MediaRecorder with WebM).';
    }
  }

  async function start() {
    wire();
    takeDuration();
    // The controls as the browser kept them (going back to the page keeps
    // a form's values), shown and taken.
    state.choices = controlChoices();
    showChoices();
    await DiamondFade.ready;
    ui.kernel.textContent = 'Renderer: WebAssembly, ' +
        (DiamondFade.build === 'simd128' ? 'SIMD128 (' + DiamondFade.kernel + ' kernel)'
                                         : 'C kernel (no SIMD128 in this browser)') + '.';
    const builtA = DiamondFadePictures.builtinA();
    const builtB = DiamondFadePictures.builtinB();
    state.given.a = {name: 'built-in A', image: new ImageData(builtA.data, builtA.width,
                                                              builtA.height)};
    state.given.b = {name: 'built-in B', image: new ImageData(builtB.data, builtB.width,
                                                              builtB.height)};
    drawThumb('a');
    drawThumb('b');
    fitPictures();
    setProgress(0.5);
  }

  // What the tests read back; the page itself never uses it.
  window.diamondFadePage = {
    ready: start(),
    state: () => ({progress: state.progress, framesDrawn: state.framesDrawn,
                   width: state.a && state.a.width, height: state.a && state.a.height,
                   duration: state.duration, choices: Object.assign({}, state.choices)}),
    pictures: () => ({a: state.a, b: state.b}),
  };
  window.diamondFadePage.ready.catch((e) => showError('The renderer did not load: ' + e.message));
})();
