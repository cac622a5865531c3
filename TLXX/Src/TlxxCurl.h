// libcurl's easy interface, as the mail sender and the dispatcher's REST forwarder call it. The
// library is opened on the first call rather than linked, so that the programs that link these
// libraries and never send a mail or forward a request (the command line) do not map and bind
// libcurl and everything it needs at each start.
//
// Where libcurl cannot be loaded, every function fails as libcurl does when it cannot start: no
// handle, CURLE_FAILED_INIT, nothing appended. The callers' own error paths then report it, and
// LoadError() says why.
#pragma once

#include <curl/curl.h>

#include <string>

namespace TLXX::Curl {

struct Functions {
    CURLcode (*global_init)(long flags);
    void (*global_cleanup)();
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL* handle);
    void (*easy_reset)(CURL* handle);
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    const char* (*easy_strerror)(CURLcode code);
    curl_slist* (*slist_append)(curl_slist* list, const char* entry);
    void (*slist_free_all)(curl_slist* list);
};

// The functions of the libcurl this was built with, bound on the first call.
const Functions& Api();
// Empty once libcurl is bound; otherwise why it could not be.
std::string LoadError();

// The functions of the library named soname: libcurl's when it loads and has them all, the failing
// ones otherwise (with the reason in error). Api() is this for the libcurl of the build, once.
Functions Bind(const char* soname, std::string& error);

} // namespace TLXX::Curl
