/* Internals shared by the message system's sources: the bytes of the entry
   format and the decoded layout of a compiled (ordered-insert) body. */
#ifndef VX_NLSINTERN_H
#define VX_NLSINTERN_H

#include <stdint.h>

#define NLS_DLE     '\020'   /* pseudo-null: a zero byte of the body */
#define NLS_DC2     '\022'   /* starts the response field */
#define NLS_ID_LEN  9        /* id, letter and blank in a stored text */
#define NLS_ID_MAX  11       /* longest message id */

/* One insert of a compiled body. */
struct nlsInsertSpec {
  uint8_t     stars;   /* 0-2 int width/precision arguments before the value */
  uint8_t     type;    /* 0 string, 1 int, 2 64-bit, 3 double */
  const char* conv;    /* the printf conversion, zero-terminated */
  char        letter;  /* the value's type letter (nlTemplateTypes) */
};

/* A compiled body, every part checked to lie inside the stored text. */
struct nlsLayout {
  int           count;                      /* N, 0-11 */
  uint8_t       order[11];                  /* argument j fills insert order[j] */
  nlsInsertSpec spec[11];
  const char*   segment[12];                /* N + 1 zero-terminated texts */
};

/* Decodes and checks a compiled body of len bytes (form byte 0 first): N at
   most 11, order bytes a permutation of 0..N-1, star counts at most 2, known
   types, each conversion exactly one that takes the stars and the type, and
   everything inside the body. */
bool nlParseLayout(const char* body, uint32_t len, nlsLayout& out);

/* Whether the formatter can apply a body: a template whose conversions are
   all allowed, a valid compiled layout, or any other form (which formats to
   nothing). */
bool nlCheckBody(const char* body, uint32_t len);

#endif
