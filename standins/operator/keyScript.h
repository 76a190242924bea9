#ifndef W6_KEY_SCRIPT_H
#define W6_KEY_SCRIPT_H

// A key script for the scripted operator, one step a line:
//   KEY READINGS    the key held for that many readings ("-" : no key)
// Blank lines and lines starting with '#' are skipped.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

// A script's readings are queued one by one (a 2 ms reading each): half an
// hour of them at most, in one step or in all together, about 30 MB queued.
inline constexpr size_t kMaxKeyScriptReadings = 900000;

struct KeyScriptStep {
    std::string key;  // "" : no key
    size_t readings = 0;
};

// False, with the line's number in `error`, on a line that is not a step.
inline bool readKeyScript(std::istream &in, std::vector<KeyScriptStep> &steps, std::string &error) {
    steps.clear();
    std::string line;
    size_t total = 0;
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
        // strtol saturates: a count too large for it is refused here too.
        total += static_cast<size_t>(std::min<long>(readings, kMaxKeyScriptReadings + 1));
        if (total > kMaxKeyScriptReadings) {
            error = "line " + std::to_string(number) + ": the script would hold more than " +
                    std::to_string(kMaxKeyScriptReadings) + " readings (30 minutes)";
            return false;
        }
        steps.push_back({key == "-" ? "" : key, static_cast<size_t>(readings)});
    }
    return true;
}

#endif  // W6_KEY_SCRIPT_H
