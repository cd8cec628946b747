// The shared storage-API header: the entry-point list keeps the binding's
// lookup order, and the records keep the layouts the API library expects
// (the sizes and offsets are checked at compile time by the header itself).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dpaapi.h"

namespace {

#define NAME_OF(name, params, args) #name,
const char* const kListed[] = {DPA_ENTRY_POINTS(NAME_OF)};
#undef NAME_OF

TEST(DpaHeader, EntryPointsInLookupOrder) {
  // The lookup order is alphabetical but for two pairs.
  const std::vector<std::string> expected = {
      "dpaBeginGetData", "dpaBeginQuery", "dpaBeginTxn", "dpaBindMC",
      "dpaChangePW", "dpaCleanUp", "dpaCreateDesKeyEx", "dpaDecryptEx",
      "dpaDeleteAccess", "dpaDeleteFS", "dpaDeleteObj", "dpaEncryptEx",
      "dpaEndGetData", "dpaEndGetObj", "dpaEndQuery", "dpaEndSendObj",
      "dpaEndSendObjEx", "dpaEndTxn", "dpaEndTxnEx", "dpaGetData",
      "dpaGetNextQObj", "dpaGetObj", "dpaGroupHandler", "dpaInit",
      "dpaInitEx", "dpaLogEventEx", "dpaQueryAccess", "dpaQueryApiVersion",
      "dpaQueryApiVersionEx", "dpaQueryCliOptions", "dpaQuerySessInfo",
      "dpaQuerySessOptions", "dpaRegisterFS", "dpaRenameObj", "dpaRCMsg",
      "dpaRCMsgEx", "dpaSetAccess", "dpaSendData", "dpaSendObj", "dpaSetUp",
      "dpaTerminate", "dpaUpdateFS", "dpaUpdateObj"};
  ASSERT_EQ(sizeof kListed / sizeof kListed[0], expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i], kListed[i]) << "row " << i;
    EXPECT_LT(std::strlen(kListed[i]), 35u) << "fits a 35-byte row";
  }
}

}  // namespace
