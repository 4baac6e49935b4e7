// Feeds arbitrary EEPROM images and register answers to the PHY side: the
// identification from section 2, the clause-22 and clause-45 frames with
// their completion waits, the PHY ID, the PHY start-up and reset of the
// type found, link state, link reset with loopback and the change check.
// Each must end with a status, keep the PHY type within 1 to 10 (or 0 when
// none was read) and stay inside what it was given.
//
// Input: one byte of settings (bit 0 the port, bits 1-3 the loopback mode
// asked for, bit 4 the PHY reset), a 16-bit word count n, n EEPROM words
// (little-endian; reads past them fail), then the answers of the window
// reads in order as little-endian dwords (past them every read answers 0).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "elvo_i.h"
#include "nalapi.h"
#include "nalcodes.h"

namespace {

struct Input {
  const uint8_t* eeprom;
  size_t eeprom_words;
  const uint8_t* answers;
  size_t answer_count;
  size_t next_answer;
};

Input g_input;

NAL_STATUS ReadWindow(NAL_ADAPTER_HANDLE, u32 Offset, u32* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Offset > 4092) return NAL_INVALID_MAC_REGISTER;
  u32 v = 0;
  if (g_input.next_answer < g_input.answer_count) {
    std::memcpy(&v, g_input.answers + 4 * g_input.next_answer, 4);
    g_input.next_answer++;
  }
  *Value = v;
  return NAL_SUCCESS;
}

NAL_STATUS WriteWindow(NAL_ADAPTER_HANDLE, u32 Offset, u32) {
  return Offset > 4092 ? NAL_INVALID_MAC_REGISTER : NAL_SUCCESS;
}

NAL_STATUS ReadEeprom(NAL_ADAPTER_HANDLE, u32 Word, u16* Value) {
  if (Value == nullptr) return NAL_INVALID_PARAMETER;
  if (Word >= g_input.eeprom_words) return NAL_EEPROM_BAD_INDEX;
  *Value = static_cast<u16>(g_input.eeprom[2 * Word] | g_input.eeprom[2 * Word + 1] << 8);
  return NAL_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const u8 settings = data[0];
  size_t words = static_cast<size_t>(data[1] | data[2] << 8);
  data += 3;
  size -= 3;
  if (words * 2 > size) words = size / 2;
  g_input = {data, words, data + 2 * words, (size - 2 * words) / 4, 0};

  NAL_ADAPTER_STRUCTURE* adapter = _NalAllocateAdapterStructure();
  adapter->Signature = _NalGetAdapterSignature(adapter);
  (void)_NalAddAdapterHandle(adapter);
  NAL_ELVO_ADAPTER record = {};
  record.Port = settings & 1;
  record.Adapter = adapter;
  adapter->PrivateData = &record;
  adapter->MacType = NAL_ELVO_MAC_TYPE;
  NAL_ADAPTER_INTERFACE& ops = adapter->NalInterface;
  ops.ReadMacRegister32 = ReadWindow;
  ops.WriteMacRegister32 = WriteWindow;
  ops.ReadIndexedRegister32 = _NalElvoReadIndexedRegister32;
  ops.WriteIndexedRegister32 = _NalElvoWriteIndexedRegister32;
  ops.ReadShadowRam16 = ReadEeprom;
  _NalElvoInstallPhyOperations(ops);
  NAL_ADAPTER_HANDLE handle = adapter;

  (void)_NalElvoIdentifyPhy(handle);
  if (record.PhyType > NAL_ELVO_MAX_PHY_TYPE) __builtin_trap();
  u32 id = 0;
  (void)NalGetPhyId(handle, &id);
  if (settings & 0x10) (void)_NalElvoResetPhy(handle);
  NAL_LINK_STATE state = {};
  (void)NalGetLinkState(handle, &state);
  NAL_LINK_SETTINGS link = {};
  link.Size = NAL_LINK_RECORD_SIZE;
  link.AutoNegEnabled = TRUE;
  link.LoopbackMode = (settings >> 1) & 7;
  (void)NalResetLink(handle, &link, &state);
  if (link.LoopbackMode != 0 && link.LoopbackMode != 2 && link.LoopbackMode != 3 &&
      !(link.LoopbackMode == 4 && record.PhyType == 1)) {
    __builtin_trap();  // a mode the set-up cannot take came back as accepted
  }
  (void)NalHasLinkStatusChanged(handle);
  u32 mode = 0;
  (void)_NalElvoGetLoopbackMode(handle, &mode);
  if (mode != 0 && mode != 2 && mode != 4) __builtin_trap();

  adapter->PrivateData = nullptr;
  _NalRemoveAdapterHandle(adapter);
  _NalFreeAdapterStructure(adapter);
  return 0;
}
