/* The message list compiled as data, and the checks of its entries (see
   vxcatcheck.h). */
#include "vxcatcheck.h"

#include <stdio.h>
#include <string.h>

const vxMsgDef vxMessageList[] = {
#define VXMSG(number, letter, inserts, text) {number, (#letter)[0], inserts, text},
#include "vexo_messages.def"
#undef VXMSG
};
const size_t vxMessageCount = sizeof(vxMessageList) / sizeof(vxMessageList[0]);

int vxTemplateTypes(const char* text, char* out, size_t outSize, const char** error)
{
  size_t n = 0;
  auto put = [&](char type) {
    if (n + 1 >= outSize) {
      *error = "too many conversions";
      return false;
    }
    out[n++] = type;
    return true;
  };
  *error = nullptr;
  for (const char* p = text; *p; ++p) {
    if (*p != '%')
      continue;
    ++p;
    if (*p == '%')
      continue;
    while (*p && strchr("-+ #0'", *p))
      ++p;
    /* Width, then precision: digits, or a star that takes an int. */
    auto field = [&]() {
      if (*p == '*') {
        ++p;
        return put('d');
      }
      while (*p >= '0' && *p <= '9')
        ++p;
      return true;
    };
    if (!field())
      return -1;
    if (*p == '$') {
      *error = "positional arguments are not allowed";
      return -1;
    }
    if (*p == '.') {
      ++p;
      if (!field())
        return -1;
    }
    int longs = 0;
    while (*p == 'l') {
      ++longs;
      ++p;
    }
    if (*p == 'h' || *p == 'j' || *p == 'z' || *p == 't' || *p == 'L' || *p == 'q') {
      *error = "only the length modifiers l and ll are allowed";
      return -1;
    }
    char type = 0;
    switch (*p) {
      case 'd': case 'i': type = longs == 0 ? 'd' : longs == 1 ? 'L' : 'q'; break;
      case 'u': case 'x': case 'X': case 'o':
        type = longs == 0 ? 'u' : longs == 1 ? 'l' : 'q'; break;
      case 'c': type = longs == 0 ? 'd' : 0; break;
      case 'f': case 'e': case 'E': case 'g': case 'G': type = longs == 0 ? 'f' : 0; break;
      case 's': type = longs == 0 ? 's' : longs == 1 ? 'w' : 0; break;
      case 'p': type = longs == 0 ? 'p' : 0; break;
      default: break;
    }
    if (!type) {
      *error = "unknown or unsupported conversion";
      return -1;
    }
    if (!put(type))
      return -1;
  }
  out[n] = 0;
  return 0;
}

const char* vxCheckEntry(const vxMsgDef& def)
{
  static char fault[256];
  auto fail = [&](const char* what) {
    snprintf(fault, sizeof fault, "message %d: %s", def.number, what);
    return fault;
  };
  if (def.number < 1 || def.number > 9999)
    return fail("the number must be 1 to 9999");
  if (!strchr("ZTRKIWESL", def.letter) || def.letter == 0)
    return fail("the severity letter must be one of ZTRKIWESL");
  if (!def.text || !def.inserts)
    return fail("text and inserts must be given");
  if (strchr(def.text, '\020'))
    return fail("the text holds the pseudo-null byte 0x10");
  const char* dc2 = strchr(def.text, '\022');
  size_t len = strlen(def.text);
  if (dc2 && (strchr(dc2 + 1, '\022') || len - (size_t)(dc2 - def.text) > 7))
    return fail("a response field (0x12) must stand among the last 7 bytes, once");
  if (len + 10 > VX_CAT_ENTRY_MAX)
    return fail("the text is too long for a catalog entry");
  char types[64];
  const char* error = nullptr;
  if (vxTemplateTypes(def.text, types, sizeof types, &error) != 0)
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
    for (size_t j = 0; j < i; ++j)
      if (vxMessageList[j].number == vxMessageList[i].number) {
        fprintf(stderr, "message %d: the number is used twice\n", vxMessageList[i].number);
        ++faults;
      }
  }
  return faults;
}
