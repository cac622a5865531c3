// The public handles: references, comparisons, iterators, the value classes and the composition
// operations of the component classes.
#include "SjtHandles.h"

#include "../JavaObj_/SjtProxyClasses.h"
#include "../SjtModule.h"
#include "../SjtTsc_.h"

#include "TlxStrings.h"

#include <new>

namespace SJT {

using namespace Internals;

// Texts

CText::CText(const char* text) : m_View(text ? std::string_view(text) : std::string_view()) {}

CText::CText(const TLX::Strings::CSubStringRef& text) : m_View(text.data(), text.size()) {}

// LObject

LObject::LObject(CJavaProxy* proxy, int) : m_pProxy(proxy) {
    proxy->AddRef();
}

LObject::LObject(const LObject& other) : m_pProxy(other.m_pProxy) {
    m_pProxy->AddRef();
}

LObject& LObject::operator=(const LObject& other) {
    Assign(*this, other.m_pProxy);
    return *this;
}

LObject::~LObject() {
    // Only null while the library's static objects are being built.
    if (m_pProxy)
        CJavaProxy::Release(m_pProxy);
}

bool LObject::IsValid() const {
    return m_pProxy->IsValid();
}

void LObject::Release() {
    CJavaProxy* old = m_pProxy;
    m_pProxy = old->GetPrototype();
    CJavaProxy::Release(old);
}

void* LObject::GetContextData() const {
    return m_pProxy->GetContextData();
}

void LObject::SetContextData(void* data) const {
    m_pProxy->SetContextData(data);
}

bool LObject::IsInstanceOf(const LObject& other) const {
    return m_pProxy->IsInstanceOf(other.m_pProxy);
}

bool LObject::IsTypeOf(const LObject& other) const {
    return m_pProxy->IsClass(other.m_pProxy);
}

bool LObject::equals(const LObject& other) const {
    if (m_pProxy == other.m_pProxy)
        return true;
    if (m_pProxy->GetJavaClassName() != other.m_pProxy->GetJavaClassName())
        return false;
    return m_pProxy->equals(other);
}

void LObject::equals(PBoolean& result, const LObject& other) const {
    if (m_pProxy == other.m_pProxy)
        result.Create(true);
    else if (m_pProxy->GetJavaClassName() != other.m_pProxy->GetJavaClassName())
        result.Create(false);
    else
        m_pProxy->equals(result, other);
}

void LObject::clone(LObject& target) const {
    TLX::Threading::CThrowState ts;
    if (target.m_pProxy == m_pProxy)
        TLX_RAISE(ts, ERR_SELF_TARGET, "");
    if (target.m_pProxy->GetJavaClassName() != m_pProxy->GetJavaClassName())
        TLX_RAISE(ts, ERR_WRONG_TYPE, "");
    m_pProxy->clone(target);
}

void LObject::ServeBehindModalFrames() const {
    m_pProxy->CheckUsable();
    m_pProxy->m_bServedBehindModal = true;
}

// CIterator

CIterator::CIterator() {
    new (&m_Buffer) CChildObject(&LObject_::Prototype());
    m_bBuilt = true;
}

CIterator::CIterator(const LObject& object) {
    object.GetProxy()->GetChildren(m_Buffer, object.GetProxy());
    m_bBuilt = true;
}

CIterator::CIterator(const DELEGATE& walk) {
    if (walk.m_bSubElements)
        walk.m_pProxy->GetSubElements(m_Buffer);
    else
        walk.m_pProxy->GetChildren(m_Buffer, walk.m_pProxy);
    m_bBuilt = true;
}

CIterator::CIterator(SUB_ELEMENTS, const LObject& object) {
    object.GetProxy()->GetSubElements(m_Buffer);
    m_bBuilt = true;
}

CIterator::~CIterator() {
    if (m_bBuilt)
        State().~CChildContainer();
}

CChildContainer& CIterator::State() const {
    return *std::launder(reinterpret_cast<CChildContainer*>(const_cast<BUFFER*>(&m_Buffer)));
}

int CIterator::GetIndex() const {
    return State().GetIndex();
}

bool CIterator::IsValid() const {
    return State().IsValid();
}

int CIterator::GetCount() const {
    return State().GetCount();
}

const LObject& CIterator::operator*() const {
    return State().Current();
}

CIterator& CIterator::operator++() {
    State().Next();
    return *this;
}

CIterator& CIterator::operator--() {
    State().Prev();
    return *this;
}

CIterator& CIterator::operator[](const LObject& object) {
    State().Find(object.GetProxy());
    return *this;
}

CIterator& CIterator::operator[](int index) {
    State().MoveTo(index);
    return *this;
}

// Arrays and references

LArray& LArray::Create(const LObject& elementType) {
    return Create(elementType, 0);
}

LArray& LArray::Create(const LObject& elementType, int capacity) {
    // The array is written to the client with its first use, so creating it writes nothing.
    LArray_* fresh = static_cast<LArray_*>(LArray_::Prototype().NewInstance());
    fresh->m_pElementClass = elementType.GetProxy()->GetPrototype();
    CJavaProxy* old = m_pProxy;
    m_pProxy = fresh;
    CJavaProxy::Release(old);
    if (capacity < 0) {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_MAX_COUNT, "vector<T> too long");
    }
    fresh->m_Elements.reserve(static_cast<size_t>(capacity));
    return *this;
}

void LArray::Add(const LObject& element) const {
    ProxyOf<LArray_>(*this).Add(element);
}

const LArray& LArray::operator<<(const LObject& element) const {
    Add(element);
    return *this;
}

int LArray::GetCount() const {
    m_pProxy->CheckUsable();
    return static_cast<int>(ProxyOf<LArray_>(*this).m_Elements.size());
}

void LArray::Set(int index, const LObject& element) const {
    ProxyOf<LArray_>(*this).SetAt(index, element);
}

void LArray::Set(CIterator& position, const LObject& element) const {
    ProxyOf<LArray_>(*this).SetAt(position.State(), element);
}

const LObject& LArray::operator[](int index) const {
    const auto& elements = ProxyOf<LArray_>(*this).m_Elements;
    if (index < 0 || static_cast<size_t>(index) >= elements.size()) {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS, "");
    }
    return AsHandle(elements[static_cast<size_t>(index)]);
}

CIterator::DELEGATE LArray::GetIterator() const {
    return {m_pProxy, false};
}

const TLArray<PString>& operator<<(const TLArray<PString>& array, CText text) {
    PString value;
    value.Create(text);
    array.Add(value);
    return array;
}

const PObject& LObjectRef::GetObject() const {
    m_pProxy->CheckUsable();
    return ProxyOf<LObjectRef_>(*this).m_Object;
}

void LObjectRef::Cast(PObject& target) const {
    target = GetObject();
}

PClass PObject::getClass() const {
    m_pProxy->CheckUsable();
    return Counted<PClass>(m_pProxy);
}

PClass PObject::Class() {
    return Counted<PClass>(&Internals::PObject_::Prototype());
}

// The value classes: their values live on the server and are written as literals.

int PNumber::intValue() const {
    return static_cast<int>(longValue());
}

int64_t PNumber::longValue() const {
    m_pProxy->CheckUsable();
    if (m_pProxy->IsClass(&PLong_::Prototype()))
        return ProxyOf<PLong_>(*this).m_Data.value;
    if (m_pProxy->IsClass(&PInteger_::Prototype()))
        return ProxyOf<PInteger_>(*this).m_Data.value;
    return 0;
}

namespace {

// A value object of the server: a fresh object for handle, given back its variable at once so that
// statements write it as its literal.
template <class P>
P& NewValue(LObject& handle) {
    CTsc_& tsc = *CTsc_::Current();
    CJavaProxy* fresh = tsc.NewObject(handle);
    tsc.UnlinkVariable(fresh);
    return *static_cast<P*>(fresh);
}

// A value object outside any session (the constructors of the value classes).
template <class P, class H>
P& NewDetached(H& handle) {
    auto* fresh = static_cast<P*>(P::Prototype().NewInstance());
    Assign(handle, fresh);
    CJavaProxy::Release(fresh);
    return *fresh;
}

} // namespace

PInteger::PInteger(int value) : PInteger() {
    NewDetached<PInteger_>(*this).m_Data.value = value;
}

PInteger::PInteger(int value, const char* expression) : PInteger(value) {
    ProxyOf<PInteger_>(*this).m_pConstantName = expression;
}

PInteger& PInteger::Create(int value) {
    NewValue<PInteger_>(*this).m_Data.value = value;
    return *this;
}

PLong::PLong(int64_t value) : PLong() {
    NewDetached<PLong_>(*this).m_Data.value = value;
}

PLong& PLong::Create(int64_t value) {
    NewValue<PLong_>(*this).m_Data.value = value;
    return *this;
}

PBoolean::PBoolean(bool value) : PBoolean() {
    NewDetached<PBoolean_>(*this).m_Data.value = value;
}

PBoolean& PBoolean::Create(bool value) {
    NewValue<PBoolean_>(*this).m_Data.value = value;
    return *this;
}

bool PBoolean::booleanValue() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PBoolean_>(*this).m_Data.value;
}

PString::PString(const char* scope, const char* name) : PString() {
    auto& proxy = NewDetached<PString_>(*this);
    proxy.m_bExpression = true;
    proxy.m_Data.value = std::string(scope) + "." + name;
}

PString& PString::Create(CText text) {
    NewValue<PString_>(*this).m_Data.value = std::string(text.View());
    return *this;
}

const char* PString::GetText() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PString_>(*this).m_Data.value.c_str();
}

PColor::PColor(int rgb) : PColor() {
    NewDetached<PColor_>(*this).m_Data.value = rgb;
}

PColor::PColor(int rgb, const char* expression) : PColor(rgb) {
    ProxyOf<PColor_>(*this).m_pConstantName = expression;
}

PColor& PColor::Create(int rgb) {
    CreateGeneric(*this, {rgb});
    ProxyOf<PColor_>(*this).m_Data.value = rgb;
    return *this;
}

PColor& PColor::Create(int red, int green, int blue, int alpha) {
    CTsc_& tsc = *CTsc_::Current();
    CJavaProxy* fresh = tsc.NewObject(*this);
    CJavaProxy::Append(tsc, " %s=new %s(%d,%d,%d,%d);\n",
                       {fresh, fresh->GetJavaClassName(), red, green, blue, alpha});
    // The packed value of the four components, as the client's getRGB gives it.
    auto byte = [](int value) { return static_cast<uint32_t>(value) & 0xFF; };
    ProxyOf<PColor_>(*this).m_Data.value =
        static_cast<int32_t>(byte(alpha) << 24 | byte(red) << 16 | byte(green) << 8 | byte(blue));
    return *this;
}

int PColor::getRGB() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PColor_>(*this).m_Data.value;
}

PDimension& PDimension::Create(int width, int height) {
    CreateGeneric(*this, {width, height});
    auto& data = ProxyOf<PDimension_>(*this).m_Data;
    data.current = data.sent = JData{width, height};
    return *this;
}

void PDimension::setSize(int width, int height) const {
    m_pProxy->CheckUsable();
    ProxyOf<PDimension_>(*this).m_Data.current = JData{width, height};
}

PDimension::JData* PDimension::operator->() const {
    m_pProxy->CheckUsable();
    return &ProxyOf<PDimension_>(*this).m_Data.current;
}

PInsets& PInsets::Create(int top, int left, int bottom, int right) {
    CreateGeneric(*this, {top, left, bottom, right});
    auto& data = ProxyOf<PInsets_>(*this).m_Data;
    data.current = data.sent = JData{bottom, left, right, top};
    return *this;
}

void PInsets::set(int top, int left, int bottom, int right) const {
    m_pProxy->CheckUsable();
    ProxyOf<PInsets_>(*this).m_Data.current = JData{bottom, left, right, top};
}

PInsets::JData* PInsets::operator->() const {
    m_pProxy->CheckUsable();
    return &ProxyOf<PInsets_>(*this).m_Data.current;
}

PRectangle::JData* PRectangle::operator->() const {
    m_pProxy->CheckUsable();
    return &ProxyOf<PRectangle_>(*this).m_Data.current;
}

PGridBagConstraints& PGridBagConstraints::Create() {
    CreateGeneric(*this, {});
    // The fields of a new GridBagConstraints on the client.
    auto& data = ProxyOf<PGridBagConstraints_>(*this).m_Data;
    data.current.anchor = CENTER;
    data.current.fill = NONE;
    data.current.gridheight = data.current.gridwidth = 1;
    data.current.gridx = data.current.gridy = RELATIVE_;
    data.current.ipadx = data.current.ipady = 0;
    data.current.weightx = data.current.weighty = 0.0;
    data.sent = data.current;
    return *this;
}

PGridBagConstraints& PGridBagConstraints::Set(const SET_PARAM& param) {
    JData& data = *operator->();
    data.gridx = param.gridx;
    data.gridy = param.gridy;
    data.gridwidth = param.gridwidth;
    data.gridheight = param.gridheight;
    data.anchor = param.anchor;
    data.fill = param.fill;
    data.weightx = param.weightx;
    data.weighty = param.weighty;
    return *this;
}

PGridBagConstraints::JData* PGridBagConstraints::operator->() const {
    m_pProxy->CheckUsable();
    return &ProxyOf<PGridBagConstraints_>(*this).m_Data.current;
}

// Components

PContainer PComponent::getParent() const {
    m_pProxy->CheckUsable();
    CJavaProxy* owner = m_pProxy->m_Owner;
    if (owner && owner->IsInstanceOf(&PContainer_::Prototype()))
        return Counted<PContainer>(owner);
    return PContainer();
}

void PComponent::setPreferredSize(int width, int height) const {
    m_pProxy->EmitCall("setPreferredSize", " %s.%s(new Dimension(%d, %d));\n", {width, height});
}

void PComponent::setMinimumSize(int width, int height) const {
    m_pProxy->EmitCall("setMinimumSize", " %s.%s(new Dimension(%d, %d));\n", {width, height});
}

void PComponent::setMaximumSize(int width, int height) const {
    m_pProxy->EmitCall("setMaximumSize", " %s.%s(new Dimension(%d, %d));\n", {width, height});
}

void PContainer::add(const PComponent& component) const {
    ProxyOf<PContainer_>(*this).add(component, CNull(), -1);
}

void PContainer::add(const PComponent& component, int index) const {
    ProxyOf<PContainer_>(*this).add(component, CNull(), index);
}

void PContainer::add(const PComponent& component, CIterator& position) const {
    ProxyOf<PContainer_>(*this).add(component, CNull(), position.State());
}

void PContainer::add(const PComponent& component, const LObject& constraints) const {
    ProxyOf<PContainer_>(*this).add(component, constraints, -1);
}

void PContainer::add(const PComponent& component, const LObject& constraints, int index) const {
    ProxyOf<PContainer_>(*this).add(component, constraints, index);
}

void PContainer::add(const PComponent& component, const LObject& constraints,
                     CIterator& position) const {
    ProxyOf<PContainer_>(*this).add(component, constraints, position.State());
}

void PContainer::remove(int index) const {
    ProxyOf<PContainer_>(*this).remove(index);
}

void PContainer::remove(const PComponent& component) const {
    ProxyOf<PContainer_>(*this).remove(component);
}

void PContainer::remove(CIterator& position) const {
    ProxyOf<PContainer_>(*this).remove(position.State());
}

void PContainer::removeAll() const {
    ProxyOf<PContainer_>(*this).removeAll();
}

CIterator::DELEGATE PContainer::getComponents() const {
    return {m_pProxy, false};
}

void PDateFormat::format(const PDate& date, PString& result) const {
    // The result's class is written into the statement: the client makes a String of the text.
    const char* resultClass = PString_::Prototype().GetJavaClassName();
    m_pProxy->EmitValueQuery(result, nullptr, "format", " %s = new %s(%s.format(%s));\n",
                             {result, resultClass, *this, date});
}

// Root panes and windows

namespace {

// The statement operation of a root-pane setter: the pane is touched, the member set on the
// server, the method written naming target (the root pane, or the window that holds it).
template <class Store>
void RootPaneSetter(CJavaProxy* target, const char* method, const LObject& pane, Store store) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = target->PrepareStatement();
        tsc.Touch(pane);
        store(tsc);
        CJavaProxy::Append(tsc, " %s.%s(%s);\n", {target, method, pane});
    } catch (unsigned) {
        target->AddProxyClassToLog(ts, method);
    }
}

// The root pane of a window, which must be usable.
PJRootPane_& RootOf(const LObject& window, const PJRootPane& rootPane) {
    window.GetProxy()->CheckUsable();
    return ProxyOf<PJRootPane_>(rootPane);
}

} // namespace

void PJRootPane::setContentPane(const PContainer& pane) const {
    auto& root = ProxyOf<PJRootPane_>(*this);
    RootPaneSetter(&root, "setContentPane", pane,
                   [&](CTsc_& tsc) { root.StoreContentPane(tsc, pane); });
}

void PJRootPane::setGlassPane(const PComponent& pane) const {
    auto& root = ProxyOf<PJRootPane_>(*this);
    RootPaneSetter(&root, "setGlassPane", pane,
                   [&](CTsc_& tsc) { root.StoreMemberChild(tsc, root.m_GlassPane, pane); });
}

void PJRootPane::setLayeredPane(const PJLayeredPane& pane) const {
    auto& root = ProxyOf<PJRootPane_>(*this);
    RootPaneSetter(&root, "setLayeredPane", pane,
                   [&](CTsc_& tsc) { root.StoreMemberChild(tsc, root.m_LayeredPane, pane); });
}

void PJRootPane::setJMenuBar(const PJMenuBar& menuBar) const {
    auto& root = ProxyOf<PJRootPane_>(*this);
    RootPaneSetter(&root, "setJMenuBar", menuBar,
                   [&](CTsc_& tsc) { root.StoreMemberChild(tsc, root.m_MenuBar, menuBar); });
}

const PJPanel& PJRootPane::getContentPane() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJRootPane_>(*this).m_ContentPane;
}

const PJPanel& PJRootPane::getGlassPane() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJRootPane_>(*this).m_GlassPane;
}

const PJLayeredPane& PJRootPane::getLayeredPane() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJRootPane_>(*this).m_LayeredPane;
}

const PJMenuBar& PJRootPane::getJMenuBar() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJRootPane_>(*this).m_MenuBar;
}

#define SJT_ROOT_PANE_CONTAINER(Window)                                                            \
    const PJRootPane& Window::getRootPane() const {                                                \
        m_pProxy->CheckUsable();                                                                   \
        return ProxyOf<Window##_>(*this).m_RootPane;                                               \
    }                                                                                              \
    void Window::setContentPane(const PContainer& pane) const {                                    \
        auto& root = RootOf(*this, getRootPane());                                                 \
        RootPaneSetter(m_pProxy, "setContentPane", pane,                                           \
                       [&](CTsc_& tsc) { root.StoreContentPane(tsc, pane); });                     \
    }                                                                                              \
    void Window::setGlassPane(const PComponent& pane) const {                                      \
        auto& root = RootOf(*this, getRootPane());                                                 \
        RootPaneSetter(m_pProxy, "setGlassPane", pane,                                             \
                       [&](CTsc_& tsc) { root.StoreMemberChild(tsc, root.m_GlassPane, pane); });   \
    }                                                                                              \
    void Window::setLayeredPane(const PJLayeredPane& pane) const {                                 \
        auto& root = RootOf(*this, getRootPane());                                                 \
        RootPaneSetter(m_pProxy, "setLayeredPane", pane,                                           \
                       [&](CTsc_& tsc) { root.StoreMemberChild(tsc, root.m_LayeredPane, pane); }); \
    }                                                                                              \
    void Window::setJMenuBar(const PJMenuBar& menuBar) const {                                     \
        getRootPane().setJMenuBar(menuBar);                                                        \
    }                                                                                              \
    const PJPanel& Window::getContentPane() const {                                                \
        return getRootPane().getContentPane();                                                     \
    }                                                                                              \
    const PJPanel& Window::getGlassPane() const {                                                  \
        return getRootPane().getGlassPane();                                                       \
    }                                                                                              \
    const PJLayeredPane& Window::getLayeredPane() const {                                          \
        return getRootPane().getLayeredPane();                                                     \
    }                                                                                              \
    const PJMenuBar& Window::getJMenuBar() const {                                                 \
        return getRootPane().getJMenuBar();                                                        \
    }
SJT_ROOT_PANE_CONTAINER(PJFrame)
SJT_ROOT_PANE_CONTAINER(PJDialog)
SJT_ROOT_PANE_CONTAINER(PJInternalFrame)
#undef SJT_ROOT_PANE_CONTAINER

// Split panes, scroll panes, viewports, trees

namespace {

void SetSplitSide(const PJSplitPane& pane, bool left, const PComponent& component) {
    auto& split = ProxyOf<PJSplitPane_>(pane);
    const char* method = left ? "setLeftComponent" : "setRightComponent";
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = split.PrepareStatement();
        tsc.Touch(component);
        split.SetSide(tsc, left ? split.m_Left : split.m_Right, component);
        CJavaProxy::Append(tsc, " %s.%s(%s);\n", {&split, method, component});
    } catch (unsigned) {
        split.AddProxyClassToLog(ts, method);
    }
}

} // namespace

void PJSplitPane::setLeftComponent(const PComponent& component) const {
    SetSplitSide(*this, true, component);
}

void PJSplitPane::setTopComponent(const PComponent& component) const {
    SetSplitSide(*this, true, component);
}

void PJSplitPane::setRightComponent(const PComponent& component) const {
    SetSplitSide(*this, false, component);
}

void PJSplitPane::setBottomComponent(const PComponent& component) const {
    SetSplitSide(*this, false, component);
}

const PComponent& PJSplitPane::getLeftComponent() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJSplitPane_>(*this).m_Left;
}

const PComponent& PJSplitPane::getTopComponent() const {
    return getLeftComponent();
}

const PComponent& PJSplitPane::getRightComponent() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJSplitPane_>(*this).m_Right;
}

const PComponent& PJSplitPane::getBottomComponent() const {
    return getRightComponent();
}

const PJViewport& PJScrollPane::getViewport() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJScrollPane_>(*this).m_Viewport;
}

void PJViewport::setView(const PComponent& view) const {
    auto& viewport = ProxyOf<PJViewport_>(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = viewport.PrepareStatement();
        tsc.Touch(view);
        viewport.PlaceChild(tsc, view.GetProxy(), CNull(), -1);
        CJavaProxy::Append(tsc, " %s.%s(%s);\n", {&viewport, "setView", view});
    } catch (unsigned) {
        viewport.AddProxyClassToLog(ts, "setView");
    }
}

void PJTree::setCellRenderer(const ITreeCellRenderer& renderer) const {
    auto& tree = ProxyOf<PJTree_>(*this);
    tree.EmitCall("setCellRenderer", " %s.%s(%s);\n", {renderer});
    Assign(tree.m_CellRenderer, renderer.GetProxy());
}

const PDefaultTreeCellRenderer& PJTree::getCellRenderer() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJTree_>(*this).m_CellRenderer;
}

const PDefaultTreeSelectionModel& PJTree::getSelectionModel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJTree_>(*this).m_SelectionModel;
}

void PJTree::getRowForPath(const PTreePath& path, PInteger& result) const {
    Query(*this, result, QUERY_INTEGER, "getRowForPath", {path});
}

// Menus

namespace {

// A new separator added to a menu at position.
void AddSeparator(const PContainer& menu, CChildContainer& position) {
    PJSeparator separator;
    separator.Create();
    ProxyOf<PContainer_>(menu).add(separator, CNull(), position);
}

void AddSeparatorAtEnd(const PContainer& menu) {
    menu.GetProxy()->CheckUsable();
    CPosition end(menu.GetProxy());
    end->MoveTo(-1);
    AddSeparator(menu, *end);
}

} // namespace

void PJMenu::addSeparator() const {
    AddSeparatorAtEnd(*this);
}

void PJMenu::insertSeparator(CIterator& position) const {
    AddSeparator(*this, position.State());
}

void PJMenu::insert(const PJMenuItem& item, int index) const {
    ProxyOf<PContainer_>(*this).add(item, CNull(), index);
}

void PJMenu::insert(const PJMenuItem& item, CIterator& position) const {
    ProxyOf<PContainer_>(*this).add(item, CNull(), position.State());
}

const PJPopupMenu& PJMenu::getPopupMenu() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJMenu_>(*this).m_PopupMenu;
}

CIterator::DELEGATE PJMenu::getMenuComponents() const {
    return {m_pProxy, false};
}

PComponent PJMenuItem::getComponent() const {
    return Counted<PComponent>(m_pProxy);
}

CIterator::DELEGATE PJMenuItem::getSubElements() const {
    return {m_pProxy, true};
}

void PJPopupMenu::addSeparator() const {
    AddSeparatorAtEnd(*this);
}

void PJPopupMenu::insertSeparator(CIterator& position) const {
    AddSeparator(*this, position.State());
}

void PJPopupMenu::insert(const PComponent& component, int index) const {
    ProxyOf<PContainer_>(*this).add(component, CNull(), index);
}

void PJPopupMenu::insert(const PComponent& component, CIterator& position) const {
    ProxyOf<PContainer_>(*this).add(component, CNull(), position.State());
}

PComponent PJPopupMenu::getInvoker() const {
    m_pProxy->CheckUsable();
    CJavaProxy* owner = m_pProxy->m_Owner;
    if (owner && owner->IsInstanceOf(&PComponent_::Prototype()))
        return Counted<PComponent>(owner);
    return PComponent();
}

void PJPopupMenu::setSelected(const PComponent& component) const {
    m_pProxy->EmitCall("setSelected", " %s.%s(%s);\n", {component});
}

PComponent PJPopupMenu::getComponent() const {
    return Counted<PComponent>(m_pProxy);
}

CIterator::DELEGATE PJPopupMenu::getSubElements() const {
    return {m_pProxy, true};
}

const PDefaultSingleSelectionModel& PJPopupMenu::getSelectionModel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJPopupMenu_>(*this).m_SelectionModel;
}

PJMenu PJMenuBar::getMenu(int index) const {
    m_pProxy->CheckUsable();
    CJavaProxy* child = m_pProxy->ChildAt(index);
    if (child && child->IsInstanceOf(&PJMenu_::Prototype()))
        return Counted<PJMenu>(child);
    return PJMenu();
}

PJMenu PJMenuBar::getMenu(CIterator& position) const {
    m_pProxy->CheckUsable();
    if (position.IsValid()) {
        CJavaProxy* child = (*position).GetProxy();
        if (child->IsInstanceOf(&PJMenu_::Prototype()))
            return Counted<PJMenu>(child);
    }
    return PJMenu();
}

PComponent PJMenuBar::getComponent() const {
    return Counted<PComponent>(m_pProxy);
}

CIterator::DELEGATE PJMenuBar::getSubElements() const {
    return {m_pProxy, true};
}

const PDefaultSingleSelectionModel& PJMenuBar::getSelectionModel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJMenuBar_>(*this).m_SelectionModel;
}

// Combo boxes and their models: the items are the model's children.

void PJComboBox::addItem(const PObject& item) const {
    m_pProxy->DefChildList_Add(item, "addItem");
}

void PJComboBox::insertItemAt(const PObject& item, int index) const {
    m_pProxy->DefChildList_Insert(item, index, "insertItemAt");
}

void PJComboBox::removeItem(const PObject& item) const {
    m_pProxy->DefChildList_Remove(item, "removeItem");
}

void PJComboBox::removeItemAt(int index) const {
    m_pProxy->DefChildList_RemoveAt(index, "removeItemAt");
}

const PDefaultComboBoxModel& PJComboBox::getModel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJComboBox_>(*this).m_Model;
}

const PDefaultListCellRenderer& PJComboBox::getRenderer() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJComboBox_>(*this).m_Renderer;
}

int PJComboBox::getSize() const {
    return m_pProxy->DefChildList_GetCount();
}

PObject PJComboBox::getItemAt(int index) const {
    return Counted<PObject>(m_pProxy->DefChildList_GetAt(index));
}

PObject PAbstractListModel::getElementAt(int index) const {
    return Counted<PObject>(m_pProxy->DefChildList_GetAt(index));
}

int PAbstractListModel::getSize() const {
    return m_pProxy->DefChildList_GetCount();
}

void PDefaultComboBoxModel::addElement(const PObject& element) const {
    m_pProxy->DefChildList_Add(element, "addElement");
}

void PDefaultComboBoxModel::insertElementAt(const PObject& element, int index) const {
    m_pProxy->DefChildList_Insert(element, index, "insertElementAt");
}

void PDefaultComboBoxModel::removeElement(const PObject& element) const {
    m_pProxy->DefChildList_Remove(element, "removeElement");
}

void PDefaultComboBoxModel::removeElementAt(int index) const {
    m_pProxy->DefChildList_RemoveAt(index, "removeElementAt");
}

int PDefaultComboBoxModel::getIndexOf(const PObject& element) const {
    return m_pProxy->DefChildList_IndexOf(element);
}

// Models held by their components

const PDefaultSingleSelectionModel& PJTabbedPane::getModel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJTabbedPane_>(*this).m_Model;
}

const PDefaultTableModel& PJTable::getModel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJTable_>(*this).m_Model;
}

const PDefaultListSelectionModel& PJTable::getSelectionModel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJTable_>(*this).m_SelectionModel;
}

void PJProgressBar::setMinimum(int value) const {
    m_pProxy->CheckUsable();
    IBoundedRangeModel(ProxyOf<PJProgressBar_>(*this).m_Model).setMinimum(value);
}

void PJProgressBar::setMaximum(int value) const {
    m_pProxy->CheckUsable();
    IBoundedRangeModel(ProxyOf<PJProgressBar_>(*this).m_Model).setMaximum(value);
}

void PJProgressBar::setValue(int value) const {
    m_pProxy->CheckUsable();
    IBoundedRangeModel(ProxyOf<PJProgressBar_>(*this).m_Model).setValue(value);
}

void PJSpinner::setValue(const LObject& value) const {
    m_pProxy->CheckUsable();
    ISpinnerModel(ProxyOf<PJSpinner_>(*this).m_Model).setValue(value);
}

void PJSpinner::getValue(LObjectRef& result) const {
    m_pProxy->CheckUsable();
    ISpinnerModel(ProxyOf<PJSpinner_>(*this).m_Model).getValue(result);
}

// Option panes

const PJInternalFrame& PJOptionPane::createInternalFrame(const LSessionPane& parent,
                                                         CText title) const {
    auto& pane = ProxyOf<PJOptionPane_>(*this);
    TLX::Threading::CThrowState ts;
    try {
        if (!parent.IsValid())
            TLX_RAISE(ts, ERR_INVALID_OBJECT, "");
        CTsc_& tsc = pane.PrepareStatement();
        tsc.Touch(parent);
        CJavaProxy* frame = tsc.NewObject(pane.m_InternalFrame);
        CPosition end(parent.GetProxy());
        end->MoveTo(-1);
        end->Insert(frame);
        CJavaProxy::Append(tsc, " %s=%s.createInternalFrame(%s, \"%s\");\n",
                           {frame, &pane, parent, title});
    } catch (unsigned) {
        pane.AddProxyClassToLog(ts, "createInternalFrame");
    }
    return pane.m_InternalFrame;
}

void PJOptionPane::getValue(TLObjectRef<PObject>& result) const {
    Query(*this, result, QUERY_OBJECT, "getValue", {});
}

void PJOptionPane::getInputValue(PBoolean& uninitialized, TLObjectRef<PObject>& value) const {
    auto& pane = ProxyOf<PJOptionPane_>(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = pane.PrepareStatement();
        CJavaProxy* flag = tsc.NewObject(uninitialized);
        CJavaProxy* object = tsc.NewObject(value);
        tsc.RequestValue(flag);
        tsc.RequestTypedValue(object, "java.lang.Object");
        CJavaProxy::Append(tsc, " %s = %s.getInputValue(); %s=%s == %s.UNINITIALIZED_VALUE;\n",
                           {object, &pane, flag, object, &pane});
    } catch (unsigned) {
        pane.AddProxyClassToLog(ts, "getInputValue");
    }
}

bool PJOptionPane::IsInternalFrameClosed() const {
    m_pProxy->CheckUsable();
    const PJInternalFrame& frame = ProxyOf<PJOptionPane_>(*this).m_InternalFrame;
    if (!frame.IsValid()) {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, ERR_INVALID_OBJECT, "");
    }
    return frame.GetProxy()->m_Owner == nullptr;
}

} // namespace SJT
