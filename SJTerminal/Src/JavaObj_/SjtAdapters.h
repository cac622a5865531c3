// The interface views: for each interface with operations an internal interface (IButtonModel_ ...)
// and the adapter template that implements it over a handle class (TIButtonModel_<H>). A proxy
// builds the adapter of its class in storage of the caller (ADAPTER_BUFFER); the adapter refers to
// the proxy without counting it and calls the operations of the same name of H. Which classes
// answer which view: SjtViews.def.
#pragma once

#include "SjtProxy.h"

#include <new>

namespace SJT::Internals {

#define SJT_PURE_OP(C, kind, Result, name, types) virtual Result name(SJT_PARAMS types) = 0;
#define SJT_ADAPT_OP(C, kind, Result, name, types)                                                 \
    Result name(SJT_PARAMS types) override {                                                       \
        return Handle().name(SJT_NAMES types);                                                     \
    }

#define SJT_INTERNAL_INTERFACE(I, Base)                                                            \
    class I##_ : public Base {                                                                     \
    public:                                                                                        \
        SJT_OPS_##I(SJT_PURE_OP, I)                                                                \
    };                                                                                             \
    template <class H>                                                                             \
    class TI##I##_ final : public I##_ {                                                           \
    public:                                                                                        \
        explicit TI##I##_(CJavaProxy* proxy) : m_pProxy(proxy) {}                                  \
        SJT_ALL_OPS_##I(SJT_ADAPT_OP, I)                                                           \
                                                                                                   \
            private : const H& Handle() const {                                                    \
            static_assert(sizeof(H) == sizeof(CJavaProxy*));                                       \
            return reinterpret_cast<const H&>(m_pProxy);                                           \
        }                                                                                          \
        CJavaProxy* m_pProxy;                                                                      \
    };
SJT_VIEW_INTERFACES(SJT_INTERNAL_INTERFACE)
#undef SJT_INTERNAL_INTERFACE
#undef SJT_PURE_OP
#undef SJT_ADAPT_OP

// The internal interface and the view operation of a public interface handle.
template <class I>
struct VIEW_OF;
#define SJT_VIEW_OF(I, Base)                                                                       \
    template <>                                                                                    \
    struct VIEW_OF<I> {                                                                            \
        using INTERNAL = I##_;                                                                     \
        template <class H>                                                                         \
        using ADAPTER = TI##I##_<H>;                                                               \
        static IInterface& As(CJavaProxy* proxy, ADAPTER_BUFFER& buffer) {                         \
            return proxy->As##I(buffer);                                                           \
        }                                                                                          \
    };
SJT_VIEW_INTERFACES(SJT_VIEW_OF)
#undef SJT_VIEW_OF

// The adapter of handle's object for interface I, built in storage of its own for one call.
template <class I>
class TView {
public:
    explicit TView(const LObject& handle)
        : m_pView(&static_cast<typename VIEW_OF<I>::INTERNAL&>(
              VIEW_OF<I>::As(handle.GetProxy(), m_Buffer))) {}
    TView(const TView&) = delete;
    TView& operator=(const TView&) = delete;
    ~TView() { m_pView->~INTERNAL(); }
    typename VIEW_OF<I>::INTERNAL* operator->() const { return m_pView; }

private:
    using INTERNAL = typename VIEW_OF<I>::INTERNAL;
    ADAPTER_BUFFER m_Buffer;
    INTERNAL* m_pView;
};

} // namespace SJT::Internals
