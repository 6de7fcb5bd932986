// Playing: the audio worklet (worklet.mjs, which renders from its own instance of the library),
// the song that is selected, play and pause, previous and next, repeat, seeks, the seek bar, the
// volume and the output's mute.
import { SAMPLE_RATE } from './quorv.mjs';
import { $, state, say, clock, lengthText, currentSong } from './page.mjs';
import { playable, renderPlaylist } from './playlist.mjs';
import { showSong, clearSong } from './now-playing.mjs';
import { resetMutes } from './mixer.mjs';
import { songChanged as downloadSongChanged, updateDownload } from './download.mjs';
import { save } from './settings.mjs';
import { updateLoop } from './loop.mjs';

const svg = (paths) => `<svg viewBox="0 0 24 24" aria-hidden="true">${paths}</svg>`;
const ICONS = {
  play: svg('<path d="M7 4v16l13-8z"/>'),
  pause: svg('<path d="M6 4h4v16H6zM14 4h4v16h-4z"/>'),
  sound: svg('<path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16 8.5a5 5 0 0 1 0 7M18.5 6a8.5 8.5 0 0 1 0 12" fill="none" stroke="currentColor" stroke-width="2"/>'),
  muted: svg('<path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16 9l6 6M22 9l-6 6" fill="none" stroke="currentColor" stroke-width="2"/>'),
};
export const SEEK_STEP_S = 5;
const RESTART_AFTER_S = 3;  // "previous" restarts the song when it has played longer than this
export const REPEATS = { off: 'Repeat: off', all: 'Repeat: the playlist', one: 'Repeat: this song' };

// ---- the worklet ----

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
  node.connect(gain).connect(context.destination);
  node.port.onmessage = (event) => fromWorklet(event.data);
  node.onprocessorerror = () => say('The audio renderer stopped with an error; reload the page to play again.', true);
  Object.assign(state, { context, node, gain });
  applyGain();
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
      // Seeks sent before the load were answered before it, or dropped with the last song.
      state.seeksPending = 0;
      state.lengthPairs = message.lengthPairs;
      state.position = message.position;
      break;
    case 'length':
      state.lengthPairs = message.lengthPairs;
      break;
    case 'position':
      state.position = message.position;
      state.seeksPending = Math.max(0, state.seeksPending - 1);
      break;
    case 'frame':
      state.position = message.position;
      state.frame = message;
      state.timing = message.timing;
      break;
    case 'ended':
      advance();
      return;
    case 'error':
      state.seeksPending = 0;
      say(`Playback failed: ${message.message}`, true);
      return;
    default:
      return;
  }
  showPosition();
}

// The song selected into the worklet, from where it was sought to before the worklet had it.
function loadIntoWorklet(playing) {
  const message = { type: 'load', song: currentSong().bytes.slice(), settings: state.settings, seekPairs: state.position, playing };
  state.node?.port.postMessage(message);
}

// ---- the song selected ----

// A song selected starts with nothing muted: the mutes belong to the song they were made for.
export async function select(index, play) {
  const entry = state.songs[index];
  if (!entry || entry.error) return;
  if (index !== state.current) resetMutes();
  state.current = index;
  state.position = 0;
  state.lengthPairs = entry.lengthPairs;
  state.frame = null;
  showSong(entry);
  downloadSongChanged();
  updateLoop();
  renderPlaylist();
  updateButtons();
  if (play && !(await audioReady())) return;
  loadIntoWorklet(play);
  if (play) await setPlaying(true);
  else if (state.playing) await setPlaying(false);
  showPosition();
}

export function showNoSong() {
  state.current = -1;
  state.lengthPairs = 0;
  state.position = 0;
  state.frame = null;
  clearSong();
  downloadSongChanged();
  updateLoop();
  showPosition();
}

export async function setPlaying(playing) {
  if (state.current < 0) playing = false;
  if (playing) {
    const first = !state.context;
    if (!(await audioReady())) return;
    if (first) loadIntoWorklet(true);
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

// The song after the current one; with repeat all, the playlist's first after its last.
export function nextIndex() {
  const next = playable(state.current + 1, 1);
  return next < 0 && state.repeat === 'all' ? playable(0, 1) : next;
}

export async function next() {
  const n = nextIndex();
  if (n >= 0) await select(n, state.playing);
}

// At a song's end: the same song again (repeat one), the next one, or the end of the playlist.
async function advance() {
  if (state.repeat === 'one') return seekTo(0);
  const n = nextIndex();
  if (n >= 0) await select(n, true);
  else { await setPlaying(false); say('End of the playlist.'); }
}

export async function previous() {
  if (state.position > RESTART_AFTER_S * SAMPLE_RATE) return seekTo(0);
  const before = playable(state.current - 1, -1);
  if (before >= 0) await select(before, state.playing);
}

export function cycleRepeat() {
  const order = Object.keys(REPEATS);
  state.repeat = order[(order.indexOf(state.repeat) + 1) % order.length];
  save();
  showRepeat();
  updateButtons();
}

export function showRepeat() {
  const button = $('repeat');
  button.dataset.mode = state.repeat;
  button.setAttribute('aria-pressed', String(state.repeat !== 'off'));
  button.setAttribute('aria-label', `${REPEATS[state.repeat]} (R)`);
  button.title = `${REPEATS[state.repeat]} (R)`;
  $('repeat-mode').textContent = state.repeat === 'one' ? '1' : '';
}

// ---- seeks and the seek bar ----

export function seekTo(pairs) {
  if (state.current < 0) return;
  const target = Math.max(0, Math.min(Math.floor(pairs), state.lengthPairs));
  state.position = target;
  showPosition();
  if (state.node) {
    state.seeksPending++;
    state.node.port.postMessage({ type: 'seek', pairs: target });
  }
}

// What the seek bar spans: the song's length, or for a song that plays without end, its passes up
// to the end of the one playing (the first pass to the loop's end, then loop sections).
function span() {
  const entry = currentSong();
  if (!entry) return 0;
  if (Number.isFinite(state.lengthPairs)) return state.lengthPairs;
  if (!entry.loopPairs) return entry.introPairs;
  const passes = Math.max(0, Math.floor((state.position - entry.introPairs) / entry.loopPairs) + 1);
  return entry.introPairs + passes * entry.loopPairs;
}

export const timeText = (pairs, total) => (Number.isFinite(total) ? `${clock(pairs)} of ${clock(total)}` : `${clock(pairs)}, endless`);

export function showPosition() {
  const bar = $('seek');
  const end = span();
  bar.max = (end / SAMPLE_RATE).toFixed(1);
  // The thumb stays where it was put until the worklet has answered every seek: an answer to an
  // earlier one would pull it back while an arrow key is held.
  if (!bar.matches(':active') && state.seeksPending === 0) bar.value = (Math.min(state.position, end) / SAMPLE_RATE).toFixed(1);
  bar.setAttribute('aria-valuetext', timeText(state.position, state.lengthPairs));
  $('time-now').textContent = clock(state.position);
  $('time-total').textContent = state.current < 0 ? clock(0) : lengthText(state.lengthPairs);
}

// While the thumb is dragged: the time it points at, before the seek on release.
export function showSeekTarget(seconds) {
  const pairs = seconds * SAMPLE_RATE;
  $('time-now').textContent = clock(pairs);
  $('seek').setAttribute('aria-valuetext', timeText(pairs, state.lengthPairs));
}

export function updateButtons() {
  const has = state.current >= 0;
  $('play').disabled = !has;
  $('seek').disabled = !has;
  $('next').disabled = nextIndex() < 0;
  $('prev').disabled = !has;
  updateDownload();
}

// ---- volume and mute ----

// The slider's percent is taken squared, so its middle is about -12 dB.
function applyGain() {
  if (state.gain) state.gain.gain.value = state.muted ? 0 : (state.volume / 100) ** 2;
}

export function setVolume(percent) {
  state.volume = Math.max(0, Math.min(100, Math.round(percent)));
  $('volume').value = state.volume;
  $('volume').setAttribute('aria-valuetext', `${state.volume}%`);
  applyGain();
  save();
}

export function toggleMute() {
  state.muted = !state.muted;
  applyGain();
  const button = $('mute');
  button.setAttribute('aria-pressed', String(state.muted));
  button.setAttribute('aria-label', state.muted ? 'Unmute output (M)' : 'Mute output (M)');
  button.innerHTML = state.muted ? ICONS.muted : ICONS.sound;
}
