# Shared steps of the tests that change nodeloom's users' similarity file
# while a real run reads it; sourced by cut_while_read_test.sh and
# rewrite_while_read_test.sh, which run in a folder of their own.

# Returns once process PID has userssims.csv mapped (or has ended).
wait_until_mapped() {
  until grep -qs userssims.csv "/proc/$1/maps"; do
    kill -0 "$1" 2>/dev/null || break
  done
}

# Checks a run that ended with status 2: its last line of errors.txt is
# EXPECTED and it wrote no output. Prints what is wrong and returns 1
# otherwise.
check_failed_run() {
  if [[ "$(tail -n 1 errors.txt)" != "$1" ]]; then
    echo "status 2, but the last line is: $(tail -n 1 errors.txt)"
    return 1
  fi
  for output in ratings.xml ratings.html ratings.prop; do
    if [[ -e $output ]]; then
      echo "the failed run wrote $output"
      return 1
    fi
  done
}

# The message of a run that ended with another status.
report_other_status() {
  echo "status $1 (a signal is 128 + its number); last line: $(tail -n 1 errors.txt)"
}
