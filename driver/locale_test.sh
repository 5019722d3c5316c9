#!/usr/bin/env bash
# nodeloom and nodeloom-export in locales other than the C locale, each built
# with localedef into a folder of the test's own (LOCPATH), never into the
# system:
#   - de_DE.UTF-8, whose decimal separator is a comma: a full stop still
#     separates decimals (in the files and in the threshold), the locale's
#     comma does too inside quotes, and the labels are written with the comma
#     as before; nodeloom-export reads the document;
#   - ja_JP.SJIS and ja_JP.eucJP: a name in the locale's set goes into a
#     document that declares it, which nodeloom-export reads (its GraphML is
#     UTF-8); a Latin-1 name is refused with its place.
#
#   driver/locale_test.sh NODELOOM NODELOOM-EXPORT
#
# Exits 77 (skipped) when localedef cannot build the locales here.
set -u
nodeloom=$1
exporter=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/nodeloom-locale-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir loc
build_locale() {  # SOURCE CHARMAP NAME
  localedef -i "$1" -f "$2" "loc/$3" >/dev/null 2>&1
  [[ -e "loc/$3/LC_CTYPE" ]]
}
build_locale de_DE UTF-8 de_DE.UTF-8 && build_locale ja_JP SHIFT_JIS ja_JP.SJIS &&
  build_locale ja_JP EUC-JP ja_JP.eucJP || { echo "localedef cannot build the locales here"; exit 77; }
export LOCPATH=$work/loc
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# ---- A comma locale -----------------------------------------------------------
[[ $(LC_ALL=de_DE.UTF-8 locale decimal_point) == "," ]] || fail "de_DE.UTF-8 does not have a decimal comma"
printf ',x,y,z\nann,4,3,\nbob,5,,2\ncy,,1,4\n' > ratings.csv
printf '#\n#\n,ann,bob,cy\nann,1,0.9,0.2\nbob,0.9,1,0.45\ncy,0.2,0.45,1\n#\n#\n' > users.csv
printf '#\n#\n,x,y,z\nx,1,0.8,"0,35"\ny,0.8,1,0.5\nz,"0,35",0.5,1\n#\n#\n' > items.csv
mkdir c de-point de-comma
for run in c:C:0.3 de-point:de_DE.UTF-8:0.3 de-comma:de_DE.UTF-8:0,3; do
  IFS=: read -r folder locale threshold <<< "$run"
  cp ratings.csv users.csv items.csv "$folder"/
  # The C locale has no comma separator: its items' file holds full stops.
  [[ $locale == C ]] && sed -i 's/"0,35"/0.35/g' "$folder/items.csv"
  (cd "$folder" && LC_ALL=$locale "$nodeloom" ratings.csv users.csv items.csv "$threshold" 0 show >/dev/null 2>err.txt)
  status=$?
  [[ $status == 0 ]] || fail "$locale, threshold $threshold: status $status: $(tail -n 1 "$folder/err.txt")"
done
# The same graph, its labels written with the locale's comma.
sed -E 's#<label>(-?[0-9]+)\.([0-9]+)</label>#<label>\1,\2</label>#' c/ratings.xml > expected.xml
grep -q '<label>0,90</label>' expected.xml || fail "the C locale's document has no label 0.90: $(grep -c edge c/ratings.xml) edges"
cmp -s expected.xml de-point/ratings.xml || fail "de_DE with threshold 0.3 made another graph"
cmp -s de-point/ratings.xml de-comma/ratings.xml || fail "de_DE: thresholds 0.3 and 0,3 made different graphs"
LC_ALL=de_DE.UTF-8 "$exporter" --to graphml -o de.graphml de-point/ratings.xml 2>err.txt ||
  fail "nodeloom-export in de_DE: $(tail -n 1 err.txt)"
grep -q 'key="weight">0.9<' de.graphml || fail "nodeloom-export in de_DE: no weight 0.9 in $(grep -c weight de.graphml) weights"

# ---- Shift_JIS and EUC-JP ----------------------------------------------------------
for run in ja_JP.SJIS:Shift_JIS:'\x93\xfa\x96\x7b' ja_JP.eucJP:EUC-JP:'\xc6\xfc\xcb\xdc'; do
  IFS=: read -r locale encoding name <<< "$run"
  mkdir "$locale" && cd "$locale" || exit 1
  printf "#\n#\n,ann,bob\nann,1,0.9\nbob,0.9,1\n#\n#\n" > u.csv
  printf ",book,\"$name\"\nann,4,3\nbob,3,\n" > r.csv
  printf "#\n#\n,book,\"$name\"\nbook,1,0.8\n\"$name\",0.8,1\n#\n#\n" > i.csv
  LC_ALL=$locale "$nodeloom" r.csv u.csv i.csv 0.5 0 show >/dev/null 2>err.txt ||
    fail "$locale: a name in the locale's set: $(tail -n 1 err.txt)"
  [[ $(head -n 1 r.xml) == "<?xml version=\"1.0\" encoding=\"$encoding\"?>"$'\r' ]] ||
    fail "$locale: the document's first line is $(head -n 1 r.xml)"
  LC_ALL=$locale "$exporter" --to graphml -o r.graphml r.xml 2>err.txt || fail "$locale: nodeloom-export: $(tail -n 1 err.txt)"
  grep -q $'\xe6\x97\xa5\xe6\x9c\xac' r.graphml 2>/dev/null || fail "$locale: the GraphML lacks the name in UTF-8"
  # Latin-1, not text in the locale's set.
  printf ',book,"caf\xe9"\nann,4,3\nbob,3,\n' > l1.csv
  printf '#\n#\n,book,"caf\xe9"\nbook,1,0.8\n"caf\xe9",0.8,1\n#\n#\n' > l1i.csv
  LC_ALL=$locale "$nodeloom" l1.csv u.csv l1i.csv 0.5 0 show >/dev/null 2>err.txt
  status=$?
  expected="nodeloom: error: l1.csv: line 1: The column name \"caf\\xE9\" cannot stand in an XML document: it holds bytes that are not text in $encoding (0xE9)."
  [[ $status == 2 && "$(tail -n 1 err.txt)" == "$expected" ]] ||
    fail "$locale: a Latin-1 name: status $status, $(tail -n 1 err.txt)"
  [[ ! -e l1.xml ]] || fail "$locale: the refused run wrote l1.xml"
  cd ..
done

(( failures == 0 )) || exit 1
echo "every locale case passed"
