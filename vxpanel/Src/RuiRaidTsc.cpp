// The GUI session and the module object (module 272) that registers with the terminal while the
// library loads.
#include "RuiRaidTsc.h"

#include "RuiEditorTable.h"
#include "RuiModule.h"
#include "RuiTabLayouts.h"
#include "RuiTreeTypes.h"

#include "DpHttpReq.h"
#include "DpLogin.h"

#include "TlxDelegates.h"
#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"

#include <chrono>
#include <iterator>
#include <thread>

namespace RUI {

namespace {

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::TDelegate;

// The result of the run loop's wait that stands for the core's wake-up: the second handle.
constexpr unsigned CORE_WAKE_UP = 2;

// The header's strips below its first two rows, top to bottom: the dark band, then the light
// shading above the main frame.
constexpr int STRIP_COLORS[] = {
    0x808796, 0x636B7C, 0x62697A, 0x606778, 0x5E6575, 0x5C6372, 0x5A606F, 0x575E6C, 0x545B69,
    0x535966, 0x515764, 0x4E5461, 0x4C525F, 0x4A515D, 0x494F5C, 0x3E495E, 0x3E495E, 0x3E495E,
    0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E,
    0x3E495E, 0x3E495E, 0x3C414C, 0x595E6A, 0x9DA1A8, 0xC6C7CA, 0xE6E6E6, 0x7A8799, 0xFFFFFF,
    0xE5E8F1, 0xE3E6EE, 0xE0E4EC, 0xDEE1E9, 0xDBDEE6, 0xD8DBE2, 0xD5D8DF, 0xD2D5DC, 0xCFD2D9,
    0xCCCFD6, 0xCACDD4, 0xB3BACB, 0xB0B8C8, 0xADB4C5, 0xA9B1C1, 0xA5ADBD, 0xA1A9B8, 0x9DA4B4,
    0x99A0AF, 0x9299A7, 0x898F9C, 0x667180};
static_assert(std::size(STRIP_COLORS) == 58);

std::string Message(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    return text;
}

SJT::PColor Color(int rgb) {
    SJT::PColor color;
    color.Create(rgb);
    return color;
}

SJT::PFont BoldFont() {
    SJT::PFont font;
    font.Create("Default", 1, 12);
    return font;
}

// One cell of the header's grid; insets (0, 0, 0, 0) unless given.
SJT::PGridBagConstraints Cell(int x, int y, int width, int height, int anchor, int fill,
                              double weightx, double weighty = 0.0) {
    SJT::PGridBagConstraints cell;
    cell.Create().Set({x, y, width, height, anchor, fill, weightx, weighty});
    return cell;
}

} // namespace

CRaidTsc::CRaidTsc(SJT::Internals::CTsc_& tsc) : SJT::CTsc(tsc) {
    m_OpenUrl = [this](const std::string& window, const std::string& address) {
        OpenURLinBrowser(TLX::Strings::CStringRef(window.c_str(), window.size()),
                         TLX::Strings::CStringRef(address.c_str(), address.size()));
    };
}

unsigned CRaidTsc::CheckLogin(DP::CLogin& login) {
    if (login.IsGroupMember() == 1 || login.IsAdminGroupMember() == 1)
        m_bAdmin = true;
    else if (login.IsUserGroupMember() == 1)
        m_bAdmin = false;
    else
        return 129;
    m_UserName = login.GetUserName().C_Str();
    return 1;
}

bool CRaidTsc::WriteRightStands() {
    if (!m_bAdmin)
        return false;
    const bool stands = RecheckLogin() == 1;
    if (!stands)
        m_bAdmin = false;
    else if (IsCASLogout() && IsRBACAdmin())
        m_bAdmin = true;
    if (m_bAdmin)
        return true;
    TLX_TRACE(TRACE_RELEASE, "User %s lost the right to change the configuration%s",
              m_UserName.c_str(), stands ? "" : " and may no longer log in");
    DropToReadOnly();
    if (!stands)
        InvokeLater(TDelegate<CCall>(this, &CRaidTsc::OnInvoke_StopRequest), false);
    return false;
}

void CRaidTsc::OnInit() {
    if (m_UserName.empty()) {
        TLX::Strings::CStringVar user;
        GetUsername(user);
        m_UserName = user.C_Str();
    }
    TLX::Strings::CStringVar server;
    GetManagedServer(server);
    m_ManagedServer = server.C_Str();

    // The header around the main frame; the frame's content pane holds the tool bar above the
    // panes that the system context builds.
    m_MainFrame.Create("");
    BuildHeader(GetSessionPane().GetFramePanel());
    BuildMainWindow(m_UserName, m_Waiter);
}

void CRaidTsc::BuildHeader(const SJT::PJPanel& header) {
    using GBC = SJT::PGridBagConstraints;
    SJT::PGridBagLayout layout;
    layout.Create();
    header.setLayout(layout);
    header.setBackground(Color(0xFFFFFF));
    const auto image = [](const char* file) {
        SJT::PImageIcon icon;
        icon.Create(std::string(IMAGE_FOLDER) + file);
        // A label of the image alone: Swing has no label of a text and an icon without an
        // alignment.
        SJT::PJLabel label;
        label.Create(icon);
        return label;
    };
    header.add(image("logo_vlm.gif"), Cell(0, 0, 2, 34, GBC::WEST, GBC::NONE, 1.0));
    header.add(image("logo_tarvesk.gif"), Cell(2, 0, 4, 34, GBC::EAST, GBC::NONE, 1.0));

    SJT::PJLabel& product = m_ProductLabel;
    product.Create("Corvane");
    product.setFont(BoldFont());
    product.setBorder(SJT::PBorderFactory::createEmptyBorder(0, 7, 0, 0));
    product.setForeground(Color(0xFFFFFF));
    product.setToolTipText(Message(35549) + " 7.10.2");
    header.add(product, Cell(0, 34, 2, 24, GBC::WEST, GBC::HORIZONTAL, 1.0));
    SJT::PJLabel& userCaption = m_UserLabel;
    userCaption.Create(Message(35501));
    userCaption.setBorder(SJT::PBorderFactory::createEmptyBorder(0, 0, 0, 2));
    userCaption.setForeground(Color(0));
    userCaption.setHorizontalAlignment(4);
    header.add(userCaption, Cell(2, 34, 1, 24, GBC::EAST, GBC::HORIZONTAL, 1.0));
    SJT::PJLabel user;
    user.Create(m_UserName);
    user.setFont(BoldFont());
    user.setBorder(SJT::PBorderFactory::createEmptyBorder(0, 2, 0, 4));
    user.setForeground(Color(0xFFFFFF));
    header.add(user, Cell(3, 34, 1, 24, GBC::EAST, GBC::NONE, 0.0));
    // A single sign-on session of an administrator may change the configuration.
    if (IsCASLogout() && IsRBACAdmin())
        m_bAdmin = true;
    SJT::PJLabel separator = image("seperator.gif");
    separator.setBorder(SJT::PBorderFactory::createEmptyBorder(0, 4, 0, 0));
    header.add(separator, Cell(4, 34, 1, 24, GBC::NORTH, GBC::NONE, 0.0));
    SJT::PJButton& logout = m_LogoutButton;
    logout.Create(Message(50098));
    logout.setBorder(SJT::PBorderFactory::createEmptyBorder(2, 8, 2, 8));
    logout.setForeground(Color(0));
    logout.setOpaque(false);
    logout.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_Logout>(this);
    // A user may leave the session from inside any box.
    logout.ServeBehindModalFrames();
    header.add(logout, Cell(5, 34, 1, 24, GBC::EAST, GBC::NONE, 0.0));

    SJT::PFont tiny;
    tiny.Create("Default", 0, 1);
    for (int i = 0; i < static_cast<int>(std::size(STRIP_COLORS)); ++i) {
        SJT::PJLabel strip;
        strip.Create(" ");
        strip.setFont(tiny);
        strip.setBorder(SJT::PBorderFactory::createEmptyBorder(-1, 0, 0, 0));
        strip.setOpaque(true);
        strip.setBackground(Color(STRIP_COLORS[i]));
        header.add(strip, Cell(0, i, 6, 1, GBC::WEST, GBC::HORIZONTAL, 1.0));
    }

    SJT::PBorderLayout frameLayout;
    frameLayout.Create();
    SJT::PJPanel framePanel;
    framePanel.Create(frameLayout);
    framePanel.add(m_MainFrame);
    header.add(framePanel, Cell(0, 58, 6, 1, GBC::CENTER, GBC::BOTH, 1.0, 1.0));

    SJT::PJLabel footer;
    footer.Create(Message(35548));
    footer.setBorder(SJT::PBorderFactory::createEmptyBorder(3, 5, 3, 0));
    footer.setBackground(Color(0xB2B2B2));
    footer.setOpaque(true);
    SJT::PGridBagConstraints last = Cell(0, 59, 6, 1, 25, GBC::HORIZONTAL, 1.0);
    last->insets.Create(0, 0, -1, 0);
    header.add(footer, last);
}

unsigned CRaidTsc::StartThread(const TLX::Delegates_and_Calls::CDelegate& call) {
    return SJT::CTsc::StartThread(call);
}

unsigned CRaidTsc::EventWait(TLX::Threading::CWaiter& waiter) {
    return SJT::CTsc::EventWait(waiter, TLX::WAIT_FOREVER);
}

void CRaidTsc::AddWakeUp(TLX::Threading::CWaiter& waiter) {
    waiter << static_cast<TLX::Threading::CWaitHandle>(*this);
}

void CRaidTsc::EndBusy() {
    OnInvoke_EndBusy();
}

void CRaidTsc::PostEndBusy() {
    InvokeLater(TDelegate<CCall>(this, &CRaidTsc::EndBusy), false);
}

const SJT::LSessionPane& CRaidTsc::SessionPane() {
    return GetSessionPane();
}

void CRaidTsc::EndGuiSession() {
    EndSession();
}

void CRaidTsc::PostAdjustLayout() {
    InvokeLater(TDelegate<CCall>(this, &CRaidTsc::AdjustLayout), false);
}

void CRaidTsc::AdjustLayout() {
    OnInvoke_AdjustLayout();
}

void CRaidTsc::SetLanguage(unsigned languageId) {
    SetLngId(languageId);
}

void CRaidTsc::PostUpdate() {
    OnInvoke_MPXUpdate();
}

void CRaidTsc::ChangeWokeUp() {
    const bool post = m_Gate.OnWakeUp([this] { return m_bPopupLock; },
                                      [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    if (post)
        InvokeLater(TDelegate<CCall>(this, &CRaidTsc::PostUpdate), false);
}

unsigned CRaidTsc::Run() {
    m_Waiter.Clear();
    m_Waiter << static_cast<TLX::Threading::CWaitHandle>(*this);
    m_bPopupLock = false;
    for (;;) {
        const unsigned result = EventWait(m_Waiter, TLX::WAIT_FOREVER);
        if (result == SJT::URET__SessionStopped)
            break;
        if (result == CORE_WAKE_UP)
            ChangeWokeUp();
    }
    TLX_TRACE(TRACE_RUN, "The GUI was stopped!");
    return 1;
}

unsigned CRaidTsc::DealRequest(DP::CDLL_HttpReq& request) {
    return request.SendRequestedFile();
}

unsigned CRaidTsc::StopRequest() {
    return InvokeLater(TDelegate<CCall>(this, &CRaidTsc::OnInvoke_StopRequest), true);
}

void CRaidTsc::OnInvoke_StopRequest() {
    TLX_TRACE(TRACE_RELEASE, "Before EndSession()");
    EndSession();
    TLX_TRACE(TRACE_RELEASE, "After EndSession()");
}

namespace {

class CRaidUcb : public SJT::CUcb {
public:
    CRaidUcb() : SJT::CUcb(MODULE_ID) {}
    // Orders the type table and the editor table; an editor table that breaks its order raises
    // ERR_GENERAL ("Fehler in der PROP_CREATE_INFO-Tabelle!"), and the module does not start.
    unsigned Init() override {
        SortTreeTypeTable();
        SortEditorTable();
        return 1;
    }
    SJT::CTsc* CreateSession(SJT::Internals::CTsc_& tsc) override { return new CRaidTsc(tsc); }
};

CRaidUcb g_Ucb;

} // namespace

} // namespace RUI
