#ifndef W6_TESTS_TEMP_DIR_H
#define W6_TESTS_TEMP_DIR_H

#include <stdlib.h>

#include <cstdlib>
#include <string>

// A folder of the test's own under /tmp, removed with all it holds when the
// object goes. path() is empty when the folder could not be made.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "w6_test") {
        std::string pattern = "/tmp/" + prefix + "_XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) _path = pattern;
    }
    ~TempDir() {
        if (!_path.empty()) std::system(("rm -rf '" + _path + "'").c_str());
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !_path.empty(); }
    const std::string &path() const { return _path; }
    std::string file(const std::string &name) const { return _path + "/" + name; }

private:
    std::string _path;
};

#endif  // W6_TESTS_TEMP_DIR_H
