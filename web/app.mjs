// The web player's page: starts the library (quorv.wasm) and wires the controls to the parts that
// do the work: the playlist, the transport, the settings, the mixer, the scopes, the download and
// the loop finder.
// The audio worklet (worklet.mjs) renders what plays from its own instance of the library; this
// page keeps one too, for the songs' facts and lengths, and the WAV worker (wav-worker.mjs) a third.
import { Quorv, compileModule, SAMPLE_RATE } from './quorv.mjs';
import { $, state, say } from './page.mjs';
import { addFiles, addFromFolder, dropped, clearPlaylist } from './playlist.mjs';
import { setPlaying, next, previous, seekTo, showSeekTarget, toggleMute, setVolume, cycleRepeat, showRepeat } from './transport.mjs';
import { changeSettings, loopsOf, restore, save } from './settings.mjs';
import { download, cancelDownload } from './download.mjs';
import { findLoop, downloadWithLoop, playWithLoop } from './loop.mjs';
import { draw, setScopeMode } from './scopes.mjs';
import { wireKeys, wireMediaSession } from './keys.mjs';

function wire() {
  $('play').addEventListener('click', () => setPlaying(!state.playing));
  $('next').addEventListener('click', next);
  $('prev').addEventListener('click', previous);
  $('repeat').addEventListener('click', cycleRepeat);
  $('mute').addEventListener('click', toggleMute);
  $('volume').addEventListener('input', (e) => setVolume(Number(e.target.value)));
  $('seek').addEventListener('input', (e) => showSeekTarget(Number(e.target.value)));
  $('seek').addEventListener('change', (e) => seekTo(Number(e.target.value) * SAMPLE_RATE));
  $('loops').addEventListener('change', (e) => {
    const loops = loopsOf(e.target.value);
    e.target.value = loops;
    changeSettings({ loops });
  });
  $('fade').addEventListener('change', (e) => changeSettings({ fadeMs: Number(e.target.value) }));
  $('wrap').addEventListener('change', (e) => changeSettings({ clamp: !e.target.checked }));
  $('download').addEventListener('click', download);
  $('download-cancel').addEventListener('click', cancelDownload);
  $('find-loop').addEventListener('click', findLoop);
  $('download-loop').addEventListener('click', downloadWithLoop);
  $('play-loop').addEventListener('click', playWithLoop);
  $('clear').addEventListener('click', clearPlaylist);
  $('pick-files').addEventListener('change', (e) => { addFiles([...e.target.files]); e.target.value = ''; });
  $('pick-folder').addEventListener('change', (e) => {
    addFromFolder([...e.target.files].map((file) => ({ file, path: file.webkitRelativePath || file.name })));
    e.target.value = '';
  });
  for (const radio of document.querySelectorAll('input[name=scopes]')) {
    radio.addEventListener('change', (e) => { setScopeMode(e.target.value); save(); });
  }

  let depth = 0;
  const overlay = $('drop-overlay');
  window.addEventListener('dragenter', (e) => { e.preventDefault(); depth++; overlay.hidden = false; });
  window.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; overlay.hidden = true; } });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    overlay.hidden = true;
    dropped(e.dataTransfer).catch((error) => say(`The dropped files could not be read: ${error.message}`, true));
  });
  wireKeys();
  wireMediaSession();
}

async function loadFromUrl(text) {
  let url;
  try {
    url = new URL(text, location.href);
  } catch {
    say(`The song address "${text}" is not a valid address.`, true);
    return;
  }
  if (url.origin !== location.origin) {
    say(`Songs load from this site only; "${text}" is elsewhere.`, true);
    return;
  }
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`);
    const name = decodeURIComponent(url.pathname.split('/').pop() || 'song.gym');
    await addFiles([new File([await response.arrayBuffer()], name)]);
  } catch (error) {
    say(`The song at ${url.pathname} could not be loaded: ${error.message}.`, true);
  }
}

async function start() {
  window.addEventListener('error', (e) => say(`Something went wrong: ${e.message}`, true));
  window.addEventListener('unhandledrejection', (e) => say(`Something went wrong: ${e.reason?.message || e.reason}`, true));
  restore();
  wire();
  showRepeat();
  setVolume(state.volume);
  try {
    state.module = await compileModule(new URL('quorv.wasm', import.meta.url));
    state.quorv = new Quorv(state.module);
  } catch (error) {
    say(`The player could not start: ${error.message}. It needs a browser with WebAssembly and AudioWorklet.`, true);
    return;
  }
  $('version').textContent = `quorv ${state.quorv.version}`;
  if (new URLSearchParams(location.search).has('debug')) $('debug').hidden = false;
  requestAnimationFrame(draw);
  const songUrl = new URLSearchParams(location.search).get('song');
  if (songUrl) await loadFromUrl(songUrl);
  document.body.dataset.ready = 'true';
}

start();
