// Texts of the stand-in's return codes: one row per code the API answers or
// the agent asks about, each text beginning with a message id (DPT, the code's
// four digits, a severity letter) and naming the code. The local form answers
// dpaRCMsg, the English form dpaRCMsgEx; both stay under 1024 characters.
#include <cstdio>
#include <cstdlib>

#include "depot.h"

namespace {

// One row of the table that depotCodeText searches. The text is passed to snprintf as an argument,
// not as the format, so a percent sign in it would print as it stands.
struct CodeText {
  int code;
  char severity;
  const char* text;
};

// Rows may stand in any order and need no end marker. A code left out still gets an answer:
// depotCodeText falls back to severity E and a general text.
const CodeText kTexts[] = {
    {0, 'I', "The operation completed successfully."},
    {-50, 'W', "The server is busy; try the log-on again."},
    {2, 'I', "No object or filespace matches the query."},
    {23, 'E', "The node name is not valid."},
    {52, 'E', "The password has expired and must be changed."},
    {101, 'E', "The password prompt was cancelled."},
    {110, 'E', "The option value is not valid."},
    {121, 'I', "There are no more answers or data."},
    {124, 'E', "The server does not know the filespace."},
    {137, 'E', "Authentication failed: unknown node or wrong password."},
    {157, 'E', "The server refused the operation."},
    {168, 'E', "No password is available for the node."},
    {169, 'E', "Authentication failed: the password could not be checked."},
    {2001, 'E', "The session handle is not valid."},
    {2014, 'E', "A required argument is missing."},
    {2025, 'E', "The management class name is not valid."},
    {2041, 'W', "The server will take no more log messages now."},
    {2062, 'I', "The filespace is registered already."},
    {2200, 'I', "More answers or data follow."},
    {2302, 'E', "The transaction ended; its reason code tells why."},
    {DEPOT_RC_SEQUENCE, 'E', "The call is out of sequence for the session."},
    {DEPOT_RC_BAD_ARG, 'E', "An argument is missing, not valid or too long."},
    {DEPOT_RC_UNSUPPORTED, 'E', "The storage stand-in does not support this call."},
    {DEPOT_RC_STORE, 'E', "The store is missing, damaged or not configured."},
    {DEPOT_RC_NOT_FOUND, 'E', "No such object is stored."},
    {DEPOT_RC_TXN_FULL, 'E', "The transaction holds more changes than maxObjPerTxn allows."},
    {DEPOT_RC_DEL_DENIED, 'E', "The node may not delete backup objects."},
    {DEPOT_RC_BAD_HANDLE, 'E', "There is no session with this handle."},
    {DEPOT_RC_IO, 'E', "The object data could not be written or read."},
    {DEPOT_RC_NO_MEMORY, 'E', "Not enough memory."},
    {DEPOT_RC_CONFIG, 'E', "The client option file cannot be read or holds a bad option."},
    {DEPOT_RC_BAD_PW, 'E', "The new password must have 1 to 64 characters."},
    {DEPOT_RC_MC_UNKNOWN, 'E', "The management class is not defined."},
};

}  // namespace

// Writes the message for code into out, NUL-terminated and cut to outSize. detail may be null or
// empty. Code 137 in English without detail gives "DPT0137E Return code 137: Authentication
// failed: unknown node or wrong password."
void depotCodeText(int code, bool english, const char* detail, char* out, size_t outSize) {
  // With no room even for the terminator nothing is written; outSize - 1 below would also wrap
  // round to a huge value.
  if (outSize == 0) return;
  const CodeText* row = nullptr;
  for (const CodeText& t : kTexts)
    if (t.code == code) row = &t;
  char sev = row != nullptr ? row->severity : 'E';
  const char* text = row != nullptr ? row->text : "The code is not known to the storage stand-in.";
  // The id has no sign and four digits, so -50 becomes 0050. The text prints the code itself, sign
  // included.
  int id = abs(code) % 10000;
  // The separator also decides whether the detail is used, so a message without detail ends
  // without a trailing blank.
  const char* sep = (detail != nullptr && *detail != '\0') ? " " : "";
  const char* more = *sep ? detail : "";
  int n = english ? snprintf(out, outSize, "DPT%04d%c Return code %d: %s%s%s", id, sev, code, text, sep, more)
                  : snprintf(out, outSize, "DPT%04d%c %s (code %d)%s%s", id, sev, text, code, sep, more);
  // snprintf returns the length the whole text would have had, so a value of outSize or more means
  // the text was cut.
  if (n >= 0 && static_cast<size_t>(n) >= outSize) {
    // Cut: drop a multibyte character the cut split.
    size_t len = outSize - 1;
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so that out[start - 1] is the first
    // byte of the last character.
    size_t start = len;
    while (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0 && (static_cast<unsigned char>(out[start - 1]) & 0x80) != 0) {
      unsigned char lead = static_cast<unsigned char>(out[start - 1]);
      // The first byte tells how long the character should be. If C3 is the last byte kept, one
      // byte is there and two are needed, so it is dropped; with C3 A4 both are there and the
      // character stays.
      size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (len - (start - 1) < need) out[start - 1] = '\0';
    }
  }
}
