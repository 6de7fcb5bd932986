// The pictures: an oscilloscope per chip or per voice the song uses (from the worklet's frames),
// the stereo level meter and the render-time overlay. A scope is a button: pressing it mutes or
// unmutes what it shows, and a muted scope says so.
import { SAMPLE_RATE } from './quorv.mjs';
import { $, state, currentSong } from './page.mjs';
import { isMuted, toggleChipMute, toggleVoiceMute } from './mixer.mjs';

const stemOf = (box) => ({ chip: Number(box.dataset.chip) || 0, voice: Number(box.dataset.voice) });

export function buildScopes() {
  const root = $('scopes');
  root.replaceChildren();
  const entry = currentSong();
  if (!entry) return;
  const stems = state.scopeMode === 'voice'
    ? state.quorv.voices.filter((v) => entry.facts.voicesUsed & (1 << v.index)).map((v) => ({ key: v.name, label: v.name, voice: v.index, chip: 0 }))
    : state.quorv.chips.filter((c) => entry.facts.chips & c.bit).map((c) => ({ key: c.name, label: c.label, chip: c.bit }));
  for (const stem of stems) {
    const box = document.createElement('button');
    box.type = 'button';
    box.className = 'scope';
    box.dataset.key = stem.key;
    box.dataset.label = stem.label;
    if (stem.chip) box.dataset.chip = stem.chip; else box.dataset.voice = stem.voice;
    box.addEventListener('click', () => (stem.chip ? toggleChipMute(stem.chip) : toggleVoiceMute(stem.voice)));
    const canvas = document.createElement('canvas');
    canvas.setAttribute('aria-hidden', 'true');
    const label = document.createElement('span');
    box.append(canvas, label);
    root.append(box);
  }
  showScopeMutes();
}

export function showScopeMutes() {
  for (const box of $('scopes').children) {
    const muted = isMuted(stemOf(box));
    box.classList.toggle('muted', muted);
    box.setAttribute('aria-pressed', String(muted));
    box.setAttribute('aria-label', `Oscilloscope of ${box.dataset.label}; press to ${muted ? 'unmute' : 'mute'} it`);
    box.lastChild.textContent = muted ? `${box.dataset.label} · muted` : box.dataset.label;
  }
}

function colourOf(key) {
  const chips = state.quorv.chips;
  const chip = chips.find((c) => c.name === key) || chips.find((c) => c.bit === state.quorv.voices.find((v) => v.name === key)?.chip);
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

export function draw() {
  const frame = state.frame;
  const stems = new Map((frame?.stems || []).map((s) => [s.key, s.data]));
  for (const box of $('scopes').children) {
    drawScope(box.firstChild, state.playing ? stems.get(box.dataset.key) : null, colourOf(box.dataset.key));
  }
  drawMeter();
  if (!$('debug').hidden) showTiming();
  requestAnimationFrame(draw);
}

export function showTiming() {
  const t = state.timing;
  const quantumMs = 128 / SAMPLE_RATE * 1000;
  $('debug').textContent = t && t.quanta
    ? `worklet render per quantum\nmean ${(t.totalMs / t.quanta).toFixed(3)} ms (${(100 * t.totalMs / t.quanta / quantumMs).toFixed(1)}% of ${quantumMs.toFixed(2)} ms)\n` +
      `max  ${t.maxMs.toFixed(0)} ms (the worklet's clock counts whole ms)\nquanta ${t.quanta}, scopes ${state.frame?.stems.length ?? 0}`
    : 'worklet render per quantum: nothing played yet';
}

export function setScopeMode(mode) {
  state.scopeMode = mode;
  state.frame = null;
  state.node?.port.postMessage({ type: 'scopes', mode });
  buildScopes();
}
