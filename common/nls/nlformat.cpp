/* Formatting of messages: the growable text buffers, the insert engine that
   fills a compiled body's inserts in the order the caller passes them
   (ordered inserts) or applies a template, and the formatters that hand a
   message text to the caller. Everything is bounded: inserts by the room
   left in the insert area, templates by their work buffer, texts cut at a
   character boundary. */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "nls/nls.h"
#include "nls/nlsintern.h"
#include "ut/trace.h"

/* ---- Growable buffers ---------------------------------------------------- */

nlsBuffer::nlsBuffer(unsigned kb) : buffer(nullptr), capacityKB(0), msgLen(0)
{
  // INIT_SIZE_KB is a minimum, so a smaller request still gets that much.
  unsigned cap = kb > INIT_SIZE_KB ? kb : INIT_SIZE_KB;
  buffer = malloc((size_t)cap * 1024);
  // When malloc fails, the buffer stays null with capacity 0, and later appends return 0 through
  // reserve.
  if (buffer) {
    capacityKB = cap;
    memset(buffer, 0, 4);   /* empty text, narrow or wide */
  }
}

// No storage is allocated here, and checkBuffer does not create any for a null buffer, so appends
// to such an object add nothing.
nlsBuffer::nlsBuffer() : buffer(nullptr), capacityKB(0), msgLen(0) {}

nlsBuffer::~nlsBuffer()
{
  free(buffer);
}

void nlsBuffer::checkBuffer(unsigned long need)
{
  // need is in bytes and must include the terminator. A null buffer stays null, which makes an
  // earlier allocation failure permanent for this object.
  if (!buffer || (unsigned long)capacityKB * 1024 >= need)
    return;
  // Rounds up to whole 4096-byte steps, so the size is also a whole number of KB: 5000 gives 8192,
  // and an exact 8192 gives 12288.
  unsigned long bytes = (need / 4096 + 1) * 4096;
  void* grown = realloc(buffer, bytes);
  // A failed realloc leaves the old block allocated, so it is freed here; the text gathered so far
  // is lost with it.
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
  // n == 0 means the whole string; otherwise n is an upper limit and a shorter string ends the
  // copy earlier.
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
  // Reserves four bytes for each wide character plus space for the terminator. The loop below
  // holds the converted bytes to the same limit, so a longer encoding cannot run past the
  // reservation.
  if (!reserve((unsigned long)msgLen + 4 * count + 4))
    return 0;
  char* b = (char*)buffer;
  size_t at = msgLen, room = 4 * count;
  mbstate_t state{};
  for (size_t i = 0; i < count; ++i) {
    char mb[MB_LEN_MAX];
    size_t k = wcrtomb(mb, text[i], &state);
    // An unconvertible character ends the append, but what was converted before it is kept and
    // terminated.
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
  // Each input byte yields at most one wide character, so four bytes per input byte cover the
  // worst case with a 4-byte wchar_t.
  if (!reserve((unsigned long)msgLen + 4 * bytes + 4))
    return 0;
  wchar_t* b = (wchar_t*)buffer;
  // msgLen counts bytes in the wide buffer too, so it is divided to get a character index and
  // multiplied back after the append.
  size_t at = msgLen / sizeof(wchar_t), done = 0;
  mbstate_t state{};
  while (done < bytes) {
    wchar_t wc;
    size_t k = mbrtowc(&wc, text + done, bytes - done, &state);
    // Stops at an invalid or incomplete character; the rest of this text is dropped, and the
    // characters already converted stay.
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
  // The letters are those nlTemplateTypes reports, not the conversion characters themselves: %c is
  // reported as 'd' and so belongs to type 1, and a pointer shares type 2 with the long integers.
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
  // A compiled body starts with a zero byte, has the insert count at offset 5 and the order bytes
  // from offset 6. The specifications follow, then the text segments.
  if (len < 6 || body[0] != 0)
    return false;
  // Read as signed, so a byte of 0x80 or more becomes negative and is refused.
  int n = (signed char)body[5];
  if (n < 0 || n > NLS_MAX_INSERTS || 6u + (uint32_t)n > len)
    return false;
  out.count = n;
  bool used[NLS_MAX_INSERTS] = {};
  for (int j = 0; j < n; ++j) {
    uint8_t k = (uint8_t)body[6 + j];
    // The order must be a permutation of 0 to n - 1, so that every text position gets exactly one
    // argument. With the order bytes 1, 0 the caller's first argument goes to the second position
    // in the text.
    if (k >= n || used[k])
      return false;
    used[k] = true;
    out.order[j] = k;
  }
  uint32_t pos = 6 + (uint32_t)n;
  for (int k = 0; k < n; ++k) {
    // Needs the two descriptor bytes and at least one byte of the conversion string behind them.
    if (pos + 2 >= len)
      return false;
    nlsInsertSpec& s = out.spec[k];
    s.stars = (uint8_t)body[pos];
    s.type = (uint8_t)body[pos + 1];
    s.conv = body + pos + 2;
    // The terminator must lie inside the body, because conv points into the message text and is
    // later used as a C string. The layout is therefore valid only as long as the body is.
    const char* end = (const char*)memchr(s.conv, 0, len - (pos + 2));
    if (!end || s.stars > 2 || s.type > 3)
      return false;
    char types[16];
    const char* error;
    // The conversion must take its star values plus exactly one value of the declared type. For
    // example "%*d" with one star gives "dd", while the same string declared with no stars is
    // refused.
    if (nlTemplateTypes(s.conv, types, sizeof types, &error) != 0 ||
        strlen(types) != (size_t)s.stars + 1u || !typeMatches(s.type, types[s.stars]))
      return false;
    for (int i = 0; i < s.stars; ++i)
      if (types[i] != 'd')
        return false;
    // This letter decides which type formatNarrow takes from the argument list.
    s.letter = types[s.stars];
    pos = (uint32_t)(end - body) + 1;
  }
  /* N + 1 segments; the last one ends with the stored text. */
  for (int i = 0; i <= n; ++i) {
    // pos may equal len, which is an empty last segment. The search then looks at body[len], so
    // the caller must keep a zero byte there, as ReadMsg does.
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
  // An empty body is valid and produces no text.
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
  // Other first bytes are accepted, but orderInsert appends nothing for them, so such a message
  // shows at most its id.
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
  // Star values must precede the value in the call, as printf reads them in that order. The
  // default case means two stars, the most nlParseLayout admits.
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
  // Each character is tried with a fresh conversion state, so one failure does not affect the
  // next. The text is changed in place, which is why formatNarrow passes a copy.
  for (; *text; ++text) {
    char mb[MB_LEN_MAX];
    mbstate_t state{};
    if (wcrtomb(mb, *text, &state) == (size_t)-1)
      *text = L'_';
  }
}

/* A segment as it is appended: a bounded work copy, converted. */
static const char* segmentText(const char* segment, char* work, size_t size)
{
  size_t len = strlen(segment);
  // The copy may be without a terminator at this point; nlCutText adds it and removes a character
  // split by the limit. It has to run before the conversion, which needs a terminated string.
  memcpy(work, segment, len < size ? len : size - 1);
  nlCutText(work, len, size);
  psOEMToAnsi(work);
  return work;
}

/* Formats one insert's value (its star values already read) narrow into out
   (room bytes), taking the argument of its type; the length formatted, or
   -1. A wide string is formatted from a copy whose unconvertible characters
   are "_". */
static int formatNarrow(char* out, size_t room, const nlsInsertSpec& s, const int* star, va_list* ap)
{
  switch (s.letter) {
    case 's': return formatOne(out, room, s.conv, s.stars, star, va_arg(*ap, const char*));
    case 'w': {
      const wchar_t* w = va_arg(*ap, const wchar_t*);
      wchar_t* copy = w ? wcsdup(w) : nullptr;
      scrubChars(copy);
      // A null argument is still passed on to the formatter, but a failed copy of a real string
      // gives -1, which the callers turn into an empty insert.
      int n = (!w || copy) ? formatOne(out, room, s.conv, s.stars, star, (const wchar_t*)copy) : -1;
      free(copy);
      return n;
    }
    case 'd': return formatOne(out, room, s.conv, s.stars, star, va_arg(*ap, int));
    case 'u': return formatOne(out, room, s.conv, s.stars, star, va_arg(*ap, unsigned));
    case 'q': return formatOne(out, room, s.conv, s.stars, star, va_arg(*ap, long long));
    case 'L': return formatOne(out, room, s.conv, s.stars, star, va_arg(*ap, long));
    case 'l': return formatOne(out, room, s.conv, s.stars, star, va_arg(*ap, unsigned long));
    case 'p': return formatOne(out, room, s.conv, s.stars, star, va_arg(*ap, void*));
    case 'f': return formatOne(out, room, s.conv, s.stars, star, va_arg(*ap, double));
    default: return -1;
  }
}

/* Formats the inserts of a compiled body into the insert area, one after
   another, in the caller's argument order; insert[k] is the text of text
   position k (every one starts as ""). wide: the inserts are wide texts. */
static void fillInserts(char* area, size_t areaSize, const nlsLayout& layout, va_list* ap,
                        const void** insert, bool wide)
{
  // Aligned and sized for one wchar_t, so the same zero bytes serve as an empty string for both
  // character types.
  alignas(wchar_t) static const char empty[sizeof(wchar_t)] = {};   /* "" and L"" */
  for (int k = 0; k < NLS_MAX_INSERTS; ++k)
    insert[k] = empty;
  char* pos = area;
  char* const end = area + areaSize;
  // An argument list can only be read forwards, so the loop follows the caller's order j, and k
  // says where in the text the result belongs.
  for (int j = 0; j < layout.count; ++j) {
    int k = layout.order[j];
    const nlsInsertSpec& s = layout.spec[k];
    int star[2] = {0, 0};
    for (int i = 0; i < s.stars; ++i)
      star[i] = va_arg(*ap, int);
    if (!wide) {
      size_t room = (size_t)(end - pos);
      // Formatting comes before the test for room, because the argument must be taken even when
      // nothing can be stored; otherwise the following inserts would read the wrong arguments.
      int n = formatNarrow(pos, room, s, star, ap);
      if (room == 0)
        continue;
      // n is the full length wanted. With room 10 and n 15 at most 9 bytes are kept, and pos moves
      // past them and their terminator, which can leave room 0 for the next insert.
      size_t len = nlCutText(pos, n < 0 ? 0 : (size_t)n, room);
      insert[k] = pos;
      pos += len + 1;
      continue;
    }
    /* Wide inserts, aligned for wchar_t. */
    uintptr_t at = ((uintptr_t)pos + alignof(wchar_t) - 1) & ~(uintptr_t)(alignof(wchar_t) - 1);
    wchar_t* w = (wchar_t*)at;
    // The start is rounded up to the alignment of wchar_t, for example from 0x1001 to 0x1004 with
    // 4-byte alignment, and may thereby pass the end of the area; room is then 0. Otherwise it
    // counts characters, not bytes.
    size_t room = at < (uintptr_t)end ? ((uintptr_t)end - at) / sizeof(wchar_t) : 0;
    if (room == 0) {
      (void)formatNarrow(nullptr, 0, s, star, ap);   /* the argument is still taken */
      continue;
    }
    size_t convLen = strlen(s.conv);
    // A wide string goes straight to the wide output through ParseFmt instead of through the
    // locale's narrow encoding. The conversion is recognized by its last two characters, as in
    // "%-20ls".
    bool wideConv = convLen >= 2 && s.conv[convLen - 2] == 'l' &&
                    (s.conv[convLen - 1] == 's' || s.conv[convLen - 1] == 'c');
    if (wideConv) {
      /* Width and precision from the conversion or its star values. */
      unsigned width = 0, precision = 0;
      int used = 0;
      const char* c = s.conv + 1;
      while (*c == '-' || *c == '+' || *c == ' ' || *c == '#' || *c == '0')
        ++c;
      // A star takes its value from those already read, and used keeps a width star from being
      // taken again as the precision. Negative values count as 0.
      if (*c == '*') {
        width = (unsigned)(star[used] < 0 ? 0 : star[used]);
        ++used;
        ++c;
      } else {
        width = (unsigned)strtoul(c, (char**)&c, 10);
      }
      if (*c == '.') {
        ++c;
        if (*c == '*')
          precision = (unsigned)(star[used] < 0 ? 0 : star[used]);
        else
          precision = (unsigned)strtoul(c, (char**)&c, 10);
      }
      wchar_t one[2] = {0, 0};
      const wchar_t* value;
      if (s.conv[convLen - 1] == 'c') {
        one[0] = (wchar_t)va_arg(*ap, int);   /* wint_t is promoted to int */
        value = one;
      } else {
        value = va_arg(*ap, const wchar_t*);
        // ParseFmt measures the value with wcslen, so a null pointer has to be replaced first.
        if (!value)
          value = L"(null)";
      }
      ParseFmt(s.conv, w, room, width > room - 1 ? (unsigned)(room - 1) : width, precision, value);
    } else {
      // Other types are formatted narrow and then widened, which also limits such an insert to the
      // size of this work buffer.
      char work[NLS_SEGMENT_SIZE];
      int n = formatNarrow(work, sizeof work, s, star, ap);
      nlCutText(work, n < 0 ? 0 : (size_t)n, sizeof work);
      // mbstowcs writes no terminator when the text fills the whole room, so the last place is
      // then overwritten with one. A conversion error gives an empty insert.
      size_t got = mbstowcs(w, work, room);
      if (got == (size_t)-1)
        got = 0;
      w[got < room ? got : room - 1] = 0;
    }
    insert[k] = w;
    // The next insert starts after this one's terminator, and its start is aligned again in the
    // next round.
    pos = (char*)(w + wcslen(w) + 1);
  }
}

void ParseFmt(const char* conv, wchar_t* out, size_t outSize, unsigned width, unsigned precision,
              const wchar_t* value)
{
  if (outSize == 0)
    return;
  size_t convLen = strlen(conv);
  size_t count = (convLen > 0 && conv[convLen - 1] == 'c') ? 1 : wcslen(value);
  // A precision of 0 sets no limit.
  if (precision != 0 && precision < count)
    count = precision;
  // Width and count are both held to outSize - 1, which leaves a place for the terminator.
  if (width > outSize - 1)
    width = (unsigned)(outSize - 1);
  if (count > outSize - 1)
    count = outSize - 1;
  // The field is filled with blanks first and the value is laid over it. Width 8 with "abc" puts
  // the value at index 5, or at 0 when "-" directly follows the percent sign; the blanks not
  // covered are the padding.
  wmemset(out, L' ', width);
  out[width] = 0;
  bool left = convLen > 1 && conv[1] == '-';
  size_t at = (!left && width > count) ? width - count : 0;
  wmemcpy(out + at, value, count);
  // A value longer than the width overwrites the terminator set above, so a new one goes behind
  // the value.
  if (width < count)
    out[count] = 0;
}

/* The buffer engines, narrow (C char) and wide (C wchar_t): a compiled body's
   segments with the inserts between them, or a template's output. */
template <class C, class Buf>
static int orderInsert(nlsObject_t* o, Buf* buf, const char* body, uint32_t bodyLen, va_list args)
{
  va_list ap;
  // The engine reads from its own copy, so the caller's list is not advanced, and fillInserts can
  // be given a pointer to a real va_list object.
  va_copy(ap, args);
  nlsLayout layout;
  char work[NLS_TEXT_SIZE];
  if (bodyLen > 0 && body[0] == 0 && nlParseLayout(body, bodyLen, layout)) {
    const void* insert[NLS_MAX_INSERTS];
    // All inserts are formatted before any text is appended, since argument order and text order
    // may differ. They lie in the object's shared insert area, so callers must hold the lock, and
    // the pointers are good only until the next fill.
    fillInserts(o->insertArea, sizeof o->insertArea, layout, &ap, insert, sizeof(C) != 1);
    buf->addToBuffer(segmentText(layout.segment[0], work, NLS_SEGMENT_SIZE), 0);
    for (int i = 0; i < layout.count; ++i) {
      buf->addToBuffer((const C*)insert[i], 0);
      buf->addToBuffer(segmentText(layout.segment[i + 1], work, NLS_SEGMENT_SIZE), 0);
    }
  } else if (bodyLen > 0 && body[0] == 1) {
    /* The wide engine formats a template in a segment-sized work buffer. */
    size_t size = sizeof(C) == 1 ? sizeof work : NLS_SEGMENT_SIZE;
    // The result is the length the full text would have had, so nlCutText gets both that and the
    // real buffer size.
    int n = formatTemplate(work, size, body + 1, ap);
    if (n > 0) {
      nlCutText(work, (size_t)n, size);
      buf->addToBuffer(work, 0);
    }
  }
  va_end(ap);
  if (TR_NLS)
    trPrintf(__FILE__, __LINE__, "return from nlOrderInsert (%s), msgLen %d:\n",
             sizeof(C) == 1 ? "char" : "wchar", (int)buf->getMsgLen());
  // This is the length of the whole buffer in bytes, for the wide engine as well, and includes
  // text that was there before, such as the id.
  return (int)buf->getMsgLen();
}

int nlsObject_t::nlOrderInsert(nlsCharBuffer* buf, const char* body, uint32_t bodyLen, va_list args)
{
  return orderInsert<char>(this, buf, body, bodyLen, args);
}

int nlsObject_t::nlOrderInsert(nlsWcharBuffer* buf, const char* body, uint32_t bodyLen, va_list args)
{
  return orderInsert<wchar_t>(this, buf, body, bodyLen, args);
}

/* The caller's-buffer engines: the text assembled in a buffer engine, then
   copied, cut to the caller's size. */
int nlsObject_t::nlOrderInsert(char* out, size_t size, const char* body, uint32_t bodyLen, va_list args)
{
  if (!out || size == 0)
    return 0;
  nlsCharBuffer buf(nlsBuffer::INIT_SIZE_KB);
  nlOrderInsert(&buf, body, bodyLen, args);
  // Covers a buffer whose allocation or growth failed: the caller then gets an empty string.
  const char* text = buf.getBuffer() ? (const char*)buf.getBuffer() : "";
  size_t len = strlen(text);
  memcpy(out, text, len < size ? len : size - 1);
  // Returns the length after cutting, so the result does not tell the caller that text was lost.
  return (int)nlCutText(out, len, size);
}

int nlsObject_t::nlOrderInsert(wchar_t* out, size_t size, const char* body, uint32_t bodyLen,
                               va_list args)
{
  if (!out || size == 0)
    return 0;
  nlsWcharBuffer buf(nlsBuffer::INIT_SIZE_KB);
  nlOrderInsert(&buf, body, bodyLen, args);
  const wchar_t* text = buf.getBuffer() ? (const wchar_t*)buf.getBuffer() : L"";
  size_t len = wcslen(text);
  // The limit counts whole wide characters, so no search for a character boundary is needed here.
  if (len >= size)
    len = size - 1;
  wmemcpy(out, text, len);
  out[len] = 0;
  return (int)len;
}

/* ---- Formatters ---------------------------------------------------------- */

/* The core: under the lock, take the message (English when asked), put the id
   in front for severities 3 to 7, fill the inserts, hand out a copy. C is the
   character type of the text, Buf its buffer. */
template <class C, class Buf>
static C* formatMessage(int msgNum, C*& text, va_list args, unsigned char* severity, bool english)
{
  // Set before anything can fail, so the caller sees null on every failure. A string that text
  // pointed to before is not freed.
  text = nullptr;
  if (severity)
    *severity = 0;
  if (!nls_mutex || pkAcquireMutexNested(nls_mutex) != 0)
    return nullptr;
  nlsObject_t* o = getNlsGlobalObjectHandle();
  // This applies to one lookup only: GetMsg clears it again on each of its exits. Setting it under
  // the lock keeps it from affecting another thread's message.
  if (english)
    o->useEnglish = 1;
  nlsMsg* msg = o->GetMsg((unsigned)msgNum);
  if (msg) {
    Buf buf(nlsBuffer::INIT_SIZE_KB);
    // For these severities ReadMsg stores the id in front of the body and refuses entries shorter
    // than the id, so the subtraction below cannot wrap.
    if (msg->severity >= 3 && msg->severity <= 7) {
      buf.addToBuffer(msg->text, NLS_ID_LEN);
      o->nlOrderInsert(&buf, msg->text + NLS_ID_LEN, msg->textLen - NLS_ID_LEN, args);
    } else {
      o->nlOrderInsert(&buf, msg->text, msg->textLen, args);
    }
    size_t count = buf.getMsgLen() / sizeof(C);
    // A message that comes out empty leaves text null, although its severity is still reported.
    if (count > 0 && buf.getBuffer()) {
      // calloc provides zeroed spare characters behind the text, and the copy below includes the
      // terminator.
      text = (C*)calloc(count + 10, sizeof(C));
      if (text)
        memcpy(text, buf.getBuffer(), (count + 1) * sizeof(C));
    }
    if (severity)
      *severity = msg->severity;
  }
  // The record belongs to the cache and may be evicted by a later lookup, so text and severity are
  // copied out before the lock is released.
  pkReleaseMutexNested(nls_mutex);
  return text;
}

static char* formatMessage(int msgNum, char*& text, va_list args, unsigned char* severity,
                           bool english)
{
  // The explicit template arguments select the template above; without them this overload would
  // call itself. It ties the character type to its buffer class.
  return formatMessage<char, nlsCharBuffer>(msgNum, text, args, severity, english);
}

static wchar_t* formatMessage(int msgNum, wchar_t*& text, va_list args, unsigned char* severity,
                              bool english)
{
  return formatMessage<wchar_t, nlsWcharBuffer>(msgNum, text, args, severity, english);
}

char* nlsObject_t::nlVmessage(int msgNum, char*& text, va_list args, unsigned char* severity)
{
  // The work is done on the global object, under its lock, and not on the object the method is
  // called for.
  return formatMessage(msgNum, text, args, severity, false);
}

wchar_t* nlsObject_t::nlVmessage(int msgNum, wchar_t*& text, va_list args, unsigned char* severity)
{
  return formatMessage(msgNum, text, args, severity, false);
}

/* The length forms, narrow and wide, national and English. */
template <class C>
static int formatLength(C*& text, int msgNum, va_list args, bool english)
{
  C* t = formatMessage(msgNum, text, args, nullptr, english);
  // The length is in characters, not bytes, and 0 stands for a failure as well as for an empty
  // message.
  return t ? (int)std::char_traits<C>::length(t) : 0;
}

int nlvsprintf(char*& text, int msgNum, va_list args)
{
  return formatLength(text, msgNum, args, false);
}

int nlvsprintf(wchar_t*& text, int msgNum, va_list args)
{
  return formatLength(text, msgNum, args, false);
}

int nlEngvsprintf(char*& text, int msgNum, va_list args)
{
  return formatLength(text, msgNum, args, true);
}

int nlEngvsprintf(wchar_t*& text, int msgNum, va_list args)
{
  return formatLength(text, msgNum, args, true);
}

/* The variadic forms hand their arguments to the va_list forms. */
#define NL_VARIADIC(ret, name, type, vform, result)      \
  ret name(type*& text, int msgNum, ...)                 \
  {                                                      \
    va_list args;                                        \
    va_start(args, msgNum);                              \
    int n = vform(text, msgNum, args);                   \
    va_end(args);                                        \
    (void)n;                                             \
    return result;                                       \
  }
// The last macro argument picks what is returned: n gives the length, text the new string itself,
// which is null on failure.
NL_VARIADIC(int, nlsprintf, char, nlvsprintf, n)
NL_VARIADIC(int, nlsprintf, wchar_t, nlvsprintf, n)
NL_VARIADIC(int, nlEngsprintf, char, nlEngvsprintf, n)
NL_VARIADIC(int, nlEngsprintf, wchar_t, nlEngvsprintf, n)
NL_VARIADIC(char*, nlMessage, char, nlvsprintf, text)
NL_VARIADIC(wchar_t*, nlMessage, wchar_t, nlvsprintf, text)
NL_VARIADIC(int, nlLogsprintf, char, nlLogvsprintf, n)
NL_VARIADIC(int, nlLogsprintf, wchar_t, nlLogvsprintf, n)
NL_VARIADIC(char*, nlLogMessage, char, nlLogvsprintf, text)
NL_VARIADIC(wchar_t*, nlLogMessage, wchar_t, nlLogvsprintf, text)

/* The match pattern of a body: every insert becomes "*". */
static void addPattern(nlsCharBuffer* buf, const char* body, uint32_t len)
{
  if (len > 0 && body[0] == 0) {
    nlsLayout layout;
    // Only the segments are used, but their positions are known only after the order and
    // specification parts have been parsed.
    if (!nlParseLayout(body, len, layout))
      return;
    char work[NLS_SEGMENT_SIZE];
    buf->addToBuffer(segmentText(layout.segment[0], work, sizeof work), 0);
    for (int i = 0; i < layout.count; ++i) {
      buf->addToBuffer("*", 0);
      buf->addToBuffer(segmentText(layout.segment[i + 1], work, sizeof work), 0);
    }
  } else if (len > 0 && body[0] == 1) {
    for (const char* p = body + 1; *p; ++p) {
      // An escaped percent sign stays doubled in the pattern: "%s: 50%% of %*d" becomes "*: 50%%
      // of *".
      if (p[0] == '%' && p[1] == '%') {
        buf->addToBuffer("%%", 2);
        ++p;
      } else if (p[0] == '%') {
        const char* q = p + 1;
        // Skips flags, width, precision and length modifiers up to the conversion letter, so
        // "%-8ls" becomes a single "*". A conversion without a letter ends the pattern after its
        // "*".
        while (*q && !strchr("cdeEfgGiopsuxX", *q))
          ++q;
        buf->addToBuffer("*", 0);
        if (!*q)
          break;
        p = q;
      } else {
        // The length 1 matters here, as 0 would append the whole rest of the template.
        buf->addToBuffer(p, 1);
      }
    }
  }
}

void nlapimsg(int msgNum, char* out, unsigned char english)
{
  // When the lock cannot be taken or the message is not found, out is left as it was, so the
  // caller should set it beforehand.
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
    // The pattern is cut to the size of errorText, replacing the text held there. Since out comes
    // without a size, it must have room for as many bytes as errorText.
    memcpy(o->errorText, pattern, len < sizeof o->errorText ? len : sizeof o->errorText - 1);
    nlCutText(o->errorText, len, sizeof o->errorText);
    strcpy(out, o->errorText);
  }
  pkReleaseMutexNested(nls_mutex);
}
