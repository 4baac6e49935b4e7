// The dump of a transmit/receive parameter record, one line a field.
#include <cstdio>
#include <cstring>

#include "naldebug.h"
#include "zarotxrx.h"

namespace {

constexpr u32 kDebugTxRx = 0x18;
constexpr size_t kValueColumn = 47;  // the value starts after the dots

void Dashes() {
  NalDebugPrint(kDebugTxRx, "------------------------------------------------------\n");
}

// "TxrxParameters->Name....... " up to the value column.
void Label(char (&line)[64], const char* name) {
  snprintf(line, sizeof(line), "TxrxParameters->%s", name);
  size_t length = strlen(line);
  while (length < kValueColumn && length + 1 < sizeof(line)) line[length++] = '.';
  line[length] = 0;
}

void Number(const char* name, u64 value) {
  char line[64];
  Label(line, name);
  // Printed as the 32-bit signed value, as the record's users read it.
  NalDebugPrint(kDebugTxRx, "%s %d\n", line, static_cast<s32>(static_cast<u32>(value)));
}

void Hex(const char* name, u32 value) {
  char line[64];
  Label(line, name);
  NalDebugPrint(kDebugTxRx, "%s 0x%x\n", line, value);
}

void Flag(const char* name, u8 value) {
  char line[64];
  Label(line, name);
  NalDebugPrint(kDebugTxRx, "%s %s\n", line, value == 1 ? "TRUE" : "FALSE");
}

}  // namespace

void _ZaroDumpTxRxParameters(ZARO_TXRX_PARAMETERS* Params) {
  if (Params == nullptr) return;
  const ZARO_TXRX_PARAMETERS& p = *Params;
  Dashes();
  NalDebugPrint(kDebugTxRx, "           ZARO_TXRX_PARAMETERS\n");
  Dashes();
  NalDebugPrint(kDebugTxRx, "--- Packet tx/rx options ---\n");
  Number("PacketCountLimit", p.PacketCountLimit);
  Number("PacketsToReceive", p.PacketsToReceive);
  Number("PacketsToSend", p.PacketsToSend);
  Number("PacketSize", p.PacketSize);
  Number("MinRandomPacketSize", p.MinRandomPacketSize);
  Number("MaxRandomPacketSize", p.MaxRandomPacketSize);
  Number("HwStatErrorThreshold", p.HwStatErrorThreshold);
  Number("PacketPacingMicrosecondValue", p.PacketPacingMicrosecondValue);
  Number("TxQueueNumber", p.TxQueueNumber);
  Number("RxQueueNumber", p.RxQueueNumber);
  Number("TxFifoCfg", p.TxFifoCfg);
  Number("RxFifoCfg", p.RxFifoCfg);
  char line[64];
  Label(line, "ExpectedSourceAddress");
  const u8* a = p.ExpectedSourceAddress;
  NalDebugPrint(kDebugTxRx, "%s %02x-%02x-%02x-%02x-%02x-%02x\n", line, a[0], a[1], a[2], a[3],
                a[4], a[5]);
  Number("NumberOfDestinationAddresses", p.NumberOfDestinationAddresses);
  Number("DiagTestMaxMissingPackets", p.DiagTestMaxMissingPackets);
  Number("EnableOffloads", p.EnableOffloads);

  NalDebugPrint(kDebugTxRx, "--- Miscellaneous tx/rx options ---\n");
  Hex("PacketFormat", p.PacketFormat);
  Number("PacketVerifyPercentage", p.PacketVerifyPercentage);
  Number("BytesPerTransmit", p.BytesPerTransmit);
  Number("Threads", p.Threads);
  Number("TestComplexity", p.TestComplexity);
  Flag("ClearStatsCounts", p.ClearStatsCounts);
  Flag("StopOnDescWbError", p.StopOnDescWbError);
  Flag("IgnoreLinkStatus", p.IgnoreLinkStatus);
  Flag("UseZaroHardwareStats", p.UseZaroHardwareStats);
  Flag("ContinueAfterVerifyError", p.ContinueAfterVerifyError);
  Flag("ConfirmEveryTransmit", p.ConfirmEveryTransmit);
  Flag("DontResetAdapter", p.DontResetAdapter);
  Flag("DontStartAdapter", p.DontStartAdapter);
  Flag("ContinueOnMissingPacket", p.ContinueOnMissingPacket);
  Flag("AcceptBroadcastPackets", p.AcceptBroadcastPackets);
  Flag("CalculatePacketDataCrc", p.CalculatePacketDataCrc);
  Flag("GenerateRandomPacketData", p.GenerateRandomPacketData);
  Flag("GenerateRandomPacketSize", p.GenerateRandomPacketSize);
  Flag("GenerateRandomPayloadData", p.GenerateRandomPayloadData);
  Flag("GenerateRandomPayloadSize", p.GenerateRandomPayloadSize);
  Flag("SmartEchoDisabled", p.SmartEchoDisabled);
  Flag("TxPacketPacingDisabled", p.TxPacketPacingDisabled);
  Flag("StopOnHwStatError", p.StopOnHwStatError);
  Flag("VlanStrippingEnabled", p.VlanStrippingEnabled);
  Flag("VlanFilteringEnabled", p.VlanFilteringEnabled);
  Flag("AddFabricTag", p.AddFabricTag);
  Flag("EnableCustomProtocolInfo", p.EnableCustomProtocolInfo);

  NalDebugPrint(kDebugTxRx, "--- Packet/data verification options ---\n");
  Flag("VerifyHwGeneratedCrc", p.VerifyHwGeneratedCrc);
  Flag("VerifyPacketDataCrc", p.VerifyPacketDataCrc);
  Flag("VerifyReceiveData", p.VerifyReceiveData);
  Flag("RestrictToExpectedSource", p.RestrictToExpectedSource);
  Flag("EnableThreadedTxrx", p.EnableThreadedTxrx);
  Flag("DropBadPackets", p.DropBadPackets);
  Flag("LineLoopback", p.LineLoopback);
  Flag("DisableK1", p.DisableK1);
  Dashes();
}
