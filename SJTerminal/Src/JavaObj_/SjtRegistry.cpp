// The prototypes, the class operations derived from the class table, the default constructors of
// the handles, and the handle constants.
//
// Every prototype and every constant proxy lives in static storage of its own and is built in
// place when the library loads; none is ever destroyed, so handles that end after the library's
// other static objects (or on other threads) still find them. A prototype under construction may
// bind its member handles to prototypes not built yet: their addresses are fixed from the start.
#include "SjtRegistry.h"

#include "../SjtTsc_.h"
#include "SjtProxyClasses.h"

#include <new>
#include <type_traits>

namespace SJT::Internals {

namespace {

#define SJT_CLASS(number, Handle, Base, java)                                                      \
    alignas(Handle##_) unsigned char g_Storage_##Handle[sizeof(Handle##_)];                        \
    const char kJavaName_##Handle[] = java;
#include "SjtClassTable.def"
#undef SJT_CLASS

enum class BUILD_STATE { NONE, BUILDING, BUILT };
BUILD_STATE g_State = BUILD_STATE::NONE;

void EnsureBuilt() {
    if (g_State != BUILD_STATE::NONE)
        return;
    g_State = BUILD_STATE::BUILDING;
#define SJT_CLASS(number, Handle, Base, java)                                                      \
    new (g_Storage_##Handle) Handle##_(CJavaProxy::PROTOTYPE_TAG{});
#include "SjtClassTable.def"
#undef SJT_CLASS
    CClassRegistry& registry = Registry();
#define SJT_CLASS(number, Handle, Base, java)                                                      \
    registry.m_List.Add(&Handle##_::Prototype());                                                  \
    ++registry.m_Count;
#include "SjtClassTable.def"
#undef SJT_CLASS
    g_State = BUILD_STATE::BUILT;
}

// The registry is built when the library loads, before any session exists.
struct CBuildAtLoad {
    CBuildAtLoad() { EnsureBuilt(); }
} g_BuildAtLoad;

} // namespace

CClassRegistry& Registry() {
    EnsureBuilt();
    static CClassRegistry registry;
    return registry;
}

#define SJT_CLASS(number, Handle, Base, java)                                                      \
    Handle##_& Handle##_::Prototype() {                                                            \
        EnsureBuilt();                                                                             \
        return *std::launder(reinterpret_cast<Handle##_*>(g_Storage_##Handle));                    \
    }                                                                                              \
    CJavaProxy* Handle##_::GetPrototype() const {                                                  \
        return &Prototype();                                                                       \
    }                                                                                              \
    const char* Handle##_::GetJavaClassName() const {                                              \
        return kJavaName_##Handle;                                                                 \
    }                                                                                              \
    CJavaProxy* Handle##_::NewInstance() const {                                                   \
        return new Handle##_();                                                                    \
    }                                                                                              \
    static_assert(std::is_base_of_v<Base, Handle##_>, #Handle "_ derives from its table base");
#include "SjtClassTable.def"
#undef SJT_CLASS

} // namespace SJT::Internals

namespace SJT {

// Every handle starts on its own class's prototype.
#define SJT_CLASS(number, Handle, Base, java)                                                      \
    Handle::Handle() : Handle(NO_BIND{}) {                                                         \
        m_pProxy = &Internals::Handle##_::Prototype();                                             \
    }
#include "SjtClassTable.def"
#undef SJT_CLASS

} // namespace SJT
