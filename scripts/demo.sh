#!/usr/bin/env bash
# Runs what the program can do so far against the build in $1: boots the start scene
# against a content folder that holds only a configuration, read through file://.
set -euo pipefail
build=${1:-build}
bootshell="$build/bin/bootshell"
"$bootshell" --version

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/content/GameConf" "$work/package"
cat > "$work/content/GameConf/hotUpdateConf_1.0.0.json" <<'JSON'
{"version": "1.0.1", "hotfixDlls": ["Game.MainCode"], "aotWebDlls": [], "isCompress": false}
JSON

echo "== bootshell run against file://$work/content/"
status=0
"$bootshell" run --cdn "file://$work/content/" --package "$work/package" --data "$work/data" \
    --app-version 1.0.0 --log "$work/run.log" --report "$work/report.json" --fps 0 --max-frames 100000 || status=$?
echo "== exit $status (0 game started, 3 halted: the content holds no manifest yet, 4 out of frames)"
echo "== log"
cat "$work/run.log"
echo "== report"
cat "$work/report.json"
