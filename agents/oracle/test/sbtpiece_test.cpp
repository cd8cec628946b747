// Backup, restore, close and end of pieces through the SBT entry points,
// against the storage stand-in: one process per scenario, each with its own
// store, option file and password file.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>

#include "common/agttrace.h"
#include "oracle/test/piecetest.h"
#include "oracle/common/sbtpiece.h"

using namespace agenttest;

namespace {

const size_t BS = 8192;

// A backup of several blocks, named after the database of two DBNAME
// items, comes back byte for byte; both closes send their statistics.
TEST_F(PieceTest, BackupThenRestoreIsByteIdentical) {
  start();
  char a[] = "A", b[] = "B";
  uint64_t dbid = 42, ftype = SBTOBJ_FILETYPE_DATAFILE;
  sbtobject objs[] = {{SBTOBJ_DBNAME, a}, {SBTOBJ_DBID, &dbid}, {SBTOBJ_FILETYPE, &ftype},
                      {77, nullptr},      {SBTOBJ_DBNAME, b},  {SBTOBJ_END, nullptr}};
  backup("piece1", 5, BS, objs);
  EXPECT_EQ(ctx->state, ORC_STATE_BACKUP);
  EXPECT_STREQ(ctx->objFile.dbName, "\"AB\"");
  EXPECT_EQ(ctx->bufferCount, 5u);
  EXPECT_EQ(ctx->bytesTransferred, 5 * BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_EQ(ctx->dpaHandle, 0u);
  EXPECT_EQ(objectsWith("\t/vedivuz\t/\t/piece1\tactive"), 1);

  expectRestore("piece1", 5, BS);
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);

  std::string log = actlogText();
  EXPECT_NE(log.find("Backup piece stored: /vedivuz//piece1, 40960 bytes."), std::string::npos) << log;
  EXPECT_NE(log.find("(database \"AB\")"), std::string::npos) << log;
  EXPECT_NE(log.find("Backup piece restored: /vedivuz//piece1, 40960 bytes."), std::string::npos) << log;
  EXPECT_NE(log.find("Restore of /vedivuz//piece1 finished: 40960 bytes"), std::string::npos) << log;
  // Occupancy of the filespace is the piece's size.
  EXPECT_FALSE(calls("dpaUpdateFS").empty());
}

// A restore delivers only whole blocks, whatever the server's answers and
// the block sizes of backup and restore: every delivered block holds the
// piece's bytes at its place (the buffer is spoilt before every read), a
// piece that ends inside a block fails the read with 7501 and its message
// instead of handing back a padded block, and the data copy holds exactly
// the bytes delivered.
struct WholeBlockCase {
  const char* label;
  unsigned blocks;
  size_t writeSize, readSize;
  const char* client;   // client option lines: short answers, faults
};

class WholeBlocks : public PieceTest, public ::testing::WithParamInterface<WholeBlockCase> {};

TEST_P(WholeBlocks, AreDeliveredAndNothingElse) {
  const WholeBlockCase& c = GetParam();
  start("VEXO_TEST_FLAGS ORACLEDATA\n", c.client);
  backup("wb", c.blocks, c.writeSize);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  std::string piece = pieceBytes(c.blocks, c.writeSize);
  size_t whole = piece.size() / c.readSize;
  bool partial = piece.size() % c.readSize != 0;

  ASSERT_EQ(sbtrestore(ctx, 0, (char*)"wb", c.readSize), 0) << ctx->errorText;
  std::vector<char> buf(c.readSize);
  size_t got = 0;
  for (;;) {
    memset(buf.data(), 0x5A, buf.size());
    if (sbtread2(ctx, 0, buf.data()) != 0) break;
    ASSERT_LT(got, whole) << "more blocks than the piece holds";
    ASSERT_EQ(std::string(buf.begin(), buf.end()), piece.substr(got * c.readSize, c.readSize))
        << "block " << got;
    ++got;
  }
  EXPECT_EQ(got, whole);
  EXPECT_EQ(ctx->bytesTransferred, whole * c.readSize);
  EXPECT_EQ(ctx->bufferCount, whole);
  EXPECT_EQ(ctx->state, ORC_STATE_RESTORE_END);
  if (partial) {
    EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
    std::string want = "BKA2660E The backup piece does not end on a block boundary: its last block holds " +
                       std::to_string(piece.size() % c.readSize) + " of " + std::to_string(c.readSize) +
                       " bytes.";
    EXPECT_EQ(std::string(ctx->errorText).rfind(want, 0), 0u) << ctx->errorText;
    EXPECT_TRUE(has(errorLog(), want)) << readFile(errorLog());
  } else {
    EXPECT_EQ(ctx->sbtErrorCode, SBT_E_EOF);
    EXPECT_STREQ(ctx->errorText, "");
  }
  // The end was met: no further call goes to the server.
  size_t gets = calls("dpaGetData").size();
  EXPECT_EQ(sbtread2(ctx, 0, buf.data()), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_EOF);
  EXPECT_EQ(calls("dpaGetData").size(), gets);
  EXPECT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(readFile(logDir + "/wb.GET"), piece.substr(0, whole * c.readSize));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, WholeBlocks,
    ::testing::Values(
        WholeBlockCase{"SameBlockSize", 3, BS, BS, ""},
        WholeBlockCase{"SmallerBlockThatDividesThePiece", 3, BS, BS / 2, ""},
        WholeBlockCase{"LargerBlockThatDividesThePiece", 4, 2500, 5000, ""},
        WholeBlockCase{"AnswersShorterThanTheBlock", 3, BS, BS, "GETCHUNK 3000\n"},
        WholeBlockCase{"AnswerWithNothing", 3, BS, BS, "FAULT dpaGetData 2 2 2200\n"},
        WholeBlockCase{"PieceEndsInsideABlock", 3, BS, 5000, ""},
        WholeBlockCase{"ShortAnswersAndPieceEndsInsideABlock", 3, BS, 5000, "GETCHUNK 3000\n"},
        WholeBlockCase{"PieceSmallerThanOneBlock", 1, 3000, BS, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Calls in the wrong state are refused without touching the open piece;
// a close with nothing open is fine once, a second close is refused.
TEST_F(PieceTest, WrongStatesAreRefusedAndLeaveTheOpenPieceAlone) {
  start();
  EXPECT_EQ(sbtclose2(ctx, 0), 0) << "a close right after set-up has nothing to end";
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_EQ(sbtclose2(ctx, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find("BKA2614E"), std::string::npos) << ctx->errorText;

  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  ASSERT_EQ(sbtbackup(ctx, 0, (char*)"open1", none, BS, 0, 1, 0), 0) << ctx->errorText;
  std::vector<char> b0 = block(BS, 0);
  ASSERT_EQ(sbtwrite2(ctx, 0, b0.data()), 0);
  uint32_t handle = ctx->dpaHandle;

  // A second backup open and a restore open: refused, the state and the
  // piece's size and counters as they were.
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)"open2", none, 4 * BS, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find("BKA2614E"), std::string::npos) << ctx->errorText;
  EXPECT_EQ(sbtrestore(ctx, 0, (char*)"open1", 4 * BS), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_EQ(ctx->state, ORC_STATE_BACKUP);
  EXPECT_EQ(ctx->dpaHandle, handle);
  EXPECT_EQ(ctx->block_size, BS);
  EXPECT_EQ(ctx->bufferCount, 1u);
  EXPECT_STREQ(ctx->objFile.objName.ll, "/open1");

  std::vector<char> b1 = block(BS, 1);
  ASSERT_EQ(sbtwrite2(ctx, 0, b1.data()), 0);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  expectRestore("open1", 2, BS);

  // The second close after a piece ends no session a second time.
  size_t terms = calls("dpaTerminate").size();
  EXPECT_EQ(sbtclose2(ctx, 0), -1);
  EXPECT_EQ(calls("dpaTerminate").size(), terms);
}

// An active object of the name: 7503, the session ended, state 1, and the
// next open is accepted.
TEST_F(PieceTest, ExistingPieceIsRefused) {
  start();
  backup("dup", 1, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0);
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  size_t terms = calls("dpaTerminate").size();
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)"dup", none, BS, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_EXISTS);
  EXPECT_NE(std::string(ctx->errorText).find("BKA2503"), std::string::npos) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  EXPECT_EQ(ctx->dpaHandle, 0u);
  EXPECT_EQ(calls("dpaTerminate").size(), terms + 1);
  backup("dup2", 1, BS);
  EXPECT_EQ(sbtclose2(ctx, 0), 0);
  EXPECT_EQ(objectsWith("\t/dup\tactive"), 1);
}

// An open that fails once the session is up (the piece exists, the
// server refuses the start of the object, the aggregation buffer cannot be
// made) leaves no piece open: the session is ended, a write keeps the
// open's text, the close succeeds without storing anything, and the next
// open of the name works.
struct FailedOpenCase {
  const char* label;
  const char* agentExtra;
  const char* clientExtra;
  bool seedFirst;          // store the piece first, so the open finds it
  int64_t code;
};
void PrintTo(const FailedOpenCase& c, std::ostream* os) { *os << c.label; }
class FailedOpen : public PieceTest, public ::testing::WithParamInterface<FailedOpenCase> {};

TEST_P(FailedOpen, LeavesNoPieceOpen) {
  const FailedOpenCase& c = GetParam();
  start(c.agentExtra, c.clientExtra);
  if (c.seedFirst) {
    backup("fo", 1, 1024);
    ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  }
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  size_t terms = calls("dpaTerminate").size();
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)"fo", none, 1048576, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, c.code);
  const std::string openText = ctx->errorText;
  EXPECT_NE(openText, "");
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  EXPECT_EQ(ctx->dpaHandle, 0u);
  EXPECT_EQ(calls("dpaTerminate").size(), terms + 1);
  EXPECT_EQ(ctx->vaoBuffP, nullptr);

  size_t sends = calls("dpaSendData").size(), txns = calls("dpaEndTxn").size();
  std::vector<char> b = block(1024, 0);
  EXPECT_EQ(sbtwrite2(ctx, 0, b.data()), -1);
  EXPECT_EQ(ctx->errorText, openText);
  EXPECT_EQ(calls("dpaSendData").size(), sends) << "nothing is sent for a piece not open";
  EXPECT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(calls("dpaEndTxn").size(), txns) << "no transaction is ended twice";
  EXPECT_EQ(objectsWith("\t/fo\tactive"), c.seedFirst ? 1 : 0) << admOut("objects");

  if (c.seedFirst) return;
  backup("fo", 2, 1024);
  EXPECT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(objectsWith("\t/fo\tactive"), 1) << admOut("objects");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpen,
    ::testing::Values(FailedOpenCase{"PieceExists", "", "", true, SBT_E_EXISTS},
                      FailedOpenCase{"ObjectStartRefused", "", "FAULT dpaSendObj 1 1 11\n", false,
                                     SBT_E_GENERAL},
                      FailedOpenCase{"NoAggregationBuffer", "VEXO_TEST_FLAGS BUFFERORACLEDATA:5000\n",
                                     "", false, SBT_E_GENERAL},
                      // A lookup that fails at the server says nothing about
                      // the piece: the stored one must not be superseded.
                      FailedOpenCase{"ExistenceCheckFails", "", "FAULT dpaGetNextQObj 2 1 3009\n",
                                     true, SBT_E_EXISTS}),
    [](const auto& info) { return std::string(info.param.label); });

// Owners: a backup looks at every owner's pieces, since the server's commit
// would make another owner's active piece of the name inactive; restore,
// query and deletion match the configured owner exactly, though the server
// reads "*" in a query's owner as a pattern, and an empty owner matches
// every owner. The piece is stored by owner "other"; a session of each
// configured owner then tries all four.
struct OwnerCase {
  const char* label;
  const char* owner;   // the configured owner of the second session
  bool found;          // restore, query and deletion see the piece
};

class Owners : public PieceTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(Owners, OnlyTheConfiguredOwnersPieceIsSeen) {
  const OwnerCase& c = GetParam();
  start("VEXO_OWNER other\n");
  backup("shared", 2, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(sbtend(ctx, 0), 0);
  agentOptions("VEXO_NODE TESTNODE\nVEXO_PSWDPATH " + dir + "/pw\n" +
               (*c.owner == '\0' ? "" : std::string("VEXO_OWNER ") + c.owner + "\n"));
  bserc se{-1, -1};
  sbtInitItem in[] = {{SBTINIT_IN_END, nullptr}};
  sbtInitItem* out = nullptr;
  ASSERT_EQ(sbtinit(&se, in, &out), 0) << se.code << "/" << se.secondary;
  ASSERT_EQ(sbtinit2(ctx, 0, nullptr, nullptr), 0) << ctx->errorText;

  // Whoever asks, a backup of the name is refused.
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)"shared", none, BS, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_EXISTS);
  EXPECT_NE(std::string(ctx->errorText).find("BKA2503"), std::string::npos) << ctx->errorText;
  sbtclose2(ctx, 0);

  if (c.found) {
    expectRestore("shared", 2, BS);
  } else {
    EXPECT_EQ(sbtrestore(ctx, 0, (char*)"shared", BS), -1);
    EXPECT_EQ(ctx->sbtErrorCode, SBT_E_NOTFOUND) << ctx->errorText;
    sbtclose2(ctx, 0);
  }

  char* names[] = {(char*)"shared", nullptr};
  sbtbfinfo* reply = nullptr;
  ASSERT_EQ(sbtinfo2(ctx, 0, names, &reply), 0) << ctx->errorText;
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply[0].type, (uint64_t)SBTBFINFO_NAME);
  EXPECT_EQ(reply[1].type, (uint64_t)(c.found ? SBTBFINFO_METHOD : SBTBFINFO_NOTFOUND));

  EXPECT_EQ(sbtremove2(ctx, 0, names), 0) << ctx->errorText;
  // Deleted, or the one object of the name still active.
  EXPECT_EQ(objectsWith("\t/shared\t"), c.found ? 0 : 1) << admOut("objects");
  EXPECT_EQ(objectsWith("\t/shared\tactive"), c.found ? 0 : 1) << admOut("objects");
}

INSTANTIATE_TEST_SUITE_P(
    Configured, Owners,
    ::testing::Values(OwnerCase{"AnotherOwner", "alice", false},
                      OwnerCase{"PatternMatchingTheOwner", "o*", false},
                      OwnerCase{"PatternMatchingEveryOwner", "*", false},
                      OwnerCase{"TheOwner", "other", true},
                      OwnerCase{"EveryOwner", "", true}),
    [](const auto& info) { return std::string(info.param.label); });

// A name is exactly that piece, though the server reads "*" as a pattern:
// restoring "r*" with only "rz" stored finds nothing, and "pa*" can be
// backed up beside "pa1" and comes back as its own data.
TEST_F(PieceTest, StarInAPieceNameIsNoPattern) {
  start();
  backup("rz", 2, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(sbtrestore(ctx, 0, (char*)"r*", BS), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_NOTFOUND) << ctx->errorText;
  sbtclose2(ctx, 0);

  backup("pa1", 3, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  backup("pa*", 1, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(objectsWith("\t/pa*\tactive"), 1) << admOut("objects");
  EXPECT_EQ(objectsWith("\t/pa1\tactive"), 1) << admOut("objects");
  expectRestore("pa*", 1, BS);
  expectRestore("pa1", 3, BS);
}

// Piece names: 255 bytes is the longest that is taken whole; 256 is
// refused before any log-on, for backup and restore alike.
TEST_F(PieceTest, OverlongPieceNameIsRefusedBeforeLogOn) {
  start();
  std::string longest(255, 'n'), tooLong(256, 'n');
  backup(longest, 1, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(objectsWith("\t/" + longest + "\tactive"), 1);

  size_t logons = calls("dpaInitEx").size();
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)tooLong.c_str(), none, BS, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find("255 bytes"), std::string::npos) << ctx->errorText;
  EXPECT_EQ(sbtrestore(ctx, 0, (char*)tooLong.c_str(), BS), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_EQ(calls("dpaInitEx").size(), logons);
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  backup("after", 1, BS);
  EXPECT_EQ(sbtclose2(ctx, 0), 0);
}

// Open arguments the library cannot honour are refused before any log-on,
// for backup and restore alike: an empty name (like a missing one) and a
// block the storage API's 32-bit block length cannot carry, or an empty
// one, which would store nothing. The text names the size.
struct OpenArgCase {
  const char* label;
  const char* name;
  uint64_t blockSize;
  const char* text;
};
void PrintTo(const OpenArgCase& c, std::ostream* os) { *os << c.label; }
class OpenArguments : public PieceTest, public ::testing::WithParamInterface<OpenArgCase> {};

TEST_P(OpenArguments, AreRefusedBeforeLogOn) {
  const OpenArgCase& c = GetParam();
  start();
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)c.name, none, c.blockSize, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find(c.text), std::string::npos) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  ctx->errorText[0] = '\0';
  EXPECT_EQ(sbtrestore(ctx, 0, (char*)c.name, c.blockSize), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find(c.text), std::string::npos) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  EXPECT_TRUE(calls("dpaInitEx").empty());
  EXPECT_TRUE(has(errorLog(), c.text)) << readFile(errorLog());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenArguments,
    ::testing::Values(OpenArgCase{"EmptyName", "", BS, "BKA2501E"},
                      OpenArgCase{"BlockOfZero", "p", 0, "BKA2634E The block size of 0 bytes"},
                      OpenArgCase{"BlockOf4GiB", "p", 1ull << 32, "BKA2634E The block size of 4294967296 bytes"},
                      OpenArgCase{"BlockOver4GiB", "p", (1ull << 32) + 8192, "BKA2634E"}),
    [](const auto& info) { return std::string(info.param.label); });

// The largest block the API can carry is accepted.
TEST_F(PieceTest, LargestBlockSizeIsAccepted) {
  start();
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  ASSERT_EQ(sbtbackup(ctx, 0, (char*)"big", none, UINT32_MAX, 0, 1, 0), 0) << ctx->errorText;
  EXPECT_EQ(sbtclose2(ctx, 1), 0);
}

// A piece stored without any block restores as an empty piece: the first
// read is the end, without asking the server for data.
TEST_F(PieceTest, PieceWithoutBlocksRestoresEmpty) {
  start();
  backup("void", 0, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(objectsWith("\t/void\tactive"), 1) << admOut("objects");
  expectRestore("void", 0, BS);
  EXPECT_TRUE(calls("dpaGetData").empty());
}

// A failed send fails the write with 7501; later writes fail at once
// without sending and keep the failure's text; nothing is stored. The
// normal close then fails (7501, the failed send's text): the piece was
// never committed. Only the aborting close succeeds.
struct SendFault {
  const char* name;
  int code;
  unsigned long closeFlags;
};
class SendFailure : public PieceTest, public ::testing::WithParamInterface<SendFault> {};

TEST_P(SendFailure, FailsTheWriteAndCommitsNothing) {
  const SendFault& c = GetParam();
  start("", "FAULT dpaSendData 2 1 " + std::to_string(c.code) + "\n");
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  ASSERT_EQ(sbtbackup(ctx, 0, (char*)"bad", none, BS, 0, 1, 0), 0) << ctx->errorText;
  std::vector<char> b = block(BS, 0);
  ASSERT_EQ(sbtwrite2(ctx, 0, b.data()), 0);
  EXPECT_EQ(sbtwrite2(ctx, 0, b.data()), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  const std::string sendText = ctx->errorText;
  EXPECT_NE(sendText.find(std::to_string(c.code)), std::string::npos) << sendText;
  size_t sends = calls("dpaSendData").size();
  EXPECT_EQ(sbtwrite2(ctx, 0, b.data()), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_EQ(ctx->errorText, sendText);
  EXPECT_EQ(calls("dpaSendData").size(), sends);

  if (c.closeFlags == 1) {
    EXPECT_EQ(sbtclose2(ctx, 1), 0);
  } else {
    EXPECT_EQ(sbtclose2(ctx, c.closeFlags), -1);
    EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
    EXPECT_EQ(ctx->errorText, sendText);
  }
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_EQ(ctx->dpaHandle, 0u);
  EXPECT_EQ(objectsWith("\t/bad\t"), 0) << admOut("objects");
  EXPECT_EQ(actlogText().find("Backup piece stored"), std::string::npos);
  for (const std::string& line : calls("dpaEndTxn"))
    EXPECT_EQ(line.find("vote=1"), std::string::npos) << "a failed piece is never committed: " << line;

  // The next piece of the same name is stored.
  backup("bad", 1, BS);
  EXPECT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_EQ(objectsWith("\t/bad\tactive"), 1);
}

INSTANTIATE_TEST_SUITE_P(Codes, SendFailure,
                         ::testing::Values(SendFault{"RefusedThenClose", 157, 0},
                                           SendFault{"OtherThenClose", 3001, 0},
                                           SendFault{"RefusedThenAbort", 157, 1},
                                           SendFault{"OtherThenAbort", 3001, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The final flush of the aggregation buffer fails inside the close: the
// close fails with that send's text and nothing is stored.
TEST_F(PieceTest, FailedFinalFlushFailsTheClose) {
  start("VEXO_TEST_FLAGS BUFFERORACLEDATA:4\n", "FAULT dpaSendData 1 1 3001\n");
  backup("flush", 2, BS);
  EXPECT_TRUE(calls("dpaSendData").empty()) << "both blocks are held";
  EXPECT_EQ(sbtclose2(ctx, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find("3001"), std::string::npos) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_EQ(ctx->vaoBuffP, nullptr);
  EXPECT_EQ(objectsWith("\t/flush\t"), 0) << admOut("objects");
  EXPECT_EQ(actlogText().find("Backup piece stored"), std::string::npos);
}

// An aborting close commits nothing and sends no statistics; a refused
// commit fails the close with the reason's text.
TEST_F(PieceTest, AbortingCloseAndRefusedCommit) {
  start("", "FAULT dpaEndTxn 2 1 2302 7\n");
  backup("aborted", 2, BS);
  EXPECT_EQ(sbtclose2(ctx, 1), 0);
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_TRUE(calls("dpaEndSendObjEx").empty());
  EXPECT_EQ(objectsWith("\t/aborted\t"), 0);

  backup("refused", 2, BS);
  EXPECT_EQ(sbtclose2(ctx, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(ctx->errorText[0], '\0');
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_EQ(objectsWith("\t/refused\t"), 0);
  EXPECT_EQ(actlogText().find("Backup piece stored"), std::string::npos);
}

// A failed end of the object fails the close and aborts the transaction.
TEST_F(PieceTest, FailedEndOfObjectCommitsNothing) {
  start("", "FAULT dpaEndSendObjEx 1 1 3001\n");
  backup("halfway", 2, BS);
  EXPECT_EQ(sbtclose2(ctx, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_EQ(objectsWith("\t/halfway\t"), 0);
  ASSERT_FALSE(calls("dpaEndTxn").empty());
  EXPECT_NE(calls("dpaEndTxn").back().find("vote=2"), std::string::npos) << calls("dpaEndTxn").back();
}

// A restore open that fails (the piece is not on the server, the server
// refuses the get) ends its session at once and leaves the context ready:
// the close succeeds, and the backup tool's next open on it (another copy)
// restores. Only the server's "no such object" makes a piece missing (7502):
// a lookup that fails at the server fails the open with its text (7501).
struct FailedRestoreCase {
  const char* label;
  const char* piece;
  const char* clientExtra;
  int64_t code;
  const char* text;   // in the error text
};
void PrintTo(const FailedRestoreCase& c, std::ostream* os) { *os << c.label; }
class FailedRestore : public PieceTest, public ::testing::WithParamInterface<FailedRestoreCase> {};

TEST_P(FailedRestore, LeavesTheContextReadyForAnotherCopy) {
  const FailedRestoreCase& c = GetParam();
  start("", c.clientExtra);
  backup("copy1", 1, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  backup("copy2", 2, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  size_t terms = calls("dpaTerminate").size();
  EXPECT_EQ(sbtrestore(ctx, 0, (char*)c.piece, BS), -1);
  EXPECT_EQ(ctx->sbtErrorCode, c.code) << ctx->errorText;
  EXPECT_NE(ctx->errorText[0], '\0');
  EXPECT_NE(std::string(ctx->errorText).find(c.text), std::string::npos) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  EXPECT_EQ(ctx->dpaHandle, 0u);
  EXPECT_EQ(calls("dpaTerminate").size(), terms + 1);
  std::vector<char> b(BS);
  EXPECT_EQ(sbtread2(ctx, 0, b.data()), -1) << "no piece is open";
  EXPECT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  EXPECT_TRUE(calls("dpaEndGetObj").empty()) << "no get is ended that never started";
  expectRestore("copy2", 2, BS);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRestore,
    ::testing::Values(FailedRestoreCase{"NotOnTheServer", "nothere", "", SBT_E_NOTFOUND, ""},
                      FailedRestoreCase{"GetRefused", "copy1", "FAULT dpaBeginGetData 1 1 3009\n",
                                        SBT_E_GENERAL, "3009"},
                      // The restore's lookup is the third query (each backup
                      // checks that its name is free).
                      FailedRestoreCase{"QueryRefused", "copy1", "FAULT dpaBeginQuery 3 1 3009\n",
                                        SBT_E_GENERAL, "3009"},
                      FailedRestoreCase{"AnswerFails", "copy1", "FAULT dpaGetNextQObj 3 1 3009\n",
                                        SBT_E_GENERAL, "3009"}),
    [](const auto& info) { return std::string(info.param.label); });

// A failed read: 7501 with the API's text; the state stays open.
TEST_F(PieceTest, FailedReadIsReported) {
  start("", "FAULT dpaGetData 2 1 3001\n");
  backup("rd", 3, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0);
  ASSERT_EQ(sbtrestore(ctx, 0, (char*)"rd", BS), 0) << ctx->errorText;
  std::vector<char> buf(BS);
  EXPECT_EQ(sbtread2(ctx, 0, buf.data()), 0);
  EXPECT_EQ(sbtread2(ctx, 0, buf.data()), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find("3001"), std::string::npos) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_RESTORE);
  EXPECT_EQ(sbtclose2(ctx, 0), 0);
}

// ORACLEDATA: the copies hold what was sent and received, mode 0600; a piece
// name with "/" gets no copy, and the backup goes on.
TEST_F(PieceTest, DataCopyFiles) {
  start("VEXO_TEST_FLAGS ORACLEDATA\n");
  backup("cp", 2, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0);
  std::string sent = readFile(logDir + "/cp.SEND");
  std::vector<char> b0 = block(BS, 0), b1 = block(BS, 1);
  EXPECT_EQ(sent, std::string(b0.begin(), b0.end()) + std::string(b1.begin(), b1.end()));
  struct stat st;
  ASSERT_EQ(stat((logDir + "/cp.SEND").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  expectRestore("cp", 2, BS);
  EXPECT_EQ(readFile(logDir + "/cp.GET"), sent);

  std::filesystem::create_directories(logDir + "/sub");
  backup("sub/x", 1, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(logDir + "/sub/x.SEND"));
  EXPECT_EQ(objectsWith("\t/sub/x\tactive"), 1);

  // A link in place of the copy is not followed.
  std::string target = dir + "/target";
  writeFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (logDir + "/ln.SEND").c_str()), 0);
  backup("ln", 1, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0);
  EXPECT_EQ(readFile(target), "keep");

  // A copy another user made beforehand in a directory anyone may write is
  // left alone (it would hand that user the database's data); the backup
  // goes on.
  if (geteuid() != 0) return;
  ASSERT_EQ(chmod(logDir.c_str(), 01777), 0);
  writeFile(logDir + "/pl.SEND", "theirs");
  ASSERT_EQ(chown((logDir + "/pl.SEND").c_str(), 65534, 65534), 0);
  backup("pl", 1, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0);
  EXPECT_EQ(readFile(logDir + "/pl.SEND"), "theirs");
  EXPECT_EQ(objectsWith("\t/pl\tactive"), 1);
}

// BUFFERORACLEDATA:4 with six blocks: one send of four blocks, then the
// close sends the other two; the piece comes back whole.
TEST_F(PieceTest, AggregationBufferSendsGroupsOfBlocks) {
  start("VEXO_TEST_FLAGS BUFFERORACLEDATA:4\n");
  backup("agg", 6, BS);
  EXPECT_EQ(ctx->bufferCount, 1u);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  auto sends = calls("dpaSendData");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_NE(sends[0].find("len=" + std::to_string(4 * BS)), std::string::npos) << sends[0];
  EXPECT_NE(sends[1].find("len=" + std::to_string(2 * BS)), std::string::npos) << sends[1];
  EXPECT_EQ(ctx->vaoBuffP, nullptr);
  expectRestore("agg", 6, BS);
}

// BUFFERORACLEDATA:0 holds one block: every write sends at once.
TEST_F(PieceTest, AggregationOfOneBlockSendsEveryBlock) {
  start("VEXO_TEST_FLAGS BUFFERORACLEDATA:0\n");
  backup("one", 3, BS);
  EXPECT_EQ(ctx->bufferCount, 3u);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  auto sends = calls("dpaSendData");
  ASSERT_EQ(sends.size(), 3u);
  for (const std::string& line : sends) EXPECT_NE(line.find("len=" + std::to_string(BS)), std::string::npos) << line;
  expectRestore("one", 3, BS);
}

// A failed log-on (no password file; the server asking for retries five
// times) fails the open with 7501 and leaves the record where the next open
// is accepted.
TEST_F(PieceTest, FailedLogOnLeavesTheRecordReady) {
  start("", "FAULT dpaInitEx 1 5 -50\n");
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)"lo", none, BS, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  EXPECT_EQ(ctx->dpaHandle, 0u);

  std::filesystem::rename(dir + "/pw/VEXO.TESTNODE", dir + "/pw.saved");
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)"lo", none, BS, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_NE(std::string(ctx->errorText).find("BKA2519E"), std::string::npos) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  EXPECT_EQ(sbtrestore(ctx, 0, (char*)"lo", BS), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);

  std::filesystem::rename(dir + "/pw.saved", dir + "/pw/VEXO.TESTNODE");
  backup("lo", 1, BS);
  EXPECT_EQ(sbtclose2(ctx, 0), 0);
  expectRestore("lo", 1, BS);
}

// An aggregation buffer of 4 GiB or more is refused (7501) and the close
// then commits nothing and succeeds: no piece was open.
TEST_F(PieceTest, OversizedAggregationBufferFailsTheOpen) {
  start("VEXO_TEST_FLAGS BUFFERORACLEDATA:5000\n");
  sbtobject none[] = {{SBTOBJ_END, nullptr}};
  EXPECT_EQ(sbtbackup(ctx, 0, (char*)"huge", none, 1048576, 0, 1, 0), -1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  EXPECT_EQ(ctx->vaoBuffP, nullptr);
  EXPECT_EQ(sbtclose2(ctx, 0), 0) << "no piece was open";
  EXPECT_EQ(objectsWith("\t/huge\t"), 0);
}

// sbtend right after an open: the session is ended, nothing committed,
// the buffer and copy released (the sanitizer build sees any leak), the
// shutdown has run.
TEST_F(PieceTest, EndWithoutClose) {
  start("VEXO_TEST_FLAGS BUFFERORACLEDATA:4 ORACLEDATA\n");
  backup("noclose", 2, BS);
  EXPECT_NE(ctx->vaoBuffP, nullptr);
  size_t terms = calls("dpaTerminate").size();
  EXPECT_EQ(sbtend(ctx, 0), 0);
  ended = true;
  EXPECT_EQ(calls("dpaTerminate").size(), terms + 1);
  EXPECT_EQ(ctx->vaoBuffP, nullptr);
  EXPECT_EQ(ctx->testDataFile, nullptr);
  EXPECT_EQ(ctx->dpaHandle, 0u);
  EXPECT_EQ(ctx->state, ORC_STATE_IDLE);
  EXPECT_EQ(gDpaApiObjP, nullptr);
  EXPECT_EQ(calls("dpaCleanUp").size(), 1u);
  EXPECT_EQ(objectsWith("\t/noclose\t"), 0);
}

// sbtinit2 over the area of a session that still holds a piece: the
// piece's storage session (with its transaction) is ended, its buffer and
// copy released (the sanitizer build sees any leak), nothing is stored, and
// the area is set up afresh for the next piece of the same name.
TEST_F(PieceTest, SetUpAgainOverAnOpenPieceReleasesIt) {
  start("VEXO_TEST_FLAGS BUFFERORACLEDATA:4 ORACLEDATA\n");
  backup("held", 2, BS);
  ASSERT_NE(ctx->vaoBuffP, nullptr);
  ASSERT_NE(ctx->testDataFile, nullptr);
  std::string handle = std::to_string(ctx->dpaHandle);
  ASSERT_EQ(sbtinit2(ctx, 0, nullptr, nullptr), 0) << ctx->errorText;
  EXPECT_EQ(ctx->state, ORC_STATE_SETUP);
  EXPECT_EQ(ctx->dpaHandle, 0u);
  EXPECT_EQ(ctx->vaoBuffP, nullptr);
  ASSERT_FALSE(calls("dpaTerminate").empty());
  EXPECT_EQ(field(calls("dpaTerminate").back(), "h"), handle);
  EXPECT_EQ(objectsWith("\t/held\t"), 0);
  backup("held", 3, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  expectRestore("held", 3, BS);
}

// The SBT trace file at level 2 with blocks shorter than the 32 bytes a
// block dump shows: entry, exit and detail lines, dumps of the block's own
// bytes only (the sanitizer build sees any read past them).
TEST_F(PieceTest, SbtTraceOfShortBlocks) {
  std::string trc = dir + "/sbt.trc";
  start("", "", trc, 2);
  backup("tiny", 2, 16);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  expectRestore("tiny", 2, 16);
  std::string text = readFile(trc);
  for (const char* line : {" sbtbackup(): Enter", " sbtbackup(): Exit - OK", " sbtwrite2(): Sent Data to DPT Server",
                           " \n Buffer: ", " sbtclose2(): Exit - OK", " sbtrestore(): Exit - OK",
                           " sbtread2(): Exit - EOF", "BKA2526I", "BKA2527I"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// The entry lines of the data path's entry points name their own source
// position; a failed close names the session the piece had (the handle
// before the close ended it).
TEST_F(PieceTest, TraceLinesNameTheEntryPointAndTheSession) {
  std::string trc = dir + "/sbt.trc";
  start("VEXO_TRACE_FILE " + dir + "/agent.trc\nVEXO_TRACE_FLAGS ORCLEVEL1 ORCBUFF\n",
        "FAULT dpaEndTxn 1 1 2302 7\n", trc, 1);
  backup("pos", 1, BS);
  EXPECT_EQ(sbtclose2(ctx, 0), -1);
  ASSERT_FALSE(calls("dpaTerminate").empty());
  std::string handle = field(calls("dpaTerminate").back(), "h");
  ASSERT_NE(handle, "0");
  backup("pos", 1, BS);
  ASSERT_EQ(sbtclose2(ctx, 0), 0) << ctx->errorText;
  expectRestore("pos", 1, BS);

  std::string sbt = readFile(trc), agent = readFile(dir + "/agent.trc");
  for (const char* name : {"sbtbackup", "sbtwrite2", "sbtclose2", "sbtrestore", "sbtread2"}) {
    std::regex line(std::string(name) + "\\.cpp *\\( *[0-9]+\\): +" + name + "\\(\\): Enter");
    EXPECT_TRUE(std::regex_search(sbt, line)) << name << "\n" << sbt;
    EXPECT_TRUE(std::regex_search(agent, line)) << name << "\n" << agent;
  }
  EXPECT_NE(sbt.find(" sbtclose2(): Exit, dpaHandle = " + handle + ", rc = 7"), std::string::npos)
      << sbt;
}

// Without a context every entry point fails cleanly (sbtend succeeds).
TEST_F(PieceTest, NullContext) {
  start();
  EXPECT_EQ(sbtbackup(nullptr, 0, (char*)"x", nullptr, BS, 0, 1, 0), -1);
  EXPECT_EQ(sbtwrite2(nullptr, 0, nullptr), -1);
  EXPECT_EQ(sbtrestore(nullptr, 0, (char*)"x", BS), -1);
  EXPECT_EQ(sbtread2(nullptr, 0, nullptr), -1);
  EXPECT_EQ(sbtclose2(nullptr, 0), -1);
  std::string log = readFile(errorLog());
  EXPECT_NE(log.find("sbtwrite2(): the required argument ctx"), std::string::npos) << log;
  // A null buffer marks the piece failed, with a text that names it; the
  // close then fails with that text and nothing is stored.
  backup("nb", 0, BS);
  EXPECT_EQ(sbtwrite2(ctx, 0, nullptr), -1);
  EXPECT_EQ(ctx->sendErrorFlag, 1);
  EXPECT_EQ(ctx->sbtErrorCode, SBT_E_GENERAL);
  const std::string nullText = ctx->errorText;
  EXPECT_NE(nullText.find("BKA2539E sbtwrite2(): the required argument buf"), std::string::npos)
      << nullText;
  EXPECT_EQ(sbtclose2(ctx, 0), -1);
  EXPECT_EQ(ctx->errorText, nullText);
  EXPECT_EQ(objectsWith("\t/nb\t"), 0);
  // An end without a context succeeds; it ends no open session, ctx's
  // own end is the last.
  EXPECT_EQ(sbtend(nullptr, 0), 0);
  EXPECT_NE(gDpaApiObjP, nullptr);
  EXPECT_EQ(sbtend(ctx, 0), 0);
  ended = true;
  EXPECT_EQ(gDpaApiObjP, nullptr);
}

// ---- the statistics texts ----

struct StatsCase {
  const char* name;
  uint64_t bytes;
  int64_t secsAgo;
  int compressed;
  uint32_t compressedSize;
  uint8_t encryption;
  uint32_t lanFree;
  const char *elapsed, *throughput, *compression, *saving, *encr, *lan;
};

class Stats : public AgentTest, public ::testing::WithParamInterface<StatsCase> {};

TEST_P(Stats, Texts) {
  ASSERT_EQ(startMessages(), 0);
  const StatsCase& c = GetParam();
  std::unique_ptr<orcObj_t> rec{new orcObj_t()};
  time_t now = 1000000;
  rec->bytesTransferred = c.bytes;
  rec->objFile.startTime = now - c.secsAgo;
  rec->objFile.objCompressed = c.compressed;
  rec->objFile.compressedSize.lo = c.compressedSize;
  rec->objFile.encryptionType = c.encryption;
  rec->objFile.lanFreeBytes.lo = c.lanFree;
  sbtStats_t s;
  sbtBuildStats(rec.get(), now, &s);
  EXPECT_STREQ(s.bytes, std::to_string(c.bytes).c_str());
  EXPECT_STREQ(s.elapsed, c.elapsed);
  EXPECT_STREQ(s.throughput, c.throughput);
  EXPECT_STREQ(s.compression, c.compression);
  EXPECT_STREQ(s.saving, c.saving);
  EXPECT_STREQ(s.encryption, c.encr);
  EXPECT_STREQ(s.lanFree, c.lan);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Stats,
    ::testing::Values(
        StatsCase{"UnderASecond", 10485760, 0, 0, 0, 0, 0, "00:00:01", "10240.00", "No", "", "None", "No"},
        StatsCase{"Compressed", 100, 2, 1, 40, 0x08, 5, "00:00:02", "0.05", "Yes", ", 60%",
                  "AES_128BIT", "Yes"},
        StatsCase{"BothCiphers", 1024, 11107, 0, 0, 0x0C, 0, "03:05:07", "0.00", "No", "",
                  "AES_128BIT", "No"},
        StatsCase{"Des", 2048, 1, 0, 0, 0x04, 0, "00:00:01", "2.00", "No", "", "DES_56BIT", "No"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
