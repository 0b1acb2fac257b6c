#!/bin/bash
# SPDX-License-Identifier: MIT
# The fresh-machine check: each root of roots.txt is a new minimal Debian 12
# (apt, make and git, nothing else) made by mmdebstrap from this machine's
# own apt sources, with a clean clone of the commit under test in it. The
# root's commands run there as a newcomer types them, with nothing of this
# machine's environment, in a mount and PID namespace of their own (unshare),
# so that no mount and no process outlives them. Then the files each must
# leave behind, and what they must not, are checked. Each command's time and
# what it installed (packages, and their size) are printed.
#
# Usage: tests/fresh_machine/run.sh [--jobs N] [--serial] [--keep-logs DIR] [ROOT...]
#   ROOT...       the roots to run (default: all of roots.txt)
#   --jobs N      make's JOBS inside the roots (default: their nproc, which
#                 follows this process's CPU affinity, e.g. under taskset)
#   --serial      one root at a time (default: all at once)
#   --keep-logs   where the logs of a failed run are kept
#                 (default: build/fresh-machine-logs)
# As root, with mmdebstrap and network access to the apt mirrors. Exit 0 when
# every root's commands pass and leave what they must.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
table=$here/roots.txt
jobs=""
serial=no
keep_logs=$repo/build/fresh-machine-logs
wanted=()
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) jobs=${2-}; shift $(($# > 1 ? 2 : 1))
      case $jobs in
        '' | *[!0-9]* | 0*) echo "fresh-machine: --jobs takes a positive whole number, not '$jobs'" >&2; exit 2 ;;
      esac ;;
    --serial) serial=yes; shift ;;
    --keep-logs) keep_logs=${2-}; shift $(($# > 1 ? 2 : 1))
      case $keep_logs in
        '' | -*) echo "fresh-machine: --keep-logs takes a folder, not '$keep_logs'" >&2; exit 2 ;;
      esac ;;
    -h | --help) sed -n '3,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fresh-machine: unknown option $1" >&2; exit 2 ;;
    *) wanted+=("$1"); shift ;;
  esac
done

say() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

[ "$(id -u)" = 0 ] || { echo "fresh-machine: run as root (mmdebstrap, unshare and chroot need it)" >&2; exit 2; }
sh "$repo/cmake/install-deps.sh" fresh-machine

# The roots: NAME | FOLDER | COMMANDS | LEFT | ABSENT | USER, from the table.
names=() folders=() commands=() lefts=() absents=() users=()
while IFS= read -r line; do
  case $line in '#'* | '') continue ;; esac
  IFS='|' read -r name folder cmds left absent user <<<"$line"
  name=$(trim "$name")
  if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $name "* ]]; then continue; fi
  names+=("$name") folders+=("$(trim "$folder")") commands+=("$(trim "$cmds")") lefts+=("$(trim "$left")")
  user=$(trim "${user:--}")
  # The user's name goes into the root's set-up commands: a plain login name.
  [[ $user == - || $user =~ ^[a-z][a-z0-9-]*$ ]] ||
    { echo "fresh-machine: root $name: '$user' is not a plain user name" >&2; exit 2; }
  absents+=("$(trim "${absent:--}")") users+=("$user")
done <"$table"
for name in "${wanted[@]}"; do
  [[ " ${names[*]} " == *" $name "* ]] || { echo "fresh-machine: no root named $name in $table" >&2; exit 2; }
done

# This machine's own apt sources (enabled ones only), as mmdebstrap reads them.
sources=()
[ -s /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for file in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || { echo "fresh-machine: no apt sources in /etc/apt to make a root from" >&2; exit 2; }

commit=$(git -C "$repo" rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/var/tmp}/fresh-machine.XXXXXX")
logs=$work/logs
mkdir -p "$logs" "$work/roots"
pids=()

# Every root's processes are one process group; unshare --kill-child takes
# its namespace's processes with it. Roots are removed only once nothing is
# mounted under them (the namespaces' mounts never show here, but a root is
# never removed through a mount).
# shellcheck disable=SC2317 # run by the traps
cleanup() {
  local status=$? pid
  trap - EXIT INT TERM HUP
  for pid in "${pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if grep -qF " $work/" /proc/self/mountinfo; then
    echo "fresh-machine: something is still mounted under $work; left in place" >&2
    exit 1
  fi
  if [ "$status" != 0 ] && [ -d "$logs" ]; then
    mkdir -p "$keep_logs"
    cp -r "$logs"/. "$keep_logs"/
    say "logs kept in $keep_logs"
  fi
  rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

start=$(date +%s)
# The time from $1 to $2 (default: now), both in seconds since the epoch.
elapsed() { local s=$((${2:-$(date +%s)} - $1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

say "commit $(git -C "$repo" log -1 --format='%h %s' | cut -c1-70)"
say "making the base root (Debian 12: apt, make, git) from ${sources[*]}"
mmdebstrap --quiet --variant=apt --include=ca-certificates,make,git bookworm "$work/base.tar" \
  "${sources[@]}" >"$logs/mmdebstrap.log" 2>&1 ||
  { cat "$logs/mmdebstrap.log" >&2; echo "fresh-machine: mmdebstrap failed" >&2; exit 1; }
git clone --quiet --no-hardlinks "$repo" "$work/clone"
git -C "$work/clone" checkout --quiet --detach "$commit"
say "base root made in $(elapsed "$start")"

# The patterns of LIST (relative to FOLDER, or absolute) in ROOT that match
# no non-empty file.
missing_in() {
  local root=$1 folder=$2 pattern file found patterns
  read -ra patterns <<<"$3"
  for pattern in "${patterns[@]}"; do
    [ "$pattern" != - ] || continue
    case $pattern in /*) ;; *) pattern=$folder/$pattern ;; esac
    found=no
    # The pattern's * and ? expand; its folder's spaces do not split it.
    local IFS=
    for file in $root$pattern; do
      [ -s "$file" ] && found=yes
    done
    unset IFS
    [ $found = yes ] || printf ' %s' "$pattern"
  done
}

# Prints the installed packages' count and their size in KiB, in a root.
# shellcheck disable=SC2016 # expanded by dpkg-query and awk
count_packages='#!/bin/sh
dpkg-query -W -f '"'"'${db:Status-Abbrev} ${Installed-Size}\n'"'"' |
  awk '"'"'$1 == "ii" { n++; kib += $2 } END { printf "%d %d\n", n, kib }'"'"'
'

# Runs root I's commands; its exit status is theirs, or 3 when they passed but
# left something out. A root with a USER gets sudo as a user installs it, and
# that user (with sudo's rights) owns the clone and types the commands.
run_root() {
  local i=$1 name=${names[$1]} folder=${folders[$1]} user=${users[$1]} root=$work/roots/${names[$1]}
  mkdir -p "$root"
  tar -xf "$work/base.tar" -C "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  printf '%s' "$count_packages" >"$root/usr/local/sbin/fresh-machine-packages"
  chmod 755 "$root/usr/local/sbin/fresh-machine-packages"
  # The network's own trust anchors, as a machine on this network has them:
  # where its HTTPS goes through a proxy of its own (the npm registry's, for
  # the test-only packages), a new machine there trusts that proxy too.
  if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    chroot "$root" /usr/sbin/update-ca-certificates >/dev/null 2>&1
  fi
  mkdir -p "$root$folder"
  git -c advice.detachedHead=false clone --quiet "$work/clone" "$root$folder"
  # JOBS reaches make as an argument of the script ($2), never as its text.
  # shellcheck disable=SC2016 # expanded by the script's own shell
  local make_args=' ${2:+"JOBS=$2"}'
  local script="set -e; cd \"\$1\"" cmd args
  IFS=';' read -ra cmds <<<"${commands[$i]}"
  # After each user goal (each command before the first that sets up or runs
  # the tests), in the root: what must not be there.
  local absent_check="for f in ${absents[$i]}; do [ \"\$f\" = - ] || [ ! -e \"\$f\" ] ||
    { echo \"== fresh-machine: should not be there: \$f\"; exit 3; }; done"
  for cmd in "${cmds[@]}"; do
    cmd=$(trim "$cmd")
    case " $cmd " in *" test "*) absent_check="" ;; esac
    # JOBS goes to make alone.
    local shown=$cmd
    case $cmd in
      make* | "sudo make"*) args=$make_args shown="$cmd\${2:+ JOBS=\$2}" ;;
      *) args="" ;;
    esac
    script="$script; echo \"== fresh-machine: $shown [since \$(date +%s)]\"
      before=\$(fresh-machine-packages); $cmd$args
      echo \"== fresh-machine: packages \$before \$(fresh-machine-packages)\""
    [ -z "$absent_check" ] || script="$script; $absent_check"
  done
  local setup=":"
  if [ "$user" != - ]; then
    # No password to type here: the user's sudo rule asks for none.
    setup="apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends sudo passwd &&
      useradd --create-home --shell /bin/bash $user && echo '$user ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/$user &&
      chmod 440 /etc/sudoers.d/$user && chown $user: /home/$user && chown -R $user: \"\$1\""
  fi
  # shellcheck disable=SC2016 # expanded by the shell inside the namespace
  unshare --mount --propagation private --pid --fork --kill-child -- sh -c '
    root=$1 user=$2 setup=$3; shift 3
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    clean="/usr/bin/env -i TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    # shellcheck disable=SC2086 # $clean is words
    chroot "$root" $clean HOME=/root sh -c "$setup" sh "$3" || exit 1
    if [ "$user" = - ]; then
      exec chroot "$root" $clean HOME=/root sh -c "$@"
    fi
    # shellcheck disable=SC2086
    exec chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups \
      $clean HOME="/home/$user" USER="$user" LOGNAME="$user" sh -c "$@"' \
    sh "$root" "$user" "$setup" "$script" sh "$folder" "$jobs" </dev/null >>"$logs/$name.log" 2>&1 || return $?
  local missing
  missing=$(missing_in "$root" "$folder" "${lefts[$i]}")
  if [ -n "$missing" ]; then
    echo "== fresh-machine: missing or empty:$missing" >>"$logs/$name.log"
    return 3
  fi
}

# Root I, in a process group of its own, removed when it ends.
start_root() {
  local i=$1
  set -m
  (
    set +e
    run_root "$i"
    status=$?
    rm -rf --one-file-system "$work/roots/${names[$i]}"
    exit $status
  ) &
  set +m
  pids[i]=$!
  starts[i]=$(date +%s)
  local as=""
  [ "${users[$i]}" = - ] || as=", as ${users[$i]}"
  say "${names[$i]}: ${commands[$i]} (in ${folders[$i]}$as)"
}

# What a root's packages grew by, from a "packages N KIB N KIB" line:
# " (+12 packages, 34 MB)", or nothing.
package_growth() {
  local n0 k0 n1 k1
  read -r n0 k0 n1 k1 <<<"$1"
  [ "$n1" = "$n0" ] || printf ' (+%d packages, %d MB)' $((n1 - n0)) $(((k1 - k0) / 1024))
}

# How long each command of a root's log took, and what it installed:
# "make demo 5m10s (+120 packages, 300 MB), make test …".
command_times() {
  local line name since previous="" previous_since="" times="" grown=""
  while IFS= read -r line; do
    case $line in
      "== fresh-machine: packages "*) grown=$(package_growth "${line#== fresh-machine: packages }"); continue ;;
    esac
    since=${line##*\[since }
    since=${since%]}
    name=${line#== fresh-machine: }
    name=${name% \[since*}
    [ -z "$previous" ] || times="$times, $previous $(elapsed "$previous_since" "$since")$grown"
    previous=$name previous_since=$since grown=""
  done < <(grep -E '^== fresh-machine: (.* \[since [0-9]+\]|packages [0-9 ]+)$' "$1")
  [ -z "$previous" ] || times="$times, $previous $(elapsed "$previous_since")$grown"
  printf '%s' "${times#, }"
}

starts=() results=() failed=0
report_root() {
  local i=$1 status=$2
  if [ "$status" = 0 ]; then
    results[i]="passed in $(elapsed "${starts[$i]}") ($(command_times "$logs/${names[$i]}.log"))"
  elif [ "$status" = 3 ]; then
    results[i]="FAILED: $(grep '^== fresh-machine: ' "$logs/${names[$i]}.log" | tail -1 | sed 's/^== fresh-machine: //') ($(elapsed "${starts[$i]}"))"
    failed=1
  else
    results[i]="FAILED (exit $status) after $(elapsed "${starts[$i]}"), log: ${names[$i]}.log"
    failed=1
  fi
  say "${names[$i]}: ${results[$i]}"
  unset "pids[$i]"
}

# Waits for the running roots, with a progress line a minute.
last_progress=$(date +%s)
wait_roots() {
  local i status
  while [ ${#pids[@]} -gt 0 ]; do
    for i in "${!pids[@]}"; do
      if ! kill -0 "${pids[$i]}" 2>/dev/null; then
        status=0
        wait "${pids[$i]}" || status=$?
        report_root "$i" "$status"
      fi
    done
    [ ${#pids[@]} -gt 0 ] || break
    sleep 5
    if [ $(($(date +%s) - last_progress)) -ge 60 ]; then
      last_progress=$(date +%s)
      for i in "${!pids[@]}"; do
        say "${names[$i]}: $(elapsed "${starts[$i]}"): $(grep '^== fresh-machine: .* \[since [0-9]*\]$' "$logs/${names[$i]}.log" 2>/dev/null |
          tail -1 | sed 's/^== fresh-machine: //; s/ \[since [0-9]*\]$//'); $(tail -1 "$logs/${names[$i]}.log" 2>/dev/null | cut -c1-80)"
      done
    fi
  done
}

for i in "${!names[@]}"; do
  start_root "$i"
  [ $serial = no ] || wait_roots
done
wait_roots

say "summary at $(nproc) CPUs${jobs:+, JOBS=$jobs}, $(elapsed "$start") in all:"
for i in "${!names[@]}"; do
  printf '  %-10s %s\n' "${names[$i]}" "${results[$i]}"
done
exit $failed
