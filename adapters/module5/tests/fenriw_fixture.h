// The test bed of the protocol-engine code: a FenraB function opened on the
// model, the RDMA device record and its hardware record as the module
// allocates them (zeroed, with the adapter handle), DMA blocks that are
// given back before the adapter closes, and the CQP and CCQ brought up
// the way the bring-up does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "fenra_family.h"
#include "fenriw.h"
#include "sim/models/fenra_pe.h"

namespace fenriwtest {

// A DMA block of the adapter (zeroed).
struct Dma {
  fenra_dma_mem mem{};
  u64* q() const { return static_cast<u64*>(mem.va); }
  u8* bytes() const { return static_cast<u8*>(mem.va); }
  u64 pa() const { return mem.pa; }
};

inline constexpr u32 kCqpSize = 16;
inline constexpr u32 kCcqSize = 32;

class FenriwTest : public fenrafamily::FenraTest {
 protected:
  // The board (FenraB by default) with the engine's HMC check off unless
  // params set it, and a fresh device record.
  void Bring(const char* board = "FenraB", nlohmann::json params = nlohmann::json::object()) {
    const fenrafamily::Board* b = nullptr;
    for (const fenrafamily::Board& x : fenrafamily::kBoards) {
      if (std::strcmp(x.name, board) == 0) b = &x;
    }
    ASSERT_NE(b, nullptr) << board;
    params["device_id"] = b->device_id;
    if (!params.contains("functions")) params["functions"] = b->functions;
    if (!params.contains("pe_hmc_check")) params["pe_hmc_check"] = false;
    StartMachine(params);
    ASSERT_TRUE(started());
    hw_ = std::make_unique<fenriw_hw>();
    *hw_ = fenriw_hw{};
    hw_->back = handle();
    dev_ = std::make_unique<fenriw_sc_dev>();
    std::memset(static_cast<void*>(dev_.get()), 0, sizeof(fenriw_sc_dev));
  }

  void TearDown() override {
    FreeAll();
    FenraTest::TearDown();
  }

  u32 RegisterBase() { return static_cast<u32>(adapter()->RegisterVirtualAddress); }

  fenriw_status InitDevice(u8 is_pf = 1, fenriw_vchnl_send_fn send = nullptr, u8 hmc_fn_id = 0) {
    fenriw_device_init_info info{};
    query_ = Alloc(128, 128);
    commit_ = Alloc(128, 128);
    info.fpm_query_buf_pa = query_.pa();
    info.fpm_query_buf = query_.q();
    info.fpm_commit_buf_pa = commit_.pa();
    info.fpm_commit_buf = commit_.q();
    info.hw = hw_.get();
    info.bar0 = RegisterBase();
    info.vchnl_send = send;
    info.hmc_fn_id = hmc_fn_id;
    info.is_pf = is_pf;
    return fenriw_device_init(dev_.get(), &info);
  }

  Dma Alloc(u64 size, u32 align = 4096) {
    Dma d;
    EXPECT_EQ(fenriw_allocate_dma_mem(hw_.get(), &d.mem, size, align), FENRIW_OK);
    if (d.mem.va != nullptr) {
      std::memset(d.mem.va, 0, size);
      blocks_.push_back(d.mem);
    }
    return d;
  }

  fenriw_status InitCqp(u32 size = kCqpSize) {
    cqp_ = std::make_unique<fenriw_sc_cqp>();
    *cqp_ = fenriw_sc_cqp{};
    sq_ = Alloc(u64{64} * (size ? size : 1), 64);
    ctx_ = Alloc(64, 64);
    scratch_.assign(size ? size : 1, 0);
    fenriw_cqp_init_info info{};
    info.sq = sq_.q();
    info.sq_pa = sq_.pa();
    info.host_ctx = ctx_.q();
    info.host_ctx_pa = ctx_.pa();
    info.dev = dev_.get();
    info.scratch_array = scratch_.data();
    info.sq_size = size;
    info.struct_ver = 1;
    return fenriw_sc_cqp_init(cqp_.get(), &info);
  }

  // Device, CQP up (register waits only).
  void UpCqp(u32 size = kCqpSize) {
    ASSERT_EQ(InitDevice(), FENRIW_OK);
    ASSERT_EQ(InitCqp(size), FENRIW_OK);
    u16 major = 0, minor = 0;
    ASSERT_EQ(fenriw_sc_cqp_create(cqp_.get(), 0, &major, &minor), FENRIW_OK);
    cqp_up_ = true;
  }

  void InitCcq(u32 size = kCcqSize, u8 avoid_conflict = 0) {
    ccq_ = std::make_unique<fenriw_sc_cq>();
    *ccq_ = fenriw_sc_cq{};
    ccq_ring_ = Alloc(u64{avoid_conflict ? 64u : 32u} * size, 256);
    ccq_shadow_ = Alloc(64, 64);
    fenriw_ccq_init_info info{};
    info.cq_pa = ccq_ring_.pa();
    info.cq_base = ccq_ring_.q();
    info.shadow_area_pa = ccq_shadow_.pa();
    info.shadow_area = ccq_shadow_.q();
    info.dev = dev_.get();
    info.num_elem = size;
    info.avoid_mem_cflct = avoid_conflict;
    ASSERT_EQ(fenriw_sc_ccq_init(ccq_.get(), &info), FENRIW_OK);
  }

  // Device, CQP and CCQ up: later commands complete in the CCQ.
  void UpCcq(u32 cqp_size = kCqpSize) {
    ASSERT_NO_FATAL_FAILURE(UpCqp(cqp_size));
    ASSERT_NO_FATAL_FAILURE(InitCcq());
    ASSERT_EQ(fenriw_sc_ccq_create(ccq_.get(), 0, 1, 1), FENRIW_OK);
  }

  // Waits for the command of that opcode the way the callers do.
  fenriw_status Wait(u8 opcode, fenriw_ccq_cqe_info* info = nullptr) {
    return fenriw_sc_poll_for_cqp_op_done(cqp_.get(), opcode, info);
  }

  sim::fenra::PeControl& pe() { return sim::fenra::PeOf(model()); }

  // The commands the engine of PF 0 took so far.
  std::vector<sim::fenra::PeCommand> Commands() {
    std::vector<sim::fenra::PeCommand> out;
    pe().Inspect(0, [&](const sim::fenra::PeFunction& f) { out = f.commands; });
    return out;
  }
  sim::fenra::PeCommand LastCommand() {
    const auto all = Commands();
    EXPECT_FALSE(all.empty());
    return all.empty() ? sim::fenra::PeCommand{} : all.back();
  }
  template <typename F>
  void Look(F&& f) {
    pe().Inspect(0, [&](const sim::fenra::PeFunction& pf) { f(pf); });
  }

  void FreeAll() {
    if (cqp_up_ && cqp_) {
      (void)fenriw_sc_cqp_destroy(cqp_.get());
      cqp_up_ = false;
    }
    if (cqp_ && cqp_->sdbuf.va != nullptr) fenriw_free_dma_mem(hw_.get(), &cqp_->sdbuf);
    for (fenra_dma_mem& m : blocks_) fenriw_free_dma_mem(hw_.get(), &m);
    blocks_.clear();
  }

  std::unique_ptr<fenriw_hw> hw_;
  std::unique_ptr<fenriw_sc_dev> dev_;
  std::unique_ptr<fenriw_sc_cqp> cqp_;
  std::unique_ptr<fenriw_sc_cq> ccq_;
  std::vector<u64> scratch_;
  Dma query_, commit_, sq_, ctx_, ccq_ring_, ccq_shadow_;
  bool cqp_up_ = false;

 private:
  std::vector<fenra_dma_mem> blocks_;
};

}  // namespace fenriwtest
