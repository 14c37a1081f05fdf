#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only when one is missing,
# so a machine that already has them starts building at once.
#   install-deps.sh          what building and testing need
#   install-deps.sh clang    that, and the second compiler CI builds with
#   install-deps.sh tsan     that, and what a ThreadSanitizer build of cpp-httplib's own
#                            source needs (its source package is unpacked with dpkg-dev)
#   install-deps.sh bench    that, and nginx, which bench/serve measures `bootshell serve` against
#   install-deps.sh network  that, and the emulated phone link of make bench-network
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev libssl-dev zlib1g-dev nlohmann-json3-dev libsqlite3-dev
  libzip-dev zipcmp zipmerge ziptool liblua5.4-dev lua5.4 libmimalloc-dev libstb-dev libspng-dev libjpeg62-turbo-dev libglm-dev libzstd-dev
  libcpp-httplib-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  libimgui-dev libsdl2-dev libgl-dev libgles-dev libegl1 libgles2 libegl-mesa0 libgl1-mesa-dri
  fonts-wqy-microhei
  nghttp2-server nginx
  openjdk-17-jdk-headless
)
if [ "${1:-}" = "clang" ]; then packages+=(clang libclang-rt-14-dev); fi
if [ "${1:-}" = "tsan" ]; then packages+=(clang libclang-rt-14-dev dpkg-dev libbrotli-dev); fi
if [ "${1:-}" = "bench" ]; then packages+=(nginx); fi
if [ "${1:-}" = "network" ]; then packages+=(vde2 nftables iproute2 iputils-ping curl python3); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
