// What an earlier release kept in another form than this one, for the readers of the files that
// release wrote (the snapshot's tasks, the local snapshot's objects): a start takes the earlier
// form as the present one, tells so once per file, and the file is written in the present form
// from then on, so that the next start meets the earlier form no more.
//
// The unique ids are the one such form: a plugin that gives a kind of its objects another unique
// id than an earlier release has a row in the table of MpxEarlierForms.cpp, so that a task saved
// with the earlier id stays on its object and the start-up comparison finds the object it
// compares with. The README's list of kept forms names every form with the release that changed
// it.
#pragma once

#include "PluginInterface.h"

#include <cstdint>
#include <string>

namespace MPX {

// The unique id an earlier release gave the object, where this one gives it another; empty where
// it is the same.
std::string EarlierUniqueId(const PI::CObject& object);

// The current object that an earlier release gave that unique id: one of the type, or for a task
// saved without its object's type (type 0) one that offers the operation. Null when none. The
// caller holds m_CurrentObjectsLock.
const PI::CObject* ObjectOfEarlierUniqueId(const std::string& uniqueId, std::int32_t type,
                                           std::int32_t operation);

// The start took the earlier unique id in the file as the present one.
void NoteEarlierUniqueId(const std::string& file, const std::string& earlier,
                         const std::string& present);
// Tells what the start took so, one line per file on the console and in the system event log,
// and forgets it; whether there was anything to tell.
bool TellEarlierForms();

} // namespace MPX
