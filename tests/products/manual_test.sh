#!/bin/sh
# The shipped manual: the plug-in's bundle holds it in Contents/Resources and the standalone
# program has the same file beside it; it is a PDF whose first page renders and reads as our
# manual.
#
#   manual_test.sh <bundle folder> <standalone program> <manual file name>
set -u
bundle=$1
program=$2
name=$3

fail() {
    echo "FAIL: $*"
    exit 1
}

in_bundle="$bundle/Contents/Resources/$name"
beside="$(dirname "$program")/$name"
[ -f "$in_bundle" ] || fail "the bundle holds no $in_bundle"
[ -f "$beside" ] || fail "no $beside beside the standalone program"
cmp -s "$in_bundle" "$beside" || fail "the two copies of the manual differ"
[ "$(head -c 5 "$in_bundle")" = "%PDF-" ] || fail "$in_bundle is not a PDF"

for tool in pdftoppm pdftotext pdfinfo; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (Debian package poppler-utils; tools/test.sh installs it)"
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pdftoppm -f 1 -l 1 -r 40 -png -singlefile "$in_bundle" "$out/page1" || fail "pdftoppm could not render the first page"
[ -s "$out/page1.png" ] || fail "pdftoppm wrote no picture"
# A PNG's header, and an A4 page at 40 dpi: about 331 x 468 pixels.
[ "$(head -c 8 "$out/page1.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the picture is not a PNG"
pdfinfo "$in_bundle" | grep -q "^Page size: *595.* x 842" || fail "the manual is not on A4 pages"
pages=$(pdfinfo "$in_bundle" | sed -n 's/^Pages: *//p')
[ "${pages:-0}" -ge 3 ] || fail "the manual has only ${pages:-0} pages"
pdftotext -f 1 -l 1 "$in_bundle" "$out/page1.txt" || fail "pdftotext could not read the first page"
for words in "Zorna Q" "OVERVIEW" "PATCHES"; do
    grep -q "$words" "$out/page1.txt" || fail "the first page does not say \"$words\""
done
echo "manual: $pages pages, first page rendered"
