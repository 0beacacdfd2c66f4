# Sourced by the test and CI scripts: the time of each phase of a run.
#   phase NAME    ends the phase that runs (printing its time) and starts NAME
#   phases_end    ends the last phase
# With PHASE_LOG set (.ci/run sets it), every ended phase is also appended to that file, so that
# one table covers all the scripts a run calls.
PHASE_NAME=""
PHASE_START=0

phases_end() {
  [ -n "$PHASE_NAME" ] || return 0
  local took=$((SECONDS - PHASE_START))
  printf '=== %s: %d s\n' "$PHASE_NAME" "$took"
  if [ -n "${PHASE_LOG:-}" ]; then printf '%6d s  %s\n' "$took" "$PHASE_NAME" >>"$PHASE_LOG"; fi
  PHASE_NAME=""
}

phase() {
  phases_end
  PHASE_NAME=$1
  PHASE_START=$SECONDS
  printf '=== %s\n' "$PHASE_NAME"
}
