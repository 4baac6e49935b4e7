// Basic types of the adapter library and the code built on it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;

typedef char CHAR;
typedef u8 BOOLEAN;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A 32-bit status code: 0 = success, 1 = invalid parameter, otherwise
// type << 30 | 0x08600000 | component << 16 | number.
typedef u32 NAL_STATUS;
