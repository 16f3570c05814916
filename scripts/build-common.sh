# Shared by run.sh and test.sh (sourced, not run): installs missing packages and
# defines configure_build DIR [cmake options...], which configures a Ninja build there
# (through ccache when the machine has it).

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# BRASQUET_JOBS caps the parallel jobs on a machine shared with others.
jobs="${BRASQUET_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

configure_build()
{
  local dir="$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@"
}
