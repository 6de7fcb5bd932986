"""The C library, loaded with ctypes, and the signatures of the functions the module calls.

The library is looked for, in this order: the file named by the QUORV_LIBRARY environment
variable (and nothing else when it is set), the library of the installed tree this package sits
in, then the loader's own search for libquorv.so.0 and ctypes.util.find_library("quorv").
"""

import ctypes
import ctypes.util
import os
from pathlib import Path

SONAME = "libquorv.so.0"


def _installed_candidate():
    # Written by the install step: where the tree's library lies, relative to this folder.
    try:
        from ._paths import LIBRARY_FROM_PACKAGE
    except ImportError:
        return None
    return str((Path(__file__).parent / LIBRARY_FROM_PACKAGE / SONAME).resolve())


def _load():
    named = os.environ.get("QUORV_LIBRARY")
    if named:
        try:
            return ctypes.CDLL(named)
        except OSError as error:
            raise ImportError("cannot load the quorv library QUORV_LIBRARY names: %s" % error) from None
    tried = []
    for candidate in (_installed_candidate(), SONAME, ctypes.util.find_library("quorv")):
        if candidate is None or candidate in tried:
            continue
        tried.append(candidate)
        try:
            return ctypes.CDLL(candidate)
        except OSError:
            pass
    raise ImportError("cannot load the quorv library (tried %s; set QUORV_LIBRARY to its path)"
                      % ", ".join(tried))


lib = _load()

song_p = ctypes.c_void_p
u32, u64, size_t, i32 = ctypes.c_uint32, ctypes.c_uint64, ctypes.c_size_t, ctypes.c_int32
status = ctypes.c_int

_signatures = {
    "quorv_version": (ctypes.c_char_p, []),
    "quorv_status_text": (ctypes.c_char_p, [status]),
    "quorv_open_file": (status, [ctypes.c_char_p, ctypes.POINTER(song_p)]),
    "quorv_open_memory": (status, [ctypes.c_void_p, size_t, ctypes.POINTER(song_p)]),
    "quorv_open_error_text": (ctypes.c_char_p, []),
    "quorv_probe": (status, [ctypes.c_void_p, size_t, ctypes.POINTER(ctypes.c_int)]),
    "quorv_close": (None, [song_p]),
    "quorv_get_form": (ctypes.c_int, [song_p]),
    "quorv_frame_count": (u32, [song_p]),
    "quorv_loop_frame": (u32, [song_p]),
    "quorv_has_loop": (ctypes.c_int, [song_p]),
    "quorv_chips": (u32, [song_p]),
    "quorv_voices_used": (u32, [song_p]),
    "quorv_module_length_ms": (u32, [song_p]),
    "quorv_get_tag": (ctypes.c_char_p, [song_p, ctypes.c_int]),
    "quorv_set_loops": (status, [song_p, u32]),
    "quorv_set_fade": (status, [song_p, i32]),
    "quorv_length_pairs": (u64, [song_p]),
    "quorv_length_ms": (u64, [song_p]),
    "quorv_set_fade_delay": (status, [song_p, u32]),
    "quorv_render": (status, [song_p, ctypes.c_void_p, size_t, ctypes.POINTER(size_t)]),
    "quorv_render_float": (status, [song_p, ctypes.c_void_p, size_t, ctypes.POINTER(size_t)]),
    "quorv_set_clamp": (status, [song_p, ctypes.c_int]),
    "quorv_seek_pairs": (status, [song_p, u64, ctypes.c_int, ctypes.POINTER(u64)]),
    "quorv_seek_ms": (status, [song_p, u64, ctypes.c_int, ctypes.POINTER(u64)]),
    "quorv_tell_pairs": (u64, [song_p]),
    "quorv_tell_ms": (u64, [song_p]),
    "quorv_voice_count": (ctypes.c_int, []),
    "quorv_voice_name": (ctypes.c_char_p, [ctypes.c_int]),
    "quorv_voice_chip": (u32, [ctypes.c_int]),
    "quorv_voice_index": (ctypes.c_int, [ctypes.c_char_p]),
    "quorv_set_voice_mute": (status, [song_p, u32]),
    "quorv_set_chip_mute": (status, [song_p, u32]),
    "quorv_chip_name": (ctypes.c_char_p, [u32]),
    "quorv_chip_model": (ctypes.c_char_p, [u32]),
    "quorv_find_loop": (status, [ctypes.c_void_p, size_t, u32, ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(u32), ctypes.POINTER(u32), ctypes.POINTER(u32)]),
    "quorv_loop_verdict_text": (ctypes.c_char_p, [ctypes.c_int]),
    "quorv_find_vgm_loop": (status, [ctypes.c_void_p, size_t, ctypes.c_uint64, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_uint64), ctypes.POINTER(ctypes.c_uint64),
                                     ctypes.POINTER(ctypes.c_uint64)]),
    "quorv_vgm_version": (u32, [song_p]),
    "quorv_chip_clock": (u32, [song_p, u32]),
    "quorv_psg_noise": (ctypes.c_int, [song_p, ctypes.POINTER(u32), ctypes.POINTER(u32)]),
    "quorv_unplayed_count": (ctypes.c_int, [song_p]),
    "quorv_unplayed_name": (ctypes.c_char_p, [song_p, ctypes.c_int]),
    "quorv_unplayed_commands": (u64, [song_p, ctypes.c_int]),
}
for _name, (_restype, _argtypes) in _signatures.items():
    _function = getattr(lib, _name)
    _function.restype = _restype
    _function.argtypes = _argtypes

# Values from quorv.h.
OK = 0
ERR_ARGUMENT = 1
ERR_NOT_A_SONG = 11
ERR_VGM_TRUNCATED = 12
ERR_VGZ_CORRUPT = 13
ERR_VGZ_TOO_LARGE = 14
ENDLESS = 2**64 - 1
FADE_MODULE = -1
SEEK_FAST, SEEK_EXACT = 0, 1
FORMS = {0: "plain", 1: "gymx", 2: "gymx-packed", 3: "vgm", 4: "vgz"}
TAGS = ("title", "game", "publisher", "emulator", "dumper", "comment", "system", "date")
# quorv_noise's values, by name.
NOISES = ("classic", "shift", "shift-xnor")
# quorv_loop_verdict's values, by name.
LOOP_VERDICTS = ("found", "no-repeat", "too-short", "part-period", "ambiguous", "state-differs", "not-looked-at")
RATE = 44100
DEFAULT_LOOPS = 2
PROBE_BYTES = 1024

# The chips' bits by their short names ("fm", ...), and their models ("YM2612", ...), as the
# library names them.
CHIPS = {}
CHIP_MODELS = {}
for _bit in (1 << i for i in range(32)):
    _chip = lib.quorv_chip_name(_bit)
    if _chip is not None:
        CHIPS[_chip.decode()] = _bit
        CHIP_MODELS[_chip.decode()] = lib.quorv_chip_model(_bit).decode()
