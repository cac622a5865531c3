// The throw-state protocol: raising into an error-log block, taking it at catch sites, passing it
// on or ending it as the caller's exception mode says, and the error-log text.
//
// A block is one heap allocation: header, text area, entry array at the end. It is owned by exactly
// one of: the raising CException, the thread's pending chain (in flight), a catch site's
// CExceptionLog, a CErrorLog (the thread's last error log or a caller's).
#include "TlxExceptions.h"

#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"

#include <boost/format.hpp>

#include <cstdlib>
#include <cstring>

namespace TLX::Internals {

using Exceptions::ERRLOG_DATA;
using Exceptions::ERRLOG_ENTRY;

Threading::CSyncCounter CThrowStateData::m_DisableCnt(0);

namespace {

constexpr size_t NEW_BLOCK_SIZE = 1024;
constexpr unsigned FIRST_ENTRY_CAPACITY = 8;

// Sets a thread's mode, keeping the count of threads whose mode is not 0.
void SetMode(CThreadCB* threadCB, int mode) {
    if (threadCB->m_ThrowMode == mode)
        return;
    threadCB->m_ThrowMode = mode;
    if (mode)
        CThrowStateData::m_DisableCnt.Incr();
    else
        CThrowStateData::m_DisableCnt.Decr();
}

uint64_t EntryBytes(unsigned capacity) {
    return uint64_t(capacity) * sizeof(ERRLOG_ENTRY);
}

// A new block: code 0, no native error, entry 0 prepared for the raise site, empty text area.
ERRLOG_DATA* NewBlock(unsigned line) {
    auto* d = static_cast<ERRLOG_DATA*>(malloc(NEW_BLOCK_SIZE));
    if (!d)
        return nullptr;
    memset(d, 0, sizeof *d);
    d->uEntryCapacity = FIRST_ENTRY_CAPACITY;
    d->uUnloadCnt = Misc::CModuleInfo::GetUnloadCounter();
    d->RaiseSite.uLine = line;
    d->uTextCapacity = NEW_BLOCK_SIZE - sizeof *d - EntryBytes(FIRST_ENTRY_CAPACITY);
    d->pEntries = reinterpret_cast<ERRLOG_ENTRY*>(reinterpret_cast<char*>(d) + NEW_BLOCK_SIZE -
                                                  EntryBytes(FIRST_ENTRY_CAPACITY));
    d->pEntries[0] = {&d->RaiseSite, 0};
    d->Text()[0] = 0;
    d->uTextLength = 1;
    return d;
}

// Grows the block to entryCapacity entries and at least textNeeded text bytes; null on failure,
// when the old block stays as it was.
ERRLOG_DATA* GrowBlock(ERRLOG_DATA* d, unsigned entryCapacity, uint64_t textNeeded) {
    uint64_t entryBytes = EntryBytes(entryCapacity);
    uint64_t size = 2 * d->uTextCapacity + 2 * entryBytes + 176;
    uint64_t required = sizeof *d + entryBytes + textNeeded;
    if (size < required)
        size = (required + 1023) / 1024 * 1024;
    uint64_t oldEntriesOffset = reinterpret_cast<char*>(d->pEntries) - reinterpret_cast<char*>(d);
    auto* n = static_cast<ERRLOG_DATA*>(realloc(d, size));
    if (!n)
        return nullptr;
    char* base = reinterpret_cast<char*>(n);
    memmove(base + size - entryBytes, base + oldEntriesOffset, EntryBytes(n->uCount));
    n->pEntries = reinterpret_cast<ERRLOG_ENTRY*>(base + size - entryBytes);
    n->pEntries[0].pSource = &n->RaiseSite;
    n->uEntryCapacity = entryCapacity;
    n->uTextCapacity = size - sizeof *n - entryBytes;
    return n;
}

} // namespace

// ---- CExceptionBuffer -----------------------------------------------------------------------

CExceptionBuffer::~CExceptionBuffer() {
    free(m_pData);
}

bool CExceptionBuffer::ResizeBuffer(size_t n) {
    ERRLOG_DATA* grown = GrowBlock(m_pData, m_pData->uEntryCapacity, m_pData->uTextLength + n);
    if (!grown)
        return false;
    m_pData = grown;
    return true;
}

bool CExceptionBuffer::GrowEntries() {
    ERRLOG_DATA* grown =
        GrowBlock(m_pData, m_pData->uEntryCapacity + 8, m_pData->uTextCapacity + 128);
    if (!grown)
        return false;
    m_pData = grown;
    return true;
}

unsigned CExceptionBuffer::Write(const char* text, size_t count, unsigned upper) {
    if (!m_pData)
        return 1;
    if (m_pData->uTextLength + count + 1 > m_pData->uTextCapacity && !ResizeBuffer(count + 1))
        Fail(TLX_SOURCE_INFO());
    char* p = m_pData->Text() + m_pData->uTextLength;
    for (size_t i = 0; i < count; ++i)
        p[i] = upper ? static_cast<char>(toupper(static_cast<unsigned char>(text[i]))) : text[i];
    p[count] = 0;
    m_pData->uTextLength += count;
    return 1;
}

unsigned CExceptionBuffer::Fill(int ch, size_t count) {
    if (!m_pData)
        return 1;
    if (m_pData->uTextLength + count + 1 > m_pData->uTextCapacity && !ResizeBuffer(count + 1))
        Fail(TLX_SOURCE_INFO());
    char* p = m_pData->Text() + m_pData->uTextLength;
    memset(p, ch, count);
    p[count] = 0;
    m_pData->uTextLength += count;
    return 1;
}

void CExceptionBuffer::EndText(bool nulAlways) {
    if (!m_pData)
        return;
    try {
        if (m_uColumn != 0) {
            Write("\n", 1, 0);
            m_uColumn = 0;
        } else if (!nulAlways) {
            return;
        }
        // Write keeps a NUL after the text; counting it ends this text.
        Write("", 0, 0);
        m_pData->uTextLength += 1;
    } catch (const Exceptions::SOURCE_INFO*) {
        // The block could not grow: the text stays cut where it is.
    }
}

void CExceptionBuffer::MakeLastErrorLog(CThreadCB* threadCB) {
    threadCB->m_ErrorLog.SetLogData(m_pData);
    m_pData = nullptr;
}

// ---- CThrowGuard ----------------------------------------------------------------------------

CThrowGuard::~CThrowGuard() {
    if (m_pThrowState)
        m_pThrowState->SetThrow(0);
}

} // namespace TLX::Internals

namespace TLX::Exceptions {

using Internals::CThreadCB;

// ---- CException -----------------------------------------------------------------------------

CException::CException(CThreadCB* threadCB, unsigned line) : m_pThreadCB(threadCB) {
    m_pData = Internals::NewBlock(line);
}

CException::~CException() = default;

CFormatStreamCurrExc::CFormatStreamCurrExc(CException* exception, const char* fmt)
    : CFormatStream(exception, fmt), m_pException(exception) {}

void CFormatStreamCurrExc::tryThrow() {
    Complete();
    m_pException->tryThrow();
}

CFormatStreamCurrExc CException::prepareThrow(unsigned code) {
    return prepareThrow(code, nullptr);
}

CFormatStreamCurrExc CException::prepareThrow(unsigned code, const char* fmt) {
    if (m_pData)
        m_pData->uCode = code;
    return CFormatStreamCurrExc(this, fmt);
}

CFormatStreamCurrExc CException::prepareThrow(unsigned code, const NATIVE_ERROR& native,
                                              const char* fmt) {
    if (m_pData)
        m_pData->Native = native;
    return prepareThrow(code, fmt);
}

CFormatStreamCurrExc CException::prepareThrow(unsigned code, const SOURCE_INFO& site,
                                              const char* fmt) {
    if (m_pData)
        m_pData->RaiseSite = site;
    return prepareThrow(code, fmt);
}

CFormatStreamCurrExc CException::prepareThrow(unsigned code, const boost_format& fmt) {
    m_BoostText = fmt.str();
    return prepareThrow(code, m_BoostText.c_str());
}

CFormatStreamCurrExc CException::prepareThrow(unsigned code, const NATIVE_ERROR& native,
                                              const boost_format& fmt) {
    m_BoostText = fmt.str();
    return prepareThrow(code, native, m_BoostText.c_str());
}

void CException::tryThrow() {
    if (m_pData) {
        bool hasText = m_uColumn != 0 || m_pData->uTextLength > 1;
        EndText(m_pData->uTextLength > 1);
        if (hasText)
            m_pData->pEntries[0].uTextOffset = 1;
        m_pData->pLink = m_pThreadCB->m_pPendingLog;
        m_pThreadCB->m_pPendingLog = m_pData;
        m_pData = nullptr;
    }
    throw 0u;
}

// ---- CExceptionLog --------------------------------------------------------------------------

CExceptionLog::CExceptionLog(CThreadCB* threadCB, const SOURCE_INFO& site, int mode)
    : m_pThreadCB(threadCB), m_SavedMode(mode) {
    m_pData = threadCB->m_pPendingLog;
    if (m_pData) {
        threadCB->m_pPendingLog = m_pData->pLink;
        m_pData->pLink = nullptr;
    } else {
        // An unsigned thrown by something else than a raise: give it a block of its own so that it
        // travels on like any other failure.
        m_pData = Internals::NewBlock(site.uLine);
        if (!m_pData)
            return;
        m_pData->uCode = TLX_ERR_GENERAL;
    }
    if (!m_pData->RaiseSite.pModule) {
        m_pData->RaiseSite.pModule = site.pModule;
        m_pData->RaiseSite.pFile = site.pFile;
    }
    if (m_pData->uCount == 0)
        m_pData->uCount = 1;
    if (m_pData->uCount == m_pData->uEntryCapacity && !GrowEntries())
        return;
    m_pData->pEntries[m_pData->uCount++] = {&site, 0};
}

CExceptionLog::~CExceptionLog() {
    if (!m_pData)
        return;
    EndText(m_pData->pEntries[m_pData->uCount - 1].uTextOffset != 0);
    MakeLastErrorLog(m_pThreadCB);
}

Output_Streams::CFormatStream CExceptionLog::Format(const char* fmt) {
    if (m_pData && !m_TextStarted) {
        m_pData->pEntries[m_pData->uCount - 1].uTextOffset = m_pData->uTextLength;
        m_TextStarted = true;
    }
    return CExceptionBuffer::Format(fmt);
}

unsigned CExceptionLog::tryThrow(unsigned result) {
    if (!m_pData)
        return result;
    EndText(true);
    if (m_SavedMode == 0) {
        m_pData->pLink = m_pThreadCB->m_pPendingLog;
        m_pThreadCB->m_pPendingLog = m_pData;
        m_pData = nullptr;
        throw;
    }
    MakeLastErrorLog(m_pThreadCB);
    return result;
}

CExceptionLog& CExceptionLog::operator>>(CErrorLog& log) {
    if (m_pData)
        EndText(m_pData->pEntries[m_pData->uCount - 1].uTextOffset != 0);
    log.SetLogData(m_pData);
    m_pData = nullptr;
    return *this;
}

void CExceptionLog::Clear() {
    free(m_pData);
    m_pData = nullptr;
}

unsigned CExceptionLog::GetError(NATIVE_ERROR& native) const {
    native = m_pData ? m_pData->Native : NATIVE_ERROR{0, 0};
    return GetError();
}

// ---- CErrorLog ------------------------------------------------------------------------------

void CErrorLog::SetLogData(ERRLOG_DATA* data) {
    if (m_pData != data)
        free(m_pData);
    m_pData = data;
}

unsigned CErrorLog::GetError(NATIVE_ERROR& native) const {
    native = m_pData ? m_pData->Native : NATIVE_ERROR{0, 0};
    return GetError();
}

const SOURCE_INFO* CErrorLog::GetSrcInfo(unsigned index) const {
    if (!m_pData || index >= m_pData->uCount ||
        m_pData->uUnloadCnt != Misc::CModuleInfo::GetUnloadCounter())
        return nullptr;
    return m_pData->pEntries[index].pSource;
}

const char* CErrorLog::GetErrorMsg(unsigned index) const {
    if (!m_pData || index >= m_pData->uCount)
        return nullptr;
    return m_pData->Text() + m_pData->pEntries[index].uTextOffset;
}

CErrorLog& CErrorLog::operator>>(CErrorLog& other) {
    if (&other != this) {
        other.SetLogData(m_pData);
        m_pData = nullptr;
    }
    return *this;
}

void CErrorLog::WriteText(Output_Streams::Base_Classes::CFormatStreamBuffer& buffer, bool longForm,
                          unsigned raw, uint64_t fieldMargin) const {
    const ERRLOG_DATA* d = m_pData;
    if (!d)
        return;
    Threading::CSyncGuard moduleLock;
    Misc::CModuleInfo::Lock(moduleLock);
    uint64_t startColumn = buffer.GetColumn();
    buffer.SetLeftMargin(startColumn + fieldMargin);
    // Source records live in their modules; once any module was unloaded they may be gone.
    bool valid = d->uUnloadCnt == Misc::CModuleInfo::GetUnloadCounter();
    unsigned c = d->uCode;
    Strings::TString<512> message;
    for (unsigned i = 0; i < d->uCount; ++i) {
        const ERRLOG_ENTRY& entry = d->pEntries[i];
        const SOURCE_INFO* site = entry.pSource;
        const char* text = entry.uTextOffset ? d->Text() + entry.uTextOffset : nullptr;
        if (i > 0) {
            if (valid && site && site->pModule)
                buffer.Format(" %s::%s@%d\n")
                    << site->pModule->GetModuleName() << site->pFile << site->uLine;
            else
                buffer.Format(" Source information lost!\n");
            if (text)
                buffer.Format("  %!s\n") << text;
            continue;
        }
        if (const Misc::CModuleInfo* module = Functions::GetModuleInfo(c)) {
            module->GetErrorMsg(message, c, raw);
            buffer.Format("Error   : %s::%d (0x%X)\nMessage : %s\n")
                << module->GetModuleName() << (c & 0xFFFF) << c << message;
        } else {
            buffer.Format("Error   : %d::%d (0x%X)\n") << ((c >> 16) & 0x1FFF) << (c & 0xFFFF) << c;
        }
        if (text && *text)
            buffer.Format("          --> %!s") << text;
        if (valid && site && site->pModule)
            buffer.Format("\nModule  : %s::%s@%d\n")
                << site->pModule->GetModuleName() << site->pFile << site->uLine;
        if (unsigned m = d->Native.uModuleId) {
            unsigned n = d->Native.uNumber;
            if (const Misc::CModuleInfo* native = Functions::GetModuleInfo(m)) {
                native->GetErrorMsg(message, n, 0);
                buffer.Format("\nN-Error : %s::%d (0x%X)\nMessage : %s\n")
                    << native->GetModuleName() << n << n << message;
            } else {
                buffer.Format("\nError   : %d::%d (0x%X)\n") << m << n << n;
            }
        }
        if (!longForm)
            break;
        if (d->uCount > 1)
            buffer.Format("\nErrLog-Stack:\n\n");
    }
    buffer.SetLeftMargin(startColumn);
}

} // namespace TLX::Exceptions

namespace TLX::Threading {

using Internals::CThreadCB;

void CThrowState::GetThreadCB() {
    if (m_pAttached)
        return;
    m_pThreadCB = CThreadCB::GetCurrent();
    m_SavedMode = m_pThreadCB->m_ThrowMode;
    m_pAttached = this;
}

void CThrowState::Init() {
    GetThreadCB();
    Internals::SetMode(m_pThreadCB, 0);
}

void CThrowState::Restore() {
    if (m_pThreadCB->m_ThrowMode != m_SavedMode)
        Internals::SetMode(m_pThreadCB, m_SavedMode);
    m_pAttached = nullptr;
    m_pThreadCB->Release();
    m_pThreadCB = nullptr;
}

int CThrowState::SetThrow(int mode) {
    GetThreadCB();
    int previous = m_pThreadCB->m_ThrowMode;
    Internals::SetMode(m_pThreadCB, mode);
    return previous;
}

Exceptions::CException CThrowState::StartException(unsigned line) {
    GetThreadCB();
    return Exceptions::CException(m_pThreadCB, line);
}

Exceptions::CExceptionLog CThrowState::ContinueException(const Exceptions::SOURCE_INFO& site) {
    GetThreadCB();
    Internals::SetMode(m_pThreadCB, 1);
    return Exceptions::CExceptionLog(m_pThreadCB, site, m_SavedMode);
}

Exceptions::CExceptionLog CThrowState::ContinueException(Internals::CThrowGuard& guard,
                                                         const Exceptions::SOURCE_INFO& site) {
    guard.m_pThrowState = this;
    GetThreadCB();
    Internals::SetMode(m_pThreadCB, 1);
    return Exceptions::CExceptionLog(m_pThreadCB, site, 0);
}

unsigned CThrowState::ThrowNext(const Exceptions::SOURCE_INFO& site) {
    return ContinueException(site).tryThrow(0);
}

void CThrowState::EndException(const Exceptions::SOURCE_INFO& site) {
    GetThreadCB();
    Exceptions::CExceptionLog log(m_pThreadCB, site, 0);
}

} // namespace TLX::Threading
