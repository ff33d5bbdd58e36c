#!/usr/bin/env bash
# The files a run reads as a user meets them: pipes the host only looks at never keep it waiting,
# pipes it is given to read are read, an input cut short is named (an error under --strict), and
# nothing a decoding library prints reaches stderr: tests/host/cli/kwzhost_read_files.sh KWZHOST
# WORKDIR. Every run is under run's timeout, so that a wait fails the test rather than hanging it.
set -uo pipefail
source "$(dirname "$0")/checks.sh" "$@"

cat >through.json <<'JSON'
{"inputs": {"in": {"signal": "sine", "seconds": 1}}, "outputs": {"out": "through.wav"},
 "wires": [["in", "out"]]}
JSON
run 0 run through.json --output out=whole.wav -q
run 0 run through.json --output out=whole.flac --bits 16 -q

# A frame file that is a pipe is named as one, before the run, without waiting for a writer.
cat >loader.json <<'JSON'
{"inputs": {"in": {"signal": "sine", "seconds": 0.1}}, "outputs": {"out": "loader.wav"},
 "modules": {"band": {"type": "KWZ_FrameLoader", "pins": {"filePathA": "pipe.frame", "load": true}}},
 "wires": [["in", "out"]]}
JSON
mkfifo pipe.frame
run 0 run loader.json -q
has err.txt "module 'band' (KWZ_FrameLoader) cannot load 'pipe.frame' ($PWD/pipe.frame): it is a pipe (FIFO), not a regular file; it sends no frame"

# A blob file that is a pipe is refused as one; so is a plug-in.
mkfifo pipe.wav
cat >convolve.json <<'JSON'
{"inputs": {"in": {"signal": "sine", "seconds": 0.1}}, "outputs": {"out": "convolved.wav"},
 "modules": {"reverb": {"type": "KWZ_NMZLConvolver", "pins": {"impulseResponse": {"wav": "pipe.wav"}}}},
 "wires": [["in", "reverb.audioIn"], ["reverb.audioOut", "out"]]}
JSON
run 2 run convolve.json -q
has err.txt "blob file './pipe.wav' is not a regular file but a pipe (FIFO); give a regular file"
run 2 run through.json --plugin ./pipe.wav -q
has err.txt "cannot load plug-in './pipe.wav': it is a pipe (FIFO), not a library"

# A pipe given as an input is read: a process substitution, and a FIFO with a writer.
run 0 run through.json --input in=<(cat whole.wav) --output out=piped.wav -q
cmp -s whole.wav piped.wav || { echo "FAIL: the piped input differs" >&2; failures=$((failures + 1)); }
mkfifo in.fifo
# The writer under timeout too: should kwzhost not open the FIFO, it would wait for a reader.
timeout 120 sh -c 'cat whole.wav >in.fifo' &
run 0 run through.json --input in=in.fifo --output out=fifo.wav -q
wait
cmp -s whole.wav fifo.wav || { echo "FAIL: the FIFO input differs" >&2; failures=$((failures + 1)); }

# A FLAC file cut to 60 % of its bytes: named with the frames declared and read; --strict makes
# that an error and writes nothing.
head -c $(($(stat -c %s whole.flac) * 6 / 10)) whole.flac >cut.flac
run 0 run through.json --input in=cut.flac --output out=cut.wav -q
has err.txt "kwzhost: warning: input 'in' (cut.flac): it declares 48000 frames but only "
has err.txt "could be read: the file ends before its data does (cut short or damaged"
rm -f cut.wav
run 2 run through.json --input in=cut.flac --output out=cut.wav --strict -q
has err.txt "under --strict: nothing was written"
absent cut.wav cut.wav.part

# A text named .mp3: what is wrong, on one line of kwzhost's own.
printf 'hello\n' >text.mp3
run 2 run through.json --input in=text.mp3 -q
has err.txt "kwzhost: through.json: input 'in' (text.mp3): cannot read audio file: its format is not recognised"
[ "$(wc -l <err.txt)" = 1 ] || { echo "FAIL: more than kwzhost's line on stderr:" >&2; cat err.txt >&2; failures=$((failures + 1)); }

finish
