#!/bin/sh
# on_small_disk.sh SIZE PROGRAM [ARGS...]: runs a test program with its
# temporary folder (TMPDIR, where the tests lay out their machine roots) on
# a file system of its own of SIZE (tmpfs), in a mount namespace of its own,
# so that nothing of it outlives the run (the folder it is mounted on is
# removed again): the tests must give the verdict
# they give on a roomy disk, or fail naming the full one. Exits 77 (a skip)
# where no such file system can be mounted (a run that is not root, a
# machine without mount namespaces).
size=$1
shift
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  echo "on_small_disk.sh: no file system of its own can be mounted here"
  exit 77
fi
exec unshare -m --propagation private sh -c '
  size=$1
  shift
  dir=$(mktemp -d) || exit 1
  mount -t tmpfs -o size="$size" vxsmall "$dir" || { rmdir "$dir"; exit 1; }
  echo "on_small_disk.sh: TMPDIR on $size: $(df -h --output=avail "$dir" | tail -n 1) free"
  TMPDIR=$dir "$@"
  status=$?
  umount "$dir" && rmdir "$dir"
  exit "$status"' sh "$size" "$@"
