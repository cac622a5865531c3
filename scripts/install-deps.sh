#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the service need.
# This list is the one place where the project's dependencies are named.
set -euo pipefail

packages=(
  # tool chain
  build-essential cmake ninja-build ccache pkg-config git
  # the formatting check (scripts/check-format.sh)
  clang-format
  # fuzz targets: clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # test frameworks and peers
  libgtest-dev libgmock-dev e2fsprogs slapd ldap-utils openssl curl python3 python3-aiosmtpd
  python3-jwt python3-jsonschema sblim-wbemcli
  # the agent bridge's end-to-end test checks its documents with xmllint
  libxml2-utils
  # the SNMP agent's host is an AgentX subagent of net-snmp's snmpd; its tests run snmpd,
  # snmptrapd and the net-snmp tools
  libsnmp-dev snmpd snmptrapd snmp
  # the end-to-end test in a KVM guest: emulator, Debian's kernel, busybox for the initramfs, and
  # smartmontools and nvme-cli, which read the guest's disks beside the service
  qemu-system-x86 linux-image-amd64 busybox-static smartmontools nvme-cli
  libpam-wrapper libnss-wrapper
  # the Java terminal's reference client: BeanShell on a Java runtime with Swing, under a virtual X
  # server (the JDK compiles its session classes)
  libbsh-java openjdk-17-jre openjdk-17-jdk-headless xvfb xauth
  # libraries the system is built on
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-thread-dev
  libboost-log-dev libboost-date-time-dev libboost-regex-dev
  libssl-dev libcurl4-openssl-dev libsqlite3-dev sqlite3 libcpprest-dev
  libpugixml-dev rapidjson-dev picojson-dev libldap2-dev libpam0g-dev libblkid-dev
  # the PCI ID list, by which the NVMe plugin names the vendor of a controller it does not know
  pci.ids
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
