#!/usr/bin/env bash
# Signing a release with a throwaway certificate authority made here with
# openssl: tools/sign_release.sh on copies of the built programs of both
# presets and on a Windows Installer package made from the signed copies;
# osslsigncode verify against the authority passes for every signed file and
# fails once a byte is flipped; a time stamp from a local RFC 3161 server
# (127.0.0.1); a wrong password, a missing password, a missing key file and a
# time stamp server that does not answer change nothing. Then tools/package.sh
# itself, in a scratch copy of the tree whose build step is a stand-in (the
# programs are the built ones): a signed, time-stamped release with manifests,
# and the refusals that must leave an earlier dist as it was. Last, under Wine
# in the sealed prefix (KESTRELON_WINE_ROOT), the signed setup installs a
# payload that carries the signed uninstaller, and the release-list check
# (release_list_test.sh) passes with the signed setup.
#   signing_test.sh X64_BIN_DIR [X86_BIN_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
x64_bin="${1:?usage: signing_test.sh X64_BIN_DIR [X86_BIN_DIR]}"
x86_bin="${2:-}"
for tool in osslsigncode openssl wixl msiinfo python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
[ -f "$x64_bin/kestrelon_setup.exe" ] && [ -f "$x64_bin/uninstall.exe" ] ||
  { echo "FAIL: no built programs in $x64_bin"; exit 1; }
presets=(x64)
if [ -n "$x86_bin" ] && [ -f "$x86_bin/kestrelon_setup.exe" ] && [ -f "$x86_bin/uninstall.exe" ]; then
  presets+=(x86)
else
  echo "note: no x86 programs in '${x86_bin}': the x64 ones stand in for them in the package run"
  x86_bin=""
fi
work="$(mktemp -d)"
tsa_pid=""
cleanup() {
  [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
verify() { osslsigncode verify -CAfile "$work/ca/ca.pem" -TSA-CAfile "$work/ca/ca.pem" -in "$1" > "$work/verify.log" 2>&1; }
digest() { sha256sum "$1" | cut -d' ' -f1; }
password='a pass phrase; with $ign "quotes" & more'
export KESTRELON_SIGN_PASSWORD="$password"

echo "== a throwaway certificate authority, a code-signing certificate and a time stamp authority"
ca="$work/ca"
mkdir -p "$ca"
(
  cd "$ca"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Kestrelon Test Authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Kestrelon Test Signer"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 -extfile signer.ext
  openssl pkcs12 -export -out signer.pfx -inkey signer.key -in signer.pem -certfile ca.pem -passout env:KESTRELON_SIGN_PASSWORD
  openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Kestrelon Test Time Stamps"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' > tsa.ext
  openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out tsa.pem -days 2 -extfile tsa.ext
  printf '[tsa]\ndefault_tsa = here\n[here]\nserial = %s/tsa.serial\nsigner_digest = sha256\n' "$ca" > tsa.cnf
  printf 'default_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\naccuracy = secs:1\n' >> tsa.cnf
  printf 'ess_cert_id_alg = sha256\n' >> tsa.cnf
  echo 01 > tsa.serial
) > "$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; echo "FAIL: openssl could not make the certificates"; exit 1; }
pfx="$ca/signer.pfx"
rm -f "$ca/signer.key"
# The local time stamp server: answers each RFC 3161 request with openssl ts.
cat > "$work/tsa.py" <<'EOF'
import http.server, os, subprocess, sys, tempfile
ca = sys.argv[1]
class Stamp(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as t:
            open(os.path.join(t, "query"), "wb").write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(ca, "tsa.cnf"),
                                   "-queryfile", os.path.join(t, "query"), "-signer", os.path.join(ca, "tsa.pem"),
                                   "-inkey", os.path.join(ca, "tsa.key"), "-out", os.path.join(t, "reply")],
                                  capture_output=True)
            body = open(os.path.join(t, "reply"), "rb").read() if made.returncode == 0 else b""
        self.send_response(200 if body else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Stamp)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 "$work/tsa.py" "$ca" > "$work/tsa.port" 2> "$work/tsa.log" &
tsa_pid=$!
for _ in $(seq 1 50); do [ -s "$work/tsa.port" ] && break; sleep 0.1; done
[ -s "$work/tsa.port" ] || { cat "$work/tsa.log"; echo "FAIL: the local time stamp server did not start"; exit 1; }
tsa="http://127.0.0.1:$(cat "$work/tsa.port")/"
# A port with no server: 127.0.0.1 port 1.
no_tsa="http://127.0.0.1:1/"

echo "== the programs of each preset and a package made from the signed copies"
sign="$root/tools/sign_release.sh"
files=()
for preset in "${presets[@]}"; do
  bin="$x64_bin"; [ "$preset" = x86 ] && bin="$x86_bin"
  mkdir -p "$work/bin/$preset"
  cp "$bin/kestrelon_setup.exe" "$bin/uninstall.exe" "$work/bin/$preset/"
  files+=("$work/bin/$preset/kestrelon_setup.exe" "$work/bin/$preset/uninstall.exe")
done
t0=$(date +%s%N)
if "$sign" --pfx "$pfx" "${files[@]}" > "$work/sign.log" 2>&1; then
  ok "sign_release.sh signed ${#files[@]} programs in $(( ($(date +%s%N) - t0) / 1000000 )) ms"
else
  cat "$work/sign.log"; fail "sign_release.sh failed on the built programs"
fi
mkdir -p "$work/payload/Kestrelon/locales"
printf 'MZ browser stand-in' > "$work/payload/Kestrelon/quarlix.exe"
printf 'english' > "$work/payload/Kestrelon/locales/en-US.pak"
msi="$work/kestrelon-test-x64.msi"
"$root/tools/make_msi.sh" x64 "$work/bin/x64" "$work/payload" "144.0.7559.247 R2" "$msi" >/dev/null 2>&1 ||
  fail "make_msi.sh from the signed programs"
if "$sign" --pfx "$pfx" "$msi" > "$work/sign.log" 2>&1; then ok "sign_release.sh signed the package"; else
  cat "$work/sign.log"; fail "sign_release.sh failed on the package"; fi
for f in "${files[@]}" "$msi"; do
  name="${f#"$work"/}"
  if verify "$f"; then
    if grep -q 'Text description: Kestrelon' "$work/verify.log" && grep -q 'URL description: https://' "$work/verify.log" &&
       grep -q 'Message digest algorithm *: SHA256' "$work/verify.log"; then
      ok "$name: verifies against the authority, SHA-256, with the product's name and address"
    else
      fail "$name: verifies, but the name, the address or the SHA-256 digest is missing"; cat "$work/verify.log"
    fi
  else
    fail "$name: osslsigncode verify fails"; cat "$work/verify.log"
  fi
done
# The package carries the signed programs.
mkdir -p "$work/extracted"
(cd "$work/extracted" && msiextract "$msi" >/dev/null 2>&1) || true
carried_setup="$(find "$work/extracted" -name kestrelon_setup.exe | head -1)"
carried_uninstall="$(find "$work/extracted" -path '*Kestrelon/uninstall.exe' | head -1)"
if [ -n "$carried_setup" ] && [ -n "$carried_uninstall" ] && cmp -s "$carried_setup" "$work/bin/x64/kestrelon_setup.exe" &&
   cmp -s "$carried_uninstall" "$work/bin/x64/uninstall.exe"; then
  ok "the package carries the signed setup and uninstaller"
else
  fail "the package does not carry the signed programs"
fi

echo "== one flipped byte"
for f in "$work/bin/x64/kestrelon_setup.exe" "$work/bin/x64/uninstall.exe"; do
  cp "$f" "$work/flipped.exe"
  # A byte in the middle of the code, well before the signature at the end.
  at=$(( $(stat -c %s "$f") / 3 ))
  python3 -c 'import sys; p, at = sys.argv[1], int(sys.argv[2]); d = bytearray(open(p, "rb").read()); d[at] ^= 0xFF; open(p, "wb").write(d)' \
    "$work/flipped.exe" "$at"
  if ! cmp -s "$f" "$work/flipped.exe" && ! verify "$work/flipped.exe" && grep -q 'MISMATCH' "$work/verify.log"; then
    ok "$(basename "$f"): verify fails with byte $at flipped (digest mismatch)"
  else
    fail "$(basename "$f"): verify passes with byte $at flipped"
  fi
done
# In the package: a byte of its cabinet stream, found in the file by its content.
msiinfo extract "$msi" kestrelon.cab > "$work/cab" 2>/dev/null || true
at="$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); c = open(sys.argv[2], "rb").read(); print(d.find(c[1024:1088]) + 8 if len(c) > 1100 else -1)' "$msi" "$work/cab")"
cp "$msi" "$work/flipped.msi"
if [ "$at" -gt 8 ]; then
  python3 -c 'import sys; p, at = sys.argv[1], int(sys.argv[2]); d = bytearray(open(p, "rb").read()); d[at] ^= 0xFF; open(p, "wb").write(d)' \
    "$work/flipped.msi" "$at"
fi
if [ "$at" -gt 8 ] && ! verify "$work/flipped.msi"; then
  ok "the package: verify fails with byte $at (in its cabinet) flipped"
else
  fail "the package: verify passes with a byte of its cabinet flipped (offset $at)"
fi

echo "== a time stamp"
cp "$x64_bin/uninstall.exe" "$work/stamped.exe"
if "$sign" --timestamp "$tsa" --pfx "$pfx" "$work/stamped.exe" > "$work/sign.log" 2>&1 && verify "$work/stamped.exe" &&
   grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log"; then
  ok "--timestamp $tsa: time-stamped, and the stamp verifies"
else
  cat "$work/sign.log" "$work/verify.log"; fail "--timestamp: no verified time stamp"
fi

echo "== refusals change nothing"
# refused EXPECTED_CODE WORDS FILE... -- ARGS: sign_release.sh ARGS fails with
# that code and says WORDS, and FILE... keep their bytes.
refused() {
  local code="$1" words="$2"; shift 2
  local kept=() f
  while [ "$1" != -- ]; do kept+=("$1"); shift; done
  shift
  local before=() i=0
  for f in "${kept[@]}"; do before+=("$(digest "$f")"); done
  local got=0
  "$@" > "$work/refused.log" 2>&1 || got=$?
  local same=yes
  for f in "${kept[@]}"; do [ "$(digest "$f")" = "${before[$i]}" ] || same=no; i=$((i + 1)); done
  if [ "$got" = "$code" ] && grep -qi -- "$words" "$work/refused.log" && [ $same = yes ] &&
     [ -z "$(find "$work" -name '*.signing')" ]; then
    ok "$label: exit $got, \"$(grep -i -m1 -- "$words" "$work/refused.log" | cut -c1-110)\", files unchanged"
  else
    fail "$label: exit $got (expected $code), files unchanged: $same"; cat "$work/refused.log"
  fi
}
cp "$x64_bin/kestrelon_setup.exe" "$work/a.exe"
cp "$x64_bin/uninstall.exe" "$work/b.exe"
label="a wrong password"
refused 1 "wrong password" "$work/a.exe" "$work/b.exe" -- env KESTRELON_SIGN_PASSWORD="not the password" "$sign" --pfx "$pfx" "$work/a.exe" "$work/b.exe"
label="no password variable"
refused 2 "KESTRELON_SIGN_PASSWORD" "$work/a.exe" -- env -u KESTRELON_SIGN_PASSWORD "$sign" --pfx "$pfx" "$work/a.exe"
label="a missing key file"
refused 2 "is not there" "$work/a.exe" -- "$sign" --pfx "$work/none.pfx" "$work/a.exe"
label="an unknown option"
refused 2 "unknown option --sha1" "$work/a.exe" -- "$sign" --pfx "$pfx" --sha1 "$work/a.exe"
label="a time stamp server that does not answer"
refused 1 "no time stamp" "$work/a.exe" "$work/b.exe" -- "$sign" --pfx "$pfx" --timestamp "$no_tsa" "$work/a.exe" "$work/b.exe"
# All or nothing: the second file cannot be signed, so the first stays unsigned too.
printf 'not a program' > "$work/c.exe"
label="a file that cannot be signed after one that can"
refused 1 "signing .*c.exe failed" "$work/a.exe" "$work/c.exe" -- "$sign" --pfx "$pfx" "$work/a.exe" "$work/c.exe"
label="the key check with a wrong password"
refused 1 "wrong password" -- env KESTRELON_SIGN_PASSWORD="not the password" "$sign" --pfx "$pfx" --check-key
# What osslsigncode is given: a stand-in first on PATH records its arguments
# and environment, then runs the real one.
mkdir -p "$work/shim"
real_osslsigncode="$(command -v osslsigncode)"
{
  echo '#!/usr/bin/env bash'
  echo "printf '%s\\n' \"\$*\" >> '$work/shim/args'"
  echo "env >> '$work/shim/env'"
  echo "exec '$real_osslsigncode' \"\$@\""
} > "$work/shim/osslsigncode"
chmod +x "$work/shim/osslsigncode"
cp "$x64_bin/uninstall.exe" "$work/d.exe"
PATH="$work/shim:$PATH" "$sign" --pfx "$pfx" --timestamp "$tsa" "$work/d.exe" > "$work/sign.log" 2>&1 || true
args="$(cat "$work/shim/args" 2>/dev/null || true)"
if [ -n "$args" ] && [[ "$args" != *"$password"* ]] && ! grep -qF "$password" "$work/shim/env" &&
   [[ "$args" == *"-pkcs12 $pfx -readpass /dev/fd/3 -h sha256 -n Kestrelon -i https://"* ]] &&
   [[ "$args" == *"-ts $tsa -in $work/d.exe -out $work/d.exe.signing"* ]] && verify "$work/d.exe"; then
  ok "osslsigncode gets -readpass /dev/fd/3 -h sha256 -n Kestrelon -i URL -ts URL; the password is in neither its arguments nor its environment"
else
  fail "osslsigncode's arguments: $args"
fi

echo "== tools/package.sh in a scratch copy of the tree (build step stood in)"
tree="$work/tree"
mkdir -p "$tree/tools" "$tree/tests/tools" "$tree/engine" "$tree/build/x64/bin" "$tree/build/x86/bin"
cp -r "$root/tools/." "$tree/tools/"
cp -r "$root/packaging" "$root/third_party" "$root/README.md" "$tree/"
cp "$root/tests/tools/validate_winget.py" "$tree/tests/tools/"
grep '^inline constexpr wchar_t kDisplayVersion\[\]' "$root/engine/registry_records.h" > "$tree/engine/registry_records.h"
printf '#!/usr/bin/env bash\nexit 0\n' > "$tree/tools/install_deps.sh"
printf '#!/usr/bin/env bash\necho "build step reached" >> "%s/build.reached"\nexit 0\n' "$work" > "$tree/tools/build.sh"
cp "$x64_bin/kestrelon_setup.exe" "$x64_bin/uninstall.exe" "$x64_bin/kestrelon_bundle.exe" "$tree/build/x64/bin/"
cp "${x86_bin:-$x64_bin}/kestrelon_setup.exe" "${x86_bin:-$x64_bin}/uninstall.exe" \
   "${x86_bin:-$x64_bin}/kestrelon_bundle.exe" "$tree/build/x86/bin/"
version="$(sed -n 's/^inline constexpr wchar_t kDisplayVersion\[\] = L"\(.*\)";/\1/p' "$tree/engine/registry_records.h" | tr ' ' '-')"
base="https://example.invalid/kestrelon/releases/$version"
t0=$(date +%s%N)
if (cd "$work" && "$tree/tools/package.sh" --url-base "$base/" --timestamp "$tsa" --payload "$work/payload" \
      --sign-pfx "$pfx") > "$work/package.log" 2>&1; then
  ok "package.sh --url-base --timestamp --payload --sign-pfx (any order): $(( ($(date +%s%N) - t0) / 1000000 )) ms"
else
  cat "$work/package.log"; fail "package.sh with signing failed"
fi
dist="$tree/dist"
grep -q 'package: signed with' "$work/package.log" && ! grep -q UNSIGNED "$work/package.log" ||
  fail "package.sh does not say that the release is signed"
for preset in x64 x86; do
  zip="$dist/kestrelon-setup-$version-$preset.zip"
  rm -rf "$work/unzipped" && mkdir "$work/unzipped"
  python3 -m zipfile -e "$zip" "$work/unzipped" 2>/dev/null || { fail "$preset: no zip"; continue; }
  good=yes
  for p in kestrelon_setup.exe uninstall.exe; do
    verify "$work/unzipped/$p" && grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log" || good=no
  done
  if [ $good = yes ] && (cd "$work/unzipped" && sha256sum --quiet -c SHA256SUMS); then
    ok "$preset zip: both programs signed and time-stamped, its SHA256SUMS is of the signed files"
  else
    fail "$preset zip: the programs do not verify or its SHA256SUMS is not theirs"
  fi
  m="$dist/kestrelon-$version-$preset.msi"
  rm -rf "$work/extracted" && mkdir "$work/extracted"
  (cd "$work/extracted" && msiextract "$m" >/dev/null 2>&1) || true
  carried="$(find "$work/extracted" -name kestrelon_setup.exe | head -1)"
  if verify "$m" && [ -n "$carried" ] && cmp -s "$carried" "$work/unzipped/kestrelon_setup.exe"; then
    ok "$preset package: signed, and it carries the zip's signed setup"
  else
    fail "$preset package: not signed, or it carries another setup"
  fi
  b="$dist/kestrelon-$version-$preset-setup.exe"
  if verify "$b" && grep -q 'Timestamp Server Signature verification: ok' "$work/verify.log" &&
     grep -q "kestrelon-$version-$preset-setup.exe" "$dist/SHA256SUMS"; then
    ok "$preset bundle: signed and time-stamped, in SHA256SUMS"
  else
    fail "$preset bundle: not signed, or not in SHA256SUMS"
  fi
done
if grep -q "InstallerUrl: \"$base/kestrelon-$version-x64-setup.exe\"" "$dist/winget/$version/Kestrelon.Kestrelon.installer.yaml" &&
   ! grep -q "InstallerType: zip" "$dist/winget/$version/Kestrelon.Kestrelon.installer.yaml"; then
  ok "the manifests name the bundles, not the zips that carry no browser"
else
  fail "the manifests do not name the bundles"
fi
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) && ok "dist/SHA256SUMS holds" || fail "dist/SHA256SUMS does not hold"
if python3 "$tree/tests/tools/validate_winget.py" "$dist/winget/$version" "$tree/third_party/winget-schemas/v1.10.0" \
     "$tree/README.md" > "$work/validate.log" 2>&1 && grep -q "InstallerUrl: \"$base/kestrelon-$version-x86.msi\"" \
     "$dist/winget/$version/Kestrelon.Kestrelon.installer.yaml"; then
  ok "the manifests written by package.sh validate and name $base/..."
else
  cat "$work/validate.log"; fail "package.sh's manifests"
fi
[ -z "$(find "$tree/build" -maxdepth 1 -name 'dist-stage.*')" ] || fail "package.sh left its scratch folder"

# package_refused CODE WORDS ARGS...: package.sh ARGS (with the environment
# changes in penv) fails, says WORDS, the dist above stays as it was and
# nothing scratch is left.
penv=()
dist_before="$(cd "$dist" && find . -type f -exec sha256sum {} + | sort)"
package_refused() {
  local code="$1" words="$2"; shift 2
  local got=0
  rm -f "$work/build.reached"
  (cd "$work" && env "${penv[@]}" "$tree/tools/package.sh" "$@") > "$work/refused.log" 2>&1 || got=$?
  local after
  after="$(cd "$dist" && find . -type f -exec sha256sum {} + | sort)"
  if [ "$got" = "$code" ] && grep -qi -- "$words" "$work/refused.log" && [ "$after" = "$dist_before" ] &&
     [ -z "$(find "$tree/build" -maxdepth 1 -name 'dist-stage.*')" ]; then
    ok "package.sh $*: exit $got, \"$(grep -i -m1 -- "$words" "$work/refused.log" | cut -c1-100)\", dist unchanged"
  else
    fail "package.sh $*: exit $got (expected $code)"; cat "$work/refused.log"
  fi
}
package_refused 2 "unknown option --sign" --sign "$pfx"
package_refused 2 "is not there" --sign-pfx "$work/none.pfx"
package_refused 2 "needs a value" --url-base
package_refused 2 "needs --sign-pfx" --timestamp "$tsa"
package_refused 2 "no http" --url-base "ftp://example.invalid/"
package_refused 2 "holds no folder Kestrelon" --payload "$work"
package_refused 2 "a key on a token needs" --sign-key "pkcs11:token=none;object=signer"
package_refused 2 "exclude each other" --sign-pfx "$pfx" --sign-key "pkcs11:token=none;object=signer"
penv=(KESTRELON_SIGN_PASSWORD=)
package_refused 1 "wrong password" --sign-pfx "$pfx"
[ ! -e "$work/build.reached" ] && ok "a wrong password stops package.sh before the build" ||
  fail "package.sh went on to the build with a wrong password"
penv=(-u KESTRELON_SIGN_PASSWORD)
package_refused 2 "KESTRELON_SIGN_PASSWORD" --payload "$work/payload" --sign-pfx "$pfx"
penv=()
package_refused 1 "no time stamp" --sign-pfx "$pfx" --payload "$work/payload" --timestamp "$no_tsa"

echo "== under Wine: the signed setup installs the signed release"
if [ -z "${KESTRELON_WINE_ROOT:-}" ]; then
  fail "KESTRELON_WINE_ROOT is not set: the installation under Wine was not tried"
else
  . "$root/tools/wine_env.sh"
  drive="$WINEPREFIX/drive_c"
  release="$drive/signing_test"
  rm -rf "$release"
  mkdir -p "$release"
  cp -r "$work/payload/Kestrelon" "$release/Kestrelon"
  cp "$work/bin/x64/uninstall.exe" "$release/Kestrelon/uninstall.exe"
  cp "$work/bin/x64/kestrelon_setup.exe" "$release/kestrelon_setup.exe"
  "$root/tools/write_file_list.sh" "$release/Kestrelon" >/dev/null
  code=0
  (cd "$release" && timeout 300 "$KESTRELON_WINE" 'C:\signing_test\kestrelon_setup.exe' --silent --suppress-boxes \
     --standard-exit-codes --no_registry_writes '--path=C:\signing_test\Installed' '--log=C:\signing_test\setup.log') \
     >/dev/null 2>&1 || code=$?
  if [ "$code" = 0 ] && cmp -s "$release/Installed/uninstall.exe" "$work/bin/x64/uninstall.exe" &&
     [ -f "$release/Installed/quarlix.exe" ] && [ -f "$release/Installed/Kestrelon.files" ]; then
    ok "the signed setup installed the payload with the signed uninstaller (exit code 0)"
  else
    fail "the signed setup did not install (exit code $code)"; tr -d '\r' < "$release/setup.log" 2>/dev/null | tail -5
  fi
  rm -rf "$release"

  echo "== the signed bundle: the signature covers its archive, and it still finds it"
  bundle="$drive/signing_test_bundle"
  rm -rf "$bundle"
  mkdir -p "$bundle"
  if [ -f "$x64_bin/bundles/good.exe" ]; then
    cp "$x64_bin/bundles/good.exe" "$bundle/signed.exe"
    "$sign" --pfx "$pfx" "$bundle/signed.exe" > "$work/bundle-sign.log" 2>&1 || { cat "$work/bundle-sign.log"; fail "the bundle was not signed"; }
    if verify "$bundle/signed.exe"; then ok "osslsigncode verifies the signed bundle"; else cat "$work/verify.log"; fail "the signed bundle does not verify"; fi
    run_bundle() {  # FILE TARGET: its exit code
      local code=0
      (cd "$bundle" && timeout 300 "$KESTRELON_WINE" "C:\\signing_test_bundle\\$1" --silent --suppress-boxes \
         --standard-exit-codes --no_registry_writes "--path=C:\\signing_test_bundle\\$2") >/dev/null 2>&1 || code=$?
      echo "$code"
    }
    code="$(run_bundle signed.exe Installed)"
    if [ "$code" = 0 ] && [ -f "$bundle/Installed/quarlix.exe" ]; then ok "the signed bundle installs (exit code 0)"
    else fail "the signed bundle did not install (exit code $code)"; fi
    # One byte of the archive, halfway through the file: inside the signed range.
    cp "$bundle/signed.exe" "$bundle/flipped.exe"
    size=$(stat -c %s "$bundle/flipped.exe")
    at=$((size / 2))
    byte=$(od -An -tu1 -j"$at" -N1 "$bundle/flipped.exe" | tr -d ' ')
    printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" | dd of="$bundle/flipped.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
    if cmp -s "$bundle/signed.exe" "$bundle/flipped.exe"; then fail "the byte was not flipped"; fi
    if verify "$bundle/flipped.exe"; then fail "the bundle with a flipped byte still verifies"; else ok "a flipped byte fails the signature"; fi
    code="$(run_bundle flipped.exe Flipped)"
    if [ "$code" = 3 ] && [ ! -e "$bundle/Flipped" ]; then ok "and the bundle's own check: damaged, nothing installed (exit code 3)"
    else fail "the bundle with a flipped byte gave exit code $code"; fi
  else
    fail "no test bundle in $x64_bin/bundles: the signed bundle was not tried"
  fi
  rm -rf "$bundle"
  if "$here/release_list_test.sh" "$work/bin/x64/kestrelon_setup.exe" > "$work/list.log" 2>&1; then
    ok "the release-list check passes with the signed setup: $(tail -1 "$work/list.log")"
  else
    cat "$work/list.log"; fail "the release-list check fails with the signed setup"
  fi
fi

echo "$failures failures"
[ "$failures" -eq 0 ]
