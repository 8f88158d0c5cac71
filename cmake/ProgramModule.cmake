# A module of the program, loaded at first use: it sits relative to the executable as installed
# (lib/kvetchpad/ beside bin/ on Linux, the program's own folder on Windows), and the build tree
# is laid out alike, the program being build/app/kvetchpad. KV_MODULE_DIR is that relative
# folder. kv_program_module(target output-name static-library sources...)
if(WIN32)
  set(KV_MODULE_DIR .)
  set(KV_MODULE_INSTALL_DIR ${CMAKE_INSTALL_BINDIR})
else()
  file(RELATIVE_PATH KV_MODULE_DIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/kvetchpad)
  set(KV_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/kvetchpad)
endif()

function(kv_program_module target outputName library)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${outputName}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app/${KV_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE ${KV_WARNINGS})
  # Its one export is the entry point: the static libraries' symbols stay inside, so that they
  # never bind to the program's copies of the same code.
  target_link_options(${target} PRIVATE "LINKER:--exclude-libs,ALL" "LINKER:--no-undefined")
  target_link_libraries(${target} PRIVATE ${library})
  install(TARGETS ${target} LIBRARY DESTINATION ${KV_MODULE_INSTALL_DIR})
endfunction()
