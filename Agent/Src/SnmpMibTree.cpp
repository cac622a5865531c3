// The agent's MIB tree.
#include "SnmpMibTree.h"

#include "AgentDebug.h"

namespace SNMP {

using SnmpApi::CSnmpOid;
using SnmpApi::SnmpVarBind;

int CSnmpMibTree::Call(const MibCallback& callback, SnmpVarBind& bind, int mode) {
    try {
        return callback(bind, mode);
    } catch (...) {
        return SnmpApi::SNMP_ERRORSTATUS_GENERR;
    }
}

bool CSnmpMibTree::MibGetVarbind(SnmpVarBind& bind, std::uint8_t pduType, int& status,
                                 std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_TreeLock);
    status = SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME;
    auto it = m_Map.end();
    if (pduType != SnmpApi::PDU_GETNEXT)
        it = m_Map.find(bind.name);
    else if (m_LastAnswer != m_Map.end() && m_LastAnswer->first == bind.name)
        it = std::next(m_LastAnswer);
    else
        it = m_Map.upper_bound(bind.name);
    if (it == m_Map.end())
        return false;
    m_LastAnswer = it;
    status = SnmpApi::SNMP_ERRORSTATUS_NOERROR;
    // The callbacks fill a copy of the stored binding: a read never changes the entry. Only the
    // binding is copied, since a walk reads every entry once.
    const MibEntry& entry = it->second;
    name = entry.name;
    bind = entry.varbind;
    if (entry.CheckGetFunc && status == 0)
        status = Call(entry.CheckGetFunc, bind, MIB_CHECKGET);
    if (entry.GetFunc && status == 0)
        status = Call(entry.GetFunc, bind, MIB_GET);
    return true;
}

bool CSnmpMibTree::MibCheckSetVarbind(SnmpVarBind& bind, int& status, std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_TreeLock);
    status = SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME;
    auto it = m_Map.find(bind.name);
    if (it == m_Map.end())
        return false;
    status = SnmpApi::SNMP_ERRORSTATUS_NOERROR;
    name = it->second.name;
    if (it->second.access != MIB_ACCESS_READWRITE) {
        status = SnmpApi::SNMP_ERRORSTATUS_READONLY;
        if (gDebug.IsOn())
            gDebug.Trace(5, "\nCSnmpMibTree (CHSET): read-only object -> SET not possible");
        return true;
    }
    if (it->second.CheckSetFunc)
        status = Call(it->second.CheckSetFunc, bind, MIB_CHECKSET);
    return true;
}

bool CSnmpMibTree::MibSetVarbind(SnmpVarBind& bind, int& status) {
    std::lock_guard<std::recursive_mutex> guard(m_TreeLock);
    status = SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME;
    auto it = m_Map.find(bind.name);
    if (it == m_Map.end())
        return false;
    status = SnmpApi::SNMP_ERRORSTATUS_NOERROR;
    if (it->second.access != MIB_ACCESS_READWRITE) {
        status = SnmpApi::SNMP_ERRORSTATUS_READONLY;
        return true;
    }
    if (it->second.SetFunc)
        status = Call(it->second.SetFunc, bind, MIB_SET);
    if (status == 0)
        it->second.varbind = bind;
    return true;
}

void CSnmpMibTree::MibInsertOid(const SnmpVarBind& bind, const std::string& name,
                                std::uint8_t access, MibCallback get, MibCallback set,
                                MibCallback checkSet, MibCallback checkGet) {
    std::lock_guard<std::recursive_mutex> guard(m_TreeLock);
    MibMap::iterator* hint = m_Replacing ? m_Replacing->Hint(bind.name) : nullptr;
    const size_t before = m_Map.size();
    const auto it = hint ? m_Map.try_emplace(*hint, bind.name) : m_Map.try_emplace(bind.name).first;
    const bool added = m_Map.size() != before;
    if (hint)
        *hint = std::next(it);
    MibEntry& entry = it->second;
    // An entry its table's replacement had let go is a new one: it takes the name it is given.
    const bool fresh = added || entry.stale;
    entry.stale = false;
    entry.varbind = bind;
    entry.access = access;
    entry.GetFunc = std::move(get);
    entry.SetFunc = std::move(set);
    entry.CheckSetFunc = std::move(checkSet);
    entry.CheckGetFunc = std::move(checkGet);
    if (fresh || !name.empty())
        entry.name = name;
}

bool CSnmpMibTree::MibDeleteObjects(const CSnmpOid& root, std::int64_t index1, std::int64_t index2,
                                    std::int64_t index3, std::int64_t index4, std::int64_t index5) {
    const std::int64_t filters[5] = {index1, index2, index3, index4, index5};
    bool active = false;
    for (std::int64_t filter : filters)
        active = active || filter != NO_INDEX;
    std::lock_guard<std::recursive_mutex> guard(m_TreeLock);
    unsigned deleted = 0;
    auto it = m_Map.lower_bound(root);
    while (it != m_Map.end() && SnmpApi::OidStartsWith(it->first, root)) {
        bool match = true;
        if (active) {
            const auto& ids = it->first.ids;
            for (size_t i = 0; i < 5 && match; ++i) {
                if (filters[i] == NO_INDEX)
                    continue;
                const std::uint32_t id = i < ids.size() ? ids[ids.size() - 1 - i] : 0;
                match = id == static_cast<std::uint32_t>(filters[i]);
            }
        }
        if (match) {
            m_LastAnswer = m_Map.end();
            if (m_Replacing)
                m_Replacing->m_Next.clear();
            it = m_Map.erase(it);
            ++deleted;
        } else {
            ++it;
        }
    }
    if (gDebug.IsOn())
        gDebug.Trace(6, "\nCSnmpMibTree        : %u object(s) deleted", deleted);
    return deleted != 0;
}

CSnmpMibTree::CReplacement::CReplacement(CSnmpMibTree& tree, const CSnmpOid& root)
    : m_Tree(tree), m_Root(root), m_Guard(tree.m_TreeLock) {
    for (auto it = m_Tree.m_Map.lower_bound(m_Root);
         it != m_Tree.m_Map.end() && SnmpApi::OidStartsWith(it->first, m_Root); ++it)
        it->second.stale = true;
    m_Tree.m_Replacing = this;
}

CSnmpMibTree::MibMap::iterator* CSnmpMibTree::CReplacement::Hint(const CSnmpOid& oid) {
    // Column numbers are small; a larger one is looked up without a hint.
    constexpr std::uint32_t MAX_COLUMNS = 256;
    const size_t column = m_Root.ids.size() + 1;
    if (oid.ids.size() <= column || !SnmpApi::OidStartsWith(oid, m_Root) ||
        oid.ids[column] >= MAX_COLUMNS)
        return nullptr;
    if (m_Next.size() <= oid.ids[column])
        m_Next.resize(oid.ids[column] + 1, m_Tree.m_Map.end());
    return &m_Next[oid.ids[column]];
}

CSnmpMibTree::CReplacement::~CReplacement() {
    m_Tree.m_Replacing = nullptr;
    unsigned deleted = 0;
    auto it = m_Tree.m_Map.lower_bound(m_Root);
    while (it != m_Tree.m_Map.end() && SnmpApi::OidStartsWith(it->first, m_Root)) {
        if (it->second.stale) {
            m_Tree.m_LastAnswer = m_Tree.m_Map.end();
            it = m_Tree.m_Map.erase(it);
            ++deleted;
        } else {
            ++it;
        }
    }
    if (gDebug.IsOn())
        gDebug.Trace(6, "\nCSnmpMibTree        : %u object(s) deleted", deleted);
}

void CSnmpMibTree::MibDeleteAll() {
    std::lock_guard<std::recursive_mutex> guard(m_TreeLock);
    m_Map.clear();
    m_LastAnswer = m_Map.end();
    if (m_Replacing)
        m_Replacing->m_Next.clear();
}

size_t CSnmpMibTree::MibCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_TreeLock);
    return m_Map.size();
}

void CSnmpMibTree::MibSetOidIndexes(CSnmpOid& oid, std::int64_t index1, std::int64_t index2,
                                    std::int64_t index3, std::int64_t index4,
                                    std::int64_t index5) const {
    const std::int64_t indexes[5] = {index1, index2, index3, index4, index5};
    if (m_AppendIndexes) {
        for (std::int64_t index : indexes) {
            if (index == NO_INDEX)
                break;
            oid.ids.push_back(static_cast<std::uint32_t>(index));
        }
        return;
    }
    size_t position = oid.ids.size();
    for (int i = 4; i >= 0; --i) {
        if (indexes[i] == NO_INDEX)
            continue;
        if (position == 0)
            break;
        --position;
        oid.ids[position] = static_cast<std::uint32_t>(indexes[i]);
    }
}

bool CSnmpMibTree::AddConst(const std::string& oidText, const std::string& name,
                            const SnmpApi::CSnmpValue& value, std::uint8_t access, bool table,
                            const std::int64_t (&indexes)[5]) {
    SnmpVarBind bind;
    if (!SnmpApi::OidFromText(oidText, bind.name))
        return false;
    if (table)
        MibSetOidIndexes(bind.name, indexes[0], indexes[1], indexes[2], indexes[3], indexes[4]);
    bind.value = value;
    if (gDebug.IsOn()) {
        if (table)
            gDebug.Trace(6, "\n## Const table entry: %-30s - %s", name.c_str(),
                         SnmpApi::OidToText(bind.name).c_str());
        else
            gDebug.Trace(6, "\n## Const MIB entry  : %-30s%s Oid=%s, Value=%s", name.c_str(),
                         access == MIB_ACCESS_READWRITE ? " (RW) -" : " -",
                         SnmpApi::OidToText(bind.name).c_str(),
                         SnmpApi::ValueToText(value).c_str());
    }
    MibInsertOid(bind, name, access);
    return true;
}

bool CSnmpMibTree::MibAddConstEntry(const std::string& oidText, const std::string& name,
                                    const std::string& value, std::uint8_t type,
                                    std::uint8_t access) {
    SnmpApi::CSnmpValue v;
    SnmpApi::ValueFromText(v, value, type);
    return AddConst(oidText, name, v, access, false,
                    {NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX});
}

bool CSnmpMibTree::MibAddConstEntry(const std::string& oidText, const std::string& name,
                                    std::int64_t value, std::uint8_t type, std::uint8_t access) {
    SnmpApi::CSnmpValue v;
    SnmpApi::ValueFromInt(v, value, type);
    return AddConst(oidText, name, v, access, false,
                    {NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX, NO_INDEX});
}

bool CSnmpMibTree::MibAddConstTableEntry(const std::string& oidText, const std::string& name,
                                         const std::string& value, std::uint8_t type,
                                         std::int64_t index1, std::int64_t index2,
                                         std::int64_t index3, std::int64_t index4,
                                         std::int64_t index5) {
    SnmpApi::CSnmpValue v;
    SnmpApi::ValueFromText(v, value, type);
    return AddConst(oidText, name, v, MIB_ACCESS_READONLY, true,
                    {index1, index2, index3, index4, index5});
}

bool CSnmpMibTree::MibAddConstTableEntry(const std::string& oidText, const std::string& name,
                                         std::int64_t value, std::uint8_t type, std::int64_t index1,
                                         std::int64_t index2, std::int64_t index3,
                                         std::int64_t index4, std::int64_t index5) {
    SnmpApi::CSnmpValue v;
    SnmpApi::ValueFromInt(v, value, type);
    return AddConst(oidText, name, v, MIB_ACCESS_READONLY, true,
                    {index1, index2, index3, index4, index5});
}

bool CSnmpMibTree::MibAddVarTableEntry(const std::string& oidText, const std::string& name,
                                       MibCallback get, MibCallback set, MibCallback checkSet,
                                       MibCallback checkGet, std::uint8_t access,
                                       std::int64_t index1, std::int64_t index2,
                                       std::int64_t index3, std::int64_t index4,
                                       std::int64_t index5) {
    SnmpVarBind bind;
    if (!SnmpApi::OidFromText(oidText, bind.name))
        return false;
    MibSetOidIndexes(bind.name, index1, index2, index3, index4, index5);
    if (gDebug.IsOn())
        gDebug.Trace(6, "\n## Var table entry  : %-30s - Oid=%s", name.c_str(),
                     SnmpApi::OidToText(bind.name).c_str());
    std::lock_guard<std::recursive_mutex> guard(m_TreeLock);
    auto it = m_Map.find(bind.name);
    if (it != m_Map.end() && !it->second.stale)
        bind.value = it->second.varbind.value;
    MibInsertOid(bind, name, access, std::move(get), std::move(set), std::move(checkSet),
                 std::move(checkGet));
    return true;
}

} // namespace SNMP
