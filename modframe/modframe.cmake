# The frame both reader modules share: the module class and its entry points,
# HostAppServices and the fast reader. Each module compiles the sources into
# itself with its own values, the header its build names in
# MODFRAME_VERSION_HEADER.
set(MODFRAME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/module.cpp ${CMAKE_CURRENT_LIST_DIR}/src/host_app_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/fast_reader.cpp)
set(MODFRAME_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/include)

# Gives the INTERFACE target `headers` of module `module` (bimloadNNNN) the
# frame's headers with that module's values.
function(modframe_headers headers module)
  target_include_directories(${headers} INTERFACE ${MODFRAME_INCLUDE_DIR})
  target_compile_definitions(${headers} INTERFACE MODFRAME_VERSION_HEADER="${module}/frame_version.h")
endfunction()

# Links module `module` (bimloadNNNN, exporting class `module_class` and the
# HostAppServices of format `version`) with a version script that exports
# only the entry points, the module class and HostAppServices, whole.
function(modframe_exports module module_class version)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/exports.map)
  set(MODFRAME_MODULE_CLASS ${module_class})
  set(MODFRAME_SERVICES VxBm::Format::version${version}::Readers::Internals::HostAppServices)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports.map.in ${map} @ONLY)
  target_link_options(${module} PRIVATE LINKER:--no-undefined LINKER:--version-script=${map})
  set_property(TARGET ${module} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
