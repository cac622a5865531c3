// The interface views of the proxies and the operations of the public interface handles.
#include "SjtAdapters.h"

#include "../SjtModule.h"
#include "SjtProxyClasses.h"

#include <type_traits>

namespace SJT::Internals {

namespace {

// The adapter of the first row of SjtViews.def for interface Want whose class proxy is an instance
// of, built in buffer; null when no row fits.
template <class Want>
IInterface* BuildView(CJavaProxy* proxy, ADAPTER_BUFFER& buffer) {
#define SJT_VIEW(I, H)                                                                             \
    if constexpr (std::is_same_v<Want, I>) {                                                       \
        if (proxy->IsInstanceOf(&H##_::Prototype()))                                               \
            return new (&buffer) typename VIEW_OF<Want>::template ADAPTER<H>(proxy);               \
    }
#include "SjtViews.def"
#undef SJT_VIEW
    return nullptr;
}

} // namespace

#define SJT_DEFINE_VIEW(Name)                                                                      \
    IInterface& CJavaProxy::As##Name(ADAPTER_BUFFER& buffer) {                                     \
        if (IInterface* view = BuildView<Name>(this, buffer))                                      \
            return *view;                                                                          \
        NoInterface(#Name);                                                                        \
    }
SJT_FOR_EACH_INTERFACE_VIEW(SJT_DEFINE_VIEW)
#undef SJT_DEFINE_VIEW

void CJavaProxy::NoInterface(const char* name) const {
    TLX::Threading::CThrowState ts;
    try {
        TLX_RAISE(ts, ERR_NOT_IMPLEMENTED, "Interface: %s", name);
    } catch (unsigned) {
        auto log = TLX_CONTINUE(ts);
        log.Format("Proxy-Klasse: %s") << GetJavaClassName();
        log.tryThrow();
    }
    // A caller that wants failure results has no adapter to work with either.
    TLX_RAISE(ts, ERR_NOT_IMPLEMENTED, "Interface: %s", name);
}

} // namespace SJT::Internals

namespace SJT {

#define SJT_DEFINE_OP(C, kind, Result, name, types)                                                \
    Result C::name(SJT_PARAMS types) const {                                                       \
        Internals::TView<C> view(*this);                                                           \
        return view->name(SJT_NAMES types);                                                        \
    }
#define SJT_DEFINE_OPS(I, Base) SJT_ALL_OPS_##I(SJT_DEFINE_OP, I)
SJT_VIEW_INTERFACES(SJT_DEFINE_OPS)
#undef SJT_DEFINE_OPS
#undef SJT_DEFINE_OP

} // namespace SJT
