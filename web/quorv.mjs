// The library's C API (quorv.wasm) for JavaScript: one instance of the module per thread (the
// page, the audio worklet, the WAV worker, node), and songs opened from bytes on it.
//
// The module is standalone WebAssembly: it needs no glue, only the few imports below, so it can be
// instantiated synchronously inside an AudioWorklet from a compiled WebAssembly.Module. Positions
// and lengths are pairs (one left and one right sample, 44,100 per second); the C API's 64-bit
// values come back as BigInt and are handed on as Numbers (exact below 2^53 pairs, which is
// 6,000 years).

export const SAMPLE_RATE = 44100;
export const DEFAULT_LOOPS = 2;  // QUORV_DEFAULT_LOOPS, the loop count a song opens with
export const FADE_MODULE = -1;
export const SEEK_FAST = 0;
export const SEEK_EXACT = 1;
export const TAGS = ['title', 'game', 'publisher', 'emulator', 'dumper', 'comment', 'system', 'date'];
export const FORMS = ['plain', 'GYMX', 'GYMX packed', 'VGM', 'VGZ'];
// The SN76489's noise, by quorv_noise value: the GYM design's own generator, or a shift register
// with its parity fed back (white noise), or that parity complemented.
export const NOISES = ['classic', 'shift register', 'shift register, XNOR'];
export const PROBE_BYTES = 1024;

const ENDLESS = 0xFFFFFFFFFFFFFFFFn;
const WASI_EBADF = 8;
const STATUS_OUT_OF_MEMORY = 10;
export const LOOP_FOUND = 0;  // QUORV_LOOP_FOUND, quorv_find_loop's verdict when it found one

// WebAssembly hands a uint64_t over as a signed i64: QUORV_ENDLESS arrives as -1n.
const u64 = (value) => BigInt.asUintN(64, value);

// An audio worklet has no TextDecoder: the library's strings are decoded here where it is missing.
const decoder = typeof TextDecoder === 'function' ? new TextDecoder() : null;
function utf8(bytes) {
  if (decoder) return decoder.decode(bytes);
  let text = '';
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    const extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    let code = extra ? b & (0x3F >> extra) : b;
    for (let k = 1; k <= extra; k++) code = (code << 6) | (bytes[i + k] & 0x3F);
    text += String.fromCodePoint(code);
    i += extra + 1;
  }
  return text;
}

// A failure the library reported, with its status and the library's words for it.
export class QuorvError extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}

// Fetches and compiles the module (the page, node); the result can be posted to a worklet or a
// worker and instantiated there with new Quorv(module).
export async function compileModule(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (typeof source === 'string' || source instanceof URL) {
    const response = await fetch(source);
    if (!response.ok) throw new Error(`could not load ${source}: HTTP ${response.status}`);
    return WebAssembly.compile(await response.arrayBuffer());
  }
  return WebAssembly.compile(source);
}

export class Quorv {
  // module: a WebAssembly.Module. Instantiation is synchronous (the module is small).
  constructor(module) {
    const imports = {
      env: { emscripten_notify_memory_growth: () => {} },
      wasi_snapshot_preview1: {
        proc_exit: (code) => { throw new Error(`the library stopped (exit status ${code})`); },
        // No file system here: songs are opened from memory only.
        fd_write: () => WASI_EBADF, fd_read: () => WASI_EBADF,
        fd_close: () => WASI_EBADF, fd_seek: () => WASI_EBADF,
      },
    };
    this.exports = new WebAssembly.Instance(module, imports).exports;
    this.exports._initialize();
    this.scratch = this.exports.malloc(16);
    this.voices = [];
    for (let v = 0; v < this.exports.quorv_voice_count(); v++) {
      this.voices.push({ index: v, name: this.string(this.exports.quorv_voice_name(v)), chip: this.exports.quorv_voice_chip(v) });
    }
    // The chips by their QUORV_CHIP_* bits, named by the library: one bit after another until it
    // names none.
    this.chips = [];
    for (let bit = 1; bit !== 0 && this.exports.quorv_chip_name(bit); bit = (bit << 1) >>> 0) {
      const name = this.string(this.exports.quorv_chip_name(bit));
      const model = this.string(this.exports.quorv_chip_model(bit));
      this.chips.push({ bit, name, model, label: `${model} (${name.toUpperCase()})` });
    }
    this.version = this.string(this.exports.quorv_version());
  }

  // Views are made afresh on every use: a growing memory detaches the old ones.
  get memory() { return this.exports.memory.buffer; }

  string(pointer) {
    if (!pointer) return null;
    const bytes = new Uint8Array(this.memory);
    let end = pointer;
    while (bytes[end] !== 0) end++;
    return utf8(bytes.subarray(pointer, end));
  }

  statusText(status) { return this.string(this.exports.quorv_status_text(status)); }

  check(status) {
    if (status !== 0) throw new QuorvError(status, this.statusText(status));
  }

  // Opens a song from bytes (an ArrayBuffer or a typed array); throws a QuorvError with the
  // library's reason (the precise one of the failed open) when the bytes are not a song it plays.
  open(bytes) {
    const [pointer, size] = this.copyIn(bytes);
    const status = this.exports.quorv_open_memory(pointer, size, this.scratch);
    this.exports.free(pointer);
    if (status !== 0) throw new QuorvError(status, this.string(this.exports.quorv_open_error_text()) || this.statusText(status));
    return new Song(this, new Uint32Array(this.memory)[this.scratch >> 2]);
  }

  // Whether a file's first bytes (PROBE_BYTES of them, or the whole file) are a song, without
  // opening it: the form's name, or null when the library takes them for no song.
  probe(bytes) {
    const [pointer, size] = this.copyIn(bytes);
    const status = this.exports.quorv_probe(pointer, size, this.scratch);
    this.exports.free(pointer);
    return status === 0 ? FORMS[new Int32Array(this.memory)[this.scratch >> 2]] : null;
  }

  // Bytes (an ArrayBuffer or a typed array) copied into the module: [pointer, size]; the caller
  // frees the pointer.
  copyIn(bytes) {
    const data = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const pointer = this.exports.malloc(Math.max(1, data.length));
    if (!pointer) throw new QuorvError(STATUS_OUT_OF_MEMORY, this.statusText(STATUS_OUT_OF_MEMORY));
    new Uint8Array(this.memory).set(data, pointer);
    return [pointer, data.length];
  }

  // Runs fn(pointer, size, out) on the bytes copied into the module with outBytes of room for
  // the call's out-values, and frees both after.
  withCopy(bytes, outBytes, fn) {
    const [pointer, size] = this.copyIn(bytes);
    const out = this.exports.malloc(outBytes);
    try {
      if (!out) throw new QuorvError(STATUS_OUT_OF_MEMORY, this.statusText(STATUS_OUT_OF_MEMORY));
      return fn(pointer, size, out);
    } finally {
      this.exports.free(out);
      this.exports.free(pointer);
    }
  }

  // The loop of a GYM song file recorded on past its loop point: { verdict (LOOP_FOUND or the
  // reason there is none), text (the library's words for it), loopFrame, period (the loop, or
  // the candidate turned down; 0 and 0 when there is none), frames (the frame ends it holds) }.
  // minPeriod: the shortest period taken for music, in frames (0: the library's own).
  findLoop(bytes, minPeriod = 0) {
    return this.withCopy(bytes, 16, (pointer, size, out) => {
      this.check(this.exports.quorv_find_loop(pointer, size, minPeriod, out, out + 4, out + 8, out + 12));
      const [verdict, loopFrame, period, frames] = new Uint32Array(this.memory, out, 4);
      return { verdict, text: this.string(this.exports.quorv_loop_verdict_text(verdict)), loopFrame, period, frames };
    });
  }

  // The same for a VGM or VGZ song, to the sample: { verdict, text, loopSample, period, samples },
  // all in samples (QUORV_LOOP_NOT_LOOKED_AT's verdict for a song the finder leaves alone).
  // minPeriod in samples (0: the library's own).
  findVgmLoop(bytes, minPeriod = 0) {
    return this.withCopy(bytes, 32, (pointer, size, out) => {
      this.check(this.exports.quorv_find_vgm_loop(pointer, size, BigInt(minPeriod), out, out + 8, out + 16, out + 24));
      const view = new DataView(this.memory, out, 32);
      const verdict = view.getInt32(0, true);
      const [loopSample, period, samples] = [8, 16, 24].map((at) => Number(view.getBigUint64(at, true)));
      return { verdict, text: this.string(this.exports.quorv_loop_verdict_text(verdict)), loopSample, period, samples };
    });
  }

  // The VGM or VGZ song with the loop findVgmLoop finds (with the same minPeriod) marked and its
  // commands cut after the first pass, in its own form (a VGZ song comes back gzipped): the bytes.
  withVgmLoop(bytes, minPeriod = 0) {
    const x = this.exports;
    return this.withCopy(bytes, 8, (pointer, size, out) => {
      this.check(x.quorv_mark_vgm_loop(pointer, size, BigInt(minPeriod), out));
      const conversion = new Uint32Array(this.memory, out, 1)[0];
      try {
        this.check(x.quorv_conversion_data(conversion, out, out + 4));
        const [data, length] = new Uint32Array(this.memory, out, 2);
        return new Uint8Array(this.memory, data, length).slice();
      } finally {
        x.quorv_conversion_close(conversion);
      }
    });
  }

  // The song file rewritten as a GYMX file (packed if it was, its texts kept) with the loop
  // findLoop found marked and the stream cut after its first pass: { bytes, markedFrame } (a loop
  // from frame 0 is marked at frame 1).
  withLoop(bytes, loopFrame, period) {
    const [pointer, size] = this.copyIn(bytes);
    const x = this.exports;
    const s = this.scratch;
    let edit = 0;
    try {
      this.check(x.quorv_edit_open(pointer, size, s));
      edit = new Uint32Array(this.memory)[s >> 2];
      this.check(x.quorv_edit_set_loop(edit, loopFrame, period, s));
      const markedFrame = new Uint32Array(this.memory)[s >> 2];
      this.check(x.quorv_edit_write(edit, s, s + 4));
      const [data, length] = new Uint32Array(this.memory, s, 2);
      return { bytes: new Uint8Array(this.memory, data, length).slice(), markedFrame };
    } finally {
      x.quorv_edit_close(edit);
      x.free(pointer);
    }
  }
}

export class Song {
  constructor(quorv, handle) {
    this.q = quorv;
    this.x = quorv.exports;
    this.handle = handle;
    this.buffer = 0;
    this.bufferPairs = 0;
  }

  close() {
    if (this.buffer) this.x.free(this.buffer);
    this.x.quorv_close(this.handle);
    this.handle = 0;
    this.buffer = 0;
  }

  facts() {
    const x = this.x;
    const h = this.handle;
    const tags = {};
    TAGS.forEach((name, i) => { tags[name] = this.q.string(x.quorv_get_tag(h, i)); });
    // The clocks of the chips the song plays, by QUORV_CHIP_* bit; a VGM song's header gives them.
    const clocks = {};
    for (const chip of this.q.chips) {
      const hz = x.quorv_chip_clock(h, chip.bit) >>> 0;
      if (hz) clocks[chip.bit] = hz;
    }
    const noise = x.quorv_psg_noise(h, this.q.scratch, this.q.scratch + 4);
    const [feedback, width] = new Uint32Array(this.q.memory, this.q.scratch, 2);
    const unplayed = [];
    for (let i = 0; i < x.quorv_unplayed_count(h); i++) {
      unplayed.push({ name: this.q.string(x.quorv_unplayed_name(h, i)), commands: Number(u64(x.quorv_unplayed_commands(h, i))) });
    }
    const bcd = x.quorv_vgm_version(h) >>> 0;
    return {
      form: FORMS[x.quorv_get_form(h)],
      frames: x.quorv_frame_count(h),
      loopFrame: x.quorv_loop_frame(h),
      loops: x.quorv_has_loop(h) === 1,
      chips: x.quorv_chips(h),
      voicesUsed: x.quorv_voices_used(h) >>> 0,
      moduleLengthMs: x.quorv_module_length_ms(h) >>> 0,
      tags: tags.title === null ? null : tags,
      // A VGM song's version as written, "1.71"; null for a GYM song.
      vgmVersion: bcd ? `${(bcd >> 8).toString(16)}.${(bcd & 0xFF).toString(16).padStart(2, '0')}` : null,
      clocks,
      noise: { kind: NOISES[noise] ?? `kind ${noise}`, feedback, width },
      unplayed,
    };
  }

  // settings: { loops, fadeMs (FADE_MODULE for the module's own), clamp, voiceMute, chipMute }
  configure(settings) {
    if (settings.loops !== undefined) this.q.check(this.x.quorv_set_loops(this.handle, settings.loops));
    if (settings.fadeMs !== undefined) this.q.check(this.x.quorv_set_fade(this.handle, settings.fadeMs));
    if (settings.clamp !== undefined) this.q.check(this.x.quorv_set_clamp(this.handle, settings.clamp ? 1 : 0));
    if (settings.voiceMute !== undefined) this.q.check(this.x.quorv_set_voice_mute(this.handle, settings.voiceMute >>> 0));
    if (settings.chipMute !== undefined) this.q.check(this.x.quorv_set_chip_mute(this.handle, settings.chipMute));
  }

  // Pairs from the start to the end for the settings; Infinity when the song loops without end.
  get lengthPairs() {
    const pairs = u64(this.x.quorv_length_pairs(this.handle));
    return pairs === ENDLESS ? Infinity : Number(pairs);
  }

  get position() { return Number(u64(this.x.quorv_tell_pairs(this.handle))); }

  seek(pair, mode = SEEK_EXACT) {
    this.q.check(this.x.quorv_seek_pairs(this.handle, BigInt(Math.max(0, Math.floor(pair))), mode, 0));
    return this.position;
  }

  // Renders up to `pairs` pairs; returns an Int16Array view (left, right interleaved) of the pairs
  // delivered, valid until the next call into the module. Fewer pairs only at the song's end.
  render(pairs) {
    if (pairs > this.bufferPairs) {
      if (this.buffer) this.x.free(this.buffer);
      this.buffer = this.x.malloc(pairs * 4);
      if (!this.buffer) { this.bufferPairs = 0; throw new QuorvError(STATUS_OUT_OF_MEMORY, this.q.statusText(STATUS_OUT_OF_MEMORY)); }
      this.bufferPairs = pairs;
    }
    this.q.check(this.x.quorv_render(this.handle, this.buffer, pairs, this.q.scratch));
    const written = new Uint32Array(this.q.memory)[this.q.scratch >> 2];
    return new Int16Array(this.q.memory, this.buffer, written * 2);
  }
}

// FNV-1a over 64 bits of bytes, continued from `hash` (a BigInt); the native test helper prints
// the same figure.
export const FNV_OFFSET = 0xcbf29ce484222325n;
export function fnv1a64(bytes, hash = FNV_OFFSET) {
  // Split into two 32-bit halves: BigInt arithmetic per byte would be far too slow.
  let hi = Number(hash >> 32n) >>> 0;
  let lo = Number(hash & 0xFFFFFFFFn) >>> 0;
  for (let i = 0; i < bytes.length; i++) {
    lo = (lo ^ bytes[i]) >>> 0;
    // (hi:lo) * 0x100000001b3 = (hi:lo) * 0x1b3 + (lo << 40), modulo 2^64; lo * 0x1b3 < 2^53.
    const product = lo * 0x1b3;
    hi = (Math.imul(hi, 0x1b3) + Math.floor(product / 4294967296) + (lo << 8)) >>> 0;
    lo = product >>> 0;
  }
  return (BigInt(hi) << 32n) | BigInt(lo);
}

export function hex64(hash) { return '0x' + hash.toString(16).padStart(16, '0'); }

// A 16-bit stereo 44,100 Hz WAV file's bytes before its samples, laid out as quorv-render's
// (through libsndfile): RIFF, fmt, a LIST/INFO chunk of the song's texts (those it has) and the
// software's name, then the data chunk's head. tags: the facts' tags or null; software: the ISFT
// text; gd3: the tags are a VGM song's GD3 texts, whose logger is both emulator and dumper, so the
// comment names it once after the system.
export function wavHeader(pairs, tags, software, gd3 = false) {
  const t = tags || {};
  const lines = gd3 ? [['System', t.system], ['Logged by', t.dumper]] : [['Emulator', t.emulator], ['Dumped by', t.dumper]];
  const comment = [t.comment, ...lines.map(([label, text]) => text && `${label}: ${text}`)].filter(Boolean).join('\n');
  const info = [];
  for (const [id, text] of [['INAM', t.title], ['IPRD', t.game], ['IART', t.publisher], ['ICMT', comment], ['ICRD', t.date], ['ISFT', software]]) {
    if (text) info.push([id, new TextEncoder().encode(text)]);
  }
  // Each text is NUL-terminated and padded to an even size, the padding counted in its size.
  const infoBytes = info.reduce((sum, [, text]) => sum + 8 + ((text.length + 2) & ~1), 0);
  const listBytes = info.length ? 12 + infoBytes : 0;
  const dataBytes = pairs * 4;
  const header = new DataView(new ArrayBuffer(44 + listBytes));
  const bytes = new Uint8Array(header.buffer);
  const id = (offset, s) => { for (let i = 0; i < 4; i++) header.setUint8(offset + i, s.charCodeAt(i)); };
  id(0, 'RIFF');
  header.setUint32(4, 36 + listBytes + dataBytes, true);
  id(8, 'WAVE');
  id(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);  // integer PCM
  header.setUint16(22, 2, true);
  header.setUint32(24, SAMPLE_RATE, true);
  header.setUint32(28, SAMPLE_RATE * 4, true);
  header.setUint16(32, 4, true);
  header.setUint16(34, 16, true);
  let at = 36;
  if (info.length) {
    id(at, 'LIST');
    header.setUint32(at + 4, 4 + infoBytes, true);
    id(at + 8, 'INFO');
    at += 12;
    for (const [name, text] of info) {
      const size = (text.length + 2) & ~1;
      id(at, name);
      header.setUint32(at + 4, size, true);
      bytes.set(text, at + 8);
      at += 8 + size;
    }
  }
  id(at, 'data');
  header.setUint32(at + 4, dataBytes, true);
  return bytes;
}
