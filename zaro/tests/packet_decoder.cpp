#include "packet_decoder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace packet_test {
namespace {

uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(Be16(p)) << 16 | Be16(p + 2);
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
  DecodedFrame RunFromIp(size_t Offset) {
    if (!Fits(Offset, 1)) return result_;
    if ((frame_[Offset] >> 4) == 6) {
      Ipv6(Offset, size_);
    } else {
      Ipv4(Offset, size_);
    }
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
    } else if (type == 0x8906) {
      Fcoe(next, End);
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

  // FCoE: encapsulation header (version, reserved, SOF), FC header, data,
  // then the trailer: the FC CRC over the FC header and data, EOF, reserved.
  void Fcoe(size_t Offset, size_t End) {
    if (!Fits(Offset, 14 + 24) || End < Offset + 14 + 24 + 8) return;
    Add("fcoe", Offset, 14);
    const uint8_t* fc = frame_ + Offset + 14;
    Add("fc", Offset + 14, 24);
    result_.Fields["fcoe.sof"] = frame_[Offset + 13];
    result_.Fields["fc.r_ctl"] = fc[0];
    result_.Fields["fc.d_id"] = Be32(fc) & 0xFFFFFF;
    result_.Fields["fc.s_id"] = Be32(fc + 4) & 0xFFFFFF;
    result_.Fields["fc.type"] = fc[8];
    result_.Fields["fc.f_ctl"] = Be32(fc + 8) & 0xFFFFFF;
    result_.Fields["fc.seq_id"] = fc[12];
    result_.Fields["fc.df_ctl"] = fc[13];
    result_.Fields["fc.seq_cnt"] = Be16(fc + 14);
    result_.Fields["fc.ox_id"] = Be16(fc + 16);
    result_.Fields["fc.rx_id"] = Be16(fc + 18);
    result_.Fields["fc.parameter"] = Be32(fc + 20);
    const size_t trailer = End - 8;
    result_.Fields["fcoe.eof"] = frame_[trailer + 4];
    const uint32_t stored = frame_[trailer] | frame_[trailer + 1] << 8 | frame_[trailer + 2] << 16 |
                            static_cast<uint32_t>(frame_[trailer + 3]) << 24;
    const uint32_t crc = BitwiseCrc(fc, trailer - (Offset + 14), 0xEDB88320);
    result_.Fields["fc.crc"] = stored;
    if (stored != crc) Error(Describe("FC CRC", stored, crc));
    if ((trailer - (Offset + 14)) % 4 != 0) Error("FC frame not a multiple of 4 bytes");
    result_.PayloadOffset = Offset + 14 + 24;
  }

  // SCTP: the CRC-32C over the packet (checksum field zero), stored least
  // significant byte first; chunks by their length fields, each padded.
  void Sctp(size_t Offset, size_t End) {
    if (!Fits(Offset, 12) || End < Offset + 12) return;
    Add("sctp", Offset, End - Offset);
    std::vector<uint8_t> packet(frame_ + Offset, frame_ + End);
    const uint32_t stored = packet[8] | packet[9] << 8 | packet[10] << 16 |
                            static_cast<uint32_t>(packet[11]) << 24;
    packet[8] = packet[9] = packet[10] = packet[11] = 0;
    const uint32_t crc = BitwiseCrc(packet.data(), packet.size(), 0x82F63B78);
    if (stored != crc) Error(Describe("SCTP CRC-32C", stored, crc));
    result_.Fields["sctp.crc"] = stored;
    result_.Fields["sctp.crc_computed"] = crc;
    result_.Fields["sctp.srcport"] = Be16(frame_ + Offset);
    result_.Fields["sctp.dstport"] = Be16(frame_ + Offset + 2);
    size_t at = Offset + 12;
    while (at + 4 <= End) {
      DecodedChunk chunk{frame_[at], frame_[at + 1], Be16(frame_ + at + 2), at};
      result_.Chunks.push_back(chunk);
      if (chunk.Length < 4) {
        Error("SCTP chunk length below 4");
        return;
      }
      const size_t padded = (chunk.Length + 3u) & ~size_t{3};
      if (at + chunk.Length > End) Error(Describe("SCTP chunk length", chunk.Length, End - at));
      at += padded;
    }
    if (at != End && at < End) Error("bytes behind the SCTP chunks");
    result_.PayloadOffset = End;
  }

  // An RPC message of the library's layout at Offset.
  void Rpc(size_t Offset, size_t End) {
    if (!Fits(Offset, 32)) return;
    const uint32_t kind = Be32(frame_ + Offset + 4);
    size_t length = 0;
    if (kind == 2) {
      const size_t credentials = (Be32(frame_ + Offset + 20) + 3u) & ~size_t{3};
      if (!Fits(Offset + 24 + credentials, 4)) return;
      const size_t verifier = (Be32(frame_ + Offset + 24 + credentials) + 3u) & ~size_t{3};
      length = 52 + credentials + verifier;
      Add("rpc_call", Offset, length);
      result_.Fields["rpc.credentials"] = Be32(frame_ + Offset + 20);
      for (int w = 0; w < 5; w++) result_.Fields["rpc.word" + std::to_string(w)] = Be32(frame_ + Offset + 4 * w);
    } else if (kind == 1) {
      const size_t verifier = (Be32(frame_ + Offset + 12) + 3u) & ~size_t{3};
      length = 32 + verifier;
      Add("rpc_reply", Offset, length);
      result_.Fields["rpc.accept"] = Be32(frame_ + Offset + 16 + verifier);
    } else {
      Error("RPC message of an unknown kind");
      return;
    }
    if (Offset + length > End) Error(Describe("RPC message length", length, End - Offset));
    result_.PayloadOffset = Offset + length;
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
      if (Be16(frame_ + Offset) == 2049 || Be16(frame_ + Offset + 2) == 2049) {
        // Over TCP a record mark of four bytes goes first.
        if (Fits(Offset + header, 4)) {
          Add("rpc_mark", Offset + header, 4);
          result_.Fields["rpc.mark"] = Be32(frame_ + Offset + header);
          Rpc(Offset + header + 4, End);
        }
      }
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
      } else if (Be16(frame_ + Offset) == 2049 || Be16(frame_ + Offset + 2) == 2049) {
        Rpc(Offset + 8, End);
      }
    } else if (Protocol == 132) {
      Sctp(Offset, End);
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

DecodedFrame DecodeFromIp(const uint8_t* Frame, size_t Size, size_t Offset) {
  return Decoder(Frame, Size).RunFromIp(Offset);
}

}  // namespace packet_test
