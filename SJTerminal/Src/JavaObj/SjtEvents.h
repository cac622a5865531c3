// The event objects a listener's handler receives: views of the event the client reported, built
// on the session thread by the terminal's event dispatch for the duration of the handler's call.
// Object fields are handles of the objects the client named. The objects are made and filled only
// by the dispatch (Internals::EVENT_ACCESS); their own constructors set nothing.
#pragma once

#include "SjtHandles.h"

namespace SJT {

namespace Internals {
struct EVENT_ACCESS;
}

#define SJT_EVENT_CLASS(Name)                                                                      \
protected:                                                                                         \
    friend struct Internals::EVENT_ACCESS;                                                         \
    Name() = default;                                                                              \
                                                                                                   \
public:                                                                                            \
    Name(const Name&) = delete;                                                                    \
    Name& operator=(const Name&) = delete;

class PEventObject {
    SJT_EVENT_CLASS(PEventObject)
    virtual ~PEventObject() = default;
    const PObject& getSource() const { return m_Source; }

protected:
    PObject m_Source;
};

class PAWTEvent : public PEventObject {
    SJT_EVENT_CLASS(PAWTEvent)
    SJT_MEMBERS(PAWTEvent)
    int getID() const { return m_Id; }

protected:
    int m_Id;
};

class PActionEvent : public PAWTEvent {
    SJT_EVENT_CLASS(PActionEvent)
    enum ID { ACTION_PERFORMED = 1001 };
    int getModifiers() const { return m_Modifiers; }

protected:
    int m_Modifiers;
};

class PAncestorEvent : public PAWTEvent {
    SJT_EVENT_CLASS(PAncestorEvent)
    enum ID { ANCESTOR_ADDED = 1, ANCESTOR_REMOVED = 2, ANCESTOR_MOVED = 3 };
    const PContainer& getAncestor() const { return m_Ancestor; }
    const PContainer& getAncestorParent() const { return m_AncestorParent; }

protected:
    PContainer m_Ancestor;
    PContainer m_AncestorParent;
};

class PComponentEvent : public PAWTEvent {
    SJT_EVENT_CLASS(PComponentEvent)
    enum ID {
        COMPONENT_MOVED = 100,
        COMPONENT_RESIZED = 101,
        COMPONENT_SHOWN = 102,
        COMPONENT_HIDDEN = 103
    };
    const PComponent& getComponent() const { return m_Component; }

protected:
    PComponent m_Component;
};

class PContainerEvent : public PComponentEvent {
    SJT_EVENT_CLASS(PContainerEvent)
    enum ID { COMPONENT_ADDED = 300, COMPONENT_REMOVED = 301 };
    const PComponent& getChild() const { return m_Child; }

protected:
    PComponent m_Child;
};

class PFocusEvent : public PComponentEvent {
    SJT_EVENT_CLASS(PFocusEvent)
    enum ID { FOCUS_GAINED = 1004, FOCUS_LOST = 1005 };
    const PComponent& getOppositeComponent() const { return m_Opposite; }
    bool isTemporary() const { return m_bTemporary; }

protected:
    PComponent m_Opposite;
    bool m_bTemporary;
};

class PInputEvent : public PComponentEvent {
    SJT_EVENT_CLASS(PInputEvent)
    SJT_MEMBERS(PInputEvent)
    int64_t getWhen() const { return m_When; }
    int getModifiers() const { return m_Modifiers; }
    int getModifiersEx() const { return m_ModifiersEx; }
    bool isShiftDown() const { return Down(1); }
    bool isControlDown() const { return Down(2); }
    bool isMetaDown() const { return Down(4); }
    bool isAltDown() const { return Down(8); }
    bool isAltGraphDown() const { return Down(0x20); }
    bool isConsumed() const { return m_bConsumed; }
    // Consumes the event on the client as well (once).
    void consume();

protected:
    bool Down(int bit) const { return ((m_Modifiers | m_ModifiersEx) & bit) != 0; }
    int64_t m_When;
    int m_Modifiers;
    int m_ModifiersEx;
    bool m_bConsumed;
};

class PKeyEvent : public PInputEvent {
    SJT_EVENT_CLASS(PKeyEvent)
    enum ID { KEY_TYPED = 400, KEY_PRESSED = 401, KEY_RELEASED = 402 };

protected:
    int m_KeyCode;
    int m_KeyChar;
    int m_KeyLocation;
    bool m_bActionKey;
};

class PMouseEvent : public PInputEvent {
    SJT_EVENT_CLASS(PMouseEvent)
    SJT_MEMBERS(PMouseEvent)
    enum ID {
        MOUSE_CLICKED = 500,
        MOUSE_PRESSED = 501,
        MOUSE_RELEASED = 502,
        MOUSE_ENTERED = 504,
        MOUSE_EXITED = 505
    };
    enum ID2 { MOUSE_MOVED = 503, MOUSE_DRAGGED = 506 };
    enum ID3 { MOUSE_WHEEL = 507 };
    int getX() const { return m_X; }
    int getY() const { return m_Y; }
    int getClickCount() const { return m_ClickCount; }
    int getButton() const { return m_Button; }
    bool isPopupTrigger() const { return m_bPopupTrigger; }

protected:
    int m_X;
    int m_Y;
    int m_ClickCount;
    int m_Button;
    bool m_bPopupTrigger;
};

class PMouseWheelEvent : public PMouseEvent {
    SJT_EVENT_CLASS(PMouseWheelEvent)
    SJT_MEMBERS(PMouseWheelEvent)
    int getScrollAmount() const { return m_ScrollAmount; }
    int getScrollType() const { return m_ScrollType; }
    int getUnitsToScroll() const { return m_UnitsToScroll; }
    int getWheelRotation() const { return m_WheelRotation; }

protected:
    int m_ScrollAmount;
    int m_ScrollType;
    int m_UnitsToScroll;
    int m_WheelRotation;
};

class PInternalFrameEvent : public PAWTEvent {
    SJT_EVENT_CLASS(PInternalFrameEvent)
    const PJInternalFrame& getInternalFrame() const { return m_Frame; }

protected:
    PJInternalFrame m_Frame;
};

class PItemEvent : public PAWTEvent {
    SJT_EVENT_CLASS(PItemEvent)
    SJT_MEMBERS(PItemEvent)
    enum ID { ITEM_STATE_CHANGED = 701 };
    const PObject& getItem() const { return m_Item; }
    int getStateChange() const { return m_StateChange; }
    IItemSelectable getItemSelectable() const { return IItemSelectable(m_Source); }

protected:
    PObject m_Item;
    int m_StateChange;
};

class PWindowEvent : public PAWTEvent {
    SJT_EVENT_CLASS(PWindowEvent)
    enum ID {
        WINDOW_OPENED = 200,
        WINDOW_CLOSING = 201,
        WINDOW_CLOSED = 202,
        WINDOW_ICONIFIED = 203,
        WINDOW_DEICONIFIED = 204,
        WINDOW_ACTIVATED = 205,
        WINDOW_DEACTIVATED = 206
    };
    enum ID2 { WINDOW_GAINED_FOCUS = 207, WINDOW_LOST_FOCUS = 208 };
    enum ID3 { WINDOW_STATE_CHANGED = 209 };
    int getNewState() const { return m_NewState; }
    int getOldState() const { return m_OldState; }
    const PWindow& getOppositeWindow() const { return m_Opposite; }
    const PWindow& getWindow() const { return m_Window; }

protected:
    int m_NewState;
    int m_OldState;
    PWindow m_Opposite;
    PWindow m_Window;
};

class PListSelectionEvent : public PEventObject {
    SJT_EVENT_CLASS(PListSelectionEvent)
    int getFirstIndex() const { return m_FirstIndex; }
    int getLastIndex() const { return m_LastIndex; }
    bool getValueIsAdjusting() const { return m_bAdjusting; }

protected:
    int m_FirstIndex;
    int m_LastIndex;
    bool m_bAdjusting;
};

class PTreeSelectionEvent : public PEventObject {
    SJT_EVENT_CLASS(PTreeSelectionEvent)
    const PTreePath& getOldLeadSelectionPath() const { return m_OldLead; }
    const PTreePath& getNewLeadSelectionPath() const { return m_NewLead; }
    CIterator::DELEGATE getPaths() const { return m_Paths.GetIterator(); }

protected:
    PTreePath m_OldLead;
    PTreePath m_NewLead;
    LArray m_Paths;
    LArray m_AddedPaths;
};

// The menu and popup-menu notifications, by the numbers the client sends for them. A popup menu
// sends 1 as it opens and 0 as it closes (the GUI builds its entries on the one and drops them on
// the other); 2 is a cancel.
class PMenuEvent : public PEventObject {
    SJT_EVENT_CLASS(PMenuEvent)
    enum ID { MENU_SELECTED = 0, MENU_DESELECTED = 1, MENU_CANCELED = 2 };
    int GetID() const { return m_Id; }

protected:
    int m_Id;
};

class PPopupMenuEvent : public PEventObject {
    SJT_EVENT_CLASS(PPopupMenuEvent)
    enum ID { POPUP_WILL_BECOME_INVISIBLE = 0, POPUP_WILL_BECOME_VISIBLE = 1, POPUP_CANCELED = 2 };
    int GetID() const { return m_Id; }

protected:
    int m_Id;
};

class PChangeEvent : public PEventObject {
    SJT_EVENT_CLASS(PChangeEvent)
};

class PPropertyChangeEvent : public PEventObject {
    SJT_EVENT_CLASS(PPropertyChangeEvent)
};

#undef SJT_EVENT_CLASS

} // namespace SJT
