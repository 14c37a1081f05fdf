// Link-time: defined once, in backends/json/ (json_record_reader.cpp, read_json_dictionary.cpp).
#pragma once
// The JSON reader: binds a JSON object to a record by field name and reads a JSON
// object of texts into a dictionary. A record lists its fields once:
//
//   struct PathData {
//       std::optional<std::string> path, channel;
//       template <class Visitor> void Fields(Visitor& v) { v("path", path); v("channel", channel); }
//   };
//   auto data = ReadJson<PathData>(text);   // raises bs::Error on text that is not an object
//
// A key names the field of the same name; when no key matches exactly, a key that
// differs only in letter case is taken. Absent keys and null keep the field's default.
// A value of a type the field cannot hold raises an error that names the key.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bs {

class JsonRecordReader {
public:
    explicit JsonRecordReader(std::string_view text);
    // context starts every raised message ("hotUpdateConf: key 'hotfixDlls' must be ...").
    JsonRecordReader(std::string_view text, std::string_view context);
    ~JsonRecordReader();
    JsonRecordReader(const JsonRecordReader&) = delete;
    JsonRecordReader& operator=(const JsonRecordReader&) = delete;

    void operator()(std::string_view key, std::optional<std::string>& field);
    void operator()(std::string_view key, std::string& field);
    void operator()(std::string_view key, bool& field);
    void operator()(std::string_view key, std::int32_t& field);
    void operator()(std::string_view key, std::int64_t& field);
    void operator()(std::string_view key, float& field);
    void operator()(std::string_view key, std::optional<std::vector<std::string>>& field);
    // A JSON object of objects, each member bound to a Record as ReadJson binds one (the
    // files of a release index). Raises for a member that is not an object.
    template <class Record>
    void operator()(std::string_view key, std::map<std::string, Record>& field) {
        for (auto& [name, reader] : MemberReaders(key)) {
            Record record{};
            record.Fields(*reader);
            field.insert_or_assign(name, std::move(record));
        }
    }
    // A JSON array of objects, each element bound to a Record (the entries of a patch
    // index). Raises for an element that is not an object.
    template <class Record>
    void operator()(std::string_view key, std::vector<Record>& field) {
        for (auto& reader : ElementReaders(key)) {
            Record record{};
            record.Fields(*reader);
            field.push_back(std::move(record));
        }
    }

private:
    struct Impl;
    explicit JsonRecordReader(std::unique_ptr<Impl> impl);
    std::vector<std::pair<std::string, std::unique_ptr<JsonRecordReader>>> MemberReaders(std::string_view key);
    std::vector<std::unique_ptr<JsonRecordReader>> ElementReaders(std::string_view key);
    std::unique_ptr<Impl> impl_;
};

template <class Record>
Record ReadJson(std::string_view text) {
    JsonRecordReader reader(text);
    Record record{};
    record.Fields(reader);
    return record;
}

template <class Record>
Record ReadJson(std::string_view text, std::string_view context) {
    JsonRecordReader reader(text, context);
    Record record{};
    record.Fields(reader);
    return record;
}

// A JSON object whose members are all texts. Raises bs::Error for text that is not a
// JSON object or a member whose value is not a text (the error names the member).
std::map<std::string, std::string> ReadJsonDictionary(std::string_view text);
std::map<std::string, std::string> ReadJsonDictionary(std::string_view text, std::string_view context);

}  // namespace bs
