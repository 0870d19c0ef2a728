#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both presets and runs
# every test of each under its own sealed Wine prefix. Programs of the x86
# build are reported as skipped on a machine that cannot run 32-bit Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools/install_deps.sh
start=$(date +%s)
tools/build.sh x64 x86
built=$(date +%s)
status=0
for preset in x64 x86; do
  echo "== tests of the $preset build"
  ctest --preset "$preset" -j2 || status=1
done
end=$(date +%s)
echo "build: $((built - start)) s, tests: $((end - built)) s"
ls -l build/x64/bin/kestrelon_setup.exe build/x64/bin/uninstall.exe build/x86/bin/kestrelon_setup.exe build/x86/bin/uninstall.exe | awk '{print $5, $9}'
exit $status
