// Fixture of the piece scenarios: a store with node TESTNODE, its password
// file, the agent's option file, and a session started as the backup tool
// starts it (sbtinit, sbtinit2 on a context area of its own), in state 1.
#ifndef VX_PIECETEST_H
#define VX_PIECETEST_H

#include <string.h>

#include <string>
#include <vector>

#include "oracle/common/sbtapi.h"
#include "oracle/common/test/starttest.h"
#include "oracle/common/vexoctx.h"
#include "oracle/common/vexoglob.h"
#include "oracle/unx/vexopswd.h"

namespace agenttest {

class PieceTest : public StartTest {
 protected:
  // The backup tool's context area of one session.
  std::vector<unsigned char> area = std::vector<unsigned char>(1048576, 0xA5);
  orcObj_t* ctx = reinterpret_cast<orcObj_t*>(area.data());
  bool ended = false;

  // Store, node, options (agent option lines and client option lines a
  // scenario adds), then the session as the backup tool starts it (sbtinit,
  // sbtinit2) and the node's password file.
  void start(const std::string& agentExtra = "", const std::string& clientExtra = "",
             const std::string& sbtTrace = "", uint64_t level = 0) {
    depot(clientExtra);
    ASSERT_EQ(adm("register TESTNODE secret1"), 0);
    agentOptions("VEXO_NODE TESTNODE\nVEXO_PSWDPATH " + dir + "/pw\n" + agentExtra);
    bserc se{-1, -1};
    sbtInitItem in[] = {{SBTINIT_IN_TRACE_FILE, const_cast<char*>(sbtTrace.c_str())},
                        {SBTINIT_IN_END, nullptr}};
    sbtInitItem* out = nullptr;
    ASSERT_EQ(sbtinit(&se, sbtTrace.empty() ? in + 1 : in, &out), 0) << se.code << "/" << se.secondary;
    uint64_t client = 0x0201;
    sbtInitItem in2[] = {{SBTINIT2_IN_TRACE_LEVEL, &level},
                         {SBTINIT2_IN_CLIENT_VERSION, &client},
                         {SBTINIT2_IN_END, nullptr}};
    ASSERT_EQ(sbtinit2(ctx, 0, in2, nullptr), 0) << ctx->errorText;
    ASSERT_EQ(ctx->state, ORC_STATE_SETUP);
    char pw[VEXO_PSWD_MAX + 2] = "secret1";
    ASSERT_EQ(psvexoUpdatePswd(pw, ctx), 0);
  }

  void TearDown() override {
    if (!ended) sbtend(ctx, 0);
    StartTest::TearDown();
  }

  int adm(const std::string& args, std::string* out = nullptr) {
    return runCommand(std::string(DEPOTADM_PATH) + " -store=" + store + " " + args + " 2>&1", out);
  }

  std::string admOut(const std::string& args) {
    std::string out;
    adm(args, &out);
    return out;
  }

  // Block i of a piece: a pattern that differs in every block and byte.
  static std::vector<char> block(size_t size, unsigned i) {
    std::vector<char> b(size);
    for (size_t k = 0; k < size; ++k) b[k] = (char)((k * 31 + i * 7 + (k >> 8)) & 0xFF);
    return b;
  }

  // The bytes of a piece of n pattern blocks of size bytes, in order.
  static std::string pieceBytes(unsigned n, size_t size) {
    std::string bytes;
    for (unsigned i = 0; i < n; ++i) {
      std::vector<char> b = block(size, i);
      bytes.append(b.begin(), b.end());
    }
    return bytes;
  }

  // Opens piece, writes n blocks; the open's and every write's result must
  // be 0.
  void backup(const std::string& piece, unsigned n, size_t size, sbtobject* objects = nullptr) {
    sbtobject none[] = {{SBTOBJ_END, nullptr}};
    ASSERT_EQ(sbtbackup(ctx, 0, (char*)piece.c_str(), objects ? objects : none, size, 0, 1, 0), 0)
        << ctx->errorText;
    for (unsigned i = 0; i < n; ++i) {
      std::vector<char> b = block(size, i);
      ASSERT_EQ(sbtwrite2(ctx, 0, b.data()), 0) << "block " << i << ": " << ctx->errorText;
    }
  }

  // Restores piece and compares it with n blocks of the pattern.
  void expectRestore(const std::string& piece, unsigned n, size_t size) {
    ASSERT_EQ(sbtrestore(ctx, 0, (char*)piece.c_str(), size), 0) << ctx->errorText;
    std::vector<char> b(size);
    unsigned got = 0;
    while (sbtread2(ctx, 0, b.data()) == 0) {
      ASSERT_LT(got, n) << "more blocks than were written";
      EXPECT_EQ(b, block(size, got)) << "block " << got << " differs";
      ++got;
    }
    EXPECT_EQ(ctx->sbtErrorCode, SBT_E_EOF) << ctx->errorText;
    EXPECT_EQ(got, n);
    EXPECT_EQ(ctx->bytesTransferred, (uint64_t)n * size);
    EXPECT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  }

  // Active objects of the store whose listing line holds text.
  int objectsWith(const std::string& text) {
    std::istringstream in(admOut("objects"));
    int count = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }

  std::string actlogText() { return admOut("actlog"); }
};

}  // namespace agenttest

#endif
