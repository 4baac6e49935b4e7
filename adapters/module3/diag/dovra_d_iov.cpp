// The Dovra PF-to-VF mailbox check of the library's SR-IOV test: one word
// written by the physical function into VF 0's mailbox and read back on
// the virtual function's side.
#include "dovra_d.h"
#include "dovra_mbx.h"

namespace {

constexpr u32 kMessage = 0xDEADBEEF;
constexpr u16 kVfNumber = 0;

}  // namespace

ZARO_STATUS _ZaroDovraTestIovMailbox(ADAPTER_NODE* Node, ADAPTER_NODE* VfNode, ZARO_EVENT*) {
  if (Node == nullptr) return 1;
  struct dovra_hw* pf = _ZaroDovraHw(Node);
  struct dovra_hw* vf = VfNode != nullptr ? _ZaroDovraHw(VfNode) : nullptr;
  u32 message = kMessage;
  u32 received = 0;
  NalDebugPrint(ZARO_DOVRA_DEBUG, " Sending message 0xDEADBEEF from PF to VF0\n");
  if (pf != nullptr) dovra_write_mbx(pf, &message, 1, kVfNumber);
  NalDebugPrint(ZARO_DOVRA_DEBUG, " Receiving message on VF\n");
  if (vf != nullptr) dovra_read_mbx(vf, &received, 1, kVfNumber);
  if (received == kMessage) {
    NalDebugPrint(ZARO_DOVRA_DEBUG, " Mail sent successfully\n");
    return NAL_SUCCESS;
  }
  NalDebugPrint(ZARO_DOVRA_DEBUG,
                " Message was not correct. Received nothing or 0x%08x instead of 0xDEADBEEF\n",
                received);
  return ZARO_DOVRA_PACKET_NOT_RECEIVED;
}
