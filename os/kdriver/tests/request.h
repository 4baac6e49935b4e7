// Sends requests to a driver device the way the library's senders build
// them: header and payload in one buffer, results read back in place.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "naldrvproto.h"
#include "osl/device.h"

namespace kdrv::test {

// Sends payload (payload_size bytes of it, default all) as request
// (code, function) in a buffer exactly as long as the request; copies the
// payload back and returns the device-control result.
template <typename T>
bool Send(osl::DeviceObject& device, uint32_t code, uint32_t function, T* payload,
          uint32_t payload_size = sizeof(T)) {
  std::vector<uint8_t> buffer(naldrv::kHeaderSize + payload_size);
  const naldrv::Header header{function, 0, payload_size, 0};
  std::memcpy(buffer.data(), &header, sizeof header);
  const size_t n = payload_size < sizeof(T) ? payload_size : sizeof(T);
  std::memcpy(buffer.data() + naldrv::kHeaderSize, payload, n);
  const bool ok = device.Control(code, buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr,
                                 0, nullptr);
  std::memcpy(payload, buffer.data() + naldrv::kHeaderSize, n);
  return ok;
}

// A location record naming only its packed PCI location.
inline void SetLocation(uint8_t (&location)[naldrv::kLocationSize], uint32_t packed) {
  std::memset(location, 0, sizeof location);
  std::memcpy(location, &packed, sizeof packed);
}

inline uint32_t Packed(uint8_t segment, uint8_t bus, uint8_t device, uint8_t function) {
  return static_cast<uint32_t>(segment) << 24 | (function & 7u) << 13 | (device & 31u) << 8 | bus;
}

}  // namespace kdrv::test
