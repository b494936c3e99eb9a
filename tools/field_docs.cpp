// Writes the manual's table of keys and the schema's descriptions from the
// table of fields:  field_docs MANUAL SCHEMA
#include "field_docs.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

bool rewrite(const char* path, std::string (*write)(const std::string&)) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    const std::string updated = write(text.str());
    if (updated == text.str()) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << updated;
    std::printf("field_docs: wrote %s\n", path);
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: field_docs MANUAL SCHEMA\n", stderr);
        return 2;
    }
    if (!rewrite(argv[1], field_docs::manual) || !rewrite(argv[2], field_docs::schema)) {
        std::fputs("field_docs: could not rewrite the files\n", stderr);
        return 1;
    }
    return 0;
}
