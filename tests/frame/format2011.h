// The format-2011 module's values for the frame tests.
#pragma once

namespace frametest {

// VersionData must be declared before this header is included, and the initializers must follow
// its member order. Several numbers depend on each other and have to change together. The groups
// of one, two and three hooks give 572 + 69 + 5 = 646 groups and 572 + 138 + 15 = 725 hooks. The
// 19 entries of noElementGroups leave 646 - 19 = 627 in groupsWithElement. Factories are removed
// at positions 647 to 2596, which is 1950 places: the 1948 rows and the two indexes of
// removedWithoutRow.
inline const VersionData kVersion{
    .version = "2011",
    .classesModule = "KX_Format2011Classes",

    .groups = 646,
    .factoryRows = 1948,
    .hooks = 725,
    .groupsOfOneHook = 572,
    .groupsOfTwoHooks = 69,
    .groupsOfThreeHooks = 5,
    .callbacks = 42,
    .firstFactory = 16,
    .lastFactory = 2864,
    .removedWithoutRow = {176, 2205},

    .adds = 2674,
    .firstHook = 102,
    .secondHook = 105,
    .lastHook = 2824,
    .nextFactories = {{1568, 1569}, {26, 27}},
    .withoutFactory = {0, 15, 24, 28, 176, 445, 2205, 2863, 2865},
    .hooksWithoutFactory = {220, 223, 518, 610, 769, 896, 904, 906, 1074, 1367, 1426, 1540, 1676, 2742, 2761},
    .hookCounts = {{741, 3}, {715, 3}, {2510, 3}, {1110, 2}, {1111, 2}, {27, 1}, {102, 1}, {16, 0}},
    .scheduleIndex = 741,

    .removals = 2597,
    // The document (27) stands where its name ADocument sorts.
    .firstRemovedGroups = {102, 105, 108, 112, 113, 123, 124, 27, 136, 143},
    .lastRemovedGroups = {2816, 2817, 2818, 2822, 2824},
    .groupsOfHooks = {741, 715, 1110, 2510},
    .factoryRemovedAt = {{16, 647}, {176, 733}, {2205, 2141}, {2864, 2596}},

    .elementFunction = "ElementComposeForLoad20112013",
    .noElementGroups = {113, 27, 220, 81, 487, 547, 549, 550, 1304, 1367, 1310, 1343, 1444, 1640, 1963, 2067, 2257,
                        2578, 2734},
    .groupsWithElement = 627,

    .propertyNames = 448,
    .hiddenSymbols = {"_ZN13PropertyNames12ElementTableE", "_ZN13PropertyNames2CBE"},

    // Every record is unlinked before the first is released.
    .recordsLeftWhileReleasing = {0, 0},
};

}  // namespace frametest

// Property-name constants checked against their texts.
#define FRAME_PROPERTY_NAME_SAMPLES(X) \
  X(ElementTable) X(GRep) X(Database) X(Database1) X(Database2) X(FreeEndLeader) X(CB) X(ACurves)
