/*
 * Stores a function's 4 KiB configuration space as bytes, each with a mask of writable bits and
 * one of write-1-to-clear bits. Models use Get and Set, which ignore the masks, while Write32
 * applies them as a register write from software would. Capabilities are claimed from free space
 * and linked into the standard or extended list, in the order they are added. The Add functions
 * build on this: each reserves its block, then fills in initial values and masks relative to the
 * offset returned.
 */
#include "sim/config_space.h"

#include <string>

#include "format.h"
#include "sim/machine.h"

namespace sim {
namespace {

// The offset is checked before the subtraction so that it cannot underflow, and comparing with the
// space left avoids overflow in offset + width. Four bytes at 4094 fail because only two remain.
// Unaligned spans are accepted.
void CheckSpan(uint32_t offset, unsigned width) {
  if (width == 0 || width > 4 || offset >= pci::kConfigSize || width > pci::kConfigSize - offset)
    throw MachineError("configuration space access of " + std::to_string(width) + " bytes at " +
                       std::to_string(offset) + " is outside the 4 KiB space");
}

}  // namespace

// Assembles bytes in little-endian order: 0x34 followed by 0x12 reads as 0x1234, whatever the
// host's byte order.
uint32_t ConfigSpace::Get(uint32_t offset, unsigned width) const {
  CheckSpan(offset, width);
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v |= uint32_t{data_[offset + i]} << (8 * i);
  return v;
}

// Bypasses the masks, so models can change bits that are read-only to software. Value bits beyond
// the width are dropped.
void ConfigSpace::Set(uint32_t offset, unsigned width, uint32_t value) {
  CheckSpan(offset, width);
  for (unsigned i = 0; i < width; ++i) data_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Replaces the mask of the bytes covered instead of adding to it, so a caller that wants to drop
// one bit must pass all the others again.
void ConfigSpace::SetWritable(uint32_t offset, unsigned width, uint32_t mask) {
  CheckSpan(offset, width);
  for (unsigned i = 0; i < width; ++i) {
    auto m = static_cast<uint8_t>(mask >> (8 * i));
    // Write32 would both store and clear such a bit. To turn a bit from one kind into the other,
    // remove it from its old mask first.
    if (m & w1c_[offset + i])
      throw MachineError("configuration bits at " + Hex(offset + i) +
                         " cannot be both writable and write-1-to-clear");
    writable_[offset + i] = m;
  }
}

void ConfigSpace::SetW1c(uint32_t offset, unsigned width, uint32_t mask) {
  CheckSpan(offset, width);
  for (unsigned i = 0; i < width; ++i) {
    auto m = static_cast<uint8_t>(mask >> (8 * i));
    if (m & writable_[offset + i])
      throw MachineError("configuration bits at " + Hex(offset + i) +
                         " cannot be both writable and write-1-to-clear");
    w1c_[offset + i] = m;
  }
}

uint32_t ConfigSpace::Writable32(uint32_t offset) const {
  CheckSpan(offset, 4);
  uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v |= uint32_t{writable_[offset + i]} << (8 * i);
  return v;
}

uint32_t ConfigSpace::W1c32(uint32_t offset) const {
  CheckSpan(offset, 4);
  uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v |= uint32_t{w1c_[offset + i]} << (8 * i);
  return v;
}

// Rounds down to the containing dword, so 0x4E reads the dword at 0x4C.
uint32_t ConfigSpace::Read32(uint32_t offset) const {
  return Get(offset & ~3u, 4);
}

void ConfigSpace::Write32(uint32_t offset, uint32_t value, uint8_t byte_enables) {
  offset &= ~3u;
  CheckSpan(offset, 4);
  for (unsigned i = 0; i < 4; ++i) {
    // Byte enable bit i covers byte i of the dword; a disabled byte is neither stored nor cleared.
    if (!(byte_enables & (1u << i))) continue;
    auto v = static_cast<uint8_t>(value >> (8 * i));
    uint8_t& b = data_[offset + i];
    // Writable bits take the new value, then written ones clear W1C bits. With data 0x0F, writable
    // 0x03 and W1C 0x0C, writing 0x05 first gives 0x0D and then 0x09.
    b = static_cast<uint8_t>((b & ~writable_[offset + i]) | (v & writable_[offset + i]));
    b = static_cast<uint8_t>(b & ~(v & w1c_[offset + i]));
  }
}

// Checks the whole range before marking it, so a failed claim leaves nothing reserved. The caller
// must have checked that the range lies inside the space.
bool ConfigSpace::Claim(uint32_t at, uint32_t length) {
  for (uint32_t i = at; i < at + length; ++i)
    if (claimed_[i]) return false;
  for (uint32_t i = at; i < at + length; ++i) claimed_[i] = true;
  return true;
}

// An offset of 0 asks for the first free dword-aligned place. After a 10-byte capability at 0x40,
// the next one goes to 0x4C.
uint32_t ConfigSpace::AddCapability(uint8_t id, uint32_t length, uint32_t at) {
  constexpr uint32_t kStart = pci::kStandardCapStart, kEnd = pci::kExtendedCapStart;
  if (length < 2 || length > kEnd - kStart)
    throw MachineError("capability " + Hex(id) + ": bad length " + std::to_string(length));
  if (at == 0) {
    for (uint32_t pos = kStart; pos + length <= kEnd; pos += 4) {
      if (Claim(pos, length)) {
        at = pos;
        break;
      }
    }
    if (at == 0) throw MachineError("capability " + Hex(id) + ": no room left in 0x40-0xFF");
  } else if (at < kStart || at % 4 != 0 || at + length > kEnd || !Claim(at, length)) {
    throw MachineError("capability " + Hex(id) + " at " + Hex(at) +
                       ": outside 0x40-0xFF, not dword-aligned or overlapping another");
  }
  Set(at, 1, id);
  Set(at + 1, 1, 0);
  // Appends to the tail: the previous capability's next pointer, or the header's pointer for the
  // first one, now leads here. The new entry's own pointer is 0, which ends the list.
  Set(last_cap_ ? last_cap_ + 1 : pci::kCapabilitiesPointer, 1, at);
  last_cap_ = at;
  // Software looks at the capability list only if this status bit is set.
  Set(pci::kStatus, 2, Get(pci::kStatus, 2) | pci::kStatusCapabilities);
  return at;
}

uint32_t ConfigSpace::AddExtendedCapability(uint16_t id, uint8_t version, uint32_t length,
                                            uint32_t at) {
  constexpr uint32_t kStart = pci::kExtendedCapStart, kEnd = pci::kConfigSize;
  if (length < 4 || length > kEnd - kStart || id == 0 || version > 0xF)
    throw MachineError("extended capability " + Hex(id) + ": bad id, version or length");
  if (at == 0) {
    for (uint32_t pos = kStart; pos + length <= kEnd; pos += 4) {
      if (Claim(pos, length)) {
        at = pos;
        break;
      }
    }
    if (at == 0) throw MachineError("extended capability " + Hex(id) + ": no room left");
  } else if (at < kStart || at % 4 != 0 || at + length > kEnd || (last_ext_ == 0 && at != kStart) ||
             !Claim(at, length)) {
    throw MachineError("extended capability " + Hex(id) + " at " + Hex(at) +
                       ": outside 0x100-0xFFF, not dword-aligned, overlapping another, or "
                       "not at 0x100 although it is the first");
  }
  Set(at, 4, uint32_t{id} | uint32_t{version} << 16);
  // The next offset sits in the top 12 bits, above the ID and version. Linking 0x140 after a
  // header of 0x00010003 makes it 0x14010003.
  if (last_ext_) Set(last_ext_, 4, (Get(last_ext_, 4) & 0x000FFFFF) | at << 20);
  last_ext_ = at;
  return at;
}

uint32_t AddPowerManagementCapability(ConfigSpace& config, uint32_t at) {
  at = config.AddCapability(pci::kCapPowerManagement, 8, at);
  config.Set(at + 2, 2, 0x0003);          // version 3
  config.Set(at + 4, 2, 0x0008);          // D0, no soft reset
  config.SetWritable(at + 4, 2, 0x0103);  // power state, PME enable
  config.SetW1c(at + 4, 2, 0x8000);       // PME status
  return at;
}

uint32_t AddPciExpressCapability(ConfigSpace& config, const PcieCapability& cap, uint32_t at) {
  at = config.AddCapability(pci::kCapPciExpress, 0x3C, at);
  bool slot = cap.slot_capabilities != 0;
  // The low bits hold capability version 2 and bits 4 to 7 the port type, so a root port (4)
  // without a slot gives 0x0042.
  config.Set(at + 0x02, 2,
             0x0002 | (cap.port_type & 0xF) << 4 | (slot ? pci::kExpSlotImplemented : 0));
  config.Set(at + 0x04, 4, cap.max_payload_supported & 0x7);
  config.Set(at + 0x08, 2,
             (cap.max_payload & 0x7) << 5 | (cap.max_read_request & 0x7) << 12 | 0x0810);
  config.SetWritable(at + 0x08, 2, 0x7FFF);
  config.SetW1c(at + 0x0A, 2, 0x000F);
  // Speed is in bits 0 to 3 and width from bit 4: speed 3 with 4 lanes gives 0x43. Link
  // capabilities and link status share this layout, so the link reports running at its maximum.
  uint32_t link = (cap.link_speed & 0xF) | (cap.link_width & 0x3F) << 4;
  config.Set(at + 0x0C, 4, link);
  config.SetWritable(at + 0x10, 2, 0x01CB);  // ASPM, RCB, common clock, extended sync, clock PM
  config.Set(at + 0x12, 2, link);
  // One bit per supported speed, starting at bit 1: a link speed of 3 gives 0x0E, meaning speeds 1
  // to 3.
  uint32_t speeds = cap.link_speed ? ((1u << cap.link_speed) - 1) << 1 : 0;
  config.Set(at + 0x2C, 4, speeds & 0xFE);
  config.Set(at + 0x30, 2, cap.link_speed & 0xF);
  config.SetWritable(at + 0x30, 2, 0x000F);  // target link speed
  if (cap.port_type == 4 || cap.port_type == 6) {
    // A downstream port reports its data link layer; the link is up while
    // a card is there.
    config.Set(at + 0x0C, 4, link | 1u << 20);
    if (cap.card_present) config.Set(at + 0x12, 2, link | pci::kLinkStaDataLinkActive);
  }
  // Offsets in this block are relative to the capability, and the slot registers stay zero and
  // read-only when there is no slot.
  if (slot) {
    config.Set(at + pci::kExpSlotCapabilities, 4, cap.slot_capabilities);
    // Indicators off, power on.
    uint16_t control = 0;
    if (cap.slot_capabilities & pci::kSlotCapAttentionIndicator) control |= 3u << 6;
    if (cap.slot_capabilities & pci::kSlotCapPowerIndicator) control |= 1u << 8;  // on
    config.Set(at + pci::kExpSlotControl, 2, control);
    config.SetWritable(at + pci::kExpSlotControl, 2, 0x17FF);
    config.Set(at + pci::kExpSlotStatus, 2, cap.card_present ? pci::kSlotStaPresenceDetect : 0);
    // Presence detect is outside this mask, so software can acknowledge change events but cannot
    // clear the card's presence.
    config.SetW1c(at + pci::kExpSlotStatus, 2, 0x011F);
  }
  return at;
}

uint32_t AddSerialNumberCapability(ConfigSpace& config, uint64_t serial, uint32_t at) {
  at = config.AddExtendedCapability(pci::kExtCapSerialNumber, 1, 12, at);
  // The low half comes first: serial 0x1122334455667788 puts 0x55667788 at offset 4 and 0x11223344
  // at offset 8.
  config.Set(at + 4, 4, static_cast<uint32_t>(serial));
  config.Set(at + 8, 4, static_cast<uint32_t>(serial >> 32));
  return at;
}

uint32_t AddPciXCapability(ConfigSpace& config, uint8_t bus, uint8_t device, uint8_t function,
                           uint32_t at) {
  at = config.AddCapability(pci::kCapPciX, 8, at);
  config.Set(at + 2, 2, 0x0000);
  config.SetWritable(at + 2, 2, 0x007F);  // parity recovery, relaxed ordering, read byte count
  // Function, device, bus; 64-bit device, 133 MHz capable.
  config.Set(at + 4, 4,
             (function & 7u) | (device & 0x1Fu) << 3 | uint32_t{bus} << 8 | 1u << 16 | 1u << 17);
  config.SetW1c(at + 4, 4, 1u << 29 | 1u << 19);  // received split completion error, discard
  return at;
}

uint32_t AddMsiCapability(ConfigSpace& config, unsigned vectors, uint32_t at) {
  // A power of two shares no bits with its predecessor: 8 & 7 is 0, but 6 & 5 is 4, so 6 is
  // refused.
  if (vectors == 0 || vectors > 32 || (vectors & (vectors - 1)))
    throw MachineError("MSI: " + std::to_string(vectors) +
                       " vectors (a power of two from 1 to 32)");
  unsigned log2 = 0;
  while ((1u << log2) < vectors) ++log2;
  at = config.AddCapability(pci::kCapMsi, 0x18, at);
  // The vector count is stored as its logarithm from bit 1 up: 8 vectors give 3, and the register
  // reads 0x186.
  config.Set(at + 2, 2, log2 << 1 | 1u << 7 | 1u << 8);  // 64-bit, per-vector masking
  config.SetWritable(at + 2, 2, 0x0071);                 // enable, multiple message enable
  config.SetWritable(at + 4, 4, 0xFFFFFFFC);             // address
  config.SetWritable(at + 8, 4, 0xFFFFFFFF);             // upper address
  config.SetWritable(at + 0x0C, 2, 0xFFFF);              // data
  // One mask bit per vector, so 8 vectors give 0xFF. 32 needs its own case because shifting a
  // 32-bit value by 32 is undefined.
  config.SetWritable(at + 0x10, 4, vectors == 32 ? 0xFFFFFFFF : (1u << vectors) - 1);  // mask
  return at;
}

uint32_t AddMsiXCapability(ConfigSpace& config, unsigned vectors, uint8_t bar,
                           uint32_t table_offset, uint32_t pba_offset, uint32_t at) {
  if (vectors == 0 || vectors > 2048 || bar > 5 || table_offset % 8 || pba_offset % 8)
    throw MachineError("MSI-X: 1 to 2048 vectors, BAR 0-5, tables 8-byte aligned");
  at = config.AddCapability(pci::kCapMsiX, 12, at);
  // The table size is stored minus one, so 2048 vectors become 0x7FF.
  config.Set(at + 2, 2, vectors - 1);
  config.SetWritable(at + 2, 2, 0xC000);  // enable, function mask
  // The 8-byte alignment checked above leaves the low three bits free for the BAR number: offset
  // 0x2000 in BAR 4 is stored as 0x2004.
  config.Set(at + 4, 4, table_offset | bar);
  config.Set(at + 8, 4, pba_offset | bar);
  return at;
}

uint32_t AddSriovCapability(ConfigSpace& config, const SriovCapability& cap, uint32_t at) {
  at = config.AddExtendedCapability(pci::kExtCapSriov, 1, 0x40, at);
  config.Set(at + 0x04, 4, 0);                 // SR-IOV capabilities
  config.SetWritable(at + 0x08, 2, 0x001F);    // VF enable, migration, VF MSE, ARI
  config.Set(at + 0x0C, 2, cap.total_vfs);     // initial VFs
  config.Set(at + 0x0E, 2, cap.total_vfs);     // total VFs
  config.SetWritable(at + 0x10, 2, 0xFFFF);    // NumVFs
  config.Set(at + 0x14, 2, cap.first_offset);  // first VF offset
  config.Set(at + 0x16, 2, cap.stride);        // VF stride
  config.Set(at + 0x1A, 2, cap.vf_device_id);
  // Bit n stands for 4 KiB << n, so bit 10 is 4 MiB. The system page size below uses the same
  // encoding, and its mask keeps unsupported sizes from being selected.
  config.Set(at + 0x1C, 4, 0x553);  // supported page sizes: 4K, 8K, 64K, 256K, 1M, 4M
  config.Set(at + 0x20, 4, 0x1);    // system page size: 4 KiB
  config.SetWritable(at + 0x20, 4, 0x553);
  // VF BAR0 to BAR5: 32-bit memory BARs whose address is read-write.
  for (uint32_t bar = 0; bar < 6; bar++) config.SetWritable(at + 0x24 + 4 * bar, 4, 0xFFFFFFF0);
  return at;
}

// Points the last capability's next pointer back at the first, so a walk that waits for a zero
// pointer does not end. A lone capability points to itself. Call this after all capabilities are
// added, because AddCapability overwrites that pointer and opens the loop again.
void MakeCapabilityLoop(ConfigSpace& config) {
  uint32_t first = config.Get8(pci::kCapabilitiesPointer);
  if (!config.last_cap_ || !first)
    throw MachineError("a capability loop needs at least one capability");
  config.Set(config.last_cap_ + 1, 1, first);
}

}  // namespace sim
