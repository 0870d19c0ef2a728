#!/usr/bin/env bash
# An emulated 32-bit Debian 12 system with 32-bit Wine, for running the x86
# build where this machine cannot execute 32-bit code.
#
#   x86_vm.sh image               build the image once, outside any checkout,
#                                 in a folder named after its recipe (the hash
#                                 of this script and of the guest's setup),
#                                 and print that folder; later calls on the
#                                 same machine, from any clone, reuse it
#   x86_vm.sh run DIR SRC OUT CMD boot the image in DIR; SRC (read-only) and
#                                 OUT (writable) are shared with the guest as
#                                 /mnt/src and /mnt/out; the guest runs CMD
#                                 and powers off. The image is never written:
#                                 the guest's writes go to a throwaway overlay,
#                                 so runs from several clones can share it
#
# The cache lives in $KESTRELON_VM_CACHE, or /var/cache/kestrelon-x86-vm as
# root, or ~/.cache/kestrelon-x86-vm; a changed recipe makes a new folder
# there, and the folders of older recipes are deleted.
#
# Debian's packages only: debootstrap's first stage runs here, its second stage
# and "apt-get install wine32" run inside the emulated system. qemu-system-i386
# runs under software emulation (no KVM). The kernel and the initramfs's
# busybox are taken from the same Debian archive that the image is built from.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mirror="${KESTRELON_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
suite=bookworm
disk_size=8G
memory=3072

log() { echo "[x86_vm $(date +%H:%M:%S)] $*"; }

# Filename and SHA256 of a package in the archive index that debootstrap
# fetched and checked against the archive's signed Release file.
package_field() {
  local index="$1" name="$2" field="$3"
  awk -v p="$name" -v f="$field:" '
    $1 == "Package:" { here = ($2 == p) }
    here && $1 == f { print $2; exit }' "$index"
}

fetch_package() {
  local index="$1" name="$2" dest="$3"
  local file sum
  file="$(package_field "$index" "$name" Filename)"
  sum="$(package_field "$index" "$name" SHA256)"
  [ -n "$file" ] && [ -n "$sum" ] || { echo "package $name not in the archive index" >&2; return 1; }
  curl -fsS --retry 3 -o "$dest" "$mirror/$file"
  echo "$sum  $dest" | sha256sum -c --quiet -
}

# The modules the initramfs loads (disk, network, ext4, 9p), after the modules
# each needs, as paths under the kernel's module folder. A module's needs are
# its "depends=" entry in the module's own .modinfo strings.
module_closure() {
  local moddir="$1"; shift
  local seen=" " order=()
  local -A paths=()
  local f base
  while read -r f; do
    base="${f##*/}"; base="${base%.ko}"
    paths["${base//-/_}"]="$f"
  done < <(find "$moddir/kernel" -name '*.ko')
  visit() {
    local name="$1" path dep
    case "$seen" in *" $name "*) return 0 ;; esac
    seen="$seen$name "
    path="${paths[${name//-/_}]:-}"
    [ -n "$path" ] || { echo "module $name not found" >&2; return 1; }
    for dep in $(tr '\0' '\n' < "$path" | sed -n 's/^depends=//p' | tr ',' ' '); do
      visit "$dep" || return 1
    done
    order+=("$path")
  }
  local name
  for name in "$@"; do visit "$name" || return 1; done
  printf '%s\n' "${order[@]}"
}

make_initramfs() {
  local dir="$1" kernel_root="$2" busybox_root="$3"
  local version moddir tree
  version="$(ls "$kernel_root/lib/modules")"
  moddir="$kernel_root/lib/modules/$version"
  tree="$dir/initramfs"
  rm -rf "$tree"
  mkdir -p "$tree/bin" "$tree/modules" "$tree/proc" "$tree/sys" "$tree/dev" "$tree/newroot"
  cp "$busybox_root/bin/busybox" "$tree/bin/busybox"
  local i=0 path name
  : > "$tree/modules/order"
  while read -r path; do
    i=$((i + 1))
    name="$(printf %02d $i)-$(basename "$path")"
    cp "$path" "$tree/modules/$name"
    echo "$name" >> "$tree/modules/order"
  done < <(module_closure "$moddir" virtio_pci virtio_blk virtio_net crc32c_generic ext4 9pnet_virtio 9p)
  cp "$here/x86_vm_init.sh" "$tree/init"
  chmod +x "$tree/init"
  (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) > "$dir/initrd.img"
}

cache_root() {
  if [ -n "${KESTRELON_VM_CACHE:-}" ]; then echo "$KESTRELON_VM_CACHE"
  elif [ "$(id -u)" -eq 0 ]; then echo /var/cache/kestrelon-x86-vm
  else echo "${XDG_CACHE_HOME:-$HOME/.cache}/kestrelon-x86-vm"; fi
}

# The recipe: what decides the image's contents, this script and the guest's
# setup step. The initramfs is made anew at each boot, and the guest's test
# step runs on an overlay, so neither is part of it.
recipe() {
  { cat "$here/x86_vm.sh"; sed -n '/^  setup)$/,/;;$/p' "$here/x86_vm_guest.sh"; } | sha256sum | cut -c1-16
}

# Prints the folder of the image for today's recipe, building it first when
# it is not there. Built in a scratch folder and renamed when whole, under a
# lock, so that a killed or concurrent build never leaves a half image for
# others to use.
cached_image() {
  local root name
  root="$(cache_root)"
  name="image-$(recipe)"
  mkdir -p "$root"
  (
    flock 9
    if [ ! -f "$root/$name/ready" ]; then
      rm -rf "$root/$name.building"
      build_image "$root/$name.building" >&2 || exit 1
      rm -rf "$root/$name"
      mv "$root/$name.building" "$root/$name"
      local old
      for old in "$root"/image-*; do
        [ "$old" = "$root/$name" ] || rm -rf "$old"
      done
    fi
  ) 9>"$root/lock" || return 1
  echo "$root/$name"
}

build_image() {
  local dir="$1"
  [ -n "$dir" ] || { echo "x86_vm.sh image: no folder given" >&2; return 2; }
  command -v debootstrap >/dev/null && command -v qemu-system-i386 >/dev/null \
    || { echo "needs debootstrap and qemu-system-x86 (tools/install_deps.sh x86)" >&2; return 1; }
  mkdir -p "$dir"
  local rootfs="$dir/rootfs"
  if [ ! -f "$dir/first-stage" ]; then
    log "debootstrap first stage (i386, $suite)"
    local attempt
    for attempt in 1 2 3; do
      rm -rf "$rootfs"
      debootstrap --foreign --arch=i386 --variant=minbase --include=ca-certificates \
        "$suite" "$rootfs" "$mirror" > "$dir/debootstrap.log" 2>&1 && break
      tail -5 "$dir/debootstrap.log" >&2
      [ "$attempt" -lt 3 ] || return 1
      log "debootstrap failed (attempt $attempt); again"
    done
    touch "$dir/first-stage"
  fi
  local index kernel_package
  index="$(ls "$rootfs"/var/lib/apt/lists/*_binary-i386_Packages)"
  kernel_package="$(package_field "$index" linux-image-686 Depends | tr -d ',')"
  log "kernel $kernel_package and busybox from the archive"
  rm -rf "$dir/kernel" "$dir/busybox"
  fetch_package "$index" "$kernel_package" "$dir/kernel.deb"
  fetch_package "$index" busybox-static "$dir/busybox.deb"
  dpkg-deb -x "$dir/kernel.deb" "$dir/kernel"
  dpkg-deb -x "$dir/busybox.deb" "$dir/busybox"
  cp "$dir"/kernel/boot/vmlinuz-* "$dir/vmlinuz"
  log "disk image ($disk_size, sparse)"
  rm -f "$dir/disk.raw"
  mke2fs -q -t ext4 -d "$rootfs" -L kestrelon "$dir/disk.raw" "$disk_size"
  rm -rf "$rootfs" "$dir/first-stage"
  log "first boot: second stage and wine32 inside the emulated system"
  mkdir -p "$dir/out"
  boot "$dir" "$(cd "$here/.." && pwd)" "$dir/out" "/mnt/src/tools/x86_vm_guest.sh setup"
  [ -f "$dir/out/setup-done" ] || { echo "the emulated system did not finish its setup; see $dir/out/console.log" >&2; return 1; }
  touch "$dir/ready"
  log "image ready in $dir"
}

# boot DIR SRC OUT COMMAND: COMMAND runs in the guest's root after the shares
# are mounted; its output and the kernel's go to OUT/console.log.
boot() {
  local dir="$1" src="$2" out="$3" command="$4"
  # The guest reads its command and the shares' paths from the kernel line;
  # blanks in them are passed as %20.
  local encoded="${command// /%20}"
  # Made at each boot (it takes a second), so that it follows x86_vm_init.sh;
  # in the run's own folder, since the image's folder is shared.
  local boot_files="$out/boot"
  mkdir -p "$boot_files"
  make_initramfs "$boot_files" "$dir/kernel" "$dir/busybox"
  # The disk is written through a throwaway overlay unless this boot is the
  # image's own first one.
  local disk="file=$dir/disk.raw,if=virtio,format=raw,cache=unsafe"
  [ -f "$dir/ready" ] && disk="$disk,snapshot=on"
  timeout --foreground "${KESTRELON_VM_TIMEOUT:-7200}" \
    qemu-system-i386 -nodefaults -nographic -no-reboot \
      -accel tcg,thread=multi -smp 2 -cpu max,smap=off -m "$memory" \
      -kernel "$dir/vmlinuz" -initrd "$boot_files/initrd.img" \
      -append "console=ttyS0 quiet panic=-1 kestrelon.src=$src kestrelon.out=$out kestrelon.run=$encoded" \
      -drive "$disk" \
      -netdev user,id=net0 -device virtio-net-pci,netdev=net0,romfile= \
      -virtfs "local,path=$src,mount_tag=src,security_model=none,readonly=on" \
      -virtfs "local,path=$out,mount_tag=out,security_model=none" \
      -serial "file:$out/console.log" -monitor none
}

case "${1:-}" in
  image) cached_image ;;
  run)
    [ -f "$2/ready" ] || { echo "no image in $2: run x86_vm.sh image $2 first" >&2; exit 1; }
    mkdir -p "$4"
    boot "$2" "$3" "$4" "$5" ;;
  *) echo "usage: x86_vm.sh image DIR | run DIR SRC OUT JOB" >&2; exit 2 ;;
esac
