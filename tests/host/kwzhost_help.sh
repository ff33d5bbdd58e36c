#!/usr/bin/env bash
# Every command answers --help, and the help an unknown option's message points at is that help:
# tests/host/kwzhost_help.sh KWZHOST.
set -uo pipefail
kwzhost=$1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
for command in run list describe --version; do
    if help=$("$kwzhost" "$command" --help 2>&1); then
        [[ $help == "usage: kwzhost $command"* ]] || fail "$command --help begins '${help%%$'\n'*}'"
    else
        fail "$command --help exits $?: $help"
    fi
    message=$("$kwzhost" "$command" --nothing 2>&1)
    status=$?
    ((status == 1)) || fail "$command --nothing exits $status"
    [[ $message == *"(see kwzhost $command --help)" ]] || fail "$command --nothing says '$message'"
done
exit $((failures > 0))
