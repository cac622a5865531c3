// The members listed in SjtMembers.def: statement mirrors, client queries, Create overloads and
// the handle constants, each defined from its row.
//
// A handle constant is a proxy of its own in static storage that is never destroyed, so that
// every session's thread may copy and drop it at any time; it is never counted. The texts of the
// string constants are on the heap: they are given back when the library unloads (the terminal is
// a module that the dispatcher unloads and loads again), and the proxies keep an empty text.
#include "SjtHandles.h"

#include "../JavaObj_/SjtProxyClasses.h"

#include <new>
#include <vector>

namespace SJT::Internals {

namespace {

// Built before the constants below and so destroyed after them.
struct CConstantTexts {
    std::vector<PString_*> m_List;
    ~CConstantTexts() {
        for (PString_* proxy : m_List)
            std::string().swap(proxy->m_Data.value);
    }
} g_ConstantTexts;

} // namespace

class CConstants {
public:
    static PString String(void* storage, const char* prefix, const char* name) {
        auto* proxy = new (storage) PString_();
        proxy->m_Kind = CJavaProxy::CONSTANT;
        proxy->m_bExpression = true;
        proxy->m_Data.value = std::string(prefix) + "." + name;
        g_ConstantTexts.m_List.push_back(proxy);
        return PString(proxy, 0);
    }
    static PInteger Integer(void* storage, int value, const char* expression) {
        auto* proxy = new (storage) PInteger_();
        proxy->m_Kind = CJavaProxy::CONSTANT;
        proxy->m_Data.value = value;
        proxy->m_pConstantName = expression;
        return PInteger(proxy, 0);
    }
    static PColor Color(void* storage, int rgb, const char* expression) {
        auto* proxy = new (storage) PColor_();
        proxy->m_Kind = CJavaProxy::CONSTANT;
        proxy->m_Data.value = rgb;
        proxy->m_pConstantName = expression;
        return PColor(proxy, 0);
    }
};

namespace {

#define SJT_STORAGE(C, kind, ...) SJT_STORAGE_##kind(C, __VA_ARGS__)
#define SJT_STORAGE_CALL(...)
#define SJT_STORAGE_CALL_AS(...)
#define SJT_STORAGE_CREATE(...)
#define SJT_STORAGE_QUERY(...)
#define SJT_STORAGE_INT(...)
#define SJT_STORAGE_STRING(C, NAME, prefix)                                                        \
    alignas(PString_) unsigned char g_##C##_##NAME[sizeof(PString_)];
#define SJT_STORAGE_INTEGER(C, NAME, value, expression)                                            \
    alignas(PInteger_) unsigned char g_##C##_##NAME[sizeof(PInteger_)];
#define SJT_STORAGE_COLOR(C, NAME, rgb, expression)                                                \
    alignas(PColor_) unsigned char g_##C##_##NAME[sizeof(PColor_)];
#define SJT_STORAGE_OF(C) SJT_MEMBERS_##C(SJT_STORAGE, C)
SJT_MEMBER_CLASSES(SJT_STORAGE_OF)

} // namespace

} // namespace SJT::Internals

namespace SJT {

#define SJT_DEFINE(C, kind, ...) SJT_DEFINE_##kind(C, __VA_ARGS__)
#define SJT_DEFINE_CALL(C, name, types)                                                            \
    void C::name(SJT_PARAMS types) const {                                                         \
        Internals::Mirror(*this, #name, {SJT_NAMES types});                                        \
    }
#define SJT_DEFINE_CALL_AS(C, name, java, types)                                                   \
    void C::name(SJT_PARAMS types) const {                                                         \
        Internals::Mirror(*this, java, {SJT_NAMES types});                                         \
    }
#define SJT_DEFINE_CREATE(C, types)                                                                \
    C& C::Create(SJT_PARAMS types) {                                                               \
        Internals::CreateGeneric(*this, {SJT_NAMES types});                                        \
        return *this;                                                                              \
    }
#define SJT_DEFINE_QUERY(C, shape, Result, name, types)                                            \
    void C::name(Result& result SJT_TAIL types) const {                                            \
        Internals::Query(*this, result, Internals::QUERY_##shape, #name, {SJT_NAMES types});       \
    }
#define SJT_DEFINE_STRING(C, NAME, prefix)                                                         \
    const PString C::NAME = Internals::CConstants::String(Internals::g_##C##_##NAME, prefix, #NAME);
#define SJT_DEFINE_INTEGER(C, NAME, value, expression)                                             \
    const PInteger C::NAME =                                                                       \
        Internals::CConstants::Integer(Internals::g_##C##_##NAME, value, expression);
#define SJT_DEFINE_COLOR(C, NAME, rgb, expression)                                                 \
    const PColor C::NAME = Internals::CConstants::Color(Internals::g_##C##_##NAME, rgb, expression);
#define SJT_DEFINE_INT(C, NAME, value)
#define SJT_DEFINE_OF(C) SJT_MEMBERS_##C(SJT_DEFINE, C)
SJT_MEMBER_CLASSES(SJT_DEFINE_OF)

} // namespace SJT
