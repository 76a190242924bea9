#ifndef W6_KEY_SCRIPT_H
#define W6_KEY_SCRIPT_H

// A key script for the scripted operator, one step a line:
//   KEY READINGS    the key held for that many readings ("-" : no key)
// Blank lines and lines starting with '#' are skipped.

#include <cstddef>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

struct KeyScriptStep {
    std::string key;  // "" : no key
    size_t readings = 0;
};

// False, with the line's number in `error`, on a line that is not a step.
inline bool readKeyScript(std::istream &in, std::vector<KeyScriptStep> &steps, std::string &error) {
    steps.clear();
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        std::istringstream words(line);
        std::string key, count, extra;
        if (!(words >> key) || key[0] == '#') continue;
        char *end = nullptr;
        const long readings = (words >> count) ? std::strtol(count.c_str(), &end, 10) : 0;
        if (count.empty() || *end != '\0' || readings <= 0 || (words >> extra)) {
            error =
                "line " + std::to_string(number) + ": expected KEY READINGS, got '" + line + "'";
            return false;
        }
        steps.push_back({key == "-" ? "" : key, static_cast<size_t>(readings)});
    }
    return true;
}

#endif  // W6_KEY_SCRIPT_H
