// The public handles: references, comparisons, iterators, the value classes and the composition
// operations of the component classes.
#include "SjtHandles.h"

#include "../JavaObj_/SjtProxyClasses.h"
#include "../SjtModule.h"
#include "../SjtTsc_.h"

#include <new>

namespace SJT {

using namespace Internals;

namespace {

// A handle on proxy, counted (none for prototypes and constants).
template <class H>
H Counted(CJavaProxy* proxy) {
    H handle;
    Assign(handle, proxy);
    return handle;
}

} // namespace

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
        PBoolean::Create(result, true);
    else if (m_pProxy->GetJavaClassName() != other.m_pProxy->GetJavaClassName())
        PBoolean::Create(result, false);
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

// CIterator

CIterator::CIterator() {
    new (&m_Buffer) CChildObject(&LObject_::Prototype());
    m_bBuilt = true;
}

CIterator::CIterator(const LObject& object) {
    object.GetProxy()->GetChildren(m_Buffer, object.GetProxy());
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

LArray& LArray::Create(LArray& array, const LObject& prototype, int capacity) {
    // The array is written to the client with its first use, so creating it writes nothing.
    LArray_* fresh = static_cast<LArray_*>(LArray_::Prototype().NewInstance());
    fresh->m_pElementClass = prototype.GetProxy()->GetPrototype();
    if (capacity > 0)
        fresh->m_Elements.reserve(static_cast<size_t>(capacity));
    CJavaProxy* old = array.m_pProxy;
    array.m_pProxy = fresh;
    CJavaProxy::Release(old);
    return array;
}

LArray& LArray::operator<<(const LObject& element) {
    ProxyOf<LArray_>(*this).Add(element);
    return *this;
}

int LArray::GetCount() const {
    m_pProxy->CheckUsable();
    return static_cast<int>(ProxyOf<LArray_>(*this).m_Elements.size());
}

void LArray::SetAt(int index, const LObject& element) {
    ProxyOf<LArray_>(*this).SetAt(index, element);
}

const PObject& LObjectRef::GetObject() const {
    m_pProxy->CheckUsable();
    return ProxyOf<LObjectRef_>(*this).m_Object;
}

// The value classes

int PNumber::intValue() const {
    m_pProxy->CheckUsable();
    if (m_pProxy->IsInstanceOf(&PLong_::Prototype()))
        return static_cast<int>(ProxyOf<PLong_>(*this).m_Data.value);
    return ProxyOf<PInteger_>(*this).m_Data.value;
}

PInteger& PInteger::Create(PInteger& handle, int value) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%d);\n", {value});
    ProxyOf<PInteger_>(handle).m_Data.value = value;
    return handle;
}

PLong& PLong::Create(PLong& handle, int64_t value) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%dL);\n", {value});
    ProxyOf<PLong_>(handle).m_Data.value = value;
    return handle;
}

int64_t PLong::longValue() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PLong_>(*this).m_Data.value;
}

PBoolean& PBoolean::Create(PBoolean& handle, bool value) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%s);\n", {value});
    ProxyOf<PBoolean_>(handle).m_Data.value = value;
    return handle;
}

bool PBoolean::booleanValue() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PBoolean_>(*this).m_Data.value;
}

PString& PString::Create(PString& handle, const char* text) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(\"%s\");\n", {ARG::Quoted(text)});
    ProxyOf<PString_>(handle).m_Data.value = text;
    return handle;
}

const char* PString::GetText() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PString_>(*this).m_Data.value.c_str();
}

PColor& PColor::Create(PColor& handle, int rgb) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%d);\n", {rgb});
    ProxyOf<PColor_>(handle).m_Data.value = rgb;
    return handle;
}

int PColor::getRGB() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PColor_>(*this).m_Data.value;
}

PDimension& PDimension::Create(PDimension& handle, int width, int height) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%d, %d);\n", {width, height});
    auto& data = ProxyOf<PDimension_>(handle).m_Data;
    data.current = data.sent = JData{width, height};
    return handle;
}

void PDimension::setSize(int width, int height) {
    m_pProxy->CheckUsable();
    ProxyOf<PDimension_>(*this).m_Data.current = JData{width, height};
}

PDimension::JData* PDimension::operator->() const {
    m_pProxy->CheckUsable();
    return &ProxyOf<PDimension_>(*this).m_Data.current;
}

PInsets& PInsets::Create(PInsets& handle, int top, int left, int bottom, int right) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%d, %d, %d, %d);\n", {top, left, bottom, right});
    auto& data = ProxyOf<PInsets_>(handle).m_Data;
    data.current = data.sent = JData{bottom, left, right, top};
    return handle;
}

void PInsets::set(int top, int left, int bottom, int right) {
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

PGridBagConstraints& PGridBagConstraints::Create(PGridBagConstraints& handle) {
    CJavaProxy::EmitCreate(handle, " %s=new %s();\n", {});
    // The fields of a new GridBagConstraints on the client.
    auto& data = ProxyOf<PGridBagConstraints_>(handle).m_Data;
    data.current.anchor = 10;
    data.current.fill = 0;
    data.current.gridheight = data.current.gridwidth = 1;
    data.current.gridx = data.current.gridy = -1;
    data.current.ipadx = data.current.ipady = 0;
    data.current.weightx = data.current.weighty = 0.0;
    data.sent = data.current;
    return handle;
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

void PComponent::getBounds(PRectangle& result) const {
    m_pProxy->EmitValueQuery(result, nullptr, "getBounds", " %s = %s.getBounds();\n",
                             {result, *this});
}

void PComponent::getSize(PDimension& result) const {
    m_pProxy->EmitValueQuery(result, nullptr, "getSize", " %s = %s.getSize();\n", {result, *this});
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

void PJComponent::setBorder(const IBorder& border) const {
    m_pProxy->EmitCall("setBorder", " %s.%s(%s);\n", {border});
}

void PJTextComponent::getText(PString& result) const {
    m_pProxy->EmitValueQuery(result, nullptr, "getText", " %s = %s.getText();\n", {result, *this});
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
// server, the method written on the root pane.
template <class Store>
void RootPaneSetter(CJavaProxy* rootPane, const char* method, const LObject& pane, Store store) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = rootPane->PrepareStatement();
        tsc.Touch(pane);
        store(tsc);
        CJavaProxy::Append(tsc, " %s.%s(%s);\n", {rootPane, method, pane});
    } catch (unsigned) {
        rootPane->AddProxyClassToLog(ts, method);
    }
}

} // namespace

void PJRootPane::setContentPane(const PJPanel& pane) const {
    auto& root = ProxyOf<PJRootPane_>(*this);
    RootPaneSetter(&root, "setContentPane", pane,
                   [&](CTsc_& tsc) { root.StoreContentPane(tsc, pane); });
}

void PJRootPane::setGlassPane(const PJPanel& pane) const {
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

const PJRootPane& PJFrame::getRootPane() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJFrame_>(*this).m_RootPane;
}

const PJRootPane& PJDialog::getRootPane() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJDialog_>(*this).m_RootPane;
}

const PJRootPane& PJInternalFrame::getRootPane() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJInternalFrame_>(*this).m_RootPane;
}

void PJInternalFrame::pack() const {
    m_pProxy->EmitCall("pack", " %s.%s();\n", {});
}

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

void PJTree::setCellRenderer(const PDefaultTreeCellRenderer& renderer) const {
    auto& tree = ProxyOf<PJTree_>(*this);
    tree.EmitCall("setCellRenderer", " %s.%s(%s);\n", {renderer});
    tree.m_CellRenderer = renderer;
}

// Menus

namespace {

// A new separator added to a menu at position.
void AddSeparator(const PContainer& menu, CChildContainer& position) {
    PJSeparator separator;
    PJSeparator::Create(separator);
    ProxyOf<PContainer_>(menu).add(separator, CNull(), position);
}

} // namespace

PJSeparator& PJSeparator::Create(PJSeparator& handle) {
    CJavaProxy::EmitCreate(handle, " %s=new %s();\n", {});
    return handle;
}

void PJMenu::addSeparator() const {
    m_pProxy->CheckUsable();
    CPosition end(m_pProxy);
    end->MoveTo(-1);
    AddSeparator(*this, *end);
}

void PJMenu::insertSeparator(CIterator& position) const {
    AddSeparator(*this, position.State());
}

const PJPopupMenu& PJMenu::getPopupMenu() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PJMenu_>(*this).m_PopupMenu;
}

void PJPopupMenu::addSeparator() const {
    m_pProxy->CheckUsable();
    CPosition end(m_pProxy);
    end->MoveTo(-1);
    AddSeparator(*this, *end);
}

void PJPopupMenu::insertSeparator(CIterator& position) const {
    AddSeparator(*this, position.State());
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

// Option panes

const PJInternalFrame& PJOptionPane::createInternalFrame(const LSessionPane& parent,
                                                         const char* title) const {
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
                           {frame, &pane, parent, ARG::Quoted(title)});
    } catch (unsigned) {
        pane.AddProxyClassToLog(ts, "createInternalFrame");
    }
    return pane.m_InternalFrame;
}

void PJOptionPane::getInputValue(PBoolean& uninitialized, LObjectRef& value) const {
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

} // namespace SJT
