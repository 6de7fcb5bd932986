// Find loop: a GYM song recorded on past its loop point without one marked (as plain dumps are)
// is searched for the frame where it starts repeating itself. The page shows what the library
// made of it: the loop's start and period, and the passes the recording holds, or why there is
// none. A loop found can be saved as a GYMX file with the loop marked and the recording cut after
// its first pass (packed if the song was, its texts kept), or added to the playlist that way.
import { FORMS, LOOP_FOUND } from './quorv.mjs';
import { $, state, say, reasonOf, plural, currentSong } from './page.mjs';
import { addFiles } from './playlist.mjs';
import { select } from './transport.mjs';
import { saveFile } from './download.mjs';

// The forms the finder and the rewrite take: plain GYM, GYMX and GYMX packed.
const GYM_FORMS = FORMS.slice(0, 3);
const FRAME_RATE = 60;

// Frames of 1/60 s as m:ss.mmm, the milliseconds cut down to whole ones.
export function frameTime(frames) {
  const ms = Math.floor((frames * 1000) / FRAME_RATE);
  return `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
}

const framesText = (frames) => `${plural(frames, 'frame')} (${frameTime(frames)})`;

// The finder's verdict in words.
export function verdictText(found) {
  if (found.verdict !== LOOP_FOUND) {
    const candidate = found.period ? ` (from frame ${found.loopFrame} (${frameTime(found.loopFrame)}), period ${framesText(found.period)})` : '';
    return `No loop found: ${found.text}${candidate}.`;
  }
  const recorded = found.frames - found.loopFrame;
  const whole = Math.floor(recorded / found.period);
  const rest = recorded % found.period;
  const passes = `${whole} whole ${whole === 1 ? 'pass' : 'passes'}`
    + (rest ? ` and ${framesText(rest)} of another, cut ${framesText(found.period - rest)} short` : '');
  return `Loop from frame ${found.loopFrame} (${frameTime(found.loopFrame)}), period ${framesText(found.period)}; `
    + `the recording (${framesText(found.frames)}) holds ${passes}.`;
}

const looped = (entry) => entry.loopSearch?.verdict === LOOP_FOUND;
const loopedName = (entry) => entry.name.replace(/\.gymx?$/i, '') + '-loop.gym';
const status = (text) => { $('loop-status').textContent = text; };

// The controls for the song selected: none without a song; a note for a song that is no GYM song
// or has a loop point already; otherwise Find loop, and once a loop is found, what to do with it.
export function updateLoop() {
  const entry = currentSong();
  const box = $('loop-finder');
  box.hidden = !entry;
  if (!entry) return;
  const gym = GYM_FORMS.includes(entry.facts.form);
  const searchable = gym && !entry.facts.loops;
  $('find-loop').hidden = !searchable;
  $('download-loop').hidden = !searchable || !looped(entry);
  $('play-loop').hidden = !searchable || !looped(entry);
  if (!gym) status('Loops are found in GYM songs only.');
  else if (entry.facts.loops) status(`This song has a loop point: from frame ${entry.facts.loopFrame} (${frameTime(entry.facts.loopFrame)}).`);
  else status(entry.loopSearch ? verdictText(entry.loopSearch) : 'This song has no loop point: Find loop looks for where its recording repeats itself.');
}

export function findLoop() {
  const entry = currentSong();
  if (!entry) return;
  try {
    entry.loopSearch = state.quorv.findLoop(entry.bytes);
  } catch (error) {
    entry.loopSearch = null;
    status(`The loop could not be looked for: ${reasonOf(error)}.`);
    return;
  }
  updateLoop();
}

// The song rewritten with the loop found: { name, bytes, markedFrame }.
function rewrite(entry) {
  const { loopFrame, period } = entry.loopSearch;
  return { name: loopedName(entry), ...state.quorv.withLoop(entry.bytes, loopFrame, period) };
}

const savedText = (made, period) => `${made.name}: loop frame ${made.markedFrame}, ${framesText(made.markedFrame + period)}, ${plural(made.bytes.length, 'byte')}`;

export function downloadWithLoop() {
  const entry = currentSong();
  if (!entry || !looped(entry)) return;
  try {
    const made = rewrite(entry);
    saveFile(new Blob([made.bytes], { type: 'application/octet-stream' }), made.name);
    status(`${verdictText(entry.loopSearch)} Saved ${savedText(made, entry.loopSearch.period)}.`);
  } catch (error) {
    status(`The song with its loop could not be made: ${reasonOf(error)}.`);
  }
}

// Adds the song with its loop marked to the playlist and plays it.
export async function playWithLoop() {
  const entry = currentSong();
  if (!entry || !looped(entry)) return;
  let made;
  try {
    made = rewrite(entry);
  } catch (error) {
    say(`The song with its loop could not be made: ${reasonOf(error)}.`, true);
    return;
  }
  await addFiles([new File([made.bytes], made.name)]);
  await select(state.songs.length - 1, true);
}
