# kelvo_bundle_info(<target> [<json template>] [INSTALL_DESTINATION <dir>])
#
# Writes <executable name>.info.json beside the target's executable; with
# INSTALL_DESTINATION (the folder the executable is installed to) it is also
# installed beside the installed executable. The template is expanded
# with configure_file's @VAR@ syntax; without one, info.json.in of this
# folder is used. Operators choose the keychain access groups with:
#
#   KELVO_KEYCHAIN_ACCESS_GROUP          group the tunnel process reads from
#                                        (key KelvoKeychainAccessGroup)
#   KELVO_DEFAULT_KEYCHAIN_ACCESS_GROUP  group that items created without a
#                                        named group land in (key
#                                        KelvoDefaultKeychainAccessGroup);
#                                        empty means the same as above
#
# Host and tunnel process must agree: the host creates its items without a
# named group, the tunnel process reads them from its named group.

set(KELVO_KEYCHAIN_ACCESS_GROUP "com.ardentis.kelvovpn.shared" CACHE STRING
    "Keychain access group the tunnel process reads its items from")
set(KELVO_DEFAULT_KEYCHAIN_ACCESS_GROUP "" CACHE STRING
    "Default keychain access group of every program (empty: KELVO_KEYCHAIN_ACCESS_GROUP)")

# Group names go into a JSON file and a Secret Service attribute: keep them
# to a plain reverse-DNS alphabet so no value can break either.
function(_kelvo_check_access_group value variable)
  if(NOT value MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
    message(FATAL_ERROR "${variable} must be a reverse-DNS name (letters, digits, '.', '_', '-'), got '${value}'")
  endif()
endfunction()

function(kelvo_bundle_info target)
  cmake_parse_arguments(ARG "" "INSTALL_DESTINATION" "" ${ARGN})
  set(template ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/info.json.in)
  if(ARG_UNPARSED_ARGUMENTS)
    list(GET ARG_UNPARSED_ARGUMENTS 0 template)
    if(NOT IS_ABSOLUTE "${template}")
      set(template ${CMAKE_CURRENT_SOURCE_DIR}/${template})
    endif()
  endif()

  set(KELVO_BUNDLE_EXECUTABLE_NAME ${target})
  set(KELVO_BUNDLE_KEYCHAIN_ACCESS_GROUP "${KELVO_KEYCHAIN_ACCESS_GROUP}")
  set(KELVO_BUNDLE_DEFAULT_KEYCHAIN_ACCESS_GROUP "${KELVO_DEFAULT_KEYCHAIN_ACCESS_GROUP}")
  if(KELVO_BUNDLE_DEFAULT_KEYCHAIN_ACCESS_GROUP STREQUAL "")
    set(KELVO_BUNDLE_DEFAULT_KEYCHAIN_ACCESS_GROUP "${KELVO_KEYCHAIN_ACCESS_GROUP}")
  endif()
  _kelvo_check_access_group("${KELVO_BUNDLE_KEYCHAIN_ACCESS_GROUP}" KELVO_KEYCHAIN_ACCESS_GROUP)
  _kelvo_check_access_group("${KELVO_BUNDLE_DEFAULT_KEYCHAIN_ACCESS_GROUP}" KELVO_DEFAULT_KEYCHAIN_ACCESS_GROUP)

  set(expanded ${CMAKE_CURRENT_BINARY_DIR}/${target}.info.json.expanded)
  configure_file(${template} ${expanded} @ONLY)
  file(GENERATE OUTPUT $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:${target}>.info.json
       INPUT ${expanded})
  if(ARG_INSTALL_DESTINATION)
    install(FILES ${expanded} DESTINATION ${ARG_INSTALL_DESTINATION} RENAME ${target}.info.json)
  endif()
endfunction()
