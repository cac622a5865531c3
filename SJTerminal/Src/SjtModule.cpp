// The terminal's module record and message file. The built-in texts stand in the order of their
// entry numbers, which message files of other languages follow; the error list pairs each code with
// its entry. Both are derived from SjtMessages.def.
#include "SjtModule.h"

#include <array>
#include <cstddef>

namespace SJT {

namespace {

using TLX::Language_Support::CLanguageSupport;

struct MESSAGE {
    unsigned uCode;
    size_t uEntry;
    const char* pText;
};

constexpr MESSAGE kMessages[] = {
#define SJT_MESSAGE(number, entry, name, text) {name, entry, text},
#include "SjtMessages.def"
#undef SJT_MESSAGE
};

constexpr size_t kCount = std::size(kMessages);

constexpr std::array<const char*, kCount> MakeTexts() {
    std::array<const char*, kCount> texts{};
    for (const MESSAGE& message : kMessages)
        texts[message.uEntry] = message.pText;
    return texts;
}

constexpr std::array<CLanguageSupport::ERROR_MSG_LIST, kCount + 1> MakeErrorList() {
    std::array<CLanguageSupport::ERROR_MSG_LIST, kCount + 1> list{};
    for (size_t i = 0; i < kCount; ++i)
        list[i] = {kMessages[i].uCode, kMessages[i].uEntry};
    return list;
}

constexpr auto kTexts = MakeTexts();
constexpr auto kErrorList = MakeErrorList();

// Every entry is taken exactly once.
constexpr bool EntriesArePermutation() {
    for (const char* text : kTexts)
        if (!text)
            return false;
    return true;
}
static_assert(EntriesArePermutation(), "every entry of the built-in text table holds one message");

CLanguageSupport::CLngFile g_LngFile("vqterm.nls", CLanguageSupport::Default_Language_ID, "utf-8",
                                     1, kTexts.data(), kTexts.size());

} // namespace

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, "vqterm", "P:7.10.2 F:7.10.2", &g_LngFile,
                                   kErrorList.data());

} // namespace SJT
