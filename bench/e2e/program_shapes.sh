# Part programs of any number of lines for the host's scaling figures
# (sourced). make_program LINES FILE writes a program of about LINES lines:
# the set-up, then rounds of four measurements issued without waiting
# (named bore<round>-<k>), a sync and a circle fitted on the round's points
# by their name prefix ("bore<round>-*"): the shape that once made the
# check and the run scan every point for each feature.
make_program() {
  local lines=$1 file=$2
  awk -v lines="$lines" 'BEGIN {
    print "units mm"
    print "tip T1 number 1 diameter 2.0"
    print "init"
    rounds = int((lines - 3) / 6)
    for (r = 1; r <= rounds; ++r) {
      for (k = 1; k <= 4; ++k)
        printf "&measure %d %d 0 0 0 1 name bore%d-%d\n", r % 200, k * 10, r, k
      print "sync"
      printf "feature f%d circle bore%d-*\n", r, r
    }
  }' >"$file"
}
