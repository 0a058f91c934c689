# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DOUTPUT=web_assets.cpp -DFILES="a.html|b.js" -P embed_assets.cmake: the files as byte
# arrays in a C++ source, each with its name and Content-Type.
string(REPLACE "|" ";" FILES "${FILES}")
set(arrays "")
set(entries "")
set(n 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  get_filename_component(extension "${file}" LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "no Content-Type for ${name}")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char asset${n}[] = {${bytes}};\n")
  string(APPEND entries "    {\"${name}\", \"${type}\", asset${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by embed_assets.cmake from web/: edit those files.
#include \"web_assets.h\"

namespace runvela {
namespace {
${arrays}
const WebAsset assets[] = {
${entries}};
} // namespace

std::span<const WebAsset> WebAssets() {
    return assets;
}

} // namespace runvela
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
