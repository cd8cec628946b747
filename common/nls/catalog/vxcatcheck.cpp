/* The message list compiled as data, and the checks of its entries (see
   vxcatcheck.h). */
#include "nls/catalog/vxcatcheck.h"
#include "nls/nlconv.h"

#include <stdio.h>
#include <string.h>

// Turns the message list into an array and tests each entry before it is used. The same macro list
// can be expanded elsewhere with another VXMSG, so the fields follow the macro's argument order.
// vxCheckEntry stops at an entry's first fault, while vxCheckAll goes through the whole array and
// adds the comparison between entries.
const vxMsgDef vxMessageList[] = {
#define VXMSG(number, letter, inserts, text) {number, (#letter)[0], inserts, text},
#include "vexo_messages.def"
#undef VXMSG
};
const size_t vxMessageCount = sizeof(vxMessageList) / sizeof(vxMessageList[0]);

const char* vxCheckEntry(const vxMsgDef& def)
{
  // One buffer serves every call, so a returned description lasts only until the next fault;
  // vxCheckAll prints it at once.
  static char fault[256];
  auto fail = [&](const char* what) {
    snprintf(fault, sizeof fault, "message %d: %s", def.number, what);
    return fault;
  };
  if (def.number < 1 || def.number > 9999)
    return fail("the number must be 1 to 9999");
  // strchr also finds the terminator, so a zero letter would pass without the second test.
  if (!strchr("ZTRKIWESL", def.letter) || def.letter == 0)
    return fail("the severity letter must be one of ZTRKIWESL");
  if (!def.text || !def.inserts)
    return fail("text and inserts must be given");
  if (strchr(def.text, '\020'))
    return fail("the text holds the pseudo-null byte 0x10");
  const char* dc2 = strchr(def.text, '\022');
  size_t len = strlen(def.text);
  // The count includes the 0x12 byte itself: in a 20-byte text, offset 13 leaves 7 and passes,
  // offset 12 leaves 8 and fails.
  if (dc2 && (strchr(dc2 + 1, '\022') || len - (size_t)(dc2 - def.text) > 7))
    return fail("a response field (0x12) must stand among the last 7 bytes, once");
  if (len + 10 > VX_CAT_ENTRY_MAX)
    return fail("the text is too long for a catalog entry");
  char types[64];
  const char* error = nullptr;
  if (nlTemplateTypes(def.text, types, sizeof types, &error) != 0)
    return fail(error);
  if (strcmp(types, def.inserts) != 0) {
    snprintf(fault, sizeof fault, "message %d: the conversions take \"%s\", the inserts say \"%s\"",
             def.number, types, def.inserts);
    return fault;
  }
  if (strlen(def.inserts) > 11)
    return fail("a message takes at most 11 inserts");
  if (def.number == 489 || def.number == 490) {
    if (len > 127)
      return fail("a log marker has at most 127 bytes");
    if (def.number == 490 && (len < 3 || def.text[0] != '\n' || def.text[len - 1] != '\n'))
      return fail("the continued marker begins and ends with a line end");
  }
  return nullptr;
}

int vxCheckAll()
{
  int faults = 0;
  for (size_t i = 0; i < vxMessageCount; ++i) {
    if (const char* fault = vxCheckEntry(vxMessageList[i])) {
      fprintf(stderr, "%s\n", fault);
      ++faults;
    }
    // Comparing with earlier entries only reports a pair once; a number used three times gives 1 +
    // 2 = 3 faults.
    for (size_t j = 0; j < i; ++j)
      if (vxMessageList[j].number == vxMessageList[i].number) {
        fprintf(stderr, "message %d: the number is used twice\n", vxMessageList[i].number);
        ++faults;
      }
  }
  return faults;
}
