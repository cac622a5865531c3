// The scripted client: the statement shapes of the terminal's scripts, written from the texts the
// client is sent, and the answers it gives.
#include "SjtScriptedClient.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace SjtTests {

namespace {

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\n");
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(" \t\n");
    return text.substr(begin, end - begin + 1);
}

// Splits text at sep where it stands outside quotes and brackets.
std::vector<std::string> SplitTop(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (quoted) {
            current += ch;
            if (ch == '\\' && i + 1 < text.size())
                current += text[++i];
            else if (ch == '"')
                quoted = false;
            continue;
        }
        if (ch == '"')
            quoted = true;
        else if (ch == '(' || ch == '[')
            ++depth;
        else if (ch == ')' || ch == ']')
            --depth;
        if (ch == sep && depth == 0) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += ch;
    }
    if (!Trim(current).empty())
        parts.push_back(current);
    return parts;
}

std::vector<std::string> Args(const std::string& list) {
    std::vector<std::string> args;
    for (const std::string& arg : SplitTop(list, ','))
        args.push_back(Trim(arg));
    return args;
}

// The texts every match of a pattern holds, from position at up to the end of its group: the
// runs of plain characters outside classes, alternatives and optional parts. A sequence with an
// alternative of its own requires none of its runs; a group that may be left out gives none.
void RequiredRuns(const std::string& pattern, size_t& at, std::vector<std::string>& runs) {
    std::vector<std::string> own;
    std::string run;
    bool alternative = false;
    const auto quantified = [&](size_t next) {
        return next < pattern.size() && (pattern[next] == '?' || pattern[next] == '*' ||
                                         pattern[next] == '+' || pattern[next] == '{');
    };
    const auto cut = [&] {
        if (!run.empty())
            own.push_back(run);
        run.clear();
    };
    while (at < pattern.size() && pattern[at] != ')') {
        const char ch = pattern[at];
        if (ch == '|') {
            alternative = true;
            cut();
            ++at;
        } else if (ch == '(') {
            ++at;
            bool kept = true;
            if (at < pattern.size() && pattern[at] == '?') {
                // (?: groups as a plain one; a look-around matches no text of its own.
                kept = at + 1 < pattern.size() && pattern[at + 1] == ':';
                at += 2;
            }
            std::vector<std::string> inner;
            RequiredRuns(pattern, at, inner);
            ++at; // its ')'
            cut();
            if (kept && (!quantified(at) || pattern[at] == '+'))
                own.insert(own.end(), inner.begin(), inner.end());
        } else if (ch == '[') {
            cut();
            ++at;
            if (at < pattern.size() && pattern[at] == '^')
                ++at;
            if (at < pattern.size() && pattern[at] == ']')
                ++at;
            while (at < pattern.size() && pattern[at] != ']')
                at += pattern[at] == '\\' ? 2 : 1;
            ++at;
        } else if (ch == '?' || ch == '*' || ch == '+' || ch == '{') {
            cut();
            if (ch == '{')
                at = pattern.find('}', at);
            at = at == std::string::npos ? pattern.size() : at + 1;
        } else {
            // One character of the text: a plain one, an escaped sign, or none (a class, an
            // anchor, any character).
            char literal = 0;
            size_t next = at + 1;
            if (ch == '\\' && next < pattern.size()) {
                if (std::ispunct(static_cast<unsigned char>(pattern[next])))
                    literal = pattern[next];
                ++next;
            } else if (ch != '.' && ch != '^' && ch != '$') {
                literal = ch;
            }
            if (literal == 0 || (quantified(next) && pattern[next] != '+')) {
                cut();
            } else {
                run += literal;
                if (quantified(next))
                    cut();
            }
            at = next;
        }
    }
    cut();
    if (!alternative)
        runs.insert(runs.end(), own.begin(), own.end());
}

// Whether text holds every required text, one after the other.
bool HoldsInOrder(const std::string& text, const std::vector<std::string>& required) {
    size_t at = 0;
    for (const std::string& part : required) {
        at = text.find(part, at);
        if (at == std::string::npos)
            return false;
        at += part.size();
    }
    return true;
}

bool IsNumber(const std::string& text) {
    static const std::regex number(R"(^-?\d+$)");
    return std::regex_match(text, number);
}

// The class a getter gives, by the getter (and for models by the class asked).
std::string GetterClass(const std::string& cls, const std::string& getter) {
    if (getter == "getModel") {
        if (cls.find("JToggleButton") != std::string::npos ||
            cls.find("JCheckBox") != std::string::npos ||
            cls.find("JRadioButton") != std::string::npos)
            return "javax.swing.JToggleButton.ToggleButtonModel";
        if (cls.find("Button") != std::string::npos || cls.find("MenuItem") != std::string::npos ||
            cls.find("JMenu") != std::string::npos)
            return "javax.swing.DefaultButtonModel";
        return "javax.swing.DefaultSingleSelectionModel";
    }
    static const std::map<std::string, std::string> classes = {
        {"getPopupMenu", "javax.swing.JPopupMenu"},
        {"getRootPane", "javax.swing.JRootPane"},
        {"getLayeredPane", "javax.swing.JLayeredPane"},
        {"getContentPane", "javax.swing.JPanel"},
        {"getGlassPane", "javax.swing.JPanel"},
        {"getViewport", "javax.swing.JViewport"},
        {"getSelectionModel", "javax.swing.DefaultSingleSelectionModel"},
        {"getRenderer", "javax.swing.DefaultListCellRenderer"},
        {"getCellRenderer", "javax.swing.tree.DefaultTreeCellRenderer"},
    };
    auto found = classes.find(getter);
    return found == classes.end() ? "" : found->second;
}

bool SameValue(const ScriptedClient::Object* a, const ScriptedClient::Object* b) {
    if (a == b)
        return true;
    if (!a || !b || a->cls != b->cls || !a->value_object)
        return false;
    return a->text == b->text && a->value == b->value &&
           std::equal(std::begin(a->fields), std::end(a->fields), std::begin(b->fields));
}

int g_Transcripts = 0;

} // namespace

std::string ScriptedClient::Unquote(const std::string& literal) {
    std::string out;
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] != '\\' || i + 1 >= literal.size()) {
            out += literal[i];
            continue;
        }
        char next = literal[++i];
        if (next == 'n')
            out += '\n';
        else if (next == 'r')
            out += '\r';
        else if (next >= '0' && next <= '7' && i + 2 < literal.size()) {
            out += static_cast<char>(std::strtol(literal.substr(i, 3).c_str(), nullptr, 8));
            i += 2;
        } else
            out += next;
    }
    return out;
}

std::string ScriptedClient::Escape(const std::string& text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch == '%' || ch == '~' || ch == '|' || ch < 32) {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", ch);
            out += code;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

std::string ScriptedClient::LoginData(const std::string& user, const std::string& password) {
    return "0\x01"
           "0\x01"
           "0\x01"
           "x\x01username=" +
           user + "\x01password=" + password + "\x01service=vxservice\x01";
}

std::string ScriptedClient::EventBlock(int kind, int32_t objectId,
                                       const std::vector<std::string>& fields) {
    std::string block = std::to_string(kind) + "~" + std::to_string(objectId);
    for (const std::string& field : fields)
        block += "~" + field;
    return block + "|";
}

ScriptedClient::ScriptedClient() {
    Select(0);

    auto target = std::string(R"((\$\d+|\(\$\d+=Session\.Find\(\d+\)\)))");
    // The terminal's statements to the client's main window and program: kept as static calls.
    for (
        const char* statement :
        {R"(^(Session\.SJTerm\.Main\.setVisible\((true|false)\))$)",
         R"(^(Main\.CreateSession\(Main\.Main\.getContentPane\(\), \d+\))$)",
         R"(^(Main\.(ShowDocument|PostInvokeRequest|PostInvokeReq|PostUpdateReq|PostSessionCrash|StartReq)\(.*\))$)",
         R"(^(System\.exit\(-?\d+\))$)", R"(^(Main\.ReadTimeout = \d+)$)",
         R"(^(edu\.stanford\.ejalbert\..*|new Thread\(runner\)\.start\(\))$)"}) {
        AddShape(statement, [](ScriptedClient& c, const std::smatch& m) {
            c.m_StaticCalls.push_back(m[1].str());
        });
    }
    // The page the client's main window shows when the service stops.
    AddShape(R"(^Main\.ShutdownPage = (\$\d+)$)",
             [](ScriptedClient& c, const std::smatch& m) { c.m_pShutdownPage = c.Need(m[1]); });
    AddShape(R"(^(\$\d+)\s*=\s*Main\.ShutdownPage$)", [](ScriptedClient& c, const std::smatch& m) {
        if (!c.m_pShutdownPage)
            c.m_Errors.push_back("the shutdown page was never made: " + m[0].str());
        c.m_pSession->vars[m[1]] = c.m_pShutdownPage;
    });
    AddShape(R"(^Main\.Main\.getContentPane\(\)\.(add|moveToFront)\((\$\d+)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.m_StaticCalls.push_back("Main.Main.getContentPane()." + m[1].str() + "(" +
                                           m[2].str() + ")");
                 c.Need(m[2]);
             });
    // The cell rectangle a table scrolls to (the statement after it names it).
    AddShape(R"(^rect = (\$\d+)\.getCellRect\((-?\d+), (-?\d+), (true|false)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.Need(m[1])->calls.push_back("getCellRect(" + m[2].str() + ", " + m[3].str() +
                                               ", " + m[4].str() + ")");
             });
    // A frame without its title bar.
    AddShape(R"(^\(\(javax\.swing\.plaf\.basic\.BasicInternalFrameUI\) )" + target +
                 R"(\.getUI\(\)\)\.setNorthPane\(null\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.Need(m[1])->calls.push_back("setNorthPane(null)");
             });
    // The session's control statements.
    AddShape(R"re(^Session\.Prepare\("(.*)"\)$)re", [](ScriptedClient& c, const std::smatch& m) {
        static const std::regex entry(R"((\d+)(\$\d+))");
        std::string list = m[1];
        for (auto it = std::sregex_iterator(list.begin(), list.end(), entry);
             it != std::sregex_iterator(); ++it) {
            Object* object = c.Var((*it)[2]);
            if (!object)
                c.m_Errors.push_back("Prepare of an empty variable " + (*it)[2].str());
            else
                c.Register(object, std::atoi((*it)[1].str().c_str()));
        }
    });
    AddShape(R"re(^Session\.RemoveFromLUT\("(.*)"\)$)re",
             [](ScriptedClient& c, const std::smatch& m) { c.Forget(m[1]); });
    AddShape(R"re(^Session\.Ctrl\.RemoveLUT = "(.*)"$)re",
             [](ScriptedClient& c, const std::smatch& m) { c.Forget(m[1]); });
    AddShape(R"re(^Session\.Ctrl\.ClearVars = "(.*)"$)re",
             [](ScriptedClient& c, const std::smatch& m) { c.m_ClearVars = m[1]; });
    AddShape(R"re(^Session\.Ctrl\.SyncVars = "(.*)"$)re",
             [](ScriptedClient& c, const std::smatch& m) { c.m_SyncVars = m[1]; });
    AddShape(R"(^Session\.Ctrl\.Ready = (true|false)$)",
             [](ScriptedClient&, const std::smatch&) {});
    AddShape(R"(^Session\.Ctrl\.Quit = true$)",
             [](ScriptedClient& c, const std::smatch&) { c.m_bQuit = true; });
    AddShape(
        R"re(^Session\.Find\(0\)\.putClientProperty\("SJT\.answer", Integer\.valueOf\((\d+)\)\)$)re",
        [](ScriptedClient& c, const std::smatch& m) { c.m_pSession->answerMark = m[1]; });
    AddShape(
        R"re(^Main\.Main\.getContentPane\(\)\.putClientProperty\("(SJT\.window\.\w+\.\d+)", Boolean\.TRUE\)$)re",
        [](ScriptedClient& c, const std::smatch& m) { c.m_WindowsMade.insert(m[1]); });

    // Construction, look-ups and the sub-objects fetched after a construction.
    AddShape(
        R"(^(\$\d+)\s*=\s*new ([\w.]+)\[(\d+)\]$)", [](ScriptedClient& c, const std::smatch& m) {
            Object* array = c.NewObject(m[2].str() + "[]");
            array->elements.assign(static_cast<size_t>(std::atoi(m[3].str().c_str())), nullptr);
            c.m_pSession->vars[m[1]] = array;
        });
    AddShape(R"(^(\$\d+)\s*=\s*Session\.Find\((\d+)\)\.getClass\(\)\.getName\(\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* object = c.Need("Session.Find(" + m[2].str() + ")");
                 Object* name = c.NewObject("java.lang.String");
                 name->value_object = true;
                 name->text = object->cls;
                 c.m_pSession->vars[m[1]] = name;
             });
    AddShape(R"(^(\$\d+)\s*=\s*Session\.Find\((\d+)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.m_pSession->vars[m[1]] = c.Eval("Session.Find(" + m[2].str() + ")");
             });
    AddShape(
        R"(^(\$\d+)\s*=\s*(\$\d+)\.(getModel|getPopupMenu|getRootPane|getLayeredPane|getContentPane|getGlassPane|getViewport|getSelectionModel|getRenderer|getCellRenderer)\(\)$)",
        [](ScriptedClient& c, const std::smatch& m) {
            Object* owner = c.Need(m[2]);
            Object*& member = owner->members[m[3]];
            if (!member) {
                member = c.NewObject(GetterClass(owner->cls, m[3]));
                member->parent = m[3] == "getModel" ? nullptr : owner;
            }
            c.m_pSession->vars[m[1]] = member;
        });
    AddShape(R"(^(\$\d+)\s*=\s*new Boolean\((.+)\.equals\((.+)\)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* result = c.NewObject("java.lang.Boolean");
                 result->value = SameValue(c.Eval(m[2]), c.Eval(m[3])) ? 1 : 0;
                 c.m_pSession->vars[m[1]] = result;
             });
    AddShape(R"(^(\$\d+)\s*=\s*new ([\w.]+)\((\$\d+)\.format\((.+)\)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* result = c.NewObject(m[2]);
                 result->text = "formatted " + std::to_string(c.Eval(m[4])->value);
                 c.m_pSession->vars[m[1]] = result;
             });
    AddShape(
        R"(^(\$\d+)\s*=\s*(\$\d+)\.(getBounds|getSize|getMaximumSize|getMinimumSize|getPreferredSize|getText|getInputValue|clone)\(\)$)",
        [](ScriptedClient& c, const std::smatch& m) {
            Object* source = c.Need(m[2]);
            std::string getter = m[3];
            Object* result;
            if (getter == "getBounds") {
                result = c.NewObject("java.awt.Rectangle");
                std::copy(std::begin(source->fields), std::end(source->fields), result->fields);
            } else if (getter.size() >= 7 && getter.compare(getter.size() - 4, 4, "Size") == 0) {
                result = c.NewObject("java.awt.Dimension");
                result->fields[0] = source->fields[1];
                result->fields[1] = source->fields[0];
            } else if (getter == "getText") {
                result = c.NewObject("java.lang.String");
                result->text = source->text;
            } else if (getter == "getInputValue") {
                result = source->members["getInputValue"];
            } else {
                result = c.NewObject(source->cls);
                *result = *source;
                result->id = 0;
            }
            if (result)
                result->value_object = result->value_object || getter != "getInputValue";
            c.m_pSession->vars[m[1]] = result;
        });
    AddShape(R"(^(\$\d+)\s*=\s*(\$\d+) == (\$\d+)\.UNINITIALIZED_VALUE$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* result = c.NewObject("java.lang.Boolean");
                 result->value = c.Eval(m[2]) ? 0 : 1;
                 c.m_pSession->vars[m[1]] = result;
             });
    AddShape(R"re(^(\$\d+)\s*=\s*(\$\d+)\.createInternalFrame\((.+), "(.*)"\)$)re",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* frame = c.NewObject("javax.swing.JInternalFrame");
                 frame->text = Unquote(m[4]);
                 c.AddChild(c.Eval(m[3]), frame, -1);
                 c.m_pSession->vars[m[1]] = frame;
             });
    // The values the client computes: numbers and flags from the object's answers, objects from
    // its members.
    AddShape(R"(^(\$\d+) = new (Integer|Long|java\.lang\.Boolean)\((\$\d+)\.(\w+)\((.*)\)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* source = c.Need(m[3]);
                 Object* result = c.NewObject(m[2] == "Integer" ? "java.lang.Integer"
                                              : m[2] == "Long"  ? "java.lang.Long"
                                                                : "java.lang.Boolean");
                 result->value_object = true;
                 result->value = source->answers[m[4]];
                 source->calls.push_back(m[4].str() + "(" + m[5].str() + ")");
                 c.m_pSession->vars[m[1]] = result;
             });
    AddShape(R"(^(\$\d+) = (\$\d+)\.(\w+)\((.*)\)$)", [](ScriptedClient& c, const std::smatch& m) {
        Object* source = c.Need(m[2]);
        source->calls.push_back(m[3].str() + "(" + m[4].str() + ")");
        c.m_pSession->vars[m[1]] = source->members[m[3]];
    });
    // A button model's state word: the bits of the flags its answers give.
    AddShape(
        R"(^(\$\d+) = new java\.lang\.Integer\(\((\$\d+)\.isArmed\(\) \? 1 : 0\) .*\)$)",
        [](ScriptedClient& c, const std::smatch& m) {
            Object* model = c.Need(m[2]);
            Object* word = c.NewObject("java.lang.Integer");
            word->value_object = true;
            const char* flags[] = {"isArmed", "isEnabled", "isPressed", "isRollover", "isSelected"};
            for (int bit = 0; bit < 5; ++bit)
                if (model->answers[flags[bit]])
                    word->value |= int64_t(1) << bit;
            c.m_pSession->vars[m[1]] = word;
        });
    // A static method of a class of the platform: the client's look and feel and the like.
    AddShape(R"(^((?:[a-z]\w*\.)*[A-Z]\w*)\.(\w+)\((.*)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.m_StaticCalls.push_back(m[1].str() + "." + m[2].str() + "(" + m[3].str() + ")");
             });
    // A static factory of a class of the platform: a new object, named after the factory.
    AddShape(R"(^(\$\d+)\s*=\s*((?:[a-z]\w*\.)*[A-Z]\w*)\.(\w+)\((.*)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* made = c.NewObject(m[2].str() + "." + m[3].str());
                 // The first text argument is kept, as a construction keeps it (a border's title).
                 for (const std::string& arg : Args(m[4])) {
                     if (!arg.empty() && arg.front() == '$')
                         c.Eval(arg);
                     else if (made->text.empty() && arg.size() >= 2 && arg.front() == '"')
                         made->text = Unquote(arg.substr(1, arg.size() - 2));
                 }
                 c.m_pSession->vars[m[1]] = made;
             });
    AddShape(R"(^(\$\d+)\s*=\s*(new .+|\$\d+|null)$)", [](ScriptedClient& c, const std::smatch& m) {
        c.m_pSession->vars[m[1]] = c.Eval(m[2]);
    });
    AddShape(R"(^(\$\d+)\[(\d+)\]\s*=\s*(.+)$)", [](ScriptedClient& c, const std::smatch& m) {
        Object* array = c.Need(m[1]);
        size_t index = static_cast<size_t>(std::atoi(m[2].str().c_str()));
        if (!array || index >= array->elements.size())
            c.m_Errors.push_back("array index out of bounds: " + m[0].str());
        else
            array->elements[index] = c.Eval(m[3]);
    });

    // The fields of the value records.
    AddShape("^" + target + R"(\.(top|left|bottom|right|width|height|x|y)\s*=\s*(-?\d+)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* record = c.Need(m[1]);
                 std::string field = m[2];
                 int value = std::atoi(m[3].str().c_str());
                 bool insets = record->cls == "java.awt.Insets";
                 static const std::map<std::string, int> insetFields = {
                     {"top", 0}, {"left", 1}, {"bottom", 2}, {"right", 3}};
                 static const std::map<std::string, int> rectFields = {
                     {"height", 0}, {"width", 1}, {"x", 2}, {"y", 3}};
                 record->fields[insets ? insetFields.at(field) : rectFields.at(field)] = value;
             });
    AddShape(
        "^" + target +
            R"(\.(anchor|fill|gridheight|gridwidth|gridx|gridy|ipadx|ipady|weightx|weighty|insets)\s*=\s*(.+)$)",
        [](ScriptedClient& c, const std::smatch& m) {
            c.Need(m[1])->calls.push_back(m[2].str() + "=" + m[3].str());
        });
    AddShape("^" + target + R"(\.setSize\((-?\d+), (-?\d+)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* dimension = c.Need(m[1]);
                 dimension->fields[0] = std::atoi(m[2].str().c_str());
                 dimension->fields[1] = std::atoi(m[3].str().c_str());
                 dimension->calls.push_back("setSize(" + m[2].str() + ", " + m[3].str() + ")");
             });

    // Composition.
    AddShape("^" + target + R"(\.add\((.*)\)$)", [](ScriptedClient& c, const std::smatch& m) {
        Object* container = c.Need(m[1]);
        std::vector<std::string> args = Args(m[2]);
        Object* child = c.Eval(args[0]);
        if (container->cls == "javax.swing.ButtonGroup") {
            container->elements.push_back(child);
            return;
        }
        int index = -1;
        if (args.size() == 3 || (args.size() == 2 && IsNumber(args[1])))
            index = std::atoi(args.back().c_str());
        // A tabbed pane takes a text constraint as the tab's title.
        if (child && container->cls == "javax.swing.JTabbedPane" && args.size() >= 2 &&
            !args[1].empty() && args[1].front() == '"')
            child->members["tabTitle"] = c.Eval(args[1]);
        c.AddChild(container, child, index);
    });
    AddShape("^" + target + R"(\.insert\((.+), (-?\d+)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.AddChild(c.Eval(m[1]), c.Eval(m[2]), std::atoi(m[3].str().c_str()));
             });
    AddShape("^" + target + R"(\.insertNodeInto\((.+), (.+), (-?\d+)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.AddChild(c.Eval(m[3]), c.Eval(m[2]), std::atoi(m[4].str().c_str()));
             });
    AddShape("^" + target + R"(\.remove\((.+)\)$)", [](ScriptedClient& c, const std::smatch& m) {
        Object* container = c.Need(m[1]);
        std::string arg = Trim(m[2]);
        if (container->cls == "javax.swing.ButtonGroup") {
            auto& members = container->elements;
            members.erase(std::remove(members.begin(), members.end(), c.Eval(arg)), members.end());
            return;
        }
        if (IsNumber(arg)) {
            size_t index = static_cast<size_t>(std::atoi(arg.c_str()));
            if (index >= container->children.size())
                c.m_Errors.push_back("remove index out of bounds: " + m[0].str());
            else
                c.RemoveChild(container, container->children[index]);
        } else {
            c.RemoveChild(container, c.Eval(arg));
        }
    });
    AddShape("^" + target + R"(\.(removeAll|removeAllChildren)\(\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* container = c.Need(m[1]);
                 while (!container->children.empty())
                     c.RemoveChild(container, container->children.front());
             });
    AddShape("^" + target + R"(\.removeFromParent\(\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* node = c.Need(m[1]);
                 if (node->parent)
                     c.RemoveChild(node->parent, node);
             });
    AddShape("^" + target + R"(\.removeNodeFromParent\((.+)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* node = c.Need(m[2]);
                 if (node->parent)
                     c.RemoveChild(node->parent, node);
             });
    AddShape("^" + target + R"(\.setLayer\((.+), (-?\d+)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.Need(m[2])->layer = std::atoi(m[3].str().c_str());
             });
    AddShape("^" + target + R"(\.(setLeftComponent|setRightComponent)\((.+)\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* pane = c.Need(m[1]);
                 Object*& side = pane->members[m[2]];
                 if (side)
                     c.RemoveChild(pane, side);
                 side = c.Eval(m[3]);
                 if (side)
                     c.AddChild(pane, side, -1);
             });
    AddShape("^" + target + R"(\.setView\((.+)\)$)", [](ScriptedClient& c, const std::smatch& m) {
        Object* viewport = c.Need(m[1]);
        while (!viewport->children.empty())
            c.RemoveChild(viewport, viewport->children.front());
        if (Object* view = c.Eval(m[2]))
            c.AddChild(viewport, view, -1);
    });
    AddShape(
        "^" + target +
            R"(\.(setContentPane|setGlassPane|setLayeredPane|setJMenuBar|setModel|setGroup|setUserObject|setCellRenderer|setBorder|setSelected)\((.+)\)$)",
        [](ScriptedClient& c, const std::smatch& m) {
            Object* object = c.Need(m[1]);
            object->members[m[2]] = c.Eval(m[3]);
            object->calls.push_back(m[2].str() + "(" + m[3].str() + ")");
        });
    AddShape(
        "^" + target +
            R"(\.(setPreferredSize|setMinimumSize|setMaximumSize)\(new Dimension\((-?\d+), (-?\d+)\)\)$)",
        [](ScriptedClient& c, const std::smatch& m) {
            c.Need(m[1])->calls.push_back(m[2].str() + "(new Dimension(" + m[3].str() + ", " +
                                          m[4].str() + "))");
        });
    // A table row scrolled into view: the cell's rectangle in a loose variable of the client.
    AddShape("^rect = " + target + R"(\.getCellRect\((-?\d+), 0, true\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 c.Need(m[1])->calls.push_back("getCellRect(" + m[2].str() + ", 0, true)");
             });
    AddShape("^" + target + R"(\.pack\(\)$)", [](ScriptedClient& c, const std::smatch& m) {
        c.Need(m[1])->calls.push_back("pack()");
    });
    AddShape("^" + target + R"(\.(add|remove)(\w+Listener)\(Session\)$)",
             [](ScriptedClient& c, const std::smatch& m) {
                 Object* object = c.Need(m[1]);
                 if (m[2] == "add")
                     object->listeners.insert(m[3]);
                 else
                     object->listeners.erase(m[3]);
             });
}

ScriptedClient::~ScriptedClient() {
    const char* folder = std::getenv("VX_SJT_TRANSCRIPTS");
    if (!folder || !*folder || m_Scripts.empty())
        return;
    std::string name = std::string(folder) + "/transcript-" + std::to_string(getpid()) + "-" +
                       std::to_string(++g_Transcripts) + ".bsh";
    std::ofstream out(name);
    for (const std::string& part : m_Transcript)
        out << part;
    if (!m_Reports.empty())
        out << "//--- reports of session " << m_ReportsSession << "\n" << m_Reports;
}

void ScriptedClient::Select(int session) {
    auto [entry, fresh] = m_Sessions.try_emplace(session);
    if (fresh)
        entry->second.pane = NewObject("SJT.LDesktopPane");
    m_Session = session;
    m_pSession = &entry->second;
}

void ScriptedClient::Forget(const std::string& ids) {
    for (const std::string& text : SplitTop(ids, ' ')) {
        if (Trim(text).empty())
            continue;
        auto found = m_pSession->lut.find(std::atoi(text.c_str()));
        if (found == m_pSession->lut.end())
            continue;
        if (found->second->id == found->first)
            found->second->id = 0;
        m_pSession->dropped[found->second] = found->first;
        m_pSession->lut.erase(found);
    }
}

void ScriptedClient::NextEvent(const std::string& script, std::string& event) {
    Run(script);
    if (!m_EventSource) {
        m_Errors.push_back("an event was awaited, but the test gave no event source");
        event.clear();
        return;
    }
    event = m_EventSource(*this);
}

// The texts every match holds are in their order, so that a statement without them need not run
// the pattern: each statement meets every shape. Matches of one compiled pattern may run on
// several threads at once.
struct ScriptedClient::COMPILED_SHAPE {
    std::regex pattern;
    std::vector<std::string> required;
};

std::shared_ptr<const ScriptedClient::COMPILED_SHAPE>
ScriptedClient::Compile(const std::string& pattern) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const COMPILED_SHAPE>> compiled;
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<const COMPILED_SHAPE>& entry = compiled[pattern];
    if (!entry) {
        auto made = std::make_shared<COMPILED_SHAPE>();
        made->pattern = std::regex(pattern);
        size_t at = 0;
        RequiredRuns(pattern, at, made->required);
        entry = std::move(made);
    }
    return entry;
}

void ScriptedClient::AddShape(const std::string& pattern, Handler handler) {
    m_Shapes.push_back({Compile(pattern), std::move(handler)});
}

ScriptedClient::Object* ScriptedClient::WithListener(const std::string& listener) const {
    for (auto object = m_Objects.rbegin(); object != m_Objects.rend(); ++object)
        if ((*object)->listeners.count(listener))
            return object->get();
    return nullptr;
}

ScriptedClient::Object* ScriptedClient::Latest(const std::string& cls) const {
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        if ((*it)->cls == cls)
            return it->get();
    return nullptr;
}

std::vector<ScriptedClient::Object*> ScriptedClient::Made(const std::string& cls) const {
    std::vector<Object*> made;
    for (const std::unique_ptr<Object>& object : m_Objects)
        if (object->cls == cls)
            made.push_back(object.get());
    return made;
}

ScriptedClient::Object* ScriptedClient::NewObject(const std::string& cls) {
    m_Objects.push_back(std::make_unique<Object>());
    m_Objects.back()->cls = cls;
    return m_Objects.back().get();
}

ScriptedClient::Object* ScriptedClient::Need(const std::string& expression) {
    if (Object* object = Eval(expression))
        return object;
    m_Errors.push_back("no object: " + expression);
    return NewObject("null");
}

ScriptedClient::Object* ScriptedClient::Var(const std::string& name) const {
    auto found = m_pSession->vars.find(name);
    return found == m_pSession->vars.end() ? nullptr : found->second;
}

ScriptedClient::Object* ScriptedClient::Lookup(int32_t id) const {
    auto found = m_pSession->lut.find(id);
    return found == m_pSession->lut.end() ? nullptr : found->second;
}

void ScriptedClient::Register(Object* object, int32_t id) {
    object->id = id;
    m_pSession->lut[id] = object;
}

void ScriptedClient::AddChild(Object* parent, Object* child, int index) {
    if (!parent || !child) {
        m_Errors.push_back("add to or of null");
        return;
    }
    // A menu keeps its items in its popup menu.
    if (auto popup = parent->members.find("getPopupMenu");
        parent->cls == "javax.swing.JMenu" && popup != parent->members.end())
        parent = popup->second;
    if (child->parent)
        RemoveChild(child->parent, child);
    auto& children = parent->children;
    if (index < 0 || static_cast<size_t>(index) >= children.size())
        children.push_back(child);
    else
        children.insert(children.begin() + index, child);
    child->parent = parent;
}

void ScriptedClient::RemoveChild(Object* parent, Object* child) {
    if (!parent || !child)
        return;
    auto& children = parent->children;
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
    if (child->parent == parent)
        child->parent = nullptr;
}

ScriptedClient::Object* ScriptedClient::Eval(const std::string& text) {
    std::string expression = Trim(text);
    static const std::regex variable(R"(^\$\d+$)");
    static const std::regex inlineFind(R"(^\((\$\d+)=Session\.Find\((\d+)\)\)$)");
    static const std::regex find(R"(^Session\.Find\((\d+)\)$)");
    static const std::regex construction(R"(^new ([\w.]+)\((.*)\)$)");
    static const std::regex constant(R"(^[A-Za-z_][\w]*(\.[A-Za-z_][\w]*)+$)");
    std::smatch m;
    if (expression == "null" || expression == "Session")
        return nullptr;
    if (std::regex_match(expression, variable)) {
        auto found = m_pSession->vars.find(expression);
        if (found == m_pSession->vars.end())
            m_Errors.push_back("unbound variable " + expression);
        return found == m_pSession->vars.end() ? nullptr : found->second;
    }
    if (std::regex_match(expression, m, inlineFind)) {
        Object* object = Eval("Session.Find(" + m[2].str() + ")");
        m_pSession->vars[m[1]] = object;
        return object;
    }
    if (std::regex_match(expression, m, find)) {
        int32_t id = std::atoi(m[1].str().c_str());
        if (id == 0)
            return m_pSession->pane;
        Object* object = Lookup(id);
        if (!object)
            m_Errors.push_back("Session.Find of an unknown id " + m[1].str());
        return object;
    }
    if (expression == "true" || expression == "false" || IsNumber(expression) ||
        (expression.size() >= 2 && expression.front() == '"' && expression.back() == '"')) {
        Object* literal = NewObject(expression.front() == '"' ? "java.lang.String"
                                    : IsNumber(expression)    ? "java.lang.Integer"
                                                              : "java.lang.Boolean");
        literal->value_object = true;
        if (expression.front() == '"')
            literal->text = Unquote(expression.substr(1, expression.size() - 2));
        else
            literal->value = expression == "true" ? 1 : std::atoll(expression.c_str());
        return literal;
    }
    if (std::regex_match(expression, m, construction)) {
        std::string cls = m[1];
        static const std::map<std::string, std::string> shortNames = {
            {"Integer", "java.lang.Integer"},
            {"Boolean", "java.lang.Boolean"},
            {"Long", "java.lang.Long"},
            {"String", "java.lang.String"},
            {"Dimension", "java.awt.Dimension"}};
        if (auto found = shortNames.find(cls); found != shortNames.end())
            cls = found->second;
        Object* object = NewObject(cls);
        std::vector<std::string> args = Args(m[2]);
        static const std::set<std::string> values = {
            "java.lang.Integer", "java.lang.Boolean",  "java.lang.Long",  "java.lang.String",
            "java.awt.Color",    "java.awt.Dimension", "java.awt.Insets", "java.awt.Rectangle"};
        object->value_object = values.count(cls) != 0;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (!arg.empty() && arg.front() == '"') {
                if (object->text.empty())
                    object->text = Unquote(arg.substr(1, arg.size() - 2));
            } else if (IsNumber(arg) || (arg.size() > 1 && arg.back() == 'L')) {
                int64_t number = std::atoll(arg.c_str());
                if (i < 4)
                    object->fields[i] = static_cast<int32_t>(number);
                if (i == 0)
                    object->value = number;
            } else if (arg == "true" || arg == "false") {
                object->value = arg == "true";
            } else {
                Object* argument = Eval(arg);
                // A scroll pane made with its view shows it: the view is its child.
                if (i == 0 && argument && cls == "javax.swing.JScrollPane")
                    AddChild(object, argument, -1);
            }
        }
        return object;
    }
    if (std::regex_match(expression, constant)) {
        Object* object = NewObject("constant");
        object->text = expression;
        object->value_object = true;
        return object;
    }
    m_Errors.push_back("expression not understood: " + expression);
    return nullptr;
}

void ScriptedClient::Statement(const std::string& statement) {
    for (const SHAPE& shape : m_Shapes) {
        const COMPILED_SHAPE& compiled = *shape.compiled;
        if (!HoldsInOrder(statement, compiled.required))
            continue;
        std::smatch m;
        if (std::regex_match(statement, m, compiled.pattern)) {
            shape.handler(*this, m);
            return;
        }
    }
    // A method without result: kept with its arguments as the object's call.
    static const std::regex call(R"(^(\$\d+|\(\$\d+=Session\.Find\(\d+\)\))\.([\w().]+)\((.*)\)$)");
    std::smatch m;
    if (std::regex_match(statement, m, call))
        Need(m[1])->calls.push_back(m[2].str() + "(" + m[3].str() + ")");
    else
        m_Unrecognised.push_back(statement);
}

void ScriptedClient::RunBody(const std::string& body) {
    // An answer given again holds its statements under the condition that the client has not run
    // it yet (the answer it marked on the session's pane is another), closed by a line of its own.
    static const std::regex unrun(
        R"re(^ if \(!Integer\.valueOf\((\d+)\)\.equals\(Session\.Find\(0\)\.getClientProperty\("SJT\.answer"\)\)\) \{$)re");
    // A window offered to the client is made once: the offer holds its statements under the
    // condition that the client has not made it yet.
    static const std::regex unmade(
        R"re(^ if \(Main\.Main\.getContentPane\(\)\.getClientProperty\("(SJT\.window\.\w+\.\d+)"\) == null\) \{$)re");
    size_t begin = 0;
    bool skipping = false;
    while (begin < body.size()) {
        size_t end = body.find('\n', begin);
        if (end == std::string::npos)
            end = body.size();
        std::string line = body.substr(begin, end - begin);
        begin = end + 1;
        std::smatch guard;
        if (std::regex_match(line, guard, unrun)) {
            skipping = guard[1] == m_pSession->answerMark;
            continue;
        }
        if (std::regex_match(line, guard, unmade)) {
            skipping = m_WindowsMade.count(guard[1]) != 0;
            continue;
        }
        if (line == " }") {
            skipping = false;
            continue;
        }
        if (skipping || Trim(line).empty())
            continue;
        if (line[0] != ' ')
            m_Errors.push_back("statement line without its leading blank: " + line);
        for (const std::string& statement : SplitTop(line, ';'))
            if (!Trim(statement).empty())
                Statement(Trim(statement));
    }
}

std::string ScriptedClient::Run(const std::string& script, int session) {
    Select(session);
    return Run(script);
}

std::string ScriptedClient::Run(const std::string& script) {
    // The reports of an event come before the script that follows it.
    if (!m_Reports.empty())
        m_Transcript.push_back("//--- reports of session " + std::to_string(m_ReportsSession) +
                               "\n" + m_Reports);
    m_Reports.clear();
    m_Scripts.push_back(script);
    m_SyncVars.clear();
    m_ClearVars.clear();
    static const std::string open = "Update()\n{\n";
    // The frame closes as a statement block of a cycle, or without the ';' in the kernel's own
    // pages (the start of a connect).
    static const std::string closes[] = {"};\nUpdate();\n", "}\nUpdate();\n"};
    size_t start = script.find(open);
    const std::string* close = nullptr;
    for (const std::string& candidate : closes)
        if (!close && script.size() >= candidate.size() &&
            script.compare(script.size() - candidate.size(), candidate.size(), candidate) == 0)
            close = &candidate;
    if (start == std::string::npos || !close ||
        script.size() < start + open.size() + close->size()) {
        m_Errors.push_back("script without its frame");
        return "";
    }
    if (start != 0 && script.compare(0, 14, "import SJT.*;\n") != 0)
        m_Errors.push_back("text before the frame that is not the init script");
    RunBody(
        script.substr(start + open.size(), script.size() - close->size() - start - open.size()));
    std::string reply = Reply();
    // The reports of the objects the answer named run with the script, before its variables are
    // cleared.
    m_Transcript.push_back("//--- script " + std::to_string(m_Scripts.size() - 1) + " of session " +
                           std::to_string(m_Session) + "\n" + script + m_Reports);
    m_Reports.clear();
    for (const std::string& name : SplitTop(m_ClearVars, ' '))
        m_pSession->vars.erase(Trim(name));
    return reply;
}

std::string ScriptedClient::Reference(Object* object) {
    return Reference(object, JavaOf(object));
}

std::string ScriptedClient::Reference(Object* object, const std::string& reach) {
    if (!object)
        return "";
    if (object == m_pSession->pane)
        return "0";
    if (object->id)
        return std::to_string(object->id);
    Register(object, m_pSession->nextClientId++);
    m_Reports += " Session.Report(" + std::to_string(object->id) + ", " + reach + ");\n";
    m_ReportsSession = m_Session;
    return object->cls + ":" + std::to_string(object->id);
}

std::string ScriptedClient::JavaOf(Object* object) const {
    if (!object)
        return "null";
    if (object == m_pSession->pane)
        return "Session.Find(0)";
    if (object->id)
        return "Session.Find(" + std::to_string(object->id) + ")";
    for (const auto& [name, value] : m_pSession->vars)
        if (value == object)
            return name;
    if (auto dropped = m_pSession->dropped.find(object); dropped != m_pSession->dropped.end())
        return "Session.Dropped(" + std::to_string(dropped->second) + ")";
    const std::string& cls = object->cls;
    const auto field = [object](int i) { return std::to_string(object->fields[i]); };
    if (cls == "java.lang.String")
        return "\"" + SJT::Internals::QuoteJava(object->text) + "\"";
    if (cls == "java.lang.Integer")
        return "new Integer(" + std::to_string(object->value) + ")";
    if (cls == "java.lang.Long")
        return "new Long(" + std::to_string(object->value) + "L)";
    if (cls == "java.lang.Boolean")
        return object->value ? "Boolean.TRUE" : "Boolean.FALSE";
    if (cls == "java.awt.Dimension")
        return "new java.awt.Dimension(" + field(0) + ", " + field(1) + ")";
    if (cls == "java.awt.Insets")
        return "new java.awt.Insets(" + field(0) + ", " + field(1) + ", " + field(2) + ", " +
               field(3) + ")";
    if (cls == "java.awt.Rectangle")
        return "new java.awt.Rectangle(" + field(2) + ", " + field(3) + ", " + field(1) + ", " +
               field(0) + ")";
    if (cls == "javax.swing.tree.TreePath") {
        std::string elements;
        for (Object* element : object->elements)
            elements += (elements.empty() ? "" : ", ") + JavaOf(element);
        return "new javax.swing.tree.TreePath(new Object[] {" + elements + "})";
    }
    // Nothing the reference client has gives it this object: its run stops here, saying why.
    return "Session.Unreplayable(\"" + cls + "\")";
}

std::string ScriptedClient::Reply() {
    std::string reply;
    for (const std::string& entry : SplitTop(m_SyncVars, ' ')) {
        std::string name = Trim(entry);
        std::string type;
        if (size_t colon = name.find(':'); colon != std::string::npos) {
            type = name.substr(colon + 1);
            name = name.substr(0, colon);
        }
        Object* object = Var(name);
        std::string block = name.substr(1);
        if (type == "java.lang.Object") {
            block += "~" + Escape(Reference(object, name));
        } else if (type == "SJT.LObjectArray") {
            block += "~" + std::to_string(object ? object->elements.size() : 0);
            if (object)
                for (size_t i = 0; i < object->elements.size(); ++i)
                    block += "~" + Escape(Reference(object->elements[i],
                                                    name + "[" + std::to_string(i) + "]"));
        } else if (!object) {
            m_Errors.push_back("value of an empty variable " + name);
            continue;
        } else if (object->cls == "javax.swing.tree.TreePath") {
            block += "~" + std::to_string(object->elements.size());
            for (size_t i = 0; i < object->elements.size(); ++i)
                block += "~" + Escape(Reference(object->elements[i], name + ".getPathComponent(" +
                                                                         std::to_string(i) + ")"));
        } else if (object->cls == "java.lang.String") {
            block += "~" + Escape(object->text);
        } else if (object->cls == "java.awt.Dimension") {
            block +=
                "~" + std::to_string(object->fields[0]) + "~" + std::to_string(object->fields[1]);
        } else if (object->cls == "java.awt.Insets" || object->cls == "java.awt.Rectangle") {
            for (int32_t field : object->fields)
                block += "~" + std::to_string(field);
        } else {
            block += "~" + std::to_string(object->value);
        }
        reply += block + "|";
    }
    return reply;
}

} // namespace SjtTests
