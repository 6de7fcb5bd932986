// Download WAV: the selected song rendered whole with the current settings in a worker
// (wav-worker.mjs), with its progress, a way to cancel it, and the reason when a song cannot be
// saved (one set to loop without end has no end).
import { $, state, clock, currentSong } from './page.mjs';

let job = null;  // { worker, name } while a file is being rendered
let reasonShown = false;

const wavName = (entry) => entry.name.replace(/\.(gymx?|vgm|vgz)$/i, '') + '.wav';
const status = (text) => { $('download-status').textContent = text; };

// The button and the line beside it for the song selected; a job keeps its own line.
export function updateDownload() {
  const entry = currentSong();
  const endless = entry && !Number.isFinite(entry.lengthPairs);
  $('download').disabled = !entry || endless || job !== null;
  $('download').hidden = job !== null;
  $('download-cancel').hidden = job === null;
  if (job) return;
  if (endless) status('Download needs an end: this song is set to loop without end (Loops 0); set Loops to 1 or more to save it.');
  else if (reasonShown) status('');
  reasonShown = endless;
}

// A new song selected: what was said of the last one's file goes, unless its job still runs.
export function songChanged() {
  if (!job) status('');
  updateDownload();
}

function finish(text) {
  job.worker.terminate();
  job = null;
  status(text);
  updateDownload();
}

export function cancelDownload() {
  if (job) finish(`Cancelled ${job.name}.`);
  $('download').focus();
}

// Hands a file made on the page to the browser to save as `name`.
export function saveFile(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

export function download() {
  const entry = currentSong();
  if (!entry || job || !Number.isFinite(entry.lengthPairs)) return;
  const name = wavName(entry);
  const worker = new Worker('wav-worker.mjs', { type: 'module' });
  job = { worker, name };
  status(`Rendering ${name}…`);
  updateDownload();
  $('download-cancel').focus();
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'progress') { status(`Rendering ${name}… ${Math.floor(m.done * 100)}%`); return; }
    if (m.type === 'error') { finish(`${name} could not be made: ${m.message}`); return; }
    saveFile(m.blob, name);
    finish(`Saved ${name} (${clock(m.pairs)}).`);
  };
  worker.onerror = (event) => finish(`${name} could not be made: ${event.message || 'the worker failed'}`);
  worker.postMessage({ module: state.module, song: entry.bytes.slice(), settings: state.settings });
}
