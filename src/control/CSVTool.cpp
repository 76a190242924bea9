#include "CSVTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "diagnostics.h"

CSVLine::CSVLine(std::string label_, std::vector<double> values_)
    : label(std::move(label_)), values(std::move(values_)) {}

void CSVLine::changeValue(std::vector<double> values_) {
    if (values_.size() != values.size()) {
        std::cout << "[WARNING] CSVLine::changeValue, the size changed" << std::endl;
    }
    values = std::move(values_);
}

CSVTool::CSVTool(std::string fileName, CSVOpenMode mode)
    : _fileName(std::move(fileName)), _precision(6) {
    if (mode == READ_WRITE || mode == READ_REPORT) {
        _reportFailure = mode == READ_REPORT;
        _fstream.open(_fileName, std::fstream::in | std::fstream::out | std::fstream::ate);
        if (!_fstream.is_open()) {
            _readFailed("[ERROR] CSVTool open file: " + _fileName + " failed!");
            return;
        }
        readFile();
    } else if (mode == CREATE) {
        _fstream.open(_fileName, std::fstream::out | std::fstream::trunc);
    }
}

CSVTool::~CSVTool() {
    _fstream.close();
    for (CSVLine *line : _lines) delete line;
}

namespace {

// Everything after the label of one blank-free line, split at commas. A comma
// at the very end opens no field; so does a line end of \r (a table edited on
// another system) after a final comma.
bool parseValues(const std::string &line, std::size_t from, std::vector<double> &values,
                 std::string &badField) {
    while (from < line.size()) {
        std::size_t comma = line.find(',', from);
        const bool last = comma == std::string::npos;
        if (last) comma = line.size();
        const std::string field = line.substr(from, comma - from);
        if (last && field == "\r") break;
        const char *begin = field.c_str();
        char *end = nullptr;
        const double value = std::strtod(begin, &end);
        if (end == begin) {
            badField = field;
            return false;
        }
        values.push_back(value);
        from = comma + 1;
    }
    return true;
}

}  // namespace

void CSVTool::readFile() {
    if (!_fstream.is_open()) {
        std::cout << "[ERROR] CSVTool::readFile, file: " << _fileName << " has not been opened!"
                  << std::endl;
    }
    for (CSVLine *line : _lines) delete line;
    _lines.clear();
    _labelIndex.clear();
    _blankFreeIndex.clear();

    _fstream.seekg(0, std::fstream::beg);
    if (_fstream.fail()) return;

    std::size_t n = 0;
    while (std::getline(_fstream, _lineBuffer)) {
        std::string text = _lineBuffer;
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());

        const std::size_t comma = text.find(',');
        CSVLine *line = new CSVLine(text.substr(0, comma), {});
        std::string badField;
        if (comma != std::string::npos && !parseValues(text, comma + 1, line->values, badField)) {
            const std::string label = line->label;
            delete line;
            _readFailed("[ERROR] CSVTool::readFile, the label " + printableName(label) +
                        " has a value that is not a number: \"" + badField + "\"");
            return;
        }
        _lines.push_back(line);
        if (_labelIndex.count(line->label) != 0) {
            _readFailed("[ERROR] CSVTool::readFile, the label " + printableName(line->label) +
                        " is repeated");
            return;
        }
        _labelIndex[line->label] = n;
        _blankFreeIndex[line->label] = n;  // read labels hold no blank
        ++n;
    }
}

void CSVTool::_readFailed(const std::string &message) {
    if (!_reportFailure) exitWithError(message);
    std::cout << message << std::endl;
    for (CSVLine *line : _lines) delete line;
    _lines.clear();
    _labelIndex.clear();
    _blankFreeIndex.clear();
    _failed = true;
}

bool CSVTool::modifyLine(std::string label, std::vector<double> &values, bool addNew) {
    // The file format cannot hold these: a comma starts the values and a line
    // feed ends the line, so the table would read back differently.
    if (label.find_first_of(",\n") != std::string::npos) {
        std::cout << "[ERROR] CSVTool::modifyLine, label " << printableName(label)
                  << " holds a comma or a line break and is refused" << std::endl;
        return false;
    }
    const auto it = _labelIndex.find(label);
    if (it != _labelIndex.end()) {
        _lines[it->second]->changeValue(values);
        return true;
    }
    if (!addNew) {
        exitWithError("[ERROR] CSVTool::modifyLine, label " + printableName(label) +
                      "does not exist");
    }
    // Reading drops every blank: a label that reads back as another one would
    // save a table that cannot be read again.
    std::string blankFree = label;
    blankFree.erase(std::remove(blankFree.begin(), blankFree.end(), ' '), blankFree.end());
    const auto clash = _blankFreeIndex.find(blankFree);
    if (clash != _blankFreeIndex.end()) {
        std::cout << "[ERROR] CSVTool::modifyLine, label " << printableName(label)
                  << " reads back as " << printableName(blankFree) << ", the same as the label "
                  << printableName(_lines[clash->second]->label) << ", and is refused" << std::endl;
        return false;
    }
    const std::size_t position = _labelIndex.size();
    _labelIndex[label] = position;
    _blankFreeIndex[blankFree] = position;
    _lines.push_back(new CSVLine(label, values));
    return true;
}

namespace {

bool writeAll(int fd, const std::string &content) {
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A new file beside target with a name of its own, created exclusively and
// never through a link, whatever is planted beside the table. -1 with errno
// set when the folder cannot take one.
int createTemporary(const std::string &target, std::string &name) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp.";
        for (int k = 0; k < 8; ++k) name += digits[entropy() % (sizeof(digits) - 1)];
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool CSVTool::_writeTable(const std::string &target) {
    // to_chars writes what the fixed-point conversion of printf writes (the
    // non-finite forms too), without its locale and stream costs: the bulk
    // of saving a long recording.
    std::size_t estimate = 0;
    for (const CSVLine *line : _lines)
        estimate += line->label.size() + 3 + 12 * line->values.size();
    std::string content;
    content.reserve(estimate);
    char number[512];  // the longest double in fixed notation has 309 digits before the point
    for (const CSVLine *line : _lines) {
        content += line->label;
        content += ", ";
        for (double value : line->values) {
            const std::to_chars_result r = std::to_chars(number, number + sizeof number, value,
                                                         std::chars_format::fixed, _precision);
            content.append(number, r.ptr);
            content += ", ";
        }
        content += '\n';
    }

    std::string temp;
    const int fd = createTemporary(target, temp);
    if (fd < 0) {
        if (errno != EACCES && errno != EPERM && errno != EROFS) return false;
        // The folder takes no new file, but the table itself may be writable:
        // write it in place (not atomic, but saved).
        const int tableFd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (tableFd < 0) return false;
        bool ok = writeAll(tableFd, content) &&
                  ::ftruncate(tableFd, static_cast<off_t>(content.size())) == 0;
        ok = ok && ::fsync(tableFd) == 0;
        return (::close(tableFd) == 0) && ok;
    }
    bool ok = true;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        // The new file takes the place of the old one: keep its owner and mode.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* not root: keep ours */
        }
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && writeAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // Make the rename itself durable.
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool CSVTool::saveFile() {
    _fstream.close();
    // Replace the file a link points to, not the link.
    std::string target = _fileName;
    if (char *resolved = ::realpath(_fileName.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const bool saved = _writeTable(target);
    if (!saved) {
        std::cout << "[ERROR] CSVTool::saveFile, cannot save " << _fileName << ": "
                  << std::strerror(errno) << std::endl;
    }

    _fstream.clear();
    _fstream.open(_fileName, std::fstream::in | std::fstream::out | std::fstream::ate);
    if (_fstream.is_open()) {
        _fstream.clear();
    } else {
        _fstream.setstate(std::ios::failbit);
    }
    return saved;
}
