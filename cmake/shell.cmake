# The desktop shell on GTK 3 + WebKitGTK 4.1, and the update-framework bridge it starts.
if(NOT OSTREL_BUILD_SHELL)
  return()
endif()
if(NOT TARGET ostrel_ui_assets)
  message(WARNING "no embedded UI: building without the desktop shell")
  return()
endif()
pkg_check_modules(OSTREL_GTK IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(OSTREL_WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
if(NOT OSTREL_GTK_FOUND OR NOT OSTREL_WEBKIT_FOUND)
  message(WARNING "GTK 3 or WebKitGTK 4.1 not found: building without the desktop shell")
  return()
endif()

# C-callable, no GTK: loads the framework by name at run time, never links it.
add_library(ostrel_updater_bridge STATIC ${CMAKE_SOURCE_DIR}/native/updater_bridge.c)
target_include_directories(ostrel_updater_bridge PUBLIC ${CMAKE_SOURCE_DIR}/native)
target_link_libraries(ostrel_updater_bridge PUBLIC ${CMAKE_DL_LIBS})

# The parts of the shell that need no display, kept apart so tests link them alone.
add_library(ostrel_shell_model STATIC
  ${CMAKE_SOURCE_DIR}/src/shell/app_context.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/compositing.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/download_names.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/menu.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/window_state.cpp)
target_link_libraries(ostrel_shell_model PUBLIC ostrel_core ostrel_ui_assets ostrel_updater_bridge)

add_library(ostrel_shell STATIC
  ${CMAKE_SOURCE_DIR}/src/shell/closing.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/context_menu.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/downloads.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/drops.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/ipc_scheme.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/main_loop.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/menu_bar.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/shell.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/window_geometry.cpp)
target_link_libraries(ostrel_shell PUBLIC ostrel_shell_model PkgConfig::OSTREL_GTK PkgConfig::OSTREL_WEBKIT)

if(OSTREL_BUILD_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/shell)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # A stand-in update framework, loaded by the bridge exactly as a real one would be.
  add_library(ostrel_fake_updater MODULE ${CMAKE_SOURCE_DIR}/tests/shell/fake_updater_framework.c)
  set_target_properties(ostrel_fake_updater PROPERTIES PREFIX "" OUTPUT_NAME "VornUpdater.framework"
    SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake-frameworks)
  target_include_directories(ostrel_fake_updater PRIVATE ${CMAKE_SOURCE_DIR}/native)
  # Drops files onto the real window over XDND, for the end-to-end tests.
  pkg_check_modules(OSTREL_X11 IMPORTED_TARGET x11)
  if(OSTREL_X11_FOUND)
    add_executable(xdnd-drop ${CMAKE_SOURCE_DIR}/tests/e2e/xdnd_drop.c)
    target_link_libraries(xdnd-drop PRIVATE PkgConfig::OSTREL_X11)
  endif()
  # Drags with the real pointer, which the window's own drag and drop follows.
  pkg_check_modules(OSTREL_XTST IMPORTED_TARGET xtst)
  if(OSTREL_X11_FOUND AND OSTREL_XTST_FOUND)
    add_executable(pointer-drag ${CMAKE_SOURCE_DIR}/tests/e2e/pointer_drag.c)
    target_link_libraries(pointer-drag PRIVATE PkgConfig::OSTREL_X11 PkgConfig::OSTREL_XTST)
    # Closes the window as a window manager does and answers its dialogs from the keyboard.
    add_executable(x-window ${CMAKE_SOURCE_DIR}/tests/e2e/x_window.c)
    target_link_libraries(x-window PRIVATE PkgConfig::OSTREL_X11 PkgConfig::OSTREL_XTST)
    # Presses keys the same way, for what the window does with a key the page leaves alone.
    add_executable(key-chord ${CMAKE_SOURCE_DIR}/tests/e2e/key_chord.c)
    target_link_libraries(key-chord PRIVATE PkgConfig::OSTREL_X11 PkgConfig::OSTREL_XTST)
  endif()
  # Loaded into the application as a GTK module, it writes down what each dialog says.
  add_library(dialog-texts MODULE ${CMAKE_SOURCE_DIR}/tests/e2e/dialog_texts.c)
  target_link_libraries(dialog-texts PRIVATE PkgConfig::OSTREL_GTK)
  set_target_properties(dialog-texts PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  file(GLOB OSTREL_SHELL_SUITES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*_test.cpp)
  foreach(source ${OSTREL_SHELL_SUITES})
    get_filename_component(name ${source} NAME_WE)
    add_executable(shell_${name} ${source})
    target_link_libraries(shell_${name} PRIVATE ostrel_shell_model GTest::gtest_main Threads::Threads)
    target_compile_definitions(shell_${name} PRIVATE
      OSTREL_FAKE_FRAMEWORKS_DIR="${CMAKE_BINARY_DIR}/tests/fake-frameworks")
    add_dependencies(shell_${name} ostrel_fake_updater)
    set_target_properties(shell_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(shell_${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS shell)
  endforeach()
endif()

if(OSTREL_BUILD_BENCH)
  pkg_check_modules(OSTREL_X11 IMPORTED_TARGET x11)
  if(OSTREL_X11_FOUND)
    # Watches the real window's pixels for the page's first paint (bench/shell_window.bench.mjs).
    add_executable(window-paint-probe ${CMAKE_SOURCE_DIR}/bench/window_paint_probe.c)
    target_link_libraries(window-paint-probe PRIVATE PkgConfig::OSTREL_X11)
    target_include_directories(window-paint-probe PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
  endif()
  # The floor the window's start and memory are measured against.
  add_executable(bare-window ${CMAKE_SOURCE_DIR}/bench/bare_window.c)
  target_link_libraries(bare-window PRIVATE PkgConfig::OSTREL_GTK PkgConfig::OSTREL_WEBKIT)
endif()
