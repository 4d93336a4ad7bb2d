#!/usr/bin/env bash
# Starts the agent simulator under the image name the health check looks for.
# Usage: sims/card-agent/run.sh [--port N] [--script FILE]
# The interpreter is resolved first: a wrapper (pyenv shim) would exec python
# again and lose the name given to it.
PY="$(python3 -c 'import sys; print(sys.executable)')"
exec -a EasyCard.exe "$PY" "$(dirname "${BASH_SOURCE[0]}")/agent.py" "$@"
