// libcurl bound through the dynamic loader on first use.
#include "TlxxCurl.h"

#include "Linux/TlxLibrary_Linux.h"

namespace TLXX::Curl {

namespace {

CURLcode FailedInit(long) {
    return CURLE_FAILED_INIT;
}
void NoCleanup() {}
CURL* NoHandle() {
    return nullptr;
}
void NoHandleAction(CURL*) {}
CURLcode NoOption(CURL*, CURLoption, ...) {
    return CURLE_FAILED_INIT;
}
CURLcode NoTransfer(CURL*) {
    return CURLE_FAILED_INIT;
}
CURLcode NoInfo(CURL*, CURLINFO, ...) {
    return CURLE_FAILED_INIT;
}
const char* NotLoaded(CURLcode) {
    return "libcurl could not be loaded";
}
curl_slist* NoList(curl_slist*, const char*) {
    return nullptr;
}
void NoListFree(curl_slist*) {}

const Functions kFailing = {FailedInit,     NoCleanup, NoHandle,   NoHandleAction,
                            NoHandleAction, NoOption,  NoTransfer, NoInfo,
                            NotLoaded,      NoList,    NoListFree};

struct Bound {
    Functions functions;
    std::string error;
};

const Bound& Once() {
    static const Bound bound = [] {
        Bound made;
        made.functions = Bind(VX_CURL_SONAME, made.error);
        return made;
    }();
    return bound;
}

} // namespace

Functions Bind(const char* soname, std::string& error) {
    // The library stays loaded when this object ends (see CLibrary), and with it the functions.
    TLX::Internals::Linux::CLibrary library(soname);
    Functions bound = kFailing;
    const bool all = library.Bind("curl_global_init", bound.global_init) &&
                     library.Bind("curl_global_cleanup", bound.global_cleanup) &&
                     library.Bind("curl_easy_init", bound.easy_init) &&
                     library.Bind("curl_easy_cleanup", bound.easy_cleanup) &&
                     library.Bind("curl_easy_reset", bound.easy_reset) &&
                     library.Bind("curl_easy_setopt", bound.easy_setopt) &&
                     library.Bind("curl_easy_perform", bound.easy_perform) &&
                     library.Bind("curl_easy_getinfo", bound.easy_getinfo) &&
                     library.Bind("curl_easy_strerror", bound.easy_strerror) &&
                     library.Bind("curl_slist_append", bound.slist_append) &&
                     library.Bind("curl_slist_free_all", bound.slist_free_all);
    if (all) {
        error.clear();
        return bound;
    }
    error = library.Error();
    return kFailing;
}

const Functions& Api() {
    return Once().functions;
}

std::string LoadError() {
    return Once().error;
}

} // namespace TLXX::Curl
