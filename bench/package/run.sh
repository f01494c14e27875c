#!/usr/bin/env bash
# The Debian package's size and installed size, and the time from `make run` on a built tree
# (nothing to rebuild) to the window, against starting the built executable directly.
# Usage: run.sh [build-dir] [runs]; needs $DISPLAY (bench/run-all runs it under xvfb-run).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}

scripts/build-package "$build" "$build-release" >/dev/null
deb=$(ls "$build"/quenzar-dashboard_*.deb)
/usr/bin/python3 - "$deb" "$build/quenzar-dashboard-window" "$build-release/generated/asset_blob.bin" <<'PY'
import os, subprocess, sys
deb, dev_exe, blob = sys.argv[1:]
installed_kib = int(subprocess.check_output(["dpkg-deb", "-f", deb, "Installed-Size"]))
listing = subprocess.check_output(["dpkg-deb", "-c", deb], text=True).splitlines()
files = {line.split()[-1]: int(line.split()[2]) for line in listing if not line.startswith("d")}
exe = files["./usr/libexec/quenzar-dashboard-window"]
command = files["./usr/bin/quenzar-dashboard"]
mib = lambda n: n / 1048576
deb_size = os.path.getsize(deb)
print(f"package {os.path.basename(deb)}: {mib(deb_size):.2f} MiB")
print(f"installed: {installed_kib / 1024:.2f} MiB (Installed-Size), {len(files)} files, "
      f"{mib(sum(files.values())):.2f} MiB of file contents; package/installed {deb_size / (installed_kib * 1024):.2f}")
print(f"  /usr/bin/quenzar-dashboard, the command that hands a start over: {command / 1024:.0f} KiB")
print(f"  /usr/libexec/quenzar-dashboard-window (stripped release): {mib(exe):.2f} MiB, "
      f"of which the compressed page {mib(os.path.getsize(blob)):.2f} MiB")
if os.path.exists(dev_exe):
    dev = os.path.getsize(dev_exe)
    print(f"  baseline: the development build's executable (RelWithDebInfo, not stripped): {mib(dev):.2f} MiB; "
          f"packaged/development {exe / dev:.2f}")
PY

# Both commands must find a built tree: the first `make run` below may still configure.
make --no-print-directory build-app BUILD="$build" >/dev/null
probe=(scripts/x11-window --title Quenzar --timeout 120)
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
for ((i = 0; i < runs; i++)); do
  # Alternated, so that a change in the machine's load falls on both alike.
  "${probe[@]}" -- "$build/quenzar-dashboard" </dev/null 2>/dev/null | tail -1 >>"$samples/direct"
  "${probe[@]}" -- make --no-print-directory run BUILD="$build" </dev/null 2>/dev/null | tail -1 >>"$samples/make"
done
/usr/bin/python3 - "$samples" <<'PY'
import json, statistics, sys
def load(name):
    with open(f"{sys.argv[1]}/{name}") as f:
        return [json.loads(line) for line in f if line.startswith("{")]
direct, make = load("direct"), load("make")
def med(group, key):
    return statistics.median(sample[key] for sample in group)
for group, label in ((direct, "built executable started directly (baseline)"), (make, "make run on a built tree")):
    print(f"{label}: window {med(group, 'window_s'):.2f} s, page painted {med(group, 'painted_s'):.2f} s "
          f"(medians of {len(group)} runs)")
print(f"make run / direct: window {med(make, 'window_s') / med(direct, 'window_s'):.2f}, "
      f"painted {med(make, 'painted_s') / med(direct, 'painted_s'):.2f}; "
      f"make run adds {med(make, 'window_s') - med(direct, 'window_s'):.2f} s before the window")
PY
