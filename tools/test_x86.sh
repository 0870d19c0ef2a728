#!/usr/bin/env bash
# Runs the x86 build's tests for real, inside an emulated 32-bit Debian 12
# system with 32-bit Wine (tools/x86_vm.sh), posing as Windows XP.
#
#   tools/test_x86.sh          the smoke subset: an unattended installation
#                              posing as XP, the window road to an
#                              installation, a two-stage removal (interactive
#                              and silent)
#   tools/test_x86.sh --full   the unit tests and the end-to-end suites of
#                              setup, the window and the uninstaller (part of
#                              tools/test.sh)
#   tools/test_x86.sh --all    every test of the x86 build: also the
#                              reliability suite and the planted-DLL test
#                              (about 20 minutes more)
#
# The first run on a machine builds the emulated system's image (about 10
# minutes) in a cache outside the checkout (tools/x86_vm.sh); later runs, from
# any clone, reuse it until its recipe changes. Each run makes its Wine prefix
# afresh on a throwaway overlay of the image. ctest runs inside the emulated
# system: every test it counts ran there. Its output is printed here and its
# exit code is this script's.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root="$(pwd)"
tools/install_deps.sh qemu-system-x86 debootstrap cpio curl e2fsprogs
started=$(date +%s)
tools/build.sh x86
built=$(date +%s)
# debootstrap needs root; the emulated system itself does not.
if [ "$(id -u)" -eq 0 ]; then image="$(tools/x86_vm.sh image)"; else image="$(sudo tools/x86_vm.sh image)"; fi
imaged=$(date +%s)

results="$root/build/x86-vm/results"
rm -rf "$results"
mkdir -p "$results"
cases=''
case "${1:-}" in
  --all) tests='^(platform_unit_tests|engine_unit_tests|setup_unit_tests|uninstall_unit_tests|setup_e2e_tests|window_e2e_tests|window_e2e_russian|uninstall_e2e_tests|exit_code_e2e_tests|bundle_unit_tests|bundle_e2e_tests|reliability_tests|planted_dll_tests)$' ;;
  --full) tests='^(platform_unit_tests|engine_unit_tests|setup_unit_tests|uninstall_unit_tests|setup_e2e_tests|window_e2e_tests|window_e2e_russian|uninstall_e2e_tests|exit_code_e2e_tests|bundle_unit_tests|bundle_e2e_tests)$' ;;
  "")
    tests='^(setup_e2e_tests|window_e2e_tests|uninstall_e2e_tests)$'
    cases='Poses/VersionTest.*/WindowsXp:WindowEndToEnd.OkInstallsForAllUsersAndEnds:UninstallEndToEnd.RemovalKeepingTheUserData:Table/SilentRemovalTest.*' ;;
  *) echo "usage: tools/test_x86.sh [--full | --all]" >&2; exit 2 ;;
esac
printf 'TESTS=%q\nCASES=%q\n' "$tests" "$cases" > "$results/job.env"
tools/x86_vm.sh run "$image" "$root" "$results" "/mnt/src/tools/x86_vm_guest.sh test"
ended=$(date +%s)

echo "== x86 tests inside the emulated system"
cat "$results/ctest.log" 2>/dev/null || echo "no test output: see $results/console.log"
if [ -f "$results/junit.xml" ]; then
  echo "== cases that ran (GoogleTest's own lines, from ctest's JUnit file)"
  grep -o '\[ *\(OK\|FAILED\|SKIPPED\) *\] [^ &]*' "$results/junit.xml" | grep -v ' tests\?,\? *$' | sort -u | sed 's/^/   /' || true
fi
echo "== time: build $((built - started)) s, image $((imaged - built)) s, emulated run $((ended - imaged)) s"
sed 's/^/   /' "$results/timings" 2>/dev/null || true
[ -f "$results/ctest.rc" ] || { echo "the tests did not run to their end in the emulated system"; exit 1; }
exit "$(cat "$results/ctest.rc")"
