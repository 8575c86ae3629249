#!/usr/bin/env bash
# The set-up's apt runs against a stand-in apt-get (and sudo) on PATH, so the real package manager is
# never touched: a lock held by another package manager is waited out with one message, a real
# failure stops at once with apt's own message, and the wait gives up at its limit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
# Fails with apt's lock message for the first $LOCKED_RUNS runs, then as $OUTCOME says; counts its runs.
cat > "$fake/apt-get" <<'STAND_IN'
#!/usr/bin/env bash
runs=$(($(cat "$FAKE_DIR/runs" 2>/dev/null || echo 0) + 1))
echo "$runs" > "$FAKE_DIR/runs"
if ((runs <= LOCKED_RUNS)); then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
fi
if [ "$OUTCOME" = fail ]; then
    echo "E: Unable to locate package no-such-package" >&2
    exit 100
fi
echo "installed"
STAND_IN
printf '#!/bin/sh\nexec "$@"\n' > "$fake/sudo"
chmod +x "$fake/apt-get" "$fake/sudo"
export PATH="$fake:$PATH" FAKE_DIR="$fake"

failures=0
# expect <name> <locked runs> <outcome> <lock wait> <status> <runs> <waiting messages> <output patterns>...
expect()
{
    local name="$1" status=0 output
    rm -f "$fake/runs"
    output="$(LOCKED_RUNS="$2" OUTCOME="$3" PACKAGE_LOCK_WAIT="$4" apt_get_waiting_for_locks install x 2>&1)" || status=$?
    local runs waits
    runs="$(cat "$fake/runs")"
    waits="$(grep -c "^Waiting up to .*held by process 4242 (unattended-upgr)" <<<"$output" || true)"
    local missing="" pattern
    for pattern in "${@:8}"; do
        grep -q "$pattern" <<<"$output" || missing+=" '$pattern'"
    done
    if [ "$status" != "$5" ] || [ "$runs" != "$6" ] || [ "$waits" != "$7" ] || [ -n "$missing" ]; then
        echo "FAIL $name: status $status (want $5), runs $runs (want $6), waiting messages $waits (want $7)," \
            "missing from the output:${missing:- nothing}"
        echo "$output"
        failures=$((failures + 1))
    fi
}

expect "a lock held for two runs is waited out" 2 succeed 600 0 3 1 "^installed"
expect "a real failure stops at once with apt's message" 0 fail 600 100 1 0 "Unable to locate package"
expect "a lock held past the limit gives up with apt's message" 5 succeed 0 100 1 0 "^Gave up waiting" \
    "^E: Could not get lock"
exit $((failures > 0))
