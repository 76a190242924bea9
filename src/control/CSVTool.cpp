#include "CSVTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "diagnostics.h"

// The table's lines in four blocks: a copy costs a few allocations however
// many lines there are.
struct CSVTool::Snapshot {
    std::string labels;
    std::vector<std::size_t> labelEnds;
    std::vector<double> values;
    std::vector<std::size_t> valueEnds;
};

struct CSVTool::Saver {
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<Snapshot> pending;  // the newest save not yet taken
    bool writing = false;
    bool stop = false;
    std::thread thread;
};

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
    if (_saver) {
        {
            std::lock_guard<std::mutex> lock(_saver->mutex);
            _saver->stop = true;
        }
        _saver->changed.notify_all();
        _saver->thread.join();  // the last save reaches the file
    }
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

namespace {

// One text line of a table: blanks dropped, the label up to the first comma,
// then the values. False (with the field) when a value is not a number.
bool parseLine(const std::string &raw, std::string &label, std::vector<double> &values,
               std::string &badField) {
    std::string text = raw;
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    const std::size_t comma = text.find(',');
    label = text.substr(0, comma);
    values.clear();
    return comma == std::string::npos || parseValues(text, comma + 1, values, badField);
}

std::string notANumber(const std::string &label, const std::string &field) {
    return "[ERROR] CSVTool::readFile, the label " + printableName(label) +
           " has a value that is not a number: \"" + field + "\"";
}

std::string repeated(const std::string &label) {
    return "[ERROR] CSVTool::readFile, the label " + printableName(label) + " is repeated";
}

}  // namespace

void CSVTool::readFile() {
    waitForSaves();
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
    std::string label, badField;
    std::vector<double> values;
    while (std::getline(_fstream, _lineBuffer)) {
        if (!parseLine(_lineBuffer, label, values, badField)) {
            _readFailed(notANumber(label, badField));
            return;
        }
        CSVLine *line = new CSVLine(label, values);
        _lines.push_back(line);
        if (_labelIndex.count(line->label) != 0) {
            _readFailed(repeated(line->label));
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

void CSVTool::formatLine(std::string &out, const std::string &label, const double *values,
                         std::size_t count, int precision) {
    // to_chars writes what the fixed-point conversion of printf writes (the
    // non-finite forms too), without its locale and stream costs: the bulk
    // of saving a long recording.
    char number[512];  // the longest double in fixed notation has 309 digits before the point
    out += label;
    out += ", ";
    for (std::size_t k = 0; k < count; ++k) {
        const std::to_chars_result r = std::to_chars(number, number + sizeof number, values[k],
                                                     std::chars_format::fixed, precision);
        out.append(number, r.ptr);
        out += ", ";
    }
    out += '\n';
}

int CSVTool::createBeside(const std::string &target, std::string &temporary) {
    return createTemporary(target, temporary);
}

bool CSVTool::writeAllTo(int fd, const std::string &content) { return writeAll(fd, content); }

bool CSVTool::writeInPlace(const std::string &target, const std::string &content) {
    // Not atomic, but saved; never through a link.
    const int tableFd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (tableFd < 0) return false;
    bool ok =
        writeAll(tableFd, content) && ::ftruncate(tableFd, static_cast<off_t>(content.size())) == 0;
    ok = ok && ::fsync(tableFd) == 0;
    return (::close(tableFd) == 0) && ok;
}

bool CSVTool::replaceWith(int fd, const std::string &temporary, const std::string &target) {
    bool ok = true;
    struct stat old {};
    if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // The new file takes the place of the old one: keep its owner and mode.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* not root: keep ours */
        }
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // The rename replaces whatever stands at the name, a link too: a link
    // planted there by someone else never leads the table onto their file.
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(temporary.c_str());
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

bool CSVTool::_writeTable(const std::string &target) {
    std::size_t estimate = 0;
    for (const CSVLine *line : _lines)
        estimate += line->label.size() + 3 + 12 * line->values.size();
    std::string content;
    content.reserve(estimate);
    for (const CSVLine *line : _lines)
        formatLine(content, line->label, line->values.data(), line->values.size(), _precision);
    return _writeContent(target, content);
}

bool CSVTool::_writeContent(const std::string &target, const std::string &content) {
    std::string temp;
    const int fd = createTemporary(target, temp);
    if (fd < 0) {
        if (errno != EACCES && errno != EPERM && errno != EROFS) return false;
        // The folder takes no new file, but the table itself may be writable.
        return writeInPlace(target, content);
    }
    if (!writeAll(fd, content)) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return replaceWith(fd, temp, target);
}

void CSVTool::saveFileInBackground() {
    auto snapshot = std::make_unique<Snapshot>();
    std::size_t labelBytes = 0, valueCount = 0;
    for (const CSVLine *line : _lines) {
        labelBytes += line->label.size();
        valueCount += line->values.size();
    }
    snapshot->labels.reserve(labelBytes);
    snapshot->values.reserve(valueCount);
    snapshot->labelEnds.reserve(_lines.size());
    snapshot->valueEnds.reserve(_lines.size());
    for (const CSVLine *line : _lines) {
        snapshot->labels += line->label;
        snapshot->labelEnds.push_back(snapshot->labels.size());
        snapshot->values.insert(snapshot->values.end(), line->values.begin(), line->values.end());
        snapshot->valueEnds.push_back(snapshot->values.size());
    }
    if (!_saver) {
        _saver = std::make_unique<Saver>();
        try {
            _saver->thread =
                std::thread(_saveInBackground, std::ref(*_saver), _fileName, _precision);
        } catch (const std::system_error &) {
            _saver.reset();
            saveFile();  // no thread to be had: saved here
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lock(_saver->mutex);
        _saver->pending = std::move(snapshot);
    }
    _saver->changed.notify_all();
}

void CSVTool::_saveInBackground(Saver &saver, const std::string &fileName, int precision) {
    std::unique_lock<std::mutex> lock(saver.mutex);
    for (;;) {
        saver.changed.wait(lock, [&] { return saver.pending || saver.stop; });
        if (!saver.pending) return;
        const std::unique_ptr<Snapshot> snapshot = std::move(saver.pending);
        saver.writing = true;
        lock.unlock();
        std::string content;
        content.reserve(snapshot->labels.size() + 12 * snapshot->values.size() +
                        3 * snapshot->labelEnds.size());
        std::size_t labelFrom = 0, valueFrom = 0;
        for (std::size_t k = 0; k < snapshot->labelEnds.size(); ++k) {
            const std::string label =
                snapshot->labels.substr(labelFrom, snapshot->labelEnds[k] - labelFrom);
            formatLine(content, label, snapshot->values.data() + valueFrom,
                       snapshot->valueEnds[k] - valueFrom, precision);
            labelFrom = snapshot->labelEnds[k];
            valueFrom = snapshot->valueEnds[k];
        }
        if (!_writeContent(fileName, content)) {
            std::cout << "[ERROR] CSVTool::saveFile, cannot save " << fileName << ": "
                      << std::strerror(errno) << std::endl;
        }
        lock.lock();
        saver.writing = false;
        saver.changed.notify_all();
    }
}

void CSVTool::waitForSaves() {
    if (!_saver) return;
    std::unique_lock<std::mutex> lock(_saver->mutex);
    _saver->changed.wait(lock, [&] { return !_saver->pending && !_saver->writing; });
}

bool CSVTool::saveFile() {
    waitForSaves();  // an older save in the background must not land after this one
    _fstream.close();
    const bool saved = _writeTable(_fileName);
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

namespace {

// The number a label names when it is written as a sample number is: decimal
// digits without a leading zero.
bool sampleNumber(const std::string &label, std::size_t &number) {
    if (label.empty() || label.size() > 18 || (label[0] == '0' && label.size() > 1)) return false;
    number = 0;
    for (char c : label) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

}  // namespace

bool CSVTool::readSamples(const std::string &fileName, std::size_t width,
                          std::vector<double> &samples, std::string &message,
                          const std::atomic<bool> *cancel) {
    samples.clear();
    message.clear();
    std::ifstream in(fileName);
    if (!in.is_open()) {
        message = "[ERROR] CSVTool open file: " + fileName + " failed!";
        return false;
    }
    struct Entry {
        std::size_t number;    // the sample number of the label
        std::size_t position;  // of its values in `read`
        std::size_t count;     // values the line held
    };
    std::vector<Entry> entries;
    std::vector<double> read;
    std::set<std::string> otherLabels;  // labels of no sample: only checked for repeats
    std::string raw, label, badField;
    std::vector<double> values;
    while (std::getline(in, raw)) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
        if (!parseLine(raw, label, values, badField)) {
            message = notANumber(label, badField);
            return false;
        }
        std::size_t n = 0;
        if (!sampleNumber(label, n)) {
            if (!otherLabels.insert(label).second) {
                message = repeated(label);
                return false;
            }
            continue;
        }
        entries.push_back({n, read.size(), values.size()});
        values.resize(width, std::numeric_limits<double>::quiet_NaN());
        read.insert(read.end(), values.begin(), values.end());
    }
    // A recording made by teach is in order already; any other is played in
    // the order of its sample numbers, as a look-up by label would.
    const auto byNumber = [](const Entry &a, const Entry &b) { return a.number < b.number; };
    if (!std::is_sorted(entries.begin(), entries.end(), byNumber))
        std::stable_sort(entries.begin(), entries.end(), byNumber);
    std::size_t played = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k > 0 && entries[k].number == entries[k - 1].number) {
            message = repeated(std::to_string(entries[k].number));
            return false;
        }
        if (entries[k].number == played) ++played;
    }
    if (played == 0) {
        message = "[ERROR] No such label: 0";
        return false;
    }
    samples.reserve(played * width);
    for (std::size_t k = 0; k < played; ++k) {
        const Entry &e = entries[k];
        if (e.count < width) {
            message = "[ERROR] CSVTool::getLineDirect, the label " + std::to_string(k) + " holds " +
                      std::to_string(e.count) + " values but " + std::to_string(width) +
                      " are needed";
            samples.clear();
            return false;
        }
        samples.insert(samples.end(), read.begin() + static_cast<std::ptrdiff_t>(e.position),
                       read.begin() + static_cast<std::ptrdiff_t>(e.position + width));
    }
    return true;
}
