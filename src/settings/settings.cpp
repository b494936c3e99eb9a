/*
 * Defines the shared settings and names; clear resets whichever pair it gets.
 */
#include "settings/settings.hpp"

namespace settings {

Settings current{};
Names names{};

void clear(Settings& s, Names& n) {
    s = Settings{};
    n = Names{};
}

}  // namespace settings
