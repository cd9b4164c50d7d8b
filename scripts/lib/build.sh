# The one way this project configures and builds a configuration, shared by
# scripts/test and scripts/demo so the demo always builds a configuration the
# tests build too: the same generator, build type, flags and compiler cache.
#
#   source scripts/lib/build.sh
#   use_compiler_cache "$root"         sets build_launcher=(…) when ccache is here
#   configure_build NAME [CMAKE ARGS…] configures build/NAME (Ninja, RelWithDebInfo)
#   build_targets NAME [TARGET…]       builds them (everything when none is named)

build_launcher=()

# A compiler cache shared by every checkout on this machine: paths below the
# checkout are hashed relative to it, so a clone in another folder hits the
# cache of a developer's own build.
use_compiler_cache() {
  local root=$1
  command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # A developer's cache holds the objects of many commits in up to four
  # configurations (normal, sanitizer, fuzz, thread sanitizer; one commit's
  # normal and sanitizer objects take 0.8 GB). At ccache's default 5 GB the
  # objects a build had not asked for lately were pushed out, and the next
  # run of a clone compiled them again.
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-16G}
  build_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

configure_build() {
  local name=$1; shift
  local dir="build/$name"
  # A build folder made with another generator cannot be reconfigured.
  if [[ -f $dir/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${build_launcher[@]}" "$@" >/dev/null
}

build_targets() {
  local name=$1; shift
  local jobs; jobs=$(nproc 2>/dev/null || echo 2)
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "build/$name" -j "$jobs" "${targets[@]}"
}
