# Shared by the scripts: configure and build the release tree once.
# Usage: source scripts/lib-build.sh; build_release TARGET...
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${QUORVEX_BUILD_DIR:-$root/build/release}

build_release() {
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build_dir" -j"$(nproc)" --target "$@" >/dev/null
}
