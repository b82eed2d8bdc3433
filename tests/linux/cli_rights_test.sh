#!/usr/bin/env bash
# Rights are what the process can open: a user who cannot open the drives is
# told so with status 3 (never "No card found." with status 0), and a member
# of the group that owns them (disk) is not refused. The drive is a real loop
# device, owned as udev owns disks (root:disk, 0660).
set -euo pipefail
brellow=$(realpath "${1:?usage: cli_rights_test.sh PATH_TO_BRELLOW}")
here=$(dirname "${BASH_SOURCE[0]}")
if [[ $(id -u) != 0 ]] || ! command -v losetup >/dev/null || ! command -v setpriv >/dev/null; then
  echo "skipped: needs root, losetup and setpriv"
  exit 77
fi
disk_gid=$(getent group disk | cut -d: -f3)
if [[ -z $disk_gid ]]; then
  echo "skipped: this system has no group disk"
  exit 77
fi
source "$here/checks.sh"
work=$(mktemp -d)
chmod 755 "$work"
loop=
cleanup() {
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null
  [[ -n $loop ]] && chown root:root "$loop" && chmod 600 "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 64M "$work/card.bin"
loop=$(losetup --find --show "$work/card.bin")
chown root:disk "$loop"
chmod 660 "$loop"
said() { grep -qF -- "$2" "$1"; }
refusal="Listing cards needs administrator rights (root) or membership of the group disk."

# NAME|GROUPS (none or disk)|STATUS|TEXT ON STDERR OR STDOUT|SWITCHES
cases=(
  "list without rights|none|3|$refusal|--list"
  "JSON list without rights|none|3|$refusal|--list --json"
  "backup by number without rights|none|3|$refusal|--disk=1 --backup=$work/none.img"
  "list in the group disk|disk|0|$loop|--list"
  "JSON list in the group disk|disk|0|\"device\": \"$loop\"|--list --json"
)
n=0
for case in "${cases[@]}"; do
  IFS='|' read -r name groups expected text switches <<<"$case"
  read -ra arguments <<<"$switches"
  n=$((n + 1))
  if [[ $groups == disk ]]; then as=(--groups="$disk_gid"); else as=(--clear-groups); fi
  set +e
  (cd "$work" && XDG_SESSION_ID="brellow-rights-$$-$n" setpriv --reuid=65534 --regid=65534 "${as[@]}" \
    "$brellow" "${arguments[@]}") >"$work/$n.txt" 2>&1
  status=$?
  set -e
  check "$name: status $expected" test "$status" = "$expected"
  check "$name: says \"$text\"" said "$work/$n.txt" "$text"
done
check "the refused backup made no file" test ! -e "$work/none.img"
# Root itself is never refused.
set +e
XDG_SESSION_ID="brellow-rights-$$-root" "$brellow" --list >"$work/root.txt" 2>&1
status=$?
set -e
check "root: --list status 0" test "$status" = 0
check "root: the loop device is listed" said "$work/root.txt" "$loop"
report_checks
