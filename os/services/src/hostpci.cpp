// Reading the PCI functions of Linux sysfs.
#include "osl/hostpci.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <tuple>

#include "osl/settings.h"

namespace osl {

namespace {

bool ReadLine(const std::string& path, std::string* line) {
  std::ifstream in(path);
  return static_cast<bool>(std::getline(in, *line));
}

uint64_t ReadHex(const std::string& path) {
  std::string line;
  if (!ReadLine(path, &line)) return 0;
  return std::strtoull(line.c_str(), nullptr, 0);  // sysfs writes "0x" and hex digits
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The "resource" file: one "start end flags" line per region; the first six
// are the BARs. Flags bit 0x100 marks I/O, 0x200 memory, 0x2000 prefetchable.
void ReadResources(const std::string& path, HostPciFunction* f) {
  std::ifstream in(path);
  std::string line;
  for (int bar = 0; bar < 6 && std::getline(in, line); bar++) {
    unsigned long long start, end, flags;
    if (std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags) != 3) continue;
    if (start == 0 || end < start || !(flags & 0x300)) continue;
    f->resources.push_back(
        {bar, (flags & 0x100) != 0, (flags & 0x2000) != 0, start, end - start + 1});
  }
}

// "domain:bus:device.function" in hex ("0000:00:1f.3").
bool ParseFunctionName(const std::string& name, unsigned* domain, unsigned* bus, unsigned* device,
                       unsigned* function) {
  char tail;
  return std::sscanf(name.c_str(), "%x:%x:%x.%x%c", domain, bus, device, function, &tail) == 4;
}

// The network interfaces of the function at dir: its net/ entries, and
// those of its child devices (folders of its own, not links such as
// "driver", "subsystem" or "virtfn0", and not the functions behind a
// bridge, which sysfs nests in the bridge's folder).
std::vector<std::string> ListNetInterfaces(const std::string& dir) {
  std::vector<std::string> names = ListDir(dir + "net");
  for (const std::string& child : ListDir(dir)) {
    unsigned domain, bus, device, function;
    struct stat st;
    if (child == "net" || ParseFunctionName(child, &domain, &bus, &device, &function) ||
        lstat((dir + child).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      continue;
    for (std::string& name : ListDir(dir + child + "/net")) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string HostPciRoot() {
  return Setting("SYSFS", "/sys") + "/bus/pci/devices";
}

std::vector<HostPciFunction> ListHostPciFunctions(const std::string& root) {
  std::vector<HostPciFunction> out;
  for (const std::string& name : ListDir(root)) {
    unsigned domain, bus, device, function;
    if (!ParseFunctionName(name, &domain, &bus, &device, &function)) continue;
    if (bus > 0xFF || device > 31 || function > 7) continue;
    HostPciFunction f;
    f.domain = domain;
    f.bus = static_cast<uint8_t>(bus);
    f.device = static_cast<uint8_t>(device);
    f.function = static_cast<uint8_t>(function);
    const std::string dir = root + "/" + name + "/";
    f.vendor_id = static_cast<uint16_t>(ReadHex(dir + "vendor"));
    f.device_id = static_cast<uint16_t>(ReadHex(dir + "device"));
    f.subsystem_vendor_id = static_cast<uint16_t>(ReadHex(dir + "subsystem_vendor"));
    f.subsystem_id = static_cast<uint16_t>(ReadHex(dir + "subsystem_device"));
    f.revision = static_cast<uint8_t>(ReadHex(dir + "revision"));
    f.class_code = static_cast<uint32_t>(ReadHex(dir + "class")) & 0xFFFFFF;
    std::string irq;
    if (ReadLine(dir + "irq", &irq))
      f.irq = static_cast<uint32_t>(std::strtoul(irq.c_str(), nullptr, 10));
    char link[4096];
    ssize_t n = readlink((dir + "driver").c_str(), link, sizeof link - 1);
    if (n > 0) {
      std::string target(link, static_cast<size_t>(n));
      f.driver = target.substr(target.rfind('/') + 1);
    }
    ReadResources(dir + "resource", &f);
    f.net_interfaces = ListNetInterfaces(dir);
    out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(), [](const HostPciFunction& a, const HostPciFunction& b) {
    return std::tie(a.domain, a.bus, a.device, a.function) <
           std::tie(b.domain, b.bus, b.device, b.function);
  });
  return out;
}

}  // namespace osl
