// A settings file of the install tree as a start reads it: whole, or, when the file cannot be read
// whole, what it still holds with its installed default for the rest.
//
// The install lays the shipped version of every settings file beside it as "<file>.default"
// (InstalledDefault) and lays it again at every install, whatever the administrator did to the
// file itself: a start finds it in any state of the file. Every writer of a settings file (the
// service, the installer, an editor) ends each line, the last one too, so that a file whose last
// line lacks its end was cut short, or garbled where that line holds bytes of no text (a damage
// that runs on to the end of the file); a line with its end is the writer's, taken as it stands.
// Without its installed default beside it, a file whose last line lacks its end is read as it
// stands: nothing tells a cut from a file written so, and nothing better is there for the line.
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

namespace TLX::INI_Files {

// The installed default of the settings file: "<file>.default".
std::string InstalledDefault(const std::string& file);

// What is wrong with the settings file as it is now, as "it is not there", "it is empty", "it is
// cut short (its last line lacks its line end)", "it is garbled (line 7 holds bytes of no text)",
// "it cannot be read (Permission denied)", "it is a folder"; empty when it reads whole, as
// ReadSettings finds it. A writer takes it before it writes the file: one that does not read whole
// would lose what it lacks.
std::string SettingsDamage(const std::string& file);

// How a start found a settings file.
struct CSettingsReading {
    enum STATE {
        // The file read whole.
        WHOLE,
        // Neither the file nor its installed default is there: a tree that the install did not
        // lay out; the image is empty, as for a file without sections.
        ABSENT,
        // The file could not be read whole (problem says why).
        DAMAGED,
    } state = WHOLE;
    std::string problem;
    // DAMAGED: the image holds sections and keys of the file, those before its damage.
    bool partRead = false;
    // DAMAGED: the installed default gave the image what the file could not.
    bool defaultTaken = false;
    // DAMAGED without defaultTaken: what is wrong with the installed default.
    std::string defaultProblem;
    // DAMAGED: the file is a regular file, whose bytes can be kept aside for its owner.
    bool regularFile = false;
};

// Loads the settings file into the image: whole, or, when it cannot be read whole, as
// CSettingsReading says. The reader's Problems are those of what was read of the file.
CSettingsReading ReadSettings(const std::string& file, CIniFile& ini);

// What the reader (a subject: "the service") goes on with for a file found DAMAGED, as it is told:
// "the service takes the settings it holds before the damage and those of the installed default
// <file>.default for the rest".
std::string SettingsOutcome(const std::string& file, const CSettingsReading& reading,
                            const std::string& reader);

} // namespace TLX::INI_Files
