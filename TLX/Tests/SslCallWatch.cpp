// The TLS calls of the test program: every one is passed on to OpenSSL's function of the same
// name, found behind this program with dlsym(RTLD_NEXT). The base library calls them through its
// procedure linkage table, so a program's own definitions take their place.
#include "SslCallWatch.h"

#include <openssl/ssl.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> g_Watching{false};
std::atomic<int> g_Reads{0};
std::atomic<int> g_Writes{0};
std::atomic<int> g_Shutdowns{0};
std::atomic<int> g_ShutdownAnswers{0};
std::atomic<int> g_ShutdownAnswer{0};
std::atomic<SSL*> g_Writer{nullptr};

template <class F>
F Next(const char* name) {
    void* next = dlsym(RTLD_NEXT, name);
    if (!next)
        std::abort();
    return reinterpret_cast<F>(next);
}

void Count(std::atomic<int>& counter) {
    if (g_Watching)
        ++counter;
}

} // namespace

extern "C" {

int SSL_read(SSL* ssl, void* buffer, int size) {
    static const auto next = Next<int (*)(SSL*, void*, int)>("SSL_read");
    Count(g_Reads);
    return next(ssl, buffer, size);
}

int SSL_peek(SSL* ssl, void* buffer, int size) {
    static const auto next = Next<int (*)(SSL*, void*, int)>("SSL_peek");
    Count(g_Reads);
    return next(ssl, buffer, size);
}

int SSL_write(SSL* ssl, const void* data, int size) {
    static const auto next = Next<int (*)(SSL*, const void*, int)>("SSL_write");
    Count(g_Writes);
    if (g_Watching)
        g_Writer = ssl;
    return next(ssl, data, size);
}

int SSL_shutdown(SSL* ssl) {
    static const auto next = Next<int (*)(SSL*)>("SSL_shutdown");
    Count(g_Shutdowns);
    if (g_Watching && g_ShutdownAnswers > 0) {
        --g_ShutdownAnswers;
        return g_ShutdownAnswer;
    }
    return next(ssl);
}

} // extern "C"

namespace TlxTests {

CSslCallWatch::CSslCallWatch() {
    g_Reads = 0;
    g_Writes = 0;
    g_Shutdowns = 0;
    g_ShutdownAnswers = 0;
    g_Writer = nullptr;
    g_Watching = true;
}

CSslCallWatch::~CSslCallWatch() {
    g_Watching = false;
    g_ShutdownAnswers = 0;
}

int CSslCallWatch::Reads() const {
    return g_Reads;
}

int CSslCallWatch::Writes() const {
    return g_Writes;
}

int CSslCallWatch::Shutdowns() const {
    return g_Shutdowns;
}

ssl_st* CSslCallWatch::Writer() const {
    return g_Writer;
}

void CSslCallWatch::AnswerShutdown(int result, int times) {
    g_ShutdownAnswer = result;
    g_ShutdownAnswers = times;
}

} // namespace TlxTests
