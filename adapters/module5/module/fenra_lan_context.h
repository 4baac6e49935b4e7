// The records of the LAN transmit and receive queue contexts as the queue
// code fills them, until the host-memory-cache unit that packs them lands
// (it defines the same records). Fields are in record order, each with its
// record width; the comment gives its width and lowest bit in the packed
// context.
#pragma once

#include "naltypes.h"

struct fenra_hmc_obj_txq {
  u16 head;              // 13 @ 0
  u8 new_context;        // 1 @ 30
  u64 base;              // 57 @ 32: ring address / 128
  u8 bit89;           // 1 @ 89
  u8 timesync_ena;    // 1 @ 90
  u8 bit91;           // 1 @ 91
  u8 bit92;           // 1 @ 92
  u16 bits128;         // 13 @ 128
  u8 bits96;           // 8 @ 96
  u8 head_wb_ena;     // 1 @ 160
  u16 qlen;      // 13 @ 161: descriptors
  u8 bit174;          // 1 @ 174
  u8 bit175;          // 1 @ 175
  u8 bit176;          // 1 @ 176
  u64 head_wb_addr;   // 64 @ 192
  u32 bits896;         // 32 @ 896
  u16 rdylist;        // 10 @ 980
  u8 bit990;          // 1 @ 990
  u16 bits13;          // 13 @ 13
  u8 bit26;           // 1 @ 26
  u8 bit27;           // 1 @ 27
  u8 bit28;           // 1 @ 28
  u8 bit29;           // 1 @ 29
  u8 bits384;          // 7 @ 384
  u8 bits391;          // 2 @ 391
  u8 bits393;          // 2 @ 393
  u8 bits395;          // 4 @ 395
  u16 bits399;         // 16 @ 399
  u16 bits415;         // 16 @ 415
  u8 bit453;          // 1 @ 453
  u8 bit454;          // 1 @ 454
  u8 bits456;          // 2 @ 456
  u8 bit458;          // 1 @ 458
  u32 bits478;         // 18 @ 478
  u32 bits498;         // 14 @ 498
  u8 bit512;          // 1 @ 512
  u8 bit513;          // 1 @ 513
  u8 bit514;          // 1 @ 514
  u8 bit515;          // 1 @ 515
  u8 bit516;          // 1 @ 516
  u8 bit517;          // 1 @ 517
  u16 bits518;         // 10 @ 518
  u32 bits528;         // 18 @ 528
  u8 bits546;          // 3 @ 546
  u8 bits549;          // 3 @ 549
  u16 bits552;         // 16 @ 552
  u16 bits568;         // 16 @ 568
  u8 bits584;          // 8 @ 584
  u32 bits592;         // 22 @ 592
  u16 bits614;         // 16 @ 614
  u64 bits640;         // 64 @ 640
  u64 bits704;         // 64 @ 704
  u64 bits768;         // 64 @ 768
  u16 bits832;         // 10 @ 832
  u16 bits842;         // 10 @ 842
  u16 bits852;         // 10 @ 852
  u64 bits928;         // 52 @ 928
};

struct fenra_hmc_obj_rxq {
  u16 head;                // 13 @ 0
  u16 bits13;            // 8 @ 13
  u64 base;                // 57 @ 32: ring address / 128
  u16 qlen;        // 13 @ 89: descriptors
  u16 dbuff;    // 7 @ 102: bytes / 128
  u16 hbuff;  // 5 @ 109
  u8 dtype;      // 2 @ 114
  u8 dsize;      // 1 @ 116: 1 = 32-byte descriptors
  u8 crcstrip;            // 1 @ 117
  u8 bit118;            // 1 @ 118
  u8 bit119;            // 1 @ 119
  u8 bits120;            // 4 @ 120
  u8 bits124;            // 2 @ 124
  u8 bit127;            // 1 @ 127
  u32 rxmax;           // 14 @ 174
  u8 bit193;            // 1 @ 193
  u8 bit194;            // 1 @ 194
  u8 bit195;            // 1 @ 195
  u8 bit196;            // 1 @ 196
  u16 bits198;           // 3 @ 198
  u8 bit201;            // 1 @ 201
  u16 bits132;           // 16 @ 132
  u16 bits148;           // 16 @ 148
  u8 bits128;            // 4 @ 128
};
