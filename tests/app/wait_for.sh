# Sourced by the end-to-end scripts.
# Polls for up to $1 tenths of a second until the command after it succeeds.
waitFor() {
  n=$1; shift
  while [ "$n" -gt 0 ]; do "$@" && return 0; n=$((n - 1)); sleep 0.1; done
  return 1
}
