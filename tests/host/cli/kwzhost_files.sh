#!/usr/bin/env bash
# What the command-line host leaves when a run fails or a signal stops it: its outputs, taps and
# images are moved into place all together or not at all, and a signal removes every unfinished
# file: tests/host/cli/kwzhost_files.sh KWZHOST WORKDIR.
set -uo pipefail
source "$(dirname "$0")/checks.sh" "$@"
mkdir tmp
export TMPDIR=$PWD/tmp
# The mode a file is created with, known: 0666 less this is what a temporary file beside its name
# gets, and one in TMPDIR is the run's alone (0600) whatever the umask.
umask 022

# earlier FILE...: files as an earlier run left them.
earlier() {
    for f in "$@"; do
        rm -rf "$f"
        echo "earlier $f" >"$f"
    done
}

# unchanged FILE...: each file holds what earlier wrote.
unchanged() {
    for f in "$@"; do
        if [ "$(cat "$f" 2>cat_err.txt)" != "earlier $f" ]; then
            echo "FAIL: $f was replaced" >&2
            failures=$((failures + 1))
        fi
    done
}

# stop_reader PID: waits a minute at most for a reader of a FIFO to end, then ends it, so that a
# reader no run wrote to cannot keep the test waiting.
stop_reader() {
    local i
    for ((i = 0; i < 600; i++)); do
        kill -0 "$1" 2>kill_err.txt || break
        sleep 0.1
    done
    kill "$1" 2>kill_err.txt
    wait "$1"
}

# nothing_unfinished: no file under a temporary name, nothing moved aside, nothing in TMPDIR.
nothing_unfinished() {
    local left
    left=$(find . -name '*.part' -o -name '*.old-*' -o -path './tmp/*')
    if [ -n "$left" ]; then
        echo "FAIL: left behind: $left" >&2
        failures=$((failures + 1))
    fi
}

# Two outputs, a tap and a view drawn at two times.
cat >short.json <<'JSON'
{"length": 4800, "blockSize": 512,
 "inputs": {"in": {"signal": "sine"}},
 "outputs": {"a": "a.wav", "b": "b.wav"},
 "modules": {"analysis": {"type": "KWZ_Audio2FFT", "pins": {"sizeCode": 2, "mode": 1}},
             "gram": {"type": "KWZ_Spectrogram"}},
 "wires": [["in", "analysis.audioIn"], ["analysis.frameOut", "gram.frameIn"],
           ["in", "a"], ["in", "b"]],
 "taps": {"analysis.frameOut": "frames.jsonl"},
 "views": {"gram": {"file": "gram.png", "at": [0, 2048]}}}
JSON

# A folder where an output goes is found before the run.
earlier a.wav frames.jsonl
mkdir -p b.wav
run 2 run short.json
has err.txt "output 'b': cannot write"
has err.txt "b.wav': Is a directory"
unchanged a.wav frames.jsonl
nothing_unfinished

# A folder where a snapshot goes is found before the run too: nothing is written.
earlier a.wav b.wav frames.jsonl gram-0.png
mkdir -p gram-2048.png
run 2 run short.json
has err.txt "view of 'gram': cannot write './gram-2048.png': Is a directory"
unchanged a.wav b.wav frames.jsonl gram-0.png
nothing_unfinished
rm -rf gram-2048.png

# One output, one file.
run 1 run short.json --output a=x.wav --output a=y.wav
has err.txt "--output a is given more than once (a=x.wav, a=y.wav)"
absent x.wav y.wav

# An image goes to a file of its own: one named as an output, a tap or another image's is refused
# before the run.
run 1 run short.json --tap analysis.frameOut=x-2048.png --view gram=x.png
has err.txt "view of 'gram': 'x-2048.png' is written by another output, tap or view"
run 1 run short.json --tap analysis.frameOut=gram-0.png
has err.txt "view of 'gram': './gram-0.png' is written by another output, tap or view"
absent x-0.png x-2048.png

# A reader that leaves before the summary stops nothing: the run is whole, with its own status.
rm -f a.wav b.wav
"$kwzhost" run short.json 2>err.txt | true
if grep -q "stopped by" err.txt || [ ! -s a.wav ] || [ ! -s gram-2048.png ]; then
    echo "FAIL: a finished run was reported stopped, or its files are missing" >&2
    failures=$((failures + 1))
fi

# A FLAC file of no samples is one no reader opens: refused, and nothing written.
cat >sine.json <<'JSON'
{"length": 4800, "inputs": {"in": {"signal": "sine"}}, "outputs": {"out": "sine.wav"},
 "wires": [["in", "out"]]}
JSON
run 2 run sine.json --length 0 --output out=empty.flac
has err.txt "empty.flac: the run gave this output no samples, and a FLAC file cannot be empty"
absent empty.flac
nothing_unfinished

# A float WAV file that sox reads without a warning, where sox is installed.
if command -v sox >sox_path.txt; then
    run 0 run sine.json -q
    sox sine.wav -n stat 2>sox.txt
    if grep -q WARN sox.txt; then
        echo "FAIL: sox warns on a float WAV file:" >&2
        cat sox.txt >&2
        failures=$((failures + 1))
    fi
fi

# A run of ten minutes (stopped long before its end) with an output, a tap and a snapshot.
sed -e 's/"length": 4800/"length": "600s"/' -e 's/"b": "b.wav"/"b": "-"/' \
    -e 's/"at": \[0, 2048\]/"at": [0]/' short.json >long.json

# interrupt SIGNAL STATUS: stops a long run with SIGNAL once its unfinished files are there,
# including the one in TMPDIR behind the output to standard output.
interrupt() {
    local signal=$1 want=$2 pid got i
    earlier a.wav frames.jsonl gram-0.png
    # A job of its own: a background job without job control would ignore SIGINT.
    set -m
    "$kwzhost" run long.json -q >out.txt 2>err.txt &
    pid=$!
    set +m
    for ((i = 0; i < 600; i++)); do
        [ -s a.wav.part ] && [ -e gram-0.png.part ] && [ -n "$(ls tmp)" ] && break
        sleep 0.1
    done
    # What waits in TMPDIR for standard output is readable by this user alone.
    mode=$(stat -c %a tmp/*)
    [ "$mode" = 600 ] || { echo "FAIL: the file in TMPDIR has mode $mode, not 600" >&2; failures=$((failures + 1)); }
    kill -s "$signal" "$pid"
    wait "$pid"
    got=$?
    if [ "$got" != "$want" ]; then
        echo "FAIL: $signal: kwzhost exited $got, not $want" >&2
        failures=$((failures + 1))
    fi
    has err.txt "kwzhost: stopped by SIG$signal; removed the unfinished files"
    has err.txt "a.wav.part"
    empty out.txt
    unchanged a.wav frames.jsonl gram-0.png
    nothing_unfinished
}
# Every signal whose default action ends the process, as 128 + its number.
for stop in HUP:129 INT:130 QUIT:131 USR1:138 USR2:140 PIPE:141 ALRM:142 TERM:143 XCPU:152 \
    XFSZ:153; do
    interrupt "${stop%:*}" "${stop#*:}"
done

# Standard output closed early: SIGPIPE while the output is copied there.
sed 's/"length": 4800/"length": "10s"/' sine.json >pipe.json
"$kwzhost" run pipe.json --output out=- -q 2>err.txt | head -c 100 >head.txt
got=${PIPESTATUS[0]}
[ "$got" = 141 ] || { echo "FAIL: SIGPIPE: kwzhost exited $got, not 141" >&2; failures=$((failures + 1)); }
has err.txt "kwzhost: stopped by SIGPIPE; removed the unfinished files"
nothing_unfinished

# The file size limit: SIGXFSZ, or where that is ignored, the system's reason.
earlier a.wav frames.jsonl gram-0.png
(ulimit -f 100 && exec "$kwzhost" run long.json -q >out.txt 2>err.txt)
got=$?
[ "$got" = 153 ] || { echo "FAIL: SIGXFSZ: kwzhost exited $got, not 153" >&2; failures=$((failures + 1)); }
has err.txt "kwzhost: stopped by SIGXFSZ; removed the unfinished files"
empty out.txt
unchanged a.wav frames.jsonl gram-0.png
nothing_unfinished
(trap '' XFSZ && ulimit -f 100 && exec "$kwzhost" run long.json -q >out.txt 2>err.txt)
got=$?
[ "$got" = 2 ] || { echo "FAIL: ignored SIGXFSZ: kwzhost exited $got, not 2" >&2; failures=$((failures + 1)); }
has err.txt "failed: File too large"
empty out.txt
unchanged a.wav frames.jsonl gram-0.png
nothing_unfinished

# A full temporary folder behind standard output is named, with the way out (the file size limit
# stands for a full folder), and standard output gets nothing.
(trap '' XFSZ && ulimit -f 100 && exec "$kwzhost" run pipe.json --output out=- -q >out.txt 2>err.txt)
got=$?
[ "$got" = 2 ] || { echo "FAIL: a full TMPDIR: kwzhost exited $got, not 2" >&2; failures=$((failures + 1)); }
has err.txt "kwzhost: $TMPDIR/kwzhost-"
has err.txt ".part (the temporary file for standard output): writing the audio file failed: File too large; set TMPDIR to a folder with room for it"
empty out.txt
nothing_unfinished
TMPDIR=$PWD/missing run 2 run pipe.json --output out=- -q
has err.txt "kwzhost: $PWD/missing: cannot create the temporary file for standard output: No such file or directory; set TMPDIR"

# A tap that cannot be written says why.
cat >tap.json <<'JSON'
{"length": 4800, "inputs": {"in": {"signal": "sine"}}, "outputs": {"out": "tap.flac"},
 "modules": {"analysis": {"type": "KWZ_Audio2FFT", "pins": {"sizeCode": 2, "mode": 1}}},
 "wires": [["in", "analysis.audioIn"], ["in", "out"]],
 "taps": {"analysis.frameOut": "frames.jsonl"}}
JSON
(trap '' XFSZ && ulimit -f 50 && exec "$kwzhost" run tap.json -q --bits 16 >out.txt 2>err.txt)
got=$?
[ "$got" = 2 ] || { echo "FAIL: a tap too large: kwzhost exited $got, not 2" >&2; failures=$((failures + 1)); }
has err.txt "frames.jsonl: writing the tap file failed: File too large"
nothing_unfinished

# Temporary names are made for the run alone: an output's is never another file's name, and a file
# already there under the name a temporary would take is left as it is.
run 0 run short.json --output a=x.wav --tap analysis.frameOut=x.wav.part -q
if [ "$(head -c 4 x.wav)" != RIFF ] || [ "$(head -c 9 x.wav.part)" != '{"bytes":' ]; then
    echo "FAIL: an output and a tap named like its temporary file mixed their contents" >&2
    failures=$((failures + 1))
fi
earlier y.wav.part
run 0 run short.json --output a=y.wav -q
unchanged y.wav.part
[ "$(head -c 4 y.wav)" = RIFF ] || { echo "FAIL: y.wav is no WAV file" >&2; failures=$((failures + 1)); }
rm -f x.wav x.wav.part y.wav y.wav.part
nothing_unfinished

# What a name holds decides how the finished file reaches it. Files of the run to compare with:
run 0 run short.json -q
mkdir -p nodes far
# A link, to a file in another folder and to a name where no file is yet: the links stay, their
# targets are replaced whole in their own folders.
earlier far/a.wav
ln -sfn ../far/a.wav nodes/a.wav
ln -sfn ../far/new.jsonl nodes/frames.jsonl
run 0 run short.json --output a=nodes/a.wav --tap analysis.frameOut=nodes/frames.jsonl -q
if [ "$(readlink nodes/a.wav)" != ../far/a.wav ] || [ "$(readlink nodes/frames.jsonl)" != ../far/new.jsonl ] ||
    ! cmp -s far/a.wav a.wav || ! cmp -s far/new.jsonl frames.jsonl; then
    echo "FAIL: a link was replaced, or its target does not hold the run's file" >&2
    failures=$((failures + 1))
fi
# A FIFO with a program reading it: the whole file, its header stating the run's length, and the
# FIFO stays one; the same through a shell's process substitution (/dev/fd/N, no extension).
mkfifo nodes/fifo.wav nodes/fifo
timeout 60 cat nodes/fifo.wav >from_fifo.wav &
reader=$!
run 0 run short.json --output b=nodes/fifo.wav -q
stop_reader "$reader"
cmp -s from_fifo.wav b.wav || { echo "FAIL: the FIFO's reader got another file" >&2; failures=$((failures + 1)); }
[ -p nodes/fifo.wav ] || { echo "FAIL: the FIFO was replaced" >&2; failures=$((failures + 1)); }
"$kwzhost" run short.json --output b=>(timeout 60 cat >substituted.wav) -q 2>err.txt
wait $!
cmp -s substituted.wav b.wav || { echo "FAIL: a process substitution got another file" >&2; failures=$((failures + 1)); }
# A FIFO whose reader leaves early: SIGPIPE, and nothing unfinished is left.
timeout 60 head -c 100 nodes/fifo >head.txt &
reader=$!
"$kwzhost" run pipe.json --output out=nodes/fifo -q 2>err.txt
got=$?
stop_reader "$reader"
[ "$got" = 141 ] || { echo "FAIL: a FIFO closed early: kwzhost exited $got, not 141" >&2; failures=$((failures + 1)); }
has err.txt "kwzhost: stopped by SIGPIPE; removed the unfinished files"
[ -p nodes/fifo ] || { echo "FAIL: the FIFO was replaced" >&2; failures=$((failures + 1)); }
# A device node made here (the null device's numbers), where this user may make one: it stays a
# device.
if [ "$(id -u)" = 0 ] && mknod nodes/null c 1 3 2>mknod_err.txt; then
    run 0 run short.json --tap analysis.frameOut=nodes/null -q
    [ -c nodes/null ] || { echo "FAIL: a device node was replaced" >&2; failures=$((failures + 1)); }
else
    echo "skipped: a device node (mknod is for root)"
fi
# A socket takes no file: refused before the run.
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' nodes/socket.wav
run 2 run short.json --output b=nodes/socket.wav -q
has err.txt "output 'b': cannot write 'nodes/socket.wav': it is a socket"
[ -S nodes/socket.wav ] || { echo "FAIL: the socket was replaced" >&2; failures=$((failures + 1)); }
nothing_unfinished

# A name that leads to a descriptor kwzhost holds (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
# written into that descriptor as '-' is into standard output, never renamed over the file it is
# open on: opened for appending, the file keeps what it held and takes the output after it, in the
# format the file's own name asks for; the summary then goes to standard error, as it does with '-'.
# Rows: NAME:DESCRIPTOR:FILE:WHAT A RUN WRITES TO FILE ALONE.
run 0 run sine.json --output out=alone.wav -q
run 0 run sine.json --output out=alone.flac -q
for row in /dev/stdout:1:app.wav:alone.wav /dev/fd/3:3:app.wav:alone.wav \
    /proc/self/fd/3:3:app.flac:alone.flac; do
    IFS=: read -r name fd file alone <<<"$row"
    echo precious >"$file"
    if [ "$fd" = 1 ]; then
        "$kwzhost" run sine.json --output "out=$name" >>"$file" 2>summary.txt
        got=$?
    else
        "$kwzhost" run sine.json --output "out=$name" 3>>"$file" >summary.txt 2>err.txt
        got=$?
    fi
    has summary.txt "wrote out -> $name"
    { echo precious; cat "$alone"; } >expected.bin
    if [ "$got" != 0 ] || ! cmp -s expected.bin "$file"; then
        echo "FAIL: $name, appending to $file: kwzhost exited $got, or $file is not its earlier text followed by the output" >&2
        failures=$((failures + 1))
    fi
    nothing_unfinished
done

# A device or a FIFO that cannot take its file leaves every name the run writes as it was: a FIFO
# whose reader leaves early (SIGPIPE ignored, so the system's reason ends the run), and a node of
# the full device made here, where this user may make one. Rows: NODE:REASON.
cat >two.json <<'JSON'
{"length": "10s", "inputs": {"in": {"signal": "sine"}}, "outputs": {"a": "a.wav", "b": "b.wav"},
 "wires": [["in", "a"], ["in", "b"]]}
JSON
for row in "fifo:Broken pipe" "full:No space left on device"; do
    node=nodes/${row%%:*}
    reader=
    if [ "$node" = nodes/fifo ]; then
        timeout 60 head -c 100 "$node" >head.txt &
        reader=$!
    elif [ "$(id -u)" != 0 ] || ! mknod "$node" c 1 7 2>mknod_err.txt; then
        echo "skipped: a node of the full device (mknod is for root)"
        continue
    fi
    earlier b.wav
    (trap '' PIPE && exec "$kwzhost" run two.json --output "a=$node" -q >out.txt 2>err.txt)
    got=$?
    [ -z "$reader" ] || stop_reader "$reader"
    [ "$got" = 2 ] || { echo "FAIL: $node: kwzhost exited $got, not 2" >&2; failures=$((failures + 1)); }
    has err.txt "$node: cannot write the finished audio file into it: ${row#*:}"
    unchanged b.wav
    [ -p "$node" ] || [ -c "$node" ] || { echo "FAIL: $node was replaced" >&2; failures=$((failures + 1)); }
    nothing_unfinished
done

# An AIFF file past 4 GiB would end with a header that lies: refused before the run (the file size
# limit stops a run that starts all the same), with the formats that hold it.
cat >stereo.json <<'JSON'
{"length": 600000000, "inputs": {"in": {"signal": "sine"}}, "outputs": {"out": "big.aiff"},
 "wires": [["in", "out.0"], ["in", "out.1"]]}
JSON
(trap '' XFSZ && ulimit -f 100 && exec "$kwzhost" run stereo.json -q >out.txt 2>err.txt)
got=$?
[ "$got" = 1 ] || { echo "FAIL: a 4.8 GB AIFF file: kwzhost exited $got, not 1" >&2; failures=$((failures + 1)); }
has err.txt "output 'out': './big.aiff' would hold 4800000000 bytes of samples, and an AIFF file holds at most 4 GiB: write it as .wav (RF64 past 4 GiB) or .flac"
absent big.aiff
nothing_unfinished

finish
