# The engine's sources: every unit of image/ and convert/. The desktop and the page build
# the same ones, decoders included; only the units that reach the desktop's system in a way
# the page's module cannot are named here, for the page to take its own in their place
# (web/): libheif, which the desktop opens at run time and the page links.
#
# Included by CMakeLists.txt. Run as a script, it writes the page's list for its build
# (scripts/web.sh), one path a line:
#   cmake -DQM_CORE_SOURCES_OUT=FILE -P cmake/engine_sources.cmake
# A new source file joins the engine by being in image/ or convert/.

get_filename_component(QM_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(QM_DESKTOP_SOURCES image/heif_library.cpp)

# A configured build globs again when a file comes or goes; a script run always does.
if(CMAKE_SCRIPT_MODE_FILE)
    set(QM_GLOB_AGAIN)
else()
    set(QM_GLOB_AGAIN CONFIGURE_DEPENDS)
endif()
file(GLOB QM_CORE_SOURCES RELATIVE "${QM_SOURCE_ROOT}" ${QM_GLOB_AGAIN}
     "${QM_SOURCE_ROOT}/image/*.cpp" "${QM_SOURCE_ROOT}/convert/*.cpp")
list(REMOVE_ITEM QM_CORE_SOURCES ${QM_DESKTOP_SOURCES})

if(CMAKE_SCRIPT_MODE_FILE AND QM_CORE_SOURCES_OUT)
    list(JOIN QM_CORE_SOURCES "\n" QM_CORE_TEXT)
    file(WRITE "${QM_CORE_SOURCES_OUT}" "${QM_CORE_TEXT}\n")
endif()
