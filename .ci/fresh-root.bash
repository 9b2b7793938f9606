# Sourced by .ci/fresh-machine and .ci/package: a fresh Debian minbase root, Debian 12 (bookworm)
# or Debian 13 (trixie), as a new user's machine is: no compiler, no cmake, nothing this project
# did not install itself. Needs root (debootstrap, chroot, mounts) and Debian's archive, nothing
# else from the network. Expects `set -euo pipefail`, the checkout in $root and
# scripts/shell-helpers.bash sourced.
#
# quor_fresh_root_start [SUITE]: makes a new root of SUITE (bookworm, the default, or trixie)
#   from a copy of that suite's cached base and copies the checkout's files into /root/QuorSql in
#   it (what git tracks or would track, as they stand in the working tree). Sets quor_fresh_root
#   to its path and quor_fresh_root_name to the release's name ("Debian 12").
# quor_fresh_root_run COMMAND: runs COMMAND with bash in /root/QuorSql of that root, as root,
#   with /proc, /sys and /dev mounted, an empty environment (HOME, PATH and TERM only) and at
#   most $QUORSQL_FRESH_ROOT_CPUS CPUs (2 by default: the first ones, unless the script already
#   runs on no more CPUs than that).
# The root is unmounted and deleted when the script exits, however it exits; one left behind by
# a script that was killed outright goes at the next start.
#
# Kept between runs in QUORSQL_FRESH_ROOT_DIR (default /var/tmp/quorsql-fresh-root), for each
# suite in a directory of its name: one base root made by debootstrap (about a minute, remade
# after a week) and the .deb files apt fetched in the suite's last run, which the next run's apt
# finds in its cache instead of downloading them. Several scripts may use the directory at once;
# each has a root of its own.

quor_require_packages debootstrap util-linux

quor_fresh_root_dir="${QUORSQL_FRESH_ROOT_DIR:-/var/tmp/quorsql-fresh-root}"
quor_fresh_root=""
quor_fresh_root_suite=bookworm
quor_fresh_root_name=""

# quor_fresh_root_locked COMMAND...: runs COMMAND holding the directory's lock.
quor_fresh_root_locked() {
    (
        exec {lock}>"$quor_fresh_root_dir/lock"
        flock "$lock"
        "$@"
    )
}

quor_fresh_root_make_base() {
    local suite="$quor_fresh_root_suite" base="$quor_fresh_root_dir/$quor_fresh_root_suite/base"
    local log="$quor_fresh_root_dir/$quor_fresh_root_suite/debootstrap.log" mirror
    if [[ -f "$base/.complete" && -z "$(find "$base/.complete" -mtime +7)" ]]; then
        return 0
    fi
    mkdir -p "${base%/*}"
    rm -rf --one-file-system "$base" "$base.new"
    # The mirror this machine's apt uses.
    mirror="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null)"
    if [[ -z "$mirror" ]]; then
        mirror="$(awk '/^deb / { print $2; exit }' /etc/apt/sources.list 2>/dev/null)"
    fi
    echo "Making the base root: debootstrap --variant=minbase $suite (${mirror:-default mirror})"
    if ! debootstrap --variant=minbase "$suite" "$base.new" ${mirror:+"$mirror"} >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "error: debootstrap failed; its log: $log" >&2
        exit 1
    fi
    rm -f "$base.new"/var/cache/apt/archives/*.deb
    # Debian's suites as this machine has them (with its updates and security suites), as a new
    # installation has them, when the machine runs the same release; another release keeps the
    # one suite debootstrap wrote, as this machine's list would mix two releases.
    if grep -Eqs "^Suites:.*\b$suite\b" /etc/apt/sources.list.d/debian.sources; then
        cp /etc/apt/sources.list.d/debian.sources "$base.new/etc/apt/sources.list.d/"
        rm -f "$base.new/etc/apt/sources.list"
    fi
    touch "$base.new/.complete"
    mv "$base.new" "$base"
}

quor_fresh_root_copy_base() {
    quor_fresh_root_make_base
    cp -a "$quor_fresh_root_dir/$quor_fresh_root_suite/base/." "$quor_fresh_root/"
}

# Keeps the .deb files of this run's apt cache for the next run (hard links, no copies).
quor_fresh_root_keep_archives() {
    local archives="$quor_fresh_root_dir/$quor_fresh_root_suite/archives"
    rm -rf "$archives"
    mkdir -p "$archives"
    find "$quor_fresh_root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' \
        -exec ln -t "$archives" {} +
}

quor_fresh_root_mounted() { # quor_fresh_root_mounted ROOT
    awk -v root="$1/" 'index($2 "/", root) == 1 { found = 1 } END { exit !found }' /proc/mounts
}

# quor_fresh_root_remove ROOT: ends what still runs in ROOT, unmounts and deletes it.
quor_fresh_root_remove() {
    local run="$1" process mount
    for process in /proc/[0-9]*; do
        if [[ "$(readlink "$process/root" 2>/dev/null)" == "$run" ]]; then
            kill -KILL "${process#/proc/}" 2>/dev/null || true
        fi
    done
    for mount in dev sys proc; do
        if mountpoint -q "$run/$mount"; then
            umount -R "$run/$mount" 2>/dev/null || umount -R -l "$run/$mount"
        fi
    done
    if quor_fresh_root_mounted "$run"; then
        echo "error: $run is still mounted; not deleting it" >&2
        return 1
    fi
    rm -rf --one-file-system "$run"
    rm -f "$run.lock"
}

quor_fresh_root_stop() {
    if [[ -z "$quor_fresh_root" || ! -d "$quor_fresh_root" ]]; then
        return 0
    fi
    quor_fresh_root_locked quor_fresh_root_keep_archives || true
    quor_fresh_root_remove "$quor_fresh_root"
    quor_fresh_root=""
}

# Roots that a killed script left behind: their lock is free.
quor_fresh_root_remove_stale() {
    local lock
    for lock in "$quor_fresh_root_dir"/run.*.lock; do
        if [[ -e "$lock" ]] && flock -n "$lock" true; then
            quor_fresh_root_remove "${lock%.lock}"
        fi
    done
}

quor_fresh_root_start() {
    quor_fresh_root_suite="${1:-bookworm}"
    case "$quor_fresh_root_suite" in
        bookworm) quor_fresh_root_name="Debian 12" ;;
        trixie) quor_fresh_root_name="Debian 13" ;;
        *)
            echo "error: no fresh root of '$quor_fresh_root_suite': bookworm or trixie" >&2
            exit 2
            ;;
    esac
    if ((EUID != 0)); then
        echo "error: a fresh root needs root (debootstrap, chroot and mounts)" >&2
        exit 1
    fi
    mkdir -p "$quor_fresh_root_dir"
    quor_fresh_root_locked quor_fresh_root_remove_stale
    quor_fresh_root="$(mktemp -d "$quor_fresh_root_dir/run.XXXXXX")"
    # Held while this script runs, so that no other one takes the root for stale.
    exec {quor_fresh_root_lock}>"$quor_fresh_root.lock"
    flock "$quor_fresh_root_lock"
    quor_on_exit quor_fresh_root_stop
    quor_fresh_root_locked quor_fresh_root_copy_base
    cp /etc/resolv.conf "$quor_fresh_root/etc/resolv.conf"
    if [[ -d "$quor_fresh_root_dir/$quor_fresh_root_suite/archives" ]]; then
        find "$quor_fresh_root_dir/$quor_fresh_root_suite/archives" -maxdepth 1 -name '*.deb' \
            -exec cp -ln -t "$quor_fresh_root/var/cache/apt/archives" {} +
    fi
    local project="$quor_fresh_root/root/QuorSql"
    mkdir -p "$project"
    # Files deleted in the working tree but still tracked are left out.
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            if [[ -e "$root/$file" || -L "$root/$file" ]]; then
                printf '%s\0' "$file"
            fi
        done | tar -C "$root" --null -T - -cf - | tar -C "$project" -xf -
    mount -t proc proc "$quor_fresh_root/proc"
    local mount
    for mount in sys dev; do
        mount --rbind "/$mount" "$quor_fresh_root/$mount"
        # Unmounting the copy must not reach the machine's own mounts beneath /sys and /dev.
        mount --make-rslave "$quor_fresh_root/$mount"
    done
}

quor_fresh_root_run() {
    local cpus="${QUORSQL_FRESH_ROOT_CPUS:-2}" pin=()
    # A script already held to that many CPUs (taskset -c 6,7 .ci/fresh-machine) keeps its own.
    if (($(nproc) > cpus)); then
        pin=(taskset -c "0-$((cpus - 1))")
    fi
    # In the background, so that a signal to the script ends it (and removes the root) at once
    # rather than after the command.
    "${pin[@]}" chroot "$quor_fresh_root" /usr/bin/env -i HOME=/root TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "cd /root/QuorSql && $1" &
    wait "$!"
}
