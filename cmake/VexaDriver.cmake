# vexa_driver(NAME SOURCES... [LINK TARGETS...] [PACKAGES PKGS...]
#             [LIBS FLAGS...] [DEBIAN "PKG, PKG"]): a driver's target and
# everything the install says about it, stated once in the driver's folder.
#
# Defines the object library vexa_NAME (alias vexa::NAME, exported as
# vexa::NAME), which holds the driver's main: an object library, so that
# main is in the link before the runtime looks for it and the driver and the
# library may call each other. It links vexa, the exact floating point and
# the LINK targets publicly, sees drivers/common, and makes a program linked
# on it name a missing vxMain.
#
# The facts for cmake/install.cmake are properties of the target:
#   VEXA_PACKAGES  what find_dependency finds in the installed package
#   VEXA_LINK      the imported targets that must then exist
#   VEXA_LIBS      the linker flags of the pkg-config file and the runner
#                  (none: the driver has no pkg-config file)
#   VEXA_DEBIAN    the Debian packages a program on it needs
# and the global property VEXA_DRIVERS lists the drivers in the order made.
include_guard(GLOBAL)

function(vexa_driver name)
  cmake_parse_arguments(PARSE_ARGV 1 drv "" "DEBIAN" "LINK;PACKAGES;LIBS")
  set(target vexa_${name})
  add_library(${target} OBJECT ${drv_UNPARSED_ARGUMENTS})
  vexa_own_target(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/drivers/common)
  target_link_libraries(${target} PUBLIC vexa vexa_exact_fp ${drv_LINK})
  string(JOIN " " libs ${drv_LIBS})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${name}
    VEXA_PACKAGES "${drv_PACKAGES}"
    VEXA_LINK "${drv_LINK}"
    VEXA_LIBS "${libs}"
    VEXA_DEBIAN "${drv_DEBIAN}")
  vexa_require_vxMain(${target})
  add_library(vexa::${name} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY VEXA_DRIVERS ${name})
endfunction()
