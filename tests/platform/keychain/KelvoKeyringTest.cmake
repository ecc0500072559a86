# kelvo_add_keyring_test(<name> SOURCES ... [LIBS ...] [INFO <template>]
#                        [GTEST_FILTER <filter>] [EXTRA <name>=<filter> ...])
#
# A GoogleTest program run inside with-test-keyring.sh: its own session bus
# and an unlocked gnome-keyring-daemon started by the test itself. The
# program gets an information file (INFO template, else the default one) so
# the keychain knows its access groups. Each EXTRA entry registers one more
# ctest entry that runs the same program, in a fresh keyring, with another
# gtest filter.
include_guard(GLOBAL)

function(kelvo_add_keyring_test name)
  cmake_parse_arguments(ARG "" "INFO;GTEST_FILTER" "SOURCES;LIBS;EXTRA" ${ARGN})
  set(wrapper ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/with-test-keyring.sh)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  kelvo_warnings(${name})
  if(ARG_INFO)
    kelvo_bundle_info(${name} ${ARG_INFO})
  else()
    kelvo_bundle_info(${name})
  endif()
  set(filter "*")
  if(ARG_GTEST_FILTER)
    set(filter ${ARG_GTEST_FILTER})
  endif()
  add_test(NAME ${name} COMMAND ${wrapper} $<TARGET_FILE:${name}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120 LABELS "unit;keyring")
  foreach(extra IN LISTS ARG_EXTRA)
    string(REPLACE "=" ";" parts "${extra}")
    list(GET parts 0 extra_name)
    list(GET parts 1 extra_filter)
    add_test(NAME ${extra_name} COMMAND ${wrapper} $<TARGET_FILE:${name}> --gtest_filter=${extra_filter})
    set_tests_properties(${extra_name} PROPERTIES TIMEOUT 120 LABELS "unit;keyring")
  endforeach()
endfunction()
