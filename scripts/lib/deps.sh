# shellcheck shell=bash
# Shell functions shared by scripts/setup and scripts/build-windows-deps:
# logging, apt, Debian source packages and the SDL3 version check. Sourced,
# not run.
#
# The sourcing script may set log_name (the prefix of its messages, default the
# script's name) and log_fd (where they go: 1, the default, or 2 when standard
# output carries a result).

log_name=${log_name:-$(basename "$0")}
log_fd=${log_fd:-1}
cache=${ONDRIX_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ondrix-client}
source_list=/etc/apt/sources.list.d/ondrix-client-src.sources

# The Debian suites whose source packages are built, each named here only.
# Debian 12 has no SDL3: both builds take the next release's.
# shellcheck disable=SC2034 # read by scripts/setup and build-windows-deps
sdl3_suite=trixie
# Dear ImGui of the 1.92 series: the newest suites (unstable, testing).
# shellcheck disable=SC2034 # read by scripts/setup
imgui_suites=(sid testing)
# Debian 12 itself, whose ffmpeg and mpv the Linux build uses: the Windows
# build's other libraries come from its source packages.
# shellcheck disable=SC2034 # read by scripts/build-windows-deps
release_suite=bookworm

log() { printf '%s: %s\n' "$log_name" "$*" >&"$log_fd"; }
die() { printf '%s: %s\n' "$log_name" "$*" >&2; exit 1; }
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    die "not root and no sudo: run this as root, or install sudo and allow this user to use it"
  fi
}

# Runs a command with its output in LOG; when it fails, shows the end of the
# log and stops with a message that says WHAT failed.
run_logged() {
  local what=$1 log=$2 rc=0
  shift 2
  "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" = 0 ] && return 0
  tail -n 30 "$log" >&2
  die "$what failed (exit $rc); its log: $log"
}

apt_updated=0
apt_update() {
  [ "$apt_updated" = 1 ] && return 0
  log "refreshing the package lists"
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq || die "apt-get update failed"
  apt_updated=1
}

# The packages among the arguments that are not installed, one a line (one
# dpkg-query for all: it reads the whole status file each time).
missing_packages() {
  local installed
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null \
    | awk '$2 " " $3 " " $4 == "install ok installed" {print $1}' || true)
  printf '%s\n' "$@" | awk 'NR == FNR {ok[$1]; next} !($1 in ok)' <(echo "$installed") -
}

install_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  # shellcheck disable=SC2086
  log "installing:" $missing
  apt_update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive as_root apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing >/dev/null \
    || die "apt-get install failed for:" $missing
}

# The Debian mirror this machine already uses, read from its apt sources so that
# no host name is written anywhere of ours.
debian_mirror() {
  {
    grep -hsE '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' || true
    grep -hsE '^deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
      | awk '{for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; break}}' || true
  } | grep -E '/debian/?$' | head -n 1 || true
}

# Makes sure our source-only entry covers every suite named (a suite may be
# named more than once), keeping the suites it already has; the file is only
# written when one is missing.
enable_source_suites() {
  local have=() want=() s mirror
  if [ -f "$source_list" ]; then
    read -r -a have <<<"$(sed -n 's/^Suites:[[:space:]]*//p' "$source_list" | head -n 1)"
  fi
  want=("${have[@]}")
  for s in "$@"; do
    [[ " ${want[*]} " == *" $s "* ]] || want+=("$s")
  done
  [ "${#want[@]}" = "${#have[@]}" ] && return 0
  mirror=$(debian_mirror)
  [ -n "$mirror" ] || die "no Debian mirror found in the apt sources"
  log "enabling source-only entries for ${want[*]}"
  as_root tee "$source_list" >/dev/null <<SRC
Types: deb-src
URIs: $mirror
Suites: ${want[*]}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_updated=0
  apt_update
}

# Versions of source packages, "PKG/SUITE VERSION" a line for each PKG/SUITE
# argument, from the .dsc names apt would fetch. apt reads every Sources index
# for that (a second or more), so the answers are kept in the cache until the
# package lists change, and what is not known yet is asked in one apt call.
source_versions() {
  local memo=$cache/source-versions lists known="" ask=() a out
  lists=$({ stat -c '%n %s %Y' /var/lib/apt/lists/*_Sources* 2>/dev/null || true; } | sha256sum | cut -c1-16)
  if [ -f "$memo" ] && [ "$(head -n 1 "$memo")" = "$lists" ]; then
    known=$(tail -n +2 "$memo")
  fi
  for a in "$@"; do
    awk -v k="$a" '$1 == k {f = 1} END {exit !f}' <<<"$known" || ask+=("$a")
  done
  if [ "${#ask[@]}" -gt 0 ]; then
    if ! out=$(apt-get source --print-uris -qq "${ask[@]}" 2>/dev/null); then
      apt_update >&2 # its message must not end up in the versions
      out=$(apt-get source --print-uris -qq "${ask[@]}") || die "apt finds no source package for ${ask[*]}"
    fi
    # One .dsc for each package asked, in the order asked.
    out=$(awk '$2 ~ /\.dsc$/ {sub(/\.dsc$/, "", $2); print substr($2, index($2, "_") + 1)}' <<<"$out")
    [ "$(grep -c . <<<"$out")" = "${#ask[@]}" ] || die "could not resolve the versions of ${ask[*]}"
    known=$(printf '%s\n' "$known"; paste -d ' ' <(printf '%s\n' "${ask[@]}") <(echo "$out"))
    known=$(grep . <<<"$known" | sort -u)
    mkdir -p "$cache"
    printf '%s\n%s\n' "$lists" "$known" >"$memo.$$"
    mv "$memo.$$" "$memo"
  fi
  for a in "$@"; do
    awk -v k="$a" '$1 == k {print; exit}' <<<"$known"
  done
}

# Version of a source package in a suite.
source_version() {
  source_versions "$1/$2" | cut -d ' ' -f 2
}

# The version of source package PKG, with its epoch, whose version without
# the epoch is VERSION: .dsc names, and so the versions above and the cache
# keys made from them, leave the epoch out (ffmpeg's "7:"), and apt-get source
# finds no PKG=VERSION without it. VERSION itself when it has no such one.
full_source_version() {
  # awk reads to the end: apt-cache stopped by a closed pipe would fail the
  # pipeline (pipefail). A package apt does not know is left to apt-get
  # source to report.
  { apt-cache showsrc --only-source "$1" 2>/dev/null || true; } | awk -v want="$2" '
    $1 == "Version:" && !found { full = $2; sub(/^[0-9]+:/, "", $2); if ($2 == want) { print full; found = 1 } }
    END { if (!found) print want }'
}

# Unpacks the source package PKG of version VERSION into DEST (replacing it):
# fetch_source PKG VERSION DEST. By the exact version, the one a cache is
# keyed by, so that a refresh of the package lists in between cannot mix
# versions. Returns non-zero, with apt's own words, when it cannot; every
# step is checked here, as callers test its status (where set -e is off).
fetch_source() {
  local what dest=$3 tmp dir err
  what=$1=$(full_source_version "$1" "$2") || return 1
  mkdir -p "$cache" && tmp=$(mktemp -d "$cache/fetch.XXXXXX") || return 1
  if ! err=$(cd "$tmp" && apt-get source -qq "$what" 2>&1 >/dev/null); then
    rm -rf "$tmp"
    printf '%s: apt-get source %s failed:\n%s\n' "$log_name" "$what" "$err" >&2
    return 1
  fi
  dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  if [ -z "$dir" ]; then
    rm -rf "$tmp"
    printf '%s: apt-get source %s unpacked nothing\n' "$log_name" "$what" >&2
    return 1
  fi
  rm -rf "$dest" && mv "$dir" "$dest" && rm -rf "$tmp"
}

# A symbolic link NAME to TARGET, left alone when it is one already.
link() {
  local target=$1 name=$2
  [ "$(readlink "$name" 2>/dev/null)" = "$target" ] && return 0
  ln -sfn "$target" "$name"
}

# Versions may be Debian ones ("3.2.10+ds-1"): only the upstream numbers
# count.
upstream_version() { sed -E 's/^[0-9]+://; s/[-+~].*$//' <<<"$1"; }

# The client is written against the SDL3 3.2 API; a newer suite moving on
# must stop with a clear word, not break the build later:
# check_sdl3_version VERSION WHERE-IT-CAME-FROM.
check_sdl3_version() {
  local version where=$2
  version=$(upstream_version "$1")
  if [ -z "$version" ] || ! dpkg --compare-versions "$version" ge 3.2 || ! dpkg --compare-versions "$version" lt 4; then
    die "SDL3 ${version:-of unknown version} ($where) is not 3.2 or a later 3.x; the client needs SDL3 3.2 or later"
  fi
}
