#!/usr/bin/env bash
# The Audacious input plug-in in a headless Audacious: the PCM of the fixtures and the demo with
# the default and with custom settings, the playlist's tags and lengths, seeks forward and back
# while playing, and bad files, each compared with what the C API gives (quorv-plugin-tool).
#
# Usage: AudaciousTest.sh CASE TOOL INPUT_PLUGIN OUTPUT_PLUGIN AUDACIOUS SYSTEM_PLUGIN_DIR WORK FIXTURES DEMO
#        VGM_CORPUS
# CASE: pcm, tags, seek, errors or rivals (the system's other input plug-ins installed beside ours,
# some of which take GYM and VGM files too: ours must be the one that plays them).
#
# Audacious takes its plug-in folder relative to where its binary runs, so WORK gets a prefix of
# its own: the binary copied into WORK/bin, our input plug-in and the test's raw-file output (the
# only output there, so Audacious picks it) under WORK/lib/<arch>/audacious, the system's playlist
# plug-ins linked in. Every run has a fresh configuration and its own D-Bus session, so no
# running Audacious of the user's sees it.
set -euo pipefail
case_name=$1 tool=$2 input=$3 output=$4 audacious=$5 system_dir=$6 work=$7 fixtures=$8 demo=$9 vgm_corpus=${10}

failures=0
checks=0
fail() {
  echo "check failed: $*" >&2
  failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || fail "$what"
}

rm -rf "$work"
arch_dir=${system_dir%/audacious}
plugins=$work/prefix/${arch_dir#/usr/}/audacious
mkdir -p "$work/prefix/bin" "$plugins/Input" "$plugins/Output" "$work/run"
cp "$audacious" "$work/prefix/bin/audacious"
cp "$input" "$plugins/Input/"
cp "$output" "$plugins/Output/"
ln -s "$system_dir/Container" "$plugins/Container"

songs=("$fixtures/plain.gym" "$fixtures/gymx.gym" "$fixtures/packed.gym")
if [ -f "$demo" ]; then songs+=("$demo"); else echo "skipped (absent): $demo"; fi

# Settings other than the defaults, as the preferences store them, and the same for the reference.
custom_config=$'[quorv]\nloops=1\nmodule_fade=FALSE\nfade_ms=2500\nclamp=FALSE\nmute=fm2,psg1,noise,opll\n'
custom_render=(--loops 1 --fade 2500 --wrap --mute fm2,psg1,noise,opll)

# run NAME CONFIG SCRIPT [ARG...]: runs SCRIPT (bash, with the ARGs as $1...) in a fresh home with
# CONFIG as Audacious's configuration, inside a D-Bus session; its output files are $work/run/NAME.*.
run() {
  local name=$1 config=$2 script=$3 home=$work/home-$1
  shift 3
  rm -rf "$home"
  mkdir -p "$home/config/audacious"
  printf '%s' "$config" >"$home/config/audacious/config"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    QUORV_RAW_OUT=$work/run/$name AUDACIOUS="$work/prefix/bin/audacious" \
    timeout 120 dbus-run-session -- bash -c "$script" bash "$@" 2>"$work/run/$name.stderr"
}

# same_prefix A B [BYTES]: the first BYTES (all of A) of A and B are the same, and B is as long.
same_bytes() {
  local a=$1 b=$2 n=${3:-}
  if [ -z "$n" ]; then cmp -s "$a" "$b"; else [ "$(stat -c %s "$a")" -ge "$n" ] && cmp -s -n "$n" "$a" "$b"; fi
}

wait_for() { # wait_for FILE: up to 30 s
  for _ in $(seq 600); do [ -e "$1" ] && return 0; sleep 0.05; done
  return 1
}

case $case_name in
pcm)
  for song in "${songs[@]}"; do
    base=$(basename "$song" .gym)
    run "$base" "" '"$AUDACIOUS" -H -q "$1"' "$song" || true
    "$tool" render "$song" "$work/run/$base.reference"
    check "$base: Audacious's PCM equals the C API's (defaults)" same_bytes "$work/run/$base.0" "$work/run/$base.reference"
  done
  for song in "$fixtures/gymx.gym" "${songs[@]:3}"; do
    base=$(basename "$song" .gym)-custom
    run "$base" "$custom_config" '"$AUDACIOUS" -H -q "$1"' "$song" || true
    "$tool" render "$song" "$work/run/$base.reference" "${custom_render[@]}"
    check "$base: Audacious's PCM equals the C API's (custom settings)" same_bytes "$work/run/$base.0" "$work/run/$base.reference"
  done
  ;;
tags)
  # The first song holds at its start while the playlist is read.
  script='export QUORV_RAW_HOLD=0 QUORV_RAW_HOLD_FILES=1
"$AUDACIOUS" -H "$@" &
for _ in $(seq 600); do [ -e "$QUORV_RAW_OUT.0.held" ] && break; sleep 0.05; done
for i in $(seq $#); do
  for _ in $(seq 200); do [ -n "$(audtool --playlist-song-length-frames $i)" ] && break; sleep 0.05; done
  for field in title album artist comment codec; do echo "$i $field $(audtool --playlist-tuple-data $field $i)"; done
  echo "$i length $(audtool --playlist-song-length-frames $i)"
done
audtool --shutdown
wait'
  run tags "" "$script" "${songs[@]}" >"$work/run/tags.txt" || true
  i=0
  for song in "${songs[@]}"; do
    i=$((i + 1))
    base=$(basename "$song")
    for pair in title:title album:game artist:publisher comment:comment; do
      field=${pair%%:*}
      expected=$("$tool" tag "$song" "${pair#*:}")
      got=$(sed -n "s/^$i $field //p" "$work/run/tags.txt")
      # Where the song has no text, Audacious guesses one from the file's name and folder.
      if [ -n "$expected" ]; then
        check "$base: $field is \"$got\", the song's is \"$expected\"" [ "$got" = "$expected" ]
      fi
    done
    expected=$("$tool" tag "$song" length)
    got=$(sed -n "s/^$i length //p" "$work/run/tags.txt")
    check "$base: length $got ms, the C API's $expected ms" [ "$got" = "$expected" ]
    got=$(sed -n "s/^$i codec //p" "$work/run/tags.txt")
    check "$base: codec \"$got\"" [ "${got#GYM}" != "$got" ]
  done
  ;;
seek)
  # Held at 1 s of audio: seek forward to 7.3 s; held again 1 s later: seek back to 2 s, then play
  # to the end. Each stretch equals the C API's exact seek to its time.
  hold=176400
  script='export QUORV_RAW_HOLD='$hold' QUORV_RAW_HOLD_FILES=2
"$AUDACIOUS" -H -q "$1" &
for _ in $(seq 600); do [ -e "$QUORV_RAW_OUT.0.held" ] && break; sleep 0.05; done
audtool --playback-seek 7.3
for _ in $(seq 600); do [ -e "$QUORV_RAW_OUT.1.held" ] && break; sleep 0.05; done
audtool --playback-seek 2
wait'
  for song in "$fixtures/gymx.gym" "${songs[@]:3}"; do
    base=$(basename "$song" .gym)
    run "$base" "" "$script" "$song" || true
    "$tool" render "$song" "$work/run/$base.ref0"
    "$tool" render "$song" "$work/run/$base.ref1" --seek-ms 7300
    "$tool" render "$song" "$work/run/$base.ref2" --seek-ms 2000
    check "$base: before the seeks" same_bytes "$work/run/$base.0" "$work/run/$base.ref0" $hold
    check "$base: after the seek forward to 7.3 s" same_bytes "$work/run/$base.1" "$work/run/$base.ref1" $hold
    check "$base: after the seek back to 2 s, to the end" same_bytes "$work/run/$base.2" "$work/run/$base.ref2"
  done
  ;;
errors)
  # Files that do not open as songs: the library's reason is reported, nothing plays. (Audacious
  # hands a .gym file to the plug-in by its extension alone, so short.gym and a text file named
  # .gym are reported too.)
  for name in truncated corrupt short noframes text; do
    reason=$("$tool" reason "$fixtures/$name.gym")
    check "$name.gym: the library refuses it" [ -n "$reason" ]
    run "$name" "" '"$AUDACIOUS" -H -q "$1"' "$fixtures/$name.gym" || true
    check "$name.gym: the reason \"$reason\" is reported" grep -qF "$reason" "$work/run/$name.stderr"
    check "$name.gym: nothing played" [ ! -s "$work/run/$name.0" ]
  done
  ;;
rivals)
  # Audacious's own input plug-ins beside ours, among them ones that take .gym, .vgm and .vgz files
  # by extension and others that look at the content of any file; without them this proves
  # nothing.
  for rival in console ffaudio; do
    check "the system's $rival input plug-in is there to compete" [ -f "$system_dir/Input/$rival.so" ]
  done
  for plugin in "$system_dir"/Input/*.so; do
    [ "$(basename "$plugin")" = "$(basename "$input")" ] || ln -s "$plugin" "$plugins/Input/"
  done
  cp "$fixtures/plain.gym" "$work/run/plain-gym.bin"
  rivals=("$fixtures/gymx.gym" "$work/run/plain-gym.bin")
  for song in "${rivals[@]}"; do
    base=$(basename "$song")
    run "$base" "" '"$AUDACIOUS" -H -q "$1"' "$song" || true
    "$tool" render "$song" "$work/run/$base.reference"
    check "$base: quorv plays it, not another plug-in" same_bytes "$work/run/$base.0" "$work/run/$base.reference"
  done
  ;;
*)
  echo "no case $case_name" >&2
  exit 2
  ;;
esac

echo "audacious $case_name: $checks checks, $failures failed"
[ "$failures" -eq 0 ] && [ "$checks" -gt 0 ]
