"""quorv: GYM and VGM music logs (YM2612, SN76489 and YM2413 register streams; VGM songs also
compressed as VGZ) rendered to 44,100 Hz stereo signed 16-bit PCM, through the quorv library's C
API. The library tells a song's form by its content, whatever the file's name.

    import quorv
    with quorv.open("song.vgz") as song:      # a path: str, bytes or os.PathLike
        print(song.info.title, song.info.system, song.length_ms)
        song.configure(loops=1, fade=3)
        pcm = song.render()           # from where the song stands to its end, as configured
        for block in song.blocks():   # or in blocks
            ...
    song = quorv.open_memory(data)    # a song from its bytes (also quorv.Song.from_bytes)

PCM comes as a NumPy int16 array of shape (pairs, 2) when NumPy can be imported, else as bytes
of interleaved left/right samples in the machine's byte order (little-endian on x86 and ARM);
floats=True gives float32 samples (sample / 32768, exactly): a NumPy float32 array of shape
(pairs, 2), else an array('f') of interleaved samples. The mix saturates where the chips are
summed into 16 bits; configure(clamp=False) gives the wrapping mix of the Windows host module.
Every failure of the library raises quorv.Error with the library's own text for it; bytes that
are no song raise NotASong, a damaged VGM or VGZ file VgmTruncated, VgzCorrupt or VgzTooLarge
(all of them subclasses of Error).
"""

import array
import builtins
import ctypes
import dataclasses
import os
from typing import Dict, NamedTuple, Optional, Tuple

from . import _native
from ._native import RATE

try:
    import numpy as _numpy
except ImportError:  # bytes, then
    _numpy = None

_lib = _native.lib

__all__ = ["Error", "NotASong", "VgmTruncated", "VgzCorrupt", "VgzTooLarge", "Info", "Noise",
           "NOISES", "Unplayed", "Loop", "VgmLoop", "Song", "open", "open_memory", "probe", "find_loop", "RATE",
           "PROBE_BYTES", "VOICES", "CHIPS", "CHIP_MODELS", "library_version"]

#: Every voice's short name, in the library's order (bit i of a voice mask is VOICES[i]).
VOICES = tuple(_lib.quorv_voice_name(i).decode() for i in range(_lib.quorv_voice_count()))
#: The chips' short names, as the library gives them (also mute names): "fm", "psg", "opll".
CHIPS = tuple(_native.CHIPS)
#: Each chip's model by its short name: {"fm": "YM2612", ...}.
CHIP_MODELS = dict(_native.CHIP_MODELS)
#: How many of a file's first bytes always suffice for probe().
PROBE_BYTES = _native.PROBE_BYTES


def library_version() -> str:
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return _lib.quorv_version().decode()


#: The module's own version: that of the quorv tree it comes from, and so of the library it
#: ships with (a different library may be loaded: see library_version()).
__version__ = "0.3.0"


class Error(Exception):
    """A status the library returned; str() is the library's text for it (for a failed open,
    its precise reason, as "not a GYM song: GYMX header is truncated")."""

    def __init__(self, status: int, path=None, text: Optional[str] = None):
        self.status = status
        self.path = path
        super().__init__(text or _lib.quorv_status_text(status).decode())


class NotASong(Error):
    """The bytes are no song quorv plays (status 11): a text file, say, or a VGM song of none of
    the three chips ("uses only chips quorv does not play: AY8910")."""


class VgmTruncated(Error):
    """A VGM file whose header is cut short, or whose commands would start past its end
    (status 12)."""


class VgzCorrupt(Error):
    """A gzip file (VGZ) whose data is damaged or cut short (status 13)."""


class VgzTooLarge(Error):
    """A gzip file (VGZ) that unpacks to more than 64 MiB (status 14)."""


_ERRORS = {_native.ERR_NOT_A_SONG: NotASong, _native.ERR_VGM_TRUNCATED: VgmTruncated,
           _native.ERR_VGZ_CORRUPT: VgzCorrupt, _native.ERR_VGZ_TOO_LARGE: VgzTooLarge}


def _error(status: int, path=None, text: Optional[str] = None) -> Error:
    return _ERRORS.get(status, Error)(status, path, text)


def _check(status: int) -> None:
    if status != _native.OK:
        raise _error(status)


def _check_open(status: int, path=None) -> None:
    if status != _native.OK:
        raise _error(status, path, _lib.quorv_open_error_text().decode())


@dataclasses.dataclass(frozen=True)
class Noise:
    """The noise a song's SN76489 makes: kind "classic" (the GYM design's own generator, feedback
    and width 0), or "shift" (a shift register: the parity of the bits the feedback mask picks
    enters at its top) or "shift-xnor" (the same, the parity complemented) of `width` bits."""

    kind: str      # of NOISES
    feedback: int  # the feedback mask: 0x0009 for Sega's video chips, 0x0003 the discrete chip's
    width: int     # bits: 16 and 15 for those two


#: Noise kinds, in the library's order.
NOISES = _native.NOISES


class Unplayed(NamedTuple):
    """A chip a VGM song names that quorv does not play, and the commands the song sends it."""

    name: str      # "AY8910", "T6W28", "VRC7", "second YM2612", ...
    commands: int


@dataclasses.dataclass(frozen=True)
class Info:
    """What is known of a song when it opens. Texts are None for a plain song (no header) and
    for a VGM song without a GD3 tag; a VGM song's texts are its GD3 tag's, English or else
    Japanese (publisher: its author; dumper: the person who logged it; comment: its notes)."""

    form: str               # "plain", "gymx", "gymx-packed", "vgm" or "vgz"
    frames: int             # frame ends, 1/60 s each (a VGM song's: 735 pairs, the last one cut)
    loop_frame: int         # the header's loop frame, 0 for none
    has_loop: bool          # the stream returns to a loop point inside it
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
    system: Optional[str]   # a VGM song's tags only ("" for a GYMX header)
    date: Optional[str]     # the release date as written ("1992/11/21")
    vgm_version: Optional[str] = None   # a VGM song's version, "1.71"; None for a GYM song
    #: The clock in Hz of each chip the song plays, by its short name: a VGM song's header's, or
    #: for a GYM song the design's clocks of all three chips.
    clocks: Dict[str, int] = dataclasses.field(default_factory=dict, hash=False)
    noise: Noise = Noise("classic", 0, 0)
    #: The chips a VGM song names that quorv does not play, in its header's order.
    unplayed: Tuple[Unplayed, ...] = ()

    @property
    def loops(self) -> bool:
        """has_loop, by its former name."""
        return self.has_loop


def _bcd_version(bcd: int) -> Optional[str]:
    """0x171 as "1.71"; None for 0."""
    if bcd == 0:
        return None
    return "%x.%02x" % (bcd >> 8, bcd & 0xFF)


def _voice_names(mask: int) -> Tuple[str, ...]:
    return tuple(name for i, name in enumerate(VOICES) if mask >> i & 1)


def _milliseconds(name: str, seconds, limit: int) -> int:
    ms = round(seconds * 1000)
    if not 0 <= ms < limit:
        raise ValueError("%s must be from 0 to %d seconds, not %r" % (name, (limit - 1) // 1000, seconds))
    return ms


def _mute_masks(names) -> Tuple[int, int]:
    """The chip and voice masks of mute names (a name or an iterable of them)."""
    if isinstance(names, str):
        names = (names,)
    chips = voices = 0
    for name in names:
        if name in _native.CHIPS:
            chips |= _native.CHIPS[name]
            continue
        index = _lib.quorv_voice_index(str(name).encode())
        if index < 0:
            raise ValueError("no voice or chip is called %r (voices: %s; chips: %s)"
                             % (name, ", ".join(VOICES), ", ".join(CHIPS)))
        voices |= 1 << index
    return chips, voices


def open(path) -> "Song":  # noqa: A001 (the module's entry point, as in gzip.open)
    """Opens the song file at `path` (str, bytes or os.PathLike, as the built-in open() takes
    them). A song's bytes open through open_memory()."""
    return Song(path)


def probe(data) -> Optional[str]:
    """The form ("plain", "gymx", "gymx-packed", "vgm" or "vgz") of a song from its first bytes (bytes-like:
    PROBE_BYTES of them, or the whole file when it is shorter), without opening it; None when
    they are no song quorv plays. Raises Error when the bytes cannot tell: status 7 for too few
    of them, 8 for a GYMX or VGM header cut short (as a whole file, a damaged song)."""
    data = bytes(data)
    form = ctypes.c_int(0)
    status = _lib.quorv_probe(data, len(data), ctypes.byref(form))
    if status == _native.ERR_NOT_A_SONG:
        return None
    _check(status)
    return _native.FORMS[form.value]


@dataclasses.dataclass(frozen=True)
class Loop:
    """What find_loop() made of a recording, in frames of 1/60 s. For a verdict other than
    "found", loop_frame and period are the candidate turned down (0 when there is none)."""

    verdict: str     # of LOOP_VERDICTS: "found", "no-repeat", "too-short", "part-period", ...
    reason: str      # the library's line for the verdict
    loop_frame: int  # the earliest frame from which the writes repeat
    period: int      # frames a pass
    frames: int      # frame ends the recording holds

    @property
    def found(self) -> bool:
        return self.verdict == "found"


@dataclasses.dataclass(frozen=True)
class VgmLoop:
    """What find_loop() made of a VGM or VGZ recording, in samples (44,100 a second). For a
    verdict other than "found", loop_sample and period are the candidate turned down (0 when
    there is none); "not-looked-at" is a song the finder leaves alone (one that reads its PCM bank,
    or writes chips quorv does not play)."""

    verdict: str      # of LOOP_VERDICTS
    reason: str       # the library's line for the verdict
    loop_sample: int  # where the repeating writes begin
    period: int       # samples a pass
    samples: int      # the samples the recording lasts

    @property
    def found(self) -> bool:
        return self.verdict == "found"


#: find_loop()'s verdicts, in the library's order.
LOOP_VERDICTS = _native.LOOP_VERDICTS


def find_loop(song, min_period: float = 1.0):
    """The loop of a song recorded on past it (a dump without a loop point): the earliest frame
    and the shortest period from which its register writes repeat to the end of the recording,
    one whole period at least repeated, the chips' state coming back a period later. `song` is a
    path (str, bytes or os.PathLike), a Song opened from one (its file is read again) or from
    bytes, or the bytes themselves as a bytearray or memoryview. Periods shorter than
    min_period seconds are taken for silence or a held tone. The header's loop frame, if any, is
    not looked at. A GYM song gives a Loop in frames; a VGM or VGZ song (one without a loop
    offset) a VgmLoop in samples."""
    if isinstance(song, Song):
        data = song._source_bytes
        if data is None:
            with builtins.open(song.path, "rb") as f:
                data = f.read()
    elif isinstance(song, (bytearray, memoryview)):
        data = bytes(song)
    else:
        with builtins.open(os.fspath(song), "rb") as f:
            data = f.read()
    if not 0 < min_period <= 600:
        raise ValueError("min_period must be from 0 to 600 seconds, not %r" % (min_period,))
    try:
        vgm = probe(data[:_native.PROBE_BYTES]) in ("vgm", "vgz")
    except Error:  # too short or cut short to tell: the GYM finder says why it is no song
        vgm = False
    if vgm:
        verdict, start, period, samples = ctypes.c_int(0), *(ctypes.c_uint64(0) for _ in range(3))
        _check(_lib.quorv_find_vgm_loop(data, len(data), max(1, round(min_period * _native.RATE)),
                                        ctypes.byref(verdict), ctypes.byref(start), ctypes.byref(period),
                                        ctypes.byref(samples)))
        return VgmLoop(LOOP_VERDICTS[verdict.value], _lib.quorv_loop_verdict_text(verdict.value).decode(),
                       start.value, period.value, samples.value)
    verdict, loop, period, frames = ctypes.c_int(0), _native.u32(0), _native.u32(0), _native.u32(0)
    _check(_lib.quorv_find_loop(data, len(data), max(1, round(min_period * 60)), ctypes.byref(verdict),
                                ctypes.byref(loop), ctypes.byref(period), ctypes.byref(frames)))
    return Loop(LOOP_VERDICTS[verdict.value], _lib.quorv_loop_verdict_text(verdict.value).decode(),
                loop.value, period.value, frames.value)


def open_memory(data) -> "Song":
    """Opens a song from its bytes (any bytes-like object; they are copied, not kept)."""
    return Song.from_bytes(data)


class _AsSet:
    """The default of a setting not given: it stays as it is."""

    def __repr__(self):
        return "<as set>"


AS_SET = _AsSet()


class Song:
    """An open song. Use it as a context manager, or call close()."""

    BLOCK_PAIRS = 4096

    def __init__(self, path):
        """Opens the song file at `path` (str, bytes or os.PathLike)."""
        if isinstance(path, (bytearray, memoryview)):
            raise TypeError("a path must be str, bytes or os.PathLike, not %s (a song's bytes "
                            "open through quorv.open_memory)" % type(path).__name__)
        self._handle = None
        self._source_bytes = None
        self.path = os.fspath(path)
        encoded = os.fsencode(self.path)
        if b"\0" in encoded:  # as open() does, rather than opening the path up to the NUL
            raise ValueError("embedded null byte in the path (a song's bytes open through "
                             "quorv.open_memory)")
        handle = _native.song_p()
        _check_open(_lib.quorv_open_file(encoded, ctypes.byref(handle)), self.path)
        self._attach(handle)

    @classmethod
    def from_bytes(cls, data) -> "Song":
        """Opens a song from its bytes (any bytes-like object; they are copied, not kept)."""
        data = bytes(data)
        handle = _native.song_p()
        _check_open(_lib.quorv_open_memory(data, len(data), ctypes.byref(handle)))
        song = cls.__new__(cls)
        song.path = None
        song._source_bytes = data
        song._attach(handle)
        return song

    def _attach(self, handle) -> None:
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
        feedback, width = _native.u32(0), _native.u32(0)
        noise = _lib.quorv_psg_noise(h, ctypes.byref(feedback), ctypes.byref(width))
        clocks = {name: _lib.quorv_chip_clock(h, bit) for name, bit in _native.CHIPS.items()}
        return Info(
            form=_native.FORMS[_lib.quorv_get_form(h)],
            frames=_lib.quorv_frame_count(h),
            loop_frame=_lib.quorv_loop_frame(h),
            has_loop=bool(_lib.quorv_has_loop(h)),
            chips=tuple(name for name, bit in _native.CHIPS.items() if chip_mask & bit),
            voices=_voice_names(_lib.quorv_voices_used(h)),
            length_ms=_lib.quorv_length_ms(h),
            module_length_ms=_lib.quorv_module_length_ms(h),
            **tags,
            vgm_version=_bcd_version(_lib.quorv_vgm_version(h)),
            clocks={name: hz for name, hz in clocks.items() if hz},
            noise=Noise(NOISES[noise], feedback.value, width.value),
            unplayed=tuple(Unplayed(_lib.quorv_unplayed_name(h, i).decode("utf-8"),
                                    _lib.quorv_unplayed_commands(h, i))
                           for i in range(_lib.quorv_unplayed_count(h))),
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

    def configure(self, loops=AS_SET, fade=AS_SET, mute=AS_SET, clamp=AS_SET, *,
                  fade_delay=AS_SET):
        """Sets how the song plays from here on, for renders, blocks, seeks and lengths alike.
        Only the settings given change; the others stay as they are (at the open: two loops,
        the player's own fade, nothing muted, a saturating mix, no fade delay).

        loops: times a looping song's loop section is heard in full (0: without end).
        fade: the fade after the last loop in seconds (None: the player's own 10 s fade; 0: none).
        mute: the voices and chips left out of the mix (names of VOICES and CHIPS; () for none).
        clamp: True saturates where the chips are summed into 16 bits, False wraps modulo 2^16
            as the Windows host module does.
        fade_delay: seconds the song plays on, looping, after the last loop before its fade."""
        h = self._song()
        calls = []
        if loops is not AS_SET:
            if isinstance(loops, bool) or not isinstance(loops, int) or not 0 <= loops < 2**32:
                raise ValueError("loops must be a whole number from 0, not %r" % (loops,))
            calls.append((_lib.quorv_set_loops, loops))
        if fade is not AS_SET:
            calls.append((_lib.quorv_set_fade,
                          _native.FADE_MODULE if fade is None else _milliseconds("fade", fade, 2**31)))
        if fade_delay is not AS_SET:
            calls.append((_lib.quorv_set_fade_delay, _milliseconds("fade_delay", fade_delay, 2**32)))
        if mute is not AS_SET:
            chips, voices = _mute_masks(mute)
            calls += [(_lib.quorv_set_chip_mute, chips), (_lib.quorv_set_voice_mute, voices)]
        if clamp is not AS_SET:
            calls.append((_lib.quorv_set_clamp, 1 if clamp else 0))
        for call, value in calls:  # every value is checked before any is set
            _check(call(h, value))

    # ---- Rendering ----

    def render(self, seconds: Optional[float] = None, loops=AS_SET, fade=AS_SET, mute=AS_SET, *,
               clamp=AS_SET, fade_delay=AS_SET, floats: bool = False):
        """Renders from the current position: `seconds` of audio (fewer when the song ends
        first), or everything to the song's end when None, as int16 (or float32 with
        floats=True; see the module's help). The settings not given are as configured; those
        given are configure()'s and stay set for what follows, as if configure() had been
        called with them first."""
        if seconds is not None and seconds < 0:
            raise ValueError("seconds must not be negative, not %r" % (seconds,))
        self.configure(loops=loops, fade=fade, mute=mute, clamp=clamp, fade_delay=fade_delay)
        if seconds is None:
            total = self.length_pairs
            if total is None:
                raise ValueError("the song loops without end (loops=0): say how many seconds")
            pairs = max(0, total - _lib.quorv_tell_pairs(self._handle))
        else:
            pairs = round(seconds * RATE)
        return self._render_pairs(pairs, floats)

    def blocks(self, pairs: int = BLOCK_PAIRS, floats: bool = False):
        """Yields the song from the current position to its end in blocks of `pairs` pairs (the
        last one shorter), as configured, int16 or with floats=True float32. Endless songs never
        end."""
        if pairs < 1:
            raise ValueError("blocks must hold at least one pair")
        while True:
            block = self._render_pairs(pairs, floats)
            got = len(block) if _numpy is not None else len(block) // (2 if floats else 4)
            if got:
                yield block
            if got < pairs:
                return

    __iter__ = blocks

    def _render_pairs(self, pairs: int, floats: bool = False):
        h = self._song()
        render = _lib.quorv_render_float if floats else _lib.quorv_render
        written = _native.size_t(0)
        if _numpy is not None:
            out = _numpy.empty((pairs, 2), dtype=_numpy.float32 if floats else _numpy.int16)
            if pairs:
                _check(render(h, out.ctypes.data, pairs, ctypes.byref(written)))
            return out[: written.value]
        if floats:
            out = array.array("f", bytes(8 * pairs))
            if pairs:
                _check(render(h, out.buffer_info()[0], pairs, ctypes.byref(written)))
            del out[2 * written.value :]
            return out
        out = bytearray(4 * pairs)
        if pairs:
            buffer = (ctypes.c_char * len(out)).from_buffer(out)
            _check(render(h, buffer, pairs, ctypes.byref(written)))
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
