// The table of fields against what runs from it and what describes it:
// the loader reads each field from its first layout version on, the
// exporter's key choice takes its names, and the manual and the schema say
// what the table says.

#include "fields/fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "field_docs.hpp"
#include "fixture.hpp"
#include "zephin/zephin.hpp"

namespace {

using fixture::Record;
using json = nlohmann::ordered_json;
using zephin::fields::Form;
using zephin::fields::Id;
using zephin::fields::Row;
using zephin::fields::Rule;

std::string source_file(const std::string& path) {
    std::ifstream in(std::string(ZEPHIN_EXAMPLES_DIR) + "/../" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

json line_of(const Record& r) {
    const fixture::Bytes b = fixture::fractint_gif(r);
    const zephin::Result result = zephin::read_bytes(b.data(), b.size());
    std::array<char, 16384> line{};
    const std::size_t n = zephin::format_json_line(line, "x.gif", result);
    return json::parse(std::string(line.data(), n));
}

// The exported value of a key or an element.
json value_of(const json& line, const Row& row) {
    if (!row.is_element()) return line.at(std::string(row.key));
    return line.at(std::string(zephin::fields::row(row.array).key)).at(row.index);
}

// Stores a small distinct value of the field's own type; gives it as the
// exporter writes it.
json put_stored(Record& r, const Row& row, int n) {
    const std::size_t at = row.store.offset;
    switch (row.store.form) {
        case Form::i16:
            r.set(zephin::fields::I16{at}, static_cast<std::int16_t>(1000 + n));
            return 1000 + n;
        case Form::i32:
            r.set(zephin::fields::I32{at}, 100000 + n);
            return 100000 + n;
        case Form::u8:
            r.set(zephin::fields::U8{at}, static_cast<std::uint8_t>('A' + n % 26));
            if (row.kind == zephin::fields::Kind::character)
                return std::string(1, static_cast<char>('A' + n % 26));
            return 'A' + n % 26;
        case Form::f32:
            r.set(zephin::fields::F32{at}, 0.5f + static_cast<float>(n));
            return 0.5 + n;
        case Form::f64:
            r.set(zephin::fields::F64{at}, 0.25 + n);
            return 0.25 + n;
        case Form::none:
        case Form::text8:
            break;
    }
    return nullptr;
}

// Every field the loader reads by its row: a record of the row's first
// layout version gives the stored value, one of the layout before it the
// value the row gives such a record. (3D records throughout, so that the
// 3D rules let the block through.) The fields whose older layouts are
// filled by a step of their own are left out of the second half: that
// step's tests hold them.
TEST(FieldTable, TheLoaderReadsEachFieldFromItsFirstLayout) {
    const std::vector<std::string> own_step = {"release", "x3rd",    "y3rd",
                                               "param_2", "param_3", "aspect_ratio"};
    int checked = 0;
    for (std::size_t i = 0; i < zephin::fields::count; ++i) {
        const Row& row = zephin::fields::rows[i];
        if (row.store.form == Form::none || row.store.form == Form::text8) continue;
        if (row.rule == Rule::probe || row.since == 0) continue;
        if (row.key == "logmap") continue;  // an old layout's log map is converted
        SCOPED_TRACE(std::string(row.key));
        Record at_first(row.since);
        at_first.set(zephin::probe::field::flag_3d, std::int16_t{1});
        Record before = at_first;
        zephin::probe::put(before.bytes, zephin::probe::field::info_version,
                           static_cast<std::int16_t>(row.since - 1));
        const json stored = put_stored(at_first, row, static_cast<int>(i));
        put_stored(before, row, static_cast<int>(i));
        EXPECT_EQ(value_of(line_of(at_first), row), stored);
        if (std::find(own_step.begin(), own_step.end(), row.key) == own_step.end()) {
            const json old = value_of(line_of(before), row);
            EXPECT_NE(old, stored);
            EXPECT_TRUE(old == 0 || old == "" || old == 1 || old == 71 || old == 255) << old;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 74);
}

TEST(FieldTable, AKeyChoiceTakesKeysAndColumnNames) {
    const struct {
        const char* list;
        zephin::FieldsError error;
        const char* key;  // the name at fault
        std::size_t size;
    } cases[] = {
        {"file,param,param_3x", zephin::FieldsError::unknown_key, "param_3x", 0},
        {"maxiter,,type", zephin::FieldsError::unknown_key, "", 0},
        {"trigndx_names_2,trigndx_names", zephin::FieldsError::repeated_key, "trigndx_names", 0},
        {"params_3d,params_3d_15", zephin::FieldsError::repeated_key, "params_3d_15", 0},
        {"entry,entry", zephin::FieldsError::repeated_key, "entry", 0},
        {"truncated,params_3d_15,entry_bytes,param", zephin::FieldsError::none, "", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const zephin::FieldsChoice choice = zephin::choose_fields(c.list);
        EXPECT_EQ(choice.error, c.error);
        EXPECT_EQ(choice.key, c.key);
        EXPECT_EQ(choice.fields.size, c.size);
    }
    std::array<char, 256> line{};
    const zephin::Fields four = zephin::choose_fields("truncated,params_3d_15,entry,param").fields;
    const std::size_t n = zephin::format_csv_header(line, four);
    EXPECT_EQ(std::string(line.data(), n),
              "truncated,params_3d_15,entry,param_0,param_1,param_2,param_3\n");
}

// The two keys of a file's place and state: an archive's entry (its bytes
// too when they are not UTF-8), and a GIF cut short, from the image's fact.
TEST(FieldTable, EntryAndTruncatedComeFromTheNameAndTheImage) {
    const fixture::Bytes gif = fixture::fractint_gif(Record(8));
    zephin::Result cut = zephin::read_bytes(gif.data(), gif.size());
    ASSERT_EQ(cut.status, zephin::Status::ok);
    cut.image.truncated = true;
    zephin::Result targa = cut;
    targa.image.container = zephin::Container::targa;
    const zephin::Fields chosen = zephin::choose_fields("file,entry,entry_bytes,truncated").fields;
    const auto line = [&](const zephin::Name& name, const zephin::Result& r) {
        std::array<char, 512> text{};
        return std::string(text.data(), zephin::format_json_line(text, name, r, chosen));
    };
    EXPECT_EQ(line(zephin::Name("old.zip", "sub/a.gif"), cut),
              "{\"file\":\"old.zip\",\"entry\":\"sub/a.gif\",\"truncated\":true}\n");
    // A Targa file's truncated is its own as much as a GIF's.
    EXPECT_EQ(line(zephin::Name("old.zip", "\xFF.gif"), targa),
              "{\"file\":\"old.zip\",\"entry\":\"\xEF\xBF\xBD.gif\",\"entry_bytes\":\"ff2e676966\","
              "\"truncated\":true}\n");
    EXPECT_EQ(line("a.gif", cut), "{\"file\":\"a.gif\",\"entry\":null,\"truncated\":true}\n");
    std::array<char, 512> row{};
    EXPECT_EQ(std::string(row.data(), zephin::format_csv_row(row, zephin::Name("z.zip", "\xFF"),
                                                             targa, chosen)),
              "z.zip,\xEF\xBF\xBD,ff,true\n");
}

// The manual's table of keys and the schema's descriptions are what the
// tool field_docs writes from the table (cmake --build DIR --target
// field-docs mends them).
TEST(FieldTable, TheManualAndTheSchemaSayWhatTheTableSays) {
    const std::string manual = source_file("man/zephin-export.1");
    const std::string schema = source_file("schema/zephin-export.schema.json");
    ASSERT_NE(manual.find("\nfile\tT{\n"), std::string::npos);
    EXPECT_EQ(field_docs::manual(manual), manual);
    EXPECT_EQ(field_docs::schema(schema), schema);

    // The schema has a property for every key, in the table's order, each
    // of its key's kind; a file that was read has all but the three that
    // depend on the name and the status.
    const json s = json::parse(schema);
    std::vector<std::string> keys, properties, required;
    for (const Row& row : zephin::fields::rows)
        if (!row.is_element()) keys.push_back(std::string(row.key));
    for (const auto& [key, property] : s.at("properties").items()) {
        properties.push_back(key);
        const auto id = zephin::fields::find(key);
        ASSERT_TRUE(id) << key;
        const std::string text = property.dump();
        const auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
        switch (zephin::fields::row(*id).kind) {
            case zephin::fields::Kind::integer:
                EXPECT_TRUE(has("int16") || has("int8") || has("integer") || has("enum")) << key;
                break;
            case zephin::fields::Kind::real:
            case zephin::fields::Kind::single:
                EXPECT_TRUE(has("#/$defs/real")) << key;
                break;
            case zephin::fields::Kind::boolean:
                EXPECT_TRUE(has("\"boolean\"")) << key;
                break;
            default:
                EXPECT_TRUE(has("\"string\"") || has("\"enum\"")) << key;
        }
    }
    EXPECT_EQ(properties, keys);
    for (const std::string& key : keys)
        if (key != "file_bytes" && key != "entry_bytes" && key != "error") required.push_back(key);
    EXPECT_EQ(s.at("then").at("required").get<std::vector<std::string>>(), required);
}

// A meaning gives the layout versions of the table's rows: changing a
// row's first layout changes its words.
TEST(FieldTable, MeaningsGiveTheTablesLayouts) {
    EXPECT_EQ(zephin::fields::meaning(Id::calctime),
              "The calculation time in hundredths of a second (360000 is one hour; 0 below "
              "layout 4).");
    EXPECT_EQ(zephin::fields::meaning(Id::param_2), zephin::fields::meaning(Id::param));
    EXPECT_NE(zephin::fields::meaning(Id::param).find(
                  "(below layout 7 stored as singles and rounded to 7 significant digits; 0 "
                  "below layout 1)"),
              std::string::npos);
    EXPECT_NE(zephin::fields::meaning(Id::params_3d).find("layouts 2 to 4 always store them"),
              std::string::npos);
}

}  // namespace
