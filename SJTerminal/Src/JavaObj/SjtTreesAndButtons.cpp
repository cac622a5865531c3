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

void PButtonGroup::add(const PAbstractButton& button) const {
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

void PButtonGroup::remove(const PAbstractButton& button) const {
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

void PAbstractButton::setModel(const IButtonModel& model) const {
    auto& button = ProxyOf<PAbstractButton_>(*this);
    TLX::Threading::CThrowState ts;
    try {
        CTsc_& tsc = button.PrepareStatement();
        if (button.m_Model.IsValid()) {
            CJavaProxy* old = button.m_Model.GetProxy();
            old->m_Owner = nullptr;
            old->RemoveClientListener(2, "removeActionListener");
            Assign(button.m_Model, old->GetPrototype());
        }
        Assign(button.m_Model, model.GetProxy());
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

namespace {

// The construction of a tree node with its user object and allows-children flag.
void CreateNode(LObject& handle, const PObject& userObject, bool allowsChildren) {
    CTsc_& tsc = *CTsc_::Current();
    CJavaProxy* fresh = tsc.NewObject(handle);
    auto& node = NodeOf(handle);
    node.m_UserObject = userObject;
    node.m_bAllowsChildren = allowsChildren;
    tsc.Touch(userObject);
    CJavaProxy::Append(tsc, " %s=new %s(%s, %s);\n",
                       {fresh, fresh->GetJavaClassName(), userObject, allowsChildren});
}

} // namespace

PDefaultMutableTreeNode& PDefaultMutableTreeNode::Create(const PObject& userObject,
                                                         bool allowsChildren) {
    CreateNode(*this, userObject, allowsChildren);
    return *this;
}

LMutableTreeNode& LMutableTreeNode::Create(const PObject& userObject, bool allowsChildren) {
    CreateNode(*this, userObject, allowsChildren);
    return *this;
}

void PDefaultMutableTreeNode::add(const IMutableTreeNode& child) const {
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

void PDefaultMutableTreeNode::insert(const IMutableTreeNode& child, CIterator& position) const {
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

void PDefaultMutableTreeNode::remove(const IMutableTreeNode& child) const {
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

void PDefaultMutableTreeNode::setUserObject(const PObject& object) const {
    auto& node = NodeOf(*this);
    node.EmitCall("setUserObject", " %s.%s(%s);\n", {object});
    Assign(node.m_UserObject, object.GetProxy());
}

const PObject& PDefaultMutableTreeNode::getUserObject() const {
    m_pProxy->CheckUsable();
    return NodeOf(*this).m_UserObject;
}

CIterator::DELEGATE PDefaultMutableTreeNode::children() const {
    return {m_pProxy, false};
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

PTreePath PDefaultMutableTreeNode::getPath() const {
    m_pProxy->CheckUsable();
    int count = 0;
    for (CJavaProxy* node = m_pProxy; node; node = node->m_Owner)
        ++count;
    std::vector<CJavaProxy*> nodes(static_cast<size_t>(count));
    CJavaProxy* node = m_pProxy;
    for (int i = count - 1; i >= 0; --i, node = node->m_Owner)
        nodes[static_cast<size_t>(i)] = node;
    TLArray<PObject> path;
    path.Create(count);
    for (CJavaProxy* element : nodes)
        path << AsHandle(element);
    PTreePath result;
    result.Create(path);
    return result;
}

// Tree models and paths

PDefaultTreeModel& PDefaultTreeModel::Create(const ITreeNode& root, bool asksAllowsChildren) {
    CTsc_& tsc = *CTsc_::Current();
    CJavaProxy* fresh = tsc.NewObject(*this);
    auto& model = ProxyOf<PDefaultTreeModel_>(*this);
    Assign(model.m_Root, root.GetProxy());
    model.m_bAsksAllowsChildren = asksAllowsChildren;
    tsc.Touch(root);
    CJavaProxy::Append(tsc, " %s=new %s(%s, %s);\n",
                       {fresh, fresh->GetJavaClassName(), root, asksAllowsChildren});
    return *this;
}

PObject PDefaultTreeModel::getRoot() const {
    m_pProxy->CheckUsable();
    return Counted<PObject>(ProxyOf<PDefaultTreeModel_>(*this).m_Root.GetProxy());
}

PObject PDefaultTreeModel::getChild(const PObject& parent, int index) const {
    CTsc_& tsc = m_pProxy->CheckUsable();
    tsc.Touch(parent);
    CJavaProxy* child = parent.GetProxy()->ChildAt(index);
    if (!child) {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS, "");
    }
    return Counted<PObject>(child);
}

int PDefaultTreeModel::getChildCount(const PObject& parent) const {
    CTsc_& tsc = m_pProxy->CheckUsable();
    tsc.Touch(parent);
    return parent.GetProxy()->m_ChildCount;
}

int PDefaultTreeModel::getIndexOfChild(const PObject& parent, const PObject& child) const {
    CTsc_& tsc = m_pProxy->CheckUsable();
    tsc.Touch(parent);
    return parent.GetProxy()->IndexOfChild(child.GetProxy());
}

bool PDefaultTreeModel::isLeaf(const PObject& node) const {
    m_pProxy->CheckUsable();
    const auto& treeNode = static_cast<const PDefaultMutableTreeNode&>(node);
    if (ProxyOf<PDefaultTreeModel_>(*this).m_bAsksAllowsChildren)
        return !treeNode.getAllowsChildren();
    return treeNode.isLeaf();
}

void PDefaultTreeModel::insertNodeInto(const IMutableTreeNode& child,
                                       const IMutableTreeNode& parent, int index) const {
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

void PDefaultTreeModel::removeNodeFromParent(const IMutableTreeNode& node) const {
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

PTreePath& PTreePath::Create(const LArray& path) {
    CTsc_& tsc = *CTsc_::Current();
    CJavaProxy* fresh = tsc.NewObject(*this);
    Assign(ProxyOf<PTreePath_>(*this).m_Path, path.GetProxy());
    tsc.Touch(path);
    CJavaProxy::Append(tsc, " %s=new %s(%s);\n", {fresh, fresh->GetJavaClassName(), path});
    return *this;
}

CIterator::DELEGATE PTreePath::getPath() const {
    return {m_pProxy, false};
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
