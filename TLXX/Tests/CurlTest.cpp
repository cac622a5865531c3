// libcurl bound on first use: the build's libcurl answers through it, and a libcurl that cannot be
// loaded makes every call fail the way a libcurl that cannot start does, never crash.
#include <gtest/gtest.h>

#include "TlxxCurl.h"

#include <string>

namespace {

TEST(Curl, TheBuildsLibcurlIsBoundAndAnswers) {
    const TLXX::Curl::Functions& curl = TLXX::Curl::Api();
    EXPECT_EQ(TLXX::Curl::LoadError(), "");
    EXPECT_STREQ(curl.easy_strerror(CURLE_OK), "No error");
    CURL* handle = curl.easy_init();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(curl.easy_setopt(handle, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    EXPECT_EQ(curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 1000L), CURLE_OK);
    long status = -1;
    EXPECT_EQ(curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    EXPECT_EQ(status, 0);
    curl.easy_cleanup(handle);
    curl_slist* list = curl.slist_append(nullptr, "Expect:");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->data, "Expect:");
    curl.slist_free_all(list);
}

TEST(Curl, ALibcurlThatCannotBeLoadedFailsEveryCallAsAFailedStart) {
    std::string error;
    const TLXX::Curl::Functions curl = TLXX::Curl::Bind("libvx-no-such-curl.so.4", error);
    EXPECT_EQ(error.rfind("libvx-no-such-curl.so.4 could not be loaded: ", 0), 0u) << error;
    EXPECT_EQ(curl.global_init(CURL_GLOBAL_ALL), CURLE_FAILED_INIT);
    curl.global_cleanup();
    CURL* handle = curl.easy_init();
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(curl.easy_setopt(handle, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_FAILED_INIT);
    EXPECT_EQ(curl.easy_perform(handle), CURLE_FAILED_INIT);
    long status = -1;
    EXPECT_EQ(curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status), CURLE_FAILED_INIT);
    EXPECT_EQ(status, -1);
    EXPECT_STREQ(curl.easy_strerror(CURLE_FAILED_INIT), "libcurl could not be loaded");
    EXPECT_EQ(curl.slist_append(nullptr, "Expect:"), nullptr);
    curl.slist_free_all(nullptr);
    curl.easy_reset(handle);
    curl.easy_cleanup(handle);
}

} // namespace
