# Style, first and fast: the C++ sources against clang-format, the front end and
# the gateway against Prettier, the front end against ESLint (a warning fails
# too) and both TypeScript projects against the type checker. The checks run
# side by side; each failure is printed under its check's name with the tool's
# own lines, which name the file and the rule.
set -euo pipefail
# shellcheck source=tests/helpers/layer-env.sh
. "$(dirname "$0")/../helpers/layer-env.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

need() {
  [ -x "$1" ] || command -v "$1" >/dev/null 2>&1 || {
    echo "style: $1 is missing (run ./kiosk setup)"
    exit 1
  }
}
need clang-format
for project in frontend backend/gateway; do
  need "$project/node_modules/.bin/prettier"
  need "$project/node_modules/.bin/tsc"
done
need frontend/node_modules/.bin/eslint

# Untracked files are checked too, so a new file is caught before it is committed.
git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.h' '*.hpp' |
  while IFS= read -r -d '' f; do if [ -f "$f" ]; then printf '%s\0' "$f"; fi; done >"$work/cxx-files"

checks=() dirs=() pids=()
# check NAME FOLDER COMMAND...: runs COMMAND in FOLDER in the background.
check() {
  local name="$1" dir="$2"
  shift 2
  checks+=("$name")
  dirs+=("$dir")
  (cd "$dir" && "$@") >"$work/$name.log" 2>&1 &
  pids+=($!)
}

check clang-format . xargs -0 -r -a "$work/cxx-files" clang-format --dry-run -Werror
check prettier-frontend frontend node_modules/.bin/prettier --check --log-level warn .
check prettier-gateway backend/gateway node_modules/.bin/prettier --check --log-level warn .
check eslint-frontend frontend node_modules/.bin/eslint --max-warnings 0 .
check tsc-frontend frontend node_modules/.bin/tsc --noEmit --pretty false -p tsconfig.json
check tsc-gateway backend/gateway node_modules/.bin/tsc --noEmit --pretty false -p tsconfig.json

failed=()
for i in "${!checks[@]}"; do
  if wait "${pids[$i]}"; then
    echo "style: ${checks[$i]} ok"
  else
    failed+=("$i")
  fi
done
for i in "${failed[@]}"; do
  log="$work/${checks[$i]}.log"
  where=""
  [ "${dirs[$i]}" = . ] || where=" (paths are under ${dirs[$i]}/)"
  echo "style: ${checks[$i]} FAILED$where:"
  # clang-format prints each wrong spot with its source line; a long list is cut.
  head -n 80 "$log" | sed 's/^/  /'
  lines=$(wc -l <"$log")
  [ "$lines" -le 80 ] || echo "  ... ($((lines - 80)) more lines)"
  [ "${checks[$i]}" != clang-format ] || echo "  (clang-format -i FILE rewrites a file in the house style)"
done
[ ${#failed[@]} -eq 0 ]
