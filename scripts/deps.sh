# Debian packages that building, running and testing KEM_RDS need.
# Sourced by scripts/run and scripts/test: ensure_packages installs what is missing.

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

ensure_packages() {
  local missing=()
  local package
  for package in "${KEM_PACKAGES[@]}"; do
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
