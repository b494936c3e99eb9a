/*
 * Picks the database backend for a catalogue from the form of its target string alone, then hands
 * the settings to that backend's opener, if it was compiled in.
 */
#include "catalogue/catalogue.hpp"

#include <algorithm>

namespace catalogue {

#if defined(ZEPHIN_WITH_SQLITE)
std::unique_ptr<Writer> open_sqlite(const Settings& settings, std::string& error);
#endif
#if defined(ZEPHIN_WITH_POSTGRES)
std::unique_ptr<Writer> open_postgres(const Settings& settings, std::string& error);
#endif

bool is_postgresql(std::string_view target) {
    if (target.starts_with("postgresql://") || target.starts_with("postgres://")) return true;
    // libpq's key=value words ("host=db dbname=archive"): a file name with
    // an '=' before any '/' is taken for one too.
    const std::size_t eq = target.find('=');
    // "./a=b.db" has a '/' before its '=', so it stays an SQLite file; "a=b.db" does not.
    return eq != std::string_view::npos && target.substr(0, eq).find('/') == std::string_view::npos;
}

std::unique_ptr<Writer> open(const Settings& settings, std::string& error) {
    if (is_postgresql(settings.target)) {
#if defined(ZEPHIN_WITH_POSTGRES)
        return open_postgres(settings, error);
#else
        // Stops here rather than falling through, so a connection string is never opened as an
        // SQLite file name.
        error = "this zephin-export writes no PostgreSQL catalogue (it was built without libpq)";
        return nullptr;
#endif
    }
#if defined(ZEPHIN_WITH_SQLITE)
    return open_sqlite(settings, error);
#else
    error = "this zephin-export writes no SQLite catalogue (it was built without libsqlite3)";
    return nullptr;
#endif
}

}  // namespace catalogue
