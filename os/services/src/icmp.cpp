/*
 * Sends ICMPv6 echo requests over a raw socket and waits for the matching reply. Opening a handle
 * creates the socket, filtered to echo replies, and gives it an identifier; each send then takes
 * the next sequence number and blocks until its own reply comes or the time-out ends. Times are
 * read from sim::Clock, while the wait itself is a real poll. The handle is a pointer to the
 * IcmpFile, which owns the socket until IcmpCloseHandle frees both. A send returns 1 for a reply
 * and 0 for any failure, without saying which.
 */
#include "osl/icmp.h"

#include <arpa/inet.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "sim/clock.h"

namespace osl {
namespace {

// An ICMPv6 echo socket; its identifier and sequence match the replies.
struct IcmpFile {
  int fd;
  uint16_t identifier;
  uint16_t sequence;
};

// Starts from the low 16 bits of the process id, so that processes pinging at once tend to differ;
// being atomic, it gives handles opened by several threads different values.
std::atomic<uint16_t> g_next_identifier{static_cast<uint16_t>(getpid())};

// Waits on the socket for up to ms of real time. Not an idle wait: the
// clock keeps real time meanwhile, so the time-out is the same on it.
bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1 && (p.revents & POLLIN);
}

}  // namespace

IcmpHandle Icmp6CreateFile() {
  int fd = socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
  if (fd < 0) return kInvalidIcmpHandle;
  icmp6_filter filter;
  // Blocks everything first, then lets echo replies through; a raw ICMPv6 socket would otherwise
  // also receive traffic such as neighbour discovery.
  ICMP6_FILTER_SETBLOCKALL(&filter);
  ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
  setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof(filter));
  return new IcmpFile{fd, g_next_identifier++, 0};
}

uint32_t Icmp6SendEcho2(IcmpHandle handle, void* event, void* apc_routine, void* apc_context,
                        const sockaddr_in6* source, const sockaddr_in6* destination,
                        const void* data, uint16_t data_size, const IpOptionInformation* options,
                        void* reply, uint32_t reply_size, uint32_t timeout_ms) {
  // Only the blocking form is supported, so an event or APC is refused. The reply buffer must hold
  // the reply structure plus data_size bytes, which the copy at the end relies on.
  if (!handle || handle == kInvalidIcmpHandle || event || apc_routine || apc_context ||
      !destination || (data_size && !data) || !reply ||
      reply_size < sizeof(Icmpv6EchoReply) + data_size)
    return 0;
  auto* file = static_cast<IcmpFile*>(handle);
  if (source && !IN6_IS_ADDR_UNSPECIFIED(&source->sin6_addr)) {
    sockaddr_in6 bound = *source;
    bound.sin6_port = 0;
    if (bind(file->fd, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) != 0 &&
        errno != EINVAL)  // already bound by an earlier call
      return 0;
  }
  // A ttl of 0 leaves the socket's hop limit as it stands.
  if (options && options->ttl) {
    int hops = options->ttl;
    setsockopt(file->fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof(hops));
  }
  // Fits the largest data a 16-bit data_size can name, so the copy below cannot overrun it.
  // Replies are received into the same buffer, about 64 KiB of stack.
  uint8_t packet[sizeof(icmp6_hdr) + 0xFFFF];
  icmp6_hdr header{};
  header.icmp6_type = ICMP6_ECHO_REQUEST;
  header.icmp6_id = htons(file->identifier);
  uint16_t sequence = file->sequence++;
  header.icmp6_seq = htons(sequence);
  std::memcpy(packet, &header, sizeof(header));
  if (data_size) std::memcpy(packet + sizeof(header), data, data_size);
  uint64_t start = sim::Clock::Get().NowNs();
  // The kernel fills in the ICMPv6 checksum.
  if (sendto(file->fd, packet, sizeof(header) + data_size, 0,
             reinterpret_cast<const sockaddr*>(destination), sizeof(*destination)) < 0)
    return 0;
  // Multiplied in 64 bits, since 5000 ms is already 5000000000 ns, more than 32 bits hold.
  uint64_t deadline = start + uint64_t{timeout_ms} * 1000000;
  for (;;) {
    uint64_t now = sim::Clock::Get().NowNs();
    if (now >= deadline) return 0;
    // Rounded up: with 400000 ns left, poll waits 1 ms, where rounding down would give 0 and make
    // the loop spin until the deadline.
    int left = static_cast<int>((deadline - now + 999999) / 1000000);
    if (!WaitReadable(file->fd, left)) continue;
    sockaddr_in6 from{};
    socklen_t from_size = sizeof(from);
    ssize_t n = recvfrom(file->fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&from),
                         &from_size);
    // Also catches a receive error, as -1 is below the header size; the loop then checks the
    // deadline again.
    if (n < static_cast<ssize_t>(sizeof(icmp6_hdr))) continue;
    icmp6_hdr answer;
    std::memcpy(&answer, packet, sizeof(answer));
    // A raw socket also sees replies meant for other pingers on the machine, and late ones to
    // earlier sends, so identifier, sequence and sender must all match.
    if (answer.icmp6_type != ICMP6_ECHO_REPLY || ntohs(answer.icmp6_id) != file->identifier ||
        ntohs(answer.icmp6_seq) != sequence ||
        std::memcmp(&from.sin6_addr, &destination->sin6_addr, sizeof(in6_addr)) != 0)
      continue;
    auto* out = static_cast<Icmpv6EchoReply*>(reply);
    std::memset(out, 0, sizeof(*out));
    std::memcpy(out->sin6_addr, &from.sin6_addr, sizeof(out->sin6_addr));
    out->sin6_scope_id = from.sin6_scope_id;
    out->round_trip_time = static_cast<uint32_t>((sim::Clock::Get().NowNs() - start) / 1000000);
    // Cut to data_size, the room checked at the start; a shorter answer copies only what came. The
    // data goes right behind the reply structure.
    size_t payload = std::min<size_t>(static_cast<size_t>(n) - sizeof(icmp6_hdr), data_size);
    std::memcpy(out + 1, packet + sizeof(icmp6_hdr), payload);
    return 1;
  }
}

bool IcmpCloseHandle(IcmpHandle handle) {
  if (!handle || handle == kInvalidIcmpHandle) return false;
  auto* file = static_cast<IcmpFile*>(handle);
  close(file->fd);
  delete file;
  return true;
}

}  // namespace osl
