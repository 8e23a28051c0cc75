// A minimal reader module for exercising the command-line host: it loads the
// 2018 class module, registers two readers factories and removes them again.
#include "vx/loader.h"
#include "vx/module.h"

namespace {

class VxBmProbe : public VxBmObject {
 public:
  using VxBmObject::VxBmObject;
  static VxTfClass* desc() {
    static VxTfClass* d = [] {
      VxTfClass* c = vx::defineModelClass("VxBmProbe", VxBmObject::desc(), &make);
      c->addMember("Note");
      return c;
    }();
    return d;
  }
  static VxRxObject* make() { return new VxBmProbe(desc()); }
};

// Factory 1: an int32 record, returned as a number.
VxTfVariant readNumber(const VxBmExDynamicTypeReadingContext&, VxStreamBuf* b) {
  return VxTfVariant(VxInt32Reader().read(b));
}

// Factory 2: a probe object with a name and a deferred note.
VxTfVariant readProbe(const VxBmExDynamicTypeReadingContext& c, VxStreamBuf* b) {
  auto probe = VxSmartPtr<VxBmObject>::attach(static_cast<VxBmObject*>(VxBmProbe::desc()->create()));
  for (const auto& hook : c.hooks())
    if (hook) hook->onObjectCreated(probe);
  probe->recordCall("setName", vx::toValue(VxStringReader().read(b)));
  VxBm::Loader::ValueDisposition d;
  d.owner = probe.get();
  d.property = VxBmProbe::desc()->members()->getMember("Note");
  VxBmCondInt16Reader(DQDependentReaderContext{c.queue(), &d}).read(b);
  return VxTfVariant(VxRxObjectPtr(probe));
}

class TestModule : public VxBmFormatIOModule {
 public:
  explicit TestModule(void* handle) : m_handle(handle) {}
  void* moduleHandle() override { return m_handle; }
  void destroyModuleObject() override;
  VxString moduleFilePath() override { return VxString(); }
  void initApp() override {
    VxBmModule::initApp();
    loadDependency("KX_Format2018Classes");
  }
  void uninitApp() override {
    if (m_container) {
      m_container->removeReadersFactory(1);
      m_container->removeReadersFactory(2);
      m_container.reset();
    }
    VxBmModule::uninitApp();
    UnloadDependency("KX_Format2018Classes");
  }
  VxSmartPtr<VxBm::Format::ClassesContainer> container() override {
    auto c = VxBm::Format::version2018::Internals::HostAppServices::container();
    initContainer(c);
    return c;
  }
  void initContainer(VxSmartPtr<VxBm::Format::ClassesContainer>& c) override {
    m_container = c;
    c->addReadersFactory(1, &readNumber);
    c->addReadersFactory(2, &readProbe);
  }

 private:
  void* m_handle;
  VxSmartPtr<VxBm::Format::ClassesContainer> m_container;
};

TestModule* g_module = nullptr;
void TestModule::destroyModuleObject() {
  g_module = nullptr;
  delete this;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int vxrxGetApiVersion(int* a, int* b, int* c, int* d) {
  *a = 25;
  *b = *c = *d = 0;
  return 0;
}

extern "C" __attribute__((visibility("default"))) VxRxModule* vxrxCreateModuleObject(void** handle) {
  if (!g_module) {
    g_module = new TestModule(*handle);
    *handle = nullptr;
  }
  return g_module;
}
