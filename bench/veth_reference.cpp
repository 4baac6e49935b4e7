// The veth reference: one thread enters a network namespace of its own
// (namespaces are per thread), makes the pair there over route netlink,
// brings both ends up and sends frames lock-step from one end's packet
// socket to the other's. When the thread has closed its sockets and ended,
// the namespace goes and the pair with it; the rest of the process never
// leaves its own namespace.
#include "veth_reference.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace bench {
namespace {

constexpr uint16_t kEtherType = 0x88B5;  // local experimental: nothing else on the pair sends it
constexpr uint32_t kMtu = 9000;          // room for the random frames' 4,096 bytes
constexpr const char* kEnds[2] = {"diagref0", "diagref1"};
constexpr int kRounds = 3;
constexpr auto kRoundTime = std::chrono::milliseconds(200);

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A file descriptor closed on scope exit.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// A route netlink request with nested attributes.
class NetlinkRequest {
 public:
  explicit NetlinkRequest(uint16_t type, uint16_t flags) {
    Put(nlmsghdr{0, type, static_cast<uint16_t>(flags | NLM_F_REQUEST | NLM_F_ACK), 1, 0});
    Put(ifinfomsg{});
  }
  template <typename T>
  void Put(const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
    Align();
  }
  void Attribute(uint16_t type, const void* data, size_t length) {
    rtattr a{static_cast<uint16_t>(RTA_LENGTH(length)), type};
    const auto* p = reinterpret_cast<const uint8_t*>(&a);
    bytes_.insert(bytes_.end(), p, p + sizeof a);
    const auto* d = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), d, d + length);
    Align();
  }
  void Attribute(uint16_t type, const char* text) { Attribute(type, text, std::strlen(text) + 1); }
  void Attribute(uint16_t type, uint32_t value) { Attribute(type, &value, sizeof value); }
  size_t Begin(uint16_t type) {
    const size_t at = bytes_.size();
    Attribute(type, nullptr, 0);
    return at;
  }
  void End(size_t at) {
    const auto length = static_cast<uint16_t>(bytes_.size() - at);
    std::memcpy(bytes_.data() + at, &length, sizeof length);
  }
  std::vector<uint8_t>& Finish() {
    const auto length = static_cast<uint32_t>(bytes_.size());
    std::memcpy(bytes_.data(), &length, sizeof length);
    return bytes_;
  }

 private:
  void Align() { bytes_.resize(NLMSG_ALIGN(bytes_.size())); }
  std::vector<uint8_t> bytes_;
};

// Sends the request and reads its acknowledgement; "" on success.
std::string Talk(int fd, NetlinkRequest& request) {
  std::vector<uint8_t>& bytes = request.Finish();
  if (send(fd, bytes.data(), bytes.size(), 0) < 0) return Errno("netlink send");
  uint8_t reply[4096];
  const ssize_t n = recv(fd, reply, sizeof reply, 0);
  if (n < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return Errno("netlink reply");
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  if (header->nlmsg_type != NLMSG_ERROR) return "netlink: unexpected reply";
  const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
  if (error->error != 0) {
    errno = -error->error;
    return Errno("creating the veth pair");
  }
  return "";
}

std::string MakePair() {
  Fd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.fd < 0) return Errno("netlink socket");
  NetlinkRequest request(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
  request.Attribute(IFLA_IFNAME, kEnds[0]);
  request.Attribute(IFLA_MTU, kMtu);
  const size_t info = request.Begin(IFLA_LINKINFO);
  request.Attribute(IFLA_INFO_KIND, "veth");
  const size_t data = request.Begin(IFLA_INFO_DATA);
  const size_t peer = request.Begin(VETH_INFO_PEER);
  request.Put(ifinfomsg{});
  request.Attribute(IFLA_IFNAME, kEnds[1]);
  request.Attribute(IFLA_MTU, kMtu);
  request.End(peer);
  request.End(data);
  request.End(info);
  return Talk(fd.fd, request);
}

std::string BringUp(const char* name) {
  Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return Errno("socket");
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name);
  if (ioctl(fd.fd, SIOCGIFFLAGS, &request) < 0) return Errno("reading the link flags");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (ioctl(fd.fd, SIOCSIFFLAGS, &request) < 0) return Errno("bringing the link up");
  return "";
}

// A packet socket bound to the end; protocol 0 receives nothing.
int PacketSocket(const char* name, uint16_t protocol) {
  const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(protocol));
  if (fd < 0) return -1;
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(protocol);
  address.sll_ifindex = static_cast<int>(if_nametoindex(name));
  if (address.sll_ifindex == 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::vector<uint8_t>> Frames(uint32_t frame_size) {
  std::mt19937 random(17);
  std::vector<std::vector<uint8_t>> frames(frame_size == kRandomFrameSizes ? 512 : 1);
  for (auto& frame : frames) {
    const uint32_t size =
        frame_size == kRandomFrameSizes ? 64 + random() % (4096 - 64 + 1) : frame_size;
    frame.resize(size < 14 ? 14 : size);
    for (auto& byte : frame) byte = static_cast<uint8_t>(random());
    const uint8_t header[14] = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, kEtherType >> 8,
                                kEtherType & 0xFF};
    std::memcpy(frame.data(), header, sizeof header);
  }
  return frames;
}

// One frame there and back to the receiver; false when it did not arrive
// within the time-out or arrived changed.
bool LockStep(int sender, int receiver, const std::vector<uint8_t>& frame, uint8_t* buffer,
              size_t room, int timeout_ms) {
  if (send(sender, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size())) {
    return false;
  }
  pollfd p{receiver, POLLIN, 0};
  for (;;) {
    const ssize_t n = recv(receiver, buffer, room, MSG_DONTWAIT);
    if (n >= 0) {
      return static_cast<size_t>(n) == frame.size() &&
             std::memcmp(buffer, frame.data(), frame.size()) == 0;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (poll(&p, 1, timeout_ms) <= 0) return false;
  }
}

// Runs in a thread of its own: the namespace, the pair and the rounds.
void Measure(uint32_t frame_size, double* best, std::string* why) {
  if (unshare(CLONE_NEWNET) != 0) {
    *why = Errno("a private network namespace") + " (needs CAP_SYS_ADMIN and CAP_NET_ADMIN)";
    return;
  }
  *why = MakePair();
  for (const char* end : kEnds) {
    if (why->empty()) *why = BringUp(end);
  }
  if (!why->empty()) return;
  Fd sender(PacketSocket(kEnds[0], 0));
  Fd receiver(PacketSocket(kEnds[1], kEtherType));
  if (sender.fd < 0 || receiver.fd < 0) {
    *why = Errno("packet sockets on the pair");
    return;
  }
  const auto frames = Frames(frame_size);
  std::vector<uint8_t> buffer(kMtu + 64);
  // The pair's carrier comes up shortly after both ends are up.
  bool through = false;
  for (int i = 0; i < 50 && !through; i++) {
    through = LockStep(sender.fd, receiver.fd, frames[0], buffer.data(), buffer.size(), 100);
  }
  if (!through) {
    *why = "no frame came through the veth pair";
    return;
  }
  for (int round = 0; round < kRounds; round++) {
    uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    while (now - start < kRoundTime) {
      for (int i = 0; i < 64; i++, sent++) {
        if (!LockStep(sender.fd, receiver.fd, frames[sent % frames.size()], buffer.data(),
                      buffer.size(), 1000)) {
          *why = "a frame was lost or changed on the veth pair";
          *best = 0;
          return;
        }
      }
      now = std::chrono::steady_clock::now();
    }
    const double rate = static_cast<double>(sent) / std::chrono::duration<double>(now - start).count();
    if (rate > *best) *best = rate;
  }
}

std::mutex Global_Mutex;
std::map<uint32_t, double> Global_Rates;
std::string Global_Unavailable;
bool Global_Said = false;

}  // namespace

double VethFramesPerSecond(uint32_t frame_size) {
  std::lock_guard<std::mutex> lock(Global_Mutex);
  if (!Global_Unavailable.empty()) return 0;
  auto found = Global_Rates.find(frame_size);
  if (found != Global_Rates.end()) return found->second;
  double best = 0;
  std::string why;
  std::thread([&] { Measure(frame_size, &best, &why); }).join();
  if (!why.empty()) {
    Global_Unavailable = why;
    return 0;
  }
  Global_Rates[frame_size] = best;
  return best;
}

const std::string& VethReferenceUnavailable() {
  std::lock_guard<std::mutex> lock(Global_Mutex);
  return Global_Unavailable;
}

void ReportBesideVeth(benchmark::State& state, double frames_per_second, uint32_t frame_size) {
  const double reference = VethFramesPerSecond(frame_size);
  if (reference <= 0) {
    std::lock_guard<std::mutex> lock(Global_Mutex);
    if (!Global_Said) {
      std::fprintf(stderr, "veth reference not available: %s; own figures only\n",
                   Global_Unavailable.c_str());
      Global_Said = true;
    }
    return;
  }
  state.counters["veth_frames_per_second"] = reference;
  state.counters["x_veth"] = frames_per_second / reference;
}

}  // namespace bench
