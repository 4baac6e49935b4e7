// The ICMP echo service for IPv6: one echo request to a target and the wait
// for its reply, over an ICMPv6 socket (needs root or CAP_NET_RAW).
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace osl {

using IcmpHandle = void*;
inline const IcmpHandle kInvalidIcmpHandle = reinterpret_cast<IcmpHandle>(~uintptr_t{0});

struct IpOptionInformation {
  uint8_t ttl;
  uint8_t tos;
  uint8_t flags;
  uint8_t options_size;
  uint8_t* options_data;
};

// One reply as the reply buffer receives it, followed by its data.
struct Icmpv6EchoReply {
  uint16_t sin6_port;
  uint32_t sin6_flowinfo;
  uint16_t sin6_addr[8];
  uint32_t sin6_scope_id;
  uint32_t status;           // 0: success
  uint32_t round_trip_time;  // milliseconds
};

// kInvalidIcmpHandle when no ICMPv6 socket can be opened.
IcmpHandle Icmp6CreateFile();
// Sends one echo request carrying data from source (the unspecified address:
// the system chooses) to destination and waits up to timeout_ms of clock time
// for the reply with the request's identifier and sequence from destination.
// The number of replies written to reply (0 or 1; 0 also when reply_size
// cannot hold one). The event, routine and context are not supported and
// must be null.
uint32_t Icmp6SendEcho2(IcmpHandle handle, void* event, void* apc_routine, void* apc_context,
                        const sockaddr_in6* source, const sockaddr_in6* destination,
                        const void* data, uint16_t data_size, const IpOptionInformation* options,
                        void* reply, uint32_t reply_size, uint32_t timeout_ms);
bool IcmpCloseHandle(IcmpHandle handle);

}  // namespace osl
