#include "scan/walk.hpp"

#include <algorithm>
#include <utility>

namespace zephin::scan {

namespace {

bool is_walked_folder(const Found& found, const Rules& rules) {
    return found.type == Found::Type::folder ||
           (rules.follow && found.type == Found::Type::link_to_folder);
}

// A folder's names in the order that puts the paths below it in byte
// order: a folder's name counts as ending in '/', so that "a.gif" (with
// '.' before '/') comes before the files in folder "a".
void sort_names(std::vector<Found>& names, const Rules& rules) {
    const auto key = [&](const Found& f) {
        return is_walked_folder(f, rules) ? f.name + '/' : f.name;
    };
    std::vector<std::pair<std::string, Found>> keyed;
    keyed.reserve(names.size());
    for (Found& f : names) keyed.emplace_back(key(f), std::move(f));
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return compare_paths(a.first, b.first) < 0; });
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

std::string join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

}  // namespace

FolderWalk::FolderWalk(std::string root, const Rules& rules)
    : rules_(rules), root_(std::move(root)) {}

bool FolderWalk::enter(const std::string& path, Item& item) {
    Level level{path, {}, 0, {}};
    // Without --follow a walk meets no loop where links are known for what
    // they are; where a file system shows a link to a folder as the folder
    // itself (wine shows a Unix one so to a Windows program), the loop is
    // noticed all the same.
    if (rules_.follow || !links_are_known) {
        level.identity = folder_identity(path);
        for (const Level& up : stack_) {
            if (level.identity.empty() || up.identity != level.identity) continue;
            item.row = failed_row(path, std::nullopt, Status::read_error, loop_reason);
            return false;
        }
    }
    std::string reason;
    if (!list_folder(path, level.names, reason)) {
        item.row = failed_row(path, std::nullopt, Status::read_error, std::move(reason));
        return false;
    }
    sort_names(level.names, rules_);
    stack_.push_back(std::move(level));
    return true;
}

bool FolderWalk::next(Item& item) {
    item.row.reset();
    if (!started_) {
        started_ = true;
        if (!enter(root_, item)) return true;
    }
    while (!stack_.empty()) {
        Level& level = stack_.back();
        if (level.at == level.names.size()) {
            stack_.pop_back();
            continue;
        }
        const Found& found = level.names[level.at++];
        const std::string path = join(level.path, found.name);
        if (is_walked_folder(found, rules_)) {
            if (!enter(path, item)) return true;
            continue;
        }
        if (found.type != Found::Type::file && found.type != Found::Type::broken) continue;
        const std::optional<Kind> kind = kind_of_found(found.name, rules_);
        if (!kind) continue;
        // A link that leads nowhere is read as a file named so is: its row
        // says why it could not be (not_found, or the loop's error).
        item.target =
            Target{path, found.type == Found::Type::broken ? Kind::image : *kind, nullptr, {}};
        return true;
    }
    return false;
}

}  // namespace zephin::scan
