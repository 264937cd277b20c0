# Sourced by ./dev and tools/sysroot: the one way to run a command in the root.
#
#   in_root ROOT REPO CMD [ARG...]
#
# Runs CMD in a private mount namespace, chrooted into ROOT, with /dev, /proc
# and a fresh /tmp, and REPO (when not empty) bound at /work.  No mount outlives
# the command.  The environment is cleared except for a few terminal and CI
# variables and every QUELT_* variable, which reach the command unchanged.
in_root() {
  local root=$1 repo=$2 name
  shift 2
  local pass=("TERM=${TERM:-dumb}" "CI=${CI:-}")
  for name in $(compgen -e); do
    case $name in QUELT_*) pass+=("$name=${!name}") ;; esac
  done
  unshare -m --propagation private /bin/sh -c '
    set -e
    root=$1 repo=$2; shift 2
    if [ -n "$repo" ]; then
      mkdir -p "$root/work"
      mount --bind "$repo" "$root/work"
    fi
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LANG=C.UTF-8 "$@"
  ' sh "$root" "$repo" "${pass[@]}" "$@"
}
