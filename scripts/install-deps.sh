#!/usr/bin/env bash
# Installs every Debian package the engine, the desktop application and their
# tests need. A quick no-op when all of them are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git clang-format
  clang libclang-rt-dev
  libceres-dev libeigen3-dev libsuitesparse-dev libmetis-dev
  libblas-dev liblapack-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-regex-dev
  libboost-program-options-dev libboost-thread-dev
  libflann-dev liblz4-dev libtinyxml2-dev libgoogle-glog-dev libgflags-dev
  libfreeimage-dev libopenscenegraph-dev openscenegraph
  qtbase5-dev libqt5opengl5-dev
  libglew-dev freeglut3-dev libopengv-dev libvlfeat-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libglu1-mesa-dev libx11-dev fonts-wqy-zenhei
  time
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
