/*
 * Runs the Browse dialog: a folder tree beside a list of the regular files in the last folder
 * picked, and a label holding the one path OK will return. Clicks and selection changes go through
 * selectedFolder and selectedFile, which turn a selection into an existing path or nothing.
 * setLabel1 then sets the label, the stored path and the OK button together. FormShow, run on each
 * showing, checks the kept label against the current mode. setBrowsedPath and browsedPathShown let
 * other windows tell a browsed path from text typed over it.
 */
#include "gui/processes/kirvoUnit2.h"
#include "ui_kirvoUnit2.h"

#include "common/text_helpers.h"
#include "gui/widgets/qt_text.h"
#include "platform/directory_listing.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <sys/stat.h>

#include <algorithm>

namespace {

// Where a field keeps the path Browse put into it.
constexpr char BrowsedPathProperty[] = "kirvoBrowsedPath";

bool isExistingDirectory(const std::string& path)
{
    struct stat info { };
    // stat follows symbolic links, so a link to a folder counts as a folder; an empty path is
    // refused before stat is called.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isExistingFile(const std::string& path)
{
    struct stat info { };
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

QString displayName(const std::string& bytes)
{
    // Decodes file-name bytes with Qt's file-name encoding for display only; callers keep the
    // bytes themselves.
    return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace

TForm2::TForm2(QWidget* owner)
    : QDialog(owner)
    , ui(std::make_unique<Ui::TForm2>())
    , icons_(std::make_unique<QFileIconProvider>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("Form2"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Freezes the dialog at the size its form was laid out with.
    setFixedSize(size());

    folders_ = new QFileSystemModel(this);
    folders_->setIconProvider(icons_.get());
    // The filter passes only directories, hidden ones included and "." and ".." left out, so files
    // appear only in the file list.
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
    folders_->setRootPath(QStringLiteral("/"));
    QTreeView* tree = ui->ShellTreeView1;
    tree->setModel(folders_);
    // Only the name column stays visible.
    for (int column = 1; column < folders_->columnCount(); ++column)
        tree->hideColumn(column);

    // A click counts also on the entry already selected (after Cancel has
    // emptied the label); keys that move the selection count as clicks.
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm2::ShellTreeView1Click);
    connect(tree, &QTreeView::clicked, this, &TForm2::ShellTreeView1Click);
    connect(ui->FileListBox1, &QListWidget::itemSelectionChanged, this, &TForm2::FileListBox1Click);
    connect(ui->FileListBox1, &QListWidget::itemClicked, this, &TForm2::FileListBox1Click);
    connect(ui->dxButton1, &QPushButton::clicked, this, &TForm2::dxButton1Click);
    connect(ui->dxButton2, &QPushButton::clicked, this, &TForm2::dxButton2Click);
    // Starts with no path, so OK is disabled until something is picked.
    setLabel1({});
}

TForm2::~TForm2()
{
    // The model asks the icon provider until it goes.
    delete folders_;
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm2::FormShow()
{
    ui->FileListBox1->setEnabled(!BrowseFoldersOnly);
    // A kept label survives a showing only if it still exists and fits the mode. For example,
    // "/tmp" kept from folder mode fails in file mode and is replaced by the list's selection, or
    // by nothing.
    if (!fitsMode(label1Path_))
        setLabel1(BrowseFoldersOnly ? selectedFolder() : selectedFile());
}

bool TForm2::fitsMode(const std::string& path) const
{
    return BrowseFoldersOnly ? isExistingDirectory(path) : isExistingFile(path);
}

std::string TForm2::selectedFolder() const
{
    const QModelIndexList selected = ui->ShellTreeView1->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return {};
    // The path is converted to file-name bytes and checked again, because the model can still show
    // a folder that has since gone.
    const QByteArray encoded = QFile::encodeName(folders_->filePath(selected.front()));
    const std::string path(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return isExistingDirectory(path) ? path : std::string();
}

std::string TForm2::selectedFile() const
{
    const QList<QListWidgetItem*> selected = ui->FileListBox1->selectedItems();
    if (selected.isEmpty())
        return {};
    const QByteArray name = selected.front()->data(Qt::UserRole).toByteArray();
    // The stored name bytes are joined to listedFolder_, the folder the list was filled from, not
    // to whatever the tree selects now.
    const std::string path = IncludeTrailingSlash(listedFolder_) + name.toStdString();
    return isExistingFile(path) ? path : std::string();
}

void TForm2::ShellTreeView1Click()
{
    // Entries without a folder behind them (gone, or not a real folder)
    // change nothing.
    const std::string folder = selectedFolder();
    if (folder.empty())
        return;
    // In file mode a tree click only refills the file list, and the label keeps the file already
    // chosen.
    if (BrowseFoldersOnly)
        setLabel1(folder);
    listFiles(folder);
}

void TForm2::FileListBox1Click()
{
    if (BrowseFoldersOnly)
        return;
    // A file that is gone gives an empty result, and the label then stays as it was.
    if (const std::string file = selectedFile(); !file.empty())
        setLabel1(file);
}

void TForm2::dxButton1Click()
{
    BrowseResult = label1Path_;
    accept();
}

void TForm2::dxButton2Click()
{
    // Cancel empties the label too, so the next FormShow fills it from the current selection.
    setLabel1({});
    BrowseResult.clear();
    reject();
}

void TForm2::setLabel1(const std::string& path)
{
    label1Path_ = path;
    ui->Label1->setText(displayName(path));
    ui->dxButton1->setEnabled(!path.empty());
}

void TForm2::listFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const DirectoryEntry& entry : ListDirectory(folder))
        if (entry.kind == EntryKind::RegularFile)
            names.push_back(entry.name);
    // Sorted by byte value, so in ASCII all upper-case initials come before lower-case ones.
    std::sort(names.begin(), names.end());

    // Filling the list is no pick of the user's.
    const QSignalBlocker quiet(ui->FileListBox1);
    ui->FileListBox1->clear();
    const QIcon fileIcon = icons_->icon(QFileIconProvider::File);
    for (const std::string& name : names) {
        // Each item shows the decoded name and keeps the raw bytes in UserRole for selectedFile.
        auto* item = new QListWidgetItem(fileIcon, displayName(name), ui->FileListBox1);
        item->setData(Qt::UserRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    }
    listedFolder_ = folder;
}

void setBrowsedPath(QLineEdit& field, const std::string& path)
{
    field.setText(textOf(path));
    // The field's own text after setText is stored, not `path`, so browsedPathShown later compares
    // against exactly what the field showed.
    field.setProperty(BrowsedPathProperty, field.text());
}

std::string browsedPathShown(const QLineEdit& field)
{
    const QVariant browsed = field.property(BrowsedPathProperty);
    // A field that was never browsed, has been edited since or is empty gives nothing; otherwise
    // the text is converted back to bytes.
    if (!browsed.isValid() || browsed.toString() != field.text() || field.text().isEmpty())
        return {};
    return bytesOf(field.text());
}
