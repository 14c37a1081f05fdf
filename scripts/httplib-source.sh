#!/usr/bin/env bash
# The whole header of the cpp-httplib that Debian ships compiled, for builds that must
# instrument it (ThreadSanitizer sees nothing inside the packaged, uninstrumented
# library, and reports races it cannot see through). Fetched once, as Debian's source
# package of the installed version, into DIR; prints the folder that holds httplib.h.
#   httplib-source.sh DIR
set -euo pipefail
dir=${1:?folder to keep the source in}
found=$(find "$dir" -name httplib.h -path '*cpp-httplib*' -not -path '*/.pc/*' 2>/dev/null | head -n 1 || true)
if [ -n "$found" ]; then dirname "$found"; exit 0; fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# Source packages come from the same archive as the binaries: the machine's own binary
# entries, repeated as source entries (deb822 files and one-line lists alike).
list=/etc/apt/sources.list.d/bootshell-deb-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && [ "$f" != "$list" ] && sed -e 's/^Types:.*/Types: deb-src/' "$f" && echo
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -e "$f" ] && sed -n -e 's/^deb \(.*\)/deb-src \1/p' "$f"
    done
  } > /tmp/bootshell-deb-src.$$
  if grep -q '^Types: deb-src' /tmp/bootshell-deb-src.$$; then
    $SUDO cp /tmp/bootshell-deb-src.$$ "$list"
  else
    $SUDO cp /tmp/bootshell-deb-src.$$ "${list%.sources}.list"
  fi
  rm -f /tmp/bootshell-deb-src.$$
  $SUDO apt-get update -q >&2
fi
version=$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev)
mkdir -p "$dir"
(cd "$dir" && apt-get source -q "cpp-httplib=$version" >&2)
found=$(find "$dir" -name httplib.h -path '*cpp-httplib*' -not -path '*/.pc/*' | head -n 1)
[ -n "$found" ] || { echo "httplib-source.sh: no httplib.h in the source of cpp-httplib $version" >&2; exit 1; }
dirname "$found"
