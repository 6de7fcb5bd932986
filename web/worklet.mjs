// The player's audio worklet: renders the playing song itself, 128 pairs a quantum, from its own
// instance of the library, so the audio thread never waits for the page.
//
// processorOptions: { module (a compiled WebAssembly.Module), song (bytes, optional), settings,
// seekPairs, scopes ('chip', 'voice' or 'none'), playing }. Messages from the page: load (a song,
// its settings and where to start), play, pause, seek, settings, scopes. To the page: loaded,
// error, ended, and about 43 times a second a 'frame' with the position, the mix just played
// (interleaved int16) and the mono pictures of each chip or voice.
//
// The scopes' pictures come from extra handles on the same song, each with every other chip (or
// voice) muted and seeked with the main one, so they add up to what plays. The main song always
// seeks exactly. The stems seek exactly while that costs little (STEM_EXACT_PAIRS of synthesis
// for all of them together); past that they take the fast seek, and their pictures may differ
// from the sound until the next notes start.
import { Quorv, SEEK_EXACT, SEEK_FAST } from './quorv.mjs';

const QUANTUM = 128;
const FRAME_PAIRS = 1024;
const STEM_EXACT_PAIRS = 20 * 44100;

// A worklet has no performance clock in every browser; Date.now counts whole ms, so the page
// shows the mean over many quanta.
const now = globalThis.performance ? () => globalThis.performance.now() : () => Date.now();

class QuorvProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.quorv = new Quorv(o.module);
    this.song = null;
    this.stems = [];
    this.bytes = null;
    this.settings = o.settings || {};
    this.scopeMode = o.scopes || 'none';
    this.playing = !!o.playing;
    this.ended = false;
    this.frame = null;
    this.framePairs = 0;
    this.timing = { quanta: 0, totalMs: 0, maxMs: 0 };
    this.port.onmessage = (event) => this.receive(event.data);
    if (o.song) this.load(o.song, this.settings, o.seekPairs || 0);
  }

  receive(message) {
    try {
      switch (message.type) {
        case 'load': this.playing = !!message.playing; this.load(message.song, message.settings, message.seekPairs || 0); break;
        case 'play': this.playing = true; break;
        case 'pause': this.playing = false; break;
        case 'seek': this.seek(message.pairs); break;
        case 'settings': this.applySettings(message.settings); break;
        case 'scopes': this.scopeMode = message.mode; this.openStems(); break;
        default: break;
      }
    } catch (error) {
      this.port.postMessage({ type: 'error', message: error.message });
    }
  }

  closeSong() {
    for (const stem of this.stems) stem.song.close();
    this.stems = [];
    if (this.song) this.song.close();
    this.song = null;
  }

  load(bytes, settings, seekPairs) {
    this.closeSong();
    this.bytes = bytes;
    this.settings = { ...settings };
    this.song = this.quorv.open(bytes);
    this.song.configure(this.settings);
    this.facts = this.song.facts();
    if (seekPairs) this.song.seek(seekPairs, SEEK_EXACT);
    this.ended = false;
    this.framePairs = 0;
    this.stemsFast = false;
    this.openStems();
    this.port.postMessage({ type: 'loaded', lengthPairs: this.song.lengthPairs, position: this.song.position });
  }

  // Mutes for a stem: everything but its own chip or voice, on top of the user's mutes.
  stemSettings(stem) {
    const s = this.settings;
    if (stem.chip) {
      const allChips = this.quorv.chips.reduce((mask, c) => mask | c.bit, 0);
      return { ...s, chipMute: (s.chipMute | ~stem.chip) & allChips };
    }
    const allVoices = (2 ** this.quorv.voices.length) - 1;
    return { ...s, voiceMute: ((s.voiceMute | ~(1 << stem.voice)) & allVoices) >>> 0 };
  }

  openStems() {
    for (const stem of this.stems) stem.song.close();
    this.stems = [];
    this.frame = null;
    this.framePairs = 0;
    if (!this.song || this.scopeMode === 'none') return;
    const wanted = this.scopeMode === 'voice'
      ? this.quorv.voices.filter((v) => this.facts.voicesUsed & (1 << v.index)).map((v) => ({ key: v.name, voice: v.index }))
      : this.quorv.chips.filter((c) => this.facts.chips & c.bit).map((c) => ({ key: c.name, chip: c.bit }));
    const position = this.song.position;
    const mode = this.stemSeekMode(position, wanted.length);
    for (const stem of wanted) {
      stem.song = this.quorv.open(this.bytes);
      stem.song.configure(this.stemSettings(stem));
      if (position) stem.song.seek(position, mode);
      this.stems.push(stem);
    }
  }

  // cost: the pairs an exact seek of one stem synthesises.
  stemSeekMode(cost, stems) {
    this.stemsFast = cost * stems > STEM_EXACT_PAIRS;
    return this.stemsFast ? SEEK_FAST : SEEK_EXACT;
  }

  applySettings(settings) {
    this.settings = { ...this.settings, ...settings };
    if (!this.song) return;
    this.song.configure(this.settings);
    for (const stem of this.stems) stem.song.configure(this.stemSettings(stem));
    this.port.postMessage({ type: 'length', lengthPairs: this.song.lengthPairs });
  }

  seek(pairs) {
    if (!this.song) return;
    const before = this.song.position;
    const reached = this.song.seek(pairs, SEEK_EXACT);
    // An exact seek forward goes on from where the song is; one backward, or after a fast seek,
    // starts again from 0.
    const onward = reached >= before && !this.stemsFast;
    const mode = this.stemSeekMode(onward ? reached - before : reached, this.stems.length);
    for (const stem of this.stems) stem.song.seek(reached, mode);
    this.ended = false;
    this.framePairs = 0;
    this.port.postMessage({ type: 'position', position: reached });
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    if (!this.song || !this.playing || this.ended) return true;
    const started = now();
    const pcm = this.song.render(left.length);
    const pairs = pcm.length >> 1;
    for (let i = 0; i < pairs; i++) {
      left[i] = pcm[2 * i] / 32768;
      right[i] = pcm[2 * i + 1] / 32768;
    }
    this.keepForPicture(pcm, pairs);
    const spent = now() - started;
    this.timing.quanta++;
    this.timing.totalMs += spent;
    if (spent > this.timing.maxMs) this.timing.maxMs = spent;
    if (pairs < left.length) {
      this.ended = true;
      this.postFrame();
      this.port.postMessage({ type: 'ended' });
    }
    return true;
  }

  // Collects the mix and the stems for the page's pictures; stems are rendered here too, in step.
  keepForPicture(pcm, pairs) {
    if (!this.frame) {
      this.frame = { mix: new Int16Array(FRAME_PAIRS * 2), stems: this.stems.map(() => new Int16Array(FRAME_PAIRS)) };
    }
    const at = this.framePairs;
    this.frame.mix.set(pcm.subarray(0, pairs * 2), at * 2);
    this.stems.forEach((stem, s) => {
      const part = stem.song.render(pairs);
      const mono = this.frame.stems[s];
      for (let i = 0; i < part.length >> 1; i++) mono[at + i] = (part[2 * i] + part[2 * i + 1]) >> 1;
    });
    this.framePairs += pairs;
    if (this.framePairs + QUANTUM > FRAME_PAIRS) this.postFrame();
  }

  postFrame() {
    if (!this.frame) return;
    const count = this.framePairs;
    const { mix, stems } = this.frame;
    const message = {
      type: 'frame',
      position: this.song.position,
      mix: mix.subarray(0, count * 2),
      stems: this.stems.map((stem, s) => ({ key: stem.key, data: stems[s].subarray(0, count) })),
      timing: { ...this.timing },
    };
    this.port.postMessage(message, [mix.buffer, ...stems.map((s) => s.buffer)]);
    this.frame = null;
    this.framePairs = 0;
  }
}

registerProcessor('quorv-player', QuorvProcessor);
