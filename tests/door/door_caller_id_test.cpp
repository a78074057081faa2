// The user-id a door's caller plays under: one per board and caller, never
// one the log-on prompt takes, always within the player file's owner field.
#include "door/caller_id.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/accounts/account_store.h"
#include "host/util/userid.h"

namespace {

using door::board_name;
using door::caller_userid;

TEST(BoardName, DropsTheVersion) {
  struct Case {
    const char* line;
    const char* name;
  };
  const Case cases[] = {
      {"Synchronet 3.19b", "Synchronet"},
      {"  Mystic BBS v1.12 A47 ", "Mystic BBS"},
      {"WWIV 5.7.2.3456", "WWIV"},
      {"ENiGMA 1/2 v0.0.13-beta", "ENiGMA"},
      {"My Board", "My Board"},
      {"Vortex\tV2", "Vortex"},
      {"Velvet", "Velvet"},  // a "v" without a digit is part of the name
      {"3.19b", "3.19b"},    // nothing but a version: kept whole
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(board_name(c.line), c.name) << c.line;
}

TEST(CallerUserid, OnePerBoardAndCallerAndNoneALogOnTakes) {
  const std::string long_name = "Bartholomew Longname-Smythe the Third";
  struct Case {
    const char* board;
    std::string caller;
  };
  const Case cases[] = {
      {"Synchronet", "Elsbeth"},
      {"Mystic BBS", "Elsbeth"},  // the same caller on another board
      {"Synchronet", "sysop"},
      {"Synchronet", long_name},
      {"Synchronet", long_name + "s"},  // differs past the cut
      {"Synchronet", std::string(23, 'x')},
      {"Synchronet", std::string(24, 'x')},
      {"Synchronet", "Ann~x"},
      {"Synchronet",
       "\x8e"
       "mile"},  // CP437 bytes are kept
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    const std::string userid = caller_userid(c.board, c.caller);
    EXPECT_LE(userid.size(), door::kUseridMost);
    EXPECT_FALSE(host::valid_userid(userid));  // no log-on or sign-up reaches it
    for (const std::string& other : seen) EXPECT_FALSE(host::same_userid(userid, other)) << other;
    seen.insert(userid);
  }
  // Short names are kept as they are, and the case of letters does not
  // make another user-id, of the board or the caller.
  EXPECT_EQ(caller_userid("Synchronet", "Elsbeth").substr(0, 8), "Elsbeth@");
  EXPECT_TRUE(host::same_userid(caller_userid("SYNCHRONET", "ELSBETH"),
                                caller_userid("Synchronet", "Elsbeth")));
  EXPECT_TRUE(
      host::same_userid(caller_userid("Synchronet", long_name),
                        caller_userid("synchronet", "BARTHOLOMEW longname-smythe THE THIRD")));
  EXPECT_EQ(caller_userid("Synchronet", std::string(23, 'x')),
            std::string(23, 'x') + "@" + caller_userid("Synchronet", "a").substr(2));
}

}  // namespace
