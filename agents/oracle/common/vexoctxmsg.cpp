/* A catalog message as the context's last error. */
#include "oracle/common/vexoctxmsg.h"

#include <string.h>

#include "common/agtmem.h"
#include "nls/nlconv.h"
#include "oracle/common/vexoerr.h"

// Stores the message in the record first, then frees the catalog text and logs the stored,
// possibly shortened copy.
static const char* const FILENAME = __FILE__;

void vexoCtxError(orcObj_t* ctx, char* text, const char* english) {
  const char* from = text != nullptr ? text : english;
  size_t len = strlen(from);
  // Length 1024 still brings its terminator along; from 1025 on none is copied, so the cut below
  // has to end the text.
  memcpy(ctx->errorText, from, len < VEXO_ERRTEXT_SIZE ? len + 1 : (size_t)VEXO_ERRTEXT_SIZE);
  nlCutText(ctx->errorText, len, VEXO_ERRTEXT_SIZE);
  if (text != nullptr) agtFree(&text, FILENAME, __LINE__);
  vexoErrorMsg(ctx->errorText);
}
