// A settings file of the install tree as the service reads and writes it: whole, or, when the file
// does not read whole, what it still reads whole with its last whole form or its installed default
// for what the damage took.
//
// The file's last whole form ("<file>.whole", LastWholeForm) is the text the service last read
// whole from the file or wrote into it, followed by a check line that its reader tests:
//
//     ;whole <TAB> <length of the text> <TAB> <FNV-1a 64 of the text, 16 hex digits>
//
// It is kept at each read of the service that finds the file whole (ReadSettings,
// KeepLastWholeFormsRead) and at each write of the file (CIniFile::Flush), with mode 0600 as the
// file. The install lays the shipped version of every
// settings file beside it as "<file>.default" (InstalledDefault) at every install.
//
// A file reads whole when every line is a comment, a section, a key and its value or blank, holds
// bytes of text only (no control byte but a tab and a carriage return; a line that is no UTF-8
// holds no byte from 0x80 to 0x9F, which ISO 8859-1 keeps for control codes), ends with a line end
// (every writer ends each line, the last one too: a last line without its end was cut short or
// garbled), and holds what the readers of the file need of it in the form they read
// (SettingsFaults: a key they cannot do without, a number, a list of names, a stored secret). A
// hand edit that reads whole is the administrator's and is taken as it stands; the keys its last
// whole form held that it no longer holds are named (CSettingsReading::lostKeys).
//
// A file that does not read whole is DAMAGED: its image holds what it reads whole (a line that
// does not read whole is not taken, and a key after it up to the next section is taken only where
// no form that reads whole holds it: the damage may have taken that section's header; the section
// such lines stand in and a section a fault names are the sections the damage touched), and for
// what the damage took, the last whole form's, or where it has none that reads whole, the
// installed default's. In a section the damage touched, a key that
// stands more than once (a list of libraries) comes whole from there. Without either beside it, a
// file whose last line lacks its end is read as it stands: nothing tells a cut from a file written
// so, and nothing better is there for the line.
//
//     TLX::INI_Files::CIniFile ini;
//     const TLX::INI_Files::CSettingsReading read = TLX::INI_Files::ReadSettings(file, ini);
//     if (read.state == TLX::INI_Files::CSettingsReading::DAMAGED)
//         ...tell read.problem, naming the file...
//
// The reading raises nothing; a file that no reader holds is read as it is found (no lock file).
#pragma once

#include "TlxIniFile.h"

#include <string>
#include <vector>

namespace TLX::INI_Files {

// The installed default of the settings file: "<file>.default".
std::string InstalledDefault(const std::string& file);
// The last whole form of the settings file: "<file>.whole".
std::string LastWholeForm(const std::string& file);

// One thing that the readers of a settings file need of its image and that it lacks: a key they
// cannot do without, or a value of another form than theirs (such a key is not taken). section and
// key name it; problem says it, as "it lacks Modules in [vqterm]" or "Port in [vxloader] is no
// number" (never a value: a value may be a secret).
struct CSettingsFault {
    std::string section;
    std::string key;
    bool wrongForm = false;
    std::string problem;
};

// What the readers of the install's settings file of that name need of its image ("vxloader.ini",
// "vxcore.ini", "vqterm.ini", "trace.ini", "vxmibagent.ini", each plugin's "plg<name>.ini" and
// "CustomOpts.ini"; the file's own name, its folder does not count), in the order found: nothing
// for a file of another name. The image is not changed.
std::vector<CSettingsFault> SettingsFaults(const std::string& file, CIniFile& image);
// Whether SettingsFaults knows the file's name.
bool HasSettingsForm(const std::string& file);

// Whether a value reads as a number of the settings files (decimal, "0x" hexadecimal or octal, as
// CIniKey::GetValue reads numbers).
bool IsSettingsNumber(const std::string& value);

// What is wrong with the settings file as it is now, as "it is not there", "it is empty", "it is
// cut short (its last line lacks its line end)", "it is garbled (line 7 holds bytes of no text)",
// "it is garbled (line 7 is neither a comment, a section nor a key and its value)", "it lacks
// Modules in [vqterm]", "it cannot be read (Permission denied)", "it is a folder"; empty when it
// reads whole, as ReadSettings finds it. A writer takes it before it writes the file: one that does
// not read whole would lose what it lacks.
std::string SettingsDamage(const std::string& file);
// The same for the file's text, as it was found at its path.
std::string SettingsDamageOfText(const std::string& file, const std::string& text);
// Whether the file is a settings file of the install: one with its installed default or its last
// whole form beside it, or one whose name SettingsFaults knows. Its writers refuse to write it
// while it does not read whole, and every write keeps its last whole form.
bool IsSettingsFile(const std::string& file);

// How a start found a settings file.
struct CSettingsReading {
    enum STATE {
        // The file read whole.
        WHOLE,
        // Neither the file, its last whole form nor its installed default is there: a tree that
        // the install did not lay out; the image is empty, as for a file without sections.
        ABSENT,
        // The file could not be read whole (problem says why).
        DAMAGED,
    } state = WHOLE;
    std::string problem;
    // DAMAGED: the image holds sections and keys of the file, those it reads whole.
    bool partRead = false;
    // DAMAGED: the last whole form gave the image what the file could not.
    bool lastWholeTaken = false;
    // DAMAGED: the installed default gave the image what the file and its last whole form could
    // not.
    bool defaultTaken = false;
    // DAMAGED: what is wrong with the last whole form ("it is not there", "it is garbled") and
    // with the installed default, where they were not taken.
    std::string lastWholeProblem;
    std::string defaultProblem;
    // DAMAGED: the file is a regular file, whose bytes can be kept aside for its owner.
    bool regularFile = false;
    // DAMAGED: the sections the damage touched, whose keys came from elsewhere.
    std::vector<std::string> touched;
    // What the readers still lack after all ("it lacks Modules in [vqterm]"), empty when the
    // image holds what they need.
    std::vector<std::string> unmended;
    // WHOLE: the keys that the last whole form held and the file no longer holds, as
    // "[Logging] MailLogRecipient".
    std::vector<std::string> lostKeys;
};

// Loads the settings file into the image: whole, or, when it does not read whole, as
// CSettingsReading says. The reader's Problems are those of what was read of the file. In the
// service, a file that reads whole becomes its last whole form.
CSettingsReading ReadSettings(const std::string& file, CIniFile& ini);

// What the reader (a subject: "the service") goes on with for a file found DAMAGED, as it is told:
// "the service takes the settings it reads whole and, for what the damage took ([vxloader]), those
// of its last whole form <file>.whole".
std::string SettingsOutcome(const std::string& file, const CSettingsReading& reading,
                            const std::string& reader);

// Whether a read that finds a settings file whole keeps it as its last whole form: on in the
// service, whose start tells what a hand edit took, off in every other program (the command line,
// the SNMP agent), which would take that from the service's next start.
void KeepLastWholeFormsRead(bool keep);

// Keeps the text, which a writer has just written into the settings file, as its last whole form.
// false with errno when it could not be written (the file itself stands).
bool KeepLastWholeForm(const std::string& file, const std::string& text);

} // namespace TLX::INI_Files
