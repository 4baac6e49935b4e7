/*
 * Tests simulated PCI functions from single configuration bits up to a plugged machine. The first
 * tests work on a bare configuration space or device: write masks, the type 0 header, BAR sizing
 * and capability lists. The later ones plug a BarModel into a machine and follow how its BARs and
 * command register decide which addresses reach its register files, what a trace records and what
 * a failed plug leaves behind. Impossible setups must throw MachineError, whereas bad
 * configuration accesses by software quietly read as all ones.
 */
#include "sim/pci.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/model.h"
#include "sim/registers.h"
#include "sim/sim_machine.h"

namespace sim {
namespace {

// A function with the given BARs, each over one read-write register file.
class BarModel : public DeviceModel {
 public:
  // The position in bars is the BAR number. A 64-bit BAR also uses the next slot, so callers must
  // leave an empty entry after it.
  explicit BarModel(const PciAddress& address, std::vector<BarSpec> bars) {
    Type0Header h;
    h.vendor_id = 0x7E57;
    h.device_id = 0x00AA;
    for (size_t i = 0; i < bars.size(); ++i) h.bars[i] = bars[i];
    PciDevice& f = AddFunction(address);
    // The header has to be built before the loop below, since AttachBar throws for a BAR that the
    // header has not declared.
    f.BuildType0(h);
    for (size_t i = 0; i < bars.size(); ++i) {
      if (bars[i].kind == BarKind::kNone) continue;
      const RegisterSpec table[] = {{.offset = 0, .name = "REG", .writable = ~0u}};
      // At least 4 bytes, so that the one 32-bit register fits even behind a smaller BAR.
      files_.push_back(std::make_unique<RegisterFile>(std::max<uint64_t>(bars[i].size, 4), table));
      f.AttachBar(static_cast<int>(i), files_.back().get());
    }
  }

 private:
  // AttachBar is given raw pointers, so the files are owned here. Holding them through unique_ptr
  // keeps their addresses fixed while the vector grows.
  std::vector<std::unique_ptr<RegisterFile>> files_;
};

TEST(ConfigSpace, EachByteFollowsItsMasks) {
  // Byte 0 read-write, byte 1 read-only, byte 2 writable in its low nibble,
  // byte 3 write-1-to-clear.
  struct Case {
    uint32_t value;
    // Bit n lets byte n of the value through. Writing 0x3012FF11 with 0xF over 0xF0CC55AA gives
    // 0x11 in byte 0, leaves 0x55, turns 0xCC into 0xC2 (low nibble only) and 0xF0 into 0xC0 (the
    // ones in 0x30 clear bits).
    uint8_t enables;
    uint32_t expect;
  } cases[] = {
      {0x00000000, 0xF, 0xF0C05500}, {0x3012FF11, 0xF, 0xC0C25511}, {0xFFFFFF11, 0x1, 0xF0CC5511},
      {0xFF000000, 0x8, 0x00CC55AA}, {0xFF000000, 0x7, 0xF0C05500}, {0xFFFFFFFF, 0x0, 0xF0CC55AA},
  };
  for (const Case& c : cases) {
    // A fresh space for each case, because write-1-to-clear bits would not come back for the next
    // one.
    ConfigSpace config;
    config.Set(0x40, 4, 0xF0CC55AA);
    config.SetWritable(0x40, 4, 0x000F00FF);
    config.SetW1c(0x40, 4, 0xFF000000);
    config.Write32(0x40, c.value, c.enables);
    EXPECT_EQ(config.Read32(0x40), c.expect) << std::hex << c.value << " / " << int{c.enables};
  }
  ConfigSpace config;
  config.SetWritable(0x40, 1, 0x0F);
  // A bit is either plainly writable or write-1-to-clear; bit 0 was made writable just above, so
  // the second claim is refused.
  EXPECT_THROW(config.SetW1c(0x40, 1, 0x01), MachineError);
  // Four bytes from 0xFFE would end at 0x1002, past the 4 KiB configuration space.
  EXPECT_THROW(config.Set(0xFFE, 4, 0), MachineError);
}

TEST(PciDevice, Type0HeaderReadsBackAndHasItsBusSemantics) {
  PciDevice f({0, 3, 4, 5});
  Type0Header h;
  h.vendor_id = 0x7E57;
  h.device_id = 0x1234;
  h.revision = 0x05;
  h.class_code = 0x020000;
  h.subsystem_vendor_id = 0x1111;
  h.subsystem_id = 0x2222;
  h.multi_function = true;
  h.bars[0] = {BarKind::kMemory32, 0x1000};
  f.BuildType0(h);
  EXPECT_EQ(f.ConfigRead32(0x00), 0x12347E57u);
  EXPECT_EQ(f.ConfigRead32(0x08), 0x02000005u);
  EXPECT_EQ(f.ConfigRead32(0x0C) >> 16 & 0xFF, 0x80u);  // header type: multi-function
  EXPECT_EQ(f.ConfigRead32(0x2C), 0x22221111u);
  EXPECT_EQ(f.ConfigRead32(0x3C) >> 8 & 0xFF, 1u);  // INTA

  f.ConfigWrite32(0x00, 0xFFFFFFFF);  // identity is read-only
  EXPECT_EQ(f.ConfigRead32(0x00), 0x12347E57u);
  f.ConfigWrite32(0x04, 0x0000FFFF);  // command: no I/O BAR, so no I/O enable
  // Of the ones written, those that stick are memory decoding, bus mastering, parity response,
  // SERR and interrupt disable: 0x2 + 0x4 + 0x40 + 0x100 + 0x400.
  EXPECT_EQ(f.ConfigRead32(0x04) & 0xFFFF, 0x0546u);
  // ConfigSet is the device's own side and ignores the software masks, so it can raise status bits
  // that software can merely clear.
  f.ConfigSet(0x06, 2, 0xF900);            // the device reports errors ...
  // Enables 0xC select the upper half, which leaves the command register alone. The ones in 0x8100
  // clear bits 15 and 8 of 0xF900, leaving 0x7800.
  f.ConfigWrite32(0x04, 0x81000000, 0xC);  // ... software clears two of them
  EXPECT_EQ(f.ConfigRead32(0x04) >> 16, 0x7800u);
  f.ConfigWrite32(0x3C, 0xFFFFFF0B);  // line writable, pin not
  EXPECT_EQ(f.ConfigRead32(0x3C) & 0xFFFF, 0x010Bu);
  // Misaligned or out-of-range accesses: all ones, nothing written.
  EXPECT_EQ(f.ConfigRead32(0x02), 0xFFFFFFFFu);
  EXPECT_EQ(f.ConfigRead32(0x1000), 0xFFFFFFFFu);
  // Were this misaligned write rounded down to 0x3C, it would wipe the interrupt line checked
  // next.
  f.ConfigWrite32(0x3E, 0);
  EXPECT_EQ(f.ConfigRead32(0x3C) & 0xFFFF, 0x010Bu);
}

TEST(PciDevice, BarSizingReadsBackTheSizeMask) {
  struct Case {
    BarSpec bar;
    // For a power-of-two size the address bits below it read as zero: 128 KiB gives 0xFFFE0000.
    // The low bits carry the type: 1 for I/O, 4 for 64-bit, 8 for prefetchable. At 8 GiB the whole
    // low half is below the size, so nothing but the flags (0xC) remains and the mask shows in the
    // high half.
    uint32_t low, high;  // after writing all ones to the BAR (and its upper half)
  } cases[] = {
      {{BarKind::kMemory32, 128 << 10}, 0xFFFE0000, 0},
      {{BarKind::kMemory32, 4096, true}, 0xFFFFF008, 0},
      {{BarKind::kMemory64, 1 << 20}, 0xFFF00004, 0xFFFFFFFF},
      {{BarKind::kMemory64, 8ull << 30, true}, 0x0000000C, 0xFFFFFFFE},
      {{BarKind::kIo, 32}, 0xFFFFFFE1, 0},
  };
  for (const Case& c : cases) {
    PciDevice f({0, 0, 1, 0});
    Type0Header h;
    h.bars[2] = c.bar;
    f.BuildType0(h);
    uint32_t flags = f.ConfigRead32(0x18);
    f.ConfigWrite32(0x18, 0xFFFFFFFF);
    // BAR 2 is at 0x18, so 0x1C is its upper half when it is 64-bit. Otherwise it is BAR 3, which
    // is not declared here and stays zero.
    f.ConfigWrite32(0x1C, 0xFFFFFFFF);
    EXPECT_EQ(f.ConfigRead32(0x18), c.low) << std::hex << c.bar.size;
    EXPECT_EQ(f.ConfigRead32(0x1C), c.high) << std::hex << c.bar.size;
    f.ConfigWrite32(0x18, 0);
    EXPECT_EQ(f.ConfigRead32(0x18), flags);  // the type bits stay
  }
}

TEST(PciDevice, RefusesBarLayoutsThatCannotExist) {
  // In turn: I/O above 256 bytes, I/O below 4, a size that is no power of two, memory below 16
  // bytes, 4 GiB in a 32-bit BAR, a 64-bit BAR in the last slot with no room for its upper half,
  // and one whose upper half is already taken. A slot of -1 means no second BAR.
  struct Case {
    int slot;
    BarSpec bar;
    int other_slot;
    BarSpec other;
  } cases[] = {
      {0, {BarKind::kIo, 512}, -1, {}},
      {0, {BarKind::kIo, 2}, -1, {}},
      {0, {BarKind::kMemory32, 3000}, -1, {}},
      {0, {BarKind::kMemory32, 8}, -1, {}},
      {0, {BarKind::kMemory32, 4ull << 30}, -1, {}},
      {5, {BarKind::kMemory64, 4096}, -1, {}},
      {0, {BarKind::kMemory64, 4096}, 1, {BarKind::kMemory32, 4096}},
  };
  for (const Case& c : cases) {
    PciDevice f({0, 0, 1, 0});
    Type0Header h;
    h.bars[c.slot] = c.bar;
    if (c.other_slot >= 0) h.bars[c.other_slot] = c.other;
    EXPECT_THROW(f.BuildType0(h), MachineError) << c.slot << " " << c.bar.size;
  }
  PciDevice f({0, 0, 1, 0});
  f.BuildType0({});
  EXPECT_THROW(f.AttachBar(0, nullptr), MachineError);  // not declared
}

// Walks a capability list as software does, from the header.
std::vector<std::pair<uint32_t, uint32_t>> WalkStandard(PciFunction& f) {
  std::vector<std::pair<uint32_t, uint32_t>> out;  // (id, offset)
  // Bit 4 of the status register says whether there is a list at all; without it the pointer at
  // 0x34 must not be followed.
  if (!(f.ConfigRead32(0x04) >> 16 & 0x10)) return out;
  uint32_t at = f.ConfigRead32(0x34) & 0xFF;
  // The 192 bytes from 0x40 to 0xFF hold at most 48 dword-aligned entries, so the bound ends the
  // walk even if the list loops.
  while (at && out.size() < 48) {
    // Misaligned reads return all ones, so the aligned dword is read and shifted down to the byte
    // the pointer names.
    uint32_t header = f.ConfigRead32(at & ~3u) >> (8 * (at & 3));
    out.push_back({header & 0xFF, at});
    at = header >> 8 & 0xFF;
  }
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> WalkExtended(PciFunction& f) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  // There is no presence bit for this list: it starts at 0x100, and a zero header there means it
  // is empty. The bound of 960 is the number of dwords from 0x100 to 0xFFF.
  for (uint32_t at = 0x100; at && out.size() < 960;) {
    uint32_t header = f.ConfigRead32(at);
    if (header == 0) break;
    out.push_back({header & 0xFFFF, at});
    // Bits 20 to 31 are the next offset; the version sits in bits 16 to 19, between it and the ID.
    at = header >> 20;
  }
  return out;
}

TEST(PciDevice, CapabilityListsWalkInTheOrderBuilt) {
  PciDevice f({0, 0, 1, 0});
  f.BuildType0({});
  EXPECT_TRUE(WalkStandard(f).empty());
  EXPECT_EQ(f.ConfigRead32(0x34), 0u);

  ConfigSpace& c = f.config();
  uint32_t pm = AddPowerManagementCapability(c);
  uint32_t pcie = AddPciExpressCapability(c, {.max_payload_supported = 1, .link_width = 4});
  uint32_t vendor = c.AddCapability(0x09, 8, 0xC0);
  // With no offset given, the gap at 0x84 is found, below the vendor capability placed at 0xC0.
  // The list still links them in build order, so the walk visits 0xC0 before 0x84.
  uint32_t after = c.AddCapability(0x05, 12);  // first free place after the others
  using Caps = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(pm, 0x40u);
  EXPECT_EQ(pcie, 0x48u);
  EXPECT_EQ(after, 0x84u);
  EXPECT_EQ(WalkStandard(f), (Caps{{0x01, pm}, {0x10, pcie}, {0x09, vendor}, {0x05, after}}));

  uint32_t dsn = AddSerialNumberCapability(c, 0x0123456789ABCDEFull);
  uint32_t aer = c.AddExtendedCapability(0x0001, 2, 0x48, 0x200);
  EXPECT_EQ(dsn, 0x100u);
  EXPECT_EQ(WalkExtended(f), (Caps{{0x0003, 0x100}, {0x0001, 0x200}}));
  EXPECT_EQ(f.ConfigRead32(aer) >> 16 & 0xF, 2u);  // version
  // The serial number is stored low half first, straight after the 4-byte header.
  EXPECT_EQ(f.ConfigRead32(dsn + 4), 0x89ABCDEFu);

  // The PCI Express capability's registers have their semantics.
  EXPECT_EQ(f.ConfigRead32(pcie + 4) & 7, 1u);             // max payload supported
  EXPECT_EQ(f.ConfigRead32(pcie + 0x0C) >> 4 & 0x3F, 4u);  // link width
  f.ConfigWrite32(pcie + 8, 0x000F0020);                   // max payload 256; clear status bits
  EXPECT_EQ(f.ConfigRead32(pcie + 8) & 0xE0, 0x20u);
  // The device raises status bits 0 and 2; software then writes a one to bit 0, which clears that
  // bit and leaves 0x4.
  f.config().Set(pcie + 0x0A, 2, 0x5);
  f.ConfigWrite32(pcie + 8, 0x00010020);
  EXPECT_EQ(f.ConfigRead32(pcie + 8) >> 16, 0x4u);

  EXPECT_THROW(c.AddCapability(0x09, 8, 0x44), MachineError);  // overlaps
  EXPECT_THROW(c.AddCapability(0x09, 8, 0x3C), MachineError);  // below 0x40
  EXPECT_THROW(c.AddCapability(0x09, 8, 0xFA), MachineError);  // misaligned, past 0xFF
  // The gaps left are 0x90 to 0xBF and 0xC8 to 0xFF, 48 and 56 bytes, too small for 0x90 (144)
  // bytes.
  EXPECT_THROW(c.AddCapability(0x09, 0x90), MachineError);     // no room left
  // A new device, because the rule concerns the first extended capability: software starts at
  // 0x100 and would not find one placed elsewhere.
  PciDevice g({0, 0, 2, 0});
  EXPECT_THROW(g.config().AddExtendedCapability(1, 1, 8, 0x180),
               MachineError);  // first not at 0x100
}

TEST(PciDevice, WindowsFollowTheBarsAndTheCommandRegister) {
  SimMachine m;
  auto& model = m.AddModel(std::make_unique<BarModel>(
      PciAddress{0, 0, 3, 0}, std::vector<BarSpec>{{BarKind::kMemory32, 0x4000},
                                                   {},
                                                   {BarKind::kMemory64, 0x10000},
                                                   {},
                                                   {BarKind::kIo, 32}}));
  PciDevice& f = model.function();
  // Firmware placement: in plug order, aligned, decoding on.
  EXPECT_EQ(f.BarAddress(0), 0xE0000000u);
  // BAR 0 ends at 0xE0004000, and a 64 KiB window must start on a multiple of its size, so the
  // next place is 0xE0010000.
  EXPECT_EQ(f.BarAddress(2), 0xE0010000u);
  EXPECT_EQ(f.BarAddress(4), 0x2000u);
  EXPECT_EQ(f.ConfigRead32(0x04) & 0x3, 0x3u);
  Region r;
  ASSERT_TRUE(m.Resolve(0xE0010000, 0x10000, &r));
  EXPECT_EQ(r.base, 0xE0010000u);
  ASSERT_NE(r.mmio, nullptr);
  r.mmio->Write(0, 4, 0x1234);
  EXPECT_EQ(r.mmio->Read(0, 4), 0x1234u);
  // The range starts 4 bytes before the end of BAR 0 and runs 4 bytes past it.
  EXPECT_FALSE(m.Resolve(0xE0003FFC, 8, &r));  // not held whole by one window
  ASSERT_TRUE(m.ResolveIo(0x2000, 4, &r));

  // Software moves BAR 0: the old place is empty, the new one decodes.
  f.ConfigWrite32(0x10, 0xC0000000);
  EXPECT_FALSE(m.Resolve(0xE0000000, 4, &r));
  ASSERT_TRUE(m.Resolve(0xC0000000, 4, &r));
  EXPECT_EQ(r.length, 0x4000u);
  // The upper half of the 64-bit BAR moves it above 4 GiB.
  f.ConfigWrite32(0x18, 0x00000000);
  // The low half was cleared first; the 1 in the upper half now puts the window at 0x100000000.
  f.ConfigWrite32(0x1C, 0x00000001);
  EXPECT_TRUE(m.Resolve(0x100000000ull, 0x10000, &r));
  // Memory decoding off: no memory window; I/O stays.
  f.ConfigWrite32(0x04, 0x1);
  // Both memory windows vanish together although neither BAR was changed, since they depend on one
  // command bit.
  EXPECT_FALSE(m.Resolve(0xC0000000, 4, &r));
  EXPECT_FALSE(m.Resolve(0x100000000ull, 4, &r));
  EXPECT_TRUE(m.ResolveIo(0x2000, 4, &r));
  // A window over RAM never hides the RAM.
  f.ConfigWrite32(0x04, 0x3);
  f.ConfigWrite32(0x10, static_cast<uint32_t>(m.layout().dma_arena_base));
  ASSERT_TRUE(m.Resolve(m.layout().dma_arena_base, 4, &r));
  EXPECT_NE(r.ram, nullptr);
}

TEST(PciDevice, TraceRecordsConfigurationAndRegisterAccessesInOrder) {
  SimMachine m;
  auto& model = m.AddModel(std::make_unique<BarModel>(
      PciAddress{0, 0, 3, 0}, std::vector<BarSpec>{{BarKind::kMemory32, 0x1000}}));
  PciDevice& f = model.function();
  Region r;
  ASSERT_TRUE(m.Resolve(f.BarAddress(0), 0x1000, &r));
  f.ConfigRead32(0);  // not traced yet
  f.SetTracing(true);
  f.ConfigRead32(0);
  // For a configuration write the record keeps the byte enables, here 0x1, in the field where the
  // other records keep the access size.
  f.ConfigWrite32(0x3C, 0x0B, 0x1);
  r.mmio->Write(0, 4, 0xABCD);
  r.mmio->Read(0, 2);
  r.mmio->Read(0x1000, 4);  // outside the BAR: all ones, recorded
  f.SetTracing(false);
  // Like the read before tracing began, this one must leave no record, hence five entries and not
  // seven.
  r.mmio->Read(0, 4);
  std::vector<AccessRecord> trace = f.TakeTrace();
  ASSERT_EQ(trace.size(), 5u);
  // Times differ from run to run, so they are zeroed for comparing whole records; their order is
  // checked separately below.
  auto strip = [](AccessRecord a) {
    a.time_ns = 0;
    return a;
  };
  EXPECT_EQ(strip(trace[0]), (AccessRecord{AccessKind::kConfigRead, 0, 4, 0, 0x00AA7E57, 0}));
  EXPECT_EQ(strip(trace[1]), (AccessRecord{AccessKind::kConfigWrite, 0, 0x1, 0x3C, 0x0B, 0}));
  EXPECT_EQ(strip(trace[2]), (AccessRecord{AccessKind::kMmioWrite, 0, 4, 0, 0xABCD, 0}));
  EXPECT_EQ(strip(trace[3]), (AccessRecord{AccessKind::kMmioRead, 0, 2, 0, 0xABCD, 0}));
  EXPECT_EQ(strip(trace[4]), (AccessRecord{AccessKind::kMmioRead, 0, 4, 0x1000, 0xFFFFFFFF, 0}));
  EXPECT_LE(trace[0].time_ns, trace[4].time_ns);
  // Taking the trace empties it, so a second call returns nothing.
  EXPECT_TRUE(f.TakeTrace().empty());
}

TEST(SimMachine, PlugsAllOrNothing) {
  MachineLayout l;
  // Room for exactly two windows of 0x10000. The first model takes one of them, so the later plugs
  // compete for the other.
  l.mmio_size = 0x20000;
  SimMachine m(l);
  m.AddModel(std::make_unique<BarModel>(PciAddress{0, 0, 1, 0},
                                        std::vector<BarSpec>{{BarKind::kMemory32, 0x10000}}));
  // Same address: refused.
  EXPECT_THROW(m.AddModel(std::make_unique<BarModel>(
                   PciAddress{0, 0, 1, 0}, std::vector<BarSpec>{{BarKind::kMemory32, 0x1000}})),
               MachineError);
  // Second BAR does not fit: the first is not placed either.
  EXPECT_THROW(m.AddModel(std::make_unique<BarModel>(
                   PciAddress{0, 0, 2, 0}, std::vector<BarSpec>{{BarKind::kMemory32, 0x8000},
                                                                {BarKind::kMemory32, 0x10000}})),
               MachineError);
  EXPECT_EQ(m.DeviceAt({0, 0, 2, 0}), nullptr);
  // This needs the whole second half of the window. Had the refused model kept its 0x8000 bytes at
  // 0xE0010000, there would be no aligned place left.
  auto& fits = m.AddModel(std::make_unique<BarModel>(
      PciAddress{0, 0, 2, 0}, std::vector<BarSpec>{{BarKind::kMemory32, 0x10000}}));
  EXPECT_EQ(fits.function().BarAddress(0), 0xE0010000u);
  std::vector<PciFunction*> all = m.PciFunctions();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->Address(), (PciAddress{0, 0, 1, 0}));
  EXPECT_EQ(m.FindPci({0, 0, 2, 0}), &fits.function());
  EXPECT_EQ(m.FindPci({0, 0, 2, 1}), nullptr);
  EXPECT_EQ(m.ModelAt<BarModel>({0, 0, 2, 0}), &fits);
}

}  // namespace
}  // namespace sim
