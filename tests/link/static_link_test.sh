#!/usr/bin/env bash
# vek needs nothing of the C library that loads shared objects at run time
# (name service, iconv, locales, dlopen), so a static vek behaves as the
# dynamic one. Checks vek's own objects for such calls and, when vek is
# linked statically, that the binary has no program interpreter, no shared
# libraries, no name-service code, and runs.
#
# Usage: static_link_test.sh VEK LINK_MODE NM READELF OBJECT_OR_ARCHIVE...
set -euo pipefail
vek=$1 mode=$2 nm=$3 readelf=$4
shift 4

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
exit $status
