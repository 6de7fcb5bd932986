"""quorv-tool from a shell: loops found and written, files that exist refused, --in-place that
keeps the song whole when the write fails (a file size limit), batches with worker processes,
texts, packing, usage errors, and the bash completion and man page against --help.
Run with pytest; QUORV_TOOL names the program (default: quorv-tool on the PATH) and
QUORV_SOURCE_DIR the source tree (default: the one this file is in)."""
import os
import re
import resource
import struct
import subprocess
import zlib

import pytest

TOOL = os.environ.get("QUORV_TOOL", "quorv-tool")
SOURCES = os.environ.get("QUORV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
COMPLETION = os.path.join(SOURCES, "apps", "quorv-tool", "quorv-tool.bash-completion")
MAN_PAGE = os.path.join(SOURCES, "apps", "quorv-tool", "quorv-tool.1")


def frames(symbols):
    """A plain recording: frame i sets an FM channel's frequency to symbols[i]."""
    out = bytearray()
    for s in symbols:
        out += bytes([0x01, 0xA4, (s >> 8) & 0x3F, 0x01, 0xA0, s & 0xFF, 0x00])
    return bytes(out)


INTRO = list(range(1000, 1010))
LOOP = list(range(80))
RECORDING = frames(INTRO + LOOP * 2 + LOOP[:30])  # loop from frame 10, period 80


def header(loop=0, unpacked=0, title=b""):
    return b"GYMX" + title.ljust(32, b"\0") + bytes(32 * 4 + 256) + struct.pack("<II", loop, unpacked)


def packed(stream):
    return header(unpacked=len(stream)) + zlib.compress(stream, 9)


def tool(*args, limit=None):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True,
                          preexec_fn=set_limit if limit is not None else None)


def write(path, data):
    path.write_bytes(data)
    return path


def test_a_loop_is_found_written_and_then_left_alone(tmp_path):
    song = write(tmp_path / "rec.gym", RECORDING)
    out = tmp_path / "out.gym"
    run = tool("loop", song, "--write", out)
    assert run.returncode == 0, run.stderr
    assert "loop from frame 10 (0:00.166), period 80 frames (0:01.333)" in run.stdout
    assert "2 whole passes and 30 frames (0:00.500) of another, cut 50 frames (0:00.833) short" in run.stdout
    data = out.read_bytes()
    assert data[:4] == b"GYMX" and struct.unpack("<II", data[420:428]) == (10, 0)
    assert data[428:] == RECORDING[:7 * 90]  # the first pass's 90 frames
    assert song.read_bytes() == RECORDING
    again = tool("loop", out)
    assert again.returncode == 0 and "has a loop point already, at frame 10" in again.stdout
    forced = tool("loop", "--force", out)
    assert forced.returncode == 0 and "no loop found" in forced.stdout


def test_a_packed_song_stays_packed(tmp_path):
    song = write(tmp_path / "rec.gym", packed(RECORDING))
    run = tool("loop", "-i", song)
    assert run.returncode == 0, run.stderr
    data = song.read_bytes()
    assert struct.unpack("<II", data[420:428]) == (10, 7 * 90)
    assert zlib.decompress(data[428:]) == RECORDING[:7 * 90]


@pytest.mark.parametrize("symbols, why", [
    (list(range(300)), "no repeat"),
    (list(range(100)) + [5] * 200, "period below the minimum"),
    (INTRO + LOOP + LOOP[:60], "less than one whole period"),
])
def test_no_loop_found_says_why_and_writes_nothing(tmp_path, symbols, why):
    song = write(tmp_path / "rec.gym", frames(symbols))
    report = tool("loop", song)
    assert report.returncode == 0 and "no loop found" in report.stdout and why in report.stdout
    asked = tool("loop", song, "--write", tmp_path / "out.gym")
    assert asked.returncode == 1 and why in asked.stderr and "nothing written" in asked.stderr
    assert not (tmp_path / "out.gym").exists()


def test_an_output_that_exists_is_refused_without_y(tmp_path):
    song = write(tmp_path / "rec.gym", RECORDING)
    out = write(tmp_path / "out.gym", b"precious")
    run = tool("loop", song, "-w", out)
    assert run.returncode == 1 and "exists (-y replaces it)" in run.stderr
    assert out.read_bytes() == b"precious"
    assert tool("loop", song, "-w", out, "-y").returncode == 0
    assert out.read_bytes()[:4] == b"GYMX"


def test_in_place_keeps_the_song_whole_when_the_write_fails(tmp_path):
    stream = RECORDING * 20
    original = packed(stream)
    song = write(tmp_path / "song.gym", original)
    # Room for the packed song but not for its unpacked stream: the write fails with EFBIG.
    run = tool("unpack", "--in-place", song, limit=len(original) + 4096)
    assert run.returncode == 1
    assert "nothing written" in run.stderr and "File too large" in run.stderr
    assert song.read_bytes() == original
    assert sorted(os.listdir(tmp_path)) == ["song.gym"]  # no new file left behind
    os.chmod(song, 0o640)
    done = tool("unpack", "--in-place", song)
    assert done.returncode == 0, done.stderr
    assert song.read_bytes() == header() + stream
    assert os.stat(song).st_mode & 0o777 == 0o640


def test_dry_run_writes_nothing(tmp_path):
    song = write(tmp_path / "rec.gym", RECORDING)
    run = tool("loop", "-n", "-i", song)
    assert run.returncode == 0
    assert "would write" in run.stdout and "90 frames (0:01.500), loop frame 10" in run.stdout
    assert song.read_bytes() == RECORDING
    assert sorted(os.listdir(tmp_path)) == ["rec.gym"]


def test_batches_in_worker_processes_report_in_order(tmp_path):
    songs = []
    for i in range(6):
        songs.append(write(tmp_path / f"s{i}.gym", b"#!/bin/sh\n" if i == 2 else RECORDING))
    out = tmp_path / "out"
    out.mkdir()
    run = tool("pack", "-j", 3, "-w", out, *songs)
    assert run.returncode == 1
    lines = run.stdout.splitlines()
    assert [line.split(":")[0] for line in lines] == [str(s) for i, s in enumerate(songs) if i != 2]
    assert all("packed" in line for line in lines)
    assert str(songs[2]) in run.stderr and "not a GYM song" in run.stderr
    assert sorted(os.listdir(out)) == ["s0.gym", "s1.gym", "s3.gym", "s4.gym", "s5.gym"]
    assert zlib.decompress((out / "s5.gym").read_bytes()[428:]) == RECORDING


def test_texts_are_printed_and_set_with_notes(tmp_path):
    song = write(tmp_path / "s.gym", header(title=b"Caf\xe9") + RECORDING)
    shown = tool("tag", song)
    assert shown.returncode == 0 and "title:     Café" in shown.stdout
    run = tool("tag", song, "-i", "--game", "Tea \u2615", "--comment", "x" * 300)
    assert run.returncode == 0, run.stderr
    assert "game: characters Latin-1 has not are written as '?'" in run.stdout
    assert "comment: cut to the field's 256 characters" in run.stdout
    data = song.read_bytes()
    assert data[4:9] == b"Caf\xe9\0" and data[36:42] == b"Tea ?\0" and data[164:420] == b"x" * 256
    assert data[428:] == RECORDING
    plain = write(tmp_path / "p.gym", RECORDING)
    assert "plain GYM, no texts" in tool("tag", plain).stdout


def test_convert_to_vgm_and_back(tmp_path):
    song = write(tmp_path / "song.gym", header(loop=10, title=b"Stage") + RECORDING)
    vgz = tmp_path / "song.vgz"
    run = tool("convert", song, vgz)
    assert run.returncode == 0, run.stderr
    assert "converted from GYM, VGZ, 200 frames (0:03.333), loop frame 10" in run.stdout
    assert vgz.read_bytes()[:2] == b"\x1f\x8b"
    back = tmp_path / "back.gymx"
    run = tool("convert", "--pack", vgz, back)
    assert run.returncode == 0, run.stderr
    data = back.read_bytes()
    assert data[4:9] == b"Stage" and struct.unpack("<I", data[420:424])[0] == 10
    assert zlib.decompress(data[428:]) == RECORDING
    # An output that exists is refused, a form of the song's own format too; neither is touched.
    assert tool("convert", song, vgz).returncode == 1
    assert tool("convert", song, tmp_path / "other.gymx").returncode == 1
    assert tool("convert", song, tmp_path / "other.wav").returncode == 1
    assert not (tmp_path / "other.gymx").exists() and zlib.decompress(back.read_bytes()[428:]) == RECORDING


def test_a_vgm_songs_gd3_is_printed_and_set(tmp_path):
    # A VGM 1.50 song with one frame of FM and no GD3 tag.
    commands = bytes([0x52, 0x28, 0xF0, 0x62, 0x66])
    head = bytearray(0x40)
    head[0:4] = b"Vgm "
    struct.pack_into("<IIII", head, 4, 0x40 + len(commands) - 4, 0x150, 0, 0)
    struct.pack_into("<II", head, 0x18, 735, 0)
    struct.pack_into("<I", head, 0x2C, 7670453)
    struct.pack_into("<I", head, 0x34, 0x0C)
    song = write(tmp_path / "song.vgm", bytes(head) + commands)
    run = tool("tag", song)
    assert run.returncode == 0 and "no GD3 tag" in run.stdout
    out = tmp_path / "out.vgm"
    run = tool("tag", "-w", out, "--title", "Caf\u00e9", "--system", "Mega Drive", song)
    assert run.returncode == 0, run.stderr
    data = out.read_bytes()
    assert data[8:0x14] == head[8:0x14] and data[0x18:0x40 + len(commands)] == song.read_bytes()[0x18:]
    run = tool("tag", out)
    assert "title:     Caf\u00e9" in run.stdout and "system:    Mega Drive" in run.stdout
    run = tool("tag", "-i", "--japanese", "--title", "\u5fcd", out)
    assert run.returncode == 0, run.stderr
    assert "title:     \u5fcd" in tool("tag", "--japanese", out).stdout
    assert "title:     Caf\u00e9" in tool("tag", out).stdout
    # No emulator text in a GD3 tag, no system in a GYMX header: refused, nothing written.
    assert tool("tag", "-i", "--emulator", "x", out).returncode == 1
    gym = write(tmp_path / "song.gym", RECORDING)
    assert tool("tag", "-i", "--system", "x", gym).returncode == 1 and gym.read_bytes() == RECORDING


def test_a_vgm_songs_loop_is_found_to_the_sample_and_written(tmp_path):
    song = write(tmp_path / "rec.gym", RECORDING)
    vgm = tmp_path / "rec.vgm"
    assert tool("convert", song, vgm).returncode == 0
    out = tmp_path / "looped.vgm"
    run = tool("loop", "-w", out, vgm)
    assert run.returncode == 0, run.stderr
    # Frame 9's writes end at sample 6615; the waits after them belong to the loop.
    assert "loop from sample 6615 (0:00.150), period 58800 samples (0:01.333)" in run.stdout
    assert "holds 2 whole passes" in run.stdout
    data = out.read_bytes()
    assert struct.unpack("<III", data[0x18:0x24])[::2] == (6615 + 58800, 58800)
    assert "has a loop point already" in tool("loop", out).stdout
    assert tool("loop", "-w", tmp_path / "again.vgm", "--force", out).returncode == 1


@pytest.mark.parametrize("args", [
    (),
    ("loop",),
    ("play", "x.gym"),
    ("loop", "--bogus", "x.gym"),
    ("loop", "-w", "a", "-i", "x.gym"),
    ("pack", "x.gym"),
    ("loop", "--title", "t", "x.gym"),
    ("loop", "-j", "0", "x.gym", "y.gym"),
    ("loop", "--min-period", "0", "x.gym"),
    ("convert", "x.gym"),
    ("convert", "x.gym", "y.vgm", "z.vgm"),
    ("convert", "--in-place", "x.gym", "y.vgm"),
    ("convert", "--clocks", "pal", "x.gym", "y.vgm"),
    ("loop", "--pack", "x.gym"),
])
def test_usage_errors_exit_2(args):
    run = tool(*args)
    assert run.returncode == 2 and run.stderr.startswith("quorv-tool: ")


def test_completion_and_man_page_know_every_option():
    shown = tool("--help").stdout
    options = sorted(set(re.findall(r"--[a-z][a-z-]+", shown)))
    assert options
    with open(MAN_PAGE) as f:
        page = f.read().replace("\\-", "-")
    offered = set()
    for command in ("loop", "tag", "convert"):
        script = (f"source '{COMPLETION}'; COMP_WORDS=(quorv-tool {command} --); COMP_CWORD=2;"
                  " _quorv_tool; printf '%s\\n' \"${COMPREPLY[@]}\"")
        offered |= set(subprocess.run(["bash", "-c", script], capture_output=True, check=True,
                                      text=True).stdout.split())
    assert [o for o in options if o not in offered] == []
    assert [o for o in options if o not in page] == []
