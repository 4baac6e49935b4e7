// Generic EEPROM word access, section and module checksums, and EEPROM size
// detection by address aliasing.
#include "naleeprom.h"

#include <array>

#include "nalapi.h"
#include "nalcodes.h"
#include "naldebug.h"

namespace {

constexpr NAL_DEBUG_MASK kEntryMask = 0x00050200;
constexpr NAL_DEBUG_MASK kEepromMask = 0x00040000;

constexpr u32 kSectionCrcBytes = 367;
constexpr u32 kSectionCrcMinWords = 256;
constexpr u16 kSectionSumPointerWord = 0xF8;
constexpr u32 kSectionSumMinWords = 496;
constexpr u32 kSectionSumFixedFirst = 256;
constexpr u32 kSectionSumFixedLast = 400;
constexpr u32 kSectionSumWords = 92;  // the checksum word follows them
constexpr u32 kModuleMinWords = 511;

constexpr u32 kLargestEepromWords = 32768;
constexpr u32 kSmallestAliasWords = 32;
constexpr u32 kSmallestTrialWords = 64;
constexpr u16 kMarker = 0xA5A5;
constexpr u16 kMarkerComplement = 0x5A5A;

// SMBus packet-error-check CRC: polynomial 0x07, initial 0, MSB first.
constexpr std::array<u8, 256> MakeCrc8Table() {
  std::array<u8, 256> Table{};
  for (u32 Byte = 0; Byte < 256; Byte++) {
    u8 Crc = static_cast<u8>(Byte);
    for (int Bit = 0; Bit < 8; Bit++) {
      Crc = static_cast<u8>((Crc & 0x80) != 0 ? (Crc << 1) ^ 0x07 : Crc << 1);
    }
    Table[Byte] = Crc;
  }
  return Table;
}
constexpr std::array<u8, 256> kCrc8Table = MakeCrc8Table();

inline u8 Crc8(u8 Crc, u8 Byte) {
  return kCrc8Table[Crc ^ Byte];
}

inline u8 Crc8Word(u8 Crc, u16 Word) {
  return Crc8(Crc8(Crc, static_cast<u8>(Word)), static_cast<u8>(Word >> 8));
}

inline u16 Swap16(u16 Word) {
  return static_cast<u16>((Word << 8) | (Word >> 8));
}

// The view's size in words: the image's, or the shadow RAM's (0 when the
// family cannot tell).
u32 ViewSizeInWords(NAL_ADAPTER_HANDLE Handle, const u16* Image, u32 ImageSizeInWords) {
  if (Image != nullptr) {
    return ImageSizeInWords;
  }
  u32 Size = 0;
  if (NalGetShadowRamSize(Handle, &Size) != NAL_SUCCESS) {
    return 0;
  }
  return Size;
}

// The family's 16-bit flash read at a byte offset.
NAL_STATUS ReadFlashWord(NAL_ADAPTER_HANDLE Handle, u32 ByteOffset, u16* Value) {
  if (!_NalIsHandleValid(Handle)) {
    return NAL_INVALID_ADAPTER_HANDLE;
  }
  const auto Read = _NalHandleToStructurePtr(Handle)->NalInterface.ReadFlash16;
  return Read != nullptr ? Read(Handle, ByteOffset, Value) : NAL_NOT_IMPLEMENTED;
}

// The pointer word of a checksummed module. Without an image, a pointer word
// beyond the shadow RAM is read from flash.
NAL_STATUS ReadModulePointer(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSizeInWords,
                             u32 ViewSize, u32 PointerWord, u16* Pointer) {
  if (Image != nullptr || PointerWord < ViewSize) {
    return _NalGenericReadEepromWord(Handle, PointerWord, Image, ImageSizeInWords, Pointer) ==
                   NAL_SUCCESS
               ? NAL_SUCCESS
               : NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  u32 FlashSize = 0;
  NalGetFlashSize(Handle, &FlashSize);
  const u64 ByteOffset = static_cast<u64>(PointerWord) * 2;
  if (ByteOffset + sizeof(u16) > FlashSize) {
    return NAL_INVALID_PARAMETER;
  }
  if (ReadFlashWord(Handle, static_cast<u32>(ByteOffset), Pointer) != NAL_SUCCESS) {
    return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  if (*Pointer >= ViewSize) {
    *Pointer = 0;
  }
  return NAL_SUCCESS;
}

// CRC-8 over Count words from First; a failed read ends it with Failure.
NAL_STATUS Crc8Words(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSizeInWords, u32 First,
                     u32 Count, u8* Crc, NAL_STATUS Failure) {
  for (u32 Index = First; Index < First + Count; Index++) {
    u16 Word = 0;
    if (_NalGenericReadEepromWord(Handle, Index, Image, ImageSizeInWords, &Word) != NAL_SUCCESS) {
      return Failure;
    }
    *Crc = Crc8Word(*Crc, Word);
  }
  return NAL_SUCCESS;
}

// The common end of the module and firmware checks. Place 0 is an absent
// section (it passes), 0xFFFF an unreadable one. The word at Index holds the
// checksum; Expected gives, from the stored word, the word it should be.
// Update 1 writes that word, else a stored word that differs is Mismatch.
template <typename ExpectedWord>
NAL_STATUS CheckChecksumWordAt(NAL_ADAPTER_HANDLE Handle, u16* Image, u32 ImageSizeInWords,
                               u16 Place, u32 Index, u8 Update, ExpectedWord Expected,
                               NAL_STATUS Mismatch) {
  if (Place == 0) {
    return NAL_SUCCESS;
  }
  if (Place == 0xFFFF) {
    return NAL_EEPROM_READ_FAILED;
  }
  u16 Stored = 0;
  const NAL_STATUS Status =
      _NalGenericReadEepromWord(Handle, Index, Image, ImageSizeInWords, &Stored);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  const u16 Wanted = Expected(Stored);
  if (Update == 1) {
    return _NalGenericWriteEepromWord(Handle, Index, Image, ImageSizeInWords, Wanted) == NAL_SUCCESS
               ? NAL_SUCCESS
               : NAL_EEPROM_WRITE_FAILED;
  }
  return Stored == Wanted ? NAL_SUCCESS : Mismatch;
}

}  // namespace

// ---- Word access ----

NAL_STATUS _NalGenericReadEepromWord(NAL_ADAPTER_HANDLE Handle, u32 Index, u16* Image,
                                     u32 ImageSizeInWords, u16* Value) {
  if (Image == nullptr) {
    return NalReadShadowRam16(Handle, Index, Value);
  }
  if (Value == nullptr) {
    return NAL_INVALID_PARAMETER;
  }
  if (Index >= ImageSizeInWords) {
    return NAL_EEPROM_BAD_INDEX;
  }
  *Value = Image[Index];
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericWriteEepromWord(NAL_ADAPTER_HANDLE Handle, u32 Index, u16* Image,
                                      u32 ImageSizeInWords, u16 Value) {
  if (Image == nullptr) {
    return NalWriteShadowRam16(Handle, Index, Value);
  }
  if (Index >= ImageSizeInWords) {
    return NAL_EEPROM_BAD_INDEX;
  }
  Image[Index] = Value;
  return NAL_SUCCESS;
}

// ---- Section CRC byte ----

NAL_STATUS _NalGenericCalculateSectionCrc8(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                           u32 ImageSizeInWords, u32 ByteStart, u8* Crc) {
  if (Crc == nullptr || ViewSizeInWords(Handle, Image, ImageSizeInWords) < kSectionCrcMinWords) {
    return NAL_INVALID_PARAMETER;
  }
  const u64 End = static_cast<u64>(ByteStart) + kSectionCrcBytes;
  u8 Value = 0;
  for (u64 Byte = ByteStart; Byte < End; Byte += 2) {
    u16 Word = 0;
    const NAL_STATUS Status = _NalGenericReadEepromWord(Handle, static_cast<u32>(Byte / 2), Image,
                                                        ImageSizeInWords, &Word);
    if (Status != NAL_SUCCESS) {
      return Status;
    }
    Value = Crc8(Value, static_cast<u8>(Word));
    if (Byte + 1 != End) {
      Value = Crc8(Value, static_cast<u8>(Word >> 8));
    }
  }
  *Crc = Value;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericCheckSectionChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                               u32 ImageSizeInWords, u16 ChecksumWord,
                                               u32 ByteStart, u8 Update) {
  u16 Stored = 0;
  NAL_STATUS Status =
      _NalGenericReadEepromWord(Handle, ChecksumWord, Image, ImageSizeInWords, &Stored);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  u8 Crc = 0;
  Status = _NalGenericCalculateSectionCrc8(Handle, Image, ImageSizeInWords, ByteStart, &Crc);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  if (Update == 1) {
    return _NalGenericWriteEepromWord(Handle, ChecksumWord, Image, ImageSizeInWords,
                                      static_cast<u16>((Crc << 8) | (Stored & 0x00FF)));
  }
  return Crc == (Stored >> 8) ? NAL_SUCCESS : NAL_EEPROM_ASF1_CRC_FAILED;
}

// ---- Section sum word ----

NAL_STATUS _NalGenericCalculateSectionChecksum16(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                 u32 ImageSizeInWords, u16 SectionStart, u16* Sum) {
  if (Sum == nullptr || ViewSizeInWords(Handle, Image, ImageSizeInWords) < kSectionSumMinWords) {
    return NAL_INVALID_PARAMETER;
  }
  u16 Total = 0;
  auto Add = [&](u32 First, u32 Last) {
    for (u32 Index = First; Index <= Last; Index++) {
      u16 Word = 0;
      const NAL_STATUS Status =
          _NalGenericReadEepromWord(Handle, Index, Image, ImageSizeInWords, &Word);
      if (Status != NAL_SUCCESS) {
        return Status;
      }
      Total = static_cast<u16>(Total + Swap16(Word));
    }
    return NAL_SUCCESS;
  };
  NAL_STATUS Status = Add(kSectionSumFixedFirst, kSectionSumFixedLast);
  if (Status == NAL_SUCCESS) {
    Status = Add(SectionStart, static_cast<u32>(SectionStart) + kSectionSumWords - 1);
  }
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  *Sum = static_cast<u16>(0 - Total);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericCheckSectionChecksumWord(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                               u32 ImageSizeInWords, u32 /*Unused1*/,
                                               u32 /*Unused2*/, u8 Update) {
  u16 Pointer = 0;
  if (_NalGenericReadEepromWord(Handle, kSectionSumPointerWord, Image, ImageSizeInWords,
                                &Pointer) != NAL_SUCCESS) {
    return NAL_EEPROM_READ_FAILED;
  }
  const u16 Start = Swap16(Pointer);
  if (Start == 0) {
    return NAL_SUCCESS;
  }
  if (Start == 0xFFFF) {
    return NAL_EEPROM_READ_FAILED;
  }
  const u32 ChecksumIndex = static_cast<u32>(Start) + kSectionSumWords;
  if ((ViewSizeInWords(Handle, Image, ImageSizeInWords) & 0xFFFF) < ChecksumIndex) {
    return NAL_EEPROM_BAD_INDEX;
  }
  u16 Sum = 0;
  if (_NalGenericCalculateSectionChecksum16(Handle, Image, ImageSizeInWords, Start, &Sum) !=
      NAL_SUCCESS) {
    return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  const u16 Expected = Swap16(Sum);
  if (Update == 1) {
    return _NalGenericWriteEepromWord(Handle, ChecksumIndex, Image, ImageSizeInWords, Expected);
  }
  u16 Stored = 0;
  const NAL_STATUS Status =
      _NalGenericReadEepromWord(Handle, ChecksumIndex, Image, ImageSizeInWords, &Stored);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  return Stored == Expected ? NAL_SUCCESS : NAL_EEPROM_ASF2_CHECKSUM_FAILED;
}

// ---- Module checksum byte ----

NAL_STATUS _NalGenericCalculateModuleChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 ImageSizeInWords, u32 PointerWord, u8* Crc,
                                                  u16* ModuleStart) {
  const u32 ViewSize = ViewSizeInWords(Handle, Image, ImageSizeInWords);
  if (Crc == nullptr || ModuleStart == nullptr || ViewSize < kModuleMinWords) {
    return NAL_INVALID_PARAMETER;
  }
  u16 Pointer = 0;
  const NAL_STATUS Status =
      ReadModulePointer(Handle, Image, ImageSizeInWords, ViewSize, PointerWord, &Pointer);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  *ModuleStart = Pointer;
  if (Pointer == 0 || Pointer == 0xFFFF) {
    return NAL_SUCCESS;
  }
  u16 First = 0;
  if (_NalGenericReadEepromWord(Handle, Pointer, Image, ImageSizeInWords, &First) != NAL_SUCCESS) {
    return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  const u32 Length = First & 0x00FF;
  u8 Value = 0;
  if (Length > 0) {
    // The first word's high byte is the checksum itself and counts as 0.
    Value = Crc8Word(Value, static_cast<u16>(First & 0x00FF));
    const NAL_STATUS CrcStatus = Crc8Words(Handle, Image, ImageSizeInWords, Pointer + 1u,
                                           Length - 1, &Value, NAL_EEPROM_ASF_CRC_CALC_FAILED);
    if (CrcStatus != NAL_SUCCESS) {
      return CrcStatus;
    }
  }
  *Crc = Value;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericCheckModuleChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                              u32 ImageSizeInWords, u32 PointerWord, u8 Update) {
  u8 Crc = 0;
  u16 Start = 0;
  if (_NalGenericCalculateModuleChecksumByte(Handle, Image, ImageSizeInWords, PointerWord, &Crc,
                                             &Start) != NAL_SUCCESS) {
    return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  // The checksum is the high byte of the module's first word.
  return CheckChecksumWordAt(
      Handle, Image, ImageSizeInWords, Start, Start, Update,
      [Crc](u16 First) { return static_cast<u16>((Crc << 8) | (First & 0x00FF)); },
      NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED);
}

// ---- Module checksum word ----

NAL_STATUS _NalGenericCalculateModuleChecksumWord(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                  u32 ImageSizeInWords, u16 PointerWord, u8* Crc,
                                                  u16* ModuleStart) {
  if (Crc == nullptr || ModuleStart == nullptr ||
      ViewSizeInWords(Handle, Image, ImageSizeInWords) < kModuleMinWords) {
    return NAL_INVALID_PARAMETER;
  }
  u16 Pointer = 0;
  if (_NalGenericReadEepromWord(Handle, PointerWord, Image, ImageSizeInWords, &Pointer) !=
      NAL_SUCCESS) {
    return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  *ModuleStart = Pointer;
  if (Pointer == 0 || Pointer == 0xFFFF) {
    return NAL_SUCCESS;
  }
  u16 Length = 0;
  if (_NalGenericReadEepromWord(Handle, Pointer, Image, ImageSizeInWords, &Length) != NAL_SUCCESS) {
    return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  u8 Value = 0;
  const NAL_STATUS Status = Crc8Words(Handle, Image, ImageSizeInWords, Pointer + 2u, Length, &Value,
                                      NAL_EEPROM_ASF_CRC_CALC_FAILED);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  *Crc = Value;
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericCheckModuleChecksumWord(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                              u32 ImageSizeInWords, u16 PointerWord, u8 Update) {
  u8 Crc = 0;
  u16 Start = 0;
  if (_NalGenericCalculateModuleChecksumWord(Handle, Image, ImageSizeInWords, PointerWord, &Crc,
                                             &Start) != NAL_SUCCESS) {
    return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  // The checksum is the word after the module's length word.
  return CheckChecksumWordAt(
      Handle, Image, ImageSizeInWords, Start, Start + 1u, Update,
      [Crc](u16) { return static_cast<u16>(Crc); }, NAL_EEPROM_ASF_CHECKSUM_CALC_FAILED);
}

// ---- Firmware checksum byte ----

NAL_STATUS _NalGenericCalculateFirmwareChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                    u32 ImageSizeInWords, u16 SectionStart, u8* Crc,
                                                    u16* SectionEnd) {
  if (Crc == nullptr || SectionEnd == nullptr ||
      SectionStart > ViewSizeInWords(Handle, Image, ImageSizeInWords)) {
    return NAL_INVALID_PARAMETER;
  }
  u16 Length = 0;
  NAL_STATUS Status =
      _NalGenericReadEepromWord(Handle, SectionStart, Image, ImageSizeInWords, &Length);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  u8 Value = 0;
  Status = Crc8Words(Handle, Image, ImageSizeInWords, SectionStart, Length, &Value,
                     NAL_EEPROM_ASF_CRC_CALC_FAILED);
  if (Status != NAL_SUCCESS) {
    return Status;
  }
  *Crc = Value;
  *SectionEnd = static_cast<u16>(SectionStart + Length);
  return NAL_SUCCESS;
}

NAL_STATUS _NalGenericCheckFirmwareChecksumByte(NAL_ADAPTER_HANDLE Handle, u16* Image,
                                                u32 ImageSizeInWords, u16 SectionStart, u8 Update) {
  u8 Crc = 0;
  u16 End = 0;
  if (_NalGenericCalculateFirmwareChecksumByte(Handle, Image, ImageSizeInWords, SectionStart, &Crc,
                                               &End) != NAL_SUCCESS) {
    return NAL_EEPROM_ASF_CRC_CALC_FAILED;
  }
  // The checksum is the high byte of the word at the section's end.
  return CheckChecksumWordAt(
      Handle, Image, ImageSizeInWords, End, End, Update,
      [Crc](u16) { return static_cast<u16>(Crc << 8); }, NAL_FIRMWARE_CHECKSUM_CALC_FAILED);
}

// ---- Size detection ----

// A small EEPROM ignores its higher address bits, so a marker written at the
// last word of the largest size reappears at the last word of every size the
// part aliases. A word counts as aliased only when it follows two different
// markers, so a stored word that happens to equal one of them does not
// shorten the size. The overwritten word is put back where it was taken.
void _NalGenericDetectEepromSize(NAL_ADAPTER_STRUCTURE* Adapter, u32* SizeInWords) {
  NalDebugPrint(kEntryMask, "Entering _NalGenericDetectEepromSize\n");
  if (Adapter == nullptr) {
    return;
  }
  NAL_ADAPTER_HANDLE Handle = Adapter;
  auto ShowsMarker = [&](u32 Index, u16 Marker) {
    u16 Word = 0;
    return NalReadShadowRam16(Handle, Index, &Word) == NAL_SUCCESS && Word == Marker;
  };

  u32 Trial = kLargestEepromWords;
  for (;;) {
    NalDebugPrint(kEepromMask, "Testing for a %d word EEPROM\n", static_cast<int>(Trial));
    Adapter->EepromInfo.SizeInWords = Trial;
    u32 Found = Trial * 2;  // the marker did not take at all
    u16 Saved = 0;
    if (NalReadShadowRam16(Handle, Trial - 1, &Saved) == NAL_SUCCESS) {
      // Bit n set: word (Trial >> n) - 1 showed the marker.
      u32 Aliased = 0;
      NalWriteShadowRam16(Handle, Trial - 1, kMarker);
      for (u32 Size = Trial, Bit = 0; Size >= kSmallestAliasWords; Size /= 2, Bit++) {
        if (ShowsMarker(Size - 1, kMarker)) Aliased |= 1u << Bit;
      }
      NalWriteShadowRam16(Handle, Trial - 1, kMarkerComplement);
      for (u32 Size = Trial, Bit = 0; Size >= kSmallestAliasWords; Size /= 2, Bit++) {
        if (!ShowsMarker(Size - 1, kMarkerComplement)) Aliased &= ~(1u << Bit);
      }
      NalWriteShadowRam16(Handle, Trial - 1, Saved);

      Found = Trial;  // every size down to the smallest aliases
      for (u32 Size = Trial, Bit = 0; Size >= kSmallestAliasWords; Size /= 2, Bit++) {
        if ((Aliased & (1u << Bit)) == 0) {
          Found = Size * 2;
          NalDebugPrint(kEepromMask, "Size is %d word\n", static_cast<int>(Found));
          break;
        }
      }
    }
    Adapter->EepromInfo.SizeInWords = Found;
    if (Found <= Trial) {
      break;
    }
    Trial /= 2;
    if (Trial <= kSmallestTrialWords) {
      break;
    }
  }
  if (SizeInWords != nullptr) {
    *SizeInWords = Adapter->EepromInfo.SizeInWords;
  }
}
