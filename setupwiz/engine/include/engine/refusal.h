// What a check or a step that can refuse gives back: nothing refused, or a
// refusal with its reason. The reason is a text that names what was refused
// and why; a caller that words the refusal itself (a page with texts of its
// resource library) gets the kind of refusal instead.
//
// A third outcome is no judgement at all: a look that could not look for a
// want of the run's own (the system gave it no descriptor, memory, process
// or thread: win32core/want.h). It stops what a refusal stops, and its
// reason says the want with what could not be looked at; but it refuses
// nothing: whatever removes, refuses or takes out of view what a refusal
// names takes nothing for it (Wanting), and the run ends failing
// (RunsWant), the records as they were, for the next run to judge.
#pragma once

#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "win32core/cstring.h"

// It has no conversion to bool on purpose: the BOOL functions it replaces
// said TRUE for done, and a refusal must never be read as one of them.
template <class Reason = CString>
class [[nodiscard]] Refusal {
 public:
  // Nothing refused.
  Refusal() = default;
  // Refused, because `why`.
  static Refusal Because(Reason why) {
    Refusal refusal;
    refusal.m_why.emplace(std::move(why));
    return refusal;
  }
  // Not judged, for the want of the run's own `why` says.
  static Refusal ForAWant(Reason why) {
    Refusal refusal = Because(std::move(why));
    refusal.m_want = true;
    return refusal;
  }

  // Whether the step goes no further: refused, or not judged for a want.
  bool Refused() const { return m_why.has_value(); }
  // Whether it is no judgement but a want of the run's own: nothing is
  // refused, removed or taken out of view for it.
  bool Wanting() const { return m_want; }
  // The reason of a refusal. Asked of a value that refused nothing, it has
  // no reason to give, and none is made up (a default kind would read as a
  // real one): it throws std::logic_error.
  const Reason& Why() const {
    if (!m_why) throw std::logic_error("the reason of a refusal was asked of a value that refused nothing");
    return *m_why;
  }
  // The same outcome said by `why`: a want stays a want, a refusal a
  // refusal.
  Refusal Saying(Reason why) const { return m_want ? ForAWant(std::move(why)) : Because(std::move(why)); }

  bool operator==(const Refusal&) const = default;

 private:
  std::optional<Reason> m_why;
  bool m_want = false;
};

// Refused, because of what the text says.
inline Refusal<> Refuse(CString why) { return Refusal<>::Because(std::move(why)); }

namespace refusal_detail {
struct RunsWant {
  std::mutex mutex;
  CString first;
};
inline RunsWant& TheRunsWant() {
  static RunsWant want;
  return want;
}
}  // namespace refusal_detail

// Not judged, for the want of the run's own that `why` says ("<what> could
// not be looked at: Setup ran out of descriptors (Too many open files)"),
// noted for the run's end: the first the run met is RunsWant, said as the
// look that met it said it last (a text holding the first's is that want,
// said by what it was a look at).
inline Refusal<> Want(CString why) {
  refusal_detail::RunsWant& want = refusal_detail::TheRunsWant();
  {
    std::lock_guard lock(want.mutex);
    if (want.first.IsEmpty() || why.Find(want.first) >= 0) want.first = why;
  }
  return Refusal<>::ForAWant(std::move(why));
}

// The first want of its own the run met (Want), as it was said; empty
// where it met none.
inline CString RunsWant() {
  refusal_detail::RunsWant& want = refusal_detail::TheRunsWant();
  std::lock_guard lock(want.mutex);
  return want.first;
}

// The wants met so far forgotten: a new run's, in a test's process.
inline void ForgetRunsWant() {
  refusal_detail::RunsWant& want = refusal_detail::TheRunsWant();
  std::lock_guard lock(want.mutex);
  want.first.Empty();
}
