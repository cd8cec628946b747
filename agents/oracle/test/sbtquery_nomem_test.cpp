// Running out of memory in the piece query and the piece deletion. The test
// program is linked with the traced allocator wrapped, so that the
// allocations of the two entry points' files can be refused on demand: the
// call must fail with 2522, end its session, and leave a reply that is
// closed by an end marker and freed without a leak.
#include <atomic>
#include <string>

#include "common/agtmem.h"
#include "oracle/test/querytest.h"

extern "C" void* __real__Z9agtMallocPKcjm(const char* file, unsigned line, size_t size);

namespace {

// Allocations of the entry points' files that still succeed; -1: all do.
std::atomic<int> allowed{-1};

bool refuse(const char* file) {
  if (file == nullptr) return false;
  std::string f(file);
  if (f.find("sbtinfo2.cpp") == std::string::npos && f.find("sbtremove2.cpp") == std::string::npos)
    return false;
  int left = allowed.load();
  while (left > 0 && !allowed.compare_exchange_weak(left, left - 1)) {
  }
  return left == 0;
}

}  // namespace

extern "C" void* __wrap__Z9agtMallocPKcjm(const char* file, unsigned line, size_t size) {
  return refuse(file) ? nullptr : __real__Z9agtMallocPKcjm(file, line, size);
}

namespace {

using querytest::Pieces;

const char kNoMemory[] = "BKA2522E There is not enough system memory to complete the command.";

TEST_F(Pieces, NoMemoryForTheReply) {
  seed("A");
  sbtbfinfo* reply = reinterpret_cast<sbtbfinfo*>(&ctx);
  allowed = 0;
  EXPECT_EQ(info({"A"}, &reply), -1);
  allowed = -1;
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(ctx.infoReply, nullptr);
  EXPECT_EQ(ctx.sbtErrorCode, 7501);
  EXPECT_STREQ(ctx.errorText, kNoMemory);
  expectSessionEnded();
}

// Every value block refused in turn: the reply keeps what was built, closed
// by an end marker, and is freed whole.
TEST_F(Pieces, NoMemoryForAReplyValue) {
  seed("A");
  for (int ok = 1; ok <= 9; ok++) {
    SCOPED_TRACE(ok);
    sbtbfinfo* reply = nullptr;
    allowed = ok;   // the array and ok - 1 values
    EXPECT_EQ(info({"A", "B"}, &reply), -1);
    allowed = -1;
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply, ctx.infoReply);
    std::vector<uint64_t> t = types(reply, 21);
    EXPECT_EQ(t.back(), SBTBFINFO_END);
    // The entries written before the refusal stay, to be freed with it.
    EXPECT_EQ(t.size(), (size_t)ok);
    EXPECT_EQ(ctx.sbtErrorCode, 7501);
    EXPECT_STREQ(ctx.errorText, kNoMemory);
    expectSessionEnded();
  }
  // The last refusal hits the second name's block; with one more it works.
  sbtbfinfo* reply = nullptr;
  allowed = 10;
  EXPECT_EQ(info({"A", "B"}, &reply), 0);
  allowed = -1;
  EXPECT_EQ(types(reply, 21), (std::vector<uint64_t>{1, 2, 6, 7, 3, 4, 5, 9, 1, 8, 9999}));
}

TEST_F(Pieces, NoMemoryForTheDeletionList) {
  seed("A");
  allowed = 0;
  EXPECT_EQ(remove({"A"}), -1);
  allowed = -1;
  EXPECT_EQ(ctx.sbtErrorCode, 7501);
  EXPECT_STREQ(ctx.errorText, kNoMemory);
  EXPECT_EQ(activePieces(), (std::vector<std::string>{"A"}));
  expectSessionEnded();
}

}  // namespace
