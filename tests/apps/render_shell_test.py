"""quorv-render from a shell: --play without a sound card (SDL2's "disk" audio driver writes what it
would play to a file, which is compared with a render of the same song; the keys go in through a
pseudo-terminal), and the bash completion and man page against --help.
Usage: render_shell_test.py QUORV_RENDER SOURCE_DIR."""
import os
import re
import pty
import select
import subprocess
import sys
import tempfile
import time
import unittest

RENDER = sys.argv[1] if len(sys.argv) > 1 else "quorv-render"
SOURCES = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..")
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


class Documents(unittest.TestCase):
    def complete(self, *words):
        """What the completion offers for the last of words."""
        line = " ".join(("quorv-render",) + words)
        script = (f"shopt -s extglob; source '{COMPLETION}'; COMP_WORDS=(quorv-render {' '.join(repr(w) for w in words)});"
                  f" COMP_CWORD={len(words)}; COMP_LINE='{line}'; _quorv_render; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
        return subprocess.run(["bash", "-c", script], capture_output=True, check=True, text=True).stdout.split()

    def test_completion_and_man_page_know_every_option(self):
        with open(MAN_PAGE) as f:
            page = f.read().replace("\\-", "-")
        offered = self.complete("--")
        for option in long_options():
            self.assertIn(option, offered)
            self.assertIn(option, page)

    def test_completion_offers_the_librarys_chips_and_voices(self):
        # A bad --mute word makes the program list the library's names, runs shortened ("fm1..fm6").
        said = subprocess.run([RENDER, "--mute", "?"], capture_output=True, text=True).stderr
        listed = re.search(r"\(chips: (.*); voices: (.*)\)", said)
        self.assertIsNotNone(listed, said)
        names = []
        for word in (listed.group(1) + ", " + listed.group(2)).split(", "):
            run = re.fullmatch(r"([a-z]+)(\d+)\.\.\1(\d+)", word)
            names += [f"{run.group(1)}{i}" for i in range(int(run.group(2)), int(run.group(3)) + 1)] if run else [word]
        self.assertGreater(len(names), 20)
        self.assertEqual(sorted(self.complete("--mute", "")), sorted(names))

    def test_completion_of_values(self):
        cases = [(("--mute", "fm1,ps"), ["fm1,psg", "fm1,psg1", "fm1,psg2", "fm1,psg3"]),
                 (("--solo", "o"), ["opll"] + [f"opll{i}" for i in range(1, 10)]),
                 (("--seek-mode", ""), ["exact", "fast"]),
                 (("--stems", "v"), ["voices"]),
                 (("--bits", ""), ["16", "24"])]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(sorted(self.complete(*words)), sorted(expected))


@unittest.skipUnless(can_play(), "this quorv-render has no --play (built without SDL2)")
class Play(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, SDL_AUDIODRIVER="disk")
        with open(self.path("a.gym"), "wb") as f:
            f.write(sweep_song(1800, 1))
        with open(self.path("b.gym"), "wb") as f:
            f.write(titled(sweep_song(1800, 2), "Bee Song"))

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_what_is_played_is_what_a_render_writes(self):
        subprocess.run([RENDER, "-q", "--duration", "2", "-o", self.path("ref.raw"), self.path("a.gym")], check=True)
        env = dict(self.env, SDL_DISKAUDIOFILE=self.path("disk.raw"), SDL_DISKAUDIODELAY="0")
        done = subprocess.run([RENDER, "-q", "-p", "--duration", "2", self.path("a.gym")], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.path("ref.raw"), "rb") as f:
            reference = f.read()
        with open(self.path("disk.raw"), "rb") as f:
            played = f.read()
        self.assertEqual(len(reference), 2 * 44100 * 4)
        # SDL plays silence while the device is paused, before the song starts, and after it.
        start = played.find(reference)
        self.assertGreaterEqual(start, 0, "the render is not in what was played")
        self.assertEqual(start % 4, 0)
        rest = played[:start] + played[start + len(reference):]
        self.assertEqual(rest.count(0), len(rest), "silence around the song")

    def test_keys_on_a_terminal_skip_seek_pause_and_quit(self):
        env = dict(self.env, SDL_DISKAUDIOFILE=self.path("keys.raw"))
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(RENDER, [RENDER, "-p", self.path("a.gym"), self.path("b.gym")], env)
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
            self.assertTrue(wait_for(b"1/2 a 00:00"), shown)
            os.write(fd, b"n")
            self.assertTrue(wait_for(b"2/2 b - Bee Song 00:00"), shown)  # the title from its header
            os.write(fd, b"\x1b[C")  # right arrow: 10 s on
            self.assertTrue(wait_for(b"2/2 b - Bee Song 00:1"), shown)
            os.write(fd, b" ")
            self.assertTrue(wait_for(b"(paused)"), shown)
            os.write(fd, b"q")
            _, status = os.waitpid(pid, 0)
        finally:
            os.close(fd)
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 0)
        self.assertGreater(os.path.getsize(self.path("keys.raw")), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
