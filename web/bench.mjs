// Renders songs with the WebAssembly build in node and prints, per song, the audio seconds, the
// wall time, x real time and the PCM hash (the native quorv-render --benchmark gives the native
// figure to compare with).
//
//   node web/bench.mjs QUORV_WASM SONG...
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { Quorv, SAMPLE_RATE, fnv1a64, hex64 } from './quorv.mjs';

const [wasmPath, ...songs] = process.argv.slice(2);
if (!wasmPath || songs.length === 0) {
  console.error('usage: node web/bench.mjs QUORV_WASM SONG...');
  process.exit(2);
}
const quorv = new Quorv(new WebAssembly.Module(readFileSync(wasmPath)));
const BLOCK = 4096;
for (const path of songs) {
  const song = quorv.open(readFileSync(path));
  // Rendering and hashing are timed apart: the hash is a check, not part of the figure.
  const chunks = [];
  let pairs = 0;
  const start = performance.now();
  for (;;) {
    const pcm = song.render(BLOCK);
    chunks.push(new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength).slice());
    pairs += pcm.length / 2;
    if (pcm.length / 2 < BLOCK) break;
  }
  const seconds = (performance.now() - start) / 1000;
  song.close();
  let hash;
  for (const chunk of chunks) hash = fnv1a64(chunk, hash);
  const audio = pairs / SAMPLE_RATE;
  console.log(`${path}: ${audio.toFixed(1)} s of audio in ${seconds.toFixed(3)} s, ` +
    `${(audio / seconds).toFixed(1)}x real time, ${pairs} pairs, ${hex64(hash)}`);
}
