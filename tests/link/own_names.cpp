// A program whose own names are the generic ones a library might also
// use (platform::exists, image::probe_image, settings::load_settings,
// report::print_report): it links against libzephin.a and libzephin.so.2
// alike, and each call reaches its own definition. The shared library is
// the C interface alone: built for it (ZEPHIN_C_ONLY), the program makes
// no C++ call and says "C++ -".
#include <cstdio>
#include <cstring>

#include "zephin.h"
#include "zephin/zephin.hpp"

namespace platform {
bool exists(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f != nullptr) std::fclose(f);
    return f != nullptr;
}
}  // namespace platform
namespace image {
int probe_image(const char* name) {
    return static_cast<int>(std::strlen(name));
}
}  // namespace image
namespace settings {
int load_settings() {
    return 7;
}
}  // namespace settings
namespace report {
int print_report() {
    return 8;
}
}  // namespace report

int main(int argc, char** argv) {
    if (argc != 2) return 2;
#ifdef ZEPHIN_C_ONLY
    const char* cpp = "-";
#else
    const char* cpp = zephin::status_word(zephin::read_file(argv[1]).status);
#endif
    zephin_result* c = zephin_read_file(argv[1]);
    std::printf("exists %d, C++ %s, C %s, record %d, own %d %d %d\n",
                platform::exists(argv[1]) ? 1 : 0, cpp, zephin_status_word(zephin_status(c)),
                zephin_has_record(c), image::probe_image("abc"), settings::load_settings(),
                report::print_report());
    zephin_free(c);
    return 0;
}
