#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TForm2;
}
class QFileIconProvider;
class QFileSystemModel;
class QLineEdit;

// "Browse": a folder tree from the file-system root beside the files of the
// folder picked in it; returns a folder or a file path, as the caller asks.
// Created once at start; keeps its folder and label between uses. The label
// always shows what OK returns, and OK is offered only when it shows a path.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* owner = nullptr);
    ~TForm2() override;

    // The path confirmed with OK; emptied by Cancel; kept when the window
    // is closed otherwise.
    std::string BrowseResult;
    // Set by the caller before each showing: true picks a folder, false a
    // file.
    bool BrowseFoldersOnly = false;

    // Enables the file list in file mode. An empty label, one left from the
    // other mode (a file in folder mode, a folder in file mode) or one
    // naming what is gone shows instead what the tree or the file list has
    // selected now, or nothing.
    void FormShow();
    void ShellTreeView1Click();
    void FileListBox1Click();
    void dxButton1Click(); // OK
    void dxButton2Click(); // Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLabel1(const std::string& path);
    // Whether OK may return `path` in the current mode: an existing folder,
    // or an existing file.
    bool fitsMode(const std::string& path) const;
    // The folder selected in the tree and the file selected in the file
    // list; empty when none is, or when it is gone.
    std::string selectedFolder() const;
    std::string selectedFile() const;
    void listFiles(const std::string& folder);

    std::unique_ptr<Ui::TForm2> ui;
    // The desktop's icons, or the style's where the desktop has none.
    std::unique_ptr<QFileIconProvider> icons_;
    QFileSystemModel* folders_ = nullptr;
    std::string label1Path_;
    std::string listedFolder_;
};

// A field that Browse fills remembers the path it was given, so that a later
// step can tell the pick from text typed over it.
void setBrowsedPath(QLineEdit& field, const std::string& path);
// The path Browse last put into `field` while the field still shows exactly
// that; empty once the field was edited or was never filled by Browse.
std::string browsedPathShown(const QLineEdit& field);
