// Button groups and models, tree nodes, tree models and paths, and the handle constants.
#include "SjtHandles.h"

#include "../JavaObj_/SjtProxyClasses.h"
#include "../SjtModule.h"
#include "../SjtTsc_.h"

#include <new>

namespace SJT {

using namespace Internals;

namespace {

// The button behind a handle; a null handle fails as any object does.
PAbstractButton_& ButtonOf(const LObject& button) {
    TLX::Threading::CThrowState ts;
    if (!button.IsValid())
        TLX_RAISE(ts, ERR_INVALID_OBJECT, "");
    if (!button.GetProxy()->IsInstanceOf(&PAbstractButton_::Prototype()))
        TLX_RAISE(ts, ERR_WRONG_TYPE, "");
    return ProxyOf<PAbstractButton_>(button);
}

// Takes proxy out of its owner's child list, if it is in one.
void DetachFromOwner(CJavaProxy* proxy) {
    if (CJavaProxy* owner = proxy->m_Owner) {
        CPosition position(owner);
        position->Find(proxy);
        position->Remove();
    }
}

// The tree node behind a handle.
PDefaultMutableTreeNode_& NodeOf(const LObject& node) {
    return ProxyOf<PDefaultMutableTreeNode_>(node);
}

void CheckAllowsChildren(const LObject& node) {
    TLX::Threading::CThrowState ts;
    node.GetProxy()->CheckUsable();
    if (!NodeOf(node).m_bAllowsChildren)
        TLX_RAISE(ts, ERR_NO_CHILDREN_ALLOWED, "");
}

} // namespace

// Button groups and models

void PButtonGroup::add(const LObject& button) const {
    auto& group = ProxyOf<PButtonGroup_>(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = group.PrepareStatement();
        tsc.Touch(button);
        PAbstractButton_& member = ButtonOf(button);
        if (member.m_Group.IsValid())
            ProxyOf<PButtonGroup_>(member.m_Group).TakeOut(&member);
        group.m_Members.push_back(&member);
        CJavaProxy::Append(tsc, " %s.add(%s);\n", {&group, button});
    } catch (unsigned) {
        group.AddProxyClassToLog(ts, "add");
    }
}

void PButtonGroup::remove(const LObject& button) const {
    auto& group = ProxyOf<PButtonGroup_>(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = group.PrepareStatement();
        tsc.Touch(button);
        PAbstractButton_& member = ButtonOf(button);
        if (member.m_Group.GetProxy() != &group)
            TLX_RAISE(ts, ERR_NOT_A_MEMBER, "");
        CJavaProxy::Append(tsc, " %s.remove(%s);\n", {&group, button});
        group.TakeOut(&member);
    } catch (unsigned) {
        group.AddProxyClassToLog(ts, "remove");
    }
}

int PButtonGroup::getButtonCount() const {
    m_pProxy->CheckUsable();
    return static_cast<int>(ProxyOf<PButtonGroup_>(*this).m_Members.size());
}

void PDefaultButtonModel::setGroup(const PButtonGroup& group) const {
    CJavaProxy* model = m_pProxy;
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = model->PrepareStatement();
        if (!model->m_Owner)
            TLX_RAISE(ts, ERR_NO_JAVA_OWNER, "");
        auto& button = *static_cast<PAbstractButton_*>(model->m_Owner);
        if (button.m_Group.IsValid())
            ProxyOf<PButtonGroup_>(button.m_Group).TakeOut(&button);
        button.m_Group = group;
        tsc.Touch(group);
        CJavaProxy::Append(tsc, " %s.setGroup(%s);\n", {model, group});
    } catch (unsigned) {
        model->AddProxyClassToLog(ts, "setGroup");
    }
}

void PAbstractButton::setModel(const PDefaultButtonModel& model) const {
    auto& button = ProxyOf<PAbstractButton_>(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = button.PrepareStatement();
        if (button.m_Model.IsValid()) {
            CJavaProxy* old = button.m_Model.GetProxy();
            old->m_Owner = nullptr;
            old->RemoveClientListener(2, "removeActionListener");
            button.m_Model = PDefaultButtonModel();
        }
        button.m_Model = model;
        tsc.Touch(model);
        if (model.IsValid())
            model.GetProxy()->m_Owner = &button;
        CJavaProxy::Append(tsc, " %s.setModel(%s);\n", {&button, model});
    } catch (unsigned) {
        button.AddProxyClassToLog(ts, "setModel");
    }
}

const PDefaultButtonModel& PAbstractButton::getModel() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PAbstractButton_>(*this).m_Model;
}

// Tree nodes

PDefaultMutableTreeNode& PDefaultMutableTreeNode::Create(PDefaultMutableTreeNode& handle,
                                                         const LObject& userObject,
                                                         bool allowsChildren) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%s, %s);\n", {userObject, allowsChildren});
    auto& node = NodeOf(handle);
    node.m_UserObject = reinterpret_cast<const PObject&>(userObject);
    node.m_bAllowsChildren = allowsChildren;
    return handle;
}

void PDefaultMutableTreeNode::add(const PDefaultMutableTreeNode& child) const {
    auto& node = NodeOf(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = node.PrepareStatement();
        CheckAllowsChildren(*this);
        tsc.Touch(child);
        DetachFromOwner(child.GetProxy());
        CPosition end(&node);
        end->MoveTo(-1);
        end->Insert(child.GetProxy());
        CJavaProxy::Append(tsc, " %s.add(%s);\n", {&node, child});
    } catch (unsigned) {
        node.AddProxyClassToLog(ts, "add");
    }
}

void PDefaultMutableTreeNode::insert(const PDefaultMutableTreeNode& child,
                                     CIterator& position) const {
    auto& node = NodeOf(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = node.PrepareStatement();
        CheckAllowsChildren(*this);
        tsc.Touch(child);
        DetachFromOwner(child.GetProxy());
        int index = position.GetIndex();
        position.State().Insert(child.GetProxy());
        if (index == -1)
            CJavaProxy::Append(tsc, " %s.add(%s);\n", {&node, child});
        else
            CJavaProxy::Append(tsc, " %s.insert(%s, %d);\n", {&node, child, index});
    } catch (unsigned) {
        node.AddProxyClassToLog(ts, "insert");
    }
}

void PDefaultMutableTreeNode::remove(CIterator& position) const {
    auto& node = NodeOf(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = node.PrepareStatement();
        CChildContainer& state = position.State();
        if (state.m_pOwner != &node)
            TLX_RAISE(ts, ERR_FOREIGN_ITERATOR, "this=%d, Owner=%d", node.m_JavaId,
                      state.m_pOwner->m_JavaId);
        LObject child = state.Current();
        tsc.Touch(child);
        state.Remove();
        CJavaProxy::Append(tsc, " %s.remove(%s);\n", {&node, child});
    } catch (unsigned) {
        node.AddProxyClassToLog(ts, "remove");
    }
}

void PDefaultMutableTreeNode::remove(const PDefaultMutableTreeNode& child) const {
    auto& node = NodeOf(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = node.PrepareStatement();
        tsc.Touch(child);
        CPosition position(&node);
        position->Find(child.GetProxy());
        position->Remove();
        CJavaProxy::Append(tsc, " %s.remove(%s);\n", {&node, child});
    } catch (unsigned) {
        node.AddProxyClassToLog(ts, "remove");
    }
}

void PDefaultMutableTreeNode::removeAllChildren() const {
    auto& node = NodeOf(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = node.PrepareStatement();
        CPosition position(&node);
        position->RemoveAll();
        CJavaProxy::Append(tsc, " %s.removeAllChildren();\n", {&node});
    } catch (unsigned) {
        node.AddProxyClassToLog(ts, "removeAllChildren");
    }
}

void PDefaultMutableTreeNode::removeFromParent() const {
    auto& node = NodeOf(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = node.PrepareStatement();
        CJavaProxy::Append(tsc, " %s.removeFromParent();\n", {&node});
        DetachFromOwner(&node);
    } catch (unsigned) {
        node.AddProxyClassToLog(ts, "removeFromParent");
    }
}

void PDefaultMutableTreeNode::setUserObject(const LObject& object) const {
    auto& node = NodeOf(*this);
    node.EmitCall("setUserObject", " %s.%s(%s);\n", {object});
    Assign(node.m_UserObject, object.GetProxy());
}

bool PDefaultMutableTreeNode::getAllowsChildren() const {
    m_pProxy->CheckUsable();
    return NodeOf(*this).m_bAllowsChildren;
}

bool PDefaultMutableTreeNode::isLeaf() const {
    m_pProxy->CheckUsable();
    return m_pProxy->m_ChildCount == 0;
}

ITreeNode PDefaultMutableTreeNode::getParent() const {
    m_pProxy->CheckUsable();
    if (CJavaProxy* owner = m_pProxy->m_Owner) {
        LObject parent;
        Assign(parent, owner);
        return ITreeNode(parent);
    }
    return ITreeNode(CNull::NullHandle<LObject>());
}

void PDefaultMutableTreeNode::getPath(PTreePath& result) const {
    m_pProxy->CheckUsable();
    int count = 0;
    for (CJavaProxy* node = m_pProxy; node; node = node->m_Owner)
        ++count;
    std::vector<CJavaProxy*> nodes(static_cast<size_t>(count));
    CJavaProxy* node = m_pProxy;
    for (int i = count - 1; i >= 0; --i, node = node->m_Owner)
        nodes[static_cast<size_t>(i)] = node;
    LArray path;
    LArray::Create(path, CNull::NullHandle<PObject>(), count);
    for (CJavaProxy* element : nodes)
        path << AsHandle(element);
    PTreePath::Create(result, path);
}

// Tree models and paths

PDefaultTreeModel& PDefaultTreeModel::Create(PDefaultTreeModel& handle,
                                             const PDefaultMutableTreeNode& root,
                                             bool asksAllowsChildren) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%s, %s);\n", {root, asksAllowsChildren});
    auto& model = ProxyOf<PDefaultTreeModel_>(handle);
    model.m_Root = root;
    model.m_bAsksAllowsChildren = asksAllowsChildren;
    return handle;
}

const PDefaultMutableTreeNode& PDefaultTreeModel::getRoot() const {
    m_pProxy->CheckUsable();
    return ProxyOf<PDefaultTreeModel_>(*this).m_Root;
}

LObject PDefaultTreeModel::getChild(const PDefaultMutableTreeNode& parent, int index) const {
    CTsc_& tsc = m_pProxy->CheckUsable();
    tsc.Touch(parent);
    CJavaProxy* child = parent.GetProxy()->ChildAt(index);
    if (!child) {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS, "");
    }
    LObject handle;
    Assign(handle, child);
    return handle;
}

int PDefaultTreeModel::getChildCount(const PDefaultMutableTreeNode& parent) const {
    CTsc_& tsc = m_pProxy->CheckUsable();
    tsc.Touch(parent);
    return parent.GetProxy()->m_ChildCount;
}

int PDefaultTreeModel::getIndexOfChild(const PDefaultMutableTreeNode& parent,
                                       const LObject& child) const {
    CTsc_& tsc = m_pProxy->CheckUsable();
    tsc.Touch(parent);
    return parent.GetProxy()->IndexOfChild(child.GetProxy());
}

bool PDefaultTreeModel::isLeaf(const PDefaultMutableTreeNode& node) const {
    m_pProxy->CheckUsable();
    if (ProxyOf<PDefaultTreeModel_>(*this).m_bAsksAllowsChildren)
        return !node.getAllowsChildren();
    return node.isLeaf();
}

void PDefaultTreeModel::insertNodeInto(const PDefaultMutableTreeNode& child,
                                       const PDefaultMutableTreeNode& parent, int index) const {
    CJavaProxy* model = m_pProxy;
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = model->PrepareStatement();
        CheckAllowsChildren(parent);
        tsc.Touch(parent);
        tsc.Touch(child);
        CPosition position(parent.GetProxy());
        position->MoveTo(index);
        position->Insert(child.GetProxy());
        CJavaProxy::Append(tsc, " %s.insertNodeInto(%s, %s, %d);\n", {model, child, parent, index});
    } catch (unsigned) {
        model->AddProxyClassToLog(ts, "insertNodeInto");
    }
}

void PDefaultTreeModel::removeNodeFromParent(const PDefaultMutableTreeNode& node) const {
    CJavaProxy* model = m_pProxy;
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = model->PrepareStatement();
        tsc.Touch(node);
        CJavaProxy* parent = node.GetProxy()->m_Owner;
        // The client refuses a node without parent: the failure is raised before the statement
        // that would end the session on the client.
        if (!parent)
            TLX_RAISE(ts, ERR_INVALID_OBJECT, "");
        tsc.Touch(parent);
        CJavaProxy::Append(tsc, " %s.removeNodeFromParent(%s);\n", {model, node});
        DetachFromOwner(node.GetProxy());
    } catch (unsigned) {
        model->AddProxyClassToLog(ts, "removeNodeFromParent");
    }
}

PTreePath& PTreePath::Create(PTreePath& handle, const LArray& path) {
    CJavaProxy::EmitCreate(handle, " %s=new %s(%s);\n", {path});
    ProxyOf<PTreePath_>(handle).m_Path = path;
    return handle;
}

PObject PTreePath::getLastPathComponent() const {
    m_pProxy->CheckUsable();
    const LArray& path = ProxyOf<PTreePath_>(*this).m_Path;
    PObject last;
    if (path.IsValid()) {
        auto& elements = ProxyOf<LArray_>(path).m_Elements;
        if (!elements.empty())
            Assign(last, elements.back());
    }
    return last;
}

} // namespace SJT

// The handle constants, each a proxy of its own in static storage that is never destroyed, so that
// every session's thread may copy and drop them at any time.
namespace SJT::Internals {

class CConstants {
public:
    static PString String(void* storage, const char* prefix, const char* name) {
        auto* proxy = new (storage) PString_();
        proxy->m_Kind = CJavaProxy::CONSTANT;
        proxy->m_bExpression = true;
        proxy->m_Data.value = std::string(prefix) + "." + name;
        return PString(proxy, 0);
    }
    static PInteger Integer(void* storage, int value, const char* expression) {
        auto* proxy = new (storage) PInteger_();
        proxy->m_Kind = CJavaProxy::CONSTANT;
        proxy->m_Data.value = value;
        proxy->m_pConstantName = expression;
        return PInteger(proxy, 0);
    }
};

namespace {
#define SJT_STRING_CONSTANT(Class, prefix, Name)                                                   \
    alignas(PString_) unsigned char g_##Class##_##Name[sizeof(PString_)];
#define SJT_INTEGER_CONSTANT(Class, Name, value, expression)                                       \
    alignas(PInteger_) unsigned char g_##Class##_##Name[sizeof(PInteger_)];
#include "SjtConstants.def"
#undef SJT_STRING_CONSTANT
#undef SJT_INTEGER_CONSTANT
} // namespace

} // namespace SJT::Internals

namespace SJT {

#define SJT_STRING_CONSTANT(Class, prefix, Name)                                                   \
    const PString Class::Name =                                                                    \
        Internals::CConstants::String(Internals::g_##Class##_##Name, prefix, #Name);
#define SJT_INTEGER_CONSTANT(Class, Name, value, expression)                                       \
    const PInteger Class::Name =                                                                   \
        Internals::CConstants::Integer(Internals::g_##Class##_##Name, value, expression);
#include "SjtConstants.def"
#undef SJT_STRING_CONSTANT
#undef SJT_INTEGER_CONSTANT

} // namespace SJT
