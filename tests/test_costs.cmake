# The measured seconds of the long tests (tests/test_costs.txt), given to
# ctest as their COST. Without timing data of its own, as in a fresh tree,
# ctest starts the tests with the highest COST first and those of equal
# COST in the order they were added, so the long tests start first wherever
# the tree adds them. Once a tree has run its tests, ctest orders them by
# its own measured times (Testing/Temporary/CTestCostData.txt).
#
# Included by the tree: the table read into suite_cost_<test> variables
# (the column of SUITE_SANITIZE), their names in suite_cost_names. A test
# the table does not list keeps ctest's COST of 0, as one it lists with 0
# seconds has: it still runs, ordered after the tests of a higher COST and
# among those of 0 by when it was added. Refresh the table with
# scripts/test-costs after adding a long test.
# suite_add_gtest gives its tests theirs; a folder that adds tests with
# add_test of its own calls suite_test_costs_here().
set(suite_cost_table ${CMAKE_CURRENT_LIST_DIR}/test_costs.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${suite_cost_table})
if(SUITE_SANITIZE)
  set(suite_cost_column 3)
else()
  set(suite_cost_column 2)
endif()
set(suite_cost_names "")
file(STRINGS ${suite_cost_table} suite_cost_lines REGEX "^[^#]")
foreach(line IN LISTS suite_cost_lines)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "${suite_cost_table}: not NAME PLAIN SANITIZED: ${line}")
  endif()
  list(GET fields 0 name)
  if(suite_cost_column EQUAL 2)
    list(GET fields 1 seconds)
  else()
    list(GET fields 2 seconds)
  endif()
  set(suite_cost_${name} ${seconds})
  list(APPEND suite_cost_names ${name})
endforeach()

# Gives the tests of the calling directory their COST, once that directory
# has added them all (called at its end).
function(suite_apply_test_costs)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(DEFINED suite_cost_${test})
      set_tests_properties(${test} PROPERTIES COST ${suite_cost_${test}})
    endif()
  endforeach()
endfunction()
# Schedules that for the end of the calling directory, once however often
# it is called there.
function(suite_test_costs_here)
  get_property(done DIRECTORY PROPERTY suite_test_costs_scheduled)
  if(NOT done)
    set_property(DIRECTORY PROPERTY suite_test_costs_scheduled TRUE)
    cmake_language(DEFER CALL suite_apply_test_costs)
  endif()
endfunction()
