# The record generator's CMake side: run it on a set of descriptions, then
# let each target that compiles its output take its units.
#
#   recgen_generate(NAME OUT DIR DESCRIPTIONS file...
#                   [PART part] [SHARED file] [FRAME version dir]... [RANGED header]...)
#     runs recgen at configure time (the number of generated units follows
#     the descriptions) and configures again when a description, an input or
#     a file of the generator changes. NAME names the run for the calls below.
#   recgen_add_units(TARGET NAME KINDS kind... [FORMAT version] [NO_PRECOMPILE])
#     adds the run's units of each kind to TARGET: `model` (the model classes,
#     version maps and sample table), `readers`, `probe` and `decode` (those
#     of format `version`), `shared2011` (the format-2018 readers that
#     format-2011 classes read, which `readers` leaves out). TARGET finds
#     the generated headers and compiles the units after the precompiled
#     recbase.h they all start with, except with NO_PRECOMPILE (a target of
#     one or a few units, for which the precompiled header costs more than it
#     saves).
#   recgen_dir(VAR NAME)             the run's output folder
#   recgen_runs(VAR NAME FORMAT v)   the run's description files of format v,
#                                    as the generated units name them

set(RECGEN ${CMAKE_CURRENT_LIST_DIR}/recgen.py)
# Every file of the generator, and of what it shares with modframe's
# generators (tools/genlib): a change to any of them generates again.
get_filename_component(recgen_genlib ${CMAKE_CURRENT_LIST_DIR}/../genlib ABSOLUTE)
file(GLOB RECGEN_FILES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/recgen.py ${CMAKE_CURRENT_LIST_DIR}/gen/*.py ${recgen_genlib}/*.py)

function(recgen_generate name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUT;PART;SHARED" "DESCRIPTIONS;FRAME;RANGED")
  # The run says each step on CMake's output as it goes (and again every
  # few seconds while one goes on): its whole run is most of a cold
  # configuration's time.
  set(command ${Python3_EXECUTABLE} ${RECGEN} --out ${arg_OUT} --progress ${name})
  set(inputs ${arg_DESCRIPTIONS} ${arg_RANGED})
  if(arg_PART)
    list(APPEND command --part ${arg_PART})
  endif()
  if(arg_SHARED)
    list(APPEND command --shared ${arg_SHARED})
    list(APPEND inputs ${arg_SHARED})
  endif()
  # FRAME takes pairs: a format and the module's frame/ folder, whose tables
  # are checked against the descriptions (read, not turned into code).
  set(frame ${arg_FRAME})
  while(frame)
    list(POP_FRONT frame version folder)
    list(APPEND command --frame ${version} ${folder})
    foreach(table factories compose property_names)
      list(APPEND inputs ${folder}/${table}.txt)
    endforeach()
  endwhile()
  foreach(header IN LISTS arg_RANGED)
    list(APPEND command --ranged ${header})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RECGEN_FILES} ${inputs})
  list(LENGTH arg_DESCRIPTIONS count)
  if(arg_PART STREQUAL "model")
    set(what "the model library")
  elseif(arg_PART MATCHES "^readers(.*)$")
    set(what "the readers of format ${CMAKE_MATCH_1}")
  else()
    set(what "the model library and the readers of formats 2018 and 2011")
  endif()
  message(STATUS "Record code (${name}): ${what}, from ${count} description files, into ${arg_OUT}")
  execute_process(COMMAND ${command} ${arg_DESCRIPTIONS} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "recgen failed on the record descriptions of ${name}")
  endif()
  set_property(GLOBAL PROPERTY RECGEN_${name}_DIR ${arg_OUT})
  # The description files of each format (RECORD_RUNS_2018, RECORD_RUNS_2011);
  # none from an outer scope when the run writes no list of them.
  set(RECORD_RUNS_2018 "")
  set(RECORD_RUNS_2011 "")
  include(${arg_OUT}/runs.cmake OPTIONAL)
  foreach(version 2018 2011)
    set_property(GLOBAL PROPERTY RECGEN_${name}_RUNS_${version} ${RECORD_RUNS_${version}})
  endforeach()
endfunction()

function(recgen_dir var name)
  get_property(dir GLOBAL PROPERTY RECGEN_${name}_DIR)
  if(NOT dir)
    message(FATAL_ERROR "recgen: no run named ${name}")
  endif()
  set(${var} ${dir} PARENT_SCOPE)
endfunction()

function(recgen_runs var name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FORMAT" "")
  get_property(runs GLOBAL PROPERTY RECGEN_${name}_RUNS_${arg_FORMAT})
  set(${var} ${runs} PARENT_SCOPE)
endfunction()

function(recgen_add_units target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "NO_PRECOMPILE" "FORMAT" "KINDS")
  recgen_dir(gen ${name})
  set(v ${arg_FORMAT})
  set(sources)
  foreach(kind IN LISTS arg_KINDS)
    if(kind STREQUAL "model")
      file(GLOB units ${gen}/units/model_*.cpp)
      list(APPEND sources ${units} ${gen}/versions.cpp ${gen}/samples_table.cpp)
    elseif(kind STREQUAL "readers")
      file(GLOB units ${gen}/units/readers_r${v}_*.cpp)
      list(REMOVE_ITEM units ${gen}/units/readers_r2018_shared2011.cpp)
      list(APPEND sources ${units})
    elseif(kind STREQUAL "shared2011")
      list(APPEND sources ${gen}/units/readers_r2018_shared2011.cpp)
    elseif(kind STREQUAL "probe" OR kind STREQUAL "decode")
      file(GLOB units ${gen}/units/${kind}_r${v}_*.cpp)
      list(APPEND sources ${gen}/${kind}_${v}.cpp ${units})
    else()
      message(FATAL_ERROR "recgen_add_units: unknown kind ${kind}")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${sources})
  # The run's own headers come before any other run's a linked library names.
  target_include_directories(${target} BEFORE PUBLIC ${gen})
  # Every generated unit starts with recbase.h (the reading core and the
  # host's values): parsed once per target, not once per unit.
  if(NOT arg_NO_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${gen}/recbase.h)
  endif()
endfunction()
