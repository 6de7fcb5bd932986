"""quorv: GYM music logs (YM2612, SN76489 and YM2413 register streams) rendered to 44,100 Hz
stereo signed 16-bit PCM, through the quorv library's C API.

    import quorv
    with quorv.open("song.gym") as song:
        print(song.info.title, song.length_ms)
        pcm = song.render()           # the whole song: loops twice, then the 10 s fade
        for block in song.blocks():   # or in blocks, from where the song stands
            ...

PCM comes as a NumPy int16 array of shape (pairs, 2) when NumPy can be imported, else as bytes
of interleaved left/right samples in the machine's byte order (little-endian on x86 and ARM).
Every failure of the library raises quorv.Error with the library's own text for it.
"""

import ctypes
import dataclasses
import os
from typing import Optional, Tuple

from . import _native
from ._native import RATE

try:
    import numpy as _numpy
except ImportError:  # bytes, then
    _numpy = None

_lib = _native.lib

__all__ = ["Error", "Info", "Song", "open", "RATE", "VOICES", "CHIPS", "library_version"]

#: Every voice's short name, in the library's order (bit i of a voice mask is VOICES[i]).
VOICES = tuple(_lib.quorv_voice_name(i).decode() for i in range(_lib.quorv_voice_count()))
#: The chips, as mute names: YM2612, SN76489, YM2413.
CHIPS = tuple(_native.CHIPS)


def library_version() -> str:
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return _lib.quorv_version().decode()


__version__ = library_version()


class Error(Exception):
    """A status the library returned; str() is the library's text for it."""

    def __init__(self, status: int, path: Optional[str] = None):
        self.status = status
        self.path = path
        super().__init__(_lib.quorv_status_text(status).decode())


def _check(status: int, path: Optional[str] = None) -> None:
    if status != _native.OK:
        raise Error(status, path)


@dataclasses.dataclass(frozen=True)
class Info:
    """What is known of a song when it opens. Texts are None for a plain song (no header)."""

    form: str               # "plain", "gymx" or "gymx-packed"
    frames: int             # frame ends, 1/60 s each
    loop_frame: int         # the header's loop frame, 0 for none
    loops: bool             # the stream returns to a loop point inside it
    chips: Tuple[str, ...]  # of CHIPS, those the stream has commands for
    voices: Tuple[str, ...] # of VOICES, those the stream sounds
    length_ms: int          # played as by default: loops twice, then the 10 s fade
    module_length_ms: int   # the length the Windows host module reports
    title: Optional[str]
    game: Optional[str]
    publisher: Optional[str]
    emulator: Optional[str]
    dumper: Optional[str]
    comment: Optional[str]


def _voice_names(mask: int) -> Tuple[str, ...]:
    return tuple(name for i, name in enumerate(VOICES) if mask >> i & 1)


def open(source) -> "Song":  # noqa: A001 (the module's entry point, as in gzip.open)
    """Opens a song from a path (str, bytes or os.PathLike) or from its bytes (bytes-like)."""
    return Song(source)


class Song:
    """An open song. Use it as a context manager, or call close()."""

    BLOCK_PAIRS = 4096

    def __init__(self, source):
        handle = _native.song_p()
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            _check(_lib.quorv_open_memory(data, len(data), ctypes.byref(handle)))
            self.path = None
        else:
            self.path = os.fspath(source)
            _check(_lib.quorv_open_file(os.fsencode(self.path), ctypes.byref(handle)), self.path)
        self._handle = handle
        self.info = self._read_info()

    # ---- Life ----

    def close(self) -> None:
        """Releases the song; further calls other than close() raise ValueError."""
        if self._handle is not None:
            _lib.quorv_close(self._handle)
            self._handle = None

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            self.close()

    def __repr__(self):
        state = "closed" if self.closed else "%d ms" % self.info.length_ms
        return "<quorv.Song %s (%s)>" % (self.path or "from memory", state)

    def _song(self):
        if self._handle is None:
            raise ValueError("the song is closed")
        return self._handle

    # ---- Facts ----

    def _read_info(self) -> Info:
        h = self._song()
        tags = {}
        for index, name in enumerate(_native.TAGS):
            text = _lib.quorv_get_tag(h, index)
            tags[name] = None if text is None else text.decode("utf-8")
        chip_mask = _lib.quorv_chips(h)
        return Info(
            form=_native.FORMS[_lib.quorv_get_form(h)],
            frames=_lib.quorv_frame_count(h),
            loop_frame=_lib.quorv_loop_frame(h),
            loops=bool(_lib.quorv_loops(h)),
            chips=tuple(name for name, bit in _native.CHIPS.items() if chip_mask & bit),
            voices=_voice_names(_lib.quorv_voices_used(h)),
            length_ms=_lib.quorv_length_ms(h),
            module_length_ms=_lib.quorv_module_length_ms(h),
            **tags,
        )

    @property
    def voices(self) -> Tuple[str, ...]:
        """The names of the voices the song sounds (mute takes any of VOICES and CHIPS)."""
        return self.info.voices

    @property
    def length_pairs(self) -> Optional[int]:
        """Pairs from the start to the end for the loops and fade set; None when endless."""
        pairs = _lib.quorv_length_pairs(self._song())
        return None if pairs == _native.ENDLESS else pairs

    @property
    def length_ms(self) -> Optional[int]:
        ms = _lib.quorv_length_ms(self._song())
        return None if ms == _native.ENDLESS else ms

    # ---- Settings ----

    def configure(self, loops: int = 2, fade: Optional[float] = None, mute=(), clamp: bool = False):
        """Sets how the song plays from here on: loops (0: without end), the fade after the last
        loop in seconds (None: the player's own 10 s fade; 0: none), the voices and chips left
        out of the mix (names of VOICES and CHIPS), and clamping instead of wrapping."""
        h = self._song()
        if isinstance(loops, bool) or not isinstance(loops, int) or not 0 <= loops < 2**32:
            raise ValueError("loops must be a whole number from 0, not %r" % (loops,))
        if fade is None:
            fade_ms = _native.FADE_MODULE
        else:
            fade_ms = round(fade * 1000)
            if not 0 <= fade_ms < 2**31:
                raise ValueError("fade must be from 0 to 2147483 seconds, not %r" % (fade,))
        if isinstance(mute, str):
            mute = (mute,)
        chips = voices = 0
        for name in mute:
            if name in _native.CHIPS:
                chips |= _native.CHIPS[name]
                continue
            index = _lib.quorv_voice_index(str(name).encode())
            if index < 0:
                raise ValueError("no voice or chip is called %r (voices: %s; chips: %s)"
                                 % (name, ", ".join(VOICES), ", ".join(CHIPS)))
            voices |= 1 << index
        _check(_lib.quorv_set_loops(h, loops))
        _check(_lib.quorv_set_fade(h, fade_ms))
        _check(_lib.quorv_set_chip_mute(h, chips))
        _check(_lib.quorv_set_voice_mute(h, voices))
        _check(_lib.quorv_set_clamp(h, 1 if clamp else 0))

    # ---- Rendering ----

    def render(self, seconds: Optional[float] = None, loops: int = 2, fade: Optional[float] = None,
               mute=()):
        """Renders from the current position: `seconds` of audio (fewer when the song ends
        first), or everything to the song's end when None. Settings as for configure()."""
        self.configure(loops=loops, fade=fade, mute=mute)
        if seconds is None:
            total = self.length_pairs
            if total is None:
                raise ValueError("the song loops without end (loops=0): say how many seconds")
            pairs = max(0, total - _lib.quorv_tell_pairs(self._handle))
        else:
            if seconds < 0:
                raise ValueError("seconds must not be negative, not %r" % (seconds,))
            pairs = round(seconds * RATE)
        return self._render_pairs(pairs)

    def blocks(self, pairs: int = BLOCK_PAIRS):
        """Yields the song from the current position to its end in blocks of `pairs` pairs (the
        last one shorter), with the settings as they stand. Endless songs never end."""
        if pairs < 1:
            raise ValueError("blocks must hold at least one pair")
        while True:
            block = self._render_pairs(pairs)
            if len(block):
                yield block
            if len(block) < pairs:
                return

    __iter__ = blocks

    def _render_pairs(self, pairs: int):
        h = self._song()
        written = _native.size_t(0)
        if _numpy is not None:
            out = _numpy.empty((pairs, 2), dtype=_numpy.int16)
            if pairs:
                _check(_lib.quorv_render(h, out.ctypes.data, pairs, ctypes.byref(written)))
            return out[: written.value]
        out = bytearray(4 * pairs)
        if pairs:
            buffer = (ctypes.c_char * len(out)).from_buffer(out)
            _check(_lib.quorv_render(h, buffer, pairs, ctypes.byref(written)))
            del buffer
        del out[4 * written.value :]
        return bytes(out)

    # ---- Positions ----

    def seek(self, ms: int, exact: bool = True) -> int:
        """Moves to `ms` from the start (past the end: to the end) and returns the position
        reached in ms. Exact seeks give what playing from the start gives; exact=False replays
        the register writes only, far cheaper, with oscillators and envelopes left as the writes
        put them."""
        if ms < 0:
            raise ValueError("a position must not be negative, not %r" % (ms,))
        reached = _native.u64(0)
        mode = _native.SEEK_EXACT if exact else _native.SEEK_FAST
        _check(_lib.quorv_seek_ms(self._song(), int(ms), mode, ctypes.byref(reached)))
        return reached.value

    @property
    def position_ms(self) -> int:
        """Where the next pair delivered lies, in ms from the start (rounded down)."""
        return _lib.quorv_tell_ms(self._song())

    @property
    def position_pairs(self) -> int:
        return _lib.quorv_tell_pairs(self._song())
