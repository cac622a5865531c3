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
#include "DpLoginBackoff.h"

#include "TlxCrypt.h"
#include "TlxLanguage.h"
#include "TlxThread.h"
#include "TlxTrace.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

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
constexpr unsigned MSG_HELP = 35513;
constexpr unsigned MSG_NOTICE = 35548;
constexpr unsigned MSG_VERSION = 35549;
constexpr int ERROR_MESSAGE = 0;
constexpr unsigned LNG_ENGLISH = 25966;

// The rows of the band behind the logos, the product label and the help item, top first.
constexpr int BAND_COLORS[58] = {
    0x808796, 0x636B7C, 0x62697A, 0x606778, 0x5E6575, 0x5C6372, 0x5A606F, 0x575E6C, 0x545B69,
    0x535966, 0x515764, 0x4E5461, 0x4C525F, 0x4A515D, 0x494F5C, 0x3E495E, 0x3E495E, 0x3E495E,
    0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E, 0x3E495E,
    0x3E495E, 0x3E495E, 0x3C414C, 0x595E6A, 0x9DA1A8, 0xC6C7CA, 0xE6E6E6, 0x7A8799, 0xFFFFFF,
    0xE5E8F1, 0xE3E6EE, 0xE0E4EC, 0xDEE1E9, 0xDBDEE6, 0xD8DBE2, 0xD5D8DF, 0xD2D5DC, 0xCFD2D9,
    0xCCCFD6, 0xCACDD4, 0xB3BACB, 0xB0B8C8, 0xADB4C5, 0xA9B1C1, 0xA5ADBD, 0xA1A9B8, 0x9DA4B4,
    0x99A0AF, 0x9299A7, 0x898F9C, 0x667180};

// Adds component to a panel of grid-bag layout in the cell given, with insets.
void Place(const PJPanel& panel, const PComponent& component,
           const PGridBagConstraints::SET_PARAM& cell, int top = 0, int left = 0, int bottom = 0,
           int right = 0) {
    PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set(cell);
    PInsets insets;
    insets.Create(top, left, bottom, right);
    constraints->insets = insets;
    panel.add(component, constraints);
}

PFont Font(const char* name, int style, int size) {
    PFont font;
    font.Create(name, style, size);
    return font;
}

PJLabel ImageLabel(const char* path) {
    PImageIcon icon;
    icon.Create(path);
    PJLabel label;
    label.Create(icon);
    return label;
}

std::string Text(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    return text;
}

class CLoginTsc : public SJT::CTsc {
public:
    explicit CLoginTsc(CTsc_& tsc) : SJT::CTsc(tsc) {}
    // An admission still waiting goes with the window (whose loop ends each time it parks, so
    // that only the window's end tells).
    ~CLoginTsc() override { DropAdmission(); }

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
    // A message box on the session pane, modal in front of the window. The window waits for its
    // client meanwhile as it does without a box, holding no thread while the person reads it;
    // once the box is closed the focus goes back to the user field (refocus) and the window that
    // an automatic login left to show is shown.
    void ShowBox(unsigned message, unsigned title, bool refocus = true);
    // closed runs on the session thread once the client has closed the box.
    void OpenBox(const PObject& message, const std::string& title, void (CLoginTsc::*closed)());
    // The failed-logon box with the reason of the refusal; none: the group's seats were taken.
    void ShowRefusal(const std::optional<DP::LOGIN_OUTCOME>& outcome);
    void BoxClosed();
    void BoxClosedRefocus();
    void Refocus();
    // Shows the window built by OnInit.
    void ShowWindow();
    void FocusStep();
    // Shows the report of the client's last crashed session once, in a message box; whether
    // there was one.
    bool ShowCrashReport();
    // What follows the report's box: the user's admission, then the window an automatic login
    // left to show.
    void CrashReportClosed();
    // Lets the user whose login the main module accepted in: the main session starts and the
    // login window ends.
    void Admit();
    // An admission that will not come (its box went with the window, or the window ended while
    // its box was open): the main session that waited for it goes unstarted.
    void DropAdmission();
    void FocusUser() {
        m_User.setCaretPosition(0);
        m_User.requestFocus();
    }

    void OnActionPerformed_Help(PActionEvent&);
    void OnActionPerformed_Language(PActionEvent&);
    // Writes the window's texts in the session's language.
    void WriteTexts();

    PJInternalFrame m_Frame;
    PJPanel m_Panel;
    PJMenuItem m_Help;
    PJLabel m_Product;
    PJComboBox m_Languages;
    PJLabel m_Caption;
    PJLabel m_UserLabel;
    PJLabel m_PasswordLabel;
    PJTextField m_User;
    PJPasswordField m_Password;
    PJButton m_Login;
    // A box of the window is open; the window's showing waits for it (the automatic login's box).
    bool m_bBoxOpen = false;
    bool m_bShowPending = false;
    // The main session of an accepted login, not started until the user is let in (held with a
    // call of the window's own, so that it outlives the block's clean-up until the window lets it
    // go), and the login it gets then.
    CTsc_* m_pAdmitted = nullptr;
    std::unique_ptr<DP::CLogin> m_AdmittedLogin;
};

void CLoginTsc::OnInit() {
    CScb& scb = Block();
    // An init that comes again builds the window anew: a box of the window before went with it,
    // and the admission that was to follow it.
    m_bBoxOpen = false;
    m_bShowPending = false;
    DropAdmission();
    using TLX::Language_Support::CLanguageSupport;
    TLX::Threading::CCurrentThread current;
    unsigned language = current.GetLngId() != 0 ? current.GetLngId() : LNG_ENGLISH;
    if (scb.m_Language.size() >= 2)
        language = static_cast<unsigned>(scb.m_Language[0]) * 256 +
                   static_cast<unsigned>(scb.m_Language[1]);
    // One flag image per known language; the session's language is chosen, English when it is
    // none of them.
    m_Languages.Create();
    int selected = -1;
    unsigned count = 0;
    std::string image;
    std::string name;
    for (unsigned index = 0;; ++index) {
        const unsigned id = CLanguageSupport::GetImagePath(index, image, name);
        if (id == 0)
            break;
        ++count;
        PImageIcon flag;
        flag.Create(image);
        m_Languages.addItem(flag);
        if (id == language)
            selected = static_cast<int>(index);
    }
    if (selected < 0) {
        language = LNG_ENGLISH;
        selected = 0;
    }
    SetLngId(language);
    if (count != 0)
        m_Languages.setSelectedIndex(selected);
    m_Languages.SetActionListener(PActionEvent::ACTION_PERFORMED)
        .Bind<&CLoginTsc::OnActionPerformed_Language>(this);
    m_Languages.setFocusable(false);

    LSessionPane& pane = GetSessionPane();
    const PJPanel& framePanel = pane.GetFramePanel();
    PBorderLayout border;
    border.Create();
    framePanel.setLayout(border);
    m_Frame.Create("", true);
    framePanel.add(m_Frame);
    PGridBagLayout whiteLayout;
    whiteLayout.Create();
    m_Panel.Create(whiteLayout);
    m_Panel.setBackground(PColor(0xFFFFFF));
    PJScrollPane scroll;
    scroll.Create(m_Panel);
    scroll.setBorder(PBorderFactory::createEmptyBorder());
    scroll.setWheelUnitIncrement(19);
    m_Frame.setContentPane(scroll);

    m_Product.Create("Corvane");
    m_Product.setFont(Font("Default", 1, 12));
    m_Product.setBorder(PBorderFactory::createEmptyBorder(0, 7, 0, 0));
    m_Product.setForeground(PColor(0xFFFFFF));
    m_Help.Create(Text(MSG_HELP));
    m_Help.setForeground(PColor(0x000000));
    m_Help.setOpaque(false);
    m_Help.setBorder(PBorderFactory::createEmptyBorder(0, 0, 0, 33));
    m_Help.setHorizontalAlignment(4);
    m_Help.SetActionListener(PActionEvent::ACTION_PERFORMED)
        .Bind<&CLoginTsc::OnActionPerformed_Help>(this);
    Place(m_Panel, ImageLabel("public/kova/images/logo_vlm.gif"), {0, 0, 2, 34, 17, 0, 1, 0});
    Place(m_Panel, ImageLabel("public/kova/images/logo_tarvesk.gif"), {2, 0, 1, 34, 13, 0, 1, 0});
    Place(m_Panel, m_Product, {0, 34, 1, 24, 17, 0, 0, 0});
    Place(m_Panel, m_Help, {1, 34, 2, 24, 13, 2, 1, 0});
    const PFont bandFont = Font("Default", 0, 1);
    for (int row = 0; row < 58; ++row) {
        PJLabel band;
        band.Create(" ");
        band.setFont(bandFont);
        band.setBorder(PBorderFactory::createEmptyBorder(-1, 0, 0, 0));
        band.setOpaque(true);
        band.setBackground(PColor(BAND_COLORS[row]));
        Place(m_Panel, band, {0, row, 3, 1, 17, 2, 1, 0});
    }

    PGridBagLayout innerLayout;
    innerLayout.Create();
    PJPanel inner;
    inner.Create(innerLayout);
    inner.setOpaque(false);
    PJLabel title;
    title.Create("Velmaris Corvane");
    title.setFont(Font("Arial Narrow", 0, 38));
    title.setForeground(PColor(0x606E80));
    PGridBagLayout formLayout;
    formLayout.Create();
    PJPanel form;
    form.Create(formLayout);
    form.setOpaque(false);
    PJLabel gap;
    gap.Create(" ");
    Place(inner, ImageLabel("public/SJT/images/login_background.png"), {0, 0, 1, 2, 17, 0, 0, 0}, 0,
          10, 0, 0);
    Place(inner, title, {1, 0, 1, 1, 16, 0, 0, 0}, 30, -40, 0, 0);
    Place(inner, form, {1, 1, 1, 1, 14, 1, 0, 0}, 80, 50, 0, 0);
    Place(inner, gap, {2, 0, 1, 2, 13, 2, 1, 0}, 0, 0, 0, 15);
    Place(m_Panel, inner, {0, 58, 3, 1, 10, 1, 1, 1});
    PJLabel notice;
    notice.Create(Text(MSG_NOTICE));
    notice.setBorder(PBorderFactory::createEmptyBorder(3, 5, 3, 0));
    notice.setBackground(PColor(0xB2B2B2));
    notice.setOpaque(true);
    Place(m_Panel, notice, {0, 59, 3, 1, 25, 2, 1, 0}, 0, 0, -1, 0);

    PBorderLayout languageLayout;
    languageLayout.Create();
    PJPanel languagePanel;
    languagePanel.Create(languageLayout);
    languagePanel.setBorder(PBorderFactory::createEmptyBorder());
    languagePanel.add(m_Languages);
    PDimension flagSize;
    flagSize.Create(44, 22);
    languagePanel.setPreferredSize(flagSize);
    m_Caption.Create(Text(MSG_SYSTEM_LOGIN));
    m_UserLabel.Create(Text(MSG_USERNAME));
    m_PasswordLabel.Create(Text(MSG_PASSWORD));
    m_User.Create(21);
    m_Password.Create(21);
    m_Login.Create(Text(MSG_LOGIN_BUTTON));
    m_Login.SetActionListener(PActionEvent::ACTION_PERFORMED)
        .Bind<&CLoginTsc::OnActionPerformed_Login>(this);
    Place(form, m_Caption, {1, 0, 1, 1, 25, 0, 0, 0}, 5, 5, 5, 5);
    Place(form, languagePanel, {1, 0, 1, 1, 26, 0, 0, 0}, 5, 5, 5, 5);
    Place(form, m_UserLabel, {0, 1, 1, 1, 17, 0, 1, 0}, 5, 5, 5, 5);
    Place(form, m_User, {1, 1, 1, 1, 13, 0, 0, 0}, 5, 5, 5, 5);
    Place(form, m_PasswordLabel, {0, 2, 1, 1, 17, 0, 1, 0}, 5, 5, 5, 5);
    Place(form, m_Password, {1, 2, 1, 1, 13, 0, 0, 0}, 5, 5, 5, 5);
    Place(form, m_Login, {1, 5, 1, 1, 10, 0, 0, 0}, 5, 5, 5, 5);
    m_Frame.getRootPane().setDefaultButton(m_Login);
    m_Product.setToolTipText(Text(MSG_VERSION) + " 7.10.2");

    if (!scb.m_Username.empty() && !scb.m_Password.empty() && !scb.m_Service.empty()) {
        m_User.setText(scb.m_Username);
        scb.m_bAutoLogin = 1;
        Login();
    } else {
        scb.m_bAutoLogin = 0;
    }
    // The window comes after the box of the automatic login, once its user has closed it.
    if (m_bBoxOpen)
        m_bShowPending = true;
    else
        ShowWindow();
}

void CLoginTsc::ShowWindow() {
    LSessionPane& pane = GetSessionPane();
    const PJPanel& framePanel = pane.GetFramePanel();
    m_Frame.RemoveTitleBar();
    m_Frame.setBorder(PBorderFactory::createEmptyBorder());
    m_Frame.pack();
    m_Frame.setMaximum(true);
    m_Frame.setVisible(true);
    framePanel.setVisible(true);
    pane.setVisible(true);
    pane.requestFocus();
    InvokeLater(TDelegate<CCall>(this, &CLoginTsc::FocusStep), false);
}

void CLoginTsc::WriteTexts() {
    m_Product.setToolTipText(Text(MSG_VERSION) + " 7.10.2");
    m_Help.setText(Text(MSG_HELP));
    m_Caption.setText(Text(MSG_SYSTEM_LOGIN));
    m_UserLabel.setText(Text(MSG_USERNAME));
    m_PasswordLabel.setText(Text(MSG_PASSWORD));
    m_Login.setText(Text(MSG_LOGIN_BUTTON));
}

void CLoginTsc::OnActionPerformed_Help(PActionEvent&) {
    CThrowState ts;
    try {
        std::string folder;
        TLX::Language_Support::CLanguageSupport::GetHelpPath(0, folder);
        if (folder.empty())
            folder = "public/help/en";
        const std::string url = "/" + folder + "/index.htm";
        OpenURLinBrowser(TLX::Strings::CStringRef("Velmaris_Corvane_Help", 21),
                         TLX::Strings::CStringRef(url.c_str(), url.size()));
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        SJT::CTsc::ThrowEventException(log);
    }
}

void CLoginTsc::OnActionPerformed_Language(PActionEvent&) {
    CThrowState ts;
    try {
        PInteger index;
        m_Languages.getSelectedIndex(index);
        unsigned position = static_cast<unsigned>(index.intValue());
        const unsigned language = TLX::Language_Support::CLanguageSupport::GetLanguageID(position);
        if (language == TLX::Threading::CCurrentThread().GetLngId())
            return;
        SetLngId(language);
        WriteTexts();
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        SJT::CTsc::ThrowEventException(log);
    }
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
        std::optional<DP::LOGIN_OUTCOME> refusal;
        {
            // A login in flight holds one of its group's seats, which REST's logins count too, and
            // the window is busy with it while PAM checks it: never closed for a newer window
            // meanwhile. A login beyond the group's seats, one of a caller held back after
            // repeated failures and one the system could not check are refused with their own
            // reason: the user who typed the right password learns it was not the password.
            const DP::CLoginSeats::Seat seat(DP::LoginSeats(), m_Tsc.m_PeerGroup);
            if (seat.taken()) {
                struct BUSY {
                    CTsc_& tsc;
                    ~BUSY() { CScb::LoggingIn(tsc, false); }
                } busy{m_Tsc};
                CScb::LoggingIn(m_Tsc, true);
                DP::LOGIN_OUTCOME outcome;
                login.reset(DP::LoginOfCaller(scb, user, password, m_Tsc.m_PeerGroup, &outcome));
                refusal = outcome;
            } else {
                TLX_TRACE(TRACE_REQUESTS,
                          "Login of %s from %s refused: its group has %u logins in flight",
                          user.c_str(), m_Tsc.m_PeerGroup.c_str(), DP::CLoginSeats::PER_GROUP);
            }
        }
        // The box waits for the user: the seat is given back before it.
        if (!login) {
            ShowRefusal(refusal);
            return;
        }
        if (scb.HasLiveMainSession()) {
            ShowBox(MSG_MULTI_SESSION, MSG_ACCESS_DENIED, false);
            return;
        }
        CUcb_* main = CUcb_::MainModule();
        if (!main) {
            // No UI module is configured: nobody can be let in.
            ShowBox(MSG_NOT_AUTHORIZED, MSG_ACCESS_DENIED);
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
            master->Enter();
            m_pAdmitted = std::exchange(master, nullptr);
            m_AdmittedLogin = std::move(login);
            // What a crashed session of this client left is for a user who may see it, never for
            // whoever opens the login window; the user comes in once its box is closed.
            if (!ShowCrashReport())
                Admit();
            return;
        }
        CTsc_* refused = master;
        master = nullptr;
        refused->ReleaseCreator();
        ShowBox(MSG_NOT_AUTHORIZED, MSG_ACCESS_DENIED);
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        if (master)
            master->ReleaseCreator();
        DropAdmission();
        SJT::CTsc::ThrowEventException(log);
    }
}

void CLoginTsc::Admit() {
    CThrowState ts;
    CScb& scb = Block();
    try {
        CTsc_& master = *m_pAdmitted;
        DP::CLogin& login = *m_AdmittedLogin;
        scb.m_bAdministrator = login.IsGroupMember() == 1 || login.IsAdminGroupMember() == 1;
        scb.m_Username = std::string(login.GetUserName().C_Str());
        master.m_pLogin = std::move(m_AdmittedLogin);
        scb.StartSessionThread(master);
        TLX_TRACE(TRACE_REQUESTS, "Start thread for GUI master session");
        m_Tsc.m_CtrlAnswer += " Main.CreateSession(Main.Main.getContentPane(), " +
                              std::to_string(master.m_ClientSessionId) + ");\n";
        if (scb.m_bAutoLogin) {
            scb.m_bAutoLogin = scb.m_bApplication;
            WipeText(scb.m_Password);
        }
        EndSession();
        // Started, the session is its thread's and its client's: the window lets it go.
        m_pAdmitted = nullptr;
        master.Leave();
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        DropAdmission();
        SJT::CTsc::ThrowEventException(log);
    }
}

void CLoginTsc::DropAdmission() {
    m_AdmittedLogin.reset();
    if (CTsc_* admitted = std::exchange(m_pAdmitted, nullptr)) {
        admitted->ReleaseCreator();
        admitted->Leave();
    }
}

void CLoginTsc::CrashReportClosed() {
    Admit();
    BoxClosed();
}

void CLoginTsc::ShowBox(unsigned message, unsigned title, bool refocus) {
    PString text;
    text.Create(Text(message));
    OpenBox(text, Text(title), refocus ? &CLoginTsc::BoxClosedRefocus : &CLoginTsc::BoxClosed);
}

void CLoginTsc::OpenBox(const PObject& message, const std::string& title,
                        void (CLoginTsc::*closed)()) {
    PJOptionPane::OpenInternalMessageDialog(GetSessionPane(), message, title, ERROR_MESSAGE,
                                            TDelegate<CCall>(this, closed));
    m_bBoxOpen = true;
}

void CLoginTsc::BoxClosedRefocus() {
    CThrowState ts;
    try {
        Refocus();
        BoxClosed();
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        SJT::CTsc::ThrowEventException(log);
    }
}

void CLoginTsc::BoxClosed() {
    CThrowState ts;
    try {
        m_bBoxOpen = false;
        if (std::exchange(m_bShowPending, false))
            ShowWindow();
    } catch (unsigned) {
        CExceptionLog log = TLX_CONTINUE(ts);
        SJT::CTsc::ThrowEventException(log);
    }
}

void CLoginTsc::ShowRefusal(const std::optional<DP::LOGIN_OUTCOME>& outcome) {
    std::string text;
    if (!outcome) {
        text = "Too many logins from your computer are in progress at this moment.\n"
               "Please try again in a moment.";
    } else {
        switch (outcome->refusal) {
        case DP::LOGIN_REFUSAL::HELD_BACK: {
            // Whole seconds, rounded up: "0 seconds" would invite a try that is held again.
            const int64_t seconds = (outcome->heldMs + 999) / 1000;
            text = "Too many failed logins of this user name from your computer.\n"
                   "Logins of it are held back for " +
                   std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
                   "; please try again then.";
            break;
        }
        case DP::LOGIN_REFUSAL::ACCOUNT_BARRED:
            text = "This account may not log in now: it is locked, has expired or needs a new "
                   "password.\nPlease ask your administrator.";
            break;
        case DP::LOGIN_REFUSAL::SYSTEM_FAILED:
            text = "The system could not check the login now (its login service failed).\n"
                   "Please try again; if it keeps failing, ask your administrator.";
            break;
        default:
            ShowBox(MSG_LOGIN_FAILED_TEXT, MSG_LOGIN_FAILED);
            return;
        }
    }
    PString box;
    box.Create(text);
    OpenBox(box, Text(MSG_LOGIN_FAILED), &CLoginTsc::BoxClosedRefocus);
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

bool CLoginTsc::ShowCrashReport() {
    CScb& scb = Block();
    std::string report;
    {
        TLX::Threading::CSyncGuard lock;
        scb.m_Sync.Enter(lock);
        if (scb.m_CrashLog.GetError() == 0)
            return false;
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
    OpenBox(scroll, "Session Crash!", &CLoginTsc::CrashReportClosed);
    return true;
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
