// The browser test's handle on the page, added to it by the test (the site does not hold it): the
// page's state and a few of its calls as window.quorvPage, and offline renders through the
// page's own worklet. It imports the site's modules by their addresses, so it shares the page's
// instances of them.
import { SEEK_EXACT, SAMPLE_RATE, fnv1a64, hex64 } from '../quorv.mjs';
import { state } from '../page.mjs';
import { select, seekTo, setPlaying } from '../transport.mjs';

// Renders song `index` from `seekPairs` to its end through the worklet in an OfflineAudioContext,
// with the settings given on top of the page's, and returns the pairs and the FNV-1a 64 hash of
// the int16 PCM.
async function renderOffline(index, options = {}) {
  const entry = state.songs[index];
  const settings = { ...state.settings, ...options };
  const song = state.quorv.open(entry.bytes);
  song.configure(settings);
  const start = options.seekPairs ? song.seek(options.seekPairs, SEEK_EXACT) : 0;
  const pairs = song.lengthPairs - start;
  song.close();
  if (pairs === 0) return { pairs, hash: hex64(fnv1a64(new Uint8Array(0))) };  // sought past the end
  const context = new OfflineAudioContext(2, pairs, SAMPLE_RATE);
  await context.audioWorklet.addModule('worklet.mjs');
  const node = new AudioWorkletNode(context, 'quorv-player', {
    numberOfInputs: 0,
    outputChannelCount: [2],
    processorOptions: { module: state.module, song: entry.bytes.slice(), settings, seekPairs: start, scopes: 'none', playing: true },
  });
  node.connect(context.destination);
  let failed = null;
  node.onprocessorerror = () => { failed = new Error('the audio worklet failed'); };
  const rendered = await context.startRendering();
  if (failed) throw failed;
  // sample / 32768 is exact in float32, so the int16 samples come back exactly.
  const left = rendered.getChannelData(0);
  const right = rendered.getChannelData(1);
  const pcm = new Int16Array(pairs * 2);
  for (let i = 0; i < pairs; i++) {
    pcm[2 * i] = Math.round(left[i] * 32768);
    pcm[2 * i + 1] = Math.round(right[i] * 32768);
  }
  return { pairs, hash: hex64(fnv1a64(new Uint8Array(pcm.buffer))) };
}

window.quorvPage = { state, renderOffline, select, seekTo, setPlaying };
