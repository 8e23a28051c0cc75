#include "vx/blob.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "locking/guarded.h"

namespace {

class BlobStructClass : public VxRxClass {
 public:
  BlobStructClass(const std::string& name, std::size_t size, bool bytesAreValue)
      : VxRxClass(VxString(name.c_str()), nullptr, nullptr), m_size(size), m_bytesAreValue(bytesAreValue) {}
  std::size_t size() const noexcept { return m_size; }
  bool bytesAreValue() const noexcept { return m_bytesAreValue; }
  std::atomic<vx::BlobRecorder> recorder{nullptr};

 private:
  std::size_t m_size;
  bool m_bytesAreValue;
};

struct StructClasses {
  std::map<std::string, std::unique_ptr<BlobStructClass>> byName;
  std::map<const VxRxClass*, BlobStructClass*> byDescription;
};
locking::Guarded<StructClasses>& structClasses() {
  static auto* m = new locking::Guarded<StructClasses>();
  return *m;
}

BlobStructClass* findStructClass(const VxRxClass* description) {
  const auto classes = structClasses().lock();
  auto it = classes->byDescription.find(description);
  return it == classes->byDescription.end() ? nullptr : it->second;
}

std::string readableName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return out;
}

}  // namespace

VxTfClass* vx::blobStructClass(const std::type_info& type, std::size_t size, bool bytesAreValue,
                               BlobRecorder recorder) {
  std::string name = readableName(type);
  const auto classes = structClasses().lock();
  auto& slot = classes->byName[name];
  if (!slot) {
    slot = std::make_unique<BlobStructClass>(name, size, bytesAreValue);
    classes->byDescription[slot.get()] = slot.get();
  }
  slot->recorder.store(recorder);
  return slot.get();
}

void VxBmBlobObjectImpl::setData(VxTfClass* structClass, const void* data, unsigned int size) {
  BlobStructClass* cls = findStructClass(structClass);
  if (!cls || !data) throw VxError(Vnx::eInvalidInput, "blob data needs a struct class and a struct");
  vx::Value value = cls->recorder.load()(data);
  std::vector<std::uint8_t> bytes;
  // The stand-in's structs are not laid out as the host's; their bytes are
  // kept only when they are the value, and never beyond the struct.
  if (cls->bytesAreValue()) {
    std::size_t n = size < cls->size() ? size : cls->size();
    bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
  }
  m_class = structClass;
  m_size = size;
  m_bytes = std::move(bytes);
  m_value = std::move(value);
}

VxTfClass* VxBmBlobObject::desc() {
  static VxTfClass* d = [] {
    if (VxRxClass* existing = vxrxFindVxRxClass("VxBmBlobObject")) return existing;
    return newVxRxClass("VxBmBlobObject", "VxRxObject", 0, [] { return static_cast<VxRxObject*>(new VxBmBlobObject); },
                        nullptr, nullptr);
  }();
  return d;
}
