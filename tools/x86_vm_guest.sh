#!/bin/sh
# Runs inside the emulated x86 system (see x86_vm.sh and x86_vm_init.sh).
#   setup          first boot: debootstrap's second stage, then 32-bit Wine,
#                  CTest and the locales the tests pose as
#   test           copy the checkout's source and x86 build from the read-only
#                  share to the same path on the guest's disk, then run the
#                  ctest tests that match TESTS of /mnt/out/job.env (CASES, if
#                  set there, is the GoogleTest filter of the cases), posing
#                  as Windows XP
# Results go to the writable share: ctest's output, its JUnit file, its exit
# code, and how long each step took.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export PATH
out=/mnt/out
src="$KESTRELON_SRC"
export HOME=/root LANG=C.UTF-8
started=$(date +%s)
step() { echo "$1 $(( $(date +%s) - started ))" >> "$out/timings"; started=$(date +%s); }

mkdir -p /tmp /dev/pts /dev/shm /run
mount -t proc proc /proc 2>/dev/null
mount -t sysfs sysfs /sys 2>/dev/null
mount -t tmpfs tmpfs /tmp 2>/dev/null
mount -t tmpfs tmpfs /dev/shm 2>/dev/null
mount -t tmpfs tmpfs /run 2>/dev/null
mount -t devpts devpts /dev/pts 2>/dev/null
chmod 1777 /tmp /dev/shm
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd

case "$1" in
  setup)
    if [ -d /debootstrap ]; then
      /debootstrap/debootstrap --second-stage > "$out/second-stage.log" 2>&1 || { tail -30 "$out/second-stage.log"; exit 1; }
      step second-stage
    fi
    echo "nameserver 10.0.2.3" > /etc/resolv.conf
    echo "deb http://deb.debian.org/debian bookworm main" > /etc/apt/sources.list
    echo kestrelon-x86 > /etc/hostname
    echo 'Acquire::Retries "5";' > /etc/apt/apt.conf.d/80retries
    apt-get update -q > "$out/apt.log" 2>&1 || { tail -30 "$out/apt.log"; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      wine wine32 cmake locales >> "$out/apt.log" 2>&1 || { tail -30 "$out/apt.log"; exit 1; }
    step wine32
    sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/; s/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    locale-gen > /dev/null 2>&1
    apt-get clean
    step locales
    touch "$out/setup-done" ;;
  test)
    TESTS=; CASES=
    . "$out/job.env"
    rm -rf "$src"
    mkdir -p "$src"
    # The build's prefix stays on the guest's disk from run to run.
    mkdir -p /var/lib/kestrelon/wine
    (cd /mnt/src && tar -cf - --exclude=./build --exclude=./.git . ) | (cd "$src" && tar -xf -)
    mkdir -p "$src/build"
    (cd /mnt/src/build && tar -cf - --exclude=./x86/wine --exclude='*.obj' --exclude='*.a' x86) | (cd "$src/build" && tar -xf -)
    ln -sfn /var/lib/kestrelon/wine "$src/build/x86/wine"
    step copy
    # Posing as Windows XP: the prefix's default version, which a test's own
    # per-program setting still overrides.
    KESTRELON_WINDOWS_VERSION=winxp "$src/tools/make_prefix.sh" /var/lib/kestrelon/wine > "$out/prefix.log" 2>&1
    step prefix
    rm -f "$out/junit.xml"
    [ -n "$CASES" ] && export GTEST_FILTER="$CASES"
    ctest --test-dir "$src/build/x86" -j2 --timeout 1800 --output-on-failure \
      --test-output-size-passed 4000000 --test-output-size-failed 4000000 \
      -R "$TESTS" --output-junit "$out/junit.xml" > "$out/ctest.log" 2>&1
    echo $? > "$out/ctest.rc"
    step tests ;;
esac
