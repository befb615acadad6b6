#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  zlib1g-dev libdeflate-dev libsqlite3-dev libsimpleini-dev libssl-dev libsystemd-dev
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev python3 time
  fonts-dejavu-core
  clang libclang-rt-14-dev
  xvfb openbox xdotool x11-utils imagemagick
  dbus-daemon                     # a private session bus for the notification tests
  rclone openssh-server           # off-site copies, and the SFTP server their tests start
  systemd lintian help2man        # the package's checks (systemd-analyze), its manual pages
  python3-aiosmtpd msmtp          # a real SMTP server on loopback and a sendmail in front of it (mail tests)
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=300 update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages present"
fi
