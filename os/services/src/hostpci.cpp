// Reading the PCI functions of Linux sysfs.
#include "osl/hostpci.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <tuple>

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

}  // namespace

std::vector<HostPciFunction> ListHostPciFunctions(const std::string& root) {
  std::vector<HostPciFunction> out;
  for (const std::string& name : ListDir(root)) {
    // Entries are named domain:bus:device.function in hex ("0000:00:1f.3").
    unsigned domain, bus, device, function;
    char tail;
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x%c", &domain, &bus, &device, &function, &tail) != 4)
      continue;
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
    f.net_interfaces = ListDir(dir + "net");
    out.push_back(std::move(f));
  }
  std::sort(out.begin(), out.end(), [](const HostPciFunction& a, const HostPciFunction& b) {
    return std::tie(a.domain, a.bus, a.device, a.function) <
           std::tie(b.domain, b.bus, b.device, b.function);
  });
  return out;
}

}  // namespace osl
