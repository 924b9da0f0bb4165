# The engine's sources in two sets. The desktop's own decode picture files through codec
# libraries (libjpeg, libpng, libwebp, libheif) or compare files on the desktop's file
# system; the core (the image model, the conversion, the codecs of the database) needs
# none of that. The desktop builds both sets into quillmark_engine. The page compiles the
# core alone to WebAssembly, with web/ standing in for the readers, since the browser
# decodes its pictures itself.
#
# Included by CMakeLists.txt. Run as a script, it writes the core's list for the page's
# build (scripts/web.sh), one path a line:
#   cmake -DQM_CORE_SOURCES_OUT=FILE -P cmake/engine_sources.cmake
# A new source file joins the core by being in image/ or convert/; one that needs a codec
# library is named here.

get_filename_component(QM_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(QM_DESKTOP_SOURCES
    image/bmp_decoder.cpp image/dib_file.cpp image/file_reader.cpp
    image/gif_decoder.cpp image/gif_lzw.cpp image/heif_boxes.cpp image/heif_decoder.cpp
    image/heif_library.cpp image/jpeg_decoder.cpp image/png_decoder.cpp
    image/rgb32_image.cpp image/webp_decoder.cpp)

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
