#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TForm2;
}
class QFileIconProvider;
class QFileSystemModel;

// "Browse": a folder tree from the file-system root beside the files of the
// folder picked in it; returns a folder or a file path, as the caller asks.
// Created once at start; keeps its folder and label between uses.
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

    void FormShow();
    void ShellTreeView1Click();
    void FileListBox1Click();
    void dxButton1Click(); // OK
    void dxButton2Click(); // Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLabel1(const std::string& path);
    void listFiles(const std::string& folder);

    std::unique_ptr<Ui::TForm2> ui;
    // The desktop's icons, or the style's where the desktop has none.
    std::unique_ptr<QFileIconProvider> icons_;
    QFileSystemModel* folders_ = nullptr;
    std::string label1Path_;
    std::string listedFolder_;
};
