// A value of each thread's own (win32::ThreadSlot): made on the thread's
// first use, destroyed as that thread ends, and a value that cannot be
// made is its caller's exception.
#include "win32core/threadslot.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace {

// A value that counts the values of its kind destroyed.
struct Counted {
  static inline int destroyed = 0;
  int value = 0;
  ~Counted() { ++destroyed; }
};
win32::ThreadSlot<Counted> g_counted;

TEST(ThreadSlot, EachThreadHasItsOwnValueMadeOnItsFirstUseAndDestroyedAsItEnds) {
  Counted::destroyed = 0;
  g_counted->value = 1;
  std::thread([] {
    EXPECT_EQ(g_counted.Find(), nullptr);
    EXPECT_EQ(g_counted->value, 0);
    g_counted->value = 2;
    ASSERT_NE(g_counted.Find(), nullptr);
    EXPECT_EQ(g_counted.Find()->value, 2);
  }).join();
  EXPECT_EQ(Counted::destroyed, 1);
  // A thread that only looks makes none, and destroys none.
  std::thread([] { EXPECT_EQ(g_counted.Find(), nullptr); }).join();
  EXPECT_EQ(Counted::destroyed, 1);
  EXPECT_EQ(g_counted->value, 1);
}

// A value whose making fails as an allocation the system refused.
struct Refused {
  static inline int refusals = 0;  // makings still to fail
  Refused() {
    if (refusals > 0) {
      --refusals;
      throw std::bad_alloc();
    }
  }
};
win32::ThreadSlot<Refused> g_refused;

TEST(ThreadSlot, AValueThatCannotBeMadeIsItsCallersBadAllocAndLeavesNone) {
  std::thread([] {
    Refused::refusals = 1;
    EXPECT_THROW(g_refused.Get(), std::bad_alloc);
    EXPECT_EQ(g_refused.Find(), nullptr);
    Refused* made = &g_refused.Get();
    EXPECT_EQ(g_refused.Find(), made);
  }).join();
}

}  // namespace
