// The web player in headless Chromium, as node tests: the page loads without console errors,
// takes songs from the file picker and a dropped folder, refuses files that are no songs with the
// library's reason, renders the same PCM as the native library (through the worklet in an
// OfflineAudioContext and as a WAV download), plays songs without end, plays in real time, moves on,
// repeats and seeks, leaves Space and Enter to focused controls, mutes by song, finds the loops of
// recordings without one and saves them marked, and is photographed at a phone's and a desktop's
// width with tap targets a finger can hit.
//
//   node web/test/browser-test.mjs --site DIR --native BUILD --out DIR --modules NODE_MODULES_DIR
//
// BUILD is a native build of quorv (quorv-render, apps/demo.gym) with native-hashes beside it in
// BUILD/native-hashes; Chromium is $QUORV_CHROMIUM or the first chromium on PATH. The page's test
// hook (page-hook.mjs, beside this file) is served from /test/ and added to the page by the test.
import { test, after } from 'node:test';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, existsSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, resolve, delimiter, dirname } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { deflateSync, gzipSync } from 'node:zlib';
import assert from 'node:assert/strict';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, arg, i, all) => {
  if (arg.startsWith('--')) pairs.push([arg.slice(2), all[i + 1]]);
  return pairs;
}, []));
for (const name of ['site', 'native', 'out', 'modules']) {
  if (!args[name]) { console.error(`usage: browser-test.mjs --site DIR --native BUILD --out DIR --modules DIR (missing --${name})`); process.exit(2); }
}
const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(args.out);
const fixtures = join(out, 'fixtures');
rmSync(out, { recursive: true, force: true });
mkdirSync(join(fixtures, 'folder', 'more'), { recursive: true });

const require = createRequire(join(resolve(args.modules), 'package.json'));
const puppeteerModule = await import(pathToFileURL(require.resolve('puppeteer-core')).href);
const puppeteer = puppeteerModule.default ?? puppeteerModule;

// ---- fixtures: songs of varied register writes for each chip, in each form ----

class Lcg {
  constructor(seed) { this.state = seed >>> 0; }
  next(bound) { this.state = (Math.imul(this.state, 1664525) + 1013904223) >>> 0; return (this.state >>> 8) % bound; }
  byte() { return this.next(256); }
}

function fixtureStream(kind, frames, seed) {
  const rng = new Lcg(seed);
  const s = [];
  if (kind === 'fm') s.push(1, 0x22, 0x0B);
  for (let f = 0; f < frames; f++) {
    if (kind === 'fm') {
      for (let w = rng.next(14); w > 0; w--) {
        const port = rng.next(2);
        let reg = 0x30 + rng.next(0x88);
        if ((reg & 3) === 3) reg &= ~1;
        let data = rng.byte();
        if ((reg & 0xF0) === 0x40) data &= 0x3F;
        else if ((reg & 0xF0) === 0x90) data = 0;
        s.push(port + 1, reg, data);
      }
      if (rng.next(3) === 0) s.push(1, 0x28, (rng.next(16) << 4) | rng.next(7));
      if (rng.next(60) === 0) s.push(1, 0x22, 0x08 | rng.next(8));
      if (rng.next(50) === 0) s.push(1, 0x2B, rng.next(4) === 0 ? 0 : 0x80);
      const bytes = rng.next(4) === 0 ? rng.next(400) : 0;
      for (let i = 0; i < bytes; i++) s.push(1, 0x2A, 128 + ((i * 37 + f * 11) % 160) - 80);
    } else if (kind === 'psg') {
      for (let w = rng.next(7); w > 0; w--) s.push(3, rng.byte());
      if (rng.next(30) === 0) s.push(4, rng.byte());
    } else {
      for (let w = rng.next(6); w > 0; w--) {
        const address = rng.next(4) === 0 ? rng.next(8) : 0x10 + rng.next(0x29);
        s.push(5, address, 6, rng.byte());
      }
      if (rng.next(3) === 0) s.push(5, 0x0E, 6, 0x20 | rng.next(0x20));
    }
    s.push(0);
  }
  return Uint8Array.from(s);
}

function gymxHeader(loopFrame, unpackedSize, tags) {
  const h = new Uint8Array(428);
  h.set(Buffer.from('GYMX'), 0);
  const fields = [['title', 4, 32], ['game', 36, 32], ['publisher', 68, 32], ['emulator', 100, 32], ['dumper', 132, 32], ['comment', 164, 256]];
  for (const [name, at, room] of fields) h.set(Buffer.from(tags[name] || '', 'latin1').subarray(0, room), at);
  new DataView(h.buffer).setUint32(420, loopFrame, true);
  new DataView(h.buffer).setUint32(424, unpackedSize, true);
  return h;
}

// Six FM channels with every operator at full level and three square waves at full volume: a
// sum past 16 bits, where the saturating and the wrapping mix part.
function loudStream() {
  const s = [];
  for (let c = 0; c < 6; c++) {
    const port = c < 3 ? 1 : 2;
    const ch = c % 3;
    s.push(port, 0xB0 + ch, 0x07, port, 0xB4 + ch, 0xC0);  // algorithm 7, both speakers
    for (const op of [0, 4, 8, 12]) {
      for (const [reg, data] of [[0x30, 0x01], [0x40, 0x00], [0x50, 0x1F], [0x60, 0], [0x70, 0], [0x80, 0x0F]]) s.push(port, reg + op + ch, data);
    }
    s.push(port, 0xA4 + ch, 0x22 + c, port, 0xA0 + ch, 0x69);
  }
  for (const key of [0, 1, 2, 4, 5, 6]) s.push(1, 0x28, 0xF0 | key);
  for (let ch = 0; ch < 3; ch++) s.push(3, 0x80 | (ch << 5), 3, 0x08 + ch, 3, 0x90 | (ch << 5));
  for (let f = 0; f < 480; f++) s.push(0);  // 8 s, so that the seek cases land inside
  return Uint8Array.from(s);
}

const FRAMES = 600;
const songs = {
  'fm-plain.gym': fixtureStream('fm', FRAMES, 11),
  'psg-loop.gym': Buffer.concat([gymxHeader(FRAMES / 2, 0, { title: 'Square Waves', game: 'Fixture Game', comment: 'tones and noise' }), fixtureStream('psg', FRAMES, 22)]),
  'opll-packed.gym': (() => {
    const stream = fixtureStream('opll', FRAMES, 33);
    return Buffer.concat([gymxHeader(FRAMES / 2, stream.length, { title: 'Drum Room', game: 'Fixture Game' }), deflateSync(stream)]);
  })(),
};
// A looped FM song whose loop starts after its first frame: with many loops, a long render.
songs['fm-loop.gym'] = Buffer.concat([gymxHeader(1, 0, { title: 'Long Loop' }), fixtureStream('fm', FRAMES, 44)]);
// Recordings run on past their loop, without a loop point: an intro on the PSG's channel 1 (whose
// first frame leaves channel 0 as the section's last frame does), then a section of `period`
// frames on channel 0 repeated until `frames` frame ends.
function repeating(intro, period, frames) {
  const s = [];
  const section = (j) => [3, 0x80 | (j & 15), 3, (j >> 2) & 0x3F, 3, 0x90 | (j % 16)];
  for (let f = 0; f < frames; f++) {
    if (f < intro) {
      s.push(3, 0xA0 | (f & 15), 3, (f >> 1) & 0x3F, 3, 0xB0 | (f % 16));
      if (f === 0) s.push(...section(period - 1).slice(0, 4));
      s.push(3, 0x90 | ((period - 1) % 16));
    } else {
      s.push(...section((f - intro) % period));
    }
    s.push(0);
  }
  return Uint8Array.from(s);
}
const introStream = repeating(45, 90, 270);
songs['intro-packed.gym'] = Buffer.concat([gymxHeader(0, introStream.length, { title: 'Intro Then Loop', game: 'Fixture Game', comment: 'dumped on past the loop' }), deflateSync(introStream)]);
songs['from-start.gym'] = repeating(0, 72, 230);
songs['no-repeat.gym'] = fixtureStream('psg', 300, 55);
songs['silence.gym'] = new Uint8Array(300);
songs['part-period.gym'] = repeating(45, 90, 224);  // one frame short of a whole period repeated
for (const [name, bytes] of Object.entries(songs)) writeFileSync(join(fixtures, name), bytes);
// The intro recording as far as its loop section has been heard twice: what the song cut after
// the first pass plays with two loops and no fade.
writeFileSync(join(out, 'intro-two-passes.gym'), repeating(45, 90, 225));
writeFileSync(join(fixtures, 'loud.gym'), loudStream());
writeFileSync(join(fixtures, 'demo.gym'), readFileSync(join(args.native, 'apps', 'demo.gym')));
// Bad files: too short, and a GYMX header cut short; the folder holds two songs, one bad file and
// a text file that is not taken.
writeFileSync(join(fixtures, 'short.gym'), Uint8Array.from([0, 0, 0]));
writeFileSync(join(fixtures, 'folder', 'a-psg.gym'), songs['psg-loop.gym']);
writeFileSync(join(fixtures, 'folder', 'more', 'b-fm.gym'), songs['fm-plain.gym']);
writeFileSync(join(fixtures, 'folder', 'cut.gym'), Buffer.from('GYMX and then too little'));
writeFileSync(join(fixtures, 'folder', 'notes.txt'), 'not a song');
// Files that are no songs, picked one by one: a text, a picture and a text renamed as a song.
const notSongs = ['notes.txt', 'picture.png', 'renamed.gym'];
writeFileSync(join(fixtures, 'notes.txt'), '# shopping\nmilk, eggs\n');
writeFileSync(join(fixtures, 'picture.png'), Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), deflateSync(Buffer.alloc(64))]));
writeFileSync(join(fixtures, 'renamed.gym'), 'These are my notes, not music.\n');

// VGM songs: a 128-byte header of version 1.51 (clocks, the SN76489's noise, the AY8910's clock),
// the commands, then a GD3 tag of eleven UTF-16 texts when there are texts.
function vgmSong(commands, { psg = 0, fm = 0, ay = 0, noise = [0x0009, 16, 0], texts = null, loopAt = null, samples = 0 }) {
  const tag = texts ? (() => {
    const body = Buffer.concat([...texts, ...Array(11 - texts.length).fill('')].map((t) => Buffer.from(`${t}\0`, 'utf16le')));
    const head = Buffer.alloc(12);
    head.write('Gd3 ', 0, 'latin1');
    head.writeUInt32LE(0x100, 4);
    head.writeUInt32LE(body.length, 8);
    return Buffer.concat([head, body]);
  })() : Buffer.alloc(0);
  const h = Buffer.alloc(0x80);
  const end = 0x80 + commands.length;
  h.write('Vgm ', 0, 'latin1');
  h.writeUInt32LE(end + tag.length - 4, 0x04);
  h.writeUInt32LE(0x151, 0x08);
  h.writeUInt32LE(psg, 0x0C);
  h.writeUInt32LE(tag.length ? end - 0x14 : 0, 0x14);
  h.writeUInt32LE(samples, 0x18);
  h.writeUInt32LE(loopAt === null ? 0 : 0x80 + loopAt - 0x1C, 0x1C);
  h.writeUInt16LE(noise[0], 0x28);
  h.writeUInt8(noise[1], 0x2A);
  h.writeUInt8(noise[2], 0x2B);
  h.writeUInt32LE(fm, 0x2C);
  h.writeUInt32LE(0x80 - 0x34, 0x34);
  h.writeUInt32LE(ay, 0x74);
  return Buffer.concat([h, Buffer.from(commands), tag]);
}

// A GYM fixture's commands as VGM ones, each frame's wait of `waits(frame)` samples; an AY8910
// write (a chip not played) every tenth frame. Returns the commands, the offset of frame
// `loopFrame`, the samples and the AY8910's commands.
function vgmOfGym(stream, waits, loopFrame = -1) {
  const out = [];
  let samples = 0;
  let frame = 0;
  let loopAt = null;
  let ayCommands = 0;
  for (let i = 0; i < stream.length;) {
    if (frame === loopFrame && loopAt === null) loopAt = out.length;
    const op = stream[i];
    if (op === 0) {
      if (frame % 10 === 0) { out.push(0xA0, 0x08, frame & 0x0F); ayCommands++; }
      const wait = waits(frame++);
      out.push(0x61, wait & 0xFF, wait >> 8);
      samples += wait;
      i += 1;
    } else if (op === 1 || op === 2) { out.push(0x51 + op, stream[i + 1], stream[i + 2]); i += 3; }
    else if (op === 3) { out.push(0x50, stream[i + 1]); i += 2; }
    else if (op === 4) { out.push(0x4F, stream[i + 1]); i += 2; }
    else throw new Error(`no VGM form for GYM command ${op}`);
  }
  out.push(0x66);
  return { commands: Uint8Array.from(out), loopAt, samples, ayCommands };
}

// FM and PSG writes timed to the sample (waits of 500 to 1,000 samples), looping from frame 100,
// with a tag; its VGZ form is the same bytes gzipped.
const vgmParts = (() => {
  const fmFrames = fixtureStream('fm', 240, 55);
  const psgFrames = fixtureStream('psg', 240, 66);
  // The two streams frame by frame, one after the other within each frame.
  const merged = [];
  const frames = (stream) => { const f = [[]]; let i = 0; while (i < stream.length) { const op = stream[i]; const n = op === 0 ? 1 : op === 3 || op === 4 ? 2 : 3; if (op === 0) f.push([]); else f[f.length - 1].push(...stream.subarray(i, i + n)); i += n; } return f; };
  const a = frames(fmFrames);
  const b = frames(psgFrames);
  for (let f = 0; f < 240; f++) merged.push(...a[f], ...b[f], 0);
  return vgmOfGym(Uint8Array.from(merged), (f) => 500 + ((f * 97) % 501), 100);
})();
const vgmTexts = ['Two Chips', '', 'Fixture Game', '', 'Sega Mega Drive', '', 'A. Composer', '', '1992/11/21', 'The Logger', 'logged twice'];
const vgmBytes = vgmSong(vgmParts.commands, { psg: 3579545, fm: 7670453, ay: 1789772, noise: [0x0003, 15, 0], texts: vgmTexts, loopAt: vgmParts.loopAt, samples: vgmParts.samples });
writeFileSync(join(fixtures, 'two-chips.vgm'), vgmBytes);
writeFileSync(join(fixtures, 'two-chips.vgz'), gzipSync(vgmBytes));
// Only an AY8910: no chip quorv plays.
writeFileSync(join(fixtures, 'ay-only.vgm'), vgmSong(Uint8Array.from([0xA0, 0x07, 0x38, 0x62, 0x66]), { ay: 1789772 }));
// A VGM recording run on past its loop without a loop offset: 10 frames of intro, then 80 frames
// twice over and 30 more, each frame one FM write and a frame's wait (0x62). The loop starts after
// the intro's last write, at sample 9 * 735, with a period of 80 * 735 samples.
const introSymbols = [...Array(10).keys()].map((i) => 200 + i).concat([...Array(160).keys()].map((i) => i % 80), [...Array(30).keys()]);
const introVgm = vgmSong(Uint8Array.from([...introSymbols.flatMap((v) => [0x52, 0xA0, v, 0x62]), 0x66]), { fm: 7670453, samples: introSymbols.length * 735 });
writeFileSync(join(fixtures, 'intro.vgm'), introVgm);
writeFileSync(join(fixtures, 'intro.vgz'), gzipSync(introVgm));
// A song that plays DAC bytes from its PCM bank (a data block, a seek in it, then 0x80 writes):
// the finder leaves it alone.
writeFileSync(join(fixtures, 'pcm-bank.vgm'), vgmSong(Uint8Array.from([0x67, 0x66, 0x00, 4, 0, 0, 0, 0x10, 0x50, 0x90, 0xD0, 0xE0, 0, 0, 0, 0,
  0x52, 0x2B, 0x80, ...Array(200).fill([0x80, 0x62]).flat(), 0x66]), { fm: 7670453 }));
// A folder of a VGZ song, a VGM song named as no song (taken by its content) and a text.
mkdirSync(join(fixtures, 'vgm-folder'));
writeFileSync(join(fixtures, 'vgm-folder', 'a.vgz'), gzipSync(vgmBytes));
writeFileSync(join(fixtures, 'vgm-folder', 'b.bin'), vgmBytes);
writeFileSync(join(fixtures, 'vgm-folder', 'readme.txt'), 'songs of two chips\n');
// The VGM corpus, when it is beside the repository.
const corpusVgm = resolve(here, '..', '..', '..', 'shared', 'corpus-vgm');
const corpusSongs = ['Stephane-D_shinobi01.vgz', 'aoineko-fr_mm_ff_03.vgm', 'aoineko-fr_psg_metalgear_03.vgm'];
const haveCorpus = corpusSongs.every((name) => existsSync(join(corpusVgm, name)));
if (haveCorpus) for (const name of corpusSongs) writeFileSync(join(fixtures, name), readFileSync(join(corpusVgm, name)));

// ---- the native library's figures ----

// The page's defaults, which are quorv-render's: two loops, the player's own fade, a saturating mix.
function native(file, { loops = 2, fadeMs = -1, seekPairs = 0, voiceMute = 0, chipMute = 0, clamp = true } = {}) {
  const run = spawnSync(join(args.native, 'native-hashes'), [file, loops, fadeMs, seekPairs, voiceMute, chipMute, clamp ? 1 : 0].map(String), { encoding: 'utf8' });
  if (run.status !== 0) return { error: run.stderr.trim().replace(/^.*?: /, '') };
  const [pairs, hash] = run.stdout.trim().split(' ');
  return { pairs: Number(pairs), hash };
}

// ---- a static server for the site, with the fixtures under /fixtures/ ----

const types = { '.html': 'text/html', '.mjs': 'text/javascript', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.gym': 'application/octet-stream' };
const server = createServer((request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  const file = path.startsWith('/fixtures/') ? join(fixtures, path.slice(10))
    : path === '/test/page-hook.mjs' ? join(here, 'page-hook.mjs')
      : join(args.site, path === '/' ? 'index.html' : path.slice(1));
  if (path.includes('..') || !existsSync(file)) { response.writeHead(404); response.end('not found'); return; }
  response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
  response.end(readFileSync(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const site = `http://127.0.0.1:${server.address().port}/`;

function findChromium() {
  if (process.env.QUORV_CHROMIUM) return process.env.QUORV_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) if (existsSync(join(dir, name))) return join(dir, name);
  }
  throw new Error('no chromium on PATH; set QUORV_CHROMIUM to the browser to test with');
}

const profile = mkdtempSync(join(tmpdir(), 'quorv-web-profile-'));
const flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: findChromium(), args: flags, headless: true, userDataDir: profile });

after(async () => {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
});

const consoleErrors = [];
const page = await browser.newPage();
page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
page.on('pageerror', (e) => consoleErrors.push(e.message));
page.on('requestfailed', (r) => consoleErrors.push(`request failed: ${r.url()}`));
await page.setViewport({ width: 1920, height: 1080 });
const cdp = await page.createCDPSession();
const downloads = join(out, 'downloads');
mkdirSync(downloads);
await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

// Opens the page at `query` and adds the test's hook to it.
async function openPage(query = '') {
  await page.goto(`${site}${query}`, { waitUntil: 'networkidle0' });
  await page.waitForSelector('body[data-ready=true]', { timeout: 10000 });
  await page.addScriptTag({ type: 'module', url: '/test/page-hook.mjs' });
  await page.waitForFunction(() => window.quorvPage);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const text = (selector) => page.$eval(selector, (e) => e.textContent);
const rows = () => page.$$eval('#playlist tbody tr', (trs) => trs.map((tr) => ({
  text: tr.cells[1]?.textContent ?? '', game: tr.cells[2]?.textContent ?? '', length: tr.cells[3]?.textContent ?? '', bad: tr.classList.contains('bad'),
})));
const pageState = () => page.evaluate(() => {
  const s = window.quorvPage.state;
  return { current: s.current, position: s.position, playing: s.playing, muted: s.muted, lengthPairs: s.lengthPairs, frames: s.frame ? 1 : 0, timing: s.timing, songs: s.songs.length, settings: s.settings };
});
const lengthOf = (pairs) => { const t = Math.floor(pairs / 44100); return `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')}`; };
const setLoops = (value) => page.$eval('#loops', (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, value);
const upload = async (...names) => (await page.$('#pick-files')).uploadFile(...names.map((n) => join(fixtures, n)));
const select = (index, play = false) => page.evaluate((i, p) => window.quorvPage.select(i, p), index, play);

test('the page loads with no console errors, and the site holds no test hook', async () => {
  await page.goto(site, { waitUntil: 'networkidle0' });
  await page.waitForSelector('body[data-ready=true]', { timeout: 10000 });
  assert.equal(await page.evaluate(() => typeof window.quorvPage), 'undefined');
  const shipped = readdirSync(args.site).filter((f) => /quorvPage|renderOffline/.test(readFileSync(join(args.site, f), 'latin1')));
  assert.deepEqual(shipped, [], 'files of the site that hold the test hook');
  await openPage();
  assert.deepEqual(consoleErrors, []);
});

test('files that are no songs are refused with the library\'s reason and not counted as added', async () => {
  await upload(...notSongs);
  await page.waitForFunction((n) => window.quorvPage.state.songs.length === n, {}, notSongs.length);
  const list = await rows();
  notSongs.forEach((name, i) => {
    const reason = native(join(fixtures, name)).error;
    assert.ok(reason, `the native library refuses ${name}`);
    assert.ok(list[i].bad && list[i].text === name + reason, `${name}: ${JSON.stringify(list[i])}, native "${reason}"`);
  });
  assert.match(await text('#message'), /^0 songs added; 3 could not be played/);
  const s = await pageState();
  assert.equal(s.current, -1);
  for (const id of ['#play', '#download', '#seek']) assert.ok(await page.$eval(id, (e) => e.disabled), `${id} is disabled`);
  await page.click('#clear');
  assert.equal((await pageState()).songs, 0);
});

test('three songs and a bad file through the file picker', async () => {
  await page.click('#clear');  // the test before may have left files
  await upload('fm-plain.gym', 'psg-loop.gym', 'opll-packed.gym', 'short.gym');
  await page.waitForFunction(() => window.quorvPage.state.songs.length === 4);
  const list = await rows();
  assert.equal(list[0].text, 'fm-plain.gym');  // a plain song has no title: its file name stands in
  assert.equal(list[1].text, 'Square Waves');
  assert.equal(list[1].game, 'Fixture Game');
  assert.equal(list[2].text, 'Drum Room');
  for (const [i, name] of ['fm-plain.gym', 'psg-loop.gym', 'opll-packed.gym'].entries()) {
    assert.equal(list[i].length, lengthOf(native(join(fixtures, name)).pairs), name);
  }
  const reason = native(join(fixtures, 'short.gym')).error;
  assert.ok(reason, 'the native library refuses short.gym');
  assert.ok(list[3].bad && list[3].text.includes('short.gym') && list[3].text.includes(reason), JSON.stringify(list[3]));
  assert.match(await text('#message'), /3 songs added; 1 could not be played/);
  assert.equal(await page.$eval('#download', (e) => e.disabled), false);
});

test('the loop and fade settings change the lengths listed', async () => {
  const set = async (loops, fade) => {
    await setLoops(String(loops));
    await page.select('#fade', String(fade));
  };
  await set(1, 0);
  assert.equal((await rows())[1].length, lengthOf(native(join(fixtures, 'psg-loop.gym'), { loops: 1, fadeMs: 0 }).pairs));
  await set(2, -1);
  assert.equal((await rows())[1].length, lengthOf(native(join(fixtures, 'psg-loop.gym')).pairs));
});

test('Loops 0 or an emptied field plays a looped song without end', async (t) => {
  t.after(() => setLoops('2'));
  for (const typed of ['0', '']) {
    await setLoops(typed);
    assert.equal(await page.$eval('#loops', (e) => e.value), '0');
    const list = await rows();
    assert.equal(list[1].length, 'endless', `typed "${typed}"`);
    // A song without a loop still ends.
    assert.equal(list[0].length, lengthOf(native(join(fixtures, 'fm-plain.gym'), { loops: 0 }).pairs));
    await select(1);
    assert.equal(await text('#time-total'), 'endless');
    assert.equal(await page.$eval('#download', (e) => e.disabled), true);
    assert.match(await text('#download-status'), /loop without end.*set Loops to 1 or more/);
    await setLoops('2');
  }
  await setLoops('0');
  // The seek bar spans the first pass (10 s), then each loop section (5 s) as play reaches it.
  const bar = () => page.$eval('#seek', (e) => ({ max: Number(e.max), value: Number(e.value), text: e.getAttribute('aria-valuetext') }));
  assert.equal((await bar()).max, 10);
  await page.$eval('#seek', (e) => { e.value = '9.5'; e.dispatchEvent(new Event('input')); e.dispatchEvent(new Event('change')); });
  // Sought before it plays: it starts there.
  await page.click('#play');
  await page.waitForFunction(() => window.quorvPage.state.position > 10.2 * 44100, { timeout: 5000 });
  let b = await bar();
  assert.equal(b.max, 15);
  assert.ok(b.value > 10 && b.value < 12, JSON.stringify(b));
  assert.match(b.text, /^0:1\d, endless$/);
  // Past where two loops end (10 s + 5 s + the 10 s fade) it goes on.
  await page.evaluate(() => window.quorvPage.seekTo(26 * 44100));
  await page.waitForFunction(() => window.quorvPage.state.position > 26.5 * 44100, { timeout: 5000 });
  const s = await pageState();
  assert.ok(s.playing && s.current === 1, JSON.stringify(s));
  b = await bar();
  assert.equal(b.max, 30);
  await page.click('#play');
  await setLoops('2');
  assert.equal(await page.$eval('#download', (e) => e.disabled), false);
  assert.equal(await text('#download-status'), '');
  assert.equal(await text('#time-total'), lengthOf(native(join(fixtures, 'psg-loop.gym')).pairs));
});

test('a dropped folder adds its songs, lists its bad file and says what it left out', async () => {
  const box = await (await page.$('#playlist')).boundingBox();
  const at = { x: box.x + 20, y: box.y + 20 };
  const data = { items: [], files: [join(fixtures, 'folder')], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
  await page.waitForFunction(() => window.quorvPage.state.songs.length === 7, { timeout: 5000 });
  const list = (await rows()).slice(4);
  assert.deepEqual(list.map((r) => r.bad), [false, true, false]);
  assert.equal(list[0].text, 'Square Waves');
  assert.ok(list[1].text.includes(native(join(fixtures, 'folder', 'cut.gym')).error), list[1].text);
  assert.equal(list[2].text, 'b-fm.gym');
  assert.match(await text('#message'), /1 file that is no song left out/);
});

// Hash cases: each song as it plays by default, after a seek, with voices and chips muted, and
// with other loop and fade settings.
const hashCases = [
  { name: 'plain', options: {} },
  { name: 'wrapping mix', options: { clamp: false } },
  { name: 'seek', options: { seekPairs: 300000 } },
  { name: 'mutes', options: { voiceMute: (1 << 0) | (1 << 6) | (1 << 7) | (1 << 10) | (1 << 11) | (1 << 20), chipMute: 0 } },
  { name: 'chip mute and seek', options: { chipMute: 2, seekPairs: 123457 } },
  { name: 'one loop, 3 s fade', options: { loops: 1, fadeMs: 3000 } },
];

test('the worklet renders what the native library renders (demo and fixtures)', async () => {
  await upload('demo.gym', 'loud.gym');
  await page.waitForFunction(() => window.quorvPage.state.songs.length === 9);
  const table = [['fm-plain.gym', 0], ['psg-loop.gym', 1], ['opll-packed.gym', 2], ['demo.gym', 7], ['loud.gym', 8]];
  assert.notEqual(native(join(fixtures, 'loud.gym')).hash, native(join(fixtures, 'loud.gym'), { clamp: false }).hash, 'loud.gym goes past 16 bits');
  const mismatches = [];
  for (const [name, index] of table) {
    for (const { name: caseName, options } of hashCases) {
      const expected = native(join(fixtures, name), options);
      const got = await page.evaluate((i, o) => window.quorvPage.renderOffline(i, o), index, options);
      if (got.hash !== expected.hash || got.pairs !== expected.pairs) mismatches.push(`${name} ${caseName}: page ${got.pairs} ${got.hash}, native ${expected.pairs} ${expected.hash}`);
    }
  }
  // The demo's pinned hash (the wrapping mix) holds for the reference itself.
  assert.equal(native(join(fixtures, 'demo.gym'), { clamp: false }).hash, '0xfe99a893023c19b0');
  assert.deepEqual(mismatches, []);
});

// A WAV file's chunks, with the INFO list's texts by their ids.
function wavChunks(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4) + bytes.toString('latin1', 8, 12), 'RIFFWAVE');
  assert.equal(bytes.readUInt32LE(4), bytes.length - 8, 'the RIFF size is the file size');
  const chunks = [];
  const info = {};
  for (let at = 12; at < bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    const body = bytes.subarray(at + 8, at + 8 + size);
    if (id === 'LIST') {
      for (let i = 4; i < body.length;) {
        const n = body.readUInt32LE(i + 4);
        info[body.toString('latin1', i, i + 4)] = body.subarray(i + 8, i + 8 + n);
        i += 8 + n + (n & 1);
      }
    }
    chunks.push([id, body]);
    at += 8 + size + (size & 1);
  }
  return { ids: chunks.map(([id]) => id), chunks: Object.fromEntries(chunks), info };
}

// Downloads with settings made through the page's controls, against quorv-render with the same
// options. The page's file names its own software in ISFT; every other byte is quorv-render's.
const wavCases = [
  { index: 7, file: 'demo.gym', controls: ['.chip-psg legend button.mute-toggle', '.voice button[data-voice="0"]'], options: ['--mute', 'psg,fm1'] },
  { index: 1, file: 'psg-loop.gym', loops: 1, fade: 3000, controls: [], options: ['--loops', '1', '--fade', '3'] },
  { index: 8, file: 'loud.gym', controls: ['#wrap'], options: ['--wrap'] },
];

// Downloads song c.index through the page's controls and compares the file with quorv-render's.
async function checkDownload(c) {
  await select(c.index);
  if (c.loops !== undefined) {
    await setLoops(String(c.loops));
    await page.select('#fade', String(c.fade));
  }
  for (const control of c.controls) await page.click(control);
  await page.click('#download');
  const wav = c.file.replace(/\.(gym|vgm|vgz)$/, '.wav');
  const file = join(downloads, wav);
  await page.waitForFunction((name) => document.getElementById('download-status').textContent.startsWith(`Saved ${name}`), { timeout: 20000 }, wav);
  for (let i = 0; i < 50 && !existsSync(file); i++) await sleep(100);
  const reference = join(out, `reference-${wav}`);
  const render = spawnSync(join(args.native, 'apps', 'quorv-render'), ['-q', ...c.options, '-o', reference, join(fixtures, c.file)], { encoding: 'utf8' });
  assert.equal(render.status, 0, render.stderr);
  const mine = wavChunks(readFileSync(file));
  const theirs = wavChunks(readFileSync(reference));
  assert.ok(theirs.chunks.data.length >= 4 * 88200, `${c.file}: the reference has samples`);
  assert.ok(mine.chunks.data.equals(theirs.chunks.data), `${c.file}: the samples differ from quorv-render ${c.options.join(' ')}`);
  assert.ok(mine.chunks['fmt '].equals(theirs.chunks['fmt ']), `${c.file}: the format chunks differ`);
  assert.deepEqual(mine.ids, theirs.ids);
  assert.deepEqual(Object.keys(mine.info), Object.keys(theirs.info));
  for (const [id, t] of Object.entries(theirs.info)) {
    if (id !== 'ISFT') assert.ok(mine.info[id].equals(t), `${c.file} ${id}: "${mine.info[id]}" against "${t}"`);
  }
  if (c.texts) {
    const stored = Object.fromEntries(Object.entries(mine.info).map(([id, t]) => [id, t.toString('utf8').replace(/\0+$/, '')]));
    assert.deepEqual(Object.keys(stored), [...Object.keys(c.texts), 'ISFT']);
    for (const [id, t] of Object.entries(c.texts)) assert.equal(stored[id], t, `${c.file} ${id}`);
  }
  assert.match(mine.info.ISFT.toString(), /^quorv web player \d/);
  // The controls back as they were.
  for (const control of c.controls) await page.click(control);
  if (c.loops !== undefined) {
    await setLoops('2');
    await page.select('#fade', '-1');
  }
}

test('the WAV downloads equal quorv-render with the same options, all but the software name', async () => {
  for (const c of wavCases) await checkDownload(c);
  // What was said of the last file does not stay when another song is selected.
  assert.match(await text('#download-status'), /^Saved loud\.wav/);
  await select(0);
  assert.equal(await text('#download-status'), '');
});

test('a download can be cancelled; a song removed from the playlist goes', async (t) => {
  t.after(() => setLoops('2'));
  await upload('fm-loop.gym');
  await page.waitForFunction(() => window.quorvPage.state.songs.length === 10);
  await select(9);
  await setLoops('99');
  await page.click('#download');
  assert.match(await text('#download-status'), /^Rendering fm-loop\.wav…/);
  assert.equal(await page.$eval('#download', (e) => e.hidden), true);
  await page.click('#download-cancel');
  assert.equal(await text('#download-status'), 'Cancelled fm-loop.wav.');
  assert.deepEqual(await page.$eval('#download', (e) => [e.hidden, e.disabled]), [false, false]);
  assert.equal(await page.$eval('#download-cancel', (e) => e.hidden), true);
  await sleep(1500);
  assert.equal(existsSync(join(downloads, 'fm-loop.wav')), false, 'a cancelled download saves nothing');
  // Removing the song selected, the last one, selects the one before it.
  await page.click('#playlist tbody tr:last-child button.remove');
  assert.equal((await pageState()).songs, 9);
  assert.equal((await pageState()).current, 8);
  assert.equal(await text('#now-title'), 'loud.gym');
  assert.ok((await rows()).every((r) => r.text !== 'Long Loop'));
});

test('the mixer shows the chips a song uses, by the library\'s names, and mutes belong to the song', async () => {
  const chips = () => page.$$eval('#chips fieldset legend', (ls) => ls.map((l) => l.firstChild.textContent));
  await select(0);
  assert.deepEqual(await chips(), ['YM2612 (FM)']);
  await select(1);
  assert.deepEqual(await chips(), ['SN76489 (PSG)']);
  await select(7);
  assert.deepEqual(await chips(), ['YM2612 (FM)', 'SN76489 (PSG)', 'YM2413 (OPLL)']);
  await page.click('.voice button[data-voice="0"]');
  await page.click('.chip-psg legend button.mute-toggle');
  assert.notDeepEqual((await pageState()).settings.voiceMute, 0);
  await select(0);
  const s = await pageState();
  assert.deepEqual([s.settings.voiceMute, s.settings.chipMute], [0, 0]);
  assert.deepEqual(await page.$$eval('#chips button[aria-pressed=true]', (b) => b.length), 0);
  await select(7);
  assert.equal(await page.$eval('.voice button[data-voice="0"]', (b) => b.getAttribute('aria-pressed')), 'false');
});

test('pressing a scope mutes what it shows, and the scope says so', async () => {
  await select(7);
  for (const [mode, key, mask] of [['voice', 'fm1', 'voiceMute'], ['chip', 'psg', 'chipMute']]) {
    await page.click(`input[name=scopes][value=${mode}]`);
    const scope = `#scopes .scope[data-key=${key}]`;
    await page.click(scope);
    const seen = await page.$eval(scope, (e) => ({ pressed: e.getAttribute('aria-pressed'), muted: e.classList.contains('muted'), label: e.textContent }));
    assert.deepEqual(seen, { pressed: 'true', muted: true, label: `${key === 'psg' ? 'SN76489 (PSG)' : key} · muted` });
    assert.notEqual((await pageState()).settings[mask], 0);
    const mixerButton = mode === 'voice' ? '.voice button[data-voice="0"]' : '.chip-psg legend button.mute-toggle';
    assert.equal(await page.$eval(mixerButton, (b) => b.getAttribute('aria-pressed')), 'true');
    await page.click(scope);
    assert.equal((await pageState()).settings[mask], 0);
    assert.equal(await page.$eval(scope, (e) => e.classList.contains('muted')), false);
  }
});

test('Space and Enter on a focused control press it; elsewhere Space plays and pauses', async () => {
  await select(0);
  await page.focus('#mute');
  await page.keyboard.press(' ');
  let s = await pageState();
  assert.deepEqual([s.muted, s.playing], [true, false]);
  await page.keyboard.press('Enter');
  s = await pageState();
  assert.deepEqual([s.muted, s.playing], [false, false]);
  await page.focus('#wrap');
  await page.keyboard.press(' ');
  assert.deepEqual([await page.$eval('#wrap', (e) => e.checked), (await pageState()).playing], [true, false]);
  await page.keyboard.press(' ');
  assert.equal((await pageState()).settings.clamp, true);
  await page.$eval('#wrap', (e) => e.blur());
  for (const playing of [true, false]) {
    await page.keyboard.press(' ');
    await page.waitForFunction((p) => window.quorvPage.state.playing === p, { timeout: 3000 }, playing);
  }
});

test('plays in real time, moves to the next song, seeks, and sets the volume', async () => {
  await select(0);
  await page.click('#play');
  await sleep(1200);
  let s = await pageState();
  assert.ok(s.playing && s.current === 0, JSON.stringify(s));
  assert.ok(s.position > 0.5 * 44100 && s.position < 3 * 44100, `position after a second: ${s.position}`);
  assert.ok(s.frames, 'the worklet sent pictures');
  assert.ok(s.timing.quanta > 100 && s.timing.totalMs / s.timing.quanta < 2.9, JSON.stringify(s.timing));
  await page.keyboard.press('n');
  await page.waitForFunction(() => window.quorvPage.state.current === 1);
  await sleep(400);
  const before = (await pageState()).position;
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((b) => window.quorvPage.state.position >= b + 5 * 44100, { timeout: 3000 }, before);
  await sleep(400);
  s = await pageState();
  assert.ok(s.position >= before + 5 * 44100 && s.playing, JSON.stringify(s));
  assert.equal(await text('#now-title'), 'Square Waves');
  // Near the end it moves on to the next song by itself.
  await page.evaluate(() => window.quorvPage.seekTo(window.quorvPage.state.lengthPairs - 10000));
  await page.waitForFunction(() => window.quorvPage.state.current === 2, { timeout: 3000 });
  assert.equal(await text('#now-title'), 'Drum Room');
  await page.click('input[name=scopes][value=voice]');
  await sleep(300);
  const scopes = await page.$$eval('#scopes .scope', (e) => e.map((x) => x.dataset.key));
  assert.ok(scopes.length >= 2 && scopes.every((k) => /^(opll\d|bd|sd|tom|cym|hh)$/.test(k)), scopes.join(','));
  const pictures = await page.evaluate(() => window.quorvPage.state.frame?.stems.map((p) => `${p.key}:${p.data.some((v) => v !== 0)}`));
  assert.deepEqual(pictures?.map((p) => p.split(':')[0]), scopes);
  // The volume slider sets the output's gain (its percent squared); the mute silences it.
  await page.$eval('#volume', (e) => { e.value = '50'; e.dispatchEvent(new Event('input')); });
  const gain = () => page.evaluate(() => window.quorvPage.state.gain.gain.value);
  assert.equal(await gain(), 0.25);
  assert.equal(await page.$eval('#volume', (e) => e.getAttribute('aria-valuetext')), '50%');
  await page.keyboard.press('m');
  assert.equal(await gain(), 0);
  await page.keyboard.press('m');
  assert.equal(await gain(), 0.25);
  await page.$eval('#volume', (e) => { e.value = '100'; e.dispatchEvent(new Event('input')); });
  await page.keyboard.press('d');
  const timing = await text('#debug');
  assert.match(timing, /mean \d+\.\d+ ms/);
  console.log(`# voice pictures: ${pictures}; ${timing.split('\n').join('; ')}`);
  await page.click('#play');
  assert.equal((await pageState()).playing, false);
});

test('repeat one plays the song again; repeat all goes on from the last song to the first', async () => {
  const nearEnd = () => page.evaluate(() => window.quorvPage.seekTo(window.quorvPage.state.lengthPairs - 10000));
  assert.equal(await page.$eval('#repeat', (e) => e.getAttribute('aria-label')), 'Repeat: off (R)');
  await page.click('#repeat');
  assert.equal(await page.$eval('#repeat', (e) => e.getAttribute('aria-label')), 'Repeat: the playlist (R)');
  await select(8, true);
  assert.equal(await page.$eval('#next', (e) => e.disabled), false, 'next goes round to the first song');
  await nearEnd();
  await page.waitForFunction(() => window.quorvPage.state.current === 0, { timeout: 3000 });
  await page.click('#repeat');
  assert.equal(await page.$eval('#repeat', (e) => e.getAttribute('aria-label')), 'Repeat: this song (R)');
  await page.waitForFunction(() => window.quorvPage.state.position > 44100 / 4);
  await nearEnd();
  await page.waitForFunction(() => window.quorvPage.state.position > window.quorvPage.state.lengthPairs - 9000, { timeout: 3000 });
  await page.waitForFunction(() => window.quorvPage.state.position < 44100, { timeout: 3000 });
  const s = await pageState();
  assert.ok(s.current === 0 && s.playing, JSON.stringify(s));
  await page.keyboard.press('r');
  assert.equal(await page.$eval('#repeat', (e) => e.getAttribute('aria-pressed')), 'false');
  await page.click('#play');
});

test('the seek bar\'s accessible value says the time, also while the thumb is dragged', async () => {
  await select(1);
  const total = lengthOf(native(join(fixtures, 'psg-loop.gym')).pairs);
  const valueText = () => page.$eval('#seek', (e) => e.getAttribute('aria-valuetext'));
  // A drag sends input events only; the seek comes with the change at its release.
  await page.$eval('#seek', (e) => { e.value = '7.3'; e.dispatchEvent(new Event('input')); });
  assert.equal(await valueText(), `0:07 of ${total}`);
  await page.focus('#seek');
  for (let i = 0; i < 25; i++) await page.keyboard.press('ArrowRight');
  const value = await page.$eval('#seek', (e) => Number(e.value));
  assert.ok(value > 9, `the keys moved the thumb to ${value} s`);
  assert.equal(await valueText(), `${lengthOf(value * 44100)} of ${total}`);
  assert.equal((await pageState()).playing, false);
});

// The site's own library in node, for the files the page saves.
const { Quorv, compileModule, fnv1a64, FNV_OFFSET } = await import(pathToFileURL(join(resolve(args.site), 'quorv.mjs')).href);
const nodeQuorv = new Quorv(await compileModule(readFileSync(join(args.site, 'quorv.wasm'))));
const factsOf = (bytes) => {
  const song = nodeQuorv.open(bytes);
  try { return song.facts(); } finally { song.close(); }
};

// Songs without a loop point: the loop the finder should see, and the file saved with it marked.
const loopCases = [
  { file: 'intro-packed.gym', verdict: 'Loop from frame 45 (0:00.750), period 90 frames (0:01.500); the recording (270 frames (0:04.500)) holds 2 whole passes and 45 frames (0:00.750) of another, cut 45 frames (0:00.750) short.',
    saved: { form: 'GYMX packed', loopFrame: 45, frames: 135, title: 'Intro Then Loop', comment: 'dumped on past the loop' } },
  // A loop from the first frame is marked at frame 1, one frame more kept.
  { file: 'from-start.gym', verdict: 'Loop from frame 0 (0:00.000), period 72 frames (0:01.200); the recording (230 frames (0:03.833)) holds 3 whole passes and 14 frames (0:00.233) of another, cut 58 frames (0:00.966) short.',
    saved: { form: 'GYMX', loopFrame: 1, frames: 73, title: '', comment: '' } },
];
const noLoopCases = [
  ['no-repeat.gym', /^No loop found: (no repeat: )?the end of the recording repeats nothing before it\.$/],
  ['silence.gym', /^No loop found: the end repeats with a period below the minimum \(silence or a held tone\) \(from frame 0 \(0:00\.000\), period 1 frame \(0:00\.016\)\)\.$/],
  ['part-period.gym', /^No loop found: a stretch repeats, but less than one whole period of it \(from frame 45 \(0:00\.750\), period 90 frames \(0:01\.500\)\)\.$/],
];

test('Find loop finds the loop of a recording without one, saves it marked and plays it', async () => {
  await openPage();
  const names = ['psg-loop.gym', ...loopCases.map((c) => c.file), ...noLoopCases.map(([f]) => f)];
  await upload(...names);
  await page.waitForFunction((n) => window.quorvPage.state.songs.length === n, {}, names.length);
  const shown = (id) => page.$eval(id, (e) => !e.hidden && !e.closest('[hidden]'));
  const controls = async () => ({ find: await shown('#find-loop'), save: await shown('#download-loop'), play: await shown('#play-loop') });
  // A song with a loop point offers no search.
  await select(0);
  assert.deepEqual(await controls(), { find: false, save: false, play: false });
  assert.equal(await text('#loop-status'), 'This song has a loop point: from frame 300 (0:05.000).');
  for (const [offset, c] of loopCases.entries()) {
    await select(1 + offset);
    assert.deepEqual(await controls(), { find: true, save: false, play: false }, c.file);
    await page.click('#find-loop');
    assert.equal(await text('#loop-status'), c.verdict);
    assert.deepEqual(await controls(), { find: true, save: true, play: true }, c.file);
    await page.click('#download-loop');
    const name = c.file.replace('.gym', '-loop.gym');
    const file = join(downloads, name);
    for (let i = 0; i < 50 && !existsSync(file); i++) await sleep(100);
    const bytes = readFileSync(file);
    assert.match(await text('#loop-status'), new RegExp(`Saved ${name}: loop frame ${c.saved.loopFrame}, ${c.saved.frames} frames .*, ${bytes.length} bytes\\.$`));
    const facts = factsOf(bytes);
    assert.deepEqual({ form: facts.form, loopFrame: facts.loopFrame, frames: facts.frames, title: facts.tags.title, comment: facts.tags.comment, loops: facts.loops },
      { ...c.saved, loops: true }, name);
    // The native library plays the saved file to the end of its first pass.
    assert.equal(native(file, { loops: 1, fadeMs: 0 }).pairs, c.saved.frames * 735, name);
  }
  // The intro song saved plays with two loops what its recording plays that far.
  const twice = native(join(out, 'intro-two-passes.gym'), { fadeMs: 0 });
  assert.equal(twice.pairs, 225 * 735);
  assert.deepEqual(native(join(downloads, 'intro-packed-loop.gym'), { loops: 2, fadeMs: 0 }), twice);
  for (const [offset, [file, verdict]] of noLoopCases.entries()) {
    await select(1 + loopCases.length + offset);
    await page.click('#find-loop');
    assert.match(await text('#loop-status'), verdict, file);
    assert.deepEqual(await controls(), { find: true, save: false, play: false }, file);
  }
  // A verdict stays with its song.
  await select(1);
  assert.equal(await text('#loop-status'), loopCases[0].verdict);
  await page.screenshot({ path: join(out, 'loop-1920.png'), fullPage: true });
  // Play with loop adds the song with its loop marked to the playlist and plays it.
  await page.click('#play-loop');
  await page.waitForFunction((n) => window.quorvPage.state.songs.length === n && window.quorvPage.state.playing, {}, names.length + 1);
  const s = await pageState();
  assert.equal(s.current, names.length);
  assert.equal(await text('#now-title'), 'Intro Then Loop');
  assert.equal((await rows())[names.length].length, lengthOf(native(join(downloads, 'intro-packed-loop.gym')).pairs));
  assert.equal(await text('#loop-status'), 'This song has a loop point: from frame 45 (0:00.750).');
  await page.click('#play');
  assert.deepEqual(consoleErrors, []);
});

// A song's PCM in node, up to `pairs` pairs: { pairs, hash }.
function nodePcm(bytes, settings, pairs = Infinity) {
  const song = nodeQuorv.open(bytes);
  try {
    song.configure(settings);
    let hash = FNV_OFFSET;
    let done = 0;
    while (done < pairs) {
      const pcm = song.render(Math.min(8192, pairs - done));
      if (pcm.length === 0) break;
      hash = fnv1a64(new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength), hash);
      done += pcm.length / 2;
    }
    return { pairs: done, hash };
  } finally {
    song.close();
  }
}

test('Find loop finds a VGM recording\'s loop to the sample and saves it in the song\'s own form', async () => {
  await openPage();
  const names = ['intro.vgm', 'intro.vgz', 'pcm-bank.vgm', 'two-chips.vgm'];
  await upload(...names);
  await page.waitForFunction((n) => window.quorvPage.state.songs.length === n, {}, names.length);
  const shown = (id) => page.$eval(id, (e) => !e.hidden && !e.closest('[hidden]'));
  const controls = async () => ({ find: await shown('#find-loop'), save: await shown('#download-loop'), play: await shown('#play-loop') });
  const verdict = 'Loop from sample 6615 (0:00.150), period 58800 samples (0:01.333); the recording (147000 samples (0:03.333)) '
    + 'holds 2 whole passes and 22785 samples (0:00.516) of another, cut 36015 samples (0:00.816) short.';
  // What the recording plays through its second pass, which the file saved plays with two loops.
  const twice = nodePcm(introVgm, {}, 6615 + 2 * 58800);
  assert.equal(twice.pairs, 124215);
  for (const [index, form] of [[0, 'VGM'], [1, 'VGZ']]) {
    await select(index);
    assert.deepEqual(await controls(), { find: true, save: false, play: false }, form);
    await page.click('#find-loop');
    assert.equal(await text('#loop-status'), verdict, form);
    assert.deepEqual(await controls(), { find: true, save: true, play: true }, form);
    await page.click('#download-loop');
    const name = `intro-loop.${form.toLowerCase()}`;
    const file = join(downloads, name);
    for (let i = 0; i < 50 && !existsSync(file); i++) await sleep(100);
    const bytes = readFileSync(file);
    assert.equal(await text('#loop-status'), `${verdict} Saved ${name}: loop sample 6615, 65415 samples (0:01.483), ${bytes.length} bytes.`);
    assert.equal(bytes.subarray(0, 2).toString('hex') === '1f8b', form === 'VGZ', `${name} is gzipped as its song was`);
    const facts = factsOf(bytes);
    assert.deepEqual({ form: facts.form, loops: facts.loops, loopFrame: facts.loopFrame }, { form, loops: true, loopFrame: 9 }, name);
    assert.equal(native(file, { loops: 1, fadeMs: 0 }).pairs, 65415, name);
    assert.deepEqual(nodePcm(bytes, { loops: 2, fadeMs: 0 }), twice, name);
  }
  // A song the finder leaves alone says why and offers nothing to save.
  await select(2);
  await page.click('#find-loop');
  assert.equal(await text('#loop-status'), 'No loop found: not looked at: the song reads its PCM bank or uses chips quorv does not play.');
  assert.deepEqual(await controls(), { find: true, save: false, play: false });
  // A song with a loop offset offers no search.
  await select(3);
  assert.deepEqual(await controls(), { find: false, save: false, play: false });
  assert.equal(await text('#loop-status'), `This song has a loop offset: from frame ${factsOf(vgmBytes).loopFrame} (0:01.683).`);
  // Play with loop adds the song with its loop marked to the playlist and plays it.
  await select(1);
  await page.click('#play-loop');
  await page.waitForFunction((n) => window.quorvPage.state.songs.length === n && window.quorvPage.state.playing, {}, names.length + 1);
  assert.equal((await pageState()).current, names.length);
  assert.equal((await rows())[names.length].length, lengthOf(native(join(downloads, 'intro-loop.vgz')).pairs));
  assert.equal(await text('#loop-status'), 'This song has a loop offset: from frame 9 (0:00.150).');
  await page.click('#play');
  assert.deepEqual(consoleErrors, []);
});

test('?song= loads a song from the site and a missing one is reported in words', async () => {
  await openPage('?song=fixtures/psg-loop.gym');
  assert.equal(await text('#now-title'), 'Square Waves');
  const errorsBefore = consoleErrors.length;
  await openPage('?song=fixtures/missing.gym');
  assert.match(await text('#message'), /could not be loaded: the server answered 404/);
  consoleErrors.splice(errorsBefore);  // the browser logs the 404 itself
});

test('VGM and VGZ songs: listed, detailed, played and saved as the native library does them', async () => {
  await openPage();
  await upload('two-chips.vgm', 'two-chips.vgz', 'ay-only.vgm');
  await page.waitForFunction(() => window.quorvPage.state.songs.length === 3);
  const list = await rows();
  const reference = native(join(fixtures, 'two-chips.vgm'));
  assert.equal(native(join(fixtures, 'two-chips.vgz')).hash, reference.hash, 'the VGZ plays as its VGM');
  assert.ok(reference.pairs > vgmParts.samples, 'the song loops');
  for (const row of list.slice(0, 2)) {
    assert.deepEqual([row.text, row.game, row.length, row.bad], ['Two Chips', 'Fixture Game', lengthOf(reference.pairs), false]);
  }
  const reason = native(join(fixtures, 'ay-only.vgm')).error;
  assert.equal(reason, 'uses only chips quorv does not play: AY8910');
  assert.ok(list[2].bad && list[2].text === 'ay-only.vgm' + reason, JSON.stringify(list[2]));
  assert.match(await text('#message'), /^2 songs added; 1 could not be played/);

  // The details: the GD3 texts under their own names, the version, the chips and their clocks,
  // the chip not played with its commands, and the noise.
  const details = () => page.$$eval('#tags dt', (dts) => Object.fromEntries(dts.map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
  for (const [index, form] of [[0, 'VGM'], [1, 'VGZ']]) {
    await select(index);
    const d = await details();
    assert.match(d.form, new RegExp(`^${form} 1\\.51, \\d+ frames, loops from frame \\d+$`));
    assert.deepEqual([d.title, d.game, d.system, d.author, d.date, d['logged by'], d.notes],
      ['Two Chips', 'Fixture Game', 'Sega Mega Drive', 'A. Composer', '1992/11/21', 'The Logger', 'logged twice']);
    assert.equal(d['chips played'], 'YM2612 at 7.670453 MHz, SN76489 at 3.579545 MHz');
    assert.equal(d['not played'], `AY8910 (${vgmParts.ayCommands} commands)`);
    assert.equal(d.noise, 'shift register of 15 bits, feedback 0x0003');
    assert.deepEqual(await page.$$eval('#chips fieldset legend', (ls) => ls.map((l) => l.firstChild.textContent)), ['YM2612 (FM)', 'SN76489 (PSG)']);
  }
  // The details fit a phone's width.
  await page.setViewport({ width: 360, height: 800 });
  await sleep(300);
  await page.screenshot({ path: join(out, 'page-vgm-360.png'), fullPage: true });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page is wider than 360 px');
  await page.setViewport({ width: 1920, height: 1080 });

  // The worklet's PCM is the native library's, for both forms and several settings.
  const mismatches = [];
  for (const [name, index] of [['two-chips.vgm', 0], ['two-chips.vgz', 1]]) {
    for (const { name: caseName, options } of hashCases.filter((c) => ['plain', 'seek', 'mutes', 'one loop, 3 s fade'].includes(c.name))) {
      const expected = native(join(fixtures, name), options);
      const got = await page.evaluate((i, o) => window.quorvPage.renderOffline(i, o), index, options);
      if (got.hash !== expected.hash || got.pairs !== expected.pairs) mismatches.push(`${name} ${caseName}: page ${got.pairs} ${got.hash}, native ${expected.pairs} ${expected.hash}`);
    }
  }
  assert.deepEqual(mismatches, []);

  // It plays in real time.
  await select(1);
  await page.click('#play');
  await page.waitForFunction(() => window.quorvPage.state.position > 44100 / 2, { timeout: 3000 });
  await page.click('#play');

  // Download: as quorv-render writes it; the notes, then the system and the logger (its emulator
  // and dumper both) in the comment, and the release date in a field of its own.
  await checkDownload({
    index: 1, file: 'two-chips.vgz', controls: ['.voice button[data-voice="0"]'], options: ['--mute', 'fm1'],
    texts: { INAM: 'Two Chips', IPRD: 'Fixture Game', IART: 'A. Composer', ICMT: 'logged twice\nSystem: Sega Mega Drive\nLogged by: The Logger', ICRD: '1992/11/21' },
  });

  // A dropped folder takes songs by name and by content, and leaves the text out.
  const box = await (await page.$('#playlist')).boundingBox();
  const data = { items: [], files: [join(fixtures, 'vgm-folder')], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, x: box.x + 20, y: box.y + 20, data });
  await page.waitForFunction(() => window.quorvPage.state.songs.length === 5, { timeout: 5000 });
  assert.deepEqual((await rows()).slice(3).map((r) => [r.text, r.bad]), [['Two Chips', false], ['Two Chips', false]]);
  assert.match(await text('#message'), /^2 songs added; 1 file that is no song left out/);
  assert.deepEqual(consoleErrors, []);
});

test('corpus VGM songs: a VGZ, a song with a chip not played, a song of none it plays', { skip: !haveCorpus && `no VGM corpus at ${corpusVgm}` }, async () => {
  await openPage();
  await upload(...corpusSongs);
  await page.waitForFunction((n) => window.quorvPage.state.songs.length === n, {}, corpusSongs.length);
  const list = await rows();
  for (const [i, name] of corpusSongs.slice(0, 2).entries()) {
    assert.equal(list[i].length, lengthOf(native(join(fixtures, name)).pairs), name);
  }
  assert.ok(list[2].bad && list[2].text.endsWith('uses only chips quorv does not play: AY8910'), JSON.stringify(list[2]));
  await select(1);
  const notPlayed = await page.$$eval('#tags dt', (dts) => dts.find((dt) => dt.textContent === 'not played')?.nextElementSibling.textContent);
  assert.equal(notPlayed, 'AY8910 (1,652 commands)');
  const expected = native(join(fixtures, corpusSongs[0]), { loops: 1, fadeMs: 0 });
  const got = await page.evaluate(() => window.quorvPage.renderOffline(0, { loops: 1, fadeMs: 0 }));
  assert.deepEqual(got, expected);
});

test('screenshots at 360 and 1920 pixels wide, tap targets of 44 px on a phone, no console errors', async () => {
  await openPage('?song=fixtures/demo.gym');
  await page.click('#play');  // the scopes and the meter are drawn while it plays
  await page.waitForFunction(() => window.quorvPage.state.position > 44100);
  for (const width of [360, 1920]) {
    await page.setViewport({ width, height: width < 400 ? 800 : 1080 });
    await sleep(300);
    await page.screenshot({ path: join(out, `page-${width}.png`), fullPage: true });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than ${width}`);
    if (width > 400) continue;
    // What a finger presses: a control, or the label of a box, a radio or a file picker.
    const small = await page.evaluate(() => [...document.querySelectorAll('button, select, input, .button')].flatMap((e) => {
      const target = e.matches('input[type=checkbox], input[type=radio], input[type=file]') ? e.closest('label') : e;
      const box = target.getBoundingClientRect();
      if (target.closest('[hidden]') || box.width === 0) return [];
      return box.width < 44 || box.height < 44 ? [`${e.id || e.className || e.tagName} "${target.textContent.trim().slice(0, 20)}" ${Math.round(box.width)}x${Math.round(box.height)}`] : [];
    }));
    assert.deepEqual(small, [], 'tap targets under 44 by 44 px');
  }
  await page.click('#play');
  assert.deepEqual(consoleErrors, []);
});
