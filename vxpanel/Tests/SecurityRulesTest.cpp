// The entry rules of the disk security dialog: what each form sends, and the entries it refuses.
#include "RuiDiskSecurity.h"

#include "PiIds.h"

#include <gtest/gtest.h>

namespace {

using namespace RUI;

const std::string KEY8 = "12345678", KEY7 = "1234567", KEY32(32, 'k'), KEY33(33, 'k');

SECURITY_ENTRIES Rows(std::initializer_list<std::string> rows) {
    SECURITY_ENTRIES entries;
    std::size_t i = 0;
    for (const std::string& row : rows)
        entries.rows[i++] = row;
    return entries;
}

TEST(SecurityRules, EnablingTakesKeysOfEightToThirtyTwoCharactersConfirmed) {
    const struct {
        SECURITY_ENTRIES entries;
        unsigned error;
    } cases[] = {
        {Rows({"id", "", KEY7, KEY7}), ERR_INVALID_ENTRY},
        {Rows({"id", "", KEY33, KEY33}), ERR_INVALID_ENTRY},
        {Rows({"id", "", KEY8, KEY8}), 0},
        {Rows({"id", "", KEY32, KEY32}), 0},
        {Rows({"id", "", KEY8, "12345679"}), ERR_INVALID_ENTRY},
        {Rows({"", "", KEY8, KEY8}), ERR_INVALID_ENTRY},
        {Rows({"id", "", KEY8, KEY8, KEY7, KEY7}), ERR_INVALID_ENTRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries.rows[2] + " " + c.entries.rows[4]);
        const SECURITY_REQUEST request =
            SecurityRequest(PI::OP_SET_DISK_SECURITY, true, {"", "given", "boot"}, c.entries);
        EXPECT_EQ(request.error, c.error);
        EXPECT_EQ(request.operation, c.error == 0 ? PI::OP_SET_DISK_SECURITY : 0);
    }
    // Without a password the third parameter stays as the core sent it.
    const SECURITY_REQUEST request = SecurityRequest(
        PI::OP_SET_DISK_SECURITY, true, {"", "", "core's"}, Rows({"id", "", KEY8, KEY8}));
    EXPECT_EQ(request.parameters, (std::vector<std::string>{"id", KEY8, "core's"}));
}

TEST(SecurityRules, ManagingSendsTheCurrentKeyWithEveryChangeTheIdentifiersToo) {
    const std::vector<std::string> given{"old id", "", "", ""};
    // Only the password: the new key's place and the current key's both take the current key.
    SECURITY_REQUEST request =
        SecurityRequest(PI::OP_HANDLE_DISK_SECURITY, false, given,
                        Rows({"old id", KEY8, "", "", "bootword", "bootword"}));
    EXPECT_EQ(request.operation, PI::OP_MODIFY_DISK_SECURITY);
    EXPECT_EQ(request.parameters, (std::vector<std::string>{"old id", KEY8, KEY8, "bootword"}));
    // Only the identifier, without the current key: refused.
    request = SecurityRequest(PI::OP_MODIFY_DISK_SECURITY, false, given, Rows({"new id"}));
    EXPECT_EQ(request.error, ERR_INVALID_ENTRY);
    EXPECT_EQ(request.operation, 0);
    // With it: sent with the key in both places.
    request = SecurityRequest(PI::OP_MODIFY_DISK_SECURITY, false, given, Rows({"new id", KEY8}));
    EXPECT_EQ(request.operation, PI::OP_MODIFY_DISK_SECURITY);
    EXPECT_EQ(request.parameters, (std::vector<std::string>{"new id", KEY8, KEY8, ""}));
    // No change at all: nothing is sent.
    request = SecurityRequest(PI::OP_MODIFY_DISK_SECURITY, false, given, Rows({"old id"}));
    EXPECT_EQ(request.error, 0u);
    EXPECT_EQ(request.operation, 0);
}

TEST(SecurityRules, UnlockingSendsOnlyAValidKeyOtherThanTheGivenOne) {
    EXPECT_EQ(SecurityRequest(PI::OP_UNLOCK_FOREIGN_DISK, false, {""}, Rows({KEY7})).error,
              ERR_INVALID_ENTRY);
    EXPECT_EQ(SecurityRequest(PI::OP_UNLOCK_FOREIGN_DISK, false, {KEY8}, Rows({KEY8})).operation,
              0);
    const SECURITY_REQUEST request =
        SecurityRequest(PI::OP_UNLOCK_FOREIGN_DISK, false, {""}, Rows({KEY8}));
    EXPECT_EQ(request.operation, PI::OP_UNLOCK_FOREIGN_DISK);
    EXPECT_EQ(request.parameters, (std::vector<std::string>{KEY8}));
}

} // namespace
