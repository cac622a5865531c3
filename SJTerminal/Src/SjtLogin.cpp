// The login window: the terminal's own UI module (id 271). It asks for user name and password,
// logs the user on through the dispatcher, lets the main UI module decide whether the user may use
// it, and then starts the main session and ends itself. It logs in by itself once when the connect
// carried credentials, and shows the report of a crashed earlier session of the client.
//
// A password read from the client or kept from the connect is wiped once it has been used, and
// only its length is ever traced. The report of a crashed session is shown only to a user whose
// login the main module accepted.
#include "SjtKernel.h"
#include "SjtModule.h"
#include "SjtProxyClasses.h"
#include "SjtTerminal.h"

#include "DpHttpReq.h"
#include "DpLogin.h"

#include "TlxCrypt.h"
#include "TlxLanguage.h"
#include "TlxThread.h"
#include "TlxTrace.h"

#include <memory>
#include <string>

namespace SJT::Internals {

namespace {

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::TDelegate;
using TLX::Exceptions::CExceptionLog;
using TLX::Threading::CThrowState;

// Message ids of the window.
constexpr unsigned MSG_SYSTEM_LOGIN = 35500;
constexpr unsigned MSG_USERNAME = 35501;
constexpr unsigned MSG_PASSWORD = 35502;
constexpr unsigned MSG_LOGIN_BUTTON = 35504;
constexpr unsigned MSG_LOGIN_FAILED = 35505;
constexpr unsigned MSG_MULTI_SESSION = 35509;
constexpr unsigned MSG_LOGIN_FAILED_TEXT = 35514;
constexpr unsigned MSG_ACCESS_DENIED = 35515;
constexpr unsigned MSG_NOT_AUTHORIZED = 35516;
constexpr int ERROR_MESSAGE = 0;

std::string Text(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    return text;
}

class CLoginTsc : public SJT::CTsc {
public:
    explicit CLoginTsc(CTsc_& tsc) : SJT::CTsc(tsc) {}

    void OnInit() override;
    unsigned Run() override {
        while (SJT::CTscIFC::EventWait()) {
        }
        return 1;
    }
    unsigned CheckLogin(DP::CLogin&) override { return 0; }
    unsigned DealRequest(DP::CDLL_HttpReq& request) override;
    unsigned StopRequest() override {
        return InvokeLater(TDelegate<CCall>(this, &CLoginTsc::EndNow), true);
    }

private:
    CScb& Block() { return *m_Tsc.m_pScb; }
    void EndNow() { EndSession(); }
    void OnActionPerformed_Login(PActionEvent&);
    void Login();
    // A message box on the session pane; returns when the user has closed it.
    void ShowBox(unsigned message, unsigned title);
    void Refocus();
    void FocusStep();
    // Shows the report of the client's last crashed session once, in a message box.
    void ShowCrashReport();
    void FocusUser() {
        m_User.setCaretPosition(0);
        m_User.requestFocus();
    }

    PJInternalFrame m_Frame;
    PJPanel m_Panel;
    PJLabel m_Caption;
    PJLabel m_UserLabel;
    PJLabel m_PasswordLabel;
    PJTextField m_User;
    PJPasswordField m_Password;
    PJButton m_Login;
};

void CLoginTsc::OnInit() {
    CScb& scb = Block();
    if (scb.m_Language.size() >= 2)
        SetLngId(static_cast<unsigned>(scb.m_Language[0]) * 256 +
                 static_cast<unsigned>(scb.m_Language[1]));
    else if (TLX::Threading::CCurrentThread().GetLngId() == 0)
        SetLngId(TLX::LNG_ID_ENGLISH);
    LSessionPane& pane = GetSessionPane();
    const PJPanel& framePanel = pane.GetFramePanel();
    PBorderLayout border;
    border.Create();
    framePanel.setLayout(border);
    m_Frame.Create("", true);
    framePanel.add(m_Frame);
    PGridLayout grid;
    grid.Create(4, 2);
    m_Panel.Create(grid);
    m_Frame.setContentPane(m_Panel);
    m_Caption.Create(Text(MSG_SYSTEM_LOGIN));
    m_UserLabel.Create(Text(MSG_USERNAME));
    m_PasswordLabel.Create(Text(MSG_PASSWORD));
    m_User.Create(21);
    m_Password.Create(21);
    m_Login.Create(Text(MSG_LOGIN_BUTTON));
    m_Login.SetActionListener(PActionEvent::ACTION_PERFORMED)
        .Bind<&CLoginTsc::OnActionPerformed_Login>(this);
    m_Frame.getRootPane().setDefaultButton(m_Login);
    PJLabel fillers[2];
    for (PJLabel& filler : fillers)
        filler.Create(" ");
    for (const PComponent* component :
         {static_cast<const PComponent*>(&m_Caption), static_cast<const PComponent*>(&fillers[0]),
          static_cast<const PComponent*>(&m_UserLabel), static_cast<const PComponent*>(&m_User),
          static_cast<const PComponent*>(&m_PasswordLabel),
          static_cast<const PComponent*>(&m_Password), static_cast<const PComponent*>(&fillers[1]),
          static_cast<const PComponent*>(&m_Login)})
        m_Panel.add(*component);
    if (!scb.m_Username.empty() && !scb.m_Password.empty() && !scb.m_Service.empty()) {
        m_User.setText(scb.m_Username);
        scb.m_bAutoLogin = 1;
        Login();
    } else {
        scb.m_bAutoLogin = 0;
    }
    m_Frame.RemoveTitleBar();
    m_Frame.pack();
    m_Frame.setMaximum(true);
    m_Frame.setVisible(true);
    framePanel.setVisible(true);
    pane.setVisible(true);
    pane.requestFocus();
    InvokeLater(TDelegate<CCall>(this, &CLoginTsc::FocusStep), false);
}

unsigned CLoginTsc::DealRequest(DP::CDLL_HttpReq& request) {
    return request.SendRequestedFile();
}

void CLoginTsc::OnActionPerformed_Login(PActionEvent&) {
    Login();
}

void CLoginTsc::Login() {
    CThrowState ts;
    CScb& scb = Block();
    CTsc_* master = nullptr;
    std::unique_ptr<DP::CLogin> login;
    try {
        std::string user;
        std::string password;
        TLX::Crypt::CWipeOnExit wipe(password);
        if (scb.m_bAutoLogin && !scb.m_Password.empty()) {
            user = scb.m_Username;
            password = scb.m_Password;
        } else {
            PString userText;
            m_User.getText(userText);
            user = userText.GetText();
            PString passwordText;
            m_Password.getText(passwordText);
            password = passwordText.GetText();
            // The client's copy of the password lives in the text object's value: wiped now.
            WipeText(ProxyOf<PString_>(passwordText).m_Data.value);
        }
        TLX_TRACE(TRACE_REQUESTS,
                  "Current Client-Session-ID=%d, login of %s (password of %d characters)",
                  m_Tsc.m_ClientSessionId, user.c_str(), static_cast<int>(password.size()));
        login.reset(scb.ThrottledLogin(user, password));
        if (!login) {
            ShowBox(MSG_LOGIN_FAILED_TEXT, MSG_LOGIN_FAILED);
            Refocus();
            return;
        }
        if (scb.HasLiveMainSession()) {
            ShowBox(MSG_MULTI_SESSION, MSG_ACCESS_DENIED);
            return;
        }
        CUcb_* main = CUcb_::MainModule();
        if (!main) {
            // No UI module is configured: nobody can be let in.
            ShowBox(MSG_NOT_AUTHORIZED, MSG_ACCESS_DENIED);
            Refocus();
            return;
        }
        master = scb.CreateUISession(*main, MASTER_SESSION);
        {
            TLX::Threading::CSyncGuard lock;
            scb.m_Sync.Enter(lock);
            master->m_ClientAddress = m_Tsc.m_ClientAddress;
            master->m_Cookie = m_Tsc.m_Cookie;
        }
        TLX_TRACE(TRACE_REQUESTS, "New Client-Session-ID=%d", master->m_ClientSessionId);
        if (master->m_pTscUI->CheckLogin(*login) == 1) {
            // What a crashed session of this client left is for a user who may see it, never for
            // whoever opens the login window.
            ShowCrashReport();
            scb.m_Username = std::string(login->GetUserName().C_Str());
            scb.StartSessionThread(*master);
            TLX_TRACE(TRACE_REQUESTS, "Start thread for GUI master session");
            m_Tsc.m_CtrlAnswer += " Main.CreateSession(Main.Main.getContentPane(), " +
                                  std::to_string(master->m_ClientSessionId) + ");\n";
            if (scb.m_bAutoLogin) {
                scb.m_bAutoLogin = scb.m_bApplication;
                WipeText(scb.m_Password);
            }
            EndSession();
            return;
        }
        CTsc_* refused = master;
        master = nullptr;
        refused->ReleaseCreator();
        ShowBox(MSG_NOT_AUTHORIZED, MSG_ACCESS_DENIED);
        Refocus();
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        if (master)
            master->ReleaseCreator();
        SJT::CTsc::ThrowEventException(log);
    }
}

void CLoginTsc::ShowBox(unsigned message, unsigned title) {
    PString text;
    text.Create(Text(message));
    PJOptionPane::showInternalMessageDialog(GetSessionPane(), text, Text(title), ERROR_MESSAGE);
}

void CLoginTsc::Refocus() {
    InvokeLater(TDelegate<CCall>(this, &CLoginTsc::FocusUser), false);
    CScb& scb = Block();
    if (scb.m_bAutoLogin && !scb.m_Password.empty()) {
        // An automatic login is tried once.
        WipeText(scb.m_Password);
    }
}

void CLoginTsc::FocusStep() {
    FocusUser();
}

void CLoginTsc::ShowCrashReport() {
    CScb& scb = Block();
    std::string report;
    {
        TLX::Threading::CSyncGuard lock;
        scb.m_Sync.Enter(lock);
        if (scb.m_CrashLog.GetError() == 0)
            return;
        TLX::Strings::CStringVar text;
        text.Format("%.1S") << scb.m_CrashLog;
        report = text.C_Str();
        scb.m_CrashLog.Clear();
    }
    PJTextArea area;
    area.Create(report);
    area.setEditable(false);
    PFont font;
    font.Create("Monospaced", 0, 10);
    area.setFont(font);
    PJScrollPane scroll;
    scroll.Create(area, 20, 30);
    PJOptionPane::showInternalMessageDialog(GetSessionPane(), scroll, "Session Crash!",
                                            ERROR_MESSAGE);
}

class CLoginUcb : public SJT::CUcb {
public:
    CLoginUcb() : SJT::CUcb(MODULE_ID) {}
    SJT::CTsc* CreateSession(CTsc_& tsc) override { return new CLoginTsc(tsc); }
};

CLoginUcb g_LoginUcb;

} // namespace

SJT::CUcbIFC& LoginUcb() {
    return g_LoginUcb;
}

} // namespace SJT::Internals
