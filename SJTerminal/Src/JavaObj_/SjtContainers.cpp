// The composition operations: container children, list models and menus, split, root, scroll and
// view panes, button groups and tree nodes. Each keeps the server's child lists and member handles
// and writes the statement that makes the same change on the client.
#include "../SjtModule.h"
#include "../SjtTsc_.h"
#include "SjtProxyClasses.h"
#include "TlxTrace.h"

namespace SJT::Internals {

namespace {

// The detail of a position built by another object.
[[noreturn]] void ForeignPosition(const CJavaProxy* container, const CChildContainer& position) {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, ERR_FOREIGN_ITERATOR, "this=%d, Owner=%d", container->m_JavaId,
              position.m_pOwner->m_JavaId);
}

} // namespace

// The list operations.

void CJavaProxy::DefChildList_Add(const LObject& child, const char* method) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        CPosition position(this);
        tsc.Touch(child);
        position->MoveTo(-1);
        position->Insert(child.GetProxy());
        Append(tsc, " %s.%s(%s);\n", {this, method, child});
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
    }
}

int CJavaProxy::DefChildList_GetCount() {
    CheckUsable();
    CPosition position(this);
    return position->GetCount();
}

CJavaProxy* CJavaProxy::DefChildList_GetAt(int index) {
    CheckUsable();
    CPosition position(this);
    position->MoveTo(index);
    return position->Current().GetProxy();
}

int CJavaProxy::DefChildList_IndexOf(const LObject& object) {
    CheckUsable();
    CPosition position(this);
    position->Find(object.GetProxy());
    return position->GetIndex();
}

void CJavaProxy::DefChildList_Insert(const LObject& child, CChildContainer& position,
                                     const char* method) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        tsc.Touch(child);
        if (position.m_pOwner != this)
            ForeignPosition(this, position);
        int index = position.GetIndex() == -1 ? position.GetCount() : position.GetIndex();
        position.Insert(child.GetProxy());
        Append(tsc, " %s.%s(%s, %d);\n", {this, method, child, index});
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
    }
}

void CJavaProxy::DefChildList_Insert(const LObject& child, int index, const char* method) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        CPosition position(this);
        tsc.Touch(child);
        position->MoveTo(index);
        position->Insert(child.GetProxy());
        Append(tsc, " %s.%s(%s, %d);\n", {this, method, child, index});
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
    }
}

void CJavaProxy::DefChildList_RemoveAt(CChildContainer& position, const char* method) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        if (position.m_pOwner != this)
            ForeignPosition(this, position);
        int index = position.GetIndex();
        position.Remove();
        Append(tsc, " %s.%s(%d);\n", {this, method, index});
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
    }
}

void CJavaProxy::DefChildList_Remove(const LObject& object, const char* method) {
    TLX::Threading::CThrowState ts;
    CTsc_* tsc = nullptr;
    try {
        tsc = &PrepareStatement();
        tsc->Touch(object);
        Append(*tsc, " %s.%s(%s);\n", {this, method, object});
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
        return;
    }
    // The client removes what it has; the server's list follows as far as it can.
    try {
        CPosition position(this);
        position->Find(object.GetProxy());
        position->Remove();
    } catch (unsigned) {
        TLX_TRACE(TRACE_ERRORS, "DefChildList_Remove(...) has thrown an EXCEPTION");
        TLX_CONTINUE(ts).Clear();
    }
}

void CJavaProxy::DefChildList_RemoveAt(int index, const char* method) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        CPosition position(this);
        position->MoveTo(index);
        position->Remove();
        Append(tsc, " %s.%s(%d);\n", {this, method, index});
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
    }
}

void CJavaProxy::DefChildList_RemoveAll(const char* method) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        CPosition position(this);
        position->MoveTo(-1);
        position->RemoveAll();
        Append(tsc, " %s.%s();\n", {this, method});
    } catch (unsigned) {
        AddProxyClassToLog(ts, method);
    }
}

// The container interface.

void PContainer_::add(const LObject& component, const LObject& constraints, int index) {
    TLX::Threading::CThrowState ts;
    try {
        CheckUsable();
        CPosition position(this);
        position->MoveTo(index);
        add(component, constraints, *position);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

void PContainer_::add(const LObject& component, const LObject& constraints,
                      CChildContainer& position) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        tsc.Touch(component);
        int index = position.GetIndex();
        PlaceChild(tsc, component.GetProxy(), constraints, position);
        if (constraints.IsValid())
            tsc.Touch(constraints);
        WriteAdd(tsc, component, constraints, index);
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

void PContainer_::WriteAdd(CTsc_& tsc, const LObject& component, const LObject& constraints,
                           int index) {
    if (constraints.IsValid() && index != -1)
        Append(tsc, " %s.add(%s, %s, %d);\n", {this, component, constraints, index});
    else if (constraints.IsValid())
        Append(tsc, " %s.add(%s, %s);\n", {this, component, constraints});
    else if (index != -1)
        Append(tsc, " %s.add(%s, %d);\n", {this, component, index});
    else
        Append(tsc, " %s.add(%s);\n", {this, component});
}

void PJLayeredPane_::WriteAdd(CTsc_& tsc, const LObject& component, const LObject& constraints,
                              int index) {
    if (constraints.IsValid() && index == -1 &&
        constraints.GetProxy()->IsClass(&PInteger_::Prototype())) {
        int layer = ProxyOf<PInteger_>(constraints).m_Data.value;
        Append(tsc, " %s.setLayer(%s, %d); %s.add(%s);\n",
               {this, component, layer, this, component});
        return;
    }
    PContainer_::WriteAdd(tsc, component, constraints, index);
}

void PContainer_::remove(int index) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        DetachChild(tsc, index);
        Append(tsc, " %s.remove(%d);\n", {this, index});
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

void PContainer_::remove(const LObject& component) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        tsc.Touch(component);
        DetachChild(tsc, component.GetProxy());
        Append(tsc, " %s.remove(%s);\n", {this, component});
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

void PContainer_::remove(CChildContainer& position) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        int index = position.GetIndex();
        DetachChild(tsc, position);
        Append(tsc, " %s.remove(%d);\n", {this, index});
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

void PContainer_::removeAll() {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = PrepareStatement();
        DetachAllChildren(tsc);
        Append(tsc, " %s.removeAll();\n", {this});
    } catch (unsigned) {
        AddProxyClassToLog(ts);
    }
}

void PContainer_::PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject& constraints, int index) {
    CPosition position(this);
    position->MoveTo(index);
    PlaceChild(tsc, child, constraints, *position);
}

void PContainer_::PlaceChild(CTsc_&, CJavaProxy* child, const LObject&, CChildContainer& position) {
    position.Insert(child);
}

void PContainer_::DetachChild(CTsc_& tsc, int index) {
    CPosition position(this);
    position->MoveTo(index);
    DetachChild(tsc, *position);
}

void PContainer_::DetachChild(CTsc_& tsc, CJavaProxy* component) {
    CPosition position(this);
    position->Find(component);
    DetachChild(tsc, *position);
}

void PContainer_::DetachChild(CTsc_&, CChildContainer& position) {
    if (position.m_pOwner != this)
        ForeignPosition(this, position);
    position.Remove();
}

void PContainer_::DetachAllChildren(CTsc_&) {
    CPosition position(this);
    position->RemoveAll();
}

// Menus: no constraints; a menu keeps its items in its popup menu.

namespace {

void MenuAdd(PContainer_& menu, const LObject& component, const LObject& constraints,
             CChildContainer& position) {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = menu.PrepareStatement();
        if (constraints.IsValid())
            TLX_RAISE(ts, ERR_BAD_ADD, "");
        tsc.Touch(component);
        int index = position.GetIndex();
        position.Insert(component.GetProxy());
        if (index == -1)
            CJavaProxy::Append(tsc, " %s.add(%s);\n", {&menu, component});
        else if (menu.IsInstanceOf(&PJMenu_::Prototype()) &&
                 !component.GetProxy()->IsInstanceOf(&PJMenuItem_::Prototype()))
            // A menu inserts only menu items; anything else joins it at a position by add.
            CJavaProxy::Append(tsc, " %s.add(%s, %d);\n", {&menu, component, index});
        else
            CJavaProxy::Append(tsc, " %s.insert(%s, %d);\n", {&menu, component, index});
    } catch (unsigned) {
        menu.AddProxyClassToLog(ts);
    }
}

} // namespace

void PJPopupMenu_::add(const LObject& component, const LObject& constraints,
                       CChildContainer& position) {
    MenuAdd(*this, component, constraints, position);
}

void PJMenu_::add(const LObject& component, const LObject& constraints, CChildContainer& position) {
    MenuAdd(*this, component, constraints, position);
}

void PJMenu_::AfterCreate(CTsc_& tsc) {
    PJMenuItem_::AfterCreate(tsc);
    BindMember(tsc, m_PopupMenu, "getPopupMenu");
}

CChildContainer& PJMenu_::GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) {
    return m_PopupMenu.GetProxy()->GetChildren(buffer, builder);
}

CChildContainer& PJMenu_::GetSubElements(CIterator::BUFFER& buffer) {
    return *new (&buffer) CChildObject(m_PopupMenu.GetProxy());
}

CChildContainer& PJMenuItem_::GetSubElements(CIterator::BUFFER& buffer) {
    return *new (&buffer) CChildObject(&LObject_::Prototype());
}

CChildContainer& PJPopupMenu_::GetSubElements(CIterator::BUFFER& buffer) {
    return *new (&buffer) CChildObject(&LObject_::Prototype());
}

CChildContainer& PJMenuBar_::GetSubElements(CIterator::BUFFER& buffer) {
    return *new (&buffer) CChildList(this, this);
}

// Split panes: the sides are members and children at once.

void PJSplitPane_::SetSide(CTsc_&, PComponent& side, const LObject& component) {
    CPosition position(this);
    if (side.IsValid()) {
        position->Find(side.GetProxy());
        if (position->IsValid())
            position->Remove();
    } else {
        position->MoveTo(-1);
    }
    Assign(side, side.GetProxy()->GetPrototype());
    if (component.IsValid())
        position->Insert(component.GetProxy());
    Assign(side, component.GetProxy());
}

void PJSplitPane_::PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject& constraints,
                              CChildContainer& position) {
    TLX::Threading::CThrowState ts;
    const LObject& component = AsHandle(child);
    if (constraints.IsValid()) {
        if (!constraints.GetProxy()->IsClass(&PString_::Prototype()))
            TLX_RAISE(ts, ERR_BAD_ADD, "Constraints-Parameter!");
        if (constraints.equals(PJSplitPane::LEFT) || constraints.equals(PJSplitPane::TOP)) {
            SetSide(tsc, m_Left, component);
        } else if (constraints.equals(PJSplitPane::RIGHT) ||
                   constraints.equals(PJSplitPane::BOTTOM)) {
            SetSide(tsc, m_Right, component);
        } else if (constraints.equals(PJSplitPane::DIVIDER)) {
            position.MoveTo(-1);
            position.Insert(child);
        } else {
            position.Insert(child);
        }
        return;
    }
    if (!m_Left.IsValid())
        SetSide(tsc, m_Left, component);
    else if (m_Right.IsValid())
        position.Insert(child);
    else
        SetSide(tsc, m_Right, component);
}

void PJSplitPane_::DetachChild(CTsc_& tsc, CChildContainer& position) {
    if (position.IsValid()) {
        CJavaProxy* child = position.Current().GetProxy();
        if (child == m_Left.GetProxy())
            Assign(m_Left, child->GetPrototype());
        else if (child == m_Right.GetProxy())
            Assign(m_Right, child->GetPrototype());
    }
    PContainer_::DetachChild(tsc, position);
}

void PJSplitPane_::DetachAllChildren(CTsc_& tsc) {
    Assign(m_Left, m_Left.GetProxy()->GetPrototype());
    Assign(m_Right, m_Right.GetProxy()->GetPrototype());
    PContainer_::DetachAllChildren(tsc);
}

// Viewports hold at most one child, their view.

void PJViewport_::PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject& constraints, int) {
    CPosition position(this);
    PlaceChild(tsc, child, constraints, *position);
}

void PJViewport_::PlaceChild(CTsc_& tsc, CJavaProxy* child, const LObject&, CChildContainer&) {
    if (m_ChildCount) {
        CPosition first(this);
        DetachChild(tsc, *first);
    }
    CPosition end(this);
    end->MoveTo(-1);
    end->Insert(child);
}

void PJViewport_::DetachChild(CTsc_&, CChildContainer& position) {
    if (!position.IsValid())
        return;
    LObject child = position.Current();
    position.Remove();
    // The view's component listener served the viewport.
    child.GetProxy()->UnlinkListener(10, "removeComponentListener");
}

void LSessionPane_::OnChildRemoved(PContainerEvent& event) {
    ChildClosed(event.getChild().GetProxy());
}

void LSessionPane_::ChildClosed(CJavaProxy* child) {
    if (child->m_Owner != this)
        return;
    CPosition position(this);
    position->Find(child);
    position->Remove();
}

void PJScrollPane_::StoreViewport(CTsc_& tsc, CJavaProxy* viewport) {
    if (m_Viewport.IsValid())
        PContainer_::DetachChild(tsc, m_Viewport.GetProxy());
    if (viewport->IsValid())
        PContainer_::PlaceChild(tsc, viewport, PJScrollPane::VIEWPORT, -1);
    Assign(m_Viewport, viewport);
}

// Root panes and the windows that have one.

void PJRootPane_::StoreMemberChild(CTsc_& tsc, LObject& member, const LObject& object) {
    CPosition position(this);
    if (member.IsValid()) {
        position->Find(member.GetProxy());
        PContainer_::DetachChild(tsc, *position);
    }
    Assign(member, member.GetProxy()->GetPrototype());
    if (object.IsValid())
        PContainer_::PlaceChild(tsc, object.GetProxy(), CNull(), *position);
    Assign(member, object.GetProxy());
}

void PJRootPane_::StoreContentPane(CTsc_& tsc, const LObject& pane) {
    PJLayeredPane_& layered = ProxyOf<PJLayeredPane_>(m_LayeredPane);
    if (m_ContentPane.IsValid() && m_LayeredPane.IsValid())
        layered.PContainer_::DetachChild(tsc, m_ContentPane.GetProxy());
    Assign(m_ContentPane, pane.GetProxy());
    if (pane.IsValid() && m_LayeredPane.IsValid())
        layered.PlaceChild(tsc, pane.GetProxy(), PJLayeredPane::FRAME_CONTENT_LAYER, -1);
}

void PJRootPane_::BindPanes(CTsc_& tsc) {
    PJLayeredPane layered;
    Append(tsc, " %s=%s.getLayeredPane();\n", {tsc.NewObject(layered), this});
    StoreMemberChild(tsc, m_LayeredPane, layered);
    PJPanel content;
    Append(tsc, " %s=%s.getContentPane();\n", {tsc.NewObject(content), this});
    StoreContentPane(tsc, content);
    PJPanel glass;
    Append(tsc, " %s=%s.getGlassPane();\n", {tsc.NewObject(glass), this});
    StoreMemberChild(tsc, m_GlassPane, glass);
}

template <class Base>
void TRootPaneContainer<Base>::AfterCreate(CTsc_& tsc) {
    Base::AfterCreate(tsc);
    this->BindMember(tsc, m_RootPane, "getRootPane");
    ProxyOf<PJRootPane_>(m_RootPane).BindPanes(tsc);
}

template class TRootPaneContainer<PDialog_>;
template class TRootPaneContainer<PFrame_>;
template class TRootPaneContainer<PJComponent_>;

// Buttons, their models and groups.

PAbstractButton_::~PAbstractButton_() {
    if (m_Group.IsValid())
        ProxyOf<PButtonGroup_>(m_Group).TakeOut(this);
    if (m_Model.IsValid())
        m_Model.GetProxy()->m_Owner = nullptr;
}

void PAbstractButton_::AfterCreate(CTsc_& tsc) {
    PJComponent_::AfterCreate(tsc);
    BindMember(tsc, m_Model, "getModel");
}

void* PAbstractButton_::GetContextData() {
    CTsc_& tsc = CheckUsable();
    tsc.Touch(m_Model);
    return m_Model.GetProxy()->GetContextData();
}

void PAbstractButton_::SetContextData(void* data) {
    CTsc_& tsc = CheckUsable();
    tsc.Touch(m_Model);
    m_Model.GetProxy()->SetContextData(data);
}

void PButtonGroup_::TakeOut(CJavaProxy* button) {
    for (auto it = m_Members.begin(); it != m_Members.end(); ++it) {
        if (*it == button) {
            m_Members.erase(it);
            return;
        }
    }
}

// Tree models walk their root's children; tree paths their path array.

CChildContainer& PDefaultTreeModel_::GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) {
    return m_Root.GetProxy()->GetChildren(buffer, builder);
}

void PTreePath_::RequestClientValue(CTsc_& tsc) {
    tsc.BindVariable(this);
}

void PTreePath_::TakeClientData(CTsc_& tsc) {
    // The elements are the server's copy of a client array: the array itself is never named in a
    // statement, the path is.
    Assign(m_Path, LArray_::Prototype().NewInstance());
    CJavaProxy::Release(m_Path.GetProxy());
    auto& path = ProxyOf<LArray_>(m_Path);
    path.m_pElementClass = &PObject_::Prototype();
    path.TakeClientData(tsc);
}

void PRectangle_::RequestClientValue(CTsc_& tsc) {
    tsc.BindVariable(this);
}

CChildContainer& PTreePath_::GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) {
    return m_Path.GetProxy()->GetChildren(buffer, builder);
}

} // namespace SJT::Internals
