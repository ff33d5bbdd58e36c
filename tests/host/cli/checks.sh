# Sourced by the command-line host's tests with their arguments KWZHOST WORKDIR: sets "kwzhost",
# starts in an empty WORKDIR and gives run STATUS ARGS... (kwzhost under a timeout, with stdout
# and stderr kept in out.txt and err.txt) and checks of files (has, empty, absent); each failed check counts in
# "failures", and finish reports them and exits.
kwzhost=$(realpath "$1")
rm -rf "$2"
mkdir -p "$2"
cd "$2" || exit 1
failures=0

# run STATUS ARGS...: runs kwzhost, keeping stdout and stderr in out.txt and err.txt. A run that
# waits for ever (on a pipe, say) is stopped after two minutes and fails as one that hung.
run() {
    local want=$1
    shift
    timeout 120 "$kwzhost" "$@" >out.txt 2>err.txt
    local got=$?
    if [ "$got" = 124 ]; then
        echo "FAIL: kwzhost $* did not finish within 120 s (hung?)" >&2
        sed 's/^/  stderr: /' err.txt >&2
        failures=$((failures + 1))
    elif [ "$got" != "$want" ]; then
        echo "FAIL: kwzhost $* exited $got, not $want" >&2
        sed 's/^/  stderr: /' err.txt >&2
        failures=$((failures + 1))
    fi
}

# has FILE TEXT: FILE holds TEXT.
has() {
    if ! grep -qF -- "$2" "$1"; then
        echo "FAIL: $1 lacks '$2'" >&2
        sed 's/^/  /' "$1" >&2
        failures=$((failures + 1))
    fi
}

# empty FILE: FILE is empty.
empty() {
    if [ -s "$1" ]; then
        echo "FAIL: $1 is not empty" >&2
        sed 's/^/  /' "$1" >&2
        failures=$((failures + 1))
    fi
}

# absent PATH...: none of the paths exists.
absent() {
    for p in "$@"; do
        if [ -e "$p" ]; then
            echo "FAIL: $p exists" >&2
            failures=$((failures + 1))
        fi
    done
}

# finish: the verdict, as the exit status.
finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
