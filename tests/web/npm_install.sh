#!/usr/bin/env bash
# Installs the npm packages of package-lock.json (puppeteer-core, selenium-webdriver) into
# node_modules at the repository's root with `npm ci`, unless node_modules already holds exactly
# that lockfile.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v npm >/dev/null; then
    # Debian's nodejs comes without npm; the machines' own nodejs brings it.
    scripts/setup web-npm
fi
stamp=node_modules/.morvelin-lockfile
if [ -f "$stamp" ] && cmp -s "$stamp" package-lock.json; then exit 0; fi
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
