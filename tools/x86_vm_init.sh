#!/bin/busybox sh
# The emulated x86 system's initramfs: loads the disk, network, ext4 and 9p
# modules, mounts the root disk and the host's shares (under /mnt),
# brings up QEMU's user network and hands over to the command on the kernel
# line (kestrelon.run). When that command ends the system powers off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /modules/order); do
  insmod "/modules/$module" 2>/dev/null || echo "initramfs: $module not loaded"
done
arg() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" /proc/cmdline | sed 's/%20/ /g'; }
src="$(arg kestrelon.src)"
out="$(arg kestrelon.out)"
run="$(arg kestrelon.run)"
i=0
while [ ! -b /dev/vda ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
mount -t ext4 /dev/vda /newroot || { echo "initramfs: no root disk"; poweroff -f; }
share() {
  mkdir -p "/newroot$2"
  mount -t 9p -o "trans=virtio,version=9p2000.L,msize=524288,cache=loose" "$1" "/newroot$2" \
    || echo "initramfs: share $1 not mounted at $2"
}
share src /mnt/src
share out /mnt/out
ip link set lo up
ip link set eth0 up
ip addr add 10.0.2.15/24 dev eth0
ip route add default via 10.0.2.2
mount --move /dev /newroot/dev
umount /sys
umount /proc
export KESTRELON_SRC="$src" KESTRELON_OUT="$out"
exec switch_root /newroot /bin/sh -c "$run; sync; echo 1 > /proc/sys/kernel/sysrq; echo o > /proc/sysrq-trigger; sleep 60"
