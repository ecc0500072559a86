# Flag bitmaps for the 40 x 30 country tiles, rendered at build time from the
# SVG sources in flags/src and bundled as qrc:/assets/flags/<code>.png.
# Included from the interface's CMakeLists after the App target exists.

set(KELVO_FLAG_CODES in sg de gb us au nl ca)
# Twice the tile size, so the flags stay sharp at a device pixel ratio of 2.
set(KELVO_FLAG_PIXELS_WIDE 80)
set(KELVO_FLAG_PIXELS_HIGH 60)

find_package(Qt6 REQUIRED COMPONENTS Gui Svg)

add_executable(kelvo_svg_to_png ${CMAKE_CURRENT_LIST_DIR}/tools/svg_to_png.cpp)
target_link_libraries(kelvo_svg_to_png PRIVATE Qt6::Gui Qt6::Svg)
set_target_properties(kelvo_svg_to_png PROPERTIES AUTOMOC OFF)
kelvo_warnings(kelvo_svg_to_png)

set(kelvo_flag_root ${CMAKE_CURRENT_BINARY_DIR}/generated-assets)
set(kelvo_flag_images)
foreach(code IN LISTS KELVO_FLAG_CODES)
  set(svg ${CMAKE_CURRENT_LIST_DIR}/flags/src/${code}.svg)
  set(png ${kelvo_flag_root}/assets/flags/${code}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kelvo_flag_root}/assets/flags
    COMMAND kelvo_svg_to_png ${svg} ${png} ${KELVO_FLAG_PIXELS_WIDE} ${KELVO_FLAG_PIXELS_HIGH}
    DEPENDS ${svg} kelvo_svg_to_png
    COMMENT "Rendering flag ${code}"
    VERBATIM)
  list(APPEND kelvo_flag_images ${png})
endforeach()

qt_add_resources(App kelvo_flags PREFIX / BASE ${kelvo_flag_root} FILES ${kelvo_flag_images})
