/* Records of the runtime that the storage API's records also use: the API's
   date record and its 64-bit value made of two 32-bit halves. The storage-API
   header includes this one, so the runtime never needs subsystem 2's headers. */
#ifndef VEXO_DS_TYPES_H
#define VEXO_DS_TYPES_H

#include <stdint.h>

/* A date and time with the year in native byte order (7 bytes, no gaps). */
#pragma pack(push, 1)
typedef struct dsDate_t {
  uint16_t year;    /* full year; 0 and 65535 stand for minus and plus infinity */
  uint8_t  month;   /* 1 to 12 */
  uint8_t  day;     /* 1 to 31 */
  uint8_t  hour;    /* 0 to 23 */
  uint8_t  minute;  /* 0 to 59 */
  uint8_t  second;  /* 0 to 59 */
} dsDate_t;
#pragma pack(pop)

/* A 64-bit unsigned value as two 32-bit halves (object ids, sizes, counts). */
typedef struct dsStruct64_t {
  uint32_t hi;
  uint32_t lo;
} dsStruct64_t;

#ifdef __cplusplus
static_assert(sizeof(dsDate_t) == 7, "dsDate_t is 7 bytes");
static_assert(sizeof(dsStruct64_t) == 8, "dsStruct64_t is 8 bytes");
#endif

#endif
