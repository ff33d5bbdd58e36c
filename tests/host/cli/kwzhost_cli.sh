#!/usr/bin/env bash
# The command-line host as a user meets it: exit statuses, what goes to stdout and stderr, and
# which files a run leaves: tests/host/cli/kwzhost_cli.sh KWZHOST WORKDIR.
set -uo pipefail
source "$(dirname "$0")/checks.sh" "$@"

# A patch that runs but leaves an input unused.
cat >unused.json <<'JSON'
{"inputs": {"in": {"signal": "sine", "length": 4800}, "spare": {"signal": "noise", "length": 4800}},
 "outputs": {"out": "unused.wav"},
 "wires": [["in", "out"]]}
JSON

# -q keeps the warnings and drops the summary.
run 0 run unused.json -q
empty out.txt
has err.txt "kwzhost: warning: input 'spare' feeds nothing"
[ -f unused.wav ] || { echo "FAIL: unused.wav not written" >&2; failures=$((failures + 1)); }
rm -f unused.wav

# --strict turns a warning into exit 2 and writes nothing.
run 2 run unused.json --strict
has err.txt "kwzhost: warning: input 'spare' feeds nothing"
has err.txt "under --strict: nothing was written"
absent unused.wav unused.wav.part

# A warning found only by the run (an output its integer file clips) also stops a strict run
# before writing; a float file keeps what lies above full scale, which the summary states.
cat >loud.json <<'JSON'
{"inputs": {"in": {"signal": "sine", "amplitude": 1.5, "length": 4800}},
 "outputs": {"out": "loud.wav"}, "wires": [["in", "out"]]}
JSON
run 2 run loud.json --strict -q --bits 16
has err.txt "output 'out': "
has err.txt "samples above 0 dBFS are clipped in the 16-bit file"
absent loud.wav loud.wav.part
run 0 run loud.json --strict
empty err.txt
has out.txt "output 'out': 2568 samples above 0 dBFS (peak +3.5 dBFS), kept as they are in the float file"
rm loud.wav

# Analysis and resynthesis of a sine.
cat >frames.json <<'JSON'
{"inputs": {"in": {"signal": "sine", "length": 4800}}, "outputs": {"out": "frames.wav"},
 "modules": {"analysis": {"type": "KWZ_Audio2FFT",
                          "pins": {"sizeCode": 2, "overlapCode": 1, "mode": 1, "windowSwitch": 1}},
             "resynthesis": {"type": "KWZ_FFT2Audio"}},
 "wires": [["in", "analysis.audioIn"], ["analysis.frameOut", "resynthesis.frameIn"],
           ["resynthesis.audioOut", "out"]]}
JSON

# A 16-bit file at full scale, both ends, through analysis and resynthesis back to 16 bits: the
# output is the input to within a step, and the file clips nothing.
run 0 run loud.json --bits 16 --output out=full16.wav -q
run 0 run frames.json --input in=full16.wav --latency auto --bits 16 --strict -q
empty err.txt
rm full16.wav frames.wav

# A value outside a pin's choices is refused while loading.
run 1 run frames.json --set analysis.sizeCode=12
has err.txt "module 'analysis' pin 'sizeCode': 12 is not one of its choices: 0 = 256"
absent frames.wav frames.wav.part

# Each command has its own help.
run 0 run --help
has out.txt "usage: kwzhost run PATCH.json [options]"
run 0 describe --help
has out.txt "usage: kwzhost describe KWZ_X"
run 0 list --help
has out.txt "usage: kwzhost list"

# Each command reads its own options and says which ones it has.
run 1 list --jsn
has err.txt "unknown option '--jsn' (see kwzhost list --help)"
run 1 describe KWZ_Amp --markdown
has err.txt "unknown option '--markdown'"
run 1 describe KWZ_Amp KWZ_Pow
has err.txt "describe takes one module identifier, got 'KWZ_Pow' too"
run 1 list KWZ_Amp
has err.txt "list takes no argument 'KWZ_Amp'"
run 0 --version --catalogue some/where
has out.txt "catalogue: some/where"

# What a pin means, in its unit, with its range and labelled choices; as text and as JSON.
run 0 describe KWZ_PitchShift
has out.txt "unit: 1.0 = 10 octaves: an octave is 0.1, a semitone 1/120 (0.0083333); range -0.2 to 0.2"
has out.txt "choices 0 = whole-bin shift, 1 = fractional shift"
# What a user must know before the numbers make sense: the window resynthesis needs, the step of
# a semitone on a pitch input.
run 0 describe KWZ_Audio2FFT
has out.txt "without the window KWZ_FFT2Audio's output is about 3.0 dB louder"
run 0 describe KWZ_PitchShift
has out.txt "a semitone 1/120 (0.0083333)"
run 0 list --markdown
has out.txt "- Level position: the pack's scale of levels, 1 + dB/70"
has out.txt "- Wet level law"
run 0 describe KWZ_Audio2FFT --json
python3 -c 'import json, sys; p = json.load(open("out.txt"))[0]["pins"][1]; sys.exit(p["choices"][6] != {"value": 6, "label": "16384"})' ||
    { echo "FAIL: describe --json lacks sizeCode 6=16384" >&2; failures=$((failures + 1)); }
run 0 list
has out.txt "KWZ_PitchShift	processing	Transposes frames"

# Slips of the keyboard get the nearest name.
run 1 run unused.json --lenght 10
has err.txt "unknown option '--lenght' (did you mean '--length'?)"
run 1 describe KWZ_PitchShifter
has err.txt "unknown module 'KWZ_PitchShifter' (did you mean 'KWZ_PitchShift'?)"
run 1 run unused.json --input inn=x.wav
has err.txt "the patch has no input 'inn' (did you mean 'in'?)"

# What is given in place of a patch, a plug-in or a catalogue is named for what it is.
run 1 run .
has err.txt ".: is a folder, not a patch file"
run 1 run none.json
has err.txt "none.json: cannot open the patch file: No such file or directory"
echo "no library" >text.wav
run 2 run unused.json --plugin text.wav
has err.txt "cannot load plug-in 'text.wav': the system cannot load it as a library (file too short)"
run 2 run unused.json --plugin none.so
has err.txt "cannot load plug-in 'none.so': no such file"
mkdir -p emptycat
run 2 run frames.json --catalogue emptycat
has err.txt "the pin catalogue folder 'emptycat' holds no module descriptions"
mkdir -p partcat
cp "$("$kwzhost" --version | sed -n 's/^catalogue: //p')/framing/frame_length.json" partcat/
run 1 run frames.json --catalogue partcat
has err.txt "has no pin 'audioIn' (the pin catalogue does not describe KWZ_Audio2FFT, so only pin numbers name its pins: check --catalogue)"
rm -r emptycat partcat text.wav

# "-" sends the output to standard output as WAV and the summary to stderr.
mkdir -p tmp
TMPDIR=$PWD/tmp "$kwzhost" run unused.json --output out=- >stdout.wav 2>err.txt ||
    failures=$((failures + 1))
has err.txt "wrote out -> standard output"
[ "$(head -c 4 stdout.wav)" = "RIFF" ] || { echo "FAIL: standard output is no WAV" >&2; failures=$((failures + 1)); }
[ "$(stat -c %s stdout.wav)" -gt 19000 ] || { echo "FAIL: the WAV on standard output is short" >&2; failures=$((failures + 1)); }
[ -z "$(ls tmp)" ] || { echo "FAIL: a temporary file was left" >&2; failures=$((failures + 1)); }

# The extension picks the format; --bits the samples.
run 0 run unused.json --output out=unused.flac --bits 16 -q
[ "$(head -c 4 unused.flac)" = "fLaC" ] || { echo "FAIL: unused.flac is no FLAC" >&2; failures=$((failures + 1)); }
run 1 run unused.json --bits 12
has err.txt "--bits takes 16, 24 or 32f, got '12'"
run 1 run unused.json --output out=unused.mp3
has err.txt "only .wav, .flac, .aif and .aiff are written"
absent unused.mp3 unused.mp3.part

# The summary states the latency; --latency takes auto or a number.
run 0 run frames.json
has out.txt "latency 1024 samples"
has out.txt "--latency auto lines the outputs up with the inputs"
run 0 run frames.json --latency auto
has out.txt "ran 6592 samples"
has out.txt "the outputs drop the first 1024 samples"
has out.txt "pre-roll 768 samples of silence before the inputs, dropped from the outputs"
run 0 run frames.json --latency auto --pre-roll 0
has out.txt "ran 5824 samples"
run 1 run frames.json --latency soon
has err.txt "--latency takes auto or a whole number of samples"
run 1 run frames.json --pre-roll -1
has err.txt "--pre-roll takes a whole number from 0"

# A value a pin cannot take is named before the latency it would make; a pin given by its
# number is named by its name as well.
run 1 run frames.json --latency auto --set analysis.sizeCode=12
has err.txt "module 'analysis' pin 'sizeCode': 12 is not one of its choices"
run 1 run frames.json --latency auto --set analysis.1=12
has err.txt "module 'analysis' pin '1' (sizeCode): 12 is not one of its choices"
sed 's/"analysis.frameOut", "resynthesis.frameIn"/"analysis.5", "resynthesis.1"/' frames.json >numbered.json
run 1 run numbered.json
has err.txt "wire [\"analysis.5\", \"resynthesis.1\"] ('analysis.5' is frameOut) ('resynthesis.1' is audioOut): 'resynthesis.1' is not an input"

# A file runs whole, whatever the patch's length; a length that still drops samples says so,
# and --strict makes that an error.
run 0 run frames.json --output out=long.wav --length 9600 -q
cat >short.json <<'JSON'
{"length": 480, "inputs": {"in": {"signal": "sine"}}, "outputs": {"out": "short.wav"},
 "wires": [["in", "out"]]}
JSON
run 0 run short.json --input in=long.wav
has out.txt "ran 9600 samples"
empty err.txt
run 0 run short.json
has err.txt "warning: input 'in' (the built-in signal sine) has 96000 samples, and the run's length of 480 samples (the patch's \"length\") drops the last 95520: give --length 96000 or more to keep them"
run 0 run short.json --input in=long.wav --length 100
has err.txt "warning: input 'in' (long.wav) has 9600 samples, and the run's length of 100 samples (--length) drops the last 9500"
rm short.wav
run 2 run short.json --input in=long.wav --length 100 --strict
has err.txt "under --strict: nothing was written"
absent short.wav
sed 's/"length": 480/"tail": 240/' short.json >tail.json
run 0 run tail.json --input in=long.wav
has out.txt "ran 9840 samples"
run 0 run tail.json --input in=long.wav --tail 0.5s
has out.txt "ran 33600 samples"
run 0 run tail.json --input in=long.wav --tail 60 --length 9700
has out.txt "ran 9700 samples"

# Silence explained: an analysis module left in mode 0, and a frame file that is not there.
sed 's/"mode": 1, //' frames.json >stopped.json
run 0 run stopped.json -q
has err.txt "module 'analysis' (KWZ_Audio2FFT) sent no frame on 'frameOut'; its mode is 0 (stop) from the start"
cat >loader.json <<'JSON'
{"inputs": {"in": {"signal": "sine", "length": 4800}}, "outputs": {"out": "loader.wav"},
 "modules": {"analysis": {"type": "KWZ_Audio2FFT",
                          "pins": {"sizeCode": 2, "overlapCode": 1, "mode": 1, "windowSwitch": 1}},
             "band": {"type": "KWZ_FrameLoader", "pins": {"filePathA": "gone.frame", "load": true}},
             "hold": {"type": "KWZ_Resync"}, "filter": {"type": "KWZ_Mult"},
             "resynthesis": {"type": "KWZ_FFT2Audio"}},
 "wires": [["in", "analysis.audioIn"], ["analysis.frameOut", "hold.clockIn"],
           ["band.frameOut", "hold.sourceIn"], ["analysis.frameOut", "filter.frameA"],
           ["hold.frameOut", "filter.frameB"], ["filter.frameOut", "resynthesis.frameIn"],
           ["resynthesis.audioOut", "out"]]}
JSON
run 0 run loader.json -q
has err.txt "module 'band' (KWZ_FrameLoader) cannot load 'gone.frame' ($PWD/gone.frame): no such file; it sends no frame"
has err.txt "module 'hold' (KWZ_Resync) sent no frame on 'frameOut'; nothing reached 'sourceIn'"
has err.txt "module 'filter' (KWZ_Mult) sent no frame on 'frameOut'; nothing reached 'frameB'"
head -c 100 frames.json >gone.frame
run 0 run loader.json -q
has err.txt "cannot load 'gone.frame' ($PWD/gone.frame): its 100 bytes are no frame"

# A blob file given with --set is taken from the working folder, as --input files are; a tap given
# with --tap is added to the patch's.
mkdir -p sub
cat >sub/convolve.json <<'JSON'
{"length": 4800, "inputs": {"in": {"signal": "sine"}}, "outputs": {"out": "convolved.wav"},
 "modules": {"reverb": {"type": "KWZ_NMZLConvolver", "pins": {"wetLevel": 10}}},
 "wires": [["in", "reverb.audioIn"], ["reverb.audioOut", "out"]]}
JSON
run 0 run unused.json --output out=response.wav -q
run 0 run sub/convolve.json --set 'reverb.impulseResponse={"wav": "response.wav"}' -q
run 0 run frames.json --tap analysis.frameOut=frames.jsonl -q
has frames.jsonl '{"bytes":4104,'

# An input cut short is named with the frames its header declares and the frames read; --strict
# makes that an error.
cat >through.json <<'JSON'
{"length": 2400, "inputs": {"in": {"signal": "sine"}}, "outputs": {"out": "through.wav"},
 "wires": [["in", "out"]]}
JSON
run 0 run through.json --output out=whole.wav --length 4800 --bits 16 -q
head -c 5000 whole.wav >short.wav
run 0 run through.json --input in=short.wav -q
rm through.wav
has err.txt "kwzhost: warning: input 'in' (short.wav): its header declares 4800 frames but only 2478 can be read"
run 2 run through.json --input in=short.wav --strict -q
has err.txt "under --strict: nothing was written"
absent through.wav

finish
