// The song selected, as the page shows it: its title and game, the window's title, the system's
// media controls, its texts, and the mixer and scopes of the chips it uses.
import { TAGS } from './quorv.mjs';
import { $ } from './page.mjs';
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
  add('file', entry.name);
  add('form', `${entry.facts.form}, ${entry.facts.frames} frames${entry.facts.loops ? `, loops from frame ${entry.facts.loopFrame}` : ''}`);
  if (tags) TAGS.forEach((name) => { if (tags[name]) add(name, tags[name]); });
  else add('texts', 'none: a plain song has no GYMX header');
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
