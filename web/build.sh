#!/usr/bin/env bash
# Builds p21dedup for the browser and for Node, from the same C++ code as
# the native tool, with Debian's Emscripten (apt-get install emscripten):
#   build/web/site/                  the page: serve it from any static server
#   build/web/p21dedup-VERSION.tgz   the Node package: npm install -g it
# What the page takes from npm (fflate for its zip archives, three and
# occt-import-js for its 3D view) is installed here into web/node_modules
# the first time, and copied into the site with each one's license.
# It needs nothing built before it: on a fresh clone it is the first build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/web
# Emscripten's optimiser needs acorn, which Debian's Node keeps here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

for needed in fflate/umd/index.js three/build/three.module.js occt-import-js/dist/occt-import-js.wasm; do
  if [ ! -f "$root/web/node_modules/$needed" ]; then
    (cd "$root/web" && npm ci --no-audit --no-fund)
    break
  fi
done

# The wasm preset (CMakePresets.json), in $out/cmake: optimised across files
# at link (-flto), inlining more than by default, since V8 inlines no
# WebAssembly call of its own, and each call it keeps costs more than a
# native one (doc/performance.md has the figures).
mkdir -p "$out"
(cd "$root" && emcmake cmake --preset wasm) > "$out.cmake.log" 2>&1 || { cat "$out.cmake.log"; exit 1; }
(cd "$root" && cmake --build --preset wasm -j "$jobs")
version=$(sed -n 's/^project(p21dedup VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# The page: its own files, the module, and what it takes from npm, each
# under vendor/ beside its license. Only the first load's files are kept by
# the service worker at once; the 3D view's join its cache when first used.
site=$out/site
rm -rf "$site" && mkdir -p "$site/vendor/fflate" "$site/vendor/three/addons/controls" "$site/vendor/occt-import-js"
cp "$root"/web/site/* "$site/"
# The names the page takes are the tool's: its one list, made a script.
endings=$(sed -n 's/^P21DEDUP_STEP_FILE_ENDING(\("[^"]*"\))$/\1/p' "$root/src/api/step_file_names.def" | paste -sd, -)
[ -n "$endings" ] || { echo "no ending in src/api/step_file_names.def" >&2; exit 1; }
printf '%s\n' '// The endings of the names the page takes, made by web/build.sh from the' \
  "// tool's src/api/step_file_names.def." "const p21dedupStepFileEndings = Object.freeze([$endings]);" > "$site/step-names.js"
cp "$out/cmake/web/p21dedup-module.js" "$out/cmake/web/p21dedup-module.wasm" "$root/web/src/shrink.js" "$site/"
modules=$root/web/node_modules
cp "$modules/fflate/umd/index.js" "$site/vendor/fflate/fflate.js"
cp "$modules/fflate/LICENSE" "$site/vendor/fflate/LICENSE"
cp "$modules/three/build/three.module.js" "$modules/three/build/three.core.js" "$modules/three/LICENSE" "$site/vendor/three/"
cp "$modules/three/examples/jsm/controls/OrbitControls.js" "$site/vendor/three/addons/controls/"
cp "$modules"/occt-import-js/dist/occt-import-js.{js,wasm} "$modules"/occt-import-js/dist/license.*.txt \
  "$modules/occt-import-js/LICENSE.md" "$site/vendor/occt-import-js/"
{
  echo '<!doctype html><meta charset="utf-8"><title>p21dedup: the libraries the page uses</title><h1>The libraries the page uses</h1><ul>'
  for dir in fflate three occt-import-js; do
    license=$(node -p "require('$modules/$dir/package.json').license")
    dep_version=$(node -p "require('$modules/$dir/package.json').version")
    echo "<li>$dir $dep_version ($license, from npm):"
    for file in "$site/vendor/$dir"/*; do
      case "$file" in *LICENSE*|*license*) echo " <a href=\"$dir/$(basename "$file")\">$(basename "$file")</a>" ;; esac
    done
    echo '</li>'
  done
  echo '</ul>'
} > "$site/vendor/index.html"
sed -i "s/VERSION/$version/g" "$site/index.html"
rm "$site/sw.js"
# The Node package: the command line and the module, with their glue.
package=$out/package
rm -rf "$package" && mkdir -p "$package/lib"
cp -r "$root/web/package/bin" "$root/web/package/index.js" "$root/web/package/index.d.ts" \
  "$root/web/package/README.md" "$root/LICENSE" "$package/"
sed "s/@VERSION@/$version/" "$root/web/package/package.json.in" > "$package/package.json"
sed -i "s/VERSION/$version/g" "$package/README.md"
cp "$out/cmake/p21dedup-cli.js" "$out/cmake/p21dedup-cli.wasm" "$out/cmake/web/p21dedup-module.js" \
  "$out/cmake/web/p21dedup-module.wasm" "$root/web/src/shrink.js" "$package/lib/"
chmod +x "$package/bin/p21dedup.js"
(cd "$out" && npm pack "$package" --pack-destination "$out" --silent > /dev/null)
# The Node package served with the page, which links to it.
cp "$out/p21dedup-$version.tgz" "$site/"

# The service worker, last: its cache is named by the bytes of every file
# it keeps, so that any change to them makes a new one.
first_load=(./ index.html app.js step-names.js limits.js worker.js gzip.js shrink.js zip-worker.js p21dedup-module.js p21dedup-module.wasm
  vendor/fflate/fflate.js manifest.webmanifest favicon.ico icon.svg icon-192.png icon-512.png)
site_version=$(cd "$site" && cat "${first_load[@]:1}" | sha256sum | cut -c1-16)
files=$(printf "'%s'," "${first_load[@]}")
sed -e "s/@SITE_VERSION@/$version-$site_version/" -e "s|@SITE_FILES@|${files%,}|" "$root/web/site/sw.js" > "$site/sw.js"
echo "page: $site/index.html"
echo "package: $out/p21dedup-$version.tgz"
