/* A catalog message as the context's last error: its text goes into the
   context's errorText and onto the error log. Before the catalog is open the
   message's English text is used, with its id. */
#ifndef VX_VEXOCTXMSG_H
#define VX_VEXOCTXMSG_H

#include <stdio.h>

#include "nls/nlcheck.h"
#include "nls/nls.h"
#include "oracle/common/vexoctx.h"

/* Puts text (a catalog text to be freed, or null) or else english into
   ctx->errorText, cut at a character boundary, and appends it to the error
   log. */
void vexoCtxError(orcObj_t* ctx, char* text, const char* english);

/* VEXO_CTX_ERROR(ctx, 2624, "VEXO_NODE", 64): message num with its inserts,
   checked against the catalog's template at compile time. */
#define VEXO_CTX_ERROR(ctx, num, ...)                                                     \
  do {                                                                                    \
    char* text_ = nullptr;                                                                \
    char english_[VEXO_ERRTEXT_SIZE];                                                     \
    english_[0] = '\0';                                                                   \
    NLSPRINTF(text_, num __VA_OPT__(, ) __VA_ARGS__);                                     \
    if (text_ == nullptr &&                                                               \
        snprintf(english_, sizeof english_, "BKA" #num "E " VXMSGFMT_##num __VA_OPT__(, ) \
                 __VA_ARGS__) < 0)                                                        \
      english_[0] = '\0';                                                                 \
    vexoCtxError(ctx, text_, english_);                                                   \
  } while (0)

#endif
