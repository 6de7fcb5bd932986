// The settings: the loop count, the fade and the mix, sent to the worklet as they change and
// measured again for the playlist's lengths. These, the scope mode, the repeat mode and the volume
// are kept for the next visit; mutes belong to a song and are not.
import { $, state } from './page.mjs';
import { measureAll, renderPlaylist } from './playlist.mjs';
import { showPosition, updateButtons } from './transport.mjs';
import { showMutes } from './mixer.mjs';

const SAVED = 'quorv-web-player';
export const MAX_LOOPS = 99;

export function save() {
  const { loops, fadeMs, clamp } = state.settings;
  const kept = { loops, fadeMs, clamp, scopes: state.scopeMode, repeat: state.repeat, volume: state.volume };
  try { localStorage.setItem(SAVED, JSON.stringify(kept)); } catch { /* private mode */ }
}

// Restores what was kept into the state and the settings' fields.
export function restore() {
  let saved;
  try { saved = JSON.parse(localStorage.getItem(SAVED) || 'null'); } catch { saved = null; }
  if (saved) {
    if (Number.isInteger(saved.loops) && saved.loops >= 0 && saved.loops <= MAX_LOOPS) state.settings.loops = saved.loops;
    if ([...$('fade').options].some((o) => Number(o.value) === saved.fadeMs)) state.settings.fadeMs = saved.fadeMs;
    if (typeof saved.clamp === 'boolean') state.settings.clamp = saved.clamp;
    if (saved.scopes === 'chip' || saved.scopes === 'voice') state.scopeMode = saved.scopes;
    if (['off', 'all', 'one'].includes(saved.repeat)) state.repeat = saved.repeat;
    if (Number.isInteger(saved.volume) && saved.volume >= 0 && saved.volume <= 100) state.volume = saved.volume;
  }
  $('loops').value = state.settings.loops;
  $('fade').value = String(state.settings.fadeMs);
  $('wrap').checked = !state.settings.clamp;
  document.querySelector(`input[name=scopes][value=${state.scopeMode}]`).checked = true;
}

// The loop count typed: a whole number from 0 to MAX_LOOPS; an emptied field is 0 (without end).
export function loopsOf(text) {
  const loops = Math.floor(Number(text));
  return Number.isFinite(loops) ? Math.max(0, Math.min(MAX_LOOPS, loops)) : 0;
}

export function changeSettings(change) {
  Object.assign(state.settings, change);
  save();
  state.node?.port.postMessage({ type: 'settings', settings: change });
  if ('loops' in change || 'fadeMs' in change) {
    measureAll();
    if (state.current >= 0) state.lengthPairs = state.songs[state.current].lengthPairs;
    renderPlaylist();
    showPosition();
    updateButtons();
  }
  if ('voiceMute' in change || 'chipMute' in change) showMutes();
}
