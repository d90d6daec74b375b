# The UI: built with npm (Vite) from web/, then packed Brotli-compressed into the static
# library `ostrel_ui_assets` that the shell and the test harness serve from.
if(NOT OSTREL_BUILD_UI)
  return()
endif()
find_program(OSTREL_NPM npm)
set(OSTREL_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
if(NOT OSTREL_NPM)
  message(WARNING "npm not found: building without the embedded UI (run scripts/bootstrap)")
  return()
endif()
if(NOT EXISTS ${OSTREL_WEB_DIR}/node_modules/.bin/vite)
  message(WARNING "web/node_modules is missing: building without the embedded UI (run scripts/bootstrap)")
  return()
endif()
pkg_check_modules(OSTREL_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

set(OSTREL_UI_DIST ${CMAKE_BINARY_DIR}/ui/dist)
set(OSTREL_UI_STAMP ${CMAKE_BINARY_DIR}/ui/dist.stamp)
file(GLOB_RECURSE OSTREL_UI_INPUTS CONFIGURE_DEPENDS
  ${OSTREL_WEB_DIR}/src/* ${OSTREL_WEB_DIR}/public/*)
list(APPEND OSTREL_UI_INPUTS
  ${OSTREL_WEB_DIR}/index.html ${OSTREL_WEB_DIR}/package.json ${OSTREL_WEB_DIR}/package-lock.json
  ${OSTREL_WEB_DIR}/vite.config.ts ${OSTREL_WEB_DIR}/tsconfig.json
  ${OSTREL_WEB_DIR}/tsconfig.app.json ${OSTREL_WEB_DIR}/tsconfig.node.json)

# Type-check first: Vite alone strips types without checking them.
add_custom_command(
  OUTPUT ${OSTREL_UI_STAMP}
  COMMAND ${OSTREL_NPM} exec --no -- tsc -b
  COMMAND ${OSTREL_NPM} exec --no -- vite build --logLevel warn --outDir ${OSTREL_UI_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -E touch ${OSTREL_UI_STAMP}
  WORKING_DIRECTORY ${OSTREL_WEB_DIR}
  DEPENDS ${OSTREL_UI_INPUTS}
  COMMENT "Building the UI with Vite"
  VERBATIM)

add_executable(ostrel-ui-pack ${CMAKE_SOURCE_DIR}/cmake/ui_pack.cpp)
target_link_libraries(ostrel-ui-pack PRIVATE PkgConfig::BROTLI PkgConfig::OSTREL_LIBCRYPTO)
set_target_properties(ostrel-ui-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(OSTREL_UI_SOURCE ${CMAKE_BINARY_DIR}/ui/ui_assets_data.cpp)
add_custom_command(
  OUTPUT ${OSTREL_UI_SOURCE}
  COMMAND ostrel-ui-pack ${OSTREL_UI_DIST} ${OSTREL_UI_SOURCE}
  DEPENDS ${OSTREL_UI_STAMP} ostrel-ui-pack
  COMMENT "Embedding the UI files"
  VERBATIM)

# What the page gets: its files and the bridge script that the shell and the harness inject.
add_library(ostrel_ui_assets STATIC ${CMAKE_SOURCE_DIR}/src/shell/ui_assets.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/bridge_script.cpp ${OSTREL_UI_SOURCE})
target_include_directories(ostrel_ui_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(ostrel_ui_assets PUBLIC fmt::fmt PRIVATE ostrel_core PkgConfig::BROTLI)
set_source_files_properties(${OSTREL_UI_SOURCE} PROPERTIES COMPILE_OPTIONS "-O0;-g0")
set_target_properties(ostrel_ui_assets PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)

# The harness serves the same files over HTTP; its serving code lives beside it and is
# attached once tests/ has defined the harness.
function(ostrel_attach_ui_serving)
  if(TARGET ostrel-harness AND EXISTS ${CMAKE_SOURCE_DIR}/tests/harness/ui_serving.cpp)
    target_sources(ostrel-harness PRIVATE ${CMAKE_SOURCE_DIR}/tests/harness/ui_serving.cpp)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ostrel_attach_ui_serving)
