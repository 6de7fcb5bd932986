// The web player's page: the playlist, the controls and the pictures. The audio worklet
// (worklet.mjs) renders what plays from its own instance of the library; this page keeps one
// instance too, for the songs' facts and lengths, and the WAV worker (wav-worker.mjs) a third.
import {
  Quorv, QuorvError, compileModule, CHIPS, SAMPLE_RATE, FADE_MODULE, SEEK_EXACT, TAGS, fnv1a64, hex64,
} from './quorv.mjs';

const $ = (id) => document.getElementById(id);
const svg = (paths) => `<svg viewBox="0 0 24 24" aria-hidden="true">${paths}</svg>`;
const ICONS = {
  play: svg('<path d="M7 4v16l13-8z"/>'),
  pause: svg('<path d="M6 4h4v16H6zM14 4h4v16h-4z"/>'),
  sound: svg('<path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16 8.5a5 5 0 0 1 0 7M18.5 6a8.5 8.5 0 0 1 0 12" fill="none" stroke="currentColor" stroke-width="2"/>'),
  muted: svg('<path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16 9l6 6M22 9l-6 6" fill="none" stroke="currentColor" stroke-width="2"/>'),
};
const SEEK_STEP_S = 5;
const RESTART_AFTER_S = 3;  // "previous" restarts the song when it has played longer than this

const state = {
  module: null,      // the compiled WebAssembly.Module, shared with the worklet and the worker
  quorv: null,       // this page's instance
  songs: [],         // { name, bytes, facts, lengthPairs, error }
  current: -1,
  playing: false,
  position: 0,       // pairs, as the worklet last said
  lengthPairs: 0,
  // quorv-render's defaults: two loops, the player's own fade, a saturating mix.
  settings: { loops: 2, fadeMs: FADE_MODULE, clamp: true, voiceMute: 0, chipMute: 0 },
  scopeMode: 'chip',
  context: null,
  node: null,
  gain: null,
  muted: false,
  frame: null,       // the last picture frame from the worklet
  levels: [0, 0],
  timing: null,
  seeking: false,
};

// ---- words for the user ----

function say(text, isError = false) {
  const el = $('message');
  el.textContent = text;
  el.classList.toggle('error', isError);
}

function reasonOf(error) {
  return error instanceof QuorvError ? error.message : `could not be read (${error.message})`;
}

function clock(pairs) {
  if (!Number.isFinite(pairs)) return '∞';
  const seconds = Math.floor(pairs / SAMPLE_RATE);
  const h = Math.floor(seconds / 3600);
  const m = Math.floor(seconds / 60) % 60;
  const s = String(seconds % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

// ---- the playlist ----

function measure(entry) {
  const song = state.quorv.open(entry.bytes);
  try {
    song.configure(state.settings);
    entry.facts = song.facts();
    entry.lengthPairs = song.lengthPairs;
  } finally {
    song.close();
  }
}

async function addFiles(files, note = '') {
  let added = 0;
  let bad = 0;
  for (const file of files) {
    const entry = { name: file.name, bytes: null, facts: null, lengthPairs: 0, error: null };
    try {
      entry.bytes = new Uint8Array(await file.arrayBuffer());
      measure(entry);
      added++;
    } catch (error) {
      entry.error = reasonOf(error);
      bad++;
    }
    state.songs.push(entry);
  }
  renderPlaylist();
  const parts = [`${added} song${added === 1 ? '' : 's'} added`];
  if (bad) parts.push(`${bad} could not be played (reasons in the list)`);
  if (note) parts.push(note);
  say(parts.join('; ') + '.', bad > 0);
  if (state.current < 0) {
    const first = state.songs.findIndex((s) => !s.error);
    if (first >= 0) await select(first, false);
  }
  updateButtons();
}

function renderPlaylist() {
  const body = $('playlist').tBodies[0];
  body.replaceChildren();
  if (state.songs.length === 0) {
    const row = body.insertRow();
    row.className = 'empty';
    const cell = row.insertCell();
    cell.colSpan = 4;
    cell.textContent = 'Drop GYM files or a folder here, or use Add files.';
    return;
  }
  state.songs.forEach((entry, index) => {
    const row = body.insertRow();
    row.dataset.index = index;
    row.insertCell().textContent = index + 1;
    const title = row.insertCell();
    const game = row.insertCell();
    const length = row.insertCell();
    length.className = 'num';
    if (entry.error) {
      row.className = 'bad';
      title.textContent = entry.name;
      const reason = document.createElement('span');
      reason.className = 'reason';
      reason.textContent = entry.error;
      title.append(reason);
      game.textContent = '';
      length.textContent = '–';
      return;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'song-button';
    button.textContent = entry.facts.tags?.title || entry.name;
    button.title = entry.name;
    button.addEventListener('click', () => select(index, true));
    title.append(button);
    game.textContent = entry.facts.tags?.game || '';
    length.textContent = clock(entry.lengthPairs);
    if (index === state.current) {
      row.classList.add('current');
      row.setAttribute('aria-current', 'true');
    }
  });
}

// A folder dropped on the page: walks it and keeps the files with a GYM name.
async function filesOfEntry(entry, out) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    out.push({ file, path: entry.fullPath });
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) await filesOfEntry(child, out);
    }
  }
}

const isGymName = (name) => /\.gymx?$/i.test(name);

// Files picked or dropped one by one are all tried; from folders, only GYM names are taken, and
// the page says how many others it left out.
// found: { file, path } in the folder's order of paths.
async function addFromFolder(found) {
  const songs = found.filter((f) => isGymName(f.file.name)).sort((a, b) => a.path.localeCompare(b.path)).map((f) => f.file);
  const others = found.length - songs.length;
  await addFiles(songs, others ? `${others} file${others === 1 ? '' : 's'} without a .gym name left out of the folder` : '');
}

async function dropped(dataTransfer) {
  const items = [...(dataTransfer.items || [])].filter((i) => i.kind === 'file');
  if (items.length === 0 && dataTransfer.files.length === 0) {
    say('Only files and folders can be dropped here.', true);
    return;
  }
  const entries = items.map((i) => i.webkitGetAsEntry?.()).filter(Boolean);
  if (entries.length === 0) return addFiles([...dataTransfer.files]);
  const loose = [];
  const inFolders = [];
  for (const entry of entries) {
    if (entry.isDirectory) await filesOfEntry(entry, inFolders);
    else await filesOfEntry(entry, loose);
  }
  if (loose.length || !inFolders.length) await addFiles(loose.map((f) => f.file));
  if (inFolders.length) await addFromFolder(inFolders);
}

// ---- audio ----

async function ensureAudio() {
  if (state.context) return;
  if (!window.isSecureContext || typeof AudioWorkletNode !== 'function') {
    throw new Error('playing needs a page served over https or from localhost (this browser offers no audio worklet here)');
  }
  const context = new AudioContext({ sampleRate: SAMPLE_RATE, latencyHint: 'playback' });
  await context.audioWorklet.addModule('worklet.mjs');
  const node = new AudioWorkletNode(context, 'quorv-player', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { module: state.module, settings: state.settings, scopes: state.scopeMode },
  });
  const gain = context.createGain();
  gain.gain.value = state.muted ? 0 : 1;
  node.connect(gain).connect(context.destination);
  node.port.onmessage = (event) => fromWorklet(event.data);
  node.onprocessorerror = () => say('The audio renderer stopped with an error; reload the page to play again.', true);
  Object.assign(state, { context, node, gain });
}

// Starts the audio on first use; false (and the reason shown) when it cannot start.
async function audioReady() {
  try {
    await ensureAudio();
    return true;
  } catch (error) {
    say(`The song cannot be played: ${error.message}.`, true);
    return false;
  }
}

function fromWorklet(message) {
  switch (message.type) {
    case 'loaded':
      state.lengthPairs = message.lengthPairs;
      state.position = message.position;
      showPosition();
      break;
    case 'length':
      state.lengthPairs = message.lengthPairs;
      showPosition();
      break;
    case 'position':
      state.position = message.position;
      state.seeking = false;
      showPosition();
      break;
    case 'frame':
      state.position = message.position;
      state.frame = message;
      state.timing = message.timing;
      showPosition();
      break;
    case 'ended':
      advance();
      break;
    case 'error':
      say(`Playback failed: ${message.message}`, true);
      break;
    default:
      break;
  }
}

async function select(index, play) {
  const entry = state.songs[index];
  if (!entry || entry.error) return;
  state.current = index;
  state.position = 0;
  state.lengthPairs = entry.lengthPairs;
  state.frame = null;
  showSong(entry);
  renderPlaylist();
  updateButtons();
  if (play && !(await audioReady())) return;
  if (state.node) {
    state.node.port.postMessage({ type: 'load', song: entry.bytes.slice(), settings: state.settings, playing: play });
  }
  if (play) await setPlaying(true);
  else if (state.playing) await setPlaying(false);
  showPosition();
}

async function setPlaying(playing) {
  if (state.current < 0) return;
  if (playing) {
    const first = !state.context;
    if (!(await audioReady())) return;
    if (first) {
      state.node.port.postMessage({ type: 'load', song: state.songs[state.current].bytes.slice(), settings: state.settings, playing: true });
    }
    await state.context.resume();
  }
  state.playing = playing;
  state.node?.port.postMessage({ type: playing ? 'play' : 'pause' });
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = playing ? 'playing' : 'paused';
  // A paused player lets the audio device sleep.
  if (!playing && state.context) state.context.suspend();
  const button = $('play');
  button.innerHTML = playing ? ICONS.pause : ICONS.play;
  button.setAttribute('aria-label', playing ? 'Pause (space)' : 'Play (space)');
}

function playable(from, step) {
  for (let i = from; i >= 0 && i < state.songs.length; i += step) if (!state.songs[i].error) return i;
  return -1;
}

async function advance() {
  const next = playable(state.current + 1, 1);
  if (next >= 0) await select(next, true);
  else { await setPlaying(false); say('End of the playlist.'); }
}

async function previous() {
  if (state.position > RESTART_AFTER_S * SAMPLE_RATE) return seekTo(0);
  const before = playable(state.current - 1, -1);
  if (before >= 0) await select(before, state.playing);
}

function seekTo(pairs) {
  if (state.current < 0) return;
  const end = Number.isFinite(state.lengthPairs) ? state.lengthPairs : Infinity;
  const target = Math.max(0, Math.min(Math.floor(pairs), end));
  state.position = target;
  showPosition();
  if (state.node) {
    state.seeking = true;
    state.node.port.postMessage({ type: 'seek', pairs: target });
  }
}

// The loop count, fade, mix and scope mode are kept for the next visit (mutes are not).
const SAVED = 'quorv-web-player';

function save() {
  const { loops, fadeMs, clamp } = state.settings;
  try { localStorage.setItem(SAVED, JSON.stringify({ loops, fadeMs, clamp, scopes: state.scopeMode })); } catch { /* private mode */ }
}

function restore() {
  let saved;
  try { saved = JSON.parse(localStorage.getItem(SAVED) || 'null'); } catch { saved = null; }
  if (!saved) return;
  if (Number.isInteger(saved.loops) && saved.loops >= 0 && saved.loops <= 99) state.settings.loops = saved.loops;
  if ([...$('fade').options].some((o) => Number(o.value) === saved.fadeMs)) state.settings.fadeMs = saved.fadeMs;
  if (typeof saved.clamp === 'boolean') state.settings.clamp = saved.clamp;
  if (saved.scopes === 'chip' || saved.scopes === 'voice') state.scopeMode = saved.scopes;
  $('loops').value = state.settings.loops;
  $('fade').value = String(state.settings.fadeMs);
  $('wrap').checked = !state.settings.clamp;
  document.querySelector(`input[name=scopes][value=${state.scopeMode}]`).checked = true;
}

function changeSettings(change) {
  Object.assign(state.settings, change);
  save();
  state.node?.port.postMessage({ type: 'settings', settings: change });
  if ('loops' in change || 'fadeMs' in change) {
    for (const entry of state.songs) if (!entry.error) measure(entry);
    if (state.current >= 0) state.lengthPairs = state.songs[state.current].lengthPairs;
    renderPlaylist();
    showPosition();
  }
  if ('voiceMute' in change || 'chipMute' in change) showMutes();
}

// ---- what the page shows ----

function showSong(entry) {
  const tags = entry.facts.tags;
  $('now-title').textContent = tags?.title || entry.name;
  $('now-game').textContent = [tags?.game, tags?.publisher].filter(Boolean).join(' · ');
  document.title = `${tags?.title || entry.name} – quorv web player`;
  if ('mediaSession' in navigator) {
    navigator.mediaSession.metadata = new MediaMetadata({ title: tags?.title || entry.name, artist: tags?.publisher || '', album: tags?.game || '' });
  }
  const list = $('tags');
  list.replaceChildren();
  const add = (name, value) => {
    const dt = document.createElement('dt');
    dt.textContent = name;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  };
  add('file', entry.name);
  add('form', `${entry.facts.form}, ${entry.facts.frames} frames${entry.facts.loops ? `, loops from frame ${entry.facts.loopFrame}` : ''}`);
  if (tags) TAGS.forEach((name) => { if (tags[name]) add(name, tags[name]); });
  else add('texts', 'none: a plain song has no GYMX header');
  buildMixer(entry.facts);
  buildScopes();
}

function showPosition() {
  const total = state.lengthPairs;
  const bar = $('seek');
  const entry = state.songs[state.current];
  // A song that loops without end is sought within its first pass.
  const span = Number.isFinite(total) ? total : (entry ? Math.round(entry.facts.frames * SAMPLE_RATE / 60) : 0);
  bar.max = (span / SAMPLE_RATE).toFixed(1);
  if (!bar.matches(':active') && !state.seeking) bar.value = (Math.min(state.position, span) / SAMPLE_RATE).toFixed(1);
  bar.setAttribute('aria-valuetext', `${clock(state.position)} of ${clock(total)}`);
  $('time-now').textContent = clock(state.position);
  $('time-total').textContent = clock(total);
}

function updateButtons() {
  const has = state.current >= 0;
  $('play').disabled = !has;
  $('seek').disabled = !has;
  $('download').disabled = !has;
  $('next').disabled = playable(state.current + 1, 1) < 0;
  $('prev').disabled = !has;
}

// ---- chips and voices ----

function buildMixer(facts) {
  const root = $('chips');
  root.replaceChildren();
  for (const chip of CHIPS) {
    const used = (facts.chips & chip.bit) !== 0;
    const set = document.createElement('fieldset');
    set.className = `chip chip-${chip.name}${used ? '' : ' unused'}`;
    const legend = document.createElement('legend');
    legend.append(chip.label);
    legend.append(toggle('mute-toggle', 'mute', `Mute ${chip.label}`, () => changeSettings({ chipMute: state.settings.chipMute ^ chip.bit }), { chip: chip.bit, kind: 'mute' }));
    legend.append(toggle('solo', 'solo', `Solo ${chip.label}`, () => soloChip(chip.bit), { chip: chip.bit, kind: 'solo' }));
    set.append(legend);
    const voices = document.createElement('div');
    voices.className = 'voices';
    for (const voice of state.quorv.voices.filter((v) => v.chip === chip.bit)) {
      const inUse = (facts.voicesUsed & (1 << voice.index)) !== 0;
      const group = document.createElement('span');
      group.className = 'voice';
      const mute = toggle('mute-toggle', voice.name, `Mute ${voice.name}${inUse ? '' : ' (not used by this song)'}`,
        () => changeSettings({ voiceMute: (state.settings.voiceMute ^ (1 << voice.index)) >>> 0 }), { voice: voice.index, kind: 'mute' });
      const solo = toggle('solo', 'S', `Solo ${voice.name}`, () => soloVoice(voice.index), { voice: voice.index, kind: 'solo' });
      mute.disabled = !inUse;
      solo.disabled = !inUse;
      group.append(mute, solo);
      voices.append(group);
    }
    set.append(voices);
    root.append(set);
  }
  showMutes();
}

function toggle(className, text, label, onClick, data) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  button.setAttribute('aria-label', label);
  button.setAttribute('aria-pressed', 'false');
  Object.assign(button.dataset, data);
  button.addEventListener('click', onClick);
  return button;
}

function usedVoices() {
  const entry = state.songs[state.current];
  return entry ? entry.facts.voicesUsed >>> 0 : 0;
}

function soloVoice(index) {
  const used = usedVoices();
  const alone = (used & ~(1 << index)) >>> 0;
  const soloed = (state.settings.voiceMute & used) >>> 0 === alone && !(state.settings.voiceMute & (1 << index));
  changeSettings({ voiceMute: soloed ? 0 : alone });
}

function soloChip(bit) {
  const others = 7 & ~bit;
  changeSettings({ chipMute: state.settings.chipMute === others ? 0 : others });
}

function showMutes() {
  const { voiceMute, chipMute } = state.settings;
  const used = usedVoices();
  for (const button of $('chips').querySelectorAll('button')) {
    const d = button.dataset;
    let pressed;
    if (d.chip && d.kind === 'mute') pressed = (chipMute & d.chip) !== 0;
    else if (d.chip) pressed = chipMute === (7 & ~d.chip);
    else if (d.kind === 'mute') pressed = (voiceMute & (1 << d.voice)) !== 0;
    else pressed = used !== (1 << d.voice) && ((voiceMute & used) >>> 0) === ((used & ~(1 << d.voice)) >>> 0);
    button.setAttribute('aria-pressed', String(pressed));
  }
  for (const scope of $('scopes').children) scope.classList.toggle('muted', isStemMuted(scope.dataset));
}

// ---- pictures ----

function isStemMuted(d) {
  const { voiceMute, chipMute } = state.settings;
  if (d.chip) return (chipMute & d.chip) !== 0;
  const voice = state.quorv.voices[d.voice];
  return (voiceMute & (1 << voice.index)) !== 0 || (chipMute & voice.chip) !== 0;
}

function buildScopes() {
  const root = $('scopes');
  root.replaceChildren();
  const entry = state.songs[state.current];
  if (!entry) return;
  const stems = state.scopeMode === 'voice'
    ? state.quorv.voices.filter((v) => entry.facts.voicesUsed & (1 << v.index)).map((v) => ({ key: v.name, label: v.name, voice: v.index, chip: 0 }))
    : CHIPS.filter((c) => entry.facts.chips & c.bit).map((c) => ({ key: c.name, label: c.label, chip: c.bit }));
  for (const stem of stems) {
    const box = document.createElement('div');
    box.className = 'scope';
    box.dataset.key = stem.key;
    if (stem.chip) box.dataset.chip = stem.chip; else box.dataset.voice = stem.voice;
    const canvas = document.createElement('canvas');
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `Oscilloscope of ${stem.label}`);
    const label = document.createElement('span');
    label.textContent = stem.label;
    box.append(canvas, label);
    root.append(box);
  }
  showMutes();
}

function colourOf(key) {
  const chip = CHIPS.find((c) => c.name === key) || CHIPS.find((c) => c.bit === state.quorv.voices.find((v) => v.name === key)?.chip);
  return getComputedStyle(document.documentElement).getPropertyValue(`--${chip ? chip.name : 'fm'}`).trim() || '#6fd3a8';
}

function fit(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
  return canvas.getContext('2d');
}

function drawScope(canvas, data, colour) {
  const g = fit(canvas);
  const { width, height } = canvas;
  g.clearRect(0, 0, width, height);
  g.strokeStyle = '#2a3744';
  g.beginPath(); g.moveTo(0, height / 2); g.lineTo(width, height / 2); g.stroke();
  if (!data || data.length < 2) return;
  // Starts at a rising zero crossing in the first half, so a steady tone stands still.
  let start = 0;
  const half = data.length >> 1;
  for (let i = 1; i < half; i++) if (data[i - 1] < 0 && data[i] >= 0) { start = i; break; }
  const count = Math.min(half, data.length - start);
  // A voice alone is often far below full scale: each picture is scaled to its own peak (up to
  // 16 times), so quiet voices still show their shape.
  let peak = 1;
  for (let i = start; i < start + count; i++) peak = Math.max(peak, Math.abs(data[i]));
  const scale = Math.min(16, 0.9 * 32768 / peak);
  g.strokeStyle = colour;
  g.lineWidth = Math.max(1, (window.devicePixelRatio || 1) * 1.2);
  g.beginPath();
  for (let x = 0; x < width; x++) {
    const v = data[start + Math.floor(x * count / width)] * scale / 32768;
    const y = height / 2 - v * (height / 2 - 2);
    if (x === 0) g.moveTo(x, y); else g.lineTo(x, y);
  }
  g.stroke();
}

function drawMeter() {
  const canvas = $('meter');
  const g = fit(canvas);
  const { width, height } = canvas;
  g.clearRect(0, 0, width, height);
  const frame = state.frame;
  if (frame && state.playing) {
    const peaks = [0, 0];
    for (let i = 0; i < frame.mix.length; i++) {
      const v = Math.abs(frame.mix[i]);
      if (v > peaks[i & 1]) peaks[i & 1] = v;
    }
    // Peaks rise at once and fall by about 20 dB a second.
    for (let c = 0; c < 2; c++) state.levels[c] = Math.max(peaks[c] / 32768, state.levels[c] * 0.93);
  } else {
    state.levels = state.levels.map((l) => l * 0.9);
  }
  const bar = (height - 2) / 2;
  state.levels.forEach((level, c) => {
    const db = level > 0 ? 20 * Math.log10(level) : -60;
    const fill = Math.max(0, Math.min(1, (db + 60) / 60));
    const gradient = g.createLinearGradient(0, 0, width, 0);
    gradient.addColorStop(0, '#3c8f6c');
    gradient.addColorStop(0.75, '#6fd3a8');
    gradient.addColorStop(0.9, '#f2b866');
    gradient.addColorStop(1, '#ff8a80');
    g.fillStyle = gradient;
    g.fillRect(0, c * (bar + 2), width * fill, bar);
  });
}

function draw() {
  const frame = state.frame;
  const stems = new Map((frame?.stems || []).map((s) => [s.key, s.data]));
  for (const box of $('scopes').children) {
    drawScope(box.firstChild, state.playing ? stems.get(box.dataset.key) : null, colourOf(box.dataset.key));
  }
  drawMeter();
  if (!$('debug').hidden) showTiming();
  requestAnimationFrame(draw);
}

function showTiming() {
  const t = state.timing;
  const quantumMs = 128 / SAMPLE_RATE * 1000;
  $('debug').textContent = t && t.quanta
    ? `worklet render per quantum\nmean ${(t.totalMs / t.quanta).toFixed(3)} ms (${(100 * t.totalMs / t.quanta / quantumMs).toFixed(1)}% of ${quantumMs.toFixed(2)} ms)\n` +
      `max  ${t.maxMs.toFixed(0)} ms (the worklet's clock counts whole ms)\nquanta ${t.quanta}, scopes ${state.frame?.stems.length ?? 0}`
    : 'worklet render per quantum: nothing played yet';
}

// ---- WAV download ----

function download() {
  const entry = state.songs[state.current];
  if (!entry) return;
  const status = $('download-status');
  status.textContent = 'Rendering the WAV file…';
  $('download').disabled = true;
  const worker = new Worker('wav-worker.mjs', { type: 'module' });
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'progress') { status.textContent = `Rendering the WAV file… ${Math.floor(m.done * 100)}%`; return; }
    worker.terminate();
    $('download').disabled = false;
    if (m.type === 'error') { status.textContent = `The WAV file could not be made: ${m.message}`; return; }
    const link = document.createElement('a');
    link.href = URL.createObjectURL(m.blob);
    link.download = entry.name.replace(/\.gymx?$/i, '') + '.wav';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    status.textContent = `Saved ${link.download} (${clock(m.pairs)}).`;
  };
  worker.onerror = (event) => { status.textContent = `The WAV file could not be made: ${event.message || 'the worker failed'}`; $('download').disabled = false; };
  worker.postMessage({ module: state.module, song: entry.bytes.slice(), settings: state.settings });
}

// ---- the controls ----

function wire() {
  $('play').addEventListener('click', () => setPlaying(!state.playing));
  $('next').addEventListener('click', () => { const n = playable(state.current + 1, 1); if (n >= 0) select(n, state.playing); });
  $('prev').addEventListener('click', previous);
  $('mute').addEventListener('click', toggleMute);
  $('seek').addEventListener('input', (e) => { $('time-now').textContent = clock(e.target.value * SAMPLE_RATE); });
  $('seek').addEventListener('change', (e) => seekTo(Number(e.target.value) * SAMPLE_RATE));
  $('loops').addEventListener('change', (e) => {
    const loops = Math.max(0, Math.min(99, Math.floor(Number(e.target.value) || 0)));
    e.target.value = loops;
    changeSettings({ loops });
  });
  $('fade').addEventListener('change', (e) => changeSettings({ fadeMs: Number(e.target.value) }));
  $('wrap').addEventListener('change', (e) => changeSettings({ clamp: !e.target.checked }));
  $('download').addEventListener('click', download);
  $('clear').addEventListener('click', async () => {
    await setPlaying(false);
    state.songs = [];
    state.current = -1;
    state.lengthPairs = 0;
    state.position = 0;
    state.frame = null;
    $('now-title').textContent = 'No song loaded';
    $('now-game').textContent = '';
    $('tags').replaceChildren();
    $('chips').replaceChildren();
    $('scopes').replaceChildren();
    document.title = 'quorv web player';
    renderPlaylist();
    updateButtons();
    showPosition();
    say('The playlist is empty.');
  });
  $('pick-files').addEventListener('change', (e) => { addFiles([...e.target.files]); e.target.value = ''; });
  $('pick-folder').addEventListener('change', (e) => {
    addFromFolder([...e.target.files].map((file) => ({ file, path: file.webkitRelativePath || file.name })));
    e.target.value = '';
  });
  for (const radio of document.querySelectorAll('input[name=scopes]')) {
    radio.addEventListener('change', (e) => {
      state.scopeMode = e.target.value;
      save();
      state.frame = null;
      state.node?.port.postMessage({ type: 'scopes', mode: state.scopeMode });
      buildScopes();
    });
  }

  let depth = 0;
  const overlay = $('drop-overlay');
  window.addEventListener('dragenter', (e) => { e.preventDefault(); depth++; overlay.hidden = false; });
  window.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; overlay.hidden = true; } });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    overlay.hidden = true;
    dropped(e.dataTransfer).catch((error) => say(`The dropped files could not be read: ${error.message}`, true));
  });

  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const t = e.target;
    if (t.matches?.('input[type=number], input[type=text], select, textarea')) return;
    const onSlider = t.matches?.('input[type=range]');
    switch (e.key) {
      case ' ': e.preventDefault(); setPlaying(!state.playing); break;
      case 'ArrowLeft': if (!onSlider) { e.preventDefault(); seekTo(state.position - SEEK_STEP_S * SAMPLE_RATE); } break;
      case 'ArrowRight': if (!onSlider) { e.preventDefault(); seekTo(state.position + SEEK_STEP_S * SAMPLE_RATE); } break;
      case 'n': case 'N': $('next').click(); break;
      case 'p': case 'P': previous(); break;
      case 'm': case 'M': toggleMute(); break;
      case 'd': case 'D':
        $('debug').hidden = !$('debug').hidden;
        if (!$('debug').hidden) { showTiming(); console.info($('debug').textContent); }
        break;
      default: break;
    }
  });
}

// The system's media keys and controls.
function wireMediaSession() {
  if (!('mediaSession' in navigator)) return;
  const actions = {
    play: () => setPlaying(true),
    pause: () => setPlaying(false),
    previoustrack: previous,
    nexttrack: () => $('next').click(),
    seekbackward: () => seekTo(state.position - SEEK_STEP_S * SAMPLE_RATE),
    seekforward: () => seekTo(state.position + SEEK_STEP_S * SAMPLE_RATE),
    seekto: (details) => seekTo(details.seekTime * SAMPLE_RATE),
  };
  for (const [action, handler] of Object.entries(actions)) {
    try { navigator.mediaSession.setActionHandler(action, handler); } catch { /* not offered here */ }
  }
}

function toggleMute() {
  state.muted = !state.muted;
  if (state.gain) state.gain.gain.value = state.muted ? 0 : 1;
  const button = $('mute');
  button.setAttribute('aria-pressed', String(state.muted));
  button.setAttribute('aria-label', state.muted ? 'Unmute output (M)' : 'Mute output (M)');
  button.innerHTML = state.muted ? ICONS.muted : ICONS.sound;
}

// ---- renders for checking: the same worklet in an OfflineAudioContext ----

// Renders song `index` from `seekPairs` to its end through the worklet, offline, with the settings
// given on top of the page's, and returns the pairs and the FNV-1a 64 hash of the int16 PCM.
async function renderOffline(index, options = {}) {
  const entry = state.songs[index];
  const settings = { ...state.settings, ...options };
  const song = state.quorv.open(entry.bytes);
  song.configure(settings);
  const start = options.seekPairs ? song.seek(options.seekPairs, SEEK_EXACT) : 0;
  const pairs = song.lengthPairs - start;
  song.close();
  if (pairs === 0) return { pairs, hash: hex64(fnv1a64(new Uint8Array(0))) };  // sought past the end
  const context = new OfflineAudioContext(2, pairs, SAMPLE_RATE);
  await context.audioWorklet.addModule('worklet.mjs');
  const node = new AudioWorkletNode(context, 'quorv-player', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { module: state.module, song: entry.bytes.slice(), settings, seekPairs: start, scopes: 'none', playing: true },
  });
  node.connect(context.destination);
  let failed = null;
  node.onprocessorerror = () => { failed = new Error('the audio worklet failed'); };
  const rendered = await context.startRendering();
  if (failed) throw failed;
  // sample / 32768 is exact in float32, so the int16 samples come back exactly.
  const left = rendered.getChannelData(0);
  const right = rendered.getChannelData(1);
  const pcm = new Int16Array(pairs * 2);
  for (let i = 0; i < pairs; i++) {
    pcm[2 * i] = Math.round(left[i] * 32768);
    pcm[2 * i + 1] = Math.round(right[i] * 32768);
  }
  return { pairs, hash: hex64(fnv1a64(new Uint8Array(pcm.buffer))) };
}

// ---- start ----

async function start() {
  window.addEventListener('error', (e) => say(`Something went wrong: ${e.message}`, true));
  window.addEventListener('unhandledrejection', (e) => say(`Something went wrong: ${e.reason?.message || e.reason}`, true));
  wire();
  wireMediaSession();
  restore();
  try {
    state.module = await compileModule(new URL('quorv.wasm', import.meta.url));
    state.quorv = new Quorv(state.module);
  } catch (error) {
    say(`The player could not start: ${error.message}. It needs a browser with WebAssembly and AudioWorklet.`, true);
    return;
  }
  $('version').textContent = `quorv ${state.quorv.version}`;
  window.quorvPage = { state, renderOffline, select, seekTo, setPlaying };
  if (new URLSearchParams(location.search).has('debug')) $('debug').hidden = false;
  requestAnimationFrame(draw);
  const songUrl = new URLSearchParams(location.search).get('song');
  if (songUrl) await loadFromUrl(songUrl);
  document.body.dataset.ready = 'true';
}

async function loadFromUrl(text) {
  let url;
  try {
    url = new URL(text, location.href);
  } catch {
    say(`The song address "${text}" is not a valid address.`, true);
    return;
  }
  if (url.origin !== location.origin) {
    say(`Songs load from this site only; "${text}" is elsewhere.`, true);
    return;
  }
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`);
    const name = decodeURIComponent(url.pathname.split('/').pop() || 'song.gym');
    await addFiles([new File([await response.arrayBuffer()], name)]);
  } catch (error) {
    say(`The song at ${url.pathname} could not be loaded: ${error.message}.`, true);
  }
}

start();
