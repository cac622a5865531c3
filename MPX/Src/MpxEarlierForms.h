// What an earlier release kept in another form than this one, for the readers of the files that
// release wrote (the snapshot's tasks, the local snapshot's objects): a start takes the earlier
// form as the present one, tells so once per file, and the file is written in the present form
// from then on, so that the next start meets the earlier form no more.
//
// A remote host's password is another: the release before this one wrote it into the snapshot in
// the clear, and the older stored form (without "ENC1(") is still read; both are taken up into the
// stored form the core keeps.
//
// The unique ids are one such form: a plugin that gives a kind of its objects another unique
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
// A remote host's password as a file holds it, in the form the core keeps: a stored form
// "ENC1(...)" as it is, and an empty one empty; the older stored form and a password in the clear
// encrypted. earlier is set when it was in one of those two (clear tells which). A text is the
// older form when it reads as one (whole blocks of the earlier key) and gives a password that is
// text and is stored again as the very same text; any other is a password in the clear.
std::string PresentPassword(const std::string& written, bool& earlier, bool& clear);

// The start took the password of the host in the file in an earlier form.
void NoteEarlierPassword(const std::string& file, const std::string& host, bool clear);

// Tell what the start took so, one line per file on the console and in the system event log,
// and forget it; whether there was anything to tell. The unique ids, and the passwords.
bool TellEarlierForms();
bool TellEarlierPasswords();

} // namespace MPX
