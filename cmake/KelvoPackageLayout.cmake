# Runs inside cpack after the install into the staging folder: moves the
# systemd unit from usr/lib/systemd/system to lib/systemd/system, where
# Debian 12 expects it.
file(GLOB _kelvo_staging_roots LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}")
foreach(root IN LISTS _kelvo_staging_roots)
  set(from ${root}/usr/lib/systemd/system)
  if(EXISTS ${from})
    file(MAKE_DIRECTORY ${root}/lib/systemd)
    file(RENAME ${from} ${root}/lib/systemd/system)
    file(REMOVE ${root}/usr/lib/systemd)
  endif()
endforeach()
