# Debian packages that building, running and testing KEM_RDS need.
# Sourced by scripts/run, scripts/test and scripts/windows: ensure_packages installs what is
# missing (the list given, or KEM_PACKAGES).

KEM_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins
  libgtest-dev libgmock-dev
  clang clang-format libclang-rt-14-dev
  libv4l-dev libasound2-dev
  fonts-wine fonts-dejavu-core
  locales
  xvfb xauth xdotool imagemagick
  x11vnc iproute2
  dpkg-dev desktop-file-utils appstream groff-base systemd
)

# The Windows build (scripts/windows): MinGW-w64 for 64- and 32-bit Windows, Wine to run its
# programs and tests (64-bit only: no wine32, these kernels run no 32-bit program), NSIS for the
# installer.
KEM_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64 nsis zip unzip xz-utils
)

ensure_packages() {
  local missing=()
  local package
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${KEM_PACKAGES[@]}")
  for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them as root, then run this again:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
