#!/usr/bin/env bash
# Signs release files (the programs, the Windows Installer packages) in place
# with osslsigncode: an Authenticode signature with SHA-256 digests, the
# product's name and address, and with --timestamp a time stamp from that
# RFC 3161 server.
#   tools/sign_release.sh KEY [--timestamp URL] [--info-url URL] FILE...
#   tools/sign_release.sh --pfx FILE --check-key
# KEY is either a key file, --pfx FILE (PKCS#12: the certificate and its
# private key), or a key on a hardware token reached through PKCS#11:
#   --pkcs11-module MODULE --key URI --cert FILE|URI [--pkcs11-engine ENGINE]
# (osslsigncode's -pkcs11module, -key, -certs or -pkcs11cert, -pkcs11engine).
# The key file's password, or the token's PIN, comes from the environment
# variable KESTRELON_SIGN_PASSWORD (set, possibly empty) and reaches
# osslsigncode through a pipe (-readpass /dev/fd/3): it is never on a
# command line.
# Every file is signed into a copy first; only when all of them are signed do
# the copies take the files' places, so a failure (a wrong password, a time
# stamp server that does not answer) leaves every file as it was.
# --check-key only opens the key file with the password (openssl).
# Exit codes: 0 signed, 1 signing failed, 2 bad usage.
set -euo pipefail
product="Kestrelon"
info_url="https://kestrelon.example/"
me="sign_release.sh"
usage() {
  echo "usage: tools/sign_release.sh --pfx FILE [--timestamp URL] [--info-url URL] FILE..." >&2
  echo "       tools/sign_release.sh --pkcs11-module MODULE --key URI --cert FILE|URI [--pkcs11-engine ENGINE]" >&2
  echo "                             [--timestamp URL] [--info-url URL] FILE..." >&2
  echo "       tools/sign_release.sh --pfx FILE --check-key" >&2
  echo "       (the key file's password or the token's PIN in the environment variable KESTRELON_SIGN_PASSWORD)" >&2
}
bad_usage() { echo "$me: $*" >&2; usage; exit 2; }

pfx="" timestamp="" check_key=no files=() module="" engine="" key="" cert=""
while [ $# -gt 0 ]; do
  case "$1" in
    --pfx|--timestamp|--info-url|--pkcs11-module|--pkcs11-engine|--key|--cert)
      [ $# -ge 2 ] && [ -n "$2" ] || bad_usage "$1 needs a value"
      opt="$1" val="$2"; shift 2 ;;
    --pfx=*|--timestamp=*|--info-url=*|--pkcs11-module=*|--pkcs11-engine=*|--key=*|--cert=*)
      opt="${1%%=*}" val="${1#*=}"; shift
      [ -n "$val" ] || bad_usage "$opt needs a value" ;;
    --check-key) check_key=yes; shift; continue ;;
    --) shift; files+=("$@"); break ;;
    -*) bad_usage "unknown option $1" ;;
    *) files+=("$1"); shift; continue ;;
  esac
  case "$opt" in
    --pfx) [ -z "$pfx" ] || bad_usage "--pfx given twice"; pfx="$val" ;;
    --timestamp) [ -z "$timestamp" ] || bad_usage "--timestamp given twice"; timestamp="$val" ;;
    --info-url) info_url="$val" ;;
    --pkcs11-module) [ -z "$module" ] || bad_usage "$opt given twice"; module="$val" ;;
    --pkcs11-engine) [ -z "$engine" ] || bad_usage "$opt given twice"; engine="$val" ;;
    --key) [ -z "$key" ] || bad_usage "$opt given twice"; key="$val" ;;
    --cert) [ -z "$cert" ] || bad_usage "$opt given twice"; cert="$val" ;;
  esac
done

if [ -n "$module$engine$key$cert" ]; then
  # A key on a token.
  [ -z "$pfx" ] || bad_usage "--pfx and a token's --pkcs11-module/--key/--cert exclude each other"
  [ -n "$module" ] && [ -n "$key" ] && [ -n "$cert" ] ||
    bad_usage "a key on a token needs --pkcs11-module MODULE, --key URI and --cert FILE|URI"
  [ -f "$module" ] || bad_usage "the PKCS#11 module $module is not there"
  [ -z "$engine" ] || [ -f "$engine" ] || bad_usage "the PKCS#11 engine $engine is not there"
  case "$cert" in
    pkcs11:*) ;;
    *) [ -f "$cert" ] && [ -r "$cert" ] || bad_usage "the certificate file $cert is not there (or cannot be read)" ;;
  esac
  [ "$check_key" = no ] || bad_usage "--check-key opens a key file (--pfx); a token is opened by the first signature"
  what="the token's key $key"
else
  [ -n "$pfx" ] || bad_usage "no key: give --pfx FILE, or --pkcs11-module, --key and --cert for a token"
  [ -f "$pfx" ] && [ -r "$pfx" ] || bad_usage "the key file $pfx is not there (or cannot be read)"
  what="the key file $pfx"
fi
[ "${KESTRELON_SIGN_PASSWORD+set}" = set ] ||
  bad_usage "the key file's password (or the token's PIN) is not given: set the environment variable KESTRELON_SIGN_PASSWORD"
# From here on the password is a variable of this shell only: no program
# started below finds it in its environment.
declare +x sign_password="$KESTRELON_SIGN_PASSWORD"
unset KESTRELON_SIGN_PASSWORD
url_shape='^https?://[^[:space:]"<>]+$'
[ -z "$timestamp" ] || [[ "$timestamp" =~ $url_shape ]] || bad_usage "--timestamp $timestamp is no http:// or https:// address"
[[ "$info_url" =~ $url_shape ]] || bad_usage "--info-url $info_url is no http:// or https:// address"
if [ "$check_key" = yes ]; then
  [ ${#files[@]} -eq 0 ] || bad_usage "--check-key signs no file"
elif [ ${#files[@]} -eq 0 ]; then
  bad_usage "no file to sign"
fi
for f in "${files[@]}"; do
  [ -f "$f" ] || bad_usage "$f is no file"
  case "$f" in
    *.exe|*.msi|*.EXE|*.MSI) ;;
    *) bad_usage "$f is neither a program (.exe) nor a Windows Installer package (.msi)" ;;
  esac
done
command -v osslsigncode >/dev/null || { echo "$me: osslsigncode is not installed (tools/install_deps.sh)" >&2; exit 2; }

scratch="$(mktemp -d)"
signed=()
cleanup() {
  rm -rf "$scratch"
  local s
  for s in "${signed[@]}"; do rm -f "$s"; done
}
trap cleanup EXIT

# sign IN OUT: one osslsigncode run; the password goes through descriptor 3,
# a pipe fed by the shell's own printf.
sign() {
  local args=(sign)
  if [ -n "$pfx" ]; then
    args+=(-pkcs12 "$pfx")
  else
    [ -z "$engine" ] || args+=(-pkcs11engine "$engine")
    args+=(-pkcs11module "$module")
    case "$cert" in pkcs11:*) args+=(-pkcs11cert "$cert") ;; *) args+=(-certs "$cert") ;; esac
    args+=(-key "$key")
  fi
  args+=(-readpass /dev/fd/3 -h sha256 -n "$product" -i "$info_url")
  [ -z "$timestamp" ] || args+=(-ts "$timestamp")
  osslsigncode "${args[@]}" -in "$1" -out "$2" 3< <(printf '%s' "$sign_password") > "$scratch/log" 2>&1
}
# explain FILE: why signing FILE failed, in words, then osslsigncode's own.
explain() {
  if grep -qi 'wrong password\|mac verify failure\|PKCS12_parse' "$scratch/log"; then
    echo "$me: the key file $pfx cannot be opened: wrong password (KESTRELON_SIGN_PASSWORD) or not a PKCS#12 file" >&2
  elif grep -qi 'PIN incorrect\|PIN_LOCKED\|Login failed' "$scratch/log"; then
    echo "$me: the token refused the PIN (KESTRELON_SIGN_PASSWORD)" >&2
  elif [ -z "$pfx" ] && grep -qi 'private key was not found\|Failed to load private key\|Failed to read key\|engine' "$scratch/log"; then
    echo "$me: no usable key $key through $module" >&2
  elif [ -n "$timestamp" ] && grep -qi 'timestamp\|time-stamp\|connect\|curl\|HTTP' "$scratch/log"; then
    echo "$me: signing $1 failed: no time stamp from $timestamp" >&2
  else
    echo "$me: signing $1 failed" >&2
  fi
  sed 's/^/   osslsigncode: /' "$scratch/log" >&2
}

if [ "$check_key" = yes ]; then
  # openssl opens the key file as osslsigncode does (older key files need
  # OpenSSL's legacy algorithms), with the password through the same pipe.
  command -v openssl >/dev/null || { echo "$me: openssl is not installed (tools/install_deps.sh)" >&2; exit 2; }
  opens() {
    openssl pkcs12 "$@" -in "$pfx" -noout -passin fd:3 3< <(printf '%s' "$sign_password") > "$scratch/log" 2>&1
  }
  if ! opens && ! opens -legacy; then
    echo "$me: the key file $pfx cannot be opened: wrong password (KESTRELON_SIGN_PASSWORD) or not a PKCS#12 file" >&2
    sed 's/^/   openssl: /' "$scratch/log" >&2
    exit 1
  fi
  echo "$me: the key file $pfx opens with the password"
  exit 0
fi

for f in "${files[@]}"; do
  out="$f.signing"
  signed+=("$out")
  rm -f "$out"
  if ! sign "$f" "$out" || [ ! -s "$out" ]; then explain "$f"; exit 1; fi
done
# All signed: the copies take the files' places (same folder, so a rename).
for i in "${!files[@]}"; do
  chmod --reference="${files[$i]}" "${signed[$i]}"
  mv -f "${signed[$i]}" "${files[$i]}"
done
signed=()
subject="$(osslsigncode verify -in "${files[0]}" 2>/dev/null | sed -n 's/^[[:space:]]*Subject: *//p' | head -1 || true)"
[ -n "$subject" ] || subject="the certificate of $what"
stamped=""
[ -z "$timestamp" ] || stamped=", time-stamped by $timestamp"
echo "$me: signed ${#files[@]} file(s) as $subject, SHA-256$stamped:"
for f in "${files[@]}"; do echo "   $f"; done
