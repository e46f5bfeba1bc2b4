# Shared by the scripts: configure and build the release tree once.
# Usage: source scripts/lib-build.sh; build_release TARGET...
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${QUORVEX_BUILD_DIR:-$root/build/release}

build_release() {
  local log
  log=$(mktemp)
  if ! { [ -f "$build_dir/CMakeCache.txt" ] ||
         cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release; } >"$log" 2>&1 ||
     ! cmake --build "$build_dir" -j"$(nproc)" --target "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "build failed" >&2
    exit 1
  fi
  rm -f "$log"
}
