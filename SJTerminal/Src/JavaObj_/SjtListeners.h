// The listener records of the proxies: one per object and kind of Java listener, holding one
// handler slot per event id it serves. The first handler asked for registers the client's session
// object as the Java listener of the object (" v.addActionListener(Session);"); the terminal's
// event dispatch calls the slot of a reported event's id. A record serves up to three related Java
// listeners (mouse and mouse motion; window, window focus and window state), each a part with its
// own add and remove names and its own registration mark.
//
// The kind is twice the client's listener number; bit 0 marks a record the object allocated and
// owns (it is deleted when its last part is removed); records without it are members of their
// proxy and live as long as it does.
#pragma once

#include "SjtProxy.h"

namespace SJT::Internals {

// One Java listener of a record: its registration mark, add and remove names, the event ids it
// serves, and the id whose slot a caller gets when it wants failure results for a refused id.
struct LISTENER_PART {
    unsigned uFlag;
    const char* pAddName;
    const char* pRemoveName;
    int ids[7];
    int idCount;
    int fallbackId;
};

// A kind of record. A record without ids has one slot, whatever the id.
struct LISTENER_KIND {
    unsigned uKind;
    bool bOwned;
    int partCount;
    LISTENER_PART parts[3];
};

// The kinds, by the client's listener numbers (kind / 2).
namespace Listeners {
inline constexpr LISTENER_KIND ACTION{
    2, false, 1, {{1, "addActionListener", "removeActionListener", {1001}, 1, 1001}}};
inline constexpr LISTENER_KIND CHANGE{
    8, false, 1, {{1, "addChangeListener", "removeChangeListener", {}, 0, 0}}};
inline constexpr LISTENER_KIND COMPONENT{
    10,
    true,
    1,
    {{1, "addComponentListener", "removeComponentListener", {100, 101, 102, 103}, 4, 103}}};
inline constexpr LISTENER_KIND CONTAINER{
    12, true, 1, {{1, "addContainerListener", "removeContainerListener", {300, 301}, 2, 300}}};
inline constexpr LISTENER_KIND FOCUS{
    18, true, 1, {{1, "addFocusListener", "removeFocusListener", {1004, 1005}, 2, 1004}}};
inline constexpr LISTENER_KIND ITEM{
    28, false, 1, {{1, "addItemListener", "removeItemListener", {701}, 1, 701}}};
inline constexpr LISTENER_KIND KEY{
    30, true, 1, {{1, "addKeyListener", "removeKeyListener", {400, 401, 402}, 3, 401}}};
inline constexpr LISTENER_KIND MENU{
    38,
    false,
    1,
    {{1,
      "addMenuListener",
      "removeMenuListener",
      {PMenuEvent::MENU_SELECTED, PMenuEvent::MENU_DESELECTED, PMenuEvent::MENU_CANCELED},
      3,
      PMenuEvent::MENU_SELECTED}}};
inline constexpr LISTENER_KIND MOUSE{
    40,
    true,
    2,
    {{1, "addMouseListener", "removeMouseListener", {500, 501, 502, 504, 505}, 5, 500},
     {2, "addMouseMotionListener", "removeMouseMotionListener", {503, 506}, 2, 506}}};
inline constexpr LISTENER_KIND MOUSE_WHEEL{
    42, true, 1, {{1, "addMouseWheelListener", "removeMouseWheelListener", {507}, 1, 507}}};
inline constexpr LISTENER_KIND POPUP_MENU{
    44,
    false,
    1,
    {{1,
      "addPopupMenuListener",
      "removePopupMenuListener",
      {PPopupMenuEvent::POPUP_WILL_BECOME_INVISIBLE, PPopupMenuEvent::POPUP_WILL_BECOME_VISIBLE,
       PPopupMenuEvent::POPUP_CANCELED},
      3,
      PPopupMenuEvent::POPUP_WILL_BECOME_INVISIBLE}}};
inline constexpr LISTENER_KIND LIST_SELECTION{
    48, false, 1, {{1, "addListSelectionListener", "removeListSelectionListener", {}, 0, 0}}};
inline constexpr LISTENER_KIND TREE_SELECTION{
    56, false, 1, {{1, "addTreeSelectionListener", "removeTreeSelectionListener", {}, 0, 0}}};
inline constexpr LISTENER_KIND PROPERTY_CHANGE{
    60, false, 1, {{1, "addPropertyChangeListener", "removePropertyChangeListener", {}, 0, 0}}};
// The window record registers once for all three parts ("addWindowListener").
inline constexpr LISTENER_KIND WINDOW{
    62,
    false,
    3,
    {{1, "addWindowListener", "removeWindowListener", {200, 201, 202, 203, 204, 205, 206}, 7, 205},
     {2, "addWindowListener", "removeWindowFocusListener", {207, 208}, 2, 207},
     {4, "addWindowListener", "removeWindowStateListener", {209}, 1, 209}}};
} // namespace Listeners

// A record with the slots of event class E.
template <class E>
class TListener : public PEventListener {
public:
    using SLOT = TLX::Delegates_and_Calls::TFastDelegate1<E&>;
    static constexpr int MAX_SLOTS = 10;

    TListener(const LISTENER_KIND& kind, bool owned)
        : PEventListener(kind.uKind | (owned ? 1u : 0u)), m_pKind(&kind) {
        for (SLOT& slot : m_Slots)
            slot.Bind(&Ignore);
    }

    // The part a remove name gives up: its own, or for a record of several parts the last one
    // when no other part has that name.
    int PartOf(const char* removeName) const {
        for (int i = 0; i < m_pKind->partCount; ++i)
            if (std::string_view(m_pKind->parts[i].pRemoveName) == removeName)
                return i;
        return m_pKind->partCount - 1;
    }
    bool GiveUp(const char* removeName) override {
        int part = PartOf(removeName);
        for (int i = First(part); i < First(part) + Count(part); ++i)
            m_Slots[i].Bind(&Ignore);
        m_uFlags &= ~m_pKind->parts[part].uFlag;
        return m_uFlags == 0;
    }
    void Dispatch(CTsc_& tsc, CJavaProxy* object) override;
    // The slot of id in part, or null when the part does not serve it.
    SLOT* SlotOf(int part, int id) {
        const LISTENER_PART& info = m_pKind->parts[part];
        if (info.idCount == 0)
            return &m_Slots[First(part)];
        for (int i = 0; i < info.idCount; ++i)
            if (info.ids[i] == id)
                return &m_Slots[First(part) + i];
        return nullptr;
    }
    // The slot of a reported event's id in any part (the event dispatch), or null.
    SLOT* SlotOfEvent(int id) {
        for (int part = 0; part < m_pKind->partCount; ++part)
            if (SLOT* slot = SlotOf(part, id))
                return slot;
        return nullptr;
    }

    const LISTENER_KIND* m_pKind;
    unsigned m_uFlags = 0;
    SLOT m_Slots[MAX_SLOTS];

private:
    static void Ignore(E&) {}
    int First(int part) const {
        int first = 0;
        for (int i = 0; i < part; ++i)
            first += Count(i);
        return first;
    }
    int Count(int part) const {
        int count = m_pKind->parts[part].idCount;
        return count ? count : 1;
    }
};

// A record that is a member of its proxy: it leaves the proxy's list when it ends.
template <class E>
class TEmbeddedListener : public TListener<E> {
public:
    TEmbeddedListener(CJavaProxy* owner, const LISTENER_KIND& kind)
        : TListener<E>(kind, false), m_pOwner(owner) {}
    ~TEmbeddedListener() override { m_pOwner->ForgetListener(this); }

private:
    CJavaProxy* m_pOwner;
};

// Registers the part of kind on object (with its embedded record, or one it allocates) and returns
// the slot of id; an id the part does not serve raises message 18 after the registration.
template <class E>
typename TListener<E>::SLOT& SetListener(CJavaProxy* object, const LISTENER_KIND& kind, int part,
                                         int id, TListener<E>* embedded = nullptr);

} // namespace SJT::Internals
