// console_file_picker.cpp: a file-open dialog that tells files apart by name and mode only.
#include "host/console/console_file_picker.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

#include <memory>

#include "platform/instance_home.h"

namespace {

// Icons and type names from the name and the mode bits: the default provider asks the MIME
// database, which opens files to look at their first bytes.
class NameOnlyIconProvider final : public QAbstractFileIconProvider {
public:
    using QAbstractFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        return icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) {
            return QStringLiteral("Folder");
        }
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

// One provider for every picker: the dialogs borrow it and may outlive each other.
NameOnlyIconProvider& Provider() {
    static NameOnlyIconProvider* provider = new NameOnlyIconProvider;
    return *provider;
}

bool Within(const std::string& path, const std::string& folder) {
    const QString inner = QDir::cleanPath(QString::fromStdString(path));
    const QString outer = QDir::cleanPath(QString::fromStdString(folder));
    if (outer.isEmpty()) {
        return false;
    }
    return inner == outer || inner.startsWith(outer.endsWith('/') ? outer : outer + '/');
}

// The folder and its real path both lie outside the instance, whichever way it is reached.
bool OutsideInstance(const std::string& folder, const std::string& instance) {
    const std::string real_folder =
        QFileInfo(QString::fromStdString(folder)).canonicalFilePath().toStdString();
    const std::string real_instance =
        QFileInfo(QString::fromStdString(instance)).canonicalFilePath().toStdString();
    return !Within(folder, instance) && !Within(real_folder, instance) &&
           (real_instance.empty() || (!Within(folder, real_instance) && !Within(real_folder, real_instance)));
}

// Folders and the files the user may run, told apart by their mode bits. The dialog's permission
// filter cannot do this: it also hides every file that is readable.
class ExecutableFilesOnly final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr) {
            return true;
        }
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }
};

}  // namespace

std::string PickerStartFolder(const std::string& current, const std::string& instance,
                              const std::string& home) {
    if (!current.empty()) {
        const QFileInfo chosen(QString::fromStdString(current));
        const std::string folder =
            chosen.isDir() ? chosen.absoluteFilePath().toStdString() : chosen.absolutePath().toStdString();
        if (QFileInfo(QString::fromStdString(folder)).isDir() && OutsideInstance(folder, instance)) {
            return QDir::cleanPath(QString::fromStdString(folder)).toStdString();
        }
    }
    if (!home.empty() && QFileInfo(QString::fromStdString(home)).isDir() && OutsideInstance(home, instance)) {
        return QDir::cleanPath(QString::fromStdString(home)).toStdString();
    }
    return "/";
}

QFileDialog* MakeFilePicker(QWidget* parent, const QString& filters, PickerFiles files,
                            const std::string& current) {
    const std::string start = PickerStartFolder(current, InstanceHome(), QDir::homePath().toStdString());
    auto* dialog = new QFileDialog(parent, QString(), QString::fromStdString(start), filters);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly |
                       QFileDialog::DontUseCustomDirectoryIcons);
    dialog->setIconProvider(&Provider());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (files == PickerFiles::kExecutables) {
        dialog->setProxyModel(new ExecutableFilesOnly(dialog));
    }
    return dialog;
}

QString PickExistingFile(QWidget* parent, const QString& filters, PickerFiles files,
                         const std::string& current) {
    std::unique_ptr<QFileDialog> dialog(MakeFilePicker(parent, filters, files, current));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return QString();
    }
    return QFileInfo(dialog->selectedFiles().front()).absoluteFilePath();
}
