// The answers of a request: heads, bodies, files of the web folder, redirects and launch files.
#include "DpHttpReq.h"

#include "RestStatusPhrases.h"

#include "DpModule.h"
#include "Linux/DpDescriptor_Linux.h"

#include "TlxExceptions.h"
#include "TlxHttp.h"
#include "TlxXml.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

namespace DP {

using TLX::Http::EqualNoCase;
using TLX::Http::StatusLine;
using TLX::Sockets::CSocket;
using TLX::Strings::CStringVar;
using TLX::Threading::CThrowState;

namespace {

constexpr unsigned DP_ERR_ANSWER_TOO_LONG = 0x21010016;

// The path of a file with every link, "." and ".." resolved; empty when it does not exist.
std::string RealPath(const std::string& name) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The real path of the web folder, resolved once per thread for each folder text: every file
// request is checked against it.
const std::string& RealWebFolder(const std::string& folder) {
    thread_local std::string given;
    thread_local std::string real;
    if (real.empty() || given != folder) {
        real = RealPath(folder);
        given = folder;
    }
    return real;
}

constexpr int FILE_OPEN_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// The web folder, opened once per thread for each folder text, for its files to be opened beneath
// it; it is opened again when the folder's name has come to stand for another folder.
class CWebFolderHandle {
public:
    // The folder's descriptor; negative when the folder cannot be opened.
    int Get(const std::string& folder) {
        struct stat named {};
        if (::stat(folder.c_str(), &named) != 0 || !S_ISDIR(named.st_mode)) {
            Forget();
            return -1;
        }
        if (m_Folder.Get() >= 0 && m_Given == folder && m_Device == named.st_dev &&
            m_Node == named.st_ino)
            return m_Folder.Get();
        Forget();
        m_Folder.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat opened {};
        if (m_Folder.Get() < 0 || ::fstat(m_Folder.Get(), &opened) != 0) {
            Forget();
            return -1;
        }
        m_Given = folder;
        m_Device = opened.st_dev;
        m_Node = opened.st_ino;
        return m_Folder.Get();
    }

private:
    void Forget() {
        m_Folder.Reset();
        m_Given.clear();
    }

    Linux::CDescriptor m_Folder{-1};
    std::string m_Given;
    dev_t m_Device = 0;
    ino_t m_Node = 0;
};

// The file of the folder that the request's path names, opened only if no step of its path,
// links included, leads out of the folder; negative otherwise, and where the system cannot tell.
int OpenBeneath(const std::string& folder, const char* path) {
    while (*path == '/')
        ++path;
    if (*path == 0)
        return -1;
    thread_local CWebFolderHandle handle;
    const int root = handle.Get(folder);
    if (root < 0)
        return -1;
    open_how how{};
    how.flags = FILE_OPEN_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, root, path, &how, sizeof how));
}

// Reads length bytes of the file from its position on; false when the file ends before.
bool ReadWhole(int descriptor, char* data, uint64_t length) {
    while (length > 0) {
        ssize_t got = ::read(descriptor, data, length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        length -= static_cast<uint64_t>(got);
    }
    return true;
}

// What a header line may carry: control characters would end the line early and let request data
// write header lines of their own.
std::string HeaderValue(const char* text) {
    std::string value;
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F)
            value += *c;
    return value;
}

std::string HeaderValue(const CStringVar& text) {
    return HeaderValue(text.C_Str());
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

const char* CHttpReq::ContentType(const std::string& fileName) {
    static const struct {
        const char* Extension;
        const char* Type;
    } TYPES[] = {
        {".css", "text/css"},
        {".html", "text/html"},
        {".htm", "text/html"},
        {".shtml", "text/html"},
        {".js", "text/javascript"},
        {".sjt", "text/plain"},
        {".txt", "text/plain"},
        {".xml", "text/xml"},
        {".jar", "application/java-archive"},
        {".json", "application/json"},
        {".mdb", "application/msaccess"},
        {".xls", "application/msexcel"},
        {".doc", "application/msword"},
        {".exe", "application/octet-stream"},
        {".pdf", "application/pdf"},
        {".rtf", "application/rtf"},
        {".z", "application/x-compress"},
        {".tgz", "application/x-compressed"},
        {".gz", "application/x-compressed"},
        {".gzip", "application/x-gzip"},
        {".jnlp", "application/x-java-jnlp-file"},
        {".rar", "application/x-rar-compressed"},
        {".swf", "application/x-shockwave-flash"},
        {".tar", "application/x-tar"},
        {".zip", "application/x-zip-compressed"},
        {".ra", "audio/x-pn-realaudio"},
        {".ram", "audio/x-pn-realaudio"},
        {".wav", "audio/x-wav"},
        {".gif", "image/gif"},
        {".jpeg", "image/jpeg"},
        {".jpe", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".avi", "video/avi"},
        {".mp3", "video/mpeg"},
        {".mpeg", "video/mpeg"},
        {".mpg", "video/mpeg"},
        {".mov", "video/quicktime"},
        {".qt", "video/quicktime"},
    };
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return "text/plain";
    std::string extension = fileName.substr(dot);
    for (const auto& entry : TYPES)
        if (extension == entry.Extension)
            return entry.Type;
    return "application/octet-stream";
}

// The calendar is computed here: gmtime_r takes the C library's time-zone lock, on which the
// three dates of every answer queued across the threads of the port.
std::string CHttpReq::TimeText(int64_t time) {
    static const char DAYS[] = "SunMonTueWedThuFriSat";
    static const char MONTHS[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int64_t days = time / 86400;
    int64_t seconds = time % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // 1 January 1970 was a Thursday.
    const auto weekday = static_cast<int>((days % 7 + 11) % 7);
    // Days since 1 March of year 0 in 400-year eras, whose years begin with March so that the
    // leap day is the last day of a year.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t ofEra = days - era * 146097;
    const int64_t yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
    const int64_t ofYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t fromMarch = (5 * ofYear + 2) / 153;
    const auto day = static_cast<int>(ofYear - (153 * fromMarch + 2) / 5 + 1);
    const auto month = static_cast<int>(fromMarch < 10 ? fromMarch + 2 : fromMarch - 10);
    const int64_t year = yearOfEra + era * 400 + (month < 2 ? 1 : 0);
    if (year < 0 || year > 9999) {
        char text[48];
        std::snprintf(text, sizeof(text), "%.3s, %02d %.3s %04lld %02d:%02d:%02d GMT",
                      DAYS + 3 * weekday, day, MONTHS + 3 * month, static_cast<long long>(year),
                      static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60));
        return text;
    }
    // Written by hand: three formatted prints an answer cost more than the rest of its head.
    char text[] = "Ddd, 00 Mmm 0000 00:00:00 GMT";
    const auto digits = [&text](size_t at, int64_t value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    std::memcpy(text, DAYS + 3 * weekday, 3);
    digits(5, day, 2);
    std::memcpy(text + 8, MONTHS + 3 * month, 3);
    digits(12, year, 4);
    digits(17, seconds / 3600, 2);
    digits(20, seconds / 60 % 60, 2);
    digits(23, seconds % 60, 2);
    return text;
}

void CHttpReq::SendHead(const std::string& head, uint64_t length) {
    m_uSendRemaining = length + head.size();
    m_uHeaderRemaining = head.size();
    if (m_bBuffered) {
        // The answer replaces the body, which has been read by now.
        ReserveBuffer(m_uSendRemaining);
        m_uBufferPos = 0;
        SendData(head.data(), head.size());
        return;
    }
    CSocket& socket = m_pSocket->Socket();
    // The header may wait for the body's first piece; the body's pieces go out at once.
    socket.TCP_NoSendDelay(false);
    SendData(head.data(), head.size());
    socket.TCP_NoSendDelay(true);
}

void CHttpReq::SendWhole(std::string head, const void* body, uint64_t length) {
    m_uSendRemaining = length + head.size();
    m_uHeaderRemaining = head.size();
    if (m_bBuffered) {
        ReserveBuffer(m_uSendRemaining);
        m_uBufferPos = 0;
    } else {
        // Nothing of this answer waits for an acknowledgement of the one before.
        m_pSocket->Socket().TCP_NoSendDelay(true);
    }
    if (length > 0)
        head.append(static_cast<const char*>(body), length);
    SendData(head.data(), head.size());
}

std::string CHttpReq::ResponseHead(uint64_t length, unsigned status, const char* contentType,
                                   unsigned cacheSeconds) {
    std::string head = StatusLine(HeaderValue(m_HttpVersion), status);
    if (m_Cookie.Length() > 0) {
        std::string path = HeaderValue(m_CookiePath);
        // Scripts never see the cookie, other sites never send it, and over TLS it never
        // travels in the clear.
        std::string attributes =
            std::string("; HttpOnly; SameSite=Strict") + (IsSecure() ? "; Secure" : "") + "\r\n";
        if (std::strcmp(m_Cookie.C_Str(), "-") == 0)
            head += "Set-Cookie: KOVA=; Path=" + path + attributes;
        else
            head += "Set-Cookie: KOVA=" + HeaderValue(m_Cookie) + "; Path=" + path + attributes;
    }
    head += cacheSeconds != 0 ? "Cache-Control: public\r\nPragma: public\r\n"
                              : "Cache-Control: no-store\r\nPragma: no-cache\r\n";
    if (m_Date.Length() == 0) {
        m_tResponse = Now();
        m_Date = TimeText(m_tResponse).c_str();
        m_LastModified = m_Date;
    }
    head += std::string("Connection: ") +
            (m_bKeepAlive ? "Keep-Alive\r\nKeep-Alive: timeout=30,max=999" : "Close") + "\r\n";
    head += "Date: " + HeaderValue(m_Date) + "\r\n";
    head += "Expires: " + TimeText(m_tResponse + cacheSeconds) + "\r\n";
    head += "Last-Modified: " + HeaderValue(m_LastModified) + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += "Server: KOVA\r\n"
            "Strict-Transport-Security: max-age=63072000; includeSubDomains; preload\r\n"
            "Content-Security-Policy: script-src https: 'self' 'unsafe-inline' "
            "'unsafe-eval'; default-src 'self'; img-src data: *; style-src 'unsafe-inline' *; "
            "font-src data: 'self'; connect-src 'self'\r\n"
            "X-Frame-Options: sameorigin\r\n";
    head += "Content-Type: " + HeaderValue(contentType) + "\r\n\r\n";
    return head;
}

unsigned CHttpReq::SendResponseHeader(uint64_t length, unsigned status, const char* contentType,
                                      unsigned cacheSeconds) {
    CThrowState ts;
    try {
        SendHead(ResponseHead(length, status, contentType, cacheSeconds), length);
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "Ups, something was wrong!");
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::SendData(const void* data, uint64_t length) {
    CThrowState ts;
    try {
        if (length > m_uSendRemaining)
            TLX_RAISE(ts, DP_ERR_ANSWER_TOO_LONG, "%d : %d", static_cast<int64_t>(length),
                      static_cast<int64_t>(m_uSendRemaining));
        m_uSendRemaining -= length;
        // The answer to HEAD declares its body but carries only the header.
        uint64_t send = m_bHeadOnly ? std::min(length, m_uHeaderRemaining) : length;
        m_uHeaderRemaining -= std::min(length, m_uHeaderRemaining);
        if (send == 0)
            return 1;
        if (m_bBuffered) {
            std::memcpy(m_pBuffer.get() + m_uBufferPos, data, send);
            m_uBufferPos += send;
        } else {
            m_pSocket->Socket().Write(data, send);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::SendResponse(const void* body, uint64_t length, unsigned status,
                                const char* contentType, unsigned cacheSeconds) {
    CThrowState ts;
    try {
        m_tResponse = Now();
        m_Date = TimeText(m_tResponse).c_str();
        m_LastModified = m_Date;
        SendWhole(ResponseHead(length, status, contentType, cacheSeconds), body, length);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::SendResponseFile(const char* fileName, const char* contentType,
                                    unsigned cacheSeconds) {
    if (std::string(fileName).find("..") != std::string::npos)
        return SendOpenedFile(-1, fileName, contentType, cacheSeconds);
    // Opening never waits, not even for a pipe, which is then refused as any other file that is
    // not a regular one.
    Linux::CDescriptor file(::open(fileName, FILE_OPEN_FLAGS));
    return SendOpenedFile(file.Get(), fileName, contentType, cacheSeconds);
}

unsigned CHttpReq::SendOpenedFile(int descriptor, const char* fileName, const char* contentType,
                                  unsigned cacheSeconds) {
    CThrowState ts;
    try {
        std::string name = fileName;
        if (name.find("..") != std::string::npos) {
            TLX_TRACE(TRC_ERRORS, "Sorry, reverse position is not allowed - URL=%s", fileName);
            TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "%s", fileName);
        }
        // One look at what was opened, instead of a look at the name for each figure: the answer
        // describes the file it sends.
        struct stat status {};
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
            TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "%s", fileName);
        const auto size = static_cast<uint64_t>(status.st_size);
        const auto modified = static_cast<int64_t>(status.st_mtim.tv_sec);
        m_tResponse = Now();
        m_Date = TimeText(m_tResponse).c_str();
        // A file dated in the future is as new as the answer.
        m_LastModified = TimeText(std::min(modified, m_tResponse)).c_str();
        const char* type = *contentType ? contentType : ContentType(name);
        if (name.find("zeltraid.jnlp") != std::string::npos) {
            // The launch file names the server it was fetched from. That name is set in each
            // answer only: the file in the web folder stays as it is, whoever asks.
            TLX::XML::xml_document document;
            if (!TLX::XML::LoadFile(document, name))
                TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "%s", fileName);
            TLX::XML::xml_node jnlp = document.child("jnlp");
            if (jnlp) {
                std::string codebase = "https://" + CodebaseHost() + "/";
                TLX::XML::xml_attribute attribute = jnlp.attribute("codebase");
                if (!attribute)
                    attribute = jnlp.append_attribute("codebase");
                attribute.set_value(codebase.c_str());
            }
            std::string text;
            TLX::XML::xml_writer_string writer(text);
            document.save(writer, "\t", TLX::XML::format_default, TLX::XML::encoding_utf8);
            SendWhole(ResponseHead(text.size(), 200, type, cacheSeconds), text.data(), text.size());
            return 1;
        }
        std::string head = ResponseHead(size, 200, type, cacheSeconds);
        std::string piece;
        if (size <= FILE_PIECE) {
            piece.resize(size);
            if (!ReadWhole(descriptor, piece.data(), size))
                TLX_RAISE(ts, DP_ERR_IO, "%s", fileName);
            SendWhole(std::move(head), piece.data(), size);
            return 1;
        }
        SendHead(head, size);
        for (uint64_t left = size; left > 0;) {
            uint64_t want = std::min(left, FILE_PIECE);
            piece.resize(want);
            if (!ReadWhole(descriptor, piece.data(), want))
                TLX_RAISE(ts, DP_ERR_IO, "%s", fileName);
            SendData(piece.data(), want);
            left -= want;
        }
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "Ups, something was wrong for sending of %s", fileName);
        TLX::Exceptions::CExceptionLog log = TLX_CONTINUE(ts);
        if (log.GetError() == DP_ERR_FILE_ACCESS) {
            TLX::Exceptions::CErrorLog dropped;
            log >> dropped;
            return BadRequest();
        }
        return log.tryThrow(0);
    }
}

std::string CHttpReq::CodebaseHost() {
    CHttpContext* context = Context();
    const Settings::DISPATCHER_SETTINGS& settings = context->HttpSettings();
    std::string host = m_Host.C_Str();
    // The Host header's name and port: "name", "name:port", "[address]" or "[address]:port".
    std::string name;
    std::string rest;
    bool valid = true;
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        valid = close != std::string::npos;
        if (valid) {
            name = host.substr(1, close - 1);
            rest = host.substr(close + 1);
        }
    } else {
        size_t colon = host.find(':');
        name = host.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : host.substr(colon);
    }
    if (!rest.empty())
        valid = valid && rest[0] == ':' && rest.size() >= 2 && rest.size() <= 6 &&
                std::all_of(rest.begin() + 1, rest.end(),
                            [](char c) { return c >= '0' && c <= '9'; }) &&
                std::stoul(rest.substr(1)) >= 1 && std::stoul(rest.substr(1)) <= 65535;
    std::vector<std::string> names = {settings.DefaultComputerName, context->FullName()};
    if (m_pSocket) {
        std::string local;
        m_pSocket->Socket().GetLocalAddr().GetAddress(local);
        names.push_back(local);
    }
    if (valid && !name.empty() &&
        std::any_of(names.begin(), names.end(),
                    [&](const std::string& own) { return EqualNoCase(own, name); }))
        return host;
    std::string own = context->FullName();
    if (own.empty())
        own = settings.DefaultComputerName;
    return own + ":" + std::to_string(settings.Port);
}

unsigned CHttpReq::SendRequestedFile() {
    std::string folder = Context()->WebFolder();
    std::string name = folder + m_RequestURI.C_Str();
    // A symbolic link inside the web folder may point anywhere: only a file that really lies in
    // the folder is served. A file whose every step stays beneath the folder does; what is
    // opened so is what is sent.
    if (name.find("..") == std::string::npos) {
        Linux::CDescriptor file(OpenBeneath(folder, m_RequestURI.C_Str()));
        if (file.Get() >= 0)
            return SendOpenedFile(file.Get(), name.c_str(), "", 3600);
    }
    // Anything else is judged by its real path: a link that names a file of the folder by its
    // absolute path, a file that is not there.
    std::string real = RealPath(name);
    const std::string& root = RealWebFolder(folder);
    const bool inside = !real.empty() && !root.empty() && real.compare(0, root.size(), root) == 0 &&
                        (real.size() == root.size() || real[root.size()] == '/' || root == "/");
    if (!inside) {
        TLX_TRACE(TRC_ERRORS, "File outside the web folder refused - URL=%s", m_RequestURI.C_Str());
        return BadRequest();
    }
    return SendResponseFile(name.c_str(), "", 3600);
}

unsigned CHttpReq::BadRequest() {
    return SendError(404);
}

unsigned CHttpReq::SendError(unsigned status) {
    if (!m_bRestTarget)
        return SendResponseHeader(0, status, "text/html", 0);
    const std::string body = RestErrorBodyText(static_cast<int>(status));
    return SendResponse(body.data(), body.size(), status, "application/json", 0);
}

unsigned CHttpReq::SendRedirectHeader(const char* target) {
    CThrowState ts;
    try {
        TLX_TRACE(TRC_HTTP, "SendRedirectHeader() - start Location=%s ", target);
        // The empty body is declared, so that a client keeping the connection knows where the
        // answer ends.
        std::string head = StatusLine(HeaderValue(m_HttpVersion), 301) +
                           "Location: " + HeaderValue(target) + "\r\nContent-Length: 0\r\n\r\n";
        SendHead(head, 0);
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "Ups, something was wrong in SendRedirectHeader()!");
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace DP
