#include "RecordDamage.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace VxTest {

namespace fs = std::filesystem;

namespace {

std::string Text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("no text to damage in " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the text in the record's place: into the file itself where it is a regular file, so that
// it keeps its mode, else into a new one.
void Replace(const fs::path& record, const std::string& text) {
    if (!fs::is_regular_file(fs::symlink_status(record)))
        fs::remove_all(record);
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + record.string());
}

} // namespace

const char* Name(RecordDamage damage) {
    switch (damage) {
    case RecordDamage::REMOVED:
        return "removed";
    case RecordDamage::EMPTIED:
        return "emptied";
    case RecordDamage::CUT:
        return "cut in half";
    case RecordDamage::GARBLED:
        return "garbled";
    case RecordDamage::UNREADABLE:
        return "unreadable";
    case RecordDamage::FOLDER:
        return "a folder";
    case RecordDamage::CUT_AT_A_LINE_END:
        return "cut at a line end";
    case RecordDamage::MIDDLE_THIRD_GARBLED:
        return "the middle third garbled";
    case RecordDamage::LAST_THIRD_GARBLED:
        return "the last third garbled";
    }
    return "?";
}

std::string TestName(RecordDamage damage) {
    std::string name;
    bool wordStart = true;
    for (const char c : std::string(Name(damage))) {
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
    }
    return name;
}

void Damage(const fs::path& record, RecordDamage damage, const CDamageWay& way) {
    const fs::path& source = way.textOf.empty() ? record : way.textOf;
    switch (damage) {
    case RecordDamage::REMOVED:
        fs::remove_all(record);
        break;
    case RecordDamage::EMPTIED:
        Replace(record, {});
        break;
    case RecordDamage::CUT: {
        const std::string text = Text(source);
        Replace(record, text.substr(0, text.size() / 2));
        break;
    }
    case RecordDamage::GARBLED: {
        std::string text = Text(source);
        if (way.garbling == CDamageWay::Garbling::ONE_BIT_OF_THE_BODY) {
            const std::size_t check = text.rfind("#kept");
            if (check == std::string::npos || check == 0)
                throw std::runtime_error("no body before a check line in " + source.string());
            text[check / 2] ^= 1;
        } else {
            for (std::size_t i = text.size() / 2; i < text.size(); ++i)
                text[i] = static_cast<char>(0x80 | ((i * 37 + 11) & 0x7F));
        }
        Replace(record, text);
        break;
    }
    case RecordDamage::UNREADABLE:
        if (way.unreadable == CDamageWay::Unreadable::NO_PERMISSIONS) {
            fs::permissions(record, fs::perms::none);
        } else {
            fs::remove_all(record);
            fs::create_symlink(record.filename(), record);
        }
        break;
    case RecordDamage::FOLDER:
        fs::remove_all(record);
        fs::create_directory(record);
        break;
    case RecordDamage::CUT_AT_A_LINE_END: {
        const std::string text = Text(source);
        const std::size_t end = text.rfind('\n', text.size() / 2);
        // A file whose first line runs past its half keeps no line.
        Replace(record, end == std::string::npos ? std::string() : text.substr(0, end + 1));
        break;
    }
    case RecordDamage::MIDDLE_THIRD_GARBLED:
    case RecordDamage::LAST_THIRD_GARBLED: {
        std::string text = Text(source);
        const bool middle = damage == RecordDamage::MIDDLE_THIRD_GARBLED;
        const std::size_t from = middle ? text.size() / 3 : text.size() * 2 / 3;
        const std::size_t to = middle ? text.size() * 2 / 3 : text.size() - 1;
        // The same bytes at every run: a linear congruential sequence's high bytes.
        std::uint32_t state = 0x2545F491u;
        for (std::size_t i = from; i < to; ++i) {
            state = state * 1664525u + 1013904223u;
            text[i] = static_cast<char>(state >> 24);
        }
        Replace(record, text);
        break;
    }
    }
}

std::string KeptRecordProblem(RecordDamage damage, const CDamageWay& way) {
    switch (damage) {
    case RecordDamage::REMOVED:
        return "it is not there";
    case RecordDamage::EMPTIED:
        return "it is empty";
    case RecordDamage::CUT:
        return "it is cut short";
    case RecordDamage::GARBLED:
        return "it is garbled";
    case RecordDamage::UNREADABLE:
        return std::string("it cannot be read (") +
               std::strerror(way.unreadable == CDamageWay::Unreadable::NO_PERMISSIONS ? EACCES
                                                                                      : ELOOP) +
               ")";
    case RecordDamage::FOLDER:
        return "it is a folder";
    case RecordDamage::CUT_AT_A_LINE_END:
    case RecordDamage::MIDDLE_THIRD_GARBLED:
    case RecordDamage::LAST_THIRD_GARBLED:
        break;
    }
    return "?";
}

} // namespace VxTest
