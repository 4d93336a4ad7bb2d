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

write_launcher() {  # subfolder image exec-line
  local target="$folder/$1/$2"
  mkdir -p "$folder/$1"
  printf '#!/usr/bin/env bash\n%s\n' "$3" >"$target.tmp"
  chmod 755 "$target.tmp"
  mv -f "$target.tmp" "$target"
}

# The agent is the card-agent simulator, on the port the kiosk's payment client
# uses; the simulator names itself EasyCard.exe. Without the simulator it is a
# plain stand-in like the other two.
agent="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/card-agent/run.sh"
if [ -x "$agent" ]; then
  write_launcher EasyCardK EasyCard.exe "exec $(printf %q "$agent") --port \"\${KIOSK_EASYCARD_PORT:-8090}\""
else
  write_launcher EasyCardK EasyCard.exe "exec -a EasyCard.exe sleep infinity"
fi
write_launcher EzMSR2 EzMSR.exe "exec -a EzMSR.exe sleep infinity"
write_launcher EzComm3 EzComm.exe "exec -a EzComm.exe sleep infinity"
