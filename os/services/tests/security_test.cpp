#include <gtest/gtest.h>
#include <unistd.h>

#include "osl/errors.h"
#include "osl/system.h"
#include "osl/testing.h"

namespace osl {
namespace {

class SecurityTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetAll(); }
  void TearDown() override { testing::ResetAll(); }
};

std::vector<TokenGroup> Groups() {
  Handle token = OpenProcessToken();
  EXPECT_NE(token, kNullHandle);
  uint32_t needed = 0;
  EXPECT_FALSE(GetTokenGroups(token, nullptr, 0, &needed));
  EXPECT_EQ(LastError(), kErrInsufficientBuffer);
  std::vector<TokenGroup> groups(needed);
  if (needed > 1) {
    uint32_t again = 0;
    EXPECT_FALSE(GetTokenGroups(token, groups.data(), needed - 1, &again));
    EXPECT_EQ(again, needed);
  }
  EXPECT_TRUE(GetTokenGroups(token, groups.data(), needed, &needed));
  EXPECT_TRUE(CloseHandle(token));
  return groups;
}

const TokenGroup* FindAdmins(const std::vector<TokenGroup>& groups) {
  for (const auto& g : groups)
    if (g.sid == AdministratorsSid()) return &g;
  return nullptr;
}

TEST_F(SecurityTest, AdministratorsSidIsTheBuiltInGroup) {
  Sid sid = AdministratorsSid();
  EXPECT_EQ(sid.authority, 5);
  EXPECT_EQ(sid.sub_authorities, (std::vector<uint32_t>{32, 544}));
}

TEST_F(SecurityTest, RealAnswerFollowsTheEffectiveUser) {
  // Root always counts; otherwise it depends on CAP_SYS_ADMIN.
  if (geteuid() == 0) {
    EXPECT_TRUE(IsTokenMemberOfAdministrators());
  }
  EXPECT_EQ(FindAdmins(Groups()) != nullptr, IsTokenMemberOfAdministrators());
}

TEST_F(SecurityTest, TokenGroupsFollowTheAdministratorAnswer) {
  struct Case {
    int forced;
    bool deny_only;
    bool member;
    uint32_t admin_attributes;  // 0 = the group is absent
  };
  const Case cases[] = {
      {1, false, true, kGroupEnabled},
      {0, false, false, 0},
      {1, true, false, kGroupDenyOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.forced << " " << c.deny_only);
    testing::ForceAdministrator(c.forced);
    testing::ForceAdminGroupDenyOnly(c.deny_only);
    EXPECT_EQ(IsTokenMemberOfAdministrators(), c.member);
    auto groups = Groups();
    ASSERT_FALSE(groups.empty());  // the users group is always there
    const TokenGroup* admins = FindAdmins(groups);
    EXPECT_EQ(admins ? admins->attributes : 0u, c.admin_attributes);
  }
}

TEST_F(SecurityTest, TokensOpenOnlyForTheProcess) {
  EXPECT_EQ(OpenThreadToken(), kNullHandle);
  EXPECT_EQ(LastError(), kErrNoToken);
  uint32_t needed;
  EXPECT_FALSE(GetTokenGroups(1234, nullptr, 0, &needed));
  EXPECT_EQ(LastError(), kErrInvalidHandle);
  Handle token = OpenProcessToken();
  EXPECT_FALSE(GetTokenGroups(token, nullptr, 0, nullptr));
  EXPECT_EQ(LastError(), kErrInvalidParameter);
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(EnablePrivilege(token, "SeShutdownPrivilege"));  // closed
  EXPECT_EQ(LastError(), kErrInvalidHandle);
}

TEST_F(SecurityTest, RestartNeedsTheShutdownPrivilegeAndIsOnlyRecorded) {
  EXPECT_EQ(RequestSystemRestart(), 0u);
  EXPECT_EQ(LastError(), kErrPrivilegeNotHeld);
  EXPECT_EQ(RestartRequestCount(), 0u);

  Handle token = OpenProcessToken();
  EXPECT_FALSE(EnablePrivilege(token, "SeDebugPrivilege"));
  EXPECT_EQ(LastError(), kErrNoSuchPrivilege);
  EXPECT_EQ(RequestSystemRestart(), 0u);
  ASSERT_TRUE(EnablePrivilege(token, "SeShutdownPrivilege"));
  CloseHandle(token);
  EXPECT_NE(RequestSystemRestart(), 0u);
  EXPECT_NE(RequestSystemRestart(), 0u);
  EXPECT_EQ(RestartRequestCount(), 2u);
  testing::ResetAll();
  EXPECT_EQ(RestartRequestCount(), 0u);
  EXPECT_EQ(RequestSystemRestart(), 0u);
}

}  // namespace
}  // namespace osl
