#!/usr/bin/env bash
# Builds and stages everything, then runs the main job: a backup, a list, a
# restore and a delete of one backup piece through mmlink on the embedded
# storage stand-in.
set -euo pipefail
source "$(dirname "$0")/common.sh"

dir="$VEXO_TOP/build/normal"
vexo_build "$dir"
echo "Built and staged under $dir/stage."
if [ -x "$dir/tests/demo/run-demo" ]; then
  exec "$dir/tests/demo/run-demo"
fi
echo "The main job (backup, list, restore and delete through mmlink) is not built yet:"
echo "the media-management library and the backup-tool stand-in come in later steps."
