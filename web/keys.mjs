// The page's keys and the system's media controls. Keys typed into a field are the field's, and
// Space and Enter are always the focused control's (a button presses, a box ticks): the page's
// own keys take only what no control there uses.
import { SAMPLE_RATE } from './quorv.mjs';
import { $, state } from './page.mjs';
import { setPlaying, next, previous, seekTo, toggleMute, cycleRepeat, SEEK_STEP_S } from './transport.mjs';
import { showTiming } from './scopes.mjs';

const FIELDS = 'input:not([type=range]):not([type=checkbox]):not([type=radio]):not([type=button]), select, textarea, [contenteditable]:not([contenteditable=false])';
const CONTROLS = 'button, a[href], input, select, textarea, summary, [role=button], [role=checkbox], [role=radio], [role=slider], [tabindex]:not([tabindex="-1"])';

const step = (seconds) => seekTo(state.position + seconds * SAMPLE_RATE);

export function wireKeys() {
  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented) return;
    const t = e.target instanceof Element ? e.target : null;
    if (t?.closest(FIELDS)) return;
    if ((e.key === ' ' || e.key === 'Enter') && t?.closest(CONTROLS)) return;
    // Arrows move a slider's thumb or a radio group's choice.
    const ownsArrows = t?.matches('input[type=range], input[type=radio]');
    switch (e.key) {
      case ' ': e.preventDefault(); setPlaying(!state.playing); break;
      case 'ArrowLeft': if (!ownsArrows) { e.preventDefault(); step(-SEEK_STEP_S); } break;
      case 'ArrowRight': if (!ownsArrows) { e.preventDefault(); step(SEEK_STEP_S); } break;
      case 'n': case 'N': next(); break;
      case 'p': case 'P': previous(); break;
      case 'm': case 'M': toggleMute(); break;
      case 'r': case 'R': cycleRepeat(); break;
      case 'd': case 'D':
        $('debug').hidden = !$('debug').hidden;
        if (!$('debug').hidden) { showTiming(); console.info($('debug').textContent); }
        break;
      default: break;
    }
  });
}

export function wireMediaSession() {
  if (!('mediaSession' in navigator)) return;
  const actions = {
    play: () => setPlaying(true),
    pause: () => setPlaying(false),
    previoustrack: previous,
    nexttrack: next,
    seekbackward: () => step(-SEEK_STEP_S),
    seekforward: () => step(SEEK_STEP_S),
    seekto: (details) => seekTo(details.seekTime * SAMPLE_RATE),
  };
  for (const [action, handler] of Object.entries(actions)) {
    try { navigator.mediaSession.setActionHandler(action, handler); } catch { /* not offered here */ }
  }
}
