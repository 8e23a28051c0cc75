/*
 * Renders the outcome of one read as a line of JSON, and keeps the list of writers that can
 * produce sample streams. readReport turns the result, queue, resolves and hook calls into text,
 * replacing objects with numbers from one shared ObjectTable, and only then prints the objects
 * themselves. Printing is what assigns the numbers, so an object first met inside another one
 * joins the end of the table and is printed in its turn. The sample writers are a separate
 * process-wide list behind a lock.
 */
#include "vx/report.h"

#include "locking/guarded.h"
#include "vx/blob.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace vx {

// Expects UTF-8: bytes from 0x20 up, multi-byte sequences included, are copied as they are, apart
// from the quote and the backslash.
std::string jsonString(const std::string& s) {
  std::string out = "\"";
  // Unsigned, because a plain char may be signed: a byte such as 0xC3 would then be negative and
  // pass the test for control characters below.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

std::string number(double d) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(d)) return "null";
  char buf[32];
  // Seventeen significant digits let a double be read back exactly, at the price of longer text:
  // 0.1 prints as 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// Numbers objects in the order they are first met.
class ObjectTable {
 public:
  // Gives back the number an object already has, or the next one. Numbers start at 1, so the
  // object at index i of m_order has number i + 1, which readReport relies on when it prints the
  // list.
  int idOf(VxRxObject* o) {
    auto it = m_ids.find(o);
    if (it != m_ids.end()) return it->second;
    int id = static_cast<int>(m_order.size()) + 1;
    m_ids[o] = id;
    m_order.push_back(o);
    return id;
  }
  std::size_t size() const { return m_order.size(); }
  VxRxObject* at(std::size_t i) const { return m_order[i]; }

 private:
  // Plain pointers that hold no reference: the objects must stay alive, held by the result or the
  // session, as long as the table is used.
  std::map<VxRxObject*, int> m_ids;
  std::vector<VxRxObject*> m_order;
};

// Recurses into items but writes an object as its number only, so objects that refer to each other
// cannot send it round in circles.
std::string json(const Value& v, ObjectTable& objects) {
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.b ? "true" : "false";
    case Value::Kind::Int: return std::to_string(v.i);
    case Value::Kind::UInt: return std::to_string(v.u);
    case Value::Kind::Double: return number(v.d);
    case Value::Kind::String: return jsonString(v.s);
    case Value::Kind::Id: return "{\"id\": " + std::to_string(v.i) + "}";
    case Value::Kind::Object: return "{\"object\": " + std::to_string(objects.idOf(v.object.get())) + "}";
    case Value::Kind::Weak: return "{\"description\": " + jsonString(v.s) + "}";
    case Value::Kind::Array:
    case Value::Kind::Variant:
    case Value::Kind::Struct: {
      std::string items = "[";
      // The three kinds share this list and differ in the wrapping: items 1 and 2 give [1, 2] for
      // an array, and {"variant": 7, "items": [1, 2]} for a variant of code 7.
      for (std::size_t i = 0; i < v.items.size(); ++i) items += (i ? ", " : "") + json(v.items[i], objects);
      items += "]";
      if (v.kind == Value::Kind::Array) return items;
      if (v.kind == Value::Kind::Variant) return "{\"variant\": " + std::to_string(v.code) + ", \"items\": " + items + "}";
      return "{\"struct\": " + jsonString(v.s) + ", \"calls\": " + items + "}";
    }
  }
  return "null";
}

std::string memberName(const VxTfProperty* p) { return p ? jsonString(p->name().toUtf8()) : "null"; }

}  // namespace

std::string readReport(unsigned index, std::size_t bytes, const VxTfVariant& result, const ReadingSession& session) {
  // One table for the whole report, so that an object has the same number wherever it is
  // mentioned.
  ObjectTable objects;
  std::string out = "{\"index\": " + std::to_string(index) + ", \"bytes\": " + std::to_string(bytes) +
                    ", \"result\": " + json(toValue(result), objects);

  // Queue, resolves and hooks first as text, so that the objects they name
  // are numbered; objects met while printing objects are numbered too.
  std::string queue = "[";
  for (std::size_t i = 0; i < session.queue.entries().size(); ++i) {
    const auto& e = session.queue.entries()[i];
    const auto& d = e.disposition;
    queue += i ? ", " : "";
    queue += "{\"owner\": " + (e.owner ? std::to_string(objects.idOf(e.owner.get())) : std::string("null")) +
             ", \"member\": " + memberName(d.property) + ", \"pair\": " +
             (d.pairElementPresent ? std::to_string(d.pairElement) : std::string("null")) +
             ", \"flag\": " + std::to_string(d.flag) + ", \"value\": " + json(toValue(e.value), objects) + "}";
  }
  queue += "]";
  std::string resolves = "[";
  for (std::size_t i = 0; i < session.queue.resolves().size(); ++i) {
    const auto& r = session.queue.resolves()[i];
    resolves += i ? ", " : "";
    resolves += "{\"owner\": " + (r.owner ? std::to_string(objects.idOf(r.owner.get())) : std::string("null")) +
                ", \"member\": " + memberName(r.disposition.property) + "}";
  }
  resolves += "]";
  std::string hooks = "[";
  // Kept across hooks, since the calls of all hooks form one list; a comma based on the inner
  // index would be missing between two hooks.
  bool first = true;
  for (const auto& hook : session.hooks) {
    for (const auto& call : hook->calls()) {
      hooks += first ? "" : ", ";
      first = false;
      hooks += std::string("{\"call\": ") +
               (call.event == RecordingHook::Event::Created ? "\"onObjectCreated\"" : "\"onElementRead\"") +
               ", \"object\": " + std::to_string(objects.idOf(call.object.get())) + "}";
    }
  }
  hooks += "]";

  std::string list = "[";
  // The size is asked for again on each pass because json may add objects: if two are known and
  // printing the second meets a new one, the loop goes on to number 3. It ends because an object
  // enters the table only once.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    VxRxObject* o = objects.at(i);
    list += i ? ", " : "";
    list += "{\"id\": " + std::to_string(i + 1) + ", \"class\": " + jsonString(o->isA()->name().toUtf8());
    // The kind must be tested before the cast, which checks nothing itself.
    if (o->isKindOf(VxBmBlobObject::desc())) {
      const VxBmBlobObjectImpl* blob = static_cast<VxBmBlobObject*>(o)->getImpl();
      list += ", \"blob\": {\"struct\": " +
              jsonString(blob->structClass() ? blob->structClass()->name().toUtf8() : std::string()) +
              ", \"bytes\": " + std::to_string(blob->size()) + ", \"value\": " + json(blob->value(), objects) + "}";
    }
    if (o->isKindOf(VxBmObject::desc())) {
      auto* m = static_cast<VxBmObject*>(o);
      list += ", \"calls\": [";
      for (std::size_t k = 0; k < m->calls().size(); ++k)
        list += (k ? ", " : "") + std::string("{\"setter\": ") + jsonString(m->calls()[k].setter) +
                ", \"value\": " + json(m->calls()[k].value, objects) + "}";
      list += "], \"storage\": [";
      // Shared by the calls of addSets, so that the sets of several storages are joined into one
      // list.
      bool firstSet = true;
      auto addSets = [&](const VxBmObject* holder) {
        for (const auto& set : holder->memberSets()) {
          list += firstSet ? "" : ", ";
          firstSet = false;
          list += "{\"member\": " + memberName(set.member) + ", \"value\": " + json(toValue(set.value), objects) + "}";
        }
      };
      // Without storages the list is still printed, as an empty one.
      if (session.storages)
        for (const auto& storage : session.storages->storagesOf(m)) addSets(storage.get());
      list += "]";
    }
    list += "}";
  }
  list += "]";
  return out + ", \"objects\": " + list + ", \"queue\": " + queue + ", \"resolves\": " + resolves +
         ", \"hooks\": " + hooks + "}";
}

namespace {
locking::Guarded<std::vector<SampleWriter>>& sampleWriters() {
  // Built on first use and never freed, so it can be used from other static initialisers and while
  // the process shuts down.
  static auto* w = new locking::Guarded<std::vector<SampleWriter>>();
  return *w;
}
}  // namespace

void registerSampleWriter(SampleWriter writer) {
  sampleWriters().lock()->push_back(std::move(writer));
}

// Tells whether a writer produced the sample; false means that none took this version and index.
bool writeSample(int version, unsigned index, StreamWriter& out) {
  // The writers run without the lock held.
  const std::vector<SampleWriter> writers = *sampleWriters().lock();
  // Tried in order of registration, and the first to return true ends the search. A writer that
  // declines should do so before writing, since `out` goes on to the next one as it is.
  for (const auto& w : writers)
    if (w(version, index, out)) return true;
  return false;
}

}  // namespace vx
