// The operation dialogs of disks and logical drives: the user picks what the operation is to act
// on, the dialog writes it into the operation and runs it on the session's worker.
//
//   copy-back (50099)        a free disk from the disk's copy-back collection: its device number
//   replace missing (50073)  a missing member of an array: the array's number and the member's row
//   hot spares (50091)       a global spare, or a dedicated one for a collection; or the delete
//   dedicated spare (50036)  a logical drive the disk may guard: its number
//   volume (50075)           a logical drive to join: its number
//   erase (50133)            the kind of erase, and the operation's flag
//   foreign configurations   a configuration an adapter found on its disks (or all of them
//   (50087)                  merged): shown as a tree, imported after a preview, or cleared
//
// The trees of these dialogs take the user's selection from their selection events: a node is
// accepted only where the operation can use it, anything else puts the previous selection back.
#pragma once

#include "RuiOperationDialog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RUI {

// The icon of a disk of the copy-back tree: the icon its status names, else by its hot-spare
// state.
unsigned CopyBackDiskIcon(const PI::CObject& disk);

// A dialog whose content is a read-only text above a tree of candidates.
class CCtx_TreeOperationDialog : public CCtx_OperationDialog {
public:
    using CCtx_OperationDialog::CCtx_OperationDialog;

    // The root (the adapter's name), the model and the tree; single selection.
    void CreateTree(const std::string& rootText);
    // A node below parent (the root for null) with the icon (ICON_COUNT: none); data is the
    // node's selection key (0: not selectable).
    SJT::LMutableTreeNode AddNode(const SJT::LMutableTreeNode* parent, const std::string& text,
                                  unsigned icon, std::size_t data);
    // Every node expanded; the tree's listener set.
    void FinishTree();
    // The description above the tree in a scroll pane, the frame built with the operation's
    // caption, the first button labelled and disabled.
    void BuildContent(std::int32_t description, std::size_t nodes, std::int32_t firstButton);
    void OnTreeSelectionChanged(SJT::PTreeSelectionEvent& event);
    // The step: path is the new lead selection (invalid: none), old the previous one.
    void TreeSelectionChanged(const SJT::PTreePath& path, const SJT::PTreePath& old);

    SJT::PJPanel m_Panel;
    SJT::PJTextArea m_Description;
    SJT::LTreeCellRenderer m_TreeRenderer;
    SJT::PJTree m_Tree;
    SJT::PDefaultTreeModel m_TreeModel;
    SJT::LMutableTreeNode m_RootNode;
    std::vector<SJT::LMutableTreeNode> m_Nodes;
    // The paths of the nodes, kept so that the client's selection events name objects the
    // server made.
    std::vector<SJT::PTreePath> m_Paths;
    std::vector<std::size_t> m_Keys;
    // The accepted selection's key, 0 for none.
    std::size_t m_SelectedKey = 0;
};

class CCtx_OperationCopyBack : public CCtx_TreeOperationDialog {
public:
    CCtx_OperationCopyBack(ACTION_SESSION& session, const PI::CObject& object,
                           const PI::COperation& operation)
        : CCtx_TreeOperationDialog(session, &object, operation, false) {}
    void BuildAndShow();
    std::size_t FillTree(const PI::COperation& collection);
    void OnActionPerformed_Apply() override;

    std::vector<std::uint64_t> m_CandidateIds;
};

class CCtx_OperationReplaceMissing : public CCtx_TreeOperationDialog {
public:
    CCtx_OperationReplaceMissing(ACTION_SESSION& session, const PI::CObject& object,
                                 const PI::COperation& operation)
        : CCtx_TreeOperationDialog(session, &object, operation, false) {}
    void BuildAndShow();
    std::size_t FillTree(const PI::COperation& collection);
    void OnActionPerformed_Apply() override;

    // A replaceable member: its array's number and its row.
    struct SLOT {
        std::uint64_t array;
        std::uint64_t row;
    };
    std::vector<SLOT> m_Slots;
};

class CCtx_OperationHandleHotSpare : public CCtx_TreeOperationDialog {
public:
    CCtx_OperationHandleHotSpare(ACTION_SESSION& session, const PI::CObject& object,
                                 const PI::COperation& operation)
        : CCtx_TreeOperationDialog(session, &object, operation, false) {}
    void BuildAndShow();
    std::size_t FillTree(const PI::COperation& collection);
    void OnActionPerformed_Apply() override;

    // The disk's four hot-spare operations and whether the core lets each run.
    PI::COperation m_CreateDedicated, m_CreateGlobal, m_DeleteDedicated, m_DeleteGlobal;
    bool m_bCanCreateDedicated = false, m_bCanCreateGlobal = false;
    bool m_bCanDeleteDedicated = false, m_bCanDeleteGlobal = false;
    // The array references of the collections, by selection key.
    std::vector<std::uint64_t> m_References;
};

// The dedicated-hot-spare and volume dialogs: a combo box of the core's candidates.
class CCtx_OperationLogicalDriveChoice : public CCtx_OperationDialog {
public:
    CCtx_OperationLogicalDriveChoice(ACTION_SESSION& session, const PI::CObject& object,
                                     const PI::COperation& operation)
        : CCtx_OperationDialog(session, &object, operation, false) {}
    void BuildAndShow();
    void OnActionPerformed_Apply() override;

    SJT::PJComboBox m_ComboBox;
    std::vector<std::uint64_t> m_CandidateIds;
};
using CCtx_OperationCreateDedicatedHotSpare = CCtx_OperationLogicalDriveChoice;
using CCtx_OperationCreateVolume = CCtx_OperationLogicalDriveChoice;

class CCtx_OperationStartErase : public CCtx_OperationDialog {
public:
    CCtx_OperationStartErase(ACTION_SESSION& session, const PI::CObject& object,
                             const PI::COperation& operation)
        : CCtx_OperationDialog(session, &object, operation, false) {}
    void BuildAndShow();
    void OnActionPerformed_Apply() override;

    std::vector<SJT::PJRadioButton> m_RadioButtons;
    SJT::PJCheckBox m_CheckBox;
};

// The foreign configurations of an adapter: a combo box of their indexes (255: all of them
// merged), the chosen one as a tree that selects nothing, Import (after a preview of the result in
// its confirmation) and Clear. The four steps are the adapter's own operations.
class CCtx_OperationHandleForeignConfig : public CCtx_TreeOperationDialog {
public:
    CCtx_OperationHandleForeignConfig(ACTION_SESSION& session, const PI::CObject& object,
                                      const PI::COperation& operation)
        : CCtx_TreeOperationDialog(session, &object, operation, false) {}
    void BuildAndShow();
    // The records of an executed read or preview as nodes below root (the dialog's own root for
    // null), expanded on tree; the number of nodes made.
    std::size_t FillTree(const PI::COperation& read, const SJT::LMutableTreeNode* root,
                         const SJT::PJTree& tree);
    void OnIndexChanged(SJT::PActionEvent& event);
    void OnActionPerformed_Apply() override;
    void OnActionPerformed_Clear() override;
    // The index the combo box shows (false: none valid).
    bool ChosenIndex(std::uint64_t& index);
    // Reads the configuration of index (with a preview for the merged one) into the tree and sets
    // the buttons.
    void ShowConfiguration(std::uint64_t index);
    void EnableButtons();

    PI::COperation m_ReadOperation, m_PreviewOperation, m_ImportOperation, m_ClearOperation;
    std::vector<std::uint64_t> m_ConfigIndices;
    SJT::PJComboBox m_ComboBox;
    // What the shown configuration allows.
    bool m_bCanImport = false, m_bCanClear = false;
};

} // namespace RUI
