// The records of the LAN transmit and receive queue contexts: the caller's
// side of the host-memory-cache packer. Fields are in record order, each
// with its record width; the comment gives its width and lowest bit in the
// packed context. Fields the queue code never sets are named by that bit.
#pragma once

#include "naltypes.h"

struct fenra_lan_tx_context {
  u16 head;              // 13 @ 0
  u8 new_context;        // 1 @ 30
  u64 base;              // 57 @ 32: ring address / 128
  u8 field_89;           // 1 @ 89
  u8 timesync_enable;    // 1 @ 90
  u8 field_91;           // 1 @ 91
  u8 field_92;           // 1 @ 92
  u16 field_128;         // 13 @ 128
  u8 field_96;           // 8 @ 96
  u8 head_wb_enable;     // 1 @ 160
  u16 queue_length;      // 13 @ 161: descriptors
  u8 field_174;          // 1 @ 174
  u8 field_175;          // 1 @ 175
  u8 field_176;          // 1 @ 176
  u64 head_wb_address;   // 64 @ 192
  u32 field_896;         // 32 @ 896
  u16 ready_list;        // 10 @ 980
  u8 field_990;          // 1 @ 990
  u16 field_13;          // 13 @ 13
  u8 field_26;           // 1 @ 26
  u8 field_27;           // 1 @ 27
  u8 field_28;           // 1 @ 28
  u8 field_29;           // 1 @ 29
  u8 field_384;          // 7 @ 384
  u8 field_391;          // 2 @ 391
  u8 field_393;          // 2 @ 393
  u8 field_395;          // 4 @ 395
  u16 field_399;         // 16 @ 399
  u16 field_415;         // 16 @ 415
  u8 field_453;          // 1 @ 453
  u8 field_454;          // 1 @ 454
  u8 field_456;          // 2 @ 456
  u8 field_458;          // 1 @ 458
  u32 field_478;         // 18 @ 478
  u32 field_498;         // 14 @ 498
  u8 field_512;          // 1 @ 512
  u8 field_513;          // 1 @ 513
  u8 field_514;          // 1 @ 514
  u8 field_515;          // 1 @ 515
  u8 field_516;          // 1 @ 516
  u8 field_517;          // 1 @ 517
  u16 field_518;         // 10 @ 518
  u32 field_528;         // 18 @ 528
  u8 field_546;          // 3 @ 546
  u8 field_549;          // 3 @ 549
  u16 field_552;         // 16 @ 552
  u16 field_568;         // 16 @ 568
  u8 field_584;          // 8 @ 584
  u32 field_592;         // 22 @ 592
  u16 field_614;         // 16 @ 614
  u64 field_640;         // 64 @ 640
  u64 field_704;         // 64 @ 704
  u64 field_768;         // 64 @ 768
  u16 field_832;         // 10 @ 832
  u16 field_842;         // 10 @ 842
  u16 field_852;         // 10 @ 852
  u64 field_928;         // 52 @ 928
};

struct fenra_lan_rx_context {
  u16 head;                // 13 @ 0
  u16 field_13;            // 8 @ 13
  u64 base;                // 57 @ 32: ring address / 128
  u16 queue_length;        // 13 @ 89: descriptors
  u16 data_buffer_size;    // 7 @ 102: bytes / 128
  u16 header_buffer_size;  // 5 @ 109
  u8 descriptor_type;      // 2 @ 114
  u8 descriptor_size;      // 1 @ 116: 1 = 32-byte descriptors
  u8 crc_strip;            // 1 @ 117
  u8 field_118;            // 1 @ 118
  u8 field_119;            // 1 @ 119
  u8 field_120;            // 4 @ 120
  u8 field_124;            // 2 @ 124
  u8 field_127;            // 1 @ 127
  u32 max_frame;           // 14 @ 174
  u8 field_193;            // 1 @ 193
  u8 field_194;            // 1 @ 194
  u8 field_195;            // 1 @ 195
  u8 field_196;            // 1 @ 196
  u16 field_198;           // 3 @ 198
  u8 field_201;            // 1 @ 201
  u16 field_132;           // 16 @ 132
  u16 field_148;           // 16 @ 148
  u8 field_128;            // 4 @ 128
};
