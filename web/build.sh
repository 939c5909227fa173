#!/usr/bin/env bash
# Builds p21dedup for the browser and for Node, from the same C++ code as
# the native tool, with Debian's Emscripten (apt-get install emscripten):
#   build/web/site/                  the page: serve it from any static server
#   build/web/p21dedup-VERSION.tgz   the Node package: npm install -g it
# The page's zip archives come from fflate, from npm (installed here into
# web/node_modules the first time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/web
# Emscripten's optimiser needs acorn, which Debian's Node keeps here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$root/web/node_modules/fflate/umd/index.js" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund)
fi

# The wasm preset (CMakePresets.json), in $out/cmake: optimised across files
# at link (-flto), inlining more than by default, since V8 inlines no
# WebAssembly call of its own, and each call it keeps costs more than a
# native one (doc/performance.md has the figures).
mkdir -p "$out"
(cd "$root" && emcmake cmake --preset wasm) > "$out.cmake.log" 2>&1 || { cat "$out.cmake.log"; exit 1; }
(cd "$root" && cmake --build --preset wasm -j "$jobs")
version=$(sed -n 's/^project(p21dedup VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# The page: its own files, the module, fflate.
site=$out/site
rm -rf "$site" && mkdir -p "$site"
cp "$root"/web/site/* "$site/"
cp "$out/cmake/web/p21dedup-module.js" "$out/cmake/web/p21dedup-module.wasm" "$site/"
cp "$root/web/node_modules/fflate/umd/index.js" "$site/fflate.js"
sed -i "s/VERSION/$version/g" "$site/index.html"

# The Node package: the command line and the module, with their glue.
package=$out/package
rm -rf "$package" && mkdir -p "$package/lib"
cp -r "$root/web/package/bin" "$root/web/package/index.js" "$root/web/package/index.d.ts" \
  "$root/web/package/README.md" "$root/LICENSE" "$package/"
sed "s/@VERSION@/$version/" "$root/web/package/package.json.in" > "$package/package.json"
sed -i "s/VERSION/$version/g" "$package/README.md"
cp "$out/cmake/p21dedup-cli.js" "$out/cmake/p21dedup-cli.wasm" "$out/cmake/web/p21dedup-module.js" \
  "$out/cmake/web/p21dedup-module.wasm" "$package/lib/"
chmod +x "$package/bin/p21dedup.js"
(cd "$out" && npm pack "$package" --pack-destination "$out" --silent > /dev/null)
echo "page: $site/index.html"
echo "package: $out/p21dedup-$version.tgz"
