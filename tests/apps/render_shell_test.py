"""quorv-render from a shell: --play without a sound card (SDL2's "disk" audio driver writes what it
would play to a file, which is compared with a render of the same song; the keys go in through a
pseudo-terminal), and the bash completion and man page against --help.
Run with pytest; QUORV_RENDER names the program (default: quorv-render on the PATH) and
QUORV_SOURCE_DIR the source tree (default: the one this file is in)."""
import os
import re
import pty
import select
import subprocess
import time

import pytest

RENDER = os.environ.get("QUORV_RENDER", "quorv-render")
SOURCES = os.environ.get("QUORV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
COMPLETION = os.path.join(SOURCES, "apps", "quorv-render", "quorv-render.bash-completion")
MAN_PAGE = os.path.join(SOURCES, "apps", "quorv-render", "quorv-render.1")


def can_play():
    probe = subprocess.run([RENDER, "-q", "-p", "/nonexistent.gym"], capture_output=True,
                           env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
    return b"not available" not in probe.stderr


def sweep_song(frames, step=1):
    """A plain song: an SN76489 tone whose volume sweeps, one write and one frame end per frame."""
    out = bytearray([0x03, 0x80, 0x03, 0x10])
    for k in range(frames):
        level = (k * step) % 30
        out += bytes([0x03, 0x90 | (level if level < 15 else 29 - level), 0x00])
    return bytes(out)


def titled(song, title):
    """The song with a GYMX header that gives it a title (no loop, not packed)."""
    header = bytearray(428)
    header[0:4] = b"GYMX"
    header[4:4 + len(title)] = title.encode()
    return bytes(header) + song


def long_options():
    shown = subprocess.run([RENDER, "--help"], capture_output=True, check=True, text=True).stdout
    return sorted(set(re.findall(r"--[a-z][a-z-]+", shown)))


def complete(*words):
    """What the completion offers for the last of words."""
    line = " ".join(("quorv-render",) + words)
    script = (f"shopt -s extglob; source '{COMPLETION}'; COMP_WORDS=(quorv-render {' '.join(repr(w) for w in words)});"
              f" COMP_CWORD={len(words)}; COMP_LINE='{line}'; _quorv_render; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
    return subprocess.run(["bash", "-c", script], capture_output=True, check=True, text=True).stdout.split()


def test_completion_and_man_page_know_every_option():
    with open(MAN_PAGE) as f:
        page = f.read().replace("\\-", "-")
    offered = complete("--")
    options = long_options()
    assert options
    assert [o for o in options if o not in offered] == []
    assert [o for o in options if o not in page] == []


def test_completion_offers_the_librarys_chips_and_voices():
    # A bad --mute word makes the program list the library's names, runs shortened ("fm1..fm6").
    said = subprocess.run([RENDER, "--mute", "?"], capture_output=True, text=True).stderr
    listed = re.search(r"\(chips: (.*); voices: (.*)\)", said)
    assert listed is not None, said
    names = []
    for word in (listed.group(1) + ", " + listed.group(2)).split(", "):
        run = re.fullmatch(r"([a-z]+)(\d+)\.\.\1(\d+)", word)
        names += [f"{run.group(1)}{i}" for i in range(int(run.group(2)), int(run.group(3)) + 1)] if run else [word]
    assert len(names) > 20
    assert sorted(complete("--mute", "")) == sorted(names)


@pytest.mark.parametrize("words, expected", [
    (("--mute", "fm1,ps"), ["fm1,psg", "fm1,psg1", "fm1,psg2", "fm1,psg3"]),
    (("--solo", "o"), ["opll"] + [f"opll{i}" for i in range(1, 10)]),
    (("--seek-mode", ""), ["exact", "fast"]),
    (("--stems", "v"), ["voices"]),
    (("--bits", ""), ["16", "24"]),
])
def test_completion_of_values(words, expected):
    assert sorted(complete(*words)) == sorted(expected)


def test_completion_offers_gym_vgm_and_vgz_songs_and_folders(tmp_path):
    for name in ("a.gym", "b.VGM", "c.vgz", "d.wav", "e.txt", "f.vgm.bak"):
        (tmp_path / name).write_bytes(b"")
    (tmp_path / "sub").mkdir()
    offered = [os.path.basename(p) for p in complete(f"{tmp_path}/")]
    assert sorted(offered) == ["a.gym", "b.VGM", "c.vgz", "sub"]
    assert sorted(os.path.basename(p) for p in complete("--stems", f"{tmp_path}/")) == ["a.gym", "b.VGM", "c.vgz"]


needs_play = pytest.mark.skipif(not can_play(), reason="this quorv-render has no --play (built without SDL2)")


@pytest.fixture
def songs(tmp_path):
    """Two songs in a folder of their own: a.gym plain, b.gym with a title in its header."""
    (tmp_path / "a.gym").write_bytes(sweep_song(1800, 1))
    (tmp_path / "b.gym").write_bytes(titled(sweep_song(1800, 2), "Bee Song"))
    return tmp_path


def disk_audio(path):
    """The environment of a quorv-render whose sound SDL writes to `path` instead of a device."""
    return dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(path))


@needs_play
def test_what_is_played_is_what_a_render_writes(songs):
    subprocess.run([RENDER, "-q", "--duration", "2", "-o", str(songs / "ref.raw"), str(songs / "a.gym")], check=True)
    env = dict(disk_audio(songs / "disk.raw"), SDL_DISKAUDIODELAY="0")
    done = subprocess.run([RENDER, "-q", "-p", "--duration", "2", str(songs / "a.gym")], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    reference = (songs / "ref.raw").read_bytes()
    played = (songs / "disk.raw").read_bytes()
    assert len(reference) == 2 * 44100 * 4
    # SDL plays silence while the device is paused, before the song starts, and after it.
    start = played.find(reference)
    assert start >= 0, "the render is not in what was played"
    assert start % 4 == 0
    rest = played[:start] + played[start + len(reference):]
    assert rest.count(0) == len(rest), "silence around the song"


@needs_play
def test_keys_on_a_terminal_skip_seek_pause_and_quit(songs):
    env = disk_audio(songs / "keys.raw")
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(RENDER, [RENDER, "-p", str(songs / "a.gym"), str(songs / "b.gym")], env)
    shown = b""

    def wait_for(text, seconds=10):
        nonlocal shown
        deadline = time.monotonic() + seconds
        while text not in shown and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    shown += os.read(fd, 4096)
                except OSError:
                    break
        return text in shown

    try:
        assert wait_for(b"1/2 a 00:00"), shown
        os.write(fd, b"n")
        assert wait_for(b"2/2 b - Bee Song 00:00"), shown  # the title from its header
        os.write(fd, b"\x1b[C")  # right arrow: 10 s on
        assert wait_for(b"2/2 b - Bee Song 00:1"), shown
        os.write(fd, b" ")
        assert wait_for(b"(paused)"), shown
        os.write(fd, b"q")
        _, status = os.waitpid(pid, 0)
    finally:
        os.close(fd)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    assert (songs / "keys.raw").stat().st_size > 0
