# A build kept in a cache folder outside the source tree, shared by
# qt-windows.sh and qemu-i386.sh. Source it; it defines functions only.
#
# A build lives in CACHE/<version>-<key>, where the key sums up everything the
# build is made of; it counts as finished only once its completion mark holds
# that key, so a folder of a build that stopped half-way is never used.

# build_cache_open CACHE VERSION KEY: sets build_prefix to the build's folder
# and takes the cache's lock on descriptor 9 (one build at a time: a second
# caller waits for the first and then finds its finished build). Succeeds
# when that build is finished already.
build_cache_open() {
  build_cache=$1
  build_key=$3
  build_prefix="$build_cache/${2//[^A-Za-z0-9.+-]/_}-$build_key"
  mkdir -p "$build_cache"
  exec 9>"$build_cache/.lock"
  flock 9
  [ -f "$build_prefix/.qmx42r-complete" ] && [ "$(cat "$build_prefix/.qmx42r-complete")" = "$build_key" ]
}

# build_cache_close: marks the build in build_prefix finished (the mark goes
# last) and removes every other folder of the cache: older builds (another
# version or key) and work folders are of no further use.
build_cache_close() {
  local old
  echo "$build_key" >"$build_prefix/.qmx42r-complete.tmp"
  mv "$build_prefix/.qmx42r-complete.tmp" "$build_prefix/.qmx42r-complete"
  for old in "$build_cache"/*; do
    [ -d "$old" ] && [ "$old" != "$build_prefix" ] && rm -rf "$old"
  done
  true
}
