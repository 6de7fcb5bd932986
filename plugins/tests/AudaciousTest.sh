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
# The VGM fixtures, when the library plays VGM songs (the tool says why not otherwise).
vgm_songs=()
if "$tool" plays-vgm "$fixtures/song.vgm"; then vgm_songs=("$fixtures/song.vgm" "$fixtures/drums.vgz"); fi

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
  for song in "${songs[@]}" "${vgm_songs[@]}"; do
    base=$(basename "$song")
    run "$base" "" '"$AUDACIOUS" -H -q "$1"' "$song" || true
    "$tool" render "$song" "$work/run/$base.reference"
    check "$base: Audacious's PCM equals the C API's (defaults)" same_bytes "$work/run/$base.0" "$work/run/$base.reference"
  done
  for song in "$fixtures/gymx.gym" "${songs[@]:3}" "${vgm_songs[@]:0:1}"; do
    base=$(basename "$song")-custom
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
  for field in title album artist comment codec date description; do echo "$i $field $(audtool --playlist-tuple-data $field $i)"; done
  echo "$i length $(audtool --playlist-song-length-frames $i)"
done
audtool --shutdown
wait'
  all=("${songs[@]}" "${vgm_songs[@]}")
  run tags "" "$script" "${all[@]}" >"$work/run/tags.txt" || true
  i=0
  for song in "${all[@]}"; do
    i=$((i + 1))
    base=$(basename "$song")
    for pair in title:title album:game artist:publisher comment:comment date:date; do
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
    format=$("$tool" tag "$song" format)
    check "$base: codec \"$got\", expected $format" [ "${got#"$format"}" != "$got" ]
  done
  # The description: a GYM song's emulator and dumper; a VGM song's system and its logger, whom its
  # tag names in both fields.
  for pair in "gymx.gym:Logged with emu 1.0 by A. Dumper" "song.vgm:Quorv System; logged by A. Logger" \
    "drums.vgz:Logged by B. Logger"; do
    i=0 song=${pair%%:*} expected=${pair#*:}
    for path in "${all[@]}"; do
      i=$((i + 1))
      [ "$(basename "$path")" = "$song" ] || continue
      got=$(sed -n "s/^$i description //p" "$work/run/tags.txt")
      check "$song: description \"$got\", expected \"$expected\"" [ "$got" = "$expected" ]
    done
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
  for song in "$fixtures/gymx.gym" "${songs[@]:3}" "${vgm_songs[@]:0:1}"; do
    base=$(basename "$song")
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
  # hands a .gym or .vgz file to the plug-in by its extension alone, so short.gym, a text file
  # named .gym and gzip text named .vgz are reported too.)
  bad=()
  for name in truncated.gym corrupt.gym short.gym noframes.gym text.gym text.vgz; do bad+=("$fixtures/$name"); done
  if [ ${#vgm_songs[@]} -gt 0 ]; then
    bad+=("$fixtures/truncated.vgm" "$fixtures/cut.vgz")
    # A VGM song of none of the three chips: the library names the chips it has.
    ay=$vgm_corpus/aoineko-fr_psg_metalgear_03.vgm
    if [ -f "$ay" ]; then bad+=("$ay"); else echo "skipped (absent): $ay"; fi
  fi
  for path in "${bad[@]}"; do
    name=$(basename "$path")
    reason=$("$tool" reason "$path")
    check "$name: the library refuses it" [ -n "$reason" ]
    run "$name" "" '"$AUDACIOUS" -H -q "$1"' "$path" || true
    check "$name: the reason \"$reason\" is reported" grep -qF "$reason" "$work/run/$name.stderr"
    check "$name: nothing played" [ ! -s "$work/run/$name.0" ]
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
  if [ ${#vgm_songs[@]} -gt 0 ]; then
    rivals+=("${vgm_songs[@]}" "$fixtures/song.bin" "$fixtures/drums.bin")
    # Real songs, as their makers wrote them.
    for song in Stephane-D_shinobi01.vgm Stephane-D_shinobi01.vgz Stephane-D_sor2.vgm; do
      if [ -f "$vgm_corpus/$song" ]; then
        rivals+=("$vgm_corpus/$song")
        cp "$vgm_corpus/$song" "$work/run/$song.bin"
        rivals+=("$work/run/$song.bin")
      else
        echo "skipped (absent): $vgm_corpus/$song"
      fi
    done
  fi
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
