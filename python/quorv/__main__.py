"""python3 -m quorv SONG OUT.wav: renders a song to a WAV file (44,100 Hz, stereo, 16-bit) that
carries the song's tags."""

import argparse
import array
import os
import struct
import sys

import quorv

PROGRAM = "python3 -m quorv"
# The RIFF chunk counts everything after its first 8 bytes in 32 bits.
RIFF_LIMIT = 0xFFFFFFFF


def encoder() -> str:
    return "%s %s (libquorv %s)" % (PROGRAM, quorv.__version__, quorv.library_version())


def tag_texts(info: quorv.Info):
    """The LIST/INFO texts of a song, in the order they are written; empty ones are left out.
    The publisher field is where GYM rippers put the composers (a VGM song's GD3 tag its
    author), hence the artist; the emulator and the dumper follow the comment on lines of their
    own. A GD3 tag's notes are followed by its system and its logger (both emulator and dumper,
    so named once), and its release date has a field of its own."""
    comment = info.comment or ""
    if info.vgm_version is None:
        lines = (("Emulator: ", info.emulator), ("Dumped by: ", info.dumper))
    else:
        lines = (("System: ", info.system), ("Logged by: ", info.dumper))
    for label, text in lines:
        if text:
            comment += ("\n" if comment else "") + label + text
    texts = (("INAM", info.title), ("IPRD", info.game), ("IART", info.publisher),
             ("ICMT", comment), ("ICRD", info.date), ("ISFT", encoder()))
    return [(chunk_id, text) for chunk_id, text in texts if text]


def info_chunk(texts) -> bytes:
    """A LIST/INFO chunk: each text in UTF-8 with its terminating NUL, padded to an even size
    that its chunk counts."""
    body = b"INFO"
    for chunk_id, text in texts:
        raw = text.encode("utf-8") + b"\0"
        raw += b"\0" * (len(raw) & 1)
        body += chunk_id.encode("ascii") + struct.pack("<I", len(raw)) + raw
    return b"LIST" + struct.pack("<I", len(body)) + body


def wav_header(info: bytes, data_bytes: int) -> bytes:
    """RIFF, fmt (PCM, 2 channels, 16 bits), the LIST/INFO chunk, then the data chunk's head."""
    fmt = struct.pack("<HHIIHH", 1, 2, quorv.RATE, quorv.RATE * 4, 4, 16)
    riff_bytes = 4 + 8 + len(fmt) + len(info) + 8 + data_bytes
    if riff_bytes > RIFF_LIMIT:
        raise ValueError("cannot write: a WAV file holds at most 4 GiB of sound")
    return (b"RIFF" + struct.pack("<I", riff_bytes) + b"WAVE" + b"fmt " + struct.pack("<I", len(fmt))
            + fmt + info + b"data" + struct.pack("<I", data_bytes))


def little_endian(block) -> bytes:
    if not isinstance(block, bytes):
        return block.astype("<i2").tobytes()
    if sys.byteorder == "little":
        return block
    samples = array.array("h", block)
    samples.byteswap()
    return samples.tobytes()


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog=PROGRAM, description=__doc__.split(": ", 1)[1])
    parser.add_argument("song", help="the song to play: GYM, VGM or VGZ (told by its content)")
    parser.add_argument("output", help="the WAV file to write")
    parser.add_argument("--loops", type=int, default=quorv._native.DEFAULT_LOOPS,
                        help=f"times the loop section is heard in full (default {quorv._native.DEFAULT_LOOPS})")
    parser.add_argument("--fade", type=float, default=None, help="fade after the last loop, in seconds (default: 10 s)")
    parser.add_argument("--seconds", type=float, default=None, help="stop after this many seconds")
    parser.add_argument("--mute", default="", help="voices or chips to leave out, comma-separated (fm,psg,opll,fm1,...)")
    args = parser.parse_args(argv)
    if args.loops == 0 and args.seconds is None:
        parser.error("--loops 0 plays without end: give --seconds")
    if args.seconds is not None and args.seconds < 0:
        parser.error("--seconds must not be negative")

    written = False
    mute = [name for name in args.mute.split(",") if name]
    try:
        with quorv.open(args.song) as song:
            song.configure(loops=args.loops, fade=args.fade, mute=mute)
            total = song.length_pairs
            if args.seconds is not None:
                limit = round(args.seconds * quorv.RATE)
                total = limit if total is None else min(total, limit)
            info = info_chunk(tag_texts(song.info))
            header = wav_header(info, 4 * total)
            with open(args.output, "wb") as out:
                written = True
                out.write(header)
                pairs = 0
                for block in song.blocks():
                    data = little_endian(block)[: 4 * (total - pairs)]
                    out.write(data)
                    pairs += len(data) // 4
                    if pairs == total:
                        break
                if pairs != total:  # the header counts what was written
                    out.seek(0)
                    out.write(wav_header(info, 4 * pairs))
    except (quorv.Error, ValueError, OSError) as error:
        where = args.song if isinstance(error, quorv.Error) else None
        print("quorv: %s%s" % (where + ": " if where else "", error), file=sys.stderr)
        if written:  # no half-written file is left behind
            try:
                os.remove(args.output)
            except OSError:
                pass
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
