// The song selected, as the page shows it: its title and game, the window's title, the system's
// media controls, its texts and facts (a VGM song's version, chips and clocks, the chips it names
// that are not played, its noise), and the mixer and scopes of the chips it uses.
import { $, state } from './page.mjs';
import { buildMixer } from './mixer.mjs';
import { buildScopes } from './scopes.mjs';

export function showSong(entry) {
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
  const facts = entry.facts;
  const vgm = facts.vgmVersion !== null;
  add('file', entry.name);
  add('form', `${facts.form}${vgm ? ` ${facts.vgmVersion}` : ''}, ${facts.frames} frames${facts.loops ? `, loops from frame ${facts.loopFrame}` : ''}`);
  // A VGM song's GD3 texts: its publisher is its author, its dumper the person who logged it
  // (who is its emulator's text too), its comment its notes.
  const labels = vgm
    ? [['title'], ['game'], ['system'], ['publisher', 'author'], ['date'], ['dumper', 'logged by'], ['comment', 'notes']]
    : [['title'], ['game'], ['publisher'], ['emulator'], ['dumper'], ['comment']];
  if (tags) for (const [name, label] of labels) { if (tags[name]) add(label || name, tags[name]); }
  else add('texts', vgm ? 'none: the song has no GD3 tag' : 'none: a plain song has no GYMX header');
  if (vgm) {
    const mhz = (hz) => `${(hz / 1e6).toFixed(6).replace(/0+$/, '').replace(/\.$/, '')} MHz`;
    const played = state.quorv.chips.filter((chip) => facts.chips & chip.bit);
    add('chips played', played.map((chip) => `${chip.model} at ${mhz(facts.clocks[chip.bit])}`).join(', ') || 'none');
    if (facts.unplayed.length) {
      const word = (n) => `${n.toLocaleString('en')} command${n === 1 ? '' : 's'}`;
      add('not played', facts.unplayed.map((chip) => `${chip.name} (${word(chip.commands)})`).join(', '));
    }
    if (facts.chips & state.quorv.chips.find((chip) => chip.name === 'psg').bit) {
      const { kind, feedback, width } = facts.noise;
      add('noise', `${kind}${width ? ` of ${width} bits, feedback 0x${feedback.toString(16).padStart(4, '0')}` : ''}`);
    }
  }
  buildMixer(entry.facts);
  buildScopes();
}

export function clearSong() {
  $('now-title').textContent = 'No song loaded';
  $('now-game').textContent = '';
  $('tags').replaceChildren();
  $('chips').replaceChildren();
  $('scopes').replaceChildren();
  document.title = 'quorv web player';
}
