// The suite's texts behind its string ids: test names and descriptions,
// category captions, result texts and the messages of the test outcomes.
// Messages that carry a number use %d, those that carry a text %ls.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "tovres/commonres.h"

namespace {

// Answers a numeric string id with a constant wide text, by binary search in one table that is
// compiled into the library. Each entry pairs an id with its text. Sorted() checks the order of
// the table while it compiles, and the exported TovCommonResText() relies on that order at run
// time. Nothing is allocated or changed, so a lookup needs no setup and no lock. Placeholders are
// handed out unfilled: formatting them is the caller's part.
struct Text {
  // Ids run from 1009 up to 0x350000C6 with wide gaps between the groups, so the table is searched
  // by id and not indexed by it.
  uint32_t id;
  // A string literal: it lives as long as the library stays loaded, and the caller must not free
  // or change it. Its placeholders are a contract with the code that formats it, so a text that
  // gains, loses or retypes one needs the same change there.
  const wchar_t* text;
};

// Sorted by id.
constexpr Text kTexts[] = {
    {1009, L"The adapter could not be locked or opened for the test."},
    {1010, L"Passed"},
    {1011, L"Failed"},
    {1014, L"Cable quality"},
    {1016,
     L"The cable quality is poor and the adapter has no link: check that the cable is "
     L"connected at both ends."},
    {1017, L"The cable quality is poor."},
    {1018, L"The cable quality is fair."},
    {1019, L"The cable quality is good."},
    {1020, L"The cable quality is excellent."},
    {1021, L"The cable check gave no valid answer."},
    {1022, L"A cable fault was found %d meters from the adapter."},
    {1023, L"%d cable pairs are degraded."},
    {1024, L"No cable problem was found."},
    {1025, L"The adapter could not be accessed."},
    {1026, L"The cable is open: a wire is broken or not connected."},
    {1027, L"Two wires of the cable are shorted."},
    {1028, L"The cable's impedance does not match the adapter."},
    {1029, L"Two pairs of the cable are swapped."},
    {1030, L"The cable is too long."},
    {1031, L"The adapter has no link."},
    {1032, L"Cable length"},
    {1034, L"The cable is about %d meters long."},
    {1035, L"Cable polarity"},
    {1037, L"The cable polarity is correct."},
    {1038, L"The cable polarity was reversed and has been corrected."},
    {1039, L"Pair check B"},
    {1040, L"Pair check A"},
    {1049, L"Connection test"},
    {1051, L"The adapter is a member of a team: the test does not run on team members."},
    {1054, L"The default gateway %ls answered."},
    {1057, L"The DHCP server %ls answered."},
    {1062, L"The DNS server %ls answered."},
    {1063, L"The WINS server %ls answered."},
    {1064, L"The adapter is not bound to TCP/IP."},
    {1066, L"The adapter has no usable IP address."},
    {1068, L"The adapter gets its address by DHCP and has none."},
    {1078, L"Online cable test"},
    {1081, L"Cable pair status"},
    {1082, L"EEPROM test"},
    {1083, L"FIFO test"},
    {1084, L"Register test"},
    {1085, L"Interrupt test"},
    {1086, L"Loopback test"},
    {1087, L"Extended loopback test"},
    {1088, L"NVM integrity test"},
    {1089, L"The test cannot run while iSCSI or FCoE uses the adapter and it has link."},
    {1090, L"Link speed test"},
    {1091, L"The adapter's manageability firmware blocks this test."},
    {1092, L"The adapter runs at its full speed."},
    {1093, L"The adapter runs below the speed it is capable of."},
    {1094, L"The adapter is still establishing its link."},
    {1095, L"The adapter's speed and duplex are forced, not negotiated."},
    {1096, L"The link runs at %ls Mbit/s: the link partner or the cable limits the speed."},
    {1097, L"The reason for the lower link speed is unknown."},
    {1098, L"The adapter negotiates its speed but does not offer 1000 Mbit/s."},
    {1099, L"The link partner does not offer a higher speed."},
    {1100, L"The link partner or the cable limits the speed."},
    {1102, L"The test is not supported on this adapter."},
    {1103, L"Hardware"},
    {1104, L"Cable"},
    {1105, L"Connection"},
    {1106, L"Other"},
    {1107, L"No server answered."},
    {1109, L"The state of the cable pairs is unknown."},
    {1111,
     L"No server answered: the adapter has only an automatic private or link-local "
     L"address."},
    {1159, L"Thermal sensor status"},
    {1160, L"Reads the state of the adapter's thermal sensor."},
    {1161, L"The adapter's temperature is normal."},
    {1162, L"The adapter is overheating."},
    {1163, L"The adapter's temperature is high."},
    {2001, L"EEPROM"},
    {2002, L"FIFO"},
    {2003, L"Registers"},
    {2004, L"Interrupt"},
    {2005, L"MAC loopback"},
    {2006, L"PHY loopback"},
    {2007, L"Loopback"},
    {2008, L"Extended loopback"},
    {2009, L"Link speed"},
    {2011, L"Cable (online)"},
    {2012, L"Cable (offline)"},
    {2013, L"Connection"},
    {2014, L"NVM integrity"},
    {2020, L"The thermal sensor reports an unknown state."},
    {2021, L"Not ready"},
    {2027, L"Checks the contents and checksum of the adapter's EEPROM."},
    {2028, L"Writes and reads back the adapter's packet buffers."},
    {2029, L"Writes and reads back the adapter's registers."},
    {2030, L"Checks that the adapter raises its interrupts."},
    {2031, L"Sends frames through the adapter's MAC loopback."},
    {2032, L"Sends frames through the adapter's PHY loopback."},
    {2033,
     L"Sends frames through the adapter's loopback and checks them; the network "
     L"connection is interrupted meanwhile."},
    {2034,
     L"Sends frames through every loopback mode of the adapter; the network connection "
     L"is interrupted meanwhile."},
    {2035, L"Checks that the link runs at the best speed the adapter can do."},
    {2036, L"Checks the cable without taking the link down."},
    {2037, L"Checks each pair of the cable; the link goes down for a moment."},
    {2038, L"Pings the adapter's gateway, DNS, WINS and DHCP servers."},
    {2039, L"Verifies the signatures of the adapter's NVM modules."},
    {0x340000A8, L"The adapter is not ready."},
    {0x340000AB, L"No network driver serves the adapter."},
    {0x340000AE, L"The adapter is disabled."},
    {0x350000C6, L"The test cannot run while NPAR is enabled."},
};

// Being constexpr, this runs in the compiler for the static_assert below and costs nothing at run
// time.
constexpr bool Sorted() {
  // Starts at 1 because each entry is compared with the one before it. The test is >= and not >,
  // so a repeated id fails too: of two entries with id 1010 the search would find just the first,
  // and the second text could not be reached.
  for (size_t i = 1; i < std::size(kTexts); i++)
    if (kTexts[i - 1].id >= kTexts[i].id) return false;
  return true;
}
// Stops the build when a new entry is put in the wrong place. Without it a misplaced id would
// compile, and the binary search could then miss it or its neighbours and answer null for an id
// that is in the table.
static_assert(Sorted(), "kTexts must be sorted by id without duplicates");

}  // namespace

// C linkage keeps the symbol's name unmangled, so that it can be looked up as kTovCommonResEntry,
// and the visibility attribute exports it even if the library is built with hidden symbols. A
// symbol found by name carries no type, so the signature must be kept equal to TovCommonResTextFn
// by hand.
extern "C" __attribute__((visibility("default"))) const wchar_t* TovCommonResText(uint32_t id) {
  // Finds the first entry whose id is not below the wanted one. 1022 lands on its own entry, 1012
  // lands on 1014, and an id above 0x350000C6 gives the end of the table.
  auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), id,
                             [](const Text& t, uint32_t key) { return t.id < key; });
  // The end is checked first because it must not be dereferenced. The id is then compared because
  // the search also stops at the next higher entry: 1012 has stopped at 1014, so the answer is
  // null.
  return it != std::end(kTexts) && it->id == id ? it->text : nullptr;
}
