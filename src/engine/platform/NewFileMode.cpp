#include "platform/NewFileMode.h"

#include <fstream>
#include <string>

namespace twl {

mode_t CreationMask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777u);
            } catch (const std::exception&) {
                break;
            }
        }
    }
    return 022; // the usual umask, where the kernel does not tell
}

} // namespace twl
