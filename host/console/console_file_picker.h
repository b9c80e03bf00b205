// console_file_picker.h: the console's file-open dialog. It never reads a file's contents and starts
// outside the instance folder: the host holds POSIX locks on the database, its journal files and
// lock files there, and closing any descriptor of such a file would drop them all.
#pragma once
#include <QString>

#include <string>

class QFileDialog;
class QWidget;

// What a picker lists beside folders.
enum class PickerFiles {
    kExecutables,  // files the user may run
    kNamed,        // files matching the dialog's name filters
};

// The folder a picker opens in: the folder of `current` when that is an existing folder outside
// `instance`, else the home folder when that lies outside `instance`, else "/".
std::string PickerStartFolder(const std::string& current, const std::string& instance,
                              const std::string& home);

// Builds the dialog (Qt's own, never the desktop's: that one sniffs contents for icons and types).
// The caller owns it; exec() it and read selectedFiles().
QFileDialog* MakeFilePicker(QWidget* parent, const QString& filters, PickerFiles files,
                            const std::string& current);

// Shows a picker modally; the chosen existing file's absolute path, empty when cancelled.
QString PickExistingFile(QWidget* parent, const QString& filters, PickerFiles files,
                         const std::string& current);
