/* Traced memory of the agent: the heap buffers and records of subsystems 2 to
   6 are taken with agtMalloc, agtCalloc or agtRealloc and given back with
   agtFree, each with the caller's FILENAME and source line, which appear
   only in their trace lines (class MEM). getNullString stands in for a NULL
   text argument of a trace format. */
#ifndef VX_AGTMEM_H
#define VX_AGTMEM_H

#include <stddef.h>
#include <wchar.h>

/* malloc(size); NULL for size 0 (nothing allocated) or when it fails. */
void* agtMalloc(const char* file, unsigned line, size_t size);
/* NULL *pp: nothing done, NULL. Else *pp receives realloc(*pp, size) and the
   result is the new *pp. When the block cannot be resized (or size is 0)
   the result is NULL and the old block stays, untouched, in *pp. */
void* agtRealloc(const char* file, unsigned line, void** pp, size_t size);
/* calloc(count, size); NULL when count or size is 0 or when it fails. */
void* agtCalloc(const char* file, unsigned line, size_t count, size_t size);
/* Frees *pp (a NULL *pp is traced and ignored) and sets *pp to NULL. Note
   the pointer comes first. */
void agtFree(void** pp, const char* file, unsigned line);

/* The same for a typed pointer variable, so that callers need no cast. */
template <typename T>
inline void* agtRealloc(const char* file, unsigned line, T** pp, size_t size) {
  void* p = *pp;
  void* q = agtRealloc(file, line, &p, size);
  *pp = static_cast<T*>(p);
  return q;
}
template <typename T>
inline void agtFree(T** pp, const char* file, unsigned line) {
  void* p = (void*)*pp;
  agtFree(&p, file, line);
  *pp = nullptr;
}

/* The constant text "<NULL>" whatever the argument; not to be modified. */
const char* getNullString(const char* text);
const wchar_t* getNullString(const wchar_t* text);

#endif
