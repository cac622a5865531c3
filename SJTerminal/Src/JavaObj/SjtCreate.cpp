// The Create overloads with statements or bookkeeping of their own, the sub-objects fetched after
// a construction, the static factories and calls, the client's session services, and the
// option-pane dialogs.
#include "SjtHandles.h"

#include "../JavaObj_/SjtProxyClasses.h"
#include "../SjtModule.h"
#include "../SjtTsc_.h"

namespace SJT {

using namespace Internals;

namespace {

// A fresh object for handle with the construction statement fmt (the object, its Java class, then
// args), the arguments touched first.
CJavaProxy* Construct(LObject& handle, const char* fmt, std::initializer_list<ARG> args) {
    return CJavaProxy::EmitCreate(handle, fmt, args);
}

// The statement of a static call: the arguments touched, then fmt with args.
void Static(const char* fmt, std::initializer_list<ARG> args) {
    CTsc_& tsc = CTsc_::Required();
    TouchArguments(tsc, args);
    CJavaProxy::Append(tsc, fmt, args);
}

// A factory: a fresh object of class Made for the result, made by the client's factory call.
template <class Made, class Result = Made>
Result Factory(const char* factory, std::initializer_list<ARG> args) {
    Made made;
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(made);
    TouchArguments(tsc, args);
    std::string list = ArgumentList(tsc, args);
    tsc.m_CtrlAnswer += " " + fresh->Reference(tsc) + "=" + factory + "(" + list + ");\n";
    return Result(made);
}

// The viewport of a new scroll pane, fetched from the client; view becomes its view on the
// server.
void BindViewport(PJScrollPane& pane, const PComponent* view) {
    auto& scroll = ProxyOf<PJScrollPane_>(pane);
    CTsc_& tsc = CTsc_::Required();
    PJViewport viewport;
    CJavaProxy* fresh = tsc.NewObject(viewport);
    CJavaProxy::Append(tsc, " %s=%s.getViewport();\n", {fresh, &scroll});
    scroll.StoreViewport(tsc, fresh);
    if (view && view->IsValid()) {
        auto& port = ProxyOf<PJViewport_>(viewport);
        port.PlaceChild(tsc, view->GetProxy(), CNull(), -1);
    }
}

} // namespace

} // namespace SJT

namespace SJT::Internals {

// The sub-objects a Java object makes by itself, fetched in the script of its construction.

void PJComboBox_::AfterCreate(CTsc_& tsc) {
    PJComponent_::AfterCreate(tsc);
    BindMember(tsc, m_Model, "getModel");
    BindMember(tsc, m_Renderer, "getRenderer");
}

CChildContainer& PJComboBox_::GetChildren(CIterator::BUFFER& buffer, CJavaProxy* builder) {
    return m_Model.GetProxy()->GetChildren(buffer, builder);
}

void PJMenuBar_::AfterCreate(CTsc_& tsc) {
    PJComponent_::AfterCreate(tsc);
    BindMember(tsc, m_SelectionModel, "getSelectionModel");
}

void PJPopupMenu_::AfterCreate(CTsc_& tsc) {
    PJComponent_::AfterCreate(tsc);
    BindMember(tsc, m_SelectionModel, "getSelectionModel");
}

void PJTabbedPane_::AfterCreate(CTsc_& tsc) {
    PJComponent_::AfterCreate(tsc);
    BindMember(tsc, m_Model, "getModel");
}

void PJProgressBar_::AfterCreate(CTsc_& tsc) {
    PJComponent_::AfterCreate(tsc);
    BindMember(tsc, m_Model, "getModel");
}

void PJTable_::AfterCreate(CTsc_& tsc) {
    PJComponent_::AfterCreate(tsc);
    BindMember(tsc, m_SelectionModel, "getSelectionModel");
    BindMember(tsc, m_Model, "getModel");
}

} // namespace SJT::Internals

namespace SJT {

// Values and resources

PDate& PDate::Create(uint64_t milliseconds) {
    Construct(*this, " %s=new %s(%dL);\n", {static_cast<long long>(milliseconds)});
    return *this;
}

PFont& PFont::Create(CText name, int style, int size) {
    if (name.empty())
        Construct(*this, " %s=new %s(null, %d, %d);\n", {style, size});
    else
        Construct(*this, " %s=new %s(\"%s\", %d, %d);\n", {name, style, size});
    return *this;
}

// Swing's label has no constructor of a text and an icon alone.
PJLabel& PJLabel::Create(CText text, const IIcon& icon) {
    return Create(text, icon, ISwingConstants::LEADING);
}

PImageIcon& PImageIcon::Create(CText path) {
    CTsc_& tsc = CTsc_::Required();
    std::string_view relative = path.View();
    if (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    std::string url = tsc.BaseUrl() + std::string(relative);
    Construct(*this, " %s=new %s(new java.net.URL(\"%s\"));\n", {CText(url)});
    return *this;
}

PImageIcon& PImageIcon::Create(const PUIManager&, CText key) {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(*this);
    CJavaProxy::Append(tsc, " %s=UIManager.getIcon(\"%s\");\n", {fresh, key});
    return *this;
}

PDateFormat& PDateFormat::Create() {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(*this);
    CJavaProxy::Append(
        tsc, " %s=DateFormat.getDateTimeInstance(DateFormat.MEDIUM, DateFormat.MEDIUM);\n",
        {fresh});
    return *this;
}

PDateFormat& PDateFormat::Create(const PLocale& locale) {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(*this);
    tsc.Touch(locale);
    CJavaProxy::Append(
        tsc, " %s=DateFormat.getDateTimeInstance(DateFormat.MEDIUM, DateFormat.MEDIUM, %s);\n",
        {fresh, locale});
    return *this;
}

PJNumberEditor& PJNumberEditor::Create(const PJSpinner& spinner) {
    CreateGeneric(*this, {spinner});
    return *this;
}

PJNumberEditor& PJNumberEditor::Create(const PJSpinner& spinner, CText pattern) {
    Construct(*this, " %s=new %s(%s,\"%s\");\n", {spinner, pattern});
    return *this;
}

// Components whose model is given at their construction

PJProgressBar& PJProgressBar::Create(const IBoundedRangeModel& model) {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(*this);
    Assign(static_cast<PJProgressBar_*>(fresh)->m_Model, model.GetProxy());
    tsc.Touch(model);
    CJavaProxy::Append(tsc, " %s=new %s(%s);\n", {fresh, fresh->GetJavaClassName(), model});
    fresh->AfterCreate(tsc);
    return *this;
}

PJSpinner& PJSpinner::Create(const ISpinnerModel& model) {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(*this);
    Assign(static_cast<PJSpinner_*>(fresh)->m_Model, model.GetProxy());
    tsc.Touch(model);
    CJavaProxy::Append(tsc, " %s=new %s(%s);\n", {fresh, fresh->GetJavaClassName(), model});
    fresh->AfterCreate(tsc);
    return *this;
}

PJTable& PJTable::Create(const ITableModel& model) {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(*this);
    Assign(static_cast<PJTable_*>(fresh)->m_Model, model.GetProxy());
    tsc.Touch(model);
    CJavaProxy::Append(tsc, " %s=new %s(%s);\n", {fresh, fresh->GetJavaClassName(), model});
    fresh->AfterCreate(tsc);
    return *this;
}

PJTree& PJTree::Create(const ITreeModel& model) {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(*this);
    auto& tree = *static_cast<PJTree_*>(fresh);
    Assign(tree.m_Model, model.GetProxy());
    tsc.Touch(model);
    CJavaProxy::Append(tsc, " %s=new %s(%s);\n", {fresh, fresh->GetJavaClassName(), model});
    CJavaProxy* selection = tsc.NewObject(tree.m_SelectionModel);
    CJavaProxy* renderer = tsc.NewObject(tree.m_CellRenderer);
    CJavaProxy::Append(tsc, " %s=%s.getSelectionModel();\n %s=%s.getCellRenderer();\n",
                       {selection, fresh, renderer, fresh});
    return *this;
}

// Scroll and split panes

PJScrollPane& PJScrollPane::Create() {
    CreateGeneric(*this, {});
    BindViewport(*this, nullptr);
    return *this;
}

PJScrollPane& PJScrollPane::Create(const PComponent& view) {
    CreateGeneric(*this, {view});
    BindViewport(*this, &view);
    return *this;
}

PJScrollPane& PJScrollPane::Create(const PComponent& view, int verticalPolicy,
                                   int horizontalPolicy) {
    CreateGeneric(*this, {view, verticalPolicy, horizontalPolicy});
    BindViewport(*this, &view);
    return *this;
}

PJScrollPane& PJScrollPane::Create(int verticalPolicy, int horizontalPolicy) {
    CreateGeneric(*this, {verticalPolicy, horizontalPolicy});
    return *this;
}

namespace {

// A split pane made with its two sides: they are its left and right children on the server.
void CreateSplit(PJSplitPane& handle, std::initializer_list<ARG> args, const PComponent& left,
                 const PComponent& right) {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(handle);
    auto& split = *static_cast<PJSplitPane_*>(fresh);
    tsc.Touch(left);
    tsc.Touch(right);
    split.SetSide(tsc, split.m_Left, left);
    split.SetSide(tsc, split.m_Right, right);
    std::string list = ArgumentList(tsc, args);
    tsc.m_CtrlAnswer +=
        " " + fresh->Reference(tsc) + "=new " + fresh->GetJavaClassName() + "(" + list + ");\n";
}

} // namespace

PJSplitPane& PJSplitPane::Create(int orientation, const PComponent& left, const PComponent& right) {
    CreateSplit(*this, {orientation, left, right}, left, right);
    return *this;
}

PJSplitPane& PJSplitPane::Create(int orientation, bool continuous, const PComponent& left,
                                 const PComponent& right) {
    CreateSplit(*this, {orientation, continuous, left, right}, left, right);
    return *this;
}

// Option panes: every one forces heavy-weight popups on the client.

namespace {

void ForceHeavyWeightPopups(CJavaProxy* pane) {
    CTsc_& tsc = CTsc_::Required();
    PBoolean yes(true);
    CJavaProxy::Append(
        tsc, " %s.%s(\"%s\", %s);\n",
        {pane, "putClientProperty", ARG::Quoted("__force_heavy_weight_popup__"), yes});
}

} // namespace

PJOptionPane& PJOptionPane::Create() {
    ForceHeavyWeightPopups(CreateGeneric(*this, {}));
    return *this;
}

PJOptionPane& PJOptionPane::Create(const PObject& message, int messageType, int optionType) {
    return Create(message, messageType, optionType, CNull(), CNull(), CNull());
}

PJOptionPane& PJOptionPane::Create(const PObject& message, int messageType, int optionType,
                                   const IIcon& icon) {
    return Create(message, messageType, optionType, icon, CNull(), CNull());
}

PJOptionPane& PJOptionPane::Create(const PObject& message, int messageType, int optionType,
                                   const IIcon& icon, const LArray& options) {
    return Create(message, messageType, optionType, icon, options, CNull());
}

PJOptionPane& PJOptionPane::Create(const PObject& message, int messageType, int optionType,
                                   const IIcon& icon, const LArray& options,
                                   const PObject& initialValue) {
    ForceHeavyWeightPopups(
        CreateGeneric(*this, {message, messageType, optionType, icon, options, initialValue}));
    return *this;
}

// The session pane

LSessionPane& LSessionPane::Create() {
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(*this);
    auto& pane = *static_cast<LSessionPane_*>(fresh);
    pane.m_FramePanel.Create();
    CPosition end(fresh);
    end->MoveTo(-1);
    end->Insert(pane.m_FramePanel.GetProxy());
    // The frames the client closes leave the pane's children: the client reports the removal to
    // a container listener of the server only.
    auto* record = new TListener<PContainerEvent>(Listeners::CONTAINER, true);
    record->m_uFlags = 1;
    record->SlotOf(0, PContainerEvent::COMPONENT_REMOVED)
        ->Bind<&LSessionPane_::OnChildRemoved>(&pane);
    record->m_pNext = pane.m_Listeners;
    pane.m_Listeners = record;
    CJavaProxy::Append(tsc, " %s=new %s(Session, %s);\n",
                       {fresh, fresh->GetJavaClassName(), pane.m_FramePanel});
    return *this;
}

const PJPanel& LSessionPane::GetFramePanel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<LSessionPane_>(*this).m_FramePanel;
}

void LSessionPane::SetInputLock(bool locked) const {
    m_pProxy->EmitCall("SetInputLock", " %s.%s(%s);\n", {locked});
}

void LSessionPane::SetModal(const PJInternalFrame& frame, bool modal) const {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = m_pProxy->PrepareStatement();
        tsc.Touch(frame);
        if (frame.GetProxy()->m_Owner != m_pProxy)
            TLX_RAISE(ts, ERR_NOT_A_MEMBER, "");
        CJavaProxy::Append(tsc, " %s.SetModal(%s, %s);\n", {m_pProxy, frame, modal});
        tsc.SetModalFrame(frame, modal);
        if (modal)
            tsc.m_bModalOpened = true;
    } catch (unsigned) {
        m_pProxy->AddProxyClassToLog(ts);
    }
}

// Services of the client's session and its own classes

void PJInternalFrame::Center(const PComponent& component) const {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = m_pProxy->PrepareStatement();
        tsc.Touch(component);
        CJavaProxy::Append(tsc, " Session.CenterInternalFrame(%s, %s);\n", {m_pProxy, component});
    } catch (unsigned) {
        m_pProxy->AddProxyClassToLog(ts);
    }
}

void PJInternalFrame::RemoveTitleBar() const {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = m_pProxy->PrepareStatement();
        CJavaProxy::Append(
            tsc,
            " ((javax.swing.plaf.basic.BasicInternalFrameUI) %s.getUI()).setNorthPane(null);\n",
            {m_pProxy});
    } catch (unsigned) {
        m_pProxy->AddProxyClassToLog(ts);
    }
}

void PJTable::ScrollRowToVisible(int row) const {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = m_pProxy->PrepareStatement();
        CJavaProxy::Append(tsc,
                           " rect = %s.getCellRect(%d, 0, true); %s.scrollRectToVisible(rect);\n",
                           {m_pProxy, row, m_pProxy});
    } catch (unsigned) {
        m_pProxy->AddProxyClassToLog(ts);
    }
}

void PJTable::setAutoCreateRowSorter(bool on) const {
    CTsc_& tsc = CTsc_::Required();
    const std::string& agent = tsc.UserAgent();
    size_t java = agent.find("Java/");
    // Row sorters came with Java 1.6; an older client, or one that does not say, gets nothing.
    if (java == std::string::npos || agent.compare(java + 5, 3, "1.6") < 0)
        return;
    Mirror(*this, "setAutoCreateRowSorter", {on});
}

void PJTextField::SetMaxInputLength(uint64_t length, bool truncate) const {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = m_pProxy->PrepareStatement();
        CJavaProxy::Append(tsc, " Session.SetTextFieldLengthVerifier(%s, %d, %s);\n",
                           {m_pProxy, static_cast<long long>(length), truncate});
    } catch (unsigned) {
        m_pProxy->AddProxyClassToLog(ts);
    }
}

void LMutableTreeNode::SetClosedIcon(const IIcon& icon) const {
    m_pProxy->EmitCall("SetClosedIcon", " %s.%s(%s);\n", {icon});
}

void LMutableTreeNode::SetLeafIcon(const IIcon& icon) const {
    m_pProxy->EmitCall("SetLeafIcon", " %s.%s(%s);\n", {icon});
}

void LMutableTreeNode::SetOpenIcon(const IIcon& icon) const {
    m_pProxy->EmitCall("SetOpenIcon", " %s.%s(%s);\n", {icon});
}

void LMutableTreeNode::SetToolTipText(CText text) const {
    m_pProxy->EmitCall("SetToolTipText", " %s.%s(\"%s\");\n", {text});
}

// Button groups and models

const PAbstractButton& PButtonGroup::operator[](int index) const {
    m_pProxy->CheckUsable();
    const auto& members = ProxyOf<PButtonGroup_>(*this).m_Members;
    if (index < 0 || static_cast<size_t>(index) >= members.size()) {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS, "");
    }
    return static_cast<const PAbstractButton&>(AsHandle(members[static_cast<size_t>(index)]));
}

void PButtonGroup::setSelected(const IButtonModel& model, bool selected) const {
    model.setSelected(selected);
}

void PButtonGroup::isSelected(const IButtonModel& model, PBoolean& result) const {
    model.isSelected(result);
}

void PDefaultButtonModel::GetStateFast(PInteger& state) const {
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = m_pProxy->PrepareStatement();
        CJavaProxy* fresh = tsc.NewObject(state);
        tsc.RequestValue(fresh);
        CJavaProxy::Append(
            tsc,
            " %s = new %s((%s.isArmed() ? 1 : 0) | (%s.isEnabled() ? 2 : 0) | "
            "(%s.isPressed() ? 4 : 0) | (%s.isRollover() ? 8 : 0) | "
            "(%s.isSelected() ? 16: 0));\n",
            {fresh, fresh->GetJavaClassName(), m_pProxy, m_pProxy, m_pProxy, m_pProxy, m_pProxy});
    } catch (unsigned) {
        m_pProxy->AddProxyClassToLog(ts);
    }
}

// Static calls and factories

void PUIManager::setLookAndFeel(CText className) {
    Static(" %s.setLookAndFeel(\"%s\");\n "
           "SwingUtilities.updateComponentTreeUI(Session.SJTerm.Main);\n",
           {PUIManager_::Prototype().GetJavaClassName(), className});
}

void PJFrame::setDefaultLookAndFeelDecorated(bool decorated) {
    Static(" %s.setDefaultLookAndFeelDecorated(%s);\n",
           {PJFrame_::Prototype().GetJavaClassName(), decorated});
}

PToolTipManager PToolTipManager::sharedInstance() {
    PToolTipManager manager;
    CTsc_& tsc = CTsc_::Required();
    CJavaProxy* fresh = tsc.NewObject(manager);
    CJavaProxy::Append(tsc, " %s=%s.sharedInstance();\n", {fresh, fresh->GetJavaClassName()});
    return manager;
}

void PToolTipManager::registerComponent(const PJComponent& component) const {
    Mirror(*this, "registerComponent", {component});
}

void PToolTipManager::unregisterComponent(const PJComponent& component) const {
    Mirror(*this, "unregisterComponent", {component});
}

void PToolTipManager::setDismissDelay(int milliseconds) const {
    Mirror(*this, "setDismissDelay", {milliseconds});
}

void PToolTipManager::setInitialDelay(int milliseconds) const {
    Mirror(*this, "setInitialDelay", {milliseconds});
}

void PToolTipManager::setReshowDelay(int milliseconds) const {
    Mirror(*this, "setReshowDelay", {milliseconds});
}

void PToolTipManager::setEnabled(bool enabled) const {
    Mirror(*this, "setEnabled", {enabled});
}

void PToolTipManager::setLightWeightPopupEnabled(bool enabled) const {
    Mirror(*this, "setLightWeightPopupEnabled", {enabled});
}

#define SJT_BORDER_FACTORY "javax.swing.BorderFactory."

IBorder PBorderFactory::createBevelBorder(int type) {
    return Factory<PBevelBorder, IBorder>(SJT_BORDER_FACTORY "createBevelBorder", {type});
}
IBorder PBorderFactory::createBevelBorder(int type, const PColor& highlight, const PColor& shadow) {
    return Factory<PBevelBorder, IBorder>(SJT_BORDER_FACTORY "createBevelBorder",
                                          {type, highlight, shadow});
}
IBorder PBorderFactory::createBevelBorder(int type, const PColor& highlightOuter,
                                          const PColor& highlightInner, const PColor& shadowOuter,
                                          const PColor& shadowInner) {
    return Factory<PBevelBorder, IBorder>(
        SJT_BORDER_FACTORY "createBevelBorder",
        {type, highlightOuter, highlightInner, shadowOuter, shadowInner});
}
IBorder PBorderFactory::createRaisedBevelBorder() {
    return Factory<PBevelBorder, IBorder>(SJT_BORDER_FACTORY "createRaisedBevelBorder", {});
}
IBorder PBorderFactory::createLoweredBevelBorder() {
    return Factory<PBevelBorder, IBorder>(SJT_BORDER_FACTORY "createLoweredBevelBorder", {});
}
PCompoundBorder PBorderFactory::createCompoundBorder() {
    return Factory<PCompoundBorder>(SJT_BORDER_FACTORY "createCompoundBorder", {});
}
PCompoundBorder PBorderFactory::createCompoundBorder(const IBorder& outside,
                                                     const IBorder& inside) {
    return Factory<PCompoundBorder>(SJT_BORDER_FACTORY "createCompoundBorder", {outside, inside});
}
IBorder PBorderFactory::createEmptyBorder() {
    return Factory<PEmptyBorder, IBorder>(SJT_BORDER_FACTORY "createEmptyBorder", {});
}
IBorder PBorderFactory::createEmptyBorder(int top, int left, int bottom, int right) {
    return Factory<PEmptyBorder, IBorder>(SJT_BORDER_FACTORY "createEmptyBorder",
                                          {top, left, bottom, right});
}
IBorder PBorderFactory::createEtchedBorder() {
    return Factory<PEtchedBorder, IBorder>(SJT_BORDER_FACTORY "createEtchedBorder", {});
}
IBorder PBorderFactory::createEtchedBorder(int type) {
    return Factory<PEtchedBorder, IBorder>(SJT_BORDER_FACTORY "createEtchedBorder", {type});
}
IBorder PBorderFactory::createEtchedBorder(const PColor& highlight, const PColor& shadow) {
    return Factory<PEtchedBorder, IBorder>(SJT_BORDER_FACTORY "createEtchedBorder",
                                           {highlight, shadow});
}
IBorder PBorderFactory::createEtchedBorder(int type, const PColor& highlight,
                                           const PColor& shadow) {
    return Factory<PEtchedBorder, IBorder>(SJT_BORDER_FACTORY "createEtchedBorder",
                                           {type, highlight, shadow});
}
IBorder PBorderFactory::createLineBorder(const PColor& color) {
    return Factory<PLineBorder, IBorder>(SJT_BORDER_FACTORY "createLineBorder", {color});
}
IBorder PBorderFactory::createLineBorder(const PColor& color, int thickness) {
    return Factory<PLineBorder, IBorder>(SJT_BORDER_FACTORY "createLineBorder", {color, thickness});
}
IBorder PBorderFactory::createLineBorder(const PColor& color, int thickness, bool rounded) {
    return Factory<PLineBorder, IBorder>(SJT_BORDER_FACTORY "createLineBorder",
                                         {color, thickness, rounded});
}
PMatteBorder PBorderFactory::createMatteBorder(int top, int left, int bottom, int right,
                                               const PColor& color) {
    return Factory<PMatteBorder>(SJT_BORDER_FACTORY "createMatteBorder",
                                 {top, left, bottom, right, color});
}
PMatteBorder PBorderFactory::createMatteBorder(int top, int left, int bottom, int right,
                                               const IIcon& icon) {
    return Factory<PMatteBorder>(SJT_BORDER_FACTORY "createMatteBorder",
                                 {top, left, bottom, right, icon});
}
PTitledBorder PBorderFactory::createTitledBorder(CText title) {
    return Factory<PTitledBorder>(SJT_BORDER_FACTORY "createTitledBorder", {title});
}
PTitledBorder PBorderFactory::createTitledBorder(const IBorder& border) {
    return Factory<PTitledBorder>(SJT_BORDER_FACTORY "createTitledBorder", {border});
}
PTitledBorder PBorderFactory::createTitledBorder(const IBorder& border, CText title) {
    return Factory<PTitledBorder>(SJT_BORDER_FACTORY "createTitledBorder", {border, title});
}
PTitledBorder PBorderFactory::createTitledBorder(const IBorder& border, CText title,
                                                 int justification, int position) {
    return Factory<PTitledBorder>(SJT_BORDER_FACTORY "createTitledBorder",
                                  {border, title, justification, position});
}
PTitledBorder PBorderFactory::createTitledBorder(const IBorder& border, CText title,
                                                 int justification, int position,
                                                 const PFont& font) {
    return Factory<PTitledBorder>(SJT_BORDER_FACTORY "createTitledBorder",
                                  {border, title, justification, position, font});
}
PTitledBorder PBorderFactory::createTitledBorder(const IBorder& border, CText title,
                                                 int justification, int position, const PFont& font,
                                                 const PColor& color) {
    return Factory<PTitledBorder>(SJT_BORDER_FACTORY "createTitledBorder",
                                  {border, title, justification, position, font, color});
}

#undef SJT_BORDER_FACTORY

PBox PBox::createHorizontalBox() {
    return Factory<PBox>("javax.swing.Box.createHorizontalBox", {});
}
PBox PBox::createVerticalBox() {
    return Factory<PBox>("javax.swing.Box.createVerticalBox", {});
}
PComponent PBox::createGlue() {
    return Factory<PJComponent, PComponent>("javax.swing.Box.createGlue", {});
}
PComponent PBox::createHorizontalGlue() {
    return Factory<PJComponent, PComponent>("javax.swing.Box.createHorizontalGlue", {});
}
PComponent PBox::createVerticalGlue() {
    return Factory<PJComponent, PComponent>("javax.swing.Box.createVerticalGlue", {});
}
PComponent PBox::createHorizontalStrut(int width) {
    return Factory<PJComponent, PComponent>("javax.swing.Box.createHorizontalStrut", {width});
}
PComponent PBox::createVerticalStrut(int height) {
    return Factory<PJComponent, PComponent>("javax.swing.Box.createVerticalStrut", {height});
}
PComponent PBox::createRigidArea(const PDimension& size) {
    return Factory<PJComponent, PComponent>("javax.swing.Box.createRigidArea", {size});
}

// Events

void PInputEvent::consume() {
    if (m_bConsumed)
        return;
    CTsc_::Required().m_CtrlAnswer += " CurEvent.consume();\n";
    m_bConsumed = true;
}

// The option-pane dialogs

namespace {

// Shows frame modal on parent as the session's innermost box; the box that was open before.
CJavaProxy* ShowModal(const PJInternalFrame& frame, const LSessionPane& parent) {
    frame.setVisible(true);
    parent.SetModal(frame, true);
    return CTsc_::Required().OpenBox(frame.GetProxy());
}

// Shows pane's frame modal on parent and dispatches the session's events until the client has
// closed it.
void RunModal(const PJOptionPane& pane, const PJInternalFrame& frame, const LSessionPane& parent) {
    CTsc_& tsc = CTsc_::Required();
    struct BOX {
        CTsc_& tsc;
        CJavaProxy* outer;
        ~BOX() { tsc.CloseBox(outer); }
    } box{tsc, ShowModal(frame, parent)};
    while (!pane.IsInternalFrameClosed() && tsc.EventWait()) {
    }
}

void RunModal(const PJOptionPane& pane, const LSessionPane& parent, CText title) {
    RunModal(pane, pane.createInternalFrame(parent, title), parent);
}

} // namespace

int PJOptionPane::showInternalOptionDialog(const LSessionPane& parent, const PObject& message,
                                           CText title, int optionType, int messageType,
                                           const IIcon& icon, const LArray& options,
                                           const PObject& initialValue) {
    PJOptionPane pane;
    pane.Create(message, messageType, optionType, icon, options, initialValue);
    RunModal(pane, parent, title);
    TLObjectRef<PObject> value;
    pane.getValue(value);
    const PObject& chosen = value.GetObject();
    if (!chosen.IsValid())
        return -1;
    if (options.IsValid()) {
        // Options the client knows by id come back as the same objects; texts and numbers, which
        // it was sent as literals, come back as new ones of equal value.
        bool byValue = chosen.GetProxy()->IsInstanceOf(&PString_::Prototype()) ||
                       chosen.GetProxy()->IsInstanceOf(&PNumber_::Prototype()) ||
                       chosen.GetProxy()->IsInstanceOf(&PBoolean_::Prototype());
        for (int i = 0; i < options.GetCount(); ++i)
            if (options[i] == chosen ||
                (byValue && options[i].IsValid() && options[i].equals(chosen)))
                return i;
        return -1;
    }
    if (chosen.GetProxy()->IsClass(&PInteger_::Prototype()))
        return static_cast<const PInteger&>(static_cast<const LObject&>(chosen)).intValue();
    return -1;
}

int PJOptionPane::showInternalConfirmDialog(const LSessionPane& parent, const PObject& message,
                                            CText title, int optionType, int messageType) {
    return showInternalOptionDialog(parent, message, title, optionType, messageType, CNull(),
                                    CNull(), CNull());
}

int PJOptionPane::showInternalConfirmDialog(const LSessionPane& parent, const PObject& message,
                                            CText title, int optionType, int messageType,
                                            const IIcon& icon) {
    return showInternalOptionDialog(parent, message, title, optionType, messageType, icon, CNull(),
                                    CNull());
}

void PJOptionPane::showInternalMessageDialog(const LSessionPane& parent, const PObject& message,
                                             CText title, int messageType) {
    showInternalMessageDialog(parent, message, title, messageType, CNull());
}

void PJOptionPane::showInternalMessageDialog(const LSessionPane& parent, const PObject& message,
                                             CText title, int messageType, const IIcon& icon) {
    PJOptionPane pane;
    pane.Create(message, messageType, -1, icon);
    RunModal(pane, parent, title);
}

void PJOptionPane::OpenInternalMessageDialog(const LSessionPane& parent, const PObject& message,
                                             CText title, int messageType,
                                             const TLX::Delegates_and_Calls::CDelegate& closed) {
    PJOptionPane pane;
    pane.Create(message, messageType, -1, CNull());
    const PJInternalFrame frame = pane.createInternalFrame(parent, title);
    CJavaProxy* outer = ShowModal(frame, parent);
    CTsc_::Required().AwaitBoxClose(frame, outer, closed);
}

PObject PJOptionPane::showInternalInputDialog(const LSessionPane& parent, const PObject& message,
                                              CText title, int messageType, const IIcon& icon,
                                              const LArray& selectionValues,
                                              const PObject& initialSelectionValue) {
    PJOptionPane pane;
    pane.Create(message, messageType, 2, icon);
    pane.setWantsInput(true);
    pane.setSelectionValues(selectionValues);
    pane.setInitialSelectionValue(initialSelectionValue);
    PJInternalFrame frame = pane.createInternalFrame(parent, title);
    pane.selectInitialValue();
    RunModal(pane, frame, parent);
    PBoolean uninitialized;
    TLObjectRef<PObject> value;
    pane.getInputValue(uninitialized, value);
    if (uninitialized.booleanValue())
        return PObject();
    return value.GetObject();
}

PString PJOptionPane::showInternalInputDialog(const LSessionPane& parent, const PObject& message,
                                              CText title, int messageType) {
    PObject value =
        showInternalInputDialog(parent, message, title, messageType, CNull(), CNull(), CNull());
    PString text;
    if (value.IsValid())
        Assign(text, value.GetProxy());
    return text;
}

} // namespace SJT
