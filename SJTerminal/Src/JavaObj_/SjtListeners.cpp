// Listener registration and removal, and the Set...Listener / Remove...Listener operations of the
// handle classes.
#include "SjtListeners.h"

#include "../SjtModule.h"
#include "../SjtTsc_.h"
#include "SjtProxyClasses.h"

#include "TlxTrace.h"

namespace SJT::Internals {

// The dispatch's access to the event objects: each kind's wire fields, read in the order the
// client writes them after the kind and the object id.
struct EVENT_ACCESS {
    template <class E>
    static void Call(TListener<E>& record, E& event, int id) {
        TLX::Threading::CThrowState ts;
        auto* slot = record.SlotOfEvent(id);
        if (!slot)
            TLX_RAISE(ts, ERR_EVENT_ID, "The assumed Event-ID=%d", id);
        (*slot)(event);
    }
    static int Int(CTsc_& tsc) { return static_cast<int>(tsc.ReadReplyInteger(-4)); }
    static int64_t Long(CTsc_& tsc) { return tsc.ReadReplyInteger(-8); }
    static bool Flag(CTsc_& tsc) { return tsc.ReadReplyInteger(1) != 0; }
    static void Ref(CTsc_& tsc, LObject& handle) {
        std::string reference = tsc.ReadReplyString();
        tsc.ResolveObject(handle, reference);
    }

    static void Read(CTsc_& tsc, PActionEvent& event) {
        event.m_Id = Int(tsc);
        event.m_Modifiers = Int(tsc);
    }
    static void Read(CTsc_&, PChangeEvent&) {}
    static void Read(CTsc_&, PPropertyChangeEvent&) {}
    static void Read(CTsc_& tsc, PComponentEvent& event) {
        event.m_Id = Int(tsc);
        Ref(tsc, event.m_Component);
    }
    static void Read(CTsc_& tsc, PContainerEvent& event) {
        Read(tsc, static_cast<PComponentEvent&>(event));
        Ref(tsc, event.m_Child);
    }
    static void Read(CTsc_& tsc, PFocusEvent& event) {
        Read(tsc, static_cast<PComponentEvent&>(event));
        Ref(tsc, event.m_Opposite);
        event.m_bTemporary = Flag(tsc);
    }
    static void Read(CTsc_& tsc, PInputEvent& event) {
        Read(tsc, static_cast<PComponentEvent&>(event));
        event.m_When = Long(tsc);
        event.m_Modifiers = Int(tsc);
        event.m_ModifiersEx = Int(tsc);
        event.m_bConsumed = Flag(tsc);
    }
    static void Read(CTsc_& tsc, PKeyEvent& event) {
        Read(tsc, static_cast<PInputEvent&>(event));
        event.m_KeyCode = Int(tsc);
        event.m_KeyChar = Int(tsc);
        event.m_KeyLocation = Int(tsc);
        event.m_bActionKey = Flag(tsc);
    }
    static void Read(CTsc_& tsc, PMouseEvent& event) {
        Read(tsc, static_cast<PInputEvent&>(event));
        event.m_X = Int(tsc);
        event.m_Y = Int(tsc);
        event.m_ClickCount = Int(tsc);
        event.m_Button = Int(tsc);
        event.m_bPopupTrigger = Flag(tsc);
    }
    static void Read(CTsc_& tsc, PMouseWheelEvent& event) {
        Read(tsc, static_cast<PMouseEvent&>(event));
        event.m_ScrollAmount = Int(tsc);
        event.m_ScrollType = Int(tsc);
        event.m_UnitsToScroll = Int(tsc);
        event.m_WheelRotation = Int(tsc);
    }
    static void Read(CTsc_& tsc, PWindowEvent& event) {
        event.m_Id = Int(tsc);
        event.m_NewState = Int(tsc);
        event.m_OldState = Int(tsc);
        Ref(tsc, event.m_Opposite);
        Ref(tsc, event.m_Window);
    }
    static void Read(CTsc_& tsc, PListSelectionEvent& event) {
        event.m_FirstIndex = Int(tsc);
        event.m_LastIndex = Int(tsc);
        event.m_bAdjusting = Flag(tsc);
    }
    static void Read(CTsc_& tsc, PMenuEvent& event) { event.m_Id = Int(tsc); }
    static void Read(CTsc_& tsc, PPopupMenuEvent& event) { event.m_Id = Int(tsc); }
    static void Read(CTsc_& tsc, PTreeSelectionEvent& event) {
        Ref(tsc, event.m_OldLead);
        Ref(tsc, event.m_NewLead);
        Ref(tsc, event.m_Paths);
        // The added paths come as the elements of an array that the client does not name.
        Assign(event.m_AddedPaths, LArray_::Prototype().NewInstance());
        CJavaProxy::Release(event.m_AddedPaths.GetProxy());
        auto& added = ProxyOf<LArray_>(event.m_AddedPaths);
        added.m_pElementClass = &PTreePath_::Prototype();
        added.TakeClientData(tsc);
    }
    static void Read(CTsc_& tsc, PItemEvent& event) {
        event.m_Id = Int(tsc);
        Ref(tsc, event.m_Item);
        event.m_StateChange = Int(tsc);
    }
    // The id whose slot serves the event; kinds with one handler have none.
    template <class E>
    static int IdOf(const E& event) {
        if constexpr (requires { event.m_Id; })
            return event.m_Id;
        else
            return 0;
    }
    template <class E>
    static void Dispatch(TListener<E>& record, CTsc_& tsc, CJavaProxy* object) {
        E event;
        Assign(event.m_Source, object);
        TLX::Threading::CThrowState ts;
        try {
            Read(tsc, event);
        } catch (unsigned) {
            TLX::Exceptions::CExceptionLog log = TLX_CONTINUE(ts);
            if (log.GetError() != ERR_UNKNOWN_OBJECT_REPORTED)
                log.tryThrow();
            // The event names an object the session has closed (the client acted on it before
            // it learnt so): the window stays as it stands.
            TLX::Exceptions::CErrorLog dropped;
            log >> dropped;
            TLX_TRACE(TRACE_REQUESTS, "An event that names an object closed is not served");
            return;
        }
        // Objects the client reported for the first time are read before the handler runs.
        if (!tsc.SyncVars().empty())
            tsc.SyncWait();
        Call(record, event, IdOf(event));
    }
};

template <class E>
void TListener<E>::Dispatch(CTsc_& tsc, CJavaProxy* object) {
    EVENT_ACCESS::Dispatch(*this, tsc, object);
}

template <class E>
typename TListener<E>::SLOT& SetListener(CJavaProxy* object, const LISTENER_KIND& kind, int part,
                                         int id, TListener<E>* embedded) {
    const LISTENER_PART& info = kind.parts[part];
    TLX::Threading::CThrowState ts;
    TListener<E>* record = nullptr;
    try {
        record = static_cast<TListener<E>*>(object->FindListener(kind.uKind));
        if (!record) {
            TListener<E>* fresh = embedded ? embedded : new TListener<E>(kind, true);
            // On failure AddClientListener deletes a record it was to own.
            object->AddClientListener(fresh, info.pAddName);
            record = fresh;
        } else if (!(record->m_uFlags & info.uFlag) && kind.uKind == Listeners::MOUSE.uKind) {
            // The mouse record registers each of its two Java listeners; the window record
            // registers once for its three.
            CTsc_& tsc = object->PrepareStatement();
            CJavaProxy::Append(tsc, " %s.%s(Session);\n", {object, info.pAddName});
        }
        record->m_uFlags |= info.uFlag;
        if (auto* slot = record->SlotOf(part, id))
            return *slot;
        TLX_RAISE(ts, ERR_EVENT_ID, "The assumed Event-ID=%d", id);
    } catch (unsigned) {
        auto log = TLX_CONTINUE(ts);
        log.Format("Proxy-Klasse: %s, Cmd: %s") << object->GetJavaClassName() << info.pAddName;
        log.tryThrow();
    }
    // The caller wants failure results: the part's first slot, when the record exists.
    if (record)
        return *record->SlotOf(part, info.fallbackId);
    TLX_RAISE(ts, ERR_INVALID_OBJECT, "");
}

template class TListener<PActionEvent>;
template class TListener<PChangeEvent>;
template class TListener<PComponentEvent>;
template class TListener<PContainerEvent>;
template class TListener<PFocusEvent>;
template class TListener<PItemEvent>;
template class TListener<PKeyEvent>;
template class TListener<PMenuEvent>;
template class TListener<PMouseEvent>;
template class TListener<PMouseWheelEvent>;
template class TListener<PPopupMenuEvent>;
template class TListener<PListSelectionEvent>;
template class TListener<PTreeSelectionEvent>;
template class TListener<PPropertyChangeEvent>;
template class TListener<PWindowEvent>;

template CActionSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                  TListener<PActionEvent>*);
template CChangeSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                  TListener<PChangeEvent>*);
template CComponentSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                     TListener<PComponentEvent>*);
template CContainerSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                     TListener<PContainerEvent>*);
template CFocusSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                 TListener<PFocusEvent>*);
template CItemSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                TListener<PItemEvent>*);
template CKeySlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int, TListener<PKeyEvent>*);
template CMenuSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                TListener<PMenuEvent>*);
template CMouseSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                 TListener<PMouseEvent>*);
template CMouseWheelSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                      TListener<PMouseWheelEvent>*);
template CPopupMenuSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                     TListener<PPopupMenuEvent>*);
template CListSelectionSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                         TListener<PListSelectionEvent>*);
template CTreeSelectionSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                         TListener<PTreeSelectionEvent>*);
template CPropertyChangeSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                          TListener<PPropertyChangeEvent>*);
template CWindowSlot& SetListener(CJavaProxy*, const LISTENER_KIND&, int, int,
                                  TListener<PWindowEvent>*);

namespace {

// The removal of a part: nothing when no record of the kind exists (nor for a null handle).
void Remove(const LObject& object, const LISTENER_KIND& kind, int part) {
    object.GetProxy()->RemoveClientListener(kind.uKind, kind.parts[part].pRemoveName);
}

template <class P>
P* Embedded(const LObject& handle) {
    return static_cast<P*>(handle.GetProxy());
}

} // namespace

} // namespace SJT::Internals

namespace SJT {

using namespace Internals;

// Components: allocated records.

CComponentSlot& PComponent::SetComponentListener(int id) const {
    return SetListener<PComponentEvent>(m_pProxy, Listeners::COMPONENT, 0, id);
}
void PComponent::RemoveComponentListener() const {
    Remove(*this, Listeners::COMPONENT, 0);
}
CFocusSlot& PComponent::SetFocusListener(int id) const {
    return SetListener<PFocusEvent>(m_pProxy, Listeners::FOCUS, 0, id);
}
void PComponent::RemoveFocusListener() const {
    Remove(*this, Listeners::FOCUS, 0);
}
CKeySlot& PComponent::SetKeyListener(int id) const {
    return SetListener<PKeyEvent>(m_pProxy, Listeners::KEY, 0, id);
}
void PComponent::RemoveKeyListener() const {
    Remove(*this, Listeners::KEY, 0);
}
CMouseSlot& PComponent::SetMouseListener(int id) const {
    return SetListener<PMouseEvent>(m_pProxy, Listeners::MOUSE, 0, id);
}
void PComponent::RemoveMouseListener() const {
    Remove(*this, Listeners::MOUSE, 0);
}
CMouseSlot& PComponent::SetMouseMotionListener(int id) const {
    return SetListener<PMouseEvent>(m_pProxy, Listeners::MOUSE, 1, id);
}
void PComponent::RemoveMouseMotionListener() const {
    Remove(*this, Listeners::MOUSE, 1);
}
CMouseWheelSlot& PComponent::SetMouseWheelListener(int id) const {
    return SetListener<PMouseWheelEvent>(m_pProxy, Listeners::MOUSE_WHEEL, 0, id);
}
void PComponent::RemoveMouseWheelListener() const {
    Remove(*this, Listeners::MOUSE_WHEEL, 0);
}

// Windows: one record for three Java listeners.

CWindowSlot& PWindow::SetWindowListener(int id) const {
    return SetListener<PWindowEvent>(m_pProxy, Listeners::WINDOW, 0, id,
                                     &Embedded<PWindow_>(*this)->m_WindowListener);
}
void PWindow::RemoveWindowListener() const {
    Remove(*this, Listeners::WINDOW, 0);
}
CWindowSlot& PWindow::SetWindowFocusListener(int id) const {
    return SetListener<PWindowEvent>(m_pProxy, Listeners::WINDOW, 1, id,
                                     &Embedded<PWindow_>(*this)->m_WindowListener);
}
void PWindow::RemoveWindowFocusListener() const {
    Remove(*this, Listeners::WINDOW, 1);
}
CWindowSlot& PWindow::SetWindowStateListener(int id) const {
    return SetListener<PWindowEvent>(m_pProxy, Listeners::WINDOW, 2, id,
                                     &Embedded<PWindow_>(*this)->m_WindowListener);
}
void PWindow::RemoveWindowStateListener() const {
    Remove(*this, Listeners::WINDOW, 2);
}

// Button models, and the buttons whose listeners are their models'.

CActionSlot& PDefaultButtonModel::SetActionListener(int id) const {
    return SetListener<PActionEvent>(m_pProxy, Listeners::ACTION, 0, id,
                                     &Embedded<PDefaultButtonModel_>(*this)->m_ActionListener);
}
void PDefaultButtonModel::RemoveActionListener() const {
    Remove(*this, Listeners::ACTION, 0);
}
CChangeSlot& PDefaultButtonModel::SetChangeListener() const {
    return SetListener<PChangeEvent>(m_pProxy, Listeners::CHANGE, 0, 0,
                                     &Embedded<PDefaultButtonModel_>(*this)->m_ChangeListener);
}
void PDefaultButtonModel::RemoveChangeListener() const {
    Remove(*this, Listeners::CHANGE, 0);
}
CItemSlot& PDefaultButtonModel::SetItemListener(int id) const {
    return SetListener<PItemEvent>(m_pProxy, Listeners::ITEM, 0, id,
                                   &Embedded<PDefaultButtonModel_>(*this)->m_ItemListener);
}
void PDefaultButtonModel::RemoveItemListener() const {
    Remove(*this, Listeners::ITEM, 0);
}

CActionSlot& PAbstractButton::SetActionListener(int id) const {
    return getModel().SetActionListener(id);
}
void PAbstractButton::RemoveActionListener() const {
    if (IsValid())
        getModel().RemoveActionListener();
}
CChangeSlot& PAbstractButton::SetChangeListener() const {
    return getModel().SetChangeListener();
}
void PAbstractButton::RemoveChangeListener() const {
    if (IsValid())
        getModel().RemoveChangeListener();
}
CItemSlot& PAbstractButton::SetItemListener(int id) const {
    return getModel().SetItemListener(id);
}
void PAbstractButton::RemoveItemListener() const {
    if (IsValid())
        getModel().RemoveItemListener();
}

// Models, combo boxes, text fields, menus, trees and date choosers: embedded records.

CChangeSlot& PAbstractSpinnerModel::SetChangeListener() const {
    return SetListener<PChangeEvent>(m_pProxy, Listeners::CHANGE, 0, 0,
                                     &Embedded<PAbstractSpinnerModel_>(*this)->m_ChangeListener);
}
void PAbstractSpinnerModel::RemoveChangeListener() const {
    Remove(*this, Listeners::CHANGE, 0);
}

CChangeSlot& PDefaultSingleSelectionModel::SetChangeListener() const {
    return SetListener<PChangeEvent>(
        m_pProxy, Listeners::CHANGE, 0, 0,
        &Embedded<PDefaultSingleSelectionModel_>(*this)->m_ChangeListener);
}
void PDefaultSingleSelectionModel::RemoveChangeListener() const {
    Remove(*this, Listeners::CHANGE, 0);
}

CListSelectionSlot& PDefaultListSelectionModel::SetListSelectionListener() const {
    return SetListener<PListSelectionEvent>(
        m_pProxy, Listeners::LIST_SELECTION, 0, 0,
        &Embedded<PDefaultListSelectionModel_>(*this)->m_ListSelectionListener);
}
void PDefaultListSelectionModel::RemoveListSelectionListener() const {
    Remove(*this, Listeners::LIST_SELECTION, 0);
}

CTreeSelectionSlot& PDefaultTreeSelectionModel::SetTreeSelectionListener() const {
    return SetListener<PTreeSelectionEvent>(
        m_pProxy, Listeners::TREE_SELECTION, 0, 0,
        &Embedded<PDefaultTreeSelectionModel_>(*this)->m_TreeSelectionListener);
}
void PDefaultTreeSelectionModel::RemoveTreeSelectionListener() const {
    Remove(*this, Listeners::TREE_SELECTION, 0);
}

CTreeSelectionSlot& PJTree::SetTreeSelectionListener() const {
    return SetListener<PTreeSelectionEvent>(m_pProxy, Listeners::TREE_SELECTION, 0, 0,
                                            &Embedded<PJTree_>(*this)->m_TreeSelectionListener);
}
void PJTree::RemoveTreeSelectionListener() const {
    Remove(*this, Listeners::TREE_SELECTION, 0);
}

CActionSlot& PJComboBox::SetActionListener(int id) const {
    return SetListener<PActionEvent>(m_pProxy, Listeners::ACTION, 0, id,
                                     &Embedded<PJComboBox_>(*this)->m_ActionListener);
}
void PJComboBox::RemoveActionListener() const {
    Remove(*this, Listeners::ACTION, 0);
}
CItemSlot& PJComboBox::SetItemListener(int id) const {
    return SetListener<PItemEvent>(m_pProxy, Listeners::ITEM, 0, id,
                                   &Embedded<PJComboBox_>(*this)->m_ItemListener);
}
void PJComboBox::RemoveItemListener() const {
    Remove(*this, Listeners::ITEM, 0);
}

CActionSlot& PJTextField::SetActionListener(int id) const {
    return SetListener<PActionEvent>(m_pProxy, Listeners::ACTION, 0, id,
                                     &Embedded<PJTextField_>(*this)->m_ActionListener);
}
void PJTextField::RemoveActionListener() const {
    Remove(*this, Listeners::ACTION, 0);
}

CMenuSlot& PJMenu::SetMenuListener(int id) const {
    return SetListener<PMenuEvent>(m_pProxy, Listeners::MENU, 0, id,
                                   &Embedded<PJMenu_>(*this)->m_MenuListener);
}
void PJMenu::RemoveMenuListener() const {
    Remove(*this, Listeners::MENU, 0);
}

CPopupMenuSlot& PJPopupMenu::SetPopupMenuListener(int id) const {
    return SetListener<PPopupMenuEvent>(m_pProxy, Listeners::POPUP_MENU, 0, id,
                                        &Embedded<PJPopupMenu_>(*this)->m_PopupMenuListener);
}
void PJPopupMenu::RemovePopupMenuListener() const {
    Remove(*this, Listeners::POPUP_MENU, 0);
}

CPropertyChangeSlot& PJDateChooser::SetPropertyChangeListener() const {
    return SetListener<PPropertyChangeEvent>(
        m_pProxy, Listeners::PROPERTY_CHANGE, 0, 0,
        &Embedded<PJDateChooser_>(*this)->m_PropertyChangeListener);
}
void PJDateChooser::RemovePropertyChangeListener() const {
    Remove(*this, Listeners::PROPERTY_CHANGE, 0);
}

// The spinner's change listener is its model's.

CChangeSlot& PJSpinner::SetChangeListener() const {
    m_pProxy->CheckUsable();
    return ISpinnerModel(ProxyOf<PJSpinner_>(*this).m_Model).SetChangeListener();
}
void PJSpinner::RemoveChangeListener() const {
    if (!IsValid())
        return;
    ISpinnerModel(ProxyOf<PJSpinner_>(*this).m_Model).RemoveChangeListener();
}

} // namespace SJT
