#!/usr/bin/env bash
# Every registry key the programs open, create or delete goes through the one
# helper that chooses the registry view (platform/registry_view.cpp): a raw call
# anywhere else would read or write the 32-bit view from the 32-bit build on
# 64-bit Windows, where the 64-bit build and Windows do not look.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
pattern='\bReg(Open|Create|Delete)Key(Ex|Transacted)?[AW]?\b|\bRegSetValue[AW]?\b|\bRegQueryValue[AW]?\b|\bRegDeleteTree[AW]?\b|\bSH(Delete|Set|Get)(Key|Value|EmptyKey)[AW]?\b|KEY_WOW64_'
found="$(cd "$root" && grep -rnE --include='*.cpp' --include='*.h' "$pattern" platform engine setup uninstall bundle |
         grep -v '^platform/registry_view\.\(cpp\|h\):' || true)"
if [ -n "$found" ]; then
  echo "FAIL: registry keys opened, created or deleted outside the registry-view helper:"
  echo "$found"
  exit 1
fi
helper="$(grep -cE '\bReg(OpenKeyEx|CreateKeyEx|DeleteKey)W\b' "$root/platform/registry_view.cpp")"
if [ "$helper" -lt 3 ]; then
  echo "FAIL: the registry-view helper no longer makes the calls it stands for"; exit 1
fi
echo "PASS: every registry key goes through the registry-view helper"
