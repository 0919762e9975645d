# cmake -DOUT=file.inc -DASSETS="a;b;c" -P embed_assets.cmake: each file as a
# raw string literal named asset_<file name with '.' as '_'>.
set(text "// Generated from src/web/assets by embed_assets.cmake.\n")
foreach(path ${ASSETS})
  get_filename_component(name ${path} NAME)
  string(REPLACE "." "_" id ${name})
  file(READ ${path} body)
  string(APPEND text "constexpr std::string_view asset_${id} = R\"TORLAXASSET(${body})TORLAXASSET\";\n")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
