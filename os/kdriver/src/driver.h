// The driver's device: decodes the requests of the wire format
// (naldrvproto.h) and serves them from its back end, writing the results
// into the request buffer. A request that cannot be served (buffer shorter
// than its header, payload larger than the buffer or too short for its
// function, unknown code or function, a location, index, address or length
// that names nothing) touches nothing outside the buffer; it gets an error
// status where its payload has a status field, and the device-control call
// returns FALSE. An unknown function id gets 0xC86A2018 in its payload's
// first word, where request payloads keep their status.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "backend.h"
#include "bookkeeping.h"
#include "osl/device.h"

namespace kdrv {

// The driver's version as request 0 reports it.
inline constexpr uint8_t kDriverVersion[4] = {1, 4, 0, 11};

class Driver final : public osl::DeviceObject {
 public:
  // Finds the back end of the simulated machine current now; *machine is set
  // to that machine. Null when there is none.
  using Refind = std::unique_ptr<Backend> (*)(const void** machine);

  // Starts serving from backend with fresh bookkeeping, no open handles
  // (handles of an earlier load never report their close) and debug mode off.
  // A back end that serves a simulated machine names it and how to find the
  // next one: when that machine is replaced (MachineReplaced) the back end
  // is dropped and the next request serves the machine current then.
  void Attach(std::unique_ptr<Backend> backend, const void* machine = nullptr,
              Refind refind = nullptr);
  // Releases the back end (its mappings and DMA blocks); requests then fail
  // without touching their buffers.
  void Detach();
  // The machine is about to go: a back end serving it releases its mappings
  // and DMA blocks now, while the machine is still there. The bookkeeping
  // and the open handles stay (the library above keeps its handles); the
  // old machine's mappings are gone, so addresses of them name nothing. No
  // request may be in progress meanwhile.
  void MachineReplaced(const void* machine);
  Backend* backend() { return backend_.load(std::memory_order_acquire); }

  // A FALSE result sets the caller's last error: kErrDeviceNotConnected
  // without a back end, else kErrInvalidParameter.
  bool Control(uint32_t code, void* in, uint32_t in_size, void* out, uint32_t out_size,
               uint32_t* returned) override;
  void Opened() override { opens_.fetch_add(1, std::memory_order_relaxed); }
  void Closed() override { opens_.fetch_sub(1, std::memory_order_relaxed); }

  // Open handles plus the extra users of the testing hooks.
  uint32_t ReferenceCount() const;
  bool DebugMode() const { return debug_mode_.load(std::memory_order_relaxed); }

 private:
  struct Request;
  // The request's own result; *no_backend tells a driver without a machine.
  bool Serve(uint32_t code, uint8_t* in, uint32_t in_size, bool* no_backend);
  bool Os(Backend& backend, const Request& r);
  bool Pci(Backend& backend, const Request& r);
  bool Books(Backend& backend, const Request& r);

  // The back end of the machine current now, after the served one was
  // replaced; null without one.
  Backend* Rebind();

  std::mutex bind_mu_;  // owned_, machine_ and refind_; never taken per request
  std::unique_ptr<Backend> owned_;
  std::atomic<Backend*> backend_{nullptr};
  const void* machine_ = nullptr;
  Refind refind_ = nullptr;
  Bookkeeping books_;
  std::atomic<int> opens_{0};
  std::atomic<bool> debug_mode_{false};
};

// The process's driver, registered as the device while loaded; never
// destroyed.
Driver& TheDriver();

}  // namespace kdrv
