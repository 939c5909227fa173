# Node's code (EM_JS bodies, an Emscripten or WebAssembly test) stands only
# in Node's backend files, *_node.cpp, which CMake gives the Node build
# alone: a file that another backend compiles too must hold none, and this
# build, which is not Node's, compiles no *_node.cpp (BUILT, its platform
# sources, separated by commas).
#   cmake -DSOURCES=src -DBUILT=a.cpp,b.cpp -P node_code.cmake
cmake_minimum_required(VERSION 3.20)
string(REPLACE "," ";" built "${BUILT}")
foreach(file ${built})
  if(file MATCHES "_node\\.cpp$")
    message(FATAL_ERROR "a build that is not Node's compiles ${file}")
  endif()
endforeach()
file(GLOB_RECURSE files RELATIVE ${SOURCES} ${SOURCES}/*.cpp ${SOURCES}/*.h)
set(found "")
foreach(file ${files})
  if(file MATCHES "_node\\.cpp$")
    continue()
  endif()
  file(STRINGS ${SOURCES}/${file} lines REGEX "__EMSCRIPTEN__|__wasm__|EM_JS")
  # Lines of C++ hold semicolons, CMake's list separator: the file's name
  # is told once, with its first such line.
  if(lines)
    string(REGEX MATCH "[^;]*(__EMSCRIPTEN__|__wasm__|EM_JS)[^;]*" first "${lines}")
    string(STRIP "${first}" first)
    string(APPEND found "\n  ${file}: ${first}")
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "Node's code in a file that other backends compile too; move it into a *_node.cpp file:${found}")
endif()
list(LENGTH files count)
message(STATUS "${count} files under src/: Node's code only in *_node.cpp")
