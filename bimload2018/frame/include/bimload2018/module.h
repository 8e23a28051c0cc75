// The module class of bimload2018 and its entry points.
#pragma once

#include "bimload2018/export.h"
#include "vx/module.h"

class BIMLOAD2018_EXPORT VxBmFormat2018ReadersModule : public VxBmFormatIOModule {
 public:
  VxBmFormat2018ReadersModule() = default;
  VxBmFormat2018ReadersModule(const VxBmFormat2018ReadersModule& other);
  VxBmFormat2018ReadersModule(VxBmFormat2018ReadersModule&& other);
  VxBmFormat2018ReadersModule& operator=(const VxBmFormat2018ReadersModule& other);
  VxBmFormat2018ReadersModule& operator=(VxBmFormat2018ReadersModule&& other);
  ~VxBmFormat2018ReadersModule() override;

  // Loads KX_Format2018Classes, then KX_FormatCommonReaders.
  void initApp() override;
  // Unregisters every container, then unloads the two modules in load order.
  void uninitApp() override;
  VxSmartPtr<VxBm::Format::ClassesContainer> container() override;
  void initContainer(VxSmartPtr<VxBm::Format::ClassesContainer>& classes) override;
};

extern "C" {
BIMLOAD2018_EXPORT int vxrxGetApiVersion(int* major, int* minor, int* build, int* revision);
BIMLOAD2018_EXPORT VxRxModule* vxrxCreateModuleObject(void** moduleHandle);
}
