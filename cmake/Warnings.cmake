# Warnings for everything the project compiles itself.
add_compile_options(-Wall -Wextra)
option(TORLAX_WERROR "Treat warnings as errors" OFF)
if(TORLAX_WERROR)
  add_compile_options(-Werror)
endif()
