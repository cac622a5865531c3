// Watches the TLS calls of the socket under test. The TLS socket test program defines SSL_read,
// SSL_peek, SSL_write and SSL_shutdown itself (SslCallWatch.cpp); each passes its call on to
// OpenSSL, and while a watch lives it counts the calls and can answer SSL_shutdown as no real
// peer would, to reach the socket's bound on repeated shutdown calls.
#pragma once

struct ssl_st;

namespace TlxTests {

class CSslCallWatch {
public:
    CSslCallWatch();
    CSslCallWatch(const CSslCallWatch&) = delete;
    CSslCallWatch& operator=(const CSslCallWatch&) = delete;
    ~CSslCallWatch();

    // Calls of SSL_read and SSL_peek together, of SSL_write and of SSL_shutdown.
    int Reads() const;
    int Writes() const;
    int Shutdowns() const;
    // The connection of the last SSL_write watched, or nullptr.
    ssl_st* Writer() const;

    // The next `times` SSL_shutdown calls are not made but answer `result`.
    void AnswerShutdown(int result, int times);
};

} // namespace TlxTests
