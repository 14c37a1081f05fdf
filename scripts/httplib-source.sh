#!/usr/bin/env bash
# The whole header of the cpp-httplib that Debian ships compiled, for builds that must
# instrument it (ThreadSanitizer sees nothing inside the packaged, uninstrumented
# library, and reports races it cannot see through). Fetched once, as Debian's source
# package of the installed version, into DIR; prints the folder that holds httplib.h.
#   httplib-source.sh DIR
set -euo pipefail
dir=${1:?folder to keep the source in}
found=$(find "$dir" -name httplib.h -path '*cpp-httplib*' 2>/dev/null | head -n 1 || true)
if [ -n "$found" ]; then dirname "$found"; exit 0; fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Source packages come from the same archive as the binaries.
list=/etc/apt/sources.list.d/bootshell-deb-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' \
    'Types: deb-src' 'URIs: http://deb.debian.org/debian-security' 'Suites: bookworm-security' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    $SUDO tee "$list" >/dev/null
  $SUDO apt-get update -q >&2
fi
version=$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev)
mkdir -p "$dir"
(cd "$dir" && apt-get source -q "cpp-httplib=$version" >&2)
found=$(find "$dir" -name httplib.h -path '*cpp-httplib*' | head -n 1)
[ -n "$found" ] || { echo "httplib-source.sh: no httplib.h in the source of cpp-httplib $version" >&2; exit 1; }
dirname "$found"
