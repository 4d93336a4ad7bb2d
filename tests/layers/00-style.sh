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

# shared/native sits beside src/platform, under the bridge and the hardware: its
# files include the platform layer, each other and libraries (a <...> header
# that is no file of the tree), so a program can take it without the rest.
native_shared_includes() {
  local file dir line num text kind path cand found bad=0
  while IFS= read -r -d '' file; do
    case "$file" in shared/native/*) ;; *) continue ;; esac
    dir="$(dirname "$file")"
    while IFS= read -r line; do
      num="${line%%:*}" text="${line#*:}"
      [[ "$text" =~ include[[:space:]]*([\"\<])([^\"\>]+) ]] || continue
      kind="${BASH_REMATCH[1]}" path="${BASH_REMATCH[2]}" found=""
      for cand in "$dir/$path" "$path" "src/$path"; do
        [ "$kind" = "<" ] && [ "$cand" = "$dir/$path" ] && continue
        if [ -f "$cand" ]; then
          found="$(realpath -m --relative-to=. "$cand")"
          break
        fi
      done
      if [ -z "$found" ]; then
        [ "$kind" = '"' ] || continue
        echo "$file:$num: \"$path\" is no header of src/platform/ or shared/native/"
        bad=1
      elif [[ "$found" != src/platform/* && "$found" != shared/native/* ]]; then
        echo "$file:$num: $found is outside src/platform/ and shared/native/"
        bad=1
      fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file")
  done <"$work/cxx-files"
  [ "$bad" -eq 0 ]
}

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

check native-shared-includes . native_shared_includes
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
