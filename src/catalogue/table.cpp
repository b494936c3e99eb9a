#include "catalogue/table.hpp"

#include <algorithm>
#include <array>
#include <ctime>

namespace catalogue {

namespace {

using Value = zephin::SqlValue;

// The catalogue's own columns, after those of zephin-export's SQL: the
// file's size and modification time (nanoseconds since 1970) as its rows
// were read, the run that last saw it and when (UTC), and whether it is
// gone.
struct Own {
    std::string_view name, type;
};
constexpr std::array<Own, 5> own_columns{{{"file_size", "BIGINT"},
                                          {"file_mtime", "BIGINT"},
                                          {"seen_run", "BIGINT"},
                                          {"last_seen", "TEXT"},
                                          {"gone", "BOOLEAN"}}};

Value integer(std::int64_t v) {
    Value value;
    value.type = Value::Type::integer;
    value.integer = v;
    return value;
}

Value text(std::string_view t) {
    Value value;
    value.type = Value::Type::text;
    value.text = t;
    return value;
}

std::string quoted(std::string_view name) {
    return '"' + std::string(name) + '"';
}

void keep(void* context, std::size_t, const Value& value) {
    auto& bound = *static_cast<std::pair<std::vector<Value>*, std::vector<std::string>*>*>(context);
    bound.first->push_back(value);
    if (value.type == Value::Type::text) {
        bound.second->emplace_back(value.text);
    } else {
        bound.second->emplace_back();
    }
}

// Texts moved into `texts` are pointed at again once they stay put.
void point_at_texts(std::vector<Value>& values, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].type == Value::Type::text) values[i].text = texts[i];
}

}  // namespace

Table::Table(const Settings& settings, Store& store) : settings_(settings), store_(store) {
    columns_.resize(zephin::sql_columns({}));
    zephin::sql_columns(columns_);
    const auto at = [&](std::string_view name) {
        return static_cast<std::size_t>(
            std::find_if(columns_.begin(), columns_.end(),
                         [&](const zephin::SqlColumn& c) { return c.name == name; }) -
            columns_.begin());
    };
    file_ = at("file");
    entry_ = at("entry");
    file_bytes_ = at("file_bytes");
    entry_bytes_ = at("entry_bytes");
    name_fields_ = zephin::choose_fields("file,file_bytes").fields;
    std::array<char, 32> when{};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    std::strftime(when.data(), when.size(), "%Y-%m-%d %H:%M:%S", &utc);
    seen_ = when.data();
}

std::string Table::where_file(int file, int file_bytes) {
    std::string w = "\"file\" = ";
    w += store_.placeholder(file);
    w += " AND \"file_bytes\"";
    w += store_.null_safe_equal();
    w += store_.placeholder(file_bytes);
    return w;
}

bool Table::start() {
    std::vector<std::string> have;
    int version = 0;
    if (!store_.columns_of(settings_.table, have, version)) return false;
    if (!create(have, version) || !store_.begin_store() || !prepare_all()) return false;
    if (!store_.execute("BEGIN")) return false;
    Result r;
    const int last =
        store_.prepare("SELECT coalesce(max(\"seen_run\"), 0) FROM " + quoted(settings_.table));
    if (last < 0 || !store_.run(last, {}, &r) || !r.row) return false;
    run_ = std::stoll(r.columns.at(0)) + 1;
    return true;
}

bool Table::create(const std::vector<std::string>& have, int version) {
    const std::string table = quoted(settings_.table);
    if (have.empty()) {
        std::string sql = "CREATE TABLE " + table + " (";
        bool first = true;
        for (const zephin::SqlColumn& c : columns_) {
            sql += first ? "\n  " : ",\n  ";
            first = false;
            sql += quoted(c.name) + ' ' + std::string(c.type);
        }
        for (const Own& c : own_columns)
            sql += ",\n  " + quoted(c.name) + ' ' + std::string(c.type);
        sql += "\n)";
        return store_.execute("BEGIN") && store_.execute(sql) &&
               store_.execute("CREATE INDEX " + quoted(settings_.table + "_key") + " ON " + table +
                              " (\"file\", \"entry\")") &&
               store_.set_version(schema_version) && store_.execute("COMMIT");
    }
    // A table made before: its columns are this version's, or it is not
    // written into.
    std::string unknown, missing;
    const auto ours = [&](std::string_view name) {
        return std::any_of(columns_.begin(), columns_.end(),
                           [&](const zephin::SqlColumn& c) { return c.name == name; }) ||
               std::any_of(own_columns.begin(), own_columns.end(),
                           [&](const Own& c) { return c.name == name; });
    };
    for (const std::string& name : have)
        if (!ours(name)) unknown += (unknown.empty() ? "" : ", ") + name;
    const auto theirs = [&](std::string_view name) {
        return std::find(have.begin(), have.end(), name) != have.end();
    };
    std::vector<const zephin::SqlColumn*> added;  // keys newer than the catalogue
    for (const zephin::SqlColumn& c : columns_)
        if (!theirs(c.name)) added.push_back(&c);
    for (const Own& c : own_columns)
        if (!theirs(c.name)) missing += (missing.empty() ? "" : ", ") + std::string(c.name);
    if (!unknown.empty() || version > schema_version) {
        store_.set_error("table " + settings_.table +
                         " has columns this zephin-export does not know (" +
                         (unknown.empty() ? "schema version " + std::to_string(version) : unknown) +
                         "): it was made by a newer one, and is left as it is");
        return false;
    }
    if (!missing.empty()) {
        store_.set_error("table " + settings_.table +
                         " is no catalogue of this zephin-export: it lacks " + missing);
        return false;
    }
    if (added.empty()) return true;
    // A catalogue made by an older zephin-export, whose keys were fewer:
    // their columns are added, and every file is read again at this run
    // (no size matches -1), so that no row keeps a null it does not have.
    if (!store_.execute("BEGIN")) return false;
    for (const zephin::SqlColumn* c : added)
        if (!store_.execute("ALTER TABLE " + table + " ADD COLUMN " + quoted(c->name) + ' ' +
                            std::string(c->type)))
            return false;
    return store_.execute("UPDATE " + table + " SET \"file_size\" = -1") &&
           store_.execute("COMMIT");
}

bool Table::prepare_all() {
    const std::string table = quoted(settings_.table);
    const int n = static_cast<int>(columns_.size());
    const int f = static_cast<int>(file_) + 1, fb = static_cast<int>(file_bytes_) + 1;
    const int e = static_cast<int>(entry_) + 1, eb = static_cast<int>(entry_bytes_) + 1;
    // A file unchanged (each row of it there, read with this size and
    // time, and no read error, which is tried again) is seen by this run
    // in one statement; when it touches nothing, the file is read.
    touch_ = store_.prepare(
        "UPDATE " + table + " SET \"seen_run\" = " + std::string(store_.placeholder(5)) +
        ", \"last_seen\" = " + std::string(store_.placeholder(6)) + " WHERE " + where_file(1, 2) +
        " AND NOT \"gone\" AND NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + where_file(1, 2) +
        " AND NOT \"gone\" AND (\"file_size\" IS NULL OR \"file_size\" <> " +
        std::string(store_.placeholder(3)) + " OR \"file_mtime\" <> " +
        std::string(store_.placeholder(4)) + " OR \"status\" = 'read_error'))");
    // Whether the catalogue holds any row of a file, gone or not.
    lookup_ = store_.prepare("SELECT count(*) FROM " + table + " WHERE " + where_file(1, 2));
    std::string set, names, marks;
    for (int i = 0; i < n; ++i) {
        const std::string p(store_.placeholder(i + 1));
        const std::string name = quoted(columns_[static_cast<std::size_t>(i)].name);
        set += name + " = " + p + ", ";
        names += name + ", ";
        marks += p + ", ";
    }
    for (std::size_t i = 0; i + 1 < own_columns.size(); ++i) {
        const std::string p(store_.placeholder(n + 1 + static_cast<int>(i)));
        set += quoted(own_columns[i].name) + " = " + p + ", ";
        names += quoted(own_columns[i].name) + ", ";
        marks += p + ", ";
    }
    set += "\"gone\" = FALSE";
    names += "\"gone\"";
    marks += "FALSE";
    update_ =
        store_.prepare("UPDATE " + table + " SET " + set + " WHERE " + where_file(f, fb) +
                       " AND \"entry\"" + std::string(store_.null_safe_equal()) +
                       std::string(store_.placeholder(e)) + " AND \"entry_bytes\"" +
                       std::string(store_.null_safe_equal()) + std::string(store_.placeholder(eb)));
    insert_ = store_.prepare("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
    // An archive read again: the entries it no longer holds are gone.
    const std::string stale =
        where_file(1, 2) + " AND \"seen_run\" < " + std::string(store_.placeholder(3));
    stale_ = settings_.prune ? store_.prepare("DELETE FROM " + table + " WHERE " + stale)
                             : store_.prepare("UPDATE " + table + " SET \"gone\" = TRUE WHERE " +
                                              stale + " AND NOT \"gone\"");
    unset_ =
        store_.prepare("UPDATE " + table + " SET \"file_size\" = NULL WHERE " + where_file(1, 2));
    reset_ = store_.prepare(
        "UPDATE " + table + " SET \"file_size\" = " + std::string(store_.placeholder(3)) +
        ", \"file_mtime\" = " + std::string(store_.placeholder(4)) + " WHERE " + where_file(1, 2));
    const std::string order(store_.text_order());
    const std::string below = "\"seen_run\" < " + std::string(store_.placeholder(4)) +
                              " AND (\"file\" = " + std::string(store_.placeholder(1)) +
                              " OR (\"file\"" + order +
                              " >= " + std::string(store_.placeholder(2)) + " AND \"file\"" +
                              order + " < " + std::string(store_.placeholder(3)) + "))";
    gone_ = settings_.prune
                ? store_.prepare("DELETE FROM " + table + " WHERE " + below)
                : store_.prepare("UPDATE " + table +
                                 " SET \"gone\" = TRUE WHERE NOT \"gone\" AND " + below);
    return lookup_ >= 0 && touch_ >= 0 && update_ >= 0 && insert_ >= 0 && stale_ >= 0 &&
           unset_ >= 0 && reset_ >= 0 && gone_ >= 0;
}

void Table::name_values(std::string_view path, Bound& bound) {
    bound.values.clear();
    bound.texts.clear();
    static const zephin::Result nothing{};
    std::pair<std::vector<Value>*, std::vector<std::string>*> into{&bound.values, &bound.texts};
    zephin::sql_values(zephin::Name(path, std::nullopt), nothing, name_fields_, keep, &into);
    point_at_texts(bound.values, bound.texts);
}

bool Table::count_op() {
    if (++ops_ < settings_.batch) return true;
    ops_ = 0;
    if (current_) {
        // The rows of the file so far are not yet its whole rows: without
        // their size they are read again if the run ends before its last.
        Bound key;
        name_values(*current_, key);
        if (!store_.run(unset_, key.values, nullptr)) return false;
        split_ = true;
    }
    return store_.execute("COMMIT") && store_.execute("BEGIN");
}

bool Table::check(std::string_view path, std::int64_t size, std::int64_t mtime) {
    Bound key;
    name_values(path, key);
    key.values.push_back(integer(size));
    key.values.push_back(integer(mtime));
    key.values.push_back(integer(run_));
    key.values.push_back(text(seen_));
    Result r;
    if (!store_.run(touch_, key.values, &r)) return true;  // read it: its rows say why
    if (r.changes > 0) {
        counts_.unchanged += r.changes;
        count_op();
        return false;
    }
    key.values.resize(2);
    if (store_.run(lookup_, key.values, &r) && r.row && r.columns.at(0) == "0")
        unknown_.emplace(path);
    return true;
}

bool Table::end_file() {
    if (!current_) return true;
    Bound key;
    name_values(*current_, key);
    key.values.push_back(integer(run_));
    Result r;
    // Entries of an archive read again that it no longer holds.
    if (!store_.run(stale_, key.values, &r)) return false;
    counts_.gone += r.changes;
    if (split_) {
        key.values.resize(2);
        key.values.push_back(current_size_);
        key.values.push_back(current_mtime_);
        if (!store_.run(reset_, key.values, nullptr)) return false;
    }
    current_.reset();
    split_ = false;
    return true;
}

bool Table::row(const zephin::ScanRow& row) {
    if (!current_ || *current_ != row.file()) {
        if (!end_file()) return false;
        current_.emplace(row.file());
        const auto unknown = unknown_.find(*current_);
        new_ = unknown != unknown_.end();
        if (new_) unknown_.erase(unknown);
        std::int64_t size = 0, mtime = 0;
        const bool known = row.stat(size, mtime);
        current_size_ = known ? integer(size) : Value{};
        current_mtime_ = known ? integer(mtime) : Value{};
    }
    Bound& b = bound_;
    b.values.clear();
    b.texts.clear();
    std::pair<std::vector<Value>*, std::vector<std::string>*> into{&b.values, &b.texts};
    zephin::sql_values(row.name(), row.result(), {}, keep, &into);
    point_at_texts(b.values, b.texts);
    b.values.push_back(current_size_);
    b.values.push_back(current_mtime_);
    b.values.push_back(integer(run_));
    b.values.push_back(text(seen_));
    Result r;
    if (!new_ && !store_.run(update_, b.values, &r)) return false;
    if (!new_ && r.changes > 0) {
        ++counts_.changed;
    } else {
        if (!store_.run(insert_, b.values, nullptr)) return false;
        ++counts_.added;
    }
    return count_op();
}

bool Table::finish(std::span<const std::string_view> names) {
    if (!end_file()) return false;
    for (const std::string_view name : names) {
        // Below a folder: its paths begin with it and a '/'.
        std::string low(name);
        if (low.empty() || low.back() != '/') low += '/';
        std::string high = low;
        high.back() = '/' + 1;
        const std::array<Value, 4> values{text(name), text(low), text(high), integer(run_)};
        Result r;
        if (!store_.run(gone_, values, &r)) return false;
        counts_.gone += r.changes;
    }
    return store_.execute("COMMIT");
}

}  // namespace catalogue
