"""python3 -m quorv SONG OUT.wav: renders a song to a WAV file (44,100 Hz, stereo, 16-bit)."""

import argparse
import os
import sys
import wave

import quorv


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m quorv", description=__doc__.split(": ", 1)[1])
    parser.add_argument("song", help="the GYM song to play")
    parser.add_argument("output", help="the WAV file to write")
    parser.add_argument("--loops", type=int, default=2, help="times the loop section is heard in full (default 2)")
    parser.add_argument("--fade", type=float, default=None, help="fade after the last loop, in seconds (default: 10 s)")
    parser.add_argument("--seconds", type=float, default=None, help="stop after this many seconds")
    parser.add_argument("--mute", default="", help="voices or chips to leave out, comma-separated (fm,psg,opll,fm1,...)")
    args = parser.parse_args(argv)
    if args.loops == 0 and args.seconds is None:
        parser.error("--loops 0 plays without end: give --seconds")

    written = False
    mute = [name for name in args.mute.split(",") if name]
    try:
        with quorv.open(args.song) as song:
            song.configure(loops=args.loops, fade=args.fade, mute=mute)
            left = None if args.seconds is None else round(args.seconds * quorv.RATE)
            with open(args.output, "wb") as file, wave.open(file, "wb") as out:
                written = True
                out.setnchannels(2)
                out.setsampwidth(2)
                out.setframerate(quorv.RATE)
                for block in song.blocks():
                    data = block if isinstance(block, bytes) else block.astype("<i2").tobytes()
                    if left is not None:
                        data = data[: 4 * left]
                        left -= len(data) // 4
                    out.writeframesraw(data)
                    if left == 0:
                        break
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
