// What the frame tests expect of one reader module: its names, the counts its
// registration tables give, and landmarks of its registration and removal
// runs. Each module's values are in formatNNNN.h, which the build of its
// tests names in FRAME_VERSION_DATA.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace frametest {

struct VersionData {
  const char* version;        // as the namespace and the module class spell it
  const char* classesModule;  // the host's class module of the format

  // The text tables.
  std::size_t groups;
  std::size_t factoryRows;
  std::size_t hooks;
  std::size_t groupsOfOneHook;
  std::size_t groupsOfTwoHooks;
  std::size_t groupsOfThreeHooks;
  std::size_t callbacks;
  unsigned firstFactory;
  unsigned lastFactory;
  std::vector<unsigned> removedWithoutRow;  // factories removed although never registered

  // The registration run.
  std::size_t adds;                                          // journal lines of one initContainer
  unsigned firstHook;                                        // the first group's index
  unsigned secondHook;                                       // the second group's, of two hooks
  unsigned lastHook;                                         // the last group's index
  std::vector<std::pair<unsigned, unsigned>> nextFactories;  // a row and the row registered after it
  std::vector<unsigned> withoutFactory;                      // indices the module answers no factory for
  std::vector<unsigned> hooksWithoutFactory;                 // one hook, no factory
  std::vector<std::pair<unsigned, std::size_t>> hookCounts;  // index, hooks the container holds
  unsigned scheduleIndex;                                    // a group of three hooks

  // The removal run.
  std::size_t removals;                              // journal lines of one uninitContainer
  std::vector<unsigned> firstRemovedGroups;          // the first ten
  std::vector<unsigned> lastRemovedGroups;           // the last five
  std::vector<unsigned> groupsOfHooks;               // groups of more than one hook
  std::vector<std::pair<unsigned, long>> factoryRemovedAt;  // index, line of the run

  // The hooks.
  const char* elementFunction;           // the element hook's loader function
  std::vector<unsigned> noElementGroups;  // groups that do not end with the element hook
  std::size_t groupsWithElement;

  // The property names: how many the table holds; the module file keeps
  // these constants inside.
  std::size_t propertyNames;
  std::vector<const char*> hiddenSymbols;

  // Records still in the list while cleanup releases the first and the
  // second of two.
  std::vector<std::size_t> recordsLeftWhileReleasing;
};

}  // namespace frametest

#include FRAME_VERSION_DATA
