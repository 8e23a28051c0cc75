// The format-2018 module's values for the frame tests.
#pragma once

namespace frametest {

inline const VersionData kVersion{
    .version = "2018",
    .classesModule = "KX_Format2018Classes",

    .groups = 825,
    .factoryRows = 2702,
    .hooks = 928,
    .groupsOfOneHook = 728,
    .groupsOfTwoHooks = 91,
    .groupsOfThreeHooks = 6,
    .callbacks = 38,
    .firstFactory = 17,
    .lastFactory = 4035,
    .removedWithoutRow = {723},

    .adds = 3631,
    .firstHook = 91,
    .secondHook = 94,
    .lastHook = 3935,
    .nextFactories = {{999, 1000}, {1999, 2001}, {2999, 3000}},
    .withoutFactory = {0, 16, 25, 29, 30, 31, 306, 718, 721, 722, 723, 724, 1007, 2000, 2152, 3063, 3837, 4034, 4036},
    .hooksWithoutFactory = {306, 1007, 2152, 3063, 3837},
    .hookCounts = {{145, 3}, {306, 1}, {1898, 1}, {17, 0}},
    .scheduleIndex = 961,

    .removals = 3529,
    .firstRemovedGroups = {91, 94, 97, 101, 117, 118, 145, 155, 165, 167},
    .lastRemovedGroups = {3922, 3923, 3924, 3933, 3935},
    .groupsOfHooks = {145},
    // 723 is the 1301st removal, 474 after the first factory's.
    .factoryRemovedAt = {{723, 1300}, {17, 1300 - 474}},

    .elementFunction = "ElementComposeForLoad20152019",
    .noElementGroups = {70, 306, 598, 641, 1853, 1898, 1987, 1988, 2031, 2849, 2883, 3086},
    .groupsWithElement = 813,

    .propertyNames = 719,
    .hiddenSymbols = {"_ZN13PropertyNames12ElementTableE", "_ZN13PropertyNames4GRepE"},

    // Released one at a time, each as it leaves the list.
    .recordsLeftWhileReleasing = {1, 0},
};

}  // namespace frametest

// Property-name constants checked against their texts.
#define FRAME_PROPERTY_NAME_SAMPLES(X)                                                                           \
  X(ElementTable) X(GRep) X(Grep) X(Database) X(Database1) X(Database2) X(RigidLink0) X(TrimPath2) X(LineworkMap4) \
  X(AngelFormatOptions) X(ActivePhaseloadStyle) X(StairsBndryCurves2d) X(PartitionId2stableMatchedNumberSequence)  \
  X(CB) X(ACurves)
