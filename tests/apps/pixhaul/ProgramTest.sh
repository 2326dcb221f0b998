#!/usr/bin/env bash
# The program's command line: its exit status, its error texts and its
# progress line. Usage: ProgramTest.sh PATH-TO-PIXHAUL
set -u
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  sed 's/^/  | /' "$scratch/err"
  failures=$((failures + 1))
}

# expect STATUS ARGS...: runs the program (stderr not a terminal) and
# compares its exit status.
expect() {
  local want=$1
  shift
  "$program" "$@" >"$scratch/out" 2>"$scratch/err"
  local got=$?
  [[ $got -eq $want ]] || fail "pixhaul $* exited $got, expected $want"
}

# on_terminal ARGS...: runs the program with stderr on a terminal; what the
# terminal received is left in $scratch/err.
on_terminal() {
  local command=("$program" "$@")
  script -qec "${command[*]@Q}" /dev/null >"$scratch/err" </dev/null
}

camera=(--set Mode=Mode_Video_Preview --set "Video_CaptureDevice=Virtual Test Camera"
        --set "Audio_CaptureDevice=Virtual Microphone")

# Bad command lines and settings.
expect 2 --set Bogus=1
expect 2 --set Mode
expect 2 --set Mode=Mode_Nowhere
expect 2 --run soon
expect 2 --run -1
expect 2 --frobnicate
# Numbers are read strictly: no wrapping, no trailing junk, no endless run.
for size in 4294967297x4294967297 640x480junk 640x 0x480 -640x480 +640x480 8193x8192 640*480 ""; do
  expect 2 --size "$size"
  grep -q "^pixhaul: --size takes WIDTHxHEIGHT" "$scratch/err" || fail "--size $size gave no clear message"
done
for seconds in inf 1e300 nan 1e10 2s; do
  expect 2 --run "$seconds"
  grep -q "^pixhaul: --run takes a number of seconds" "$scratch/err" || fail "--run $seconds gave no clear message"
done
expect 0 "${camera[@]}" --size 8x6 --run 0

# Nothing to run.
expect 0 --list
grep -qx "Video compressors:" "$scratch/out" || fail "--list names no video compressors"
grep -qx "Audio compressors:" "$scratch/out" || fail "--list names no audio compressors"

# A run that works; longer than a second, but stderr is no terminal: no line.
expect 0 "${camera[@]}" --run 1.3
grep -q $'\r' "$scratch/err" && fail "a progress line went to a file"

# The assembly's trace in debug mode reports no failure.
expect 0 "${camera[@]}" --set Debug_Mode=True --set "Debug_Dir=$scratch/" --run 0
grep -q "^pixhaul: Debug mode: Step 1$" "$scratch/err" || fail "debug mode traced nothing"

# The file cannot be made: the run does not start, the error is told once
# and nothing is left behind.
expect 1 --set Mode=Mode_Video_Capture --set "Output_Filename=$scratch/missing/out.avi" --run 0
[[ $(grep -c "^pixhaul: Unable to create output file\.$" "$scratch/err") -eq 1 ]] ||
  fail "the output file's error was not told once"
[[ -e $scratch/missing ]] && fail "a failed start left $scratch/missing behind"

# An FFMPEG recording, read back by ffprobe: an MP4 of H.264 and AAC.
expect 0 "${camera[@]}" --set Mode=Mode_Video_Capture --set Output_Format=Format_FFMPEG \
  --set FFMPEG_OutputFormat=FFMPEGOutputFormat_MPEG4 --set "Output_Filename=$scratch/out.mp4" --run 1
streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$scratch/out.mp4" 2>&1 | sort | tr '\n' ' ')
[[ $streams == "aac h264 " ]] || fail "the FFMPEG recording holds: $streams"

# The run starts but reports failures (no video capture device is set).
expect 1 --set Mode=Mode_Video_Preview --run 0

# WebM records (at the realtime deadline, which keeps up live), and another
# reader finds its two streams.
expect 0 --set Mode=Mode_Video_Capture --set "Video_CaptureDevice=Virtual Test Camera" \
  --set "Audio_CaptureDevice=Virtual Microphone" --set Output_Format=Format_WebM \
  --set WebM_Video_Mode=VP8Quality_RealtimeMode --set "Output_Filename=$scratch/rec.webm" --run 1
codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$scratch/rec.webm" | sort | tr '\n' ' ')
[[ $codecs == "vorbis vp8 " ]] || fail "the WebM recording holds '$codecs'"

# On a terminal a run of more than a second shows one line, redrawn in place
# with the capture pin's frames, and ends it with a newline; --quiet hides it.
on_terminal "${camera[@]}" --run 1.3 || fail "the run on a terminal failed"
grep -q $'\r0:01\.[0-9]  frames [1-9][0-9]*  dropped [0-9]' "$scratch/err" || fail "no progress line with frames"
[[ $(tail -c 2 "$scratch/err" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "the progress line was not ended"
on_terminal "${camera[@]}" --run 1.3 --quiet || fail "the quiet run on a terminal failed"
grep -q "frames" "$scratch/err" && fail "--quiet showed a progress line"

exit $((failures > 0))
