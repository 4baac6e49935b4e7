#include "packet_decoder.h"

#include <cstdio>

namespace packet_test {
namespace {

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t SumWords(const uint8_t* Bytes, size_t Size) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < Size; i += 2) sum += Be16(Bytes + i);
  if (i < Size) sum += static_cast<uint32_t>(Bytes[i]) << 8;
  return sum;
}

std::string Describe(const char* What, unsigned Got, unsigned Want) {
  char text[128];
  snprintf(text, sizeof(text), "%s: 0x%X, expected 0x%X", What, Got, Want);
  return text;
}

class Decoder {
 public:
  Decoder(const uint8_t* Frame, size_t Size) : frame_(Frame), size_(Size) {}

  DecodedFrame Run() {
    Ethernet(0, size_);
    return result_;
  }

 private:
  void Add(const char* Name, size_t Offset, size_t Length) {
    result_.Layers.push_back({Name, Offset, Length});
  }
  void Error(std::string Text) { result_.Errors.push_back(std::move(Text)); }
  bool Fits(size_t Offset, size_t Length) {
    if (Offset + Length <= size_) return true;
    Error("header beyond the frame");
    return false;
  }

  // The Ethernet-level header at Offset of a frame ending at End.
  void Ethernet(size_t Offset, size_t End) {
    if (!Fits(Offset, 14)) return;
    uint16_t type = Be16(frame_ + Offset + 12);
    size_t next = Offset + 14;
    if (type == 0x8100) {
      Add("vlan", Offset, 18);
      type = Be16(frame_ + Offset + 16);
      next = Offset + 18;
    } else {
      Add(type <= 1500 ? "8023" : "eth", Offset, 14);
    }
    if (type <= 1500) {
      // An 802.3 length: LLC/SNAP follows when it starts AA AA 03.
      if (frame_[next] == 0xAA && frame_[next + 1] == 0xAA && frame_[next + 2] == 0x03) {
        Add("snap", next, 8);
        size_t counted = End - next;
        if (type != counted && !(counted < 50 && type > counted))
          Error(Describe("802.3 length", type, counted));
        type = Be16(frame_ + next + 6);
        next += 8;
      } else {
        result_.PayloadOffset = next;
        return;
      }
    }
    if (type == 0x0800) {
      Ipv4(next, End);
    } else if (type == 0x86DD) {
      Ipv6(next, End);
    } else if (type == 0x88F7) {
      Add("ptp", next, 34);
      result_.PayloadOffset = next + 34;
    } else {
      result_.PayloadOffset = next;
    }
  }

  void Ipv4(size_t Offset, size_t End) {
    if (!Fits(Offset, 20)) return;
    const uint8_t* ip = frame_ + Offset;
    size_t header = (ip[0] & 0xF) * 4u;
    Add("ipv4", Offset, header);
    if ((ip[0] >> 4) != 4) Error("IPv4 version");
    uint16_t checksum = InternetChecksum(ip, header);
    if (checksum != 0) Error(Describe("IPv4 header checksum residue", checksum, 0));
    size_t total = Be16(ip + 2);
    if (total != End - Offset)
      Error(Describe("IPv4 total length", static_cast<unsigned>(total), End - Offset));
    uint32_t pseudo = SumWords(ip + 12, 8);
    Transport(ip[9], Offset + header, Offset + total, pseudo);
  }

  void Ipv6(size_t Offset, size_t End) {
    if (!Fits(Offset, 40)) return;
    const uint8_t* ip = frame_ + Offset;
    Add("ipv6", Offset, 40);
    if ((ip[0] >> 4) != 6) Error("IPv6 version");
    size_t payload = Be16(ip + 4);
    if (payload != End - Offset - 40)
      Error(Describe("IPv6 payload length", payload, End - Offset - 40));
    uint8_t next = ip[6];
    size_t at = Offset + 40;
    // Extension headers: this library's own length byte counts data bytes.
    while (next == 0 || next == 43 || next == 44 || next == 60) {
      size_t length = (frame_[at + 1] + 2u + 7u) & ~size_t{7};
      Add("ipv6ext", at, length);
      next = frame_[at];
      at += length;
    }
    Transport(next, at, Offset + 40 + payload, SumWords(ip + 8, 32));
  }

  void Transport(uint8_t Protocol, size_t Offset, size_t End, uint32_t Pseudo) {
    if (Protocol == 51) {
      // AH: its length byte counts 32-bit words less two.
      if (!Fits(Offset, 12)) return;
      size_t length = (frame_[Offset + 1] + 2u) * 4u;
      Add("ah", Offset, length);
      Transport(frame_[Offset], Offset + length, End, Pseudo);
      return;
    }
    if (Protocol == 50) {
      // ESP as the test frames carry it: SPI, sequence and an 8-byte value
      // in the clear, then TCP.
      if (!Fits(Offset, 16)) return;
      Add("esp", Offset, 16);
      Transport(6, Offset + 16, End, Pseudo);
      return;
    }
    size_t segment = End - Offset;
    if (Protocol == 6) {
      if (!Fits(Offset, 20)) return;
      size_t header = (frame_[Offset + 12] >> 4) * 4u;
      Add("tcp", Offset, header);
      uint16_t residue =
          InternetChecksum(frame_ + Offset, segment, Pseudo + 6 + static_cast<uint32_t>(segment));
      if (residue != 0) Error(Describe("TCP checksum residue", residue, 0));
      result_.PayloadOffset = Offset + header;
    } else if (Protocol == 17) {
      if (!Fits(Offset, 8)) return;
      Add("udp", Offset, 8);
      size_t length = Be16(frame_ + Offset + 4);
      if (length != segment) Error(Describe("UDP length", static_cast<unsigned>(length), segment));
      if (Be16(frame_ + Offset + 6) != 0) {
        uint16_t residue = InternetChecksum(frame_ + Offset, segment,
                                            Pseudo + 17 + static_cast<uint32_t>(segment));
        if (residue != 0) Error(Describe("UDP checksum residue", residue, 0));
      }
      result_.PayloadOffset = Offset + 8;
      if (Be16(frame_ + Offset + 2) == 1023 && frame_[Offset + 8] == 0x08) {
        Add("vxlan", Offset + 8, 8);
        Ethernet(Offset + 16, End);
      }
    } else if (Protocol == 47) {
      if (!Fits(Offset, 8)) return;
      Add("nvgre", Offset, 8);
      Ethernet(Offset + 8, End);
    } else {
      result_.PayloadOffset = Offset;
    }
  }

  const uint8_t* frame_;
  size_t size_;
  DecodedFrame result_;
};

}  // namespace

uint16_t InternetChecksum(const uint8_t* Bytes, size_t Size, uint32_t Initial) {
  uint64_t sum = Initial + static_cast<uint64_t>(SumWords(Bytes, Size));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint32_t BitwiseCrc(const uint8_t* Bytes, size_t Size, uint32_t Polynomial) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < Size; i++) {
    crc ^= Bytes[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ ((crc & 1) ? Polynomial : 0);
  }
  return ~crc;
}

DecodedFrame DecodeFrame(const uint8_t* Frame, size_t Size) {
  return Decoder(Frame, Size).Run();
}

}  // namespace packet_test
