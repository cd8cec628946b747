# Shared by the set-up scripts: where the builds go and how they are configured.
# Sourced, not run.
VEXO_TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VEXO_JOBS=${VEXO_JOBS:-$(nproc)}

# vexo_build <build-dir> [cmake options...]: configure (staging paths inside the
# build tree unless an option says otherwise, warnings as errors) and build
# everything.
vexo_build() {
  local dir=$1; shift
  vexo_configure "$dir" "$@" || return 1
  cmake --build "$dir" -j "$VEXO_JOBS" || return 1
}

# vexo_configure <build-dir> [cmake options...]: the configure step alone.
vexo_configure() {
  local dir=$1; shift
  cmake -S "$VEXO_TOP" -B "$dir" -G Ninja -DVEXO_STAGING=ON -DVEXO_WERROR=ON "$@" >/dev/null
}
