// The operation dialogs as a logged-in session opens them: the window of WindowTestSession.h, the
// user selecting an object and choosing an entry of its actions menu, and what the tests read of
// the dialogs' frames on the client.
#pragma once

#include "WindowTestSession.h"

#include "RuiActionsMenu.h"

#include <string>
#include <vector>

namespace RuiTests {

class DialogTest : public WindowTest {
protected:
    DialogTest() {
        // The columns a table is given become its children, so that a walk finds them.
        m_Client.AddShape(R"(^(\$\d+)\.addColumn\((\$\d+)\)$)",
                          [](ScriptedClient& c, const std::smatch& m) {
                              ScriptedClient::Object* table = c.Need(m[1]);
                              ScriptedClient::Object* column = c.Need(m[2]);
                              table->calls.push_back("addColumn(" + m[2].str() + ")");
                              table->children.push_back(column);
                          });
    }
    // The object's node is the selected one and the user opens the Actions menu: its entries are
    // built. (The selection is set on the server: the reference client cannot replay a tree
    // path that only the scripted client made.)
    void OpenActions(std::uint64_t objectId) {
        Session().m_pCurrentTreeContext =
            RUI::CContextJT2MPX::FindByObjectId(Session().m_pSystemContext, objectId);
        ASSERT_NE(Session().m_pCurrentTreeContext, nullptr) << std::hex << objectId;
        Session().BuildActionsPopup(Session().m_ActionsMenu.getPopupMenu(), false);
        Flush();
    }
    RUI::CCtx_Action* ActionOf(std::int32_t operation) {
        for (RUI::CContextJT2MPX* child : Session().m_pActionsMenuCtx->m_Children) {
            auto* action = static_cast<RUI::CCtx_Action*>(child);
            if (action->m_OperationId == operation)
                return action;
        }
        return nullptr;
    }
    // The user chooses the entry of operation in the open menu.
    STEP Choose(std::int32_t operation) {
        RUI::CCtx_Action* action = ActionOf(operation);
        EXPECT_NE(action, nullptr) << "no entry for operation " << operation;
        if (!action)
            return [](ScriptedClient&) { return std::string(); };
        EXPECT_TRUE(action->m_IsEnabled) << "the entry of " << operation << " is greyed";
        return Click(action->m_MenuEntry.getModel());
    }

    // The frame on the session pane whose title starts so (the last such), or null.
    ScriptedClient::Object* FrameTitled(const std::string& title) {
        ScriptedClient::Object* found = nullptr;
        for (ScriptedClient::Object* child : PaneOfTheSession()->children)
            if (child->cls == "javax.swing.JInternalFrame" && child->text.rfind(title, 0) == 0)
                found = child;
        return found;
    }
    // The objects of class cls below root (its children and members, the content pane of a
    // frame), depth first.
    static std::vector<ScriptedClient::Object*> AllOf(ScriptedClient::Object* root,
                                                      const std::string& cls) {
        std::vector<ScriptedClient::Object*> found;
        std::set<ScriptedClient::Object*> seen;
        std::function<void(ScriptedClient::Object*)> walk = [&](ScriptedClient::Object* object) {
            if (!object || !seen.insert(object).second)
                return;
            if (object->cls == cls)
                found.push_back(object);
            for (ScriptedClient::Object* child : object->children)
                walk(child);
            for (const auto& member : object->members)
                walk(member.second);
        };
        walk(root);
        return found;
    }
    // The texts of the buttons below root, depth first.
    static std::vector<std::string> ButtonTexts(ScriptedClient::Object* root) {
        std::vector<std::string> texts;
        for (const ScriptedClient::Object* button : AllOf(root, "javax.swing.JButton"))
            texts.push_back(button->text);
        return texts;
    }
    // The last call of the element whose text starts with prefix ("" for none).
    static std::string LastCall(const ScriptedClient::Object* object, const std::string& prefix) {
        std::string last;
        if (object)
            for (const std::string& call : object->calls)
                if (call.rfind(prefix, 0) == 0)
                    last = call;
        return last;
    }
    // The journal's lines of the plugin for that command and operation.
    static std::vector<std::string> JournalLines(const std::string& command,
                                                 std::int32_t operation) {
        std::vector<std::string> lines;
        const std::string all = Journal();
        const std::string wanted = "\"operation\":" + std::to_string(operation);
        size_t begin = 0;
        while (begin < all.size()) {
            size_t end = all.find('\n', begin);
            if (end == std::string::npos)
                end = all.size();
            const std::string line = all.substr(begin, end - begin);
            if (line.find("\"command\":\"" + command + "\"") != std::string::npos &&
                line.find(wanted) != std::string::npos)
                lines.push_back(line);
            begin = end + 1;
        }
        return lines;
    }
    // How often text stands in the scripts sent.
    size_t Count(const std::string& text) const {
        const std::string all = AllScripts();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
};

} // namespace RuiTests
