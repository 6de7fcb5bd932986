// The playlist: songs added from the file pickers and from drops (files or whole folders), each
// measured by this page's instance of the library, listed with its title, game and length, and a
// file the library refuses listed with its reason. Songs can be removed one by one or all at once.
import { PROBE_BYTES } from './quorv.mjs';
import { $, state, say, reasonOf, plural, lengthText } from './page.mjs';
import { select, setPlaying, showNoSong, updateButtons } from './transport.mjs';

// Lengths for the current settings; for a song that loops, also its first pass to the loop's end
// and its loop section, which span the seek bar of a song that plays without end.
export function measure(entry) {
  const song = state.quorv.open(entry.bytes);
  try {
    song.configure(state.settings);
    entry.facts = song.facts();
    entry.lengthPairs = song.lengthPairs;
    if (entry.facts.loops) {
      song.configure({ loops: 1, fadeMs: 0 });
      entry.introPairs = song.lengthPairs;
      song.configure({ loops: 2 });
      entry.loopPairs = song.lengthPairs - entry.introPairs;
    }
  } finally {
    song.close();
  }
}

export function measureAll() {
  for (const entry of state.songs) if (!entry.error) measure(entry);
}

// The next song that plays from `from` on in steps of `step` (1 or -1), or -1.
export function playable(from, step) {
  for (let i = from; i >= 0 && i < state.songs.length; i += step) if (!state.songs[i].error) return i;
  return -1;
}

export async function addFiles(files, note = '') {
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
      entry.bytes = null;
      bad++;
    }
    state.songs.push(entry);
  }
  renderPlaylist();
  const parts = [`${plural(added, 'song')} added`];
  if (bad) parts.push(`${bad} could not be played (reasons in the list)`);
  if (note) parts.push(note);
  say(parts.join('; ') + '.', bad > 0);
  if (state.current < 0) {
    const first = playable(0, 1);
    if (first >= 0) await select(first, false);
  }
  updateButtons();
}

export function renderPlaylist() {
  const body = $('playlist').tBodies[0];
  body.replaceChildren();
  if (state.songs.length === 0) {
    const row = body.insertRow();
    row.className = 'empty';
    const cell = row.insertCell();
    cell.colSpan = 5;
    cell.textContent = 'Drop GYM, VGM or VGZ files or a folder here, or use Add files.';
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
    const name = entry.facts?.tags?.title || entry.name;
    if (entry.error) {
      row.className = 'bad';
      title.textContent = entry.name;
      const reason = document.createElement('span');
      reason.className = 'reason';
      reason.textContent = entry.error;
      title.append(reason);
      length.textContent = '–';
    } else {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'song-button';
      button.textContent = name;
      button.title = entry.name;
      button.addEventListener('click', () => select(index, true));
      title.append(button);
      game.textContent = entry.facts.tags?.game || '';
      length.textContent = lengthText(entry.lengthPairs);
      if (index === state.current) {
        row.classList.add('current');
        row.setAttribute('aria-current', 'true');
      }
    }
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'remove';
    remove.textContent = '×';
    remove.setAttribute('aria-label', `Remove ${name} from the playlist`);
    remove.title = 'Remove from the playlist';
    remove.addEventListener('click', () => removeSong(index));
    row.insertCell().append(remove);
  });
}

// Removing the song that is selected selects the next one (the one before at the list's end),
// playing on if it played.
export async function removeSong(index) {
  const entry = state.songs[index];
  if (!entry) return;
  const wasCurrent = index === state.current;
  const wasPlaying = state.playing;
  state.songs.splice(index, 1);
  if (index < state.current) state.current--;
  if (wasCurrent) {
    state.current = -1;
    const next = playable(index, 1) >= 0 ? playable(index, 1) : playable(index - 1, -1);
    if (next >= 0) await select(next, wasPlaying);
    else { await setPlaying(false); showNoSong(); }
  }
  renderPlaylist();
  updateButtons();
  say(`Removed ${entry.facts?.tags?.title || entry.name}.`);
}

export async function clearPlaylist() {
  await setPlaying(false);
  state.songs = [];
  showNoSong();
  renderPlaylist();
  updateButtons();
  say('The playlist is empty.');
}

// A folder dropped on the page: walks it and collects its files.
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

const isSongName = (name) => /\.(gymx?|vgm|vgz)$/i.test(name);

// Whether a file of a folder is taken: one named as a song always (a damaged one is listed with
// its reason), any other when the library's probe of its first bytes takes it for a song.
async function looksLikeSong(file) {
  if (isSongName(file.name)) return true;
  try {
    return state.quorv.probe(new Uint8Array(await file.slice(0, PROBE_BYTES).arrayBuffer())) !== null;
  } catch {
    return false;
  }
}

// Files picked or dropped one by one are all tried; from folders, the songs by name or content
// are taken, and the page says how many other files it left out.
// found: { file, path } in the folder's order of paths.
export async function addFromFolder(found) {
  const taken = [];
  for (const f of found) if (await looksLikeSong(f.file)) taken.push(f);
  const songs = taken.sort((a, b) => a.path.localeCompare(b.path)).map((f) => f.file);
  const others = found.length - songs.length;
  await addFiles(songs, others ? `${plural(others, 'file')} that ${others === 1 ? 'is' : 'are'} no song left out of the folder` : '');
}

export async function dropped(dataTransfer) {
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
