/* Formatting of messages: the growable text buffers, the insert engine that
   fills a compiled body's inserts in the order the caller passes them
   (ordered inserts) or applies a template, and the formatters that hand a
   message text to the caller. Everything is bounded: inserts by the room
   left in the insert area, templates by their work buffer, texts cut at a
   character boundary. */
#include <stdlib.h>
#include <string.h>

#include "nls.h"
#include "nlsintern.h"
#include "trace.h"

/* ---- Growable buffers ---------------------------------------------------- */

nlsBuffer::nlsBuffer(unsigned kb) : buffer(nullptr), capacityKB(0), msgLen(0)
{
  unsigned cap = kb > INIT_SIZE_KB ? kb : INIT_SIZE_KB;
  buffer = malloc((size_t)cap * 1024);
  if (buffer) {
    capacityKB = cap;
    memset(buffer, 0, 4);   /* empty text, narrow or wide */
  }
}

nlsBuffer::nlsBuffer() : buffer(nullptr), capacityKB(0), msgLen(0) {}

nlsBuffer::~nlsBuffer()
{
  free(buffer);
}

void nlsBuffer::checkBuffer(unsigned long need)
{
  if (!buffer || (unsigned long)capacityKB * 1024 >= need)
    return;
  unsigned long bytes = (need / 4096 + 1) * 4096;
  void* grown = realloc(buffer, bytes);
  if (!grown) {
    free(buffer);
    buffer = nullptr;
    capacityKB = 0;
    return;
  }
  buffer = grown;
  capacityKB = (uint32_t)(bytes / 1024);
}

bool nlsBuffer::reserve(unsigned long need)
{
  checkBuffer(need);
  if (buffer)
    return true;
  msgLen = 0;   /* a failed growth: appends add nothing */
  return false;
}

unsigned long nlsCharBuffer::addToBuffer(const char* text, unsigned long n)
{
  if (!text)
    text = "";
  size_t add = n == 0 ? strlen(text) : strnlen(text, n);
  if (!reserve((unsigned long)msgLen + add + 1))
    return 0;
  char* b = (char*)buffer;
  memcpy(b + msgLen, text, add);
  b[msgLen + add] = 0;
  msgLen = (uint32_t)strlen(b);
  return msgLen;
}

unsigned long nlsCharBuffer::addToBuffer(const wchar_t* text, unsigned long n)
{
  if (!text)
    text = L"";
  size_t count = n == 0 ? wcslen(text) : wcsnlen(text, n);
  if (!reserve((unsigned long)msgLen + 4 * count + 4))
    return 0;
  char* b = (char*)buffer;
  size_t at = msgLen, room = 4 * count;
  mbstate_t state{};
  for (size_t i = 0; i < count; ++i) {
    char mb[MB_LEN_MAX];
    size_t k = wcrtomb(mb, text[i], &state);
    if (k == (size_t)-1 || at - msgLen + k > room)
      break;
    memcpy(b + at, mb, k);
    at += k;
  }
  b[at] = 0;
  msgLen = (uint32_t)strlen(b);
  return msgLen;
}

unsigned long nlsWcharBuffer::addToBuffer(const char* text, unsigned long n)
{
  if (!text)
    text = "";
  size_t bytes = n == 0 ? strlen(text) : strnlen(text, n);
  if (!reserve((unsigned long)msgLen + 4 * bytes + 4))
    return 0;
  wchar_t* b = (wchar_t*)buffer;
  size_t at = msgLen / sizeof(wchar_t), done = 0;
  mbstate_t state{};
  while (done < bytes) {
    wchar_t wc;
    size_t k = mbrtowc(&wc, text + done, bytes - done, &state);
    if (k == (size_t)-1 || k == (size_t)-2 || k == 0)
      break;
    b[at++] = wc;
    done += k;
  }
  b[at] = 0;
  msgLen = (uint32_t)(wcslen(b) * sizeof(wchar_t));
  return msgLen;
}

unsigned long nlsWcharBuffer::addToBuffer(const wchar_t* text, unsigned long n)
{
  if (!text)
    text = L"";
  size_t count = n == 0 ? wcslen(text) : wcsnlen(text, n);
  if (!reserve((unsigned long)msgLen + 4 * count + 4))
    return 0;
  wchar_t* b = (wchar_t*)buffer;
  size_t at = msgLen / sizeof(wchar_t);
  wmemcpy(b + at, text, count);
  b[at + count] = 0;
  msgLen = (uint32_t)(wcslen(b) * sizeof(wchar_t));
  return msgLen;
}

/* ---- Body layouts -------------------------------------------------------- */

/* The type letters a conversion of each insert type may take. */
static bool typeMatches(uint8_t type, char letter)
{
  switch (type) {
    case 0: return letter == 's' || letter == 'w';
    case 1: return letter == 'd' || letter == 'u';
    case 2: return letter == 'q' || letter == 'L' || letter == 'l' || letter == 'p';
    case 3: return letter == 'f';
    default: return false;
  }
}

bool nlParseLayout(const char* body, uint32_t len, nlsLayout& out)
{
  if (len < 6 || body[0] != 0)
    return false;
  int n = (signed char)body[5];
  if (n < 0 || n > NLS_MAX_INSERTS || 6u + (uint32_t)n > len)
    return false;
  out.count = n;
  bool used[NLS_MAX_INSERTS] = {};
  for (int j = 0; j < n; ++j) {
    uint8_t k = (uint8_t)body[6 + j];
    if (k >= n || used[k])
      return false;
    used[k] = true;
    out.order[j] = k;
  }
  uint32_t pos = 6 + (uint32_t)n;
  for (int k = 0; k < n; ++k) {
    if (pos + 2 >= len)
      return false;
    nlsInsertSpec& s = out.spec[k];
    s.stars = (uint8_t)body[pos];
    s.type = (uint8_t)body[pos + 1];
    s.conv = body + pos + 2;
    const char* end = (const char*)memchr(s.conv, 0, len - (pos + 2));
    if (!end || s.stars > 2 || s.type > 3)
      return false;
    char types[16];
    const char* error;
    if (nlTemplateTypes(s.conv, types, sizeof types, &error) != 0 ||
        strlen(types) != (size_t)s.stars + 1u || !typeMatches(s.type, types[s.stars]))
      return false;
    for (int i = 0; i < s.stars; ++i)
      if (types[i] != 'd')
        return false;
    s.letter = types[s.stars];
    pos = (uint32_t)(end - body) + 1;
  }
  /* N + 1 segments; the last one ends with the stored text. */
  for (int i = 0; i <= n; ++i) {
    if (pos > len)
      return false;
    out.segment[i] = body + pos;
    const char* end = (const char*)memchr(body + pos, 0, len - pos + 1);
    if (!end)
      return false;
    pos = (uint32_t)(end - body) + 1;
  }
  return true;
}

bool nlCheckBody(const char* body, uint32_t len)
{
  if (len == 0)
    return true;
  if (body[0] == 1) {
    char types[64];
    const char* error;
    return nlTemplateTypes(body + 1, types, sizeof types, &error) == 0;
  }
  if (body[0] == 0) {
    nlsLayout layout;
    return nlParseLayout(body, len, layout);
  }
  return true;
}

/* ---- Insert engine ------------------------------------------------------- */

/* The conversions come from a checked catalog entry (nlParseLayout,
   nlCheckBody): one allowed conversion of the argument's type each. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <class T>
static int formatOne(char* out, size_t room, const char* conv, int stars, const int* star, T value)
{
  switch (stars) {
    case 0: return snprintf(out, room, conv, value);
    case 1: return snprintf(out, room, conv, star[0], value);
    default: return snprintf(out, room, conv, star[0], star[1], value);
  }
}

static int formatTemplate(char* out, size_t size, const char* format, va_list args)
{
  return vsnprintf(out, size, format, args);
}
#pragma GCC diagnostic pop

void scrubChars(wchar_t* text)
{
  if (!text)
    return;
  for (; *text; ++text) {
    char mb[MB_LEN_MAX];
    mbstate_t state{};
    if (wcrtomb(mb, *text, &state) == (size_t)-1)
      *text = L'_';
  }
}

/* Appends a segment, converted through a bounded work copy. */
static void addSegment(nlsCharBuffer* buf, const char* segment)
{
  if (!*segment)
    return;
  char work[NLS_SEGMENT_SIZE];
  size_t len = strlen(segment);
  memcpy(work, segment, len < sizeof work ? len : sizeof work - 1);
  nlCutText(work, len, sizeof work);
  psOEMToAnsi(work);
  buf->addToBuffer(work, 0);
}

int nlsObject_t::nlOrderInsert(nlsCharBuffer* buf, const char* body, uint32_t bodyLen, va_list args)
{
  va_list ap;
  va_copy(ap, args);
  if (bodyLen > 0 && body[0] == 0) {
    nlsLayout layout;
    if (nlParseLayout(body, bodyLen, layout)) {
      static const char empty[] = "";
      const char* insert[NLS_MAX_INSERTS];
      for (const char*& p : insert)
        p = empty;
      char* pos = insertArea;
      char* const end = insertArea + sizeof insertArea;
      for (int j = 0; j < layout.count; ++j) {
        int k = layout.order[j];
        const nlsInsertSpec& s = layout.spec[k];
        int star[2] = {0, 0};
        for (int i = 0; i < s.stars; ++i)
          star[i] = va_arg(ap, int);
        size_t room = (size_t)(end - pos);
        int n = -1;
        switch (s.letter) {
          case 's': n = formatOne(pos, room, s.conv, s.stars, star, va_arg(ap, const char*)); break;
          case 'w': {
            const wchar_t* w = va_arg(ap, const wchar_t*);
            wchar_t* copy = w ? wcsdup(w) : nullptr;
            scrubChars(copy);
            if (!w || copy)
              n = formatOne(pos, room, s.conv, s.stars, star, (const wchar_t*)copy);
            free(copy);
            break;
          }
          case 'd': n = formatOne(pos, room, s.conv, s.stars, star, va_arg(ap, int)); break;
          case 'u': n = formatOne(pos, room, s.conv, s.stars, star, va_arg(ap, unsigned)); break;
          case 'q': n = formatOne(pos, room, s.conv, s.stars, star, va_arg(ap, long long)); break;
          case 'L': n = formatOne(pos, room, s.conv, s.stars, star, va_arg(ap, long)); break;
          case 'l': n = formatOne(pos, room, s.conv, s.stars, star, va_arg(ap, unsigned long)); break;
          case 'p': n = formatOne(pos, room, s.conv, s.stars, star, va_arg(ap, void*)); break;
          case 'f': n = formatOne(pos, room, s.conv, s.stars, star, va_arg(ap, double)); break;
          default: break;
        }
        if (room == 0)
          continue;
        if (n < 0)
          n = 0;
        size_t len = nlCutText(pos, (size_t)n, room);
        insert[k] = pos;
        pos += len + 1;
      }
      addSegment(buf, layout.segment[0]);
      for (int i = 0; i < layout.count; ++i) {
        buf->addToBuffer(insert[i], 0);
        addSegment(buf, layout.segment[i + 1]);
      }
    }
  } else if (bodyLen > 0 && body[0] == 1) {
    char work[NLS_TEXT_SIZE];
    int n = formatTemplate(work, sizeof work, body + 1, ap);
    if (n > 0) {
      nlCutText(work, (size_t)n, sizeof work);
      buf->addToBuffer(work, 0);
    }
  }
  va_end(ap);
  if (TR_NLS)
    trPrintf(__FILE__, __LINE__, "return from nlOrderInsert (char), msgLen %d:\n", (int)buf->getMsgLen());
  return (int)buf->getMsgLen();
}

/* ---- Formatters ---------------------------------------------------------- */

/* The core: under the lock, take the message (English when asked), put the id
   in front for severities 3 to 7, fill the inserts, hand out a copy. */
static char* formatMessage(int msgNum, char*& text, va_list args, unsigned char* severity,
                           bool english)
{
  text = nullptr;
  if (severity)
    *severity = 0;
  if (!nls_mutex || pkAcquireMutexNested(nls_mutex) != 0)
    return nullptr;
  nlsObject_t* o = getNlsGlobalObjectHandle();
  if (english)
    o->useEnglish = 1;
  nlsMsg* msg = o->GetMsg((unsigned)msgNum);
  if (msg) {
    nlsCharBuffer buf(nlsBuffer::INIT_SIZE_KB);
    if (msg->severity >= 3 && msg->severity <= 7) {
      buf.addToBuffer(msg->text, NLS_ID_LEN);
      o->nlOrderInsert(&buf, msg->text + NLS_ID_LEN, msg->textLen - NLS_ID_LEN, args);
    } else {
      o->nlOrderInsert(&buf, msg->text, msg->textLen, args);
    }
    if (buf.getMsgLen() > 0 && buf.getBuffer()) {
      text = (char*)calloc(buf.getMsgLen() + 10, 1);
      if (text)
        memcpy(text, buf.getBuffer(), buf.getMsgLen() + 1);
    }
    if (severity)
      *severity = msg->severity;
  }
  pkReleaseMutexNested(nls_mutex);
  return text;
}

char* nlsObject_t::nlVmessage(int msgNum, char*& text, va_list args, unsigned char* severity)
{
  return formatMessage(msgNum, text, args, severity, false);
}

static int textLength(const char* text)
{
  return text ? (int)strlen(text) : 0;
}

int nlvsprintf(char*& text, int msgNum, va_list args)
{
  return textLength(formatMessage(msgNum, text, args, nullptr, false));
}

int nlsprintf(char*& text, int msgNum, ...)
{
  va_list args;
  va_start(args, msgNum);
  int n = nlvsprintf(text, msgNum, args);
  va_end(args);
  return n;
}

int nlEngvsprintf(char*& text, int msgNum, va_list args)
{
  return textLength(formatMessage(msgNum, text, args, nullptr, true));
}

int nlEngsprintf(char*& text, int msgNum, ...)
{
  va_list args;
  va_start(args, msgNum);
  int n = nlEngvsprintf(text, msgNum, args);
  va_end(args);
  return n;
}

char* nlMessage(char*& text, int msgNum, ...)
{
  va_list args;
  va_start(args, msgNum);
  formatMessage(msgNum, text, args, nullptr, false);
  va_end(args);
  return text;
}

/* The match pattern of a body: every insert becomes "*". */
static void addPattern(nlsCharBuffer* buf, const char* body, uint32_t len)
{
  if (len > 0 && body[0] == 0) {
    nlsLayout layout;
    if (!nlParseLayout(body, len, layout))
      return;
    addSegment(buf, layout.segment[0]);
    for (int i = 0; i < layout.count; ++i) {
      buf->addToBuffer("*", 0);
      addSegment(buf, layout.segment[i + 1]);
    }
  } else if (len > 0 && body[0] == 1) {
    for (const char* p = body + 1; *p; ++p) {
      if (p[0] == '%' && p[1] == '%') {
        buf->addToBuffer("%%", 2);
        ++p;
      } else if (p[0] == '%') {
        const char* q = p + 1;
        while (*q && !strchr("cdeEfgGiopsuxX", *q))
          ++q;
        buf->addToBuffer("*", 0);
        if (!*q)
          break;
        p = q;
      } else {
        buf->addToBuffer(p, 1);
      }
    }
  }
}

void nlapimsg(int msgNum, char* out, unsigned char english)
{
  if (!nls_mutex || pkAcquireMutexNested(nls_mutex) != 0)
    return;
  nlsObject_t* o = getNlsGlobalObjectHandle();
  if (english == 1)
    o->useEnglish = 1;
  if (nlsMsg* msg = o->GetMsg((unsigned)msgNum)) {
    nlsCharBuffer buf(nlsBuffer::INIT_SIZE_KB);
    uint32_t bodyAt = (msg->severity >= 3 && msg->severity <= 7) ? NLS_ID_LEN : 0;
    if (bodyAt)   /* the id; a message without one has only the body's pattern */
      buf.addToBuffer(msg->text, bodyAt);
    addPattern(&buf, msg->text + bodyAt, msg->textLen - bodyAt);
    const char* pattern = buf.getBuffer() ? (const char*)buf.getBuffer() : "";
    size_t len = strlen(pattern);
    memcpy(o->errorText, pattern, len < sizeof o->errorText ? len : sizeof o->errorText - 1);
    nlCutText(o->errorText, len, sizeof o->errorText);
    strcpy(out, o->errorText);
  }
  pkReleaseMutexNested(nls_mutex);
}
