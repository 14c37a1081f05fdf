#!/usr/bin/env bash
# Boots the bundled example game with the build in $1, as a signed release: a cold boot
# with a fresh data folder, a warm boot that reuses it, then one with the reference
# native host, through which the game logs in. The release key is
# made once into $1/demo-keys (kept across demos, never committed); the example
# (examples/hello) is published signed into a folder served on a free loopback port,
# with a package folder that carries the public key, so every file the boot takes is
# checked against the signed release index.
set -euo pipefail
build=${1:-build}
bootshell="$build/bin/bootshell"
"$bootshell" --version

work="$build/demo"
rm -rf "$work"
mkdir -p "$work/site"

keys="$build/demo-keys"
[ -f "$keys/release_key_private.pem" ] || "$bootshell" keygen --out "$keys" >/dev/null

# Serving comes first: the configuration names the server's address, known once bound.
"$bootshell" serve "$work/site" --port 0 >"$work/serve.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
cdn=""
for _ in $(seq 100); do
    cdn=$(sed -n 's/^serving .* at \(http[^ ]*\)$/\1/p' "$work/serve.out")
    [ -n "$cdn" ] && break
    sleep 0.1
done
[ -n "$cdn" ] || { echo "the content server did not start"; cat "$work/serve.out"; exit 1; }
# The sequence is the publication's own input, never the clock's; a demo always
# publishes release 1 into a fresh data folder.
"$bootshell" publish examples/hello --out "$work/site" --package "$work/package" --cdn "$cdn" \
    --sign "$keys/release_key_private.pem" --sequence 1 --published 2024-01-01T00:00:00Z

# A key of the pretty-printed report, e.g. value result -> started.
value() { sed -n "s/^ *\"$2\": \"\{0,1\}\([^\",]*\)\"\{0,1\},\{0,1\}$/\1/p" "$1" | head -n 1; }

boot() {
    local name=$1 status=0
    shift
    "$bootshell" run --cdn "$cdn" --package "$work/package" --data "$work/data" --log "$work/$name.log" --report "$work/$name.json" \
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
    echo "   release check:"
    grep -E $'\trelease ' "$work/$name.log" | cut -f3 | sed 's/^/     /' || echo "     (no line: unsigned)"
}

boot cold
boot warm
# The game logs in through the native bridge, answered by the reference desktop host;
# the log shows the bridge's lines with the payloads as their length.
boot host --host "sh $(dirname "$0")/../examples/host/reference_host.sh" --until quit
echo "   the native bridge said:"
grep -E $'\t(Velm2Android|Android2Velm|HostProcess)' "$work/host.log" | cut -f3 | sed 's/^/     /' || echo "     (nothing)"
echo "== logs and reports: $work"
