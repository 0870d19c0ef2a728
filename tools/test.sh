#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both presets, runs
# every test of the x64 build under its sealed Wine prefix, the host-side
# import check of the x86 build, and the x86 build's unit and end-to-end tests
# inside an emulated 32-bit system posing as Windows XP (tools/test_x86.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools/install_deps.sh qemu-system-x86 debootstrap cpio curl e2fsprogs
start=$(date +%s)
tools/build.sh x64 x86
built=$(date +%s)
status=0
echo "== tests of the x64 build"
x64_failed=0
ctest --preset x64 -j2 || { status=1; x64_failed=1; }
echo "== host-side checks of the x86 build"
ctest --preset x86 -R '^xp_imports$' || status=1
tested=$(date +%s)
echo "== tests of the x86 build in the emulated 32-bit system"
tools/test_x86.sh --full || status=1
end=$(date +%s)
echo "build: $((built - start)) s, x64 tests: $((tested - built)) s, x86 in emulation: $((end - tested)) s"
ls -l build/x64/bin/kestrelon_setup.exe build/x64/bin/uninstall.exe build/x64/bin/kestrelon_bundle.exe build/x86/bin/kestrelon_setup.exe build/x86/bin/uninstall.exe build/x86/bin/kestrelon_bundle.exe | awk '{print $5, $9}'
if [ "$x64_failed" = 1 ]; then
  # Last, where a cut summary of this output still shows it: the x64 build's
  # failed cases, each with the lines that say why, from ctest's full log.
  echo "== failed cases of the x64 build"
  grep -B2 -A12 -E '^\[  FAILED  \] [^ ]+ \(|: Failure$|^FAIL: ' build/x64/Testing/Temporary/LastTest.log | head -n 200 || true
fi
exit $status
