# Steps of scripts/test: each step's output is shown as it comes and kept, and the run ends with
# one verdict line that names every step with what it counted, or the step that failed.
# Sourced; needs a folder for the kept output in $steps_log_dir.
#
#   step NAME [--summary TEXT] COMMAND...   runs COMMAND; on failure prints the verdict and exits
#                                           with its status
#   steps_verdict                           prints the verdict of a run that went through

steps_done=()     # "NAME: what it counted" of every step that passed
steps_planned=()  # names of the steps still to come, for the verdict of a failed run

# What a step's output counted: ctest's summary when it ran ctest (with the names of up to five
# tests that failed), else its last line that is not empty, without the step's own name before it
# ("05-lint: ..." or "lint: ..." of the step 05-lint). A step that failed after all its tests
# passed (a sanitizer stage that found reports) is summed up by its last line as well.
step_summary() {
  local log=$1 name=$2 rc=${3:-0} line failed total names
  line=$(grep -aE '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [[ -n $line ]]; then
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$line")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  fi
  if [[ -n $line ]] && ! ((failed == 0 && rc != 0)); then
    if ((failed == 0)); then
      echo "$total of $total tests passed"
    else
      names=$(sed -n '/^The following tests FAILED:/,/^[^[:space:]]/s/^[[:space:]]*[0-9]* - \([^ ]*\).*/\1/p' "$log" |
        head -5 | paste -sd, - | sed 's/,/, /g')
      ((failed > 5)) && names="$names, ..."
      echo "$failed of $total tests failed${names:+ ($names)}"
    fi
    return
  fi
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -a -v '^[[:space:]]*$' | tail -1 |
    sed -E "s/^([0-9]+-)?${name#[0-9]*-}: //" || true
}

step() {
  local name=$1 summary="" log rc
  shift
  if [[ ${1:-} == --summary ]]; then
    summary=$2
    shift 2
  fi
  log="$steps_log_dir/${#steps_done[@]}.log"
  set +e
  "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  # The step is no longer to come.
  local rest=() s
  for s in "${steps_planned[@]}"; do [[ $s == "$name" ]] || rest+=("$s"); done
  steps_planned=("${rest[@]}")
  if ((rc != 0)); then
    local line="FAILED at $name (status $rc): $(step_summary "$log" "$name" "$rc")"
    ((${#steps_done[@]})) && line+="; passed before it: $(steps_join "; " "${steps_done[@]}")"
    ((${#steps_planned[@]})) && line+="; not run: $(steps_join ", " "${steps_planned[@]}")"
    echo
    echo "scripts/test: $line"
    exit "$rc"
  fi
  steps_done+=("$name: ${summary:-$(step_summary "$log" "$name")}")
}

steps_join() {  # steps_join SEPARATOR ITEM...
  local sep=$1 out=$2 s
  shift 2
  for s in "$@"; do out+="$sep$s"; done
  echo "$out"
}

steps_verdict() {
  echo
  echo "scripts/test: PASSED: $(steps_join "; " "${steps_done[@]}")"
}
