#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when one is missing.
# Idempotent, never prompts; runs as root on a fresh machine.
#   scripts/deps.sh         what the build, `make run` and `make test` need
#   scripts/deps.sh fuzz    also clang with its fuzzer and sanitizer runtimes
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl
  libldap-dev ldap-utils slapd
  libsnmp-dev snmp snmpd snmptrapd
  socat
  libncurses-dev ncurses-term libvterm-dev tmux
  libusb-1.0-0-dev
)
for group in "$@"; do
  case "$group" in
    # libclang-rt-dev holds libFuzzer and the sanitizer runtimes; clang only
    # recommends it.
    fuzz) PACKAGES+=(clang libclang-rt-dev) ;;
    *) echo "deps.sh: unknown group '$group' (known: fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
