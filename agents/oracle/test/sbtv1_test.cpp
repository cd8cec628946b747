// The SBT 1.x entry points against the storage stand-in: open, write, read
// and close of backup files as the backup tool drives them, each scenario a
// process of its own with its own store, option file and password file.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "oracle/test/piecetest.h"
#include "oracle/common/sbtv1.h"
#include "oracle/common/vexoinit.h"
#include "oracle/common/vexosess.h"

using namespace agenttest;

namespace {

const size_t BS = 8192;

class SbtV1 : public PieceTest {
 protected:
  bserc se{-1, -1};

  // The start-up as the SBT 1.x backup tool makes it: sbtinit alone; the
  // node's password file unless withPassword is false.
  void start1(const std::string& clientExtra = "", bool withPassword = true,
              const std::string& agentExtra = "") {
    ended = true;   // no SBT 2.0 session to end
    depot(clientExtra);
    ASSERT_EQ(adm("register TESTNODE secret1"), 0);
    agentOptions("VEXO_NODE TESTNODE\nVEXO_PSWDPATH " + dir + "/pw\n" + agentExtra);
    bserc init{-1, -1};
    sbtInitItem in[] = {{SBTINIT_IN_END, nullptr}};
    sbtInitItem* out = nullptr;
    ASSERT_EQ(sbtinit(&init, in, &out), 0) << init.code << "/" << init.secondary << readFile(errorLog());
    ASSERT_NE(entry(), nullptr);
    if (withPassword) {
      char pw[VEXO_PSWD_MAX + 2] = "secret1";
      ASSERT_EQ(psvexoUpdatePswd(pw, entry()->ctx), 0);
    }
  }

  // A further start-up, as the backup tool makes one per operation.
  static bool init1() {
    bserc init{-1, -1};
    sbtInitItem in[] = {{SBTINIT_IN_END, nullptr}};
    sbtInitItem* out = nullptr;
    return sbtinit(&init, in, &out) == 0;
  }

  void TearDown() override {
    // Undo what a scenario left of the start-up.
    for (int k = 0; k < 8 && FindOrcBlock() >= 0; ++k) vexoCleanUp(entry()->ctx);
    PieceTest::TearDown();
  }

  static OrcBlock* entry() {
    short i = FindOrcBlock();
    return i >= 0 ? &pOrcBlock[i] : nullptr;
  }

  int open(const std::string& name, unsigned long mode, size_t bs = BS) {
    return sbtopen(&se, const_cast<char*>(name.c_str()), mode, bs);
  }

  // Opens name for writing and writes n pattern blocks of bs bytes.
  int writePiece(const std::string& name, unsigned n, size_t bs = BS, unsigned long mode = 2) {
    int fd = open(name, mode, bs);
    EXPECT_GT(fd, 0) << se.code << "/" << se.secondary;
    for (unsigned k = 0; k < n; ++k) {
      std::vector<char> b = block(bs, k);
      EXPECT_EQ(sbtwrite(&se, fd, b.data()), 0) << se.code << "/" << se.secondary;
    }
    return fd;
  }

  // Runs the backup-tool stand-in on libmmlink.so with args: its exit code,
  // its output (both streams) in *out.
  static int sbtdrive(const std::string& args, std::string* out) {
    return runCommand(std::string(SBTDRIVE_PATH) + " -l " + MMLINK_PATH + " " + args + " 2>&1", out);
  }

  void expectSe(int32_t code, int32_t secondary) {
    EXPECT_EQ(se.code, code);
    EXPECT_EQ(se.secondary, secondary);
  }
};

// A file written in blocks comes back byte for byte; the file number is the
// session's handle; the count of bytes written is the filespace's
// occupancy; the read that meets the end of an exact multiple delivers
// nothing and fails with 7061, as every later read does without a call to
// the server; the read close ends the start-up.
TEST_F(SbtV1, WriteCloseReadBackByteIdentical) {
  start1();
  int fd = writePiece("v1piece", 3);
  expectSe(0, 0);
  EXPECT_EQ(entry()->state, ORC_STATE_BACKUP);
  EXPECT_EQ(entry()->blockSize, BS);
  EXPECT_EQ(entry()->bytesWritten, 3 * BS);
  EXPECT_EQ(entry()->dpaHandle, (uint32_t)fd);
  ASSERT_FALSE(calls("dpaInit").empty());
  EXPECT_EQ(field(calls("dpaInit").back(), "h"), std::to_string(fd));
  ASSERT_NE(getenv("DPAO_NODE"), nullptr);
  EXPECT_STREQ(getenv("DPAO_NODE"), "TESTNODE");
  // The environment's text lies in no loaded object, so it outlives the
  // library when the backup tool unloads it.
  Dl_info where;
  EXPECT_EQ(dladdr(getenv("DPAO_NODE"), &where), 0) << where.dli_fname;

  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(objectsWith("\t/vedivuz\t/\t/v1piece\tactive"), 1) << admOut("objects");
  EXPECT_NE(admOut("filespaces").find(std::to_string(3 * BS)), std::string::npos)
      << admOut("filespaces");
  // A write close keeps the session and the start-up.
  ASSERT_NE(entry(), nullptr);
  EXPECT_TRUE(calls("dpaTerminate").empty());

  int rfd = open("v1piece", 1);
  ASSERT_GT(rfd, 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(entry()->state, ORC_STATE_RESTORE);
  std::vector<char> b(BS);
  // Writing to a file open for reading is refused and leaves it open.
  EXPECT_EQ(sbtwrite(&se, rfd, b.data()), -1);
  expectSe(SBT_E_WRITE_STATE, 2508);
  EXPECT_TRUE(has(errorLog(), "BKA2508E")) << readFile(errorLog());
  for (unsigned k = 0; k < 3; ++k) {
    ASSERT_EQ(sbtread(&se, rfd, b.data()), 0) << "block " << k << ": " << se.code;
    EXPECT_EQ(b, block(BS, k)) << "block " << k;
  }
  EXPECT_EQ(sbtread(&se, rfd, b.data()), -1);
  expectSe(SBT_E_READ_EOF, 2505);
  EXPECT_EQ(entry()->state, ORC_STATE_RESTORE_END);
  size_t gets = calls("dpaGetData").size();
  EXPECT_EQ(sbtread(&se, rfd, b.data()), -1);
  expectSe(SBT_E_READ_EOF, 2505);
  EXPECT_EQ(calls("dpaGetData").size(), gets);
  EXPECT_FALSE(has(errorLog(), "BKA2505")) << "the end is traced only";

  ASSERT_EQ(sbtclose(&se, rfd, 2), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(entry(), nullptr) << "the read close ends the start-up";
  EXPECT_EQ(open("v1piece", 1), -1);
  expectSe(SBT_E_OPEN_NOENTRY, 2014);
}

// The read delivers only whole blocks (there is no byte count): answers
// shorter than the block are joined, a file that divides into the read's
// blocks ends with 7061, and one that ends inside a block fails the read
// with 7064 and message 2660 instead of handing back a padded block, and
// shuts the start-up down like any failed receive. Mode 6 writes like 2.
struct V1ReadCase {
  const char* label;
  unsigned blocks;
  size_t writeSize, readSize;
  const char* client;
};

class V1WholeBlocks : public SbtV1, public ::testing::WithParamInterface<V1ReadCase> {};

TEST_P(V1WholeBlocks, AreDeliveredAndNothingElse) {
  const V1ReadCase& c = GetParam();
  start1(c.client);
  int fd = writePiece("wb", c.blocks, c.writeSize, 6);
  ASSERT_EQ(sbtclose(&se, fd, 2), 0) << se.code << "/" << se.secondary;
  std::string piece = pieceBytes(c.blocks, c.writeSize);
  size_t whole = piece.size() / c.readSize;
  bool partial = piece.size() % c.readSize != 0;

  int rfd = open("wb", 1, c.readSize);
  ASSERT_GT(rfd, 0) << se.code << "/" << se.secondary;
  std::vector<char> buf(c.readSize);
  size_t got = 0;
  for (;;) {
    memset(buf.data(), 0x5A, buf.size());
    if (sbtread(&se, rfd, buf.data()) != 0) break;
    ASSERT_LT(got, whole) << "more blocks than the file holds";
    ASSERT_EQ(std::string(buf.begin(), buf.end()), piece.substr(got * c.readSize, c.readSize))
        << "block " << got;
    ++got;
  }
  EXPECT_EQ(got, whole);
  if (partial) {
    expectSe(SBT_E_READ_FAILED, 2660);
    EXPECT_TRUE(has(errorLog(), "BKA2660E The backup piece does not end on a block boundary: its last block holds " +
                                    std::to_string(piece.size() % c.readSize) + " of " +
                                    std::to_string(c.readSize) + " bytes."))
        << readFile(errorLog());
    EXPECT_EQ(entry(), nullptr) << "the failed read ends the start-up";
  } else {
    expectSe(SBT_E_READ_EOF, 2505);
    ASSERT_NE(entry(), nullptr);
    EXPECT_EQ(entry()->state, ORC_STATE_RESTORE_END);
    EXPECT_EQ(sbtclose(&se, rfd, 1), 0) << se.code << "/" << se.secondary;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, V1WholeBlocks,
    ::testing::Values(V1ReadCase{"LargerBlockThatDividesTheFile", 4, 512, 1024, ""},
                      V1ReadCase{"AnswersShorterThanTheBlock", 3, BS, BS, "GETCHUNK 3000\n"},
                      V1ReadCase{"AnswerWithNothing", 3, BS, BS, "FAULT dpaGetData 2 2 2200\n"},
                      V1ReadCase{"FileEndsInsideABlock", 3, 512, 1024, ""},
                      V1ReadCase{"ShortAnswersAndFileEndsInsideABlock", 3, BS, 10240, "GETCHUNK 3000\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// Refused opens: each fails with its own pair and message and shuts the
// start-up down, so the next call finds no entry.
struct OpenCase {
  const char* label;
  const char* name;   // null: no name
  unsigned long mode;
  size_t blockSize;
  int32_t code, secondary;
  const char* message;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }
class OpenRefused : public SbtV1, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenRefused, FailsWithItsPairAndShutsDown) {
  const OpenCase& c = GetParam();
  start1();
  std::string longName(256, 'n');
  const char* name = c.name == nullptr ? nullptr : std::string(c.name) == "LONG" ? longName.c_str() : c.name;
  EXPECT_EQ(sbtopen(&se, const_cast<char*>(name), c.mode, c.blockSize), -1);
  expectSe(c.code, c.secondary);
  EXPECT_TRUE(has(errorLog(), c.message)) << readFile(errorLog());
  EXPECT_TRUE(calls("dpaInit").empty()) << "refused before any log-on";
  EXPECT_EQ(entry(), nullptr);
  std::vector<char> b(BS);
  EXPECT_EQ(sbtwrite(&se, 1, b.data()), -1);
  expectSe(SBT_E_WRITE_NOENTRY, 2014);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRefused,
    ::testing::Values(OpenCase{"ModeZero", "p", 0, BS, 7002, 2500, "BKA2500E"},
                      OpenCase{"ModeSeven", "p", 7, BS, 7002, 2500, "BKA2500E"},
                      OpenCase{"NoName", nullptr, 2, BS, 7012, 2501, "BKA2501E"},
                      OpenCase{"EmptyName", "", 1, BS, 7012, 2501, "BKA2501E"},
                      OpenCase{"NameOver255", "LONG", 2, BS, 7012, 2501, "BKA2501E"},
                      OpenCase{"BlockSize1000", "p", 2, 1000, 7003, 2502, "BKA2502E"},
                      OpenCase{"BlockSize4GiB", "p", 2, (size_t)1 << 32, 7003, 2634, "BKA2634E"},
                      OpenCase{"BlockSizeZero", "p", 2, 0, 7003, 2634, "BKA2634E The block size of 0 bytes"},
                      OpenCase{"ReadBlockSizeZero", "p", 1, 0, 7003, 2634, "BKA2634E"}),
    [](const auto& info) { return std::string(info.param.label); });

// A file written without any block reads back as empty: the first read is
// its end.
TEST_F(SbtV1, FileWithoutBlocksReadsEmpty) {
  start1();
  int fd = writePiece("void", 0);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(objectsWith("\t/void\tactive"), 1) << admOut("objects");
  int rfd = open("void", 1);
  ASSERT_GT(rfd, 0) << se.code << "/" << se.secondary;
  std::vector<char> b(BS);
  EXPECT_EQ(sbtread(&se, rfd, b.data()), -1);
  expectSe(SBT_E_READ_EOF, 2505);
  EXPECT_TRUE(calls("dpaGetData").empty());
  EXPECT_EQ(sbtclose(&se, rfd, 2), 0) << se.code << "/" << se.secondary;
}

// Block sizes 512 and 1024 are multiples of 512; a name of 255 bytes is
// whole.
TEST_F(SbtV1, AcceptedBlockSizesAndLongestName) {
  start1();
  int fd = open(std::string(255, 'n'), 2, 512);
  ASSERT_GT(fd, 0) << se.code << "/" << se.secondary;
  ASSERT_EQ(sbtclose(&se, fd, 1), 0);
  EXPECT_EQ(objectsWith("\t/" + std::string(255, 'n') + "\tactive"), 1);
  fd = writePiece("kb", 1, 1024);
  EXPECT_EQ(sbtclose(&se, fd, 1), 0);
}

// Log-on outcomes.
TEST_F(SbtV1, LogOnRetriesFiveTimesThenFails) {
  start1("FAULT dpaInit 1 5 -50\n");
  EXPECT_EQ(open("p", 2), -1);
  expectSe(SBT_E_OPEN_LOGON, -50);
  EXPECT_EQ(calls("dpaInit").size(), 5u);
  EXPECT_EQ(entry(), nullptr);
}

TEST_F(SbtV1, LogOnSucceedsAtTheFifthTry) {
  start1("FAULT dpaInit 1 4 -50\n");
  int fd = writePiece("p", 1);
  EXPECT_EQ(calls("dpaInit").size(), 5u);
  EXPECT_EQ(sbtclose(&se, fd, 1), 0);
}

TEST_F(SbtV1, SessionOptionsFailureEndsTheSession) {
  start1("FAULT dpaQuerySessOptions 1 1 3001\n");
  EXPECT_EQ(open("p", 2), -1);
  expectSe(SBT_E_OPEN_SESSOPT, 3001);
  EXPECT_EQ(calls("dpaTerminate").size(), 1u);
  EXPECT_EQ(entry(), nullptr);
}

// Without a node and an owner configured the SBT 1.x log-on still reads
// the password file: none gives 7011 with the reader's code.
TEST_F(SbtV1, MissingPasswordFileFailsWithTheReadersCode) {
  ended = true;
  depot();
  ASSERT_EQ(adm("register TESTNODE secret1"), 0);
  agentOptions("VEXO_PSWDPATH " + dir + "/pw\n");
  ASSERT_TRUE(init1());
  EXPECT_EQ(open("p", 2), -1);
  expectSe(SBT_E_OPEN_FAILED, 168);
  EXPECT_TRUE(has(errorLog(), "BKA2519")) << readFile(errorLog());
  EXPECT_TRUE(calls("dpaInit").empty());
}

// An owner the API cannot take is refused before log-on, never cut.
TEST_F(SbtV1, OverlongOwnerIsRefusedBeforeLogOn) {
  start1("", true, "VEXO_OWNER " + std::string(65, 'o') + "\n");
  EXPECT_EQ(open("p", 2), -1);
  expectSe(SBT_E_OPEN_FAILED, 2624);
  EXPECT_TRUE(calls("dpaInit").empty());
}

// Preparation outcomes: an existing file is not written again, a missing
// one cannot be read; both end the session they opened.
TEST_F(SbtV1, ExistingAndMissingFiles) {
  start1();
  int fd = writePiece("dup", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0);
  EXPECT_EQ(open("dup", 2), -1);
  expectSe(SBT_E_OPEN_FAILED, 2503);
  EXPECT_TRUE(has(errorLog(), "BKA2503E")) << readFile(errorLog());
  EXPECT_FALSE(calls("dpaTerminate").empty());
  EXPECT_EQ(objectsWith("\t/dup\tactive"), 1);

  ASSERT_TRUE(init1());
  EXPECT_EQ(open("nothere", 1), -1);
  expectSe(SBT_E_OPEN_NOTFOUND, 0);
  EXPECT_EQ(entry(), nullptr);
}

// A write open whose existence check fails at the server fails with the
// server's code, whatever call of the lookup failed, and the stored file
// stays the only one of its name.
class ExistenceCheck : public SbtV1, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExistenceCheck, FailureFailsTheWriteOpen) {
  start1(GetParam());
  int fd = writePiece("kept", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  ASSERT_TRUE(init1());
  EXPECT_EQ(open("kept", 2), -1);
  expectSe(SBT_E_OPEN_FAILED, 3009);
  EXPECT_EQ(entry(), nullptr);
  EXPECT_EQ(objectsWith("\t/kept\tactive"), 1) << admOut("objects");
  EXPECT_EQ(objectsWith("\t/kept\tinactive"), 0) << admOut("objects");
}

INSTANTIATE_TEST_SUITE_P(Calls, ExistenceCheck,
                         ::testing::Values("FAULT dpaBeginQuery 2 1 3009\n",
                                           "FAULT dpaGetNextQObj 2 1 3009\n"),
                         [](const auto& info) {
                           std::string rule = info.param;
                           return rule.substr(6, rule.find(' ', 6) - 6);
                         });

// The write open's existence check looks at every owner: another owner's
// file of the name is never superseded. Read, info and removal match the
// configured owner exactly, though the server reads "*" in a query's owner
// as a pattern; an empty owner matches every owner. The file is written by
// owner "other"; a start-up of each configured owner then tries all four.
struct V1OwnerCase {
  const char* label;
  const char* owner;   // the configured owner of the later start-ups
  bool found;          // read, info and removal see the file
};

class V1Owners : public SbtV1, public ::testing::WithParamInterface<V1OwnerCase> {};

TEST_P(V1Owners, OnlyTheConfiguredOwnersFileIsSeen) {
  const V1OwnerCase& c = GetParam();
  start1("", true, "VEXO_OWNER other\n");
  int fd = writePiece("shared", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  vexoCleanUp(entry()->ctx);
  ASSERT_EQ(entry(), nullptr);
  agentOptions("VEXO_NODE TESTNODE\nVEXO_PSWDPATH " + dir + "/pw\n" +
               (*c.owner == '\0' ? "" : std::string("VEXO_OWNER ") + c.owner + "\n"));
  ASSERT_TRUE(init1());
  EXPECT_EQ(open("shared", 2), -1);
  expectSe(SBT_E_OPEN_FAILED, 2503);

  ASSERT_TRUE(init1());
  int rfd = open("shared", 1);
  if (c.found) {
    ASSERT_GT(rfd, 0) << se.code << "/" << se.secondary;
    std::vector<char> b(BS);
    ASSERT_EQ(sbtread(&se, rfd, b.data()), 0) << se.code << "/" << se.secondary;
    EXPECT_EQ(b, block(BS, 0));
    EXPECT_EQ(sbtclose(&se, rfd, 2), 0) << se.code << "/" << se.secondary;
  } else {
    EXPECT_EQ(rfd, -1);
    expectSe(SBT_E_OPEN_NOTFOUND, 0);
  }

  ASSERT_TRUE(init1());
  char** res = sbtinfo(&se, const_cast<char*>("shared"));
  if (c.found) {
    EXPECT_NE(res, nullptr) << se.code << "/" << se.secondary;
  } else {
    EXPECT_EQ(res, nullptr);
    expectSe(SBT_E_INFO_NOTFOUND, 2);
  }

  ASSERT_TRUE(init1());
  if (c.found) {
    EXPECT_EQ(sbtremove(&se, const_cast<char*>("shared")), 0) << se.code << "/" << se.secondary;
  } else {
    EXPECT_EQ(sbtremove(&se, const_cast<char*>("shared")), -1);
    expectSe(SBT_E_REMOVE_NOTFOUND, 2);
  }
  EXPECT_EQ(objectsWith("\t/shared\tactive"), c.found ? 0 : 1) << admOut("objects");
  EXPECT_EQ(objectsWith("\t/shared\tinactive"), c.found ? 1 : 0) << admOut("objects");
}

INSTANTIATE_TEST_SUITE_P(Configured, V1Owners,
                         ::testing::Values(V1OwnerCase{"AnotherOwner", "alice", false},
                                           V1OwnerCase{"PatternMatchingTheOwner", "o*", false},
                                           V1OwnerCase{"TheOwner", "other", true},
                                           V1OwnerCase{"EveryOwner", "", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Write failures leave everything open; a failed read shuts down.
TEST_F(SbtV1, FailedWriteAndFailedRead) {
  start1("FAULT dpaSendData 2 1 3001\nFAULT dpaGetData 1 1 3002\n");
  int fd = open("w", 2);
  ASSERT_GT(fd, 0);
  std::vector<char> b = block(BS, 0);
  EXPECT_EQ(sbtwrite(&se, fd, b.data()), 0);
  EXPECT_EQ(sbtwrite(&se, fd, b.data()), -1);
  expectSe(SBT_E_WRITE_FAILED, 3001);
  EXPECT_EQ(sbtwrite(&se, fd, nullptr), -1);
  expectSe(SBT_E_WRITE_FAILED, 2001);
  EXPECT_EQ(entry()->state, ORC_STATE_BACKUP);
  EXPECT_EQ(entry()->bytesWritten, BS);
  EXPECT_EQ(sbtclose(&se, fd, 1), -1) << "the piece lacks a block";

  ASSERT_TRUE(init1());
  fd = writePiece("r", 2);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  int rfd = open("r", 1);
  ASSERT_GT(rfd, 0);
  EXPECT_EQ(sbtread(&se, rfd, b.data()), -1);
  expectSe(SBT_E_READ_FAILED, 3002);
  EXPECT_EQ(sbtread(&se, rfd, b.data()), -1);
  expectSe(SBT_E_READ_NOENTRY, 2014);
}

// A piece one of whose writes failed (the send refused or failing, or no
// buffer given) is aborted by the close, which fails with the failed
// write's code: the server holds nothing under the name, later blocks
// sent included, and the next backup of the name works.
struct WriteFault {
  const char* label;
  const char* fault;   // client option line
  int32_t secondary;
};
void PrintTo(const WriteFault& c, std::ostream* os) { *os << c.label; }
class FailedWrite : public SbtV1, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FailedWrite, CloseAbortsThePieceAndFails) {
  const WriteFault& c = GetParam();
  start1(c.fault);
  int fd = open("fw", 2);
  ASSERT_GT(fd, 0) << se.code << "/" << se.secondary;
  std::vector<char> b = block(BS, 0);
  EXPECT_EQ(sbtwrite(&se, fd, b.data()), 0);
  EXPECT_EQ(sbtwrite(&se, fd, c.secondary == 2001 ? nullptr : b.data()), -1);
  expectSe(SBT_E_WRITE_FAILED, c.secondary);
  EXPECT_EQ(sbtwrite(&se, fd, b.data()), 0) << "a later block still goes to the server";
  EXPECT_EQ(sbtclose(&se, fd, 1), -1);
  expectSe(SBT_E_CLOSE_FAILED, c.secondary);
  EXPECT_EQ(objectsWith("\t/fw\t"), 0) << admOut("objects");
  for (const std::string& line : calls("dpaEndTxn"))
    EXPECT_EQ(line.find("vote=1"), std::string::npos) << "nothing is committed: " << line;
  EXPECT_EQ(entry(), nullptr) << "a failed close shuts down";

  ASSERT_TRUE(init1());
  fd = writePiece("fw", 2);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(objectsWith("\t/fw\tactive"), 1) << admOut("objects");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWrite,
    ::testing::Values(WriteFault{"SendRefused", "FAULT dpaSendData 2 1 157\n", 157},
                      WriteFault{"SendFails", "FAULT dpaSendData 2 1 3001\n", 3001},
                      WriteFault{"NoBuffer", "", 2001}),
    [](const auto& info) { return std::string(info.param.label); });

// A read without a buffer or in a write state is refused and shuts down.
TEST_F(SbtV1, ReadRefusals) {
  start1();
  int fd = open("r", 2);
  ASSERT_GT(fd, 0);
  std::vector<char> b(BS);
  EXPECT_EQ(sbtread(&se, fd, b.data()), -1);
  expectSe(SBT_E_READ_STATE, 2506);
  EXPECT_TRUE(has(errorLog(), "BKA2506E"));
  EXPECT_EQ(entry(), nullptr);
  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtread(&se, fd, nullptr), -1);
  expectSe(SBT_E_READ_STATE, 2001);
}

// Close failures: bad flags, a failed end of the send,
// a refused commit (its reason), a close with nothing open.
TEST_F(SbtV1, CloseFailures) {
  start1("FAULT dpaEndSendObj 1 1 3003\nFAULT dpaEndTxn 2 1 2302 7\n");
  int fd = writePiece("c1", 1);
  for (unsigned long flags : {0ul, 3ul}) {
    bserc s{-1, -1};
    EXPECT_EQ(sbtclose(&s, fd, flags), -1);
    EXPECT_EQ(s.code, SBT_E_CLOSE_FLAGS);
    EXPECT_EQ(s.secondary, 2509);
  }
  EXPECT_FALSE(has(errorLog(), "BKA2509")) << "traced only";
  EXPECT_TRUE(calls("dpaEndSendObj").empty()) << "no close step ran";

  ASSERT_TRUE(init1());
  char pw[VEXO_PSWD_MAX + 2] = "secret1";
  ASSERT_EQ(psvexoUpdatePswd(pw, entry()->ctx), 0);
  fd = writePiece("c2", 1);
  // The server cannot commit an object whose end failed: the close fails
  // with the commit's code and nothing is stored.
  EXPECT_EQ(sbtclose(&se, fd, 1), -1);
  EXPECT_EQ(se.code, SBT_E_CLOSE_FAILED);
  EXPECT_NE(se.secondary, 0);
  EXPECT_EQ(objectsWith("\t/c2\t"), 0);
  EXPECT_EQ(entry(), nullptr);

  ASSERT_TRUE(init1());
  fd = writePiece("c3", 1);
  EXPECT_EQ(sbtclose(&se, fd, 1), -1);
  expectSe(SBT_E_CLOSE_FAILED, 7);
  EXPECT_EQ(objectsWith("\t/c3\t"), 0);

  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtclose(&se, 1, 1), -1);
  expectSe(SBT_E_CLOSE_STATE, 0);
  EXPECT_EQ(sbtclose(&se, 1, 1), -1);
  expectSe(SBT_E_CLOSE_NOENTRY, 2014);
}


// The close of a backup succeeds exactly when the server holds the piece,
// in both SBT versions: a refused commit (with a reason or without one)
// fails the close with its code, reports nothing as stored, and the next
// backup of the same name works; a commit answering 0 with a reason took
// effect. What fails after a good commit (the filespace's occupancy
// update) is logged and leaves the close's success.
struct CommitCase {
  const char* label;
  bool v1;
  int answer, reason;
  bool stored;
  int32_t code;   // the failure's code: the SBT 1.x secondary code, in the SBT 2.0 text
  const char* fault = nullptr;   // a rule of its own instead of the commit's answer
};
void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.label; }
class CommitAnswer : public SbtV1, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(CommitAnswer, CloseSucceedsExactlyWhenStored) {
  const CommitCase& c = GetParam();
  std::string fault = c.fault != nullptr ? c.fault
                                          : "FAULT dpaEndTxn 1 1 " + std::to_string(c.answer) +
                                                " " + std::to_string(c.reason) + "\n";
  if (c.v1) {
    start1(fault);
    int fd = writePiece("cm", 2);
    int rc = sbtclose(&se, fd, 1);
    if (c.stored) {
      EXPECT_EQ(rc, 0) << se.code << "/" << se.secondary;
      expectSe(0, 0);
    } else {
      EXPECT_EQ(rc, -1);
      expectSe(SBT_E_CLOSE_FAILED, c.code);
    }
  } else {
    start("", fault);
    backup("cm", 2, BS);
    int rc = sbtclose2(ctx, 0);
    EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
    if (c.stored) {
      EXPECT_EQ(rc, 0) << ctx->errorText;
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
      EXPECT_NE(std::string(ctx->errorText).find(std::to_string(c.code)), std::string::npos)
          << ctx->errorText;
    }
  }
  EXPECT_EQ(objectsWith("\t/cm\tactive"), c.stored ? 1 : 0) << admOut("objects");
  if (c.fault != nullptr) {
    EXPECT_EQ(calls("dpaUpdateFS").size(), 1u);
    EXPECT_NE((c.v1 ? actlogText() : readFile(errorLog())).find("3009"), std::string::npos)
        << "the failed update is logged";
  }
  // SBT 2.0 reports a stored piece in the server's activity log.
  if (!c.v1) {
    EXPECT_EQ(actlogText().find("Backup piece stored") != std::string::npos, c.stored) << actlogText();
  }

  // Nothing of a refused piece is left in the way of the next backup.
  if (!c.stored && c.v1) {
    ASSERT_TRUE(init1());
    int fd = writePiece("cm", 1);
    EXPECT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  } else if (!c.stored) {
    backup("cm", 1, BS);
    EXPECT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  }
  EXPECT_EQ(objectsWith("\t/cm\tactive"), 1) << admOut("objects");
  if (!c.v1) {
    EXPECT_EQ(sbtend(ctx, 0), 0);
    ended = true;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitAnswer,
    ::testing::Values(CommitCase{"V2RefusedNoReason", false, 2302, 0, false, 2302},
                      CommitCase{"V2Reason7", false, 2302, 7, false, 7},
                      CommitCase{"V2Reason11", false, 2302, 11, false, 11},
                      CommitCase{"V2ZeroWithReason", false, 0, 3, true, 0},
                      CommitCase{"V1RefusedNoReason", true, 2302, 0, false, 2302},
                      CommitCase{"V1Reason7", true, 2302, 7, false, 7},
                      CommitCase{"V1Reason11", true, 2302, 11, false, 11},
                      CommitCase{"V1ZeroWithReason", true, 0, 3, true, 0},
                      CommitCase{"V2OccupancyUpdateFails", false, 0, 0, true, 0,
                                 "FAULT dpaUpdateFS 1 1 3009\n"},
                      CommitCase{"V1OccupancyUpdateFails", true, 0, 0, true, 0,
                                 "FAULT dpaUpdateFS 1 1 3009\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// A refused start of the object whose transaction end is refused without a
// reason fails the open in both SBT versions: there is no object to write.
TEST_F(SbtV1, RefusedObjectStartWithRefusedEndFailsTheOpen) {
  const std::string faults = "FAULT dpaSendObj 1 1 157\nFAULT dpaEndTxn 1 1 2302 0\n";
  start1(faults);
  EXPECT_EQ(open("so", 2), -1);
  expectSe(SBT_E_OPEN_FAILED, 2302);
  EXPECT_EQ(objectsWith("\t/so\t"), 0);
}

TEST_F(PieceTest, RefusedObjectStartWithRefusedEndFailsTheOpen) {
  start("", "FAULT dpaSendObj 1 1 157\nFAULT dpaEndTxn 1 1 2302 0\n");
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)"so", none, BS, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find("2302"), std::string::npos) << ctx->errorText;
  sbtclose2(ctx, 0);
  EXPECT_EQ(objectsWith("\t/so\t"), 0);
}

// ---- information and removal ----

// After a write close the file's own session answers the query (no second
// log-on) and the query's shutdown ends it; the answer is the storage pool
// of the file's class, then null.
TEST_F(SbtV1, InfoAfterWriteUsesTheFilesSession) {
  start1("DEFAULTMC V1CLASS\n");
  ASSERT_EQ(adm("define-mc V1CLASS V1POOL"), 0);
  int fd = writePiece("i1", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0);
  char** res = sbtinfo(&se, const_cast<char*>("i1"));
  ASSERT_NE(res, nullptr) << se.code << "/" << se.secondary;
  expectSe(0, 0);
  EXPECT_STREQ(res[0], "V1POOL");
  EXPECT_EQ(res[1], nullptr);
  EXPECT_EQ(calls("dpaInit").size(), 1u);
  ASSERT_EQ(calls("dpaTerminate").size(), 1u);
  EXPECT_EQ(field(calls("dpaTerminate")[0], "h"), std::to_string(fd));
  EXPECT_EQ(entry(), nullptr) << "the query ends the start-up";
}

// Right after the start-up the query logs on; a class without detail gives
// an empty pool; a missing file and a missing name fail.
TEST_F(SbtV1, InfoAfterStartUp) {
  start1("DEFAULTMC BARE\n");
  ASSERT_EQ(adm("define-mc BARE"), 0);
  int fd = writePiece("bare", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0);
  ASSERT_NE(sbtinfo(&se, const_cast<char*>("bare")), nullptr);

  ASSERT_TRUE(init1());
  char** res = sbtinfo(&se, const_cast<char*>("bare"));
  ASSERT_NE(res, nullptr) << se.code << "/" << se.secondary;
  EXPECT_STREQ(res[0], "");
  EXPECT_EQ(res[1], nullptr);
  EXPECT_EQ(calls("dpaInit").size(), 2u);
  EXPECT_EQ(entry(), nullptr);

  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtinfo(&se, const_cast<char*>("nothere")), nullptr);
  expectSe(SBT_E_INFO_NOTFOUND, 2);
  EXPECT_EQ(entry(), nullptr);

  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtinfo(&se, const_cast<char*>("")), nullptr);
  expectSe(SBT_E_INFO_NONAME, 2501);
  EXPECT_EQ(sbtinfo(&se, nullptr), nullptr);
  expectSe(SBT_E_INFO_NOENTRY, 2014);
}

// Removal makes the active object inactive; it stays on the server.
TEST_F(SbtV1, RemoveInactivatesTheFile) {
  start1();
  int fd = writePiece("r1", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0);
  ASSERT_NE(sbtinfo(&se, const_cast<char*>("r1")), nullptr);
  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtremove(&se, const_cast<char*>("r1")), 0) << se.code << "/" << se.secondary;
  expectSe(0, 0);
  EXPECT_EQ(objectsWith("\t/r1\tactive"), 0) << admOut("objects");
  EXPECT_EQ(objectsWith("\t/r1\tinactive"), 1) << admOut("objects");
  EXPECT_EQ(entry(), nullptr);

  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtremove(&se, const_cast<char*>("r1")), -1);
  expectSe(SBT_E_REMOVE_NOTFOUND, 2);
  EXPECT_EQ(sbtremove(&se, const_cast<char*>("r1")), -1);
  expectSe(SBT_E_REMOVE_NOENTRY, 2014);
}

// A refused inactivation aborts its transaction; a refused commit fails
// with its reason.
TEST_F(SbtV1, RefusedRemoval) {
  start1("FAULT dpaDeleteObj 1 1 157\nFAULT dpaEndTxn 3 1 2302 9\n");
  int fd = writePiece("r2", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0);
  ASSERT_NE(sbtinfo(&se, const_cast<char*>("r2")), nullptr);
  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtremove(&se, const_cast<char*>("r2")), -1);
  expectSe(SBT_E_REMOVE_FAILED, 157);
  ASSERT_EQ(calls("dpaEndTxn").size(), 2u);
  EXPECT_EQ(field(calls("dpaEndTxn")[1], "vote"), "2");
  EXPECT_EQ(objectsWith("\t/r2\tactive"), 1);

  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtremove(&se, const_cast<char*>("r2")), -1);
  expectSe(SBT_E_REMOVE_FAILED, 9);
  EXPECT_EQ(objectsWith("\t/r2\tactive"), 1);
}

// The SBT 1.x roads take a name as exactly that file, though the server
// reads "*" as a pattern: with "keepme" stored, "keep*" is not found by the
// query, the removal or a read open, and a write open of "keep*" stores a
// file of its own.
TEST_F(SbtV1, StarInAFileNameIsNoPattern) {
  start1();
  int fd = writePiece("keepme", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(sbtinfo(&se, const_cast<char*>("keep*")), nullptr);
  expectSe(SBT_E_INFO_NOTFOUND, 2);

  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtremove(&se, const_cast<char*>("keep*")), -1);
  expectSe(SBT_E_REMOVE_NOTFOUND, 2);
  EXPECT_EQ(objectsWith("\t/keepme\tactive"), 1) << admOut("objects");

  ASSERT_TRUE(init1());
  EXPECT_EQ(open("keep*", 1), -1);
  expectSe(SBT_E_OPEN_NOTFOUND, 0);

  ASSERT_TRUE(init1());
  char pw[VEXO_PSWD_MAX + 2] = "secret1";
  ASSERT_EQ(psvexoUpdatePswd(pw, entry()->ctx), 0);
  fd = writePiece("keep*", 2);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0) << se.code << "/" << se.secondary;
  EXPECT_EQ(objectsWith("\t/keep*\tactive"), 1) << admOut("objects");
  EXPECT_EQ(objectsWith("\t/keepme\tactive"), 1) << admOut("objects");
}

// A removal whose commit is refused without a reason fails with the
// refusal's own code, and the file stays.
TEST_F(SbtV1, RemovalRefusedWithoutReason) {
  start1("FAULT dpaEndTxn 2 1 2302 0\n");
  int fd = writePiece("r3", 1);
  ASSERT_EQ(sbtclose(&se, fd, 1), 0);
  ASSERT_NE(sbtinfo(&se, const_cast<char*>("r3")), nullptr);
  ASSERT_TRUE(init1());
  EXPECT_EQ(sbtremove(&se, const_cast<char*>("r3")), -1);
  expectSe(SBT_E_REMOVE_FAILED, 2302);
  EXPECT_EQ(objectsWith("\t/r3\tactive"), 1);
}

// Log-on failures keep their cause in the secondary code and take the
// entry point's own code.
struct LogOnCase {
  const char* label;
  bool remove;        // sbtremove, else sbtinfo
  const char* fault;  // client option line
  bool password;
  int32_t code, secondary;
};
void PrintTo(const LogOnCase& c, std::ostream* os) { *os << c.label; }
class LogOnFailure : public SbtV1, public ::testing::WithParamInterface<LogOnCase> {};

TEST_P(LogOnFailure, TakesTheEntryPointsCode) {
  const LogOnCase& c = GetParam();
  start1(c.fault, c.password);
  char name[] = "any";
  if (c.remove)
    EXPECT_EQ(sbtremove(&se, name), -1);
  else
    EXPECT_EQ(sbtinfo(&se, name), nullptr);
  expectSe(c.code, c.secondary);
  EXPECT_EQ(entry(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogOnFailure,
    ::testing::Values(
        LogOnCase{"InfoLogOn", false, "FAULT dpaInit 1 5 -50\n", true, 7092, -50},
        LogOnCase{"InfoSessOpt", false, "FAULT dpaQuerySessOptions 1 1 3001\n", true, 7093, 3001},
        LogOnCase{"InfoPassword", false, "", false, 7011, 168},
        LogOnCase{"RemoveLogOn", true, "FAULT dpaInit 1 5 -50\n", true, 7083, -50},
        LogOnCase{"RemoveSessOpt", true, "FAULT dpaQuerySessOptions 1 1 3001\n", true, 7084, 3001},
        LogOnCase{"RemovePassword", true, "", false, 7085, 168}),
    [](const auto& info) { return std::string(info.param.label); });

// The whole cycle as the backup tool runs it, through the backup-tool
// stand-in and libmmlink.so: back up a file, query it, restore it, remove it.
TEST_F(SbtV1, BackupToolCycleThroughTheLibrary) {
  start1();
  std::string data;
  for (int k = 0; k < 70000; ++k) data += (char)('a' + k % 23);
  writeFile(dir + "/in.dat", data);
  auto drive = [&](const std::string& args, std::string* out) {
    return sbtdrive("--sbt1 -b 4096 " + args, out);
  };
  std::string out;
  ASSERT_EQ(drive("backup " + dir + "/in.dat cyc", &out), 0) << out;
  EXPECT_EQ(objectsWith("\t/cyc\tactive"), 1) << admOut("objects");
  EXPECT_EQ(drive("query cyc", &out), 0) << out;
  ASSERT_EQ(drive("restore cyc " + dir + "/out.dat", &out), 0) << out;
  EXPECT_EQ(readFile(dir + "/out.dat"), data);
  EXPECT_EQ(drive("delete cyc", &out), 0) << out;
  EXPECT_EQ(objectsWith("\t/cyc\tactive"), 0) << admOut("objects");
  EXPECT_NE(drive("restore cyc " + dir + "/again.dat", &out), 0) << out;
}

// The backup-tool stand-in on the library, both SBT versions, with a server
// that answers in pieces of 3000 bytes: a restore in the backup's block size
// reads every block whole and as written; a restore in blocks of 5000 of
// three blocks of 8192 fails at the fifth read, which would hold 4576 bytes
// (SBT 1.x: in blocks of 10240, at the third).
TEST_F(SbtV1, BackupToolStandInReadsWholeBlocksOnly) {
  start1("GETCHUNK 3000\n");
  writeFile(dir + "/s",
            "load\ninit\ninit2\nbackup sb1 block=8192\nwrite 3\nclose\n"
            "restore sb1 block=8192\nread\nclose\nrestore sb1 block=5000\nread 10\nclose\nend\n"
            "init\nv1open v1 2 block=8192\nv1write 3\nv1close 1\n"
            "v1open v1 1 block=8192\nv1read\nv1close 1\n"
            "init\nv1open v1 1 block=10240\nv1read 10\nunload\n");
  std::string out;
  sbtdrive("script " + dir + "/s", &out);   // the blocks of 5000 differ from its pattern
  const char* expected[] = {
      "sbtwrite2: 3 blocks, 0",
      "sbtclose2: 0",
      "sbtrestore: 0",
      "sbtread2 after 3 blocks: -1 error 7504 ''",
      "sbtclose2: 0",
      "sbtrestore: 0",
      ("sbtread2 after 4 blocks: -1 error 7501 'BKA2660E The backup piece does not end on a block "
       "boundary: its last block holds 4576 of 5000 bytes."),
      "sbtclose2: 0",
      "sbtwrite: 3 blocks, 0",
      "sbtclose: 0 bserc 0 0",
      "sbtread after 3 blocks: -1 bserc 7061 2505",
      "sbtread after 2 blocks: -1 bserc 7064 2660",
  };
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << out;
    at = found + strlen(line);
  }
  // The restores in the backup's block size saw the pattern they wrote.
  size_t v2End = out.find("sbtread2 after 3 blocks"), v1Start = out.find("sbtwrite: 3 blocks");
  EXPECT_EQ(out.substr(0, v2End).find("differs"), std::string::npos) << out;
  EXPECT_EQ(out.substr(v1Start, out.find("sbtread after 3 blocks") - v1Start).find("differs"),
            std::string::npos)
      << out;
}

}  // namespace
