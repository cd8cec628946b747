#!/usr/bin/env bash
# Builds and stages everything, then runs the demo of the three deliverables
# on the stand-ins: a backup, a list, a restore and a delete of one backup
# piece through mmlink, the node's password changed with agentcfg (as root),
# and catprune deleting the pieces a recovery catalog does not know.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dir="$VEXO_TOP/build/normal"
vexo_build "$dir"
echo "Built and staged under $dir/stage."
exec "$dir/tests/demo/run-demo"
