// The process-wide state of the schema builders and the constraint words.
#include "SchemaBuilders.h"

std::int32_t mapperID_id = 0;

std::string autoincrement() {
    return std::string(DatabaseORM::AUTOINCREMENT);
}
std::string not_null() {
    return std::string(DatabaseORM::NOT_NULL);
}
std::string primary_key() {
    return std::string(DatabaseORM::PRIMARY_KEY);
}
std::string unique() {
    return std::string(DatabaseORM::UNIQUE);
}

namespace DatabaseORM {

std::mutex schemaMtx;

std::string defaultValue(std::int32_t value) {
    return std::string(DEFAULTVALUE) + ":" + std::to_string(value);
}

std::string aliasFor(std::int32_t n) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz";
    constexpr std::int32_t base = 26;
    const std::string last(1, letters[n % base]);
    return n < base ? last : aliasFor(n / base) + last;
}

} // namespace DatabaseORM
