"""The Python module over the build tree's library (QUORV_LIBRARY): the demo's pinned whole-song
hash as the C tests have it, every PCM type, blocks, seeks, settings, paths, tags, errors and the
WAV entry point (its tags against quorv-render's, QUORV_RENDER, when that is built)."""

import array
import dataclasses
import gzip
import os
import re
import struct
import subprocess
import sys
import wave
from pathlib import Path

import numpy
import pytest

import quorv

DEMO = Path(os.environ.get("QUORV_DEMO_GYM", "build/release/apps/demo.gym"))
RENDER = os.environ.get("QUORV_RENDER")
DEMO_HASH = 0xFE99A893023C19B0  # the player's output tests pin it; tests/capi checks it too


def fnv1a64(data: bytes) -> int:
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def pcm_bytes(pcm) -> bytes:
    return pcm if isinstance(pcm, bytes) else pcm.astype("<i2").tobytes()


@pytest.fixture(scope="module")
def demo_pcm():
    with quorv.open(DEMO) as song:
        return song.render()


@pytest.fixture
def as_bytes(monkeypatch):
    """PCM as a program without NumPy gets it."""
    monkeypatch.setattr(quorv, "_numpy", None)


def gymx(stream: bytes, loop_frame=0, **tags) -> bytes:
    """A GYMX header (texts at their fixed offsets, Latin-1) before a plain stream."""
    fields = {"title": (4, 32), "game": (36, 32), "publisher": (68, 32), "emulator": (100, 32),
              "dumper": (132, 32), "comment": (164, 256)}
    header = bytearray(428)
    header[0:4] = b"GYMX"
    for name, text in tags.items():
        offset, size = fields[name]
        raw = text.encode("latin-1")[:size]
        header[offset : offset + len(raw)] = raw
    header[420:428] = struct.pack("<II", loop_frame, 0)
    return bytes(header) + stream


# Ten frames of an SN76489 tone: four, a volume change, six more.
TONE = bytes([0x03, 0x8E, 0x03, 0x0F, 0x03, 0x90]) + b"\x00" * 4 + bytes([0x03, 0x85]) + b"\x00" * 6


def fm(register: int, value: int) -> bytes:
    return bytes([0x01, register, value])  # a YM2612 write, port 0


# A YM2612 channel 1 note, algorithm 7 with all four operators at full level, then 20 frames:
# loud enough that the wrapping mix wraps.
LOUD = (fm(0xB0, 0x07) + fm(0xB4, 0xC0)
        + b"".join(fm(base + op, value) for op in (0x0, 0x4, 0x8, 0xC)
                   for base, value in ((0x30, 0x01), (0x40, 0x00), (0x50, 0x1F), (0x80, 0x0F)))
        + fm(0xA4, 0x22) + fm(0xA0, 0x69) + fm(0x28, 0xF0) + b"\x00" * 20)


def test_demo_whole_song_matches_the_pinned_hash(demo_pcm):
    assert isinstance(demo_pcm, numpy.ndarray)
    assert demo_pcm.dtype == numpy.int16 and demo_pcm.ndim == 2 and demo_pcm.shape[1] == 2
    assert fnv1a64(pcm_bytes(demo_pcm)) == DEMO_HASH
    with quorv.open(DEMO) as song:
        assert len(demo_pcm) == song.length_pairs
        assert song.info.length_ms == len(demo_pcm) * 1000 // quorv.RATE


def test_bytes_from_memory_equal_the_array_from_the_file(as_bytes, demo_pcm):
    with quorv.open_memory(DEMO.read_bytes()) as song:
        pcm = song.render()
    assert isinstance(pcm, bytes)
    assert pcm == pcm_bytes(demo_pcm)


@pytest.mark.parametrize("numpy_present", [True, False])
def test_float_samples_are_the_int16_ones_over_32768(monkeypatch, demo_pcm, numpy_present):
    if not numpy_present:
        monkeypatch.setattr(quorv, "_numpy", None)
    expected = demo_pcm.astype(numpy.float32) / 32768
    with quorv.open(DEMO) as song:
        whole = song.render(floats=True)
        song.seek(0)
        blocks = list(song.blocks(100_000, floats=True))
    if numpy_present:
        assert whole.dtype == numpy.float32 and whole.shape == demo_pcm.shape
        assert numpy.array_equal(whole, expected)
        joined = numpy.concatenate(blocks)
    else:
        assert isinstance(whole, array.array) and whole.typecode == "f"
        assert numpy.array_equal(numpy.array(whole, dtype=numpy.float32), expected.ravel())
        joined = sum(blocks, array.array("f"))
    assert len(blocks) == 16 and numpy.array_equal(numpy.asarray(joined).ravel(), expected.ravel())


@pytest.mark.parametrize("numpy_present", [True, False])
@pytest.mark.parametrize("source, block", [("tone", 1), ("demo", 735), ("demo", 4096), ("demo", 100_000)])
def test_blocks_add_up_to_the_whole_song(monkeypatch, numpy_present, source, block):
    if not numpy_present:
        monkeypatch.setattr(quorv, "_numpy", None)
    data = TONE if source == "tone" else DEMO.read_bytes()
    with quorv.open_memory(data) as song:
        whole = pcm_bytes(song.render())
    with quorv.open_memory(data) as song:
        blocks = list(song.blocks(block)) if block != 4096 else list(song)
    pairs = [len(b) // (1 if numpy_present else 4) for b in blocks]
    assert set(pairs[:-1]) == {block} and 0 < pairs[-1] <= block
    assert b"".join(pcm_bytes(b) for b in blocks) == whole


@pytest.mark.parametrize("ms", [0, 1, 12_345, 30_000])
def test_an_exact_seek_continues_as_playing_from_the_start(demo_pcm, ms):
    with quorv.open(DEMO) as song:
        song.render(seconds=0.5)
        reached = song.seek(ms)
        assert song.position_pairs == ms * quorv.RATE // 1000
        assert reached == song.position_ms == song.position_pairs * 1000 // quorv.RATE
        rest = song.render()
    assert numpy.array_equal(rest, demo_pcm[ms * quorv.RATE // 1000 :])


def test_seeking_past_the_end_lands_on_it():
    with quorv.open(DEMO) as song:
        end = song.length_ms
        assert song.seek(10**9) == end and song.seek(10**9, exact=False) == end
        assert len(song.render()) == 0


def test_seconds_from_the_position(demo_pcm):
    with quorv.open(DEMO) as song:
        assert song.render(seconds=1.25).shape == (55_125, 2)
        assert numpy.array_equal(song.render(seconds=0.75), demo_pcm[55_125:88_200])


def test_loops_and_fade_of_a_looping_song():
    frame = 735  # pairs
    with quorv.open_memory(gymx(TONE, loop_frame=4)) as song:  # 4 frames, then a loop section of 6
        assert song.info.loops
        lengths = {}
        for loops, fade in [(1, 0), (2, 0), (3, 0), (2, None), (2, 2.5)]:
            song.seek(0)
            lengths[loops, fade] = pcm = song.render(loops=loops, fade=fade)
            assert len(pcm) == song.length_pairs
        assert len(lengths[1, 0]) == 10 * frame
        assert len(lengths[2, 0]) - len(lengths[1, 0]) == len(lengths[3, 0]) - len(lengths[2, 0]) == 6 * frame
        # The player's own fade runs in whole frames for about 10 s; one of a given length is exact.
        assert 9.9 * quorv.RATE < len(lengths[2, None]) - len(lengths[2, 0]) <= 10 * quorv.RATE
        assert len(lengths[2, 2.5]) - len(lengths[2, 0]) == 2.5 * quorv.RATE
        # The fade starts where the song without one ends, and brings the level down.
        for faded in (lengths[2, None], lengths[2, 2.5]):
            assert numpy.array_equal(faded[: len(lengths[2, 0])], lengths[2, 0])
            assert abs(faded[-frame:].astype(int)).max() < abs(faded[len(lengths[2, 0]):][:frame].astype(int)).max()
        song.seek(0)
        song.configure(loops=0)
        assert song.length_pairs is None and song.length_ms is None
        song.configure(fade=0)  # loops stay as set
        assert song.length_pairs is None
        with pytest.raises(ValueError, match="without end"):
            song.render(loops=0)
        assert len(song.render(seconds=2, loops=0)) == 2 * quorv.RATE


def test_renders_and_blocks_follow_the_configured_settings(demo_pcm):
    frame = 735
    with quorv.open_memory(gymx(TONE, loop_frame=4)) as song:
        song.configure(loops=1, fade=0)
        assert song.length_pairs == 10 * frame and song.length_ms == 10 * frame * 1000 // quorv.RATE
        once = song.render()
        assert len(once) == 10 * frame
        song.seek(0)
        assert numpy.array_equal(numpy.concatenate(list(song.blocks(1000))), once)
        song.configure(mute="psg")  # the loops and the fade stay as they were set
        assert song.length_pairs == 10 * frame
        song.seek(0)
        silent = song.render()
        assert len(silent) == 10 * frame and not silent.any()
        # Settings given to render() stay set for what follows.
        song.seek(0)
        assert len(song.render(loops=3, mute=())) == 22 * frame == song.length_pairs
        song.seek(0)
        assert numpy.array_equal(song.render()[: 10 * frame], once)
    with quorv.open(DEMO) as song:
        song.configure(mute=("dac",))
        without_dac = song.render()
        assert len(without_dac) == len(demo_pcm) and not numpy.array_equal(without_dac, demo_pcm)
        song.seek(0)
        assert numpy.array_equal(numpy.concatenate(list(song)), without_dac)


def test_a_fade_delay_plays_the_loop_on_before_the_fade():
    frame = 735
    with quorv.open_memory(gymx(TONE, loop_frame=4)) as song:
        two = song.render(loops=2, fade=0)
        song.seek(0)
        once_delayed = song.render(loops=1, fade_delay=0.5)
        assert len(two) == 16 * frame and len(once_delayed) == 10 * frame + quorv.RATE // 2
        assert numpy.array_equal(once_delayed[: len(two)], two)  # the loop section plays on
        song.seek(0)
        faded = song.render(fade=2.5)
        assert len(faded) == len(once_delayed) + 2.5 * quorv.RATE
        assert numpy.array_equal(faded[: len(once_delayed)], once_delayed)
        assert abs(faded[-frame:].astype(int)).max() < abs(two.astype(int)).max()


def test_the_mix_saturates_unless_told_to_wrap():
    def largest_step(pcm):
        return abs(numpy.diff(pcm[:, 0].astype(int))).max()

    with quorv.open_memory(LOUD) as song:
        default = song.render()
        song.seek(0)
        wrapped = song.render(clamp=False)
        song.seek(0)
        clamped = song.render(clamp=True)
    assert numpy.array_equal(default, clamped)
    assert largest_step(wrapped) > 40_000  # the fixture wraps
    assert largest_step(clamped) < 32_768 and clamped.max() == 32_767


def test_mutes_by_chip_and_by_voice(demo_pcm):
    with quorv.open(DEMO) as song:
        assert set(song.voices) <= set(quorv.VOICES) and song.voices
        assert set(song.info.chips) == {"fm", "psg", "opll"}
        fm_voices = [v for v in quorv.VOICES if v.startswith("fm") or v == "dac"]
        without_fm = song.render(mute="fm")
        song.seek(0)
        assert numpy.array_equal(song.render(mute=fm_voices), without_fm)
        assert not numpy.array_equal(without_fm, demo_pcm)
        song.seek(0)
        silent = song.render(mute=quorv.CHIPS)
        assert len(silent) == len(demo_pcm) and not silent.any()
        with pytest.raises(ValueError, match="no voice or chip is called 'kazoo'"):
            song.render(mute=["psg", "kazoo"])


def test_tags_and_facts_of_a_gymx_song():
    data = gymx(TONE, loop_frame=4, title="Caf\xe9 theme  ", game="Example", comment="made here")
    with quorv.open_memory(bytearray(data)) as song:
        info = song.info
    assert (info.form, info.frames, info.loop_frame, info.has_loop, info.loops) == ("gymx", 10, 4, True, True)
    assert info.chips == ("psg",) and info.voices == ("psg1",)
    assert (info.title, info.game, info.comment, info.dumper) == ("Café theme", "Example", "made here", "")
    with quorv.Song.from_bytes(memoryview(TONE)) as plain:
        assert plain.info.form == "plain" and plain.info.title is None and not plain.info.has_loop
        assert len(plain.render()) == plain.length_pairs == 10 * 735


@pytest.mark.parametrize("path", [str(DEMO), os.fsencode(DEMO), DEMO])
def test_a_path_of_any_type_opens_the_file(demo_pcm, path):
    with quorv.open(path) as song:
        assert song.path == path if not isinstance(path, Path) else song.path == str(path)
        assert numpy.array_equal(song.render(seconds=1), demo_pcm[: quorv.RATE])


def test_song_bytes_open_only_through_the_explicit_call():
    with pytest.raises(ValueError, match="null byte"):
        quorv.open(TONE)  # bytes are a path, as the built-in open() takes them
    with pytest.raises(quorv.Error) as caught:
        quorv.open(b"GYMX")
    assert caught.value.status == 2 and caught.value.path == b"GYMX"
    for data in (bytearray(TONE), memoryview(TONE)):
        with pytest.raises(TypeError, match="open_memory"):
            quorv.open(data)
    with quorv.open_memory(TONE) as song:
        assert song.path is None and song.info.frames == 10


@pytest.mark.parametrize("source, status", [
    (b"GY", 7),
    (b"GYMX" + bytes(100), 8),
    ("/nonexistent/song.gym", 2),
    ("/", 4),
])
def test_errors_carry_the_librarys_status_and_text(source, status):
    with pytest.raises(quorv.Error) as caught:
        quorv.open_memory(source) if isinstance(source, bytes) else quorv.open(source)
    assert caught.value.status == status
    assert str(caught.value) == quorv._lib.quorv_status_text(status).decode()
    assert str(caught.value).startswith(("not a GYM song", "cannot open"))


TEXT = b"#!/bin/sh\necho not a song\n"


def test_a_text_file_is_not_a_song_and_says_why(tmp_path):
    path = tmp_path / "notes.gym"
    path.write_bytes(TEXT)
    reason = "not a GYM song: no frames (first byte 0x23 is not a command)"
    for opening in (lambda: quorv.open(path), lambda: quorv.open_memory(TEXT)):
        with pytest.raises(quorv.NotASong) as caught:
            opening()
        assert caught.value.status == 11 and str(caught.value) == reason
        assert isinstance(caught.value, quorv.Error)
    result = run_module(path, tmp_path / "out.wav")
    assert result.returncode == 1 and result.stderr.strip() == "quorv: %s: %s" % (path, reason)


@pytest.mark.parametrize("data, answer", [
    (TONE, "plain"),
    (gymx(TONE, title="t"), "gymx"),
    (DEMO.read_bytes()[: quorv.PROBE_BYTES], "gymx-packed"),
    (TEXT, None),
    (b"GY", 7),                   # too few bytes to tell
    (b"GYMX" + bytes(100), 8),    # a GYMX header cut short
], ids=["plain", "gymx", "packed", "text", "too-short", "cut-header"])
def test_probe_tells_a_song_and_its_form_from_its_first_bytes(data, answer):
    if isinstance(answer, int):
        with pytest.raises(quorv.Error) as caught:
            quorv.probe(data)
        assert caught.value.status == answer and type(caught.value) is quorv.Error
    else:
        assert quorv.probe(data) == quorv.probe(bytearray(data)) == answer


def test_the_values_copied_from_the_header_are_the_headers():
    header = (Path(__file__).parents[2] / "include" / "quorv" / "quorv.h").read_text()
    facts = dict(re.findall(r"^#define (QUORV_\w+) (\d+)\b", header, re.M))
    facts.update(re.findall(r"^\s+(QUORV_\w+) = (-?\d+)", header, re.M))
    native = quorv._native
    assert {name: int(facts[name]) for name in ("QUORV_RATE", "QUORV_DEFAULT_LOOPS", "QUORV_PROBE_BYTES", "QUORV_OK",
            "QUORV_ERR_ARGUMENT", "QUORV_ERR_NOT_A_SONG", "QUORV_ERR_VGM_TRUNCATED",
            "QUORV_ERR_VGZ_CORRUPT", "QUORV_ERR_VGZ_TOO_LARGE", "QUORV_SEEK_FAST",
            "QUORV_SEEK_EXACT")} == {
        "QUORV_RATE": native.RATE, "QUORV_DEFAULT_LOOPS": native.DEFAULT_LOOPS, "QUORV_PROBE_BYTES": native.PROBE_BYTES, "QUORV_OK": native.OK,
        "QUORV_ERR_ARGUMENT": native.ERR_ARGUMENT,
        "QUORV_ERR_NOT_A_SONG": native.ERR_NOT_A_SONG,
        "QUORV_ERR_VGM_TRUNCATED": native.ERR_VGM_TRUNCATED,
        "QUORV_ERR_VGZ_CORRUPT": native.ERR_VGZ_CORRUPT,
        "QUORV_ERR_VGZ_TOO_LARGE": native.ERR_VGZ_TOO_LARGE, "QUORV_SEEK_FAST": native.SEEK_FAST,
        "QUORV_SEEK_EXACT": native.SEEK_EXACT}
    forms = {int(facts[name]): name for name in facts if name.startswith("QUORV_FORM_")}
    assert {value: forms[value][len("QUORV_FORM_"):].lower().replace("_", "-")
            for value in forms} == native.FORMS
    assert [name[len("QUORV_TAG_"):].lower() for name in facts if name.startswith("QUORV_TAG_")] \
        == list(native.TAGS)
    assert [name[len("QUORV_NOISE_"):].lower().replace("_", "-") for name in facts
            if name.startswith("QUORV_NOISE_")] == list(native.NOISES)
    assert re.search(r"^#define QUORV_VERSION_STRING \"%s\"$" % re.escape(quorv.__version__), header, re.M)


def test_chips_are_named_by_the_library():
    assert quorv.CHIPS == ("fm", "psg", "opll")
    assert quorv.CHIP_MODELS == {"fm": "YM2612", "psg": "SN76489", "opll": "YM2413"}


def test_a_closed_song_refuses_work():
    with quorv.open_memory(TONE) as song:
        pass
    assert song.closed
    song.close()
    for call in (song.render, lambda: song.seek(0), lambda: song.length_pairs, lambda: list(song)):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_settings_out_of_range_are_refused():
    with quorv.open_memory(TONE) as song:
        for kwargs in ({"loops": -1}, {"loops": 1.5}, {"fade": -1}, {"fade_delay": -0.5},
                       {"fade_delay": 2**32 / 1000}, {"seconds": -1}):
            with pytest.raises(ValueError):
                song.render(**kwargs)
        with pytest.raises(ValueError):
            song.seek(-5)


def run_module(*args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-m", "quorv", *map(str, args)], env=env,
                          capture_output=True, text=True)


def test_the_module_entry_writes_the_demo_as_wav(tmp_path):
    out = tmp_path / "demo.wav"
    result = run_module(DEMO, out)
    assert result.returncode == 0, result.stderr
    with wave.open(str(out), "rb") as wav:
        assert (wav.getnchannels(), wav.getsampwidth(), wav.getframerate()) == (2, 2, 44100)
        assert fnv1a64(wav.readframes(wav.getnframes())) == DEMO_HASH
    short = tmp_path / "short.wav"
    assert run_module(DEMO, short, "--seconds", "0.5", "--mute", "psg,opll").returncode == 0
    with wave.open(str(short), "rb") as wav:
        assert wav.getnframes() == 22_050


def riff_chunks(data: bytes):
    """The chunks of a RIFF/WAVE file, (id, body) in file order; the sizes must add up."""
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    assert struct.unpack_from("<I", data, 4)[0] == len(data) - 8
    chunks, at = [], 12
    while at < len(data):
        chunk_id, size = data[at : at + 4], struct.unpack_from("<I", data, at + 4)[0]
        chunks.append((chunk_id, data[at + 8 : at + 8 + size]))
        at += 8 + size + (size & 1)
    assert at == len(data)
    return chunks


def info_texts(list_body: bytes):
    """The LIST/INFO texts, (id, raw bytes as stored with their padding) in file order."""
    assert list_body[:4] == b"INFO"
    texts, at = [], 4
    while at < len(list_body):
        size = struct.unpack_from("<I", list_body, at + 4)[0]
        texts.append((list_body[at : at + 4].decode(), list_body[at + 8 : at + 8 + size]))
        at += 8 + size + (size & 1)
    assert at == len(list_body)
    return texts


# ---- VGM and VGZ songs ----

CORPUS_VGM = Path(__file__).parents[3] / "shared" / "corpus-vgm"


def corpus_vgm(name: str) -> Path:
    path = CORPUS_VGM / name
    if not path.exists():
        pytest.skip("the VGM corpus is not here (%s)" % CORPUS_VGM)
    return path


def gd3(*texts: str) -> bytes:
    """A GD3 tag of the eleven texts given (the missing ones empty), UTF-16LE."""
    texts = list(texts) + [""] * (11 - len(texts))
    body = b"".join(text.encode("utf-16-le") + b"\0\0" for text in texts)
    return b"Gd3 " + struct.pack("<II", 0x100, len(body)) + body


def vgm(commands: bytes, *, psg=3579545, ym2413=0, ym2612=0, ay8910=0, noise=(0x0003, 15, 0),
        tag=b"", loop_at=None) -> bytes:
    """A VGM 1.51 song: a 128-byte header with the clocks given (noise: the SN76489's feedback
    mask, width and flags), the commands, a GD3 tag when given; loop_at: the loop's offset into
    the commands."""
    header = bytearray(0x80)
    end = 0x80 + len(commands)
    samples = 0
    at = 0
    while at < len(commands):  # the waits, for the header's total (the library counts them too)
        op = commands[at]
        if op == 0x61:
            samples += commands[at + 1] | commands[at + 2] << 8
        samples += {0x62: 735, 0x63: 882}.get(op, (op & 0xF) + 1 if 0x70 <= op <= 0x7F else 0)
        at += {0x50: 2, 0x4F: 2, 0x51: 3, 0x52: 3, 0x53: 3, 0xA0: 3, 0x61: 3}.get(op, 1)
    struct.pack_into("<4sIIIIIIII", header, 0, b"Vgm ", end + len(tag) - 4, 0x151, psg, ym2413,
                     end - 0x14 if tag else 0, samples, 0 if loop_at is None else 0x80 + loop_at - 0x1C, 0)
    struct.pack_into("<HBBI", header, 0x28, *noise, ym2612)
    struct.pack_into("<I", header, 0x34, 0x80 - 0x34)
    struct.pack_into("<I", header, 0x74, ay8910)
    return bytes(header) + commands + tag


def psg_write(*data: int) -> bytes:
    return b"".join(bytes([0x50, d]) for d in data)


# A tone on the SN76489's first channel, a volume change, and AY8910 writes the song also sends:
# 20 frames of 1/60 s and 100 samples more.
VGM_TONE = (psg_write(0x8E, 0x0F, 0x90) + b"\xa0\x07\x38" + b"\x62" * 10 + psg_write(0x85)
            + b"\xa0\x08\x0f" * 3 + b"\x62" * 10 + b"\x61\x64\x00" + b"\x66")
VGM_TAGGED = vgm(VGM_TONE, ay8910=1789772, noise=(0x0003, 15, 0x10), tag=gd3(
    "Tone Test", "", "", "\u30b2\u30fc\u30e0", "BBC Micro", "", "", "A. Composer", "2016/01/24",
    "Logger", "line one\nline two"))


# A GD3 tag's texts in a WAV file: the notes, then the system and the logger (its emulator and
# its dumper both), and the release date in a field of its own.
GD3_TEXTS = {"INAM": "Tone Test", "IPRD": "\u30b2\u30fc\u30e0", "IART": "A. Composer",
             "ICMT": "line one\nline two\nSystem: BBC Micro\nLogged by: Logger", "ICRD": "2016/01/24"}

TAGGED = gymx(TONE, loop_frame=4, title="Green Hill", game="The G\xe4me", publisher="A. Composer",
              emulator="Some Emulator", dumper="Ripper", comment="Ripped twice")


@pytest.mark.parametrize("data, texts", [
    (TAGGED, {"INAM": "Green Hill", "IPRD": "The Gäme", "IART": "A. Composer",
              "ICMT": "Ripped twice\nEmulator: Some Emulator\nDumped by: Ripper"}),
    (gymx(TONE, title="Ab", dumper="Ripper"), {"INAM": "Ab", "ICMT": "Dumped by: Ripper"}),
    (TONE, {}),
    (VGM_TAGGED, GD3_TEXTS),
    (gzip.compress(VGM_TAGGED), GD3_TEXTS),
], ids=["every-tag", "two-tags", "plain", "vgm-gd3", "vgz-gd3"])
def test_the_wav_carries_the_songs_tags_as_quorv_render_writes_them(tmp_path, data, texts):
    song = tmp_path / "song.bin"  # the library tells the form by the content
    song.write_bytes(data)
    out = tmp_path / "out.wav"
    result = run_module(song, out)
    assert result.returncode == 0, result.stderr
    chunks = riff_chunks(out.read_bytes())
    assert [chunk_id for chunk_id, _ in chunks] == [b"fmt ", b"LIST", b"data"]
    stored = info_texts(chunks[1][1])
    assert all(len(raw) % 2 == 0 and raw.endswith(b"\0") for _, raw in stored)
    found = {chunk_id: raw.rstrip(b"\0").decode("utf-8") for chunk_id, raw in stored}
    encoder = "python3 -m quorv %s (libquorv %s)" % (quorv.__version__, quorv.library_version())
    assert found == dict(texts, ISFT=encoder)
    with quorv.open(song) as played:
        assert chunks[2][1] == pcm_bytes(played.render())
    if RENDER is None:
        return
    reference = tmp_path / "reference.wav"
    subprocess.run([RENDER, "-q", "-o", str(reference), str(song)], check=True)
    expected = riff_chunks(reference.read_bytes())
    assert [c for c in chunks if c[0] != b"LIST"] == [c for c in expected if c[0] != b"LIST"]
    assert stored[:-1] == info_texts(expected[1][1])[:-1]  # the same bytes but for ISFT
    assert info_texts(expected[1][1])[-1][0] == "ISFT"


def test_the_module_entry_refuses_a_wav_past_4_gib(tmp_path):
    song = tmp_path / "loop.gym"
    song.write_bytes(gymx(TONE, loop_frame=4))
    out = tmp_path / "out.wav"
    result = run_module(song, out, "--loops", "300000")  # 6 frames a loop: 5.3 GB of sound
    assert result.returncode == 1
    assert result.stderr.strip() == "quorv: cannot write: a WAV file holds at most 4 GiB of sound"
    assert not out.exists()


def test_the_module_entry_reports_a_bad_song(tmp_path):
    bad = tmp_path / "bad.gym"
    bad.write_bytes(b"GYMX")
    out = tmp_path / "out.wav"
    result = run_module(bad, out)
    assert result.returncode == 1
    assert result.stderr.strip() == "quorv: %s: not a GYM song: GYMX header is truncated" % bad
    assert not out.exists()


def recording(symbols) -> bytes:
    """A plain recording: frame i sets an FM channel's frequency to symbols[i]."""
    return b"".join(fm(0xA4, (s >> 8) & 0x3F) + fm(0xA0, s & 0xFF) + b"\x00" for s in symbols)


def test_find_loop_of_a_vgm_recording_counts_samples():
    # Ten frames of intro, then 80 frames twice over and 30 more, each frame's write before its
    # wait of 735 samples; the loop begins after the intro's last write.
    symbols = list(range(1000, 1010)) + list(range(80)) * 2 + list(range(30))
    commands = b"".join(bytes([0x52, 0xA4, (s >> 8) & 0x3F, 0x52, 0xA0, s & 0xFF, 0x62]) for s in symbols)
    data = vgm(commands + b"\x66", psg=0, ym2612=7670453)
    found = quorv.find_loop(bytearray(data))
    assert found == quorv.VgmLoop("found", "loop found", 9 * 735, 80 * 735, len(symbols) * 735)
    assert quorv.find_loop(bytearray(data), min_period=1.5).verdict == "too-short"  # 80 frames < 1.5 s


def test_find_loop_of_a_path_a_song_or_bytes(tmp_path):
    data = recording(list(range(1000, 1010)) + list(range(80)) * 2 + list(range(30)))
    path = tmp_path / "rec.gym"
    path.write_bytes(data)
    expected = quorv.Loop("found", "loop found", 10, 80, 200)
    with quorv.open(path) as from_file, quorv.open_memory(data) as from_bytes:
        for source in (path, str(path), from_file, from_bytes, bytearray(data)):
            assert quorv.find_loop(source) == expected
    assert quorv.find_loop(bytearray(data), min_period=0.5) == expected  # 30 frames: 80 still wins
    short = quorv.find_loop(bytearray(data), min_period=1.5)  # 90 frames: the period is too short
    assert (short.verdict, short.loop_frame, short.period) == ("too-short", 10, 80)
    silent = quorv.find_loop(bytearray(recording(list(range(100))) + b"\x00" * 200))
    assert (silent.verdict, silent.loop_frame, silent.period) == ("too-short", 100, 1)
    assert "silence" in silent.reason
    with pytest.raises(quorv.NotASong):
        quorv.find_loop(bytearray(b"#!/bin/sh\n"))
    with pytest.raises(ValueError):
        quorv.find_loop(path, min_period=0)


def test_facts_and_tags_of_a_vgm_song_and_its_vgz():
    with quorv.open_memory(VGM_TAGGED) as song:
        info = song.info
        pcm = song.render()
    assert (info.form, info.vgm_version, info.chips, info.voices) == ("vgm", "1.51", ("psg",), ("psg1",))
    assert info.clocks == {"psg": 3579545}
    assert info.noise == quorv.Noise("shift-xnor", 0x0003, 15)
    assert info.unplayed == (quorv.Unplayed("AY8910", 4),)
    # English texts, the Japanese one where the English is empty; the author is the publisher.
    assert (info.title, info.game, info.system, info.publisher, info.date, info.dumper, info.comment) \
        == ("Tone Test", "\u30b2\u30fc\u30e0", "BBC Micro", "A. Composer", "2016/01/24", "Logger",
            "line one\nline two")
    assert len(pcm) == 20 * 735 + 100 and info.frames == 21 and not info.has_loop
    assert numpy.any(pcm != 0)
    with quorv.open_memory(gzip.compress(VGM_TAGGED)) as packed:
        assert dataclasses.replace(packed.info, form="vgm") == info and packed.info.form == "vgz"
        assert numpy.array_equal(packed.render(), pcm)
    untagged = vgm(VGM_TONE, noise=(0x0009, 16, 0))
    with quorv.open_memory(untagged) as song:
        assert song.info.title is None and song.info.system is None and song.info.unplayed == ()
        assert song.info.noise == quorv.Noise("shift", 0x0009, 16)


def test_a_gym_song_has_no_vgm_facts():
    with quorv.open_memory(gymx(TONE, title="t")) as song:
        info = song.info
    assert (info.vgm_version, info.noise, info.unplayed, info.system) == (None, quorv.Noise("classic", 0, 0), (), "")
    assert info.clocks == {"fm": 7670428, "psg": 3579533, "opll": 3579533}


@pytest.mark.parametrize("data, error, status, reason", [
    (vgm(b"\xa0\x07\x38\x62\x66", psg=0, ay8910=1789772), quorv.NotASong, 11,
     "uses only chips quorv does not play: AY8910"),
    (VGM_TAGGED[:40], quorv.VgmTruncated, 12, None),
    (gzip.compress(VGM_TAGGED)[:-30], quorv.VgzCorrupt, 13, None),
    (gzip.compress(b"Vgm " + bytes(65 << 20)), quorv.VgzTooLarge, 14, None),
], ids=["only-unplayed-chips", "cut-header", "cut-gzip", "gzip-past-64-mib"])
def test_damaged_vgm_and_vgz_files_raise_their_own_errors(tmp_path, data, error, status, reason):
    reason = reason or quorv._lib.quorv_status_text(status).decode()
    path = tmp_path / "song.vgz"
    path.write_bytes(data)
    for opening in (lambda: quorv.open_memory(data), lambda: quorv.open(path)):
        with pytest.raises(error) as caught:
            opening()
        assert caught.value.status == status and reason in str(caught.value)
    result = run_module(path, tmp_path / "out.wav")
    assert result.returncode == 1 and result.stderr.strip() == "quorv: %s: %s" % (path, caught.value)
    assert not (tmp_path / "out.wav").exists()


def test_a_vgm_song_loops_from_its_loop_offset():
    # Ten frames, then a loop of five: the loop offset points after the tenth wait.
    commands = psg_write(0x8E, 0x0F, 0x90) + b"\x62" * 10 + psg_write(0x85) + b"\x62" * 5 + b"\x66"
    with quorv.open_memory(vgm(commands, loop_at=6 + 10)) as song:
        assert song.info.has_loop
        song.configure(loops=1, fade=0)
        assert song.length_pairs == 15 * 735
        song.configure(loops=3)
        assert song.length_pairs == 25 * 735


@pytest.mark.parametrize("name, form, version, chips, clocks, noise, unplayed", [
    ("Stephane-D_roadrash.vgm", "vgm", "1.50", ("fm",), {"fm": 7670453}, ("shift", 9, 16), ()),
    ("Stephane-D_shinobi01.vgz", "vgz", "1.50", ("fm", "psg"), {"fm": 7670453, "psg": 3579545}, ("shift", 9, 16), ()),
    ("aoineko-fr_mm_ff_03.vgm", "vgm", "1.51", ("opll",), {"opll": 3579545}, ("shift", 9, 16), (("AY8910", 1652),)),
    ("bitshifters_BonusZone.vgm", "vgm", "1.51", ("psg",), {"psg": 4000000}, ("shift", 3, 15), ()),
], ids=lambda value: value if isinstance(value, str) and "." in value else None)
def test_facts_of_corpus_songs(name, form, version, chips, clocks, noise, unplayed):
    with quorv.open(corpus_vgm(name)) as song:
        info = song.info
    assert (info.form, info.vgm_version, info.chips, info.clocks) == (form, version, chips, clocks)
    assert info.noise == quorv.Noise(*noise) and info.unplayed == tuple(quorv.Unplayed(*u) for u in unplayed)


def test_a_corpus_song_of_only_unplayed_chips_is_refused():
    with pytest.raises(quorv.NotASong, match="^uses only chips quorv does not play: AY8910$"):
        quorv.open(corpus_vgm("aoineko-fr_psg_metalgear_03.vgm"))


def test_a_corpus_vgz_plays_as_its_vgm():
    with quorv.open(corpus_vgm("Stephane-D_shinobi01.vgz")) as packed, \
            quorv.open(corpus_vgm("Stephane-D_shinobi01.vgm")) as plain:
        assert packed.length_pairs == plain.length_pairs > 100 * quorv.RATE
        assert numpy.array_equal(packed.render(), plain.render())


@pytest.mark.skipif(RENDER is None, reason="quorv-render is not built")
def test_the_module_entry_writes_a_corpus_vgm_song_as_quorv_render_does(tmp_path):
    song = corpus_vgm("Stephane-D_sonic2Emerald.vgm")
    mine, reference = tmp_path / "mine.wav", tmp_path / "reference.wav"
    result = run_module(song, mine, "--loops", "1", "--fade", "2")
    assert result.returncode == 0, result.stderr
    subprocess.run([RENDER, "-q", "--loops", "1", "--fade", "2", "-o", str(reference), str(song)], check=True)
    chunks, expected = riff_chunks(mine.read_bytes()), riff_chunks(reference.read_bytes())
    assert [c for c in chunks if c[0] != b"LIST"] == [c for c in expected if c[0] != b"LIST"]
    stored = info_texts(chunks[1][1])
    assert stored[:-1] == info_texts(expected[1][1])[:-1]  # the same bytes but for ISFT
    texts = {chunk_id: raw.rstrip(b"\0").decode() for chunk_id, raw in stored}
    assert (texts["IART"], texts["ICRD"]) == ("Masato Nakamura, Izuho Takeuchi", "1992/11/21")
    with quorv.open(song) as played:
        assert texts["ICMT"].endswith("System: Sega Mega Drive\nLogged by: " + played.info.dumper)
