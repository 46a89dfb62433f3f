#pragma once

// Free names for the items made in a folder: the asked name, else "name (2)", "name (3)", ...
// Each folder remembers, per asked name, the last number it gave out, so that many items
// asking for one name cost a try or two each, not one try per item that came before.
// Names kept for the program's own files (the report, the restore scripts) are never given
// to another item, whatever the medium calls it.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace twl {

class UniqueNames {
public:
    // Makes the item under a name `make` accepts: make(name) returns 0 when it made it,
    // EEXIST when the name is taken (the next is tried), or another errno (given up).
    using Make = std::function<int(const std::string& name)>;
    struct Outcome {
        std::string name; // the name last tried: the item's name when error is 0
        int error = 0;
    };
    Outcome Find(int folder, const std::string& name, const Make& make);

    // The folder is finished: what it remembered goes.
    void Forget(int folder) { m_last.erase(folder); }

    // Keeps `name` in `folder` for the program's own file: Find treats it as taken until it
    // is let go, just before the program makes that file.
    void Keep(int folder, const std::string& name) { m_kept[folder].insert(name); }
    void LetGo(int folder, const std::string& name);

private:
    bool Kept(int folder, const std::string& name) const;

    std::map<int, std::unordered_map<std::string, unsigned>> m_last;
    std::map<int, std::set<std::string>> m_kept;
};

} // namespace twl
