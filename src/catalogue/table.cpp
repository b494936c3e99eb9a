#include "catalogue/table.hpp"

#include <algorithm>
#include <array>
#include <charconv>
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

// Rows the window over the table holds at most.
constexpr int window_rows = 4096;

std::optional<std::string> text_or_null(const Value& value) {
    if (value.type != Value::Type::text) return std::nullopt;
    return std::string(value.text);
}

std::optional<std::int64_t> number(const Table::Result& r, std::size_t row, std::size_t column) {
    if (r.null(row, column)) return std::nullopt;
    const std::string& t = r.at(row, column);
    std::int64_t v = 0;
    if (std::from_chars(t.data(), t.data() + t.size(), v).ec != std::errc{}) return std::nullopt;
    return v;
}

// A boolean as SQLite (1) or PostgreSQL (t) gives it.
bool truth(const Table::Result& r, std::size_t row, std::size_t column) {
    const std::string& t = r.at(row, column);
    return !r.null(row, column) && (t == "1" || t == "t");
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
    if (!create(have, version) || !store_.begin_store()) return false;
    // The window reads the table in byte order of "file": where that is
    // not the column's own order, an index of its own keeps it a range
    // scan (a table made before gets it too).
    const std::string order(store_.text_order());
    if (!order.empty() &&
        !store_.execute("CREATE INDEX IF NOT EXISTS " + quoted(settings_.table + "_order") +
                        " ON " + quoted(settings_.table) + " (\"file\"" + order + ")"))
        return false;
    if (!prepare_all() || !store_.execute("BEGIN")) return false;
    Result r;
    const int last =
        store_.prepare("SELECT coalesce(max(\"seen_run\"), 0) FROM " + quoted(settings_.table));
    if (last < 0 || !store_.run(last, {}, &r) || r.rows == 0) return false;
    run_ = number(r, 0, 0).value_or(0) + 1;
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
    // The window: every row of the files from a name on, in byte order.
    window_query_ = store_.prepare(
        "SELECT \"file\", \"file_bytes\", \"entry\", \"entry_bytes\", \"file_size\", "
        "\"file_mtime\", coalesce(\"status\" = 'read_error', FALSE), \"gone\" FROM " +
        table + " WHERE \"file\"" + order + " >= " + std::string(store_.placeholder(1)) +
        " ORDER BY \"file\"" + order + " LIMIT " + std::to_string(window_rows));
    // Files found unchanged one after another: every row of the files
    // from one to another.
    seen_range_ = store_.prepare(
        "UPDATE " + table + " SET \"seen_run\" = " + std::string(store_.placeholder(1)) +
        ", \"last_seen\" = " + std::string(store_.placeholder(2)) + " WHERE \"file\"" + order +
        " >= " + std::string(store_.placeholder(3)) + " AND \"file\"" + order +
        " <= " + std::string(store_.placeholder(4)) + " AND NOT \"gone\"");
    return lookup_ >= 0 && touch_ >= 0 && update_ >= 0 && insert_ >= 0 && stale_ >= 0 &&
           unset_ >= 0 && reset_ >= 0 && gone_ >= 0 && window_query_ >= 0 && seen_range_ >= 0;
}

void Table::name_values(std::string_view path, Bound& bound) {
    bound.values.clear();
    bound.texts.clear();
    static const zephin::Result nothing{};
    std::pair<std::vector<Value>*, std::vector<std::string>*> into{&bound.values, &bound.texts};
    zephin::sql_values(zephin::Name(path, std::nullopt), nothing, name_fields_, keep, &into);
    point_at_texts(bound.values, bound.texts);
}

bool Table::mark_seen() {
    if (!seen_first_) return true;
    const std::array<Value, 4> values{integer(run_), text(seen_), text(*seen_first_),
                                      text(seen_last_)};
    const bool ran = store_.run(seen_range_, values, nullptr);
    seen_first_.reset();
    return ran;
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
    return mark_seen() && store_.execute("COMMIT") && store_.execute("BEGIN");
}

bool Table::read_known(const std::string& file) {
    if (!mark_seen()) return false;
    window_.clear();
    window_read_ = false;
    written_.reset();
    Result r;
    const std::array<Value, 1> from{text(file)};
    if (!store_.run(window_query_, from, &r)) return false;
    window_.reserve(r.rows);
    for (std::size_t i = 0; i < r.rows; ++i) {
        Known k;
        k.file = r.at(i, 0);
        if (!r.null(i, 1)) k.file_bytes = r.at(i, 1);
        if (!r.null(i, 2)) k.entry = r.at(i, 2);
        if (!r.null(i, 3)) k.entry_bytes = r.at(i, 3);
        k.size = number(r, i, 4);
        k.mtime = number(r, i, 5);
        k.read_error = truth(r, i, 6);
        k.gone = truth(r, i, 7);
        window_.push_back(std::move(k));
    }
    // In byte order, as the database gave them; sorted all the same, so
    // that a search in the window cannot miss a row.
    std::stable_sort(window_.begin(), window_.end(),
                     [](const Known& a, const Known& b) { return a.file < b.file; });
    window_from_ = file;
    window_to_.reset();
    if (r.rows == static_cast<std::size_t>(window_rows)) {
        // A full window may end inside a file's rows: that file begins
        // the next one.
        window_to_ = window_.back().file;
        while (!window_.empty() && window_.back().file == *window_to_) window_.pop_back();
    }
    window_read_ = true;
    return true;
}

bool Table::in_window(const std::string& file) const {
    return window_read_ && file >= window_from_ && (!window_to_ || file < *window_to_) &&
           !(written_ && file <= *written_);
}

bool Table::check_by_statement(const Bound& key, std::string_view path) {
    if (!mark_seen()) return true;
    Result r;
    if (!store_.run(touch_, key.values, &r)) return true;  // read it: its rows say why
    if (r.changes > 0) {
        counts_.unchanged += r.changes;
        count_op();
        return false;
    }
    ToRead read;
    const std::span<const Value> name(key.values.data(), 2);
    read.known = !store_.run(lookup_, name, &r) || r.rows == 0 || r.at(0, 0) != "0";
    to_read_.insert_or_assign(std::string(path), std::move(read));
    return true;
}

bool Table::check(std::string_view path, std::int64_t size, std::int64_t mtime) {
    Bound key;
    name_values(path, key);
    key.values.push_back(integer(size));
    key.values.push_back(integer(mtime));
    key.values.push_back(integer(run_));
    key.values.push_back(text(seen_));
    const std::string file(key.values[0].text);
    const std::optional<std::string> file_bytes = text_or_null(key.values[1]);
    if (!in_window(file) && !read_known(file)) return true;  // read it: its rows say why
    // A file whose rows alone fill a window is checked by statements.
    if (window_to_ && file == *window_to_) return check_by_statement(key, path);
    const auto by_file = [](const Known& k, const std::string& f) { return k.file < f; };
    const auto first = std::lower_bound(window_.begin(), window_.end(), file, by_file);
    auto end = first;
    bool others = false;  // rows of another name that reads as the same file
    long long live = 0;   // rows not gone
    bool unchanged = true;
    ToRead read;
    for (; end != window_.end() && end->file == file; ++end) {
        if (end->file_bytes != file_bytes) {
            others = true;
            continue;
        }
        read.known = true;
        read.entries.push_back({{end->entry, end->entry_bytes}, end->gone});
        if (end->gone) continue;
        ++live;
        if (end->size != size || end->mtime != mtime || end->read_error) unchanged = false;
    }
    if (live > 0 && unchanged) {
        counts_.unchanged += live;
        if (others) {
            // Marked seen by the file's name and bytes, as the check by
            // statements does.
            if (!mark_seen() || !store_.run(touch_, key.values, nullptr)) return true;
        } else {
            // Whether it follows the last file found unchanged in the
            // window, with only gone rows (which the mark passes over)
            // between them.
            bool follows = seen_first_.has_value();
            for (auto i = window_.begin() + static_cast<std::ptrdiff_t>(seen_next_);
                 follows && i < first; ++i)
                follows = i->gone;
            if (!follows) {
                if (!mark_seen()) return true;
                seen_first_ = file;
            }
            seen_last_ = file;
            seen_next_ = static_cast<std::size_t>(end - window_.begin());
        }
        count_op();
        return false;
    }
    if (!mark_seen()) return true;
    read.entries_known = true;
    std::sort(read.entries.begin(), read.entries.end());
    to_read_.insert_or_assign(std::string(path), std::move(read));
    return true;
}

bool Table::end_file() {
    if (!current_) return true;
    Bound key;
    name_values(*current_, key);
    key.values.push_back(integer(run_));
    // Entries of an archive read again that it no longer holds.
    if (current_read_ && current_read_->entries_known) {
        // Known from the check: run only when there are such entries.
        long long stale = 0;
        for (const Entry& e : current_read_->entries)
            if (!e.rewritten && (settings_.prune || !e.gone)) ++stale;
        if (stale > 0) {
            if (!store_.run(stale_, key.values, nullptr)) return false;
            counts_.gone += stale;
        }
    } else {
        Result r;
        if (!store_.run(stale_, key.values, &r)) return false;
        counts_.gone += r.changes;
    }
    if (split_) {
        key.values.resize(2);
        key.values.push_back(current_size_);
        key.values.push_back(current_mtime_);
        if (!store_.run(reset_, key.values, nullptr)) return false;
    }
    current_.reset();
    current_read_.reset();
    split_ = false;
    return true;
}

bool Table::row(const zephin::ScanRow& row) {
    if (!current_ || *current_ != row.file()) {
        if (!end_file()) return false;
        current_.emplace(row.file());
        if (const auto read = to_read_.find(*current_); read != to_read_.end()) {
            current_read_ = std::move(read->second);
            to_read_.erase(read);
        }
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
    if (const std::string_view file = b.values[file_].text; !written_ || *written_ < file)
        written_ = std::string(file);
    if (current_read_ && current_read_->entries_known) {
        // The check has told whether the row replaces one.
        ToRead& read = *current_read_;
        const Entry entry{{text_or_null(b.values[entry_]), text_or_null(b.values[entry_bytes_])}};
        const auto at = std::lower_bound(read.entries.begin(), read.entries.end(), entry);
        const bool replaces = at != read.entries.end() && at->key == entry.key;
        if (!store_.run(replaces ? update_ : insert_, b.values, nullptr)) return false;
        if (replaces) {
            // Every row of the file under that key: the update sets them all.
            for (auto same = at; same != read.entries.end() && same->key == entry.key; ++same)
                same->rewritten = true;
            ++counts_.changed;
        } else {
            ++counts_.added;
        }
        return count_op();
    }
    Result r;
    const bool known = !current_read_ || current_read_->known;
    if (known && !store_.run(update_, b.values, &r)) return false;
    if (known && r.changes > 0) {
        ++counts_.changed;
    } else {
        if (!store_.run(insert_, b.values, nullptr)) return false;
        ++counts_.added;
    }
    return count_op();
}

bool Table::finish(std::span<const std::string_view> names) {
    if (!end_file() || !mark_seen()) return false;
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
    return store_.execute("COMMIT") && store_.settle();
}

}  // namespace catalogue
