# Shared by the scripts: install what is missing, then configure and build.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

install_deps() {
  if [ "$(id -u)" -eq 0 ]; then
    "$ROOT/scripts/install-deps"
  else
    sudo "$ROOT/scripts/install-deps"
  fi
}

# build DIR [cmake options...]
build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
