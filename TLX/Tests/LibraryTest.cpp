// Libraries opened on first use: nothing is mapped before the first call, a symbol is bound with
// its own type, and a library or symbol that is missing fails with its name.
#include <gtest/gtest.h>

#include "Linux/TlxLibrary_Linux.h"

#include <dlfcn.h>

#include <string>

using TLX::Internals::Linux::CLibrary;

namespace {

bool Mapped(const char* soname) {
    return dlopen(soname, RTLD_LAZY | RTLD_NOLOAD) != nullptr;
}

// libldap: the base library only opens it for a directory login, so this test program has not
// mapped it before the test does.
TEST(Library, OpensOnTheFirstLookUpAndBindsASymbolWithItsType) {
    ASSERT_FALSE(Mapped(VX_LDAP_SONAME)) << "the base library must not load it at start";
    CLibrary library(VX_LDAP_SONAME);
    EXPECT_FALSE(Mapped(VX_LDAP_SONAME));

    char* (*describe)(int) = nullptr;
    ASSERT_TRUE(library.Bind("ldap_err2string", describe)) << library.Error();
    EXPECT_TRUE(Mapped(VX_LDAP_SONAME));
    EXPECT_STREQ(describe(0), "Success");
    EXPECT_EQ(library.Error(), "");
    // A symbol of a library it needs (liblber) is found through it too.
    EXPECT_NE(library.Find("ber_free"), nullptr);
}

TEST(Library, AMissingLibraryOrSymbolFailsWithItsNameAndLeavesThePointerAlone) {
    CLibrary missing("libvx-no-such-library.so.7");
    EXPECT_FALSE(missing.Open());
    void (*untouched)() = nullptr;
    EXPECT_FALSE(missing.Bind("anything", untouched));
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(missing.Error().rfind("libvx-no-such-library.so.7 could not be loaded: ", 0), 0u)
        << missing.Error();

    CLibrary present(VX_LDAP_SONAME);
    int (*none)() = nullptr;
    EXPECT_FALSE(present.Bind("vx_no_such_function", none));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(present.Error(), std::string(VX_LDAP_SONAME) + " has no vx_no_such_function");
}

} // namespace
