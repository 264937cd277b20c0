# Sourced by ./dev and tools/sanitize inside the root: test suites that all run
# whatever the ones before them did, and a closing line for each.
#
#   suite NAME COMMAND   runs the shell string COMMAND in a subshell, stopping at
#                        its first failing command, records NAME as passed or
#                        failed and leaves COMMAND's status in $suite_status.
#                        Call it as a plain statement (not in an if or a && list,
#                        where the shell would ignore COMMAND's own failures).
#   skipped NAME WHY     records NAME as not run
#   suites_done          prints every result; fails if any suite failed or was skipped
_suite_lines=() _suite_failed=0 suite_status=0

suite() {
  local errexit=
  echo "== $1"
  case $- in *e*) errexit=1; set +e ;; esac
  (set -e; eval "$2")
  suite_status=$?
  [ -z "$errexit" ] || set -e
  if [ $suite_status -eq 0 ]; then
    _suite_lines+=("passed   $1")
  else
    _suite_lines+=("FAILED   $1 (exit $suite_status)") _suite_failed=1
  fi
}

skipped() {
  _suite_lines+=("skipped  $1 ($2)") _suite_failed=1
}

suites_done() {
  echo "== results"
  printf '   %s\n' "${_suite_lines[@]}"
  return $_suite_failed
}
