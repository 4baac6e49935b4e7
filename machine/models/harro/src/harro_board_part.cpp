// The board as a whole (part "board"): faults of the factory image that no
// single part owns. "board.bad_checksum" spoils the shadow RAM's checksum
// word (word 0x3F of the active bank); switched off, the checksum is
// computed again.
#include "harro_parts.h"
#include "sim/models/harro_nvm.h"

namespace sim::harro {
namespace {

class BoardPart : public Part {
 public:
  using Part::Part;
  std::string_view Name() const override { return "board"; }

  void AddFaults(FaultRegistry& faults) override {
    faults.AddFlag("board.bad_checksum", "the shadow RAM's checksum word does not match",
                   [this](bool on) {
                     Nvm& nvm = NvmOf(device_);
                     if (on) {
                       nvm.SetWord(kSrChecksumWord, nvm.Word(kSrChecksumWord) ^ 0xFFFF);
                     } else {
                       nvm.FixChecksum();
                     }
                   });
  }
};

}  // namespace

std::unique_ptr<Part> MakeBoardPart(HarroDevice& device) {
  return std::make_unique<BoardPart>(device);
}

}  // namespace sim::harro
