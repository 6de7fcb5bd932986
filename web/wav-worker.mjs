// Renders the whole of a song to a WAV file off the page's thread, laid out as quorv-render writes
// it (16-bit stereo PCM, the song's texts in an INFO list), with the page's settings.
//
// Message in: { module, song (bytes), settings, name }. Out: progress messages { type: 'progress',
// done } (0..1), then { type: 'done', blob, pairs } or { type: 'error', message }.
import { Quorv, wavHeader } from './quorv.mjs';

const BLOCK = 1 << 16;

self.onmessage = (event) => {
  const { module, song: bytes, settings } = event.data;
  try {
    const quorv = new Quorv(module);
    const song = quorv.open(bytes);
    song.configure(settings);
    const { tags, vgmVersion } = song.facts();
    const total = song.lengthPairs;
    if (!Number.isFinite(total)) throw new Error('a song that loops without end cannot be saved: set a loop count');
    const parts = [];
    let pairs = 0;
    let reported = 0;
    for (;;) {
      const pcm = song.render(BLOCK);
      parts.push(pcm.slice());
      pairs += pcm.length >> 1;
      if (pcm.length >> 1 < BLOCK) break;
      if (pairs - reported > 44100 * 10) {
        reported = pairs;
        self.postMessage({ type: 'progress', done: pairs / total });
      }
    }
    song.close();
    // The library's int16 samples are little-endian in memory, as WAV wants them.
    const software = `quorv web player ${quorv.version} (libquorv ${quorv.version})`;
    const blob = new Blob([wavHeader(pairs, tags, software, vgmVersion !== null), ...parts], { type: 'audio/wav' });
    self.postMessage({ type: 'done', blob, pairs });
  } catch (error) {
    self.postMessage({ type: 'error', message: error.message });
  }
};
