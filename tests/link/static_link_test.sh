#!/usr/bin/env bash
# vek needs nothing of the C library that loads shared objects at run time
# (name service, iconv, locales, dlopen), so a static vek behaves as the
# dynamic one. Checks vek's own objects for such calls and, when vek is
# linked statically, that the binary has no program interpreter, no shared
# libraries, no name-service code, and runs.
#
# When vek is linked in the order of an order file (VEK_LINK_ORDER), also
# checks that the linker followed it: the first of vek's own functions the
# file names (each in a section of its own) lie in the binary in that
# order, at rising addresses.
#
# Usage: static_link_test.sh VEK LINK_MODE ORDER_FILE|- NM READELF OBJECT_OR_ARCHIVE...
set -euo pipefail
vek=$1 mode=$2 order=$3 nm=$4 readelf=$5
shift 5

status=0
fail() {
  echo "static_link_test: $*" >&2
  status=1
}

undefined=$("$nm" -u "$@" 2>/dev/null | awk 'NF {print $NF}' | sort -u)
for sym in getpwnam getpwuid getpwnam_r getpwuid_r getpwent getgrnam getgrgid getgrouplist \
  initgroups getlogin getlogin_r getaddrinfo getnameinfo gethostbyname gethostbyname2 \
  gethostbyaddr getservbyname getprotobyname dlopen dlsym dlmopen iconv_open setlocale \
  newlocale uselocale nl_langinfo catopen; do
  if grep -qx "$sym" <<<"$undefined"; then fail "vek's objects call $sym"; fi
done

case $mode in
static | static-pie)
  if "$readelf" -l "$vek" | grep -q 'INTERP'; then fail "$vek has a program interpreter"; fi
  if "$readelf" -d "$vek" 2>/dev/null | grep -q '(NEEDED)'; then fail "$vek needs shared libraries"; fi
  if "$nm" "$vek" | grep -q ' __nss_'; then fail "$vek holds name-service code"; fi
  [ "$("$vek" -dumpversion)" != "" ] || fail "$vek -dumpversion printed nothing"
  ;;
dynamic) ;;
*) fail "unknown link mode $mode" ;;
esac

if [ "$order" != - ]; then
  # The first 40 names of the file that are vek's functions in the binary
  # (an order file may name what this build lacks), with their addresses.
  placed=$("$nm" "$vek" | awk 'NR == FNR { if ($2 ~ /^[tT]$/ && $3 ~ /^_ZN3vek/ && !($3 in at)) at[$3] = $1; next }
    ($1 in at) && n < 40 { print at[$1], $1; n++ }' - "$order")
  [ "$(wc -l <<<"$placed")" -ge 20 ] || fail "fewer than 20 names of $order are functions of $vek"
  sorted=$(LC_ALL=C sort <<<"$placed")
  [ "$placed" = "$sorted" ] || fail "$vek is not laid out in the order of $order:
$(diff <(echo "$placed") <(echo "$sorted") | head -10)"
fi
exit $status
