#ifndef W6_CSV_TOOL_H
#define W6_CSV_TOOL_H

#include <atomic>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics.h"

// One labelled line of a table.
class CSVLine {
public:
    CSVLine(std::string label, std::vector<double> values);
    // Replaces the values; warns first when their count changes.
    void changeValue(std::vector<double> values);

    std::string label;
    std::vector<double> values;
};

enum CSVOpenMode {
    READ_WRITE,  // an existing table, read at construction
    CREATE,      // a new, empty table; an existing file is truncated
    EMPTY,       // a new, empty table; the file is left as it is until saveFile replaces it
    READ_REPORT  // as READ_WRITE, but a file that cannot be opened or read is reported
                 // without ending the process: the table stays empty and failed() tells
};

// A table of labelled lines of doubles backed by one text file. Each line of
// the file is the label, ", ", then every value followed by ", ", with six
// digits after the point. Lines keep their file order; lines are never removed.
class CSVTool {
public:
    CSVTool(std::string fileName, CSVOpenMode mode);
    ~CSVTool();
    CSVTool(const CSVTool &) = delete;
    CSVTool &operator=(const CSVTool &) = delete;

    void readFile();
    // A new label that would read back as another one (blanks are dropped on
    // reading) is refused with a message and changes nothing. False when the
    // label was refused.
    bool modifyLine(std::string label, std::vector<double> &values, bool addNew);
    // Writes the whole table. The new content goes to a temporary file beside
    // the table (a new name of its own, created exclusively, never through a
    // link) and replaces the old file in one rename, so the file on disk is
    // always either the old or the new table. A link at the table's name is
    // replaced by the table, never written through. Where the folder takes no new
    // file, a writable table is written in place. Returns whether the new
    // table was written, and prints an error line when it was not.
    bool saveFile();
    // As saveFile, but only the copy of the table's values is made here: the
    // text is made and written, and the old file replaced, by a thread of
    // the table's own, so the caller never waits for the disk. Saves are
    // written in order; a save still waiting when a newer one comes is
    // dropped, as the newer one holds it. A save that fails prints the line
    // saveFile prints. The destructor waits for the last save.
    void saveFileInBackground();
    // Returns once every save handed to the background is on disk.
    void waitForSaves();

    // Flattens the objects (each row by row) into one line of values.
    template <typename... Objects>
    bool modifyLineDirect(std::string label, bool addNew, const Objects &...objects) {
        std::vector<double> values;
        (_appendValues(values, objects), ...);
        return modifyLine(std::move(label), values, addNew);
    }

    // Fills the objects (each row by row) from the line's values.
    template <typename... Objects>
    bool getLineDirect(std::string label, Objects &...objects) {
        const auto it = _labelIndex.find(label);
        if (it == _labelIndex.end()) {
            std::cout << "[ERROR] No such label: " << printableName(label) << std::endl;
            return false;
        }
        const std::vector<double> &values = _lines[it->second]->values;
        const std::size_t needed = (static_cast<std::size_t>(objects.size()) + ... + 0);
        if (values.size() < needed) {
            // A short line would leave objects half filled: refuse it whole.
            std::cout << "[ERROR] CSVTool::getLineDirect, the label " << label << " holds "
                      << values.size() << " values but " << needed << " are needed" << std::endl;
            return false;
        }
        std::size_t next = 0;
        (_takeValues(values, next, objects), ...);
        return true;
    }

    // The pieces of a save, for a writer that streams a table of its own:
    // one line of the file format appended to `out`; a new file beside
    // `target` (a name of its own, created exclusively, never through a
    // link; -1 with errno set when the folder takes none); all of `content`
    // written to `fd`; the whole of `content` written into the existing
    // `target` in place, never through a link; and the written temporary
    // file (open as `fd`, closed here) given the old table's owner and mode,
    // made durable and renamed over `target` (removed on failure).
    static void formatLine(std::string &out, const std::string &label, const double *values,
                           std::size_t count, int precision = 6);
    static int createBeside(const std::string &target, std::string &temporary);
    static bool writeAllTo(int fd, const std::string &content);
    static bool writeInPlace(const std::string &target, const std::string &content);
    static bool replaceWith(int fd, const std::string &temporary, const std::string &target);

    // A recording read compactly, without a table: the samples "0", "1", ...
    // up to the first missing one, `width` values each (the rest of a line is
    // ignored), one after the other in `samples`. False with the message the
    // table would print (a file that cannot be opened, a value that is not a
    // number, a repeated label, no sample "0", a short sample); false with
    // no message once `cancel` is set. Lines whose labels are no sample
    // number are only checked for repeats.
    static bool readSamples(const std::string &fileName, std::size_t width,
                            std::vector<double> &samples, std::string &message,
                            const std::atomic<bool> *cancel = nullptr);

    // A READ_REPORT table whose file could not be opened or read.
    bool failed() const { return _failed; }
    // The line at a position in file order; null past the end. Positions
    // never change, so a caller that walks the lines in order pays no lookup.
    const CSVLine *lineAt(std::size_t position) const {
        return position < _lines.size() ? _lines[position] : nullptr;
    }

private:
    template <typename Object>
    static void _appendValues(std::vector<double> &values, const Object &object) {
        for (int r = 0; r < object.rows(); ++r)
            for (int c = 0; c < object.cols(); ++c) values.push_back(object(r, c));
    }
    template <typename Object>
    static void _takeValues(const std::vector<double> &values, std::size_t &next, Object &object) {
        for (int r = 0; r < object.rows(); ++r)
            for (int c = 0; c < object.cols(); ++c) object(r, c) = values[next++];
    }
    struct Snapshot;
    struct Saver;
    bool _writeTable(const std::string &target);
    static bool _writeContent(const std::string &target, const std::string &content);
    static void _saveInBackground(Saver &saver, const std::string &fileName, int precision);
    // Ends the process with `message`, or for a READ_REPORT table prints it,
    // empties the table and marks it failed.
    void _readFailed(const std::string &message);

    std::string _fileName;
    std::fstream _fstream;
    int _precision;
    std::string _lineBuffer;
    std::map<std::string, std::size_t> _labelIndex;
    std::map<std::string, std::size_t>
        _blankFreeIndex;            // each label without its blanks, as read back
    std::vector<CSVLine *> _lines;  // owned
    std::unique_ptr<Saver> _saver;  // the background saves; null until the first
    bool _reportFailure = false;    // READ_REPORT
    bool _failed = false;
};

#endif  // W6_CSV_TOOL_H
