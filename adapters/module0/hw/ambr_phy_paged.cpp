// The paged PHY register schemes of the Ambri PHY families: each turns one
// 32-bit register offset into a page select (or a window, or a clause-45
// sequence) and MDIC cycles.
#include "ambr_phy.h"

namespace {

// The PHY lock: the `acquire` slot's status. A record without an `acquire`
// operation has no lock to take; `Release` then has nothing to give back.
s32 Acquire(struct ambr_hw* hw) {
  return hw->phy.ops.acquire ? hw->phy.ops.acquire(hw) : AMBR_SUCCESS;
}

void Release(struct ambr_hw* hw) {
  if (hw->phy.ops.release) hw->phy.ops.release(hw);
}

s32 Mdic(struct ambr_hw* hw, u32 reg, u16* data, bool read) {
  return read ? ambr_read_phy_reg_mdic(hw, reg, data) : ambr_write_phy_reg_mdic(hw, reg, *data);
}

// The page and register of the wex, wex2 and dn encodings: register bits 5
// and up travel in offset bits 21 and up.
u32 PageOf(u32 offset) {
  return (offset >> AMBR_PHY_PAGE_SHIFT) & 0xFFFF;
}

u32 RegOf(u32 offset) {
  return (offset & AMBR_PHY_REG_MASK) | ((offset >> 16) & 0xFFE0);
}

// m88: plain clause 22 under the PHY lock.
s32 AccessM88(struct ambr_hw* hw, u32 offset, u16* data, bool read) {
  if (!hw->phy.ops.acquire) return AMBR_SUCCESS;
  s32 status = hw->phy.ops.acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = Mdic(hw, offset & AMBR_MAX_PHY_REG_ADDRESS, data, read);
  Release(hw);
  return status;
}

s32 AccessTarn(struct ambr_hw* hw, u32 offset, u16* data, bool read, bool locked) {
  if (!locked) {
    if (!hw->phy.ops.acquire) return AMBR_SUCCESS;
    const s32 status = hw->phy.ops.acquire(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  s32 status = AMBR_SUCCESS;
  if (offset > AMBR_MAX_PHY_MULTI_PAGE_REG)
    status = ambr_write_phy_reg_mdic(hw, AMBR_TARN_PAGE_SELECT, static_cast<u16>(offset));
  if (status == AMBR_SUCCESS) status = Mdic(hw, offset & AMBR_MAX_PHY_REG_ADDRESS, data, read);
  if (!locked) Release(hw);
  return status;
}

s32 AccessWex(struct ambr_hw* hw, u32 offset, u16* data, bool read) {
  const u32 page = offset >> AMBR_PHY_PAGE_SHIFT;
  s32 status = Acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  if (page == AMBR_WAKEUP_PAGE) {
    status = ambr_access_phy_wakeup_reg_wex(hw, offset, data, read, false);
  } else {
    hw->phy.addr = ambr_get_phy_addr_for_wex_page(page, offset);
    if (offset > AMBR_MAX_PHY_MULTI_PAGE_REG) {
      if (hw->phy.addr == 1)
        status = ambr_write_phy_reg_mdic(hw, AMBR_TARN_PAGE_SELECT,
                                         static_cast<u16>(page << AMBR_PHY_PAGE_SHIFT));
      else
        status = ambr_write_phy_reg_mdic(hw, AMBR_WEX_PAGE_SELECT, static_cast<u16>(page));
    }
    if (status == AMBR_SUCCESS) status = Mdic(hw, offset & AMBR_MAX_PHY_REG_ADDRESS, data, read);
  }
  Release(hw);
  return status;
}

s32 AccessWex2(struct ambr_hw* hw, u32 offset, u16* data, bool read) {
  const u32 page = PageOf(offset);
  s32 status = Acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  if (page == AMBR_WAKEUP_PAGE) {
    status = ambr_access_phy_wakeup_reg_wex(hw, offset, data, read, false);
  } else {
    hw->phy.addr = 1;
    if (offset > AMBR_MAX_PHY_MULTI_PAGE_REG)
      status = ambr_write_phy_reg_mdic(hw, AMBR_WEX_PAGE_SELECT, static_cast<u16>(page));
    if (status == AMBR_SUCCESS) status = Mdic(hw, offset & AMBR_MAX_PHY_REG_ADDRESS, data, read);
  }
  Release(hw);
  return status;
}

s32 AccessAmbriPhyE(struct ambr_hw* hw, u32 offset, u16* data, bool read) {
  s32 status = Acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = ambr_write_phy_reg_mdic(hw, AMBR_AMBRIPHYE_PAGE_SELECT, static_cast<u16>(offset >> 16));
  if (status == AMBR_SUCCESS) status = Mdic(hw, offset & 0xFFFF, data, read);
  Release(hw);
  return status;
}

s32 AccessAmbriPhyF(struct ambr_hw* hw, u32 offset, u16* data, bool read) {
  const u8 dev_addr = static_cast<u8>((offset >> 16) & 0xFF);
  if (dev_addr != 0) {
    // Each step of the clause-45 sequence goes through the slots, which
    // take the lock per step.
    return read ? ambr_read_xmdio_reg(hw, static_cast<u16>(offset), dev_addr, data)
                : ambr_write_xmdio_reg(hw, static_cast<u16>(offset), dev_addr, *data);
  }
  s32 status = Acquire(hw);
  if (status != AMBR_SUCCESS) return status;
  status = Mdic(hw, offset & 0xFFFF, data, read);
  Release(hw);
  return status;
}

}  // namespace

// ---- m88 ----

s32 ambr_read_phy_reg_m88(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  return AccessM88(hw, offset, data, true);
}

s32 ambr_write_phy_reg_m88(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  return AccessM88(hw, offset, &data, false);
}

// ---- tarn ----

s32 ambr_set_page_tarn(struct ambr_hw* hw, u16 page) {
  NAL_DEBUGFUNC();
  NAL_DEBUGOUT("%s: Setting page 0x%x\n", page);
  hw->phy.addr = 1;
  return ambr_write_phy_reg_mdic(hw, AMBR_TARN_PAGE_SELECT, page);
}

s32 __ambr_read_phy_reg_tarn(struct ambr_hw* hw, u32 offset, u16* data, bool locked) {
  NAL_DEBUGFUNC();
  return AccessTarn(hw, offset, data, true, locked);
}

s32 __ambr_write_phy_reg_tarn(struct ambr_hw* hw, u32 offset, u16 data, bool locked) {
  NAL_DEBUGFUNC();
  return AccessTarn(hw, offset, &data, false, locked);
}

s32 ambr_read_phy_reg_tarn(struct ambr_hw* hw, u32 offset, u16* data) {
  return __ambr_read_phy_reg_tarn(hw, offset, data, false);
}

s32 ambr_write_phy_reg_tarn(struct ambr_hw* hw, u32 offset, u16 data) {
  return __ambr_write_phy_reg_tarn(hw, offset, data, false);
}

s32 ambr_read_phy_reg_tarn_locked(struct ambr_hw* hw, u32 offset, u16* data) {
  return __ambr_read_phy_reg_tarn(hw, offset, data, true);
}

s32 ambr_write_phy_reg_tarn_locked(struct ambr_hw* hw, u32 offset, u16 data) {
  return __ambr_write_phy_reg_tarn(hw, offset, data, true);
}

// ---- wex and wex2 ----

s32 ambr_read_phy_reg_wex(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  return AccessWex(hw, offset, data, true);
}

s32 ambr_write_phy_reg_wex(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  return AccessWex(hw, offset, &data, false);
}

s32 ambr_read_phy_reg_wex2(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  return AccessWex2(hw, offset, data, true);
}

s32 ambr_write_phy_reg_wex2(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  return AccessWex2(hw, offset, &data, false);
}

u32 ambr_get_phy_addr_for_wex_page(u32 page, u32 offset) {
  if (page >= AMBR_PHY_ADDR_SHARED_PAGE || (page == 0 && offset == 25) || offset == 31) return 1;
  return 2;
}

// ---- The wake-up page ----

s32 ambr_enable_phy_wakeup_reg_access_wex(struct ambr_hw* hw, u16* saved) {
  NAL_DEBUGFUNC();
  if (!saved) return AMBR_ERR_PARAM;
  hw->phy.addr = 1;
  s32 status = ambr_set_page_tarn(hw, AMBR_PORT_CTRL_PAGE << AMBR_PHY_PAGE_SHIFT);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Could not set Port Control page\n");
    return status;
  }
  status = ambr_read_phy_reg_mdic(hw, AMBR_WAKEUP_ENABLE_REG, saved);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Could not read PHY register %d.%d\n", AMBR_PORT_CTRL_PAGE,
                  AMBR_WAKEUP_ENABLE_REG);
    return status;
  }
  const u16 enable = static_cast<u16>((*saved & ~AMBR_WAKEUP_HOST_BITS) | AMBR_WAKEUP_ENABLE_BIT);
  status = ambr_write_phy_reg_mdic(hw, AMBR_WAKEUP_ENABLE_REG, enable);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Could not write PHY register %d.%d\n", AMBR_PORT_CTRL_PAGE,
                  AMBR_WAKEUP_ENABLE_REG);
    return status;
  }
  return ambr_set_page_tarn(hw, AMBR_WAKEUP_PAGE << AMBR_PHY_PAGE_SHIFT);
}

s32 ambr_disable_phy_wakeup_reg_access_wex(struct ambr_hw* hw, u16* saved) {
  NAL_DEBUGFUNC();
  if (!saved) return AMBR_ERR_PARAM;
  s32 status = ambr_set_page_tarn(hw, AMBR_PORT_CTRL_PAGE << AMBR_PHY_PAGE_SHIFT);
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Could not set Port Control page\n");
    return status;
  }
  status = ambr_write_phy_reg_mdic(hw, AMBR_WAKEUP_ENABLE_REG, *saved);
  if (status != AMBR_SUCCESS)
    NAL_DEBUGOUT("%s: Could not restore PHY register %d.%d\n", AMBR_PORT_CTRL_PAGE,
                  AMBR_WAKEUP_ENABLE_REG);
  return status;
}

// When this routine opened the page itself, a failed access still restores
// the enable register: the bits cleared while access is on are the PHY's
// wake-up settings and must not be lost.
s32 ambr_access_phy_wakeup_reg_wex(struct ambr_hw* hw, u32 offset, u16* data, bool read,
                                   bool page_set) {
  NAL_DEBUGFUNC();
  const u32 reg = RegOf(offset);
  const u32 page = PageOf(offset);
  if (hw->mac.type == ambr_AmbriR &&
      !(ambr_read_reg(hw, AMBR_PHY_CTRL) & AMBR_PHY_CTRL_GBE_DISABLE))
    NAL_DEBUGOUT("%s: Attempting to access page %d while gig enabled.\n", page);

  u16 saved = 0;
  s32 status = AMBR_SUCCESS;
  if (!page_set) {
    status = ambr_enable_phy_wakeup_reg_access_wex(hw, &saved);
    if (status != AMBR_SUCCESS) {
      NAL_DEBUGOUT("%s: Could not enable PHY wakeup reg access\n");
      return status;
    }
  }
  NAL_DEBUGOUT("%s: Accessing PHY page %d reg 0x%x\n", page, reg);
  status = ambr_write_phy_reg_mdic(hw, AMBR_WAKEUP_ADDRESS_OPCODE, static_cast<u16>(reg));
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Could not write address opcode to page %d\n", page);
  } else {
    status = Mdic(hw, AMBR_WAKEUP_DATA_OPCODE, data, read);
    if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Could not access PHY reg %d.%d\n", page, reg);
  }
  if (page_set) return status;
  const s32 restore = ambr_disable_phy_wakeup_reg_access_wex(hw, &saved);
  return status != AMBR_SUCCESS ? status : restore;
}

// ---- dn ----

u32 ambr_get_phy_addr_for_dn_page(u32 page) {
  return page >= AMBR_PHY_ADDR_SHARED_PAGE ? 1 : 2;
}

s32 ambr_access_phy_debug_regs_dn(struct ambr_hw* hw, u32 offset, u16* data, bool read) {
  NAL_DEBUGFUNC();
  const u32 addr_port =
      hw->phy.type == ambr_phy_AmbriPhyB ? AMBR_DN_ADDRESS_PORT_AMBRIPHYB : AMBR_DN_ADDRESS_PORT;
  hw->phy.addr = 2;
  s32 status = ambr_write_phy_reg_mdic(hw, addr_port, static_cast<u16>(offset & 0x3F));
  if (status != AMBR_SUCCESS) {
    NAL_DEBUGOUT("%s: Could not write the Address Offset port register\n");
    return status;
  }
  status = Mdic(hw, addr_port + 1, data, read);
  if (status != AMBR_SUCCESS) NAL_DEBUGOUT("%s: Could not access the Data port register\n");
  return status;
}

namespace {

s32 AccessDn(struct ambr_hw* hw, u32 offset, u16* data, bool read, bool locked, bool page_set) {
  u32 page = PageOf(offset);
  const u32 reg = RegOf(offset);
  if (!locked) {
    const s32 status = Acquire(hw);
    if (status != AMBR_SUCCESS) return status;
  }
  const u32 phy_addr = ambr_get_phy_addr_for_dn_page(page);
  hw->phy.addr = phy_addr;
  s32 status = AMBR_SUCCESS;
  if (page == AMBR_WAKEUP_PAGE) {
    status = ambr_access_phy_wakeup_reg_wex(hw, offset, data, read, page_set);
  } else if (page > 0 && page < AMBR_PHY_ADDR_SHARED_PAGE) {
    status = ambr_access_phy_debug_regs_dn(hw, offset, data, read);
  } else {
    if (!page_set && page == AMBR_PHY_ADDR_SHARED_PAGE) page = 0;
    // Powering the control register down on AmbriPhyB from revision 1
    // needs a debug register set first.
    if (!read && !page_set && hw->phy.type == ambr_phy_AmbriPhyB && hw->phy.revision >= 1 &&
        hw->phy.addr == 2 && (reg & AMBR_MAX_PHY_REG_ADDRESS) == AMBR_PHY_CONTROL &&
        (*data & AMBR_MII_CR_POWER_DOWN)) {
      u16 workaround = 0x7EFF;
      status = ambr_access_phy_debug_regs_dn(hw, AMBR_DN_DEBUG_POWER_DOWN_WORKAROUND, &workaround,
                                             false);
    }
    if (status == AMBR_SUCCESS && !page_set && reg > AMBR_MAX_PHY_MULTI_PAGE_REG) {
      status = ambr_set_page_tarn(hw, static_cast<u16>(page << AMBR_PHY_PAGE_SHIFT));
      hw->phy.addr = phy_addr;
    }
    if (status == AMBR_SUCCESS) {
      if (read)
        NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: reading PHY page %d (or 0x%x shifted) reg 0x%x\n",
                      "__ambr_read_phy_reg_dn", page, page << AMBR_PHY_PAGE_SHIFT, reg);
      else
        NalDebugPrint(NAL_DEBUG_MESSAGE, "%s: writing PHY page %d (or 0x%x shifted) reg 0x%x\n",
                      "__ambr_write_phy_reg_dn", page, page << AMBR_PHY_PAGE_SHIFT, reg);
      status = Mdic(hw, reg & AMBR_MAX_PHY_REG_ADDRESS, data, read);
    }
  }
  if (!locked) Release(hw);
  return status;
}

}  // namespace

s32 __ambr_read_phy_reg_dn(struct ambr_hw* hw, u32 offset, u16* data, bool locked, bool page_set) {
  NAL_DEBUGFUNC();
  return AccessDn(hw, offset, data, true, locked, page_set);
}

s32 __ambr_write_phy_reg_dn(struct ambr_hw* hw, u32 offset, u16 data, bool locked, bool page_set) {
  NAL_DEBUGFUNC();
  return AccessDn(hw, offset, &data, false, locked, page_set);
}

s32 ambr_read_phy_reg_dn(struct ambr_hw* hw, u32 offset, u16* data) {
  return __ambr_read_phy_reg_dn(hw, offset, data, false, false);
}

s32 ambr_write_phy_reg_dn(struct ambr_hw* hw, u32 offset, u16 data) {
  return __ambr_write_phy_reg_dn(hw, offset, data, false, false);
}

s32 ambr_read_phy_reg_dn_locked(struct ambr_hw* hw, u32 offset, u16* data) {
  return __ambr_read_phy_reg_dn(hw, offset, data, true, false);
}

s32 ambr_write_phy_reg_dn_locked(struct ambr_hw* hw, u32 offset, u16 data) {
  return __ambr_write_phy_reg_dn(hw, offset, data, true, false);
}

s32 ambr_read_phy_reg_page_dn(struct ambr_hw* hw, u32 offset, u16* data) {
  return __ambr_read_phy_reg_dn(hw, offset, data, true, true);
}

s32 ambr_write_phy_reg_page_dn(struct ambr_hw* hw, u32 offset, u16 data) {
  return __ambr_write_phy_reg_dn(hw, offset, data, true, true);
}

// ---- AmbriPhyE, AmbriPhyF and xMDIO ----

s32 ambr_read_phy_reg_AmbriPhyE(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  return AccessAmbriPhyE(hw, offset, data, true);
}

s32 ambr_write_phy_reg_AmbriPhyE(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  return AccessAmbriPhyE(hw, offset, &data, false);
}

s32 ambr_read_phy_reg_AmbriPhyF(struct ambr_hw* hw, u32 offset, u16* data) {
  NAL_DEBUGFUNC();
  return AccessAmbriPhyF(hw, offset, data, true);
}

s32 ambr_write_phy_reg_AmbriPhyF(struct ambr_hw* hw, u32 offset, u16 data) {
  NAL_DEBUGFUNC();
  return AccessAmbriPhyF(hw, offset, &data, false);
}

s32 __ambr_access_xmdio_reg(struct ambr_hw* hw, u16 address, u8 dev_addr, u16* data, bool read) {
  NAL_DEBUGFUNC();
  if (!hw->phy.ops.read_reg || !hw->phy.ops.write_reg) return AMBR_SUCCESS;
  s32 status = hw->phy.ops.write_reg(hw, AMBR_PHY_MMD_CTRL, dev_addr);
  if (status != AMBR_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, AMBR_PHY_MMD_DATA, address);
  if (status != AMBR_SUCCESS) return status;
  status = hw->phy.ops.write_reg(hw, AMBR_PHY_MMD_CTRL, AMBR_MMD_FUNC_DATA | dev_addr);
  if (status != AMBR_SUCCESS) return status;
  status = read ? hw->phy.ops.read_reg(hw, AMBR_PHY_MMD_DATA, data)
                : hw->phy.ops.write_reg(hw, AMBR_PHY_MMD_DATA, *data);
  if (status != AMBR_SUCCESS) return status;
  return hw->phy.ops.write_reg(hw, AMBR_PHY_MMD_CTRL, 0);
}

s32 ambr_read_xmdio_reg(struct ambr_hw* hw, u16 address, u8 dev_addr, u16* data) {
  NAL_DEBUGFUNC();
  return __ambr_access_xmdio_reg(hw, address, dev_addr, data, true);
}

s32 ambr_write_xmdio_reg(struct ambr_hw* hw, u16 address, u8 dev_addr, u16 data) {
  NAL_DEBUGFUNC();
  return __ambr_access_xmdio_reg(hw, address, dev_addr, &data, false);
}
