#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds every configuration and runs every
# test. Usage: scripts/test-all.sh [PRESET...]   (default: all of CI's)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh || exit 1
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(windows native native-asan native-tsan native-fuzz)
pass=0; fail=0; status=0
# Logs stay in this tree's build folder: two checkouts testing at once on
# one machine must not write (and count) each other's logs.
logs=$top/build/ci-logs
mkdir -p "$logs"
for p in "${presets[@]}"; do
  echo "=== $p: configure and build"
  if ! { cmake --preset "$p" >"$logs/configure-$p.log" 2>&1 && cmake --build --preset "$p"; }; then
    cat "$logs/configure-$p.log" | tail -20
    echo "=== $p: BUILD FAILED"; status=1; fail=$((fail + 1)); continue
  fi
  filter=()
  # TSan runs the tests of concurrent code; everything runs under ASan+UBSan.
  [ "$p" = native-tsan ] && filter=(-L concurrency)
  # The libFuzzer build runs only its bounded fuzz sessions.
  [ "$p" = native-fuzz ] && filter=(-L '^fuzz$')
  echo "=== $p: test"
  log=$logs/ctest-$p.log
  ctest --preset "$p" "${filter[@]}" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    nf=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    pass=$((pass + total - nf)); fail=$((fail + nf))
  fi
done
echo
echo "$pass passed, $fail failed (logs in $logs)"
exit $status
