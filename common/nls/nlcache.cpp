/* Retrieval of one message: the catalog entry of set 1 under its number is
   decoded (message id and severity letter, response field, pseudo-nulls) into
   an nlsMsg record, which is kept in one of two small rings of recently used
   messages, national and English. Entries come from a data file, so every
   step is bounds-checked: a damaged entry is reported as corrupted. */
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "nls/nls.h"
#include "nls/nlcheck.h"
#include "nls/nlsintern.h"
#include "ut/trace.h"

static const char severityLetters[] = "ZTRKIWESL";

/* This file's name, without its directories, for the reports. */
static const char* sourceName()
{
  const char* slash = strrchr(__FILE__, '/');
  return slash ? slash + 1 : __FILE__;
}
static const char notFoundText[] = "BKC1111M Error retrieving message %d from dpaclientV3.cat.\n";

void ReplacePseudoNull(char* t, uint32_t len)
{
  if (len == 0)
    return;
  if (t[0] == 1) {
    for (uint32_t i = 0; i < len; ++i)
      if (t[i] == NLS_DLE)
        t[i] = 0;
    return;
  }
  unsigned char mask = len > 1 ? (unsigned char)t[1] : 0;
  if (t[0] == NLS_DLE)
    t[0] = 0;
  static const unsigned char bits[4] = {0, 8, 4, 2};
  for (uint32_t i = 1; i < 4 && i < len; ++i)
    if (t[i] == NLS_DLE && (mask & bits[i]))
      t[i] = 0;
  for (uint32_t i = 4; i < len; ++i)
    if (t[i] == NLS_DLE)
      t[i] = 0;
}

void ReplacePseudoNull(char* text)
{
  ReplacePseudoNull(text, (uint32_t)strlen(text));
}

void nlsObject_t::AddList(nlsMsg** head, nlsMsg* msg)
{
  if (msg->next)   /* already in a ring: never linked twice */
    return;
  if (!*head) {
    msg->next = msg->prev = msg;
    *head = msg;
    return;
  }
  nlsMsg* last = (*head)->prev;
  msg->next = *head;
  msg->prev = last;
  last->next = msg;
  (*head)->prev = msg;
  *head = msg;
}

void nlsObject_t::DeleteList(nlsMsg** head, nlsMsg* msg)
{
  if (!msg->next || !msg->prev)
    return;
  msg->prev->next = msg->next;
  msg->next->prev = msg->prev;
  if (*head == msg)
    *head = msg->next == msg ? nullptr : msg->next;
  msg->next = msg->prev = nullptr;
}

void nlsObject_t::FlushNLSCache(nlsMsg** head)
{
  while (*head) {
    nlsMsg* m = *head;
    if (TR_NLS)
      trPrintf(__FILE__, __LINE__, "Flushing cache entry for message: %d\n", m->msgNum);
    DeleteList(head, m);
    free(m);
  }
}

nlsMsg* nlsObject_t::GetMsg(unsigned msgNum)
{
  int english = useEnglish ? 1 : 0;
  nlsMsg** head = english ? &engCacheP : &natCacheP;
  uint16_t num = (uint16_t)msgNum;
  if (TR_NLS)
    trPrintf(__FILE__, __LINE__, "Searching for message number: %d\n", (int)num);

  uint32_t count = 0;
  if (nlsMsg* m = *head) {
    do {
      if (!m->next || !m->prev)   /* a ring entry always has both links */
        break;
      ++count;
      if (m->msgNum == num) {
        if (TR_NLS)
          trPrintf(__FILE__, __LINE__, "Found message: %d in cache.\n", (int)num);
        DeleteList(head, m);
        AddList(head, m);
        useEnglish = 0;
        return m;
      }
      m = m->next;
    } while (m != *head);
  }

  nlsMsg* msg = ReadMsg(msgNum, english);
  if (!msg) {
    useEnglish = 0;
    return nullptr;
  }
  if (count >= cacheLimit && *head) {
    nlsMsg* oldest = (*head)->prev;
    if (TR_NLS)
      trPrintf(__FILE__, __LINE__, "Deleting message: %d from the cache.\n", oldest->msgNum);
    DeleteList(head, oldest);
    free(oldest);
  }
  if (TR_NLS)
    trPrintf(__FILE__, __LINE__, "Adding message: %d to the cache.\n", (int)num);
  AddList(head, msg);
  useEnglish = 0;
  return msg;
}

nlsMsg* nlsObject_t::ReadMsg(unsigned msgNum, int english)
{
  nl_catd catalog = english ? engCatalog : natCatalog;
  errno = 0;
  const char* raw = catgets(catalog, 1, (int)msgNum, notFoundText);
  if (!raw || raw == notFoundText || strcmp(raw, notFoundText) == 0) {
    report(6, "BKC9999E %s(%u): Message No %u could not be found.\n", sourceName(),
           (unsigned)__LINE__, msgNum);
    LogMsg(errorText);
    return nullptr;
  }

  /* The catalog text is read-only: decode a bounded copy. */
  char work[NLS_ENTRY_MAX + 1];
  uint32_t len = (uint32_t)strnlen(raw, NLS_ENTRY_MAX);
  memcpy(work, raw, len);
  work[len] = 0;

  auto corrupted = [&]() -> nlsMsg* {
    report(6, "BKC9999E %s(%u): Message No %u is corrupted.\n", sourceName(), (unsigned)__LINE__,
           msgNum);
    if (TR_NLS)
      trPrintf(__FILE__, __LINE__, "%s", errorText);
    LogMsg(errorText);
    return nullptr;
  };

  /* Id: three prefix characters, digits from position 3, then the letter
     (the first non-digit at position 4 or later); at most 11 characters. */
  uint32_t letterPos = 4;
  while (letterPos < len && work[letterPos] >= '0' && work[letterPos] <= '9')
    ++letterPos;
  if (len < 5 || letterPos >= len || letterPos + 1 > NLS_ID_MAX)
    return corrupted();
  char letter = work[letterPos];
  if (letter == 'M')
    return nullptr;
  const char* found = letter ? strchr(severityLetters, letter) : nullptr;
  if (!found)
    return corrupted();
  uint8_t severity = (uint8_t)(found - severityLetters);

  /* Response field: the last DC2 among the last 7 characters. */
  char response[NLS_RESPONSE_SIZE] = "";
  for (uint32_t i = len; i > 0 && i + 7 > len; --i) {
    if (work[i - 1] == NLS_DC2) {
      uint32_t r = i - 1;
      if (r > letterPos) {
        memcpy(response, work + r + 1, len - r - 1);
        response[len - r - 1] = 0;
        len = r;
        work[len] = 0;
      }
      break;
    }
  }

  /* Stored text: the whole entry with id for K, I, W, E, S (a five-digit id
     loses its digit at position 3), the body alone for Z, T, R, L. */
  const char* stored;
  uint32_t storedLen;
  if (severity >= 3 && severity <= 7) {
    if (letterPos >= 8) {
      memmove(work + 3, work + 4, len - 3);   /* the terminator moves too */
      --len;
    }
    stored = work;
    storedLen = len;
    if (storedLen < NLS_ID_LEN)
      return corrupted();
  } else {
    if (letterPos + 2 > len)
      return corrupted();
    stored = work + letterPos + 2;
    storedLen = len - (letterPos + 2);
  }

  nlsMsg* msg = (nlsMsg*)malloc(offsetof(nlsMsg, text) + storedLen + 1);
  if (!msg) {
    report(6, "BKC0109E Insufficient memory for allocation of message structure.\n");
    return nullptr;
  }
  msg->next = msg->prev = nullptr;
  msg->msgNum = (uint16_t)msgNum;
  msg->severity = severity;
  memcpy(msg->response, response, sizeof response);
  /* Copied by length: the restored text holds zero bytes. */
  memcpy(msg->text, stored, storedLen);
  msg->text[storedLen] = 0;
  msg->textLen = storedLen;
  ReplacePseudoNull(msg->text, storedLen);

  /* The body must be one the formatter can apply safely. */
  uint32_t bodyAt = (severity >= 3 && severity <= 7) ? NLS_ID_LEN : 0;
  if (!nlCheckBody(msg->text + bodyAt, storedLen - bodyAt)) {
    free(msg);
    return corrupted();
  }
  if (msgReposCodepage == 1)
    psOEMToAnsi(msg->text);
  return msg;
}

int nlresponse(int msgNum, char* out)
{
  if (!nls_mutex)
    return -1;
  if (pkAcquireMutexNested(nls_mutex) != 0)
    return -1;
  nlsMsg* m = getNlsGlobalObjectHandle()->GetMsg((unsigned)msgNum);
  if (m)
    memcpy(out, m->response, NLS_RESPONSE_SIZE);
  pkReleaseMutexNested(nls_mutex);
  return m ? 0 : -1;
}

unsigned char nlGetMsgSev(int msgNum)
{
  bool tr = TR_NLS || TR_EXTRC_DETAIL;
  if (tr)
    trPrintf(__FILE__, __LINE__, "Getting severity for message %d\n", msgNum);
  if (!nls_mutex || pkAcquireMutexNested(nls_mutex) != 0) {
    if (tr)
      trPrintf(__FILE__, __LINE__, "Unable to acquire NLS mutex\n");
    return 6;
  }
  nlsMsg* m = getNlsGlobalObjectHandle()->GetMsg((unsigned)msgNum);
  unsigned char severity = m ? m->severity : 255;
  if (pkReleaseMutexNested(nls_mutex) != 0) {
    if (tr)
      trPrintf(__FILE__, __LINE__, "Unable to release NLS mutex\n");
    NLPRINTF(374, __FILE__, (int)__LINE__, "Unable to release NLS mutex");
    return 255;
  }
  if (tr)
    trPrintf(__FILE__, __LINE__, "Severity is %d\n", severity);
  return severity;
}

unsigned nlsObject_t::ReadIndex(unsigned msgNum, int english)
{
  if (!nls_mutex || pkAcquireMutexNested(nls_mutex) != 0)
    return 0;
  FILE* index = english ? engIndexFile : natIndexFile;
  unsigned char bytes[2];
  unsigned value = 0;
  if (!index || msgNum == 0 || fseek(index, 64 + 2 * (long)(msgNum - 1), SEEK_SET) != 0 ||
      fread(bytes, 1, 2, index) != 2) {
    report(6, "BKC0105E Error trying to read index for message %u from repository '%s'.\n", msgNum,
           natReposName ? natReposName : "");
  } else {
    value = (unsigned)bytes[0] << 8 | bytes[1];
    if (value == 0) {
      report(6, "BKC0106E Message index not found for message %u.\n", msgNum);
      LogMsg(errorText);
    }
  }
  pkReleaseMutexNested(nls_mutex);
  return value;
}
