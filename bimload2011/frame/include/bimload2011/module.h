// The module class of bimload2011 and its entry points.
#pragma once

#include "bimload2011/export.h"
#include "vx/module.h"

class BIMLOAD2011_EXPORT VxBmFormat2011ReadersModule : public VxBmFormatIOModule {
 public:
  VxBmFormat2011ReadersModule() = default;
  VxBmFormat2011ReadersModule(const VxBmFormat2011ReadersModule& other);
  VxBmFormat2011ReadersModule(VxBmFormat2011ReadersModule&& other);
  VxBmFormat2011ReadersModule& operator=(const VxBmFormat2011ReadersModule& other);
  VxBmFormat2011ReadersModule& operator=(VxBmFormat2011ReadersModule&& other);
  ~VxBmFormat2011ReadersModule() override;

  // Loads KX_Format2011Classes, then KX_FormatCommonReaders.
  void initApp() override;
  // Unregisters every container, then unloads the two modules in load order.
  void uninitApp() override;
  VxSmartPtr<VxBm::Format::ClassesContainer> container() override;
  void initContainer(VxSmartPtr<VxBm::Format::ClassesContainer>& classes) override;
};

extern "C" {
BIMLOAD2011_EXPORT int vxrxGetApiVersion(int* major, int* minor, int* build, int* revision);
BIMLOAD2011_EXPORT VxRxModule* vxrxCreateModuleObject(void** moduleHandle);
}
