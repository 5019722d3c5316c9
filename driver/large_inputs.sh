#!/usr/bin/env bash
# Writes the inputs of a large nodeloom run into the current folder, for the
# tests that change a similarity file while nodeloom reads it:
#   ratings.csv    3,000 users by 2,000 items, one rating a user
#   userssims.csv  3,000 users (80 MB), itemssims.csv 2,000 items (36 MB)
# Every similarity row holds the same cells, "0." and six digits each, so
# the files are large enough that reading one takes a while, and a file
# whose digits are all changed still reads as a table of the same size.
#
#   bash driver/large_inputs.sh
set -eu

# square PREFIX COUNT: a similarity file of COUNT names (PREFIX1, PREFIX2,
# ...) between its framing lines.
square() {
  awk -v prefix="$1" -v n="$2" 'BEGIN {
    ORS = "\r\n"
    for (i = 1; i <= n; i++) { header = header "," prefix i; cells = cells sprintf(",0.%06d", i * 7919 % 1000000) }
    print "# similarities"; print ""; print header
    for (i = 1; i <= n; i++) print prefix i cells
    print ""; print "# end of table"
  }'
}
# matrix USERS ITEMS: the data matrix, in which user k rated one item.
matrix() {
  awk -v users="$1" -v items="$2" 'BEGIN {
    ORS = "\r\n"
    for (j = 1; j <= items; j++) header = header ",i" j
    print header
    for (i = 1; i <= users; i++) {
      line = "u" i
      for (j = 1; j <= items; j++) line = line (j == i % items + 1 ? ",4" : ",")
      print line
    }
  }'
}

square u 3000 >userssims.csv
square i 2000 >itemssims.csv
matrix 3000 2000 >ratings.csv
