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
