#!/usr/bin/env bash
# Boots the bundled example game with the build in $1: a cold boot with a fresh data
# folder, a warm boot that reuses it, then one with the reference native host.
# `bootshell run` without --cdn and --package publishes the example (examples/hello),
# serves it on a free loopback port and boots against it.
set -euo pipefail
build=${1:-build}
bootshell="$build/bin/bootshell"
"$bootshell" --version

work="$build/demo"
rm -rf "$work"
mkdir -p "$work"

# A key of the pretty-printed report, e.g. value result -> started.
value() { sed -n "s/^ *\"$2\": \"\{0,1\}\([^\",]*\)\"\{0,1\},\{0,1\}$/\1/p" "$1" | head -n 1; }

boot() {
    local name=$1 status=0
    shift
    "$bootshell" run --data "$work/data" --log "$work/$name.log" --report "$work/$name.json" \
        --fps 60 --max-frames 3600 "$@" </dev/null >"$work/$name.out" || status=$?
    local report="$work/$name.json"
    echo "== $name boot: exit $status"
    printf '   result %s, %s frames, %.0f ms\n' "$(value "$report" result)" "$(value "$report" frames)" \
        "$(value "$report" ms)"
    printf '   bytes: content server %s, data folder %s, package folder %s\n' \
        "$(value "$report" content_server)" "$(value "$report" data_folder)" "$(value "$report" package_folder)"
    echo "   downloaded:"
    sed -n 's/^ *"url": "\(https\{0,1\}:[^"]*\)",$/     \1/p' "$report"
    echo "   the game said:"
    grep -E $'\t(Example game|GameLib:)' "$work/$name.log" | cut -f3 | sed 's/^/     /' || echo "     (nothing: it did not start)"
}

boot cold
boot warm
# The game logs in through the native bridge, answered by the reference desktop host;
# the log shows the bridge's lines with the payloads as their length.
boot host --host "sh $(dirname "$0")/../examples/host/reference_host.sh" --until quit
echo "   the native bridge said:"
grep -E $'\t(Velm2Android|Android2Velm|HostProcess)' "$work/host.log" | cut -f3 | sed 's/^/     /' || echo "     (nothing)"
echo "== logs and reports: $work"
