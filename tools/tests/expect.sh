# What the tool tests share (sourced): a table of expectations, each printed as "ok: WHAT" or
# "FAILED: WHAT (wanted ..., got ...)" and counted in $failures, which the test's last line
# turns into its exit status ([ "$failures" = 0 ]).
failures=0
expect() {  # expect WHAT WANTED GOT
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1 (wanted $2, got $3)"; failures=$((failures + 1)); fi
}
