// Find loop: a song recorded on past its loop point without one marked (as plain dumps are) is
// searched for where it starts repeating itself: a GYM song to the frame, a VGM or VGZ song to the
// sample. The page shows what the library made of it: the loop's start and period, and the passes
// the recording holds, or why there is none. A loop found can be saved with the loop marked and
// the recording cut after its first pass (a GYM song as a GYMX file, packed if it was, its texts
// kept; a VGM song in its own form, gzipped again for a VGZ), or added to the playlist that way.
import { FORMS, LOOP_FOUND, SAMPLE_RATE } from './quorv.mjs';
import { $, state, say, reasonOf, plural, currentSong } from './page.mjs';
import { addFiles } from './playlist.mjs';
import { select } from './transport.mjs';
import { saveFile } from './download.mjs';

// What each form's finder counts in: GYM songs (plain, GYMX, GYMX packed) frames of 1/60 s, VGM
// and VGZ songs samples.
const GYM_FORMS = FORMS.slice(0, 3);
const VGM_FORMS = FORMS.slice(3, 5);
const FRAMES = { word: 'frame', rate: 60 };
const SAMPLES = { word: 'sample', rate: SAMPLE_RATE };
const unitOf = (form) => (GYM_FORMS.includes(form) ? FRAMES : VGM_FORMS.includes(form) ? SAMPLES : null);

// A count of units as m:ss.mmm, the milliseconds cut down to whole ones.
export function timeOf(count, unit = FRAMES) {
  const ms = Math.floor((count * 1000) / unit.rate);
  return `${Math.floor(ms / 60000)}:${String(Math.floor(ms / 1000) % 60).padStart(2, '0')}.${String(ms % 1000).padStart(3, '0')}`;
}

// The finder's verdict in words. found: { verdict, text, start, period, length, unit }.
export function verdictText(found) {
  const { unit } = found;
  const span = (count) => `${plural(count, unit.word)} (${timeOf(count, unit)})`;
  const from = `from ${unit.word} ${found.start} (${timeOf(found.start, unit)}), period ${span(found.period)}`;
  if (found.verdict !== LOOP_FOUND) return `No loop found: ${found.text}${found.period ? ` (${from})` : ''}.`;
  const recorded = found.length - found.start;
  const whole = Math.floor(recorded / found.period);
  const rest = recorded % found.period;
  const passes = `${whole} whole ${whole === 1 ? 'pass' : 'passes'}`
    + (rest ? ` and ${span(rest)} of another, cut ${span(found.period - rest)} short` : '');
  return `Loop ${from}; the recording (${span(found.length)}) holds ${passes}.`;
}

const looped = (entry) => entry.loopSearch?.verdict === LOOP_FOUND;
const status = (text) => { $('loop-status').textContent = text; };

// The controls for the song selected: none without a song; a note for a song whose form has no
// finder or that has a loop point already; otherwise Find loop, and once a loop is found, what to
// do with it.
export function updateLoop() {
  const entry = currentSong();
  const box = $('loop-finder');
  box.hidden = !entry;
  if (!entry) return;
  const unit = unitOf(entry.facts.form);
  const searchable = unit && !entry.facts.loops;
  $('find-loop').hidden = !searchable;
  $('download-loop').hidden = !searchable || !looped(entry);
  $('play-loop').hidden = !searchable || !looped(entry);
  if (!unit) status('Loops are found in GYM and VGM songs only.');
  else if (entry.facts.loops) status(`This song has a loop ${unit === SAMPLES ? 'offset' : 'point'}: from frame ${entry.facts.loopFrame} (${timeOf(entry.facts.loopFrame)}).`);
  else status(entry.loopSearch ? verdictText(entry.loopSearch) : 'This song has no loop point: Find loop looks for where its recording repeats itself.');
}

// The search of the song's form, its figures in the form's unit.
function search(entry) {
  if (unitOf(entry.facts.form) === SAMPLES) {
    const found = state.quorv.findVgmLoop(entry.bytes);
    return { ...found, start: found.loopSample, length: found.samples, unit: SAMPLES };
  }
  const found = state.quorv.findLoop(entry.bytes);
  return { ...found, start: found.loopFrame, length: found.frames, unit: FRAMES };
}

export function findLoop() {
  const entry = currentSong();
  if (!entry) return;
  try {
    entry.loopSearch = search(entry);
  } catch (error) {
    entry.loopSearch = null;
    status(`The loop could not be looked for: ${reasonOf(error)}.`);
    return;
  }
  updateLoop();
}

// The song rewritten with the loop found: { name, bytes, loopStart (where the file marks it),
// length (of the first pass, in the search's unit) }.
function rewrite(entry) {
  const { start, period, unit } = entry.loopSearch;
  const base = entry.name.replace(/\.(gymx?|vgm|vgz)$/i, '');
  if (unit === SAMPLES) {
    const bytes = state.quorv.withVgmLoop(entry.bytes);
    return { name: `${base}-loop.${entry.facts.form === 'VGZ' ? 'vgz' : 'vgm'}`, bytes, loopStart: start, length: start + period };
  }
  const made = state.quorv.withLoop(entry.bytes, start, period);
  return { name: `${base}-loop.gym`, bytes: made.bytes, loopStart: made.markedFrame, length: made.markedFrame + period };
}

const savedText = (made, unit) => `${made.name}: loop ${unit.word} ${made.loopStart}, ${plural(made.length, unit.word)} (${timeOf(made.length, unit)}), ${plural(made.bytes.length, 'byte')}`;

export function downloadWithLoop() {
  const entry = currentSong();
  if (!entry || !looped(entry)) return;
  try {
    const made = rewrite(entry);
    saveFile(new Blob([made.bytes], { type: 'application/octet-stream' }), made.name);
    status(`${verdictText(entry.loopSearch)} Saved ${savedText(made, entry.loopSearch.unit)}.`);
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
