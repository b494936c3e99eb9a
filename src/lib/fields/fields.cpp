#include "fields/fields.hpp"

#include <utility>

namespace zephin::fields {

namespace {

constexpr std::int16_t since_of(std::string_view key) {
    if (const auto id = find(key)) return since(*id);
    return record_since(key);
}

// Calls put(c) for each character of the meaning of row `i`, each {since}
// replaced by the row's first layout version and each {since:KEY} by that
// of the row KEY (a version is a small number: at most two digits).
template <typename Put>
constexpr void expand(std::size_t i, Put put) {
    const std::string_view text = rows[i].meaning;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '{') {
            put(text[at]);
            continue;
        }
        const std::size_t end = text.find('}', at);
        const std::string_view mark = text.substr(at + 1, end - at - 1);
        const std::int16_t v =
            mark == "since" ? rows[i].since : since_of(mark.substr(mark.find(':') + 1));
        if (v >= 10) put(static_cast<char>('0' + v / 10));
        put(static_cast<char>('0' + v % 10));
        at = end;
    }
}

constexpr std::size_t expanded_size(std::size_t i) {
    std::size_t n = 0;
    expand(i, [&](char) { ++n; });
    return n;
}

template <std::size_t I>
struct Expanded {
    static constexpr std::array<char, expanded_size(I) + 1> text = [] {
        std::array<char, expanded_size(I) + 1> t{};
        std::size_t n = 0;
        expand(I, [&](char c) { t[n++] = c; });
        return t;
    }();
};

template <std::size_t... I>
constexpr std::array<std::string_view, count> expanded_meanings(std::index_sequence<I...>) {
    return {std::string_view(Expanded<I>::text.data(), Expanded<I>::text.size() - 1)...};
}

constexpr std::array<std::string_view, count> meanings =
    expanded_meanings(std::make_index_sequence<count>{});

// Every mark names a row that is there, with a version below 100.
static_assert([] {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view text = rows[i].meaning;
        for (std::size_t at = text.find('{'); at != std::string_view::npos;
             at = text.find('{', at + 1)) {
            const std::size_t end = text.find('}', at);
            if (end == std::string_view::npos) return false;
            const std::string_view mark = text.substr(at + 1, end - at - 1);
            const std::int16_t v = mark == "since"              ? rows[i].since
                                   : mark.starts_with("since:") ? since_of(mark.substr(6))
                                                                : std::int16_t{-1};
            if (v < 0 || v > 99) return false;
        }
    }
    return true;
}());

}  // namespace

std::string_view meaning(Id id) {
    const Row& r = row(id);
    return meanings[static_cast<std::size_t>(r.is_element() ? r.array : id)];
}

}  // namespace zephin::fields
