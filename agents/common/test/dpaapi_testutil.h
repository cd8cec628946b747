// Test helpers for the storage-API class tree: every wrapper that hands its
// arguments on unchanged (all but the four with rules of their own), callable
// from a table with distinct sample arguments, and recording fakes of the
// entry points that keep the bytes of the arguments they received.
#ifndef VX_DPAAPI_TESTUTIL_H
#define VX_DPAAPI_TESTUTIL_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/dpaapiobj.h"

namespace dpatest {

using Bytes = std::vector<unsigned char>;

template <typename... A>
Bytes packArgs(const A&... a) {
  Bytes v((sizeof a + ... + 0));
  size_t at = 0;
  ((memcpy(v.data() + at, &a, sizeof a), at += sizeof a), ...);
  return v;
}

// A value of type T that differs by seed and by position; pointers point
// nowhere a stub or fake would read.
template <typename T>
T sample(int seed, int pos) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>((uintptr_t)(0x10000 + seed * 0x100 + pos * 0x10));
  } else if constexpr (std::is_integral_v<T>) {
    return (T)(seed * 7 + pos + 1);
  } else {
    T v;
    memset(&v, 0x40 + seed + pos, sizeof v);
    return v;
  }
}

// One wrapper that hands its arguments on unchanged.
struct WrapperCall {
  const char* name;      // the entry point's name
  bool returnsNothing;   // the five whose result is dropped
  // Calls the wrapper with sample arguments of seed; the bytes of those
  // arguments in *sent; the wrapper's code (0 for the five).
  short (*call)(DDpaApi& api, DBaseApiStatus* status, int seed, Bytes* sent);
};

template <typename Fn>
struct Sampler;
template <typename... A>
struct Sampler<dsInt16_t (*)(A...)> {
  template <typename W, size_t... I>
  static auto runAt(W wrapper, int seed, Bytes* sent, std::index_sequence<I...>) {
    std::tuple<A...> args{sample<A>(seed, (int)I)...};
    *sent = std::apply([](const A&... a) { return packArgs(a...); }, args);
    return std::apply(wrapper, args);
  }
  template <typename W>
  static auto run(W wrapper, int seed, Bytes* sent) {
    return runAt(wrapper, seed, sent, std::index_sequence_for<A...>{});
  }
};

#define DPATEST_CALL_G(name, params, args)                                                  \
  WrapperCall{#name, false, [](DDpaApi& api, DBaseApiStatus* st, int seed, Bytes* sent) {   \
                return (short)Sampler<name##_fn>::run(                                      \
                    [&](auto... a) { return api.d##name(st, a...); }, seed, sent);          \
              }},
#define DPATEST_CALL_V(name, params, args)                                                  \
  WrapperCall{#name, true, [](DDpaApi& api, DBaseApiStatus* st, int seed, Bytes* sent) {    \
                Sampler<name##_fn>::run([&](auto... a) { api.d##name(st, a...); }, seed,    \
                                        sent);                                              \
                return (short)0;                                                            \
              }},
#define DPATEST_CALL_O(name, params, args)
#define DPATEST_CALL(name, params, args) DDPA_BY_KIND(DPATEST_CALL_, name)(name, params, args)

inline const std::vector<WrapperCall>& plainWrappers() {
  static const std::vector<WrapperCall> calls = {DPA_ENTRY_POINTS(DPATEST_CALL)};
  return calls;
}

#undef DPATEST_CALL
#undef DPATEST_CALL_G
#undef DPATEST_CALL_V
#undef DPATEST_CALL_O

// The entry-point pointers as they are now, in list order.
inline std::vector<void*> currentPointers() {
  std::vector<void*> v;
#define DPATEST_POINTER(name, params, args) v.push_back(reinterpret_cast<void*>(DDpaApi::m_fn##name##P));
  DPA_ENTRY_POINTS(DPATEST_POINTER)
#undef DPATEST_POINTER
  return v;
}

// Reads a whole file; "" when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

}  // namespace dpatest

#endif
