// What every part of the page shares: its state, the lookup of its elements, the words for the
// user and the clock's format.
import { QuorvError, SAMPLE_RATE, FADE_MODULE, DEFAULT_LOOPS } from './quorv.mjs';

export const $ = (id) => document.getElementById(id);

export const state = {
  module: null,      // the compiled WebAssembly.Module, shared with the worklet and the worker
  quorv: null,       // this page's instance
  // { name, bytes, facts, lengthPairs, introPairs, loopPairs, error }; introPairs and loopPairs
  // (one pass to the loop's end, and the loop section) are kept for songs that loop.
  songs: [],
  current: -1,
  playing: false,
  position: 0,       // pairs, as the worklet last said
  lengthPairs: 0,    // Infinity when the song loops without end
  // quorv-render's defaults: two loops, the player's own fade, a saturating mix.
  settings: { loops: DEFAULT_LOOPS, fadeMs: FADE_MODULE, clamp: true, voiceMute: 0, chipMute: 0 },
  scopeMode: 'chip',
  repeat: 'off',     // 'off', 'all' (the playlist) or 'one' (the song)
  volume: 100,       // percent, on top of the mute
  muted: false,
  context: null,
  node: null,
  gain: null,
  frame: null,       // the last picture frame from the worklet
  levels: [0, 0],
  timing: null,
  seeksPending: 0,  // seeks sent to the worklet that it has not answered yet
};

export function say(text, isError = false) {
  const el = $('message');
  el.textContent = text;
  el.classList.toggle('error', isError);
}

export function reasonOf(error) {
  return error instanceof QuorvError ? error.message : `could not be read (${error.message})`;
}

export const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

export function clock(pairs) {
  const seconds = Math.floor(pairs / SAMPLE_RATE);
  const h = Math.floor(seconds / 3600);
  const m = Math.floor(seconds / 60) % 60;
  const s = String(seconds % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

// A length as the page shows it: a song set to loop without end has no length.
export const lengthText = (pairs) => (Number.isFinite(pairs) ? clock(pairs) : 'endless');

export const currentSong = () => state.songs[state.current] || null;
