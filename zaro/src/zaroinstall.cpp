// The family test table's installation: one stub per adapter module that
// can carry a test set, tried in a fixed order until one claims the device.
#include <cstring>

#include "nalmodule.h"
#include "zaroapi.h"

namespace {

constexpr ZARO_STATUS kModuleDoesNotSupportDevice = 0xC86A201F;

// Runs the family's installer when its module claims the device. Only the
// value TRUE counts as a claim. A family whose test set is not built in has
// no installer: the stub then answers "not implemented".
ZARO_STATUS InstallIfClaimed(BOOLEAN (*claims)(NAL_DEVICE_LOCATION*),
                             ZARO_FAMILY_INSTALLER installer, NAL_DEVICE_LOCATION* location,
                             ADAPTER_NODE* node) {
  if (claims(location) != TRUE) return kModuleDoesNotSupportDevice;
  return installer != nullptr ? installer(node) : NAL_NOT_IMPLEMENTED;
}

}  // namespace

void _ZaroClearFamilyTestTable(ADAPTER_NODE* Node) {
  if (Node != nullptr) memset(&Node->FamilyTests, 0, sizeof(Node->FamilyTests));
}

ZARO_STATUS _ZaroInstallModule0Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  return InstallIfClaimed(_NalModule0IsDeviceSupported, _ZaroAmbriInstallTests, Location, Node);
}

ZARO_STATUS _ZaroInstallModule1Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  return InstallIfClaimed(_NalModule1IsDeviceSupported, _ZaroBexoInstallTests, Location, Node);
}

ZARO_STATUS _ZaroInstallModule2Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  return InstallIfClaimed(_NalModule2IsDeviceSupported, _ZaroCirraInstallTests, Location, Node);
}

ZARO_STATUS _ZaroInstallModule3Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  return InstallIfClaimed(_NalModule3IsDeviceSupported, _ZaroDovraInstallTests, Location, Node);
}

ZARO_STATUS _ZaroInstallModule4Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  return InstallIfClaimed(_NalModule4IsDeviceSupported, _ZaroElvoInstallTests, Location, Node);
}

ZARO_STATUS _ZaroInstallModule5Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  return InstallIfClaimed(_NalModule5IsDeviceSupported, _ZaroFenraInstallTests, Location, Node);
}

ZARO_STATUS _ZaroInstallModule6Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  return InstallIfClaimed(_NalModule6IsDeviceSupported, _ZaroGalloInstallTests, Location, Node);
}

ZARO_STATUS _ZaroInstallModule7Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  return InstallIfClaimed(_NalModule7IsDeviceSupported, _ZaroHarroInstallTests, Location, Node);
}

// Harrox adapters carry no test set: claimed, nothing installed.
ZARO_STATUS _ZaroInstallModule8Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE*) {
  return _NalModule8IsDeviceSupported(Location) == TRUE ? NAL_SUCCESS : kModuleDoesNotSupportDevice;
}

// Jorva adapters carry no test set: claimed, nothing installed.
ZARO_STATUS _ZaroInstallModule9Tests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE*) {
  return _NalModule9IsDeviceSupported(Location) == TRUE ? NAL_SUCCESS : kModuleDoesNotSupportDevice;
}

ZARO_STATUS _ZaroInstallFamilyTests(NAL_DEVICE_LOCATION* Location, ADAPTER_NODE* Node) {
  if (Node == nullptr) return 1;
  _ZaroClearFamilyTestTable(Node);
  static ZARO_STATUS (*const kStubs[])(NAL_DEVICE_LOCATION*, ADAPTER_NODE*) = {
      _ZaroInstallModule0Tests, _ZaroInstallModule1Tests, _ZaroInstallModule2Tests,
      _ZaroInstallModule3Tests, _ZaroInstallModule4Tests, _ZaroInstallModule5Tests,
      _ZaroInstallModule6Tests, _ZaroInstallModule7Tests, _ZaroInstallModule8Tests,
      _ZaroInstallModule9Tests,
  };
  for (auto stub : kStubs) {
    if (stub(Location, Node) == NAL_SUCCESS) return NAL_SUCCESS;
  }
  return ZARO_FUNCTION_TABLE_INIT_FAILURE;
}
