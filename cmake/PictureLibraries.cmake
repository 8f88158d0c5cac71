# The libraries the picture layer decodes with; shared by the program's build and the fuzz build.
# On Windows the system's GDI draws the metafiles; elsewhere libwmf and libemf2svg make SVG of
# them for Qt Svg.
find_package(Qt6 REQUIRED COMPONENTS Core Gui)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
if(NOT WIN32)
  find_package(Qt6 REQUIRED COMPONENTS Svg)
  pkg_check_modules(LIBWMF REQUIRED IMPORTED_TARGET libwmf)
  find_library(EMF2SVG_LIBRARY NAMES emf2svg REQUIRED)
  find_path(EMF2SVG_INCLUDE_DIR emf2svg.h REQUIRED)
endif()
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
