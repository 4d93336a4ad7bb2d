#!/usr/bin/env bash
# Installs stand-ins of the card-payment agent's three programs into a program
# folder laid out like C:\KICC: EasyCardK/EasyCard.exe, EzMSR2/EzMSR.exe,
# EzComm3/EzComm.exe. Each launcher replaces itself with a long-lived process
# whose argv[0] is the program's image name, which is what the process list
# reports, so start, stop and check work on them as on the real programs.
#
#   sims/kicc/install.sh FOLDER
set -euo pipefail

folder="${1:?usage: install.sh FOLDER}"

write_launcher() {  # subfolder image command...
  local sub="$1" image="$2"
  shift 2
  mkdir -p "$folder/$sub"
  local target="$folder/$sub/$image"
  {
    echo '#!/usr/bin/env bash'
    printf 'exec -a %q' "$image"
    printf ' %q' "$@"
    echo
  } >"$target.tmp"
  chmod 755 "$target.tmp"
  mv -f "$target.tmp" "$target"
}

write_launcher EasyCardK EasyCard.exe sleep infinity
write_launcher EzMSR2 EzMSR.exe sleep infinity
write_launcher EzComm3 EzComm.exe sleep infinity
