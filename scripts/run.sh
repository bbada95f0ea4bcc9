#!/usr/bin/env bash
# Sets up the machine, builds, and runs the main job on the sample data in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build/bin/tovana timeline --container examples/container
